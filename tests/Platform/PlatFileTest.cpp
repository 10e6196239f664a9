/*
 * Checks the file, code page, system information and program launching calls against the real
 * system. File tests work in a random temporary folder that is removed when the test ends, and
 * they follow one file through open, write, resize, listing and deletion, so their steps depend on
 * each other. The code page tests look for state carried from one conversion to the next, both in
 * sequence and across threads. The launch test has no handle to wait on and polls for the file the
 * program makes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Platform/PlatCodePage.h"
#include "Platform/PlatFile.h"
#include "Platform/PlatOpener.h"
#include "Platform/PlatSysInfo.h"
#include "Platform/PlatThread.h"

namespace {

// Owns a folder with a random name for the life of one test. Tests close their files before it
// goes out of scope.
class FileTestDir {
public:
    FileTestDir() {
        std::random_device rd;
        m_path = std::filesystem::temp_directory_path() / ("tl-plat-" + std::to_string(rd()));
        std::filesystem::create_directories(m_path);
    }
    ~FileTestDir() {
        // The overload with an error code does not throw, which matters inside a destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    // Returns a string by value, so c_str() on the result is valid only until the end of the full
    // expression unless the string is kept.
    std::string operator/(const char* name) const { return (m_path / name).string(); }
    std::string Path() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

}  // namespace

TEST(PlatFile, LocksErrorsAndPositionalIo) {
    FileTestDir dir;
    const std::string path = dir / "f";
    int fd, other;
    // A missing file, a missing parent folder and a folder opened as a file are told apart by
    // code, except that the last one also counts as file not found.
    EXPECT_EQ(PlatFileOpen(path.c_str(), 0, &fd), PLAT_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(PlatFileOpen((dir / "no/f").c_str(), 0, &fd), PLAT_ERR_PATH_NOT_FOUND);
    EXPECT_EQ(PlatFileOpen(dir.Path().c_str(), 0, &fd), PLAT_ERR_FILE_NOT_FOUND);
    ASSERT_EQ(PlatFileOpen(path.c_str(), PLAT_OPEN_WRITE | PLAT_OPEN_CREATE, &fd), PLAT_ERR_NONE);
    // An open writer shuts out even a reader, and this holds within one process.
    EXPECT_EQ(PlatFileOpen(path.c_str(), 0, &other), PLAT_ERR_SHARING);
    // Written out of order to show that the offset is taken from the call: bytes 6 to 10 come
    // first, then 0 to 4.
    EXPECT_EQ(PlatFileWriteAt(fd, "world", 5, 6), PLAT_ERR_NONE);
    EXPECT_EQ(PlatFileWriteAt(fd, "hello", 5, 0), PLAT_ERR_NONE);
    char buf[16] = {};
    uint32_t done = 0;
    // Asks for 16 bytes where only 5 remain up to the end at 11. The short read succeeds and
    // reports its length in done.
    EXPECT_EQ(PlatFileReadAt(fd, buf, 16, 6, &done), PLAT_ERR_NONE);
    EXPECT_EQ(done, 5u);
    EXPECT_EQ(PlatFileSetSize(fd, 3), PLAT_ERR_NONE);
    EXPECT_EQ(PlatFileSync(fd), PLAT_ERR_NONE);
    uint64_t size = 0, time = 0;
    EXPECT_EQ(PlatFileSize(fd, &size), PLAT_ERR_NONE);
    EXPECT_EQ(size, 3u);
    // The value counts 100 ns ticks from 1601: 146097 days of 86400 seconds, times ten million, is
    // exactly 400 years.
    EXPECT_EQ(PlatFileSetTime(fd, 126227808000000000ull), PLAT_ERR_NONE);  // 2001-01-01
    EXPECT_EQ(PlatFileTime(fd, &time), PLAT_ERR_NONE);
    EXPECT_EQ(time, 126227808000000000ull);
    PlatFileClose(fd);
    // Readers share.
    ASSERT_EQ(PlatFileOpen(path.c_str(), 0, &fd), PLAT_ERR_NONE);
    ASSERT_EQ(PlatFileOpen(path.c_str(), 0, &other), PLAT_ERR_NONE);
    int writer;
    EXPECT_EQ(PlatFileOpen(path.c_str(), PLAT_OPEN_WRITE, &writer), PLAT_ERR_SHARING);
    // A file opened without the write flag refuses writes.
    EXPECT_NE(PlatFileWriteAt(fd, "x", 1, 0), PLAT_ERR_NONE);
    PlatFileClose(fd);
    PlatFileClose(other);

    EXPECT_EQ(PlatDirCreate((dir / "d").c_str()), PLAT_ERR_NONE);
    EXPECT_EQ(PlatDirCreate((dir / "d").c_str()), PLAT_ERR_ALREADY_EXISTS);
    EXPECT_EQ(PlatPathKind((dir / "d").c_str()), PLAT_KIND_DIR);
    // The file call does not remove folders; the folder is still there for the listing below.
    EXPECT_EQ(PlatFileDelete((dir / "d").c_str()), PLAT_ERR_ACCESS_DENIED);
    std::vector<PlatDirEntry> entries;
    EXPECT_EQ(PlatDirList(dir.Path().c_str(), &entries), PLAT_ERR_NONE);
    // The listing leaves out the dot entries and puts d before f, whose size is the 3 bytes set
    // above.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "d");
    EXPECT_EQ(entries[1].size, 3u);
    EXPECT_EQ(PlatDirRemove((dir / "d").c_str()), PLAT_ERR_NONE);
    EXPECT_EQ(PlatFileDelete(path.c_str()), PLAT_ERR_NONE);
    EXPECT_EQ(PlatFileDelete(path.c_str()), PLAT_ERR_FILE_NOT_FOUND);
}

TEST(PlatFile, ReplaceTakesThePlaceOfTheTarget) {
    FileTestDir dir;
    const std::string from = dir / "new", to = dir / "old";
    int fd;
    ASSERT_EQ(PlatFileOpen(to.c_str(), PLAT_OPEN_WRITE | PLAT_OPEN_CREATE, &fd), PLAT_ERR_NONE);
    EXPECT_EQ(PlatFileWriteAt(fd, "old content", 11, 0), PLAT_ERR_NONE);
    PlatFileClose(fd);
    ASSERT_EQ(PlatFileOpen(from.c_str(), PLAT_OPEN_WRITE | PLAT_OPEN_CREATE, &fd), PLAT_ERR_NONE);
    EXPECT_EQ(PlatFileWriteAt(fd, "new", 3, 0), PLAT_ERR_NONE);
    PlatFileClose(fd);
    EXPECT_EQ(PlatFileReplace(from.c_str(), to.c_str()), PLAT_ERR_NONE);
    // A kind of 0 means nothing exists at the path.
    EXPECT_EQ(PlatPathKind(from.c_str()), 0u);
    ASSERT_EQ(PlatFileOpen(to.c_str(), 0, &fd), PLAT_ERR_NONE);
    uint64_t size = 0;
    EXPECT_EQ(PlatFileSize(fd, &size), PLAT_ERR_NONE);
    // Size 3 rather than 11 shows that the old content was replaced, not written over from the
    // start.
    EXPECT_EQ(size, 3u);
    PlatFileClose(fd);
    EXPECT_EQ(PlatFileReplace(from.c_str(), to.c_str()), PLAT_ERR_FILE_NOT_FOUND);
}

TEST(PlatCodePage, KnownPagesOnly) {
    for (uint32_t cp : {1250u, 1251u, 1252u, 932u, 936u, 949u, 950u, 65001u})
        EXPECT_TRUE(PlatCodePageSupported(cp)) << cp;
    EXPECT_FALSE(PlatCodePageSupported(437));
    char out[4];
    const char16_t euro = 0x20AC;
    EXPECT_EQ(PlatCodePageEncodeChar(1252, &euro, 1, out, 4), 1);
    EXPECT_EQ(out[0], '\x80');
    EXPECT_EQ(PlatCodePageEncodeChar(1251, &euro, 1, out, 4), 1);
    // The character has no place in page 1250, so encoding fails instead of writing a substitute.
    EXPECT_EQ(PlatCodePageEncodeChar(1250, u"\u65e5", 1, out, 4), -1);
    std::u16string text;
    EXPECT_FALSE(PlatCodePageDecode(437, "x", 1, &text));
    // The literal is split because the letter a is a hex digit and would otherwise be read as part
    // of the escape.
    EXPECT_TRUE(PlatCodePageDecode(949, "\xc7\xd1" "a", 3, &text));
    EXPECT_EQ(text, u"\ud55c" u"a");
}

// Converters are kept between calls: a cut or bad sequence must not leave
// state behind for the next text, and threads must not share one.
TEST(PlatCodePage, ConversionsLeaveNoStateBehind) {
    const auto decode = [](uint32_t cp, std::string_view bytes) {
        std::u16string text;
        EXPECT_TRUE(PlatCodePageDecode(cp, bytes.data(), bytes.size(), &text));
        return text;
    };
    // A lead byte without its partner becomes one replacement character. Had it been kept, the
    // next call would pair it with the wrong byte.
    EXPECT_EQ(decode(949, "\xc7"), u"\ufffd");
    EXPECT_EQ(decode(949, "\xc7\xd1"), u"\ud55c");
    // The cut three-byte sequence gives one replacement character for each of its two bytes.
    EXPECT_EQ(decode(65001, "\xe2\x82"), u"\ufffd\ufffd");
    EXPECT_EQ(decode(65001, "\xe2\x82\xac"), u"\u20ac");
    char out[4];
    const char16_t loneHigh = 0xD83D;
    // Half a surrogate pair must fail at once and not wait for its other half in the next call.
    EXPECT_EQ(PlatCodePageEncodeChar(932, &loneHigh, 1, out, 4), -1);
    EXPECT_EQ(PlatCodePageEncodeChar(932, u"\u65e5", 1, out, 4), 2);
    EXPECT_EQ(std::string(out, 2), "\x93\xfa");

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 300; ++i) {
                std::u16string text;
                char bytes[4];
                // Odd and even threads start on different pages, so both converters are in use at
                // the same time.
                const bool korean = (i + t) % 2 == 0;
                if (korean) {
                    // The text ends in a cut sequence on purpose, so each round would leave state
                    // behind in a careless converter.
                    PlatCodePageDecode(949, "\xc7\xd1" "a\xc7", 4, &text);
                    wrong += text != u"\ud55c" u"a\ufffd";
                } else {
                    // The byte is looked at only when one byte was written, since the first test
                    // short-circuits.
                    wrong += PlatCodePageEncodeChar(1252, u"\u20ac", 1, bytes, 4) != 1 || bytes[0] != '\x80';
                }
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(PlatSysInfo, Basics) {
    uint32_t regs[4];
    ASSERT_TRUE(PlatCpuId(0, regs));
    // Leaf 0 reports the highest leaf in its first register, so this also proves that leaf 1 can
    // be asked for below.
    EXPECT_GE(regs[0], 1u);
    EXPECT_FALSE(PlatCpuId(0x7FFFFFFF, regs));
    uint32_t leaf0[4];
    ASSERT_TRUE(PlatCpuIdEx(1, 0, leaf0));
    PlatCpuId(1, regs);
    EXPECT_EQ(leaf0[0], regs[0]);  // same signature either way
    // An OS that saves any state at all saves the x87 and SSE registers.
    if (const uint64_t xcr0 = PlatSavedStateMask()) {
        EXPECT_EQ(xcr0 & 3u, 3u);
    }
    EXPECT_GE(PlatProcessorCount(), 1u);
    uint32_t major, minor;
    PlatSystemVersion(&major, &minor);
    EXPECT_GE(major, 2u);
    uint64_t free = 0;
    EXPECT_TRUE(PlatDiskFree("/", &free));
    EXPECT_FALSE(PlatDiskFree("/no/such/folder", &free));
    const uint64_t a = PlatPerfCounter();
    // Two readings may be equal, but the counter must not run backwards.
    EXPECT_GE(PlatPerfCounter(), a);
    EXPECT_FALSE(PlatCommandLineArgs().empty());
}

TEST(PlatOpener, LaunchesWithoutShell) {
    FileTestDir dir;
    // One argument holding shell syntax reaches the program untouched.
    const std::string target = dir / "made by touch; rm -rf nothing";
    ASSERT_TRUE(PlatLaunchDetached({"touch", target}));
    bool made = false;
    // Polls for up to 20 seconds, 2000 times 10 ms, and stops as soon as the file exists.
    for (int i = 0; i < 2000 && !(made = std::filesystem::exists(target)); ++i)
        PlatSleepMs(10);
    EXPECT_TRUE(made);
    // A program that cannot be started is reported by the call itself, although the launch is
    // detached.
    EXPECT_FALSE(PlatLaunchDetached({"/no/such/program"}));
    EXPECT_FALSE(PlatLaunchDetached({}));
    EXPECT_STREQ(PlatOpenerProgram(), "xdg-open");
}
