#pragma once
// The viewer-following state of a terrain: the square window of chunks
// loaded around the viewer, the work each chunk needs (queued by generation,
// TrnTask.h) and the runner that does it against a budget on the drawing
// thread.
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

struct TrnTerrain;
struct TrnChunk;
struct TrnMap;
struct TrnTex;

enum : u32 {
    TRN_UPDATE_NEAR_DETAIL = 0x1,  // a chunk next to the viewer wants finer detail
    TRN_UPDATE_PAUSED = 0x2,
    TRN_UPDATE_MOVED = 0x4,        // re-evaluate the chunks' distances
    TRN_UPDATE_SKIPPED = 0x8,      // the last viewer update ran no tasks
};

// Budgets, in thousands of units.
constexpr u32 TRN_FLUSH_BUDGET = 5000;
constexpr u32 TRN_BOOST_JUMP = 5000;  // after the viewer jumped
constexpr u32 TRN_BOOST_NEAR = 10;    // while a chunk next to the viewer wants detail
constexpr u32 TRN_BOOST_IDLE = 3;

constexpr u32 TRN_FAR_VERTEX_BYTES = 32;
constexpr u32 TRN_NEAR_VERTEX_BYTES = 56;
constexpr u32 TRN_NEAR_VERTICES = 4096;  // four a cell

struct TrnChunkXY {
    u32 x, y;
};
struct TrnSeam {
    u32 x, y, side;
};
// Chunks x0 .. x1 - 1, y0 .. y1 - 1.
struct TrnArea {
    u32 x0, y0, x1, y1;
};

struct TrnUpdate {
    u32 lastKey;    // generation whose tasks ran last
    u32 window[4];  // loaded chunks x0, y0, x1, y1 (exclusive); all 0 = empty
    u32 generation;  // key of newly queued tasks
    u32 boost;
    u32 speed;
    i32 marker[2];  // (-1, -1) = none
    float viewer[3];
    float viewerTarget[3];
    i32 viewerChunk[2];
    i32 viewerCell[2];  // 1536-unit cells
    u32 flags;
    u32 decimateStep[3];  // progress through decimated, seams, toDecimate
    TArray<TrnChunkXY> changed;     // level of detail changed since the last flush
    TArray<TrnChunkXY> decimated;   // re-triangulated in the running decimation
    TArray<TrnSeam> seams;          // neighbour requests to apply
    TArray<TrnChunkXY> toDecimate;  // chunks the level of detail queued
    u8 farVertices[1089 * TRN_FAR_VERTEX_BYTES];
    i32 farChunk[2];   // the chunk farVertices holds; (-1, -1) none
    u8* nearVertices;  // TRN_NEAR_VERTICES of one near chunk until its geometry takes them
    u32 radius;        // window radius in chunks
};

void TrnUpdateInit(TrnUpdate* update);
void TrnUpdateFreeLists(TrnUpdate* update);

// What the level of detail reports of a chunk's distance class.
enum : u32 {
    TRN_CLASS_REBUILD = 0x1,    // its path (near or far) changed
    TRN_CLASS_RETEXTURE = 0x2,  // its texture class changed
};

// The chunk operations of the level-of-detail, geometry and texture code.
// Texture stages work on the first texture task, pay their cost from *units
// and return false, changing nothing, when they cannot.
struct TrnChunkOps {
    // Level of detail and seams.
    u32 (*distanceClass)(TrnChunk* chunk, TrnTerrain* terrain, const float viewer[2]);
    void (*updateChunk)(TrnChunk* chunk, const float viewer[3], TArray<TrnChunkXY>* toDecimate);
    void (*decimateChunk)(TrnChunk* chunk, u32 chunksX, u32 chunksY, TArray<TrnChunkXY>* toDecimate,
                          TArray<TrnSeam>* seams);
    void (*queueEdgeNeighbours)(TrnChunk* chunk, TArray<TrnSeam>* seams);
    void (*applyNeighbourRequests)(TrnChunk* chunk, u32 chunksX, u32 chunksY, TrnChunk* neighbour, u32 side,
                                   TArray<TrnSeam>* seams);
    void (*buildIndices)(TrnChunk* chunk);
    // Geometry: vertex data into farVertices or a new nearVertices block
    // (MemAlloc, TRN_NEAR_VERTICES x TRN_NEAR_VERTEX_BYTES).
    void (*geoHigh)(TrnUpdate* update, TrnTerrain* terrain, u32 x, u32 y);
    void (*geoLow)(TrnUpdate* update, TrnTerrain* terrain, u32 x, u32 y);
    void (*commitGeometry)(TrnChunk* chunk, TrnTerrain* terrain);
    void (*buildDebugBorders)(TrnChunk* chunk, TrnTerrain* terrain);
    // Textures.
    void (*orderCorners)(TrnTex* tex, TrnTerrain* terrain, TrnChunk* chunk);
    bool (*shadowStep)(TrnTex* tex, TrnTerrain* terrain, u64* units);
    bool (*lightStep)(TrnTex* tex, TrnTerrain* terrain, u64* units);
    bool (*blendStep)(TrnTex* tex, TrnTerrain* terrain, u64* units);
    bool (*mipStep)(TrnTex* tex, TrnTerrain* terrain, u64* units);
    bool (*finishHigh)(TrnTex* tex, TrnTerrain* terrain, u64* units);
    bool (*finishLow)(TrnTex* tex, TrnTerrain* terrain, u64* units);
    void (*freePending)(TrnTex* tex);
};

// Until the real operations exist: no chunk changes its detail, vertex data
// stays zero and textures finish at once.
const TrnChunkOps* TrnChunkOpsDefault();
// Every entry must be given; null restores the defaults. Returns the table
// it replaces.
const TrnChunkOps* TrnUpdateSetOps(const TrnChunkOps* ops);
const TrnChunkOps* TrnUpdateOps();

// The viewer (and the second point the map hands in) for this frame;
// runNow also runs tasks with the update's own budget.
void TrnUpdateSetViewer(TrnTerrain* terrain, const float position[3], const float target[3], u32 runNow);
// Runs queued tasks for budget x 1000 units (0: max(speed, boost)); true
// when a task step ran.
bool TrnUpdateRun(TrnTerrain* terrain, u32 budget);
// When tasks are queued, runs them once with budget TRN_FLUSH_BUDGET.
void TrnFlushTasks(TrnTerrain* terrain);
// Runs tasks, paused or not, until the chunk (loaded, its tasks queued) has
// been decimated or nothing more runs; with a jump boost only once.
void TrnRunUntilReady(TrnTerrain* terrain, TrnChunk* chunk, u32 budget);
// running 0 pauses the runner, anything else lets it run.
void TrnSetPaused(TrnTerrain* terrain, u32 running);
// Mode 0, 1 or 2: speed 3000, 5000 or 5000000.
void TrnSetLoadSpeed(TrnTerrain* terrain, u32 mode);

// flags 0x1: rebuild near-path chunks, 0x2: relight. A new generation.
void TrnRefreshArea(TrnTerrain* terrain, const TrnArea& area, u32 flags);
// flags 0x1: analyse the chunks' nodes again, 0x2: relight. Queues the area
// afresh and refreshes near-path chunks in the two columns to its right.
void TrnReloadArea(TrnTerrain* terrain, const TrnArea& area, u32 flags);
// The loaded window.
TrnArea TrnUpdateWindow(const TrnTerrain* terrain);

// The map's visibility of chunks around the viewer's: row cy - vy + 8,
// bit cx - vx + 8 for chunk (cx, cy), (vx, vy) the viewer's chunk.
struct TrnVisGrid {
    const u32* rows;
    u32 rowCount;
};
// Appends the drawable models of the visible loaded chunks (the handles
// stay the chunks').
void TrnCollectDraw(TrnTerrain* terrain, const TrnVisGrid& visible, TArray<HandleRecord*>* out);

// The chunk's node roughness and lowest vertices (nodeBuffer) and its
// altitude range, from the map's heights.
void TrnChunkAnalyse(const TrnMap* map, TrnChunk* chunk);
