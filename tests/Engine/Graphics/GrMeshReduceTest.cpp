/*
 * Checks the records that MeshReduce::Build makes from an index list, a vertex buffer and weld
 * adjacency. Reducer runs the two builds in the order they need, adjacency first, and the helpers
 * turn linked records into plain vectors that can be compared. The tests hold these against a
 * reference file, two hand-worked triangles and seeded grids with a split column, then drive
 * locking, record reuse and fatal misuse. One rule recurs: Output gives back the input indices in
 * order, less triangles with a repeated corner.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <utility>
#include <vector>

#include "Engine/Graphics/GrMeshAdj.h"
#include "Engine/Graphics/GrMeshReduce.h"
#include "tests/Engine/Graphics/GrMeshTestUtil.h"

namespace {

using grmesh_test::kStride;
using grmesh_test::LoadOracle;
using grmesh_test::OracleCase;
using grmesh_test::kTexOffset;
using grmesh_test::Mesh;
using grmesh_test::Values;

constexpr u32 kFormatTex = GR_FVF_POSITION | GR_FVF_TEX0;
constexpr u32 kFormatPlain = GR_FVF_POSITION | GR_FVF_MATRIX_INDEX | GR_FVF_COLOR;

// Builds adjacency and records for one mesh. Tests pass a temporary mesh, as in Reducer
// r(TwoTriangles()), so nothing read later through mr may point back into the mesh's arrays. adj
// is declared first and so is destroyed after mr.
struct Reducer {
    MeshReduceAdjacency adj;
    MeshReduce mr;
    Reducer(const Mesh& m, u32 format = kFormatTex, float boundary = 100.0f, float seam = 100.0f) {
        grmesh_test::Build(m, 0.1f, &adj);
        mr.Build(u32(m.indices.size()), m.indices.data(), m.VertexCount(), m.data.data(), format,
                 kStride, kTexOffset, adj, boundary, seam);
    }
};

// Pairs of edge key and flags, sorted so that a comparison does not depend on the order of the
// edge table. A key holds the smaller vertex index in the high 16 bits and the larger in the low
// 16: edge 1-2 is 0x10002.
std::vector<std::pair<u32, u32>> EdgeFlags(const MeshReduce& mr) {
    std::vector<std::pair<u32, u32>> out;
    for (MeshReduceEdge* e : mr.Edges())
        out.emplace_back(e->key, e->flags);
    std::sort(out.begin(), out.end());
    return out;
}

u32 Count(const MeshReduceOrder<MeshReduceFace>& t) {
    u32 n = 0;
    for (MeshReduceFace* f : t) {
        (void)f;
        ++n;
    }
    return n;
}

// Walks a circular list from head through the link member L, so one walk serves face uses,
// half-edges and vertex uses. A null head gives an empty vector. The walk ends only on meeting
// head again; the check of prev at each step reports a link that does not lead back.
template <class T, MeshReduceRingLink<T> T::*L>
std::vector<T*> Ring(T* head) {
    std::vector<T*> out;
    if (head) {
        T* n = head;
        do {
            out.push_back(n);
            EXPECT_EQ(((n->*L).next->*L).prev, n);
            n = (n->*L).next;
        } while (n != head);
    }
    return out;
}

std::vector<u16> Output(const MeshReduce& mr) {
    TArray<u16> out;
    mr.Output(&out);
    return Values(out);
}

// The tolerance is 1e-5 of the largest wanted value in the group, not of each value, because small
// entries may be what is left after large ones cancel. If the wanted values are all 0, the result
// must be exactly 0.
void ExpectClose(const float* got, const double* want, u32 n, const char* what, u32 vertex) {
    double scale = 0;
    for (u32 i = 0; i < n; ++i)
        scale = std::max(scale, std::fabs(want[i]));
    for (u32 i = 0; i < n; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-5 * scale) << what << " " << i << " of vertex " << vertex;
}

// Edges, flags, faces, quadrics and accumulators against the float64 reference.
TEST(MeshReduceBuild, AgreesWithReference) {
    const auto cases = LoadOracle();
    // LoadOracle returns an empty list when the file cannot be read, and the loop below would then
    // pass without checking anything.
    ASSERT_EQ(cases.size(), 4u);
    for (const OracleCase& c : cases) {
        SCOPED_TRACE(c.vertexCount);
        MeshReduceAdjacency adj;
        MeshReduceAdjBuild(c.stride, c.vertexCount, c.vertices.data(), c.indexCount,
                           c.indices.data(), c.tolerance, &adj);
        MeshReduce mr;
        mr.Build(c.indexCount, c.indices.data(), c.vertexCount, c.vertices.data(), c.format,
                 c.stride, c.texOffset, adj, c.boundary, c.seam);
        EXPECT_EQ(EdgeFlags(mr), c.edges);
        EXPECT_EQ(Count(mr.Faces()), c.faces);
        for (u32 v = 0; v < c.vertexCount; ++v) {
            const MeshReduceVertex* rv = mr.Vertex(v);
            // Each vertex has 15 reference values: 0 to 9 the quadric, 10 its weight, 11 to 14 the
            // accumulator.
            const double* want = &c.expected[size_t(v) * 15];
            ExpectClose(rv->quadric.q, want, 10, "quadric", v);
            EXPECT_NEAR(rv->quadric.w, want[10], 1e-5 * want[10]) << v;
            // Reads four consecutive floats from w on, so the accumulator's fields must stay
            // adjacent and in the reference's order.
            ExpectClose(&rv->accum.w, want + 11, 4, "accumulator", v);
        }
    }
}

// A 2 by 2 square in the plane z = 0, cut along the diagonal 1-2. Both triangles wind the same way
// and have area 2; the diagonal is the one edge they share.
Mesh TwoTriangles() {
    Mesh m;
    m.Add({0, 0, 0}, {0, 0});
    m.Add({2, 0, 0}, {1, 0});
    m.Add({0, 2, 0}, {0, 1});
    m.Add({2, 2, 0}, {1, 1});
    m.indices = {0, 1, 2, 2, 1, 3};
    return m;
}

TEST(MeshReduceBuild, TwoTrianglesShareOneUnflaggedEdge) {
    Reducer r(TwoTriangles());
    EXPECT_EQ(EdgeFlags(r.mr), (std::vector<std::pair<u32, u32>>{
                                   {0x00001, 2}, {0x00002, 2}, {0x10002, 0}, {0x10003, 2}, {0x20003, 2}}));
    EXPECT_EQ(Count(r.mr.Faces()), 2u);
    // The face planes are z = 0 (area 2 each); the constraint planes stand upright and add no z².
    const float zz[4] = {2, 4, 4, 2};
    // Corners 0 and 3 belong to one triangle and get its area, 2; corners 1 and 2 belong to both
    // and get 2 + 2 = 4.
    for (u32 v = 0; v < 4; ++v) {
        EXPECT_NEAR(r.mr.Vertex(v)->quadric.q[7], zz[v], 0.01f * zz[v]) << v;  // table root
        // A vertex of two open sides carries two upright planes of weight 100 each.
        EXPECT_NEAR(r.mr.Vertex(v)->quadric.q[0] + r.mr.Vertex(v)->quadric.q[4], 2 * 100 * 2.0f, 4.0f)
            << v;
    }
    EXPECT_EQ(Output(r.mr), (std::vector<u16>{0, 1, 2, 2, 1, 3}));
}

// Corners 1, 2, 0 are the cycle 0, 1, 2 started one later, so both triangles map to one face. Its
// ring keeps a use for each in index order, and Output still lists both with their own first
// corners.
TEST(MeshReduceBuild, RotatedRepeatIsOneFaceWithTwoUses) {
    Mesh m = TwoTriangles();
    m.indices = {0, 1, 2, 1, 2, 0};
    Reducer r(m);
    ASSERT_EQ(Count(r.mr.Faces()), 1u);
    MeshReduceFace* face = r.mr.Faces().Head();
    const auto uses = Ring<MeshReduceFaceUse, &MeshReduceFaceUse::link>(face->ring);
    ASSERT_EQ(uses.size(), 2u);
    EXPECT_EQ(uses[0], r.mr.FaceUse(0));
    EXPECT_EQ(uses[1], r.mr.FaceUse(1));
    for (MeshReduceEdge* e : r.mr.Edges())
        EXPECT_EQ((Ring<MeshReduceHalfEdge, &MeshReduceHalfEdge::link>(e->ring).size()), 2u);
    EXPECT_EQ(Output(r.mr), m.indices);
}

// A triangle with a repeated corner draws nothing: no records, no output.
TEST(MeshReduceBuild, RepeatedCornerTakesNoPart) {
    Mesh m = TwoTriangles();
    // Triangle 1 is 3, 3, 1. It keeps its place in the numbering, so FaceUse(1) exists with a null
    // face and the next triangle's number does not move.
    m.indices = {0, 1, 2, 3, 3, 1, 2, 1, 3};
    Reducer r(m);
    EXPECT_EQ(EdgeFlags(r.mr).size(), 5u);
    EXPECT_EQ(Count(r.mr.Faces()), 2u);
    EXPECT_EQ(r.mr.FaceUse(1)->face, nullptr);
    EXPECT_NEAR(r.mr.Vertex(3)->quadric.q[7], 2.0f, 0.02f);
    EXPECT_EQ(Output(r.mr), (std::vector<u16>{0, 1, 2, 2, 1, 3}));
}

// Texture off: accumulators zero even across weld groups and seams.
TEST(MeshReduceBuild, WithoutTextureEveryAccumulatorIsZero) {
    std::mt19937 rng(5);
    const Mesh m = grmesh_test::SeamGrid(rng, 4, 3);
    Reducer r(m, kFormatPlain);
    EXPECT_FALSE(r.mr.TexOn());
    for (u32 v = 0; v < m.VertexCount(); ++v) {
        const MeshReduceTexAccum& a = r.mr.Vertex(v)->accum;
        EXPECT_TRUE(a.w == 0 && a.su == 0 && a.sv == 0 && a.s2 == 0) << v;
        EXPECT_GT(r.mr.Vertex(v)->quadric.w, 0.0f);
    }
}

// The rings tie every record to its owner on seeded grids with seams.
TEST(MeshReduceBuild, RingsAreConsistent) {
    for (u32 seed = 1; seed <= 10; ++seed) {
        std::mt19937 rng(seed);
        const Mesh m = grmesh_test::SeamGrid(rng, 2 + seed % 4, 2 + seed % 3);
        Reducer r(m);
        u32 vertexUses = 0, halfEdges = 0;
        for (u32 v = 0; v < m.VertexCount(); ++v) {
            MeshReduceVertex* rv = r.mr.Vertex(v);
            for (MeshReduceVertexUse* u : Ring<MeshReduceVertexUse, &MeshReduceVertexUse::link>(rv->ring)) {
                EXPECT_EQ(u->vertex, rv);
                EXPECT_TRUE(u->half->use[0] == u || u->half->use[1] == u);
                ++vertexUses;
            }
        }
        for (MeshReduceEdge* e : r.mr.Edges()) {
            for (MeshReduceHalfEdge* h : Ring<MeshReduceHalfEdge, &MeshReduceHalfEdge::link>(e->ring)) {
                EXPECT_EQ(h->edge, e);
                const u32 a = h->use[0]->vertex->index, b = h->use[1]->vertex->index;
                EXPECT_EQ(e->key, (std::min(a, b) << 16) | std::max(a, b));
                ++halfEdges;
            }
            // Seam edges are exactly the edges whose vertices are both on the split column.
            const MeshReduceVertex* a = r.mr.Vertex(e->key >> 16);
            const MeshReduceVertex* b = r.mr.Vertex(e->key & 0xFFFF);
            EXPECT_EQ((e->flags & MESH_REDUCE_SEAM) != 0, a->group != nullptr && b->group != nullptr);
        }
        for (u32 t = 0; t < r.mr.FaceUseCount(); ++t) {
            const MeshReduceFaceUse* fu = r.mr.FaceUse(t);
            // Half-edge k runs from corner k to corner k + 1, wrapping from 2 to 0, so the three
            // close the triangle.
            for (u32 k = 0; k < 3; ++k) {
                EXPECT_EQ(fu->half[k]->faceUse, fu);
                EXPECT_EQ(fu->half[k]->use[0]->vertex->index, m.indices[3 * t + k]);
                EXPECT_EQ(fu->half[k]->use[1]->vertex, fu->half[(k + 1) % 3]->use[0]->vertex);
            }
        }
        EXPECT_EQ(vertexUses, 2 * m.indices.size());
        EXPECT_EQ(halfEdges, m.indices.size());
        EXPECT_EQ(Output(r.mr), m.indices);
    }
}

// One coordinate accumulated under several weights: the mean square is 0 up
// to rounding, which may fall below 0; the error stays a small number.
TEST(MeshReduceTexAccum, ErrorAtTheMeanStaysSmall) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> coord(-3, 3), weight(0.01f, 50);
    for (int i = 0; i < 2000; ++i) {
        const float u = coord(rng), v = coord(rng);
        MeshReduceTexAccum t = MeshReduceTexAccum::FromCoord(u, v, weight(rng));
        t.Add(MeshReduceTexAccum::FromCoord(u, v, weight(rng)));
        t.Add(MeshReduceTexAccum::FromCoord(u, v, weight(rng)));
        const float e = t.Error(u, v);
        // A NaN fails e >= 0, so the square root of a slightly negative mean square is caught here
        // too.
        ASSERT_TRUE(e >= 0 && e < 1.0f) << u << "," << v << ": " << e;
    }
    // Away from the mean: sqrt(sqrt(ms) W sqrt(2) / (2 pi)) with ms the mean square distance.
    MeshReduceTexAccum t = MeshReduceTexAccum::FromCoord(0, 0, 1);
    // Two points of weight 1 at distances 0 and 2 give ms = (0 + 4) / 2 = 2 and W = 2, so the
    // error is sqrt(4 / (2 pi)), about 0.798.
    t.Add(MeshReduceTexAccum::FromCoord(2, 0, 1));
    EXPECT_NEAR(t.Error(0, 0), std::sqrt(std::sqrt(2.0) * 2 * 1.4142135 * 0.15915494), 0.01);
}

// Copies move together, so locking one copy locks them all.
TEST(MeshReduceBuild, LockHoldsTheWholeWeldGroup) {
    std::mt19937 rng(8);
    const Mesh m = grmesh_test::SeamGrid(rng, 3, 3);
    Reducer r(m);
    const auto groups = grmesh_test::Groups(r.adj);
    ASSERT_FALSE(groups.empty());
    // One member of the first group, and vertex 0. The loop below expects no other locks, so
    // vertex 0 must have no copies outside that group; another seed or grid size may change that.
    const std::vector<u16> lock = {groups[0][0], 0};
    r.mr.Lock(2, lock.data());
    for (u32 v = 0; v < m.VertexCount(); ++v) {
        const bool want = v == 0 || std::find(groups[0].begin(), groups[0].end(), v) != groups[0].end();
        EXPECT_EQ(r.mr.Vertex(v)->locked, want ? 1u : 0u) << v;
    }
}

TEST(MeshReduceBuild, EdgesAndFacesAreRecycledLastFreedFirst) {
    Mesh m = TwoTriangles();
    m.indices.insert(m.indices.end(), {0, 0, 0});  // room for three more edges and a face
    Reducer r(m);
    MeshReduce& mr = r.mr;
    MeshReduceEdge* spare1 = mr.GetEdge(mr.Vertex(0), mr.Vertex(3), 0);
    MeshReduceEdge* spare2 = mr.GetEdge(mr.Vertex(3), mr.Vertex(0), 0);
    EXPECT_EQ(spare1, spare2);
    EXPECT_EQ(mr.FindEdge(3, 0), spare1);
    MeshReduceEdge* other = mr.GetEdge(mr.Vertex(1), mr.Vertex(1), MESH_REDUCE_SEAM);
    // Freed records form a stack: spare1 goes in first and other second, so the next new edge
    // reuses other and the one after it reuses spare1.
    mr.FreeEdge(spare1);
    mr.FreeEdge(other);
    EXPECT_EQ(mr.FindEdge(0, 3), nullptr);
    EXPECT_EQ(mr.GetEdge(mr.Vertex(2), mr.Vertex(2), 0), other);
    EXPECT_EQ(mr.GetEdge(mr.Vertex(0), mr.Vertex(3), 0), spare1);
    EXPECT_EQ(spare1->flags, 0u);
    MeshReduceFace* f = mr.GetFace(mr.Vertex(0), mr.Vertex(1), mr.Vertex(3));
    EXPECT_EQ(mr.GetFace(mr.Vertex(3), mr.Vertex(0), mr.Vertex(1)), f);
    mr.FreeFace(f);
    EXPECT_EQ(mr.GetFace(mr.Vertex(0), mr.Vertex(2), mr.Vertex(3)), f);

    TArray<u16> out;
    out.Push(9);
    mr.Output(&out);
    EXPECT_EQ(Values(out), (std::vector<u16>{9, 0, 1, 2, 2, 1, 3}));
    mr.Lock(2, std::vector<u16>{3, 1}.data());
    EXPECT_EQ(mr.Vertex(1)->locked + mr.Vertex(3)->locked, 2u);
    EXPECT_EQ(mr.Vertex(0)->locked + mr.Vertex(2)->locked, 0u);
    mr.Clear();
    EXPECT_EQ(mr.VertexCount(), 0u);
    EXPECT_TRUE(mr.Edges().IsEmpty());
}

// Model data may hold any float: records build without undefined behaviour.
TEST(MeshReduceBuild, ExtremeCoordinatesBuild) {
    const float nan = std::nanf("");
    Mesh m;
    for (Vec3 p : {Vec3{nan, 0, 0}, Vec3{1e30f, 0, 0}, Vec3{1e30f, 0, 0}, Vec3{-1e30f, 1e30f, 5},
                   Vec3{nan, nan, nan}, Vec3{0, 0, 0}, Vec3{0, 0, 0}, Vec3{0.01f, 0, 0}})
        m.Add(p, {nan, 1e30f});
    // Some corners coincide in position, but no triangle repeats an index, so none is dropped and
    // Output returns the whole list.
    m.indices = {0, 1, 2, 3, 4, 5, 5, 6, 7, 1, 3, 6};
    for (float tolerance : {0.1f, 0.0f}) {
        MeshReduceAdjacency adj;
        grmesh_test::Build(m, tolerance, &adj);
        MeshReduce mr;
        mr.Build(u32(m.indices.size()), m.indices.data(), m.VertexCount(), m.data.data(), kFormatTex,
                 kStride, kTexOffset, adj, 100, 100);
        EXPECT_EQ(Output(mr), m.indices);
    }
}

// Builds records from an index list and weld groups that may contradict the mesh. Groups use the
// adjacency's flat form, a count followed by that number of vertices; an empty list keeps the
// groups found by the adjacency build.
void BuildWith(const Mesh& m, const std::vector<u16>& indices, const std::vector<u16>& groups) {
    MeshReduceAdjacency adj;
    grmesh_test::Build(m, 0.1f, &adj);
    if (!groups.empty()) {
        adj.weldGroups.SetCount(0);
        for (u16 g : groups)
            adj.weldGroups.Push(g);
    }
    MeshReduce mr;
    mr.Build(u32(indices.size()), indices.data(), m.VertexCount(), m.data.data(), kFormatTex,
             kStride, kTexOffset, adj, 100, 100);
}

// EXPECT_DEATH runs its statement in a child process, so the fatal stop ends the child and the
// test goes on. Valid vertices are 0 to 3: index 4 is refused in Lock, in a weld group and in the
// index list.
TEST(MeshReduceBuildDeathTest, MisuseIsFatal) {
    const Mesh m = TwoTriangles();
    const u16 outOfRange = 4;
    EXPECT_DEATH(Reducer(m).mr.Lock(1, &outOfRange), "");
    EXPECT_DEATH(
        {
            Reducer r(m);
            r.mr.FreeEdge(r.mr.FindEdge(1, 2));  // still used by two triangles
        },
        "");
    EXPECT_DEATH(
        {
            Reducer r(m);
            r.mr.FreeFace(r.mr.Faces().Head());
        },
        "");
    // Groups {0, 1} and {1, 2}: vertex 1 is in both.
    EXPECT_DEATH(BuildWith(m, m.indices, {2, 0, 1, 2, 1, 2}), "two weld groups");
    EXPECT_DEATH(BuildWith(m, m.indices, {2, 0, 4}), "");
    EXPECT_DEATH(BuildWith(m, {0, 1, 2, 2, 1, 4}, {}), "");
}

}  // namespace
