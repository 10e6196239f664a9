/*
 * Tests the desktop side of an installation: shell folders, link files and the record of installed
 * games. The fixture redirects the folders to a temporary directory and clears forced failures
 * before and after each test, since both are global state. Failures are switched on by flag, so
 * that error paths can be reached without breaking the real system.
 */
#include "Platform/PlatShell.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class PlatShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tl-shell-XXXXXX").string();
        // mkdtemp replaces the X characters inside the string, so pattern must be writable and
        // holds the real folder name afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        PlatShellTestFail(0, true);
    }
    void TearDown() override {
        PlatShellSetFolderRoot(nullptr);
        PlatShellTestFail(0, true);
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(PlatShellTest, FoldersAreMadeOnlyWhenAskedAndLinksAreOneEntryALine) {
    PlatShellSetFolderRoot(dir_.c_str());
    // Without the create flag a folder that does not exist yet gives an empty string, not a path.
    EXPECT_EQ(PlatShellFolderPath(PlatShellFolder::UserDesktop, false), "");
    const std::string desktop = PlatShellFolderPath(PlatShellFolder::UserDesktop, true);
    EXPECT_EQ(desktop, (dir_ / "UserDesktop").string());
    EXPECT_TRUE(fs::is_directory(desktop));

    const fs::path link = dir_ / "UserDesktop" / "Game.lnk";
    ASSERT_EQ(PlatShellWriteLink(link.c_str(), "/opt/game/Kv", "-mce"), 0);
    // The expected text is exact: .lnk lines end in a bare line feed, while .url lines below end
    // in CR LF.
    EXPECT_EQ(Read(link), "[Shortcut]\nTarget=/opt/game/Kv\nArguments=-mce\n");
    ASSERT_EQ(PlatShellWriteWebLink((dir_ / "Site.url").c_str(), "https://a.example/"), 0);
    EXPECT_EQ(Read(dir_ / "Site.url"), "[InternetShortcut]\r\nURL=https://a.example/\r\n");
    const fs::perms perms = fs::status(link).permissions();
    EXPECT_EQ(perms & fs::perms::others_write, fs::perms::none);

    // A line break in a target would smuggle in another entry.
    EXPECT_NE(PlatShellWriteLink(link.c_str(), "/x\nArguments=evil", nullptr), 0);
    EXPECT_NE(PlatShellWriteWebLink(link.c_str(), "https://a.example/\r\nX=1"), 0);
    // The refused writes left the earlier link as it was.
    EXPECT_EQ(Read(link), "[Shortcut]\nTarget=/opt/game/Kv\nArguments=-mce\n");

    PlatShellTestFail(PLAT_SHELL_FAIL_LINKS, false);
    EXPECT_NE(PlatShellWriteLink((dir_ / "Other.lnk").c_str(), "/x", nullptr), 0);
    EXPECT_FALSE(fs::exists(dir_ / "Other.lnk"));
}

TEST_F(PlatShellTest, GameLibraryRecordsAndFailsOnRequest) {
    EXPECT_EQ(PlatGameLibraryAdd("{G}", "/opt/game/Kv", "/opt/game", 2), 0u);
    EXPECT_EQ(PlatGameLibraryAdd("{G}", "/opt/new/Kv", "/opt/new", 3), 0u);  // replaces
    // Entries are keyed by the first argument, so the second add overwrote the first and the count
    // stays at 1.
    ASSERT_EQ(PlatGameLibraryEntries().size(), 1u);
    EXPECT_EQ(PlatGameLibraryEntries()[0].program, "/opt/new/Kv");
    EXPECT_EQ(PlatGameLibraryEntries()[0].scope, 3u);
    PlatShellTestFail(PLAT_SHELL_FAIL_GAME_LIBRARY, false);
    EXPECT_NE(PlatGameLibraryRemove("{G}"), 0u);
    EXPECT_NE(PlatGameLibraryAdd("{H}", "/x", "/", 2), 0u);
    // Ends the forced failure but keeps the record: the removal that failed left {G} in place, so
    // the next one succeeds.
    PlatShellTestFail(0, false);
    EXPECT_EQ(PlatGameLibraryRemove("{G}"), 0u);
    // Removing an entry that is already gone is an error, not a silent success.
    EXPECT_NE(PlatGameLibraryRemove("{G}"), 0u);
    EXPECT_TRUE(PlatGameLibraryEntries().empty());
}

}  // namespace
