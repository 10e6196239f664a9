/*
 * Drives the built-in sound outputs, two silent ones and a WAV writer, through the function
 * entries of their descriptions. Rig makes the output through the plugin factory and puts RampMix
 * in as its mix function; the globals g_mix and g_system link that function to the current test.
 * The silent outputs are judged by positions, ring memory and mix counts, with a test clock where
 * time matters. The writer goes through init, start, updates, stop and close, and its files are
 * then read by a Python script and by sox.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibOutputBuiltin.h"
#include "Sound/Engine/src/SndLibPluginFactory.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"
#include "tests/TestPython.h"

namespace SndLibOutputBuiltinTest {
namespace {

namespace fs = std::filesystem;

uint32_t InUse() {
    uint32_t current = 0;
    SndLibMemGetStats(&current, nullptr);
    return current;
}

// Error output is merged into the text, so a failing tool's message lands in the test's own
// message. The exit status is dropped, so callers judge by the text, which is empty if the pipe
// cannot be opened.
std::string Shell(const std::string& command) {
    std::string out;
    if (std::FILE* p = popen((command + " 2>&1").c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    return out;
}

// A private folder, removed at the end.
struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("sndlib-output-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                                            std::to_string(reinterpret_cast<uintptr_t>(this)));
        fs::create_directories(path);
    }
    ~TempDir() {
        // The overload with an error code does not throw for a file system error, which matters in
        // a destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// The stand-in for the mix step: a ramp across calls, in the software
// format (16-bit: the counter; float: the counter / 65536).
struct FakeMix {
    int calls = 0;
    uint32_t frames = 0;
    int32_t counter = 0;
    SndLibResult result = kSndLibOk;
};
// The mix function is a plain function pointer without room for captures, so its state is global.
// Rig resets it, and one rig at a time can use it.
FakeMix g_mix;
SndLibSystem* g_system = nullptr;

SndLibResult RampMix(SndLibOutputState*, void* buffer, uint32_t frames) {
    // Counting comes before the result check, so a failed mix still shows up in calls and frames
    // while the buffer and the ramp stay untouched.
    ++g_mix.calls;
    g_mix.frames += frames;
    if (g_mix.result != kSndLibOk)
        return g_mix.result;
    const uint32_t values = frames * uint32_t(g_system->m_outputChannels);
    for (uint32_t i = 0; i < values; ++i) {
        // The ramp starts at -32768 for counter 0, reaches 32767 at 65535 and starts over at
        // 65536. As float the same steps run from -0.5 to just under 0.5.
        const int32_t v = g_mix.counter++;
        if (g_system->m_softwareFormat == kSndLibFormatFloat) {
            const float f = float(v % 65536 - 32768) / 65536.0f;
            std::memcpy(static_cast<uint8_t*>(buffer) + i * 4, &f, 4);
        } else {
            const int16_t s = int16_t(v % 65536 - 32768);
            std::memcpy(static_cast<uint8_t*>(buffer) + i * 2, &s, 2);
        }
    }
    return kSndLibOk;
}

// The built-in outputs registered by a factory on a system; the output of
// a type is made with the fake mix as its state's mix function.
struct Rig {
    // Members are initialized in declaration order, so this reads the pool before the factory is
    // created and the destructor can compare against it.
    uint32_t before = InUse();
    SndLibSystem system;
    SndLibPluginFactory* factory = SndLibPluginFactory::Create();
    SndLibOutput* output = nullptr;

    Rig(int32_t type, uint32_t format = kSndLibFormatPcm16, int32_t channels = 2) {
        system.m_softwareFormat = format;
        system.m_outputChannels = channels;
        system.m_softwareRate = 48000;
        system.m_dspBufferLength = 1024;
        factory->SetSystem(&system);
        EXPECT_EQ(factory->RegisterBuiltins(nullptr), kSndLibOk);
        int32_t count = 0;
        factory->GetOutputCount(&count);
        for (int32_t i = 0; i < count; ++i) {
            SndLibOutputDescription* d = nullptr;
            factory->GetOutput(i, &d);
            if (d->type == type) {
                EXPECT_EQ(factory->CreateOutput(d, &output), kSndLibOk);
            }
        }
        EXPECT_NE(output, nullptr);
        output->m_state.mix = RampMix;
        // A test that wants a failing mix has to set g_mix.result after the rig is built, because
        // this clears it.
        g_mix = {};
        g_system = &system;
    }
    ~Rig() {
        output->Release();
        factory->Release();
        g_system = nullptr;
        EXPECT_EQ(InUse(), before);
    }
    const SndLibOutputDescription& D() const { return output->m_description; }
    SndLibOutputState* S() { return &output->m_state; }
    SndLibResult Init(void* driverData, int32_t count = 4) {
        // The entry takes rate and format by pointer, and copies keep an output from changing the
        // system's own values. driverData is the file path for the WAV writer and null for the
        // silent outputs.
        int32_t rate = system.m_softwareRate;
        uint32_t format = system.m_softwareFormat;
        return D().init(S(), 0, 0, &rate, system.m_outputChannels, &format, system.m_dspBufferLength, count,
                        driverData);
    }
};

TEST(SndLibOutputBuiltin, DriverEntries) {
    struct Case {
        int32_t type;
        const char* driver;
    };
    const Case cases[] = {
        {kSndLibOutputNoSound, "NoSound Driver"},
        {kSndLibOutputNoSoundNrt, "NoSound Driver"},
        {kSndLibOutputWavWriter, "sndliboutput.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Rig rig(c.type);
        int32_t count = 0;
        EXPECT_EQ(rig.D().getDriverCount(rig.S(), &count), kSndLibOk);
        EXPECT_EQ(count, 1);
        char name[32];
        std::memset(name, 'x', sizeof name);
        EXPECT_EQ(rig.D().getDriverName(rig.S(), 0, name, sizeof name), kSndLibOk);
        EXPECT_STREQ(name, c.driver);
        // At most the buffer length characters.
        std::memset(name, 'x', sizeof name);
        EXPECT_EQ(rig.D().getDriverName(rig.S(), 0, name, 4), kSndLibOk);
        // With length 4 the name fills the given space without a terminator, so "NoSo" is followed
        // by the untouched 'x'.
        EXPECT_EQ(std::string(name, 5), std::string(c.driver, 4) + "x");
        uint32_t caps = 0x101;
        EXPECT_EQ(rig.D().getDriverCaps(rig.S(), 0, &caps), kSndLibOk);
        EXPECT_EQ(caps, 0x1FDu);
    }
}

uint64_t g_clockUs = 0;

struct ClockGuard {
    ClockGuard() {
        SndLibOsTestSetClock([] { return g_clockUs; });
    }
    ~ClockGuard() { SndLibOsTestSetClock(nullptr); }
};

TEST(SndLibOutputNoSound, PositionFollowsTheClock) {
    // The guard is declared before the rig, so the rig is destroyed while the test clock is still
    // in place.
    ClockGuard clock;
    Rig rig(kSndLibOutputNoSound);
    ASSERT_EQ(rig.Init(nullptr), kSndLibOk);
    g_clockUs = 5'000'000;
    uint32_t first = 0, second = 0, third = 0;
    ASSERT_EQ(rig.D().getPosition(rig.S(), &first), kSndLibOk);
    // At 48000 samples a second, 5 seconds make 240000 samples, and the later steps of 1 and 0.25
    // seconds add 48000 and 12000.
    EXPECT_EQ(first, 240000u);
    g_clockUs += 1'000'000;
    ASSERT_EQ(rig.D().getPosition(rig.S(), &second), kSndLibOk);
    EXPECT_EQ(second - first, 48000u);
    g_clockUs += 250'000;
    ASSERT_EQ(rig.D().getPosition(rig.S(), &third), kSndLibOk);
    EXPECT_EQ(third - second, 12000u);
    EXPECT_EQ(rig.D().close(rig.S()), kSndLibOk);
}

TEST(SndLibOutputNoSound, LockWrapsAtTheRingEnd) {
    Rig rig(kSndLibOutputNoSound);
    ASSERT_EQ(rig.Init(nullptr), kSndLibOk);
    const uint32_t size = 1024 * 4 * 4;  // 16-bit stereo, four buffers
    struct Case {
        uint32_t offset, length;
        uint32_t first, second;
        uint32_t at;
    };
    // The ring has 16384 bytes. From 200 bytes before its end, a lock of 1000 gives 200 there and
    // 800 at the start; a lock that finishes exactly at the end has no second part.
    const Case cases[] = {
        {size - 200, 1000, 200, 800, size - 200},
        {0, 1000, 1000, 0, 0},
        {size + 100, 50, 50, 0, 100},  // the offset is taken on the ring
        {size - 1000, 1000, 1000, 0, size - 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        void* p1 = nullptr;
        void* p2 = reinterpret_cast<void*>(1);
        uint32_t l1 = 0, l2 = 7;
        ASSERT_EQ(rig.D().lock(rig.S(), c.offset, c.length, &p1, &p2, &l1, &l2), kSndLibOk);
        EXPECT_EQ(l1, c.first);
        EXPECT_EQ(l2, c.second);
        // After a wrap the second part begins at the ring's start, which gives a base to measure
        // p1 from. Otherwise there is no such base, and the check is that p2 was set to null.
        void* ring = c.second ? p2 : nullptr;
        if (ring)
            EXPECT_EQ(static_cast<uint8_t*>(p1), static_cast<uint8_t*>(ring) + c.at);
        else
            EXPECT_EQ(p2, nullptr);
        // Both parts are writable ring memory.
        std::memset(p1, 1, l1);
        if (p2)
            std::memset(p2, 2, l2);
    }
    EXPECT_EQ(rig.D().close(rig.S()), kSndLibOk);
}

TEST(SndLibOutputNoSound, MixerPassFillsThePlayedBlocks) {
    ClockGuard clock;
    g_clockUs = 0;
    Rig rig(kSndLibOutputNoSound);
    ASSERT_EQ(rig.Init(nullptr), kSndLibOk);
    auto* polled = dynamic_cast<SndLibOutputPolled*>(rig.output);
    ASSERT_NE(polled, nullptr);
    ASSERT_EQ(polled->PrepareMixer(4), kSndLibOk);
    // At time 0 the play position is still in the first block, so there is nothing to refill. At
    // 43 ms it is in the third, and the two blocks behind it are mixed, 2 * 1024 = 2048 frames.
    EXPECT_EQ(SndLibMixerThreadPass(&polled->m_mixerWork), kSndLibOk);
    EXPECT_EQ(g_mix.calls, 0);
    g_clockUs = 43'000;  // 2064 samples: the third block plays
    EXPECT_EQ(SndLibMixerThreadPass(&polled->m_mixerWork), kSndLibOk);
    EXPECT_EQ(g_mix.calls, 2);
    EXPECT_EQ(g_mix.frames, 2048u);
    EXPECT_EQ(rig.D().close(rig.S()), kSndLibOk);
}

TEST(SndLibOutputNoSound, NonRealTimeMixesOncePerUpdate) {
    Rig rig(kSndLibOutputNoSoundNrt);
    ASSERT_EQ(rig.Init(nullptr), kSndLibOk);
    // No test clock is set, since this output mixes one buffer of 1024 frames per update however
    // much time has passed.
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(rig.D().update(rig.S()), kSndLibOk);
        EXPECT_EQ(g_mix.calls, i);
        EXPECT_EQ(g_mix.frames, uint32_t(i) * 1024);
    }
    EXPECT_EQ(rig.D().close(rig.S()), kSndLibOk);
}

// A WAV writer run: init with the path (null: the default), start, updates,
// stop and close.
SndLibResult Write(Rig& rig, const char* path, int updates) {
    if (SndLibResult r = rig.Init(const_cast<char*>(path)))
        return r;
    // kSndLibOk is 0, so a non-zero result is an error. Init has succeeded by now, so a failed
    // start still needs a close, and the caller gets the error from start.
    if (SndLibResult r = rig.D().start(rig.S())) {
        rig.D().close(rig.S());
        return r;
    }
    for (int i = 0; i < updates; ++i)
        EXPECT_EQ(rig.D().update(rig.S()), kSndLibOk);
    EXPECT_EQ(rig.D().stop(rig.S()), kSndLibOk);
    return rig.D().close(rig.S());
}

// The expected tag, channels, rate, bits and data size go to the script, which answers "ok" and a
// newline for a match. Any other text shows up in the caller's failed comparison.
std::string Check(const fs::path& file, int tag, int channels, int rate, int bits, uint32_t data) {
    return Shell(TestPython() + " '" + TL_TEST_SOURCE_DIR + "/tests/Sound/Engine/src/wav_writer_check.py' '" +
               file.string() + "' " + std::to_string(tag) + " " + std::to_string(channels) + " " +
               std::to_string(rate) + " " + std::to_string(bits) + " " + std::to_string(data));
}

bool HaveSox() {
    return Shell("command -v sox").find("sox") != std::string::npos;
}

TEST(SndLibWavWriter, TenUpdatesOfSixteenBitStereo) {
    ASSERT_TRUE(HaveSox()) << "sox (Debian package sox) is not on PATH";
    TempDir dir;
    const fs::path file = dir.path / "out.wav";
    {
        Rig rig(kSndLibOutputWavWriter);
        ASSERT_EQ(Write(rig, file.c_str(), 10), kSndLibOk);
    }
    // Ten updates of 1024 frames at 4 bytes each are 40960 bytes behind a 68-byte header. The RIFF
    // size leaves out its own first 8 bytes: 68 + 40960 - 8 = 41020.
    ASSERT_EQ(fs::file_size(file), 68u + 40960u);
    std::ifstream in(file, std::ios::binary);
    uint8_t header[68];
    in.read(reinterpret_cast<char*>(header), 68);
    uint32_t riff = 0;
    std::memcpy(&riff, header + 4, 4);
    EXPECT_EQ(riff, 41020u);
    EXPECT_EQ(Check(file, 1, 2, 48000, 16, 40960), "ok\n");

    const std::string info = Shell("sox --i '" + file.string() + "'");
    EXPECT_NE(info.find("Channels       : 2"), std::string::npos) << info;
    EXPECT_NE(info.find("Sample Rate    : 48000"), std::string::npos) << info;
    EXPECT_NE(info.find("10240 samples"), std::string::npos) << info;
    const std::string stats = Shell("sox '" + file.string() + "' -n stats");
    EXPECT_NE(stats.find("Num samples"), std::string::npos) << stats;
    EXPECT_EQ(stats.find("FAIL"), std::string::npos) << stats;

    // What sox decodes is the fake mix's ramp.
    const fs::path raw = dir.path / "out.raw";
    Shell("sox '" + file.string() + "' -t raw -e signed -b 16 '" + raw.string() + "'");
    // Without the exists check, file_size would throw when sox wrote nothing.
    ASSERT_EQ(fs::exists(raw) ? fs::file_size(raw) : 0, 40960u);
    std::ifstream r(raw, std::ios::binary);
    std::vector<int16_t> samples(20480);
    r.read(reinterpret_cast<char*>(samples.data()), 40960);
    for (int32_t i = 0; i < 20480; ++i)
        ASSERT_EQ(samples[size_t(i)], int16_t(i % 65536 - 32768)) << i;
}

TEST(SndLibWavWriter, FloatHeaders) {
    ASSERT_TRUE(HaveSox()) << "sox (Debian package sox) is not on PATH";
    struct Case {
        int32_t channels;
        int tag;
    };
    // In a WAV header tag 3 means IEEE float and 0xFFFE the extensible form, which is expected for
    // six channels.
    const Case cases[] = {{6, 0xFFFE}, {2, 3}, {1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        TempDir dir;
        const fs::path file = dir.path / "float.wav";
        {
            Rig rig(kSndLibOutputWavWriter, kSndLibFormatFloat, c.channels);
            ASSERT_EQ(Write(rig, file.c_str(), 2), kSndLibOk);
        }
        const uint32_t data = 2 * 1024 * uint32_t(c.channels) * 4;
        EXPECT_EQ(Check(file, c.tag, c.channels, 48000, 32, data), "ok\n");
        const std::string info = Shell("sox --i '" + file.string() + "'");
        EXPECT_NE(info.find("Floating Point PCM"), std::string::npos) << info;
    }
}

// The writer's default file goes to the working folder.
struct WorkingFolder {
    // Initialized before the constructor's body changes the folder, so it keeps the old one.
    fs::path saved = fs::current_path();
    explicit WorkingFolder(const fs::path& to) { fs::current_path(to); }
    ~WorkingFolder() { fs::current_path(saved); }
};

TEST(SndLibWavWriter, DefaultFileInTheWorkingFolder) {
    TempDir dir;
    {
        WorkingFolder here(dir.path);
        Rig rig(kSndLibOutputWavWriter);
        ASSERT_EQ(Write(rig, nullptr, 1), kSndLibOk);
    }
    EXPECT_EQ(Check(dir.path / "sndliboutput.wav", 1, 2, 48000, 16, 4096), "ok\n");
}

TEST(SndLibWavWriter, RefusedPathsAndFailedMixes) {
    TempDir dir;
    {
        Rig rig(kSndLibOutputWavWriter);
        const std::string missing = (dir.path / "no-such-folder" / "x.wav").string();
        EXPECT_EQ(Write(rig, missing.c_str(), 1), kSndLibErrFileNotFound);
    }
    {
        // A name longer than the writer keeps is refused, not cut short.
        Rig rig(kSndLibOutputWavWriter);
        const std::string tooLong = (dir.path / std::string(300, 'n')).string();
        EXPECT_EQ(rig.Init(const_cast<char*>(tooLong.c_str())), kSndLibErrInvalidParam);
    }
    {
        // A failed mix writes nothing and still answers 0.
        const fs::path file = dir.path / "partial.wav";
        Rig rig(kSndLibOutputWavWriter);
        ASSERT_EQ(rig.Init(const_cast<char*>(file.c_str())), kSndLibOk);
        ASSERT_EQ(rig.D().start(rig.S()), kSndLibOk);
        void* handle = nullptr;
        EXPECT_EQ(rig.D().getHandle(rig.S(), &handle), kSndLibOk);
        EXPECT_NE(handle, nullptr);
        // Until stop the header says 0 data bytes.
        std::fflush(static_cast<std::FILE*>(handle));
        EXPECT_EQ(Check(file, 1, 2, 48000, 16, 0), "ok\n");
        EXPECT_EQ(rig.D().update(rig.S()), kSndLibOk);
        g_mix.result = kSndLibErrInvalidParam;
        EXPECT_EQ(rig.D().update(rig.S()), kSndLibOk);
        EXPECT_EQ(g_mix.calls, 2);
        EXPECT_EQ(rig.D().stop(rig.S()), kSndLibOk);
        EXPECT_EQ(rig.D().close(rig.S()), kSndLibOk);
        // The one good update gives 1024 * 4 = 4096 bytes; the failed one was counted as a call
        // yet added nothing.
        EXPECT_EQ(Check(file, 1, 2, 48000, 16, 4096), "ok\n");
    }
}

TEST(SndLibWavWriter, CloseWithoutStopStillWritesTheSizes) {
    TempDir dir;
    const fs::path file = dir.path / "closed.wav";
    {
        Rig rig(kSndLibOutputWavWriter);
        ASSERT_EQ(rig.Init(const_cast<char*>(file.c_str())), kSndLibOk);
        ASSERT_EQ(rig.D().start(rig.S()), kSndLibOk);
        EXPECT_EQ(rig.D().update(rig.S()), kSndLibOk);
        // With no stop before it, close has to fill in the sizes itself; otherwise the header
        // would still say 0 data bytes, as it does after start.
        EXPECT_EQ(rig.D().close(rig.S()), kSndLibOk);
    }
    EXPECT_EQ(Check(file, 1, 2, 48000, 16, 4096), "ok\n");
}

}  // namespace
}  // namespace SndLibOutputBuiltinTest
