#include "Engine/Agent/AgTimer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Probe : AgTimerEntry {
    std::vector<int>* log;
    int id;
    Probe(std::vector<int>* l, int i) : log(l), id(i) {}
    void OnDue() override { log->push_back(id); }
};

TEST(AgTimer, RunsByDueThenQueueOrderAcrossTheClockWrap) {
    std::vector<int> log;
    AgWorldSetTime(0xFFFFFF00u);
    Probe a(&log, 1), b(&log, 2), c(&log, 3), d(&log, 4);
    AgTimerSetDue(&a, 0x00000010u);  // after the wrap
    AgTimerSetDue(&b, 0xFFFFFFF0u);
    AgTimerSetDue(&c, 0x00000010u);  // same time, queued later
    AgTimerSetDue(&d, 0xFFFFFF80u);
    AgTimerSetDue(&d, 0x00000020u);  // re-queue moves it
    AgWorldAdvance(0x00000010u);
    EXPECT_EQ(log, (std::vector<int>{2, 1, 3}));
    EXPECT_TRUE(d.IsQueued());
    AgTimerDequeue(&d);
    AgTimerDequeue(&d);
    EXPECT_FALSE(d.IsQueued());
    AgWorldAdvance(0x00001000u);
    EXPECT_EQ(log.size(), 3u);
}

TEST(AgTimer, DestroyLeavesTheQueue) {
    std::vector<int> log;
    AgWorldSetTime(0);
    auto* p = new Probe(&log, 1);
    AgTimerSetDue(p, 5);
    EXPECT_EQ(AgWorldTimerQueue()->Count(), 1u);
    p->Destroy(true);
    EXPECT_EQ(AgWorldTimerQueue()->Count(), 0u);
}

}  // namespace
