#pragma once
// Zone polygons and the three structures that say whether a place lies in a
// zone: a coarse grid of 2-bit codes per 192-unit cell, the map's partition
// of the zones, and a binary partition of each polygon's edges for exact
// point and disc tests.
#include "Base/rtl/Array.h"
#include "Base/rtl/List.h"
#include "Base/rtl/RtlMath.h"
#include "Base/rtl/Types.h"
#include "Engine/Services/Partition.h"

struct ZoneDef;
struct ZnDefTable;

constexpr float ZN_COVERAGE_CELL = 192.0f;
constexpr u32 ZN_PARTITION_CELLS = 16;  // of 96 units
constexpr u32 ZN_ZONE_VERTEX_LIMIT = 100;
constexpr i32 ZN_BSP_LEAF = -1;

// Coverage codes.
constexpr u32 ZN_COVER_OUTSIDE = 0;
constexpr u32 ZN_COVER_PARTLY = 1;
constexpr u32 ZN_COVER_INSIDE = 3;

struct ZnZone {
    PartitionMember part;
    u32 coverageOffset;
    i32 coverage[4];  // x0, y0, x1, y1 in 192-unit cells; x1 - x0 a multiple of 4
    i32 bspRoot;
    ZoneDef* def;
    u32 seed;
    float altitude;
    u32 vertexCount;
    u32 firstVertex;
};

// The side of p: s(p) = (p.x - x) dy - (p.y - y) dx, front when above 0.
struct ZnBspNode {
    float x, y;
    float dx, dy;
    i32 front, back;
};
static_assert(sizeof(ZnBspNode) == 24);

struct ZnSegment {
    Vec2 p, d;
};

struct ZnBspStackEntry {
    i32 node;
    ZnSegment segment;
};

struct ZnZoneStore {
    TArray<Vec2> vertices;
    TArray<u8> coverage;
    TArray<ZnBspNode> nodes;
    TArray<ZnZone*> zones;
    TArray<ZnBspStackEntry> stack;
    TNodePool pool;
    Partition partition;
    u32 partitioned = 0;  // the partition has bounds
    float bounds[4] = {};  // the map's x0, y0, x1, y1
};

// Over the map bounds; with `partition` the zones can be inserted.
void ZnZoneStoreInit(ZnZoneStore* store, const float bounds[4], bool partition);
// Destroys every zone, then frees the arrays.
void ZnZoneStoreFree(ZnZoneStore* store);

// The stored coverage of a sized zone record.
struct ZnStoredCoverage {
    u32 offset;
    i32 rect[4];
};
// More than 2 vertices. Without `stored` the coverage is computed and
// appended. A definition id must name a definition of `defs`.
ZnZone* ZnZoneCreate(ZnZoneStore* store, ZnDefTable* defs, u32 defId, u32 vertexCount, const Vec2* vertices,
                     u32 seed, float altitude, const ZnStoredCoverage* stored);
// The vertices of zone `index` of outside data copied out; false, with a
// log line, for a zone to skip: too many or too few vertices, or one not
// finite.
bool ZnZoneReadVertices(u32 index, u32 count, const u8* bytes, TArray<Vec2>* out);
void ZnZoneInsert(ZnZoneStore* store, ZnZone* zone);
const Vec2* ZnZoneVertices(const ZnZoneStore* store, const ZnZone* zone);
void ZnZoneDestroyAll(ZnZoneStore* store, ZnDefTable* defs);
void ZnZoneTrim(ZnZoneStore* store);
void ZnZoneSetCoverage(ZnZoneStore* store, u32 count, const u8* bytes);
// The code of cell (x, y); 0 outside the zone's rectangle.
u32 ZnZoneCoverageAt(const ZnZoneStore* store, const ZnZone* zone, i32 x, i32 y);

// The BSP of a polygon's edges, appended to `nodes`; the root's index.
i32 ZnBspBuild(TArray<ZnBspNode>* nodes, TArray<ZnBspStackEntry>* stack, u32 vertexCount, const Vec2* vertices);
// One segment into the tree below `root`, split where it crosses a node's
// line away from its ends.
void ZnBspInsert(TArray<ZnBspNode>* nodes, TArray<ZnBspStackEntry>* stack, i32 root, const ZnSegment& segment);
u32 ZnBspPointInside(const ZnBspNode* nodes, i32 root, Vec2 p);
u32 ZnBspDiscInside(const ZnBspNode* nodes, TArray<ZnBspStackEntry>* stack, i32 root, Vec2 p, float radius);
struct ZnSegmentClass {
    u32 touchesInside;
    u32 whollyInside;
};
ZnSegmentClass ZnBspClassifySegment(const ZnBspNode* nodes, TArray<ZnBspStackEntry>* stack, i32 root,
                                    ZnSegment segment);
// The rectangle of a zone with those vertex bounds, clipped to the map.
void ZnCoverageRect(const float vertexBounds[4], const float mapBounds[4], i32 out[4]);
// Appends the codes of the rectangle's cells.
void ZnCoverageCompute(const ZnBspNode* nodes, TArray<ZnBspStackEntry>* stack, i32 root, const i32 rect[4],
                       TArray<u8>* coverage);

u32 ZnZonePointInside(ZnZoneStore* store, const ZnZone* zone, Vec2 p);
u32 ZnZoneDiscInside(ZnZoneStore* store, const ZnZone* zone, Vec2 p, float radius);
