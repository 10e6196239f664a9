// The compass's agent dots, the target ring and the quest objective in a
// compass frame on the recording back end, over a scripted world.
#include <cmath>
#include <string>
#include <vector>

#include "Client/Char/ChCliQuest.h"
#include "Ui/Game/Compass/CompassFrame.h"
#include "Ui/Game/Compass/CompassTarget.h"
#include "tests/Engine/Controls/CtlTestKit.h"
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

}  // namespace CompassTargetTest
