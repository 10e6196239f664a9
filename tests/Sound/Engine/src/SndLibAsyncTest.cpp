#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Sound/Engine/src/SndLibApi.h"
#include "Sound/Engine/src/SndLibAsync.h"
#include "Sound/Engine/src/SndLibSound.h"
#include "Sound/Engine/src/SndLibSoundCreate.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "tests/Sound/Engine/src/SndLibTestSystem.h"

namespace SndLibAsyncTest {
namespace {

constexpr auto kBound = std::chrono::seconds(10);

struct Seen {
    std::mutex lock;
    std::vector<SndLibSound*> order;
    std::vector<int32_t> states;
    std::vector<std::thread::id> threads;
    std::atomic<bool> hold{false};
};
Seen* g_seen = nullptr;

SndLibResult Completed(SndLibSound* s, SndLibResult) {
    const int32_t state = s->m_openState.load();
    {
        std::lock_guard<std::mutex> guard(g_seen->lock);
        g_seen->order.push_back(s);
        g_seen->states.push_back(state);
        g_seen->threads.push_back(std::this_thread::get_id());
    }
    const auto until = std::chrono::steady_clock::now() + kBound;
    while (g_seen->hold.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return kSndLibOk;
}

// The stored state: the reported one reads 4 while the thread still holds
// the sound (its callback runs then).
int32_t StateOf(SndLibSound* s) {
    return s->m_openState.load();
}

bool WaitState(SndLibSound* s, int32_t want) {
    const auto until = std::chrono::steady_clock::now() + kBound;
    while (StateOf(s) != want) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool HasAsyncThread() {
    const auto names = sndlibtest::EngineThreads();
    // The system may cut thread names short.
    return std::any_of(names.begin(), names.end(),
                       [](const std::string& n) { return n.rfind("SndLib thread f", 0) == 0; });
}

std::vector<uint8_t> Pcm(size_t bytes) {
    std::vector<uint8_t> v(bytes);
    for (size_t i = 0; i < bytes; ++i)
        v[i] = uint8_t(i * 7);
    return v;
}

// Two requests in a row: opened in order on the one thread, the second
// loading until the first is done; the callback runs there, after the state.
TEST(SndLibAsync, RequestsRunInOrderOnTheSharedThread) {
    Seen seen;
    g_seen = &seen;
    {
        sndlibtest::TestSystem t;
        ASSERT_EQ(t.Init(), kSndLibOk);
        const std::vector<uint8_t> pcm = Pcm(4000);
        SndLibCreateSoundInfo info = {};
        info.size = kSndLibCreateSoundInfoSize;
        info.length = uint32_t(pcm.size());
        info.channels = 2;
        info.frequency = 8000;
        info.format = kSndLibFormatPcm16;
        info.nonBlockingCallback = reinterpret_cast<void*>(&Completed);
        const uint32_t mode = 0x1849u | kSndLibModeNonBlocking;
        seen.hold = true;
        SndLibSound *a = nullptr, *b = nullptr;
        ASSERT_EQ(SndLibSystemCreateSoundFront(t.system, pcm.data(), mode, &info, &a), kSndLibOk);
        ASSERT_EQ(SndLibSystemCreateSoundFront(t.system, pcm.data(), mode, &info, &b), kSndLibOk);
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(HasAsyncThread());
        ASSERT_TRUE(WaitState(a, kSndLibOpenReady));
        // The first callback holds the thread: the second waits its turn.
        EXPECT_EQ(StateOf(b), kSndLibOpenLoading);
        seen.hold = false;
        ASSERT_TRUE(WaitState(b, kSndLibOpenReady));
        ASSERT_EQ(SndLibSoundRelease(a), kSndLibOk);  // waits for b's pass to end too
        {
            std::lock_guard<std::mutex> guard(seen.lock);
            ASSERT_EQ(seen.order.size(), 2u);
            EXPECT_EQ(seen.order[0], a);
            EXPECT_EQ(seen.order[1], b);
            EXPECT_EQ(seen.states, (std::vector<int32_t>{kSndLibOpenReady, kSndLibOpenReady}));
            EXPECT_EQ(seen.threads[0], seen.threads[1]);
            EXPECT_NE(seen.threads[0], std::this_thread::get_id());
        }
        uint32_t length = 0;
        EXPECT_EQ(b->GetLength(&length, kSndLibTimePcm), kSndLibOk);
        EXPECT_EQ(length, 1000u);
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t l1 = 0, l2 = 0;
        ASSERT_EQ(SndLibSoundLock(b, 0, 4000, &p1, &p2, &l1, &l2), kSndLibOk);
        EXPECT_EQ(0, std::memcmp(p1, pcm.data(), 4000));
        ASSERT_EQ(SndLibSoundUnlock(b, p1, p2, l1, l2), kSndLibOk);
        ASSERT_EQ(SndLibSoundRelease(b), kSndLibOk);
    }
    // The last system's close ends the thread.
    EXPECT_FALSE(HasAsyncThread());
    g_seen = nullptr;
}

// A missing file ends in the error state with its code in the record; a
// sound released while loading waits for its creation.
TEST(SndLibAsync, MissingFileAndReleaseWhileLoading) {
    Seen seen;
    g_seen = &seen;
    sndlibtest::TestSystem t;
    ASSERT_EQ(t.Init(), kSndLibOk);
    SndLibSound* s = nullptr;
    const uint32_t mode = kSndLibModeSoftware | uint32_t(kSndLibModeNonBlocking);
    ASSERT_EQ(SndLibSystemCreateSoundFront(t.system, "/nonexistent/sndlib/none.wav", mode, nullptr, &s), kSndLibOk);
    ASSERT_TRUE(WaitState(s, kSndLibOpenError));
    EXPECT_EQ(static_cast<SndLibAsyncRecord*>(s->m_job)->result, kSndLibErrFileNotFound);
    EXPECT_EQ(SndLibSoundRelease(s), kSndLibOk);

    const std::vector<uint8_t> pcm = Pcm(800);
    SndLibCreateSoundInfo info = {};
    info.size = kSndLibCreateSoundInfoSize;
    info.length = uint32_t(pcm.size());
    info.channels = 1;
    info.frequency = 8000;
    info.format = kSndLibFormatPcm16;
    info.nonBlockingCallback = reinterpret_cast<void*>(&Completed);
    seen.hold = true;
    ASSERT_EQ(SndLibSystemCreateSoundFront(t.system, pcm.data(), 0x1849u | kSndLibModeNonBlocking, &info, &s),
              kSndLibOk);
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        seen.hold = false;
    });
    // Returns only once the thread is done with it.
    EXPECT_EQ(SndLibSoundRelease(s), kSndLibOk);
    EXPECT_FALSE(seen.hold.load());
    later.join();
    std::lock_guard<std::mutex> guard(seen.lock);
    EXPECT_EQ(seen.order.size(), 1u);
    g_seen = nullptr;
}

}  // namespace
}  // namespace SndLibAsyncTest
