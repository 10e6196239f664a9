/*
 * Runs the multi-disc install with the test playing the user, the drive and the clock. The fixture
 * redirects the registry to a temporary folder, opens the archive that receives the data and
 * installs callbacks that log what the install asks of its window. A test then builds source
 * archives under media/Setup, describes the current disc in media/CDROM.ini and calls
 * DnDiscInstall; rewriting that description from the prompt callback stands for changing the disc.
 * Results are read from the return value, the call log, the merged streams and the chapter value
 * in the registry. A separate table checks the percent arithmetic alone.
 */
#include "Archive/DnDisc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Archive/InInstall.h"
#include "Base/os/OsReg.h"
#include "Base/os/OsStr.h"
#include "Platform/PlatRegistry.h"
#include "tests/Archive/ExeFileTestKit.h"
#include "tests/Base/os/OsTempDir.h"
#include "tests/Base/os/OsTestInit.h"

namespace fs = std::filesystem;

namespace {

// All state is static and so outlives a test: SetUp clears the lists and the prompt handler, while
// the clock simply runs on.
struct Ui {
    static inline std::vector<std::string> calls;
    // What the user does when asked for a disc; false closes the window.
    static inline std::function<bool(u32)> onPrompt;
    static inline u32 clock = 0;
    // Kept apart from calls, so the exact comparisons of the log do not depend on how often
    // progress is reported.
    static inline std::vector<u32> percents;

    static void* Create() {
        calls.push_back("create");
        return &calls;
    }
    // The call is logged before the size is tested, so the 50th entry is refused whatever onPrompt
    // says. With no handler set, the prompt counts as closed.
    static u32 Prompt(void*, u32 disc) {
        calls.push_back("prompt " + std::to_string(disc));
        // A user who keeps answering OK to the wrong disc gives up in the end.
        return calls.size() < 50 && onPrompt && onPrompt(disc) ? 1 : 0;
    }
    static void Range(void*, u64 copied, u64 disc, u64 total) {
        calls.push_back("range " + std::to_string(copied) + " " + std::to_string(disc) + " " +
                        std::to_string(total));
    }
    static u32 Percent(void*, u32 percent) {
        percents.push_back(percent);
        return 1;
    }
    static void Destroy(void*) { calls.push_back("destroy"); }
    // Each reading is 300 later than the one before, so time passes without any waiting.
    static u32 Now() { return clock += 300; }
};

// At file scope so that the lambda given to DnDiscSetDataArchive can reach it without a capture.
ExeFileArchive* s_data = nullptr;

class DnDiscTest : public ::testing::Test {
protected:
    void SetUp() override {
        OsTestInit();
        // Comes before the keys are created below, so that they land in the temporary folder.
        PlatRegSetFolder((dir_.Path() + "/registry").c_str());
        InTestReset();
        InInitialize(nullptr, kInGameGuid);
        // Also creates media itself, which Describe needs because ofstream does not make folders.
        fs::create_directories(source());
        Ui::calls.clear();
        Ui::percents.clear();
        Ui::onPrompt = nullptr;
        const DnDiscUi ui{Ui::Create, Ui::Prompt, Ui::Range, Ui::Percent, Ui::Destroy};
        DnDiscSetUi(&ui);
        DnDiscTestSetClock(Ui::Now);
        u32 error = 0;
        s_data = ExeFileArchiveOpen(W(dir_.Path() + "/data.dat").c_str(), EXE_FILE_OPEN_WRITE,
                                    &error, nullptr);
        ASSERT_NE(s_data, nullptr);
        DnDiscSetDataArchive([] { return s_data; });
        // Installed for this user, so the chapter mark has somewhere to go.
        OsRegKey k = OsRegCreateKey(kOsRegCurrentUser, u"Software\\Tolvanir\\Korvanthel",
                                    kOsRegAllAccess);
        OsRegWriteString(k, u"Path", W(dir_.Path() + "/game/Kv").c_str());
        OsRegCloseKey(k);
    }
    void TearDown() override {
        // Pending work must finish before the release, and the file must be closed before dir_ is
        // destroyed after TearDown.
        Settle(s_data);
        ExeFileArchiveRelease(s_data);
        WaitFileClosed(dir_.Path() + "/data.dat");
        s_data = nullptr;
        DnDiscSetUi(nullptr);
        DnDiscSetDataArchive(nullptr);
        DnDiscTestSetClock(nullptr);
        PlatRegSetFolder(nullptr);
    }
    static std::u16string W(const std::string& s) { return OsUtf8ToWide(s); }
    std::string source() const { return dir_.Path() + "/media/Setup"; }
    // Gives up silently after 30000 sleeps of at least 1 ms, about 30 seconds, so a stuck archive
    // cannot hang the run here.
    static void Settle(ExeFileArchive* v) {
        for (int i = 0; i < 30000 && !ExeFileArchiveIsIdle(v); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A disc archive holding one file per id.
    void MakeDiscArchive(const std::string& name, std::vector<u32> ids) {
        const std::string path = source() + "/" + name;
        u32 error = 0;
        ExeFileArchive* v = ExeFileArchiveOpen(W(path).c_str(), EXE_FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(v, nullptr);
        for (u32 id : ids) {
            // The id is part of the contents, so files differ: id 100 gives "file 100" and 2000
            // fillers, 2008 bytes.
            const std::string data = "file " + std::to_string(id) + std::string(2000, 'x');
            u32 token = 0;
            ExeFileStreamWrite(v, id, 0, data.data(), u32(data.size()), 0, &token);
            ExeFileStreamRelease(v, id, 0, &token);
        }
        Settle(v);
        ExeFileArchiveRelease(v);
        // The install opens this file by path later, so the helper waits until it is really
        // closed.
        ASSERT_TRUE(WaitFileClosed(path));
    }
    void Describe(const std::string& text) {
        // Replaces the previous description. The temporary stream closes at the end of the
        // statement, so the text is written out before the install reads it.
        std::ofstream(dir_.Path() + "/media/CDROM.ini") << "[CDROM]\n" << text;
    }
    void Register() { InSetCdPath(u"Korvanthel", W(source()).c_str()); }
    std::u16string Chapter(const char16_t* name) {
        char16_t out[16];
        OsRegKey k = OsRegOpenKey(kOsRegCurrentUser, u"Software\\Tolvanir\\Korvanthel", kOsRegRead);
        OsRegReadString(k, name, 16, out);
        OsRegCloseKey(k);
        return out;
    }
    OsTempDir dir_;
};

// Bytes holds this disc's share and the total, Disc its number and the disc count. The shares of
// the two descriptions add up: 300 + 700 = 1000.
const char* kDisc1 = "Bytes=300,1000\nDisc=1,2\nChapter=3\n";
const char* kDisc2 = "Bytes=700,1000\nDisc=2,2\nChapter=3\n";

TEST_F(DnDiscTest, WithoutAnInstallSourceNothingHappens) {
    // With no source registered, the install reports success without even creating a window.
    EXPECT_EQ(DnDiscInstall(), 1u);
    EXPECT_TRUE(Ui::calls.empty());
}

TEST_F(DnDiscTest, TwoDiscsAskedForInTurnAreMergedAndTheChapterMarked) {
    MakeDiscArchive("Kv.dat", {100, 101});
    MakeDiscArchive("Kv2.dat", {200});
    Register();
    // Disc 2 is in the drive first; then a disc of another chapter claims
    // to be disc 2.
    Describe(kDisc2);
    // The counter lives in the lambda: the first request for disc 2 gets chapter 4 and is asked
    // again, the second gets the right disc.
    Ui::onPrompt = [this, asked2 = 0](u32 disc) mutable {
        if (disc == 1)
            Describe(kDisc1);
        else
            Describe(asked2++ == 0 ? "Bytes=700,1000\nDisc=2,2\nChapter=4\n" : kDisc2);
        return true;
    };
    EXPECT_EQ(DnDiscInstall(), 1u);
    // Disc 1 is prompted for because disc 2 is described at the start. The second range begins at
    // 300, the bytes of the disc already merged.
    EXPECT_EQ(Ui::calls, (std::vector<std::string>{"create", "prompt 1", "range 0 300 1000",
                                                   "prompt 2", "prompt 2", "range 300 700 1000",
                                                   "destroy"}));
    for (u32 id : {100u, 101u, 200u})
        EXPECT_TRUE(ExeFileHasStream(s_data, id, 0)) << id;
    EXPECT_EQ(Chapter(u"Chapter 3"), u"1");
    ASSERT_FALSE(Ui::percents.empty());
    EXPECT_EQ(Ui::percents.back(), 100u);
}

TEST_F(DnDiscTest, ClosingThePromptCancelsAndMarksNothing) {
    Register();
    Ui::onPrompt = [](u32) { return false; };
    EXPECT_EQ(DnDiscInstall(), 0u);  // no description at all
    EXPECT_EQ(Ui::calls, (std::vector<std::string>{"create", "prompt 1", "destroy"}));

    // The description is there but its archive is missing.
    Describe(kDisc1);
    // Only SetUp clears the log, so a second install within one test must start it afresh.
    Ui::calls.clear();
    EXPECT_EQ(DnDiscInstall(), 0u);
    EXPECT_EQ(Ui::calls, (std::vector<std::string>{"create", "prompt 1", "destroy"}));
    EXPECT_EQ(Chapter(u"Chapter 3"), u"");
}

TEST_F(DnDiscTest, OddValuesAreClampedNeverFatal) {
    MakeDiscArchive("Kv.dat", {100});
    Register();
    // Bytes that are no number, a total below this disc, disc counts out of range.
    Describe("Bytes=12abc,5\nDisc=1,-4\nChapter=x\n");
    EXPECT_EQ(DnDiscInstall(), 1u);
    // "12abc" counts as 1 byte, the total of 5 stands, and a disc count of -4 acts as a single
    // disc, so no prompt follows.
    EXPECT_EQ(Ui::calls,
              (std::vector<std::string>{"create", "range 0 1 5", "destroy"}));
    EXPECT_EQ(Chapter(u"Chapter 0"), u"1");

    Describe("Bytes=900,100\nDisc=1,100000\n");
    Ui::calls.clear();
    Ui::onPrompt = [](u32 disc) { return disc < 2; };
    EXPECT_EQ(DnDiscInstall(), 0u);  // 99 discs at most; disc 2 never comes
    // The total of 100 is raised to this disc's 900.
    EXPECT_EQ(Ui::calls, (std::vector<std::string>{"create", "range 0 900 900", "prompt 2",
                                                   "destroy"}));
}

// The disc's bytes are scaled by done / total and added to those before: 700 * 350 / 700 + 300 =
// 650 of 1000, so 65. Done is capped at the disc's share, a zero total on the disc leaves only the
// bytes before, and the result stops at 100.
TEST(DnDiscPercent, ShareOfThisDiscPlusTheDiscsBefore) {
    struct Case {
        u64 done, total, disc, before, all;
        u32 percent;
    } cases[] = {
        {350, 700, 700, 300, 1000, 65},  // halfway through the second of 300 + 700
        {0, 500, 300, 0, 1000, 0},
        {500, 500, 300, 0, 1000, 30},
        {900, 500, 700, 300, 1000, 100},  // more done than announced
        {1, 0, 700, 300, 1000, 30},       // nothing to copy on this disc
        {5, 10, 10, 10, 0, 0},            // no total at all
        {5, 10, 5000, 5000, 1000, 100},   // values beyond the total
    };
    for (const Case& c : cases)
        EXPECT_EQ(DnDiscPercent(c.done, c.total, c.disc, c.before, c.all), c.percent)
            << c.done << "/" << c.total;
}

}  // namespace
