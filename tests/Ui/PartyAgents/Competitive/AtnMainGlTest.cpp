// The tournament window's list page drawn on the OpenGL device (headless) at
// 1280 x 1024 from the demo interface data: three tournaments, the one the
// player entered marked, the first selected with every detail line shown;
// against its stored picture in golden/. Skipped where no EGL context can
// be made. TL_UPDATE_GOLDEN=1 writes the picture anew.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "App/PrApi.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrNonclient.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/PartyAgents/Competitive/AtnContext.h"
#include "Ui/PartyAgents/Competitive/AtnMain.h"
#include "tests/Ui/PartyAgents/Competitive/AtnViewRecorder.h"
#include "tests/Ui/Game/GameGlKit.h"
#include "tests/Ui/Game/GmFuzzKit.h"

namespace AtnMainGlTest {
namespace {

using namespace uigltest;

constexpr u32 kUnix2001 = 978307200;
constexpr u32 kDay = 86400;

std::map<u32, MsCliTournFields> g_table;

MsCliTournFields Tourn(u32 id, u32 name, u32 startDay, u32 phase) {
    MsCliTournFields f{};
    f.id = id;
    f.kind = 0;
    f.words[0] = name;
    f.words[1] = 75900;
    f.words[2] = kUnix2001 + startDay * kDay + 18 * 3600;
    f.words[3] = startDay * kDay + 21 * 3600;
    f.words[4] = (startDay - 1) * kDay + 12 * 3600;
    f.bytes[2] = 16;
    f.bytes[3] = 0;
    f.bytes[4] = 11;
    f.shorts[0] = 4;
    f.shorts[1] = 8;
    f.value1 = 5000;
    f.value2 = 4;
    f.value3 = 2;
    f.value4 = 32;
    f.stage = phase;
    return f;
}

const AtnNeighbours* Scripted() {
    static AtnNeighbours n;
    n.tournamentCount = [] { return u32(g_table.size()); };
    n.nextTournament = [](u32* cursor) -> const MsCliTournFields* {
        auto it = g_table.lower_bound(*cursor);
        if (it == g_table.end())
            return nullptr;
        *cursor = it->first + 1;
        return &it->second;
    };
    n.getTournament = [](u32 id) -> const MsCliTournFields* {
        auto it = g_table.find(id);
        return it == g_table.end() ? nullptr : &it->second;
    };
    n.ownRound = [](u32 t) { return t == 12 ? 2u : 0u; };
    n.requestRound = [](u32, u32) {};
    n.agentIsActive = [](u32) { return 0u; };
    n.agentName = [](u32) { return TextEncodeId(63120); };
    n.viewMode = [] { return 0u; };
    n.viewPageProc = atntest::ViewRecorderProc;
    return &n;
}

class TournamentGl : public GameGlKit {
protected:
    void SetUp() override {
        GameGlKit::SetUp();
        if (!started)
            return;
        gmfuzz::StartPrefs();
        g_table = {{11, Tourn(11, 75901, 2300, 0)}, {12, Tourn(12, 75902, 2302, 2)}, {13, Tourn(13, 75903, 2310, 5)}};
        AtnSetNeighbours(Scripted());
        AtnContextCreate();
        LoadDemoForms();
        view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 6, ParentProc, 0, nullptr);
        FrRectRelayoutPass();
    }
    void TearDown() override {
        if (started) {
            FrFrameDestroy(view);
            FrContentTick(0);
            FrHandleReleaseDeferred();
            AtnContextDestroy();
            AtnSetNeighbours(nullptr);
            PrSetNeighbours(nullptr);
        }
        g_table.clear();
        GameGlKit::TearDown();
    }

    FrHandle view = 0;
};

TEST_F(TournamentGl, ListPageMatchesTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    const u32 record[1] = {0};
    const FrHandle window = FrFrameCreate(view, 0x20, 26, AtnMainProc, FrParam(record), u"AutoTourn");
    ASSERT_TRUE(FrFrameIsValid(window));
    FrFramePushProc(window, UiCtlDlgProc, 0x01);
    FrFrameSetRect(window, {340, 160}, {600, 700});
    PumpText();
    Advance(1.0f);
    PumpText();
    FrRectRelayoutPass();
    PumpText();
    const std::vector<u32> shot = Picture();

    const FrHandle tlist = FrFrameGetChild(FrFrameGetChild(window, ATN_MAIN_LIST), ATN_LIST_TOURNAMENTS);
    const FrHandle detail = FrFrameGetChild(tlist, ATN_TLIST_DETAIL);
    ASSERT_TRUE(detail);
    EXPECT_TRUE(FrFrameIsShown(detail));
    for (u32 id = 0; id < ATN_DETAIL_CHILDREN; ++id)
        EXPECT_TRUE(FrFrameIsShown(FrFrameGetChild(detail, id))) << id;
    u32 selected = 0;
    EXPECT_TRUE(CtlFrameListGetSelection(CtlViewGetContent(FrFrameGetChild(tlist, ATN_TLIST_VIEW)), &selected));
    EXPECT_EQ(selected, 11u);
    EXPECT_GT(CountOtherThan(shot, 0), 30000u) << "the window is missing";
    CompareGolden(shot, "tournament_list", "tests/Ui/PartyAgents/golden");
}

}  // namespace
}  // namespace AtnMainGlTest
