// The battle guide drawn on the OpenGL device (headless) at 1280 x 1024 from
// the demo interface data, as the game view opens it in a kind-4 battle
// outpost: four battles in the battle order, the password battle selected
// with its edit row above the buttons. Against its stored picture in
// golden/. Skipped where no EGL context can be made. TL_UPDATE_GOLDEN=1
// writes the picture anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrNonclient.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/GmContext.h"
#include "Ui/PartyAgents/Party/PtBattleGuide.h"
#include "tests/Ui/Game/GameGlKit.h"
#include "tests/Ui/Game/GmFuzzKit.h"

namespace PtBattleGuideGlTest {
namespace {

using namespace uigltest;

// The client the guide sees. It is global because the neighbour hooks are captureless lambdas, and
// they hand out pointers into this vector, so it must not grow or shrink while the guide is open.
std::vector<PyCliBattle> g_battles;

// The zeroed record supplies the terminator: copying stops at PYCLI_BATTLE_NAME_CHARS - 1
// characters, so the last one stays 0 however long the name is.
PyCliBattle Battle(u32 key, u32 type, const char16_t* name) {
    PyCliBattle b{};
    b.index = key;
    b.type = type;
    for (u32 i = 0; name[i] && i + 1 < PYCLI_BATTLE_NAME_CHARS; ++i)
        b.name[i] = name[i];
    return b;
}

const GmContextNeighbours kNoContextNeighbours = {[] {}, [] {}, [] {}, [] {}, [] {}, [] {},
                                                  [] {}, [] {}, [] {}, [] {}, [] {}};

class BattleGuideGl : public GameGlKit {
protected:
    void SetUp() override {
        GameGlKit::SetUp();
        // Without a context nothing below is set up. TearDown tests the same flag, so the two must
        // stay in step.
        if (!started)
            return;
        gmfuzz::StartPrefs();
        // Keys run from 1 in step with the positions, because the lookup hook below takes key 3
        // from g_battles[2] and rejects key 0.
        g_battles = {Battle(1, 5, u""), Battle(2, 2, u"Isle of Storms"), Battle(3, 3, u""), Battle(4, 0, u"")};
        static PtBattleNeighbours n;
        n.nextBattle = [](u32* position) -> const PyCliBattle* {
            return *position < g_battles.size() ? &g_battles[(*position)++] : nullptr;
        };
        n.battle = [](u32 key) -> const PyCliBattle* {
            return key >= 1 && key <= g_battles.size() ? &g_battles[key - 1] : nullptr;
        };
        n.event = [](u32, PtBattleEvent*) { return 0u; };
        n.outpostKind = [] { return 4u; };
        n.inBattleOutpost = [] { return 1u; };
        n.join = [](u32, const char16_t*) {};
        n.leave = [] {};
        PtBattleSetNeighbours(&n);
        GmContextSetNeighbours(&kNoContextNeighbours);
        GmContextCreate();
        GmContext* c = GmContextGet();
        // The guide selects by remembered type, not by key. Type 3 belongs to the battle with key
        // 3, which the test checks. It must be stored before the window is made.
        c->battleGuideEntry = 3;
        const char16_t typed[] = u"tide";
        // Four letters and the terminator make five.
        c->battleGuideTextA.SetCount(5);
        std::copy(typed, typed + 5, c->battleGuideTextA.Ptr());
        LoadDemoForms();
        view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 6, ParentProc, 0, nullptr);
        FrRectRelayoutPass();
    }
    void TearDown() override {
        if (started) {
            // The frames go first, while the context and hooks they were built on still stand;
            // only then are those taken away.
            FrFrameDestroy(view);
            FrContentTick(0);
            FrHandleReleaseDeferred();
            GmContextDestroy();
            GmContextSetNeighbours(nullptr);
            PtBattleSetNeighbours(nullptr);
            PrSetNeighbours(nullptr);
        }
        GameGlKit::TearDown();
    }

    FrHandle view = 0;
};

TEST_F(BattleGuideGl, PasswordBattleSelectedMatchesTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    const FrHandle window = FrFrameCreate(view, 0x20, 27, PtBattleGuideProc, 0, u"PartyBattle");
    ASSERT_TRUE(FrFrameIsValid(window));
    FrFramePushProc(window, UiCtlDlgProc, 0x59);
    FrFrameSetRect(window, {440, 260}, {420, 520});
    u32 selected = 0;
    ASSERT_TRUE(CtlFrameListGetSelection(CtlViewGetContent(FrFrameGetChild(window, PT_BATTLE_LIST)), &selected));
    EXPECT_EQ(selected, 3u);
    // Text and layout are settled in two rounds, since the second relayout works with what the
    // first round produced.
    PumpText();
    Advance(0.5f);
    FrRectRelayoutPass();
    PumpText();
    Advance(0.5f);
    const std::vector<u32> shot = Picture();
    // The picture has 1280 x 1024 = 1310720 pixels and the window covers 420 x 520 = 218400 of
    // them. More than 20000 must differ from 0, which catches an empty picture apart from the
    // golden comparison.
    EXPECT_GT(CountOtherThan(shot, 0), 20000u) << "the window is missing";
    CompareGolden(shot, "battle_guide", "tests/Ui/PartyAgents/golden");
}

}  // namespace
}  // namespace PtBattleGuideGlTest
