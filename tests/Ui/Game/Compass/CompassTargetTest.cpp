// The compass's agent dots, the target ring and the quest objective in a
// compass frame on the recording back end, over a scripted world.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Char/ChCliQuest.h"
#include "Ui/Game/Compass/CompassFrame.h"
#include "Ui/Game/Compass/CompassTarget.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/TestPyRun.h"
#include "tests/Ui/Game/Compass/CompassKit.h"

namespace CompassTargetTest {

using namespace ctltest;
using compasstest::kInf;
using compasstest::W;

CompassQuestTarget* s_layer = nullptr;

class Target : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        compasstest::Install();
        W().focus = 9;  // at (0, 0)
        W().look = {0, 1, 0};
        static const CompassLayerFactories f = [] {
            CompassLayerFactories r = *CompassDefaultLayerFactories();
            r.quest = [](FrHandle frame, const CompassRect& disc) { return s_layer = CompassTargetCreate(frame, disc); };
            return r;
        }();
        CompassSetLayerFactories(&f);
        view = Parent();
    }
    void TearDown() override {
        FrFrameDestroy(view);
        s_layer = nullptr;
        CompassSetLayerFactories(nullptr);
        compasstest::Remove();
        CtlTest::TearDown();
    }
    void Make() {
        compass = FrFrameCreate(view, 0, 13, CompassFrameProc, 0, nullptr);
        // The disc is (0, 20, 200, 220): size 200.
        FrFrameSetRect(compass, {0, 0}, {200, 220});
        Paint();
        ASSERT_TRUE(s_layer);
    }
    CompassTargetView Tick(float seconds) {
        FrMsgBroadcastInternal(FR_MSG_UPDATE, FrParam(&seconds), 0);
        return CompassTargetInspect(s_layer);
    }
    void Quest(u32 code, u32 id, float x, float y) {
        QuestEvent e{};
        e.quest = id;
        e.marker = {x, y, 0, 0};
        FrFrameSend(compass, code, FrParam(&e), 0);
    }

    FrHandle view = 0, compass = 0;
};

TEST_F(Target, DotsByGroupWithinRangeAndTheRing) {
    W().dots = {
        {1, 0x801, 0, 4500, 0xFF2040FFu},       // exactly at the edge: drawn
        {2, 0x801, 0, -4501, 0xFF2040FFu},      // just beyond: left out
        {3, 0xFC0008, 1000, 0, 0xFFFF8040u},    // halved colour
        {4, 0x1F8D0, -1000, 1000, 0xFF00FF00u}, // right half of the texture
        {5, 0x5F900, 300, 300, 0xFFFFFFFFu},
    };
    W().target = 4;
    Make();
    W().masks.clear();
    // Straight north, exactly: the frame's own heading is an approximation.
    s_layer->Update({0, 0}, {0, 1}, 0.016f);
    CompassTargetView v = CompassTargetInspect(s_layer);
    EXPECT_EQ(W().masks, (std::vector<u32>{0xFC0008, 0x140900, 0x40001, 0x1F8D0, 0x1F808, 0x5F900, 0x801}));
    EXPECT_EQ(v.dots, (std::vector<AgentId>{3, 4, 5, 1}));
    EXPECT_EQ(v.colours, (std::vector<u32>{0xFF7F4020u, 0xFF00FF00u, 0xFFFFFFFFu, 0xFF2040FFu}));
    EXPECT_EQ(v.u0, (std::vector<float>{0, 0.5f, 0, 0}));
    ASSERT_TRUE(v.ring);
    EXPECT_NEAR(v.ringAt.x, 100 - 1000 * COMPASS_K * 200, 1e-3);
    EXPECT_NEAR(v.ringAt.y, 120 + 1000 * COMPASS_K * 200, 1e-3);
    // Observing, the ring follows the focus agent; a target beyond range has none.
    W().observing = 1;
    W().focus = 2;
    s_layer->Update({0, 0}, {0, 1}, 0.016f);
    EXPECT_FALSE(CompassTargetInspect(s_layer).ring);
    W().focus = 5;
    s_layer->Update({0, 0}, {0, 1}, 0.016f);
    EXPECT_TRUE(CompassTargetInspect(s_layer).ring);
}

TEST_F(Target, QuestArrowBeyondRangeAndSpinningPinWithin) {
    W().quest = 12;
    W().questAt = {0, 10000, 0, 0};
    Make();
    CompassTargetView v = Tick(0);
    ASSERT_TRUE(v.quest) << "the active quest is taken at creation";
    EXPECT_TRUE(v.arrow);
    EXPECT_NEAR(v.questAt.x, 100, 1e-3);
    EXPECT_NEAR(v.questAt.y, 20 + (0.5f + COMPASS_RADIUS) * 200, 1e-3);
    EXPECT_NEAR(v.questAngle, 3.14159265f / 2, 1e-5);
    float low = 99, high = 0;
    for (int i = 0; i < 200; ++i) {
        v = Tick(0.05f);
        low = std::fmin(low, v.questSize);
        high = std::fmax(high, v.questSize);
    }
    EXPECT_NEAR(low, 1.4f * 200 / 16, 0.01f);
    EXPECT_NEAR(high, 1.6f * 200 / 16, 0.01f);
    // Within range the pin spins at pi/8 a second and fades in near the centre.
    Quest(0x1000014A, 12, 0, 100);
    const float a0 = Tick(0).questAngle;
    v = Tick(1);
    EXPECT_FALSE(v.arrow);
    EXPECT_NEAR(std::remainder(a0 - v.questAngle, 6.2831853f), 0.3926991f, 1e-4);
    const float r = 100 * COMPASS_K;
    EXPECT_EQ(v.questAlpha, u32(std::floor(r * 2510.7693f)));
    Quest(0x1000014A, 12, 0, 3000);
    EXPECT_EQ(Tick(0).questAlpha, 255u);
}

TEST_F(Target, QuestEventsOfTheActiveQuestOnly) {
    Make();
    EXPECT_FALSE(Tick(0).quest);
    W().quest = 12;
    Quest(0x10000147, 13, 100, 100);
    EXPECT_FALSE(Tick(0).quest) << "another quest's objective";
    Quest(0x10000147, 12, 100, 100);
    EXPECT_TRUE(Tick(0).quest);
    EXPECT_EQ(W().sent, std::vector<std::string>{"ui sound 122702"});
    const u32 other = 13, shown = 12;
    FrFrameSend(compass, 0x1000014B, FrParam(&other), 0);
    EXPECT_TRUE(Tick(0).quest);
    FrFrameSend(compass, 0x1000014B, FrParam(&shown), 0);
    EXPECT_FALSE(Tick(0).quest);
    Quest(0x1000014C, 12, 100, 100);
    FrFrameSend(compass, 0x10000149, 0, 0);
    EXPECT_FALSE(Tick(0).quest);
    Quest(0x1000014C, 12, kInf, kInf);
    EXPECT_FALSE(Tick(0).quest) << "no position clears";
}

// The Python model of the dots and the burst (compass_targets_oracle.py)
// over `input`; its output as words.
std::istringstream Oracle(const std::string& input) {
    std::string out;
    const int status = TestPyRunArgs(
        {std::string(TL_TEST_SOURCE_DIR) + "/tests/Ui/Game/compass_targets_oracle.py"}, input, &out);
    EXPECT_EQ(status, 0) << out;
    return std::istringstream(out);
}

// Characters of every allegiance, dead and alive, players and not: the
// agent view's lists by the groups' masks (its filter rules as the groups
// name them), and the dots the oracle draws of them.
TEST_F(Target, DotsOfEveryKindOfCharacterAgreeWithTheOracle) {
    struct Kind {
        u32 mask;
        bool (*selects)(u32 allegiance, bool dead, bool player);
    };
    static const Kind kKinds[] = {
        {0xFC0008, [](u32 a, bool d, bool) { return d && a == 3; }},
        {0x140900, [](u32 a, bool d, bool p) { return p && a != 1 && !(!d && a == 3); }},
        {0x40001, [](u32 a, bool d, bool) { return d && a == 1; }},
        {0x1F8D0, [](u32 a, bool d, bool) { return !d && a >= 4 && a <= 6; }},
        {0x1F808, [](u32 a, bool d, bool) { return !d && a == 3; }},
        {0x5F900, [](u32 a, bool d, bool p) { return !d && p && a != 1; }},
        {0x801, [](u32 a, bool d, bool) { return !d && a == 1; }},
    };
    const CompassVec centre{250, -400}, heading{0.6f, 0.8f};
    std::ostringstream in;
    in << "disc 0 20 200 220\nview " << centre.x << ' ' << centre.y << ' ' << heading.x << ' ' << heading.y << '\n';
    AgentId id = 1;
    for (u32 allegiance = 0; allegiance <= 6; ++allegiance)
        for (int dead = 0; dead < 2; ++dead)
            for (int player = 0; player < 2; ++player, ++id) {
                // Spread around the centre; every fifth one beyond range.
                const float r = id % 5 == 0 ? 4600.0f : 300.0f * float(id % 14 + 1);
                const float x = centre.x + r * std::cos(0.7f * float(id)), y = centre.y + r * std::sin(0.7f * float(id));
                const u32 colour = 0xFF000000u | (id * 0x2F1B37u & 0xFFFFFFu);
                for (const Kind& k : kKinds)
                    if (k.selects(allegiance, dead != 0, player != 0))
                        W().dots.push_back({id, k.mask, x, y, colour});
                in << "agent " << id << ' ' << allegiance << ' ' << dead << ' ' << player << ' ' << x << ' ' << y
                   << ' ' << colour << '\n';
            }
    in << "dots\n";
    Make();
    s_layer->Update(centre, heading, 0.016f);
    const CompassTargetView v = CompassTargetInspect(s_layer);
    std::istringstream oracle = Oracle(in.str());
    std::string word;
    size_t dot = 0;
    while (oracle >> word && word == "dot") {
        u32 agent = 0, style = 0, colour = 0;
        oracle >> agent >> style >> colour;
        SCOPED_TRACE("dot " + std::to_string(dot) + " of agent " + std::to_string(agent));
        ASSERT_LT(dot, v.dots.size());
        EXPECT_EQ(v.dots[dot], agent);
        EXPECT_EQ(v.colours[dot], colour);
        EXPECT_EQ(v.u0[dot], style == 2 ? 0.5f : 0);
        for (int i = 0; i < 4; ++i) {
            float x, y, z, s, t;
            u32 c;
            oracle >> word >> x >> y >> z >> c >> s >> t;
            const CompassLineVertex& got = v.vertices.at(dot * 4 + size_t(i));
            EXPECT_NEAR(got.x, x, 2e-3);
            EXPECT_NEAR(got.y, y, 2e-3);
            EXPECT_EQ(got.z, z);
            EXPECT_EQ(got.colour, c);
            EXPECT_EQ(got.u, s);
            EXPECT_EQ(got.v, t);
        }
        ++dot;
    }
    EXPECT_EQ(word, "end");
    EXPECT_EQ(dot, v.dots.size());
    EXPECT_GT(dot, 20u) << "most of the characters are within range";
}

// A new objective plays the sound once and starts the burst over it: its
// scale springs up and back down and it fades, as the oracle has it, and it
// is gone after a second; another objective restarts it.
TEST_F(Target, BurstOverANewObjectiveAgreesWithTheOracle) {
    W().quest = 12;
    Make();
    EXPECT_FALSE(FrFrameGetChild(compass, COMPASS_BURST_ID)) << "the quest at creation has no burst";
    Quest(0x10000147, 12, 300, 900);
    const FrHandle burst = FrFrameGetChild(compass, COMPASS_BURST_ID);
    ASSERT_TRUE(burst);
    Paint();  // lays it out
    EXPECT_EQ(W().sent, std::vector<std::string>{"ui sound 122702"});
    std::istringstream oracle = Oracle("burst 65 0.05 40\n");
    std::string word;
    float peakAt = 0, peak = 0, t = 0, last = 0;
    int steps = 0;
    while (oracle >> word && word == "step") {
        float scale, opacity;
        u32 colour;
        oracle >> t >> scale >> opacity >> colour;
        float corners[2][8];
        for (auto& part : corners)
            for (float& c : part)
                oracle >> c;
        SCOPED_TRACE("t " + std::to_string(t));
        const CompassTargetView v = Tick(0.05f);
        if (t > 1) {
            EXPECT_FALSE(FrFrameIsValid(burst)) << "gone after a second";
            continue;
        }
        CompassBurstView b{};
        ASSERT_TRUE(CompassBurstInspect(burst, &b));
        EXPECT_NEAR(b.t, t, 1e-4);
        EXPECT_NEAR(b.scale, scale, 1e-4);
        EXPECT_NEAR(b.opacity, opacity, 1e-4);
        EXPECT_EQ(b.colour, colour);
        for (int part = 0; part < 2; ++part)
            for (int i = 0; i < 4; ++i) {
                EXPECT_NEAR(b.corners[part][i][0], corners[part][2 * i], 2e-2);
                EXPECT_NEAR(b.corners[part][i][1], corners[part][2 * i + 1], 2e-2);
            }
        // Its lower-left corner follows the objective's place on the disc.
        Paint();
        FrPoint pos{};
        FrSize size{};
        FrFrameGetGeometry(burst, &pos, &size, nullptr, nullptr);
        EXPECT_NEAR(pos.x, v.questAt.x - 32.5f, 1e-3);
        EXPECT_NEAR(pos.y, v.questAt.y - 32.5f, 1e-3);
        EXPECT_EQ(size.width, 65);
        if (scale > peak) {
            peak = scale, peakAt = t;
        } else {
            EXPECT_LT(b.scale, last) << "it shrinks once past its peak";
        }
        last = b.scale;
        ++steps;
    }
    EXPECT_EQ(word, "end");
    EXPECT_GT(steps, 15);
    EXPECT_GT(t, 1);
    // The spring's speed carries it one step past the turn of its target at 0.5 s.
    EXPECT_GT(peakAt, 0.45f);
    EXPECT_LT(peakAt, 0.6f);
    EXPECT_FALSE(FrFrameGetChild(compass, COMPASS_BURST_ID));
    // Another quest's objective neither sounds nor bursts; a new one of the
    // active quest does both, and clearing ends the burst.
    Quest(0x1000014A, 13, 0, 0);
    EXPECT_FALSE(FrFrameGetChild(compass, COMPASS_BURST_ID));
    Quest(0x1000014A, 12, 0, 100);
    EXPECT_TRUE(FrFrameGetChild(compass, COMPASS_BURST_ID));
    EXPECT_EQ(W().sent.size(), 2u);
    FrFrameSend(compass, 0x10000149, 0, 0);
    EXPECT_FALSE(FrFrameGetChild(compass, COMPASS_BURST_ID));
}

}  // namespace CompassTargetTest
