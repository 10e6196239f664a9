// The chat filter: the compiled filter by level, and the word list of the
// message of the day, read once the login server has delivered it.
#include <gtest/gtest.h>

#include <string>

#include "Base/os/File.h"
#include "Client/Chat/CtFilter.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Client/Chat/ChatLoopKit.h"
#include "tests/Client/Chat/ChatTestKit.h"
#include "tests/TestPython.h"

namespace {

using chattest::Lines;
using chattest::LogCapture;
using std::u16string;

// The login layer stores the message of the day in the in-memory archive
// that the filter reads.
struct FilterTest : ::testing::Test {
    FakeFileLayer layer;
    HArchive archive = nullptr;
    void SetUp() override {
        FileSetLayer(&layer);
        archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
        ASSERT_NE(archive, nullptr);
        ArchiveSetDefault(archive);
        GcSetArchive(archive);
        GcMotdTestReset();
        CtFilterUnload();
    }
    void TearDown() override {
        CtFilterUnload();
        GcMotdTestReset();
        GcSetArchive(nullptr);
        ArchiveSetDefault(nullptr);
        HandleCloseSafe(archive);
        FileSetLayer(nullptr);
    }
    std::map<std::pair<u32, u32>, std::string>& Streams() {
        return FakeFileLayer::Archive(FileGetVolume(archive))->streams;
    }
};

u16string Filtered(u16string text, u32 level) {
    CtFilterText(text.data(), level);
    return text;
}

TEST_F(FilterTest, TheWordListArrivesWithTheMessageOfTheDay) {
    // A message of the day kept from an earlier run is not read before the
    // login server has handled this run's.
    Streams()[{10, 0}] = "[ChatFilter]\r\nold=1\r\n";
    EXPECT_EQ(Filtered(u"bad old", 0), u"bad old");
    EXPECT_EQ(Filtered(u"bad old", 1), u"--- old");
    EXPECT_EQ(Filtered(u"bad old", 4), u"bad old");
    EXPECT_FALSE(CtFilterIsLoaded());

    chatloop::Run run("--motd \"$(" + TestPython() + " " + chatloop::Source("tools/chat/motd_profile.py") + " zog grr)\"");
    ASSERT_TRUE(run.LogIn()) << run.login.Transcript();
    ASSERT_TRUE(run.PumpUntil([&] { return run.Seen(GC_EVENT_MOTD); }));
    ASSERT_EQ(GcGetMotdState(), 0);
    const std::string stored = Streams()[{10, 0}];
    ASSERT_NE(stored.find("zog=1"), std::string::npos) << stored << run.login.Transcript();
    EXPECT_EQ(Filtered(u"zog", 0), u"zog");
    EXPECT_FALSE(CtFilterIsLoaded()) << "level 0 never loads";

    // Level 4: the word list alone, first occurrence of each word, A-Z in
    // either case.
    EXPECT_EQ(Filtered(u"Zog, zog and grr; bad", 4), u"---, zog and ---; bad");
    ASSERT_TRUE(CtFilterIsLoaded());
    EXPECT_EQ(u16string(CtFilterWords(), 8), u16string(u"zog\0grr\0", 8));
    EXPECT_EQ(CtFilterWords()[8], 0);
    EXPECT_EQ(Filtered(u"bad ZOG old", 1), u"--- --- old");
    EXPECT_EQ(Filtered(u"z\u00F6g zo", 2), u"z\u00F6g zo");
    EXPECT_EQ(Filtered(u"", 3), u"");
}

TEST_F(FilterTest, AnUnreadableMessageOfTheDayGivesAnEmptyListOnce) {
    chatloop::Run run("--motd ''");  // an empty one deletes file 10
    ASSERT_TRUE(run.LogIn()) << run.login.Transcript();
    ASSERT_TRUE(run.PumpUntil([&] { return run.Seen(GC_EVENT_MOTD); }));
    Streams().erase({10, 0});
    LogCapture log;
    EXPECT_EQ(Filtered(u"bad zog", 1), u"--- zog");
    EXPECT_TRUE(CtFilterIsLoaded());
    EXPECT_EQ(Filtered(u"bad zog", 4), u"bad zog");
    EXPECT_EQ(log.Take(), Lines{"Failed to load message of the day file."});
}

TEST(FilterDeathTest, ANullTextIsFatal) {
    EXPECT_DEATH(CtFilterText(nullptr, 1), "CtFilter");
}

}  // namespace
