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

struct PosSide {
    u32 start, end;  // representatives
    i32 triangle;
    HashNode node;
};

struct IndexSide {
    u16 start, end;
    i32 triangle;
    HashNode node;
};

u32 PairHash(u32 a, u32 b) {
    return HashDword(a) ^ (b * 0x9E3779B1u);
}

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
    THash<WeldRep> repTable(offsetof(WeldRep, node), vertexCount / 4);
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
    TArray<PosSide> posSides;
    Reserve(posSides, indexCount);
    THash<PosSide> posTable(offsetof(PosSide, node), indexCount);
    posTable.SetMaxSlots(MaxSlotsFor(indexCount));
    TArray<IndexSide> indexSides;
    Reserve(indexSides, indexCount);
    THash<IndexSide> indexTable(offsetof(IndexSide, node), indexCount);
    indexTable.SetMaxSlots(MaxSlotsFor(indexCount));

    auto findPos = [&](u32 a, u32 b) {
        return posTable.Find(PairHash(a, b),
                             [&](const PosSide* s) { return s->start == a && s->end == b; });
    };
    auto findIndex = [&](u16 a, u16 b) {
        return indexTable.Find(HashDword((u32(a) << 16) | b),
                               [&](const IndexSide* s) { return s->start == a && s->end == b; });
    };

    const u32 triangles = indexCount / 3;
    for (u32 t = 0; t < triangles; ++t) {
        for (u32 k = 0; k < 3; ++k) {
            const u16 a = indices[3 * t + k], b = indices[3 * t + (k + 1) % 3];
            const u32 ra = repOf[a], rb = repOf[b];
            if (findPos(ra, rb)) {
                result = 1;
            } else {
                PosSide* s = AddFixed(posSides);
                s->start = ra;
                s->end = rb;
                s->triangle = i32(t);
                posTable.Add(s, PairHash(ra, rb));
            }
            if (!findIndex(a, b)) {
                IndexSide* s = AddFixed(indexSides);
                s->start = a;
                s->end = b;
                s->triangle = i32(t);
                indexTable.Add(s, HashDword((u32(a) << 16) | b));
            }
        }
    }

    for (u32 i = 0; i < indexCount; ++i) {
        const u32 t = i / 3;
        const u16 a = indices[i], b = indices[3 * t + (i % 3 + 1) % 3];
        const PosSide* ps = findPos(repOf[b], repOf[a]);
        out->positionNeighbours[i] = ps ? ps->triangle : -1;
        const IndexSide* is = findIndex(b, a);
        out->indexNeighbours[i] = is ? is->triangle : -1;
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
