/*
 * Runs the file API on its built-in disk layer against real files in a temporary folder. The tests
 * put content on disk with plain streams, open it through handles, and compare what the handles
 * report with what the disk holds. Writes through a handle may reach the disk after FileWrite has
 * returned, so the tests poll for the expected content instead of reading it once.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Base/os/File.h"
#include "Base/os/OsStr.h"
#include "Platform/PlatThread.h"
#include "tests/Base/os/OsTempDir.h"
#include "tests/Base/os/OsTestInit.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace filedisktest {

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file, so callers that
// care must check for existence separately.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Compares the whole content each time, so a half-finished write just counts as not there yet. It
// gives up after 2000 tries with 10 ms between them, at least 20 seconds.
bool WaitFor(const std::string& path, const std::string& content) {
    for (int i = 0; i < 2000; ++i) {
        if (ReadFile(path) == content)
            return true;
        PlatSleepMs(10);
    }
    return false;
}

class FileDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        OsTestInit();
        FileSetLayer(nullptr);  // the built-in disk layer
    }
    std::string Path(const char* name) { return m_tmp.Path() + "/" + name; }
    std::u16string WPath(const char* name) { return OsUtf8ToWide(Path(name)); }
    OsTempDir m_tmp;
};

}  // namespace

TEST_F(FileDiskTest, ReadWholeFilesThroughHandles) {
    std::ofstream(Path("a.txt"), std::ios::binary) << "abc";
    u32 error = 99;
    HFile one = FileOpen(WPath("a.txt").c_str(), FILE_READ, &error);
    ASSERT_NE(one, nullptr);
    HFile two = FileOpen(WPath("a.txt").c_str(), FILE_READ, &error);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(FileGetVolume(one), FileGetVolume(two)) << "one load shared";
    u32 size = 0;
    const void* content = FileLock(one, &size);
    EXPECT_TRUE(FileIsReady(one));
    // Reads two bytes past the reported size, to check that the content is followed by two zero
    // bytes that the size leaves out.
    EXPECT_EQ(std::string(static_cast<const char*>(content), size + 2), std::string("abc\0\0", 5));
    const char16_t* text = FileLockText(two, &size);
    // The 8-bit text is handed out as UTF-16: the mark and three letters are four units, so 8
    // bytes, without the terminator.
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(std::u16string(text), u"\xFEFF" u"abc");
    FileUnlock(two, text);
    FileUnlock(one, content);

    // Both handles are still open here, which blocks the delete. Once both are closed the first
    // delete succeeds, and the second fails with another error because nothing is left.
    EXPECT_FALSE(FileDelete(WPath("a.txt").c_str(), &error));
    EXPECT_EQ(error, FILE_ERR_IN_USE);
    HandleClose(one);
    HandleClose(two);
    EXPECT_TRUE(FileDelete(WPath("a.txt").c_str(), &error));
    EXPECT_FALSE(FileDelete(WPath("a.txt").c_str(), &error));
    EXPECT_EQ(error, FILE_ERR_DELETE_REFUSED);

    EXPECT_EQ(FileOpen(WPath("a.txt").c_str(), FILE_READ, &error), nullptr);
    EXPECT_EQ(error, FILE_ERR_NOT_FOUND);
    // A missing folder is told apart from a missing file in a folder that exists.
    EXPECT_EQ(FileOpen(WPath("none/a.txt").c_str(), FILE_READ, &error), nullptr);
    EXPECT_EQ(error, FILE_ERR_BAD_PATH);
    EXPECT_EQ(ArchiveOpen(WPath("archive").c_str(), FILE_READ, &error, nullptr), nullptr);
    EXPECT_EQ(error, FILE_ERR_ARCHIVE);
}

TEST_F(FileDiskTest, Rewrites) {
    const std::string path = Path("f");
    std::ofstream(path, std::ios::binary) << "0123456789";
    // Without the safe flag a shorter content leaves the old tail until the
    // last handle goes.
    HFile file = FileOpen(OsUtf8ToWide(path).c_str(), FILE_READ | FILE_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    FileWrite(file, "abcd", 4);
    EXPECT_TRUE(WaitFor(path, "abcd456789"));
    u32 size;
    const void* content = FileLock(file, &size);
    // The handle already reports 4 bytes although the file on disk still has ten.
    EXPECT_EQ(std::string(static_cast<const char*>(content), size), "abcd");
    FileUnlock(file, content);
    HandleClose(file);
    EXPECT_TRUE(WaitFor(path, "abcd"));

    // With it the file is cut at once, and grows tail first.
    std::ofstream(path, std::ios::binary) << "0123456789";
    file = FileOpen(OsUtf8ToWide(path).c_str(), FILE_WRITE | FILE_SAFE, nullptr);
    ASSERT_NE(file, nullptr);
    FileWrite(file, "wxyz", 4);
    EXPECT_TRUE(WaitFor(path, "wxyz"));
    FileWrite(file, "ABCDEFGHIJKLMNOPQRST", 20);
    EXPECT_TRUE(WaitFor(path, "ABCDEFGHIJKLMNOPQRST"));
    HandleClose(file);
    EXPECT_EQ(ReadFile(path), "ABCDEFGHIJKLMNOPQRST");

    HFile created = FileOpen(OsUtf8ToWide(Path("new")).c_str(), FILE_WRITE, nullptr);
    ASSERT_NE(created, nullptr);
    // Even a write of no bytes must leave a file behind.
    FileWrite(created, "", 0);
    HandleClose(created);
    EXPECT_TRUE(std::filesystem::exists(Path("new")));
}

}  // namespace filedisktest
