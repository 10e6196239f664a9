// One set clock advancing through 10,000 agents that reschedule themselves
// at random intervals, beside std::priority_queue running the same pops and
// pushes. The back-links cost a little; much more than 1.5 times the
// standard heap would mean the heap itself is wrong.
#include <benchmark/benchmark.h>

#include <queue>
#include <random>
#include <vector>

#include "Engine/Agent/AgTimer.h"

namespace {

constexpr u32 kAgents = 10000;
constexpr u32 kStepMs = 1000;  // clock advanced per iteration
constexpr u32 kIntervals = 1 << 16;

// The same interval sequence for both queues.
const std::vector<u32>& Intervals() {
    static const std::vector<u32> table = [] {
        std::mt19937 rng(169);
        std::vector<u32> t(kIntervals);
        for (u32& v : t)
            v = 1 + rng() % 999;
        return t;
    }();
    return table;
}

struct Agent final : AgTimerEntry {
    AgTimer* clock = nullptr;
    u32* next = nullptr;  // shared cursor into the intervals
    u64* runs = nullptr;
    void OnTimer() override {
        ++*runs;
        const u32 interval = Intervals()[(*next)++ & (kIntervals - 1)];
        AgTimerSchedule(clock, this, clock->now + interval);
    }
};

void BM_AgTimerAdvance(benchmark::State& state) {
    AgTimer clock;
    u32 next = 0;
    u64 runs = 0;
    std::vector<Agent> agents(kAgents);
    for (u32 i = 0; i < kAgents; ++i) {
        Agent& a = agents[i];
        a.clock = &clock;
        a.next = &next;
        a.runs = &runs;
        a.link.seq = i + 1;  // the agent id as tie key
        AgTimerSchedule(&clock, &a, Intervals()[next++]);
    }
    for (auto _ : state)
        AgTimerAdvance(&clock, kStepMs);
    state.SetItemsProcessed(i64(runs));
    for (Agent& a : agents)
        AgTimerDequeue(&a);
}
BENCHMARK(BM_AgTimerAdvance);

struct Due {
    u32 due, id;
};

// Smallest due time on top by signed difference, then id: the clock's order.
struct Later {
    bool operator()(const Due& a, const Due& b) const {
        const i32 d = i32(a.due - b.due);
        return d != 0 ? d > 0 : i32(a.id - b.id) > 0;
    }
};

void BM_StdPriorityQueue(benchmark::State& state) {
    std::priority_queue<Due, std::vector<Due>, Later> q;
    u32 next = 0, now = 0;
    u64 runs = 0;
    for (u32 i = 0; i < kAgents; ++i)
        q.push({Intervals()[next++], i + 1});
    for (auto _ : state) {
        const u32 end = now + kStepMs;
        while (i32(q.top().due - end) <= 0) {
            Due d = q.top();
            q.pop();
            now = d.due;
            ++runs;
            d.due = now + Intervals()[next++ & (kIntervals - 1)];
            q.push(d);
        }
        now = end;
    }
    state.SetItemsProcessed(i64(runs));
}
BENCHMARK(BM_StdPriorityQueue);

}  // namespace
