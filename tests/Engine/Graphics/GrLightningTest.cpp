// Lightning: firing, bolt shapes, moving ends, the colour table and the
// ribbon vertices pulled through the dynamic-geometry callbacks.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "Base/rtl/CRand.h"
#include "Engine/Graphics/GrLightning.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Graphics/GrView.h"
#include "tests/Engine/Graphics/GrDynDrawKit.h"
#include "tests/Engine/Graphics/GrTestUtil.h"

namespace {

const float kZero[3] = {0, 0, 0};
// Serves as an extent that puts points exactly on their position, and as a lifetime range of zero.
const float kBoltNone[2] = {0, 0};
// Equal ends leave nothing random in the lifetime.
const float kLife[2] = {10, 10};

class GrLightningTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        GrTransTestReset();
        GrGeosetStartup();
        GrViewStartup();
        // Firing and shapes draw from this generator, so a fixed seed makes each test repeatable.
        CRandSeedForTests(11);
        Create();
        GrMatrixIdentity(&m_world);
        // Camera at (0, 0, 10) looking down -z.
        GrMatrixIdentity(&m_camera);
        m_camera.m[2][3] = -10;
    }
    // The lightning objects are closed before the base fixture takes down its own handles.
    void TearDown() override {
        for (HandleRecord* h : m_handlesL)
            HandleClose(h);
        GrTest::TearDown();
        GrTransTestReset();
    }
    // The literal 2 in the call is the length that one texture repeat covers: a bolt 4 long gains
    // 2 in u.
    HGrLightning Make(u32 n = 3, float reshapeRate = 0, float displacement = 0.5f,
                      float halfWidth = 0.5f, float scroll = 0, u32 flags = 0,
                      const float life[2] = kLife) {
        HGrLightning h = GrLightningCreate(0, life, reshapeRate, n, scroll, 2, halfWidth,
                                           displacement, flags);
        m_handlesL.push_back(h);
        return h;
    }
    static GrLightning* L(HGrLightning h) { return GrLightningFromHandle(h); }
    // Through callbacks 10-13, with guard bytes around both buffers.
    std::vector<GrCloudVertex> Draw(HGrLightning h, u32 drawFlags,
                                    std::vector<u16>* indices = nullptr) {
        return GrTestDrawDynamic<GrCloudVertex>(L(h)->IdNumber(), GR_LIGHTNING_FORMAT, &m_world, drawFlags, 0,
                                                indices);
    }
    // Straight to the object with the test's own camera.
    std::vector<GrCloudVertex> Output(HGrLightning h, u32 drawFlags = 0) {
        const u32 nv = L(h)->GetVertexCount(), ni = L(h)->GetIndexCount();
        std::vector<GrCloudVertex> v(nv);
        std::vector<u16> idx(ni);
        // Starts at a value other than 0, so the check below proves that the call wrote it.
        u32 pre = 7;
        L(h)->OutputVertices(nv, v.data(), GR_LIGHTNING_FORMAT, ni, idx.data(), &m_world,
                             &m_camera, &pre, drawFlags);
        EXPECT_EQ(pre, 0u);
        return v;
    }
    // One source at the origin, one target at p, both points exact.
    static void Pair(HGrLightning h, const float p[3], float period = 0.9f) {
        GrLightningAddSource(h, GR_LIGHTNING_BALL, period, kBoltNone, kZero, ~0u);
        GrLightningAddTarget(h, GR_LIGHTNING_BALL, kBoltNone, p);
        L(h)->sources[0].timer = 0;
    }
    std::vector<HandleRecord*> m_handlesL;
    GrMatrix m_world, m_camera;
};

using GrLightningDeathTest = GrLightningTest;

TEST_F(GrLightningTest, FiringCases) {
    const float far[3] = {5, 0, 0};
    // The timer grows by dt, capped at 1, and a bolt fires while it is strictly above the period,
    // which is then taken off. With period 0.3, a step of 1 leaves 0.7, 0.4 and 0.1, so three
    // bolts; a timer exactly at the period fires none.
    struct Case {
        const char* name;
        float period, timer, dt;
        u32 sources, targets, mask;
        size_t bolts;
    } cases[] = {
        {"dt 5 steps as 1", 0.3f, 0, 5, ~0u, ~0u, ~0u, 3},
        {"dt 1", 0.3f, 0, 1, ~0u, ~0u, ~0u, 3},
        {"period 0 is 0.01", 0, 0, 0.015f, ~0u, ~0u, ~0u, 1},
        {"timer equal to period", 0.5f, 0, 0.5f, ~0u, ~0u, ~0u, 0},
        {"mask 0", 0.1f, 0, 1, ~0u, ~0u, 0, 0},
        {"targets off", 0.1f, 0, 1, ~0u, 0, ~0u, 0},
        {"source off", 0.1f, 0, 1, 0, ~0u, ~0u, 0},
    };
    for (const Case& c : cases) {
        HGrLightning h = Make();
        GrLightningAddSource(h, GR_LIGHTNING_BALL, c.period, kBoltNone, kZero, c.mask);
        GrLightningAddTarget(h, GR_LIGHTNING_BALL, kBoltNone, far);
        L(h)->sources[0].timer = c.timer;
        // The return value tells whether any bolt is alive after the update.
        EXPECT_EQ(GrLightningUpdate(h, c.sources, c.dt, c.targets), c.bolts ? 1u : 0u) << c.name;
        EXPECT_EQ(L(h)->bolts.size(), c.bolts) << c.name;
    }
    HGrLightning h = Make();
    GrLightningAddSource(h, 0, 0, kBoltNone, kZero, 1);
    EXPECT_EQ(L(h)->sources[0].period, 0.01f);
    EXPECT_LT(L(h)->sources[0].timer, 0.01f);
    // A negative period is raised to the same minimum as zero.
    GrLightningSetSource(h, 0, 0, -1, kBoltNone, kZero, 1);
    EXPECT_EQ(L(h)->sources[0].period, 0.01f);
}

TEST_F(GrLightningTest, EveryTargetOfThirtyTwoGetsHit) {
    HGrLightning h = Make(1, 0, 0, 0.5f, 0, 0, kBoltNone);  // bolts live one update
    GrLightningAddSource(h, GR_LIGHTNING_DISC, 0.01f, kBoltNone, kZero, ~0u);
    for (u32 i = 0; i < 32; ++i) {
        // x equals the target's index, so a bolt's end shows which target it struck.
        const float p[3] = {float(i), 1, 0};
        EXPECT_EQ(GrLightningAddTarget(h, GR_LIGHTNING_BALL, kBoltNone, p), i);
    }
    std::set<u32> hit;
    // Targets are drawn at random, so several updates may be needed; the limit of 10 keeps a
    // failing run from looping for ever.
    for (int n = 0; n < 10 && hit.size() < 32; ++n) {
        GrLightningUpdate(h, ~0u, 1, ~0u);
        for (const GrLightningBolt& b : L(h)->bolts) {
            hit.insert(b.target);
            EXPECT_EQ(b.end[0], float(b.target));
        }
    }
    EXPECT_EQ(hit.size(), 32u);
    // With no source enabled nothing new fires, and the bolts left over die in this step.
    GrLightningUpdate(h, 0, 1, ~0u);
    // Dead bolts hand their buffers back, so a steady run stops allocating.
    EXPECT_FALSE(L(h)->pointPool.empty());
}

TEST_F(GrLightningTest, ShapesDisplacementAndReshape) {
    const float up[3] = {0, 0, 5};
    HGrLightning h = Make(7, 0, 0.5f, 0);
    Pair(h, up);
    GrLightningUpdate(h, 1, 1, 1);
    ASSERT_EQ(L(h)->bolts.size(), 1u);
    const GrLightningBolt& b = L(h)->bolts[0];
    // A copy, since later updates may rewrite the bolt's own buffer.
    const std::vector<float> first = *b.points;
    EXPECT_EQ(first[0], 0.0f);
    // Seven inner points and two ends make nine points of two offsets each, so index 17 is the
    // second offset of the last point. The ends are not displaced, which keeps the bolt attached
    // to its source and target.
    EXPECT_EQ(first[2 * 8 + 1], 0.0f);
    bool moved = false;
    for (float p : first)
        moved |= p != 0.0f;
    EXPECT_TRUE(moved);
    // Along z both offsets vanish: with no width the ribbon is the axis.
    for (const GrCloudVertex& v : Output(h)) {
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.y, 0.0f);
    }
    // Reshape rate 0: the shape and jitter stay.
    for (int i = 0; i < 5; ++i)
        GrLightningUpdate(h, 0, 0.5f, 1);
    EXPECT_EQ(*L(h)->bolts[0].points, first);
    EXPECT_EQ(L(h)->jitter, 0.0f);

    HGrLightning r = Make(7, 2, 0.5f, 0);
    Pair(r, up);
    GrLightningUpdate(r, 1, 1, 1);  // reshapes before it fires
    const std::vector<float> before = *L(r)->bolts[0].points;
    // A rate of 2 over 0.5 makes one reshape due, which also draws a new jitter.
    GrLightningUpdate(r, 0, 0.5f, 1);
    EXPECT_NE(*L(r)->bolts[0].points, before);
    EXPECT_NE(L(r)->jitter, 0.0f);
    EXPECT_GE(L(r)->jitter, -1.0f);
    EXPECT_LE(L(r)->jitter, 1.0f);
}

TEST_F(GrLightningTest, MovingEndsAndTheBound) {
    const float p[3] = {4, 0, 0};
    const float life[2] = {1, 1};
    HGrLightning h = Make(3, 0, 0.5f, 0.5f, 0, 0, life);
    Pair(h, p);
    GrLightningUpdate(h, 1, 1, 1);
    ASSERT_EQ(L(h)->bolts.size(), 1u);
    const std::vector<float> shape = *L(h)->bolts[0].points;
    const float q[3] = {5, 0, 0}, s[3] = {0, 2, 0};
    // Live bolts follow a moved source or target at once, without an update in between.
    GrLightningSetTarget(h, 0, GR_LIGHTNING_BALL, kBoltNone, q);
    GrLightningSetSource(h, 0, GR_LIGHTNING_BALL, 1, kBoltNone, s, ~0u);
    const GrLightningBolt& b = L(h)->bolts[0];
    EXPECT_EQ(b.end[0], 5.0f);
    EXPECT_EQ(b.start[1], 2.0f);
    EXPECT_EQ(*b.points, shape);  // offsets follow the straight line

    GrLightningUpdate(h, 0, 0.25f, 1);  // the box of the moved ends
    GrBound kept = L(h)->bound;
    // The ends are now (0, 2, 0) and (5, 0, 0), so the box is centred at 2.5 and 1.
    EXPECT_FLOAT_EQ(kept.center[0], 2.5f);
    EXPECT_FLOAT_EQ(kept.center[1], 1.0f);
    // The age reaches 1.25, past the lifetime of 1. With no bolt left, the old bound stays as it
    // is, byte for byte.
    EXPECT_EQ(GrLightningUpdate(h, 0, 1, 1), 0u);  // dies
    EXPECT_EQ(std::memcmp(&L(h)->bound, &kept, sizeof kept), 0);
}

TEST_F(GrLightningTest, RibbonVerticesAndIndices) {
    const float p[3] = {4, 0, 0};
    HGrLightning h = Make(3, 0, 0, 0.5f, 2, 1);
    Pair(h, p);
    GrLightningUpdate(h, 1, 1, 1);
    GrLightningUpdate(h, 0, 0.3f, 1);
    ASSERT_EQ(L(h)->bolts.size(), 1u);
    const float phase = L(h)->bolts[0].phase;
    std::vector<GrCloudVertex> v = Output(h);
    // One vertex at each tip and two for each of the three inner points.
    ASSERT_EQ(v.size(), 8u);
    // Age 0.3 at 2 cycles a second scrolls by -0.6; flag bit 0 adds the phase.
    const float u0 = std::fmod(-0.3f, 0.5f) * 2 + phase;
    EXPECT_EQ(v[0].x, 0.0f);
    EXPECT_FLOAT_EQ(v[0].u, u0);
    EXPECT_EQ(v[0].v, 0.5f);
    for (u32 i = 1; i <= 3; ++i) {
        // The bolt runs along x and the eye looks along z, so the width lies along y: each pair is
        // half a width above and below the axis.
        const GrCloudVertex& a = v[2 * i - 1];
        const GrCloudVertex& bb = v[2 * i];
        EXPECT_NEAR(a.x, float(i), 1e-5f);
        EXPECT_NEAR(a.y, 0.5f, 3e-3f);  // faces the eye at +z; approximate rsqrt
        EXPECT_NEAR(bb.y, -0.5f, 3e-3f);
        EXPECT_NEAR(a.u, u0 + 0.5f * float(i), 1e-5f);
        EXPECT_EQ(a.v, 0.0f);
        EXPECT_EQ(bb.v, 1.0f);
    }
    EXPECT_EQ(v[7].x, 4.0f);
    EXPECT_NEAR(v[7].u, u0 + 2.0f, 1e-5f);

    std::vector<u16> idx;
    std::vector<GrCloudVertex> drawn = Draw(h, 0, &idx);
    EXPECT_EQ(drawn.size(), 8u);
    // Six triangles: one at each tip and two between neighbouring pairs. The vertex order is
    // swapped in every other triangle, so that all face the same way.
    EXPECT_EQ(idx, (std::vector<u16>{0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5, 4, 6, 5, 5, 6, 7}));
    EXPECT_EQ(drawn[0].color, 0xFFFFFFFFu);
    // This draw flag halves every channel, alpha included: 0xFF becomes 0x7F.
    EXPECT_EQ(Draw(h, 0x2000)[0].color, 0x7F7F7F7Fu);
}

// Ends on the same spot leave no direction to normalise, which could put NaN into the vertices.
// Instead the whole ribbon collapses onto the start, in spite of its width and displacement.
TEST_F(GrLightningTest, CoincidingEndsGiveFiniteVerticesAtTheStart) {
    const float p[3] = {1, 2, 3};
    HGrLightning h = Make(4, 0, 0.5f, 0.5f);
    GrLightningAddSource(h, GR_LIGHTNING_BALL, 0.9f, kBoltNone, p, ~0u);
    GrLightningAddTarget(h, GR_LIGHTNING_BALL, kBoltNone, p);
    L(h)->sources[0].timer = 0;
    GrLightningUpdate(h, 1, 1, 1);
    std::vector<GrCloudVertex> v = Draw(h, 0);
    ASSERT_EQ(v.size(), 10u);
    for (const GrCloudVertex& x : v) {
        EXPECT_EQ(x.x, 1.0f);
        EXPECT_EQ(x.y, 2.0f);
        EXPECT_EQ(x.z, 3.0f);
        EXPECT_TRUE(std::isfinite(x.u));
    }
}

TEST_F(GrLightningTest, ColourTable) {
    const float life[2] = {0.5f, 1};
    HGrLightning h = Make(1, 0, 0, 0.5f, 0, 0, life);
    const float times[2] = {0, 1};
    const u32 colors[2] = {0xFF000000, 0x00FF0000};
    GrLightningSetColorKeys(h, 2, times, colors);
    ASSERT_EQ(L(h)->colors.size(), 16u);
    EXPECT_FLOAT_EQ(L(h)->sampleScale, 15.0f);
    EXPECT_EQ(L(h)->colors[0], 0xFF000000u);
    EXPECT_EQ(L(h)->colors[15], 0x00FF0000u);
    // Entry 5 of 15 steps: alpha falls from 255 to 170, or 0xAA, and red rises to 85, or 0x55.
    EXPECT_EQ(L(h)->colors[5], 0xAA550000u);  // a third of the way, truncated
    GrLightningSetColorKeys(h, 1, times, colors + 1);
    EXPECT_EQ(L(h)->colors, std::vector<u32>{0x00FF0000u});
    // A single key needs no sampling: one entry and a scale of 0.
    EXPECT_EQ(L(h)->sampleScale, 0.0f);
}

// The scenarios of lightning_ref.py: every source and target kind, reshapes
// and scrolling; the order of random draws decides all of it.
struct RefSource {
    u32 kind;
    float period, extent[2], position[3];
    u32 mask;
};
struct RefTarget {
    u32 kind;
    float extent[2], position[3];
};
struct RefStep {
    u32 sources;
    float dt;
    u32 targets;
};
// Filled by position in RefScenarios, so the order of the fields must not change without the
// initialisers.
struct RefScenario {
    u32 n;
    float life[2], reshape, scroll, tex, disp;
    u32 flags;
    std::vector<RefSource> sources;
    std::vector<RefTarget> targets;
    std::vector<RefStep> steps;
};

std::vector<RefScenario> RefScenarios() {
    RefScenario a{5, {0.3f, 0.8f}, 4, 1.5f, 2, 0.3f, 1, {}, {}, {}};
    // The last number is the mask of targets a source may strike: 7 allows all three, 6 leaves out
    // target 0 and 5 leaves out target 1.
    a.sources = {{0, 0.07f, {0.1f, 0.5f}, {0, 0, 0}, 7},
                 {1, 0.11f, {0, 0.3f}, {1, 2, 0}, 6},
                 {2, 0.05f, {0, 0.2f}, {-1, 0, 1}, 5}};
    a.targets = {{0, {0, 0.4f}, {4, 0, 0}}, {1, {0, 0.3f}, {0, 4, 1}}, {2, {0, 0.5f}, {-3, -2, 2}}};
    a.steps.assign(10, RefStep{7, 0.05f, 7});
    // Switches ends off by bit mask: sources 0 and 2 with targets 0 and 1, then source 1 with
    // targets 1 and 2, then everything again.
    a.steps.push_back({5, 0.13f, 3});
    a.steps.push_back({2, 0.2f, 6});
    a.steps.push_back({7, 0.04f, 7});
    RefScenario b{1, {0.5f, 0.5f}, 0, 0, 1, 1, 0, {}, {}, {}};
    b.sources = {{2, 0.1f, {0, 0.1f}, {0, 0, 0}, 1}};
    b.targets = {{1, {0, 0.2f}, {0, 0, 3}}};
    b.steps = {{1, 0.25f, 1}, {1, 0.25f, 1}, {1, 0.3f, 1}};
    return {a, b};
}

// The reference is a bare run of 32-bit words without markers. For each scenario it holds the
// jitter, the bolt count, then start, end, age, phase and offsets of each bolt, then the vertex
// count and five floats per vertex. The reads below must keep that order.
TEST_F(GrLightningTest, SeededRunsMatchTheReference) {
    FILE* f = std::fopen(GR_LIGHTNING_ORACLE, "rb");
    ASSERT_NE(f, nullptr);
    auto word = [f]() {
        u32 w = 0;
        EXPECT_EQ(std::fread(&w, 4, 1, f), 1u);
        return w;
    };
    auto real = [&word]() {
        const u32 w = word();
        float x;
        std::memcpy(&x, &w, 4);
        return x;
    };
    for (const RefScenario& sc : RefScenarios()) {
        SCOPED_TRACE(sc.n);
        // Seeded again for each scenario, so that the draws of one do not shift the next.
        CRandSeedForTests(1);
        HGrLightning h = GrLightningCreate(0, sc.life, sc.reshape, sc.n, sc.scroll, sc.tex, 0,
                                           sc.disp, sc.flags);
        m_handlesL.push_back(h);
        for (const RefSource& s : sc.sources)
            GrLightningAddSource(h, s.kind, s.period, s.extent, s.position, s.mask);
        for (const RefTarget& t : sc.targets)
            GrLightningAddTarget(h, t.kind, t.extent, t.position);
        for (const RefStep& st : sc.steps)
            GrLightningUpdate(h, st.sources, st.dt, st.targets);
        EXPECT_NEAR(L(h)->jitter, real(), 1e-6f);
        const u32 count = word();
        // Stops at a wrong count, because each later read would then be out of step and report
        // meaningless differences.
        ASSERT_EQ(L(h)->bolts.size(), count);
        ASSERT_GT(count, 0u);
        for (const GrLightningBolt& b : L(h)->bolts) {
            for (float x : b.start)
                EXPECT_NEAR(x, real(), 1e-4f);
            for (float x : b.end)
                EXPECT_NEAR(x, real(), 1e-4f);
            EXPECT_NEAR(b.age, real(), 1e-5f);
            EXPECT_NEAR(b.phase, real(), 1e-6f);
            for (float x : *b.points)
                EXPECT_NEAR(x, real(), 1e-4f);
        }
        std::vector<GrCloudVertex> v = Output(h);
        ASSERT_EQ(v.size(), word());
        for (const GrCloudVertex& x : v) {
            EXPECT_NEAR(x.x, real(), 1e-4f);
            EXPECT_NEAR(x.y, real(), 1e-4f);
            EXPECT_NEAR(x.z, real(), 1e-4f);
            EXPECT_NEAR(x.u, real(), 1e-4f);
            EXPECT_NEAR(x.v, real(), 1e-4f);
        }
    }
    char extra;
    // The file must be used up exactly; a leftover byte means that the scenarios and the reference
    // differ.
    EXPECT_EQ(std::fread(&extra, 1, 1, f), 0u);
    std::fclose(f);
}

TEST_F(GrLightningDeathTest, Misuse) {
    HGrLightning h = Make();
    // Targets are picked by bits of a 32-bit mask, so 32 is the limit and the next one dies.
    for (u32 i = 0; i < 32; ++i)
        GrLightningAddTarget(h, 0, kBoltNone, kZero);
    EXPECT_DEATH(GrLightningAddTarget(h, 0, kBoltNone, kZero), "GrLightning");
    // No source has been added yet, so even index 0 is out of range.
    EXPECT_DEATH(GrLightningSetSource(h, 0, 0, 1, kBoltNone, kZero, 1), "GrLightning");
    EXPECT_DEATH(GrLightningSetTarget(h, 32, 0, kBoltNone, kZero), "GrLightning");
    // A range whose lower end lies above its upper end.
    const float bad[2] = {2, 1};
    EXPECT_DEATH(GrLightningAddSource(h, 0, 1, bad, kZero, 1), "GrLightning");
    GrCloudVertex v[4];
    u16 idx[6];
    u32 pre = 0;
    // Buffer sizes of 4 and 0 fit no bolt: with three inner points one takes 8 vertices and 18
    // indices.
    EXPECT_DEATH(L(h)->OutputVertices(4, v, GR_LIGHTNING_FORMAT, 0, idx, &m_world, &m_camera,
                                      &pre, 0),
                 "GrLightning");
    // Kind 3 is accepted here and dies only when the source fires, which the zeroed timer brings
    // about in the next update.
    GrLightningAddSource(h, 3, 0.5f, kBoltNone, kZero, 1);
    L(h)->sources[0].timer = 0;
    EXPECT_DEATH(GrLightningUpdate(h, 1, 1, 1), "GrLightning");
}

}  // namespace
