/*
 * Checks the resampling unit, the factory that makes it and the spectrum function against results
 * worked out independently. A rig owns a system and one resampler fed by a generated source, and
 * each read goes through the unit's public Read, which calls the source block by block. The
 * expected samples come from the source itself, from a stepping model run in Python, or from a
 * double-precision DFT. Resampled output is compared bit for bit, so the expected formulas must
 * keep their order of float operations. The last test replaces the source callback with a
 * connected input unit, whose ramp shows which frame was read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Sound/Engine/src/SndLibDspResampler.h"
#include "Sound/Engine/src/SndLibFft.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibPluginFactory.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "tests/Sound/Engine/src/SndLibTestSystem.h"

namespace SndLibDspResamplerTest {
namespace {

// The rig takes this figure before it creates anything and again after releasing everything, so a
// block left allocated fails the test that made it.
uint32_t InUse() {
    uint32_t current = 0;
    SndLibMemGetStats(&current, nullptr);
    return current;
}

// A source of `frames` frames, value(g, ch) per global frame; it ends by
// answering 22 for the block that passes its end.
struct Source {
    std::vector<float> data;  // interleaved
    int channels = 2;
    uint64_t next = 0;
    int blocks = 0;
    // Frames before the start or past the end count as silence. The cubic formula needs this, as
    // it asks for frame -1 when it stands on frame 0. The negative test comes first because the
    // cast would turn -1 into a huge index.
    float At(int64_t frame, int ch) const {
        if (frame < 0 || uint64_t(frame) * channels >= data.size())
            return 0.0f;
        return data[size_t(frame) * channels + ch];
    }
};
// The read callback reaches its source through this pointer, so one rig at a time may be alive.
// The constructor sets it before the unit exists and the destructor clears it after the unit is
// gone.
Source* g_source = nullptr;

SndLibResult ReadSource(SndLibDspState*, float*, float* out, uint32_t length, int channels, int) {
    Source& s = *g_source;
    ++s.blocks;
    const uint64_t total = s.data.size() / size_t(s.channels);
    for (uint32_t f = 0; f < length; ++f, ++s.next)
        for (int c = 0; c < channels; ++c)
            out[size_t(f) * channels + c] = s.next < total ? s.data[size_t(s.next) * s.channels + c] : 0.0f;
    // The end is reported when a block goes past the last frame, not when it stops exactly on it.
    // With 300 frames in blocks of 256, the first call answers OK at 256; the second delivers 44
    // frames and 212 of silence, reaches 512 and answers end of file.
    return s.next > total ? kSndLibErrFileEof : kSndLibOk;
}

// A resampler made by the factory in place, stereo float, on a system whose
// plug-ins are registered.
struct Rig {
    // Members are initialised in the order they are declared, so this has to stay ahead of the
    // system for the count to be taken before its creation.
    uint32_t before = InUse();
    SndLibSystem* system = SndLibSystem::Create();
    SndLibDspResampler* unit = nullptr;
    Source source;
    explicit Rig(uint32_t block, int method = 1, float frequency = 44100.0f, int32_t rate = 48000) {
        g_source = &source;
        EXPECT_EQ(system->SetOutput(kSndLibOutputNoSoundNrt), kSndLibOk);
        system->m_softwareRate = rate;
        system->m_resampler = method;
        // The test allocates the unit and hands it to the factory through the pointer, so the
        // factory sets up this object instead of making a new one. The channel count is filled in
        // beforehand.
        unit = SndLibNew<SndLibDspResampler>(__FILE__, __LINE__);
        unit->m_channels = 2;
        SndLibDspDescription d = {};
        std::snprintf(d.name, sizeof d.name, "%s", "resampler");
        d.category = kSndLibDspResampler;
        d.blockLength = block;
        d.read = ReadSource;
        SndLibDsp* made = unit;
        EXPECT_EQ(system->m_pluginFactory->CreateDsp(&d, &made), kSndLibOk);
        unit->SetFrequency(frequency);
    }
    ~Rig() {
        // The unit goes before the system it belongs to, and the memory count is compared only
        // after both are gone.
        unit->Release(true);
        system->Release();
        g_source = nullptr;
        EXPECT_EQ(InUse(), before);
    }
    std::vector<float> Read(uint32_t frames) {
        // The buffer is filled with -99, so a sample the unit did not write stands out against
        // noise in -1 to 1. The unit returns its own output pointer, and the result is copied from
        // there, not from this buffer.
        std::vector<float> buffer(size_t(frames) * 2 + 8, -99.0f);
        float* out = nullptr;
        int channels = 0;
        uint32_t length = frames;
        // The flag marks a unit as already computed; clearing it before each call makes
        // consecutive reads ask for new frames.
        unit->m_flags &= ~uint32_t(kSndLibDspComputed);
        EXPECT_EQ(unit->Read(buffer.data(), &out, &length, 2, &channels, 0), kSndLibOk);
        if (!out)
            return {};
        EXPECT_EQ(channels, 2);
        return std::vector<float>(out, out + size_t(frames) * 2);
    }
};

std::vector<float> Noise(size_t values, uint32_t seed) {
    // The seed is fixed, so each run of a test sees the same samples and a failing frame can be
    // found again.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> v(values);
    for (float& x : v)
        x = u(rng);
    return v;
}

TEST(SndLibDspResamplerUnit, FactoryMakesCodecAndResamplerUnits) {
    SndLibSystem* s = SndLibSystem::Create();
    ASSERT_EQ(s->SetOutput(kSndLibOutputNoSoundNrt), kSndLibOk);
    // Just the category is filled in, so the checks below show the defaults: a block of 1024
    // frames, a ring of two blocks, and float samples. The ring must start on a 16-byte boundary.
    SndLibDspDescription d = {};
    d.category = kSndLibDspResampler;
    SndLibDsp* unit = nullptr;
    ASSERT_EQ(s->m_pluginFactory->CreateDsp(&d, &unit), kSndLibOk);
    auto* r = dynamic_cast<SndLibDspResampler*>(unit);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->m_blockLength, 1024u);  // the system's DSP buffer
    EXPECT_EQ(r->m_ringLength, 2048u);
    EXPECT_EQ(r->m_channels, 6);
    EXPECT_EQ(r->m_sourceFormat, kSndLibFormatFloat);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(r->m_ring) % 16, 0u);
    unit->Release(true);

    // The codec unit's ring lies inside its object.
    d = {};
    d.category = kSndLibDspCodec;
    d.channels = 2;
    d.blockLength = 64;
    // For blocks of 64 the ring takes 2 x 64 frames plus 16 more, at 8 bytes for two floats: 144 x
    // 8 = 1152 bytes behind the object, with 16 to spare.
    d.objectSize = uint32_t(sizeof(SndLibDspCodecUnit) + (128 + 16) * 8 + 16);
    unit = nullptr;
    ASSERT_EQ(s->m_pluginFactory->CreateDsp(&d, &unit), kSndLibOk);
    auto* codec = dynamic_cast<SndLibDspCodecUnit*>(unit);
    ASSERT_NE(codec, nullptr);
    EXPECT_GT(static_cast<void*>(codec->m_ring), static_cast<void*>(codec));
    EXPECT_LT(static_cast<void*>(codec->m_ring), static_cast<void*>(reinterpret_cast<char*>(codec) + d.objectSize));
    unit->Release(true);
    d.objectSize = uint32_t(sizeof(SndLibDspCodecUnit) + 64);  // too small for its ring
    // The pointer is cleared so that the factory makes a new object and does not set up the old
    // one, which has been released.
    unit = nullptr;
    EXPECT_EQ(s->m_pluginFactory->CreateDsp(&d, &unit), kSndLibErrMemory);
    s->Release();
}

TEST(SndLibDspResamplerUnit, SpeedOneCopiesTheSource) {
    // The source runs at the output rate, so each step is one whole frame. Even the cubic method
    // must then return the samples exactly.
    Rig rig(256, 2, 48000.0f);
    rig.source.data = Noise(2 * 5000, 1);
    std::vector<float> got;
    // Reads of 1000 frames do not line up with blocks of 256, so they begin and end inside the
    // ring. The 4000 frames stay short of the 5000 in the source.
    for (int i = 0; i < 4; ++i) {
        const std::vector<float> part = rig.Read(1000);
        got.insert(got.end(), part.begin(), part.end());
    }
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], rig.source.data[i]) << i;
}

TEST(SndLibDspResamplerUnit, EndOfSourceAndClocks) {
    // 300 frames end inside the second block of 256: the last ones, then silence.
    {
        Rig rig(256, 1, 48000.0f);
        rig.source.data = Noise(2 * 300, 2);
        const std::vector<float> got = rig.Read(1000);
        // Counts are in interleaved values: 600 of them are the 300 source frames. The other 700
        // frames of the read must be cleared, not left at the fill value.
        for (size_t i = 0; i < 600; ++i)
            ASSERT_EQ(got[i], rig.source.data[i]) << i;
        for (size_t i = 600; i < got.size(); ++i)
            ASSERT_EQ(got[i], 0.0f) << i;
        EXPECT_TRUE(rig.unit->m_flags & kSndLibDspFinished);
    }
    // An end clock 50 frames into the read clears from there and finishes.
    {
        Rig rig(256, 1, 48000.0f);
        rig.source.data = Noise(2 * 4000, 3);
        // The clocks are absolute output frames. With 1000 frames mixed and the end at 1050, 50
        // frames or 100 values are played and the other 150 frames are silent, although the source
        // has more.
        rig.system->m_mixedFrames = 1000;
        rig.unit->m_endClock = 1050;
        const std::vector<float> got = rig.Read(200);
        for (size_t i = 0; i < 100; ++i)
            ASSERT_EQ(got[i], rig.source.data[i]) << i;
        for (size_t i = 100; i < 400; ++i)
            ASSERT_EQ(got[i], 0.0f) << i;
        EXPECT_TRUE(rig.unit->m_flags & kSndLibDspFinished);
    }
    // A start clock 100 frames ahead: 100 frames of silence first.
    {
        Rig rig(256, 1, 48000.0f);
        rig.source.data = Noise(2 * 4000, 4);
        // The start lies 600 - 500 = 100 frames ahead, so 200 values of silence come first. The
        // source must then begin at its own frame 0, with nothing skipped during the wait.
        rig.system->m_mixedFrames = 500;
        rig.unit->m_startClock = 600;
        const std::vector<float> got = rig.Read(300);
        for (size_t i = 0; i < 200; ++i)
            ASSERT_EQ(got[i], 0.0f) << i;
        for (size_t i = 200; i < 600; ++i)
            ASSERT_EQ(got[i], rig.source.data[i - 200]) << i;
        // The position is 32.32 fixed point, so the shift leaves whole source frames: 300 read
        // less 100 of silence.
        EXPECT_EQ(rig.unit->m_sourcePosition >> 32, 200u);  // without the silence
    }
}

TEST(SndLibDspResamplerUnit, ReportedPositionLoopsOrStays) {
    // The loop mode is set in both runs, so the loop count alone decides: -1 loops and 0 does not.
    // Just the reported position folds back; the generated source runs straight on.
    for (bool loop : {false, true}) {
        SCOPED_TRACE(loop);
        Rig rig(256, 1, 48000.0f);
        rig.source.data = Noise(2 * 4000, 5);
        rig.unit->m_length = 1000;
        rig.unit->m_loopStart = 200;
        rig.unit->m_loopLength = 500;
        rig.unit->m_loopCount = loop ? -1 : 0;
        rig.unit->m_mode = kSndLibModeLoopNormal;
        rig.Read(800);
        // The loop covers frames 200 to 700. After 800 frames the position is 100 past its end and
        // is reported as 300. Without a loop it stays at 800.
        EXPECT_EQ(rig.unit->m_sourcePosition >> 32, loop ? 300u : 800u);
        rig.Read(300);
        // Another 300 frames bring the looping position to 600, still inside the loop. The other
        // one would be at 1100 and is held at the length of 1000.
        EXPECT_EQ(rig.unit->m_sourcePosition >> 32, loop ? 600u : 1000u);
    }
}

#ifdef TL_TEST_PYTHON
// The 32.32 stepping and the span rule, transcribed: for each output frame
// the global source frame and the fraction; last line the blocks read.
const char kModel[] = R"PY(
import sys
B, M, speed, reads, N = map(int, sys.argv[1:6])
ring = 2 * B
pos, btf, blocks, wraps = 0, 2, 0, 0
out = []
def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q
for _ in range(reads):
    R = N
    while R > 0:
        blocks += btf; btf = 0
        idx, frac = pos >> 32, pos & 0xFFFFFFFF
        avail = M + B * (tdiv(idx - M, B) + 1) - idx
        span, request = avail - (1 if frac else 0), 1
        if span <= 0:
            span, request = avail, 0
        want = (span << 32) - frac
        count = -(-want // speed) if want > 0 else 0
        if count <= R:
            frames = count; btf += request
        else:
            frames = R
        for _ in range(frames):
            out.append('%d %d' % (wraps * ring + (pos >> 32), pos & 0xFFFFFFFF)); pos += speed
        if (pos >> 32) >= ring + M:
            pos -= ring << 32; wraps += 1
        R -= frames
sys.stdout.write('\n'.join(out) + '\n%d\n' % blocks)
)PY";

// The model decides how many frames can be made before a new block is needed. Two blocks are read
// at first, so from position 0 with a margin of 4 the span is 1028 source frames. At a step of
// 0.91875 that yields 1119 output frames, more than the 1024 asked for. The second read starts at
// 940.8 and gets 94 frames before the third block is read. When the position passes the ring it
// drops back by one ring length, and the wrap count restores the global frame.
TEST(SndLibDspResamplerUnit, TenSecondsAgreeWithTheModel) {
    const std::string script = testing::TempDir() + "sndlib_resampler_model.py";
    {
        std::FILE* f = std::fopen(script.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(kModel, f);
        std::fclose(f);
    }
    // The integer division gives 468 reads, or 479232 output frames, just under ten seconds.
    constexpr uint32_t kBlock = 1024, kRead = 1024, kReads = 480000 / kRead;
    for (int method : {1, 2}) {
        SCOPED_TRACE(method);
        Rig rig(kBlock, method, 44100.0f, 48000);
        // The run steps through about 440300 source frames. The 8192 frames beyond 441000 leave
        // room for blocks read ahead, so the end of the source plays no part.
        rig.source.data = Noise(2 * 441000 + 2 * 8192, 6);
        const uint64_t speed = rig.unit->m_speed;
        // The step is a truncated 32.32 number, 0.91875 x 2^32 = 3946001203. The model receives
        // this same integer, since a rounding difference would add up over the whole run.
        ASSERT_EQ(speed, uint64_t(44100.0 / 48000.0 * 4294967296.0));
        std::vector<float> got;
        got.reserve(size_t(kReads) * kRead * 2);
        for (uint32_t i = 0; i < kReads; ++i) {
            const std::vector<float> part = rig.Read(kRead);
            got.insert(got.end(), part.begin(), part.end());
        }
        // The arguments follow the order in which the script unpacks them: block, margin, step,
        // number of reads and frames per read.
        const std::string command = std::string(TL_TEST_PYTHON) + " " + script + " " + std::to_string(kBlock) + " 4 " +
                                    std::to_string(speed) + " " + std::to_string(kReads) + " " + std::to_string(kRead);
        std::FILE* p = popen(command.c_str(), "r");
        ASSERT_NE(p, nullptr);
        size_t frame = 0;
        int mismatches = 0;
        long long a = 0, b = 0;
        char line[64];
        std::vector<std::pair<long long, long long>> model;
        while (std::fgets(line, sizeof line, p)) {
            // A line with two numbers is an output frame, given as source frame and fraction. The
            // single number on the last line is the count of blocks read, which must match the
            // calls the source counted.
            const int n = std::sscanf(line, "%lld %lld", &a, &b);
            if (n == 2) {
                model.emplace_back(a, b);
            } else if (n == 1) {
                EXPECT_EQ(rig.source.blocks, a);  // blocks read
            }
        }
        pclose(p);
        // A script that did not run or stopped early gives fewer frames and ends the test here,
        // before the model is indexed.
        ASSERT_EQ(model.size(), got.size() / 2);
        const Source& s = rig.source;
        for (frame = 0; frame < model.size() && mismatches < 5; ++frame) {
            const int64_t i = model[frame].first;
            // The 32-bit fraction becomes a float from 0 to 1; 0x80000000 gives 0.5. Fractions
            // very close to one round up to 1.0 in the conversion, and the expected value has to
            // do the same.
            const float t = float(uint32_t(model[frame].second)) * 0x1p-32f;
            for (int ch = 0; ch < 2; ++ch) {
                float want;
                if (method == 1) {
                    const float x0 = s.At(i, ch), x1 = s.At(i + 1, ch);
                    // The two weights are applied separately. Writing this as x0 + t * (x1 - x0)
                    // is equal on paper but rounds differently, and the comparison below is exact.
                    want = x0 * (1.0f - t) + x1 * t;
                } else {
                    // This is the Catmull-Rom cubic through four neighbouring frames. At t = 0 it
                    // gives pb and at t = 1 it gives pc, so the curve meets the source at whole
                    // frames. The grouping of the terms is part of the expected result, as it
                    // fixes the rounding.
                    const float pa = s.At(i - 1, ch), pb = s.At(i, ch), pc = s.At(i + 1, ch), pd = s.At(i + 2, ch);
                    const float cube = pd + 3.0f * (pb - pc) - pa;
                    const float square = pa + 2.0f * pc - (5.0f * pb + pd) / 2.0f + t * cube / 2.0f;
                    want = pb + t * (t * square + (pc - pa) / 2.0f);
                }
                if (got[frame * 2 + ch] != want) {
                    ADD_FAILURE() << "frame " << frame << " ch " << ch << ": " << got[frame * 2 + ch] << " != " << want;
                    ++mismatches;
                }
            }
        }
    }
}
#endif

// A double-precision DFT of the same windowed frames.
std::vector<double> DftValues(const std::vector<float>& x, int window) {
    // A real signal of n frames gives n / 2 distinct values here, so 1024 frames are compared with
    // 512.
    const size_t n = x.size();
    std::vector<double> values(n / 2);
    const double pi = 3.14159265358979323846;
    for (size_t k = 0; k < n / 2; ++k) {
        std::complex<double> sum = 0;
        for (size_t i = 0; i < n; ++i) {
            // The window divides by n and not by n - 1, so it is periodic over the frame.
            const double u = double(i) / double(n);
            double w = 1.0;
            if (window == kSndLibWindowHann)
                w = 0.5 * (1 - std::cos(2 * pi * u));
            else if (window == kSndLibWindowBlackmanHarris)
                w = 0.35875 - 0.48829 * std::cos(2 * pi * u) + 0.14128 * std::cos(4 * pi * u) -
                    0.01168 * std::cos(6 * pi * u);
            // The division by n makes the result independent of the frame length. The product k *
            // i is reduced modulo n before it becomes an angle, which keeps the angle below one
            // turn.
            sum += double(x[i]) * w / double(n) * std::polar(1.0, -2 * pi * double(k * i % n) / double(n));
        }
        // Values are scaled by 2.5 and held at 1. A full-scale sine on a bin centre has magnitude
        // 0.5 without a window, so 1.25 is cut to 1; under the Hann window it has 0.25 and gives
        // 0.625.
        values[k] = std::min(1.0, 2.5 * std::abs(sum));
    }
    return values;
}

TEST(SndLibSpectrum, PeaksSilenceSizesAndTheDft) {
    constexpr uint32_t kHistory = 4096;
    const double pi = 3.14159265358979323846;
    std::vector<float> history(kHistory * 2, 0.0f);
    std::vector<float> values(8192, -1.0f);
    // A full-scale sine at the centre of bin k, channel 1.
    for (int k : {5, 100, 300}) {
        // The sine makes k whole turns in 1024 frames, the stretch that 512 values are taken from,
        // so it falls on bin k exactly. Channel 0 is left at zero for the silence check.
        for (uint32_t i = 0; i < kHistory; ++i)
            history[i * 2 + 1] = float(std::sin(2 * pi * k * double(i) / 1024.0));
        ASSERT_EQ(SndLibFftChannelSpectrum(history.data(), 0, kHistory, values.data(), 512, 1, 2, kSndLibWindowHann),
                  kSndLibOk);
        size_t peak = 0;
        for (size_t i = 1; i < 512; ++i)
            if (values[i] > values[peak])
                peak = i;
        EXPECT_EQ(peak, size_t(k));
    }
    // Silence on channel 0.
    ASSERT_EQ(SndLibFftChannelSpectrum(history.data(), 0, kHistory, values.data(), 512, 0, 2, kSndLibWindowHann),
              kSndLibOk);
    for (int i = 0; i < 512; ++i)
        ASSERT_LT(values[i], 1e-4f) << i;  // the imaginary offset alone
    // The callers' checks.
    EXPECT_EQ(SndLibFftChannelSpectrum(history.data(), 0, kHistory, values.data(), 100, 0, 2, 0),
              kSndLibErrInvalidParam);
    // 32 is a power of two like the sizes that pass, so it is refused for being too small, unlike
    // the 100 above.
    EXPECT_EQ(SndLibFftChannelSpectrum(history.data(), 0, kHistory, values.data(), 32, 0, 2, 0),
              kSndLibErrInvalidParam);
    // Channels count from zero, so 2 is one past the last channel of a stereo history.
    EXPECT_EQ(SndLibFftChannelSpectrum(history.data(), 0, kHistory, values.data(), 512, 2, 2, 0),
              kSndLibErrInvalidParam);
    // Random input against a double-precision DFT, the window wrapping the
    // history: 512 values use the 1024 frames behind the write position.
    const std::vector<float> noise = Noise(kHistory * 2, 7);
    for (int window : {int(kSndLibWindowRect), int(kSndLibWindowHann), int(kSndLibWindowBlackmanHarris)}) {
        SCOPED_TRACE(window);
        // A write position of 300 puts the window at frames 3372 to 4095 followed by 0 to 299,
        // which is 724 + 300 = 1024 frames across the end of the history.
        const uint32_t write = 300;
        ASSERT_EQ(SndLibFftChannelSpectrum(noise.data(), write, kHistory, values.data(), 512, 1, 2, window),
                  kSndLibOk);
        std::vector<float> frames(1024);
        for (uint32_t i = 0; i < 1024; ++i)
            frames[i] = noise[((write + kHistory - 1024 + i) % kHistory) * 2 + 1];
        const std::vector<double> want = DftValues(frames, window);
        // The tolerance is wide because the reference uses exact cosines in double precision,
        // while the function works in float with a cosine table.
        for (size_t i = 0; i < want.size(); ++i)
            ASSERT_NEAR(values[i], want[i], 1e-3) << i;
    }
    // The table's cosine by quadrant.
    for (float x : {0.0f, 0.1f, 0.25f, 0.3f, 0.5f, 0.6f, 0.75f, 0.9f, -0.2f})
        EXPECT_NEAR(SndLibFftCos(x), std::cos(2 * pi * x), 1e-3) << x;
}

}  // namespace
}  // namespace SndLibDspResamplerTest

namespace SndLibDspResamplerInputTest {
namespace {

// Frame g of the ramp holds g / 1000 on the left and -g / 1000 on the right.
uint64_t g_rampNext = 0;

// The generator and the expected values both use this function, so the rounding of the division is
// the same on either side and exact comparison works. Opposite signs make swapped channels
// visible.
float Ramp(uint64_t frame, int ch) {
    const float v = float(frame) / 1000.0f;
    return ch ? -v : v;
}

// A channel's resampler pulls the unit it plays, block by block round its
// ring, and reads it at any speed as if the ring were one long block.
TEST(SndLibDspResamplerUnit, PullsItsInputAcrossTheRing) {
    sndlibtest::TestSystem t(sndlibtest::TestOutput::NoSoundNrt);
    ASSERT_EQ(t.Init(4), kSndLibOk);
    SndLibSystem* system = t.system;
    system->m_resampler = 1;
    SndLibDspDescription ramp = {};
    std::snprintf(ramp.name, sizeof ramp.name, "%s", "ramp");
    // The lambda captures nothing, so it converts to a plain callback; its running frame number
    // therefore lives outside it. It ignores its input and continues the ramp from the last block.
    ramp.read = [](SndLibDspState*, float*, float* out, uint32_t length, int, int outChannels) {
        for (uint32_t f = 0; f < length; ++f, ++g_rampNext)
            for (int c = 0; c < outChannels; ++c)
                out[size_t(f) * size_t(outChannels) + size_t(c)] = Ramp(g_rampNext, c);
        return kSndLibOk;
    };
    // The steps are 0.5, 1, 1.7 and 3 source frames per output frame in 32.32 form: slower than
    // the source, equal, a fractional speed-up and a whole-number skip.
    const uint64_t speeds[] = {uint64_t(1) << 31, uint64_t(1) << 32, uint64_t(1.7 * 4294967296.0),
                               uint64_t(3) << 32};
    for (uint64_t speed : speeds) {
        SCOPED_TRACE(speed);
        // Each speed starts with a new unit at position 0, so the ramp has to start again from
        // frame 0 too.
        g_rampNext = 0;
        auto* unit = SndLibNew<SndLibDspResampler>(__FILE__, __LINE__);
        unit->m_channels = 2;
        SndLibDspDescription d = {};
        std::snprintf(d.name, sizeof d.name, "%s", "SndLib Resampler Unit");
        // No read callback is given here, so the samples have to come from the connected input.
        d.category = kSndLibDspResampler;
        d.blockLength = 256;
        SndLibDsp* made = unit;
        ASSERT_EQ(system->m_pluginFactory->CreateDsp(&d, &made), kSndLibOk);
        SndLibDsp* source = nullptr;
        ASSERT_EQ(system->CreateDsp(&ramp, &source), kSndLibOk);
        source->m_flags |= kSndLibDspActive;
        ASSERT_EQ(unit->AddInput(source, nullptr), kSndLibOk);
        // The test drives the unit itself and not through a mix, so pending DSP commands are run
        // by hand between connecting the input and the first read.
        SndLibSystemRunDspCommands(system, true);
        // The step is written directly and not derived from a frequency, so the position kept
        // below can follow it without any rounding.
        unit->m_speed = speed;

        uint64_t position = 0;
        int mismatches = 0;
        // Six reads of 300 frames make 1800 output frames. At speed 3 they pass over 5400 source
        // frames and go round the ring of 512 about ten times; at speed 0.5 they cover 900 and go
        // round once.
        for (int read = 0; read < 6 && mismatches < 3; ++read) {
            std::vector<float> buffer(300 * 2 + 8, -99.0f);
            float* out = nullptr;
            int channels = 0;
            uint32_t length = 300;
            unit->m_flags &= ~uint32_t(kSndLibDspComputed);
            ASSERT_EQ(unit->Read(buffer.data(), &out, &length, 2, &channels, 0), kSndLibOk);
            ASSERT_NE(out, nullptr);
            // The position runs on from read to read and never folds, so the ring must behave like
            // one endless block. A frame lost or repeated at a wrap would shift the ramp from
            // there on.
            for (uint32_t f = 0; f < 300 && mismatches < 3; ++f, position += speed) {
                const uint64_t i = position >> 32;
                const float tf = float(uint32_t(position)) * 0x1p-32f;
                for (int c = 0; c < 2; ++c) {
                    // At speed 0.5, output frame 3 stands at 1.5, halfway between 0.001 and 0.002,
                    // so about 0.0015 is expected on the left. At speed 1 the frame itself is
                    // expected.
                    const float want = speed == (uint64_t(1) << 32)
                                           ? Ramp(i, c)
                                           : Ramp(i, c) * (1.0f - tf) + Ramp(i + 1, c) * tf;
                    if (out[f * 2 + c] != want) {
                        ADD_FAILURE() << "read " << read << " frame " << f << " ch " << c << ": " << out[f * 2 + c]
                                      << " != " << want;
                        ++mismatches;
                    }
                }
            }
        }
        // The input is released while the resampler it feeds still exists, and both calls must
        // succeed.
        ASSERT_EQ(source->Release(true), kSndLibOk);
        ASSERT_EQ(unit->Release(true), kSndLibOk);
    }
}

}  // namespace
}  // namespace SndLibDspResamplerInputTest
