/*
 * Checks the tables that tell which triangles of a mesh touch. Build fills a MeshReduceAdjacency:
 * slot 3 * t + k stands for the side from corner k of triangle t to its next corner, and holds the
 * triangle with the reversed side or -1, once by vertex index and once by welded position.
 * weldGroups is a flat run of groups, each a count followed by its vertices with the
 * representative last. The result is 1 when a directed side occurs twice and 0 otherwise. Small
 * meshes pin these layouts by hand, and the last test recomputes them by brute force.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "Engine/Graphics/GrMeshAdj.h"
#include "tests/Engine/Graphics/GrMeshTestUtil.h"

namespace {

using grmesh_test::Build;
using grmesh_test::Groups;
using grmesh_test::Mesh;
using grmesh_test::Values;

TEST(MeshReduceAdj, TwoTrianglesSharingASide) {
    Mesh m;
    m.Add({0, 0, 0});
    m.Add({1, 0, 0});
    m.Add({0, 1, 0});
    m.Add({1, 1, 0});
    // Side 1 to 2 is slot 1 and its reverse, 2 to 1, is slot 3, so slot 1 names triangle 1 and
    // slot 3 names triangle 0. The other four sides have no partner.
    m.indices = {0, 1, 2, 2, 1, 3};
    MeshReduceAdjacency adj;
    EXPECT_EQ(Build(m, 0.1f, &adj), 0u);
    const std::vector<i32> want = {-1, 1, -1, 0, -1, -1};
    EXPECT_EQ(Values(adj.indexNeighbours), want);
    EXPECT_EQ(Values(adj.positionNeighbours), want);
    EXPECT_EQ(adj.weldGroups.Count(), 0u);
}

TEST(MeshReduceAdj, SeamLinksByPositionOnly) {
    Mesh m;
    m.Add({0, 0, 0});
    m.Add({1, 0, 0});
    m.Add({0, 1, 0});
    m.Add({0, 1, 0});  // 3 at 2
    m.Add({1, 0, 0});  // 4 at 1
    m.Add({1, 1, 0});
    // The second triangle starts with side 3 to 4, which lies on 2 to 1 but shares no index with
    // it. By position it gives the same links as the mesh above; by index it gives none.
    m.indices = {0, 1, 2, 3, 4, 5};
    MeshReduceAdjacency adj;
    EXPECT_EQ(Build(m, 0.1f, &adj), 0u);
    EXPECT_EQ(Values(adj.indexNeighbours), std::vector<i32>(6, -1));
    EXPECT_EQ(Values(adj.positionNeighbours), (std::vector<i32>{-1, 1, -1, 0, -1, -1}));
    EXPECT_EQ(Values(adj.weldGroups), (std::vector<u16>{2, 4, 1, 2, 3, 2}));
}

TEST(MeshReduceAdj, DoubledTriangleIsReported) {
    Mesh m;
    m.Add({0, 0, 0});
    m.Add({1, 0, 0});
    m.Add({0, 1, 0});
    // Both copies run the same way round, so no side meets its reverse and the slots stay -1. The
    // repeated direction is what makes the result 1.
    m.indices = {0, 1, 2, 0, 1, 2};
    MeshReduceAdjacency adj;
    EXPECT_EQ(Build(m, 0.1f, &adj), 1u);
    EXPECT_EQ(Values(adj.positionNeighbours), std::vector<i32>(6, -1));
    EXPECT_EQ(Values(adj.indexNeighbours), std::vector<i32>(6, -1));
}

// Vertex 0 is the representative, vertex 1 probes against it, vertex 2 lies far away.
TEST(MeshReduceAdj, WeldToleranceAndCells) {
    const float justBeyond = std::nextafter(0.5f, 1.0f);
    // Welding is not symmetric. In the 4.9 and 5.1 rows the points lie 0.2 apart, well inside the
    // tolerance, yet a cell boundary falls between them: a probe finds a representative in the
    // cell above its own but does not look in the one below. Vertex order therefore decides the
    // outcome.
    struct Case {
        const char* what;
        float tolerance;
        Vec3 rep, probe;
        bool welded;
    } cases[] = {
        {"exactly at the tolerance", 0.5f, {0, 0, 0}, {0.5f, 0, 0}, true},
        {"just beyond it", 0.5f, {0, 0, 0}, {justBeyond, 0, 0}, false},
        {"diagonal inside", 0.5f, {1, 1, 1}, {1.25f, 1.25f, 1.25f}, true},
        {"the cell above the representative's", 0.5f, {4.9f, 0, 0}, {5.1f, 0, 0}, false},
        {"the cell below probes upwards", 0.5f, {5.1f, 0, 0}, {4.9f, 0, 0}, true},
        {"negative sums, the cell below probes upwards", 0.5f, {-4.9f, 0, 0}, {-5.1f, 0, 0}, true},
        {"negative sums, the cell above", 0.5f, {-5.1f, 0, 0}, {-4.9f, 0, 0}, false},
        {"zero tolerance, same point", 0.0f, {3, 2, 1}, {3, 2, 1}, true},
        {"zero tolerance, apart", 0.0f, {3, 2, 1}, {3, 2, std::nextafter(1.0f, 2.0f)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mesh m;
        m.Add(c.rep);
        m.Add(c.probe);
        m.Add({100, 100, 100});
        m.indices = {0, 1, 2};
        MeshReduceAdjacency adj;
        Build(m, c.tolerance, &adj);
        // Reads as a group of 2: vertex 1, then its representative 0.
        const std::vector<u16> want = c.welded ? std::vector<u16>{2, 1, 0} : std::vector<u16>{};
        EXPECT_EQ(Values(adj.weldGroups), want);
    }
}

// Two representatives under one key are both within the tolerance of a later
// vertex: it joins the one made first, even when the other lies nearer and
// shares its x range.
TEST(MeshReduceAdj, WeldJoinsTheEarliestRepresentativeOfAKey) {
    for (bool nearerFirst : {false, true}) {
        SCOPED_TRACE(nearerFirst);
        // These two are about 0.105 apart, so at a tolerance of 0.1 both become representatives.
        // The third vertex is about 0.055 from far and 0.051 from near, so choosing the nearest
        // would give a different answer in one of the two orders.
        const Vec3 far{0.95f, 0.0f, 0.0f}, near{1.04f, -0.05f, -0.02f};
        Mesh m;
        m.Add(nearerFirst ? near : far);
        m.Add(nearerFirst ? far : near);
        m.Add({1.0f, -0.02f, -0.01f});
        m.Add({100, 100, 100});
        m.indices = {0, 1, 3, 1, 2, 3};
        MeshReduceAdjacency adj;
        Build(m, 0.1f, &adj);
        EXPECT_EQ(Values(adj.weldGroups), (std::vector<u16>{2, 2, 0}));
    }
}

TEST(MeshReduceAdj, WeldCellSaturates) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Keys are clamped to this size, which leaves room to add one to a key without overflowing an
    // i32. Inside the range the quotient is cut towards zero, so -7.9 gives -7 and both 0.5 and
    // -0.5 give 0; a NaN quotient, such as 0 / 0, gives the lower limit.
    const i32 top = 1 << 30;
    struct Case {
        float sum, cell;
        i32 key;
    } cases[] = {
        {7.9f, 1.0f, 7},     {-7.9f, 1.0f, -7}, {0.5f, 1.0f, 0},    {-0.5f, 1.0f, 0},
        {1e30f, 1.0f, top},  {-1e30f, 1.0f, -top}, {inf, 1.0f, top}, {-inf, 1.0f, -top},
        {1.0f, 0.0f, top},   {-1.0f, 0.0f, -top}, {0.0f, 0.0f, -top}, {nan, 1.0f, -top},
        {1.0f, nan, -top},   {3e9f, 1.0f, top},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeshReduceWeldCell(c.sum, c.cell), c.key) << c.sum << " / " << c.cell;
}

// Model data may hold any float: welding must stay defined and repeatable.
TEST(MeshReduceAdj, ExtremeCoordinatesWeldTheSameEveryRun) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Mesh m;
    m.Add({nan, 0, 0});
    m.Add({1e30f, 0, 0});
    m.Add({1e30f, 0, 0});
    m.Add({-1e30f, 1e30f, 5});
    m.Add({nan, nan, nan});
    m.Add({0, 0, 0});
    m.Add({0, 0, 0});
    m.Add({0.01f, 0, 0});
    m.indices = {0, 1, 2, 3, 4, 5, 5, 6, 7, 1, 3, 6};
    // The square of 1e20 is beyond the range of a float, so this tolerance also tries an
    // overflowing limit.
    for (float tolerance : {0.1f, 0.0f, 1e20f}) {
        SCOPED_TRACE(tolerance);
        MeshReduceAdjacency first, again;
        const u32 r1 = Build(m, tolerance, &first);
        const u32 r2 = Build(m, tolerance, &again);
        EXPECT_EQ(r1, r2);
        EXPECT_EQ(Values(first.weldGroups), Values(again.weldGroups));
        EXPECT_EQ(Values(first.positionNeighbours), Values(again.positionNeighbours));
        for (const auto& g : Groups(first))
            for (u16 v : g)
                EXPECT_TRUE(v != 0 && v != 4) << "a NaN position never welds";
    }
    MeshReduceAdjacency adj;
    Build(m, 0.1f, &adj);
    // Vertex 2 joins 1, the same point at 1e30, and 7 and 6 join 5. Vertex 7 is only 0.01 from it.
    EXPECT_EQ(Values(adj.weldGroups), (std::vector<u16>{2, 2, 1, 3, 7, 6, 5}));
    // At zero tolerance vertex 7 drops out. The same adj is filled again, so a build has to
    // replace the earlier contents and not append to them.
    Build(m, 0.0f, &adj);
    EXPECT_EQ(Values(adj.weldGroups), (std::vector<u16>{2, 2, 1, 2, 6, 5}));
}

TEST(MeshReduceAdjDeathTest, BadArgumentsAreFatal) {
    Mesh m;
    m.Add({0, 0, 0});
    m.Add({1, 0, 0});
    m.Add({0, 1, 0});
    // The out-of-range index 3 matters only to the last check; the others pass good and spoil one
    // argument each.
    m.indices = {0, 1, 2, 0, 1, 3};
    MeshReduceAdjacency adj;
    const u16 good[3] = {0, 1, 2};
    // In order: a stride too short for three floats, an index count that is not a multiple of
    // three, no vertices, no indices and no output.
    EXPECT_DEATH(MeshReduceAdjBuild(8, 3, m.data.data(), 3, good, 0.1f, &adj), "");
    EXPECT_DEATH(MeshReduceAdjBuild(12, 3, m.data.data(), 4, good, 0.1f, &adj), "");
    EXPECT_DEATH(MeshReduceAdjBuild(12, 0, m.data.data(), 3, good, 0.1f, &adj), "");
    EXPECT_DEATH(MeshReduceAdjBuild(12, 3, m.data.data(), 0, good, 0.1f, &adj), "");
    EXPECT_DEATH(MeshReduceAdjBuild(12, 3, m.data.data(), 3, good, 0.1f, nullptr), "");
    EXPECT_DEATH(Build(m, 0.1f, &adj), "");  // index 3 of 3 vertices
}

// Brute-force checks on seeded grids with split seams and on noisy soups.
TEST(MeshReduceAdj, RandomMeshesAgreeWithBruteForce) {
    const float tolerance = 0.1f;
    for (u32 seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const Mesh m = seed % 2 ? grmesh_test::SeamGrid(rng, 3 + seed % 5, 2 + seed % 4)
                                : grmesh_test::Soup(rng, 6 + seed % 7, 20 + seed);
        MeshReduceAdjacency adj;
        const u32 result = Build(m, tolerance, &adj);
        const u32 nv = m.VertexCount();

        // Every vertex in at most one group, within the tolerance of the representative (last).
        std::vector<u32> rep(nv);
        // A vertex outside the groups represents itself, so comparing representatives also works
        // for vertices that did not weld.
        for (u32 v = 0; v < nv; ++v)
            rep[v] = v;
        std::vector<int> seen(nv, 0);
        for (const auto& g : Groups(adj)) {
            // A vertex that welded to nothing is not listed, so a group has at least two members.
            ASSERT_GE(g.size(), 2u);
            for (u16 v : g) {
                ASSERT_LT(v, nv);
                EXPECT_EQ(seen[v]++, 0);
                rep[v] = g.back();
                const Vec3 a = m.Pos(v), b = m.Pos(g.back());
                const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
                EXPECT_LE(dx * dx + dy * dy + dz * dz, tolerance * tolerance);
            }
        }

        if (m.manifold) {
            EXPECT_FALSE(Groups(adj).empty()) << "the split column welds";
        }
        const u32 nt = u32(m.indices.size() / 3);
        // Gives the start of side k for end 0 and its far corner for end 1. The remainder closes
        // the triangle: side 2 runs from corner 2 to corner 0.
        auto side = [&](u32 t, u32 k, u32 end) { return m.indices[3 * t + (k + end) % 3]; };
        bool doubled = false;
        for (u32 t = 0; t < nt; ++t) {
            for (u32 k = 0; k < 3; ++k) {
                const u16 a = side(t, k, 0), b = side(t, k, 1);
                i32 byIndex = -1, byPos = -1;
                // Triangles are tried in ascending order and the first match is kept, so the
                // expected neighbour is the lowest-numbered one. A side whose two ends weld
                // together is its own reverse, so the scan may name t itself.
                for (u32 u = 0; u < nt && (byIndex < 0 || byPos < 0); ++u) {
                    for (u32 j = 0; j < 3; ++j) {
                        const u16 x = side(u, j, 0), y = side(u, j, 1);
                        if (byIndex < 0 && x == b && y == a)
                            byIndex = i32(u);
                        if (byPos < 0 && rep[x] == rep[b] && rep[y] == rep[a])
                            byPos = i32(u);
                        // Only sides before this one are compared, as otherwise each side would
                        // match itself.
                        if ((u < t || (u == t && j < k)) && rep[x] == rep[a] && rep[y] == rep[b])
                            doubled = true;
                    }
                }
                EXPECT_EQ(adj.indexNeighbours[3 * t + k], byIndex) << t << "/" << k;
                EXPECT_EQ(adj.positionNeighbours[3 * t + k], byPos) << t << "/" << k;
                // Symmetry: the neighbour has the reversed side and points back when that
                // side is its first one facing us.
                if (m.manifold && byPos >= 0) {
                    // Limited to manifold meshes because in a soup several sides may face the same
                    // one, and the first match need not point back.
                    for (u32 j = 0; j < 3; ++j) {
                        const u32 u = u32(byPos);
                        if (rep[side(u, j, 0)] == rep[b] && rep[side(u, j, 1)] == rep[a]) {
                            EXPECT_EQ(adj.positionNeighbours[3 * u + j], i32(t));
                        }
                    }
                }
            }
        }
        EXPECT_EQ(result, doubled ? 1u : 0u);
    }
}

}  // namespace
