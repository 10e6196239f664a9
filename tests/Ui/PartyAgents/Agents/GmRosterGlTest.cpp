// The posse roster and the mercenary roster drawn on the OpenGL device
// (headless) at 1280 x 1024 from the demo interface data: a posse row of
// the own character, two heroes and placeholders with the second hero
// picked; and the mercenary window with two occupied slots and the removal
// confirmation open. The dolls and previews are their stand-ins' tints.
// Each against its stored picture in golden/. Skipped where no EGL context
// can be made. TL_UPDATE_GOLDEN=1 writes the pictures anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Base/os/File.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/PartyAgents/Agents/GmRoster.h"
#include "tests/Ui/Game/GameGlKit.h"
#include "tests/Ui/Game/GmFuzzKit.h"

namespace GmRosterGlTest {
namespace {

using namespace uigltest;

std::vector<PyCliHeroEntry> g_heroes;
HeroData g_data[8] = {};

const GmRosterNeighbours* Demo() {
    static GmRosterNeighbours n;
    n = *GmRosterDefaultNeighbours();
    n.ownAgent = [] { return 4u; };
    n.ownPlayer = [] { return 1u; };
    n.heroCount = [] { return u32(g_heroes.size()); };
    n.hero = [](u32 i) -> const PyCliHeroEntry* { return i < g_heroes.size() ? &g_heroes[i] : nullptr; };
    n.heroData = [](u32 hero) -> const HeroData* { return hero >= 28 && hero < 36 ? &g_data[hero - 28] : nullptr; };
    n.ownName = [] { return u"Aldo Brenn"; };
    n.ownAppearance = [] { return 0x00100000u; };
    n.characterFlags = [] { return 0u; };
    n.inventory = [] { return 0u; };
    n.registerMercenary = [](u32, u32) {};
    n.removeMercenary = [](u32) {};
    return &n;
}

void Occupy(u32 slot, const std::u16string& name) {
    HeroData& d = g_data[slot];
    d.hero = 28 + slot;
    d.appearanceMode = 0x00200001u;
    std::copy(name.begin(), name.end(), d.name);
}

class RosterGl : public GameGlKit {
protected:
    void SetUp() override {
        GameGlKit::SetUp();
        if (!started)
            return;
        gmfuzz::StartPrefs();  // the dialog skin reads the Escape preference
        g_heroes = {{11, 1, 1, 0, 0, 0}, {12, 1, 2, 0, 0, 0}};
        for (HeroData& d : g_data)
            d = HeroData{};
        GmRosterSetNeighbours(Demo());
        LoadDemoForms();
        view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 6, ParentProc, 0, nullptr);
        FrRectRelayoutPass();
    }
    void TearDown() override {
        if (started) {
            FrFrameDestroy(view);
            FrContentTick(0);
            FrHandleReleaseDeferred();
            GmRosterSetNeighbours(nullptr);
            PrSetNeighbours(nullptr);
        }
        GameGlKit::TearDown();
    }
    std::vector<u32> Shot() {
        PumpText();
        Advance(1.5f);
        PumpText();
        return Picture();
    }

    FrHandle view = 0;
};

TEST_F(RosterGl, PosseRowWithTheSecondHeroPickedMatchesTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    const FrHandle roster = FrFrameCreate(view, 0, 1, GmPosseRosterProc, 0, nullptr);
    ASSERT_TRUE(FrFrameIsValid(roster));
    FrFrameSend(roster, GM_POSSE_MSG_SET, 12, 0);
    FrFrameSetRect(roster, {460, 500}, {360, 68});
    const std::vector<u32> shot = Shot();
    EXPECT_GT(CountOtherThan(shot, 0), 10000u) << "the row is missing";
    CompareGolden(shot, "posse", "tests/Ui/PartyAgents/golden");
}

TEST_F(RosterGl, MercenaryWindowWithTheConfirmationMatchesTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    Occupy(0, u"Mira Thorn");
    Occupy(2, u"Aldo Brenn");
    const FrHandle window = FrFrameCreate(view, 0x20, 41, GmMercenaryRosterProc, 0, u"MercenaryRoster");
    ASSERT_TRUE(FrFrameIsValid(window));
    FrFramePushProc(window, UiCtlDlgProc, 0x41);
    FrFrameSetRect(window, {280, 250}, {720, 460});
    PumpText();
    FrFrameNotifyParent(FrFrameGetChild(window, GM_MERC_APPLY), 6, 0, 0);
    const FrHandle confirm = FrFrameGetChild(window, GM_MERC_CONFIRM);
    ASSERT_TRUE(confirm);
    FrSize size{};
    FrFrameMeasure(&size, confirm, FrSize{720, 460});
    FrFrameSetRect(confirm, {180, 150}, {size.width, std::max(size.height, 120.0f)});
    const std::vector<u32> shot = Shot();
    EXPECT_GT(CountOtherThan(shot, 0), 50000u) << "the window is missing";
    CompareGolden(shot, "mercenary", "tests/Ui/PartyAgents/golden");
}

}  // namespace
}  // namespace GmRosterGlTest
