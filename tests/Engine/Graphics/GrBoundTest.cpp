/*
 * Checks bounds made of a center, a radius and box half sizes: how they are built and merged, and
 * how they are tested against boxes, rays, cones and view volumes. Hand-worked cases come first.
 * The later tests set a projection in slot 0 and a view in slot 1, take the planes from a snapshot
 * of that view, and compare culling with sampled reference data or with a direct computation. The
 * last test covers texture-coordinate transforms, which share only the oracle with the rest.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "Engine/Graphics/GrBound.h"
#include "Engine/Graphics/GrFvf.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Graphics/GrView.h"
#include "tests/Engine/Graphics/GrTestUtil.h"
#include "tests/Engine/Graphics/GrTransOracle.h"

namespace {
using namespace grtrans_oracle;

constexpr float kNoEntry = std::numeric_limits<float>::infinity();

// A view volume looking down +y from the origin: x sides, z sides, far at y = 100.
struct Box {
    // Planes face outwards: a point is inside where the normal's dot product plus the fourth value
    // is negative, so (0, 50, 0) has 50 - 100 = -50 against the far plane. No plane bounds the
    // near side.
    float planes[5][4] = {
        {-1, 0, 0, -10},  // x > -10 inside
        {0, 0, -1, -10},  // z > -10
        {1, 0, 0, -10},   // x < 10
        {0, 0, 1, -10},   // z < 10
        {0, 1, 0, -100},  // y < 100
    };
};

GrBound Make(float cx, float cy, float cz, float r, float hx, float hy, float hz) {
    return GrBound{{cx, cy, cz}, r, {hx, hy, hz}};
}

TEST(GrBound, Constructors) {
    GrBound b;
    float one[3] = {1, 2, 3};
    GrBoundFromPoints(&b, 1, one, 12);
    EXPECT_EQ(b.center[0], 1);
    EXPECT_EQ(b.center[2], 3);
    EXPECT_EQ(b.radius, 0);
    EXPECT_EQ(b.half[1], 0);
    GrBoundFromPoints(&b, 0, one, 12);
    for (float v : {b.center[0], b.radius, b.half[2]})
        EXPECT_EQ(v, 0);
    // Points inside a stride: the radius reaches the furthest point, not the corner.
    float pts[4][5] = {{-1, 0, 0, 9, 9}, {1, 0, 0, 9, 9}, {0, 1, 0, 9, 9}, {0, -1, 0, 9, 9}};
    // The stride is in bytes: 20 is five floats, of which the first three are the point.
    GrBoundFromPoints(&b, 4, pts[0], 20);
    EXPECT_EQ(b.center[0], 0);
    EXPECT_EQ(b.half[0], 1);
    EXPECT_EQ(b.half[2], 0);
    EXPECT_NEAR(b.radius, 1, 4e-3);
    float mn[3] = {0, 0, 0}, mx[3] = {2, 4, 4};
    GrBoundFromCorners(&b, mn, mx);
    EXPECT_EQ(b.center[1], 2);
    EXPECT_EQ(b.half[0], 1);
    EXPECT_NEAR(b.radius, 3, 3 * 4e-3);
    GrBound two[2] = {Make(0, 0, 0, 1, 1, 1, 1), Make(4, 0, 0, 2, 0, 0, 0)};
    GrBoundMerge(&b, 2, two);
    // The merge spans the spheres, not the boxes: -1 to 1 joined with 4 - 2 to 4 + 2 gives -1 to 6
    // in x, hence center 2.5 and half size 3.5. The second bound's half sizes of 0 would have
    // ended it at 4.
    EXPECT_EQ(b.center[0], 2.5f);
    EXPECT_EQ(b.half[0], 3.5f);
    EXPECT_EQ(b.half[1], 2);
    GrBound nan[1] = {Make(std::nanf(""), 0, 0, 1, 0, 0, 0)};
    b = two[0];
    GrBoundMerge(&b, 1, nan);
    EXPECT_EQ(b.radius, 0);
    EXPECT_EQ(b.center[1], 0);
}

TEST(GrBound, OverlapConeAndRay) {
    GrBound b = Make(0, 0, 0, 2, 1, 1, 1);
    struct {
        float mn[3], mx[3];
        u32 want;
    } boxes[] = {
        {{0.5f, 0.5f, 0.5f}, {3, 3, 3}, 1},
        {{1, -1, -1}, {3, 1, 1}, 0},  // touching faces: no positive extent
        {{-3, -3, 2}, {3, 3, 3}, 0},
    };
    for (auto& c : boxes)
        EXPECT_EQ(GrBoundOverlapsBox(&b, c.mn, c.mx), c.want);
    float o[3] = {0, -10, 0}, d[3] = {0, 1, 0}, side[3] = {1, 0, 0};
    // The entry is on the sphere, 10 - 2 = 8 along the ray; the box face would be at 9.
    EXPECT_NEAR(GrBoundRayEntry(&b, o, d), 8, 0.05);
    EXPECT_EQ(GrBoundRayEntry(&b, o, side), kNoEntry);
    float inside[3] = {0, 0.5f, 0};
    EXPECT_EQ(GrBoundRayEntry(&b, inside, d), 0);
    // A sphere behind the origin: 0 when it holds the origin, else a miss.
    float back[3] = {0, -1, 0}, behind[3] = {0, 1.5f, 0}, far[3] = {0, 5, 0};
    EXPECT_EQ(GrBoundRayEntry(&b, behind, d), 0);
    EXPECT_EQ(GrBoundRayEntry(&b, far, d), kNoEntry);
    (void)back;
    // Cone: slope k widens the ray; behind the origin only the distance counts.
    float off[3] = {6, -10, 0};
    // The ray passes 6 from the center, beyond the radius of 2. At slope 0.5 the 10 units along
    // the ray widen it by 5, and 5 + 2 covers the 6.
    EXPECT_EQ(GrBoundInCone(&b, off, d, 0.0f), 0u);
    EXPECT_EQ(GrBoundInCone(&b, off, d, 0.5f), 1u);
    EXPECT_EQ(GrBoundInCone(&b, far, d, 100.0f), 0u);
}

TEST(GrBound, FrustumCases) {
    Box v;
    float key = -1;
    struct Case {
        const char* name;
        GrBound b;
        // Number of occluder planes, five to a group, not of occluders.
        u32 occluders;
        u32 want;
    } cases[] = {
        {"inside", Make(0, 50, 0, 1, 0.5f, 0.5f, 0.5f), 0, 1},
        {"beyond far", Make(0, 102, 0, 1, 0.5f, 0.5f, 0.5f), 0, 0},
        {"nearer than the depth range", Make(0, -60, 0, 1, 0.5f, 0.5f, 0.5f), 0, 0},
        {"outside plane 0", Make(-12, 50, 0, 1, 0.5f, 0.5f, 0.5f), 0, 0},
        {"outside plane 2 while inside plane 0", Make(12, 50, 0, 1, 0.5f, 0.5f, 0.5f), 0, 0},
        // Straddles plane 0 (a wide sphere): plane 2 is never looked at.
        {"straddling 0, past 2", Make(0, 50, 0, 30, 0.1f, 0.1f, 0.1f), 0, 1},
        // The sphere straddles plane 0 but the box lies wholly outside it.
        {"box outside a straddled plane", Make(-13, 50, 0, 4, 2, 2, 0.1f), 0, 0},
        {"box reaching in", Make(-11, 50, 0, 4, 2, 2, 0.1f), 0, 1},
        {"inside an occluder group", Make(0, 50, 0, 1, 0.5f, 0.5f, 0.5f), 5, 0},
        {"beside the occluder", Make(5, 50, 5, 1, 0.5f, 0.5f, 0.5f), 5, 1},
    };
    // Occluder: a box around (0, 50, 0) of half size 2, planes facing out.
    float occ[5][4] = {{0, -1, 0, 40}, {-1, 0, 0, -2}, {1, 0, 0, -2}, {0, 0, -1, -2},
                       {0, 0, 1, -2}};
    // A group hides a bound when its sphere lies at least a radius inside all five planes: at (0,
    // 50, 0) the distances are -10 and four times -2, against a radius of 1. At (5, 50, 5) two of
    // them are +3, so the bound stays visible.
    for (const Case& c : cases) {
        EXPECT_EQ(GrBoundFrustumTest(&c.b, v.planes, 150, c.occluders, occ, &key), c.want)
            << c.name;
    }
    GrBound b = Make(0, 50, 0, 1, 0.5f, 0.5f, 0.5f);
    ASSERT_EQ(GrBoundFrustumTest(&b, v.planes, 150, 0, nullptr, &key), 1u);
    float d4 = -50;
    // The key grows with depth and is taken at the sphere's near side: (-50 + 150 - 1) / 150 is
    // 0.66, and the scale and offset make it about 0.6603.
    EXPECT_FLOAT_EQ(key, (d4 + 150 - 1) * 0.9990234375f / 150 + 0.0009765625f);
}

TEST(GrBoundDeathTest, Invariants) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Box v;
    float key;
    // A radius of 0.1 cannot hold half sizes of 1, and the frustum test refuses such a bound.
    GrBound thin = Make(0, 50, 0, 0.1f, 1, 1, 1);
    EXPECT_DEATH(GrBoundFrustumTest(&thin, v.planes, 150, 0, nullptr, &key), "");
    GrBound b;
    // Merging zero bounds dies, unlike GrBoundFromPoints, which makes an all-zero bound from zero
    // points.
    EXPECT_DEATH(GrBoundMerge(&b, 0, &thin), "");
    float nan3[3] = {std::nanf(""), 0, 0}, zero[3] = {0, 0, 0};
    EXPECT_DEATH(GrBoundFromCorners(&b, nan3, zero), "");
}

// Snapshots of random cameras against boxes that numpy sampled.
class GrBoundViewTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        GrTransTestReset();
        GrViewStartup();
    }
};

TEST_F(GrBoundViewTest, FrustumTestAgreesWithSampling) {
    const Oracle& o = LoadOracle();
    ASSERT_EQ(o.cull.size(), 24u);
    Create();
    u32 meets = 0, outside = 0;
    for (size_t vi = 0; vi < o.cull.size(); ++vi) {
        const CullView& v = o.cull[vi];
        // The first four floats of v.in are the projection's rectangle and the fifth goes with it;
        // eye, target and up follow from 5, 8 and 11, and a nonzero element 14 selects the
        // orthographic projection.
        GrTransIdentity(0);
        if (v.in[14] != 0)
            GrTransOrtho(0, v.in, v.in[4]);
        else
            GrTransFrustum(0, v.in, v.in[4]);
        GrTransIdentity(1);
        GrTransLookAt(1, v.in + 5, v.in + 8, v.in + 11);
        GrViewCullInfo info;
        GrViewGetCullInfo(GrTransGetView(), &info);
        EXPECT_NEAR(info.depthExtent, v.extent, 1e-4 * v.extent);
        for (u32 p = 0; p < 5; ++p)
            for (u32 k = 0; k < 3; ++k)
                EXPECT_NEAR(info.planes[p][k], v.planes[p * 4 + k], 4e-3) << vi;
        for (const CullBound& cb : v.bounds) {
            GrBound b;
            GrBoundFromCorners(&b, cb.min, cb.max);
            float key = -1;
            u32 visible = GrBoundFrustumTest(&b, info.planes, info.depthExtent, 0, nullptr, &key);
            // Bit 0 marks boxes that must be visible and bit 1 those that must be culled. With
            // neither set both answers pass, and only the key of a visible box is checked.
            if (cb.flags & 1) {
                ++meets;
                EXPECT_EQ(visible, 1u) << vi;
            }
            if (cb.flags & 2) {
                ++outside;
                EXPECT_EQ(visible, 0u) << vi;
            }
            // d4 <= r keeps the key at most 1; spheres reaching the near
            // limit may go below 0.
            if (visible) {
                EXPECT_LE(key, 1.0f + 1e-6f);
            }
        }
    }
    // Both kinds are well represented in the sample.
    EXPECT_GT(meets, 200u) << meets;
    EXPECT_GT(outside, 200u) << outside;
}

TEST_F(GrBoundViewTest, OccludersCullOnlyWhatTheyHide) {
    Create();
    float eye[3] = {0, 0, 0}, target[3] = {0, 10, 0}, up[3] = {0, 0, 1};
    GrTransIdentity(1);
    GrTransLookAt(1, eye, target, up);
    float rect[4] = {-100, -100, 100, 100};
    GrTransIdentity(0);
    GrTransFrustum(0, rect, 100);
    // One quad at y = 20, reaching 3 to each side of the line of sight: from the eye at the origin
    // it covers 6 to each side at y = 40.
    float wall[12] = {-3, 20, -3, 3, 20, -3, 3, 20, 3, -3, 20, 3};
    GrTransAddOccluders(1, wall);
    GrViewCullInfo info;
    GrViewGetCullInfo(GrTransGetView(), &info);
    ASSERT_EQ(info.occluderCount, 5u);
    std::mt19937 rng(109);
    std::uniform_real_distribution<float> x(-30, 30), y(5, 90), h(0.1f, 3);
    u32 hidden = 0;
    for (int i = 0; i < 2000; ++i) {
        float c[3] = {x(rng), y(rng), x(rng)}, e = h(rng);
        float mn[3] = {c[0] - e, c[1] - e, c[2] - e}, mx[3] = {c[0] + e, c[1] + e, c[2] + e};
        GrBound b;
        GrBoundFromCorners(&b, mn, mx);
        float key;
        u32 free = GrBoundFrustumTest(&b, info.planes, info.depthExtent, 0, nullptr, &key);
        u32 with = GrBoundFrustumTest(&b, info.planes, info.depthExtent, 5, info.occluders, &key);
        // A direct recomputation of the rule for hiding: the center must lie at least one radius
        // inside every plane of the group.
        bool inAll = true;
        for (u32 p = 0; p < 5; ++p)
            inAll = inAll && (info.occluders[p][0] * c[0] + info.occluders[p][1] * c[1] +
                              info.occluders[p][2] * c[2] + info.occluders[p][3]) <= -b.radius;
        if (free && !with) {
            ++hidden;
            EXPECT_TRUE(inAll) << i;
        }
        EXPECT_EQ(free && inAll, free && !with) << i;
    }
    EXPECT_GT(hidden, 20u);
}

// Texture-coordinate transforms of the three flag kinds against numpy (float32).
TEST(GrFvfTexCoords, AgreeWithFloat32Reference) {
    const Oracle& o = LoadOracle();
    ASSERT_EQ(o.tex.size(), 7u);
    for (const TexCase& t : o.tex) {
        // Format 0x301: position, sets 0 and 1; set 1 is transformed.
        u8 v[8 * 28];
        // Seven floats per vertex: the position, then 7, 7 in set 0 as a marker that the transform
        // must leave alone, then the input pair in set 1.
        for (u32 i = 0; i < 8; ++i) {
            float rec[7] = {1, 2, 3, 7, 7, t.uv[2 * i], t.uv[2 * i + 1]};
            std::memcpy(v + i * 28, rec, 28);
        }
        GrMatrix m;
        std::memcpy(m.m, t.m, 48);
        m.kind = t.kind;
        GrVertexTransformTexCoords(v, 0, 0x301, 1, 8, &m);
        for (u32 i = 0; i < 8; ++i) {
            float rec[7];
            std::memcpy(rec, v + i * 28, 28);
            EXPECT_EQ(rec[3], 7.0f);
            // Compared exactly, so the transform must round in float32 just as the reference does.
            EXPECT_EQ(rec[5], t.want[2 * i]) << t.kind << " " << i;
            EXPECT_EQ(rec[6], t.want[2 * i + 1]) << t.kind << " " << i;
        }
    }
}

}  // namespace
