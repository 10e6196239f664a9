#pragma once
// State of one mesh reduction: topology records tying vertices, edges and
// faces together through rings of vertex-uses, half-edges and face-uses,
// with the error quadrics, texture accumulators and weld groups that edge
// collapses read and merge. Records are reserved once per mesh and never
// move; freed edges and faces are recycled through free lists.
#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/PriQ.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Graphics/GrFvf.h"

struct MeshReduceAdjacency;

// Upper triangle of a symmetric 4x4 matrix (a², ab, ac, ad, b², bc, bd, c²,
// cd, d²) and a weight.
struct MeshReduceQuadric {
    float q[10];
    float w;

    static MeshReduceQuadric FromPlane(float a, float b, float c, float d, float weight);
    void Add(const MeshReduceQuadric& other);
    void Scale(float s);  // the weight stays
    // Table root of |p̄ᵀ Q p̄| / W.
    float Error(const Vec3& p) const;
};

// Texture-coordinate accumulator {W, W u, W v, W (u² + v²)}.
struct MeshReduceTexAccum {
    float w, su, sv, s2;

    static MeshReduceTexAccum FromCoord(float u, float v, float weight);
    void Add(const MeshReduceTexAccum& other);
    float Error(float u, float v) const;
};

// Ring member links: circular, doubly linked, the owner holding the head.
template <class T>
struct MeshReduceRingLink {
    T* prev = nullptr;
    T* next = nullptr;
};

template <class T, MeshReduceRingLink<T> T::*L>
void MeshReduceRingAdd(T** head, T* node) {
    if (!*head) {
        (node->*L).prev = (node->*L).next = node;
        *head = node;
        return;
    }
    T* tail = ((*head)->*L).prev;
    (node->*L).prev = tail;
    (node->*L).next = *head;
    (tail->*L).next = node;
    ((*head)->*L).prev = node;
}

template <class T, MeshReduceRingLink<T> T::*L>
void MeshReduceRingRemove(T** head, T* node) {
    if ((node->*L).next == node) {
        *head = nullptr;
    } else {
        ((node->*L).prev->*L).next = (node->*L).next;
        ((node->*L).next->*L).prev = (node->*L).prev;
        if (*head == node)
            *head = (node->*L).next;
    }
    (node->*L).prev = (node->*L).next = nullptr;
}

struct MeshReduceVertexUse;
struct MeshReduceHalfEdge;
struct MeshReduceFaceUse;

// A block {count, members[count]} shared by the members of one weld group.
struct MeshReduceWeldGroup {
    u32 count;
    u16* Members() { return reinterpret_cast<u16*>(this + 1); }
    const u16* Members() const { return reinterpret_cast<const u16*>(this + 1); }
};

struct MeshReduceVertex {
    MeshReduceTexAccum accum;
    u32 index;
    u32 locked;
    Vec3 pos;
    MeshReduceQuadric quadric;
    MeshReduceWeldGroup* group;
    MeshReduceVertexUse* ring;
};

enum : u32 {
    MESH_REDUCE_BOUNDARY = 0x2,
    MESH_REDUCE_SEAM = 0x4,
};

// Queue position and collapse cost of an edge.
struct MeshReduceQueueLink {
    void* queue = nullptr;
    u32 index = 0;
    float cost = 0.0f;
    static bool Precedes(const MeshReduceQueueLink& a, const MeshReduceQueueLink& b) {
        return a.cost < b.cost;
    }
};

struct MeshReduceEdge {
    u32 key;  // (smaller index << 16) | larger index
    MeshReduceHalfEdge* ring;
    MeshReduceQueueLink queueLink;
    u32 flags;
    MeshReduceVertex* removed;  // the endpoint a collapse removes
    u32 visit;
    HashNode hashNode;
};

struct MeshReduceFace {
    u32 key0;  // (largest index << 16) | smallest index
    u32 key1;  // middle index << 8
    MeshReduceFaceUse* ring;
    u32 visit;
    HashNode hashNode;
};

// One per input triangle; a removed (or degenerate) triangle has no face.
struct MeshReduceFaceUse {
    MeshReduceFace* face;
    MeshReduceHalfEdge* half[3];  // sides corner 0 to 1, 1 to 2, 2 to 0
    MeshReduceRingLink<MeshReduceFaceUse> link;
    u32 visit;
};

struct MeshReduceHalfEdge {
    MeshReduceEdge* edge;
    MeshReduceVertexUse* use[2];  // start and end corner
    MeshReduceFaceUse* faceUse;
    MeshReduceRingLink<MeshReduceHalfEdge> link;
    u32 visit;
};

struct MeshReduceVertexUse {
    MeshReduceVertex* vertex;
    MeshReduceHalfEdge* half;
    MeshReduceRingLink<MeshReduceVertexUse> link;
    u32 visit;
};

using MeshReduceQueue = TPriQ<MeshReduceEdge, MeshReduceQueueLink>;

// Edge-collapse reduction of an indexed triangle list. Both build the
// records, lock the listed vertices, collapse, append the surviving
// triangles (input order and winding, indices into the unchanged vertex
// array) to `out` and clear the records, whose storage each thread keeps
// for its next call. By count: (triangles - target) / 2 collapse steps.
// By error: while the cheapest collapse costs less than `maxCost`.
void MeshReduceToCount(GrVertexFormat format, u32 vertexCount, const void* vertices,
                       u32 indexCount, const u16* indices, u32 lockedCount, const u16* locked,
                       const MeshReduceAdjacency& adjacency, u32 targetTriangles,
                       float boundaryWeight, float seamWeight, TArray<u16>* out);
void MeshReduceToError(GrVertexFormat format, u32 vertexCount, const void* vertices,
                       u32 indexCount, const u16* indices, u32 lockedCount, const u16* locked,
                       const MeshReduceAdjacency& adjacency, float maxCost, float boundaryWeight,
                       float seamWeight, TArray<u16>* out);

class MeshReduce {
public:
    MeshReduce();
    ~MeshReduce();
    MeshReduce(const MeshReduce&) = delete;
    MeshReduce& operator=(const MeshReduce&) = delete;

    // `texOffset` is the byte offset of texture set 0 within a vertex, read
    // only when `format` has GR_FVF_TEX0. Triangles with a
    // repeated index take no part and are left out of the output.
    void Build(u32 indexCount, const u16* indices, u32 vertexCount, const void* vertices,
               u32 format, u32 stride, u32 texOffset, const MeshReduceAdjacency& adjacency,
               float boundaryWeight, float seamWeight);
    // After Build: a locked vertex locks every member of its weld group.
    void Lock(u32 count, const u16* indices);

    MeshReduceEdge* GetEdge(MeshReduceVertex* a, MeshReduceVertex* b, u32 flags);
    MeshReduceEdge* FindEdge(u32 a, u32 b) const;
    MeshReduceFace* GetFace(MeshReduceVertex* a, MeshReduceVertex* b, MeshReduceVertex* c);
    void FreeEdge(MeshReduceEdge* edge);
    void FreeFace(MeshReduceFace* face);

    // Appends the corners of every surviving triangle, in input order.
    void Output(TArray<u16>* out) const;
    void Clear();

    u32 VertexCount() const { return m_vertices.Count(); }
    MeshReduceVertex* Vertex(u32 i) { return &m_vertices[i]; }
    const MeshReduceVertex* Vertex(u32 i) const { return &m_vertices[i]; }
    u32 FaceUseCount() const { return m_faceUses.Count(); }
    const MeshReduceFaceUse* FaceUse(u32 i) const { return &m_faceUses[i]; }
    // Live edges and faces in creation order.
    const THash<MeshReduceEdge>& Edges() const { return m_edgeTable; }
    const THash<MeshReduceFace>& Faces() const { return m_faceTable; }
    MeshReduceQueue& Queue() { return m_queue; }
    bool TexOn() const { return m_texOn; }
    Vec2 TexCoord(const MeshReduceVertex* v) const;
    // A fresh mark for one traversal.
    u32 NextVisit() { return ++m_visit; }

    // Edge collapse (the reduction loop and its steps).
    // Stores the edge's collapse cost and removed vertex, re-sorting it when queued.
    void ComputeCost(MeshReduceEdge* edge);
    // Whether moving `r` onto `k` keeps every triangle of `r` facing its way,
    // unsquashed, and most of their texture area.
    bool MoveIsValid(MeshReduceVertex* r, MeshReduceVertex* k);
    // Corner k of a triangle. Build lays out each triangle's three half-edges
    // and six vertex-uses in a row, so this is arithmetic, not a pointer chase.
    MeshReduceVertex* Corner(const MeshReduceFaceUse* fu, u32 k) const {
        return m_vertexUses.begin()[6 * u32(fu - m_faceUses.begin()) + 2 * k].vertex;
    }
    // Costs every edge, in creation order, and queues it.
    void QueueAll();
    // Collapses while steps remain and the cheapest cost is below `maxCost`.
    void Reduce(u64 steps, float maxCost);
    void Merge(MeshReduceVertex* r, MeshReduceVertex* k);
    void RemoveTriangle(MeshReduceFaceUse* fu);

private:
    // Calls `visit(sibling)` for each sibling of edge `e` with endpoints a, b
    // (a is the start of its first half-edge), looked up at its turn, until
    // `visit` returns false. `removeA` says which side the collapse removes.
    template <class Visit>
    void ForSiblings(MeshReduceEdge* e, MeshReduceVertex* a, MeshReduceVertex* b, bool removeA, Visit visit);
    void SetCost(MeshReduceEdge* edge, float cost);
    float TexArea(const MeshReduceVertex* a, const MeshReduceVertex* b,
                  const MeshReduceVertex* c) const;
    TArray<MeshReduceEdge*> m_scratch;

    TArray<MeshReduceVertex> m_vertices;
    TArray<MeshReduceEdge> m_edges;
    TArray<MeshReduceEdge*> m_freeEdges;
    TArray<MeshReduceFace> m_faces;
    TArray<MeshReduceFace*> m_freeFaces;
    TArray<MeshReduceFaceUse> m_faceUses;
    TArray<MeshReduceHalfEdge> m_halfEdges;
    TArray<MeshReduceVertexUse> m_vertexUses;
    TArray<MeshReduceWeldGroup*> m_groups;
    THash<MeshReduceEdge> m_edgeTable;
    THash<MeshReduceFace> m_faceTable;
    MeshReduceQueue m_queue;
    const u8* m_vertexData = nullptr;
    u32 m_stride = 0;
    u32 m_texOffset = 0;
    bool m_texOn = false;
    u32 m_visit = 0;
};
