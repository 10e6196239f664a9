/*
 * Checks the DirectSound output over the platform's own DirectSound functions, with audio set to
 * "stepped" so that a test moves the frames itself with PlatAudioStep. A Rig resets the
 * DirectSound test state, builds a system and initialises the output by hand; tests that set
 * hardware or faults for init build it with false and call Init afterwards, as the constructor's
 * reset would undo earlier settings. The test that swaps the dsound.dll table puts it back. The
 * last test uses the public calls and compares the heard tone with a WAV render.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Platform/PlatAudio.h"
#include "Platform/PlatDsound.h"
#include "Platform/PlatExec.h"
#include "Platform/PlatModule.h"
#include "Platform/PlatThread.h"
#include "Sound/Engine/src/SndLibApi.h"
#include "Sound/Engine/src/SndLibChannel.h"
#include "Sound/Engine/src/SndLibChannelPool.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibSoundCreate.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibOutputDsound.h"
#include "tests/ScopedEnv.h"
#include "tests/Sound/Engine/win32/SndLibHeardKit.h"

using testenv::ScopedEnv;

namespace dstest {

constexpr uint32_t kBlock = 1024;

// The platform's own table, put back after a test replaced it.
const PlatModuleExport kPlatformDsound[] = {
    {"DirectSoundCreate8", reinterpret_cast<void*>(&PlatDsCreate8)},
    {"DirectSoundCreate", reinterpret_cast<void*>(&PlatDsCreate)},
    {"DirectSoundEnumerateA", reinterpret_cast<void*>(&PlatDsEnumerate)},
    {"DirectSoundCaptureCreate8", reinterpret_cast<void*>(&PlatDsCaptureCreate8)},
    {"DirectSoundCaptureCreate", reinterpret_cast<void*>(&PlatDsCaptureCreate)},
    {"DirectSoundCaptureEnumerateA", reinterpret_cast<void*>(&PlatDsCaptureEnumerate)},
    {"GetDeviceID", reinterpret_cast<void*>(&PlatDsGetDeviceId)},
};

// A system whose output is the device output, initialised by hand.
struct Rig {
    // Members are set up before the constructor's body and taken down after the destructor's, so
    // both variables hold from before the system is created until after it is released.
    ScopedEnv sink{"TL_AUDIO", "stepped"};
    ScopedEnv source{"TL_AUDIO_CAPTURE", "stepped"};
    SndLibSystem* s = nullptr;
    SndLibOutput* o = nullptr;
    int32_t rate = 44100;
    SndLibResult init = -1;
    bool started = false;

    explicit Rig(bool doInit = true, uint32_t flags = 0) {
        PlatDsTestReset();
        s = SndLibSystem::Create();
        EXPECT_EQ(s->SetDspBufferSize(kBlock, 4), kSndLibOk);
        EXPECT_EQ(s->SetOutput(kSndLibOutputDirectSound), kSndLibOk);
        s->m_softwareRate = 44100;
        o = s->m_output;
        if (doInit)
            Init(flags);
    }
    void Init(uint32_t flags = 0) {
        uint32_t format = kSndLibFormatPcm16;
        init = SndLibOutputInit(o, 0, flags, &rate, 2, &format, kBlock, 4, nullptr);
    }
    // Stop is called just for a ring that StartByHand started, since a stop without a running ring
    // is an error. The last reset keeps a fault or hardware setting from reaching the next test.
    ~Rig() {
        if (started)
            o->m_description.stop(&o->m_state);
        s->m_outputInitialised = false;
        s->Release();
        PlatDsTestReset();
    }
    SndLibOutputState* St() { return &o->m_state; }
    SndLibDsState* F() { return SndLibDsStateOf(o); }
    const SndLibOutputDescription& D() { return o->m_description; }
    // Starts the ring, then takes the mixer thread away.
    void StartByHand() {
        ASSERT_EQ(D().start(St()), kSndLibOk);
        started = true;
        static_cast<SndLibOutputPolled*>(o)->StopMixer();
    }
    // Makes a sample through the description, with the length in frames. The caller owns what
    // comes back and gives it up with Release(true); a null in *out means there is nothing to
    // release.
    SndLibResult Sample(uint32_t mode, uint32_t format, int32_t channels, SndLibDirectSoundSample** out,
                        uint32_t frames = 1000) {
        SndLibSampleDescription d{format, channels, frames};
        void* made = nullptr;
        const SndLibResult r = D().createSample(St(), mode, &d, &made);
        *out = static_cast<SndLibDirectSoundSample*>(made);
        return r;
    }
};

// Records into memory, as the record sound would.
struct MemorySound final : SndLibRecordSound {
    std::vector<uint8_t> data;
    // Takes a byte range without wrapping, so the second part is empty on success and a range past
    // the end is refused. The sum is done in 64 bits because two large 32-bit values could wrap
    // and pass. With 44100 bytes, offset 44000 and length 200 fails.
    SndLibResult Lock(uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1, uint32_t* l2) override {
        if (uint64_t(offset) + length > data.size())
            return kSndLibErrInvalidParam;
        *p1 = data.data() + offset;
        *l1 = length;
        *p2 = nullptr;
        *l2 = 0;
        return kSndLibOk;
    }
    SndLibResult Unlock(void*, void*, uint32_t, uint32_t) override { return kSndLibOk; }
};

std::string TempPath(const char* stem) {
    return (std::filesystem::temp_directory_path() /
            (std::string(stem) + "-" + std::to_string(PlatThreadCurrentId()) + ".wav"))
        .string();
}

// Writes a 44-byte header and the interleaved 16-bit samples. The RIFF size leaves out its own
// first 8 bytes, hence 36 plus the data: 22050 mono samples are 44100 data bytes and a RIFF size
// of 44136. Header numbers are put together low byte first, while the samples are copied as they
// lie in memory, which fits a little-endian machine.
void PutWav(const std::string& path, const std::vector<int16_t>& samples, uint16_t channels, uint32_t rate) {
    const uint32_t data = uint32_t(samples.size() * 2);
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](uint32_t v) { return std::string{char(v), char(v >> 8)}; };
    std::ofstream f(path, std::ios::binary);
    f << "RIFF" << u32(36 + data) << "WAVEfmt " << u32(16) << u16(1) << u16(channels) << u32(rate)
      << u32(rate * 2u * channels) << u16(2u * channels) << u16(16) << "data" << u32(data);
    f.write(reinterpret_cast<const char*>(samples.data()), data);
}

// A device list of our own: the primary pseudo-device, then `extra`.
const char* g_extraName = nullptr;
// The null id marks the primary entry. As in the real enumeration, a callback that returns false
// ends the list, and with g_extraName null the primary is the sole entry.
PlatResult ListOwn(PlatDsEnumProc proc, void* context) {
    if (proc(nullptr, "Primary Sound Driver", "", context) && g_extraName)
        proc(&kPlatDsPlaybackDevice, g_extraName, kPlatDsDriverModule, context);
    return kPlatOk;
}
const PlatModuleExport kOwnList[] = {
    {"DirectSoundCreate8", reinterpret_cast<void*>(&PlatDsCreate8)},
    {"DirectSoundEnumerateA", reinterpret_cast<void*>(&ListOwn)},
};


// Half a second at 44100 Hz is 22050 frames; 21 blocks of 1024 give 21504 and 22 give 22528, so
// the ring has 22 blocks, 18 more than the 4 asked for. After 100 frames of 4 bytes the play
// cursor is at byte 400, while getPosition reports the write cursor, which is at another place,
// divided by 4.
TEST(SndLibDsOutput, RingGrowsToHalfASecondAndThePositionIsTheWriteCursor) {
    Rig rig;
    ASSERT_EQ(rig.init, kSndLibOk);
    EXPECT_EQ(rig.F()->blockCount, 22u);
    EXPECT_EQ(rig.F()->extraBlocks, 18u);
    EXPECT_EQ(rig.F()->level, 9);
    rig.StartByHand();
    ASSERT_NE(rig.F()->outputSample, nullptr);
    EXPECT_EQ(rig.F()->outputSample->m_bufferBytes, 22u * kBlock * 4);
    ASSERT_TRUE(PlatAudioStep(100, nullptr));
    uint32_t play = 0, write = 0;
    ASSERT_EQ(rig.F()->outputSample->m_buffer->GetCurrentPosition(&play, &write), kPlatOk);
    EXPECT_EQ(play, 400u);
    EXPECT_NE(write, play);
    uint32_t position = 0;
    ASSERT_EQ(rig.D().getPosition(rig.St(), &position), kSndLibOk);
    EXPECT_EQ(position, write / 4);
    // The mixer's ring is the system's four blocks and the extra ones.
    auto* polled = static_cast<SndLibOutputPolled*>(rig.o);
    EXPECT_EQ(polled->m_mixerWork.blockCount + polled->m_mixerWork.latencyBlocks, 22u);
    EXPECT_EQ(rig.D().stop(rig.St()), kSndLibOk);
    rig.started = false;
    EXPECT_EQ(rig.D().stop(rig.St()), kSndLibErrUninitialised);
}

// With no hardware voices both counts are 32 and the reverb probe is not tried, as the empty list
// of property writes shows. A 3D sample can still be made, in software.
TEST(SndLibDsOutput, WithoutHardware3dThereAre32SoftwareVoicesAndNoProbe) {
    Rig rig;
    ASSERT_EQ(rig.init, kSndLibOk);
    EXPECT_TRUE(rig.F()->no3d);
    EXPECT_TRUE(rig.F()->no2d);
    EXPECT_EQ(rig.F()->count3d, 32);
    EXPECT_EQ(rig.F()->count2d, 32);
    EXPECT_EQ(rig.F()->minFrequency, 100.0f);
    EXPECT_EQ(rig.F()->maxFrequency, 200000.0f);
    EXPECT_EQ(rig.F()->eaxLevel, kSndLibEaxNone);
    EXPECT_TRUE(PlatDsTestPropertyWrites().empty());
    int32_t count = 0;
    ASSERT_NE(rig.o->m_pool3d, nullptr);
    rig.o->m_pool3d->GetCount(&count);
    EXPECT_EQ(count, 32);
    SndLibDirectSoundSample* sample = nullptr;
    // 1000 mono frames of 2 bytes add 2000 to hardwareBytes. Release takes them off again, while
    // hardwarePeak keeps the highest value.
    ASSERT_EQ(rig.Sample(kSndLibMode3d, kSndLibFormatPcm16, 1, &sample), kSndLibOk);
    EXPECT_TRUE(sample->m_software);
    EXPECT_EQ(rig.F()->hardwareBytes, 2000u);
    EXPECT_EQ(sample->Release(true), kSndLibOk);
    EXPECT_EQ(rig.F()->hardwareBytes, 0u);
    EXPECT_EQ(rig.F()->hardwarePeak, 2000u);
}

TEST(SndLibDsOutput, HardwareVoicesWithReverbSetsFindTheNewestLevel) {
    Rig rig(false);
    // Set after the constructor's reset and before Init, which takes its voice count from it.
    PlatDsTestSetHardware(8, true);
    rig.Init();
    ASSERT_EQ(rig.init, kSndLibOk);
    EXPECT_FALSE(rig.F()->no3d);
    EXPECT_EQ(rig.F()->count3d, 8);
    EXPECT_EQ(rig.F()->eaxLevel, kSndLibEax4);
    EXPECT_NE(rig.F()->probeSample, nullptr);  // the probe stays open
    uint32_t caps = 0;
    int32_t lo = 0, hi = 0, h2 = 0, h3 = 0, all = 0;
    uint32_t mode = 0;
    ASSERT_EQ(rig.D().close(rig.St()), kSndLibOk);
    ASSERT_EQ(rig.D().getDriverCapsFull(rig.St(), 0, &caps, &lo, &hi, &mode, &h2, &h3, &all), kSndLibOk);
    EXPECT_EQ(caps, 0x1u | 0xFCu | 0x400u);
    EXPECT_EQ(h3, 8);
    EXPECT_EQ(all, h2 + h3);
}

// Driver -1 asks for the default device. The list leaves out the primary entry, so index 0 is the
// playback device and index 1 is already out of range. Caps are asked without Init, and afterwards
// device and library must be closed again.
TEST(SndLibDsOutput, CapsOfTheDefaultDeviceAndTheDriverList) {
    Rig rig(false);
    uint32_t caps = 0;
    int32_t lo = 0, hi = 0, h2 = 0, h3 = 0, all = 0;
    uint32_t mode = 99;
    ASSERT_EQ(rig.D().getDriverCapsFull(rig.St(), -1, &caps, &lo, &hi, &mode, &h2, &h3, &all), kSndLibOk);
    EXPECT_EQ(caps, 0xFCu);
    EXPECT_EQ(lo, 100);
    EXPECT_EQ(hi, 200000);
    EXPECT_EQ(h2, 32);
    EXPECT_EQ(h3, 0);
    EXPECT_EQ(mode, 2u);
    // Caps close what they opened.
    EXPECT_EQ(rig.F()->device, nullptr);
    EXPECT_FALSE(rig.F()->libraryLoaded);
    int32_t count = 0;
    ASSERT_EQ(rig.D().getDriverCount(rig.St(), &count), kSndLibOk);
    ASSERT_EQ(count, 1);
    char name[64];
    SndLibGuid id{};
    ASSERT_EQ(rig.D().getDriverInfo(rig.St(), 0, name, sizeof name, &id), kSndLibOk);
    EXPECT_STRNE(name, "Primary Sound Driver");
    EXPECT_EQ(std::memcmp(&id, &kPlatDsPlaybackDevice, 16), 0);
    EXPECT_EQ(rig.D().getDriverInfo(rig.St(), 1, name, sizeof name, &id), kSndLibErrInvalidParam);
    EXPECT_EQ(rig.D().recordGetDriverCount(rig.St(), &count), kSndLibOk);
    EXPECT_EQ(count, 1);
}

// The output finds its devices through the registered table, so the table is swapped before the
// rigs are built. A 40-letter name in a 32-byte buffer comes back as 31 letters and the
// terminator.
TEST(SndLibDsOutput, LongDriverNamesAreCutAndTerminatedAndAPrimaryAloneIsNoDevice) {
    const std::string forty(40, 'n');
    g_extraName = forty.c_str();
    PlatModuleRegister("dsound.dll", kOwnList, std::size(kOwnList));
    {
        Rig rig(false);
        char name[32];
        std::memset(name, 'x', sizeof name);
        ASSERT_EQ(rig.D().getDriverInfo(rig.St(), 0, name, sizeof name, nullptr), kSndLibOk);
        EXPECT_EQ(std::string(name), std::string(31, 'n'));
    }
    // The list now holds the primary entry alone, which init does not accept as a device.
    g_extraName = nullptr;
    {
        Rig rig;
        EXPECT_EQ(rig.init, kSndLibErrOutputInit);
        EXPECT_EQ(rig.F()->device, nullptr);
    }
    PlatModuleRegister("dsound.dll", kPlatformDsound, std::size(kPlatformDsound));
}

// Two faults stop init at different steps, and the failing init itself must close the device. The
// third stops the start of an initialised output. Each fault is set after the rig's constructor,
// because that resets the test state.
TEST(SndLibDsOutput, FailuresCloseWhatWasOpened) {
    {
        Rig rig(false);
        PlatDsTestSetFault(PlatDsCall::CooperativeLevel, kPlatInvalidArg);
        rig.Init();
        EXPECT_EQ(rig.init, kSndLibErrOutputAllocated);
        EXPECT_EQ(rig.F()->device, nullptr);
        EXPECT_FALSE(rig.F()->libraryLoaded);
        EXPECT_EQ(rig.o->m_pool2d, nullptr);
    }
    {
        Rig rig(false);
        PlatDsTestSetFault(PlatDsCall::SetFormat, kPlatDsBadFormat);
        rig.Init();
        EXPECT_EQ(rig.init, kSndLibErrOutputFormat);
        EXPECT_EQ(rig.F()->device, nullptr);
    }
    {
        // A start that fails at the last step leaves its ring and mixer
        // thread to the close.
        Rig rig;
        ASSERT_EQ(rig.init, kSndLibOk);
        PlatDsTestSetFault(PlatDsCall::Play, kPlatInvalidArg);
        // The rig's started flag stays false, as this start does not go through StartByHand, so
        // the cleanup falls to the close below and not to a stop.
        EXPECT_EQ(rig.D().start(rig.St()), kSndLibErrOutputDriverCall);
        EXPECT_EQ(rig.D().close(rig.St()), kSndLibOk);
        EXPECT_EQ(rig.F()->outputSample, nullptr);
        EXPECT_FALSE(static_cast<SndLibOutputPolled*>(rig.o)->m_mixerThread.Running());
    }
}

// The level is 9 when d3d9.dll lies in the platform's system folder and 8 when it does not. At 9 a
// flat sample may have 24 bits or 6 channels; at 8 the same 24-bit stereo sample is refused, as
// are 3 channels in 16 bits. A 3D sample with 3 channels or 24 bits is refused even at 9.
TEST(SndLibDsOutput, SampleFormatsByLevel) {
    struct Case {
        uint32_t mode;
        uint32_t format;
        int32_t channels;
        bool marker;
        SndLibResult want;
    };
    const Case cases[] = {
        {kSndLibMode3d, kSndLibFormatPcm16, 3, true, kSndLibErrFormat},
        {kSndLibMode3d, 3 /* 24-bit */, 1, true, kSndLibErrFormat},
        {kSndLibMode3d, kSndLibFormatPcm8, 1, true, kSndLibOk},
        {0, 3, 2, true, kSndLibOk},
        {0, kSndLibFormatPcm16, 6, true, kSndLibOk},
        {0, 3, 2, false, kSndLibErrFormat},
        {0, kSndLibFormatPcm16, 3, false, kSndLibErrFormat},
        {0, kSndLibFormatPcm16, 2, false, kSndLibOk},
    };
    const std::string marker = PlatSystemFolder() + "/d3d9.dll";
    ASSERT_FALSE(PlatSystemFolder().empty());
    for (const Case& c : cases) {
        if (!c.marker)
            std::filesystem::remove(marker);
        {
            Rig rig;
            ASSERT_EQ(rig.init, kSndLibOk);
            EXPECT_EQ(rig.F()->level, c.marker ? 9 : 8);
            SndLibDirectSoundSample* sample = nullptr;
            EXPECT_EQ(rig.Sample(c.mode, c.format, c.channels, &sample), c.want)
                << c.mode << " " << c.format << " " << c.channels;
            if (sample)
                sample->Release(true);
        }
        // Puts the marker back for the next case and later tests; an empty file is enough, as its
        // presence is what counts.
        std::ofstream(marker).close();
    }
}

// The capture buffer is as long as the sound: 44100 stereo frames of 4 bytes are 176400 bytes.
// Positions come back in frames, so 1000 captured frames read as 1000. After recordStop the
// capture is gone and asking for the position is an error.
TEST(SndLibDsOutput, RecordingBufferPositionAndStart) {
    Rig rig;
    ASSERT_EQ(rig.init, kSndLibOk);
    MemorySound sound;
    sound.m_format = kSndLibFormatPcm16;
    sound.m_channels = 2;
    sound.m_frequency = 44100.0f;
    sound.m_lengthFrames = 44100;
    sound.data.resize(176400);
    EXPECT_EQ(rig.D().recordStart(rig.St(), 0, nullptr, 1), kSndLibErrInvalidParam);
    EXPECT_EQ(rig.F()->capture, nullptr);
    rig.o->m_recordSound = &sound;
    ASSERT_EQ(rig.D().recordStart(rig.St(), 0, &sound, 1), kSndLibOk);
    // A second start without a stop lets the first capture go (ASan).
    ASSERT_EQ(rig.D().recordStart(rig.St(), 0, &sound, 1), kSndLibOk);
    PlatDsCaptureBufferCaps caps{};
    caps.size = sizeof caps;
    ASSERT_EQ(rig.F()->captureBuffer->GetCaps(&caps), kPlatOk);
    EXPECT_EQ(caps.bufferBytes, 176400u);
    PlatAudioStepCapture(1000);
    uint32_t samples = 0;
    ASSERT_EQ(rig.D().recordGetPosition(rig.St(), &samples), kSndLibOk);
    EXPECT_EQ(samples, 1000u);
    EXPECT_EQ(rig.D().recordStop(rig.St()), kSndLibOk);
    EXPECT_EQ(rig.F()->capture, nullptr);
    EXPECT_EQ(rig.D().recordGetPosition(rig.St(), &samples), kSndLibErrOutputDriverCall);
    // A default frequency that is no whole number records at its whole part.
    sound.m_frequency = 22050.7f;
    ASSERT_EQ(rig.D().recordStart(rig.St(), 0, &sound, 1), kSndLibOk);
    PlatWaveFormatExtensible wave{};
    ASSERT_EQ(rig.F()->captureBuffer->GetFormat(&wave.format, sizeof wave, nullptr), kPlatOk);
    EXPECT_EQ(wave.format.samplesPerSec, 22050u);
    EXPECT_EQ(wave.format.avgBytesPerSec, 22050u * 4);
    EXPECT_EQ(rig.o->m_recordRate, 22050);
    EXPECT_EQ(rig.D().recordStop(rig.St()), kSndLibOk);
    // The sound is destroyed before the rig, so the output must not keep its pointer.
    rig.o->m_recordSound = nullptr;
}

// Sound and file share one rate and one channel, so the samples in memory must equal the file's
// from its first one on.
TEST(SndLibDsOutput, AWavSourceRecordedIntoASoundGivesTheFileSamples) {
    const std::string path = TempPath("ds-rec");
    std::vector<int16_t> file(22050);
    // A saw that climbs 37 a sample from -30000 and starts over after 1622 samples, so a lost or
    // repeated sample shows up.
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = int16_t(int32_t(i * 37 % 60000) - 30000);
    PutWav(path, file, 1, 22050);
    ScopedEnv capture("TL_AUDIO_CAPTURE", ("wav:" + path).c_str());
    {
        ScopedEnv sink{"TL_AUDIO", "stepped"};
        PlatDsTestReset();
        SndLibSystem* s = SndLibSystem::Create();
        ASSERT_EQ(s->SetOutput(kSndLibOutputDirectSound), kSndLibOk);
        SndLibOutput* o = s->m_output;
        MemorySound sound;
        sound.m_format = kSndLibFormatPcm16;
        sound.m_channels = 1;
        sound.m_frequency = 22050.0f;
        sound.m_lengthFrames = 22050;
        sound.data.resize(44100);
        o->m_recordSound = &sound;
        o->m_recording = true;
        ASSERT_EQ(o->m_description.recordStart(&o->m_state, 0, &sound, 0), kSndLibOk);
        ASSERT_EQ(o->RecordPrepare(1024), kSndLibOk);
        // Polls with 2 ms waits and gives up after 2000 rounds; 4000 frames are enough to compare
        // and fit in the sound's 22050.
        for (int i = 0; i < 2000 && o->m_recording && o->m_recordWritePosition < 4000; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            o->RecordUpdate();
        }
        ASSERT_GE(o->m_recordWritePosition, 4000u);
        std::vector<int16_t> got(o->m_recordWritePosition);
        std::memcpy(got.data(), sound.data.data(), got.size() * 2);
        EXPECT_EQ(got, std::vector<int16_t>(file.begin(), file.begin() + long(got.size())));
        o->m_recording = false;
        o->m_description.recordStop(&o->m_state);
        o->m_recordSound = nullptr;
        o->RecordFreeResampler();
        s->Release();
    }
    std::filesystem::remove(path);
}

namespace {

constexpr uint32_t kRate = 44100;

std::vector<int16_t> Tone1k(uint32_t frames) {
    std::vector<int16_t> pcm(frames);
    for (uint32_t i = 0; i < frames; ++i)
        pcm[i] = int16_t(std::lrint(16000.0 * std::sin(2 * M_PI * 1000.0 * i / double(kRate))));
    return pcm;
}

SndLibCreateSoundInfo RawInfo(uint32_t bytes) {
    SndLibCreateSoundInfo info{};
    info.size = kSndLibCreateSoundInfoSize;
    info.length = bytes;
    info.channels = 1;
    info.frequency = int32_t(kRate);
    info.format = kSndLibFormatPcm16;
    return info;
}

// Cuts the leading silence, whose length may differ between the device and the WAV writer. The
// start is rounded down to an even index so that left stays left: a first non-zero value at 2051
// gives a start at 2050. Whole frames of zeros give an empty result.
std::vector<int16_t> FromSound(const std::vector<int16_t>& pcm) {
    size_t i = 0;
    while (i < pcm.size() && pcm[i] == 0)
        ++i;
    return std::vector<int16_t>(pcm.begin() + long(i & ~size_t(1)), pcm.end());
}

// sox's RMS level of a minus b, in dB (-inf as -1000).
double DifferenceDb(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
#ifdef TL_TEST_SOX
    const std::string pa = TempPath("ds-heard"), pb = TempPath("ds-render");
    PutWav(pa, a, 2, kRate);
    PutWav(pb, b, 2, kRate);
    int error = 0;
    // Mixing a at 1 with b at -1 leaves their difference, and sox prints its statistics to the
    // error stream.
    PlatChild* child = PlatChildStart({TL_TEST_SOX, "-m", "-v", "1", pa, "-v", "-1", pb, "-n", "stats"}, &error);
    EXPECT_NE(child, nullptr) << error;
    // 0 dB fails the test's limit of -60, so an early return here is not taken for a match.
    if (!child)
        return 0;
    std::string text;
    char buf[4096];
    // Read to the end before waiting, since a child blocked on a full pipe would not exit.
    for (long n; (n = PlatChildRead(child, PLAT_CHILD_ERROR, buf, sizeof buf, 60000)) > 0;)
        text.append(buf, size_t(n));
    int code = -1;
    PlatChildWait(child, 60000, &code);
    PlatChildClose(child);
    std::filesystem::remove(pa);
    std::filesystem::remove(pb);
    EXPECT_EQ(code, 0);
    const size_t at = text.find("RMS lev dB");
    EXPECT_NE(at, std::string::npos) << text;
    if (at == std::string::npos)
        return 0;
    // Skips the 10 characters of the label; sscanf then takes the first number on the line, and
    // text that does not parse gives 0.
    const std::string level = text.substr(at + 10, text.find('\n', at) - at - 10);
    double db = 0;
    if (level.find("-inf") != std::string::npos)
        return -1000;
    return std::sscanf(level.c_str(), "%lf", &db) == 1 ? db : 0;
#else
    (void)a;
    (void)b;
    // Without sox the level check passes by itself and the exact comparison in the test decides.
    return -1000;
#endif
}

}  // namespace

// The automatic choice below system version 6 plays a 1 kHz tone through
// the device output: the sink gets it whole, as the WAV writer renders it.
TEST(SndLibDsOutput, HeardTheSameAsTheWavWriterRender) {
    constexpr uint32_t kToneFrames = 22050;  // 500 ms
    constexpr int kBlocks = 40;
    constexpr uint32_t kMode = 0x1849;
    const std::vector<int16_t> tone = Tone1k(kToneFrames);
    const SndLibCreateSoundInfo info = RawInfo(kToneFrames * 2);

    std::vector<int16_t> heard;
    {
        ScopedEnv sink{"TL_AUDIO", "stepped"};
        // Set before the system is created, because no output type is chosen here and init has to
        // pick it.
        ScopedEnv version{"TL_SYSTEM_VERSION", "5.1"};
        PlatDsTestReset();
        SndLibSystem* s = nullptr;
        ASSERT_EQ(SndLibSystemCreate(&s), kSndLibOk);
        ASSERT_EQ(SndLibSystemSetDspBufferSize(s, kBlock, 4), kSndLibOk);
        s->m_softwareRate = int32_t(kRate);
        ASSERT_EQ(SndLibSystemInit(s, 32, 0, nullptr), kSndLibOk);
        ASSERT_EQ(s->m_outputType, kSndLibOutputDirectSound);
        auto* polled = static_cast<SndLibOutputPolled*>(s->m_output);
        // The passes run here, one for each block the sink takes.
        polled->StopMixer();
        SndLibSound* sound = nullptr;
        SndLibCreateSoundInfo i = info;
        ASSERT_EQ(SndLibSystemCreateSound(s, reinterpret_cast<const char*>(tone.data()), kMode, &i, &sound),
                  kSndLibOk);
        SndLibChannelHandle ch = 0;
        ASSERT_EQ(SndLibSystemPlaySound(s, -1, sound, false, &ch), kSndLibOk);
        std::vector<int16_t> block(kBlock * 2);
        // Each round updates, mixes one pass and lets the sink take one block, so mixing and
        // playing keep step. 40 blocks are 40960 frames, room for the ring's delay and the 22050
        // of the tone.
        for (int b = 0; b < kBlocks; ++b) {
            ASSERT_EQ(SndLibSystemUpdate(s), kSndLibOk);
            ASSERT_EQ(SndLibMixerThreadPass(&polled->m_mixerWork), kSndLibOk);
            ASSERT_TRUE(PlatAudioStep(kBlock, block.data()));
            heard.insert(heard.end(), block.begin(), block.end());
        }
        SndLibSoundRelease(sound);
        SndLibSystemRelease(s);
    }
    std::vector<int16_t> rendered;
    heardkit::RenderWithWavWriter(tone, info, kMode, kBlock, int32_t(kRate), kBlocks, &rendered);
    const std::vector<int16_t> a = FromSound(heard), b = FromSound(rendered);
    ASSERT_GE(a.size(), kToneFrames * 2u);
    ASSERT_GE(b.size(), kToneFrames * 2u);
    // Both start at the tone's first sounding frame, so equal positions can be compared; 44100
    // values are 22050 stereo frames.
    const std::vector<int16_t> a1(a.begin(), a.begin() + kToneFrames * 2), b1(b.begin(), b.begin() + kToneFrames * 2);
    EXPECT_EQ(a1, b1);
    // Summing magnitudes keeps values of opposite sign from cancelling, so zero means silence to
    // the end.
    int64_t after = 0;
    for (size_t k = kToneFrames * 2; k < a.size(); ++k)
        after += std::abs(a[k]);
    EXPECT_EQ(after, 0);
    EXPECT_LT(DifferenceDb(a1, b1), -60.0);
}

}  // namespace dstest
