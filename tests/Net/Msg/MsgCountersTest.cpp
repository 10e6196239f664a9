#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Net/Msg/MsgPerf.h"
#include "Net/Msg/MsgProp.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace msgcounterstest {

namespace {

u32 s_now;
u32 FakeClock() {
    return s_now;
}

struct ClockGuard {
    explicit ClockGuard(u32 start) {
        s_now = start;
        MsgPerfTestSetClock(FakeClock);
    }
    ~ClockGuard() { MsgPerfTestSetClock(nullptr); }
};

}  // namespace

TEST(MsgPerf, RateOverRecentBucketsAndRollOver) {
    ClockGuard clock(100000);  // period start 99840
    MsgPerfAdd(MSG_PERF_RECV, 1000);
    s_now += 200;  // same 512-ms period: same bucket
    MsgPerfAdd(MSG_PERF_RECV, 500);
    EXPECT_EQ(MsgPerfRate(MSG_PERF_RECV), 0u);  // no older bucket yet
    s_now = 99840 + 1024;  // two periods on
    MsgPerfAdd(MSG_PERF_RECV, 2048);
    // Oldest recent bucket started 1024 ms before; 2048 bytes since its total.
    EXPECT_EQ(MsgPerfRate(MSG_PERF_RECV), 2000u);
    EXPECT_EQ(MsgPerfRate(MSG_PERF_SEND), 0u);  // directions are apart

    // Eight more periods with traffic: the ring wraps and only the last
    // 4096 ms count.
    for (int k = 1; k <= 8; ++k) {
        s_now = 99840 + 1024 + 512 * k;
        MsgPerfAdd(MSG_PERF_RECV, 512);
    }
    // Buckets now span periods 3..10 (relative); the oldest within 4096 ms of
    // period 10 is period 3, which holds the total up to and including its add.
    EXPECT_EQ(MsgPerfRate(MSG_PERF_RECV), 1000u * (7 * 512) / 3584);

    // After 5 s of silence nothing is recent; the next add carries the total on.
    s_now += 5000;
    EXPECT_EQ(MsgPerfRate(MSG_PERF_RECV), 0u);
    MsgPerfAdd(MSG_PERF_RECV, 100);
    s_now += 512;
    MsgPerfAdd(MSG_PERF_RECV, 100);
    EXPECT_EQ(MsgPerfRate(MSG_PERF_RECV), 1000u * 100 / 512);
}

TEST(MsgPerf, HighRatesDoNotWrap) {
    ClockGuard clock(0x7FFFF000);
    MsgPerfAdd(MSG_PERF_SEND, 1);
    // 40 MB within 4 s: 1000 x bytes is far beyond 32 bits.
    for (int k = 1; k <= 8; ++k) {
        s_now += 512;
        MsgPerfAdd(MSG_PERF_SEND, 5000000);
    }
    // Oldest recent bucket: 3584 ms back, 7 adds since its total.
    EXPECT_EQ(MsgPerfRate(MSG_PERF_SEND), u32(1000ull * 35000000 / 3584));
}

TEST(MsgPerf, ClockWrapAndConcurrentAdds) {
    ClockGuard clock(0xFFFFFE00);  // last period before the 32-bit wrap
    MsgPerfAdd(MSG_PERF_RECV, 10);
    s_now = 0x200;  // 1024 ms later, across the wrap
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 10000; ++i)
                MsgPerfAdd(MSG_PERF_RECV, 1);
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(MsgPerfRate(MSG_PERF_RECV), 1000u * 40000 / 1024);
}

TEST(MsgPerfDeath, BadDirectionIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(MsgPerfRate(2), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(MsgPerfAdd(2, 1), testing::ExitedWithCode(1), "");
}

TEST(MsgProp, ClearChecksTheEntry) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    MsgPropRegister();
    MsgPropTable* table = MsgPropGetTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(MsgPropGetTable(), table);  // one per context
    EXPECT_EQ(table->conns.Count(), 0u);
    auto* a = reinterpret_cast<MsgConn*>(0x1000);
    auto* b = reinterpret_cast<MsgConn*>(0x2000);
    table->conns.Push(nullptr);
    table->conns.Push(a);
    table->conns.Push(b);
    MsgPropClear(a, 1);
    EXPECT_EQ(table->conns[1], nullptr);
    EXPECT_EQ(table->conns[2], b);
    EXPECT_EXIT(MsgPropClear(a, 2), testing::ExitedWithCode(1), "");  // holds another
    EXPECT_EXIT(MsgPropClear(b, 3), testing::ExitedWithCode(1), "");  // past the end
    table->conns.Truncate(0);  // the thread's table outlives the test
    MsgPropTable* other = nullptr;
    std::thread([&] { other = MsgPropGetTable(); }).join();
    EXPECT_NE(other, table);  // each thread's context has its own
}

}  // namespace msgcounterstest
