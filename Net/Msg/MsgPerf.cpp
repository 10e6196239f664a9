/*
 * Measures throughput per direction with a ring of buckets holding running byte totals, one bucket
 * per period that saw traffic. MsgPerfAdd moves to the next bucket when the period changes,
 * carrying the total forward, and MsgPerfRate divides the growth since an older bucket by the time
 * between their periods. Bucket changes and rate reads share one lock, while adds within a period
 * need only atomics.
 */
#include "Net/Msg/MsgPerf.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include "Base/rtl/Assert.h"

namespace {

constexpr u32 BUCKETS = 8;
constexpr u32 PERIOD_MASK = ~u32(511);  // 512-ms periods
constexpr u32 WINDOW_MS = 4096;

struct Bucket {
    std::atomic<u32> period{0};
    std::atomic<u32> total{0};  // cumulative: spans are differences
    std::atomic<bool> used{false};  // a never-used bucket is no period, not period 0
};

struct Counter {
    std::atomic<u32> index{0};
    Bucket buckets[BUCKETS];
};

Counter s_counters[2];
std::mutex s_lock;

u32 SystemMs() {
    using namespace std::chrono;
    return u32(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::atomic<u32 (*)()> s_clock{SystemMs};

u32 PeriodNow() {
    // Rounds down to the start of the period: 1300 ms gives 1024.
    return s_clock.load()() & PERIOD_MASK;
}

}  // namespace

void MsgPerfAdd(u32 direction, u32 bytes) {
    ASSERT(direction <= 1);
    Counter& ctr = s_counters[direction];
    u32 p = PeriodNow();
    if (ctr.buckets[ctr.index.load()].period.load() != p) {
        std::lock_guard<std::mutex> hold(s_lock);
        u32 cur = ctr.index.load();
        // Checked again under the lock, since another thread may have switched buckets meanwhile.
        if (ctr.buckets[cur].period.load() != p) {
            u32 next = (cur + 1) % BUCKETS;
            Bucket& nb = ctr.buckets[next];
            if (nb.period.load() != p) {
                nb.total.store(ctr.buckets[cur].total.load());
                nb.period.store(p);
                nb.used.store(true);
            }
            // Published last, so a thread that loads the new index finds the total and period
            // already filled in.
            ctr.index.store(next);
        }
    }
    ctr.buckets[ctr.index.load()].total.fetch_add(bytes);
}

u32 MsgPerfRate(u32 direction) {
    ASSERT(direction <= 1);
    Counter& ctr = s_counters[direction];
    std::lock_guard<std::mutex> hold(s_lock);
    u32 p = PeriodNow();
    u32 cur = ctr.index.load();
    u32 current = ctr.buckets[cur].total.load();
    // Starts just after the current bucket, at the oldest slot, so the first one inside the window
    // gives the longest span.
    for (u32 k = 1; k < BUCKETS; ++k) {
        const Bucket& b = ctr.buckets[(cur + k) % BUCKETS];
        if (!b.used.load())
            continue;
        u32 start = b.period.load();
        // Unsigned subtraction stays right when the clock wraps: 0 - 0xFFFFFE00 is 512.
        u32 age = p - start;
        if (age > WINDOW_MS)
            continue;
        if (age == 0)
            return 0;
        // 64 bits: a few MB in the window would overflow 1000 x bytes in u32.
        u64 rate = 1000ull * u32(current - b.total.load()) / age;
        return rate > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(rate);
    }
    return 0;
}

void MsgPerfTestSetClock(u32 (*clock)()) {
    std::lock_guard<std::mutex> hold(s_lock);
    s_clock.store(clock ? clock : SystemMs);
    for (Counter& ctr : s_counters) {
        ctr.index.store(0);
        for (Bucket& b : ctr.buckets) {
            b.period.store(0);
            b.total.store(0);
            b.used.store(false);
        }
    }
}
