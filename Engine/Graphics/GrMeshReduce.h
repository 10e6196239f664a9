#pragma once
// State of one mesh reduction: topology records tying vertices, edges and
// faces together through rings of vertex-uses, half-edges and face-uses,
// with the error quadrics, texture accumulators and weld groups that edge
// collapses read and merge. Records are reserved once per mesh and never
// move; freed edges and faces are recycled through free lists.
#include <utility>

#include "Base/rtl/Array.h"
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

// Kept inline: costing an edge calls these for every edge around a merge.
inline void MeshReduceQuadric::Add(const MeshReduceQuadric& o) {
    for (int i = 0; i < 10; ++i)
        q[i] += o.q[i];
    w += o.w;
}

inline float MeshReduceQuadric::Error(const Vec3& p) const {
    const float x = p.x, y = p.y, z = p.z;
    const float e = q[0] * x * x + 2.0f * q[1] * x * y + 2.0f * q[2] * x * z + 2.0f * q[3] * x +
                    q[4] * y * y + 2.0f * q[5] * y * z + 2.0f * q[6] * y + q[7] * z * z +
                    2.0f * q[8] * z + q[9];
    float r = (e < 0.0f ? -e : e) / w;
    MathFastSqrt(&r);
    return r;
}

inline void MeshReduceTexAccum::Add(const MeshReduceTexAccum& o) {
    w += o.w;
    su += o.su;
    sv += o.sv;
    s2 += o.s2;
}

inline float MeshReduceTexAccum::Error(float u, float v) const {
    float ms = ((u * u + v * v) * w - 2.0f * (u * su + v * sv) + s2) / w;
    // Rounding can leave a tiny negative mean square; the table root needs a sign bit of 0.
    if (ms < 0.0f)
        ms = 0.0f;
    MathFastSqrt(&ms);
    float r = ms * w * 1.4142135f * 0.15915494f;
    MathFastSqrt(&r);
    return r;
}

// Face key {(largest << 16) | smallest, middle << 8} of three vertex indices.
inline void MeshReduceFaceKey(u32 a, u32 b, u32 c, u32* key0, u32* key1) {
    u32 lo = a, mid = b, hi = c;
    if (lo > mid)
        std::swap(lo, mid);
    if (mid > hi)
        std::swap(mid, hi);
    if (lo > mid)
        std::swap(lo, mid);
    *key0 = (hi << 16) | lo;
    *key1 = mid << 8;
}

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

// Records in use in creation order, newest last; the current one may be
// removed while iterating.
template <class T>
class MeshReduceOrder {
public:
    void Add(T* x) {
        x->order.prev = m_tail;
        x->order.next = nullptr;
        (m_tail ? m_tail->order.next : m_head) = x;
        m_tail = x;
    }
    void Remove(T* x) {
        (x->order.prev ? x->order.prev->order.next : m_head) = x->order.next;
        (x->order.next ? x->order.next->order.prev : m_tail) = x->order.prev;
        x->order.prev = x->order.next = nullptr;
    }
    void Reset() { m_head = m_tail = nullptr; }
    T* Head() const { return m_head; }
    bool IsEmpty() const { return m_head == nullptr; }

    class Iterator {
    public:
        explicit Iterator(T* node) : m_node(node), m_next(node ? node->order.next : nullptr) {}
        T* operator*() const { return m_node; }
        Iterator& operator++() {
            m_node = m_next;
            m_next = m_node ? m_node->order.next : nullptr;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return m_node != other.m_node; }

    private:
        T* m_node;
        T* m_next;
    };
    Iterator begin() const { return Iterator(m_head); }
    Iterator end() const { return Iterator(nullptr); }

private:
    T* m_head = nullptr;
    T* m_tail = nullptr;
};

// Records by key: open addressing with linear probing, the key kept in the
// slot so a lookup touches one slot run rather than a chain of records.
template <class T>
class MeshReduceTable {
public:
    // Empty, with room for `capacity` entries; storage is kept between meshes.
    void Reset(u32 capacity) {
        u32 slots = 16, bits = 4;
        while (slots < u64(capacity) + 2) {
            ASSERT(slots < 0x40000000u);
            slots *= 2;
            ++bits;
        }
        if (slots != m_slots.Count()) {
            m_slots.SetCount(slots);
            m_count = 1;  // forces the fill below
        }
        m_shift = 64 - bits;
        m_mask = slots - 1;
        Clear();
    }
    void Clear() {
        if (m_count == 0)
            return;
        for (Slot& slot : m_slots)
            slot.key = kEmpty;
        m_count = 0;
    }
    u32 Count() const { return m_count; }
    T* Find(u64 key) const {
        const Slot* slots = m_slots.begin();
        for (u32 i = Home(key);; i = (i + 1) & m_mask) {
            if (slots[i].key == key)
                return slots[i].value;
            if (slots[i].key == kEmpty)
                return nullptr;
        }
    }
    // The key must be absent.
    void Add(u64 key, T* value) {
        ASSERT(key != kEmpty);
        ASSERT_MSG(m_count + 1 < m_slots.Count(), "mesh reduction table full");
        Slot* slots = m_slots.begin();
        u32 i = Home(key);
        while (slots[i].key != kEmpty)
            i = (i + 1) & m_mask;
        slots[i] = {key, value};
        ++m_count;
    }
    // The key must be present. Later members of its run shift back into the
    // hole, so no tombstones build up.
    void Remove(u64 key) {
        Slot* slots = m_slots.begin();
        u32 i = Home(key);
        while (slots[i].key != key) {
            ASSERT_MSG(slots[i].key != kEmpty, "mesh reduction record not in its table");
            i = (i + 1) & m_mask;
        }
        for (u32 j = i;;) {
            j = (j + 1) & m_mask;
            if (slots[j].key == kEmpty)
                break;
            const u32 home = Home(slots[j].key);
            // The entry at j may fill the hole at i unless its home lies cyclically in (i, j].
            if (((j - home) & m_mask) >= ((j - i) & m_mask)) {
                slots[i] = slots[j];
                i = j;
            }
        }
        slots[i].key = kEmpty;
        --m_count;
    }

private:
    struct Slot {
        u64 key;
        T* value;
    };
    static constexpr u64 kEmpty = ~u64(0);
    u32 Home(u64 key) const { return u32((key * 0x9E3779B97F4A7C15ull) >> m_shift) & m_mask; }

    TArray<Slot> m_slots;
    u32 m_count = 0;
    u32 m_shift = 60;
    u32 m_mask = 0;
};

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
    MeshReduceRingLink<MeshReduceEdge> order;
};

struct MeshReduceFace {
    u32 key0;  // (largest index << 16) | smallest index
    u32 key1;  // middle index << 8
    MeshReduceFaceUse* ring;
    u32 visit;
    MeshReduceRingLink<MeshReduceFace> order;
};

// One per input triangle; a removed (or degenerate) triangle has no face.
struct MeshReduceFaceUse {
    MeshReduceFace* face;
    MeshReduceHalfEdge* half[3];  // sides corner 0 to 1, 1 to 2, 2 to 0
    MeshReduceRingLink<MeshReduceFaceUse> link;
};

struct MeshReduceHalfEdge {
    MeshReduceEdge* edge;
    MeshReduceVertexUse* use[2];  // start and end corner
    MeshReduceFaceUse* faceUse;
    MeshReduceRingLink<MeshReduceHalfEdge> link;
};

struct MeshReduceVertexUse {
    MeshReduceVertex* vertex;
    MeshReduceHalfEdge* half;
    MeshReduceRingLink<MeshReduceVertexUse> link;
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
    const MeshReduceOrder<MeshReduceEdge>& Edges() const { return m_edgeOrder; }
    const MeshReduceOrder<MeshReduceFace>& Faces() const { return m_faceOrder; }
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
    void ForSiblings(MeshReduceEdge* e, MeshReduceVertex* a, MeshReduceVertex* b, bool removeA,
                     Visit visit);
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
    MeshReduceTable<MeshReduceEdge> m_edgeTable;
    MeshReduceTable<MeshReduceFace> m_faceTable;
    MeshReduceOrder<MeshReduceEdge> m_edgeOrder;
    MeshReduceOrder<MeshReduceFace> m_faceOrder;
    MeshReduceQueue m_queue;
    const u8* m_vertexData = nullptr;
    u32 m_stride = 0;
    u32 m_texOffset = 0;
    bool m_texOn = false;
    u32 m_visit = 0;
};
