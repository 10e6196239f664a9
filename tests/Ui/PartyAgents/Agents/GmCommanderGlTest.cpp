// The agent commander of a hero with a locked target and two effects, and a
// pet's commander, drawn on the OpenGL device (headless) at 1280 x 1024
// from the demo interface data. The doll is its stand-in; the skill bar is
// empty. Against the stored picture in golden/. Skipped where no EGL
// context can be made. TL_UPDATE_GOLDEN=1 writes the picture anew.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "App/PrApi.h"
#include "Client/Char/ChCliBuff.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/PartyAgents/Agents/GmAgentStatus.h"
#include "Ui/PartyAgents/Agents/GmCommander.h"
#include "Ui/PartyAgents/Agents/GmRoster.h"
#include "Ui/SkillsItems/Items/GmEffect.h"
#include "tests/Ui/Game/GameGlKit.h"
#include "tests/Ui/Game/GmFuzzKit.h"

namespace GmCommanderGlTest {
namespace {

using namespace uigltest;

constexpr u32 kHero = 51, kFoe = 90, kPet = 70;
// A fixed clock, so effect times come out the same in each run.
constexpr u32 kNow = 100000;

// Handed out by pointer, so entries must stay put while the panels live; they are filled in SetUp
// before the first panel exists.
std::map<u32, HeroAgent> g_entries;
std::vector<BuffTarget> g_effects;

const GmCommanderNeighbours* Demo() {
    static GmCommanderNeighbours n;
    // Starts from the defaults, so that only what the picture depends on is replaced.
    n = *GmCommanderDefaultNeighbours();
    n.heroAgent = [](u32 agent) -> const HeroAgent* {
        auto it = g_entries.find(agent);
        return it == g_entries.end() ? nullptr : &it->second;
    };
    n.pet = [](u32 pet, PetInfo* out) -> u32 {
        // Just kPet has a record; for another id the lookup fails and the output is left as it
        // was.
        if (pet != kPet)
            return 0;
        *out = PetInfo{kHero, kPet, u"Rex", 0, 0, 2, 0};
        return 1;
    };
    n.bundleItem = [](u32) { return 0u; };
    n.agentName = [](u32) -> const TextWord* { return nullptr; };
    n.ownAgent = [] { return 4u; };
    // The selected target is also the one the hero entry is locked on, so the lock is drawn in its
    // locked state.
    n.target = [] { return kFoe; };
    n.live = [](u32 a) { return a == kFoe || a == kHero || a == kPet; };
    n.viewKind = [](u32) { return 219u; };
    n.allegiance = [](u32 a) { return a == kFoe ? 3u : 1u; };
    n.instanceType = [] { return 1u; };
    n.aiMode = [](u32, u32) {};
    n.lockTarget = [](u32, u32) {};
    n.dollProc = GmAgentDollStandInProc;
    return &n;
}

const GmAgentNeighbours* Bars() {
    static GmAgentNeighbours n;
    n = *GmAgentDefaultNeighbours();
    n.viewKind = [](AgentId) { return 219u; };
    n.live = [](AgentId) { return true; };
    n.isCharacter = [](AgentId) { return true; };
    n.stateFlags = [](AgentId) { return 0u; };
    // The two bars get clearly different readouts, 0.4 with 30 for bar 0 and 0.7 with 480 for the
    // other, so a swap would show in the picture.
    n.bar = [](AgentId, u32 which) {
        return which ? AvCharBarReadout{0.7f, 0, 1, 0, 480} : AvCharBarReadout{0.4f, 0.01f, 1, 0, 30};
    };
    n.professions = [](AgentId, u32* p, u32* s) {
        *p = 1;
        *s = 0;
    };
    n.level = [](AgentId) { return 20u; };
    n.colourByte = [](AgentId) { return 0u; };
    n.selected = [] { return AgentId(0); };
    n.agentName = [](AgentId) -> const TextWord* { return nullptr; };
    n.instanceType = [] { return 1u; };
    return &n;
}

const GmEffectNeighbours* Effects() {
    static GmEffectNeighbours n;
    n = *GmEffectDefaultNeighbours();
    n.skillType = [](u32) { return 13u; };
    // The caller's cursor is the index of the next effect. From 0, two calls for kHero return the
    // two entries and leave it at 2, where a third call returns null. For other agents null comes
    // at once and the cursor is untouched.
    n.nextTarget = [](u32 agent, u32* cursor) -> const BuffTarget* {
        return agent == kHero && *cursor < g_effects.size() ? &g_effects[(*cursor)++] : nullptr;
    };
    n.nextSource = [](u32, u32*) -> const BuffSource* { return nullptr; };
    n.morale = [](u32) { return 100u; };
    n.nowMs = [] { return kNow; };
    n.live = [](AgentId) { return true; };
    n.prefFlag = [](u32) { return 0u; };
    n.ownRecord = [] { return true; };
    return &n;
}

const GmContextNeighbours kNoNeighbours = {[] {}, [] {}, [] {}, [] {}, [] {}, [] {},
                                           [] {}, [] {}, [] {}, [] {}, [] {}};

class CommanderGl : public GameGlKit {
protected:
    void SetUp() override {
        GameGlKit::SetUp();
        // Without a context nothing below is installed. TearDown and the test check the same flag,
        // so neither touches what was never made.
        if (!started)
            return;
        gmfuzz::StartPrefs();
        g_entries.clear();
        // Hero 7 in mode 1, locked on kFoe.
        g_entries[kHero] = HeroAgent{7, kHero, 0, 1, {}, kFoe};
        // The last fields lie 5000 and 2000 before the fixed clock, at 95000 and 98000, so the two
        // effects differ in age.
        g_effects = {BuffTarget{5, 0, 1, 0, 30, kNow - 5000}, BuffTarget{11, 0, 2, 0, 20, kNow - 2000}};
        GmContextSetNeighbours(&kNoNeighbours);
        GmContextCreate();
        GmCommanderSetNeighbours(Demo());
        GmAgentSetNeighbours(Bars());
        GmEffectSetNeighbours(Effects());
        GmCtlTextureSetOps(DemoIconOps());
        LoadDemoForms();
        view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 6, ParentProc, 0, nullptr);
        // Gives the full-size view its rectangle before the panels are placed in it.
        FrRectRelayoutPass();
    }
    void TearDown() override {
        if (started) {
            // The view takes both panels with it. It goes first, along with the content tick and
            // the deferred handle release, while the demo neighbours are still in place; only then
            // are those set back.
            FrFrameDestroy(view);
            FrContentTick(0);
            FrHandleReleaseDeferred();
            GmCtlTextureSetOps(nullptr);
            GmEffectSetNeighbours(nullptr);
            GmAgentSetNeighbours(nullptr);
            GmCommanderSetNeighbours(nullptr);
            GmContextDestroy();
            GmContextSetNeighbours(nullptr);
            PrSetNeighbours(nullptr);
        }
        GameGlKit::TearDown();
    }

    FrHandle view = 0;
};

TEST_F(CommanderGl, HeroAndPetCommandersMatchTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    // The agent commander starts empty and learns its agent through message 64 below, whereas the
    // pet commander gets its pet as the create parameter.
    const FrHandle hero = FrFrameCreate(view, 0x20, 17, GmAgentCommanderProc, 0, u"AgentCommander0");
    ASSERT_TRUE(FrFrameIsValid(hero));
    // The dialog procedure is pushed over the commander's own, so the picture includes the frame
    // that surrounds the panel.
    FrFramePushProc(hero, UiCtlDlgProc, 0x63);
    FrFrameSend(hero, 64, kHero, 0);
    FrFrameSetRect(hero, {160, 640}, {520, 170});
    const FrHandle pet = FrFrameCreate(view, 0x20, 47, GmPetCommanderProc, kPet, u"PetCommanderPlayer");
    ASSERT_TRUE(FrFrameIsValid(pet));
    FrFramePushProc(pet, UiCtlDlgProc, 0x63);
    FrFrameSetRect(pet, {760, 660}, {380, 120});
    // Text is pumped on both sides of the one-second advance, so that text asked for during the
    // advance is in the picture too.
    PumpText();
    Advance(1.0f);
    PumpText();
    const std::vector<u32> shot = Picture();
    // Guards against a blank picture being stored or compared as if it were good. The panels cover
    // 520 x 170 plus 380 x 120, or 134000 pixels, so the limit is about 15 percent of their area.
    EXPECT_GT(CountOtherThan(shot, 0), 20000u) << "the panels are missing";
    CompareGolden(shot, "commanders", "tests/Ui/PartyAgents/golden");
}

}  // namespace
}  // namespace GmCommanderGlTest
