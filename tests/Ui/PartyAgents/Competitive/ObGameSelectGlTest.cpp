// The game selection window drawn on the OpenGL device (headless) at
// 1280 x 1024 from the demo interface data: three categories, the selected
// game's card with two teams and their tabards, auto-observe counting;
// against its stored picture in golden/. Skipped where no EGL context can be
// made. TL_UPDATE_GOLDEN=1 writes the picture anew.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/PartyAgents/Competitive/ObAuto.h"
#include "Ui/PartyAgents/Competitive/ObContext.h"
#include "Ui/PartyAgents/Competitive/ObGameList.h"
#include "Ui/PartyAgents/Competitive/ObGameSelect.h"
#include "tests/Ui/Game/GameGlKit.h"
#include "tests/Ui/Game/GmFuzzKit.h"

namespace ObGameSelectGlTest {
namespace {

using namespace uigltest;

struct Game {
    u32 id;
    MsCliMatchFields f;
    std::u16string names[MSCLI_MATCH_TEAMS];
};
std::vector<Game> g_games;

const MsCliMatchFields* Find(u32 id) {
    for (Game& g : g_games)
        if (g.id == id)
            return &g.f;
    return nullptr;
}

const ObGameNeighbours* Scripted() {
    static ObGameNeighbours n;
    n = *ObGameDefaultNeighbours();
    n.count = [] { return u32(g_games.size()); };
    n.idAt = [](u32 i) { return i < g_games.size() ? g_games[i].id : 0u; };
    n.at = [](u32 i) -> const MsCliMatchFields* { return i < g_games.size() ? &g_games[i].f : nullptr; };
    n.find = Find;
    n.requestList = [] {};
    n.observe = [](u32) {};
    n.nowMs = [] { return 5000u; };
    n.random = [] { return 7u; };
    return &n;
}

class ObserveSelectGl : public GameGlKit {
protected:
    void SetUp() override {
        GameGlKit::SetUp();
        if (!started)
            return;
        gmfuzz::StartPrefs();
        PrSetFlag(OB_PREF_AUTO_OBSERVE, 1);
        ObGameSetNeighbours(Scripted());
        ObSelectClear();
        LoadDemoForms();
        view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 6, ParentProc, 0, nullptr);
        FrRectRelayoutPass();
    }
    void TearDown() override {
        if (started) {
            FrFrameDestroy(view);
            FrContentTick(0);
            FrHandleReleaseDeferred();
            ObGameSetNeighbours(nullptr);
            ObSelectClear();
            PrSetNeighbours(nullptr);
        }
        g_games.clear();
        GameGlKit::TearDown();
    }

    // A game with coded team names (the server's form) and team colours.
    void Add(u32 id, u32 map, u32 minutes, u32 kind, u32 event, std::vector<const char16_t*> teams) {
        Game g{};
        g.id = id;
        g.f.value1 = map;
        g.f.value2 = minutes;
        g.f.value3 = kind;
        g.f.value4 = event;
        g.f.teamCount = u32(teams.size());
        for (u32 t = 0; t < teams.size() && t < MSCLI_MATCH_TEAMS; ++t) {
            const TextWord* coded = Literal(teams[t]);
            g.names[t].assign(reinterpret_cast<const char16_t*>(coded), TextCodedLen(coded));
            MsCliMatchTeam& team = g.f.teams[t];
            team.value = t == 0 ? 1 : 2;
            team.flagB = 1;
            team.values[0] = 3 + t;
            team.values[1] = 0x40;
        }
        g_games.push_back(std::move(g));
    }

    FrHandle view = 0;
};

TEST_F(ObserveSelectGl, WindowMatchesTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    Add(21, 10, 12, 2, 0, {u"Red Lions", u"Blue Herons"});
    Add(22, 11, 4, 2, 0, {u"Ash Guard", u"Iron Tide"});
    Add(23, 12, 30, 0, 5, {u"Stormcallers", u"Quiet Oaks"});
    Add(24, 13, 2, 1, 0, {u"Lone Wolves"});
    for (Game& g : g_games)
        for (u32 t = 0; t < g.f.teamCount; ++t)
            g.f.teams[t].name = g.names[t].c_str();
    const FrHandle window = FrFrameCreate(view, 0x20, 43, ObserveSelectProc, 0, u"ObserveSelect");
    ASSERT_TRUE(FrFrameIsValid(window));
    FrFramePushProc(window, UiCtlDlgProc, 0x59);
    FrFrameSetTitle(window, TextEncodeId(827));
    FrFrameSetRect(window, {440, 120}, {400, 760});
    // Laid out before the games come, as in the running program.
    FrRectRelayoutPass();
    PumpText();
    FrMsgBroadcast(OB_EVENT_GAMES, 0, 0);
    PumpText();
    Advance(3.2f);  // the countdown at 00:12
    PumpText();
    FrRectRelayoutPass();
    PumpText();
    const std::vector<u32> shot = Picture();

    ObSelectWindowState state{};
    ASSERT_TRUE(ObSelectWindowGetState(window, &state));
    EXPECT_EQ(state.selected, 23u);  // category 0 comes first
    const FrHandle list = FrFrameGetChild(window, OB_SELECT_LIST);
    EXPECT_TRUE(FrFrameIsShown(FrFrameGetChild(list, OB_LIST_CARD)));
    // The groups, which came after the window was placed, sit inside the
    // scroll view from its top.
    const FrRect view = FrHandleToRecord(FrFrameGetChild(list, OB_LIST_VIEW))->rect.client;
    const FrRect groups = FrHandleToRecord(ObGameListCategories(list))->rect.client;
    EXPECT_EQ(groups.top, view.top);
    EXPECT_GT(groups.top - groups.bottom, 100.0f);
    float countdown = 0;
    ASSERT_TRUE(ObAutoObserveCountdown(FrFrameGetChild(window, OB_SELECT_AUTO), &countdown));
    EXPECT_LT(countdown, -11.0f);
    EXPECT_GT(CountOtherThan(shot, 0), 5000u) << "the window is missing";
    CompareGolden(shot, "observe_select", "tests/Ui/PartyAgents/golden");
}

}  // namespace
}  // namespace ObGameSelectGlTest
