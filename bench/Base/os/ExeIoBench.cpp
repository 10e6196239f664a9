/*
 * Measures the cost of passing work through the I/O queue, as single round trips and as batches,
 * and of setting and waiting on an event. The queue benchmarks share one start of the I/O layer
 * and enqueue an object whose requests do nothing, so the time left is the queue's own.
 */
#include <benchmark/benchmark.h>

#include "Base/os/ExeIo.h"
#include "Platform/PlatEvent.h"

namespace {

class NopObject : public ExeIoObject {
public:
    // The request is entered with the queue lock held and has to leave it itself.
    void RunRequest(void*, CritSect* queueLock, u32) override { CritSectLeave(queueLock); }
    void CompleteRequest(void*) override {}
};

void Started() {
    static bool once = [] {
        ExeIoInit();
        ExeIoStart();
        return true;
    }();
    (void)once;
}

// Latency of one queued item: enqueue, a worker runs it, the waiter wakes.
void BM_EnqueueAndWait(benchmark::State& state) {
    Started();
    auto* object = new NopObject;
    for (auto _ : state)
        benchmark::DoNotOptimize(ExeIoWait(ExeIoEnqueue(object, nullptr), kExeInfinite));
    object->Release();
}
BENCHMARK(BM_EnqueueAndWait);

// Throughput of a batch drained by the two workers.
void BM_Batch(benchmark::State& state) {
    Started();
    auto* object = new NopObject;
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        u32 last = 0;
        for (int i = 0; i < n; ++i)
            last = ExeIoEnqueue(object, nullptr);
        ExeIoWait(last, kExeInfinite);
    }
    object->Release();
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Batch)->Arg(64)->Arg(1024);

void BM_EventSetWait(benchmark::State& state) {
    PlatWaitable* ev = PlatEventCreate(false, false);
    for (auto _ : state) {
        // The event is set before the wait and the timeout is 0, so the pair runs without waiting
        // for another thread.
        PlatEventSet(ev);
        benchmark::DoNotOptimize(PlatWait(ev, 0));
    }
    PlatWaitableClose(ev);
}
BENCHMARK(BM_EventSetWait);

}  // namespace
