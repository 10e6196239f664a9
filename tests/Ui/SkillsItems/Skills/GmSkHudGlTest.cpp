// The skill HUD drawn on the OpenGL device (headless) at 1280 x 1024 from the
// demo interface data: the skill monitor's row of the selected agent with an
// activation under way and a skill just used, against
// golden/skill_monitor.png; the weapon bar with four slots, set 1 active and
// holding two items, against golden/weapon_bar.png. Skipped where no EGL
// context can be made. TL_UPDATE_GOLDEN=1 writes the pictures anew.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Base/os/File.h"
#include "Ui/SkillsItems/Skills/GmCtlTextureCache.h"
#include "Ui/SkillsItems/Skills/GmSkHud.h"
#include "tests/Ui/Game/GameGlKit.h"

namespace GmSkHudGlTest {
namespace {

using namespace uigltest;

constexpr AgentId kPlayer = 50, kFoe = 61;
constexpr u32 kSkill = 5, kSkillIcon = 0x10005;  // the demo's skill and its icon
// The weapon sets' items and the demo pictures standing for their icons.
constexpr u32 kSword = 700, kShield = 701;
constexpr u32 kSwordIcon = 197730, kShieldIcon = 0x10005;

HGrTexture OpenDemo(u32 file) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    return DemoArtOpen(name, 0);
}

const GmSkHudNeighbours* Scripted() {
    static GmSkHudNeighbours n;
    n = *GmSkHudDefaultNeighbours();
    n.playerAgent = [] { return kPlayer; };
    n.selected = [] { return kFoe; };
    n.target = [] { return AgentId(0); };
    n.modifierDown = [] { return false; };
    n.noteSkill = [](u32) {};
    n.prefFlag = [](u32 index) -> u32 { return index >= GM_WBAR_PREF_FIRST && index < GM_WBAR_PREF_FIRST + 4; };
    n.activeSet = [] { return 0u; };
    n.setItems = [](u32 set, u32* a, u32* b) {
        *a = set == 0 ? kSword : 0;
        *b = set == 0 ? kShield : 0;
    };
    n.bundleItem = [](AgentId) { return 0u; };
    // Keys 1 to 4 (key indices 49 on) bound to the four sets.
    n.keyBindings = [](u32 table[117]) {
        std::memset(table, 0, sizeof(u32) * 117);
        for (u32 i = 0; i < 4; ++i)
            table[49 + i] = GM_WBAR_ACTION_FIRST + i;
        return 117u;
    };
    n.itemIcon = [](u32 item) -> HGrTexture {
        return item == kSword ? OpenDemo(kSwordIcon) : item == kShield ? OpenDemo(kShieldIcon) : nullptr;
    };
    return &n;
}

class SkHudGl : public GameGlKit {
protected:
    void SetUp() override {
        GameGlKit::SetUp();
        if (!started)
            return;
        GmSkHudSetNeighbours(Scripted());
        GmCtlTextureSetOps(DemoIconOps());
        // The skill icon looks for its file in the archive before it shows.
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(kSkillIcon, name);
        FakeFileLayer::Archive(FileGetVolume(m_archive))->streams[{kSkillIcon, 0}] = DemoArt()[name];
        // The progress bars' finished, stopped and filling looks.
        for (u32 file : {205419u, 205421u, 205422u}) {
            FileIdToName(file, name);
            FakeFileLayer::Archive(FileGetVolume(m_archive))->streams[{file, 0}] = DemoArt()[name];
        }
        view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 6, ParentProc, 0, nullptr);
        FrRectRelayoutPass();
    }
    void TearDown() override {
        if (started) {
            FrFrameDestroy(view);
            FrContentTick(0);
            FrHandleReleaseDeferred();
            GmSkHudSetNeighbours(nullptr);
            GmCtlTextureSetOps(nullptr);
        }
        GameGlKit::TearDown();
    }
    static void Event(u32 id, AgentId agent, u32 skill, float seconds = 0) {
        u32 w[3] = {agent, skill, 0};
        std::memcpy(&w[2], &seconds, sizeof seconds);
        FrMsgBroadcast(id, FrParam(w), 0);
    }

    FrHandle view = 0;
};

TEST_F(SkHudGl, MonitorRowWithAnActivationAndAUseMatchesTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    const FrHandle monitor = FrFrameCreate(view, 0, 101, GmSkMonitorProc, 0, nullptr);
    ASSERT_TRUE(FrFrameIsValid(monitor));
    FrFrameSetRect(monitor, {40, 560}, {240, 60});
    const u32 target[6] = {kFoe, 1, 0, 0, kFoe, 1};
    FrMsgBroadcast(GM_SKMON_EVENT_TARGET, FrParam(target), 0);
    Event(GM_SKMON_EVENT_USED, kFoe, kSkill);
    Event(GM_SKMON_EVENT_STARTED, kFoe, kSkill, 4.0f);
    PumpText();
    Advance(2.0f);  // the activation half way
    PumpText();
    const std::vector<u32> shot = Picture();
    EXPECT_TRUE(FrFrameGetChild(monitor, kFoe + GM_SKMON_ROW_FIRST));
    EXPECT_GT(CountOtherThan(shot, 0), 2000u) << "the row is missing";
    CompareGolden(shot, "skill_monitor", "tests/Ui/SkillsItems/golden");
}

TEST_F(SkHudGl, WeaponBarOfFourSetsWithTheFirstActiveMatchesTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    const FrHandle bar = FrFrameCreate(view, 0, 112, GmWeaponBarProc, 0, nullptr);
    ASSERT_TRUE(FrFrameIsValid(bar));
    FrFrameSetRect(bar, {500, 400}, {280, 70});
    Advance(0.5f);
    const std::vector<u32> shot = Picture();
    GmWeaponSlotState first{};
    ASSERT_TRUE(GmWeaponSlotStateOf(FrFrameGetChild(bar, GM_WBAR_SLOT_FIRST), &first));
    EXPECT_EQ(first.active, 1u);
    EXPECT_EQ(first.grow, 1.0f);
    EXPECT_GT(CountOtherThan(shot, 0), 4u * 40 * 40) << "the bar is missing";
    CompareGolden(shot, "weapon_bar", "tests/Ui/SkillsItems/golden");
}

}  // namespace
}  // namespace GmSkHudGlTest
