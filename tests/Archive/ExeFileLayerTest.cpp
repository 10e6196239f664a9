/*
 * Checks the whole path from the general file functions through the installed layer into a real
 * archive file. An archive is opened and made the default, after which pseudo names and plain ids
 * both lead to its streams. The layer has to be set before the archive is opened, and the file
 * must be fully closed before the next round opens it again.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "Archive/ExeFile.h"
#include "Base/os/File.h"
#include "Base/os/OsStr.h"
#include "tests/Archive/ExeFileTestKit.h"
#include "tests/Base/os/OsTempDir.h"
#include "tests/Base/os/OsTestInit.h"

namespace {

// The name is built in a local buffer and returned as a string, which copies it.
std::u16string Name(u32 id, u32 stream = 0) {
    char16_t name[FILE_NAME_CHARS];
    FileIdStreamToName(id, stream, name);
    return name;
}

// Loading is asynchronous, so this polls for at least 30 seconds before locking. The content is
// copied out because the pointer is good only until the unlock.
std::string ReadHandle(HFile f) {
    for (int i = 0; i < 30000 && !FileIsReady(f); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    u32 size = 0;
    const void* p = FileLock(f, &size);
    std::string out(static_cast<const char*>(p), size);
    FileUnlock(f, p);
    return out;
}

// Pseudo names given to the front end reach streams of the real archive file.
TEST(ExeFileLayerTest, PseudoNamesReachTheArchive) {
    OsTestInit();
    OsTempDir dir;
    const std::u16string path = OsUtf8ToWide(dir.Path() + "/main.arc");
    FileSetLayer(ExeFileLayerGet());
    // The first round writes and reads; the second only reads, which shows that the streams
    // reached the file.
    for (int round = 0; round < 2; ++round) {
        u32 err = 99;
        HArchive a = ArchiveOpen(path.c_str(), FILE_READ | FILE_WRITE, &err, nullptr);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(err, FILE_ERR_NONE);
        ArchiveSetDefault(a);
        if (round == 0) {
            HFile w = FileOpen(Name(0x1234, 2).c_str(), FILE_WRITE, &err);
            ASSERT_NE(w, nullptr);
            FileWrite(w, "stream two", 10);
            HandleClose(w);
            w = FileOpenById(77, FILE_WRITE, &err);
            ASSERT_NE(w, nullptr);
            FileWrite(w, "seventy-seven", 13);
            HandleClose(w);
        }
        HFile r = FileOpen(Name(0x1234, 2).c_str(), FILE_READ, &err);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(ReadHandle(r), "stream two");
        HandleClose(r);
        // Written by id and read by name: both ways must lead to stream 0 of file 77.
        r = FileOpen(Name(77).c_str(), FILE_READ, &err);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(ReadHandle(r), "seventy-seven");
        HandleClose(r);
        EXPECT_EQ(FileOpen(Name(78).c_str(), FILE_READ, &err), nullptr);
        EXPECT_EQ(err, FILE_ERR_NOT_FOUND);
        EXPECT_TRUE(ArchiveCheckFile(a, 0x1234, 2));
        u32 lo = 0, hi = 0;
        EXPECT_TRUE(ArchiveGetFileInfo(a, 77, &lo, &hi));
        // The archive path is taken: opening it as a plain file is refused.
        EXPECT_EQ(FileOpen(path.c_str(), FILE_READ, &err), nullptr);
        EXPECT_EQ(err, FILE_ERR_IN_USE);
        // The default is dropped before the handle it refers to is closed.
        ArchiveSetDefault(nullptr);
        auto* volume = static_cast<ExeFileArchive*>(FileGetVolume(a));
        // Queued commits keep the file open, so they are waited out before the close; otherwise
        // the next round could meet a file still in use.
        for (int i = 0; i < 30000 && !ExeFileArchiveIsIdle(volume); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        HandleClose(a);
        EXPECT_TRUE(WaitFileClosed(OsWideToUtf8(path)));
    }
    FileSetLayer(nullptr);
}

}  // namespace
