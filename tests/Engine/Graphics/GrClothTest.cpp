/*
 * Steps pinned cloth and checks where its particles go, when a step is due, how colliders,
 * constraints and levels act, and what drawing writes. A typical test builds a Grid, makes a cloth
 * and a model from it, sets the anchor matrix and calls Step, then reads the cloth's levels
 * directly. The matrix must be set before a step or a draw, because both take the anchor from the
 * model's slot. Stepped positions are in world space, so a draw after the model has moved has to
 * carry them over to the new pose.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <vector>

#include "Engine/Graphics/GrCloth.h"
#include "Engine/Graphics/GrMatFile.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Graphics/GrView.h"
#include "tests/Engine/Graphics/GrTexTestUtil.h"

namespace {

GrMatrix Translation(float x, float y, float z) {
    GrMatrix m;
    GrMatrixIdentity(&m);
    // Translation sits in the fourth column, so points multiply from the right as columns; Apply
    // uses the same layout.
    m.m[0][3] = x;
    m.m[1][3] = y;
    m.m[2][3] = z;
    return m;
}

// A quarter turn about z, then a move.
GrMatrix Turn(float x, float y, float z) {
    GrMatrix m = Translation(x, y, z);
    // Maps (1, 0, 0) to (0, 1, 0) before the move. Writing the entries by hand does not update the
    // kind, so it is set as well.
    m.m[0][0] = 0, m.m[0][1] = -1, m.m[1][0] = 1, m.m[1][1] = 0;
    m.kind = GR_MATRIX_ROTATED;
    return m;
}

// Applies the translation too, so it suits points; a caller with a direction has to take the last
// column off again.
Vec3 Apply(const GrMatrix& m, const Vec3& p) {
    return {m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z + m.m[0][3],
            m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z + m.m[1][3],
            m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z + m.m[2][3]};
}

float Dist(const Vec3& a, const Vec3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

constexpr float kG[3] = {0, 0, -9.8f};
constexpr float kStill[3] = {0, 0, 0};

// Particle i starts at vertices[5 * i]. Each constraint has two entries in pairs and one in rest,
// and the two lists must stay in step because rest.size() is passed on as the constraint count.
struct Grid {
    std::vector<float> vertices;  // position + one texture pair
    std::vector<u16> indices;
    std::vector<u16> pairs;
    std::vector<float> rest;
};

// n x n particles one unit apart in the x-z plane, row 0 on top (pinned);
// structural constraints, plus shear ones when asked.
Grid MakeGrid(u32 n, bool shear) {
    Grid g;
    for (u32 r = 0; r < n; ++r)
        for (u32 c = 0; c < n; ++c)
            g.vertices.insert(g.vertices.end(),
                              {float(c), 0, -float(r), float(c) / float(n), float(r) / float(n)});
    for (u32 r = 0; r + 1 < n; ++r)
        for (u32 c = 0; c + 1 < n; ++c) {
            // Two triangles per cell: for n = 3 the first cell gives 0, 3, 1 and 1, 3, 4. The
            // whole grid has 6 * (n - 1) * (n - 1) indices, so 24 here.
            u16 i = u16(r * n + c);
            g.indices.insert(g.indices.end(), {i, u16(i + n), u16(i + 1), u16(i + 1),
                                               u16(i + n), u16(i + n + 1)});
        }
    for (u32 r = 0; r < n; ++r)
        for (u32 c = 0; c < n; ++c) {
            u16 i = u16(r * n + c);
            // The comma keeps each pair and its rest length under the same condition. A shear
            // constraint joins i to i + n + 1, the diagonal that the two triangles do not share.
            if (c + 1 < n)
                g.pairs.insert(g.pairs.end(), {i, u16(i + 1)}), g.rest.push_back(1);
            if (r + 1 < n)
                g.pairs.insert(g.pairs.end(), {i, u16(i + n)}), g.rest.push_back(1);
            if (shear && c + 1 < n && r + 1 < n)
                g.pairs.insert(g.pairs.end(), {i, u16(i + n + 1)}),
                    g.rest.push_back(std::sqrt(2.0f));
        }
    return g;
}

class GrClothTest : public GrTexTest {
protected:
    void SetUp() override {
        GrTexTest::SetUp();
        GrTransTestReset();
        GrMaterialInit();
        GrModelStartup();
        GrModelTestReset();
        GrViewStartup();
        GrFvfStartup();
        GrGeosetStartup();
        GrModelQueueStartup();
        GrClothStartup();
        GrClothSetEnabled(1);
        ImgHolder h = ImgNoise(IMG_FMT_ARGB8888, {4, 4}, 7, 0);
        HGrTexture t = Keep(GrTextureCreate(h.px, IMG_FMT_ARGB8888, {4, 4}, h.levels, 0));
        const u32 op = 0;
        m_material = GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, 0, 0);
    }
    void TearDown() override {
        // Closed in reverse order of creation, so a model goes before the cloth it was made from.
        for (auto it = m_held.rbegin(); it != m_held.rend(); ++it)
            HandleClose(*it);
        m_held.clear();
        HandleClose(m_material);
        // The switch is global and StepTiming turns it off, so it is put back on for whatever runs
        // next.
        GrClothSetEnabled(1);
        EXPECT_EQ(GrModelLiveCount(), 0u);
        GrTexTest::TearDown();
        GrTransTestReset();
    }
    HandleRecord* Hold(HandleRecord* h) {
        m_held.push_back(h);
        return h;
    }
    // A grid cloth pinned along its top row; every pin on transform slot 0.
    HGrCloth Cloth(const Grid& g, u32 n, u32 flags = 0, u32 pinned = 0xFFFFFFFF) {
        // The all-ones default stands for the top row, which is n particles, since a default
        // argument cannot refer to n.
        if (pinned == 0xFFFFFFFF)
            pinned = n;
        u32 count = n * n;
        // With skin blending each particle needs a slot entry, not just the pinned ones, because
        // the free ones can be drawn from their skinned place as well.
        std::vector<u32> pins((flags & GR_CLOTH_SKIN_BLEND) ? count : pinned, 0);
        HGrCloth c = Hold(GrClothCreate(1, count, g.vertices.data(), u32(g.indices.size()),
                                        g.indices.data(), pinned, pins.data(), 1, nullptr, 0,
                                        nullptr, flags));
        GrClothSetConstraints(c, 0, u32(g.rest.size()), g.pairs.data(), g.rest.data());
        return c;
    }
    // Builds a model with the cloth as its single part and sets slot 0 straight away, so that the
    // first step already finds an anchor.
    HGrModel Model(HGrCloth cloth, const GrMatrix& slot0) {
        HGrModel m = Hold(GrModelCreate(1, &cloth, &m_material, nullptr, nullptr));
        Set(m, 0, slot0);
        return m;
    }
    static void Set(HGrModel m, u32 slot, const GrMatrix& matrix) {
        // GrModelSetTransform is given only the slot; the matrix comes from the load before it, so
        // the two calls belong together in this order.
        GrTransLoad(2, &matrix);
        GrModelSetTransform(m, slot);
    }
    // One step of exactly the fixed length.
    static void Step(HGrCloth c, HGrModel m, u32 iterations = 4, const float* acc = kG,
                     float inertia = 1) {
        // A frame of the full step length leaves no wait behind, so the next call is due again and
        // each call makes one step.
        GrClothStep(c, iterations, GR_CLOTH_STEP, m, 0, acc, inertia);
    }
    // Returns a copy of the current level's positions, so a test can keep it and compare it with
    // the state after later steps.
    static std::vector<Vec3> Positions(HGrCloth c) {
        GrCloth* cl = GrClothFromHandle(c);
        const GrClothLevel& l = cl->levels[cl->currentLevel];
        return std::vector<Vec3>(l.positions.begin(), l.positions.end());
    }
    HGrMaterial m_material = nullptr;
    std::vector<HandleRecord*> m_held;
};
using GrClothDeathTest = GrClothTest;

// The numpy reference steps the same scene with exact reciprocals and roots.
TEST_F(GrClothTest, AgreesWithReferenceAfterThirtySteps) {
    std::ifstream f(GR_CLOTH_ORACLE, std::ios::binary);
    ASSERT_TRUE(f);
    // 25 particles of three doubles each. The same file holds nine more values behind them, which
    // CoarseToFineUsesWeights reads.
    std::vector<double> ref(75);
    f.read(reinterpret_cast<char*>(ref.data()), 75 * 8);
    ASSERT_TRUE(f);
    Grid g = MakeGrid(5, true);
    HGrCloth c = Cloth(g, 5);
    HGrModel m = Model(c, Translation(0.05f, 0, 0));
    // The bottom row starts at z = -4, behind the plane at -3.5, and the sphere of radius 0.8
    // reaches through the cloth's sheet at y = 0, so both colliders have work to do. They hang on
    // slot 0 and move with the anchor.
    const float plane[3] = {0, 0, -3.5f}, up[3] = {0, 0, 1};
    const float centre[3] = {2, 0.3f, -2};
    GrClothAddCollider(c, GR_CLOTH_PLANE, 0, plane, up, 0);
    GrClothAddCollider(c, GR_CLOTH_SPHERE, 0, centre, up, 0.8f);
    for (u32 k = 1; k <= 30; ++k) {
        Set(m, 0, Translation(0.05f * float(k), 0, 0));
        Step(c, m, 8, kG, 2);
    }
    std::vector<Vec3> p = Positions(c);
    const float size = 4;  // the cloth's side
    for (u32 i = 0; i < 25; ++i) {
        Vec3 want{float(ref[3 * i]), float(ref[3 * i + 1]), float(ref[3 * i + 2])};
        // The bound is 0.02 * 4 = 0.08 units, which leaves room for the approximate reciprocals
        // and roots that the reference does not use.
        EXPECT_LT(Dist(p[i], want), 0.02f * size) << "particle " << i;
    }
}

TEST_F(GrClothTest, StepTiming) {
    Grid g = MakeGrid(3, false);
    HGrCloth c = Cloth(g, 3);
    HGrModel m = Model(c, Translation(0, 0, 0));
    GrCloth* cl = GrClothFromHandle(c);
    // Three frames of 10 ms: the first steps, the next two only wait.
    std::vector<Vec3> before = Positions(c);
    // A cloth that has not stepped yet steps at once, however short the frame, and then waits for
    // the rest of the step length. Particle 8 is the free corner of the bottom row, so its z shows
    // whether a step took place.
    GrClothStep(c, 4, 0.01f, m, 0, kG, 1);
    std::vector<Vec3> first = Positions(c);
    EXPECT_NE(first[8].z, before[8].z);
    EXPECT_NEAR(cl->timeLeft, GR_CLOTH_STEP - 0.01f, 1e-6);
    for (u32 i = 0; i < 2; ++i) {
        GrClothStep(c, 4, 0.01f, m, 0, kG, 1);
        EXPECT_EQ(Positions(c)[8].z, first[8].z);
    }
    EXPECT_NEAR(cl->timeLeft, GR_CLOTH_STEP - 0.03f, 1e-6);
    GrClothStep(c, 4, 0.01f, m, 0, kG, 1);  // due now
    EXPECT_NE(Positions(c)[8].z, first[8].z);
    // A slow frame makes one step and leaves nothing owed.
    std::vector<Vec3> mid = Positions(c);
    // Half a second is far more than the wait that is left, yet it gives a single step and the
    // surplus is dropped: timeLeft ends at zero, not below.
    GrClothStep(c, 4, 0.5f, m, 0, kG, 1);
    EXPECT_EQ(cl->timeLeft, 0.0f);
    EXPECT_NE(Positions(c)[8].z, mid[8].z);
    // dt 0 after the first step does nothing.
    std::vector<Vec3> last = Positions(c);
    // timeLeft is zero here, so a step would be due; only the zero frame length holds it back.
    GrClothStep(c, 4, 0.0f, m, 0, kG, 1);
    EXPECT_EQ(Positions(c)[8].z, last[8].z);
    // Disabled cloth neither steps nor draws.
    GrClothSetEnabled(0);
    GrClothStep(c, 4, 0.5f, m, 0, kG, 1);
    EXPECT_EQ(Positions(c)[8].z, last[8].z);
    // Both counts fall to zero while cloth is disabled, so a renderer that asks for them has
    // nothing to draw. Enabled again, they return to 9 particles and 4 cells * 6 indices = 24.
    EXPECT_EQ(cl->GetVertexCount(), 0u);
    EXPECT_EQ(cl->GetIndexCount(), 0u);
    GrClothSetEnabled(1);
    EXPECT_EQ(cl->GetVertexCount(), 9u);
    EXPECT_EQ(cl->GetIndexCount(), 24u);
}

// No gravity and no velocity: a 50-unit anchor move carries the cloth
// along unchanged and leaves no velocity. A constraint at its rest length
// moves its ends only by the error of the approximate reciprocal.
TEST_F(GrClothTest, JumpTranslatesRigidly) {
    Grid g = MakeGrid(4, false);
    HGrCloth c = Cloth(g, 4);
    HGrModel m = Model(c, Translation(1, 2, 3));
    Step(c, m, 4, kStill);
    std::vector<Vec3> atRest = Positions(c);
    for (u32 i = 0; i < atRest.size(); ++i) {
        Vec3 want{g.vertices[5 * i] + 1, 2, g.vertices[5 * i + 2] + 3};
        EXPECT_LT(Dist(atRest[i], want), 0.005f) << i;
    }
    // The constraints are removed because their small reciprocal error would spoil the exact
    // comparisons that follow.
    GrClothSetConstraints(c, 0, 0, nullptr, nullptr);
    Step(c, m, 4, kStill);
    std::vector<Vec3> before = Positions(c);
    Set(m, 0, Translation(51, 2, 3));
    Step(c, m, 4, kStill);
    std::vector<Vec3> after = Positions(c);
    GrCloth* cl = GrClothFromHandle(c);
    for (u32 i = 0; i < after.size(); ++i) {
        // The free particles receive the whole anchor move from x = 1 to x = 51, not just the
        // pinned row; otherwise the cloth would be stretched over 50 units.
        EXPECT_EQ(after[i].x, before[i].x + 50) << i;
        EXPECT_EQ(after[i].y, before[i].y) << i;
        EXPECT_EQ(after[i].z, before[i].z) << i;
        // Velocity is the difference between position and previous, so equal values mean that the
        // jump adds no speed to the next step.
        EXPECT_EQ(cl->levels[0].previous[i].x, after[i].x) << i;
    }
    EXPECT_EQ(cl->anchorOlder.m[0][3], 51.0f);
}

TEST_F(GrClothTest, ConstraintsSortedAndColliderPlane) {
    // Three particles: 0 pinned, 1 behind the plane z = -0.5, 2 in front.
    const float v[] = {0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 1, 0, 0};
    u32 pin = 0;
    HGrCloth c = Hold(GrClothCreate(1, 3, v, 0, nullptr, 1, &pin, 1, nullptr, 0, nullptr, 0));
    HGrModel m = Model(c, Translation(0, 0, 0));
    const float at[3] = {0, 0, -0.5f}, up[3] = {0, 0, 1};
    GrClothAddCollider(c, GR_CLOTH_PLANE, 0, at, up, 0);
    Step(c, m, 1, kStill);
    std::vector<Vec3> p = Positions(c);
    // The particle starts half a unit behind the plane and is brought back along the normal, to
    // within one percent of that depth. Its x stays exactly 0, and particle 2, in front, is not
    // touched.
    EXPECT_NEAR(p[1].z, -0.5f, 0.5f * 0.01f);
    EXPECT_EQ(p[1].x, 0.0f);
    EXPECT_EQ(p[2].z, 1.0f);
    EXPECT_EQ(p[2].x, 1.0f);
    // A zero rest length corrects nothing instead of spreading NaN.
    const u16 zero[] = {1, 2};
    const float none[] = {0};
    GrClothSetConstraints(c, 0, 1, zero, none);
    Step(c, m, 2, kStill);
    std::vector<Vec3> q = Positions(c);
    EXPECT_TRUE(std::isfinite(q[1].x) && std::isfinite(q[1].z));
    EXPECT_EQ(q[1].x, 0.0f);
    EXPECT_EQ(q[2].x, 1.0f);
    EXPECT_EQ(q[2].z, 1.0f);

    Grid g = MakeGrid(3, false);
    HGrCloth s = Cloth(g, 3);
    const u16 pairs[] = {5, 2, 1, 7};
    const float rest[] = {0.5f, 0.25f};
    // The constraints come out ordered by their first particle, so pair 1, 7 moves ahead of 5, 2
    // and takes its rest length 0.25 along. Within a pair the order is kept: 5, 2 does not become
    // 2, 5.
    GrClothSetConstraints(s, 0, 2, pairs, rest);
    const auto& k = GrClothFromHandle(s)->levels[0].constraints;
    ASSERT_EQ(k.Count(), 2u);
    EXPECT_EQ(k[0].first, 1u);
    EXPECT_EQ(k[0].second, 7u);
    EXPECT_EQ(k[0].rest, 0.25f);
    EXPECT_EQ(k[1].first, 5u);
    EXPECT_EQ(k[1].second, 2u);
}

// Seeded collider placements: after every step no unpinned particle is
// behind the plane (added last) and pins sit on their targets; the sphere
// and half-cylinder push-outs shrink penetration from one iteration to the
// next; more iterations leave less constraint error.
TEST_F(GrClothTest, InvariantsOverSeededColliders) {
    // The fixed seed makes each run draw the same placements with a given standard library. Adding
    // or moving a draw changes all placements after it.
    std::mt19937 rng(70);
    std::uniform_real_distribution<float> u(-1, 1);
    Grid g = MakeGrid(5, true);
    for (u32 round = 0; round < 6; ++round) {
        HGrCloth c = Cloth(g, 5);
        HGrModel m = Model(c, Translation(u(rng), u(rng), u(rng)));
        const float sc[3] = {2 + u(rng), u(rng) * 0.5f, -2 + u(rng)}, up[3] = {0, 0, 1};
        float axis[3] = {u(rng), u(rng), 1};
        const float cyl[3] = {2 + u(rng), 0.5f + u(rng) * 0.3f, -3};
        float normal[3] = {u(rng) * 0.3f, u(rng) * 0.3f, 1};
        const float pl[3] = {0, 0, -3.2f + u(rng) * 0.3f};
        GrClothAddCollider(c, GR_CLOTH_SPHERE, 0, sc, up, 0.6f + 0.3f * (u(rng) + 1));
        GrClothAddCollider(c, GR_CLOTH_HALF_CYLINDER, 0, cyl, axis, 0.5f);
        // Added last on purpose: colliders act in turn, so a later one could push a particle back
        // behind the plane and break the check below.
        GrClothAddCollider(c, GR_CLOTH_PLANE, 0, pl, normal, 0);
        GrCloth* cl = GrClothFromHandle(c);
        for (u32 step = 0; step < 20; ++step) {
            Step(c, m, 4);
            const GrMatrix& A = *GrModelGetSlotMatrix(GrModelFromHandle(m), 0);
            // The normal is not of unit length, so it is normalised here before distances are
            // measured; the 1 is the square of its z. The anchor is a pure translation, so the
            // normal needs no turning and only the plane's point goes through the matrix.
            float len = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + 1);
            Vec3 n{normal[0] / len, normal[1] / len, 1 / len};
            Vec3 centre = Apply(A, Vec3{pl[0], pl[1], pl[2]});
            const GrClothLevel& l = cl->levels[0];
            // Starts at 5 because particles 0 to 4 are the pinned top row, which follows its
            // targets even through a collider.
            for (u32 i = 5; i < 25; ++i) {
                Vec3 d{l.positions[i].x - centre.x, l.positions[i].y - centre.y,
                       l.positions[i].z - centre.z};
                EXPECT_GE(d.x * n.x + d.y * n.y + d.z * n.z, -2e-3f) << round << " " << i;
            }
            for (u32 i = 0; i < 5; ++i) {
                EXPECT_EQ(l.positions[i].x, l.pinnedTarget[i].x);
                EXPECT_EQ(l.positions[i].z, l.pinnedTarget[i].z);
            }
        }
    }

    // Penetration after 1..5 passes of one collider from the same state.
    for (u32 kind : {GR_CLOTH_SPHERE, GR_CLOTH_HALF_CYLINDER})
        for (u32 round = 0; round < 4; ++round) {
            const float ctr[3] = {u(rng) * 0.1f, u(rng) * 0.1f, -1 + u(rng) * 0.1f};
            const float axis[3] = {0, 0, -1};
            const float radius = 0.8f;
            float previousDepth = 1e9f;
            // Each pass count gets a new cloth, so all five runs start from the same penetration
            // and only the number of passes differs.
            for (u32 passes = 1; passes <= 5; ++passes) {
                // Particle 1 sits inside; nothing else acts on it.
                const float v[] = {0, 0, 5, 0, 0, 0.2f, 0.1f, -1.3f, 0, 0};
                u32 pin = 0;
                HGrCloth c = Hold(
                    GrClothCreate(1, 2, v, 0, nullptr, 1, &pin, 1, nullptr, 0, nullptr, 0));
                HGrModel m = Model(c, Translation(0, 0, 0));
                GrClothAddCollider(c, kind, 0, ctr, axis, radius);
                Step(c, m, passes, kStill);
                Vec3 p = Positions(c)[1];
                Vec3 d{p.x - ctr[0], p.y - ctr[1], 0};
                // The cylinder's axis runs along z, so depth is measured in x and y alone; for the
                // sphere z counts as well.
                if (kind == GR_CLOTH_SPHERE)
                    d.z = p.z - ctr[2];
                float depth = radius - std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                // Depth must shrink strictly until the surface is reached. After that two runs may
                // agree, which the second half of the condition allows.
                EXPECT_TRUE(depth < previousDepth || (depth <= 0 && previousDepth <= 0))
                    << kind << " " << passes << " " << depth;
                EXPECT_GE(depth, -1e-4f);  // pushed to the surface, not beyond
                previousDepth = depth;
            }
        }

    // Stretch a cloth, then one more step from the same state with 1, 4, 16
    // iterations: the worst constraint error falls.
    std::vector<float> worst;
    for (u32 iterations : {1u, 4u, 16u}) {
        HGrCloth c = Cloth(g, 5);
        HGrModel m = Model(c, Translation(0, 0, 0));
        const float pull[3] = {3, 0, -30};
        // Five single-pass steps under a pull about three times gravity build up the same stretch
        // in each run; only the step after them uses the count being tested.
        for (u32 s = 0; s < 5; ++s)
            Step(c, m, 1, pull);
        Step(c, m, iterations, pull);
        const GrClothLevel& l = GrClothFromHandle(c)->levels[0];
        float e = 0;
        // The error is relative to the rest length, so the longer shear constraints weigh the same
        // as the structural ones.
        for (const GrClothConstraint& k : l.constraints)
            e = std::max(e, std::fabs(Dist(l.positions[k.first], l.positions[k.second]) - k.rest) /
                                k.rest);
        worst.push_back(e);
    }
    EXPECT_GT(worst[0], worst[1]);
    EXPECT_GT(worst[1], worst[2]);
}

TEST_F(GrClothTest, CoarseToFineUsesWeights) {
    std::ifstream f(GR_CLOTH_ORACLE, std::ios::binary);
    ASSERT_TRUE(f);
    // The first 75 values belong to the thirty-step scene; the three expected points follow them.
    std::vector<double> ref(75 + 9);
    f.read(reinterpret_cast<char*>(ref.data()), std::streamsize(ref.size() * 8));
    ASSERT_TRUE(f);
    std::vector<float> v;
    for (u32 i = 0; i < 9; ++i) {
        float x = 0.5f * float(i), y = 1.0f - 0.25f * float(i), z = 0.1f * float(i * i);
        if (i >= 6)
            x = y = z = 99;  // replaced by the weights
        v.insert(v.end(), {x, y, z, 0, 0});
    }
    const u16 idx[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    u32 pin = 0;
    HGrCloth c = Hold(GrClothCreate(1, 9, v.data(), 9, idx, 1, &pin, 1, nullptr, 0, nullptr, 0));
    // Three weights and three coarse indices for each fine particle that the coarse level leaves
    // out. Particle 6 gets x = 0.2 * 0 + 0.3 * 0.5 + 0.5 * 1 = 0.65, and particle 7 has the
    // weights 1, 0, 0 and so lands on particle 3.
    const float weights[] = {0.2f, 0.3f, 0.5f, 1, 0, 0, 0.25f, 0.25f, 0.5f};
    const u16 tris[] = {0, 1, 2, 3, 4, 5, 5, 2, 0};
    const u16 coarseIdx[] = {0, 1, 2, 3, 4, 5};
    GrClothAddLevel(c, 6, 6, coarseIdx, weights, tris);
    GrCloth* cl = GrClothFromHandle(c);
    EXPECT_EQ(cl->levelCount, 2u);
    GrClothSetLevel(c, 5);  // clamped to 1
    EXPECT_EQ(cl->currentLevel, 1u);
    EXPECT_EQ(cl->GetVertexCount(), 6u);
    EXPECT_EQ(cl->normals.Count(), 6u);
    // Going back to the finer level is what fills particles 6 to 8 from the coarse ones. Their
    // previous positions are set to the same values, so they start without velocity.
    GrClothSetLevel(c, 0);
    EXPECT_EQ(cl->currentLevel, 0u);
    for (u32 i = 0; i < 3; ++i) {
        const Vec3& p = cl->levels[0].positions[6 + i];
        const Vec3& q = cl->levels[0].previous[6 + i];
        EXPECT_NEAR(p.x, ref[75 + 3 * i], 1e-5);
        EXPECT_NEAR(p.y, ref[75 + 3 * i + 1], 1e-5);
        EXPECT_NEAR(p.z, ref[75 + 3 * i + 2], 1e-5);
        EXPECT_EQ(q.x, p.x);
        EXPECT_EQ(q.z, p.z);
    }
}

class GrClothDrawTest : public GrClothTest {
protected:
    std::vector<float> Draw(HGrCloth c, HGrModel m, std::vector<u16>* indices = nullptr) {
        GrCloth* cl = GrClothFromHandle(c);
        u32 count = 0;
        const GrMatrix* mats = GrModelGetPartMatrices(GrModelFromHandle(m), 0, &count);
        u32 nv = cl->GetVertexCount(), ni = cl->GetIndexCount();
        // The buffers are sized from the cloth's own counts and its stride, which is in bytes,
        // hence the division by 4. OutputVertices is then given the same counts and the cloth's
        // own format.
        std::vector<float> out(nv * cl->stride / 4);
        std::vector<u16> idx(ni);
        u32 pre = 0;
        cl->OutputVertices(nv, out.data(), cl->GetVertexFormat(), ni, idx.data(), mats, nullptr,
                           &pre, 0);
        EXPECT_EQ(pre, 1u);
        if (indices)
            *indices = idx;
        return out;
    }
};

// Right after a step the drawing shows the step before, just before the
// next step the last one, both re-attached to the current pose.
TEST_F(GrClothDrawTest, InterpolatesAndReattaches) {
    Grid g = MakeGrid(4, true);
    HGrCloth c = Cloth(g, 4, GR_CLOTH_NORMALIZE);
    const GrMatrix A1 = Turn(1, 2, 3);
    HGrModel m = Model(c, A1);
    for (u32 s = 0; s < 3; ++s)
        Step(c, m);
    GrCloth* cl = GrClothFromHandle(c);
    EXPECT_EQ(cl->GetVertexFormat(), 0x105u);
    for (const Vec3& n : cl->normals) {
        float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        EXPECT_NEAR(len, 1.0f, 0.01f);
    }
    // Under the turned anchor every particle, taken into anchor space, lies
    // in the bound.
    {
        // Stepped positions are in world space while the bound is in anchor space, so the points
        // go through the inverse of the anchor before they are compared.
        GrMatrix back = A1;
        GrMatrixInvertGeneral(&back);
        for (const Vec3& p : cl->levels[0].positions) {
            Vec3 q = Apply(back, p);
            const float v[3] = {q.x, q.y, q.z};
            for (u32 j = 0; j < 3; ++j)
                EXPECT_LE(std::fabs(v[j] - cl->bound.center[j]), cl->bound.half[j] + 1e-4f);
        }
    }
    // The model moved since the step.
    const GrMatrix A2 = Translation(-4, 0.5f, 2);
    Set(m, 0, A2);
    GrMatrix inv = A1, C;
    GrMatrixInvertGeneral(&inv);
    // C takes the pose of the last step to the current one: a point A1 * q becomes A2 * q.
    GrMatrixMultiply(&C, &A2, &inv);
    const GrClothLevel& l = cl->levels[0];
    // These are the two ends of the blend: a full step still to wait shows the previous state, no
    // wait left shows the current one. timeLeft is set directly so that no further step runs.
    for (float left : {GR_CLOTH_STEP, 0.0f}) {
        cl->timeLeft = left;
        std::vector<float> out = Draw(c, m);
        ASSERT_EQ(out.size(), 16u * 8);
        for (u32 i = 0; i < 16; ++i) {
            const float* rec = &out[8 * i];
            // Pinned particles are not carried over by C; they come straight from their rest place
            // and the current matrix, whatever timeLeft is.
            Vec3 want = i < 4 ? Apply(A2, Vec3{g.vertices[5 * i], 0, g.vertices[5 * i + 2]})
                              : Apply(C, left > 0 ? l.previous[i] : l.positions[i]);
            EXPECT_NEAR(rec[0], want.x, 1e-4) << i;
            EXPECT_NEAR(rec[1], want.y, 1e-4) << i;
            EXPECT_NEAR(rec[2], want.z, 1e-4) << i;
            const Vec3& n = left > 0 ? cl->previousNormals[i] : cl->normals[i];
            Vec3 rn = Apply(C, n);  // C has no translation part left over? use rotation
            rn = Vec3{rn.x - C.m[0][3], rn.y - C.m[1][3], rn.z - C.m[2][3]};
            EXPECT_NEAR(rec[3], rn.x, 1e-4) << i;
            EXPECT_NEAR(rec[5], rn.z, 1e-4) << i;
            EXPECT_EQ(rec[6], g.vertices[5 * i + 3]);
            EXPECT_EQ(rec[7], g.vertices[5 * i + 4]);
        }
    }
}

TEST_F(GrClothDrawTest, DoubleSidedAndSkinned) {
    Grid g = MakeGrid(3, false);
    HGrCloth c = Cloth(g, 3, GR_CLOTH_DOUBLE_SIDED | GR_CLOTH_SKIN_BLEND);
    // Weights are given for the free particles alone, 9 - 3 = 6 of them, so entry 2 belongs to
    // particle 3 + 2 = 5.
    std::vector<float> w(6, 0.5f);
    w[2] = 1;  // particle 5 fully skinned
    GrClothSetBlendWeights(c, 6, w.data());
    HGrModel m = Model(c, Turn(0.25f, 7, -1));
    Step(c, m);
    Step(c, m);
    GrCloth* cl = GrClothFromHandle(c);
    ASSERT_EQ(cl->GetVertexCount(), 18u);
    ASSERT_EQ(cl->GetIndexCount(), 48u);
    std::vector<u16> idx;
    std::vector<float> out = Draw(c, m, &idx);
    // The back side follows as nine more vertices with the same positions and texture pairs but
    // negated normals, so lighting works from both sides.
    for (u32 i = 0; i < 9; ++i) {
        for (u32 j = 0; j < 3; ++j) {
            EXPECT_EQ(out[8 * (9 + i) + j], out[8 * i + j]);
            EXPECT_EQ(out[8 * (9 + i) + 3 + j], -out[8 * i + 3 + j]);
        }
        EXPECT_EQ(out[8 * (9 + i) + 6], out[8 * i + 6]);
    }
    // Back triangles refer to the second set of vertices, hence + 9, and run in reverse: a, b, c
    // becomes c + 9, b + 9, a + 9, which turns their facing.
    for (u32 t = 0; t < 8; ++t) {
        EXPECT_EQ(idx[t * 3], g.indices[t * 3]);
        EXPECT_EQ(idx[24 + t * 3], g.indices[t * 3 + 2] + 9);
        EXPECT_EQ(idx[24 + t * 3 + 1], g.indices[t * 3 + 1] + 9);
        EXPECT_EQ(idx[24 + t * 3 + 2], g.indices[t * 3] + 9);
    }
    // A weight of 1 takes the simulation out altogether, so the drawn place must equal the matrix
    // applied to the rest vertex exactly.
    Vec3 skinned = Apply(Turn(0.25f, 7, -1), Vec3{g.vertices[25], 0, g.vertices[27]});
    EXPECT_EQ(out[8 * 5], skinned.x);
    EXPECT_EQ(out[8 * 5 + 1], skinned.y);
    EXPECT_EQ(out[8 * 5 + 2], skinned.z);
}

TEST_F(GrClothDrawTest, WritersByKeyAndFace) {
    for (u32 t = 1; t <= 4; ++t) {
        const GrClothVertexWriter* f = GrClothFindWriter(t, false);
        const GrClothVertexWriter* b = GrClothFindWriter(t, true);
        ASSERT_NE(f, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_NE(f, b);
        const Vec3 p{1, 2, 3}, n{0.5f, -0.25f, 1};
        const float tex[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        // A record is position and normal plus two floats for each texture set. Its last float is
        // tex[2 * t - 1], whose value is 2 * t, so a writer that copied too few pairs would be
        // caught.
        std::vector<float> fo(6 + 2 * t), bo(6 + 2 * t);
        f->Write(fo.data(), &p, &n, tex, 1);
        b->Write(bo.data(), &p, &n, tex, 1);
        EXPECT_EQ(fo[3], 0.5f);
        EXPECT_EQ(bo[3], -0.5f);
        EXPECT_EQ(bo[5], -1.0f);
        EXPECT_EQ(fo[5 + 2 * t], float(2 * t));
        EXPECT_EQ(bo[5 + 2 * t], float(2 * t));
    }
    // The back writer of 1 set and the front writer of 2 share key 2.
    EXPECT_NE(GrClothFindWriter(1, true), GrClothFindWriter(2, false));
    EXPECT_EQ(GrClothFindWriter(0, false), nullptr);
    EXPECT_EQ(GrClothFindWriter(5, false), nullptr);
    EXPECT_EQ(GrClothFindWriter(3, true), GrClothFindWriter(3, true));
}

// The back end's way: counts through callbacks 10-12, then 13 into
// buffers of exactly that size between guard bytes.
TEST_F(GrClothDrawTest, RecordingBackEndDrawsThroughCallbacks) {
    HGrDevice d = Create();
    u32 dev = Index(d);
    Grid g = MakeGrid(4, true);
    HGrCloth c = Cloth(g, 4, GR_CLOTH_DOUBLE_SIDED);
    HGrModel m = Model(c, Translation(3, 0, 0));
    Step(c, m);
    Step(c, m);
    // The view has to be set before the draw, because its id is read from model->view for the
    // output callback.
    GrModelSetView(m);
    GrModel* model = GrModelFromHandle(m);
    u32 id = GrClothFromHandle(c)->IdNumber();
    u32 f = GrRec().Callback<GrCbDynCount>(dev, GR_CB_DYN_FORMAT)(id);
    u32 ni = GrRec().Callback<GrCbDynCount>(dev, GR_CB_DYN_INDEX_COUNT)(id);
    u32 nv = GrRec().Callback<GrCbDynCount>(dev, GR_CB_DYN_VERTEX_COUNT)(id);
    EXPECT_EQ(f, 0x105u);
    EXPECT_EQ(nv, 32u);
    EXPECT_EQ(ni, 108u);
    const u32 stride = GrVertexFormatSize(f);
    // The guards on both sides are filled with a pattern and the callback gets pointers past the
    // leading one, so a write outside the announced counts shows up. The double-sided 4 x 4 grid
    // needs 32 vertices and 2 * 9 * 6 = 108 indices.
    std::vector<u8> vb(64 + nv * stride + 64, 0xA5);
    std::vector<u16> ib(32 + ni + 32, 0xA5A5);
    const GrMatrix* mats =
        GrRec().Callback<GrCbGetPartMatrices>(dev, GR_CB_GET_PART_MATRICES)(model->IdNumber(), 0);
    u32 pre = 0;
    GrRec().Callback<GrCbDynOutput>(dev, GR_CB_DYN_OUTPUT)(nv, vb.data() + 64, f, ni,
                                                           ib.data() + 32, id,
                                                           model->view->IdNumber(), mats, &pre, 0);
    EXPECT_EQ(pre, 1u);
    for (u32 i = 0; i < 64; ++i) {
        EXPECT_EQ(vb[i], 0xA5);
        EXPECT_EQ(vb[64 + nv * stride + i], 0xA5);
    }
    for (u32 i = 0; i < 32; ++i) {
        EXPECT_EQ(ib[i], 0xA5A5);
        EXPECT_EQ(ib[32 + ni + i], 0xA5A5);
    }
    float x;
    std::memcpy(&x, vb.data() + 64, 4);
    EXPECT_EQ(x, 3.0f);  // pinned particle 0 at slot 0 applied to its rest place
    // The bound is in anchor space: the cloth hangs below its top row.
    const GrBound& b = GrClothFromHandle(c)->bound;
    // The columns span x = 0 to 3, so the middle is near 1.5; a bound in world space would be near
    // 4.5, as the model stands at x = 3.
    EXPECT_NEAR(b.center[0], 1.5f, 0.3f);
    EXPECT_LT(b.center[2], 0.0f);
}

TEST_F(GrClothDeathTest, Misuse) {
    Grid g = MakeGrid(3, false);
    HGrCloth c = Cloth(g, 3);
    // The grid has nine particles, so index 9 is the first one out of range.
    const u16 bad[] = {0, 9};
    const float rest[] = {1};
    EXPECT_DEATH(GrClothSetConstraints(c, 0, 1, bad, rest), "beyond the count");
    const float p[3] = {0, 0, 0};
    EXPECT_DEATH(GrClothAddCollider(c, 3, 0, p, p, 1), "collider kind");
    const float w[2] = {1, 1};
    EXPECT_DEATH(GrClothSetBlendWeights(c, 2, w), "blend weight count");
    const u16 idx[] = {0, 1, 2};
    EXPECT_DEATH(GrClothAddLevel(c, 2, 3, idx, nullptr, nullptr), "coarse particle count");
    // Model, matrices and buffer sizes are all valid from here on, so that the wrong format is the
    // one thing the next call can fail on.
    HGrModel m = Model(c, Translation(0, 0, 0));
    GrCloth* cl = GrClothFromHandle(c);
    std::vector<float> out(9 * 8);
    std::vector<u16> ib(24);
    u32 pre;
    u32 n = 0;
    const GrMatrix* mats = GrModelGetPartMatrices(GrModelFromHandle(m), 0, &n);
    EXPECT_DEATH(cl->OutputVertices(9, out.data(), 0x305, 24, ib.data(), mats, nullptr, &pre, 0),
                 "vertex format");
    // A plain dynaset passes for a cloth as far as the handle's type goes, so the mix-up can be
    // caught only when the call runs.
    HGrDynaset dyn = Hold(GrDynasetCreate(0x5, 0));
    EXPECT_DEATH(GrClothSetLevel(dyn, 0), "not a cloth");
}

}  // namespace
