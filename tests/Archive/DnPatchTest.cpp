/*
 * Drives the start-up patch loop, the shared archive open and the settings loader against a
 * scripted file client instead of a network. A test fills a Script with statuses; the service
 * table kFake answers from it by call count and records what the loop asked for. The loop's sleeps
 * go to FakeSleep, which also plays the user: it reads and answers whatever splash window is up,
 * so no test waits for a click. The script is reached through one global pointer, so SetUp must
 * set it before the services are installed, and TearDown withdraws the hooks while the script
 * still exists.
 */
#include "Archive/DnPatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Prop.h"
#include "Archive/InstFolder.h"
#include "Text/Const.h"
#include "tests/Base/os/OsTempDir.h"
#include "tests/Base/os/OsTestInit.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace dnpatchtest {

namespace {

// A scripted file client: the statuses it answers, pass by pass.
struct Script {
    std::vector<u32> programIdStatus;  // FcGetProgramId, one per call (last repeats)
    u32 programId = CONST_PROGRAM_FILE_ID;
    std::vector<u32> requestStatus;  // FcRequestStatus
    u32 programIdCalls = 0, requestCalls = 0;
    std::vector<std::vector<u32>> requested;  // ids of FcRequestFiles
    std::vector<u32> requestFlags;
    u32 programRequests = 0;
    std::vector<u32> sleeps;
    std::vector<std::u16string> errors;
    std::u16string shown;  // what the splash window said
    std::vector<u8> installed;
    std::u16string installTarget;
    std::u16string installFolder;
    bool confirmed = false;
};
// The fakes below capture nothing and so cannot hold a script of their own; they reach the running
// test's script through this pointer, which SetUp points at the fixture's member. Assigning a
// fresh Script to that member keeps the pointer good.
Script* s;

// Answers by call number, and the counter moves on even when the list is empty, which answers 0.
// With {0, 1, 2, 3} the first four calls give 0, 1, 2, 3 and the fifth gives 3 again, so a script
// need not know how often the loop polls.
u32 Pick(const std::vector<u32>& v, u32* calls) {
    const u32 i = (*calls)++;
    return v.empty() ? 0 : v[i < v.size() ? i : v.size() - 1];
}

const DnPatchServices kFake = {
    [](ExeFileArchive*, u32) {},
    [] {},
    [](const u32* ids, u32 count, u32 flags) {
        // The ids are copied, so the script still has them once the caller's array is gone.
        s->requested.emplace_back(ids, ids + count);
        s->requestFlags.push_back(flags);
        return 7u;
    },
    [] {
        ++s->programRequests;
        return 8u;
    },
    [](u32) { return Pick(s->requestStatus, &s->requestCalls); },
    [](FcStatusRecord* r) {
        // Cleared so that the caller never reads leftovers of its own memory as progress.
        std::memset(r, 0, sizeof(*r));
        return 2u;
    },
    [](u32* id) {
        *id = s->programId;
        // The id is written on every call, whatever status goes with it, so the loop has to judge
        // by the status whether the id counts yet.
        return Pick(s->programIdStatus, &s->programIdCalls);
    },
    [](u32) {},
    [] { return 0u; },
    [] {},
    [] {},
    [](const char16_t* message) { s->errors.push_back(message); },
    [] { return 1u; },
    [](const void* data, u32 size, const void* signature, u32 signatureSize,
       const char16_t* target, u32) {
        // Program and signature are joined in the order given. A test can then compare the result
        // with the whole file, which holds wherever the caller made the cut, as long as no byte is
        // lost or repeated.
        s->installed.assign(static_cast<const u8*>(data), static_cast<const u8*>(data) + size);
        const u8* sig = static_cast<const u8*>(signature);
        s->installed.insert(s->installed.end(), sig, sig + signatureSize);
        s->installTarget = target;
        return 0u;
    },
    [](char16_t* out, u32) { out[0] = 0; },
    [](char16_t* out, u32 size) {
        // u16string::copy writes no terminator, so one is added after it.
        s->installFolder.copy(out, size - 1);
        out[s->installFolder.size()] = 0;
    },
    nullptr,
};

// Each pass of the loop sleeps: a window with a message is answered there.
void FakeSleep(u32 ms) {
    // Recorded but not waited for, so tests check the pacing of a loop without spending the time.
    s->sleeps.push_back(ms);
    // The install window asks where to install: confirm the folder.
    if (auto* w = dynamic_cast<DnSplashInstallWindow*>(DnTestSplash()); w && w->state == 2) {
        // The confirmation is noted before the command is sent, because the command is what lets
        // the install go on.
        s->confirmed = true;
        w->OnCommand(3);
    }
    // The window is looked up again instead of reusing the one above: a command may have been sent
    // in between. An empty message means nothing is waiting for an answer, so a plain progress
    // window is left alone.
    if (DnSplashBase* w = DnTestSplash(); w && !w->Message().empty()) {
        // The text is taken before the OK command, which may close the window that owns it.
        s->shown = w->Message();
        w->OnCommand(w->OkId());
    }
}

class DnPatchTest : public testing::Test {
protected:
    void SetUp() override {
        OsTestInit();
        // Set before the services go in, since a fake called earlier would go through a null or
        // stale pointer.
        s = &m_script;
        DnSetPatchServices(&kFake);
        DnTestSetSleep(FakeSleep);
        DnTestSetTerminalAnswers(false);
        // The path is a member so that its characters last until TearDown has withdrawn the
        // pointer handed over on the next line.
        m_path = OsUtf8ToWide(m_dir.Path() + "/Kv.dat");
        DnTestSetArchivePath(m_path.c_str());
    }
    // Takes the hooks back while m_script is still alive; it dies with the fixture, and both the
    // fakes and FakeSleep write to it through s.
    void TearDown() override {
        DnTestSetArchivePath(nullptr);
        DnTestSetSleep(nullptr);
        DnTestSetTerminalAnswers(true);
        DnSetPatchServices(nullptr);
        DnTestReset();
    }
    // Opens the archive, runs the loop on an interactive context, closes.
    u32 Patch(u32 installMode, u32 image, const std::vector<u8>* program = nullptr,
              u32 programId = 0) {
        // The last close may still be finishing on the I/O thread, holding
        // the file's lock: the retries wait for real here.
        DnTestSetSleep(nullptr);
        EXPECT_EQ(DnArchiveOpen(1), 1u);
        // From here sleeps are recorded again, and windows get answered from inside them; without
        // this a window raised by the loop would find nobody to close it.
        DnTestSetSleep(FakeSleep);
        // The program goes into the archive before the loop starts, as if it had already been
        // downloaded; the fake client itself never delivers any file.
        if (program) {
            u32 error = 0;
            HFile f = FileOpenById(programId, FILE_WRITE, &error);
            EXPECT_NE(f, nullptr);
            FileWrite(f, program->data(), u32(program->size()));
            HandleClose(f);
        }
        // The context must be current while DnPatch runs and while the splash is destroyed, so it
        // is unset and destroyed only after both.
        PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE | PROP_FLAG_NO_SLOTS);
        PropSetContext(context);
        const u32 result = DnPatch(installMode, image, 0, 0, 0);
        DnDestroySplash();
        PropSetContext(nullptr);
        PropContextDestroy(context);
        // Balances the open above, so that a test may call Patch several times and start each time
        // with no archive user left.
        DnArchiveClose();
        return result;
    }
    OsTempDir m_dir;
    std::u16string m_path;
    Script m_script;
};

// The program id scripted by default equals the built-in one, so no new program is requested and
// the loop goes on to the manifest. Its two ids must go out in a single request, and the result 1
// lets the start-up continue without any window shown.
TEST_F(DnPatchTest, SameProgramFetchesTheManifestAndGoesOn) {
    const u32 manifest[] = {0x2000, 0x2001};
    ConstManifestSet(0, manifest, 2);
    m_script.programIdStatus = {0, 1, 2, 3};
    m_script.requestStatus = {2, 2, 3};
    EXPECT_EQ(Patch(0, 0), 1u);
    // The manifest is global, so it is cleared before the ASSERT below, which would leave the test
    // early and hand the ids on to the next one.
    ConstManifestSet(0, nullptr, 0);
    EXPECT_EQ(m_script.programRequests, 0u);
    ASSERT_EQ(m_script.requested.size(), 1u);
    EXPECT_EQ(m_script.requested[0], std::vector<u32>({0x2000, 0x2001}));
    EXPECT_EQ(m_script.requestFlags[0], u32(FC_PRIORITY_HIGH));
    EXPECT_TRUE(m_script.shown.empty());
    // Compares with a list of the same length filled with 10: each pause must be 10 ms, while
    // their number is left open.
    EXPECT_EQ(m_script.sleeps, std::vector<u32>(m_script.sleeps.size(), 10u));
}

// With the image argument set the request carries the extra flag, and the result is 0 although the
// request completes: the start-up ends after fetching.
TEST_F(DnPatchTest, ImageAsksForEveryFileAndEnds) {
    m_script.programIdStatus = {3};
    m_script.requestStatus = {3};
    EXPECT_EQ(Patch(0, 1), 0u);
    ASSERT_EQ(m_script.requestFlags.size(), 1u);
    EXPECT_EQ(m_script.requestFlags[0], u32(FC_PRIORITY_HIGH | FC_REQUEST_EVERY_FILE));
}

TEST_F(DnPatchTest, NoServerShowsUnableToConnectUntilClosed) {
    // The connection is lost at two points. {0, 4} fails while the program id is still awaited;
    // {3} delivers the id, and the request then goes from 2 to 4. Both must end in the same window
    // and the result 0.
    for (const std::vector<u32>& statuses : {std::vector<u32>{0, 4}, std::vector<u32>{3}}) {
        m_script = Script{};
        m_script.programIdStatus = statuses;
        m_script.requestStatus = {2, 4};  // the manifest request loses the server
        EXPECT_EQ(Patch(0, 0), 0u);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; the text after the heading is left open.
        EXPECT_EQ(OsWideToUtf8(m_script.shown).rfind("Unable To Connect\n", 0), 0u);
        EXPECT_TRUE(m_script.errors.empty());
    }
}

TEST_F(DnPatchTest, NewProgramIsFetchedAndHandedOver) {
    // Unsigned: the self-patch refuses it and the start-up ends.
    const std::vector<u8> program(200, 0x5A);
    m_script.programIdStatus = {3};
    // Differs from the built-in id, which is what makes the loop ask for a program instead of the
    // manifest.
    m_script.programId = 0x5CA00;
    m_script.requestStatus = {2, 3};
    EXPECT_EQ(Patch(0, 0, &program, 0x5CA00), 0u);
    EXPECT_EQ(m_script.programRequests, 1u);
    EXPECT_TRUE(m_script.requested.empty());

    // Install mode asks for the folder after connecting, then hands the
    // build and its signature to the installer; its failure is shown.
    m_script = Script{};
    // Set after the script was replaced, which would have wiped it.
    m_script.installFolder = OsUtf8ToWide(m_dir.Path() + "/install");
    // Fixes the free space at 2^40 bytes (1 TiB), so the result does not depend on the disk of the
    // machine running the test.
    InstTestSetDiskFree(1ull << 40);
    m_script.programIdStatus = {3};
    m_script.programId = 0x5CA00;
    m_script.requestStatus = {3};
    EXPECT_EQ(Patch(1, 0), 0u);
    // The fake joined the build and its signature, so equality with the 200 bytes shows that the
    // split covered the whole file.
    EXPECT_EQ(m_script.installed, program);
    InstTestSetDiskFree(~0ull);
    EXPECT_TRUE(m_script.confirmed);
    EXPECT_EQ(OsWideToUtf8(m_script.installTarget), m_dir.Path() + "/install/Kv");
    EXPECT_EQ(OsWideToUtf8(m_script.shown).rfind("Unable To Install\n", 0), 0u);
}

// The count rises quickly at first and then flattens: the first 5000 ms give 2068 steps, the next
// 25000 ms only 1629 more (3697 - 2068). It stops at 4096, so 53000 ms and 600000 ms answer alike.
TEST(DnConnectSteps, CostGrowsByOneIn1024PerStep) {
    const struct {
        u32 ms, steps;
    } cases[] = {{0, 0}, {500, 531}, {5000, 2068}, {30000, 3697}, {53000, 4096}, {600000, 4096}};
    for (const auto& c : cases)
        EXPECT_EQ(DnConnectSteps(c.ms), c.steps) << c.ms;
}

TEST_F(DnPatchTest, ArchiveOpenIsTriedTenTimes) {
    // A folder where the archive should be: every attempt fails.
    std::filesystem::create_directories(m_dir.Path() + "/Kv.dat/x");
    EXPECT_EQ(DnArchiveOpen(1), 0u);
    // Ten attempts have nine pauses between them. At 500 ms each that would be 4.5 seconds, which
    // FakeSleep records without waiting.
    EXPECT_EQ(m_script.sleeps, std::vector<u32>(9, 500u));
    ASSERT_EQ(m_script.errors.size(), 1u);
    const std::string message = OsWideToUtf8(m_script.errors[0]);
    EXPECT_EQ(message.rfind("Unable To Open Archive File\n", 0), 0u);
    EXPECT_NE(message.find(m_dir.Path() + "/Kv.dat"), std::string::npos) << message;
    EXPECT_EQ(DnArchiveGetVolume(), nullptr);
    DnArchiveClose();
}

// A damaged archive is said to be damaged, at once: retrying cannot mend it.
TEST_F(DnPatchTest, DamagedArchiveIsReportedAsDamagedWithoutRetries) {
    // The temporary stream closes at the end of this statement, so all 5000 bytes are in the file
    // before the open below looks at it.
    std::ofstream(m_dir.Path() + "/Kv.dat", std::ios::binary) << std::string(5000, '\x5A');
    EXPECT_EQ(DnArchiveOpen(1), 0u);
    EXPECT_TRUE(m_script.sleeps.empty());
    ASSERT_EQ(m_script.errors.size(), 1u);
    const std::string message = OsWideToUtf8(m_script.errors[0]);
    EXPECT_NE(message.find("damaged"), std::string::npos) << message;
    EXPECT_EQ(message.find("in use by another program"), std::string::npos) << message;
    EXPECT_NE(message.find(m_dir.Path() + "/Kv.dat"), std::string::npos) << message;
    DnArchiveClose();
}

// Opens are counted: the second one returns the same volume, and the archive goes away only with
// the second close.
TEST_F(DnPatchTest, ArchiveUsersShareOneOpenArchive) {
    EXPECT_EQ(DnArchiveOpen(1), 1u);
    ExeFileArchive* volume = DnArchiveGetVolume();
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(DnArchiveOpen(0), 1u);
    EXPECT_EQ(DnArchiveGetVolume(), volume);
    DnArchiveClose();
    EXPECT_EQ(DnArchiveGetVolume(), volume);  // one user left
    DnArchiveClose();
    EXPECT_EQ(DnArchiveGetVolume(), nullptr);
    EXPECT_TRUE(m_script.sleeps.empty());
    // Not writable by others.
    const auto perms = std::filesystem::status(m_dir.Path() + "/Kv.dat").permissions();
    EXPECT_EQ(perms & std::filesystem::perms::others_write, std::filesystem::perms::none);
}

TEST(DnPatchSettings, KeyAndManifestsFromTheFile) {
    OsTempDir dir;
    const std::string path = dir.Path() + "/Network.ini";
    const std::u16string wide = OsUtf8ToWide(path);
    {
        // The inner scope closes the stream, so the text is in the file before it is loaded.
        std::ofstream f(path);
        f << "[Patch]\nPublicKey=" << std::string(64, 'a') << "\nManifest1=2000 2001\n";
    }
    std::string error;
    EXPECT_TRUE(DnLoadPatchSettings(wide.c_str(), &error)) << error;
    u32 count = 0;
    ConstManifestGet(1, &count);
    EXPECT_EQ(count, 2u);
    {
        std::ofstream f(path);
        // Three entries are bad at once: a key of 3 characters instead of 64, an id that is not a
        // hex number, and port 0. The error must name all three, so loading may not stop at the
        // first.
        f << "[Patch]\nPublicKey=abc\nManifest2=12 zz\nFileServer=127.0.0.1:0\n";
    }
    error.clear();
    EXPECT_FALSE(DnLoadPatchSettings(wide.c_str(), &error));
    EXPECT_NE(error.find("PublicKey"), std::string::npos);
    EXPECT_NE(error.find("Manifest2"), std::string::npos);
    EXPECT_NE(error.find("FileServer"), std::string::npos);
    // The first load set manifest 1 globally; clearing it keeps it out of other tests.
    ConstManifestSet(1, nullptr, 0);
    // A missing or unreadable file changes nothing and says what it is for:
    // missing, a folder in its place, a data folder that is a file.
    std::filesystem::create_directories(dir.Path() + "/folder/Network.ini");
    std::ofstream(dir.Path() + "/plain") << "x";
    for (const std::string& bad : {std::string("/nonexistent/Network.ini"),
                                   dir.Path() + "/folder/Network.ini", dir.Path() + "/plain/Network.ini"}) {
        error.clear();
        EXPECT_FALSE(DnLoadPatchSettings(OsUtf8ToWide(bad).c_str(), &error)) << bad;
        EXPECT_NE(error.find("missing or cannot be read"), std::string::npos) << error;
        EXPECT_NE(error.find("FileServer in section [Patch]"), std::string::npos) << error;
    }
}

}  // namespace

}  // namespace dnpatchtest
