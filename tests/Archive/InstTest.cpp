/*
 * Checks the decision taken at program start, whether this copy may run or must give way to an
 * installed one, and the choice and checking of an install folder. Registrations are written
 * straight to a scratch registry by Register, without running an installer, and the questions,
 * starts, uninstalls and messages are caught by Fakes. Tests set the fake answers first, call the
 * function and then compare its result with what was recorded. The folder tests use real folders
 * below dir_, because validation has to cope with actual files and permissions.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "App/AppOptions.h"
#include "Archive/InInstall.h"
#include "Archive/InstCheck.h"
#include "Archive/InstFolder.h"
#include "Base/os/OsReg.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Platform/PlatRegistry.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace insttest {

namespace fs = std::filesystem;

namespace {

std::u16string W(const fs::path& p) {
    return OsUtf8ToWide(p.string());
}

// Static because the services are plain function pointers. SetUp clears the records and restores
// the quit answer, so a test that wants another answer sets it itself.
struct Fakes {
    static inline std::vector<std::u16string> asked;
    static inline u32 answer = INST_ANSWER_QUIT;
    static inline std::vector<std::u16string> started;
    static inline int uninstalls = 0;
    static inline bool parentalAvailable = false;
    static inline u32 parentalResult = 0, parentalAllowed = 1;
    static inline std::vector<std::u16string> messages;

    // The return value tells whether the controls answered at all. The two outputs are filled in
    // either way, so a test can show that they are ignored when it is false.
    static bool Verify(const char16_t*, u32* result, u32* allowed) {
        *result = parentalResult;
        *allowed = parentalAllowed;
        return parentalAvailable;
    }
    // Records one entry for each question, with a suffix when the uninstall switch is on, so the
    // size of the list is the number of times the user was asked.
    static u32 Ask(const char16_t* installed, u32 uninstall) {
        asked.push_back(std::u16string(installed) + (uninstall ? u" +uninstall" : u""));
        return answer;
    }
    static void Start(const char16_t* path) { started.push_back(path); }
    static void Uninstall() { ++uninstalls; }
    static void Message(PlatWnd, const char16_t* text, const char16_t*) { messages.push_back(text); }
};

class InstTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tl-inst-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::create_directories(dir_ / "registry");
        PlatRegSetFolder((dir_ / "registry").c_str());
        Fakes::asked.clear();
        Fakes::started.clear();
        Fakes::messages.clear();
        Fakes::uninstalls = 0;
        Fakes::answer = INST_ANSWER_QUIT;
        // Resetting this one is enough: parentalResult and parentalAllowed left over from another
        // test do not count while it is false.
        Fakes::parentalAvailable = false;
        const InstCheckServices services{Fakes::Verify, Fakes::Ask, Fakes::Uninstall, Fakes::Start};
        InstSetCheckServices(&services);
        InstSetMessageBox(Fakes::Message);
        InstTestReset();
        InTestReset();
        InInitialize(nullptr, kInGameGuid);
        // The switch is a process-wide parameter, so it is cleared both before and after each
        // test.
        ParamSetFlag(PARAM_UNINSTALL, 0);
        fs::create_directories(dir_ / "installed");
        fs::create_directories(dir_ / "here");
        installed_ = dir_ / "installed" / "prog";
        std::ofstream(installed_) << "program";
        // Others may read and run the program but not change it, which is the state in which the
        // check agrees to start it.
        chmod(installed_.c_str(), 0755);
        // Only a path: the folder exists, but no program file is put there.
        here_ = dir_ / "here" / "prog";
        InstTestSetProgramPath(W(here_).c_str());
    }
    void TearDown() override {
        InstSetCheckServices(nullptr);
        InstSetMessageBox(nullptr);
        InstTestSetProgramPath(nullptr);
        InstTestSetDiskFree(~0ull);
        ParamSetFlag(PARAM_UNINSTALL, 0);
        fs::remove_all(dir_);
    }
    // Writes just the Path value, under the key that carries the application's name. The root
    // decides whether it counts as a registration for the machine or for the user.
    void Register(OsRegKey root, const fs::path& program) {
        char16_t key[260];
        StrPrintfW(key, 260, u"Software\\Tolvanir\\%s", AppGetName());
        OsRegKey k = OsRegCreateKey(root, key, kOsRegAllAccess);
        OsRegWriteString(k, u"Path", W(program).c_str());
        OsRegCloseKey(k);
    }
    fs::path dir_, installed_, here_;
};

TEST_F(InstTest, RunsHereWithoutAskingWhenNothingOrThisCopyIsInstalled) {
    EXPECT_EQ(InCheckInstallLocation(), 1u);
    EXPECT_EQ(InIsRunningInstalled(), 0u);

    // The machine's registration counts when the user has none.
    Register(kOsRegLocalMachine, here_);
    EXPECT_EQ(InCheckInstallLocation(), 1u);
    EXPECT_EQ(InIsRunningInstalled(), 1u);

    // A copy beside its archive runs there although another is registered.
    Register(kOsRegCurrentUser, installed_);
    // An empty archive is enough to keep this copy running here.
    std::ofstream(dir_ / "here" / (OsWideToUtf8(AppGetShortName()) + ".dat")) << "";
    EXPECT_EQ(InCheckInstallLocation(), 1u);
    // Under another name (a copy being replaced) it is never redirected.
    fs::remove(dir_ / "here" / (OsWideToUtf8(AppGetShortName()) + ".dat"));
    InstTestSetProgramPath(W(dir_ / "here" / "prog.tmp").c_str());
    EXPECT_EQ(InCheckInstallLocation(), 1u);
    // Covers all four checks above: each returned 1 without putting a question to the user.
    EXPECT_TRUE(Fakes::asked.empty());
}

TEST_F(InstTest, TheAnswerDecidesAndOnlyATrustedInstalledProgramIsStarted) {
    Register(kOsRegCurrentUser, installed_);
    const std::u16string installed = W(installed_);
    struct Case {
        u32 answer;
        mode_t mode;  // of the installed program; 0: deleted
        // 1 lets this copy go on; 0 ends it, whether or not the installed one was started in its
        // place.
        u32 result;
        bool started;
    } cases[] = {
        {INST_ANSWER_RUN_INSTALLED, 0755, 0, true},
        {INST_ANSWER_RUN_INSTALLED, 0777, 1, false},  // anyone may change it
        {INST_ANSWER_RUN_INSTALLED, 0, 1, false},     // registered but deleted
        {INST_ANSWER_INSTALL_HERE, 0755, 1, false},
        {INST_ANSWER_QUIT, 0755, 0, false},
    };
    for (const Case& c : cases) {
        // The mode shows up in decimal in the trace: 0755 is 493 and 0777 is 511, added to ten
        // thousand times the answer.
        SCOPED_TRACE(c.answer * 10000 + c.mode);
        Fakes::started.clear();
        Fakes::answer = c.answer;
        if (c.mode) {
            std::ofstream(installed_) << "program";
            // Set explicitly in each round, because a file written anew gets its mode from the
            // umask and an existing one keeps the mode of the round before.
            chmod(installed_.c_str(), c.mode);
        } else {
            fs::remove(installed_);
        }
        EXPECT_EQ(InCheckInstallLocation(), c.result);
        EXPECT_EQ(Fakes::started, c.started ? std::vector<std::u16string>{installed}
                                            : std::vector<std::u16string>{});
    }
    EXPECT_EQ(InIsRunningInstalled(), 0u);
    // The question came up in each round, even with the installed program deleted: the
    // registration alone triggers it, and the file is judged only after the answer.
    EXPECT_EQ(Fakes::asked.size(), std::size(cases));
    EXPECT_EQ(Fakes::asked[0], installed);

    // With the uninstall switch even the installed copy asks.
    std::ofstream(installed_) << "program";
    // This copy and the registered one are now the same path, which without the switch would run
    // with no question.
    InstTestSetProgramPath(installed.c_str());
    ParamSetFlag(PARAM_UNINSTALL, 1);
    Fakes::answer = INST_ANSWER_UNINSTALL;
    EXPECT_EQ(InCheckInstallLocation(), 0u);
    EXPECT_EQ(Fakes::asked.back(), installed + u" +uninstall");
    EXPECT_EQ(Fakes::uninstalls, 1);
}

TEST_F(InstTest, ParentalControlsStopOnlyWhenTheyAnswerAndRefuse) {
    Fakes::parentalAvailable = true;
    Fakes::parentalAllowed = 0;
    EXPECT_EQ(InCheckInstallLocation(), 0u);
    Fakes::parentalAllowed = 1;
    // Permission is granted here, but the call reports a failing result, and that alone stops the
    // start.
    Fakes::parentalResult = 0x80004005;
    EXPECT_EQ(InCheckInstallLocation(), 0u);
    Fakes::parentalAvailable = false;  // not available here: the start goes on
    EXPECT_EQ(InCheckInstallLocation(), 1u);
}

// A small fixed tree: the empty path asks for the top level, /games has one sub-folder, and
// anything else has none. Old is still announced as expandable, so the dialog finds out that it is
// empty only when it opens it.
class FakeFolders : public InstFolderProvider {
public:
    std::vector<InstFolderEntry> Children(const std::u16string& path) override {
        if (path.empty())
            return {{u"Desktop items", u"", true}, {u"Games", u"/games", true}};
        if (path == u"/games")
            return {{u"Old", u"/games/old", true}};
        return {};
    }
};

TEST_F(InstTest, TheTreeFillsOnExpandAndSelectionSuggestsAProductFolder) {
    FakeFolders folders;
    InstFolderDialog dialog(&folders, u"/initial", 0);
    const std::vector<u32> top = dialog.TopItems();
    ASSERT_EQ(top.size(), 2u);
    dialog.Select(top[1]);
    // The product's name is added to the selected folder, so files do not land directly among the
    // user's other things.
    EXPECT_EQ(dialog.edit, u"/games/Korvanthel");
    dialog.Select(top[0]);  // no folder behind it
    EXPECT_EQ(dialog.edit, u"/initial");
    dialog.Expand(top[1]);
    // The second call must not add the children again; the size check below would then find two.
    dialog.Expand(top[1]);
    ASSERT_EQ(dialog.Items()[top[1]].children.size(), 1u);
    const u32 old = dialog.Items()[top[1]].children[0];
    EXPECT_TRUE(dialog.Items()[old].expandable);
    dialog.Expand(old);  // no sub-folders: the button goes
    EXPECT_FALSE(dialog.Items()[old].expandable);

    // OK with a bad folder keeps the dialog open and tells why.
    dialog.edit.clear();
    dialog.Ok();
    EXPECT_FALSE(dialog.closed);
    // The dialog reports through the replaced message box, so the refusal shows up here and no
    // window opens.
    ASSERT_EQ(Fakes::messages.size(), 1u);
    // A result of 0 from rfind with start position 0 means that the message begins with this text.
    EXPECT_EQ(Fakes::messages[0].rfind(u"Invalid folder name ", 0), 0u);
    EXPECT_EQ(Fakes::messages[0].substr(Fakes::messages[0].size() - 4), u" (3)");
    // Above the 3600000000 bytes that validation asks for, so the result does not depend on the
    // disk of the machine running the test.
    InstTestSetDiskFree(4000000000ull);
    dialog.edit = W(dir_ / "target");
    dialog.Ok();
    EXPECT_TRUE(dialog.closed);
    EXPECT_EQ(dialog.result, 1u);
}

TEST_F(InstTest, ChoosingRunsTheViewAndTakesOnlyAConfirmedFolder) {
    FakeFolders folders;
    InstSetFolderProvider(&folders);
    InstTestSetDiskFree(4000000000ull);
    char16_t path[260];
    StrCopyW(path, u"/start", 260);
    EXPECT_EQ(InChooseInstallFolder(260, path), 0u);  // no view: nothing shown
    // Static so that the lambda can use it without a capture; a capturing lambda would not convert
    // to a plain function pointer.
    static std::u16string s_choice;
    s_choice = W(dir_ / "chosen");
    InstSetFolderDialogView([](InstFolderDialog* d) {
        // The dialog opens with the folder the caller passed in path.
        EXPECT_EQ(d->edit, u"/start");
        d->edit = s_choice;
        d->Ok();
    });
    EXPECT_EQ(InChooseInstallFolder(260, path), 1u);
    EXPECT_EQ(std::u16string(path), s_choice);
    // Confirming checks the folder but does not leave it on the disk.
    EXPECT_FALSE(fs::exists(dir_ / "chosen"));
    InstSetFolderDialogView([](InstFolderDialog* d) { d->Cancel(); });
    EXPECT_EQ(InChooseInstallFolder(260, path), 0u);
    // After a cancel the caller's buffer still holds the earlier choice.
    EXPECT_EQ(std::u16string(path), s_choice);
    // Both hooks are taken out before the test ends, because folders is a local object and the
    // provider must not be used after it is gone.
    InstSetFolderDialogView(nullptr);
    InstSetFolderProvider(nullptr);
}

TEST_F(InstTest, ValidationLeavesOnlyWhatExistedBefore) {
    const struct {
        u64 free;
        u32 result;
    } cases[] = {{3600000000ull, 1}, {3599999999ull, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.free);
        InstTestSetDiskFree(c.free);
        Fakes::messages.clear();
        // Two new levels below a folder that existed already (and is empty).
        fs::create_directories(dir_ / "existing");
        char16_t path[260];
        // The detour through .. has to be resolved in the caller's buffer, which is why the
        // accepted path below ends in new/deeper.
        StrCopyW(path, W(dir_ / "existing" / "new" / "deeper" / ".." / "deeper").c_str(), 260);
        EXPECT_EQ(InValidateInstallFolder(0, 260, path), c.result);
        EXPECT_TRUE(fs::is_directory(dir_ / "existing"));
        // Neither of the two new levels may remain, whether the folder was accepted or refused,
        // while the empty folder above them must not be mistaken for a new one.
        EXPECT_FALSE(fs::exists(dir_ / "existing" / "new"));
        if (c.result) {
            EXPECT_EQ(std::u16string(path), W(dir_ / "existing" / "new" / "deeper"));
            EXPECT_TRUE(Fakes::messages.empty());
        } else {
            ASSERT_EQ(Fakes::messages.size(), 1u);
            // The message gives needed and free space in millions of bytes, rounded down:
            // 3599999999 appears as 3599, so the two figures differ even when a single byte is
            // lacking.
            EXPECT_NE(Fakes::messages[0].find(u"3600"), std::u16string::npos);
            EXPECT_NE(Fakes::messages[0].find(u"3599"), std::u16string::npos);
        }
    }
    // A file in the way, and a folder that takes no files.
    std::ofstream(dir_ / "file") << "x";
    char16_t path[260];
    StrCopyW(path, W(dir_ / "file" / "sub").c_str(), 260);
    EXPECT_EQ(InValidateInstallFolder(0, 260, path), 0u);
    EXPECT_TRUE(fs::is_regular_file(dir_ / "file"));
    // Root may write despite the mode bits, so the folder would not refuse files and the case
    // would prove nothing.
    if (geteuid() != 0) {
        fs::create_directories(dir_ / "locked");
        chmod((dir_ / "locked").c_str(), 0555);
        StrCopyW(path, W(dir_ / "locked").c_str(), 260);
        Fakes::messages.clear();
        EXPECT_EQ(InValidateInstallFolder(0, 260, path), 0u);
        ASSERT_EQ(Fakes::messages.size(), 1u);
        EXPECT_EQ(Fakes::messages[0].rfind(u"Error: unable to create folder. ", 0), 0u);
        chmod((dir_ / "locked").c_str(), 0755);
    }
}

TEST_F(InstTest, TheDefaultFolderIsTheInstalledProgramsElseThisProgramsFolder) {
    char16_t folder[260];
    InGetDefaultInstallFolder(260, folder);
    char16_t exeDir[260];
    PathGetExeDir(exeDir, 260);
    // Nothing is registered yet, so the folder of the running program is the fallback.
    EXPECT_EQ(std::u16string(folder), std::u16string(exeDir));
    Register(kOsRegCurrentUser, installed_);
    InGetDefaultInstallFolder(260, folder);
    // The folder is the registered program's path without its file name, with the closing slash
    // kept.
    EXPECT_EQ(std::u16string(folder), W(dir_ / "installed") + u"/");
}

}  // namespace

}  // namespace insttest
