/*
 * Stores polygon zones and answers whether a point, a disc or a grid cell lies in one. Creating a
 * zone appends its vertices, its BSP nodes and, unless stored coverage is given, a 2-bit-per-cell
 * coverage map to arrays shared by the whole store. Zones refer to these by offset or index, so
 * the arrays may move as they grow. The store must be initialised before zones are created, and
 * ZnZoneDestroyAll must come before ZnZoneStoreFree. Entering a zone into the spatial partition is
 * a separate step after creation.
 */
#include "Engine/Terrain/ZnZone.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Engine/Terrain/ZnDef.h"

namespace {

// Writes min x, min y, max x, max y, the order that the partition and the coverage rectangle
// expect.
void VertexBounds(const Vec2* v, u32 n, float out[4]) {
    ASSERT(n > 0);
    out[0] = out[2] = v[0].x;
    out[1] = out[3] = v[0].y;
    for (u32 i = 1; i < n; ++i) {
        out[0] = std::min(out[0], v[i].x);
        out[1] = std::min(out[1], v[i].y);
        out[2] = std::max(out[2], v[i].x);
        out[3] = std::max(out[3], v[i].y);
    }
}

// The partition holds at most 255 cells a side.
bool PartitionFits(const float b[4]) {
    const float s = float(ZN_PARTITION_CELLS * 96);
    const float w = (b[2] - b[0]) / s, h = (b[3] - b[1]) / s;
    // Inverted or NaN extents fail the >= 0 tests, so they are refused just like extents that are
    // too large.
    return w >= 0 && w <= 255 && h >= 0 && h <= 255;
}

}  // namespace

void ZnZoneStoreInit(ZnZoneStore* store, const float bounds[4], bool partition) {
    for (u32 i = 0; i < 4; ++i)
        store->bounds[i] = bounds[i];
    store->vertices.SetChunk(0x4000);
    store->coverage.SetChunk(0x4000);
    store->nodes.SetChunk(0x4000);
    store->zones.SetChunk(64);
    store->stack.SetChunk(12);
    PartitionInit(&store->partition);
    store->partition.memberOffset = i32(offsetof(ZnZone, part));
    // Stays 0 on both early returns below. The store then still works, but ZnZoneInsert does
    // nothing and destruction leaves the partition alone.
    store->partitioned = 0;
    if (!partition)
        return;
    if (!PartitionFits(bounds)) {
        LogPrintfA(2, "Zones: map bounds too large for the zone partition");
        return;
    }
    PartitionSetBounds(&store->partition, bounds, ZN_PARTITION_CELLS);
    store->partitioned = 1;
}

void ZnZoneStoreFree(ZnZoneStore* store) {
    // Zones hold references on their definitions, which freeing the pool would not release.
    ASSERT(store->zones.Count() == 0);
    store->vertices.Free();
    store->coverage.Free();
    store->nodes.Free();
    store->zones.Free();
    store->stack.Free();
    PoolFreeAll(&store->pool);
}

void ZnCoverageRect(const float b[4], const float m[4], i32 out[4]) {
    // Clamped into the map first, so that no far vertex reaches the integer
    // conversion; a zone wholly off the map keeps an empty rectangle.
    auto clamp = [](float v, float lo, float hi) { return std::min(std::max(v, lo), hi); };
    const i32 x0 = MathFloorToInt(clamp(b[0], m[0], m[2]) / ZN_COVERAGE_CELL);
    const i32 y0 = MathFloorToInt(clamp(b[1], m[1], m[3]) / ZN_COVERAGE_CELL);
    i32 x1 = MathCeilToInt(clamp(b[2], m[0], m[2]) / ZN_COVERAGE_CELL);
    i32 y1 = MathCeilToInt(clamp(b[3], m[1], m[3]) / ZN_COVERAGE_CELL);
    // Clamping alone could leave an off-map zone a sliver at the border, so its far edges are set
    // equal to its near ones.
    if (b[0] > m[2] || b[2] < m[0] || b[1] > m[3] || b[3] < m[1]) {
        x1 = x0;
        y1 = y0;
    }
    out[0] = x0;
    out[1] = y0;
    // The width is rounded up to a multiple of 4 so that each row fills whole bytes at 2 bits a
    // cell: 5 cells become 8. The right edge may therefore pass the map's border.
    out[2] = x0 + (x1 - x0 + 3) / 4 * 4;
    out[3] = y1;
}

// Appends the rows of rect to coverage, so the caller must note the array's count beforehand as
// the zone's offset. An empty rectangle appends nothing.
void ZnCoverageCompute(const ZnBspNode* nodes, TArray<ZnBspStackEntry>* stack, i32 root, const i32 rect[4],
                       TArray<u8>* coverage) {
    const u32 rowBytes = u32(rect[2] - rect[0]) / 4;
    const u32 rows = u32(rect[3] - rect[1]);
    if (!rowBytes || !rows)
        return;
    u32 at = coverage->Count();
    const u64 total = u64(at) + u64(rowBytes) * rows;
    ASSERT(total <= 0x7FFFFFFFu);
    coverage->SetCount(u32(total));
    // Cell codes are OR-ed in below, so the new bytes must start at zero.
    MemZero(coverage->Ptr() + at, u32(total) - at);
    constexpr float c = ZN_COVERAGE_CELL;
    for (i32 y = rect[1]; y < rect[3]; ++y) {
        for (i32 x = rect[0]; x < rect[2]; ++x) {
            const float fx = float(x) * c, fy = float(y) * c;
            // The cell's four sides, each as a start point and a delta: low y, high y, low x, high
            // x.
            const ZnSegment edges[4] = {
                {{fx, fy}, {c, 0}},
                {{fx, fy + c}, {c, 0}},
                {{fx, fy + c}, {0, -c}},
                {{fx + c, fy + c}, {0, -c}},
            };
            // The cell stays inside only if all four sides are wholly inside. A side that is
            // partly inside settles it as partly covered at once, while a side with no part inside
            // marks it outside and lets the loop go on, since a later side may still cross.
            u32 code = ZN_COVER_INSIDE;
            for (const ZnSegment& e : edges) {
                const ZnSegmentClass k = ZnBspClassifySegment(nodes, stack, root, e);
                if (k.touchesInside && !k.whollyInside) {
                    code = ZN_COVER_PARTLY;
                    break;
                }
                if (!k.whollyInside)
                    code = ZN_COVER_OUTSIDE;
            }
            // A cell left as outside by its sides still counts as partly covered when its low
            // corner is in the zone.
            if (code == ZN_COVER_OUTSIDE)
                code = ZnBspPointInside(nodes, root, {fx, fy}) ? ZN_COVER_PARTLY : ZN_COVER_OUTSIDE;
            // The leftmost cell of a byte sits in the top two bits: column 5 goes to byte 1 with a
            // shift of 4. ZnZoneCoverageAt must unpack the same way.
            const u32 column = u32(x - rect[0]);
            (*coverage)[at + column / 4] |= u8(code << (6 - 2 * (column & 3)));
        }
        at += rowBytes;
    }
}

// A defId of 0 makes a zone without a definition; any other id must exist in defs. The zone is not
// in the partition until ZnZoneInsert is called, and vertices must not point into the store's own
// array, which grows here.
ZnZone* ZnZoneCreate(ZnZoneStore* store, ZnDefTable* defs, u32 defId, u32 vertexCount, const Vec2* vertices,
                     u32 seed, float altitude, const ZnStoredCoverage* stored) {
    ZoneDef* def = nullptr;
    if (defId) {
        def = ZnDefFind(defs, defId);
        ASSERT_MSG(def, "zone names no definition");
    }
    auto* zone = new (PoolAlloc(&store->pool, sizeof(ZnZone), __FILE__)) ZnZone();
    zone->firstVertex = store->vertices.Count();
    zone->vertexCount = vertexCount;
    for (u32 i = 0; i < vertexCount; ++i)
        store->vertices.Push(vertices[i]);
    zone->bspRoot = ZnBspBuild(&store->nodes, &store->stack, vertexCount, vertices);
    // Stored coverage is taken as given, and its offset counts into the bytes that
    // ZnZoneSetCoverage loads.
    if (stored) {
        zone->coverageOffset = stored->offset;
        for (u32 i = 0; i < 4; ++i)
            zone->coverage[i] = stored->rect[i];
    } else {
        float b[4];
        VertexBounds(vertices, vertexCount, b);
        ZnCoverageRect(b, store->bounds, zone->coverage);
        zone->coverageOffset = store->coverage.Count();
        ZnCoverageCompute(store->nodes.Ptr(), &store->stack, zone->bspRoot, zone->coverage, &store->coverage);
    }
    zone->def = def;
    // The reference is held until ZnZoneDestroyAll releases it.
    if (def)
        ZnDefAddRef(def);
    zone->seed = seed;
    zone->altitude = altitude;
    store->zones.Push(zone);
    return zone;
}

bool ZnZoneReadVertices(u32 index, u32 count, const u8* bytes, TArray<Vec2>* out) {
    // The count is checked before it sizes the copy; bytes must hold that many Vec2.
    if (count > ZN_ZONE_VERTEX_LIMIT) {
        LogPrintfW(2, u"Zone vertex count exceeded 100");
        return false;
    }
    if (count < 3) {
        LogPrintfA(2, "Zones: zone %u has %u vertices", index, count);
        return false;
    }
    out->SetCount(count);
    std::memcpy(out->Ptr(), bytes, count * sizeof(Vec2));
    for (const Vec2& v : *out) {
        // A NaN or infinite coordinate would spoil the bounds, and with them the coverage
        // rectangle and the BSP.
        if (!std::isfinite(v.x) || !std::isfinite(v.y)) {
            LogPrintfA(2, "Zones: zone %u has a vertex out of range", index);
            return false;
        }
    }
    return true;
}

void ZnZoneInsert(ZnZoneStore* store, ZnZone* zone) {
    if (!store->partitioned)
        return;
    float b[4];
    VertexBounds(ZnZoneVertices(store, zone), zone->vertexCount, b);
    PartitionUpdate(&store->partition, zone, b);
}

// The pointer is good only until the vertex array changes, as when another zone is created or the
// store is trimmed.
const Vec2* ZnZoneVertices(const ZnZoneStore* store, const ZnZone* zone) {
    return store->vertices.Ptr() + zone->firstVertex;
}

void ZnZoneDestroyAll(ZnZoneStore* store, ZnDefTable* defs) {
    (void)defs;
    for (ZnZone* zone : store->zones) {
        if (zone->def)
            ZnDefRelease(zone->def);
        // The partition's link lies inside the zone, so it must be taken out before the zone's
        // memory goes back to the pool.
        if (store->partitioned)
            PartitionRemove(&store->partition, zone);
        zone->~ZnZone();
        PoolFree(&store->pool, zone);
    }
    store->zones.SetCount(0);
    if (store->partitioned)
        PartitionClear(&store->partition);
}

void ZnZoneTrim(ZnZoneStore* store) {
    store->nodes.SetCapacity(store->nodes.Count(), store->nodes.Count());
    store->coverage.SetCapacity(store->coverage.Count(), store->coverage.Count());
    store->vertices.SetCapacity(store->vertices.Count(), store->vertices.Count());
}

// Replaces the whole array, so coverage computed earlier by ZnZoneCreate is lost. Load stored
// coverage before creating zones that compute their own.
void ZnZoneSetCoverage(ZnZoneStore* store, u32 count, const u8* bytes) {
    store->coverage.SetCount(count);
    if (count)
        MemCopy(store->coverage.Ptr(), bytes, count);
}

// Cells outside the zone's rectangle read 0. For a rectangle from x = 10 to 18 a row takes 2
// bytes, so x = 15 in the fourth row is column 5, at offset + 3 * 2 + 1 with a shift of 4.
u32 ZnZoneCoverageAt(const ZnZoneStore* store, const ZnZone* zone, i32 x, i32 y) {
    const i32* r = zone->coverage;
    if (x < r[0] || x >= r[2] || y < r[1] || y >= r[3])
        return 0;
    const u64 column = u64(x - r[0]);
    const u64 at = zone->coverageOffset + u64(y - r[1]) * (u64(r[2] - r[0]) / 4) + column / 4;
    ASSERT(at < store->coverage.Count());
    return (store->coverage[u32(at)] >> (6 - 2 * (column & 3))) & 3;
}

u32 ZnZonePointInside(ZnZoneStore* store, const ZnZone* zone, Vec2 p) {
    return ZnBspPointInside(store->nodes.Ptr(), zone->bspRoot, p);
}

// Uses the store's shared stack as scratch space, so two such queries on one store must not run at
// the same time.
u32 ZnZoneDiscInside(ZnZoneStore* store, const ZnZone* zone, Vec2 p, float radius) {
    return ZnBspDiscInside(store->nodes.Ptr(), &store->stack, zone->bspRoot, p, radius);
}
