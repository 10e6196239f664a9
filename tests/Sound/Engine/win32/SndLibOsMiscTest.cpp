/*
 * Exercises the engine's operating system layer: locks, semaphores, threads, clocks, the wave
 * device check, library lookup, the disk lock and file access. The tests pass null arguments to
 * see them refused, then run the real calls, with a second thread where blocking matters. Clock
 * and device count are replaced through process-wide hooks, which have to be reset to null so that
 * later tests see the real ones. File tests work in a Folder, which deletes itself at the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/PlatMmTimer.h"
#include "Platform/PlatThread.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"

namespace SndLibOsMiscTest {
namespace {

namespace fs = std::filesystem;

// A private folder removed with everything in it.
class Folder {
public:
    Folder() {
        // Shared by all Folders of the process. Together with the thread id it keeps two folders
        // apart even when one thread makes both.
        static std::atomic<int> serial{0};
        m_path = fs::temp_directory_path() /
                 ("sndlib-os-" + std::to_string(PlatThreadCurrentId()) + "-" + std::to_string(serial++));
        fs::create_directories(m_path);
    }
    ~Folder() {
        // The error_code form does not report a failed removal by throwing, which would end the
        // program when it left a destructor.
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    std::string Path(const std::string& name) const { return (m_path / name).string(); }
    std::string Write(const std::string& name, const std::string& bytes) const {
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before its path is returned. Binary mode keeps line ends as given.
        std::ofstream(Path(name), std::ios::binary) << bytes;
        return Path(name);
    }

private:
    fs::path m_path;
};

// Waits up to 30 s for a condition another thread makes true.
template <class F>
bool Eventually(F done) {
    // The limit makes a condition that never comes true fail the test instead of hanging it. The
    // condition is asked once more after the loop, so a change during the last sleep still counts.
    for (int i = 0; i < 30000 && !done(); ++i)
        PlatSleepMs(1);
    return done();
}

uint32_t InUse() {
    uint32_t current = 0;
    SndLibMemGetStats(&current, nullptr);
    return current;
}

TEST(SndLibOs, CriticalSectionsAreRecursiveAndExclusive) {
    EXPECT_EQ(SndLibCriticalSectionCreate(nullptr, false), kSndLibErrInvalidParam);
    for (auto op : {SndLibCriticalSectionFree, SndLibCriticalSectionEnter, SndLibCriticalSectionLeave})
        EXPECT_EQ(op(nullptr), kSndLibErrInvalidParam);

    SndLibCriticalSection* shared1 = nullptr;
    SndLibCriticalSection* shared2 = nullptr;
    ASSERT_EQ(SndLibCriticalSectionCreate(&shared1, true), kSndLibOk);
    ASSERT_EQ(SndLibCriticalSectionCreate(&shared2, true), kSndLibOk);
    EXPECT_EQ(shared1, shared2);
    // Freeing the shared section succeeds without destroying it, which the lock through shared2
    // just below depends on.
    EXPECT_EQ(SndLibCriticalSectionFree(shared1), kSndLibOk);  // the static one stays
    {
        // The allocation enters the same section while this thread already holds it, so a section
        // that was not recursive would block here for good.
        SndLibLockGuard held(shared2);
        void* p = SndLibMemAlloc(8, __FILE__, __LINE__);  // the pool locks the same section
        SndLibMemFree(p, __FILE__, __LINE__);
    }

    // Measured before the section is made, so the last check can show that freeing it returned all
    // its memory.
    const uint32_t before = InUse();
    SndLibCriticalSection* cs = nullptr;
    ASSERT_EQ(SndLibCriticalSectionCreate(&cs, false), kSndLibOk);
    ASSERT_NE(cs, shared1);
    EXPECT_GT(InUse(), before);  // on the engine's memory
    ASSERT_EQ(SndLibCriticalSectionEnter(cs), kSndLibOk);
    ASSERT_EQ(SndLibCriticalSectionEnter(cs), kSndLibOk);
    std::atomic<bool> entered{false};
    std::thread other([&] {
        SndLibLockGuard guard(cs);
        entered = true;
    });
    // Two enters need two leaves. After the first the other thread must still wait; the short
    // sleep gives it time to get in wrongly, and a slow start cannot make the check fail.
    SndLibCriticalSectionLeave(cs);
    PlatSleepMs(20);
    EXPECT_FALSE(entered.load());  // still held once
    SndLibCriticalSectionLeave(cs);
    other.join();
    EXPECT_TRUE(entered.load());
    EXPECT_EQ(SndLibCriticalSectionFree(cs), kSndLibOk);
    EXPECT_EQ(InUse(), before);
}

TEST(SndLibOs, SemaphoresCountSignals) {
    EXPECT_EQ(SndLibSemaphoreCreate(nullptr), kSndLibErrInvalidParam);
    for (auto op : {SndLibSemaphoreFree, SndLibSemaphoreWait, SndLibSemaphoreSignal})
        EXPECT_EQ(op(nullptr), kSndLibErrInvalidParam);
    SndLibSemaphore sem = nullptr;
    ASSERT_EQ(SndLibSemaphoreCreate(&sem), kSndLibOk);
    ASSERT_NE(sem, nullptr);
    // Two signals come before any wait, and both must be kept, or the second wait would never
    // return.
    EXPECT_EQ(SndLibSemaphoreSignal(sem), kSndLibOk);
    EXPECT_EQ(SndLibSemaphoreSignal(sem), kSndLibOk);
    EXPECT_EQ(SndLibSemaphoreWait(sem), kSndLibOk);
    EXPECT_EQ(SndLibSemaphoreWait(sem), kSndLibOk);
    std::atomic<int> passed{0};
    std::thread waiter([&] {
        SndLibSemaphoreWait(sem);
        passed = 1;
    });
    PlatSleepMs(20);
    EXPECT_EQ(passed.load(), 0);  // the count starts at 0 and was used up
    SndLibSemaphoreSignal(sem);
    waiter.join();
    EXPECT_EQ(passed.load(), 1);
    EXPECT_EQ(SndLibSemaphoreFree(sem), kSndLibOk);
}

TEST(SndLibOs, ThreadsRunAtAnyLevel) {
    SndLibOsThread handle = nullptr;
    EXPECT_EQ(SndLibOsThreadCreate("x", [](void*) -> uint32_t { return 0; }, nullptr, 0, 0, nullptr),
              kSndLibErrInvalidParam);
    // Raised levels may be refused by the system: the thread runs anyway,
    // and so it does for a level outside the table.
    for (int level : {-2, 0, 3, 9}) {
        SCOPED_TRACE(level);
        std::atomic<uint64_t> ran{0};
        ASSERT_EQ(SndLibOsThreadCreate(
                      "sndlib-os-test",
                      [](void* p) -> uint32_t {
                          // The thread reports its own id: a value other than 0 shows that it ran,
                          // and one that differs from the caller's shows that it was not simply
                          // called in place.
                          uint64_t id = 0;
                          SndLibGetCurrentThreadId(&id);
                          static_cast<std::atomic<uint64_t>*>(p)->store(id);
                          return 0;
                      },
                      &ran, level, 16384, &handle),
                  kSndLibOk);
        ASSERT_NE(handle, nullptr);
        EXPECT_TRUE(Eventually([&] { return ran.load() != 0; }));
        uint64_t self = 0;
        SndLibGetCurrentThreadId(&self);
        EXPECT_NE(ran.load(), self);
        // The thread writes to `ran`, which lives for one round of the loop, so it is joined
        // before the round ends and before its handle is closed.
        EXPECT_TRUE(PlatThreadJoin(handle, 30000));
        EXPECT_EQ(SndLibOsThreadClose(handle), kSndLibOk);
    }
}

// A global, because the clock hook is a lambda without captures and can reach nothing local.
uint64_t g_nowUs = 0;

class SndLibOsClock : public testing::Test {
protected:
    // The hook is set for each test of the fixture and removed in TearDown, even when an assertion
    // has failed in between.
    void SetUp() override { SndLibOsTestSetClock([] { return g_nowUs; }); }
    void TearDown() override { SndLibOsTestSetClock(nullptr); }
};

TEST_F(SndLibOsClock, BothClocksFollowTheTestHook) {
    EXPECT_EQ(SndLibTimeGetMs(nullptr), kSndLibErrInvalidParam);
    EXPECT_EQ(SndLibTimeGetUs(nullptr), kSndLibErrInvalidParam);
    struct Case {
        uint64_t now;
        uint32_t ms, us;
    } cases[] = {
        {0, 0, 0},
        {999, 0, 999},
        {1'234'567, 1234, 1'234'567},
        {5'000'123'456ull, 5'000'123, uint32_t(5'000'123'456ull)},  // microseconds wrap
    };
    for (const Case& c : cases) {
        g_nowUs = c.now;
        // Both start at 1, so a call that reports success without writing fails the case where 0
        // is expected.
        uint32_t ms = 1, us = 1;
        EXPECT_EQ(SndLibTimeGetMs(&ms), kSndLibOk);
        EXPECT_EQ(SndLibTimeGetUs(&us), kSndLibOk);
        EXPECT_EQ(ms, c.ms) << c.now;
        EXPECT_EQ(us, c.us) << c.now;
    }
    struct Counter {
        uint64_t count, frequency;
        uint32_t us;
    } counters[] = {
        {3, 1'000'000'000, 0},
        {1'500, 1'000'000'000, 1},
        {123'456'789, 10'000'000, 12'345'678},
        // Hours of a nanosecond counter: count x 1000000 passes 64 bits.
        {20'000'000'000'000ull, 1'000'000'000, uint32_t(20'000'000'000ull)},
        {~0ull, 1'000'000'000, uint32_t(18'446'744'073'709'551ull)},
    };
    for (const Counter& c : counters)
        EXPECT_EQ(SndLibCounterToUs(c.count, c.frequency), c.us) << c.count;
    SndLibOsTestSetClock(nullptr);
    uint32_t us1 = 0, us2 = 0;
    SndLibTimeGetUs(&us1);
    SndLibSleep(2);
    SndLibTimeGetUs(&us2);
    // Half the requested sleep is enough, which leaves room for coarse timers. The unsigned
    // difference stays right even if the counter wraps between the two readings.
    EXPECT_GE(us2 - us1, 1000u);  // the real counter moves on
}

std::atomic<uint32_t> g_devices{2};

TEST(SndLibOs, WaveDeviceCheckReportsChangesAfterTheFirst) {
    bool changed = true;
    EXPECT_EQ(SndLibWaveDevicesChanged(nullptr), kSndLibErrInvalidParam);
    // Installing a count function also makes the check start afresh: the first answer after it is
    // no change, whatever the number. A change is then reported once, and dropping to 0 devices
    // counts as one.
    SndLibOsTestSetWaveDeviceCount([] { return g_devices.load(); });
    struct Step {
        uint32_t devices;
        bool changed;
    } steps[] = {{2, false}, {2, false}, {3, true}, {3, false}, {0, true}, {0, false}};
    for (const Step& s : steps) {
        g_devices = s.devices;
        ASSERT_EQ(SndLibWaveDevicesChanged(&changed), kSndLibOk);
        EXPECT_EQ(changed, s.changed) << s.devices;
    }
    // The platform's count, also new to the check.
    SndLibOsTestSetWaveDeviceCount(nullptr);
    changed = true;
    ASSERT_EQ(SndLibWaveDevicesChanged(&changed), kSndLibOk);
    EXPECT_FALSE(changed);
}

TEST(SndLibOs, LibrariesByPlatformName) {
    PlatModule* lib = nullptr;
    void* address = nullptr;
    EXPECT_EQ(SndLibLibraryLoad(nullptr, &lib), kSndLibErrInvalidParam);
    EXPECT_EQ(SndLibLibraryLoad("avrt.dll", nullptr), kSndLibErrInvalidParam);
    // Paths are never loaded, only names the platform knows.
    EXPECT_EQ(SndLibLibraryLoad("/no/such/avrt.dll", &lib), kSndLibErrFileNotFound);
    EXPECT_EQ(lib, nullptr);
    // The name matches in capitals too, so the lookup ignores case.
    ASSERT_EQ(SndLibLibraryLoad("AVRT.DLL", &lib), kSndLibOk);
    EXPECT_EQ(SndLibLibraryGetProc(lib, "AvSetMmThreadCharacteristicsA", &address), kSndLibOk);
    // The Windows export name leads to the platform layer's own function, so callers can keep
    // asking for the name they know.
    EXPECT_EQ(address, reinterpret_cast<void*>(&PlatMmSetThreadClass));
    EXPECT_EQ(SndLibLibraryGetProc(lib, "NoSuchExport", &address), kSndLibErrFormat);
    EXPECT_EQ(SndLibLibraryGetProc(lib, nullptr, &address), kSndLibErrInvalidParam);
    EXPECT_EQ(SndLibLibraryGetProc(nullptr, "AvSetMmThreadCharacteristicsA", &address), kSndLibErrInvalidParam);
    EXPECT_EQ(SndLibLibraryFree(lib), kSndLibOk);
    EXPECT_EQ(SndLibLibraryFree(nullptr), kSndLibErrInvalidParam);
}

TEST(SndLibOs, DiskBusyHoldsTheFileSystemLock) {
    EXPECT_EQ(SndLibFileSetDiskBusy(true), kSndLibErrInvalidParam);  // no lock yet
    ASSERT_EQ(SndLibFileSystemLockCreate(), kSndLibOk);
    ASSERT_EQ(SndLibFileSystemLockCreate(), kSndLibOk);  // made once
    // Setting busy takes the lock and clearing it gives the lock back, so the reader below waits
    // inside its first call. The lock must be released before the join, or both threads would wait
    // for each other.
    ASSERT_EQ(SndLibFileSetDiskBusy(true), kSndLibOk);
    EXPECT_TRUE(SndLibFileDiskBusy());
    std::atomic<bool> second{false};
    std::thread reader([&] {
        SndLibFileSetDiskBusy(true);
        second = true;
        SndLibFileSetDiskBusy(false);
    });
    PlatSleepMs(20);
    EXPECT_FALSE(second.load());  // disk reads are serialised
    ASSERT_EQ(SndLibFileSetDiskBusy(false), kSndLibOk);
    reader.join();
    EXPECT_TRUE(second.load());
    EXPECT_FALSE(SndLibFileDiskBusy());
    // One free undoes both creates, because the second made nothing new; afterwards the call is
    // refused as it was at the start.
    SndLibFileSystemLockFree();
    EXPECT_EQ(SndLibFileSetDiskBusy(true), kSndLibErrInvalidParam);
}

TEST(SndLibOs, FileOpenMapsFailures) {
    Folder dir;
    const std::string file = dir.Write("data.bin", "abc");
    fs::create_directories(dir.Path("sub"));
    struct Case {
        std::string path;
        // Different system errors, such as a name of 300 characters or a file used as a folder,
        // must all come back as file not found.
        SndLibResult result;
    } cases[] = {
        {dir.Path("missing.wav"), kSndLibErrFileNotFound},
        {dir.Path("no-folder/x.wav"), kSndLibErrFileNotFound},
        {file + "/x.wav", kSndLibErrFileNotFound},  // a file on the way
        {dir.Path(std::string(300, 'n')), kSndLibErrFileNotFound},
        {dir.Path("sub"), kSndLibErrFileNotFound},  // folders do not open
        {file, kSndLibOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The handle starts as a non-null value, so the check for null proves that a failed open
        // clears it.
        SndLibOsFile* handle = reinterpret_cast<SndLibOsFile*>(1);
        uint32_t size = 7;
        EXPECT_EQ(SndLibOsFileOpen(c.path.c_str(), false, &size, &handle), c.result);
        if (c.result == kSndLibOk) {
            EXPECT_EQ(size, 3u);
            EXPECT_EQ(SndLibOsFileClose(handle), kSndLibOk);
        } else {
            EXPECT_EQ(handle, nullptr);
        }
    }
    SndLibOsFile* handle = nullptr;
    EXPECT_EQ(SndLibOsFileOpen(nullptr, false, nullptr, &handle), kSndLibErrInvalidParam);
    EXPECT_EQ(SndLibOsFileOpen(file.c_str(), false, nullptr, nullptr), kSndLibErrInvalidParam);

    // UTF-16 names; an unpaired surrogate names nothing.
    const std::string named = dir.Write("t\xC3\xB6n\xF0\x9F\x8E\xB5.wav", "12345");
    // The same name as the UTF-8 one above: the last character before the dot is four bytes there
    // and a surrogate pair here. An empty name added to the folder leaves a separator at the end,
    // so the file name can follow directly.
    const std::u16string wide = fs::path(dir.Path("")).u16string() + u"t\u00F6n\U0001F3B5.wav";
    uint32_t size = 0;
    ASSERT_EQ(SndLibOsFileOpen(wide.c_str(), true, &size, &handle), kSndLibOk) << named;
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(SndLibOsFileClose(handle), kSndLibOk);
    const std::u16string broken = fs::path(dir.Path("")).u16string() + u"t\xD800n.wav";
    EXPECT_EQ(SndLibOsFileOpen(broken.c_str(), true, &size, &handle), kSndLibErrFileNotFound);
}

TEST(SndLibOs, FileReadsAndSeeks) {
    Folder dir;
    std::string bytes(1000, 0);
    // Multiplying by 7 gives different bytes at the offsets read below, so data from a wrong
    // position is noticed.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    const std::string path = dir.Write("pcm.raw", bytes);
    SndLibOsFile* f = nullptr;
    ASSERT_EQ(SndLibOsFileOpen(path.c_str(), false, nullptr, &f), kSndLibOk);
    char buf[100];
    uint32_t read = 99;
    struct Step {
        uint32_t seek;  // ~0u: read on from where the last read ended
        uint32_t count, read;
        SndLibResult result;
        uint32_t from;  // file offset of the bytes expected
    } steps[] = {
        {0, 100, 100, kSndLibOk, 0},
        {~0u, 100, 100, kSndLibOk, 100},
        {960, 100, 40, kSndLibErrFileEof, 960},
        {~0u, 100, 0, kSndLibErrFileEof, 1000},
        {5000, 10, 0, kSndLibErrFileEof, 5000},
        {10, 0, 0, kSndLibOk, 10},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.from);
        if (s.seek != ~0u) {
            ASSERT_EQ(SndLibOsFileSeek(f, s.seek), kSndLibOk);
        }
        EXPECT_EQ(SndLibOsFileRead(f, buf, s.count, &read), s.result);
        ASSERT_EQ(read, s.read);
        // substr throws for a start beyond the string, so offsets from 1000 up use 0 instead; no
        // bytes are expected there, and both sides are empty.
        EXPECT_EQ(std::string(buf, read), bytes.substr(s.from < 1000 ? s.from : 0, read));
    }
    EXPECT_EQ(SndLibOsFileClose(f), kSndLibOk);
    // A null file is reported as a bad file, not as an invalid parameter as in the open calls.
    EXPECT_EQ(SndLibOsFileClose(nullptr), kSndLibErrFileBad);
    EXPECT_EQ(SndLibOsFileRead(nullptr, buf, 1, &read), kSndLibErrFileBad);
    EXPECT_EQ(SndLibOsFileSeek(nullptr, 0), kSndLibErrFileBad);
}

}  // namespace
}  // namespace SndLibOsMiscTest
