// Streaks: the trail step's cases, the ring kept within its capacity under
// random steps, and the vertices the back end pulls through callbacks.
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/rtl/CRand.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Graphics/GrStreak.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Graphics/GrView.h"
#include "tests/Engine/Graphics/GrDynDrawKit.h"
#include "tests/Engine/Graphics/GrTestUtil.h"

namespace {

const float kStreakZero[3] = {0, 0, 0};

class GrStreakTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        GrTransTestReset();
        GrGeosetStartup();
        GrViewStartup();
        CRandSeedForTests(7);
        Create();
        GrMatrixIdentity(&m_world);
        m_h = GrStreakCreate(0);
    }
    void TearDown() override {
        HandleClose(m_h);
        GrTest::TearDown();
        GrTransTestReset();
    }
    GrStreak* S() { return GrStreakFromHandle(m_h); }
    GrStreakTrail* T(u32 i = 0) { return S()->trails[i]; }
    // Points A = (x, 0, 0) and B = (x, 1, 0), not drifting.
    void Move(u32 trail, float step, float x) {
        const float a[3] = {x, 0, 0}, b[3] = {x, 1, 0};
        GrStreakUpdateTrail(m_h, trail, step, a, kStreakZero, b, kStreakZero);
    }
    // Through callbacks 10-13, with guard bytes around both buffers.
    std::vector<GrStreakVertex> Draw(u32 drawFlags, std::vector<u16>* indices = nullptr) {
        return GrTestDrawDynamic<GrStreakVertex>(S()->IdNumber(), GR_STREAK_FORMAT, &m_world, drawFlags, 0,
                                                 indices);
    }
    HGrStreak m_h = nullptr;
    GrMatrix m_world;
};

using GrStreakDeathTest = GrStreakTest;

TEST_F(GrStreakTest, StepZeroOnlyReplacesTheHead) {
    GrStreakAddTrail(m_h, 0, 10, 1, 1);
    Move(0, 0, 0);
    EXPECT_EQ(T()->used, 1u);
    EXPECT_EQ(T()->capacity, 13u);
    Move(0, 0, 3);  // a ring of one keeps its sample
    EXPECT_EQ(T()->used, 2u);
    Move(0, 0, 5);
    ASSERT_EQ(T()->used, 2u);
    EXPECT_EQ(T()->At(1).a[0], 5.0f);
    EXPECT_EQ(T()->At(0).a[0], 0.0f);
    EXPECT_EQ(T()->travel, 0.0f);
    EXPECT_EQ(S()->sampleTotal, 2u);
}

TEST_F(GrStreakTest, SamplesLieWhereTheStepPassedTheSpacing) {
    GrStreakAddTrail(m_h, 0, 10, 1, 1);
    Move(0, 0, 0);
    Move(0, 2.5f, 10);
    ASSERT_EQ(T()->used, 4u);
    EXPECT_FLOAT_EQ(T()->travel, 0.5f);
    // older = last = 0 on the first move: the blend weight of the new point
    // is S + t/2 with S = 0.75 t^2 - 0.25 t^3.
    const float t[2] = {0.4f, 0.8f};
    for (u32 i = 0; i < 2; ++i) {
        const float s = 0.75f * t[i] * t[i] - 0.25f * t[i] * t[i] * t[i];
        const GrStreakSample& p = T()->At(1 + i);
        EXPECT_NEAR(p.a[0], 10 * (s + 0.5f * t[i]), 1e-5f) << i;
        EXPECT_NEAR(p.b[1], 1.0f, 1e-6f);
        EXPECT_FLOAT_EQ(p.distance, float(i + 1));
    }
    EXPECT_FLOAT_EQ(T()->At(1).fade, 0.85f);
    EXPECT_FLOAT_EQ(T()->At(2).fade, 0.95f);
    EXPECT_FLOAT_EQ(T()->At(3).distance, 2.5f);
    EXPECT_FLOAT_EQ(T()->At(0).fade, 0.75f);  // aged by 2.5 / 10
}

TEST_F(GrStreakTest, ALongStepLaysOnlyWhatCanShowAndAHugeOneIsNotFatal) {
    GrStreakAddTrail(m_h, 0, 10, 1, 1);
    Move(0, 0, 0);
    Move(0, 25, 25);
    // 15 whole spacings cut, 10 laid, the first sample faded to 0, the head.
    EXPECT_EQ(T()->used, 12u);
    EXPECT_FLOAT_EQ(T()->distance, 10.0f);
    EXPECT_EQ(T()->travel, 0.0f);
    EXPECT_EQ(T()->At(0).fade, 0.0f);
    for (float step : {1e12f, 3e38f, 1e30f}) {
        Move(0, step, 1);
        EXPECT_LE(T()->used, T()->capacity);
        EXPECT_LE(T()->travel, 1.0f);
    }
}

TEST_F(GrStreakTest, StraightPathAtConstantSpeedLaysSamplesOnTheLine) {
    GrStreakAddTrail(m_h, 0, 100, 0.3f, 1);
    float x = 0;
    Move(0, 0, x);
    for (int i = 0; i < 20; ++i) {
        x += 0.7f;
        Move(0, 0.7f, x);
    }
    u32 checked = 0;
    for (u32 i = 0; i + 1 < T()->used; ++i) {
        const GrStreakSample& p = T()->At(i);
        if (p.distance <= 0.7f)
            continue;  // laid while older and last were the same point
        EXPECT_NEAR(p.a[0], p.distance, 2e-4f) << i;
        EXPECT_NEAR(p.b[0], p.distance, 2e-4f) << i;
        EXPECT_EQ(p.a[1], 0.0f);
        ++checked;
    }
    EXPECT_GT(checked, 30u);
}

TEST_F(GrStreakTest, RandomStepsKeepTheRingOrderedAndCountsTrue) {
    const float lengths[3][2] = {{10, 1}, {3, 0.7f}, {50, 4}};
    for (const auto& l : lengths)
        GrStreakAddTrail(m_h, 0, l[0], l[1], 2);
    float x[3] = {};
    for (int n = 0; n < 400; ++n) {
        for (u32 j = 0; j < 3; ++j) {
            const u32 r = CRand();
            // Mostly short steps, some zero, some far beyond the length.
            const float step = (r % 7 == 0) ? 0.0f
                               : (r % 11 == 0) ? float(r % 200)
                                               : float(r % 1000) / 997.0f;
            x[j] += step;
            Move(j, step, x[j]);
            const GrStreakTrail* t = T(j);
            ASSERT_LE(t->used, t->capacity);
            for (u32 i = 0; i < t->used; ++i) {
                ASSERT_GE(t->At(i).fade, 0.0f);
                ASSERT_LE(t->At(i).fade, 1.0f);
                if (i > 0) {
                    ASSERT_LE(t->At(i - 1).fade, t->At(i).fade + 1e-6f) << n << " " << i;
                }
            }
        }
        if (n % 37 == 0) {
            u32 total = 0, tris = 0;
            for (u32 j = 0; j < 3; ++j) {
                total += T(j)->used;
                tris += T(j)->used ? T(j)->used - 1 : 0;
            }
            std::vector<u16> idx;
            EXPECT_EQ(Draw(0, &idx).size(), 2 * total);
            EXPECT_EQ(idx.size(), 6 * tris);
        }
    }
}

TEST_F(GrStreakTest, FlagsCases) {
    const u32 color = 0x80402010;
    GrStreakAddTrail(m_h, 0, 10, 1, 2);
    GrStreakAddTrail(m_h, GR_STREAK_NO_FADE | GR_STREAK_FIXED_TEXTURE, 10, 1, 2);
    GrStreakAddTrail(m_h, GR_STREAK_STEP_FROM_A, 10, 1, 2);
    for (u32 j = 0; j < 3; ++j)
        GrStreakSetTrailColor(m_h, j, &color);
    for (u32 j = 0; j < 2; ++j) {
        Move(j, 0, 0);
        Move(j, 2.5f, 2.5f);
    }
    // Point A never moves: nothing is laid whatever the step.
    for (int i = 0; i < 3; ++i)
        Move(2, 100, 0);
    EXPECT_EQ(T(2)->used, 2u);

    std::vector<GrStreakVertex> v = Draw(0);
    ASSERT_EQ(v.size(), 2u * (4 + 4 + 2));
    // Plain: alpha by fade, u 1 at the head falling towards the tail.
    const float fades[4] = {0.75f, 0.85f, 0.95f, 1.0f};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(v[2 * i].color, (u32(MathFloorToUInt(128 * fades[i])) << 24) | 0x402010u);
        EXPECT_EQ(v[2 * i].color, v[2 * i + 1].color);
        EXPECT_EQ(v[2 * i].v, 0.0f);
        EXPECT_EQ(v[2 * i + 1].v, 1.0f);
    }
    EXPECT_FLOAT_EQ(v[6].u, 1.0f);
    EXPECT_FLOAT_EQ(v[4].u, 2 * (2 - 2.5f) / 10 + 1);
    // Bits 0 and 1: alpha 255; u from the distance laid.
    for (u32 i = 4; i < 8; ++i)
        EXPECT_EQ(v[2 * i].color, 0xFF402010u);
    EXPECT_FLOAT_EQ(v[2 * 5].u, 2 * 1.0f / 10);
    EXPECT_FLOAT_EQ(v[2 * 7].u, 2 * 2.5f / 10);

    // A further move slides the plain texture but not the fixed one.
    Move(0, 1.0f, 3.5f);
    Move(1, 1.0f, 3.5f);
    std::vector<GrStreakVertex> w = Draw(0);
    EXPECT_NE(w[2].u, v[2].u);
    EXPECT_FLOAT_EQ(w[2 * (T(0)->used + 1)].u, v[2 * 5].u);

    // Halving covers alpha too.
    std::vector<GrStreakVertex> half = Draw(0x2000);
    EXPECT_EQ(half[2 * T(0)->used].color, 0x7F201008u);
}

TEST_F(GrStreakTest, IndicesOneSampleAndBound) {
    GrStreakAddTrail(m_h, 0, 10, 1, 1);
    GrStreakAddTrail(m_h, 0, 10, 1, 1);
    Move(0, 0, 0);
    std::vector<u16> idx;
    EXPECT_EQ(Draw(0, &idx).size(), 2u);  // one sample, no indices
    EXPECT_TRUE(idx.empty());
    Move(1, 0, 4);
    Move(1, 1.5f, 6);  // three samples: two quads after trail 0's two vertices
    Draw(0, &idx);
    EXPECT_EQ(idx, (std::vector<u16>{2, 4, 5, 2, 5, 3, 4, 6, 7, 4, 7, 5}));
    GrStreakUpdateBound(m_h);
    GrBound b = S()->bound;
    // Trail 0 holds x = 0, trail 1 x in [4, 6]; y in [0, 1].
    EXPECT_FLOAT_EQ(b.center[0], 3.0f);
    EXPECT_FLOAT_EQ(b.half[0], 3.0f);
    EXPECT_FLOAT_EQ(b.center[1], 0.5f);
}

TEST_F(GrStreakDeathTest, Misuse) {
    EXPECT_DEATH(GrStreakAddTrail(m_h, 0, 0, 1, 1), "GrStreak");
    EXPECT_DEATH(GrStreakAddTrail(m_h, 0, 1, 0, 1), "GrStreak");
    EXPECT_DEATH(Move(0, 1, 1), "GrStreak");
    const u32 c = 0;
    EXPECT_DEATH(GrStreakSetTrailColor(m_h, 0, &c), "GrStreak");
    // More samples than 16-bit indices can reach.
    EXPECT_DEATH(GrStreakAddTrail(m_h, 0, 1e6f, 1, 1), "GrStreak");
    GrStreakAddTrail(m_h, 0, 10, 1, 1);
    Move(0, 0, 0);
    GrStreakVertex v[4];
    u16 idx[6];
    u32 pre = 0;
    EXPECT_DEATH(S()->OutputVertices(4, v, GR_STREAK_FORMAT, 0, idx, &m_world, &m_world, &pre, 0),
                 "GrStreak");
    EXPECT_DEATH(S()->OutputVertices(2, v, GR_FVF_POSITION, 0, idx, &m_world, &m_world, &pre, 0),
                 "GrStreak");
}

}  // namespace
