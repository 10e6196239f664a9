/*
 * Tests the disk file layer on real files in a temporary folder: opening and sharing, queued and
 * immediate requests, sizes set at flush and close, error codes and fatal misuse. A queued request
 * returns a key and reports through Notify, which copies the outcome into the Done object the
 * request carries; the test waits on the key before it reads that object. An immediate request
 * returns 0 as its key and puts its outcome into the error argument. For sharing across processes,
 * LockHolder runs the flock command on the same file.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Base/os/ExeDiskFile.h"
#include "Base/os/OsStr.h"
#include "Platform/PlatFile.h"
#include "Platform/PlatProcess.h"
#include "Platform/PlatThread.h"
#include "tests/Base/os/OsTempDir.h"
#include "tests/Base/os/OsTestInit.h"

namespace {

// Receives the outcome of one request and has to outlive it. The start value 0xFFFF keeps a
// callback that never ran from looking like success, which is 0.
struct Done {
    std::atomic<int> calls{0};
    std::atomic<u32> result{0xFFFF};
    std::atomic<u32> transferred{0};
    std::atomic<u32> operation{0xFFFF};
};

// The call count is raised last, so whoever sees it change also sees the other fields filled in.
// Completion data must not be null here.
void Notify(ExeDiskFile*, u32 operation, ExeDiskRequest* request, void**) {
    auto* done = static_cast<Done*>(request->completionData);
    done->result = request->result;
    done->transferred = request->transferred;
    done->operation = operation;
    ++done->calls;
}

// The temporary stream is closed at the end of the statement, so the data is in the file before
// the caller opens or locks it.
void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

ExeDiskFile* Open(const std::string& path, u32 flags, u32* error, u64* size = nullptr) {
    return ExeIoFileOpen(OsUtf8ToWide(path).c_str(), Notify, error, flags, 0, nullptr, size, nullptr);
}

// Another process holding the file with flock(1) until it is killed. The
// command it waits on inherits neither the lock ("-o") nor our output, so
// nothing of it outlives the test.
class LockHolder {
public:
    // The mode is the option given to flock: "-s" for a shared lock, "-x" for an exclusive one.
    LockHolder(const std::string& path, const char* mode) {
        // flock runs the command only once it holds the lock, so the marker
        // says the lock is ours; probing with opens of our own could be
        // answered by a lock still on its way out.
        const std::string marker = path + ".held";
        std::filesystem::remove(marker);
        // The argument after the script becomes $0, so the marker path needs no quoting inside the
        // script. With exec the shell turns into sleep, and no extra process is left between it
        // and flock.
        m_process = PlatProcessSpawn({"/usr/bin/flock", "-o", mode, path, "/bin/sh", "-c",
                                      "touch \"$0\"; exec sleep 60 </dev/null >/dev/null 2>&1",
                                      marker});
        // Waits up to a minute for the marker. A failed spawn leaves the process null, skips the
        // loop and reports the failure below.
        for (int i = 0; i < 6000 && m_process; ++i) {
            if (std::filesystem::exists(marker)) {
                std::filesystem::remove(marker);
                return;
            }
            PlatSleepMs(10);
        }
        ADD_FAILURE() << "flock did not take the lock";
    }
    ~LockHolder() {
        if (m_process)
            PlatProcessClose(m_process);
    }

private:
    PlatProcess* m_process = nullptr;
};

// Polls for up to 20 seconds, because a close may return before the requests queued ahead of it
// have run.
bool WaitForSize(const std::string& path, u64 size) {
    for (int i = 0; i < 2000; ++i) {
        if (std::filesystem::file_size(path) == size)
            return true;
        PlatSleepMs(10);
    }
    return false;
}

class ExeDiskFileTest : public ::testing::Test {
protected:
    void SetUp() override { OsTestInit(); }
    OsTempDir m_tmp;
    std::string Path(const char* name) { return m_tmp.Path() + "/" + name; }
};

}  // namespace

TEST_F(ExeDiskFileTest, OpenErrorsAndSharing) {
    // Starts at a value that none of the checks expect, so an open that forgets to store its error
    // is noticed.
    u32 error = 99;
    EXPECT_EQ(Open(Path("missing"), 0, &error), nullptr);
    EXPECT_EQ(error, EXE_IO_NOT_FOUND);
    // A missing folder gives a different code from a missing file in an existing folder.
    EXPECT_EQ(Open(Path("nodir/file"), 0, &error), nullptr);
    EXPECT_EQ(error, EXE_IO_BAD_PATH);
    // Opening for writing creates a missing file, as the next block shows; this flag is what
    // prevents it.
    EXPECT_EQ(Open(Path("missing"), EXE_FILE_WRITE | EXE_FILE_MUST_EXIST, &error), nullptr);
    EXPECT_EQ(error, EXE_IO_NOT_FOUND);
    EXPECT_EQ(Open(m_tmp.Path(), 0, &error), nullptr);  // a folder is no disk file
    EXPECT_NE(error, EXE_IO_OK);

    u64 size = 99;
    ExeDiskFile* created = Open(Path("new"), EXE_FILE_WRITE, &error, &size);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(error, EXE_IO_OK);
    EXPECT_EQ(size, 0u);
    // Exclusive within the process too.
    EXPECT_EQ(Open(Path("new"), 0, &error), nullptr);
    EXPECT_EQ(error, EXE_IO_SHARING);
    ExeIoFileClose(created, EXE_SIZE_UNCHANGED, EXE_SIZE_UNCHANGED);

    const std::string shared = Path("shared");
    WriteFile(shared, "hello");
    {
        // The lock lasts to the end of the block. A shared lock lets a reading open through and
        // refuses a writing one.
        LockHolder holder(shared, "-s");
        ExeDiskFile* file = Open(shared, 0, &error, &size);
        ASSERT_NE(file, nullptr) << "a shared holder still lets us read";
        EXPECT_EQ(size, 5u);
        char buf[5];
        EXPECT_EQ(ExeIoFileRead(file, buf, 0, 0, 5, EXE_IO_IMMEDIATE, nullptr, &error), 0u);
        EXPECT_EQ(error, EXE_IO_OK);
        EXPECT_EQ(std::string(buf, 5), "hello");
        // Opened read-only: a write is refused and says so.
        ExeIoFileWrite(file, "x", 0, 0, 1, EXE_IO_IMMEDIATE, nullptr, &error);
        EXPECT_NE(error, EXE_IO_OK);
        ExeIoFileClose(file, EXE_SIZE_UNCHANGED, EXE_SIZE_UNCHANGED);
        EXPECT_EQ(Open(shared, EXE_FILE_WRITE, &error), nullptr);
        EXPECT_EQ(error, EXE_IO_SHARING);
    }
    {
        // An exclusive lock refuses readers too, with or without the read-only flag.
        LockHolder holder(shared, "-x");
        EXPECT_EQ(Open(shared, 0, &error), nullptr);
        EXPECT_EQ(error, EXE_IO_SHARING);
        EXPECT_EQ(Open(shared, EXE_FILE_READ_ONLY, &error), nullptr);
        EXPECT_EQ(error, EXE_IO_SHARING);
    }
    EXPECT_EQ(ReadFile(shared), "hello");
}

TEST_F(ExeDiskFileTest, QueuedRequestsRunInOrderAndReport) {
    const std::string path = Path("data");
    u32 error;
    ExeDiskFile* file = Open(path, EXE_FILE_WRITE, &error);
    ASSERT_NE(file, nullptr);
    Done wrote, flushed, read, notified;
    const char text[] = "0123456789";
    u32 k1 = ExeIoFileWrite(file, text, 0, 0, 10, EXE_IO_NOTIFY, &wrote);
    // The new size takes effect between the write before it and the read after it, so the read
    // must find six bytes, not ten.
    u32 k2 = ExeIoFileFlush(file, 1, 6, 0, &flushed);  // then cut to 6
    char buf[8];
    // The fill shows what the short read does with the rest: from offset 2 of a six-byte file it
    // gets 2345 and must set the other four bytes to zero.
    std::memset(buf, 'x', sizeof(buf));
    u32 k3 = ExeIoFileRead(file, buf, 2, 0, 8, EXE_IO_NOTIFY, &read);  // past the end
    u32 k4 = ExeIoFileNotify(file, 1, &notified);
    for (u32 key : {k1, k2, k3, k4}) {
        EXPECT_NE(key, 0u);
        EXPECT_EQ(ExeIoWait(key, 60000), 1u);
    }
    EXPECT_EQ(wrote.result, EXE_IO_OK);
    EXPECT_EQ(wrote.transferred, 10u);
    EXPECT_EQ(flushed.result, EXE_IO_OK);
    EXPECT_EQ(flushed.operation, EXE_DISK_FLUSH);
    EXPECT_EQ(read.result, EXE_IO_OK);
    EXPECT_EQ(read.transferred, 4u);
    EXPECT_EQ(std::string(buf, 8), std::string("2345\0\0\0\0", 8));
    EXPECT_EQ(notified.calls, 1);
    EXPECT_EQ(notified.operation, EXE_DISK_NOTIFY);

    // Immediate requests use their own offsets, whatever is queued.
    EXPECT_EQ(ExeIoFileWrite(file, "AB", 1, 0, 2, EXE_IO_IMMEDIATE, nullptr, &error), 0u);
    EXPECT_EQ(error, EXE_IO_OK);
    char two[2];
    ExeIoFileRead(file, two, 0, 0, 2, EXE_IO_IMMEDIATE, nullptr, &error);
    EXPECT_EQ(std::string(two, 2), "0A");

    // The size given at close applies after the writes still queued.
    std::string big(1 << 20, 'z');
    // Eight writes of 1 MiB at offsets 1 to 8 MiB would leave a file of 9 MiB. If the size 3 were
    // applied before the last of them, the file would grow again and the wait below would fail.
    for (u32 i = 1; i <= 8; ++i)
        ExeIoFileWrite(file, big.data(), i << 20, 0, u32(big.size()), 0, nullptr);
    ExeIoFileClose(file, 3, 0);
    EXPECT_TRUE(WaitForSize(path, 3));
    EXPECT_EQ(ReadFile(path), "0AB");
}

// A commit trusts a successful flush for every write queued before it, even
// when the write's own completion arrives later.
TEST_F(ExeDiskFileTest, FlushReportsAnEarlierFailedWrite) {
    const std::string path = Path("ro");
    WriteFile(path, "hello");
    u32 error;
    ExeDiskFile* file = Open(path, EXE_FILE_READ_ONLY, &error);
    ASSERT_NE(file, nullptr);
    Done wrote, flushed, again;
    // The write fails on a read-only file, the first flush takes over that failure, and the second
    // starts afresh. EXE_SIZE_UNCHANGED in both size halves keeps the flushes from touching the
    // length.
    u32 k1 = ExeIoFileWrite(file, "x", 0, 0, 1, EXE_IO_NOTIFY, &wrote);
    u32 k2 = ExeIoFileFlush(file, 1, EXE_SIZE_UNCHANGED, EXE_SIZE_UNCHANGED, &flushed);
    u32 k3 = ExeIoFileFlush(file, 1, EXE_SIZE_UNCHANGED, EXE_SIZE_UNCHANGED, &again);
    for (u32 key : {k1, k2, k3})
        EXPECT_EQ(ExeIoWait(key, 60000), 1u);
    EXPECT_NE(wrote.result, EXE_IO_OK);
    EXPECT_NE(flushed.result, EXE_IO_OK);
    EXPECT_EQ(again.result, EXE_IO_OK);  // nothing failed since the last flush
    ExeIoFileClose(file, EXE_SIZE_UNCHANGED, EXE_SIZE_UNCHANGED);
    EXPECT_EQ(ReadFile(path), "hello");
}

TEST_F(ExeDiskFileTest, CloseCanExtendAndOffsetsAre64Bit) {
    const std::string path = Path("sparse");
    u32 error;
    ExeDiskFile* file = Open(path, EXE_FILE_WRITE, &error);
    ASSERT_NE(file, nullptr);
    // Low word 1 and high word 1 make offset 4294967297. The skipped range is never written, so
    // file systems with sparse files need little space for it.
    ExeIoFileWrite(file, "end", 1, 1, 3, EXE_IO_IMMEDIATE, nullptr, &error);  // 4 GiB + 1
    EXPECT_EQ(error, EXE_IO_OK);
    ExeIoFileClose(file, 10, 0);
    EXPECT_TRUE(WaitForSize(path, 10));
}

TEST(ExeDiskFileMap, ErrorTable) {
    // The codes are written as plain numbers, so the test also pins the values behind the names.
    // Several platform errors share a code, and one outside the known set, here with 5 in its low
    // bits, becomes 3.
    const struct {
        u32 platform, code;
    } cases[] = {
        {PLAT_ERR_NONE, 0},           {PLAT_ERR_FILE_NOT_FOUND, 2}, {PLAT_ERR_PATH_NOT_FOUND, 3},
        {PLAT_ERR_INVALID_NAME, 3},   {PLAT_ERR_ACCESS_DENIED, 4},  {PLAT_ERR_FILE_EXISTS, 4},
        {PLAT_ERR_ALREADY_EXISTS, 4}, {PLAT_ERR_SHARING, 5},        {PLAT_ERR_DISK_FULL, 3},
        {PLAT_ERR_OTHER | 5, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExeIoMapError(c.platform), c.code) << c.platform;
}

TEST(ExeDiskFileDeath, BadArguments) {
    // Needed here because this test does not use the fixture, whose SetUp does it for the others.
    OsTestInit();
    u32 error;
    // A relative path, a path with "..", a missing callback, contradictory flags and a null file
    // each end the process. The empty pattern matches any output, so only the death itself is
    // checked.
    EXPECT_DEATH(ExeIoFileOpen(u"relative/file", Notify, &error, 0, 0, nullptr, nullptr, nullptr), "");
    EXPECT_DEATH(ExeIoFileOpen(u"/tmp/../tmp/x", Notify, &error, 0, 0, nullptr, nullptr, nullptr), "");
    EXPECT_DEATH(ExeIoFileOpen(u"/tmp/x", nullptr, &error, 0, 0, nullptr, nullptr, nullptr), "");
    EXPECT_DEATH(ExeIoFileOpen(u"/tmp/x", Notify, &error, EXE_FILE_WRITE | EXE_FILE_READ_ONLY, 0,
                               nullptr, nullptr, nullptr),
                 "");
    EXPECT_DEATH(ExeIoFileClose(nullptr, 0, 0), "");
}
