#pragma once
// The Collision component (map component 14): closed outlines of blocked
// ground drawn by the map's authors. The client never asks them anything;
// the bloat parses them for the path-map build, which turns them into
// obstacles.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/MapCompOps.h"

constexpr u32 COLLISION_MAGIC = 0xFA9A8550;
constexpr u8 COLLISION_VERSION = 0;

#pragma pack(push, 1)
struct CollisionHeader {
    u32 magic;
    u8 version;
    u16 polygons;
    u16 points;  // of all polygons
};
static_assert(sizeof(CollisionHeader) == 9);

// Each polygon: u8 point count, then its points.
struct CollisionStoredPoint {
    i32 x, y;
    u8 edges;  // bits 0 and 1: the edge to the next point is special
};
static_assert(sizeof(CollisionStoredPoint) == 9);
#pragma pack(pop)

struct CollisionPoint {
    float x, y;
    u32 edges;
};

struct CollisionPolygon {
    u32 index;
    u32 count;
    CollisionPoint* first;
    u32 one;
};

struct MapCollision {
    TArray<CollisionPolygon> polygons;
    TArray<CollisionPoint> points;
};
using CollisionSet = MapCollision;

// What the path-map build takes of an outline point.
struct CollisionVertex {
    float x, y;
    u32 zero[2];
    u32 flags;  // 0x0C / 0x14 special edges, 0x02 closes an outline
    u16 id;     // from 0x8000 for points with special edges
    u16 unused;
};
static_assert(sizeof(CollisionVertex) == 24);

CollisionSet* CollisionCreate();
// The client's import: an empty set; the data is not read.
CollisionSet* CollisionImport(u32 size, const u8* data);
// Null on malformed data.
CollisionSet* CollisionParse(u32 size, const u8* data);
void CollisionDestroy(CollisionSet* set);
// Appends the path-map build's vertices and the special segments' points.
void CollisionToPathInput(const CollisionSet* set, TArray<CollisionVertex>* vertices,
                          TArray<Vec2>* segmentPoints);

extern const MapCollisionOps g_collisionMapOps;
