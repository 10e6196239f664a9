/*
 * Drives installing and uninstalling a signed program from end to end, with the registry and shell
 * folders redirected into a temporary folder and the handover and message box replaced by
 * recorders. The fixture sets up this small world for each test and takes the process-wide hooks
 * out again afterwards. Tests make single parts read-only or failing, call Install, and then read
 * the traces through Reg, HasKey, Read and FilesUnder. The uninstall is judged by what remains:
 * things made by the install must go, and things that were there before must stay.
 */
#include "Archive/InInstall.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Archive/InModules.h"
#include "Archive/InstCheck.h"
#include "Archive/InstFolder.h"
#include "Base/os/OsPatch.h"
#include "Base/os/OsReg.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Time.h"
#include "Platform/PlatRegistry.h"
#include "Platform/PlatShell.h"

namespace fs = std::filesystem;

namespace {

// RFC 8032, section 7.1, test 2: a one-byte message.
const u8 kPublicKey[32] = {0x3d, 0x40, 0x17, 0xc3, 0xe8, 0x43, 0x89, 0x5a, 0x92, 0xb7, 0x0a,
                           0xa7, 0x4d, 0x1b, 0x7e, 0xbc, 0x9c, 0x98, 0x2c, 0xcf, 0x2e, 0xc4,
                           0x96, 0x8c, 0xc0, 0xcd, 0x55, 0xf1, 0x2a, 0xf4, 0x66, 0x0c};
const u8 kProgram[1] = {0x72};
// Belongs to exactly the byte in kProgram and to kPublicKey; the three have to change together or
// Install is refused.
const u8 kSignature[64] = {
    0x92, 0xa0, 0x09, 0xa9, 0xf0, 0xd4, 0xca, 0xb8, 0x72, 0x0e, 0x82, 0x0b, 0x5f, 0x64, 0x25, 0x40,
    0xa2, 0xb2, 0x7b, 0x54, 0x16, 0x50, 0x3f, 0x8f, 0xb3, 0x76, 0x22, 0x23, 0xeb, 0xdb, 0x69, 0xda,
    0x08, 0x5a, 0xc1, 0xe4, 0x3e, 0x15, 0x99, 0x6e, 0x45, 0x8f, 0x36, 0x13, 0xd0, 0xf1, 0x1d, 0x8c,
    0x38, 0x7b, 0x2e, 0xae, 0xb4, 0x30, 0x2a, 0xee, 0xb0, 0x0d, 0x29, 0x16, 0x12, 0xbb, 0x0c, 0x00};

std::u16string W(const fs::path& p) {
    return OsUtf8ToWide(p.string());
}

// A missing file reads as an empty string, so comparing with non-empty text also proves that the
// file exists.
std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Static because the hooks are plain function pointers without a context argument. SetUp clears
// both lists, otherwise records from an earlier test would show up in the next one.
struct Seen {
    static inline std::vector<std::u16string> handedOver;
    static inline std::vector<std::u16string> messages;
    // Starts nothing and only records the target. The restart flag becomes a suffix, so one string
    // comparison checks both the path and the flag.
    static u32 Handover(const void*, u32, const void*, u32, const char16_t* target, u32 restart) {
        handedOver.push_back(std::u16string(target) + (restart ? u" +restart" : u""));
        return 1;
    }
    static void Message(PlatWnd, const char16_t* text, const char16_t* caption) {
        messages.push_back(std::u16string(caption) + u": " + text);
    }
};

std::u16string Reg(OsRegKey root, const std::u16string& key, const char16_t* name) {
    char16_t out[1024];
    OsRegKey k = OsRegOpenKey(root, key.c_str(), kOsRegRead);
    OsRegReadString(k, name, 1024, out);
    OsRegCloseKey(k);
    return out;
}

// A null handle from the open is taken to mean that the key does not exist. The close runs in
// either case.
bool HasKey(OsRegKey root, const std::u16string& key) {
    OsRegKey k = OsRegOpenKey(root, key.c_str(), kOsRegRead);
    OsRegCloseKey(k);
    return k != nullptr;
}

// Relative to a root: the same path is looked up under the machine root or the user root,
// depending on the scope of the install.
const std::u16string kInstallKey = u"Software\\Tolvanir\\Korvanthel";
const std::u16string kUninstallKey =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Korvanthel";

class InInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tl-install-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so pattern holds the real folder name after
        // this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // Both redirections come before any install code runs, so that keys and shortcuts end up
        // below dir_ and not in the account of whoever runs the tests.
        PlatRegSetFolder((dir_ / "registry").c_str());
        PlatShellSetFolderRoot((dir_ / "shell").c_str());
        // These two play the part of folders the system already has. An uninstall may empty them
        // but must not remove them.
        fs::create_directories(dir_ / "shell" / "CommonAppData");
        fs::create_directories(dir_ / "shell" / "LocalAppData");
        PlatShellTestFail(0, true);
        PlatShellTestSetSystem(nullptr);
        // The reset has to come before InInitialize, because initializing twice without one ends
        // the process, as the last test in this group checks.
        InTestReset();
        InInitialize(nullptr, kInGameGuid);
        InTestSetHandover(Seen::Handover);
        InstSetMessageBox(Seen::Message);
        // The running program lies outside the target folder, so the install can write straight to
        // the target. The test for installing over the running program changes this.
        InstTestSetProgramPath(W(dir_ / "download" / "Kv").c_str());
        OsPatchSetPublicKey(kPublicKey, sizeof(kPublicKey));
        Seen::handedOver.clear();
        Seen::messages.clear();
        // The user's own folder, typed into the install dialog, with a log of theirs.
        fs::create_directories(dir_ / "games");
        std::ofstream(dir_ / "games" / "notes.log") << "mine";
        // The Korvanthel folder is deliberately not created here: the install has to make it, and
        // a rollback or uninstall has to take it away while games and its log stay.
        target_ = dir_ / "games" / "Korvanthel" / "Kv";
    }
    // The hooks, the read-only marks and the injected failures belong to the process, not to the
    // fixture, and would carry over into later tests if they were left set.
    void TearDown() override {
        PlatRegSetReadOnly(PlatRegRoot::Machine, false);
        PlatRegSetReadOnly(PlatRegRoot::User, false);
        PlatRegSetFolder(nullptr);
        PlatShellSetFolderRoot(nullptr);
        PlatShellTestFail(0, true);
        PlatShellTestSetSystem(nullptr);
        InTestSetHandover(nullptr);
        InstSetMessageBox(nullptr);
        InstTestSetProgramPath(nullptr);
        OsPatchSetPublicKey(nullptr, 0);
        fs::remove_all(dir_);
    }
    // Installs the correctly signed program to target_. The final 1 asks for a restart and shows
    // up as the +restart suffix in Seen::handedOver.
    u32 Install() {
        return InInstallProgram(kProgram, sizeof(kProgram), kSignature, sizeof(kSignature),
                                W(target_).c_str(), 1);
    }
    // Sorted because directory iteration has no fixed order. Only regular files are listed, so an
    // empty folder and a missing one both give an empty list; where the difference matters the
    // tests call fs::exists as well.
    std::vector<std::string> FilesUnder(const fs::path& p) {
        std::vector<std::string> out;
        if (fs::exists(p))
            for (const auto& e : fs::recursive_directory_iterator(p))
                if (e.is_regular_file())
                    out.push_back(fs::relative(e.path(), p).string());
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path dir_, target_;
};

TEST_F(InInstallTest, MachineWideInstallThenUninstallLeavesWhatWasThereBefore) {
    // Keys that were there before the installation.
    OsRegKey mine = OsRegCreateKey(kOsRegLocalMachine, u"Software\\Tolvanir\\Other", kOsRegAllAccess);
    // Other is a neighbour of the product's key under the same parent, so the uninstall may not
    // simply delete the whole Tolvanir branch.
    OsRegWriteString(mine, u"Keep", u"yes");
    OsRegCloseKey(mine);

    ASSERT_EQ(Install(), 1u);
    // The single program byte 0x72 is the letter r, so this checks that the content arrived
    // unchanged.
    EXPECT_EQ(Read(target_), "r");
    const fs::perms perms = fs::status(target_).permissions();
    // Write access for group or others would matter later: InCheckInstallLocation declines to
    // start an installed program with mode 0777.
    EXPECT_EQ(perms & (fs::perms::group_write | fs::perms::others_write), fs::perms::none);
    EXPECT_EQ(Seen::handedOver, std::vector<std::u16string>{W(target_) + u" +restart"});

    EXPECT_EQ(Reg(kOsRegLocalMachine, kInstallKey, u"Path"), W(target_));
    EXPECT_EQ(Reg(kOsRegLocalMachine, kInstallKey, u"Src"), W(dir_ / "download" / "Kv"));
    EXPECT_EQ(Reg(kOsRegLocalMachine, kUninstallKey, u"DisplayName"), u"Korvanthel");
    EXPECT_EQ(Reg(kOsRegLocalMachine, kUninstallKey, u"UninstallString"),
              u"\"" + W(target_) + u"\" -uninstall");
    EXPECT_FALSE(HasKey(kOsRegCurrentUser, u"Software"));  // never both scopes

    const std::string games = "Microsoft/Windows/GameExplorer/{4B915E3C-270D-4F46-A861-2E7B9015C4D2}/";
    EXPECT_EQ(FilesUnder(dir_ / "shell" / "CommonAppData"),
              (std::vector<std::string>{games + "PlayTasks/0/Play.lnk",
                                        games + "SupportTasks/0/Korvanthel Web Site.lnk",
                                        games + "SupportTasks/1/Korvanthel Support Web Site.lnk"}));
    EXPECT_TRUE(FilesUnder(dir_ / "shell" / "LocalAppData").empty());
    // The newline in the pattern makes the whole target path match; without it a longer path with
    // the same beginning would pass too.
    EXPECT_NE(Read(dir_ / "shell" / "CommonAppData" / (games + "PlayTasks/0/Play.lnk"))
                  .find("Target=" + target_.string() + "\n"),
              std::string::npos);
    const std::vector<PlatGameEntry> library = PlatGameLibraryEntries();
    ASSERT_EQ(library.size(), 1u);
    // Scope 3 goes with the machine-wide install; the per-user test below expects 2 in the same
    // place.
    EXPECT_EQ(library[0].scope, 3u);
    EXPECT_EQ(library[0].program, target_.string());

    // What the program made later goes with it; the user's log stays.
    std::ofstream(dir_ / "games" / "Korvanthel" / "Kv.dat") << "archive";
    std::ofstream(dir_ / "games" / "Korvanthel" / "Kv.tmp") << "next";
    EXPECT_EQ(InUninstall(), 1u);
    EXPECT_EQ(Seen::messages, std::vector<std::u16string>{u"Korvanthel: Uninstall Successful"});
    // The folder can go because nothing foreign is in it, while its parent still holds the user's
    // log.
    EXPECT_FALSE(fs::exists(dir_ / "games" / "Korvanthel"));
    EXPECT_EQ(Read(dir_ / "games" / "notes.log"), "mine");
    EXPECT_TRUE(FilesUnder(dir_ / "shell").empty());
    EXPECT_TRUE(fs::exists(dir_ / "shell" / "CommonAppData"));
    EXPECT_TRUE(PlatGameLibraryEntries().empty());
    EXPECT_FALSE(HasKey(kOsRegLocalMachine, kInstallKey));
    // Software\Microsoft came into being only as a parent of the uninstall key, so it has to
    // disappear with it. Software\Tolvanir stays because Other still lives there.
    EXPECT_FALSE(HasKey(kOsRegLocalMachine, u"Software\\Microsoft"));
    EXPECT_EQ(Reg(kOsRegLocalMachine, u"Software\\Tolvanir\\Other", u"Keep"), u"yes");
}

TEST_F(InInstallTest, ReadOnlyMachineRootGivesAPerUserInstallOnly) {
    PlatRegSetReadOnly(PlatRegRoot::Machine, true);
    ASSERT_EQ(Install(), 1u);
    EXPECT_EQ(Reg(kOsRegCurrentUser, kInstallKey, u"Path"), W(target_));
    EXPECT_EQ(Reg(kOsRegCurrentUser, kUninstallKey, u"UninstallString"),
              u"\"" + W(target_) + u"\" -uninstall");
    // The refused attempt at the machine root must not leave even an empty parent key behind.
    EXPECT_FALSE(HasKey(kOsRegLocalMachine, u"Software"));
    EXPECT_TRUE(FilesUnder(dir_ / "shell" / "CommonAppData").empty());
    // The same three links as in the machine-wide install, one to play and two for support, but in
    // the user's folder.
    EXPECT_EQ(FilesUnder(dir_ / "shell" / "LocalAppData").size(), 3u);
    ASSERT_EQ(PlatGameLibraryEntries().size(), 1u);
    EXPECT_EQ(PlatGameLibraryEntries()[0].scope, 2u);

    u32 scope = 0;
    char16_t path[260];
    InGetInstalledPath(260, path, &scope);
    EXPECT_EQ(path, W(target_));
    EXPECT_EQ(scope, 2u);

    // A key the user had under the shared parent survives the uninstall.
    OsRegKey mine = OsRegCreateKey(kOsRegCurrentUser, u"Software\\Microsoft\\Mine", kOsRegAllAccess);
    OsRegCloseKey(mine);
    EXPECT_EQ(InUninstall(), 1u);
    // Nothing else lives under Tolvanir in the user root here, so the emptied parent is removed
    // along with the product's key.
    EXPECT_FALSE(HasKey(kOsRegCurrentUser, u"Software\\Tolvanir"));
    EXPECT_FALSE(HasKey(kOsRegCurrentUser, kUninstallKey));
    EXPECT_TRUE(HasKey(kOsRegCurrentUser, u"Software\\Microsoft\\Mine"));
    EXPECT_TRUE(FilesUnder(dir_ / "shell").empty());
    EXPECT_FALSE(fs::exists(target_));
}

TEST_F(InInstallTest, AFailedInstallIsRolledBackAndRefusedBuildsWriteNothing) {
    // Neither registry root takes the install: the program file and the
    // folders made for it are removed again, the user's folder stays.
    PlatRegSetReadOnly(PlatRegRoot::Machine, true);
    PlatRegSetReadOnly(PlatRegRoot::User, true);
    EXPECT_EQ(Install(), 0u);
    EXPECT_FALSE(fs::exists(dir_ / "games" / "Korvanthel"));
    EXPECT_TRUE(fs::exists(dir_ / "games" / "notes.log"));
    EXPECT_TRUE(Seen::handedOver.empty());
    // Both roots accept writes again, so the refusals below can only come from the signature or
    // the path.
    PlatRegSetReadOnly(PlatRegRoot::Machine, false);
    PlatRegSetReadOnly(PlatRegRoot::User, false);

    u8 tampered[64];
    std::copy(std::begin(kSignature), std::end(kSignature), tampered);
    // One flipped bit is enough to spoil the signature: the sixth byte goes from 0xd4 to 0xd5.
    tampered[5] ^= 1;
    EXPECT_EQ(InInstallProgram(kProgram, 1, tampered, 64, W(target_).c_str(), 0), 0u);
    // Having no signature at all counts as a refusal, not as permission to skip the check.
    EXPECT_EQ(InInstallProgram(kProgram, 1, nullptr, 0, W(target_).c_str(), 0), 0u);
    // Program and signature are good this time; the relative target alone causes the refusal.
    EXPECT_EQ(InInstallProgram(kProgram, 1, kSignature, 64, u"relative/Kv", 0), 0u);
    // Checked after all three refusals: none of them may have created the product folder or a
    // registry key.
    EXPECT_FALSE(fs::exists(dir_ / "games" / "Korvanthel"));
    EXPECT_FALSE(HasKey(kOsRegLocalMachine, u"Software"));

    // Failing desktop services are optional: the install goes on without them.
    PlatShellTestFail(PLAT_SHELL_FAIL_LINKS | PLAT_SHELL_FAIL_GAME_LIBRARY, true);
    ASSERT_EQ(Install(), 1u);
    EXPECT_TRUE(FilesUnder(dir_ / "shell").empty());
    EXPECT_TRUE(fs::exists(target_));
}

TEST_F(InInstallTest, OverTheRunningProgramTheNewOneGoesBesideIt) {
    // The target now counts as the running program although no file was put there. That makes it
    // possible to check below that the install left this path alone.
    InstTestSetProgramPath(W(target_).c_str());
    ASSERT_EQ(Install(), 1u);
    const fs::path beside = target_.parent_path() / "Kv.tmp";
    EXPECT_EQ(Read(beside), "r");
    EXPECT_FALSE(fs::exists(target_));
    // The handover receives the path of the new copy beside the target, since that is the program
    // to run next.
    EXPECT_EQ(Seen::handedOver, std::vector<std::u16string>{W(beside) + u" +restart"});
    // The registry names the final place and not Kv.tmp, so the entry is still right once the new
    // copy has taken over the target's name.
    EXPECT_EQ(Reg(kOsRegLocalMachine, kInstallKey, u"Path"), W(target_));
}

TEST_F(InInstallTest, AnUninstallThatCannotRemoveAFileSaysSo) {
    ASSERT_EQ(Install(), 1u);
    // A folder in the program's place cannot be deleted as a file.
    fs::remove(target_);
    // The sub-folder keeps the target non-empty, so a plain remove fails on it even where an empty
    // folder could be deleted.
    fs::create_directories(target_ / "sub");
    EXPECT_EQ(InUninstall(), 0u);
    ASSERT_EQ(Seen::messages.size(), 1u);
    EXPECT_EQ(Seen::messages[0].find(u"Uninstall Successful"), std::u16string::npos);
    EXPECT_TRUE(fs::exists(target_ / "sub"));
}

TEST_F(InInstallTest, LegacyDesktopGetsMenuShortcutsAndTheUpgradeEntries) {
    const PlatShellSystem legacy{true, false, true};
    PlatShellTestSetSystem(&legacy);
    // Forces the per-user scope, so the shortcuts must appear under UserPrograms and UserDesktop
    // while CommonPrograms stays empty.
    PlatRegSetReadOnly(PlatRegRoot::Machine, true);
    ASSERT_EQ(Install(), 1u);
    EXPECT_TRUE(PlatGameLibraryEntries().empty());
    const std::vector<std::string> menu = FilesUnder(dir_ / "shell" / "UserPrograms");
    EXPECT_EQ(menu, (std::vector<std::string>{"Korvanthel/Korvanthel Support Web Site.url",
                                              "Korvanthel/Korvanthel Web Site.url",
                                              "Korvanthel/Korvanthel.lnk"}));
    // The pattern includes the line end, so the address has to stop exactly there and the file has
    // to use CR LF.
    EXPECT_NE(Read(dir_ / "shell" / "UserPrograms" / "Korvanthel" / "Korvanthel Web Site.url")
                  .find("URL=https://www.korvanthel.example/\r\n"),
              std::string::npos);
    EXPECT_EQ(FilesUnder(dir_ / "shell" / "UserDesktop"),
              std::vector<std::string>{"Korvanthel.lnk"});
    EXPECT_TRUE(FilesUnder(dir_ / "shell" / "CommonPrograms").empty());
    // This entry holds the folder of the program, unlike the Path value of the install key, which
    // names the program file itself.
    EXPECT_EQ(Reg(kOsRegCurrentUser,
                  u"Software\\Classes\\Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\"
                  u"GamesToFindOnWindowsUpgrade\\{4B915E3C-270D-4F46-A861-2E7B9015C4D2}",
                  u"GameInstallPath"),
              W(target_.parent_path()));
    // The media-centre entries are machine-wide and optional: not written here.
    EXPECT_FALSE(fs::exists(target_.parent_path() / "Korvanthel.lnk"));
    EXPECT_EQ(InUninstall(), 1u);
    EXPECT_TRUE(FilesUnder(dir_ / "shell").empty());
}

TEST_F(InInstallTest, RegistryValuesFollowTheInstalledScope) {
    // -1 stands for no stored territory.
    EXPECT_EQ(InGetTerritory(), -1);
    InSetTerritory(3);  // nothing installed: nowhere to write
    EXPECT_EQ(InGetTerritory(), -1);
    PlatRegSetReadOnly(PlatRegRoot::Machine, true);
    ASSERT_EQ(Install(), 1u);
    // The same call that had no effect before the install now finds a scope to write to.
    InSetTerritory(4);
    EXPECT_EQ(InGetTerritory(), 4);
    InMarkChapterInstalled(2);
    // The chapter number becomes part of the value name, and the value goes to the user root
    // because that is where this install is registered.
    EXPECT_EQ(Reg(kOsRegCurrentUser, kInstallKey, u"Chapter 2"), u"1");
    PlatRegSetReadOnly(PlatRegRoot::Machine, false);

    // The install is per-user, yet with the machine root writable again the disc path is stored
    // there, under the same key path.
    InSetCdPath(u"Korvanthel", u"/media/disc/Setup");
    char16_t cd[260];
    InGetCdPath(cd, 260);
    EXPECT_EQ(std::u16string(cd), u"/media/disc/Setup");
    EXPECT_EQ(Reg(kOsRegLocalMachine, kInstallKey, u"CD"), u"/media/disc/Setup");
    InSetCdPath(u"Korvanthel", nullptr);
    InGetCdPath(cd, 260);
    EXPECT_EQ(cd[0], 0);
    // This key held Path and Chapter 2 a moment ago. After the disc path has been set and cleared
    // it is expected to be gone as a whole, not just one value in it.
    EXPECT_FALSE(HasKey(kOsRegCurrentUser, kInstallKey));
}

TEST_F(InInstallTest, TextsDefaultToEnglishAndMisuseIsFatal) {
    char16_t text[64];
    // SetUp passed no texts, so this is the built-in English one.
    InGetTextW(14, 64, text);
    EXPECT_EQ(std::u16string(text), u"Uninstall Successful");
    InTestReset();
    // Fifteen rows, so the valid indexes run from 0 to 14. Row 0 is the product name, and each
    // null row falls back to English, as row 6 shows with OK.
    const char* texts[IN_TEXT_COUNT] = {"Korvanthel DE", nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, "Deinstalliert"};
    InInitialize(texts, kInGameGuid);
    EXPECT_EQ(std::u16string(InGetProductName()), u"Korvanthel DE");
    EXPECT_STREQ(InGetText(14), "Deinstalliert");
    EXPECT_STREQ(InGetText(6), "OK");
    // 15 is one past the last text. EXPECT_EXIT runs the call in a child process, so the fatal
    // exit does not end the test run and the state here stays as it was.
    EXPECT_EXIT(InGetText(15), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(InInitialize(nullptr, kInGameGuid), ::testing::ExitedWithCode(1), "");
    InTestReset();
    // Between a reset and the next initialization even a valid index is fatal.
    EXPECT_EXIT(InGetText(0), ::testing::ExitedWithCode(1), "");

    // Start-up hands over the rows it has; missing ones stay English.
    ClientModules modules = *ClientDefaultModules();
    // Works on a local copy of the module table, whose inSetTexts entry is then called the way
    // start-up would call it.
    InPlugClientModules(&modules);
    const char* rows[2] = {"Korvanthel FR", "&Emplacement"};
    // Only rows 0 and 1 are handed over, so text 1 is replaced and text 2 keeps its default. The
    // call also ends the uninitialized state left by the reset above, since InGetText works again.
    modules.inSetTexts(rows, 2);
    EXPECT_STREQ(InGetText(1), "&Emplacement");
    EXPECT_STREQ(InGetText(2), "&Folders");
}

}  // namespace
