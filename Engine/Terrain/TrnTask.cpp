/*
 * Queues records in one list per kind, each kind drawing from its own pool, and remembers which
 * list supplies the next task. Adding appends at the tail and leaves the selection alone;
 * TrnTaskPeekKey makes a selection only when none stands. Every removal goes through Remove, which
 * keeps the counts and the first key right, and the caller then moves the selection if its list
 * ran dry or its first key changed. TrnTaskQueueInit has to run before the first add, since it
 * tells the lists where the link sits in a record.
 */
#include "Engine/Terrain/TrnTask.h"

#include <cstddef>
#include <new>

#include "Base/rtl/Assert.h"

namespace {

// Indexed by kind, so the order has to follow the TRN_TASK_* values.
const char* const kTypeNames[TRN_TASK_KINDS] = {"ITerrain::BuildTask", "ITerrain::PredecimateTask",
                                                "ITerrain::DecimateTask", "ITerrain::LightTask",
                                                "ITerrain::TextureTask"};

u32 RecordSize(u32 kind) {
    return kind == TRN_TASK_DECIMATE ? sizeof(TrnTaskDecimate) : sizeof(TrnTaskChunk);
}

// A tail insert changes the first key only when the list was empty, hence the test for a count of
// 1.
void Append(TrnTaskQueue* q, u32 kind, TrnTask* t) {
    TrnTaskList& list = q->lists[kind];
    list.tasks.InsertTail(t);
    if (++list.count == 1)
        list.firstKey = t->key;
    ++q->total;
}

// The head is the first member of both record types, so its address is also the one PoolFree
// needs. The selection is left to the caller and may be stale on return.
void Remove(TrnTaskQueue* q, u32 kind, TrnTask* t) {
    TrnTaskList& list = q->lists[kind];
    list.tasks.Unlink(t);
    t->~TrnTask();
    PoolFree(&q->pools[kind], t);
    --list.count;
    --q->total;
    TrnTask* first = list.tasks.Head();
    list.firstKey = first ? first->key : 0;
}

void Reselect(TrnTaskQueue* q) {
    // An empty queue forgets its list, so that the next task added is found.
    if (q->total == 0) {
        q->currentKey = 0;
        q->currentList = TRN_TASK_NONE;
        return;
    }
    // The strict comparison gives ties to the lower kind. A first key of 0xFFFFFFFF could never be
    // chosen, so keys have to stay below it.
    u32 best = 0xFFFFFFFFu, found = TRN_TASK_NONE;
    for (u32 k = 0; k < TRN_TASK_KINDS; ++k) {
        const TrnTaskList& list = q->lists[k];
        if (list.count && list.firstKey < best) {
            best = list.firstKey;
            found = k;
        }
    }
    ASSERT(found != TRN_TASK_NONE);
    q->currentList = found;
    q->currentKey = best;
}

// After the current list lost its first task: the next list holding tasks of
// the same key, else a fresh choice.
void Advance(TrnTaskQueue* q) {
    ASSERT(q->currentList < TRN_TASK_KINDS);
    // Only higher kinds are searched. With key 7 finished in Predecimate and waiting in both Build
    // and Light, Light comes next; Build follows through Reselect.
    for (u32 k = q->currentList + 1; k < TRN_TASK_KINDS; ++k) {
        const TrnTaskList& list = q->lists[k];
        if (list.count && list.firstKey == q->currentKey) {
            q->currentList = k;
            return;
        }
    }
    Reselect(q);
}

}  // namespace

void TrnTaskQueueInit(TrnTaskQueue* queue) {
    for (TrnTaskList& list : queue->lists) {
        ASSERT(list.tasks.IsEmpty());
        list.tasks.SetLinkOffset(i32(offsetof(TrnTask, link)));
        list.count = list.firstKey = 0;
    }
    queue->currentKey = 0;
    queue->currentList = TRN_TASK_NONE;
    queue->total = 0;
}

void TrnTaskQueueDestroy(TrnTaskQueue* queue) {
    for (u32 k = 0; k < TRN_TASK_KINDS; ++k)
        while (TrnTask* t = queue->lists[k].tasks.Head())
            Remove(queue, k, t);
    for (TNodePool& pool : queue->pools)
        PoolFreeAll(&pool);
    queue->currentKey = 0;
    queue->currentList = TRN_TASK_NONE;
}

void TrnTaskAdd(TrnTaskQueue* queue, u32 kind, u32 key, u32 chunkX, u32 chunkY) {
    ASSERT(kind < TRN_TASK_KINDS && kind != TRN_TASK_DECIMATE);
    // The empty parentheses zero the record, so phase starts at 0.
    auto* t = new (PoolAlloc(&queue->pools[kind], RecordSize(kind), kTypeNames[kind])) TrnTaskChunk();
    t->head.key = key;
    t->x = chunkX;
    t->y = chunkY;
    Append(queue, kind, &t->head);
}

u32 TrnTaskAddDecimate(TrnTaskQueue* queue, u32 key) {
    auto* t = new (PoolAlloc(&queue->pools[TRN_TASK_DECIMATE], RecordSize(TRN_TASK_DECIMATE),
                             kTypeNames[TRN_TASK_DECIMATE])) TrnTaskDecimate();
    t->head.key = key;
    Append(queue, TRN_TASK_DECIMATE, &t->head);
    return queue->total;
}

u32 TrnTaskPeekKey(TrnTaskQueue* queue) {
    if (queue->total && queue->currentList == TRN_TASK_NONE)
        Reselect(queue);
    return queue->currentKey;
}

TrnTask* TrnTaskFirst(const TrnTaskQueue* queue, u32 kind) {
    ASSERT(kind < TRN_TASK_KINDS);
    return queue->lists[kind].tasks.Head();
}

// Popping from a list other than the selected one is allowed.
void TrnTaskPop(TrnTaskQueue* queue, u32 kind) {
    ASSERT(kind < TRN_TASK_KINDS);
    TrnTaskList& list = queue->lists[kind];
    TrnTask* t = list.tasks.Head();
    if (!t)
        return;
    Remove(queue, kind, t);
    // Another list's first task leaves the current one where it was.
    if (queue->total == 0)
        Reselect(queue);
    else if (kind == queue->currentList && (list.count == 0 || list.firstKey != queue->currentKey))
        Advance(queue);
}

void TrnTaskRemoveForChunk(TrnTaskQueue* queue, u32 kind, u32 chunkX, u32 chunkY) {
    ASSERT(kind < TRN_TASK_KINDS && kind != TRN_TASK_DECIMATE);
    TrnTaskList& list = queue->lists[kind];
    bool removed = false;
    // The selection is settled once after the loop, as several tasks may match. Removing a task
    // behind the first leaves the first key, and so the selection, unchanged.
    for (TrnTask* t : list.tasks) {
        TrnTaskChunk* c = TrnTaskAsChunk(t);
        if (c->x == chunkX && c->y == chunkY) {
            Remove(queue, kind, t);
            removed = true;
        }
    }
    if (!removed)
        return;
    if (queue->total == 0)
        Reselect(queue);
    else if (kind == queue->currentList && (list.count == 0 || list.firstKey != queue->currentKey))
        Advance(queue);
}
