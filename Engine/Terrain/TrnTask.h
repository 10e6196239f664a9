#pragma once
// Pending terrain work: one list of task records per kind, run a little at a
// time on the drawing thread. Keys are update generations: the next task is
// the first of the list whose first key is smallest, ties going to the
// lower kind, so older work runs first and one generation runs kind by kind.
#include "Base/rtl/List.h"
#include "Base/rtl/Types.h"

enum : u32 {
    TRN_TASK_BUILD = 0,
    TRN_TASK_PREDECIMATE = 1,
    TRN_TASK_DECIMATE = 2,
    TRN_TASK_LIGHT = 3,
    TRN_TASK_TEXTURE = 4,
    TRN_TASK_KINDS = 5,
    TRN_TASK_NONE = 5,  // currentList not known
};

struct TrnTask {
    u32 key;
    ListLink link;
};

// Build (phase), Predecimate, Light, Texture (phase, reserved).
struct TrnTaskChunk {
    TrnTask head;
    u32 x, y;
    u32 phase;
    u32 reserved;
};

struct TrnTaskDecimate {
    TrnTask head;
    u32 phase;
};

struct TrnTaskList {
    TList<TrnTask> tasks;
    u32 count = 0;
    u32 firstKey = 0;  // meaningful when count > 0
};

struct TrnTaskQueue {
    TrnTaskList lists[TRN_TASK_KINDS];
    TNodePool pools[TRN_TASK_KINDS];
    u32 currentKey = 0;
    u32 currentList = TRN_TASK_NONE;
    u32 total = 0;
};

void TrnTaskQueueInit(TrnTaskQueue* queue);
// Drops every task.
void TrnTaskQueueDestroy(TrnTaskQueue* queue);

// Kinds Build, Predecimate, Light and Texture.
void TrnTaskAdd(TrnTaskQueue* queue, u32 kind, u32 key, u32 chunkX, u32 chunkY);
// Returns the new total.
u32 TrnTaskAddDecimate(TrnTaskQueue* queue, u32 key);
// Key of the task that runs next (0 when none); selects its list.
u32 TrnTaskPeekKey(TrnTaskQueue* queue);
// The first task of a kind, read and updated in place by the runner.
TrnTask* TrnTaskFirst(const TrnTaskQueue* queue, u32 kind);
inline TrnTaskChunk* TrnTaskAsChunk(TrnTask* t) {
    return reinterpret_cast<TrnTaskChunk*>(t);
}
inline TrnTaskDecimate* TrnTaskAsDecimate(TrnTask* t) {
    return reinterpret_cast<TrnTaskDecimate*>(t);
}
// Drops the first task of a kind (nothing when there is none).
void TrnTaskPop(TrnTaskQueue* queue, u32 kind);
// Drops every task of a kind (not Decimate) for that chunk.
void TrnTaskRemoveForChunk(TrnTaskQueue* queue, u32 kind, u32 chunkX, u32 chunkY);
