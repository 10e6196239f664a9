// The effect monitor drawn on the OpenGL device (headless) at 1280 x 1024
// from the demo interface data: a timed effect half way through its sweep,
// an untimed one, the morale icon at -15%, the map-state icon with its bar
// and the agent value's icon under its floater mid-play, against
// golden/effect_monitor.png. Skipped where no EGL context can be made.
// TL_UPDATE_GOLDEN=1 writes the picture anew.
#include <gtest/gtest.h>

#include <vector>

#include "Base/os/File.h"
#include "Client/Char/ChCliBuff.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiIcon.h"
#include "Ui/SkillsItems/Items/GmEffect.h"
#include "Ui/SkillsItems/Skills/GmCtlTextureCache.h"
#include "tests/Ui/Game/GameGlKit.h"

namespace GmEffectGlTest {
namespace {

using namespace uigltest;

constexpr AgentId kOwn = 40;
// The demo's skills with icons: a timed hex and an untimed stance.
constexpr u32 kTimed = 5, kUntimed = 11;
constexpr u32 kIcons[2] = {0x10005, 0x1000B};

u32 g_now = 100000;
u32 g_value = 0;

const GmEffectStateNeighbours* ScriptedState() {
    static GmEffectStateNeighbours n;
    static ConstMissionRecord counterMap{};
    counterMap.flags = 0x10000000;
    n = *GmEffectStateDefaultNeighbours();
    n.agentValue = [](u32 agent) { return agent == kOwn ? g_value : 0u; };
    n.mapId = [] { return 7u; };
    n.mapRecord = [](u32) -> const ConstMissionRecord* { return &counterMap; };
    n.counter1 = [] { return 3u; };
    n.counter2 = [] { return 2u; };
    n.mapFlags34 = [](u32) { return 0u; };
    n.ownAgent = [] { return kOwn; };
    n.agentName = [](AgentId) -> const TextWord* { return nullptr; };
    return &n;
}

const GmEffectNeighbours* Scripted() {
    static GmEffectNeighbours n;
    n = *GmEffectDefaultNeighbours();
    n.skillType = [](u32 skill) { return skill == kTimed ? 6u : 4u; };
    n.nextTarget = [](u32, u32*) -> const BuffTarget* { return nullptr; };
    n.nextSource = [](u32, u32*) -> const BuffSource* { return nullptr; };
    n.morale = [](u32 agent) { return agent == kOwn ? 85u : 100u; };
    n.nowMs = [] { return g_now; };
    n.live = [](AgentId) { return true; };
    n.select = [](AgentId) {};
    n.modifierDown = [] { return false; };
    n.noteSkill = [](u32) {};
    n.prefFlag = [](u32) { return 0u; };
    n.ownRecord = [] { return true; };
    return &n;
}

class EffectGl : public GameGlKit {
protected:
    void SetUp() override {
        GameGlKit::SetUp();
        if (!started)
            return;
        g_now = 100000;
        g_value = 0;
        GmEffectSetNeighbours(Scripted());
        GmEffectStateSetNeighbours(ScriptedState());
        GmCtlTextureSetOps(DemoIconOps());
        // The skill icons look for their files in the archive before they show.
        for (u32 file : kIcons) {
            char16_t name[FILE_NAME_CHARS];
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
            GmEffectSetNeighbours(nullptr);
            GmEffectStateSetNeighbours(nullptr);
            GmCtlTextureSetOps(nullptr);
            UiIconShutdown();
        }
        GameGlKit::TearDown();
    }
    static void Add(u32 skill, u32 buff, float duration) {
        const BuffTarget t{skill, 1, buff, 0, duration, g_now};
        const BuffTargetEvent e{kOwn, &t};
        FrMsgBroadcast(GM_EFFECT_EVENT_ADDED, FrParam(&e), 0);
    }

    FrHandle view = 0;
};

TEST_F(EffectGl, TimedEffectAtHalfSweepAndMoraleMatchTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    const FrHandle monitor = FrFrameCreate(view, 0, 74, GmEffectFrameProc, 0, nullptr);
    ASSERT_TRUE(FrFrameIsValid(monitor));
    FrFrameSetRect(monitor, {40, 900}, {300, 52});
    FrFrameSend(monitor, GM_EFFECT_MSG_AGENT, kOwn, 0);
    Add(kTimed, 1, 8.0f);
    Add(kUntimed, 2, 0.0f);
    Add(GM_EFFECT_MAP_SKILL, 3, 0.0f);
    PumpText();
    for (int k = 0; k < 4 * 32; ++k) {  // four of the eight seconds
        g_now += 1000 / 32;
        Advance(1.0f / 32);
    }
    // The value arrives last: its floater a tenth of a second in.
    g_value = 12;
    const u32 value[2] = {kOwn, g_value};
    FrMsgBroadcast(GM_EFFECT_EVENT_VALUE, FrParam(value), 0);
    PumpText();
    for (int k = 0; k < 3; ++k) {
        g_now += 1000 / 32;
        Advance(1.0f / 32);
    }
    PumpText();
    const std::vector<u32> shot = Picture();
    GmEffectIconState timed{};
    ASSERT_TRUE(GmEffectIconStateOf(FrFrameGetChild(monitor, kTimed + GM_EFFECT_SKILL_FIRST), &timed));
    EXPECT_NEAR(timed.elapsed / timed.total, 0.5f, 0.02f);
    EXPECT_TRUE(FrFrameGetChild(monitor, GM_EFFECT_MORALE_ID));
    EXPECT_TRUE(FrFrameGetChild(monitor, GM_EFFECT_MAP_ID));
    const FrHandle valueIcon = FrFrameGetChild(monitor, GM_EFFECT_VALUE_ID);
    ASSERT_TRUE(valueIcon);
    EXPECT_TRUE(FrFrameGetChild(valueIcon, 0)) << "the floater is over";
    EXPECT_GT(CountOtherThan(shot, 0), 3u * 30 * 30) << "the icons are missing";
    CompareGolden(shot, "effect_monitor", "tests/Ui/SkillsItems/golden");
}

}  // namespace
}  // namespace GmEffectGlTest
