/*
 * Turns an indexed triangle list into linked records of vertices, edges, faces and their uses,
 * gives each vertex an error quadric and texture accumulator, and writes the surviving triangles
 * back as indices. Build fills an empty object, Lock and Output work on what it made, and Clear
 * empties it for the next mesh. Hash tables find edges and faces by vertex indices, while order
 * lists keep them in creation order. Records point at one another inside arrays, so those arrays
 * must not be regrown while a mesh is loaded. The caller's vertex data is pointed at, not copied,
 * and must outlive its use by TexCoord.
 */
#include "Engine/Graphics/GrMeshReduce.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include "Base/rtl/Mem.h"
#include "Engine/Graphics/GrMeshAdj.h"
#include "Engine/Graphics/GrMeshVec.h"
#include "Engine/Model/MdlGeom.h"

using namespace grmesh;

namespace {

float Area(const Vec3& a, const Vec3& b, const Vec3& c) {
    return MdlTriangleArea(&a.x, &b.x, &c.x);
}

// Indices 7, 2 and 5 give key0 0x00070002 and key1 0x500, hence 0x0007000200000500. The low byte
// of key1 is zero, so a face key cannot equal the table's all-ones empty mark.
u64 FaceTableKey(u32 key0, u32 key1) {
    return (u64(key0) << 32) | key1;
}

// Sorting the ends gives both directions of a side one key: (5, 3) and (3, 5) both give
// 0x00030005. Indices must fit in 16 bits or the halves would overlap.
u32 EdgeKey(u32 a, u32 b) {
    return a < b ? (a << 16) | b : (b << 16) | a;
}

// Room for `more` records beyond what the storage holds; once reserved the
// records are referenced by address, so later growth must not move them.
template <class T>
void ReserveMore(TArray<T>& a, u32 more) {
    // Summed in 64 bits so a large count cannot wrap before the range check.
    const u64 want = u64(a.Count()) + more;
    ASSERT(want <= 0xFFFFFFFFu);
    ASSERT_MSG(a.Count() == 0 || want <= a.Capacity(), "mesh reduction records would move");
    if (want > a.Capacity())
        a.SetCapacity(u32(want), a.Count());
}

template <class T>
T* AddFixed(TArray<T>& a) {
    ASSERT_MSG(a.Count() < a.Capacity(), "mesh reduction records would move");
    return a.Add();
}

}  // namespace

// Stores weight times the outer product of the plane with itself, so evaluating it at a point
// gives weight times squared distance for a unit normal. Plane z = 2 with weight 3 sets q[7] = 3,
// q[8] = -6, q[9] = 12; at z = 5 that is 75 - 60 + 12 = 27, and Error takes the root of 27 / 3 =
// 9.
MeshReduceQuadric MeshReduceQuadric::FromPlane(float a, float b, float c, float d, float weight) {
    MeshReduceQuadric r;
    const float p[10] = {a * a, a * b, a * c, a * d, b * b, b * c, b * d, c * c, c * d, d * d};
    for (int i = 0; i < 10; ++i)
        r.q[i] = p[i] * weight;
    r.w = weight;
    return r;
}

// Since w is left alone, the factor does not cancel in Error's division: scaling a lone quadric by
// 4 about doubles its error.
void MeshReduceQuadric::Scale(float s) {
    for (float& x : q)
        x *= s;
}

// These sums can be added across vertices and still yield the weighted mean squared distance.
// Coordinates (0, 0) and (1, 0) with weight 1 each sum to {2, 1, 0, 1}, and Error's mean square at
// (0, 0) is 1 / 2.
MeshReduceTexAccum MeshReduceTexAccum::FromCoord(float u, float v, float weight) {
    return {weight, weight * u, weight * v, weight * (u * u + v * v)};
}

// Reset(0) still gives each table 16 empty slots, so a lookup before the first Build ends at an
// empty slot instead of indexing an array with none.
MeshReduce::MeshReduce() {
    m_edgeTable.Reset(0);
    m_faceTable.Reset(0);
    m_queue.SetLinkOffset(offsetof(MeshReduceEdge, queueLink));
}

MeshReduce::~MeshReduce() {
    Clear();
}

// Reads the caller's buffer at each call through the vertex's index. The copy by memcpy allows a
// stride or offset that is not float-aligned.
Vec2 MeshReduce::TexCoord(const MeshReduceVertex* v) const {
    if (!m_texOn)
        return {0.0f, 0.0f};
    Vec2 t;
    std::memcpy(&t, m_vertexData + u64(m_stride) * v->index + m_texOffset, sizeof(t));
    return t;
}

// The steps depend on their order: face quadrics supply the weights for texture accumulators,
// constraint planes then add to the quadrics, and weld groups are summed last so that they include
// everything.
void MeshReduce::Build(u32 indexCount, const u16* indices, u32 vertexCount, const void* vertices,
                       u32 format, u32 stride, u32 texOffset, const MeshReduceAdjacency& adjacency,
                       float boundaryWeight, float seamWeight) {
    ASSERT(indexCount % 3 == 0);
    ASSERT(indexCount == 0 || indices != nullptr);
    ASSERT(vertexCount == 0 || vertices != nullptr);
    ASSERT(vertexCount <= 0x10000u);
    ASSERT(stride >= 12);
    // Both arrays hold one entry per triangle side; entry 3 * t + k belongs to the side from
    // corner k to the next corner of triangle t.
    ASSERT(adjacency.indexNeighbours.Count() == indexCount &&
           adjacency.positionNeighbours.Count() == indexCount);
    ASSERT(m_vertices.Count() == 0);

    // 1. The vertex data and where texture set 0 lies.
    m_vertexData = static_cast<const u8*>(vertices);
    m_stride = stride;
    m_texOn = (format & GR_FVF_TEX0) != 0;
    m_texOffset = texOffset;
    if (m_texOn)
        ASSERT(u64(texOffset) + 8 <= stride);

    // 2. Storage, reserved once.
    const u32 triangles = indexCount / 3;
    // Sized for the worst case in which no side is shared: two triangles with a common side use
    // only 5 of their 6 edge records. The free lists match the record arrays, so every record can
    // be freed at once.
    ReserveMore(m_edges, indexCount);
    ReserveMore(m_freeEdges, indexCount);
    ReserveMore(m_faces, triangles);
    ReserveMore(m_freeFaces, triangles);
    ReserveMore(m_halfEdges, indexCount);
    ReserveMore(m_faceUses, triangles);
    ASSERT(u64(indexCount) * 2 <= 0xFFFFFFFFu);
    ReserveMore(m_vertexUses, indexCount * 2);
    // Room for every record the storage can hold, so the tables never grow.
    m_edgeTable.Reset(m_edges.Capacity());
    m_faceTable.Reset(m_faces.Capacity());

    m_vertices.SetCount(vertexCount);
    for (u32 i = 0; i < vertexCount; ++i) {
        MeshReduceVertex& v = m_vertices[i];
        // Clear keeps the storage, so a record may still hold the previous mesh's lock, group and
        // ring.
        v = MeshReduceVertex{};
        v.index = i;
        std::memcpy(&v.pos, m_vertexData + u64(stride) * i, sizeof(v.pos));
    }

    // 3. Weld groups: a count, then that many members, repeated.
    const TArray<u16>& list = adjacency.weldGroups;
    // The list {2, 4, 7, 3, 1, 5, 6} yields groups {4, 7} and {1, 5, 6}, with `at` going from 0 to
    // 3 to 7.
    for (u32 at = 0; at < list.Count();) {
        const u32 count = list[at];
        ASSERT(u64(at) + 1 + count <= list.Count());
        // Header and members share one allocation, which Clear frees.
        auto* group = static_cast<MeshReduceWeldGroup*>(
            MEMALLOC(u32(sizeof(MeshReduceWeldGroup) + sizeof(u16) * u64(count)), 0));
        group->count = count;
        for (u32 k = 0; k < count; ++k) {
            const u16 member = list[at + 1 + k];
            ASSERT(member < vertexCount);
            ASSERT_MSG(m_vertices[member].group == nullptr, "vertex in two weld groups");
            group->Members()[k] = member;
            m_vertices[member].group = group;
        }
        m_groups.Push(group);
        at += 1 + count;
    }

    // 4. Topology, flags and face quadrics, triangle by triangle.
    for (u32 t = 0; t < triangles; ++t) {
        MeshReduceFaceUse* fu = AddFixed(m_faceUses);
        *fu = MeshReduceFaceUse{};
        MeshReduceVertex* v[3];
        for (u32 k = 0; k < 3; ++k) {
            const u16 i = indices[3 * t + k];
            ASSERT(i < vertexCount);
            v[k] = &m_vertices[i];
        }
        MeshReduceHalfEdge* half[3];
        MeshReduceVertexUse* uses[6];
        // Side k runs from corner k to corner (k + 1) % 3, so uses[2 * k] is corner k. Degenerate
        // triangles get their records too; skipping them would break the fixed positions Corner
        // computes from the triangle number.
        for (u32 k = 0; k < 3; ++k) {
            half[k] = AddFixed(m_halfEdges);
            *half[k] = MeshReduceHalfEdge{};
            half[k]->faceUse = fu;
            fu->half[k] = half[k];
            for (u32 j = 0; j < 2; ++j) {
                MeshReduceVertexUse* u = uses[2 * k + j] = AddFixed(m_vertexUses);
                *u = MeshReduceVertexUse{};
                u->vertex = v[(k + j) % 3];
                u->half = half[k];
                half[k]->use[j] = u;
            }
        }
        // A triangle with a repeated corner draws nothing: it stays unlinked and faceless.
        if (v[0] == v[1] || v[1] == v[2] || v[2] == v[0])
            continue;

        for (u32 k = 0; k < 3; ++k) {
            // A side shared by two triangles finds the same edge, so the flags below accumulate
            // from both.
            MeshReduceEdge* e = GetEdge(v[k], v[(k + 1) % 3], 0);
            const i32 p = adjacency.positionNeighbours[3 * t + k];
            if (p == -1)
                e->flags |= MESH_REDUCE_BOUNDARY;
            // Neighbours that differ by position and by index mean the triangles touch in space
            // without sharing vertices. With no neighbour of either kind both are -1, and the side
            // is only a boundary.
            if (p != adjacency.indexNeighbours[3 * t + k])
                e->flags |= MESH_REDUCE_SEAM;
            half[k]->edge = e;
        }
        fu->face = GetFace(v[0], v[1], v[2]);

        const Vec3 n = UnitRsqrt(Cross(Sub(v[2]->pos, v[1]->pos), Sub(v[0]->pos, v[1]->pos)));
        const MeshReduceQuadric fq = MeshReduceQuadric::FromPlane(
            n.x, n.y, n.z, -Dot(n, v[0]->pos), Area(v[0]->pos, v[1]->pos, v[2]->pos));
        // Each corner takes the whole triangle's area, so quadric.w becomes the sum of the
        // surrounding areas.
        for (MeshReduceVertex* corner : v)
            corner->quadric.Add(fq);

        for (u32 k = 0; k < 6; ++k)
            MeshReduceRingAdd<MeshReduceVertexUse, &MeshReduceVertexUse::link>(
                &uses[k]->vertex->ring, uses[k]);
        for (u32 k = 0; k < 3; ++k)
            MeshReduceRingAdd<MeshReduceHalfEdge, &MeshReduceHalfEdge::link>(&half[k]->edge->ring,
                                                                             half[k]);
        MeshReduceRingAdd<MeshReduceFaceUse, &MeshReduceFaceUse::link>(&fu->face->ring, fu);
    }

    // 5. Texture accumulators, weighted by the surface around each vertex.
    if (m_texOn) {
        // This must precede step 6, whose constraint planes would also add their areas to
        // quadric.w.
        for (MeshReduceVertex& v : m_vertices) {
            const Vec2 t = TexCoord(&v);
            v.accum = MeshReduceTexAccum::FromCoord(t.x, t.y, v.quadric.w);
        }
    }

    // 6. Constraint planes along open sides and seams.
    for (MeshReduceEdge* e : m_edgeOrder) {
        if (!(e->flags & (MESH_REDUCE_BOUNDARY | MESH_REDUCE_SEAM)))
            continue;
        MeshReduceVertex* a = e->ring->use[0]->vertex;
        MeshReduceVertex* b = e->ring->use[1]->vertex;
        // An edge with both flags gets the sum: weights 4 and 2 give a scale of 6.
        const float scale = ((e->flags & MESH_REDUCE_BOUNDARY) ? boundaryWeight : 0.0f) +
                            ((e->flags & MESH_REDUCE_SEAM) ? seamWeight : 0.0f);
        MeshReduceHalfEdge* h = e->ring;
        do {
            // Taking the first use of the face gives all triangles on the same three vertices one
            // winding.
            const MeshReduceFaceUse* first = h->faceUse->face->ring;
            const Vec3& w0 = first->half[0]->use[0]->vertex->pos;
            const Vec3& w1 = first->half[1]->use[0]->vertex->pos;
            const Vec3& w2 = first->half[2]->use[0]->vertex->pos;
            const Vec3 n = UnitRsqrt(Cross(Sub(w2, w1), Sub(w0, w1)));
            Vec3 m;
            // The plane holds the edge and stands upright on the triangle, so sliding a vertex
            // along the edge costs nothing here while leaving its line does.
            Vec3Normalize(&m, Cross(n, Sub(b->pos, a->pos)));
            MeshReduceQuadric cq =
                MeshReduceQuadric::FromPlane(m.x, m.y, m.z, -Dot(m, a->pos), Area(w0, w1, w2));
            cq.Scale(scale);
            a->quadric.Add(cq);
            b->quadric.Add(cq);
            h = h->link.next;
        } while (h != e->ring);
    }

    // 7. Members of a weld group move together: each carries the group's sums.
    for (MeshReduceWeldGroup* g : m_groups) {
        MeshReduceQuadric q{};
        MeshReduceTexAccum acc{};
        for (u32 k = 0; k < g->count; ++k) {
            q.Add(m_vertices[g->Members()[k]].quadric);
            acc.Add(m_vertices[g->Members()[k]].accum);
        }
        // A second pass, because the sum is complete only after every member was read: weights 2
        // and 3 become 5 on both.
        for (u32 k = 0; k < g->count; ++k) {
            m_vertices[g->Members()[k]].quadric = q;
            m_vertices[g->Members()[k]].accum = acc;
        }
    }
}

void MeshReduce::Lock(u32 count, const u16* indices) {
    ASSERT(count == 0 || indices != nullptr);
    for (u32 i = 0; i < count; ++i) {
        ASSERT(indices[i] < m_vertices.Count());
        MeshReduceVertex& v = m_vertices[indices[i]];
        v.locked = 1;
        // Copies of one position move together, so a lock holds them all;
        // otherwise a collapse would have to move a locked copy.
        if (v.group)
            for (u32 k = 0; k < v.group->count; ++k)
                m_vertices[v.group->Members()[k]].locked = 1;
    }
}

MeshReduceEdge* MeshReduce::FindEdge(u32 a, u32 b) const {
    const u32 key = EdgeKey(a, b);
    return m_edgeTable.Find(key);
}

// `flags` applies only to a newly made edge; an existing one keeps its own. A new edge has an
// empty ring, which the caller must fill, and goes last in the order list even when its record is
// recycled.
MeshReduceEdge* MeshReduce::GetEdge(MeshReduceVertex* a, MeshReduceVertex* b, u32 flags) {
    const u32 key = EdgeKey(a->index, b->index);
    if (MeshReduceEdge* e = m_edgeTable.Find(key))
        return e;
    MeshReduceEdge* e = m_freeEdges.Count() ? m_freeEdges.Pop() : AddFixed(m_edges);
    e->key = key;
    e->ring = nullptr;
    e->queueLink = MeshReduceQueueLink{};
    e->flags = flags;
    e->removed = nullptr;
    // NextVisit increments before returning, so its first mark is 1 and a new record does not
    // count as visited.
    e->visit = 0;
    m_edgeTable.Add(key, e);
    m_edgeOrder.Add(e);
    return e;
}

// The key ignores winding, so triangles on the same three vertices share one face and are told
// apart by its ring.
MeshReduceFace* MeshReduce::GetFace(MeshReduceVertex* a, MeshReduceVertex* b, MeshReduceVertex* c) {
    u32 key0, key1;
    MeshReduceFaceKey(a->index, b->index, c->index, &key0, &key1);
    if (MeshReduceFace* f = m_faceTable.Find(FaceTableKey(key0, key1)))
        return f;
    MeshReduceFace* f = m_freeFaces.Count() ? m_freeFaces.Pop() : AddFixed(m_faces);
    f->key0 = key0;
    f->key1 = key1;
    f->ring = nullptr;
    f->visit = 0;
    m_faceTable.Add(FaceTableKey(key0, key1), f);
    m_faceOrder.Add(f);
    return f;
}

// The ring must already be empty. The record leaves the table, order list and queue before joining
// the free list, since GetEdge overwrites its key and queue link on reuse.
void MeshReduce::FreeEdge(MeshReduceEdge* edge) {
    ASSERT_MSG(edge->ring == nullptr, "edge freed while in use");
    m_edgeTable.Remove(edge->key);
    m_edgeOrder.Remove(edge);
    if (edge->queueLink.queue)
        m_queue.Remove(edge);
    ASSERT(m_freeEdges.Count() < m_freeEdges.Capacity());
    m_freeEdges.Push(edge);
}

void MeshReduce::FreeFace(MeshReduceFace* face) {
    ASSERT_MSG(face->ring == nullptr, "face freed while in use");
    m_faceTable.Remove(FaceTableKey(face->key0, face->key1));
    m_faceOrder.Remove(face);
    ASSERT(m_freeFaces.Count() < m_freeFaces.Capacity());
    m_freeFaces.Push(face);
}

// Emits the start corner of each side, which restores the triangle's winding. A null face marks a
// degenerate or removed triangle.
void MeshReduce::Output(TArray<u16>* out) const {
    ASSERT(out != nullptr);
    for (const MeshReduceFaceUse& fu : m_faceUses) {
        if (!fu.face)
            continue;
        for (const MeshReduceHalfEdge* h : fu.half)
            out->Push(u16(h->use[0]->vertex->index));
    }
}

// The tables, lists and queue point into the record arrays, so they are emptied along with them.
// The visit counter runs on.
void MeshReduce::Clear() {
    m_queue.Clear();
    m_edgeTable.Clear();
    m_faceTable.Clear();
    m_edgeOrder.Reset();
    m_faceOrder.Reset();
    // Storage stays for the next mesh: fresh pages cost more than the work.
    m_vertices.SetCount(0);
    m_edges.SetCount(0);
    m_freeEdges.SetCount(0);
    m_faces.SetCount(0);
    m_freeFaces.SetCount(0);
    m_faceUses.SetCount(0);
    m_halfEdges.SetCount(0);
    m_vertexUses.SetCount(0);
    for (MeshReduceWeldGroup* g : m_groups)
        MemFree(g);
    m_groups.Free();
    m_vertexData = nullptr;
}
