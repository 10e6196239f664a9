/*
 * Tests the Vesk sound device in two ways. The VeskDevTest cases put a table of fake engine
 * operations under the device, which notes most calls as text, and compare that log with the calls
 * and the order expected. The VeskDevMainRoad cases play an MP3 through the front end and the real
 * engine, then compare the samples heard at the sink, or written by the WAV writer, with another
 * rendering or with the decoder's output. Engine, output choice and device state are shared by the
 * process, so each user sets them up and puts them back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Log.h"
#include "Platform/PlatAudio.h"
#include "Platform/PlatAudioEndpoint.h"
#include "Platform/PlatThread.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibTimerMix.h"
#include "Sound/SndCategory.h"
#include "Sound/SndThread.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibSoundCreate.h"
#include "Sound/SndMain.h"
#include "Sound/SndSound.h"
#include "Sound/VeskDev.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Platform/AudioTestUtil.h"
#include "tests/Sound/Mp3TestUtil.h"
#include "tests/Sound/SndTestIo.h"

namespace {

// The engine as the device sees it: every call noted, answers as set.
struct FakeEngine {
    // One text for each noted call, in order. Tests clear it just before the step they look at.
    std::vector<std::string> calls;
    // Answers for the first init and for the retry. The count picks one by its parity, so a test
    // that makes an init fail sets the count to 0 first.
    SndLibResult initResults[2] = {kSndLibOk, kSndLibOk};
    int inits = 0;
    struct Driver {
        std::string name;
        uint32_t caps;
        int32_t lo, hi;
        uint32_t mode;
    };
    std::vector<Driver> drivers = {{"Primary Sound Driver", 0x2, 100, 200000, 2}};
    // What the last createSound was given; an earlier call's record is overwritten.
    uint32_t createdMode = 0;
    SndLibCreateSoundInfo createdInfo{};
    bool createdSilent = false;
    // The play position that the fake reports for a channel, in frames.
    uint32_t positionFrames = 0;
    int sounds = 0;
};
FakeEngine f;
// Only an identity to hand around: the fake operations do not look at it.
SndLibSystem* const kSystem = reinterpret_cast<SndLibSystem*>(uintptr_t(0x5150));

void Note(const std::string& what) {
    f.calls.push_back(what);
}
// %g drops trailing zeros, so the expected texts read "volume 0.1" or "frequency 22050". With an
// empty name the result starts with a space, which lets several numbers be chained as in "minMax
// 50 1000".
std::string N(const char* what, double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %g", what, v);
    return text;
}

// The operations are filled in by position, so their order here must be that of the members of
// VeskEngineOps. Those that tests need to see note their call; init alone can answer an error.
const VeskEngineOps kFake = {
    [](SndLibSystem** s) -> SndLibResult {
        Note("systemCreate");
        *s = kSystem;
        return kSndLibOk;
    },
    [](SndLibSystem*) -> SndLibResult {
        Note("systemRelease");
        return kSndLibOk;
    },
    [](SndLibSystem*, int32_t type) -> SndLibResult {
        Note(N("setOutput", type));
        return kSndLibOk;
    },
    [](SndLibSystem*, int32_t* count) -> SndLibResult {
        *count = int32_t(f.drivers.size());
        return kSndLibOk;
    },
    [](SndLibSystem*, int32_t i, char* name, int32_t length, SndLibGuid*) -> SndLibResult {
        std::strncpy(name, f.drivers[size_t(i)].name.c_str(), size_t(length));
        return kSndLibOk;
    },
    [](SndLibSystem*, int32_t i, uint32_t* caps, int32_t* lo, int32_t* hi, uint32_t* mode) -> SndLibResult {
        const FakeEngine::Driver& d = f.drivers[size_t(i)];
        *caps = d.caps;
        *lo = d.lo;
        *hi = d.hi;
        *mode = d.mode;
        return kSndLibOk;
    },
    [](SndLibSystem*, int32_t n) -> SndLibResult {
        Note(N("softwareChannels", n));
        return kSndLibOk;
    },
    [](SndLibSystem*, uint32_t length, int32_t count) -> SndLibResult {
        // The count is written before the length: "dspBuffers 10 x 1024" is ten buffers of 1024.
        Note(N("dspBuffers", count) + " x " + std::to_string(length));
        return kSndLibOk;
    },
    [](SndLibSystem*, uint32_t mode) -> SndLibResult {
        Note(N("speakerMode", mode));
        return kSndLibOk;
    },
    [](SndLibSystem*, int32_t channels, uint32_t flags, void*) -> SndLibResult {
        Note(N("init", channels) + " " + std::to_string(flags));
        return f.initResults[f.inits++ % 2];
    },
    [](SndLibSystem*, int32_t* h2, int32_t* h3, int32_t* total) -> SndLibResult {
        *h2 = 0;
        *h3 = 0;
        *total = 0;
        // No hardware channels, which is why the device report lists 0 for 2D and 3D.
        return kSndLibOk;
    },
    [](SndLibSystem*) -> SndLibResult {
        Note("update");
        return kSndLibOk;
    },
    [](SndLibSystem*, float doppler, float distance, float rolloff) -> SndLibResult {
        Note(N("3dSettings", doppler) + N("", distance) + N("", rolloff));
        return kSndLibOk;
    },
    [](SndLibSystem*, int, const float* p, const float*, const float*, const float* up) -> SndLibResult {
        // Position x and the up vector are enough to tell what was passed; the velocity and the
        // forward vector are not noted.
        Note(N("listener", p[0]) + N(" up", up[0]) + N("", up[1]) + N("", up[2]));
        return kSndLibOk;
    },
    [](SndLibSystem*, const char* data, uint32_t mode, void* info, SndLibSound** sound) -> SndLibResult {
        Note("createSound");
        f.createdMode = mode;
        f.createdInfo = *static_cast<SndLibCreateSoundInfo*>(info);
        // Reads as many bytes as the record's length says, so the device must pass a full buffer
        // even when its caller gave no data.
        f.createdSilent = true;
        for (uint32_t i = 0; i < f.createdInfo.length; ++i)
            f.createdSilent = f.createdSilent && data[i] == 0;
        // Gives each sound a different address, which no one may follow.
        ++f.sounds;
        *sound = reinterpret_cast<SndLibSound*>(uintptr_t(0x1000 + f.sounds));
        return kSndLibOk;
    },
    [](SndLibSystem*, int32_t index, SndLibSound*, bool paused, SndLibChannelHandle* ch) -> SndLibResult {
        Note(N("play", index) + N(" paused", paused));
        *ch = 77;
        return kSndLibOk;
    },
    [](SndLibSound*) -> SndLibResult {
        Note("soundRelease");
        return kSndLibOk;
    },
    [](SndLibSound*, uint32_t, uint32_t, void**, void**, uint32_t*, uint32_t*) -> SndLibResult { return kSndLibOk; },
    [](SndLibSound*, void*, void*, uint32_t, uint32_t) -> SndLibResult { return kSndLibOk; },
    [](SndLibChannelHandle) -> SndLibResult {
        Note("channelStop");
        return kSndLibOk;
    },
    [](SndLibChannelHandle, bool paused) -> SndLibResult {
        Note(N("paused", paused));
        return kSndLibOk;
    },
    [](SndLibChannelHandle, float v) -> SndLibResult {
        Note(N("volume", v));
        return kSndLibOk;
    },
    [](SndLibChannelHandle, float v) -> SndLibResult {
        Note(N("frequency", v));
        return kSndLibOk;
    },
    [](SndLibChannelHandle, float v) -> SndLibResult {
        Note(N("pan", v));
        return kSndLibOk;
    },
    [](SndLibChannelHandle, uint32_t* position, uint32_t unit) -> SndLibResult {
        // The unit is part of the text because the answer is in frames whatever was asked; the
        // test then sees that frames were asked for.
        Note(N("position unit", unit));
        *position = f.positionFrames;
        return kSndLibOk;
    },
    [](SndLibChannelHandle, const float* p, const float*) -> SndLibResult {
        Note(N("3dPosition", p[0]));
        return kSndLibOk;
    },
    [](SndLibChannelHandle, float lo, float hi) -> SndLibResult {
        Note(N("minMax", lo) + N("", hi));
        return kSndLibOk;
    },
    [](SndLibChannelHandle, bool* playing) -> SndLibResult {
        *playing = true;
        return kSndLibOk;
    },
    [](SndLibChannelHandle, int32_t n) -> SndLibResult {
        Note(N("loopCount", n));
        return kSndLibOk;
    },
};

// Global because the log listener and the report sink are plain functions without a test object.
std::vector<std::u16string> g_logs;
std::vector<std::string> g_reports;

class VeskDevTest : public ::testing::Test {
protected:
    // The fake engine goes in before the device is reset, so nothing in these tests reaches the
    // real one.
    void SetUp() override {
        f = FakeEngine{};
        VeskDeviceTestSetEngine(&kFake);
        VeskDeviceTestSetOutput(-1, nullptr);
        VeskDeviceTestReset();
        VeskDeviceSetReportSink([](const char* section, const char* text) {
            g_reports.push_back(std::string(section) + ": " + text);
        });
        g_logs.clear();
        g_reports.clear();
        LogAddListener(OnLog);
        SndSetWindow(reinterpret_cast<void*>(uintptr_t(0x77)));
        SndSetQuality(2);
        // Init reads these four, and values left by another test would change its steps.
        for (u32 v : {SND_VAR_WINMM, SND_VAR_ASIO, SND_VAR_FAST_BUFFER, SND_VAR_SPEAKER_MODE})
            SndVarSet(v, 0);
    }
    void TearDown() override {
        // Shuts down while the fake is still installed, so that the closing calls go to the engine
        // that handed out the pointers.
        dev->Shutdown();
        SndVarCallbackReset();
        SndSetQuality(2);
        LogRemoveListener(OnLog);
        SndSetWindow(nullptr);
        VeskDeviceSetReportSink(nullptr);
        VeskDeviceTestSetEngine(nullptr);
        VeskDeviceTestReset();
    }
    static void OnLog(u32 level, const char16_t* text) {
        // Other levels are dropped, so an empty list means no message of level 2, not a silent
        // log.
        if (level == 2)
            g_logs.push_back(text);
    }
    // The calls that contain `what`.
    static std::vector<std::string> Calls(const std::string& what) {
        // Matches parts of the text, so a short word can find more than one kind of call: "paused"
        // is in "paused 0" and also in "play -1 paused 1".
        std::vector<std::string> out;
        for (const std::string& c : f.calls)
            if (c.find(what) != std::string::npos)
                out.push_back(c);
        return out;
    }
    SndDevice* dev = VeskDeviceGet();
    PlatWaveFormat stereo{1, 2, 44100, 176400, 4, 16, 0};
};

TEST_F(VeskDevTest, CreateSoundModesAndItsRecord) {
    ASSERT_EQ(dev->Init(), 1u);
    // Flags 0x10, 0x4000 and 0x40000000 each turn the mode's bit 1 into bit 2, as in 0x1849 and
    // 0x184A. Flag 0x400 replaces 0x8 by 0x10 and adds 0x80000, which makes 0x81851, and both
    // changes combine in 0x81852.
    struct Case {
        u32 flags;
        uint32_t mode;
    } const cases[] = {{0, 0x1849},          {0x10, 0x184A},  {0x4000, 0x184A},
                       {0x40000000, 0x184A}, {0x400, 0x81851}, {0x4410, 0x81852}};
    for (const Case& c : cases) {
        // Non-zero bytes, so the silence check would show if the data did not reach the engine.
        std::vector<u8> data(64, 1);
        SndDevSound* s = dev->CreateSound(c.flags, &stereo, 64, data.data());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(f.createdMode, c.mode) << std::hex << c.flags;
        EXPECT_EQ(f.createdInfo.size, 108u);
        EXPECT_EQ(f.createdInfo.length, 64u);
        EXPECT_EQ(f.createdInfo.channels, 2);
        EXPECT_EQ(f.createdInfo.frequency, 44100);
        EXPECT_EQ(f.createdInfo.format, 2u);
        EXPECT_FALSE(f.createdSilent);
        dev->Release(s);
    }
    // The largest sound without data: silence.
    SndDevSound* s = dev->CreateSound(0, &stereo, 1411200, nullptr);
    // 1411200 bytes are eight seconds of this format.
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(f.createdSilent);
    EXPECT_EQ(f.createdInfo.length, 1411200u);
    dev->Release(s);
}

TEST_F(VeskDevTest, PlaySetsTheChannelUpAndLoopsOnlyByItsFlags) {
    ASSERT_EQ(dev->Init(), 1u);
    // Flag 0x4000 creates the sound in the same mode as the other two, yet Play sets no loop count
    // for it; only 0x10 and 0x40000000 do.
    struct Case {
        u32 flags;
        bool loopCount;
    } const cases[] = {{0x4000, false}, {0x10, true}, {0x40000000, true}, {0, false}};
    for (const Case& c : cases) {
        SndDevSound* s = dev->CreateSound(c.flags, &stereo, 64, nullptr);
        SndPlayRequest r;
        // The pan and the frequency are sent to the channel because these two flags ask for them.
        r.flags = c.flags | SND_DEV_FLAG_PAN | SND_DEV_FLAG_FREQUENCY;
        r.volumeMb = -2000;
        r.pan = -0.5f;
        r.frequencyRatio = 0.5f;
        f.calls.clear();
        dev->Play(&r, &stereo, s);
        // The channel starts paused, takes its settings and is released last, so nothing is heard
        // with the wrong ones. -2000 mB is 10^(-2000/2000) = 0.1.
        std::vector<std::string> want = {"play -1 paused 1", "volume 0.1"};
        if (c.loopCount)
            want.push_back("loopCount -1");
        // The ratio applies to the sound's own rate: 0.5 * 44100 = 22050.
        want.insert(want.end(), {"pan -0.5", "frequency 22050", "paused 0"});
        EXPECT_EQ(f.calls, want) << std::hex << c.flags;
        dev->Release(s);
    }
    // 3D: the distances from the factors and the scale, then the position.
    dev->Set3dSettings(1.0f, 0.5f, 10.0f, 100.0f);
    SndDevSound* s = dev->CreateSound(0x400, &stereo, 64, nullptr);
    SndPlayRequest r;
    r.flags = 0x400;
    r.position = {3, 4, 5};
    f.calls.clear();
    dev->Play(&r, &stereo, s);
    // The two factors times the scale: 0.5 * 100 = 50 and 10 * 100 = 1000.
    EXPECT_EQ(Calls("minMax"), std::vector<std::string>{"minMax 50 1000"});
    EXPECT_EQ(Calls("3dPosition"), std::vector<std::string>{"3dPosition 3"});
    // With this flag the request's own scale of 2 takes the place of the device's 100, which gives
    // 1 and 20.
    r.flags = 0x400 | SND_FLAG_OWN_SCALE;
    r.distanceScale = 2.0f;
    f.calls.clear();
    dev->Play(&r, &stereo, s);
    EXPECT_EQ(Calls("minMax"), std::vector<std::string>{"minMax 1 20"});
    dev->Release(s);
}

TEST_F(VeskDevTest, TheLastVoiceReleasesTheSoundBeforeItStopsItsChannel) {
    ASSERT_EQ(dev->Init(), 1u);
    SndDevSound* a = dev->CreateSound(0, &stereo, 64, nullptr);
    // A duplicate shares the engine's sample with its original but plays on a channel of its own.
    SndDevSound* b = dev->DuplicateSound(a);
    SndPlayRequest r;
    dev->Play(&r, &stereo, a);
    dev->Play(&r, &stereo, b);
    f.calls.clear();
    // Two references now, so the first Release below only counts down and makes no engine call.
    EXPECT_EQ(dev->SoundAddRef(a), 2u);
    dev->Release(a);
    EXPECT_TRUE(f.calls.empty());
    dev->Release(a);  // the sample lives on in the duplicate
    EXPECT_EQ(f.calls, std::vector<std::string>{"channelStop"});
    f.calls.clear();
    dev->Release(b);
    // With no other voice on the sample it goes too, and the order is fixed: the sample first, the
    // channel after it.
    EXPECT_EQ(f.calls, (std::vector<std::string>{"soundRelease", "channelStop"}));
}

// The position is in bytes: the engine's frames times the sound's frame.
TEST_F(VeskDevTest, GetPositionAnswersBytes) {
    ASSERT_EQ(dev->Init(), 1u);
    SndDevSound* s = dev->CreateSound(0, &stereo, 64, nullptr);
    u32 position = 9;
    EXPECT_EQ(dev->GetPosition(s, &position), 0u);
    // A voice not played yet has no channel to change: the front end sets
    // its volume before it plays it.
    f.calls.clear();
    // None of these may reach the engine before Play has given the voice a channel.
    dev->SetVolume(s, -300);
    dev->SetPan(s, 0.5f);
    dev->SetFrequency(s, 100);
    EXPECT_EQ(dev->IsPlaying(s), 0u);
    EXPECT_TRUE(f.calls.empty());
    SndPlayRequest r;
    dev->Play(&r, &stereo, s);
    f.positionFrames = 1000;
    f.calls.clear();
    EXPECT_EQ(dev->GetPosition(s, &position), 1u);
    // 1000 frames of 16-bit stereo at 4 bytes each.
    EXPECT_EQ(position, 4000u);
    EXPECT_EQ(f.calls, std::vector<std::string>{"position unit 2"});
    dev->Release(s);
    PlatWaveFormat mono{1, 1, 22050, 44100, 2, 16, 0};
    s = dev->CreateSound(0, &mono, 64, nullptr);
    dev->Play(&r, &mono, s);
    EXPECT_EQ(dev->GetPosition(s, &position), 1u);
    // The same 1000 frames in mono are 2 bytes each, so the factor comes from the sound and is not
    // fixed.
    EXPECT_EQ(position, 2000u);
    dev->Release(s);
}

TEST_F(VeskDevTest, InitStepsAndOutputChoice) {
    struct Case {
        bool winmm, asio;
        // With neither variable set, no output is asked for and the engine's own choice stands.
        // With both, the wave output (7) wins over the other (10).
        std::vector<std::string> outputs;
    } const cases[] = {{false, false, {}},
                       {true, false, {"setOutput 7"}},
                       {false, true, {"setOutput 10"}},
                       {true, true, {"setOutput 7"}}};
    for (const Case& c : cases) {
        f.calls.clear();
        SndVarSet(SND_VAR_WINMM, c.winmm);
        SndVarSet(SND_VAR_ASIO, c.asio);
        ASSERT_EQ(dev->Init(), 1u);
        EXPECT_EQ(Calls("setOutput"), c.outputs);
        EXPECT_EQ(Calls("softwareChannels"), std::vector<std::string>{"softwareChannels 128"});
        EXPECT_EQ(Calls("init"), std::vector<std::string>{"init 128 0"});
        if (c.winmm) {
            EXPECT_EQ(Calls("dspBuffers").back(), "dspBuffers 10 x 1024");
        }
        // Each case needs a full shutdown, so that the next Init goes through its steps again.
        dev->Shutdown();
    }
    EXPECT_TRUE(g_logs.empty());
    // The report is written once per process.
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0],
              "DirectSound Device Info: 3D channels  = 0\r\n2D channels  = 0\r\nEAX support  = None\r\n"
              "Device count = 1\r\n");
}

TEST_F(VeskDevTest, MixerBuffersByCapsFastBufferAndQuality) {
    // Caps bit 0x2 gives ten buffers whatever else is set. Without it the fast buffer variable
    // gives four even at quality 0, and otherwise the quality decides: 8 at 0 and 1, 6 at 2, 4 at
    // 3 and 4.
    struct Case {
        uint32_t caps;
        bool fast;
        i32 quality;
        int buffers;
    } const cases[] = {{0x2, true, 0, 10}, {0x2, false, 4, 10}, {0, true, 0, 4}, {0, false, 0, 8},
                       {0, false, 1, 8},   {0, false, 2, 6},    {0, false, 3, 4}, {0, false, 4, 4}};
    for (const Case& c : cases) {
        f.drivers[0].caps = c.caps;
        SndVarSet(SND_VAR_FAST_BUFFER, c.fast);
        // The quality is global; TearDown sets it back to 2.
        SndSetQuality(c.quality);
        f.calls.clear();
        ASSERT_EQ(dev->Init(), 1u);
        EXPECT_EQ(Calls("dspBuffers"), std::vector<std::string>{"dspBuffers " + std::to_string(c.buffers) + " x 1024"})
            << c.caps << " " << c.fast << " " << c.quality;
        dev->Shutdown();
    }
}

TEST_F(VeskDevTest, SpeakerModeEaxAndTheRetry) {
    // A driver that matches the primary one gives the EAX level of its caps.
    f.drivers = {{"Primary Sound Driver", 0x200, 100, 200000, 5}, {"Card", 0x200, 100, 200000, 5}};
    ASSERT_EQ(dev->Init(), 1u);
    // "Card" agrees with the primary driver in caps, rates and mode, so it is taken for the same
    // hardware, and its 0x200 gives level 3.
    EXPECT_EQ(VeskDeviceEaxDetected(), 3u);
    EXPECT_EQ(dev->EaxLevel(), 3u);
    EXPECT_EQ(dev->SpeakerCode(), 3u);
    // The driver's own speaker mode is passed on as it is.
    EXPECT_EQ(Calls("speakerMode"), std::vector<std::string>{"speakerMode 5"});
    dev->Shutdown();
    // No match: EAX stays as it was.
    f.drivers = {{"Primary Sound Driver", 0x400, 100, 200000, 2}, {"Other", 0x400, 100, 48000, 2}};
    // The second driver differs only in its upper rate, 48000 against 200000, and that alone
    // prevents the match. The 3 below is left from the first Init.
    ASSERT_EQ(dev->Init(), 1u);
    EXPECT_EQ(VeskDeviceEaxDetected(), 3u);
    dev->Shutdown();
    // The speaker variable leaves the mode alone; force stereo asks for 2.
    SndVarSet(SND_VAR_SPEAKER_MODE, 1);
    f.calls.clear();
    ASSERT_EQ(dev->Init(), 1u);
    EXPECT_TRUE(Calls("speakerMode").empty());
    dev->Shutdown();
    // The speaker variable is still 1 here, which shows that forced stereo asks for its mode even
    // then. The setting outlasts Shutdown and has to be cleared by hand.
    dev->SetForceStereo(1);
    f.calls.clear();
    ASSERT_EQ(dev->Init(), 1u);
    EXPECT_EQ(Calls("speakerMode"), std::vector<std::string>{"speakerMode 2"});
    dev->Shutdown();
    dev->SetForceStereo(0);
    SndVarSet(SND_VAR_SPEAKER_MODE, 0);
    // A first init that fails is tried once more in stereo.
    f.initResults[0] = kSndLibErrOutputInit;
    // Lines the count up with the results, so that the first attempt gets the error and the retry
    // the success.
    f.inits = 0;
    f.calls.clear();
    ASSERT_EQ(dev->Init(), 1u);
    // The last three calls are the whole retry: a failed init, the change to stereo, and the same
    // init again.
    const std::vector<std::string> tail(f.calls.end() - 3, f.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"init 128 0", "speakerMode 2", "init 128 0"}));
    dev->Shutdown();
    f.initResults[1] = kSndLibErrOutputInit;
    f.inits = 0;
    EXPECT_EQ(dev->Init(), 0u);
    // One message for the Init in which both attempts failed. The Init that the retry saved left
    // none.
    EXPECT_EQ(g_logs, std::vector<std::u16string>{u"Unable to initialize Vesk."});
}

TEST_F(VeskDevTest, NoWindowNoInitAndTheListener) {
    SndSetWindow(nullptr);
    EXPECT_EQ(dev->Init(), 0u);
    EXPECT_EQ(g_logs, std::vector<std::u16string>{u"Unable to initialize Vesk."});
    // Without a window Init gives up before it creates an engine, so there is nothing to release.
    EXPECT_TRUE(Calls("systemCreate").empty());
    SndSetWindow(reinterpret_cast<void*>(uintptr_t(0x77)));
    ASSERT_EQ(dev->Init(), 1u);
    f.calls.clear();
    const SndVec3 p{1, 2, 3}, fwd{0, 1, 0};
    dev->UpdateListener(&p, &fwd);
    dev->Set3dSettings(2.0f, 0.1f, 5.0f, 100.0f);
    dev->Update();
    // The first value of Set3dSettings arrives as the last one, the rolloff; the doppler and
    // distance values do not come from its arguments. For a forward of 0 1 0 the up vector passed
    // is 0 0 -1.
    EXPECT_EQ(f.calls, (std::vector<std::string>{"listener 1 up 0 0 -1", "3dSettings 1 0.0254 2", "update"}));
}

// The main road: the front end's automatic choice in software mode, this
// device, the engine's automatic output, the endpoint output and the sink.
// `writer`: the engine's WAV writer instead, for the same calls.
// `fixture` is played from the archive; `volume` (when not negative) is the
// effect category's.
// `winmm`: the program's sndwinmm, so the wave output instead of the endpoint.
std::vector<i16> PlayThroughTheFrontEnd(const std::string& writer, u32 blocks, const char* fixture = "cbr96_48k.mp3",
                                        float volume = -1.0f, bool winmm = false) {
    // In stepped mode the sink takes a block only when PlatAudioStep is called, so the test sets
    // the pace and no block is lost to timing.
    audiotest::ScopedEnv sink{"TL_AUDIO", "stepped"};
    audiotest::ScopedEnv version{"TL_SYSTEM_VERSION", "6.1"};
    PlatAudioEndpointsRegister();
    SndTestIoInit();
    FakeFileLayer layer;
    FileSetLayer(&layer);
    HArchive archive = ArchiveOpen(u"/data/archive.dat", FILE_READ, nullptr, nullptr);
    EXPECT_NE(archive, nullptr);
    ArchiveSetDefault(archive);
    const std::vector<u8> mp3 = Mp3LoadFixture(fixture);
    // Stored under the same id that FileIdToName turns into the name given to SndPlay below, so
    // the front end finds the MP3 as it would find a file of the archive.
    FakeFileLayer::Archive(FileGetVolume(archive))->streams[{0x2346, 0}] = std::string(mp3.begin(), mp3.end());
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(0x2346, name);

    // Null selects the real engine in place of the fake table.
    VeskDeviceTestSetEngine(nullptr);
    VeskDeviceTestReset();
    VeskDeviceTestSetOutput(writer.empty() ? -1 : kSndLibOutputWavWriter,
                            writer.empty() ? nullptr : const_cast<char*>(writer.c_str()));
    // Decoding then happens only in the SndDecodeRunPass calls below, in step with the mixing.
    SndDecodeSetManual(true);
    SndVarSet(SND_VAR_WINMM, winmm ? 1 : 0);
    SndSetHardwareMode(2);
    SndSetDeviceChoice(SND_DEVICE_AUTO);
    SndSetWindow(reinterpret_cast<void*>(uintptr_t(0x77)));
    SndInitialize(1);
    // Kept so that the category volume can be put back before the shutdown.
    const float volumeBefore = SndGetVolume(SND_CAT_EFFECT);
    if (volume >= 0.0f)
        SndSetVolume(SND_CAT_EFFECT, volume);
    std::vector<i16> heard;
    EXPECT_EQ(SndGetDevice(), VeskDeviceGet());
    SndLibSystem* system = VeskDeviceSystem();
    // A wrong device has been reported just above. Skipping the playback instead of returning lets
    // the clean-up below run in that case too.
    if (SndGetDevice() == VeskDeviceGet() && system) {
        const i32 type = !writer.empty() ? kSndLibOutputWavWriter : winmm ? kSndLibOutputWinMm : kSndLibOutputWasapi;
        EXPECT_EQ(system->m_outputType, type);
        SndLibOutputState* state = &system->m_output->m_state;
        // Only the wave output is of the polled type, so the cast is made for that type alone.
        SndLibOutputPolled* polled =
            system->m_outputType == kSndLibOutputWinMm ? static_cast<SndLibOutputPolled*>(system->m_output) : nullptr;
        if (polled) {
            // Stops the output's own mixing, so that the passes made below are the only ones.
            polled->StopMixer();
        } else if (writer.empty() && system->m_outputType == kSndLibOutputWasapi) {
            // The test runs the mixing passes, one for each block the sink takes.
            SndLibTimerMixStop(state);
            // Marked as running again after the stop, since the passes go on, only now from this
            // thread.
            system->m_output->Extra<SndLibTimerMix>()->running = true;
        }
        HSound h = SndPlay(name, SND_CAT_EFFECT);
        // One block of 1024 stereo frames.
        std::vector<i16> block(1024 * 2);
        // One round updates the front end, decodes, mixes one block and takes one from the sink,
        // so that each block has its data before it is mixed. With the WAV writer nothing is
        // stepped here; its sound is read from the file afterwards.
        for (u32 i = 0; i < blocks; ++i) {
            SndUpdate();
            SndDecodeRunPass();
            if (writer.empty()) {
                if (polled)
                    SndLibMixerThreadPass(&polled->m_mixerWork);
                else
                    SndLibTimerMixPass(state);
                EXPECT_TRUE(PlatAudioStep(1024, block.data()));
                heard.insert(heard.end(), block.begin(), block.end());
            }
        }
        HandleClose(h);
    }
    SndSetVolume(SND_CAT_EFFECT, volumeBefore);
    SndShutdown();
    // The front end's start and stop set variables: later tests find none.
    SndVarCallbackReset();
    SndSetWindow(nullptr);
    SndDecodeSetManual(false);
    VeskDeviceTestSetOutput(-1, nullptr);
    // The archive stops being the default before it is closed, and the file layer that serves it
    // is removed last.
    ArchiveSetDefault(nullptr);
    HandleClose(archive);
    FileSetLayer(nullptr);
    // Read only after the shutdown, when the writer has finished the file.
    if (!writer.empty()) {
        const std::vector<u8> file = audiotest::ReadFile(writer);
        // The samples start 68 bytes into the file and take two bytes each. A file with nothing
        // after that gives an empty result.
        if (file.size() > 68) {
            heard.resize((file.size() - 68) / 2);
            std::memcpy(heard.data(), file.data() + 68, heard.size() * 2);
        }
    }
    return heard;
}

std::vector<i16> FromFirstSound(const std::vector<i16>& pcm) {
    size_t i = 0;
    while (i < pcm.size() && pcm[i] == 0)
        ++i;
    // Rounds down to an even index so that the result starts on a left sample: a first sound at
    // index 7 keeps the samples from 6 on.
    return std::vector<i16>(pcm.begin() + long(i & ~size_t(1)), pcm.end());
}

TEST(VeskDevMainRoad, HeardThroughTheEndpointAsTheWavWriterRendersIt) {
    // 60 blocks of 1024 are 61440 frames, 1.28 s at 48000 Hz, which leaves ample room for the
    // silence before the sound.
    constexpr u32 kBlocks = 60;
    const std::vector<i16> heard = FromFirstSound(PlayThroughTheFrontEnd("", kBlocks));
    // The thread id in the name keeps test processes that run at the same time from writing one
    // file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("vesk-writer-" + std::to_string(PlatThreadCurrentId()) + ".wav"))
            .string();
    const std::vector<i16> rendered = FromFirstSound(PlayThroughTheFrontEnd(path, kBlocks));
    std::filesystem::remove(path);
    // 0.6 s of sound at 48000 Hz: all of it is in both.
    ASSERT_GT(heard.size(), 28800u * 2);
    ASSERT_GT(rendered.size(), 28800u * 2);
    double diff = 0, level = 0;
    for (size_t i = 0; i < 28800 * 2; ++i) {
        diff += std::pow(double(heard[i]) - rendered[i], 2);
        level += std::pow(double(rendered[i]), 2);
    }
    // Guards the ratio below: two silent renderings would otherwise agree.
    EXPECT_GT(level, 0);
    // Below -60 dB of the render.
    EXPECT_LT(diff, level * 1e-6) << "difference " << 10 * std::log10(diff / level) << " dB";
}

// The program's sndwinmm: the wave output plays what the WAV writer renders.
TEST(VeskDevMainRoad, HeardThroughTheWaveOutputWithSndWinMm) {
    constexpr u32 kBlocks = 60;
    // Only this run uses the wave output. The WAV writer run below leaves the variable at 0, as
    // its output type is forced anyway.
    const std::vector<i16> heard = FromFirstSound(PlayThroughTheFrontEnd("", kBlocks, "cbr96_48k.mp3", -1.0f, true));
    const std::string path =
        (std::filesystem::temp_directory_path() / ("vesk-wmm-" + std::to_string(PlatThreadCurrentId()) + ".wav"))
            .string();
    const std::vector<i16> rendered = FromFirstSound(PlayThroughTheFrontEnd(path, kBlocks));
    std::filesystem::remove(path);
    // The wave ring is ten blocks: what is heard starts a ring later.
    const size_t n = 16000 * 2;
    // 16000 frames, a third of a second, less than in the endpoint test because the ring's delay
    // uses up ten of the 60 blocks.
    ASSERT_GT(heard.size(), n);
    ASSERT_GT(rendered.size(), n);
    double diff = 0, level = 0;
    for (size_t i = 0; i < n; ++i) {
        diff += std::pow(double(heard[i]) - rendered[i], 2);
        level += std::pow(double(rendered[i]), 2);
    }
    EXPECT_GT(level, 0);
    EXPECT_LT(diff, level * 1e-6) << "difference " << 10 * std::log10(diff / level) << " dB";
}

// Where `part` (interleaved stereo) sits in `whole` at scale `k`: the frame
// offset near the first sound of both with the least difference; -1 when
// none is below -60 dB of the part.
long AlignScaled(const std::vector<i16>& whole, const std::vector<i16>& part, double k, size_t frames) {
    // The threshold of 64 skips the faint samples before the real start. It is the same for both
    // inputs although one is scaled, so the difference is only a first guess, and the search goes
    // 2048 frames to either side of it.
    auto first = [](const std::vector<i16>& v) {
        size_t i = 0;
        while (i < v.size() && std::abs(v[i]) < 64)
            ++i;
        return long(i / 2);
    };
    const long guess = first(whole) - first(part);
    long best = -1;
    double bestDiff = 0, level = 0;
    for (size_t i = 0; i < frames * 2 && i < part.size(); ++i)
        level += std::pow(k * part[i], 2);
    for (long d = guess - 2048; d <= guess + 2048; ++d) {
        // Passes over offsets where the compared stretch would leave either buffer.
        if (d < 0 || size_t(d) * 2 + frames * 2 > whole.size() || frames * 2 > part.size())
            continue;
        double diff = 0;
        // Stops as soon as the difference is over the limit, so a wrong offset costs only a few
        // samples of the stretch.
        for (size_t i = 0; i < frames * 2 && diff <= level * 1e-6; ++i)
            diff += std::pow(whole[size_t(d) * 2 + i] - k * part[i], 2);
        // Any offset within 1e-6 of the part's power, which is -60 dB, is a candidate; the
        // smallest difference wins.
        if (diff <= level * 1e-6 && (best < 0 || diff < bestDiff)) {
            best = d;
            bestDiff = diff;
        }
    }
    return best;
}

// An MP3 made at the mix rate is its decoded samples in the written file,
// at the category volume asked.
TEST(VeskDevMainRoad, Mp3AtTheMixRateIsTheDecoderOutputAtTheVolumeAsked) {
    const std::vector<u8> file = Mp3LoadFixture("cbr96_48k.mp3");
    const Mp3Decoded decoded = Mp3DecodeAll(file);
    ASSERT_TRUE(decoded.opened);
    // Copies: the format record is packed.
    const u32 rate = decoded.format.samplesPerSec, channels = decoded.format.channels;
    ASSERT_EQ(rate, 48000u);
    ASSERT_EQ(channels, 2u);
    const std::string path =
        (std::filesystem::temp_directory_path() / ("vesk-mp3-" + std::to_string(PlatThreadCurrentId()) + ".wav"))
            .string();
    // 20 blocks more than the decoded length, for the delay before the sound reaches the file.
    const u32 blocks = u32(decoded.pcm.size() / 2 / 1024) + 20;
    const std::vector<i16> rendered = PlayThroughTheFrontEnd(path, blocks, "cbr96_48k.mp3", 0.5f);
    std::filesystem::remove(path);
    const size_t frames = decoded.pcm.size() / 2;
    ASSERT_GT(rendered.size(), frames * 2);
    // The scale the render holds: the least-squares fit over the whole.
    const long at = AlignScaled(rendered, decoded.pcm, 0.5, 4096);
    ASSERT_GE(at, 0) << "the decoded samples at half volume are not in the file";
    // The best scale is the sum of the products divided by the decoder's power. Samples at exactly
    // half level give 0.5.
    double cross = 0, power = 0;
    for (size_t i = 0; i < frames * 2; ++i) {
        cross += double(rendered[size_t(at) * 2 + i]) * decoded.pcm[i];
        power += double(decoded.pcm[i]) * decoded.pcm[i];
    }
    const double k = cross / power;
    // The volume passes through whole millibels: 0.5 becomes -602, and 10^(-602/2000) is about
    // 0.50003, well within the tolerance.
    EXPECT_NEAR(k, 0.5, 0.005);
    // Measured against the fitted scale, so that a small error in the volume is not counted again
    // as a wrong waveform.
    double diff = 0, level = 0;
    for (size_t i = 0; i < frames * 2; ++i) {
        diff += std::pow(rendered[size_t(at) * 2 + i] - k * decoded.pcm[i], 2);
        level += std::pow(k * decoded.pcm[i], 2);
    }
    EXPECT_LT(diff, level * 1e-6) << 10 * std::log10(diff / level) << " dB";
}

// A 20 s MP3 is streamed through the decode thread's refill: the written
// file is the decoder's output in order, every block once.
TEST(VeskDevMainRoad, A20SecondStreamPlaysInOrderThroughTheRefill) {
    const std::vector<u8> file = Mp3LoadFixture("stream20_48k.mp3");
    ASSERT_GT(file.size(), 0x40000u);  // past the size that is streamed
    const Mp3Decoded decoded = Mp3DecodeAll(file);
    ASSERT_TRUE(decoded.opened);
    const u32 rate = decoded.format.samplesPerSec;  // a copy: the record is packed
    ASSERT_EQ(rate, 48000u);
    const size_t frames = decoded.pcm.size() / 2;
    // At least 20 s at 48000 Hz, 960000 frames.
    ASSERT_GE(frames, 48000u * 20);
    const std::string path =
        (std::filesystem::temp_directory_path() / ("vesk-stream-" + std::to_string(PlatThreadCurrentId()) + ".wav"))
            .string();
    // For 960000 frames this makes 937 + 40 = 977 blocks.
    const u32 blocks = u32(frames / 1024) + 40;
    const std::vector<i16> rendered = PlayThroughTheFrontEnd(path, blocks, "stream20_48k.mp3", 0.5f);
    std::filesystem::remove(path);
    ASSERT_GT(rendered.size(), frames * 2);
    const long at = AlignScaled(rendered, decoded.pcm, 0.5, 4096);
    ASSERT_GE(at, 0) << "the stream's start is not in the file";
    // Block by block (1152 frames, one MPEG frame): each block of the
    // decoder's output is where it belongs, so none repeated or skipped.
    constexpr size_t kFrame = 1152;
    size_t bad = 0;
    // Whole blocks only; a shorter rest at the end is not compared.
    for (size_t b = 0; (b + 1) * kFrame <= frames; ++b) {
        double diff = 0, level = 0;
        for (size_t i = b * kFrame * 2; i < (b + 1) * kFrame * 2; ++i) {
            diff += std::pow(rendered[size_t(at) * 2 + i] - 0.5 * decoded.pcm[i], 2);
            level += std::pow(0.5 * decoded.pcm[i], 2);
        }
        // The share of 1e-4 allows a difference of -40 dB. The fixed part, 1e3 for each of the
        // 1152 frames, keeps near-silent blocks from failing on rounding alone.
        if (diff > level * 1e-4 + 1e3 * kFrame)
            ++bad;
        // Names only the first bad block. The count stays at 1 through the good blocks after it,
        // so the difference has to be tested again here.
        if (bad == 1 && diff > level * 1e-4 + 1e3 * kFrame)
            ADD_FAILURE() << "block " << b << " differs";
    }
    EXPECT_EQ(bad, 0u);
}

}  // namespace
