#include "Engine/Terrain/TrnTask.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

struct TrnTaskQueueTest : ::testing::Test {
    TrnTaskQueue q;
    void SetUp() override { TrnTaskQueueInit(&q); }
    void TearDown() override { TrnTaskQueueDestroy(&q); }

    // Runs the queue dry: (kind, key) of every task in running order.
    std::vector<std::pair<u32, u32>> Drain() {
        std::vector<std::pair<u32, u32>> order;
        while (q.total) {
            u32 key = TrnTaskPeekKey(&q);
            u32 kind = q.currentList;
            EXPECT_EQ(TrnTaskFirst(&q, kind)->key, key);
            order.push_back({kind, key});
            TrnTaskPop(&q, kind);
        }
        EXPECT_EQ(TrnTaskPeekKey(&q), 0u);
        return order;
    }
};

using Order = std::vector<std::pair<u32, u32>>;

TEST_F(TrnTaskQueueTest, OlderKeysFirstThenKindByKind) {
    TrnTaskAdd(&q, TRN_TASK_TEXTURE, 5, 0, 0);
    TrnTaskAdd(&q, TRN_TASK_BUILD, 3, 1, 0);
    TrnTaskAdd(&q, TRN_TASK_LIGHT, 3, 1, 0);
    EXPECT_EQ(q.currentList, u32(TRN_TASK_NONE));
    EXPECT_EQ(TrnTaskAddDecimate(&q, 4), 4u);
    EXPECT_EQ(Drain(), (Order{{TRN_TASK_BUILD, 3}, {TRN_TASK_LIGHT, 3}, {TRN_TASK_DECIMATE, 4}, {TRN_TASK_TEXTURE, 5}}));
}

TEST_F(TrnTaskQueueTest, EqualFirstKeysRunTheLowerKindThenTheOtherWithoutARescan) {
    TrnTaskAdd(&q, TRN_TASK_PREDECIMATE, 2, 0, 0);
    TrnTaskAdd(&q, TRN_TASK_PREDECIMATE, 2, 1, 0);
    TrnTaskAdd(&q, TRN_TASK_TEXTURE, 2, 0, 0);
    TrnTaskAdd(&q, TRN_TASK_BUILD, 1, 0, 0);
    EXPECT_EQ(TrnTaskPeekKey(&q), 1u);
    EXPECT_EQ(q.currentList, u32(TRN_TASK_BUILD));
    TrnTaskPop(&q, TRN_TASK_BUILD);
    EXPECT_EQ(q.currentList, u32(TRN_TASK_PREDECIMATE));
    TrnTaskPop(&q, TRN_TASK_PREDECIMATE);
    EXPECT_EQ(q.currentList, u32(TRN_TASK_PREDECIMATE));
    // A lower kind gaining a task of the current key now waits: the next
    // list is found by looking further on, not by a rescan.
    TrnTaskAdd(&q, TRN_TASK_BUILD, 2, 5, 5);
    TrnTaskPop(&q, TRN_TASK_PREDECIMATE);
    EXPECT_EQ(q.currentList, u32(TRN_TASK_TEXTURE));
    EXPECT_EQ(q.currentKey, 2u);
    TrnTaskPop(&q, TRN_TASK_TEXTURE);
    EXPECT_EQ(q.currentList, u32(TRN_TASK_BUILD));
    EXPECT_EQ(Drain(), (Order{{TRN_TASK_BUILD, 2}}));
}

TEST_F(TrnTaskQueueTest, PopsAndRemovals) {
    TrnTaskPop(&q, TRN_TASK_LIGHT);  // empty: nothing happens
    EXPECT_EQ(q.total, 0u);
    EXPECT_EQ(q.currentList, u32(TRN_TASK_NONE));

    TrnTaskAdd(&q, TRN_TASK_BUILD, 1, 0, 0);
    TrnTaskAdd(&q, TRN_TASK_TEXTURE, 1, 2, 3);
    TrnTaskAdd(&q, TRN_TASK_TEXTURE, 1, 4, 4);
    TrnTaskAdd(&q, TRN_TASK_TEXTURE, 2, 2, 3);
    TrnTaskAdd(&q, TRN_TASK_LIGHT, 1, 2, 3);
    EXPECT_EQ(TrnTaskPeekKey(&q), 1u);
    TrnTaskPop(&q, TRN_TASK_PREDECIMATE);  // empty list
    EXPECT_EQ(q.total, 5u);
    EXPECT_EQ(q.currentList, u32(TRN_TASK_BUILD));

    // Removing from a list that is not current keeps the current one.
    TrnTaskRemoveForChunk(&q, TRN_TASK_TEXTURE, 2, 3);
    EXPECT_EQ(q.currentList, u32(TRN_TASK_BUILD));
    EXPECT_EQ(q.total, 3u);
    EXPECT_EQ(q.lists[TRN_TASK_TEXTURE].count, 1u);
    EXPECT_EQ(q.lists[TRN_TASK_TEXTURE].firstKey, 1u);
    EXPECT_EQ(TrnTaskAsChunk(TrnTaskFirst(&q, TRN_TASK_TEXTURE))->x, 4u);

    // Emptying the current list moves on.
    TrnTaskRemoveForChunk(&q, TRN_TASK_BUILD, 0, 0);
    EXPECT_EQ(q.currentList, u32(TRN_TASK_LIGHT));
    EXPECT_EQ(Drain(), (Order{{TRN_TASK_LIGHT, 1}, {TRN_TASK_TEXTURE, 1}}));
    EXPECT_DEATH(TrnTaskAdd(&q, TRN_TASK_DECIMATE, 1, 0, 0), "");
}

TEST_F(TrnTaskQueueTest, RecordsStartAtPhaseZero) {
    TrnTaskAdd(&q, TRN_TASK_TEXTURE, 9, 7, 8);
    TrnTaskChunk* t = TrnTaskAsChunk(TrnTaskFirst(&q, TRN_TASK_TEXTURE));
    EXPECT_EQ(t->head.key, 9u);
    EXPECT_EQ(t->x, 7u);
    EXPECT_EQ(t->y, 8u);
    EXPECT_EQ(t->phase, 0u);
    EXPECT_EQ(t->reserved, 0u);
    TrnTaskAddDecimate(&q, 9);
    EXPECT_EQ(TrnTaskAsDecimate(TrnTaskFirst(&q, TRN_TASK_DECIMATE))->phase, 0u);
    // Destroy drops what is left (the fixture's TearDown, checked by ASan).
}

// The queue that ran empty forgets its list: the next task added is
// found, whichever kind it is.
TEST_F(TrnTaskQueueTest, AnEmptiedQueueFindsTheNextTask) {
    TrnTaskAdd(&q, TRN_TASK_BUILD, 1, 0, 0);
    EXPECT_EQ(TrnTaskPeekKey(&q), 1u);
    TrnTaskPop(&q, TRN_TASK_BUILD);
    EXPECT_EQ(q.currentList, u32(TRN_TASK_NONE));
    EXPECT_EQ(q.currentKey, 0u);
    TrnTaskAdd(&q, TRN_TASK_TEXTURE, 0, 1, 1);
    EXPECT_EQ(TrnTaskPeekKey(&q), 0u);
    EXPECT_EQ(q.currentList, u32(TRN_TASK_TEXTURE));
    TrnTaskRemoveForChunk(&q, TRN_TASK_TEXTURE, 1, 1);
    EXPECT_EQ(q.currentList, u32(TRN_TASK_NONE));
    TrnTaskAdd(&q, TRN_TASK_LIGHT, 4, 1, 1);
    EXPECT_EQ(Drain(), (Order{{TRN_TASK_LIGHT, 4}}));
}

// Dropping the first task of a list that is not current (as unloading a
// chunk may) leaves the current list's remaining tasks of its key first.
TEST_F(TrnTaskQueueTest, PoppingAnotherListKeepsTheCurrentOne) {
    TrnTaskAdd(&q, TRN_TASK_BUILD, 2, 0, 0);
    TrnTaskAdd(&q, TRN_TASK_BUILD, 2, 1, 0);
    TrnTaskAdd(&q, TRN_TASK_PREDECIMATE, 2, 0, 0);
    TrnTaskAdd(&q, TRN_TASK_TEXTURE, 3, 0, 0);
    EXPECT_EQ(TrnTaskPeekKey(&q), 2u);
    TrnTaskPop(&q, TRN_TASK_TEXTURE);
    EXPECT_EQ(q.currentList, u32(TRN_TASK_BUILD));
    EXPECT_EQ(Drain(), (Order{{TRN_TASK_BUILD, 2}, {TRN_TASK_BUILD, 2}, {TRN_TASK_PREDECIMATE, 2}}));
}

}  // namespace
