/*
 * Tests the wave output: capabilities, open formats and errors, the looping ring buffer,
 * recording, and a tone played through it. A hook can see and refuse each device open, while
 * stepped playback and capture let the tests advance time by an exact number of frames. Where the
 * engine's mixer thread would interfere, it is stopped and the test runs its passes in step with
 * the sink. The recording tests follow data from the device's blocks to the position and into a
 * sound, and the last test compares the sink's samples with a file made by the WAV writer.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Platform/PlatAudio.h"
#include "Platform/PlatThread.h"
#include "Platform/PlatWaveDevice.h"
#include "Sound/Engine/src/SndLibApi.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibSoundCreate.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibOutputWinMm.h"
#include "tests/ScopedEnv.h"

using testenv::ScopedEnv;

namespace wmmtest {

constexpr uint32_t kBlock = 1024;

// The wave output on a system with 1024 x 10 mixer buffers.
struct Rig {
    // Both directions are stepped, so a test that wants a WAV file as its capture source cannot
    // use this rig; its own setting would be replaced.
    ScopedEnv sink{"TL_AUDIO", "stepped"};
    ScopedEnv source{"TL_AUDIO_CAPTURE", "stepped"};
    SndLibSystem* s = nullptr;
    SndLibOutput* o = nullptr;
    int32_t rate = 44100;
    SndLibResult init = -1;

    // Leaving doInit false lets a test install a hook and run the trial opens or the init itself.
    // Otherwise the open happens in here, so a hook that should see it must be set before the rig
    // is built.
    explicit Rig(uint32_t format = kSndLibFormatPcm16, int32_t channels = 2, bool doInit = true) {
        s = SndLibSystem::Create();
        EXPECT_EQ(s->SetDspBufferSize(kBlock, 10), kSndLibOk);
        EXPECT_EQ(s->SetOutput(kSndLibOutputWinMm), kSndLibOk);
        o = s->m_output;
        if (doInit)
            init = SndLibOutputInit(o, 0, 0, &rate, channels, &format, kBlock, 10, nullptr);
    }
    ~Rig() {
        // The hook is global, so it is cleared here to keep it from reaching the next rig's opens.
        // A loop that needs one has to set it again on each round.
        PlatWaveSetOpenHook(nullptr);
        s->m_outputInitialised = false;
        s->Release();
    }
    SndLibOutputState* St() { return &o->m_state; }
    SndLibWinMmState* F() { return SndLibWinMmStateOf(o); }
    const SndLibOutputDescription& D() { return o->m_description; }
};

// The stand-in's opens as the hook sees them.
PlatWaveFormatExtensible g_opened{};
PlatMmResult NoteOpen(bool, const PlatWaveFormat* format) {
    // An extensible format is 40 bytes, the 18 of the plain one and 22 more. Copying 40 from a
    // plain format would read past its end.
    std::memcpy(&g_opened, format, format->formatTag == kPlatWaveTagExtensible ? 40 : 18);
    return kPlatMmOk;
}
PlatMmResult Only16Stereo(bool, const PlatWaveFormat* f) {
    return f->bitsPerSample == 16 && f->channels == 2 ? kPlatMmOk : kPlatWaveBadFormat;
}
PlatMmResult Taken(bool, const PlatWaveFormat*) {
    return kPlatMmAllocated;
}

struct MemorySound final : SndLibRecordSound {
    std::vector<uint8_t> data;
    SndLibResult Lock(uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1, uint32_t* l2) override {
        // The sum is made in 64 bits so that a large offset plus length cannot wrap round and pass
        // the check. A granted range is always one part, as this memory does not loop.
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

// The thread id in the name keeps test processes running side by side from sharing a file.
std::string TempPath(const char* stem) {
    return (std::filesystem::temp_directory_path() /
            (std::string(stem) + "-" + std::to_string(PlatThreadCurrentId()) + ".wav"))
        .string();
}

void PutWav(const std::string& path, const std::vector<int16_t>& samples, uint16_t channels, uint32_t rate) {
    const uint32_t data = uint32_t(samples.size() * 2);
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](uint32_t v) { return std::string{char(v), char(v >> 8)}; };
    std::ofstream f(path, std::ios::binary);
    // The byte rate and frame size follow from 2 bytes for each channel: mono at 44100 gives 88200
    // bytes a second and 2 bytes a frame.
    f << "RIFF" << u32(36 + data) << "WAVEfmt " << u32(16) << u16(1) << u16(channels) << u32(rate)
      << u32(rate * 2u * channels) << u16(2u * channels) << u16(16) << "data" << u32(data);
    f.write(reinterpret_cast<const char*>(samples.data()), data);
}

TEST(SndLibWinMm, CapsByTrialOpens) {
    // No init, so the opens made by the capability query are the ones the hooks answer.
    Rig rig(kSndLibFormatPcm16, 2, false);
    PlatWaveSetOpenHook(Only16Stereo);
    uint32_t caps = 0;
    EXPECT_EQ(rig.D().getDriverCaps(rig.St(), 0, &caps), kSndLibOk);
    // One combination was let through and one bit is left. A device that is taken refuses every
    // trial, which gives no caps but still an OK result.
    EXPECT_EQ(caps, 0x10u);
    PlatWaveSetOpenHook(Taken);
    caps = 0;
    EXPECT_EQ(rig.D().getDriverCaps(rig.St(), 0, &caps), kSndLibOk);
    EXPECT_EQ(caps, 0u);
    PlatWaveSetOpenHook(nullptr);
    caps = 0;
    EXPECT_EQ(rig.D().getDriverCaps(rig.St(), 0, &caps), kSndLibOk);
    EXPECT_EQ(caps, 0xFCu);
    // Names are cut and terminated.
    char name[4] = {'x', 'x', 'x', 'x'};
    // Four bytes hold three letters and the terminator, whatever the device is called.
    EXPECT_EQ(rig.D().getDriverName(rig.St(), 0, name, sizeof name), kSndLibOk);
    EXPECT_EQ(std::strlen(name), 3u);
    EXPECT_EQ(rig.D().recordGetDriverInfo(rig.St(), 0, name, sizeof name, nullptr), kSndLibOk);
    EXPECT_EQ(std::strlen(name), 3u);
}

TEST(SndLibWinMm, OpenFormatsAndErrors) {
    // The plain tag serves 8 and 16-bit samples in mono or stereo. Formats 3, 4 and float need the
    // extensible layout, and so does 16-bit with six channels.
    struct Case {
        uint32_t format;
        int32_t channels;
        uint16_t tag;
        bool isFloat;
    };
    const Case cases[] = {
        {kSndLibFormatPcm16, 2, kPlatWaveTagPcm, false}, {kSndLibFormatPcm8, 1, kPlatWaveTagPcm, false},
        {3, 2, kPlatWaveTagExtensible, false},           {4, 2, kPlatWaveTagExtensible, false},
        {kSndLibFormatFloat, 2, kPlatWaveTagExtensible, true}, {kSndLibFormatPcm16, 6, kPlatWaveTagExtensible, false},
    };
    for (const Case& c : cases) {
        // Set before the rig because its constructor opens the device, and on each round because
        // the previous rig's destructor removed it. Zeroing g_opened keeps the fields of the last
        // case from showing through.
        PlatWaveSetOpenHook(NoteOpen);
        g_opened = {};
        Rig rig(c.format, c.channels);
        ASSERT_EQ(rig.init, kSndLibOk) << c.format;
        EXPECT_EQ(g_opened.format.formatTag, c.tag) << c.format << " " << c.channels;
        EXPECT_EQ(g_opened.format.channels, c.channels);
        if (c.tag == kPlatWaveTagExtensible) {
            EXPECT_EQ(g_opened.format.extraSize, 22);
            EXPECT_TRUE(g_opened.subFormat == (c.isFloat ? kPlatWaveSubFormatFloat : kPlatWaveSubFormatPcm));
        }
    }
    // Two device errors have a result of their own, and a general one becomes the output init
    // error.
    const struct {
        PlatWaveOpenHook hook;
        SndLibResult want;
    } refusals[] = {{[](bool, const PlatWaveFormat*) -> PlatMmResult { return kPlatWaveBadFormat; }, kSndLibErrFormat},
                    {Taken, kSndLibErrOutputAllocated},
                    {[](bool, const PlatWaveFormat*) -> PlatMmResult { return kPlatMmError; }, kSndLibErrOutputInit}};
    for (const auto& r : refusals) {
        Rig rig(kSndLibFormatPcm16, 2, false);
        PlatWaveSetOpenHook(r.hook);
        uint32_t format = kSndLibFormatPcm16;
        EXPECT_EQ(SndLibOutputInit(rig.o, 0, 0, &rig.rate, 2, &format, kBlock, 10, nullptr), r.want);
    }
}

TEST(SndLibWinMm, OneLoopingBlockAndLocksSplitAtTheRingEnd) {
    Rig rig;
    ASSERT_EQ(rig.init, kSndLibOk);
    // 1024 frames times 10 buffers at 4 bytes a frame.
    EXPECT_EQ(rig.F()->ringBytes, 40960u);
    EXPECT_EQ(rig.F()->blockCount, 1);
    EXPECT_EQ(rig.F()->block.header.flags & (kPlatWhdrBeginLoop | kPlatWhdrEndLoop),
              kPlatWhdrBeginLoop | kPlatWhdrEndLoop);
    // A single block that is both the loop's begin and its end, with the largest count the field
    // can hold, keeps the device replaying the same memory.
    EXPECT_EQ(rig.F()->block.header.loops, 0xFFFFFFFFu);
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    ASSERT_EQ(rig.D().lock(rig.St(), 40960 - 4096, 4096, &p1, &p2, &l1, &l2), kSndLibOk);
    EXPECT_EQ(l1, 4096u);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(l2, 0u);
    // 4096 bytes from offset 36864 end exactly at the ring's end and need one part. One byte more
    // goes to the ring's start as the second part.
    ASSERT_EQ(rig.D().lock(rig.St(), 40960 - 4096, 4097, &p1, &p2, &l1, &l2), kSndLibOk);
    EXPECT_EQ(l1, 4096u);
    EXPECT_EQ(p2, rig.F()->ring);
    EXPECT_EQ(l2, 1u);
    // The position does not wrap: the lock does.
    ASSERT_EQ(rig.D().lock(rig.St(), 40960 + 8, 8, &p1, &p2, &l1, &l2), kSndLibOk);
    EXPECT_EQ(p1, rig.F()->ring + 8);
    ASSERT_EQ(rig.D().start(rig.St()), kSndLibOk);
    // Takes the mixer thread away so that the test alone moves things on.
    static_cast<SndLibOutputPolled*>(rig.o)->StopMixer();
    ASSERT_TRUE(PlatAudioStep(40960 / 4 + 100, nullptr));
    uint32_t position = 0;
    ASSERT_EQ(rig.D().getPosition(rig.St(), &position), kSndLibOk);
    // 10340 frames were played, which is 100 past the ring's 10240, and the position reports all
    // of them.
    EXPECT_EQ(position, 40960u / 4 + 100);
    EXPECT_EQ(rig.D().stop(rig.St()), kSndLibOk);
}

TEST(SndLibWinMm, RecordingBlocksAndPosition) {
    Rig rig;
    ASSERT_EQ(rig.init, kSndLibOk);
    // Its data stays empty, as this test looks at the device's blocks and never copies them into
    // the sound.
    MemorySound sound;
    sound.m_format = kSndLibFormatPcm16;
    sound.m_channels = 1;
    sound.m_frequency = 44100.0f;
    sound.m_lengthFrames = 0;
    EXPECT_EQ(rig.D().recordStart(rig.St(), 0, &sound, 0), kSndLibErrInvalidParam);
    // The refused start left no capture device open, and without one the position is an error
    // rather than 0.
    EXPECT_EQ(rig.F()->waveIn, nullptr);
    uint32_t position = 0;
    EXPECT_EQ(rig.D().recordGetPosition(rig.St(), &position), kSndLibErrInternal);
    sound.m_lengthFrames = 44100;
    ASSERT_EQ(rig.D().recordStart(rig.St(), 0, &sound, 0), kSndLibOk);
    // 5 ms at 44100 is 220.5 frames, rounded down to 220, or 440 bytes in mono. A hundred such
    // blocks make the 22000 frames checked below, a little under half a second.
    EXPECT_EQ(rig.F()->recordBlockBytes, 440u);
    EXPECT_EQ(rig.F()->recordFrameBytes, 2u);
    EXPECT_EQ(rig.o->m_recordBufferLength, 22000u);
    // The last of the hundred blocks is held back at the start, so the device does not own the
    // whole ring at once.
    EXPECT_FALSE(rig.F()->recordHeaders[99].header.flags & kPlatWhdrInQueue);
    ASSERT_EQ(rig.D().recordGetPosition(rig.St(), &position), kSndLibOk);
    EXPECT_EQ(position, 0u);
    PlatAudioStepCapture(220);
    // The finished block is handled on another thread, so its counter is polled for about 2
    // seconds at most.
    for (int i = 0; i < 2000 && rig.F()->requeued.load() < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(rig.D().recordGetPosition(rig.St(), &position), kSndLibOk);
    EXPECT_EQ(position, 220u);
    // Block 0 is out of the device's hands, the one held back is in.
    EXPECT_FALSE(rig.F()->recordHeaders[0].header.flags & kPlatWhdrInQueue);
    EXPECT_TRUE(rig.F()->recordHeaders[99].header.flags & kPlatWhdrInQueue);
    EXPECT_EQ(rig.D().recordStop(rig.St()), kSndLibOk);
    EXPECT_EQ(rig.F()->waveIn, nullptr);
}

TEST(SndLibWinMm, AWavSourceRecordedIntoASoundGivesTheFileSamples) {
    const std::string path = TempPath("wmm-rec");
    std::vector<int16_t> file(44100);
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = int16_t(int32_t(i * 53 % 60000) - 30000);
    PutWav(path, file, 1, 44100);
    ScopedEnv capture("TL_AUDIO_CAPTURE", ("wav:" + path).c_str());
    {
        ScopedEnv sink{"TL_AUDIO", "stepped"};
        // Recording needs no initialised playback, so the output is just selected and its fields
        // are set by hand.
        SndLibSystem* s = SndLibSystem::Create();
        ASSERT_EQ(s->SetOutput(kSndLibOutputWinMm), kSndLibOk);
        SndLibOutput* o = s->m_output;
        MemorySound sound;
        sound.m_format = kSndLibFormatPcm16;
        sound.m_channels = 1;
        sound.m_frequency = 44100.0f;
        sound.m_lengthFrames = 44100;
        sound.data.resize(88200);
        o->m_recordSound = &sound;
        o->m_recording = true;
        ASSERT_EQ(o->m_description.recordStart(&o->m_state, 0, &sound, 0), kSndLibOk);
        ASSERT_EQ(o->RecordPrepare(1024), kSndLibOk);
        // RecordUpdate moves what has been captured into the sound, so it has to be called over
        // and over. The loop ends at 8000 frames or after about 6 seconds.
        for (int i = 0; i < 3000 && o->m_recording && o->m_recordWritePosition < 8000; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            o->RecordUpdate();
        }
        ASSERT_GE(o->m_recordWritePosition, 8000u);
        std::vector<int16_t> got(o->m_recordWritePosition);
        std::memcpy(got.data(), sound.data.data(), got.size() * 2);
        EXPECT_EQ(got, std::vector<int16_t>(file.begin(), file.begin() + long(got.size())));
        o->m_recording = false;
        o->m_description.recordStop(&o->m_state);
        // The sound lives on this stack frame, so the output lets go of it before the system is
        // released.
        o->m_recordSound = nullptr;
        s->Release();
    }
    std::filesystem::remove(path);
}

namespace {

std::vector<int16_t> FromSound(const std::vector<int16_t>& pcm) {
    // Drops leading silence in whole stereo frames, rounding down to an even index so that left
    // stays first. All silence gives an empty result.
    size_t i = 0;
    while (i < pcm.size() && pcm[i] == 0)
        ++i;
    return std::vector<int16_t>(pcm.begin() + long(i & ~size_t(1)), pcm.end());
}

}  // namespace

// Output 7 plays a 1 kHz tone: the sink gets it whole, as the WAV writer
// renders it.
TEST(SndLibWinMm, HeardTheSameAsTheWavWriterRender) {
    constexpr uint32_t kRate = 44100;
    constexpr uint32_t kToneFrames = 22050;
    // 40960 frames in all: a full ring of 10240 ahead of the 22050 frame tone still leaves silence
    // to check after it.
    constexpr int kBlocks = 40;
    constexpr uint32_t kMode = 0x1849;
    std::vector<int16_t> tone(kToneFrames);
    for (uint32_t i = 0; i < kToneFrames; ++i)
        tone[i] = int16_t(std::lrint(16000.0 * std::sin(2 * M_PI * 1000.0 * i / double(kRate))));
    SndLibCreateSoundInfo info{};
    info.size = kSndLibCreateSoundInfoSize;
    info.length = kToneFrames * 2;
    info.channels = 1;
    info.frequency = int32_t(kRate);
    info.format = kSndLibFormatPcm16;

    // Runs the same calls on either output: without a path it plays to the sink and fills heard,
    // with a path it renders to that file and leaves heard alone. A failed ASSERT leaves just this
    // lambda; the size checks further down then stop the test.
    auto play = [&](int32_t type, const char* path, std::vector<int16_t>* heard) {
        SndLibSystem* s = nullptr;
        ASSERT_EQ(SndLibSystemCreate(&s), kSndLibOk);
        ASSERT_EQ(SndLibSystemSetDspBufferSize(s, kBlock, 10), kSndLibOk);
        ASSERT_EQ(SndLibSystemSetOutput(s, type), kSndLibOk);
        // Set before the init so that both outputs run at the tone's own rate.
        s->m_softwareRate = int32_t(kRate);
        ASSERT_EQ(SndLibSystemInit(s, 32, path ? uint32_t(kSndLibInitNoStreamThread) : 0u, const_cast<char*>(path)),
                  kSndLibOk);
        // Only the wave output polls; the writer mixes in the update.
        SndLibOutputPolled* polled = path ? nullptr : static_cast<SndLibOutputPolled*>(s->m_output);
        if (polled)
            polled->StopMixer();
        SndLibSound* sound = nullptr;
        SndLibCreateSoundInfo i = info;
        ASSERT_EQ(SndLibSystemCreateSound(s, reinterpret_cast<const char*>(tone.data()), kMode, &i, &sound),
                  kSndLibOk);
        SndLibChannelHandle ch = 0;
        ASSERT_EQ(SndLibSystemPlaySound(s, -1, sound, false, &ch), kSndLibOk);
        std::vector<int16_t> block(kBlock * 2);
        for (int b = 0; b < kBlocks; ++b) {
            ASSERT_EQ(SndLibSystemUpdate(s), kSndLibOk);
            if (path)
                continue;
            // With the mixer thread stopped, one pass by hand refills the ring before the sink
            // takes its next block.
            ASSERT_EQ(SndLibMixerThreadPass(&polled->m_mixerWork), kSndLibOk);
            ASSERT_TRUE(PlatAudioStep(kBlock, block.data()));
            heard->insert(heard->end(), block.begin(), block.end());
        }
        SndLibSoundRelease(sound);
        SndLibSystemRelease(s);
    };
    std::vector<int16_t> heard;
    {
        ScopedEnv sink{"TL_AUDIO", "stepped"};
        play(kSndLibOutputWinMm, nullptr, &heard);
    }
    const std::string path = TempPath("wmm-writer");
    play(kSndLibOutputWavWriter, path.c_str(), nullptr);
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being read as a function declaration. The file can be
    // read now because play has already released the system that wrote it.
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    // The samples start at byte 68 of the writer's file. Checking the size first keeps the
    // subtraction below from wrapping to a huge number.
    ASSERT_GT(file.size(), 68u);
    std::vector<int16_t> rendered((file.size() - 68) / 2);
    std::memcpy(rendered.data(), file.data() + 68, rendered.size() * 2);
    const std::vector<int16_t> a = FromSound(heard), b = FromSound(rendered);
    ASSERT_GE(a.size(), kToneFrames * 2u);
    ASSERT_GE(b.size(), kToneFrames * 2u);
    // Only the tone's length is compared, since the silence around it may differ between the two
    // outputs.
    EXPECT_EQ(std::vector<int16_t>(a.begin(), a.begin() + kToneFrames * 2),
              std::vector<int16_t>(b.begin(), b.begin() + kToneFrames * 2));
    int64_t after = 0;
    for (size_t k = kToneFrames * 2; k < a.size(); ++k)
        after += std::abs(a[k]);
    EXPECT_EQ(after, 0);
}

}  // namespace wmmtest
