// The event loop's own cost: how many context runs and timers it turns over
// a second, and what one empty interactive run costs against a 16 ms frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "App/EvtInternal.h"

namespace {

// Measures the event scheduler under a hand-driven clock, so that real time does not decide when
// contexts run. Each benchmark sets up manual mode, creates and starts its contexts with one
// untimed scheduler turn, times further turns and then tears everything down. The clock value is
// shared and keeps growing across benchmarks.
u32 g_now = 1000;
u32 Now() {
    return g_now;
}

void Setup() {
    EvtTestSetManual(true);
    EvtTestSetClock(Now);
}

// Gives the contexts at most 100 turns to end, moving the clock each time, before the scheduler's
// test state is reset.
void EndAll() {
    EvtQuit();
    for (int i = 0; i < 100 && EvtContextCount() > 0; ++i)
        EvtScheduler(++g_now, 1);
    EvtTestReset();
}

void NoStart(EvtCallRecord*, const void*) {}

void BM_ContextRuns(benchmark::State& state) {
    Setup();
    const int n = int(state.range(0));
    std::vector<EvtContext*> all;
    for (int i = 0; i < n; ++i) {
        all.push_back(EvtContextCreate(0, NoStart, 0, nullptr, nullptr, nullptr));
        EvtSchedule(all.back());
    }
    EvtScheduler(g_now, 1);
    for (auto _ : state) {
        // Each context is woken again for every pass, so one pass counts as n runs.
        for (EvtContext* c : all)
            EvtWake(c);
        EvtScheduler(g_now, 1);
        ++g_now;
    }
    state.SetItemsProcessed(state.iterations() * n);
    EndAll();
}
BENCHMARK(BM_ContextRuns)->Arg(1)->Arg(16)->Arg(256);

u32 g_fired = 0;
void OnTimer(EvtCallRecord*, const void*) {
    ++g_fired;
}
void SetTimers(EvtCallRecord*, const void*) {
    for (u32 i = 0; i < 64; ++i)
        EvtSetTimer(OnTimer, i, 0.0f);
}
// The handler is registered while the context starts, in the untimed turn.
void StartTimers(EvtCallRecord*, const void*) {
    EvtRegisterHandler(EvtIdTick, SetTimers, 0);
}

void BM_ContextTimers(benchmark::State& state) {
    Setup();
    EvtSetFrameRate(0);
    EvtContext* c =
        EvtContextCreate(EVT_CTX_INTERACTIVE, StartTimers, 0, nullptr, nullptr, nullptr);
    EvtSchedule(c);
    EvtScheduler(g_now, 1);
    // Drops timers fired during the start, since this count becomes the items processed.
    g_fired = 0;
    for (auto _ : state) {
        ++g_now;
        EvtScheduler(g_now, 1);  // tick sets 64 timers, render fires them
    }
    state.SetItemsProcessed(i64(g_fired));
    EndAll();
}
BENCHMARK(BM_ContextTimers);

void BM_EmptyInteractiveRun(benchmark::State& state) {
    Setup();
    EvtSetFrameRate(0);
    EvtContext* c = EvtContextCreate(EVT_CTX_INTERACTIVE, NoStart, 0, nullptr, nullptr, nullptr);
    EvtSchedule(c);
    EvtScheduler(g_now, 1);
    // One pass is one run: a million passes a second would read as 16,000 runs per frame.
    for (auto _ : state) {
        ++g_now;
        EvtScheduler(g_now, 1);
    }
    // How many empty runs fit into one 16 ms frame.
    state.counters["runs_per_16ms_frame"] =
        benchmark::Counter(double(state.iterations()) * 16e-3, benchmark::Counter::kIsRate);
    EndAll();
}
BENCHMARK(BM_EmptyInteractiveRun);

}  // namespace
