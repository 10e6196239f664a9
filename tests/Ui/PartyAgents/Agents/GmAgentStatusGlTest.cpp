// Agent status bars drawn on the OpenGL device (headless) at 1280 x 1024
// from the demo interface data: the art bars' split read back from the
// pixels, and the HUD's own bars, the target frame, a party member's bar
// with its ready marker, an agent's conditions and marker and a numeric
// bar with arrows against the stored picture in golden/. Skipped where no
// EGL context can be made. TL_UPDATE_GOLDEN=1 writes the picture anew.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "Engine/Controls/CtlProgress.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/PartyAgents/Agents/GmAgentStatus.h"
#include "tests/Ui/Game/GameGlKit.h"

namespace GmAgentStatusGlTest {
namespace {

using namespace uigltest;

constexpr AgentId kOwn = 4, kFoe = 90, kMember = 12, kSick = 33;
constexpr u32 kOwnPlayer = 1, kMemberPlayer = 3;

struct Agent {
    AvCharBarReadout energy, health;
    u32 flags, marker, primary, secondary;
    const char16_t* name;
};
std::map<AgentId, Agent> g_agents;
AgentId g_selected = 0;

const TextWord* Literal(const char16_t* text) {
    return TextEncodeIdArgs(20, {TextArgStr(7, text)});  // "%str1%"
}

const Agent* Find(AgentId a) {
    auto it = g_agents.find(a);
    return it == g_agents.end() ? nullptr : &it->second;
}

const GmAgentNeighbours* Demo() {
    static GmAgentNeighbours n;
    n = *GmAgentDefaultNeighbours();
    n.viewKind = [](AgentId a) { return Find(a) ? 219u : 0u; };
    n.live = [](AgentId a) { return Find(a) != nullptr; };
    n.isCharacter = [](AgentId a) { return Find(a) != nullptr; };
    n.stateFlags = [](AgentId a) { return Find(a) ? Find(a)->flags : 0u; };
    n.bar = [](AgentId a, u32 which) {
        const Agent* g = Find(a);
        AvCharBarReadout r = g ? (which ? g->health : g->energy) : AvCharBarReadout{};
        r.stateFlags = g ? g->flags : 0;
        return r;
    };
    n.professions = [](AgentId a, u32* p, u32* s) {
        *p = Find(a) ? Find(a)->primary : 0;
        *s = Find(a) ? Find(a)->secondary : 0;
    };
    n.level = [](AgentId) { return 20u; };
    n.colourByte = [](AgentId) { return 0u; };
    n.marker = [](AgentId a) { return Find(a) ? Find(a)->marker : 0u; };
    n.nameColour = [](AgentId) { return 0xFFE04030u; };
    n.allegiance = [](AgentId a) { return a == kFoe ? 3u : 1u; };
    n.createWord = [](AgentId) { return 0u; };
    n.selected = [] { return g_selected; };
    n.target = [] { return g_selected; };
    n.select = [](AgentId a) {
        g_selected = a;
        FrMsgBroadcast(GM_AGENT_EVENT_SELECTION, 0, 0);
    };
    n.playerAgent = [](u32 p) { return p == kMemberPlayer ? kMember : p == kOwnPlayer ? kOwn : AgentId(0); };
    n.playerName = [](u32 p) { return Literal(p == kMemberPlayer ? u"Mira Dune" : u"Aldo Brenn"); };
    n.agentName = [](AgentId a) { return Find(a) ? Literal(Find(a)->name) : nullptr; };
    n.announce = [](u32, AgentId) {};
    n.modifierDown = [] { return false; };
    n.instanceType = [] { return 0u; };
    n.observing = [] { return 0u; };
    n.mapFlags = [] { return 0u; };
    n.ownPlayer = [] { return kOwnPlayer; };
    n.inOwnParty = [](u32 p) { return p == kOwnPlayer || p == kMemberPlayer; };
    n.readyFlag = [](u32 p) { return p == kMemberPlayer ? 1u : 0u; };
    return &n;
}

class AgentStatusGl : public GameGlKit {
protected:
    void SetUp() override {
        GameGlKit::SetUp();
        if (!started)
            return;
        g_selected = 0;
        g_agents = {
            {kOwn, {{0.6f, 0.1f, 1, 0, 30}, {0.8f, -0.01f, 0.9f, 0, 480}, 0, 0, 1, 3, u"Aldo Brenn"}},
            {kFoe, {{0.5f, 0, 1, 0, 25}, {0.35f, 0, 1, 0, 600}, 0, 0, 2, 0, u"Grawl Raider"}},
            {kMember, {{0.9f, 0, 1, 0, 40}, {1.0f, 0, 1, 0, 520}, 0, 0, 4, 5, u"Mira Dune"}},
            {kSick, {{0.3f, 0, 1, 0, 20}, {0.55f, 0, 1, 0, 400}, 0x2 | 0x80 | 0x800 | 0x8000, 2, 3, 0, u"Tovin Ash"}},
        };
        GmAgentSetNeighbours(Demo());
        LoadDemoForms();
        view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 6, ParentProc, 0, nullptr);
        FrRectRelayoutPass();
    }
    void TearDown() override {
        if (started) {
            FrFrameDestroy(view);
            FrContentTick(0);
            FrHandleReleaseDeferred();
            GmAgentSetNeighbours(nullptr);
        }
        GameGlKit::TearDown();
    }

    FrHandle Place(FrHandle f, float x, float y, float w, float h) {
        EXPECT_TRUE(FrFrameIsValid(f));
        FrFrameSetRect(f, {x, y}, {w, h});
        return f;
    }
    // The shot's pixel at x from the left, y from the bottom.
    static u32 At(const std::vector<u32>& shot, int x, int y) { return shot[size_t(H - 1 - y) * W + x] & 0xFFFFFF; }

    FrHandle view = 0;
};

// The health look's art (kind 5 of the plain colour) over bars of 2048: the
// filled track left of the split, the empty track right of it, nothing past
// the bar's end. A value past the maximum, also a negative one the bar reads
// as a large unsigned one, shows a full bar.
TEST_F(AgentStatusGl, ArtBarsShowTheFillLeftOfTheSplitAndTheEmptyTrackRight) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    const struct Case {
        i64 value;
        float shown;  // fraction of the bar filled
    } kCases[] = {{0, 0}, {512, 0.25f}, {1024, 0.5f}, {2047, 1}, {2048, 1}, {3000, 1}, {0x7FFFFFFF, 1}, {-600, 1}};
    constexpr float kLeft = 100, kWidth = 400, kHeight = 16;
    std::vector<FrHandle> bars;
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const FrHandle b = Place(FrFrameCreate(view, 0x4000, u32(20 + i), UiCtlProgressProc, 0, nullptr), kLeft,
                                 60 + 40 * float(i), kWidth, kHeight);
        FrFrameSend(b, CTL_PROGRESS_MSG_SET_MAX, GM_AGENT_BAR_FULL, 0);
        FrFrameSend(b, CTL_PROGRESS_MSG_SET_POS, FrParam(u32(kCases[i].value)), 0);
        FrFrameSend(b, UI_PROGRESS_MSG_COLOUR, 8, 0);
        FrFrameSend(b, UI_PROGRESS_MSG_KIND, 5, 0);
        bars.push_back(b);
    }
    Advance(0.5f);
    const std::vector<u32> shot = Picture();
    auto filled = [](u32 c) { return (c >> 16) > 120 && ((c >> 8) & 0xFF) < 100; };
    auto empty = [](u32 c) { return (c >> 16) < 60 && ((c >> 8) & 0xFF) < 60 && (c & 0xFF) < 60 && c != 0; };
    for (size_t i = 0; i < std::size(kCases); ++i) {
        SCOPED_TRACE(testing::Message() << "value " << kCases[i].value);
        const int y = int(60 + 40 * i + kHeight / 2);
        const int split = int(kLeft + kCases[i].shown * kWidth);
        int wrongFill = 0, wrongEmpty = 0, spilt = 0;
        for (int x = int(kLeft) + 2; x < split - 3; ++x)
            wrongFill += !filled(At(shot, x, y));
        for (int x = split + 3; x < int(kLeft + kWidth) - 2; ++x)
            wrongEmpty += !empty(At(shot, x, y));
        for (int x = int(kLeft + kWidth) + 12; x < int(kLeft + kWidth) + 60; ++x)
            spilt += At(shot, x, y) != 0;
        EXPECT_EQ(wrongFill, 0);
        EXPECT_EQ(wrongEmpty, 0);
        EXPECT_EQ(spilt, 0) << "drawn past the bar's end";
    }
}

// The HUD's own energy and health (numeric, with arrows), the target frame on
// an enemy, a party member's bar with its ready marker in a town, and an
// agent with four conditions and marker 2.
TEST_F(AgentStatusGl, StatusBarsMatchTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    Place(FrFrameCreate(view, 0x24800, 107, GmAgentStatusProc, kOwn, u"StatEnergy"), 100, 120, 400, 22);
    Place(FrFrameCreate(view, 0x28800, 108, GmAgentStatusProc, kOwn, u"StatHealth"), 100, 150, 400, 22);
    const FrHandle target = Place(FrFrameCreate(view, 0, 110, GmAgentSelectionProc, 0, nullptr), 440, 900, 400, 60);
    Demo()->select(kFoe);
    const FrHandle member = Place(FrFrameCreate(view, 0xC000, 30, GmAgentStatusProc, 0, nullptr), 700, 300, 360, 40);
    FrFrameSend(member, GM_AGENT_MSG_SET_PLAYER, kMemberPlayer, 0);
    ASSERT_TRUE(FrFrameGetChild(member, GM_AGENT_CHILD_READY)) << "no ready marker";
    Place(FrFrameCreate(view, 0xC000, 31, GmAgentStatusProc, kSick, nullptr), 700, 220, 360, 40);
    ASSERT_TRUE(FrFrameIsShown(FrFrameGetChild(target, GM_TARGET_CHILD_CLOSE)));
    PumpText();
    Advance(1.0f);
    PumpText();
    const std::vector<u32> shot = Picture();
    EXPECT_GT(CountOtherThan(shot, 0), 20000u) << "the bars are missing";
    CompareGolden(shot, "status_bars", "tests/Ui/PartyAgents/golden");
}

}  // namespace
}  // namespace GmAgentStatusGlTest
