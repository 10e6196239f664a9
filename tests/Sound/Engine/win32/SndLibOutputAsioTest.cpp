/*
 * Checks the ASIO output against a fake driver: tests call the output's description functions
 * directly, step the buffer switches by hand, and compare return codes, written bytes and recorded
 * floats. A Rig builds the system but leaves Init to the test, so that the fake's settings can be
 * changed in between. On a switch the output takes its samples from FillMix, which plays the
 * shared g_mix. The last test goes through the public calls and the driver's own thread instead,
 * and compares with a WAV render.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/PlatExec.h"
#include "Platform/PlatThread.h"
#include "Sound/Engine/src/SndLibApi.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibSoundCreate.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibOutputAsio.h"
#include "tests/Sound/Engine/win32/SndLibHeardKit.h"
#include "tools/sound/AsioFakeDriver.h"

namespace asiotest {

const PlatGuid kClass{0x5A51A510u, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};

// The mix step's stand-in: interleaved stereo values, a block from the start.
std::vector<float> g_mix;
// Counts in stereo frames, so 4 frames write 8 floats. Each call starts again at g_mix[0], which
// makes consecutive blocks identical, and values past the end of g_mix become silence, so a short
// or empty g_mix is allowed.
SndLibResult FillMix(SndLibOutputState*, void* buffer, uint32_t frames) {
    auto* out = static_cast<float*>(buffer);
    for (size_t i = 0; i < size_t(frames) * 2; ++i)
        out[i] = i < g_mix.size() ? g_mix[i] : 0.0f;
    return kSndLibOk;
}

// A system whose output is the driver output over the fake driver; the
// settings are the test's until Init.
struct Rig {
    // Declared first so that it is destroyed last: member destructors run after the body of ~Rig,
    // when the system has already been released.
    asiofake::Scope scope;
    SndLibSystem* s = nullptr;
    SndLibOutput* o = nullptr;
    int32_t rate = 44100;
    uint32_t format = kSndLibFormatPcm16;
    SndLibResult init = -1;

    // Init is left to the test, because the fake's settings have to be written before that call.
    // With install false no driver is registered, which is how the empty driver list is tested.
    explicit Rig(bool install = true) {
        if (install)
            asiofake::Install(kClass, u"fake", u"Fake Card", scope.File("fake.so"));
        s = SndLibSystem::Create();
        EXPECT_EQ(s->SetDspBufferSize(1024, 4), kSndLibOk);
        EXPECT_EQ(s->SetOutput(kSndLibOutputAsio), kSndLibOk);
        o = s->m_output;
    }
    // Rate and format go in by address and come back as what the output settled on, so tests read
    // the rig's fields afterwards. The mix function is set after the init call so that nothing
    // done there can replace FillMix.
    SndLibResult Init() {
        init = SndLibOutputInit(o, 0, 0, &rate, 2, &format, 1024, 4, nullptr);
        o->m_state.mix = FillMix;
        return init;
    }
    // A recording test's sound is a local declared after the rig, so it is already gone when this
    // runs; the pointer and the flag are cleared before close can look at them. Close runs here
    // even when a test has closed the output itself or has not initialised it, so it has to accept
    // both.
    ~Rig() {
        o->m_recording = false;
        o->m_recordSound = nullptr;
        o->m_description.close(St());
        s->m_outputInitialised = false;
        s->Release();
    }
    SndLibOutputState* St() { return &o->m_state; }
    const SndLibOutputDescription& D() { return o->m_description; }
    SndLibAsioState* F() { return SndLibAsioStateOf(o); }
    asiofake::Driver* Fake() { return asiofake::Last(); }
    // Gives the memory of one half, 0 or 1, of a channel's double buffer. Records hold the inputs
    // first, so with no inputs record 2 is output 2, and with one input record 0 is that input. A
    // record past the count gives null.
    void* Half(int32_t record, int32_t half) {
        int32_t count = 0, size = 0;
        const PlatAsioBufferInfo* b = Fake()->Buffers(&count, &size);
        return record < count ? b[record].buffers[half] : nullptr;
    }
};

// Gives recordStart a sound with a format, channels, rate and length but no memory. Lock refuses,
// so a recording test has to look at the output's own ring.
struct MemorySound final : SndLibRecordSound {
    SndLibResult Lock(uint32_t, uint32_t, void**, void**, uint32_t*, uint32_t*) override {
        return kSndLibErrUnsupported;
    }
    SndLibResult Unlock(void*, void*, uint32_t, uint32_t) override { return kSndLibOk; }
};

TEST(SndLibAsioOutput, WithoutADriverCountIsZeroCapabilitiesSixtySevenInitSixty) {
    Rig rig(false);
    int32_t count = -1;
    EXPECT_EQ(rig.D().getDriverCount(rig.St(), &count), kSndLibOk);
    EXPECT_EQ(count, 0);
    uint32_t caps = 0;
    EXPECT_EQ(rig.D().getDriverCaps(rig.St(), 0, &caps), 67);
    EXPECT_EQ(rig.Init(), kSndLibErrOutputInit);
    // The program's road: the option's output type, then init.
    SndLibSystem* s = nullptr;
    ASSERT_EQ(SndLibSystemCreate(&s), kSndLibOk);
    ASSERT_EQ(SndLibSystemSetOutput(s, kSndLibOutputAsio), kSndLibOk);
    EXPECT_EQ(SndLibSystemInit(s, 32, 0, nullptr), kSndLibErrOutputInit);
    SndLibSystemRelease(s);
}

TEST(SndLibAsioOutput, InitAdoptsTheDriversRateInFloatAndListsOutputChannelNames) {
    Rig rig;
    asiofake::Current().rate = 48000;
    asiofake::Current().inputs = 2;
    asiofake::Current().outputs = 3;
    ASSERT_EQ(rig.Init(), kSndLibOk);
    EXPECT_EQ(rig.rate, 48000);
    EXPECT_EQ(rig.format, kSndLibFormatFloat);
    char name[32];
    EXPECT_EQ(rig.D().getDriverName(rig.St(), 0, name, sizeof name), kSndLibOk);
    EXPECT_STREQ(name, "Fake Card");
    ASSERT_EQ(rig.s->m_outputChannelNameCount, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::string(rig.s->m_outputChannelNames[i]), "Out " + std::to_string(i));
    }
    // Inputs first, numbered from 0 on each side.
    const PlatAsioBufferInfo* b = rig.F()->buffers;
    EXPECT_EQ(b[1].isInput, 1);
    EXPECT_EQ(b[1].channel, 1);
    EXPECT_EQ(b[2].isInput, 0);
    EXPECT_EQ(b[2].channel, 0);
    void* handle = nullptr;
    EXPECT_EQ(rig.D().getHandle(rig.St(), &handle), kSndLibOk);
    EXPECT_EQ(handle, rig.F()->list);
    EXPECT_EQ(rig.D().close(rig.St()), kSndLibOk);
    EXPECT_EQ(rig.s->m_outputChannelNameCount, 0);
    EXPECT_EQ(rig.s->m_outputChannelNames, nullptr);
    EXPECT_EQ(asiofake::Last(), nullptr);  // the list let the driver go
}

TEST(SndLibAsioOutput, InitFailuresByStep) {
    struct Case {
        bool initOk;
        int32_t createBuffers;
        double rate;
        int32_t failsAt;
        SndLibResult want;
        int32_t names;
    } const cases[] = {
        {false, 0, 48000, -1, kSndLibErrOutputInit, 0},
        {true, kPlatAsioNoMemory, 48000, -1, kSndLibErrOutputCreateBuffer, 0},
        {true, 0, 0.0, -1, kSndLibErrOutputInit, 0},
        // A channel the driver cannot describe ends the names, not the init.
        {true, 0, 48000, 3, kSndLibOk, 1},
    };
    for (const Case& c : cases) {
        Rig rig;
        asiofake::Current().initOk = c.initOk;
        asiofake::Current().createBuffers = c.createBuffers;
        asiofake::Current().rate = c.rate;
        asiofake::Current().channelInfoFailsAt = c.failsAt;
        EXPECT_EQ(rig.Init(), c.want) << c.initOk << " " << c.createBuffers << " " << c.rate;
        EXPECT_EQ(rig.s->m_outputChannelNameCount, c.names);
        // Read before the rig's destructor calls close, so the null pointers show that the failing
        // init itself left no buffers behind.
        if (c.want == kSndLibErrOutputCreateBuffer) {
            EXPECT_EQ(rig.F()->buffers, nullptr);
            EXPECT_EQ(rig.F()->mix, nullptr);
        }
    }
}

TEST(SndLibAsioOutput, PlaybackFollowsTheSpeakerMapAndTheMixChannels) {
    Rig rig;
    asiofake::Current().inputs = 0;
    asiofake::Current().outputs = 4;
    asiofake::Current().outputTypes = {kPlatAsioInt16Lsb, kPlatAsioInt24Lsb, kPlatAsioInt32Lsb, kPlatAsioFloat32Lsb};
    asiofake::Current().preferred = 4;
    ASSERT_EQ(rig.Init(), kSndLibOk);
    g_mix = {0.5f, -0.25f, 0.5f, -0.25f, 0.5f, -0.25f, 0.5f, -0.25f};
    // Marks both halves of the two outputs beyond the stereo mix, 4 frames of 4 bytes each, so
    // that a stray write shows. It has to follow Init, which creates the buffers.
    for (int32_t half : {0, 1})
        for (int32_t c : {2, 3})
            std::memset(rig.Half(c, half), 0xAA, 16);
    struct Step {
        int32_t map0, map1;
        std::vector<uint8_t> ch0, ch1;
    } const steps[] = {
        {0, 1, {0, 0x40, 0, 0x40, 0, 0x40, 0, 0x40}, {0, 0, 0xE0, 0, 0, 0xE0, 0, 0, 0xE0, 0, 0, 0xE0}},
        {1, 0, {0, 0xE0, 0, 0xE0, 0, 0xE0, 0, 0xE0}, {0, 0, 0x40, 0, 0, 0x40, 0, 0, 0x40, 0, 0, 0x40}},
        // 8 is silence; 5 is past the two mix channels and silent as well.
        {8, 5, std::vector<uint8_t>(8, 0), std::vector<uint8_t>(12, 0)},
    };
    int32_t half = 0;
    for (const Step& step : steps) {
        rig.s->m_asioSpeakerMap[0] = step.map0;
        rig.s->m_asioSpeakerMap[1] = step.map1;
        rig.Fake()->Step(half);
        half ^= 1;
        // Written holds the bytes of the earlier switches too, so just the last 4 frames are
        // compared: 8 bytes for the 16-bit channel, 12 for the 24-bit one.
        const auto written = rig.Fake()->Written();
        ASSERT_EQ(written.size(), 4u);
        EXPECT_EQ(std::vector<uint8_t>(written[0].end() - 8, written[0].end()), step.ch0) << step.map0;
        // A 24-bit channel takes 3 bytes a frame.
        EXPECT_EQ(std::vector<uint8_t>(written[1].end() - 12, written[1].end()), step.ch1) << step.map1;
        // The mix has two channels: outputs 2 and 3 are not written.
        EXPECT_EQ(written[2], std::vector<uint8_t>(written[2].size(), 0xAA));
        EXPECT_EQ(written[3], std::vector<uint8_t>(written[3].size(), 0xAA));
    }
    // Output ready once at init and after every switch.
    EXPECT_EQ(rig.Fake()->OutputReadyCalls(), 4);
}

// The driver's answer to the first output-ready call, made in init, is kept in outputReady. After
// a refusal the two switches add no call, so the count stays at 1.
TEST(SndLibAsioOutput, OutputReadyOnlyWhenTheDriverTookItAtInit) {
    Rig rig;
    asiofake::Current().outputReady = kPlatAsioNotPresent;
    ASSERT_EQ(rig.Init(), kSndLibOk);
    EXPECT_FALSE(rig.F()->outputReady);
    rig.Fake()->Step(0);
    rig.Fake()->Step(1);
    EXPECT_EQ(rig.Fake()->OutputReadyCalls(), 1);
}

TEST(SndLibAsioOutput, EverySampleTypeWritesAndReadsAsTheReference) {
    constexpr uint32_t kFrames = 12;
    const float values[kFrames] = {-1.5f,  -1.0f, -0.99999f, -0.5f,       -1e-6f, 0.0f,
                                   3e-5f, 0.25f, 0.70710677f, 0.99999994f, 1.0f,   1.25f};
    std::vector<int32_t> types;
    for (int32_t t = 0; t <= 28; ++t)
        types.push_back(t);
    std::string cases;
    std::vector<std::vector<uint8_t>> written;
    std::vector<std::vector<float>> recorded;
    std::mt19937 random(7);
    for (int32_t type : types) {
        Rig rig;
        asiofake::Current().inputs = 1;
        asiofake::Current().outputs = 1;
        asiofake::Current().inputTypes = {type};
        asiofake::Current().outputTypes = {type};
        asiofake::Current().preferred = int32_t(kFrames);
        ASSERT_EQ(rig.Init(), kSndLibOk) << type;
        g_mix.clear();
        for (float v : values) {
            g_mix.push_back(v);
            g_mix.push_back(0.125f);
        }
        MemorySound sound;
        sound.m_format = kSndLibFormatPcm16;
        sound.m_channels = 1;
        sound.m_frequency = 48000.0f;
        sound.m_lengthFrames = 4800;
        rig.o->m_recordSound = &sound;
        rig.o->m_recording = true;
        ASSERT_EQ(rig.D().recordStart(rig.St(), 0, &sound, 1), kSndLibOk);
        // The bits are those of a NaN, which does not compare equal even to itself, so the check
        // below compares bit patterns. They are laid down after recordStart, so one still there at
        // the end means the switch left that slot alone.
        const uint32_t sentinel = 0x7FC0DEADu;
        for (uint32_t i = 0; i < kFrames; ++i)
            std::memcpy(rig.F()->record + i, &sentinel, 4);
        // The input's bytes: floats of the values for the float types, else
        // random bytes of the type's width (8, or 4 for the rest).
        const uint32_t width = type == 0 || type == 16 ? 2 : type == 1 || type == 17 ? 3 : type == 4 || type == 20 ? 8 : 4;
        std::vector<uint8_t> input(kFrames * width);
        if (type == 3 || type == 19) {
            std::memcpy(input.data(), values, sizeof values);
        } else if (type == 4 || type == 20) {
            for (uint32_t i = 0; i < kFrames; ++i) {
                // The small offset gives doubles that a float cannot hold exactly, so the
                // narrowing has to round as the reference does.
                const double d = double(values[i]) + 1e-9;
                std::memcpy(input.data() + i * 8, &d, 8);
            }
        } else {
            for (uint8_t& b : input)
                b = uint8_t(random());
        }
        // Record 0 is the single input, as inputs come first. The bytes must be in half 0 before
        // the switch to that half.
        std::memcpy(rig.Half(0, 0), input.data(), input.size());
        rig.Fake()->Step(0);
        written.push_back(rig.Fake()->Written()[0]);
        recorded.emplace_back(rig.F()->record, rig.F()->record + kFrames);
        cases += "write " + std::to_string(type) + " " + heardkit::Hex(values, sizeof values) + "\n";
        cases += "read " + std::to_string(type) + " " + heardkit::Hex(input.data(), input.size()) + "\n";
    }
    const std::vector<std::string> ref = heardkit::PythonReference("asio_sample_types.py", cases);
    ASSERT_EQ(ref.size(), types.size() * 2);
    for (size_t k = 0; k < types.size(); ++k) {
        const std::string& w = ref[2 * k];
        const std::vector<uint8_t>& got = written[k];
        // A type that is written has its bytes; one that is not keeps the
        // buffer's cleared bytes.
        if (w == "-") {
            EXPECT_EQ(got, std::vector<uint8_t>(got.size(), 0)) << "type " << types[k];
        } else {
            EXPECT_EQ(heardkit::Hex(got.data(), got.size()), w) << "type " << types[k];
        }
        const std::string& r = ref[2 * k + 1];
        std::string have;
        bool untouched = true;
        for (float f : recorded[k]) {
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            untouched = untouched && bits == 0x7FC0DEADu;
            char buf[10];
            std::snprintf(buf, sizeof buf, "%08x ", bits);
            have += buf;
        }
        if (r == "skip") {
            EXPECT_TRUE(untouched) << "type " << types[k];
        } else {
            EXPECT_EQ(have.substr(0, have.size() - 1), r) << "type " << types[k];
        }
    }
}

// With 8 frames a switch the ring is 2 * 8 = 16 frames. Two switches fill it: without loop the
// position stays at 16 and m_recording turns false, with loop it wraps to 0 and recording goes on.
TEST(SndLibAsioOutput, RecordingStopsAtTwoBuffersOrWraps) {
    for (const bool loop : {false, true}) {
        Rig rig;
        asiofake::Current().inputs = 2;
        asiofake::Current().preferred = 8;
        ASSERT_EQ(rig.Init(), kSndLibOk);
        MemorySound sound;
        sound.m_format = kSndLibFormatFloat;
        sound.m_channels = 2;
        sound.m_frequency = 44100.0f;
        sound.m_lengthFrames = 1000;
        EXPECT_EQ(rig.D().recordStart(rig.St(), 0, nullptr, 1), kSndLibErrInvalidParam);
        rig.o->m_recordSound = &sound;
        rig.o->m_recording = true;
        ASSERT_EQ(rig.D().recordStart(rig.St(), 3, &sound, loop), kSndLibOk);
        EXPECT_EQ(rig.o->m_recordBufferLength, 16u);
        EXPECT_EQ(rig.o->m_recordFormat, kSndLibFormatFloat);
        // Input 0, second half. Its frame 7 becomes ring frame 8 + 7 = 15, and 16384 / 32768 is
        // the 0.5 looked for below.
        int16_t* left = static_cast<int16_t*>(rig.Half(0, 1));
        left[7] = 16384;
        uint32_t position = 99;
        for (int32_t half : {0, 1}) {
            rig.Fake()->Step(half);
            EXPECT_EQ(rig.D().recordGetPosition(rig.St(), &position), kSndLibOk);
        }
        EXPECT_EQ(position, loop ? 0u : 16u);
        EXPECT_EQ(rig.o->m_recording, loop);
        // Frame 15's left slot holds the second half's last input frame.
        EXPECT_EQ(rig.F()->record[15 * 2], 0.5f);
        EXPECT_EQ(rig.D().recordGetPosition(rig.St(), nullptr), kSndLibErrInvalidParam);

        void *p1 = nullptr, *p2 = nullptr;
        uint32_t l1 = 0, l2 = 0;
        // Sixteen frames of two 4-byte floats are 128 bytes, so offset 128 is the first one past
        // the ring and is refused.
        const uint32_t ring = 16 * 2 * 4;
        EXPECT_EQ(rig.D().recordLock(rig.St(), ring, 8, &p1, &p2, &l1, &l2), kSndLibErrInvalidParam);
        EXPECT_EQ(p1, nullptr);
        // Byte 120 plus 24 crosses the end, so the lock comes in two parts: 8 bytes up to the end
        // and 16 from the start of the ring.
        ASSERT_EQ(rig.D().recordLock(rig.St(), ring - 8, 24, &p1, &p2, &l1, &l2), kSndLibOk);
        EXPECT_EQ(p1, reinterpret_cast<uint8_t*>(rig.F()->record) + ring - 8);
        EXPECT_EQ(l1, 8u);
        EXPECT_EQ(p2, rig.F()->record);
        EXPECT_EQ(l2, 16u);
        // This range fits in one piece, so the second pointer and length must be reset, not left
        // from the call before.
        ASSERT_EQ(rig.D().recordLock(rig.St(), 8, 16, &p1, &p2, &l1, &l2), kSndLibOk);
        EXPECT_EQ(l1, 16u);
        EXPECT_EQ(p2, nullptr);
        EXPECT_EQ(l2, 0u);
        rig.o->m_recordSound = nullptr;
        EXPECT_EQ(rig.D().recordLock(rig.St(), 0, 8, &p1, &p2, &l1, &l2), kSndLibErrInternal);
    }
}

// These calls answer without Init, from the installed driver. The valid index is 0, and the name
// buffer of getDriverName may be null when not wanted.
TEST(SndLibAsioOutput, RecordDriversAreTheLoadedOne) {
    Rig rig;
    int32_t count = 0;
    EXPECT_EQ(rig.D().recordGetDriverCount(rig.St(), &count), kSndLibOk);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(rig.D().recordGetDriverCount(rig.St(), nullptr), kSndLibErrInvalidParam);
    char name[32] = {};
    EXPECT_EQ(rig.D().recordGetDriverInfo(rig.St(), 1, name, sizeof name, nullptr), kSndLibErrInvalidParam);
    EXPECT_EQ(rig.D().recordGetDriverInfo(rig.St(), 0, name, sizeof name, nullptr), kSndLibOk);
    EXPECT_STREQ(name, "Fake Card");
    EXPECT_EQ(rig.D().getDriverName(rig.St(), 0, nullptr, 32), kSndLibOk);
    EXPECT_EQ(rig.D().getDriverName(rig.St(), 4, name, sizeof name), kSndLibErrInvalidParam);
}

// The answer of selector 1 depends on its value, so it is tried with 1 to 10; the others are tried
// with 0. The function takes no output or driver, so no rig is built.
TEST(SndLibAsioOutput, MessageSelectorsAnswerAsListed) {
    struct Case {
        int32_t selector, value, answer;
    } const cases[] = {{1, 1, 0}, {1, 2, 1}, {1, 3, 1}, {1, 4, 0}, {1, 5, 1}, {1, 6, 1}, {1, 7, 1},
                       {1, 8, 1}, {1, 9, 1}, {1, 10, 0}, {2, 0, 2}, {3, 0, 1}, {4, 0, 0}, {5, 0, 1},
                       {6, 0, 1}, {7, 0, 1}, {8, 0, 0}, {9, 0, 0}, {12, 0, 0}, {0, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(SndLibAsioMessage(c.selector, c.value), c.answer) << c.selector << " " << c.value;
}

// A 1 kHz tone through the engine and the fake driver's own thread reaches
// its buffers whole and at the driver's rate: sample for sample what the
// WAV writer renders of the same calls.
TEST(SndLibAsioOutput, HeardThroughTheDriversThreadAsTheWavWriterRendersIt) {
    constexpr uint32_t kToneFrames = 24000;  // 500 ms
    constexpr uint32_t kBlock = 1024;
    const std::vector<int16_t> tone = heardkit::Tone1k(kToneFrames, 48000.0);
    SndLibCreateSoundInfo info{};
    info.size = kSndLibCreateSoundInfoSize;
    info.length = kToneFrames * 2;
    info.channels = 1;
    info.frequency = 48000;
    info.format = kSndLibFormatPcm16;
    constexpr uint32_t kMode = 0x1849;

    std::vector<int16_t> heard;
    {
        asiofake::Scope scope;
        asiofake::Install(kClass, u"fake", u"Fake Card", scope.File("fake.so"));
        asiofake::Current().inputs = 0;
        asiofake::Current().preferred = int32_t(kBlock);
        asiofake::Current().rate = 48000;
        SndLibSystem* s = nullptr;
        ASSERT_EQ(SndLibSystemCreate(&s), kSndLibOk);
        ASSERT_EQ(SndLibSystemSetDspBufferSize(s, kBlock, 4), kSndLibOk);
        ASSERT_EQ(SndLibSystemSetOutput(s, kSndLibOutputAsio), kSndLibOk);
        ASSERT_EQ(SndLibSystemInit(s, 32, 0, nullptr), kSndLibOk);
        EXPECT_EQ(s->m_softwareRate, 48000);
        asiofake::Driver* fake = asiofake::Last();
        ASSERT_NE(fake, nullptr);
        EXPECT_TRUE(fake->Running());
        SndLibSound* sound = nullptr;
        SndLibCreateSoundInfo i = info;
        ASSERT_EQ(SndLibSystemCreateSound(s, reinterpret_cast<const char*>(tone.data()), kMode, &i, &sound),
                  kSndLibOk);
        SndLibChannelHandle ch = 0;
        ASSERT_EQ(SndLibSystemPlaySound(s, -1, sound, false, &ch), kSndLibOk);
        // The driver's thread mixes on its own; the program updates as it
        // draws frames. Enough for the tone and a tail of silence.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // 40 switches of 1024 frames are 40960, past the 24000 of the tone. The time limit ends
        // the wait if the driver's thread stops switching.
        while (fake->Switches() < 40 && std::chrono::steady_clock::now() < limit) {
            ASSERT_EQ(SndLibSystemUpdate(s), kSndLibOk);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_GE(fake->Switches(), 40);
        // Whole switches only: the fake appends every channel of one at once.
        const auto written = fake->Written();
        // The bytes have been copied out above, since the fake goes away with the system and its
        // pointer must not be used after that.
        SndLibSoundRelease(sound);
        SndLibSystemRelease(s);
        // Interleave the two output channels as the writer's stereo file.
        ASSERT_EQ(written.size(), 2u);
        const size_t frames = written[0].size() / 2;
        ASSERT_EQ(written[1].size(), frames * 2);
        heard.resize(frames * 2);
        for (size_t f = 0; f < frames; ++f) {
            // heard counts 16-bit samples and written counts bytes, so 2 * f is the left sample of
            // frame f in one and its byte offset in the other.
            std::memcpy(&heard[2 * f], &written[0][2 * f], 2);
            std::memcpy(&heard[2 * f + 1], &written[1][2 * f], 2);
        }
    }
    std::vector<int16_t> rendered;
    heardkit::RenderWithWavWriter(tone, info, kMode, kBlock, 48000, 30, &rendered);
    heardkit::ExpectToneThenSilence(heard, rendered, kToneFrames);
}

}  // namespace asiotest
