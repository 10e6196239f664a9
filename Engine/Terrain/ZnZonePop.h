#pragma once
// The populator: fills one cell of one level with the models of the zone
// layers reaching it, deterministically from the zones' seeds, tested
// against the zone, larger models already placed and the terrain. With a
// sink set it lists the placements instead of creating models.
#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Rand.h"
#include "Base/rtl/RtlMath.h"
#include "Base/rtl/Types.h"
#include "Engine/Path/PathObstacle.h"

struct ZnZone;
struct ZoneLayer;
struct ZoneSet;

// Placement flags of a model.
enum : u32 {
    ZN_PLACE_NO_HEIGHT_TEST = 0x1,
    ZN_PLACE_NOT_LISTED = 0x2,
    ZN_PLACE_ORIENT_NORMAL = 0x4,
    ZN_PLACE_ORIENT_DOWNHILL = 0x8,  // and steep ground only
    ZN_PLACE_GENTLE = 0x10,
    ZN_PLACE_ORIENT_MIXED = 0x20,
    ZN_PLACE_AT_ALTITUDE = 0x40,     // and at or above the zone altitude
    ZN_PLACE_ABOVE = 0x80,
    ZN_PLACE_WELL_ABOVE = 0x100,
    ZN_PLACE_ON_BLOCKED = 0x200,
    ZN_PLACE_ONLY_MARKED = 0x400,
    ZN_PLACE_SCALE_DOWN = 0x800,
};

// Terrain type bits the test reads.
constexpr u32 ZN_TYPE_NO_PLACEMENT = 0x2;
constexpr u32 ZN_TYPE_MARKED = 0x40;

// Terrain test results.
constexpr u32 ZN_TERRAIN_SHADED = 1;
constexpr u32 ZN_TERRAIN_REJECT = 2;

struct ZnCandidate {
    ZnZone* zone;
    ZoneLayer* layer;
    u32 coverage;
};

struct ZnPlacementChunk {
    HashNode node;
    u32 level;
    i32 x, y;
};

struct ZnPop {
    TArray<ZnCandidate> candidates;
    TArray<ZnZone*> zones;
    TArray<ZnPlacement>* sink = nullptr;
    u32 dropZero = 0;
    THash<ZnPlacementChunk> chunks;
    TNodePool chunkPool;
};

// Candidate point k of a cell, as fractions of the cell from its lower
// corner.
extern const Vec2 ZN_CANDIDATE_POINTS[5];

void ZnPopInit(ZnPop* pop);
void ZnPopFree(ZnPop* pop);
// With an array, models are not made and placements are appended to it;
// null frees the placement chunks.
void ZnPopSetSink(ZnPop* pop, TArray<ZnPlacement>* sink, u32 dropZero);

// The interpolated noise of the table at integer (x, y), frequency f.
float ZnNoise(i32 x, i32 y, float f);
// The density value of distribution d; draws from `g` for distribution 0.
// Above 1 for a distribution the populator does not know.
float ZnDensity(u32 distribution, i32 x, i32 y, RandLcg* g);
// The coverage code of a level's cell for a zone: 0, 1 or 3.
u32 ZnCellCoverage(const ZoneSet* zones, const ZnZone* zone, u32 level, i32 cx, i32 cy);
// The terrain test of a candidate point; `normal` receives the terrain
// normal when the test got that far, else stays as given.
u32 ZnTerrainTest(const ZoneSet* zones, Vec2 p, float radius, float altitude, u32 flags, Vec3* normal);
// The model's forward and up for angle q over the terrain normal.
void ZnOrient(const ZoneSet* zones, Vec2 p, u32 flags, float angle, Vec3 normal, float forward[3], float up[3]);
// The scale of a model of a layer with variation g (not 0): a multiple of
// 0.004, from one draw.
float ZnScale(float variation, u32 flags, RandLcg* g);

void ZnPopulateCell(ZoneSet* zones, u32 level, i32 cx, i32 cy);
