/*
 * Drives the sound front end through fake hooks and fake devices, so call order, timing, limits
 * and failure handling can be checked without audio hardware. The fakes append names to one shared
 * list, which tests compare whole, so an extra or missing call fails as surely as a misplaced one.
 * The fixture returns the front end's module-wide state to a known point before each test, and
 * time moves there only when its Update helper advances the fake clock. The last test instead goes
 * through the client's module table, with an archive held by a fake file layer and the mute
 * device.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "App/ClientStart.h"
#include "Base/rtl/Log.h"
#include "Sound/MuteDev.h"
#include "Sound/SndMain.h"
#include "Sound/SndModules.h"
#include "Sound/SndCategory.h"
#include "Sound/VeskDev.h"
#include "tests/Sound/SndTestIo.h"
#include "tests/Base/os/FileFake.h"
#include "tools/sound/SndProfileBuild.h"

namespace {

// The hooks capture nothing, so everything they record or answer with lives at file scope and the
// fixture has to reset it.
std::vector<std::string> g_calls;
std::vector<std::u16string> g_logs;
// The fake clock in milliseconds. It is not reset between tests and only moves forward, so tests
// rely on differences or compare with g_now itself.
u32 g_now = 100000;
// The answer to voiceStat(0), which the headroom test uses as the number of busy voices.
u32 g_voiceStat0 = 0;
bool g_decodeStarts = true;
// Copies of the requests as they reach voiceMake, after the front end has adjusted their flags.
std::vector<SndPlayRequest> g_made;

void Rec(const char* what) {
    g_calls.push_back(what);
}

// Keeps level 2 alone, so tests can compare g_logs as a whole even if messages of other levels are
// logged.
void OnLog(u32 level, const char16_t* text) {
    if (level == 2)
        g_logs.push_back(text);
}

// A device that records the calls the front end makes and answers as set.
class FakeDevice final : public SndDevice {
public:
    // The defaults describe a device that starts, has not failed and offers no hardware voices or
    // EAX; a test changes a field before the front end asks for it.
    u32 initResult = 1, failed = 0, hw2d = 0, hw3d = 0, eax = 0;
    std::vector<SndVec3> listenerPushes;
    u32 SoundAddRef(SndDevSound*) override { return 0; }
    SndDevSound* CreateSound(u32, const PlatWaveFormat*, u32, const void*) override {
        return nullptr;
    }
    void Shutdown() override { Rec("dev.Shutdown"); }
    SndDevSound* DuplicateSound(SndDevSound*) override { return nullptr; }
    u32 HasFailed() override {
        Rec("dev.HasFailed");
        return failed;
    }
    u32 DuplicateCount() override { return 0; }
    const char* DeviceName() override { return "Fake Device"; }
    u32 EaxLevel() override { return eax; }
    u32 Hw2dChannels() override { return hw2d; }
    u32 Hw3dChannels() override { return hw3d; }
    u32 GetPosition(SndDevSound*, u32*) override { return 0; }
    u32 SpeakerCode() override { return 0; }
    const char* VendorName() override { return "Fake Vendor"; }
    u32 Init() override {
        Rec("dev.Init");
        return initResult;
    }
    u32 Lock(SndDevSound*, u32, u32, void**, u32*, void**, u32*) override { return 0; }
    void Play(const SndPlayRequest*, const PlatWaveFormat*, SndDevSound*) override {}
    u32 IsPlaying(SndDevSound*) override { return 0; }
    void Release(SndDevSound*) override {}
    void SetMaxEaxVersion(u32) override {}
    void SetMaxHwVoices(u32) override {}
    void SetForceStereo(u32) override { Rec("dev.SetForceStereo"); }
    void Set3dSettings(float, float, float, float) override { Rec("dev.Set3dSettings"); }
    void Reset3dFailure() override { Rec("dev.Reset3dFailure"); }
    void EndLoop(SndDevSound*) override {}
    void Update() override { Rec("dev.Update"); }
    void SetFrequency(SndDevSound*, u32) override {}
    void UpdateListener(const SndVec3* position, const SndVec3*) override {
        Rec("dev.UpdateListener");
        // Stores the position by value, so a later check does not depend on the caller's pointer.
        listenerPushes.push_back(*position);
    }
    void SetEnvironment(const SndListenerEnv*) override {}
    void SetPan(SndDevSound*, float) override {}
    void Set3dPosition(SndDevSound*, const SndVec3*) override {}
    void SetVoiceEnvironment(SndDevSound*, const SndVoiceEnv*) override {}
    void SetVolume(SndDevSound*, i32) override {}
    void Unlock(SndDevSound*, void*, u32, void*, u32) override {}
};

// Two objects let a test tell by address which device was chosen. Their names in g_calls are the
// same, so the call list alone cannot show it.
FakeDevice g_dsound, g_engine;

// Both make a lambda that records the name; REC1 is for hooks with one argument, which it drops.
#define REC0(name) [] { Rec(name); }
#define REC1(name, T) [](T) { Rec(name); }

SndHooks RecordingHooks() {
    // Starts from the default table, so a hook that is not replaced below keeps its normal
    // behaviour.
    SndHooks h = *SndDefaultHooks();
    h.nowMs = [] { return g_now; };
    h.engineDevice = []() -> SndDevice* { return &g_engine; };
    h.directSoundDevice = []() -> SndDevice* { return &g_dsound; };
    h.scriptSeed = REC1("scriptSeed", u32);
    h.cacheSetBudget = REC1("cacheSetBudget", u32);
    h.cacheStepWaiting = REC0("cacheStepWaiting");
    h.cacheTrim = REC0("cacheTrim");
    h.cacheDeleteAll = REC0("cacheDeleteAll");
    h.cacheDeviceChange = REC0("cacheDeviceChange");
    // Answers from a global, so a test can make the decode thread fail at the first start or only
    // at a later restart.
    h.decodeStart = [] {
        Rec("decodeStart");
        return g_decodeStarts;
    };
    h.decodeStop = REC0("decodeStop");
    h.decodeReap = REC0("decodeReap");
    // Records the request and creates no voice, so tests of handles and flags never reach a
    // device's sound calls.
    h.voiceMake = [](CSoundHandle*, const char16_t*, const SndPlayRequest* r) {
        Rec("voiceMake");
        g_made.push_back(*r);
    };
    h.voiceEndCheck = REC0("voiceEndCheck");
    h.voiceScriptStep = REC0("voiceScriptStep");
    h.voiceUpdate3d = REC0("voiceUpdate3d");
    h.voiceEnvelopeStep = REC0("voiceEnvelopeStep");
    // Recomputing all categories gets its own name, which separates a global change from a change
    // to one category.
    h.voiceRecomputeVolume = [](u32 c) {
        Rec(c == SND_ALL_CATEGORIES ? "voiceVolume(all)" : "voiceVolume");
    };
    h.voiceDeleteAll = REC0("voiceDeleteAll");
    h.voiceDeleteForRestart = REC0("voiceDeleteForRestart");
    h.voiceStat = [](u32 kind) { return kind == 0 ? g_voiceStat0 : 0u; };
    h.musicUpdate = REC0("musicUpdate");
    h.musicStop = REC0("musicStop");
    h.musicVolumeChanged = REC0("musicVolume");
    h.reverbZone = REC0("reverbZone");
    h.reverbFadeStep = REC0("reverbFadeStep");
    h.voiceEnvironments = REC0("voiceEnvironments");
    h.categoryStep = REC0("categoryStep");
    h.eaxOff = REC0("eaxOff");
    h.categoryFree = REC0("categoryFree");
    return h;
}

// Brings the front end to a known state: off, options reset, quality 2.
struct SndMainFixture : ::testing::Test {
    // The front end is given this member's address, so it must stay alive while set. A test may
    // also change an entry in place.
    SndHooks hooks = RecordingHooks();
    void SetUp() override {
        g_dsound = FakeDevice();
        g_engine = FakeDevice();
        g_decodeStarts = true;
        g_voiceStat0 = 0;
        SndSetHooks(&hooks);
        // Shuts down whatever an earlier test left running. The recording hooks are set first, so
        // this already goes through the fakes.
        SndShutdown();
        SndResetOptions();
        SndSetHeadroom(1.0f);  // the module keeps it across shut-downs
        SndSetDeviceChoice(SND_DEVICE_DSOUND);
        // Cleared after the reset steps, since those steps can record calls themselves.
        g_calls.clear();
        g_logs.clear();
        g_made.clear();
        LogAddListener(OnLog);
    }
    void TearDown() override {
        LogRemoveListener(OnLog);
        // Shutting down comes before the hooks are removed, so it still runs through the fakes;
        // the hooks must be removed before the fixture that holds them is destroyed.
        SndShutdown();
        SndResetOptions();
        SndSetHooks(nullptr);
    }
    void Update(u32 advanceMs) {
        g_now += advanceMs;
        SndUpdate();
    }
    void Start() {
        // Leaves sound on, the clock set and the call list empty, so a test sees only the calls it
        // causes.
        SndInitialize(7);
        ASSERT_FALSE(SndIsOff());
        Update(0);  // the first update sets the clock
        Update(100);  // past a fade step: the start-up fades are done
        g_calls.clear();
    }
};

using Calls = std::vector<std::string>;

TEST(SndUtilityTest, VolumeConversions) {
    // The result is 2000 * log10(volume) in hundredths of a decibel, cut toward zero: 0.8 gives
    // -193.8 and so -193. Volumes below 0.01 skip the formula and become -10000.
    struct {
        float volume;
        i32 mb;
    } const cases[] = {{0.0f, -10000}, {0.005f, -10000}, {0.00999f, -10000}, {0.01f, -4000},
                       {0.5f, -602},   {0.8f, -193},     {1.0f, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(SndVolumeToMb(c.volume), c.mb) << c.volume;
        // Different volumes below 0.01 share the value -10000, so they cannot be recovered and the
        // way back is not checked for them.
        if (c.mb > -10000) {
            EXPECT_NEAR(SndMbToVolume(c.mb), c.volume, 0.001f);
        }
    }
    EXPECT_FLOAT_EQ(SndMbToVolume(0), 1.0f);
    EXPECT_DEATH(SndVolumeToMb(1.01f), "");
    EXPECT_DEATH(SndVolumeToMb(-0.01f), "");
}

TEST_F(SndMainFixture, StartOrder) {
    SndInitialize(7);
    EXPECT_EQ(SndGetDevice(), &g_dsound);
    // The stereo option reaches the device before Init, and the decode thread starts only once the
    // device is up.
    EXPECT_EQ(g_calls, (Calls{"scriptSeed", "cacheSetBudget", "dev.SetForceStereo", "dev.Init",
                              "decodeStart", "eaxOff", "dev.Set3dSettings"}));
    EXPECT_EQ(SndGetTimeMs(), g_now);
    EXPECT_FLOAT_EQ(SndGetAudibleDistanceSq(), 108000.0f * 108000.0f);
    EXPECT_EQ(SndVarGet(SND_VAR_MUSIC_STATE), 0);
    // The fake device reports no hardware voices, so this is the software budget of quality 2.
    EXPECT_EQ(SndGetVoiceBudget(), 44u);
}

TEST_F(SndMainFixture, DeviceChoice) {
    struct {
        u32 choice;
        u32 hardware3d;
        SndDevice* want;
    } const cases[] = {
        {SND_DEVICE_AUTO, 0, &g_engine},     {SND_DEVICE_ENGINE, 0, &g_engine},
        {SND_DEVICE_DSOUND, 0, &g_dsound},   {SND_DEVICE_MUTE, 0, MuteDeviceGet()},
        {SND_DEVICE_NONE, 0, SndNoDevice()},
    };
    for (const auto& c : cases) {
        SndSetDeviceChoice(c.choice);
        g_calls.clear();
        SndInitialize(1);
        EXPECT_EQ(SndGetDevice(), c.want) << c.choice;
        // With no device, start-up ends after the seed and the cache budget: no device starts, no
        // decode thread runs, and sound counts as off.
        if (c.choice == SND_DEVICE_NONE) {
            EXPECT_TRUE(SndIsOff());
            EXPECT_EQ(g_calls, (Calls{"scriptSeed", "cacheSetBudget"}));
        }
        // Each case needs a shut-down, so that the next start picks its device afresh.
        SndShutdown();
        EXPECT_TRUE(SndIsOff());
    }
}

TEST_F(SndMainFixture, UpdateOrder) {
    Start();
    // The position is 100 units from the origin, past the 24 that quality 2 ignores, so the new
    // listener is accepted and sent in this update.
    const SndVec3 far{0, 100, 0}, north{0, 1, 0};
    SndSetListener(&far, &north);
    Update(100);
    // Finished voices are handled before new positions and volumes are worked out, and the device
    // is asked about failure only after its own update.
    EXPECT_EQ(g_calls, (Calls{"decodeReap", "voiceEndCheck", "cacheStepWaiting", "voiceScriptStep",
                              "dev.UpdateListener", "reverbZone", "voiceUpdate3d",
                              "voiceEnvelopeStep", "reverbFadeStep", "voiceEnvironments",
                              "musicUpdate", "cacheTrim",
                              "categoryStep", "dev.Update", "dev.HasFailed"}));
    EXPECT_EQ(SndGetStepMs(), 100u);
}

TEST_F(SndMainFixture, RestartAndStopOrder) {
    g_dsound.hw2d = 32;
    g_dsound.hw3d = 40;
    Start();
    SndSetHardware3d(1);  // changed while on: restart
    // A restart uses voiceDeleteForRestart and cacheDeviceChange where a full stop uses
    // voiceDeleteAll and cacheDeleteAll. It also leaves the seed, the cache budget and the
    // categories alone.
    EXPECT_EQ(g_calls,
              (Calls{"voiceDeleteForRestart", "musicStop", "dev.Reset3dFailure", "decodeStop",
                     "cacheDeviceChange", "dev.Shutdown", "dev.SetForceStereo", "dev.Init",
                     "decodeStart", "dev.Set3dSettings"}));
    EXPECT_EQ(SndGetHardwareMode(), 0u);
    EXPECT_EQ(SndGetVoiceBudget(), 40u);  // the device's 40 below quality 2's 44
    g_calls.clear();
    SndSetHardware3d(1);  // unchanged: no restart
    EXPECT_TRUE(g_calls.empty());

    // Script variables last only until shut-down, which sets this one back to 0.
    SndVarSet(0x1234, 5);
    SndShutdown();
    EXPECT_EQ(g_calls, (Calls{"voiceDeleteAll", "musicStop", "dev.Reset3dFailure", "decodeStop",
                              "cacheDeleteAll", "dev.Shutdown", "categoryFree"}));
    EXPECT_TRUE(SndIsOff());
    EXPECT_EQ(SndVarGet(0x1234), 0);
}

// The log is not where a player looks: a start that fails says so and why
// on the terminal.
TEST_F(SndMainFixture, FailedStartSaysWhyOnTheTerminal) {
    // Each case breaks one part of the start and gives the exact terminal text; an empty text
    // means the start must succeed.
    struct Case {
        const char* what;
        u32 choice;
        bool engineBuilt, deviceStarts, decodeStarts;
        const char* said;
    } const cases[] = {
        {"automatic, the engine device does not start", SND_DEVICE_AUTO, false, true, true,
         "tolvanir: sound is off: the sound engine did not start.\n"},
        {"device fails", SND_DEVICE_DSOUND, true, false, true,
         "tolvanir: sound is off: Fake Device did not start.\n"},
        {"decode thread fails", SND_DEVICE_DSOUND, true, true, false,
         "tolvanir: sound is off: the decode thread did not start.\n"},
        {"starts", SND_DEVICE_DSOUND, true, true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The real engine device without a window refuses to start.
        if (!c.engineBuilt) {
            hooks.engineDevice = VeskDeviceGet;
            SndSetWindow(nullptr);
        }
        SndSetHooks(&hooks);
        SndSetDeviceChoice(c.choice);
        g_dsound.initResult = c.deviceStarts;
        g_decodeStarts = c.decodeStarts;
        // Only SndInitialize runs between capture and comparison, so text from the shut-down
        // cannot mix in.
        testing::internal::CaptureStderr();
        SndInitialize(1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
        EXPECT_EQ(SndIsOff(), *c.said != 0);
        SndShutdown();
        // Puts back the engine hook that the first case replaces; otherwise the later cases would
        // keep the real device.
        hooks = RecordingHooks();
        SndSetHooks(&hooks);
    }
}

// Covers four failures in turn: the device at start, the decode thread at start, the decode thread
// at a restart, and a device that fails while running. Sound can be started again after each of
// the first three without an explicit shut-down.
TEST_F(SndMainFixture, FailuresTurnSoundOff) {
    g_dsound.initResult = 0;
    SndInitialize(1);
    EXPECT_TRUE(SndIsOff());
    EXPECT_EQ(g_logs, (std::vector<std::u16string>{u"Sound failed to init"}));

    g_dsound.initResult = 1;
    g_decodeStarts = false;
    g_logs.clear();
    SndInitialize(1);
    EXPECT_TRUE(SndIsOff());
    EXPECT_EQ(g_logs, (std::vector<std::u16string>{u"Sound decode thread failed to init"}));

    g_decodeStarts = true;
    Start();
    g_logs.clear();
    g_decodeStarts = false;
    // Changing this option while sound is on forces a restart, which now fails at the decode
    // thread and logs the re-initialize wording. The option keeps its new value although sound is
    // off.
    SndSetForceStereo(1);
    EXPECT_TRUE(SndIsOff());
    EXPECT_EQ(g_logs,
              (std::vector<std::u16string>{u"Sound decode thread failed to re-initialize"}));
    EXPECT_EQ(SndGetForceStereo(), 1u);

    g_decodeStarts = true;
    Start();
    g_logs.clear();
    // SndUpdate asks the device for failure each time, so a single update is enough to turn sound
    // off.
    g_dsound.failed = 1;
    Update(20);
    EXPECT_TRUE(SndIsOff());
    EXPECT_EQ(g_logs, (std::vector<std::u16string>{
                          u"A serious sound error occurred, turning off sound."}));
}

TEST_F(SndMainFixture, QualityAndVoiceBudget) {
    // Quality is clamped to the range 0 to 4, so 7 becomes 4 and -1 becomes 0.
    SndSetQuality(7);
    EXPECT_EQ(SndGetQuality(), 4u);
    EXPECT_EQ(SndGetPreset()->fadeStepMs, 20u);
    SndSetQuality(-1);
    EXPECT_EQ(SndGetQuality(), 0u);
    EXPECT_EQ(SndGetPreset()->listenerSoftwareMs, 200u);

    // The software voice budget for each quality from 0 to 4.
    const u32 software[5] = {28, 36, 44, 60, 92};
    // 20 hardware 2D voices are too few for full hardware mode, although 64 3D voices are plenty.
    // The restart test has 32 and gets mode 0.
    g_dsound.hw2d = 20;
    g_dsound.hw3d = 64;
    Start();
    for (i32 q = 0; q <= 4; ++q) {
        SndSetQuality(q);
        EXPECT_EQ(SndGetVoiceBudget(), software[q]) << q;
    }
    SndSetHardware3d(1);  // too few hardware 2D voices
    EXPECT_EQ(SndGetHardwareMode(), 1u);
    for (i32 q = 0; q <= 4; ++q) {
        SndSetQuality(q);
        // In this mode the budget no longer follows the quality.
        EXPECT_EQ(SndGetVoiceBudget(), 28u) << q;
    }
    // The current quality again changes nothing, not even a budget computed since.
    SndSetHardware3d(0);
    // The loop above ended at quality 4, so returning to software mode gives its 92 voices.
    EXPECT_EQ(SndGetVoiceBudget(), 92u);
    g_calls.clear();
    SndSetQuality(4);
    EXPECT_TRUE(g_calls.empty());
    // Availability describes the device and not the option, which is off at this point.
    EXPECT_EQ(SndIsHardware3dAvailable(), 1u);
    EXPECT_EQ(SndIsEaxAvailable(), 0u);
}

TEST_F(SndMainFixture, ListenerThresholdsAndSchedule) {
    Start();
    const SndVec3 origin{0, 0, 0}, north{0, 1, 0};
    SndSetListener(&origin, &north);
    Update(100);
    // One push comes from the updates in Start and one from the update just above.
    ASSERT_EQ(g_dsound.listenerPushes.size(), 2u);

    // 23 units and 5 degrees at quality 2: kept, but touched.
    const float c5 = 0.9961947f, s5 = 0.0871557f;
    // Both changes are under the limits of 24 units and 12 degrees, so the stored listener stays
    // at the origin. The call still marks it as touched, and the next due update sends the old
    // position again.
    const SndVec3 near{23, 0, 0}, turned{s5, c5, 0};
    SndSetListener(&near, &turned);
    EXPECT_FLOAT_EQ(SndGetListenerPosition().x, 0.0f);
    Update(50);  // before the software interval: not due
    EXPECT_EQ(g_dsound.listenerPushes.size(), 2u);
    Update(50);
    ASSERT_EQ(g_dsound.listenerPushes.size(), 3u);
    EXPECT_FLOAT_EQ(g_dsound.listenerPushes.back().x, 0.0f);

    // Untouched: due but not sent.
    Update(150);
    EXPECT_EQ(g_dsound.listenerPushes.size(), 3u);

    // A listener is accepted if it moved or turned far enough. A forward value of 0.97 is about 14
    // degrees from north and passes, while 0.995 is under 6 degrees and fails.
    struct {
        SndVec3 pos, fwd;
        bool accepted;
    } const cases[] = {
        {{25, 0, 0}, {0, 1, 0}, true},             // moved beyond 24 units
        {{0, 0, 0}, {0, 0.97f, 0.243f}, true},     // turned past 12 degrees
        {{0, 0, 0}, {0, -1, 0}, false},            // reversed: |dot| is 1
        {{0, 0, 10}, {0.1f, 0.995f, 0}, false},
    };
    for (const auto& c : cases) {
        // Goes back to the starting pose for each case. This reset has to pass the same limits,
        // which works because an accepted case lies far enough from the origin pose in the other
        // direction too.
        SndSetListener(&origin, &north);
        SndSetListener(&c.pos, &c.fwd);
        SndVec3 got = SndGetListenerForward();
        EXPECT_EQ(got.z == c.fwd.z && got.x == c.fwd.x && got.y == c.fwd.y &&
                      SndGetListenerPosition().x == c.pos.x,
                  c.accepted);
    }

    // At quality 0 in software mode the due flag falls back until the interval passed.
    SndSetQuality(0);
    SndSetListener(&origin, &north);
    // Longer than any interval used here, so the next one is counted from this update.
    Update(1000);
    size_t pushes = g_dsound.listenerPushes.size();
    SndSetListener(&near, &turned);
    Update(100);
    EXPECT_EQ(g_dsound.listenerPushes.size(), pushes);
    // 200 ms have now passed since the last push, which is the software interval of quality 0.
    Update(100);
    EXPECT_EQ(g_dsound.listenerPushes.size(), pushes + 1);
}

TEST_F(SndMainFixture, EngineDeviceGetsTheListenerEveryFrame) {
    SndSetDeviceChoice(SND_DEVICE_ENGINE);
    Start();
    size_t before = g_engine.listenerPushes.size();
    // One millisecond is far below any interval and the listener was not touched, yet each update
    // must send it.
    Update(1);
    Update(1);
    EXPECT_EQ(g_engine.listenerPushes.size(), before + 2);
}

TEST_F(SndMainFixture, LongStallCapsHeadroomButNotFades) {
    Start();
    // 44 is the software budget of quality 2, so no voice is left free.
    g_voiceStat0 = 44;  // every budgeted voice busy: target 0
    SndFadeCategory(SND_CAT_EFFECT, 1000, 0.0f);
    SndFadeCategory(SND_CAT_MUSIC, 3000, 0.5f);
    // The step is capped at 200 ms, so headroom falling by 0.5 per second loses only 0.1 and ends
    // at 0.9. Fades use the full 5000 ms, so both the 1000 ms and the 3000 ms fade are finished.
    Update(5000);
    EXPECT_EQ(SndGetStepMs(), 200u);
    EXPECT_NEAR(SndGetHeadroom(), 1.0f - 0.2f * 0.5f, 1e-6f);
    // Attenuation adds the fade to the category's own default volume of 0.8, which is -193. The
    // sum may go below -10000.
    EXPECT_EQ(SndGetCategoryAttenuation(SND_CAT_EFFECT), -10000 - 193);
    EXPECT_EQ(SndGetCategoryAttenuation(SND_CAT_MUSIC), -602 - 193);
    EXPECT_EQ(SndGetCategoryAttenuation(SND_CAT_DIALOG), -193);
}

TEST_F(SndMainFixture, FadesStepAtThePresetInterval) {
    Start();
    SndFadeCategory(SND_CAT_DIALOG, 1000, 0.0f);
    g_calls.clear();
    // The 20 ms are not lost: together with the next 20 they reach the 40 ms step.
    Update(20);  // below quality 2's 40 ms step
    EXPECT_EQ(SndGetCategoryAttenuation(SND_CAT_DIALOG), -193);
    Update(20);
    // 40 ms into 1000: volume 0.96.
    EXPECT_EQ(SndGetCategoryAttenuation(SND_CAT_DIALOG), SndVolumeToMb(0.96f) - 193);
    // Matches the plain name only: one recompute for the single fade step, and none for the update
    // that fell short of it.
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "voiceVolume"), 1);
}

TEST_F(SndMainFixture, CategoryVolumes) {
    // The tolerance leaves room for rounding to whole hundredths of a decibel, since -193 converts
    // back to about 0.801.
    EXPECT_NEAR(SndGetVolume(SND_CAT_MUSIC), 0.8f, 0.001f);
    SndSetVolume(SND_CAT_MUSIC, 2.0f);  // clamped to 1
    EXPECT_EQ(g_calls, (Calls{"voiceVolume", "musicVolume"}));
    EXPECT_FLOAT_EQ(SndGetVolume(SND_CAT_MUSIC), 1.0f);
    g_calls.clear();
    SndSetVolume(SND_CAT_MUSIC, 1.0f);  // unchanged
    // 0.8 is already the default for this category, so nothing is recomputed.
    SndSetVolume(SND_CAT_EFFECT, 0.8f);
    EXPECT_TRUE(g_calls.empty());
    SndSetActive(0);
    EXPECT_EQ(g_calls, (Calls{"voiceVolume(all)", "musicVolume"}));
    SndSetActive(1);
    // A category out of range is fatal, and so is a fade target above 1, although SndSetVolume
    // clamps its volume.
    EXPECT_DEATH(SndSetVolume(5, 0.5f), "");
    EXPECT_DEATH(SndFadeCategory(1, 10, 1.5f), "");
}

TEST_F(SndMainFixture, HandlesAndFlagAdjustments) {
    // Sound off: a handle without a voice.
    SndSetDeviceChoice(SND_DEVICE_NONE);
    SndInitialize(0);
    // Playing with sound off still returns a handle, so callers need no special case. It answers
    // every query with zero and must be closed like any other.
    HSound off = SndPlay(u"a.mp3", 1);
    ASSERT_NE(off, nullptr);
    EXPECT_EQ(SndSoundIsActive(off), 0u);
    EXPECT_EQ(SndSoundSetPosition(off, nullptr), 0u);
    EXPECT_EQ(SndSoundGetLevel(off), 0.0f);
    SndStop(off, 100);
    EXPECT_TRUE(g_made.empty());
    HandleClose(off);

    SndSetDeviceChoice(SND_DEVICE_DSOUND);
    Start();
    const SndVec3 at{1, 2, 3};
    // SndPlay3d adds 0x400 to the caller's 1. A scale of 0.0 means no own scale, while 2.0 also
    // adds 0x1000 and fills distanceScale.
    HSound h = SndPlay3d(u"b.mp3", 1, &at, 0.0f);
    ASSERT_EQ(g_made.size(), 1u);
    EXPECT_EQ(g_made[0].flags, 0x401u);  // no own scale of 0.0
    HSound h2 = SndPlay3d(u"b.mp3", 1, &at, 2.0f);
    EXPECT_EQ(g_made[1].flags, 0x1401u);
    EXPECT_EQ(g_made[1].distanceScale, 2.0f);
    SndPlayRequest both;
    // Asks for 0x400 and 0x100 together; 0x100 wins and 0x400 is dropped from the request.
    both.flags = 0x500 | SND_FLAG_NO_HANDLE;
    EXPECT_EQ(SndSoundCreate(u"c.mp3", &both), nullptr);
    EXPECT_EQ(g_made[2].flags, 0x80000140u);  // 2D with pan, marked handleless
    HandleClose(h);
    HandleClose(h2);

    EXPECT_DEATH(SndPlay(u"x", 0x400), "");
    EXPECT_DEATH(SndPlay(u"x", 0x10000000), "");
    EXPECT_DEATH(SndPlay3d(u"x", 0x100, &at, 1.0f), "");
    SndPlayRequest bad;
    // A looping sound without a handle would leave the caller nothing to stop it with, so the
    // combination is fatal.
    bad.flags = SND_FLAG_LOOP | SND_FLAG_NO_HANDLE;
    EXPECT_DEATH(SndSoundCreate(u"x", &bad), "");
    // A valid handle of another kind: sound calls check the type key and stop the program when it
    // differs.
    HandleRecord* other =
        HandleCreate(new RefObject, "HMusic", HandleKey("amus"), nullptr, nullptr);
    EXPECT_DEATH(SndSoundIsActive(other), "");
    HandleClose(other);
}

TEST_F(SndMainFixture, StatsFollowTheSeams) {
    g_voiceStat0 = 9;
    // Kind 0 comes straight from the voiceStat hook; the fake hook answers 0 for other kinds.
    EXPECT_EQ(SndGetStat(0), 9u);
    EXPECT_EQ(SndGetStat(5), 0u);
}

// The program's table: -mute starts the mute device, -nosound leaves sound off.
// The category and EAX files come from the archive by the ids start-up gives.
TEST(SndModulesTest, StartCallbackEntries) {
    SndTestIoInit();
    // A local object, so it has to be removed from the file system before the test ends.
    FakeFileLayer layer;
    FileSetLayer(&layer);
    HArchive archive = ArchiveOpen(u"/data/archive.dat", FILE_READ, nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    ArchiveSetDefault(archive);
    // Builds a profile and stores its bytes in the fake archive under the given id with second key
    // 0, the same pair the load calls below pass.
    auto put = [&](u32 id, const std::vector<SndProfileSection>& sections) {
        std::vector<unsigned char> bytes = SndProfileBuild(sections);
        FakeFileLayer::Archive(FileGetVolume(archive))->streams[{id, 0}] =
            std::string(bytes.begin(), bytes.end());
    };
    put(0x0102AF57, {{u"ambient", {{u"Volume", u"-250"}}}});
    put(0x0102AF56, {{u"hall", {{u"RoomEffect", u"-400"}}}, {u"cave", {}}});
    // Works on a copy, so plugging in the sound functions does not change the default table.
    ClientModules m = *ClientDefaultModules();
    SndPlugClientModules(&m);
    const ClientSoundFile category{0x0102AF57, 0}, eax{0x0102AF56, 0};
    m.sndLoadCategoryFile(&category);
    m.sndLoadEaxFile(&eax);
    EXPECT_EQ(SndCategoryFind(SndCategoryId(u"ambient"))->GetVolume(), -250);
    // A section without any values still counts as a preset, so "cave" makes two.
    ASSERT_EQ(SndEaxPresetCount(), 2u);
    EXPECT_EQ(SndEaxPreset(0)->room, -400);
    // Undone in reverse: the default is cleared before its archive closes, and the layer goes last
    // because the archive was opened through it.
    ArchiveSetDefault(nullptr);
    HandleClose(archive);
    FileSetLayer(nullptr);
    SndCategoryFreeAll();
    SndLoadCategoryFile(nullptr);  // back to no file for the tests after

    m.sndVarSet(SND_VAR_FAST_BUFFER, 1);
    EXPECT_EQ(SndVarGet(SND_VAR_FAST_BUFFER), 1);
    m.sndSetDeviceChoice(SND_DEVICE_MUTE);
    m.sndInitialize(0);
    EXPECT_EQ(SndGetDevice(), MuteDeviceGet());
    EXPECT_GE(MuteDeviceScratchBytes(), 4410000u);
    m.sndSetFocus(0);
    // Losing focus makes sound inactive without turning it off.
    EXPECT_EQ(SndIsActive(), 0u);
    m.sndSetFocus(1);
    m.sndShutdown();
    EXPECT_TRUE(SndIsOff());
    // Shut-down gives back the mute device's scratch memory and also clears the variable set
    // before the start.
    EXPECT_EQ(MuteDeviceScratchBytes(), 0u);
    EXPECT_EQ(SndVarGet(SND_VAR_FAST_BUFFER), 0);

    m.sndSetDeviceChoice(SND_DEVICE_NONE);
    m.sndInitialize(0);
    EXPECT_TRUE(SndIsOff());
    m.sndShutdown();
    // The choice outlives a shut-down, so it is put back for later tests.
    m.sndSetDeviceChoice(SND_DEVICE_AUTO);
}

}  // namespace
