#pragma once
// The zone model grid: five levels of square cells around the camera, each
// a fixed-size window scrolling over a ring buffer, holding the records the
// populator placed; the draw lists of the two passes, distance and
// camera-occlusion fades, and the sway constant.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Terrain/ZnMapCluster.h"

struct HandleRecord;
struct ZoneLayer;
struct ZoneSet;

constexpr u32 ZN_CELL_RECORDS = 5;          // candidate points of a cell
constexpr u32 ZN_RECORD_CHUNK = 8192;
constexpr i32 ZN_FREE_NONE = -1;
constexpr u32 ZN_MODEL_LAYER = 8;           // render layer of zone models
constexpr float ZN_HOLD_TIME = 1.5f;

// Half the window side, in cells, and the reach of each level.
constexpr i32 ZN_LEVEL_RADIUS[5] = {24, 24, 20, 17, 11};
inline float ZnLevelCell(u32 level) {
    return 96.0f * float(1u << level);
}
inline float ZnLevelReach(u32 level) {
    return float(ZN_LEVEL_RADIUS[level] - 1) * ZnLevelCell(level);
}

// Cell value: count in bits 29-31, filled-point mask in 24-28, first record
// in 0-23.
inline u32 ZnCellCount(u32 v) {
    return v >> 29;
}
inline u32 ZnCellMask(u32 v) {
    return (v >> 24) & 31;
}
inline u32 ZnCellFirst(u32 v) {
    return v & 0xFFFFFF;
}

struct ZnRecord {
    HandleRecord* model;  // levels 1-4
    u32 cover;            // level 0: the ground-cover model's index from 1
    i32 next;             // free-list link while the record is free
    u8 level;
    u8 modelIndex;
    float position[3];
    float forward[3];
    float up[3];
    float holdTime;
    float opacity;
    ZoneLayer* layer;
    i32 stamp;
};

struct ZnGridLevel {
    i32 window[4] = {};   // x0, y0, x1, y1 in cells, clamped to the map; empty: all 0
    i32 mapRect[4] = {};  // the map bounds in cells
    TArray<u32> slots;    // ring buffer, width x height
    i32 width = 0, height = 0;
    i32 origin[2] = {};   // the cell at ring position `ring`
    i32 ring[2] = {};
};

struct ZnGrid {
    ZnGridLevel levels[5];
    TArray<ZnRecord> stores[ZN_CELL_RECORDS];  // by count 1..5
    i32 freeHead[ZN_CELL_RECORDS] = {ZN_FREE_NONE, ZN_FREE_NONE, ZN_FREE_NONE, ZN_FREE_NONE, ZN_FREE_NONE};
    u32 windows = 0;  // the levels have slots
    float camera[3] = {};
    float target[3] = {};
    float viewDir[3] = {};
    float targetDistance = 0;
    u32 changed = 0;
    float swayPhase = 0;
    TArray<ZnRecord*> lists[2];  // records of pass 0 and 1
    ZnCover cover;
};

// What the grid uses of the model system, the map's visibility and the
// device. Until installed, no model is made, every cell counts as seen
// before the map's first visibility query, and the sway goes to the default
// device when there is one.
struct ZnMapOps {
    // A new handle (closed with HandleClose), or null.
    HandleRecord* (*create)(const char16_t* name, const float position[3], u32 flags);
    void (*setLayer)(HandleRecord* model, u32 layer);
    void (*setPlacement)(HandleRecord* model, const float position[3], const float forward[3], const float up[3]);
    void (*setScale)(HandleRecord* model, float scale);
    void (*setImpostorDistance)(HandleRecord* model, float distance);
    void (*setOpacity)(HandleRecord* model, u32 opacity);
    // Advances the model and appends its graphics models.
    void (*update)(HandleRecord* model, TArray<HandleRecord*>* list, float seconds, u32 flags);
    // Non-zero when the ray hits the graphics model before *distance.
    u32 (*intersectRay)(HandleRecord* graphics, const float origin[3], const float direction[3], float* distance);
    // Bit 0 seen in the main view, bit 1 in the reflection, for cell
    // (column, row) of the visibility grid of cells 192 << level from the
    // map's upper-left corner.
    u32 (*cellMarks)(u32 level, u32 column, u32 row);
    // "znAfs".
    void (*setSway)(const float value[4]);
    // The ground-cover models of the map: per model its geometry (null when
    // it failed), texture slot and flags, one texture per distinct file.
    // Null: every model fails and draws the fallback.
    void (*loadClusters)(u32 n, const char16_t* const* names, HandleRecord** geometry, u32* textureCount,
                         u32* slots, HandleRecord** textures, u32* flags);
    // The terrain's light texture of the chunk holding the level-0 cell
    // (counted from the map's upper-left corner): a new reference, or null.
    // Null: the current map's.
    HandleRecord* (*lightTexture)(u32 column, u32 row);
};
void ZnMapSetOps(const ZnMapOps* ops);  // null: the defaults
const ZnMapOps& ZnMapGetOps();

// Levels laid over the map bounds; with `windows` the ring buffers exist.
void ZnGridInit(ZnGrid* grid, const float bounds[4], bool windows);
// Frees every cell (closing its models) and the arrays.
void ZnGridFree(ZnGrid* grid);

// The slot of a cell inside the level's window, or null outside it.
u32* ZnGridSlot(ZnGrid* grid, u32 level, i32 x, i32 y);
// n records (1..5) into the cell, which must be empty.
void ZnGridStoreCell(ZnGrid* grid, u32 level, i32 x, i32 y, u32 n, u32 mask, const ZnRecord* records);
// The count (0 for an empty cell or one outside the window), the first
// record and the filled mask.
u32 ZnGridReadCell(ZnGrid* grid, u32 level, i32 x, i32 y, ZnRecord** first, u32* mask);
void ZnGridFreeCell(ZnGrid* grid, u32 level, i32 x, i32 y);
// Pooled records in use, over all counts.
u32 ZnGridLiveRecords(const ZnGrid* grid);

// The record's opacity for its distance from the camera.
float ZnGridDistanceOpacity(const ZnGrid* grid, const ZnRecord& record);
// Re-centres a level's window, freeing the cells that leave and populating
// those that enter.
void ZnGridMoveWindow(ZoneSet* zones, u32 level, i32 cx, i32 cy);
// Places the window at `rect` (clamped) afresh and populates it.
void ZnGridSeatWindow(ZoneSet* zones, u32 level, const i32 rect[4]);
void ZnGridClearWindow(ZoneSet* zones, u32 level);
// Levels 4 down to 0 cleared and refilled; marks the grid changed.
void ZnGridRefillAll(ZoneSet* zones);

void ZnGridUpdateCamera(ZoneSet* zones, const float camera[3], const float target[3]);
void ZnGridGather(ZoneSet* zones, u32 pass, float seconds, float swayRate, i32 stamp,
                  TArray<HandleRecord*>* list);
// One step of the camera-occlusion fade of a level 1-4 record whose
// graphics models `appended` were just added; true when its opacity changed.
bool ZnGridOcclusionFade(ZoneSet* zones, ZnRecord* record, u32 count, HandleRecord* const* appended, float seconds);
