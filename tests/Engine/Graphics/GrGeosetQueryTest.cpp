#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "Base/rtl/RtlMath.h"
#include "Engine/Graphics/GrGeosetQuery.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Graphics/GrView.h"
#include "tests/Engine/Graphics/GrTestUtil.h"
#include "tests/Engine/Graphics/GrTransOracle.h"

namespace {
using namespace grtrans_oracle;

constexpr float kQueryInf = std::numeric_limits<float>::infinity();

class GrGeosetQueryTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        GrTransTestReset();
        GrFvfStartup();
        GrGeosetStartup();
    }
    void TearDown() override {
        for (HandleRecord* h : m_geo)
            HandleClose(h);
        m_geo.clear();
        GrTest::TearDown();
        GrTransTestReset();
    }
    HGrGeoset Make(const std::vector<float>& pos, const std::vector<u16>& idx) {
        HGrGeoset h = GrGeosetCreate(u32(pos.size() / 3), 0x1, const_cast<float*>(pos.data()),
                                     u32(idx.size()), const_cast<u16*>(idx.data()), 0);
        m_geo.push_back(h);
        return h;
    }
    std::vector<HandleRecord*> m_geo;
};
using GrGeosetQueryDeathTest = GrGeosetQueryTest;

u32 Probe(u32 kind, HGrGeoset h, const float* o, const float* d, float w, float* best) {
    return kind == 2 ? GrGeosetIntersectCylinder(h, o, d, w, best)
                     : GrGeosetIntersectCone(h, o, d, w, best);
}

TEST_F(GrGeosetQueryTest, AgreesWithFloat64Reference) {
    const Oracle& o = LoadOracle();
    ASSERT_EQ(o.probes.size(), 150u);
    u32 checked[3] = {}, collectedCases = 0;
    for (size_t ci = 0; ci < o.probes.size(); ++ci) {
        const ProbeCase& c = o.probes[ci];
        std::vector<u16> idx(c.tris.begin(), c.tris.end());
        HGrGeoset h = Make(c.verts, idx);
        float best = kQueryInf;
        u32 changed = Probe(c.kind, h, c.origin, c.dir, c.w, &best);
        EXPECT_EQ(changed, best != kQueryInf ? 1u : 0u);
        if (c.kind == 0) {
            if (c.ambiguous)
                continue;
            ++checked[0];
            if (std::isinf(c.best)) {
                EXPECT_EQ(best, kQueryInf) << ci;
            } else {
                EXPECT_NEAR(best, c.best, 1e-4 * c.best) << ci;
            }
            continue;
        }
        if (!std::isinf(c.best)) {
            ++checked[c.kind];
            EXPECT_GE(best, c.best - c.spacing) << ci;
            EXPECT_LE(best, c.best + 1e-3) << ci;
        }
        if (c.kind != 2)
            continue;
        // Collection: clearly met triangles once each, in index order, in
        // model space; clearly missed ones never.
        TArray<GrQueryPoint> got;
        GrGeosetCollectCylinder(h, c.origin, c.dir, c.w, &got);
        ASSERT_EQ(got.Count() % 3, 0u);
        std::vector<u32> found;
        for (u32 i = 0; i < got.Count(); i += 3) {
            u32 tri = ~0u;
            for (u32 t = 0; t < c.met.size(); ++t)
                if (std::memcmp(got[i].v, &c.verts[c.tris[t * 3] * 3], 12) == 0 &&
                    std::memcmp(got[i + 1].v, &c.verts[c.tris[t * 3 + 1] * 3], 12) == 0 &&
                    std::memcmp(got[i + 2].v, &c.verts[c.tris[t * 3 + 2] * 3], 12) == 0)
                    tri = t;
            ASSERT_NE(tri, ~0u) << ci;
            found.push_back(tri);
        }
        for (size_t i = 1; i < found.size(); ++i)
            EXPECT_LT(found[i - 1], found[i]) << ci;
        for (u32 t = 0; t < c.met.size(); ++t) {
            bool in = std::find(found.begin(), found.end(), t) != found.end();
            if (c.met[t] == 1) {
                EXPECT_TRUE(in) << ci << " triangle " << t;
            } else if (c.met[t] == 2) {
                EXPECT_FALSE(in) << ci << " triangle " << t;
            }
        }
        ++collectedCases;
        got.Free();
    }
    EXPECT_GT(checked[0], 20u);
    EXPECT_GT(checked[1], 10u);
    EXPECT_GT(checked[2], 10u);
    EXPECT_GT(collectedCases, 30u);
}

TEST_F(GrGeosetQueryTest, PartCases) {
    // Probes along +z from the origin.
    float o[3] = {0, 0, 0}, d[3] = {0, 0, 1};
    // Facing the probe (clockwise as seen along +z in ray space) and reversed.
    std::vector<float> front = {-1, -1, 5, 0, 2, 5, 1, -1, 5};
    std::vector<float> back = {-1, -1, 5, 1, -1, 5, 0, 2, 5};
    u16 tri[3] = {0, 1, 2};
    float best = kQueryInf;
    HGrGeoset hf = Make(front, {tri, tri + 3});
    HGrGeoset hb = Make(back, {tri, tri + 3});
    u32 hitFront = GrGeosetIntersectCone(hf, o, d, 0, &best);
    float bestBack = kQueryInf;
    u32 hitBack = GrGeosetIntersectCone(hb, o, d, 0, &bestBack);
    // One of the two windings faces the probe; the other is never hit.
    EXPECT_NE(hitFront, hitBack);
    HGrGeoset facing = hitFront ? hf : hb;
    const std::vector<float>& fp = hitFront ? front : back;
    EXPECT_FLOAT_EQ(hitFront ? best : bestBack, 5);
    for (u32 kind : {1u, 2u}) {
        float b2 = kQueryInf;
        EXPECT_EQ(Probe(kind, hitFront ? hb : hf, o, d, 0.5f, &b2), 0u);
    }
    // Everything to one side: 0 with best unchanged.
    std::vector<float> side = fp;
    for (size_t i = 0; i < side.size(); i += 3)
        side[i] += 50;
    float b3 = 3;
    EXPECT_EQ(GrGeosetIntersectCylinder(Make(side, {tri, tri + 3}), o, d, 1, &b3), 0u);
    EXPECT_EQ(b3, 3.0f);
    // A small triangle wholly inside a cylinder: hit at its smallest z.
    std::vector<float> small = fp;
    for (size_t i = 0; i < small.size(); ++i)
        small[i] = (i % 3 == 2) ? 5.0f + float(i) * 0.1f : small[i] * 0.1f;
    float b4 = kQueryInf;
    EXPECT_EQ(GrGeosetIntersectCylinder(Make(small, {tri, tri + 3}), o, d, 1, &b4), 1u);
    EXPECT_FLOAT_EQ(b4, small[2]);
    // A triangle whose plane holds the axis direction: found through its
    // edges, only where an edge comes within the radius.
    for (float off : {0.5f, 3.0f}) {
        std::vector<float> wall = {off, -1, 4, off, 1, 9, off, 1, 4};
        std::vector<float> wall2 = {off, -1, 4, off, 1, 4, off, 1, 9};
        float bw = kQueryInf, bw2 = kQueryInf;
        u32 h1 = GrGeosetIntersectCylinder(Make(wall, {tri, tri + 3}), o, d, 1, &bw);
        u32 h2 = GrGeosetIntersectCylinder(Make(wall2, {tri, tri + 3}), o, d, 1, &bw2);
        if (off < 1) {
            // Edge-on to the probe, neither winding faces away.
            EXPECT_EQ(h1 + h2, 2u) << off;
            EXPECT_NEAR(bw, 4, 1e-4);
            EXPECT_NEAR(bw2, 4, 1e-4);
        } else {
            EXPECT_EQ(h1 + h2, 0u) << off;
        }
    }
    // An axis-parallel edge at distance 3 from the axis does not count; the
    // outcodes let the triangle through (its third corner lies below).
    std::vector<float> sliver = {3, 0, 4, 3, 0, 9, 0, -3, 6.5f};
    std::vector<float> sliver2 = {3, 0, 4, 0, -3, 6.5f, 3, 0, 9};
    float bs = kQueryInf;
    EXPECT_EQ(GrGeosetIntersectCylinder(Make(sliver, {tri, tri + 3}), o, d, 1, &bs) +
                  GrGeosetIntersectCylinder(Make(sliver2, {tri, tri + 3}), o, d, 1, &bs),
              0u);
    // Collection returns model-space corners even under a world matrix.
    GrTransIdentity(GR_TRANS_WORLD);
    float shift[3] = {0, 0, -2};
    GrTransTranslate(GR_TRANS_WORLD, shift);
    TArray<GrQueryPoint> got;
    GrGeosetCollectCylinder(facing, o, d, 0.5f, &got);
    ASSERT_EQ(got.Count(), 3u);
    EXPECT_EQ(0, std::memcmp(got[0].v, fp.data(), 36));
    float b5 = kQueryInf;
    GrGeosetIntersectCone(facing, o, d, 0, &b5);
    EXPECT_FLOAT_EQ(b5, 3);
    got.Free();
    GrTransIdentity(GR_TRANS_WORLD);
}

TEST_F(GrGeosetQueryTest, EdgeOnTrianglesNeverStop) {
    // Triangles nearly edge-on to the axis: the plane
    // depth, computed as the engine's plane gives it, often falls just outside
    // the corners' z range. It must come back clamped into that range.
    std::mt19937 rng(111);
    std::uniform_real_distribution<float> u(-1, 1);
    float o[3] = {0, 0, 0}, d[3] = {0, 0, 1};  // ray space is the identity here
    u32 hits = 0, outside = 0;
    for (int n = 0; n < 3000; ++n) {
        // The axis crosses just inside the far edge, where the plane is
        // nearly parallel to it.
        float z0 = 100 + u(rng) * 50, e = 1e-11f * u(rng);
        std::vector<float> t = {0, -1e-3f, z0, -1, e, z0 + 20, 1, e + 1e-11f * u(rng), z0 + 20};
        std::vector<float> t2 = {t[0], t[1], t[2], t[6], t[7], t[8], t[3], t[4], t[5]};
        for (const auto& tri : {t, t2}) {
            u16 idx[3] = {0, 1, 2};
            Vec3 p0{tri[0], tri[1], tri[2]}, p1{tri[3], tri[4], tri[5]}, p2{tri[6], tri[7], tri[8]};
            Plane pl = MathPlaneFrom3Points(p0, p1, p2);
            float raw = (pl.n.x * p0.x + pl.n.y * p0.y + pl.n.z * p0.z) / pl.n.z;
            float best = kQueryInf;
            if (GrGeosetIntersectCone(Make(tri, {idx, idx + 3}), o, d, 0, &best)) {
                ++hits;
                outside += raw < z0 || raw > z0 + 20;
                EXPECT_GE(best, z0);
                EXPECT_LE(best, z0 + 20);
            }
        }
        for (HandleRecord* h : m_geo)
            HandleClose(h);
        m_geo.clear();
    }
    EXPECT_GT(hits, 100u);
    EXPECT_GT(outside, 10u);  // the set does reach the rounding case
}

TEST_F(GrGeosetQueryTest, RangesUseTheirOwnMatrices) {
    // Two ranges, one triangle each, moved apart by their matrices.
    std::vector<u8> v;
    float pts[6][3] = {{-1, -1, 0}, {0, 2, 0}, {1, -1, 0}, {-1, -1, 0}, {0, 2, 0}, {1, -1, 0}};
    for (u32 i = 0; i < 6; ++i) {
        u8 rec[16];
        std::memcpy(rec, pts[i], 12);
        u32 r = i / 3;
        std::memcpy(rec + 12, &r, 4);
        v.insert(v.end(), rec, rec + 16);
    }
    u16 idx[6] = {0, 1, 2, 3, 4, 5};
    HGrGeoset h = GrGeosetCreateEx(6, 0x3, v.data(), 6, idx, 2, nullptr, 0, nullptr, 0);
    m_geo.push_back(h);
    GrMatrix m[2];
    GrMatrixIdentity(&m[0]);
    GrMatrixIdentity(&m[1]);
    m[0].m[2][3] = 8;
    m[1].m[2][3] = 6;
    float o[3] = {0, 0, 0}, d[3] = {0, 0, 1}, best = kQueryInf;
    u32 hit = GrGeosetIntersectConeRanges(GrGeosetFromHandle(h), m, o, d, 0, &best);
    if (!hit) {  // the other winding faces the probe
        std::swap(idx[1], idx[2]);
        std::swap(idx[4], idx[5]);
        GrGeosetSetIndices(h, 6, idx, 6, 0);
        hit = GrGeosetIntersectConeRanges(GrGeosetFromHandle(h), m, o, d, 0, &best);
    }
    EXPECT_EQ(hit, 1u);
    EXPECT_FLOAT_EQ(best, 6);
}

}  // namespace
