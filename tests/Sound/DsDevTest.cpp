#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Log.h"
#include "Platform/PlatAudio.h"
#include "Platform/PlatDsound.h"
#include "Platform/PlatModule.h"
#include "Sound/DsDev.h"
#include "Sound/SndCategory.h"
#include "Sound/SndMain.h"
#include "Sound/SndThread.h"
#include "Sound/SndVoice.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Platform/AudioTestUtil.h"
#include "tests/Sound/Mp3TestUtil.h"
#include "tests/Sound/SndTestIo.h"

namespace {

using audiotest::ScopedEnv;

// Both lists are globals because Report and Listen are plain functions without a context argument.
// SetUp empties them, so a test sees its own entries, but within one test they keep growing.
std::vector<std::string> g_reports;
std::vector<std::u16string> g_log;

void Report(const char* section, const char* text) {
    g_reports.push_back(std::string(section) + "|" + text);
}

// Puts the level as one digit before the text, so a level 2 message reads "2 Sound failed to
// init". The expected lines in the tests carry that prefix, and a level above 9 would not give a
// digit.
void Listen(u32 level, const char16_t* text) {
    g_log.push_back(std::u16string(1, char16_t(u'0' + level)) + u" " + text);
}

// Compares whole lines, not parts, and looks at everything gathered since SetUp, so a hit doesn't
// prove that the latest call wrote the line.
bool Logged(const std::u16string& line) {
    for (const std::u16string& l : g_log) {
        if (l == line)
            return true;
    }
    return false;
}

// One channel of 16 bits makes 2 bytes a frame, and 44100 frames a second make the 88200 bytes a
// second. The figures depend on each other and must change together. The tests' usual 8820 bytes
// are therefore 4410 frames, a tenth of a second.
PlatWaveFormat Mono16() {
    return PlatWaveFormat{1, 1, 44100, 88200, 2, 16, 0};
}

// The device's opaque sound handle is the driver's buffer pointer itself, which lets the tests ask
// the driver directly what the device has set. The cast holds only for sounds made by this device.
PlatDsBuffer* Buf(SndDevSound* s) {
    return reinterpret_cast<PlatDsBuffer*>(s);
}

u32 Caps(SndDevSound* s) {
    // The structure's size has to be filled in before the call, as DirectSound requires of its
    // caps structures.
    PlatDsBufferCaps caps{sizeof(PlatDsBufferCaps), 0, 0, 0, 0};
    EXPECT_EQ(Buf(s)->GetCaps(&caps), kPlatOk);
    return caps.flags;
}

std::vector<i16> Tone(u32 frames, double freq, double amplitude) {
    std::vector<i16> t(frames);
    for (u32 n = 0; n < frames; ++n)
        t[n] = audiotest::Sine16(n, freq, 44100, amplitude);
    return t;
}

// Reads the stepped sink: interleaved 16-bit stereo.
std::vector<i16> Step(u32 frames) {
    std::vector<i16> out(size_t(frames) * 2);
    EXPECT_TRUE(PlatAudioStep(frames, out.data()));
    return out;
}

// Walks every second sample from the channel's offset, 0 for left and 1 for right. Dividing by
// 32768 puts full scale at 1.0, and an empty recording gives 0.0 instead of a division by zero.
double Rms(const std::vector<i16>& stereo, int channel) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = size_t(channel); i < stereo.size(); i += 2, ++n)
        sum += double(stereo[i]) * stereo[i];
    return n ? std::sqrt(sum / double(n)) / 32768.0 : 0.0;
}

// The environment variable is a member, so it is set while the fixture is constructed, ahead of
// SetUp and of any Init, and it outlasts TearDown's Shutdown. Tests may leave the device running,
// but release the sounds they made.
struct DsDevFixture : ::testing::Test {
    ScopedEnv sink{"TL_AUDIO", "stepped"};
    SndDevice* dev = DsDeviceGet();

    void SetUp() override {
        PlatDsTestReset();
        DsDeviceTestReset();
        // The report sink goes in after DsDeviceTestReset, an order that
        // EaxVersionsAndTheirRecords repeats when it resets in the middle of a test.
        DsDeviceSetReportSink(Report);
        g_reports.clear();
        g_log.clear();
        LogAddListener(Listen);
        SndSetWindow(reinterpret_cast<void*>(uintptr_t(PlatDsDesktopWindow())));
        // Mode 2 asks for software buffers, so a test that wants hardware ones has to change the
        // mode before it creates a sound.
        SndSetHardwareMode(2);
    }
    void TearDown() override {
        // Several tests have already shut the device down by themselves, so this can be the second
        // Shutdown in a row, or one after an Init that failed.
        dev->Shutdown();
        LogRemoveListener(Listen);
        SndSetWindow(nullptr);
        SndSetHardwareMode(2);
        DsDeviceSetReportSink(nullptr);
        DsDeviceTestReset();
        PlatDsTestReset();
    }
    SndDevSound* Sound(u32 flags, u32 bytes = 8820, const void* data = nullptr) {
        PlatWaveFormat f = Mono16();
        return dev->CreateSound(flags, &f, bytes, data);
    }
};

TEST_F(DsDevFixture, SoftwareOnlyStandInAndItsReport) {
    ASSERT_EQ(dev->Init(), 1u);
    EXPECT_EQ(dev->Hw2dChannels(), 0u);
    EXPECT_EQ(dev->Hw3dChannels(), 0u);
    EXPECT_EQ(dev->EaxLevel(), 0u);
    EXPECT_EQ(DsDeviceEaxInUse(), 0u);
    EXPECT_EQ(dev->SpeakerCode(), 0u);
    EXPECT_EQ(dev->HasFailed(), 0u);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0],
              "DirectSound Device Info|"
              "Description  = Stepped Audio\r\n"
              "Module       = tlmixer.sys\r\n"
              "Version (MS) = 0x00010000\r\n"
              "Version (LS) = 0x00000001\r\n"
              "Company      = Tl Sound Works\r\n"
              "3D channels  = 0\r\n"
              "2D channels  = 0\r\n"
              "EAX support  = None\r\n"
              "Device count = 1\r\n");
    EXPECT_STREQ(dev->DeviceName(), "Stepped Audio");
    EXPECT_STREQ(dev->VendorName(), "Tl Sound Works");

    // The report runs once per process; a restart keeps its names.
    dev->Shutdown();
    ASSERT_EQ(dev->Init(), 1u);
    // The count stays at one although Init ran twice. A test that needs a fresh report calls
    // DsDeviceTestReset first, as the EAX version test does before each start.
    EXPECT_EQ(g_reports.size(), 1u);
    EXPECT_STREQ(dev->DeviceName(), "Stepped Audio");
    EXPECT_STREQ(dev->VendorName(), "Tl Sound Works");
}

// A driver whose description is longer than the names hold.
const char kLongName[] = "A Sound Driver Description Of Sixty Characters, Or Close To";
// Follows DirectSound's enumeration protocol: the primary driver comes first with a null device
// id, then the real device, and a callback that returns zero ends the walk. Only the second entry
// carries the long name.
PlatResult LongEnumerate(PlatDsEnumProc proc, void* context) {
    if (proc(nullptr, "Primary Sound Driver", "", context))
        proc(&kPlatDsPlaybackDevice, kLongName, kPlatDsDriverModule, context);
    return kPlatOk;
}
// Stands in for dsound.dll's exports by name. Creation and GetDeviceID are the usual ones, so the
// description is all that differs from kPlainDriver, which the test registers again when it is
// done.
const PlatModuleExport kLongDriver[] = {
    {"DirectSoundCreate8", reinterpret_cast<void*>(&PlatDsCreate8)},
    {"DirectSoundEnumerateA", reinterpret_cast<void*>(&LongEnumerate)},
    {"GetDeviceID", reinterpret_cast<void*>(&PlatDsGetDeviceId)},
};
const PlatModuleExport kPlainDriver[] = {
    {"DirectSoundCreate8", reinterpret_cast<void*>(&PlatDsCreate8)},
    {"DirectSoundEnumerateA", reinterpret_cast<void*>(&PlatDsEnumerate)},
    {"GetDeviceID", reinterpret_cast<void*>(&PlatDsGetDeviceId)},
};

TEST_F(DsDevFixture, ALongDriverNameIsCutToFortySevenCharacters) {
    PlatModuleRegister("dsound.dll", kLongDriver, std::size(kLongDriver));
    ASSERT_EQ(dev->Init(), 1u);
    // The long description has 59 characters, and the stored name ends after the 47th, the comma
    // behind "Characters". The report checked below still shows the description in full, so the
    // cut belongs to the stored name alone.
    EXPECT_EQ(std::string(dev->DeviceName()), std::string(kLongName, 47));
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_NE(g_reports[0].find(std::string("Description  = ") + kLongName + "\r\n"),
              std::string::npos);
    dev->Shutdown();
    PlatModuleRegister("dsound.dll", kPlainDriver, std::size(kPlainDriver));
}

TEST_F(DsDevFixture, InitNeedsTheGameWindow) {
    // Takes back the window that SetUp gave. Init then gives up before the device report is made,
    // which the empty list shows.
    SndSetWindow(nullptr);
    EXPECT_EQ(dev->Init(), 0u);
    EXPECT_TRUE(g_reports.empty());
    EXPECT_STREQ(DsDeviceFailure(), "no game window");
}

// A sink that cannot open fails the device's creation; the front end turns
// sound off and the terminal tells why.
TEST_F(DsDevFixture, NoPlaybackDeviceTurnsSoundOffAndSaysWhy) {
    ScopedEnv bad("TL_AUDIO", "wav:/nonexistent-folder/below/out.wav");
    // The empty callback swallows the sink's own messages. The stderr comparison below is for the
    // complete text, so one extra line there would fail it. Passing null at the end removes the
    // callback again.
    PlatAudioSetLog([](const char*) {});
    EXPECT_EQ(dev->Init(), 0u);
    EXPECT_STREQ(DsDeviceFailure(), "DirectSoundCreate8 failed (0x88780078: no sound driver)");
    EXPECT_TRUE(Logged(u"2 DirectSound: DirectSoundCreate8 failed (0x88780078: no sound driver)"));
    dev->Shutdown();  // as the front end does after a failed start

    // DirectSound is chosen by name so that the front end's message is about this device. The
    // choice is global and goes back to automatic afterwards.
    SndSetDeviceChoice(SND_DEVICE_DSOUND);
    testing::internal::CaptureStderr();
    SndInitialize(1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tolvanir: sound is off: DirectSound did not start: DirectSoundCreate8 failed "
              "(0x88780078: no sound driver).\n");
    EXPECT_TRUE(SndIsOff());
    EXPECT_TRUE(Logged(u"2 Sound failed to init"));
    SndSetDeviceChoice(SND_DEVICE_AUTO);
    PlatAudioSetLog(nullptr);

    // With the sink back, the device starts and the reason is gone.
    ScopedEnv good("TL_AUDIO", "stepped");
    EXPECT_EQ(dev->Init(), 1u);
    EXPECT_STREQ(DsDeviceFailure(), "");
}

// The table lists just the flags that vary. Volume control and global focus are added to each
// expectation in the loop, and the comparison is for equality, so a surplus flag fails as well as
// a missing one.
TEST_F(DsDevFixture, CreationFlagsFollowModeAndQuality) {
    ASSERT_EQ(dev->Init(), 1u);
    struct Case {
        u32 flags, mode;
        u32 want;
    } const cases[] = {
        {0, 2, kPlatDsbSoftware},
        {SND_DEV_FLAG_PAN, 2, kPlatDsbSoftware | kPlatDsbCtrlPan},
        {SND_DEV_FLAG_FREQUENCY | SND_DEV_FLAG_PAN, 2,
         kPlatDsbSoftware | kPlatDsbCtrlFrequency | kPlatDsbCtrlPan},
        // 3D drops pan, with the listener of the primary buffer.
        {SND_DEV_FLAG_3D | SND_DEV_FLAG_PAN, 2,
         kPlatDsbSoftware | kPlatDsbCtrl3d | kPlatDsbMuteAtMaxDistance},
        {SND_DEV_FLAG_EXACT_CURSOR, 1, kPlatDsbSoftware | kPlatDsbExactPosition},
    };
    for (const Case& c : cases) {
        SndSetHardwareMode(c.mode);
        SndDevSound* s = Sound(c.flags);
        ASSERT_NE(s, nullptr) << c.flags;
        EXPECT_EQ(Caps(s), c.want | kPlatDsbCtrlVolume | kPlatDsbGlobalFocus) << std::hex << c.flags;
        dev->Release(s);
    }
    // No hardware buffers: a hardware request fails and is logged.
    SndSetHardwareMode(0);
    // Mode 1 accepted the same exact-cursor request above by falling back to a software buffer.
    // Mode 0 does not fall back, so on a card without hardware buffers the answer is null.
    EXPECT_EQ(Sound(SND_DEV_FLAG_EXACT_CURSOR), nullptr);
    EXPECT_TRUE(Logged(u"2 DsDevice::CreateSound() failed 0x88780032"));
    EXPECT_EQ(dev->DuplicateCount(), 0u);
}

TEST_F(DsDevFixture, VolumeFloorEndLoopAndTheLostBuffer) {
    ASSERT_EQ(dev->Init(), 1u);
    std::vector<i16> tone = Tone(4410, 1000, 0.5);
    SndDevSound* s = Sound(SND_DEV_FLAG_PAN, 8820, tone.data());
    ASSERT_NE(s, nullptr);
    dev->SetVolume(s, -12000);
    i32 mb = 0;
    ASSERT_EQ(Buf(s)->GetVolume(&mb), kPlatOk);
    // Volumes are in hundredths of a decibel: the -120 dB asked for is held at DirectSound's
    // minimum of -100 dB.
    EXPECT_EQ(mb, -10000);

    SndPlayRequest r;
    r.flags = SND_DEV_FLAG_PAN | SND_FLAG_LOOP;
    Step(1);
    dev->Play(&r, nullptr, s);
    // Counted at the buffer's own rate, 6000 frames are one pass of 4410 and 1590 of the next.
    // After EndLoop, 1000 more reach 2590, still inside the pass, and the next 2000 would reach
    // 4590, past the end, so the sound has stopped.
    Step(6000);  // past the end: it loops
    EXPECT_EQ(dev->IsPlaying(s), 1u);
    dev->EndLoop(s);
    Step(1000);
    EXPECT_EQ(dev->IsPlaying(s), 1u);  // finishing the pass
    Step(2000);
    EXPECT_EQ(dev->IsPlaying(s), 0u);

    // A lost buffer is restored once for a lock.
    PlatDsTestLoseBuffers();
    // A lock can answer with two regions when the range wraps round the end of the buffer, so both
    // pointers and both lengths are handed back to Unlock.
    void *p1, *p2;
    u32 n1, n2;
    ASSERT_EQ(dev->Lock(s, 0, 100, &p1, &n1, &p2, &n2), 1u);
    dev->Unlock(s, p1, n1, p2, n2);
    dev->Release(s);
}

TEST_F(DsDevFixture, VolumeAndPanReachTheWavSink) {
    audiotest::TempDir dir;
    const std::string path = dir.Path("tone.wav"), trimmed = dir.Path("trimmed.wav");
    {
        ScopedEnv wav("TL_AUDIO", ("wav:" + path).c_str());
        ASSERT_EQ(dev->Init(), 1u);
        std::vector<i16> tone = Tone(44100, 1000, 0.5);
        SndDevSound* s = Sound(SND_DEV_FLAG_PAN, 88200, tone.data());
        ASSERT_NE(s, nullptr);
        SndPlayRequest r;
        r.flags = SND_DEV_FLAG_PAN | SND_FLAG_LOOP;
        r.volumeMb = -600;
        // The pan becomes 0.1 of DirectSound's 10000 steps, that is 1000 or 10 dB, taken off the
        // left channel. With the volume of -6 dB, the left comes out at -16 dB and the right at -6
        // dB.
        r.pan = 0.1f;
        dev->Play(&r, nullptr, s);
        // This sink isn't stepped, so real time has to pass while the looping one-second tone
        // plays.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Buf(s)->Stop();
        dev->Release(s);
        // The device is shut down before the file is read, so the sink has finished with it.
        dev->Shutdown();
    }
    std::vector<u8> data = audiotest::WavData(audiotest::ReadFile(path));
    // A stereo 16-bit frame is 4 bytes. Silent frames are trimmed at both ends because they would
    // pull the RMS below the tone's true level. What is left must be longer than 4410 frames, a
    // tenth of a second.
    size_t begin = 0, end = data.size() / 4;
    auto silent = [&](size_t frame) {
        return std::all_of(data.begin() + long(frame * 4), data.begin() + long(frame * 4 + 4),
                           [](u8 v) { return v == 0; });
    };
    while (begin < end && silent(begin))
        ++begin;
    while (end > begin && silent(end - 1))
        --end;
    ASSERT_GT(end - begin, 4410u);
    audiotest::RunCommand("sox '" + path + "' '" + trimmed + "' trim " + std::to_string(begin) +
                          "s " + std::to_string(end - begin) + "s 2>&1");
    auto db = [&](int channel) {
        std::string text = audiotest::RunCommand("sox '" + trimmed + "' -n remix " +
                                                 std::to_string(channel) + " stat 2>&1");
        size_t at = text.find("RMS     amplitude:");
        EXPECT_NE(at, std::string::npos) << text;
        // The label searched for is 18 characters long, so the number is read from just behind it,
        // and strtod skips the blanks in between. The level is then taken against a sine of
        // amplitude 0.5, whose RMS is 0.5 / sqrt(2), about 0.354, so an unchanged tone would give
        // 0 dB.
        double rms = at == std::string::npos ? 0.0 : std::strtod(text.c_str() + at + 18, nullptr);
        return 20 * std::log10(rms / (0.5 / std::sqrt(2.0)));
    };
    EXPECT_NEAR(db(1), -16.0, 0.1);  // -6 dB volume, pan 1000 toward the right
    EXPECT_NEAR(db(2), -6.0, 0.1);
}

TEST_F(DsDevFixture, DuplicatesByHardwareMode) {
    // A card without hardware buffers.
    ASSERT_EQ(dev->Init(), 1u);
    SndDevSound* src = Sound(0);
    ASSERT_NE(src, nullptr);
    SndSetHardwareMode(0);
    // Without hardware buffers mode 0 refuses to duplicate, while modes 1 and 2 answer with a
    // software copy.
    EXPECT_EQ(dev->DuplicateSound(src), nullptr);
    for (u32 mode : {1u, 2u}) {
        SndSetHardwareMode(mode);
        SndDevSound* dup = dev->DuplicateSound(src);
        ASSERT_NE(dup, nullptr) << mode;
        EXPECT_EQ(Caps(dup) & kPlatDsbHardware, 0u);
        dev->Release(dup);
    }
    dev->Release(src);
    dev->Shutdown();

    // A card with hardware buffers: copies up to the cap.
    PlatDsTestSetHardware(32, false);
    ASSERT_EQ(dev->Init(), 1u);
    EXPECT_EQ(dev->Hw2dChannels(), 32u);
    EXPECT_EQ(dev->Hw3dChannels(), 32u);
    SndSetHardwareMode(0);
    std::vector<i16> tone = Tone(4410, 500, 0.25);
    SndDevSound* hw = Sound(SND_DEV_FLAG_EXACT_CURSOR, 8820, tone.data());
    ASSERT_NE(hw, nullptr);
    EXPECT_NE(Caps(hw) & kPlatDsbHardware, 0u);
    // The count covers hardware buffers, the original included: one after this creation, two after
    // the copy, none once both are released. A cap of 1 is thus already used up by the original,
    // and a cap of 2 leaves room for a single copy.
    EXPECT_EQ(dev->DuplicateCount(), 1u);
    dev->SetMaxHwVoices(1);
    EXPECT_EQ(dev->DuplicateSound(hw), nullptr);  // at the cap, mode 0: nothing
    EXPECT_EQ(dev->DuplicateCount(), 1u);
    dev->SetMaxHwVoices(2);
    SndDevSound* copy = dev->DuplicateSound(hw);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(Caps(copy) & kPlatDsbHardware, 0u);
    EXPECT_EQ(dev->DuplicateCount(), 2u);
    void *p1, *p2;
    u32 n1, n2;
    ASSERT_EQ(dev->Lock(copy, 0, 8820, &p1, &n1, &p2, &n2), 1u);
    EXPECT_EQ(std::memcmp(p1, tone.data(), 8820), 0);  // the data was copied
    dev->Unlock(copy, p1, n1, p2, n2);
    dev->Release(copy);
    dev->Release(hw);
    EXPECT_EQ(dev->DuplicateCount(), 0u);
}

// Words of a recorded property write.
template <class T>
T Word(const PlatDsPropertyWrite& w, u32 index) {
    T v;
    // The index counts 4-byte words, so T must be 4 bytes wide. Copying the bytes avoids reading a
    // float or integer through a misaligned pointer. There is no range check here, which is why
    // the tests assert the record's size first.
    std::memcpy(&v, w.bytes.data() + index * 4, 4);
    return v;
}

TEST_F(DsDevFixture, EaxVersionsAndTheirRecords) {
    PlatDsTestSetHardware(32, true);
    SndListenerEnv env = *SndEaxDefaultPreset();
    env.room = -1234;
    env.roomLf = -55;
    env.decayTime = 2.5f;
    env.reflectionsPan[1] = 0.25f;
    env.reverbPan[2] = -0.5f;
    env.diffusion = 0.75f;
    env.airAbsorptionHf = -7.0f;
    env.roomRolloff = 0.5f;

    // The detected level follows the allowed maximum, but the level in use stops at 3, so a
    // maximum of 5 reports "EAX 5" and writes EAX 3 records. A maximum of 1 leaves EAX off.
    struct Case {
        u32 maxEax, detected, inUse;
        const char* reportName;
    } const cases[] = {{5, 5, 3, "EAX 5"}, {4, 4, 3, "EAX 4"}, {3, 3, 3, "EAX 3"},
                       {2, 2, 2, "EAX 2"}, {1, 0, 0, "None"}};
    for (const Case& c : cases) {
        DsDeviceTestReset();
        DsDeviceSetReportSink(Report);
        g_reports.clear();
        dev->SetMaxEaxVersion(c.maxEax);
        ASSERT_EQ(dev->Init(), 1u);
        EXPECT_EQ(dev->EaxLevel(), c.detected);
        EXPECT_EQ(DsDeviceEaxInUse(), c.inUse);
        ASSERT_EQ(g_reports.size(), 1u);
        EXPECT_NE(g_reports[0].find(std::string("EAX support  = ") + c.reportName + "\r\n"),
                  std::string::npos);
        // Starting the device may leave writes of its own, so the test counts from here: one more
        // record with EAX in use, none without.
        size_t before = PlatDsTestPropertyWrites().size();
        dev->SetEnvironment(&env);
        std::vector<PlatDsPropertyWrite> writes = PlatDsTestPropertyWrites();
        ASSERT_EQ(writes.size(), before + (c.inUse ? 1 : 0));
        if (c.inUse == 3) {
            const PlatDsPropertyWrite& w = writes.back();
            EXPECT_TRUE(w.set == kPlatEax3Listener);
            EXPECT_EQ(w.id, 1u);
            // 112 bytes are 28 words, with each pan vector taking three. The reflections pan
            // starts at word 11, so its element 1 is word 12, and the reverb pan starts at word
            // 16, so its element 2 is word 18.
            ASSERT_EQ(w.bytes.size(), 112u);
            EXPECT_EQ(Word<u32>(w, 0), 0u);
            EXPECT_EQ(Word<float>(w, 1), 7.5f);
            EXPECT_EQ(Word<float>(w, 2), 0.75f);
            EXPECT_EQ(Word<i32>(w, 3), -1234);
            EXPECT_EQ(Word<i32>(w, 4), -100);
            EXPECT_EQ(Word<i32>(w, 5), -55);
            EXPECT_EQ(Word<float>(w, 6), 2.5f);
            EXPECT_EQ(Word<i32>(w, 9), -2602);
            EXPECT_EQ(Word<float>(w, 12), 0.25f);
            EXPECT_EQ(Word<i32>(w, 14), 200);
            EXPECT_EQ(Word<float>(w, 16), 1.0f);
            EXPECT_EQ(Word<float>(w, 18), -0.5f);
            EXPECT_EQ(Word<float>(w, 23), -7.0f);
            EXPECT_EQ(Word<float>(w, 24), 5000.0f);
            EXPECT_EQ(Word<float>(w, 25), 250.0f);
            EXPECT_EQ(Word<float>(w, 26), 0.5f);
            EXPECT_EQ(Word<u32>(w, 27), 0x20u);
        } else if (c.inUse == 2) {
            const PlatDsPropertyWrite& w = writes.back();
            EXPECT_TRUE(w.set == kPlatEax2Listener);
            EXPECT_EQ(w.id, 1u);
            ASSERT_EQ(w.bytes.size(), 56u);
            // The EAX 2 record has 14 words in another order, with the room level first and the
            // environment at word 9. The zeros in float positions are fillers: the loop reads just
            // the integer words 0, 1, 5, 7 and 13, and the floats are checked one by one below.
            const u32 want[14] = {u32(-1234), u32(-100), 0, 0, 0, u32(-2602), 0, 200, 0, 0, 0,
                                  0, 0, 0x20};
            for (u32 i : {0u, 1u, 5u, 7u, 13u})
                EXPECT_EQ(Word<u32>(w, i), want[i]) << i;
            EXPECT_EQ(Word<float>(w, 2), 0.5f);
            EXPECT_EQ(Word<float>(w, 3), 2.5f);
            EXPECT_EQ(Word<u32>(w, 9), 0u);
            EXPECT_EQ(Word<float>(w, 10), 7.5f);
            EXPECT_EQ(Word<float>(w, 11), 0.75f);
            EXPECT_EQ(Word<float>(w, 12), -7.0f);
        }
        dev->Shutdown();
    }
}

TEST_F(DsDevFixture, VoiceEnvironmentOnHardware3dBuffers) {
    PlatDsTestSetHardware(32, true);
    dev->SetMaxEaxVersion(3);
    ASSERT_EQ(dev->Init(), 1u);
    SndSetHardwareMode(0);
    SndVoiceEnv env;
    SndVoiceEnvDefault(&env);
    env.room = -321;
    env.occlusion = -1500;
    env.exclusion = -200;
    SndDevSound* soft = nullptr;
    {
        // Mode 2 is set for this one creation to get a 3D buffer in software, beside the hardware
        // one made in mode 0. Only the hardware buffer may produce a property write.
        SndSetHardwareMode(2);
        soft = Sound(SND_DEV_FLAG_3D);
        SndSetHardwareMode(0);
    }
    SndDevSound* hw3d = Sound(SND_DEV_FLAG_3D | SND_DEV_FLAG_EXACT_CURSOR);
    ASSERT_NE(soft, nullptr);
    ASSERT_NE(hw3d, nullptr);
    size_t before = PlatDsTestPropertyWrites().size();
    dev->SetVoiceEnvironment(soft, &env);   // software: nothing
    dev->SetVoiceEnvironment(nullptr, &env);
    EXPECT_EQ(PlatDsTestPropertyWrites().size(), before);
    dev->SetVoiceEnvironment(hw3d, &env);
    std::vector<PlatDsPropertyWrite> writes = PlatDsTestPropertyWrites();
    ASSERT_EQ(writes.size(), before + 1);
    const PlatDsPropertyWrite& w = writes.back();
    EXPECT_TRUE(w.set == kPlatEax3Buffer);
    EXPECT_EQ(w.id, 1u);
    // 72 bytes are 18 words. The three values set above land in words 2, 6 and 10, and the other
    // words checked come from SndVoiceEnvDefault.
    ASSERT_EQ(w.bytes.size(), 72u);
    EXPECT_EQ(Word<i32>(w, 2), -321);
    EXPECT_EQ(Word<i32>(w, 6), -1500);
    EXPECT_EQ(Word<float>(w, 8), 1.5f);
    EXPECT_EQ(Word<float>(w, 9), 1.0f);
    EXPECT_EQ(Word<i32>(w, 10), -200);
    EXPECT_EQ(Word<float>(w, 16), 1.0f);
    EXPECT_EQ(Word<u32>(w, 17), 7u);
    dev->Release(soft);
    dev->Release(hw3d);
}

TEST_F(DsDevFixture, AFailedListenerWriteTurnsEaxOffUntilTheNextInit) {
    PlatDsTestSetHardware(32, true);
    ASSERT_EQ(dev->Init(), 1u);
    ASSERT_EQ(DsDeviceEaxInUse(), 3u);
    // A planted fault stays until it is set back to kPlatOk. The second SetEnvironment therefore
    // meets a working driver, and its missing write shows that the device itself has stopped using
    // EAX.
    PlatDsTestSetFault(PlatDsCall::PropertySet, kPlatFail);
    dev->SetEnvironment(SndEaxDefaultPreset());
    EXPECT_EQ(DsDeviceEaxInUse(), 0u);
    PlatDsTestSetFault(PlatDsCall::PropertySet, kPlatOk);
    size_t before = PlatDsTestPropertyWrites().size();
    dev->SetEnvironment(SndEaxDefaultPreset());
    EXPECT_EQ(PlatDsTestPropertyWrites().size(), before);
    EXPECT_EQ(dev->EaxLevel(), 5u);  // detected stays
    dev->Shutdown();
    ASSERT_EQ(dev->Init(), 1u);
    EXPECT_EQ(DsDeviceEaxInUse(), 3u);
}

TEST_F(DsDevFixture, NoDriverAndRaisedCommitsSetFailed) {
    ASSERT_EQ(dev->Init(), 1u);
    SndDevSound* s = Sound(0);
    ASSERT_NE(s, nullptr);
    SndPlayRequest r;
    struct Case {
        PlatDsCall call;
        bool viaPlay;
    } const cases[] = {{PlatDsCall::Play, true}, {PlatDsCall::Status, false}};
    // A missing driver sets the failed flag whether it shows up in Play or in a status query.
    // Reset3dFailure clears the flag for the next case, despite its name for 2D sounds too.
    for (const Case& c : cases) {
        PlatDsTestSetFault(c.call, kPlatDsNoDriver);
        if (c.viaPlay)
            dev->Play(&r, nullptr, s);
        else
            EXPECT_EQ(dev->IsPlaying(s), 0u);
        EXPECT_EQ(dev->HasFailed(), 1u);
        PlatDsTestSetFault(c.call, kPlatOk);
        dev->Reset3dFailure();
        EXPECT_EQ(dev->HasFailed(), 0u);
    }
    dev->Release(s);

    // Creation and duplication answer null; only the missing driver fails.
    for (PlatResult fault : {kPlatInvalidArg, kPlatDsNoDriver}) {
        PlatDsTestSetFault(PlatDsCall::CreateBuffer, fault);
        EXPECT_EQ(Sound(0), nullptr);
        EXPECT_EQ(dev->HasFailed(), fault == kPlatDsNoDriver ? 1u : 0u);
        PlatDsTestSetFault(PlatDsCall::CreateBuffer, kPlatOk);
        dev->Reset3dFailure();
        SndDevSound* src = Sound(0);
        ASSERT_NE(src, nullptr);
        PlatDsTestSetFault(PlatDsCall::Duplicate, fault);
        EXPECT_EQ(dev->DuplicateSound(src), nullptr);
        EXPECT_EQ(dev->HasFailed(), fault == kPlatDsNoDriver ? 1u : 0u);
        PlatDsTestSetFault(PlatDsCall::Duplicate, kPlatOk);
        dev->Reset3dFailure();
        dev->Release(src);
    }

    // The last argument makes the commit raise instead of returning a code. The first raise is
    // counted and logged but forgiven, and the second sets the failed flag.
    PlatDsTestSetFault(PlatDsCall::Commit, kPlatOk, true);
    const SndVec3 at{1, 2, 3}, fwd{0, 1, 0};
    dev->UpdateListener(&at, &fwd);
    EXPECT_EQ(DsDeviceCommitFailures(), 1u);
    EXPECT_EQ(dev->HasFailed(), 0u);
    EXPECT_TRUE(Logged(u"2 DirectSound initialization exception caught"));
    dev->UpdateListener(&at, &fwd);
    EXPECT_EQ(dev->HasFailed(), 1u);
    EXPECT_TRUE(Logged(
        u"2 DsDevice::UpdateListener(): Unhandled exception in CommitDeferredSettings()."));
    PlatDsTestSetFault(PlatDsCall::Commit, kPlatOk);
}

TEST_F(DsDevFixture, ThreeDDistancesFromTheRequestOrTheDefaultScale) {
    ASSERT_EQ(dev->Init(), 1u);
    // The second and third values are multiplied by a scale, and the fourth is the default scale.
    // Without SND_FLAG_OWN_SCALE the request's 7 is ignored: 0.25 * 100 = 25 and 20 * 100 = 2000.
    // With the flag, a scale of 2 gives 0.5 and 40.
    dev->Set3dSettings(1.0f, 0.25f, 20.0f, 100.0f);
    SndDevSound* s = Sound(SND_DEV_FLAG_3D);
    ASSERT_NE(s, nullptr);
    void* out = nullptr;
    ASSERT_EQ(Buf(s)->QueryInterface(kPlatIidDs3dBuffer, &out), kPlatOk);
    auto* b3 = static_cast<PlatDs3dBuffer*>(out);
    struct Case {
        u32 flags;
        float scale, minDistance, maxDistance;
    } const cases[] = {
        {SND_DEV_FLAG_3D, 7.0f, 25.0f, 2000.0f},  // the default scale
        {SND_DEV_FLAG_3D | SND_FLAG_OWN_SCALE, 2.0f, 0.5f, 40.0f},
    };
    for (const Case& c : cases) {
        SndPlayRequest r;
        r.flags = c.flags;
        r.distanceScale = c.scale;
        r.position = {3, 4, 5};
        dev->Play(&r, nullptr, s);
        const SndVec3 at{0, 0, 0}, fwd{0, 1, 0};
        // The values are read back after the listener update, because that is where deferred 3D
        // settings are committed.
        dev->UpdateListener(&at, &fwd);
        float minD = 0, maxD = 0;
        PlatDsVector pos{};
        ASSERT_EQ(b3->GetMinDistance(&minD), kPlatOk);
        ASSERT_EQ(b3->GetMaxDistance(&maxD), kPlatOk);
        ASSERT_EQ(b3->GetPosition(&pos), kPlatOk);
        EXPECT_FLOAT_EQ(minD, c.minDistance) << c.flags;
        EXPECT_FLOAT_EQ(maxD, c.maxDistance) << c.flags;
        EXPECT_EQ(pos.x, 3.0f);
        EXPECT_EQ(pos.z, 5.0f);
    }
    // QueryInterface added a reference of its own, which has to be given back besides the
    // device's.
    b3->Release();
    dev->Release(s);
}

TEST_F(DsDevFixture, SpeakerCodesAndForcedStereo) {
    struct Case {
        u32 config, code;
    } const cases[] = {{kPlatDsSpeakerQuad, 1},     {kPlatDsSpeakerStereo, 0},
                       {kPlatDsSpeakerSurround, 2}, {kPlatDsSpeaker51, 3},
                       {kPlatDsSpeaker71, 4},       {kPlatDsSpeakerMono, 0}};
    for (const Case& c : cases) {
        // A second driver object serves to set the speaker layout before Init and to read it
        // afterwards, so the layout is shared between driver objects. Init notes the code first
        // and then forces stereo, hence a code of 3 for 5.1 although the driver ends in stereo.
        PlatDsDevice* ds = nullptr;
        ASSERT_EQ(PlatDsCreate8(nullptr, &ds, nullptr), kPlatOk);
        ASSERT_EQ(ds->SetSpeakerConfig(c.config), kPlatOk);
        dev->SetForceStereo(1);
        ASSERT_EQ(dev->Init(), 1u);
        EXPECT_EQ(dev->SpeakerCode(), c.code) << c.config;
        u32 now = 0;
        ASSERT_EQ(ds->GetSpeakerConfig(&now), kPlatOk);
        EXPECT_EQ(now, kPlatDsSpeakerStereo);  // forced after it was read
        dev->Shutdown();
        ds->Release();
    }
}

// Through the front end: a sound of the archive is heard in the sink, a lost
// driver turns sound off, and shut-down lets go of every buffer.
TEST_F(DsDevFixture, TheFrontEndPlaysThroughTheDevice) {
    SndTestIoInit();
    FakeFileLayer layer;
    FileSetLayer(&layer);
    HArchive archive = ArchiveOpen(u"/data/archive.dat", FILE_READ, nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    ArchiveSetDefault(archive);
    std::vector<u8> mp3 = Mp3LoadFixture("square.mp3");
    FakeFileLayer::Archive(FileGetVolume(archive))->streams[{0x2345, 0}] =
        std::string(mp3.begin(), mp3.end());
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(0x2345, name);

    // With manual decoding the test runs the decoder passes itself, between updates and steps, so
    // the outcome does not hang on a thread's timing.
    SndDecodeSetManual(true);
    SndSetDeviceChoice(SND_DEVICE_DSOUND);
    SndInitialize(1);
    ASSERT_EQ(SndGetDevice(), dev);
    EXPECT_STREQ(SndGetDevice()->DeviceName(), "Stepped Audio");
    SndUpdate();
    EXPECT_LT(Rms(Step(2205), 0), 1e-6);
    HSound h = SndPlay(name, SND_CAT_EFFECT);
    double heard = 0;
    // Decoded sound needs some passes to reach the sink. Each round steps 441 frames, 10 ms at
    // 44100, so the loop allows two seconds, keeps the loudest round and ends as soon as it passes
    // the threshold.
    for (int i = 0; i < 200 && heard < 0.05; ++i) {
        SndUpdate();
        SndDecodeRunPass();
        heard = std::max(heard, Rms(Step(441), 0));
    }
    EXPECT_GT(heard, 0.05);
    EXPECT_EQ(SndSoundIsActive(h), 1u);
    HandleClose(h);

    // The driver goes away: the next update turns sound off.
    PlatDsTestSetFault(PlatDsCall::Status, kPlatDsNoDriver);
    HSound h2 = SndPlay(name, SND_CAT_EFFECT);
    for (int i = 0; i < 50 && !SndIsOff(); ++i) {
        SndUpdate();
        SndDecodeRunPass();
    }
    EXPECT_TRUE(SndIsOff());
    EXPECT_TRUE(Logged(u"2 A serious sound error occurred, turning off sound."));
    HandleClose(h2);
    PlatDsTestSetFault(PlatDsCall::Status, kPlatOk);
    // Every buffer went with the device: the sink closed with its last one.
    EXPECT_FALSE(PlatAudioStep(1, nullptr));

    SndSetDeviceChoice(SND_DEVICE_AUTO);
    SndDecodeSetManual(false);
    // The default is cleared before the archive's handle is closed, and the fake file layer is
    // taken out last, since the archive was opened through it and the layer is a local of this
    // test.
    ArchiveSetDefault(nullptr);
    HandleClose(archive);
    FileSetLayer(nullptr);
}

}  // namespace
