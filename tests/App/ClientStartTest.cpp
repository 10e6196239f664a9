/*
 * Checks the client's start-up and shut-down by swapping its module table for one that logs calls
 * by name, then comparing the log with the expected order. RunClient drives a whole process run in
 * the test's own process, with g_answers deciding which step fails and g_params catching the
 * parameters that reach the interface. Further tests record a start and play it back, check the
 * seed words and the timer period, and run the real program as a child process. The fixture resets
 * the shared state around each test, since the runs leave globals behind.
 */
#include "App/ClientStart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <mutex>
#include <string>
#include <vector>

#include "App/AppOptions.h"
#include "App/AppCrash.h"
#include "App/AppOptionsCmd.h"
#include "App/Evt.h"
#include "Base/os/ExeIo.h"
#include "Base/os/ExeTimer.h"
#include "Base/rtl/HashBytes.h"
#include "Platform/PlatKeys.h"
#include "Platform/PlatThread.h"
#include "Base/os/ExeThread.h"

namespace {

// Guards g_calls, as Rec may be called from more than one thread.
std::mutex g_lock;
std::vector<std::string> g_calls;
ClientStartParams g_params;
// In the u32 fields 1 means the step succeeds and 0 that it fails. FailCase fills this struct by
// position, so the order of the fields matters.
struct Answers {
    u32 installOk = 1, dnStartup = 1, dnPatch = 1, ui = 1;
    bool quitAfterRootFrame = true;
} g_answers;

void Rec(const std::string& name) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_calls.push_back(name);
}

ClientModules RecordingModules() {
    // Starts from the default table, so an entry not replaced below keeps its real behaviour.
    ClientModules m = *ClientDefaultModules();
    m.constTxtEmbGet = [](u32) -> const char* { return nullptr; };
    m.textSetEncryptedIds = [](u32 count, const u8*) {
        Rec("TextSetEncryptedIds " + std::to_string(count));
    };
    // The comma operator logs the call first and then yields the return value; the other one-line
    // entries that return something work the same way.
    m.osGetDefaultLanguage = [] { return Rec("OsGetDefaultLanguage"), 3u; };
    m.webSetLanguage = [](u32 l) { Rec("WebSetLanguage " + std::to_string(l)); };
    m.inSetTexts = [](const char* const*, u32 n) { Rec("InSetTexts " + std::to_string(n)); };
    m.inGetUserDocumentsFolder = [](char16_t* out, u32) {
        Rec("InGetUserDocumentsFolder");
        out[0] = 0;
    };
    m.exeSetDataDir = [](const char16_t*) { Rec("ExeSetDataDir"); };
    m.netDiagRun = [](const char16_t*) { Rec("NetDiagRun"); };
    m.inCheckInstallLocation = [] { return Rec("InCheckInstallLocation"), g_answers.installOk; };
    m.inGetTerritory = [] { return Rec("InGetTerritory"), i32(-1); };
    m.inSetTerritory = [](i32 t) { Rec("InSetTerritory " + std::to_string(t)); };
    m.inIsRunningInstalled = [] { return Rec("InIsRunningInstalled"), 1u; };
    m.gcSetAuthServer = [](const char16_t*) { Rec("GcSetAuthServer"); };
    m.gcInitialize = [](u32 port) { Rec("GcInitialize " + std::to_string(port)); };
    m.gcShutdown = [] { Rec("GcShutdown"); };
    m.fcGetPort = [] { return 6112u; };
    m.dnSetEnabled = [](u32 e) { Rec("DnSetEnabled " + std::to_string(e)); };
    m.dnStartup = [] { return Rec("DnStartup"), g_answers.dnStartup; };
    // The three flags are logged without separators: "DnPatch 001" means install 0, image 0,
    // update 1.
    m.dnPatch = [](u32 install, u32 image, u32 update, u32, u32) {
        Rec("DnPatch " + std::to_string(install) + std::to_string(image) + std::to_string(update));
        return g_answers.dnPatch;
    };
    m.dnDestroySplash = [] { Rec("DnDestroySplash"); };
    m.dnShutdown = [] { Rec("DnShutdown"); };
    m.prLoad = [] { Rec("PrLoad"); };
    // The getters derive their result from the index, so a test can tell which preference filled a
    // field: flag 54 gives 54, choice 4 gives 104, value 22 gives 1022. Value 21 is the exception,
    // and its 5 shows up in the log as "InSetTerritory 5".
    m.prGetFlag = [](u32 i) { return i; };
    m.prGetValue = [](u32 i) { return i == 21 ? 5u : 1000 + i; };
    m.prGetString = [](u32 i) -> const char16_t* { return i == 0 ? u"pref-account" : u"pref-char"; };
    m.prGetChoice = [](u32 i) { return 100 + i; };
    m.prFlush = [] { Rec("PrFlush"); };
    m.modelSetKeepShared = [](u32 f) { Rec("ModelSetKeepShared " + std::to_string(f)); };
    m.modelSuspendImpostors = [](u32 f) { Rec("ModelSuspendImpostors " + std::to_string(f)); };
    m.modelFullDetailPush = [](u32 f) { Rec("ModelFullDetailPush " + std::to_string(f)); };
    m.modelCompositionPrepare = [] { Rec("ModelCompositionPrepare"); };
    m.modelCompositionRelease = [] { Rec("ModelCompositionRelease"); };
    m.modelReleaseShared = [] { Rec("ModelReleaseShared"); };
    m.agRemoveAllAgents = [](u32 a) { Rec("AgRemoveAllAgents " + std::to_string(a)); };
    m.uiInitialize = [](LogQueueReader** queue, const ClientStartParams* p) {
        // The suffix records whether a log queue was passed in; the expected lists want
        // "UiInitialize log".
        Rec(std::string("UiInitialize") + (queue && *queue ? " log" : ""));
        // Copied here, so the tests can look at the parameters after the run is over.
        g_params = *p;
        // A failing interface closes the event context itself before it reports 0. RunClient would
        // otherwise have nothing to end its wait, since the root frame that normally quits is not
        // created.
        if (!g_answers.ui)
            EvtClose();
        return g_answers.ui;
    };
    m.uiRootFrameCreate = [] {
        Rec("UiRootFrameCreate");
        if (g_answers.quitAfterRootFrame)
            EvtQuit();  // the window closes at once
    };
    m.uiShutdown = [] { Rec("UiShutdown"); };
    m.sndVarSet = [](u32 id, u32 v) { Rec("SndVarSet " + std::to_string(id) + "=" + std::to_string(v)); };
    m.sndSetDeviceChoice = [](u32 c) { Rec("SndSetDeviceChoice " + std::to_string(c)); };
    m.sndLoadCategoryFile = [](const ClientSoundFile* f) {
        Rec("SndLoadCategoryFile " + std::to_string(f->fileId));
    };
    m.sndLoadEaxFile = [](const ClientSoundFile* f) {
        Rec("SndLoadEaxFile " + std::to_string(f->fileId));
    };
    m.sndInitialize = [](u32 seed) { Rec("SndInitialize " + std::to_string(seed)); };
    m.sndShutdown = [] { Rec("SndShutdown"); };
    m.sndSetFocus = [](u32 f) { Rec("SndSetFocus " + std::to_string(f)); };
    m.osIsMediaCenter = [] { return 0u; };
    return m;
}

// One process run: start-up, wait for the quit event, exit steps.
void RunClient(std::vector<const char*> args) {
    // Static because ClientSetModules takes its address. Building it once is enough: the lambdas
    // read g_answers when called, so each test's answers still apply.
    static ClientModules modules = RecordingModules();
    ClientSetModules(&modules);
    // Slot 0 is the program name, as in a real argument list. args is a local copy, so the
    // pointers handed on stay good until this function returns.
    args.insert(args.begin(), "tolvanir");
    CmdSetProcessArgs(int(args.size()), args.data());
    ExeIoInit();
    ExeIoStart();
    ClientMain();
    ExeWaitQuit();
    ClientExit();
}

// The calls made even when -exit ends the run early.
const std::vector<std::string> kPrelude = {
    "OsGetDefaultLanguage", "WebSetLanguage 3",
};
// Positions count here: the failure test cuts this list after 4 entries, at
// InCheckInstallLocation, and after 6, at DnStartup. Adding an entry before either point means
// moving the cut.
const std::vector<std::string> kToStart = {
    "InSetTexts 15", "InGetUserDocumentsFolder", "ExeSetDataDir", "InCheckInstallLocation",
    "DnSetEnabled 1", "DnStartup", "PrLoad",
    // the start callback
    "TextSetEncryptedIds 100267", "ModelSetKeepShared 1", "InGetTerritory", "InSetTerritory 5",
    "InIsRunningInstalled", "DnPatch 001",
};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Each test is one process run: what a run leaves behind (the I/O services,
// the scheduler's quit, the parsed switches, keys held) ends with the test.
class ClientStart : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        g_params = ClientStartParams{};
        g_answers = Answers{};
        ParamTestReset();
    }
    void TearDown() override {
        ExeIoExit();
        // The scheduler is reset only when no context is left in it.
        if (EvtContextCount() == 0)
            EvtTestReset();
        ParamTestReset();
        ClientSetModules(nullptr);
        CrashSetTextSource(nullptr, 0);  // as before any module table was set
        // Key state is global, so a chord held by one test would otherwise reach the parameters of
        // the next.
        for (u32 vk : {kVkMenu, kVkControl, kVkShift})
            PlatKeySetDown(vk, false);
    }
};

TEST_F(ClientStart, NormalStartAndShutDownCallModulesInOrder) {
    PlatKeySetDown(kVkMenu, true);
    PlatKeySetDown(kVkControl, true);
    PlatKeySetDown(kVkShift, true);
    // No account switch is given, so the account comes from the preferences, while the password
    // and character switches win over the stored values.
    RunClient({"-mute", "-repair", "-password=hunter2", "-character=Averyveryverylongcharactername"});
    const std::vector<std::string> expected = Join({
        kPrelude, kToStart,
        {"ModelCompositionPrepare", "GcInitialize 6112", "UiInitialize log",
         "SndSetDeviceChoice 3", "SndLoadCategoryFile 16953175", "SndLoadEaxFile 16953174",
         "SndInitialize 0", "UiRootFrameCreate", "DnDestroySplash",
         // shut-down handler, then the exit steps
         "PrFlush", "UiShutdown", "AgRemoveAllAgents 1", "GcShutdown", "ModelCompositionRelease",
         "ModelReleaseShared", "SndShutdown", "DnShutdown"},
    });
    EXPECT_EQ(g_calls, expected);
    EXPECT_EQ(std::u16string(g_params.account), u"pref-account");
    EXPECT_EQ(std::u16string(g_params.password), u"hunter2");
    // The argument has 30 characters; 19 are kept, which with the terminator makes 20.
    EXPECT_EQ(std::u16string(g_params.character), u"Averyveryverylongch");  // cut, terminated
    EXPECT_EQ(g_params.modifierChord, 1u);
    EXPECT_EQ(g_params.prefFlag54, 54u);
    // 104 is choice 4; likewise 1022 and 1019 below are values 22 and 19, so these lines pin which
    // preference goes into which slot.
    EXPECT_EQ(g_params.choice[1], 104u);
    EXPECT_EQ(g_params.value[0], 1022u);
    EXPECT_EQ(g_params.value[6], 1019u);
    // Nothing is left for the exit handlers to complain about.
    EXPECT_EQ(EvtContextCount(), 0u);
    EXPECT_EQ(ExeTimerIdleCount(), 0u);
}

TEST_F(ClientStart, ExitSwitchEndsBeforeAnyContext) {
    RunClient({"-exit"});
    EXPECT_EQ(g_calls, kPrelude);
    EXPECT_EQ(ExeTimerIdleCount(), 0u);
}

struct FailCase {
    const char* name;
    Answers answers;
    std::vector<std::string> tail;  // after the common start
};
// GoogleTest finds this by argument lookup and prints the case name for a parameter instead of its
// raw bytes.
void PrintTo(const FailCase& k, std::ostream* os) {
    *os << k.name;
}

class ClientStartFails : public ClientStart, public ::testing::WithParamInterface<FailCase> {};

TEST_P(ClientStartFails, ShutDownCallsOnlyModulesThatStarted) {
    const FailCase& k = GetParam();
    // Set after SetUp has restored the defaults and before the run reads them.
    g_answers = k.answers;
    RunClient({"-nosound", "-repair"});
    std::vector<std::string> expected = kPrelude;
    // Tested in start-up order, as the first step that fails ends the log. Failures of the patch
    // or the interface come after the whole common start, because DnPatch is logged before it
    // answers.
    if (!k.answers.installOk) {
        expected.insert(expected.end(), kToStart.begin(), kToStart.begin() + 4);
    } else if (!k.answers.dnStartup) {
        expected.insert(expected.end(), kToStart.begin(), kToStart.begin() + 6);
    } else {
        expected.insert(expected.end(), kToStart.begin(), kToStart.end());
    }
    expected.insert(expected.end(), k.tail.begin(), k.tail.end());
    EXPECT_EQ(g_calls, expected);
}

// The braces give installOk, dnStartup, dnPatch, ui and quitAfterRootFrame in that order. Each
// tail holds only the shut-down calls due at that point: when the interface fails, GcShutdown is
// expected but UiShutdown and SndShutdown are not. A failed DnStartup is still followed by
// DnShutdown.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClientStartFails,
    ::testing::Values(
        FailCase{"InstallLocation", {0, 1, 1, 1, true}, {}},
        FailCase{"DnStartup", {1, 0, 1, 1, true}, {"DnShutdown"}},
        FailCase{"DnPatch", {1, 1, 0, 1, true}, {"PrFlush", "ModelReleaseShared", "DnShutdown"}},
        FailCase{"Interface",
                 {1, 1, 1, 0, true},
                 {"ModelCompositionPrepare", "GcInitialize 6112", "UiInitialize log", "PrFlush", "GcShutdown",
                  "ModelCompositionRelease", "ModelReleaseShared", "DnShutdown"}}),
    [](const ::testing::TestParamInfo<FailCase>& info) { return std::string(info.param.name); });

// Polls every 10 ms for up to 6000 rounds, about a minute, then reads the count once more so the
// result reflects the state at return.
bool WaitNoContext() {
    for (int i = 0; i < 6000 && EvtContextCount() > 0; ++i)
        PlatSleepMs(10);
    return EvtContextCount() == 0;
}

TEST_F(ClientStart, RecordedStartReplaysWithoutThePassword) {
    static ClientModules modules = RecordingModules();
    ClientSetModules(&modules);
    const char* args[] = {"tolvanir", "-nosound"};
    CmdSetProcessArgs(2, args);
    ParamParseCommandLine();
    ExeIoInit();
    ExeIoStart();
    EvtSetFrameRate(0);
    auto dir = std::filesystem::temp_directory_path() /
               ("client_rec_" + std::to_string(PlatThreadCurrentId()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "start.rec").string();
    const std::u16string file(path.begin(), path.end());

    ClientStartParams params{};
    // Sizes are in bytes and include the terminator: 4 letters and a zero make 10, and 7 letters
    // and a zero make 16 on the next line.
    std::memcpy(params.account, u"acct", 10);
    std::memcpy(params.password, u"hunter2", 16);
    // The offset and size mark the bytes of params to keep out of the recording. The live callback
    // still gets the full password, which is checked below.
    EvtRunMainRedacted(ClientStartCallback, sizeof(params), &params, file.c_str(),
                       offsetof(ClientStartParams, password), sizeof(params.password));
    // The call log and the recording are read next, so the contexts must have ended first.
    ASSERT_TRUE(WaitNoContext());
    const std::vector<std::string> live = g_calls;
    EXPECT_EQ(std::u16string(g_params.password), u"hunter2");

    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const std::u16string secret = u"hunter2";
    // Looks for the 7 letters as UTF-16, 14 bytes without the terminator.
    EXPECT_EQ(bytes.find(std::string(reinterpret_cast<const char*>(secret.data()), 14)),
              std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits; 0600 lets only the owner read and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Clears the scheduler, the log and the parameters, so what is compared below can only come
    // from the replay.
    EvtTestReset();
    g_calls.clear();
    g_params = ClientStartParams{};
    char error[300] = {};
    ASSERT_EQ(EvtRunPlayback(ClientStartCallback, file.c_str(), error, sizeof(error)), 1u)
        << error;
    ASSERT_TRUE(WaitNoContext());
    std::vector<std::string> expected = live;
    // A replay suspends impostor updates right after keeping shared data.
    auto at = std::find(expected.begin(), expected.end(), "ModelSetKeepShared 1");
    ASSERT_NE(at, expected.end());
    // This is the one difference allowed between the live log and the replayed one.
    expected.insert(at + 1, "ModelSuspendImpostors 1");
    EXPECT_EQ(g_calls, expected);
    EXPECT_EQ(std::u16string(g_params.account), u"acct");
    EXPECT_EQ(std::u16string(g_params.password), u"");
    EXPECT_EQ(ExeTimerIdleCount(), 0u);
    std::filesystem::remove_all(dir);
}

TEST_F(ClientStart, SeedWordsFollowTheFileTime) {
    const u64 t = 0x01D9A1B2C3D4E5F6ull;
    // Rebuilds the two input words by hand. For this t, b is ~0x01D9A1B2 ^ 0xC3D4E5F6 = 0xFE265E4D
    // ^ 0xC3D4E5F6 = 0x3DF2BBBB. Each word is then hashed on its own from the same seed.
    u32 a = u32(t >> 10) ^ ~u32(t), b = ~u32(t >> 32) ^ u32(t);
    u32 c = HASH_BYTES_SEED, d = HASH_BYTES_SEED;
    HashBytes(&c, &a, 4);
    HashBytes(&d, &b, 4);
    u32 first, second, again1, again2;
    ClientSeedWords(t, &first, &second);
    // A second call with the same time must give the same words, so no state may carry over
    // between calls.
    ClientSeedWords(t, &again1, &again2);
    EXPECT_EQ(first, c);
    EXPECT_EQ(second, d);
    EXPECT_EQ(first, again1);
    EXPECT_EQ(second, again2);
}

TEST_F(ClientStart, TimerPeriodFollowsTheDeviceRange) {
    // Static, because lambdas without captures, which the function pointers in the table need,
    // cannot reach ordinary locals.
    static u32 lo, hi, beginOk;
    const ClientTimerDevice dev = {
        [](u32* a, u32* b) {
            *a = lo;
            *b = hi;
            return hi != 0;
        },
        [](u32 ms) { return ms >= lo && beginOk != 0; },
        [](u32) {},
    };
    const struct {
        u32 lo, hi, ok, want;
    } cases[] = {{1, 10, 1, 1}, {5, 10, 1, 5}, {0, 0, 1, 0}, {2, 10, 0, 0}};
    for (auto& k : cases) {
        lo = k.lo, hi = k.hi, beginOk = k.ok;
        EXPECT_EQ(ClientRaiseTimerPeriod(&dev), k.want);
    }
}

TEST_F(ClientStart, ProgramExitsCleanly) {
    for (const char* args : {" -exit", "", " -fps=60 -nosound"}) {
        std::string cmd = std::string(TL_CLIENT_EXE) + args + " </dev/null >/dev/null 2>&1";
        int status = std::system(cmd.c_str());
        // std::system returns a wait status, not an exit code. A crash of the child shows up
        // either as a signal, which fails here, or as a shell exit code above 128, which fails the
        // checks below.
        ASSERT_TRUE(WIFEXITED(status)) << args;
        // Without settings the patch step reaches no file server here: that
        // run stops on an error, which its exit code says.
        if (std::string(args) == " -exit")
            EXPECT_EQ(WEXITSTATUS(status), 0) << args;
        else
            EXPECT_LE(WEXITSTATUS(status), 1) << args;
    }
}

}  // namespace
