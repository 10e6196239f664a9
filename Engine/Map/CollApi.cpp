// The Collision component's data and its conversion for the path-map build.
#include "Engine/Map/CollApi.h"

#include <new>

#include "Base/rtl/Assert.h"

CollisionSet* CollisionCreate() {
    // Placement new runs on memory from MEMALLOC, which is why CollisionDestroy calls the
    // destructor itself and then MemFree.
    auto* set = new (MEMALLOC(sizeof(CollisionSet), MEM_FLAG_ZERO)) CollisionSet;
    set->polygons.SetChunk(64);
    set->points.SetChunk(21);
    return set;
}

CollisionSet* CollisionImport(u32, const u8*) {
    return CollisionCreate();
}

// Reads the packed records in one pass. Running out of bytes or points only ends the loop; the
// polygon count at the end then decides between the finished set and null.
CollisionSet* CollisionParse(u32 size, const u8* data) {
    CollisionHeader h;
    if (!data || size < sizeof h)
        return nullptr;
    MemCopy(&h, data, sizeof h);
    if (h.magic != COLLISION_MAGIC || h.version != COLLISION_VERSION)
        return nullptr;
    CollisionSet* set = CollisionCreate();
    set->polygons.Reserve(h.polygons);
    // Exactly: the polygons point into it.
    set->points.Reserve(h.points);
    const u8* p = data + sizeof h;
    const u8* end = data + size;
    for (u32 i = 0; i < h.polygons; ++i) {
        if (p == end)
            break;
        const u32 k = *p++;
        const u32 at = set->points.Count();
        // Bounds k by the header's point total and by the bytes left. The first check keeps
        // SetCount within the reservation, so the array need not move under the pointers already
        // stored in earlier polygons. Three points need 27 bytes here.
        if (u64(at) + k > h.points || u64(k) * sizeof(CollisionStoredPoint) > u64(end - p))
            break;
        set->points.SetCount(at + k);
        set->polygons.Push({i, k, set->points.Ptr() + at, 1});
        for (u32 j = 0; j < k; ++j, p += sizeof(CollisionStoredPoint)) {
            CollisionStoredPoint s;
            MemCopy(&s, p, sizeof s);
            set->points[at + j] = {float(s.x), float(s.y), s.edges};
        }
    }
    // A loop that broke off has pushed fewer polygons than the header promised, and the partial
    // set is destroyed. Bytes left over after the last polygon are not an error.
    if (set->polygons.Count() == h.polygons)
        return set;
    CollisionDestroy(set);
    return nullptr;
}

void CollisionDestroy(CollisionSet* set) {
    ASSERT(set);
    set->~CollisionSet();
    MemFree(set);
}

void CollisionToPathInput(const CollisionSet* set, TArray<CollisionVertex>* vertices,
                          TArray<Vec2>* segmentPoints) {
    ASSERT(set && vertices && segmentPoints);
    bool special = false;  // runs across polygons
    u16 nextId = 0x8000;
    for (const CollisionPolygon& polygon : set->polygons) {
        for (u32 j = 0; j < polygon.count; ++j) {
            const CollisionPoint& p = polygon.first[j];
            CollisionVertex v = {p.x, p.y, {0, 0}, 0, 0, 0};
            // The point before this one began a special edge, so this one is pushed as its end.
            // With edges 1, 0, 0 the first point gets flags 0x0C and id 0x8000, and segmentPoints
            // receives points 0 and 1.
            if (special) {
                segmentPoints->Push({p.x, p.y});
                special = false;
            }
            if (p.edges & 0x03) {
                // The two bits combine: edges of 3 give 0x0C | 0x14 = 0x1C.
                if (p.edges & 0x01)
                    v.flags |= 0x0C;
                if (p.edges & 0x02)
                    v.flags |= 0x14;
                v.id = nextId++;
                segmentPoints->Push({p.x, p.y});
                special = true;
            }
            if (j + 1 == polygon.count)
                v.flags |= 0x02;
            vertices->Push(v);
        }
    }
}

const MapCollisionOps g_collisionMapOps = {
    CollisionCreate,
    // From the bloat's own output the data is parsed for the path-map build.
    [](u32 size, const u8* data, u32 flags) {
        return flags & 1 ? CollisionParse(size, data) : CollisionImport(size, data);
    },
    CollisionDestroy,
};
