#pragma once
// The viewer-following state of a terrain and the runner of its queued work.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

struct TrnTerrain;

enum : u32 {
    TRN_UPDATE_NEAR_DETAIL = 0x1,
    TRN_UPDATE_PAUSED = 0x2,
    TRN_UPDATE_MOVED = 0x4,
    TRN_UPDATE_SKIPPED = 0x8,
};

constexpr u32 TRN_FLUSH_BUDGET = 5000;

struct TrnChunkXY {
    u32 x, y;
};
struct TrnSeam {
    u32 x, y, side;
};

struct TrnUpdate {
    u32 lastKey;
    u32 window[4];  // chunks x0, y0, x1, y1 (exclusive); all 0 = empty
    u32 generation;
    u32 boost;
    u32 speed;
    i32 marker[2];
    float viewer[3];
    float viewerTarget[3];
    i32 viewerChunk[2];
    i32 viewerCell[2];
    u32 flags;
    u32 decimateStep[3];
    TArray<TrnChunkXY> changed;
    TArray<TrnChunkXY> decimated;
    TArray<TrnSeam> seams;
    TArray<TrnChunkXY> toDecimate;
    u8 farVertices[1089 * 32];
    u8* nearVertices;
    u32 radius;  // window radius in chunks
};

void TrnUpdateInit(TrnUpdate* update);
void TrnUpdateFreeLists(TrnUpdate* update);

// running 0 pauses the runner, anything else lets it run.
void TrnSetPaused(TrnTerrain* terrain, u32 running);

// The chunk operations, one per task kind: each runs the first task of its
// kind, pays its cost from *units and returns false (leaving task and units
// alone) when it cannot. Installed by the owner of the operations; returns
// the table it replaces.
struct TrnTaskSteps {
    bool (*run[5])(TrnTerrain* terrain, u64* units);
};
const TrnTaskSteps* TrnUpdateSetSteps(const TrnTaskSteps* steps);

// Runs queued tasks for budget x 1000 units (0: the update's own budget);
// false when paused or nothing ran.
bool TrnUpdateRun(TrnTerrain* terrain, u32 budget);
// When tasks are queued, runs them once with budget TRN_FLUSH_BUDGET.
void TrnFlushTasks(TrnTerrain* terrain);
