#include "Engine/Graphics/GrMeshAdj.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "Base/rtl/Hash.h"
#include "Base/rtl/HashBytes.h"
#include "Base/rtl/RtlMath.h"

namespace {

constexpr float kCellLimit = 1073741824.0f;  // 2^30: keys and key + 2 stay in i32

struct WeldRep {
    i32 key;
    Vec3 pos;
    HashNode node;
    i32 firstMember;  // vertex index, newest first
};

// Open-addressed map from a directed side (start, end) to the first
// triangle holding it. Kept per thread so its pages are not fresh each call.
class SideMap {
public:
    void Reset(u32 sides) {
        u32 slots = 16;
        while (slots < u64(sides) * 2 && slots < 0x40000000u)
            slots *= 2;
        if (m_keys.Count() < slots) {
            m_keys.SetCount(slots);
            m_triangles.SetCount(slots);
        }
        m_mask = slots - 1;
        for (u32 i = 0; i <= m_mask; ++i)
            m_keys[i] = kEmpty;
    }
    // The triangle of the side, or -1.
    i32 Find(u32 a, u32 b) const {
        const u64 key = (u64(a) << 32) | b;
        for (u32 i = Hash(key);; i = (i + 1) & m_mask) {
            if (m_keys[i] == key)
                return m_triangles[i];
            if (m_keys[i] == kEmpty)
                return -1;
        }
    }
    // Records the side unless held already; true when it was.
    bool Insert(u32 a, u32 b, i32 triangle) {
        const u64 key = (u64(a) << 32) | b;
        for (u32 i = Hash(key);; i = (i + 1) & m_mask) {
            if (m_keys[i] == key)
                return true;
            if (m_keys[i] == kEmpty) {
                m_keys[i] = key;
                m_triangles[i] = triangle;
                return false;
            }
        }
    }

private:
    static constexpr u64 kEmpty = ~u64(0);
    u32 Hash(u64 key) const {
        return u32((key * 0x9E3779B97F4A7C15ull) >> 32) & m_mask;
    }
    TArray<u64> m_keys;
    TArray<i32> m_triangles;
    u32 m_mask = 0;
};

// Enough buckets that chains stay short on the largest meshes.
u32 MaxSlotsFor(u32 n) {
    u32 slots = HASH_DEFAULT_MAX_SLOTS;
    while (slots < n && slots < 0x10000000u)
        slots *= 2;
    return slots;
}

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
    THash<WeldRep> repTable(offsetof(WeldRep, node), MaxSlotsFor(vertexCount));
    repTable.SetMaxSlots(MaxSlotsFor(vertexCount));
    TArray<u32> repOf(vertexCount);
    TArray<i32> nextMember(vertexCount);

    for (u32 v = 0; v < vertexCount; ++v) {
        Vec3 p;
        std::memcpy(&p, base + u64(stride) * v, sizeof(p));
        const i32 key = MeshReduceWeldCell(p.x + p.y + p.z, cellSize) - 1;
        WeldRep* found = nullptr;
        for (i32 probe = key; probe <= key + 2 && !found; ++probe) {
            found = repTable.Find(HashDword(u32(probe)), [&](const WeldRep* r) {
                if (r->key != probe)
                    return false;
                const float dx = p.x - r->pos.x, dy = p.y - r->pos.y, dz = p.z - r->pos.z;
                return dx * dx + dy * dy + dz * dz <= tolSq;
            });
        }
        if (!found) {
            found = AddFixed(reps);
            found->key = key;
            found->pos = p;
            found->firstMember = -1;
            repTable.Add(found, HashDword(u32(key)));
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
