#include "Engine/Terrain/TrnUpdate.h"

#include "Base/rtl/Assert.h"
#include "Engine/Terrain/TrnCreate.h"

namespace {

constexpr u32 kBoostJump = 5000;
constexpr u32 kBoostIdle = 3;

const TrnTaskSteps* g_steps;

}  // namespace

void TrnUpdateInit(TrnUpdate* u) {
    u->lastKey = 0;
    for (u32& w : u->window)
        w = 0;
    u->generation = 0;
    u->boost = kBoostIdle;
    u->speed = 3;
    u->marker[0] = u->marker[1] = -1;
    u->viewer[0] = -50000.0f;
    u->viewer[1] = 50000.0f;
    u->viewer[2] = 0;
    for (float& v : u->viewerTarget)
        v = 0;
    u->viewerChunk[0] = u->viewerChunk[1] = i32(0x80000000u);
    u->viewerCell[0] = u->viewerCell[1] = i32(0x80000000u);
    u->flags = 0;
    for (u32& s : u->decimateStep)
        s = 0;
    u->changed.SetChunk(32);
    u->decimated.SetChunk(32);
    u->seams.SetChunk(21);
    u->toDecimate.SetChunk(32);
    u->nearVertices = nullptr;
    u->radius = 8;  // 25000 units
}

void TrnUpdateFreeLists(TrnUpdate* u) {
    u->changed.Free();
    u->decimated.Free();
    u->seams.Free();
    u->toDecimate.Free();
}

void TrnSetPaused(TrnTerrain* terrain, u32 running) {
    ASSERT(terrain);
    ASSERT(terrain->kind == 0);
    if (running)
        terrain->update.flags &= ~TRN_UPDATE_PAUSED;
    else
        terrain->update.flags |= TRN_UPDATE_PAUSED;
}

const TrnTaskSteps* TrnUpdateSetSteps(const TrnTaskSteps* steps) {
    const TrnTaskSteps* old = g_steps;
    g_steps = steps;
    return old;
}

bool TrnUpdateRun(TrnTerrain* terrain, u32 budget) {
    ASSERT(terrain && terrain->kind == 0);
    TrnUpdate* u = &terrain->update;
    TrnTaskQueue* q = &terrain->tasks;
    if ((u->flags & TRN_UPDATE_PAUSED) || q->total == 0 || !g_steps)
        return false;
    u32 b = budget ? budget : (u->speed > u->boost ? u->speed : u->boost);
    u64 units = u64(b) * 1000;
    if (u->boost == kBoostJump)
        u->boost = kBoostIdle;
    else if (u->boost > kBoostIdle)
        --u->boost;

    bool ran = false;
    for (bool ok = true; ok && units > 0;) {
        u32 key = TrnTaskPeekKey(q);
        if (key != u->lastKey)
            u->lastKey = key;
        if (q->total == 0)
            break;
        ASSERT(q->currentList < TRN_TASK_KINDS);
        ok = g_steps->run[q->currentList](terrain, &units);
        ran = ran || ok;
    }
    if (q->total == 0) {
        u->generation = 0;
        u->lastKey = 0xFFFFFFFFu;
    }
    return ran;
}

void TrnFlushTasks(TrnTerrain* terrain) {
    if (terrain->tasks.total)
        TrnUpdateRun(terrain, TRN_FLUSH_BUDGET);
}
