#include "Engine/Graphics/GrMeshAdj.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "Base/rtl/RtlMath.h"

namespace {

constexpr float kCellLimit = 1073741824.0f;  // 2^30: keys and key + 2 stay in i32

struct WeldRep {
    Vec3 pos;
    i32 nextSameKey;  // the next representative filed under the same key, or -1
    i32 firstMember;  // vertex index, newest first
};

// Open-addressed map from a weld key, split further by the x cell, to its
// representatives, a chain in creation order. Kept per thread so its pages
// are not fresh each call.
class KeyMap {
public:
    struct Chain {
        u64 key;
        i32 first;  // -1: slot empty
        i32 last;
    };
    static u64 Key(i32 sumCell, i32 xCell) { return u64(u32(sumCell)) << 32 | u32(xCell); }
    void Reset(u32 keys) {
        u32 slots = 16;
        while (slots < u64(keys) * 2 && slots < 0x40000000u)
            slots *= 2;
        if (m_slots.Count() < slots)
            m_slots.SetCount(slots);
        m_mask = slots - 1;
        for (u32 i = 0; i <= m_mask; ++i)
            m_slots[i].first = -1;
    }
    // The chain of the key: found, or made empty in a free slot.
    Chain* Get(u64 key) {
        for (u32 i = Hash(key);; i = (i + 1) & m_mask) {
            Chain& c = m_slots.begin()[i];
            if (c.first < 0) {
                c.key = key;
                c.last = -1;
                return &c;
            }
            if (c.key == key)
                return &c;
        }
    }
    const Chain* Find(u64 key) const {
        for (u32 i = Hash(key);; i = (i + 1) & m_mask) {
            const Chain& c = m_slots.begin()[i];
            if (c.first < 0)
                return nullptr;
            if (c.key == key)
                return &c;
        }
    }

private:
    u32 Hash(u64 key) const { return u32((key * 0x9E3779B97F4A7C15ull) >> 32) & m_mask; }
    TArray<Chain> m_slots;
    u32 m_mask = 0;
};

// Open-addressed map from a directed side (start, end) to the first
// triangle holding it; key and triangle share a slot so a probe touches one
// place. Kept per thread so its pages are not fresh each call.
class SideMap {
public:
    void Reset(u32 sides) {
        u32 slots = 16;
        while (slots < u64(sides) * 2 && slots < 0x40000000u)
            slots *= 2;
        if (m_slots.Count() < slots)
            m_slots.SetCount(slots);
        m_mask = slots - 1;
        for (u32 i = 0; i <= m_mask; ++i)
            m_slots[i].triangle = -1;
    }
    // The triangle of the side, or -1. Ends are below 2^16.
    i32 Find(u32 a, u32 b) const {
        const u32 key = (a << 16) | b;
        const Slot* slots = m_slots.begin();
        for (u32 i = Hash(key);; i = (i + 1) & m_mask) {
            if (slots[i].triangle < 0 || slots[i].key == key)
                return slots[i].triangle;
        }
    }
    // Records the side unless held already; true when it was.
    bool Insert(u32 a, u32 b, i32 triangle) {
        const u32 key = (a << 16) | b;
        Slot* slots = m_slots.begin();
        for (u32 i = Hash(key);; i = (i + 1) & m_mask) {
            if (slots[i].triangle < 0) {
                slots[i] = {key, triangle};
                return false;
            }
            if (slots[i].key == key)
                return true;
        }
    }

private:
    struct Slot {
        u32 key;
        i32 triangle;  // -1: empty
    };
    u32 Hash(u32 key) const { return u32((u64(key) * 0x9E3779B97F4A7C15ull) >> 32) & m_mask; }
    TArray<Slot> m_slots;
    u32 m_mask = 0;
};

template <class T>
void Reserve(TArray<T>& a, u32 n) {
    a.SetCapacity(n, 0);
}

template <class T>
T* AddFixed(TArray<T>& a) {
    ASSERT_MSG(a.Count() < a.Capacity(), "working records would move");
    return a.Add();
}

}  // namespace

i32 MeshReduceWeldCell(float sum, float cellSize) {
    float q = sum / cellSize;
    if (std::isnan(q))
        return -i32(kCellLimit);
    if (q >= kCellLimit)
        return i32(kCellLimit);
    if (q <= -kCellLimit)
        return -i32(kCellLimit);
    return i32(q);
}

u32 MeshReduceAdjBuild(u32 stride, u32 vertexCount, const void* vertices, u32 indexCount,
                       const u16* indices, float tolerance, MeshReduceAdjacency* out) {
    ASSERT(stride >= 12);
    ASSERT(indexCount % 3 == 0);
    ASSERT(vertexCount != 0 && vertices != nullptr);
    ASSERT(indexCount != 0 && indices != nullptr);
    ASSERT(out != nullptr);
    // Weld lists carry 16-bit vertex indices.
    ASSERT(vertexCount <= 0x10000u);
    for (u32 i = 0; i < indexCount; ++i)
        ASSERT(indices[i] < vertexCount);

    out->indexNeighbours.SetCount(indexCount);
    out->positionNeighbours.SetCount(indexCount);
    const float tolSq = tolerance * tolerance;
    const float cellSize = 10.0f * tolerance;
    const u8* base = static_cast<const u8*>(vertices);

    TArray<WeldRep> reps;
    Reserve(reps, vertexCount);
    thread_local KeyMap keyMap;
    keyMap.Reset(vertexCount);
    TArray<u32> repOf(vertexCount);
    TArray<i32> nextMember(vertexCount);

    for (u32 v = 0; v < vertexCount; ++v) {
        Vec3 p;
        std::memcpy(&p, base + u64(stride) * v, sizeof(p));
        const i32 key = MeshReduceWeldCell(p.x + p.y + p.z, cellSize) - 1;
        // A representative within tolerance lies at most one x cell away, so
        // the first of a key in creation order is the earliest found in the
        // three x cells around this vertex's own.
        const i32 xCell = MeshReduceWeldCell(p.x, cellSize);
        WeldRep* found = nullptr;
        for (i32 probe = key; probe <= key + 2 && !found; ++probe) {
            i32 first = -1;
            for (i32 x = xCell - 1; x <= xCell + 1; ++x) {
                const KeyMap::Chain* chain = keyMap.Find(KeyMap::Key(probe, x));
                for (i32 r = chain ? chain->first : -1; r >= 0 && (first < 0 || r < first);
                     r = reps[u32(r)].nextSameKey) {
                    const Vec3& q = reps[u32(r)].pos;
                    const float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
                    if (dx * dx + dy * dy + dz * dz <= tolSq) {
                        first = r;
                        break;
                    }
                }
            }
            if (first >= 0)
                found = &reps[u32(first)];
        }
        if (!found) {
            found = AddFixed(reps);
            found->pos = p;
            found->nextSameKey = -1;
            found->firstMember = -1;
            const i32 r = i32(reps.Count() - 1);
            KeyMap::Chain* chain = keyMap.Get(KeyMap::Key(key, xCell));
            if (chain->first < 0)
                chain->first = r;
            else
                reps[u32(chain->last)].nextSameKey = r;
            chain->last = r;
        }
        nextMember[v] = found->firstMember;
        found->firstMember = i32(v);
        repOf[v] = u32(found - reps.Ptr());
    }

    u32 result = 0;
    const u32 triangles = indexCount / 3;
    thread_local SideMap posSides, indexSides;  // by welded position, by index
    posSides.Reset(indexCount);
    indexSides.Reset(indexCount);
    for (u32 t = 0; t < triangles; ++t) {
        for (u32 k = 0; k < 3; ++k) {
            const u16 a = indices[3 * t + k], b = indices[3 * t + (k + 1) % 3];
            if (posSides.Insert(repOf[a], repOf[b], i32(t)))
                result = 1;
            indexSides.Insert(a, b, i32(t));
        }
    }

    for (u32 i = 0; i < indexCount; ++i) {
        const u32 t = i / 3;
        const u16 a = indices[i], b = indices[3 * t + (i % 3 + 1) % 3];
        out->positionNeighbours[i] = posSides.Find(repOf[b], repOf[a]);
        out->indexNeighbours[i] = indexSides.Find(b, a);
    }

    TArray<u16>& groups = out->weldGroups;
    groups.SetCount(0);
    for (const WeldRep& r : reps) {
        if (r.firstMember < 0 || nextMember[u32(r.firstMember)] < 0)
            continue;
        const u32 slot = groups.Count();
        groups.Push(0);
        u32 n = 0;
        for (i32 m = r.firstMember; m >= 0; m = nextMember[u32(m)]) {
            groups.Push(u16(m));
            ++n;
        }
        ASSERT_MSG(n <= 0xFFFFu, "weld group too large for its count");
        groups[slot] = u16(n);
    }
    return result;
}
