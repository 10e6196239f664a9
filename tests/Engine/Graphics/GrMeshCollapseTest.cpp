/*
 * Checks mesh reduction by edge collapse, in which the cheapest edge is taken first and one of its
 * vertices moves onto the other. ToCount and ToError run a whole reduction from a mesh to its new
 * index list, stopping at a triangle count or at a cost limit. Queued stops just before the first
 * collapse, so that tests can look at edges, costs and the queue. The adjacency has to be built
 * from the same mesh first, since it says which vertices move together across a seam. Outputs are
 * judged by what must survive: locked vertices, closed seams, outline, area and volume.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "Engine/Graphics/GrMeshAdj.h"
#include "Engine/Graphics/GrMeshReduce.h"
#include "tests/Engine/Graphics/GrMeshTestUtil.h"

namespace {

using grmesh_test::kStride;
using grmesh_test::kTexOffset;
using grmesh_test::Mesh;
using grmesh_test::Values;

// Both 20 bytes a vertex: position then texture set 0, or position, matrix
// index and colour.
constexpr u32 kFormatTex = GR_FVF_POSITION | GR_FVF_TEX0;
// Without a texture set the cost has no texture term, which lets a test compare it with the
// quadric error alone.
constexpr u32 kFormatPlain = GR_FVF_POSITION | GR_FVF_MATRIX_INDEX | GR_FVF_COLOR;

// A locked vertex may not be removed, though an unlocked neighbour may still collapse onto it.
// boundary and seam are handed to the reduction as they are, while tolerance is used for building
// the adjacency.
struct Options {
    u32 format = kFormatTex;
    std::vector<u16> locked;
    float boundary = 100.0f, seam = 100.0f;
    float tolerance = 0.1f;
};

// The target is a number of triangles, not of indices. It sets a budget of (triangles - target) /
// 2 steps, so the result can miss the target when steps take more or fewer than two triangles.
std::vector<u16> ToCount(const Mesh& m, u32 target, const Options& o = {}) {
    MeshReduceAdjacency adj;
    grmesh_test::Build(m, o.tolerance, &adj);
    TArray<u16> out;
    MeshReduceToCount(o.format, m.VertexCount(), m.data.data(),
                      u32(m.indices.size()), m.indices.data(), u32(o.locked.size()),
                      o.locked.data(), adj, target, o.boundary, o.seam, &out);
    return Values(out);
}

std::vector<u16> ToError(const Mesh& m, float maxCost, const Options& o = {}) {
    MeshReduceAdjacency adj;
    grmesh_test::Build(m, o.tolerance, &adj);
    TArray<u16> out;
    MeshReduceToError(o.format, m.VertexCount(), m.data.data(),
                      u32(m.indices.size()), m.indices.data(), u32(o.locked.size()),
                      o.locked.data(), adj, maxCost, o.boundary, o.seam, &out);
    return Values(out);
}

// Records built and every edge costed and queued, as the reduction starts.
struct Queued {
    // Declared before mr, so it is also destroyed after it.
    MeshReduceAdjacency adj;
    MeshReduce mr;
    Queued(const Mesh& m, const Options& o = {}) {
        grmesh_test::Build(m, 0.1f, &adj);
        mr.Build(u32(m.indices.size()), m.indices.data(), m.VertexCount(), m.data.data(), o.format,
                 kStride, kTexOffset, adj, o.boundary, o.seam);
        // Locks go in before the edges are queued, so that the first costs already take them into
        // account: an edge with both ends locked gets an infinite cost.
        if (!o.locked.empty())
            mr.Lock(u32(o.locked.size()), o.locked.data());
        mr.QueueAll();
    }
};

// Twice the signed area in the xy plane, summed over the triangles.
double SignedArea2(const Mesh& m, const std::vector<u16>& idx) {
    double sum = 0;
    // Written as t + 2 < size because size - 2 would wrap for an empty list. Counterclockwise
    // triangles count as positive and clockwise ones as negative.
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        const Vec3 a = m.Pos(idx[t]), b = m.Pos(idx[t + 1]), c = m.Pos(idx[t + 2]);
        sum += (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
    }
    return sum;
}

// Adds the signed volumes of the tetrahedra between the origin and each triangle. For a closed
// surface wound outwards the parts outside cancel, wherever the origin lies.
double SignedVolume(const Mesh& m, const std::vector<u16>& idx) {
    double sum = 0;
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        const Vec3 a = m.Pos(idx[t]), b = m.Pos(idx[t + 1]), c = m.Pos(idx[t + 2]);
        sum += (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) -
                double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
                double(a.z) * (double(b.x) * c.y - double(b.y) * c.x)) /
               6.0;
    }
    return sum;
}

// A flat n by n grid of unit cells in z = 0, texture u = x / n, v = y / n.
Mesh FlatGrid(u32 n) {
    Mesh m;
    for (u32 j = 0; j <= n; ++j)
        for (u32 i = 0; i <= n; ++i)
            m.Add({float(i), float(j), 0}, {float(i) / n, float(j) / n});
    for (u32 j = 0; j < n; ++j) {
        for (u32 i = 0; i < n; ++i) {
            // Rows hold n + 1 vertices. With n = 16 the cell at i = 0, j = 1 has a = 17, b = 18, c
            // = 35 and d = 34. Both triangles run counterclockwise, and n may be at most 255 for
            // the numbers to fit a u16.
            const u16 a = u16(j * (n + 1) + i), b = u16(a + 1), c = u16(a + n + 2), d = u16(a + n + 1);
            m.indices.insert(m.indices.end(), {a, b, c, a, c, d});
        }
    }
    return m;
}

Mesh TwoTriangles(Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3) {
    Mesh m;
    m.Add(p0, {0, 0});
    m.Add(p1, {1, 0});
    m.Add(p2, {0, 1});
    m.Add(p3, {1, 1});
    // The shared side between 1 and 2 runs in opposite directions in the two triangles, which is
    // what makes them neighbours.
    m.indices = {0, 1, 2, 2, 1, 3};
    return m;
}

TEST(MeshReduceCollapse, FirstCostsAgreeWithReference) {
    const auto cases = grmesh_test::LoadOracle();
    ASSERT_EQ(cases.size(), 4u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vertexCount);
        MeshReduceAdjacency adj;
        MeshReduceAdjBuild(c.stride, c.vertexCount, c.vertices.data(), c.indexCount,
                           c.indices.data(), c.tolerance, &adj);
        MeshReduce mr;
        mr.Build(c.indexCount, c.indices.data(), c.vertexCount, c.vertices.data(), c.format,
                 c.stride, c.texOffset, adj, c.boundary, c.seam);
        mr.QueueAll();
        // The counts must agree before the lookups below: want[] creates a zero for a key it
        // lacks, which would turn an unknown edge into a confusing cost mismatch.
        ASSERT_EQ(c.costs.size(), mr.Queue().Count());
        std::map<u32, double> want(c.costs.begin(), c.costs.end());
        for (MeshReduceEdge* e : mr.Edges())
            EXPECT_NEAR(e->queueLink.cost, want[e->key], 0.005 * want[e->key] + 1e-6) << e->key;
        std::vector<double> sorted;
        for (const auto& kc : c.costs)
            sorted.push_back(kc.second);
        std::sort(sorted.begin(), sorted.end());
        const MeshReduceEdge* top = mr.Queue().Top();
        EXPECT_NEAR(top->queueLink.cost, sorted[0], 0.005 * sorted[0] + 1e-6);
        // Each cost may be off by half a percent, so two that lie within about one percent could
        // swap places. The key of the top edge is compared only when the cheapest stands clear of
        // the next.
        if (sorted.size() > 1 && sorted[1] > sorted[0] * 1.01) {
            const auto best = std::min_element(c.costs.begin(), c.costs.end(),
                                               [](auto& x, auto& y) { return x.second < y.second; });
            EXPECT_EQ(top->key, best->first);
        }
    }
}

TEST(MeshReduceCollapse, EveryVertexLockedKeepsTheInput) {
    std::mt19937 rng(3);
    const Mesh m = grmesh_test::SeamGrid(rng, 4, 4);
    Options o;
    for (u32 v = 0; v < m.VertexCount(); ++v)
        o.locked.push_back(u16(v));
    EXPECT_EQ(ToCount(m, 0, o), m.indices);
    // The limit is huge but finite, so edges of infinite cost still stay out of reach.
    EXPECT_EQ(ToError(m, 1e30f, o), m.indices);
    Queued q(m, o);
    for (MeshReduceEdge* e : q.mr.Edges())
        EXPECT_EQ(e->queueLink.cost, std::numeric_limits<float>::infinity());
}

TEST(MeshReduceCollapse, SmallCases) {
    Mesh one;
    one.Add({0, 0, 0});
    one.Add({1, 0, 0});
    one.Add({0, 1, 0});
    one.indices = {0, 1, 2};
    EXPECT_EQ(ToCount(one, 0), one.indices);  // budget (1 - 0) / 2 = 0

    std::mt19937 rng(4);
    const Mesh grid = grmesh_test::SeamGrid(rng, 3, 3);
    EXPECT_EQ(ToError(grid, 0.0f), grid.indices);
    EXPECT_EQ(ToCount(grid, 18), grid.indices);
    // Count minus target would wrap round in unsigned arithmetic here and give an enormous budget.
    EXPECT_EQ(ToCount(grid, 1000), grid.indices);  // a target above the count does nothing
}

// Two triangles, target 0: one step. A short shared side takes both, a short outer side one.
TEST(MeshReduceCollapse, TwoTrianglesLoseWhatTheCheapestSideHolds) {
    // Side 1 to 2 is only 0.04 long and belongs to both triangles. The budget is (2 - 0) / 2 = 1
    // step, and that step leaves nothing.
    const Mesh diamond = TwoTriangles({-1, 0, 0}, {0, -0.02f, 0}, {0, 0.02f, 0}, {1, 0, 0});
    {
        Queued q(diamond);
        // The key packs the two vertex numbers, the lower one in the upper 16 bits: 0x10002 is the
        // edge between 1 and 2.
        EXPECT_EQ(q.mr.Queue().Top()->key, 0x10002u);
    }
    EXPECT_EQ(ToCount(diamond, 0), std::vector<u16>{});

    // Vertex 0 lies about 0.028 from vertex 1, on the line from 1 to 2, so the first triangle is a
    // sliver. Its outer side 0 to 1 is the cheapest, and collapsing it leaves the other triangle
    // standing.
    const Mesh kite = TwoTriangles({0.98f, 0.02f, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0});
    {
        Queued q(kite);
        EXPECT_EQ(q.mr.Queue().Top()->key, 0x00001u);
    }
    const auto out = ToCount(kite, 0);
    ASSERT_EQ(out.size(), 3u);
    // Either 0 or 1 may survive as the third corner, so only 2 and 3 are required by name.
    const std::set<u16> corners(out.begin(), out.end());
    EXPECT_TRUE(corners.count(2) && corners.count(3) && corners.size() == 3);
}

TEST(MeshReduceCollapse, WithoutTextureTheCostIsTheQuadricError) {
    std::mt19937 rng(6);
    const Mesh m = grmesh_test::SeamGrid(rng, 3, 3);
    Options plain;
    plain.format = kFormatPlain;
    Queued q(m, plain);
    for (MeshReduceEdge* e : q.mr.Edges()) {
        MeshReduceVertex* a = e->ring->use[0]->vertex;
        MeshReduceVertex* b = e->ring->use[1]->vertex;
        MeshReduceQuadric sum = a->quadric;
        sum.Add(b->quadric);
        // The cost is measured at the vertex that stays, using the summed quadrics of both ends.
        MeshReduceVertex* k = e->removed == a ? b : a;
        const float error = sum.Error(k->pos);
        const float cost = e->queueLink.cost;
        // A collapse that would turn a triangle over costs four times as much, so either value is
        // accepted.
        EXPECT_TRUE(std::fabs(cost - error) <= 1e-6f * error ||
                    std::fabs(cost - 4 * error) <= 4e-6f * error)
            << e->key;
        // The kept end costs no more than the other would, and the other costs at most four times
        // its own error. The factor 4 allows for that penalty.
        EXPECT_LE(cost, 4 * sum.Error(e->removed->pos)) << "the cheaper end is kept";
    }
}

// A fan around vertex 0, lifted a little: moving it onto vertex 3 turns the
// triangle (0, 1, 2) over. Vertex 3 shares vertex 0's texture coordinate, so
// that move is still the cheapest; every other vertex is locked.
Mesh FoldFan() {
    // Seen from above, twice the area of triangle (0, 1, 2) is 1 * 0.2 = 0.2. With vertex 0 moved
    // to (0, 1) it becomes 1 * -0.8 + 1 * 0.5 = -0.3, and the change of sign is the fold.
    Mesh m;
    m.Add({0, 0, 0.05f}, {0.5f, 0.5f});
    m.Add({1, 0, 0}, {3, 0});
    m.Add({0.5f, 0.2f, 0}, {3, 3});
    m.Add({0, 1, 0}, {0.5f, 0.5f});
    m.Add({-20, 0, 0}, {-3, 0});
    m.Add({0, -20, 0}, {0, -3});
    m.indices = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5, 0, 5, 1};
    return m;
}

TEST(MeshReduceCollapse, FoldOverCostsFourTimesAndStillHappens) {
    const Mesh m = FoldFan();
    Options o;
    // With the others locked, only edges at vertex 0 can collapse, and only by removing vertex 0.
    o.locked = {1, 2, 3, 4, 5};
    Queued q(m, o);
    MeshReduceEdge* fold = q.mr.FindEdge(0, 3);
    ASSERT_NE(fold, nullptr);
    MeshReduceVertex* v0 = q.mr.Vertex(0);
    MeshReduceVertex* v3 = q.mr.Vertex(3);
    EXPECT_EQ(fold->removed, v0);
    EXPECT_FALSE(q.mr.MoveIsValid(v0, v3));
    EXPECT_TRUE(q.mr.MoveIsValid(v0, q.mr.Vertex(4)));
    MeshReduceQuadric qs = v0->quadric;
    qs.Add(v3->quadric);
    MeshReduceTexAccum ts = v0->accum;
    ts.Add(v3->accum);
    // The plain cost is the mean of the quadric and texture errors, each weighted by its own w and
    // taken at vertex 3, whose texture coordinate is (0.5, 0.5).
    const float plain = (qs.w * qs.Error(v3->pos) + ts.w * ts.Error(0.5f, 0.5f)) / (ts.w + qs.w);
    EXPECT_FLOAT_EQ(fold->queueLink.cost, 4 * plain);
    // The penalty only raises the cost and does not forbid the move. The budget below is (5 - 3) /
    // 2 = 1 step: triangles (0, 2, 3) and (0, 3, 4) vanish, and 0 becomes 3 in the rest.
    ASSERT_EQ(q.mr.Queue().Top(), fold) << "the fold is the cheapest collapse here";
    // One step: the two triangles on the edge go, the fan's others close on vertex 3.
    EXPECT_EQ(ToCount(m, 3, o), (std::vector<u16>{3, 1, 2, 3, 4, 5, 3, 5, 1}));
}

// Copies of the seam's vertices move together: every weld group of the input is
// either wholly referenced by the output or not at all, and no side opens
// inside the square. With every vertex off the seam locked, a seam edge is the
// cheapest: one step takes its triangles on both sides.
TEST(MeshReduceCollapse, SeamsCollapseTogetherAndStayClosed) {
    for (u32 seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const u32 n = 4 + seed % 3;
        const Mesh m = grmesh_test::SeamGrid(rng, n, n);
        MeshReduceAdjacency adj;
        grmesh_test::Build(m, 0.1f, &adj);
        const auto groups = grmesh_test::Groups(adj);
        Options offSeamLocked;
        std::set<u16> onSeam;
        for (const auto& g : groups)
            onSeam.insert(g.begin(), g.end());
        for (u32 v = 0; v < m.VertexCount(); ++v)
            if (!onSeam.count(u16(v)))
                offSeamLocked.locked.push_back(u16(v));
        const u32 triangles = u32(m.indices.size() / 3);
        // The first two runs reduce to three quarters and to half of the triangles. The last
        // allows a single step, (triangles - (triangles - 2)) / 2 = 1, with only seam vertices
        // free to go.
        for (u32 run = 0; run < 3; ++run) {
            const auto out = run == 0   ? ToCount(m, triangles * 3 / 4)
                             : run == 1 ? ToCount(m, triangles / 2)
                                        : ToCount(m, triangles - 2, offSeamLocked);
            std::set<u16> used(out.begin(), out.end());
            u32 vanished = 0;
            for (const auto& g : groups) {
                u32 present = 0;
                for (u16 v : g)
                    present += used.count(v);
                // A group partly in use would mean that one side of the seam moved without the
                // other and tore it open.
                EXPECT_TRUE(present == 0 || present == g.size()) << run;
                vanished += present == 0;
            }
            if (run == 2) {
                EXPECT_EQ(vanished, 1u);
                EXPECT_GE(m.indices.size() - out.size(), 2u * 3) << "a triangle on each side";
            }
            // The vertices are kept and only the indices replaced, so welding the result again
            // shows which sides are open now.
            Mesh reduced = m;
            reduced.indices = out;
            MeshReduceAdjacency after;
            grmesh_test::Build(reduced, 0.1f, &after);
            for (u32 s = 0; s < out.size(); ++s) {
                if (after.positionNeighbours[s] >= 0)
                    continue;
                // Takes both ends of the open side. For s = 5, the last side of triangle 1, the
                // far end is 5 - 2 + 0 = 3, its first corner.
                for (u16 v : {out[s], out[s - s % 3 + (s % 3 + 1) % 3]}) {
                    const Vec3 p = m.Pos(v);
                    const bool border = p.x < 0.5f || p.y < 0.5f || p.x > n - 0.5f || p.y > n - 0.5f;
                    EXPECT_TRUE(border) << "an open side inside the square, run " << run;
                }
            }
        }
    }
}

TEST(MeshReduceCollapse, FlatGridKeepsItsSquare) {
    const Mesh m = FlatGrid(16);
    ASSERT_EQ(m.indices.size(), 512u * 3);
    // Vertices 0, 16, 272 and 288. Losing one of them would cut off a corner of the square.
    const u16 corners[4] = {0, 16, 17 * 16, 17 * 17 - 1};
    for (const auto& out : {ToCount(m, 128), ToError(m, 0.1f)}) {
        EXPECT_LT(out.size(), m.indices.size());
        std::set<u16> used(out.begin(), out.end());
        for (u16 c : corners)
            EXPECT_TRUE(used.count(c)) << c;
        for (u16 v : used)
            EXPECT_EQ(m.Pos(v).z, 0.0f);
        // Folds inside the square cancel in a signed sum, so this measures the outline: 16 * 16 =
        // 256, give or take 0.0256.
        EXPECT_NEAR(SignedArea2(m, out) / 2, 256.0, 256.0 * 1e-4);
    }
}

TEST(MeshReduceCollapse, IcosphereKeepsItsVolume) {
    const Mesh m = grmesh_test::Icosphere(4);
    const double volume = SignedVolume(m, m.indices);
    const u32 triangles = u32(m.indices.size() / 3);
    Options o;
    // The default tolerance of 0.1 would weld neighbouring vertices of the sphere to each other.
    o.tolerance = 0.001f;  // neighbours lie 0.08 apart
    const auto out = ToCount(m, triangles / 2, o);
    EXPECT_NEAR(out.size() / 3.0, triangles / 2.0, 2.0);
    EXPECT_NEAR(SignedVolume(m, out), volume, 0.02 * volume);
}

// Triangles of no area give vertices of no weight: costs stay numbers.
TEST(MeshReduceCollapse, ZeroAreaTrianglesNeverCostNaN) {
    Mesh m;
    for (u32 i = 0; i < 6; ++i)
        m.Add({float(i), 0, 0}, {float(i) / 6, 0});
    m.Add({0, 1, 0});
    m.Add({5, 1, 0});
    // The first four triangles lie on the x axis and have no area; the last two do have some.
    // Vertices 2 and 3 belong only to flat ones, so on the edge between them a weighted mean would
    // divide zero by zero.
    m.indices = {0, 1, 2, 2, 3, 4, 1, 4, 3, 4, 5, 0, 0, 6, 1, 5, 7, 4};
    for (u32 format : {kFormatTex, kFormatPlain}) {
        Options o;
        o.format = format;
        Queued q(m, o);
        EXPECT_EQ(q.mr.Vertex(2)->quadric.w, 0.0f);
        for (MeshReduceEdge* e : q.mr.Edges())
            EXPECT_FALSE(std::isnan(e->queueLink.cost)) << e->key;
        // A NaN cost compares false with any limit and could end this loop early, so the result
        // has to be shorter than the input.
        const auto out = ToError(m, 1e30f, o);
        EXPECT_LT(out.size(), m.indices.size()) << "the by-error loop goes on";
    }
}

// Seeded meshes with seams and locks: no assertion, outputs index the input
// vertices, and the triangles drop as far as the budget allows.
TEST(MeshReduceCollapse, RandomMeshesReduceSoundly) {
    for (u32 seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        // The mesh, the locks and the target are drawn from one generator in this order. An added
        // or moved draw changes the case that a seed stands for.
        const Mesh m = seed % 3 ? grmesh_test::SeamGrid(rng, 2 + seed % 6, 2 + seed % 5)
                                : grmesh_test::Soup(rng, 8 + seed % 9, 30);
        const u32 triangles = u32(m.indices.size() / 3);
        Options o;
        o.format = seed % 4 ? kFormatTex : kFormatPlain;
        if (seed % 2) {
            for (u32 v = 0; v < m.VertexCount(); ++v) {
                if (rng() % 5 == 0)
                    o.locked.push_back(u16(v));
            }
        }
        const u32 target = u32(rng() % (triangles + 1));
        const auto out = ToCount(m, target, o);
        ASSERT_EQ(out.size() % 3, 0u);
        for (u16 v : out)
            ASSERT_LT(v, m.VertexCount());
        // Halved and rounded down: 30 triangles with a target of 13 give 8 steps.
        const u32 steps = (triangles - target) / 2;
        const u32 left = u32(out.size() / 3);
        EXPECT_LE(left, triangles);
        if (m.manifold) {
            // The bounds are written as sums because subtracting the steps from an unsigned count
            // could wrap below zero.
            EXPECT_GE(left + 4 * steps, triangles) << "a step takes at most the four triangles of a seam";
            // Locks can leave too few edges to collapse, so this bound is checked only without
            // them.
            if (o.locked.empty()) {
                EXPECT_LE(left + steps, triangles) << "each step takes a triangle";
            }
        }
        // The result is not examined; the call only has to finish without an assertion, at limits
        // from 0 to 0.99.
        ToError(m, float(rng() % 100) / 100, o);
    }
}

}  // namespace
