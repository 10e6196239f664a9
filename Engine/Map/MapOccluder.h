#pragma once
// The Occluders component: invisible quads behind which nothing needs to be
// drawn. Each render pass takes the quads near the camera, found through a
// two-slot search tree over their centres, and hands their corners to the
// view's occlusion volumes.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/MapCompOps.h"

constexpr u32 OCCLUDERS_MAGIC = 0x46554342;
constexpr u32 OCCLUDERS_VERSION = 1;
constexpr u32 OCCLUDERS_TAG_LIST = 0;
constexpr u32 OCCLUDERS_TAG_END = 255;
constexpr u32 OCCLUDERS_QUAD_POINTS = 4;
constexpr float OCCLUDERS_REACH = 20000.0f;

struct OccluderPoint {
    float x, y, z;
};
static_assert(sizeof(OccluderPoint) == 12);

struct Occluder {
    u32 value;  // kept with the occluder, not otherwise used
    TArray<OccluderPoint> points;
    float centre[3];
};

struct OccluderNode;

struct MapOccluders {
    TArray<Occluder> occluders;
    OccluderNode* root;
    u32 dirty;  // the tree is rebuilt before the next collection
};

MapOccluders* OccludersCreate();
// Null when the data is not a whole Occluders component.
MapOccluders* OccludersImport(u32 size, const u8* data);
void OccludersDestroy(MapOccluders* occluders);
// Appends the points of a quad (one occluder) and marks the tree stale.
void OccludersAdd(MapOccluders* occluders, u32 value, u32 count, const OccluderPoint* points);
// The four corners (12 floats) of every occluder whose centre lies within
// OCCLUDERS_REACH of `eye`, in the tree's order, appended to `points`.
void OccludersCollect(MapOccluders* occluders, const float eye[3], TArray<float>* points, u32* count);

extern const MapOccludersOps g_mapOccludersOps;
