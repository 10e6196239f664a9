/*
 * Tests the reverb engine by itself: the sizes of its delay lines, its failure codes, its shelf
 * filter, its channel routing and the sound it gives. Most tests follow one order: Init for a
 * sample rate, SizeInputBuffer for the longest block, targets written into the engine's fields,
 * then Process block by block, with the lines' contents carried from one block to the next.
 * Expected results come from marks placed in the lines, from closed formulas, or from Python run
 * as a child process.
 */
#include "Sound/Engine/sfx/aSfxDsp.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/PlatExec.h"
#include "Sound/Engine/src/SndLibMemory.h"

namespace {

// Runs a child to its end and returns its output. If it can't be started, the text is empty and
// code stays -1, so the callers' check for 0 fails.
std::string RunPython(const std::vector<std::string>& args, int* code) {
    int error = 0;
    std::string text;
    *code = -1;
    PlatChild* child = PlatChildStart(args, &error);
    EXPECT_NE(child, nullptr) << error;
    if (child) {
        char buf[65536];
        // The output is drained before the wait, since a child blocked on a full pipe would never
        // exit. Zero or a negative count ends the loop.
        for (long n; (n = PlatChildRead(child, PLAT_CHILD_OUTPUT, buf, sizeof buf, 120000)) > 0;)
            text.append(buf, size_t(n));
        PlatChildWait(child, 120000, code);
        PlatChildClose(child);
    }
    return text;
}

// Writes the float's bits as eight hex digits, so values pass to Python without decimal rounding:
// 1.0f becomes 3f800000.
std::string Hex(float v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08x", std::bit_cast<uint32_t>(v));
    return b;
}

TEST(aSfxDsp, InitSizesEveryLineForTheLongestSettings) {
    aSfxDsp d;
    ASSERT_EQ(d.Init(44100), kSndLibOk);
    // Lengths are powers of two, so that index & (length - 1) wraps around the ring.
    const uint32_t late[8] = {4096, 4096, 8192, 8192, 8192, 16384, 16384, 32768};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(d.m_late[i].length, late[i]) << i;
        EXPECT_EQ(d.m_late[i].mask, late[i] - 1);
    }
    EXPECT_EQ(d.m_main.length, 32768u);
    EXPECT_EQ(d.m_early.length, 4096u);
    EXPECT_EQ(d.m_allPass[0].length, 512u);
    EXPECT_EQ(d.m_allPass[1].length, 512u);
    EXPECT_EQ(d.m_tap[0].delay, 1764u);  // 0.04 s
    EXPECT_EQ(d.m_tap[1].delay, 2646u);  // 0.06 s
    // Init gives no room for input. SizeInputBuffer has to be called before Process.
    EXPECT_EQ(d.m_inputLength, 0u);
    EXPECT_EQ(d.m_normalisation.value, 0.25f);
    EXPECT_EQ(d.m_normalisation.previous, 1.0f);
    // A second init at another rate sizes again.
    ASSERT_EQ(d.Init(96000), kSndLibOk);
    // The line must hold the same time at a rate about 2.2 times higher, and the power of two goes
    // from 32768 to 65536.
    EXPECT_EQ(d.m_main.length, 65536u);
}

TEST(aSfxDsp, EachFailedAllocationGivesItsCode) {
    // Static, because the lambdas below must convert to plain function pointers and so can't
    // capture anything.
    static int s_allocs, s_failAt;
    static SndLibMemCallbacks s_previous;
    const SndLibMemCallbacks failing = {
        [](size_t size, uint32_t flags) -> void* {
            // Counts from 1 and refuses just the call numbered s_failAt. The others go on to the
            // previous allocator.
            return ++s_allocs == s_failAt ? nullptr : s_previous.alloc(size, flags);
        },
        [](void* b, size_t size, uint32_t flags) { return s_previous.realloc(b, size, flags); },
        [](void* b, uint32_t flags) { s_previous.free(b, flags); },
    };
    // Eight late lines, the main line, two all-pass buffers, the tap line.
    const struct {
        int failAt;
        // Case 8 is the last late line, 9 the main line, 10 and 11 the all-pass buffers and 12 the
        // tap line. Case 13 is never reached in a run of twelve allocations, so Init succeeds.
        SndLibResult want;
    } cases[] = {{1, 4503}, {8, 4503}, {9, 4501}, {10, 4500}, {11, 4500}, {12, 4502}, {13, kSndLibOk}};
    uint32_t before = 0;
    SndLibMemGetStats(&before, nullptr);
    for (const auto& c : cases) {
        s_allocs = 0;
        s_failAt = c.failAt;
        aSfxDsp d;
        // The first call only fetches the current callbacks. They must be in s_previous before the
        // failing set is installed, because that set forwards to them.
        SndLibMemSetCallbacks(nullptr, &s_previous);
        SndLibMemSetCallbacks(&failing, nullptr);
        const SndLibResult r = d.Init(44100);
        // Restored before anything is checked or released, so the failure is confined to Init.
        SndLibMemSetCallbacks(&s_previous, nullptr);
        EXPECT_EQ(r, c.want) << c.failAt;
        // After a failed Init this must free the lines already allocated. The byte count below has
        // to return to where it was before the first case.
        d.Release();
        uint32_t after = 0;
        SndLibMemGetStats(&after, nullptr);
        EXPECT_EQ(after, before) << c.failAt;
    }
}

TEST(aSfxDsp, LfShelfCoefficientsFollowTheFormula) {
    const struct {
        float dB, f, fs;
    } cases[] = {{-6.0f, 250.0f, 44100.0f}, {-24.0f, 150.0f, 48000.0f}, {3.0f, 1000.0f, 22050.0f}, {-0.5f, 20.0f, 48000.0f}};
    // Works the formula in double. Each argument is one "dB,f,fs" case, and each output line gives
    // b0, b1, b2, a1, a2. The last two carry a minus sign, so the filter adds its feedback terms.
    std::string cmd =
        "import math,sys\n"
        "for a in sys.argv[1:]:\n"
        " dB,f,fs=map(float,a.split(','))\n"
        " A=10**(dB/40);K=math.tan(math.pi*f/fs);Q=K/A;r=math.sqrt(2);g=1/(Q*(Q+r)+1)\n"
        " print(g*(K*(K+r)+1),2*g*(K*K-1),g*(K*(K-r)+1),-2*g*(Q*Q-1),-g*(Q*(Q-r)+1))\n";
    std::vector<std::string> args = {TL_TEST_PYTHON, "-c", cmd};
    for (const auto& c : cases)
        args.push_back(std::to_string(c.dB) + "," + std::to_string(c.f) + "," + std::to_string(c.fs));
    // Starts as a failure, and RunPython sets it to the child's exit code.
    int code = -1;
    std::istringstream in(RunPython(args, &code));
    ASSERT_EQ(code, 0);
    for (const auto& c : cases) {
        double want[5];
        for (double& w : want)
            in >> w;
        // Too few numbers, or text that is not a number, leaves the stream failed and ends the
        // test here.
        ASSERT_TRUE(in) << c.dB;
        const aSfxShelf s = aSfxLfShelf(c.dB, c.f, c.fs);
        const float got[5] = {s.b0, s.b1, s.b2, s.a1, s.a2};
        // The tolerance is 2e-5 absolute for coefficients up to 1 in size and relative above that.
        for (int k = 0; k < 5; ++k)
            EXPECT_NEAR(got[k], want[k], 2e-5 * std::max(1.0, std::fabs(want[k]))) << c.dB << " " << c.f << " coef " << k;
    }
}

// Marks every late line and early tap with its own power of two, so each
// channel's sum names the lines and taps it took.
struct Routing : testing::Test {
    aSfxDsp d;
    static constexpr uint32_t kFrames = 4;
    void SetUp() override {
        ASSERT_EQ(d.Init(44100), kSndLibOk);
        ASSERT_EQ(d.SizeInputBuffer(kFrames), kSndLibOk);
        for (int i = 0; i < 8; ++i) {
            // With a decay target of 0 the marks are not meant to circulate back into the lines.
            d.m_decay[i].value = 0.0f;
            // The whole ring is filled, so the mark is found wherever the line is read.
            for (uint32_t p = 0; p < d.m_late[i].length; ++p)
                d.m_late[i].buffer[p] = float(1u << i);
        }
        for (int k = 0; k < kSfxEarlyTaps; ++k)
            for (uint32_t p = 0; p <= kFrames + 1; ++p)
                d.m_early.buffer[(d.m_earlyDelay[k] - 1 - p) & d.m_early.mask] = float(1u << (9 + k));
    }
    // Early taps k >= 1 carry 2^(8 + k); E[0] is the silent diffused input.
    static float Expected(int channels, int ch) {
        float want = 0.0f;
        for (int k = 0; k < 8 / channels; ++k) {
            const int i = ch + k * channels;
            // Each value is a distinct power of two, so a wrong or doubled line changes the sum.
            // The total stays below 2^16, where float addition of these values is exact.
            want += float(1u << i) + (i ? float(1u << (8 + i)) : 0.0f);
        }
        return want;
    }
};

TEST_F(Routing, ChannelsTakeLinesAndTapsByStrideAndMask) {
    for (int channels : {1, 2, 6, 8, 9}) {
        // Process writes into the lines, so the marks are set afresh for each channel count.
        SetUp();
        const std::vector<float> in(kFrames * channels, 0.0f);
        // Filled with -1 so that a sample Process fails to write is noticed.
        std::vector<float> out(in.size(), -1.0f);
        const uint32_t mask = 0xFFFFFFFFu & ~(1u << 1);  // channel 1 left dry
        d.Process(in.data(), out.data(), channels, kFrames, 44100.0f, 0.0f, mask);
        for (uint32_t f = 0; f < kFrames; ++f)
            for (int ch = 0; ch < channels; ++ch) {
                // Channel 1 is masked out and gets only input times the dry gain, which is 0 here.
                const float want = ch == 1 ? 0.0f : Expected(channels, ch);
                EXPECT_EQ(out[f * channels + ch], want) << channels << " channels, ch " << ch << " frame " << f;
            }
    }
    // Two channels, both masked in: the even lines and taps, and the odd ones.
    SetUp();
    const std::vector<float> in(kFrames * 2, 0.0f);
    std::vector<float> out(in.size());
    d.Process(in.data(), out.data(), 2, kFrames, 44100.0f, 0.0f, 3);
    EXPECT_EQ(out[0], 1.0f + 4 + 16 + 64 + 1024 + 4096 + 16384);
    EXPECT_EQ(out[1], 2.0f + 8 + 32 + 128 + 512 + 2048 + 8192 + 32768);
}

TEST(aSfxDsp, ZeroReverbAndReflectionGainsGiveTheDryPart) {
    // A fixed seed makes a failing sample come back on the next run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int channels : {1, 2, 6, 8, 9}) {
        for (float dry : {0.7f, 0.0f}) {
            aSfxDsp d;
            ASSERT_EQ(d.Init(48000), kSndLibOk);
            ASSERT_EQ(d.SizeInputBuffer(512), kSndLibOk);
            // The shelf is switched on to show that it leaves the dry signal alone.
            d.m_lfLevel = -6.0f;
            d.SetShelf(aSfxLfShelf(-6.0f, 250.0f, 48000.0f), -6.0f);
            std::vector<float> in(512 * channels), out(in.size());
            for (int block = 0; block < 4; ++block) {
                for (float& v : in)
                    v = u(rng);
                d.Process(in.data(), out.data(), channels, 512, 48000.0f, dry, 0xFFFFFFFFu);
                // Equality is exact, so nothing may be added to the one multiplication, not even a
                // tiny leftover from the lines. Four blocks in a row also check that no sound
                // builds up.
                for (size_t k = 0; k < in.size(); ++k)
                    ASSERT_EQ(out[k], dry == 0.0f ? 0.0f : dry * in[k]) << channels << " ch, sample " << k;
            }
        }
    }
}

TEST(aSfxDsp, UnrolledMonoSumsEqualTheGeneralLoop) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int channels : {6, 8})
        for (uint32_t frames = 1; frames <= 9; ++frames) {
            aSfxDsp d;
            ASSERT_EQ(d.Init(48000), kSndLibOk);
            ASSERT_EQ(d.SizeInputBuffer(16), kSndLibOk);
            std::vector<float> in(frames * channels), out(in.size());
            for (float& v : in)
                v = u(rng) * 1e3f;
            d.Process(in.data(), out.data(), channels, frames, 48000.0f, 1.0f, 0xFF);
            for (uint32_t f = 0; f < frames; ++f) {
                // A tiny offset whose sign alternates by frame, so it doesn't build up a constant
                // level.
                const float guard = (f & 1) ? -1e-15f : 1e-15f;
                float s = in[f * channels] + guard;
                // The order of the additions matters. Float sums depend on it, and the bits are
                // compared below.
                for (int ch = 1; ch < channels; ++ch)
                    s += in[f * channels + ch] + guard;
                EXPECT_EQ(std::bit_cast<uint32_t>(d.m_input[f]), std::bit_cast<uint32_t>(s)) << channels << " " << f;
            }
        }
}

// Reflections only: a low sine read through the reflection tap, moved by a
// quarter of its period between blocks. Of eight channels the first hears
// only the diffused tap, not the early taps that still hold the old phase.
float MaxStepAfterMovingTheReflections(bool crossfade, float* own) {
    aSfxDsp d;
    EXPECT_EQ(d.Init(48000), kSndLibOk);
    constexpr uint32_t n = 1024;
    EXPECT_EQ(d.SizeInputBuffer(n), kSndLibOk);
    // The reverb gain is left as Init set it, so that only the reflections are fed. The input
    // coefficient of 1 lets the sine through unfiltered.
    d.m_reflectionsGain.value = 1.0f;
    d.m_inputCoefficient.value = 1.0f;
    std::vector<float> in(n * 8, 0.0f), out(n * 8), all;
    uint64_t t = 0;
    auto block = [&] {
        // t runs on across blocks, so the sine has no break of its own. At 200 Hz and 48000 Hz its
        // period is 240 samples.
        for (uint32_t j = 0; j < n; ++j)
            in[j * 8] = 0.5f * std::sin(float(2.0 * M_PI * 200.0 / 48000.0 * double(t++)));
        // The mask of 1 and the dry gain of 0 leave just the wet signal of channel 0.
        d.Process(in.data(), out.data(), 8, n, 48000.0f, 0.0f, 1);
        for (uint32_t j = 0; j < n; ++j)
            all.push_back(out[j * 8]);
    };
    auto maxStep = [&](size_t from, size_t to) {
        float m = 0.0f;
        for (size_t k = from + 1; k < to; ++k)
            m = std::max(m, std::fabs(all[k] - all[k - 1]));
        return m;
    };
    // Thirty blocks are 0.64 s, enough to fill the lines and settle. The last four, about 17
    // periods, then give the sine's own largest step.
    for (int b = 0; b < 30; ++b)
        block();
    *own = maxStep(all.size() - 4 * n, all.size());
    // 60 samples are a quarter of the 240-sample period.
    d.m_tap[0].delay += 60;
    d.m_tap[0].seconds = float(d.m_tap[0].delay) / 48000.0f;
    // Making the previous delay equal to the new one leaves nothing to fade from, so the read
    // position jumps at once.
    if (!crossfade)
        d.m_tap[0].previousDelay = d.m_tap[0].delay;
    const size_t mark = all.size();
    block();
    block();
    // Starts one sample before the mark, so the step from the last old sample to the first new one
    // is counted.
    return maxStep(mark - 1, all.size());
}

TEST(aSfxDsp, MovingTheReflectionsDelayLeavesNoStep) {
    float own = 0.0f;
    const float step = MaxStepAfterMovingTheReflections(true, &own);
    // Shows that a signal is present, as comparing steps of silence would prove nothing. The input
    // sine moves by at most about 0.013 per sample.
    ASSERT_GT(own, 0.005f);
    // The crossfade of two phases adds its slope and the diffusers' answer to
    // it: a little above the sine's own, far below a jump.
    EXPECT_LE(step, own * 1.25f);
    // The same move read at once would click.
    EXPECT_GT(MaxStepAfterMovingTheReflections(false, &own), 5.0f * own);
}

// Equal decay per sample in every line (gains r^(delay - 1)), no damping and
// a lossless mixing: the tail's energy falls by r^2 per sample.
TEST(aSfxDsp, LateTailDecaysAtTheRateOfTheLineGains) {
    constexpr int fs = 48000;
    aSfxDsp d;
    ASSERT_EQ(d.Init(fs), kSndLibOk);
    constexpr uint32_t n = 1024;
    ASSERT_EQ(d.SizeInputBuffer(n), kSndLibOk);
    // 1.2 s are 57600 samples, and r to that power is 10^-3, or -60 dB.
    const double r = std::pow(10.0, -3.0 / (1.2 * fs));  // 1.2 s to -60 dB
    const float angle = 0.6f;
    d.m_diffusion.value = std::tan(angle);
    // Mixing pairs with a gain of tan(angle) raises the level by 1 / cos(angle) per stage, and
    // three stages join eight lines. The cube, about 0.562 here, cancels that.
    d.m_normalisation.value = std::pow(std::cos(angle), 3.0f);
    d.m_reverbGain.value = 1.0f;
    d.m_inputCoefficient.value = 1.0f;
    for (int i = 0; i < 8; ++i) {
        // A longer line gets a smaller gain, so sound fades at one rate whichever line it passes
        // through.
        d.m_decay[i].value = float(std::pow(r, double(d.m_late[i].feedbackDelay - 1)));
        d.m_damping[i].value = 1.0f;
    }
    std::vector<float> in(n, 0.0f), out(n), tail;
    // Settle the ramps before the impulse.
    d.Process(in.data(), out.data(), 1, n, float(fs), 0.0f, 1);
    in[0] = 1.0f;
    // Sixty blocks give 1.28 s of tail. The impulse is in the first block only, as the input is
    // cleared after it.
    for (int b = 0; b < 60; ++b) {
        d.Process(in.data(), out.data(), 1, n, float(fs), 0.0f, 1);
        in[0] = 0.0f;
        tail.insert(tail.end(), out.begin(), out.end());
    }
    // Energy of 50 ms windows from 0.2 s on, fitted by least squares in log.
    const size_t w = fs / 20;
    std::vector<double> xs, ys;
    // Starts at sample 9600, past the uneven beginning, and takes 21 full windows of 2400 samples.
    // A partial window would hold too little energy and bend the fit.
    for (size_t s = fs / 5; s + w <= tail.size(); s += w) {
        double e = 0;
        for (size_t k = s; k < s + w; ++k)
            e += double(tail[k]) * tail[k];
        xs.push_back(double(s));
        ys.push_back(std::log(e));
    }
    double mx = 0, my = 0;
    for (size_t k = 0; k < xs.size(); ++k)
        mx += xs[k], my += ys[k];
    mx /= double(xs.size()), my /= double(xs.size());
    double sxy = 0, sxx = 0;
    for (size_t k = 0; k < xs.size(); ++k)
        sxy += (xs[k] - mx) * (ys[k] - my), sxx += (xs[k] - mx) * (xs[k] - mx);
    // The slope is the change of log energy per sample. Energy goes with the square of the
    // amplitude, hence twice log(r), about -2.4e-4.
    const double slope = sxy / sxx, want = 2.0 * std::log(r);
    EXPECT_NEAR(slope / want, 1.0, 0.05) << slope << " vs " << want;
}

// Blocks of the engine beside the Python model, with every setting moving
// between blocks and the shelf on.
TEST(aSfxDsp, BlocksEqualThePythonModel) {
    constexpr int fs = 48000;
    std::mt19937 rng(273);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    // One call of Process. The list varies channel count, length, dry gain and mask on a single
    // engine, so state left by one block affects the next. The mask 0x2D selects channels 0, 2, 3
    // and 5.
    struct Block {
        int channels;
        uint32_t frames;
        float dry;
        uint32_t mask;
    };
    const Block blocks[] = {{2, 256, 0.8f, 3}, {2, 256, 0.8f, 3}, {2, 200, 0.0f, 1}, {6, 256, 0.5f, 0x2D},
                            {8, 256, 1.0f, 0xFF}, {1, 97, 0.3f, 1}, {3, 256, 0.6f, 7}};
    aSfxDsp d;
    ASSERT_EQ(d.Init(fs), kSndLibOk);
    ASSERT_EQ(d.SizeInputBuffer(256), kSndLibOk);
    std::ostringstream cases;
    cases << "init " << fs << "\n";
    std::vector<std::vector<float>> outputs;
    int index = 0;
    for (const Block& b : blocks) {
        // k counts from 0, but index is already one higher for the rest of the pass, so the first
        // block has k 0 and index 1.
        const float k = float(index++);
        // The order matters twice: the assignments below pick values by position, and the list is
        // written to the model's file in the same order.
        const float v[] = {0.7f + 0.05f * k,
                           0.5f - 0.03f * k,
                           std::tan(0.4f + 0.05f * k),
                           std::pow(std::cos(0.4f + 0.05f * k), 3.0f),
                           0.9f - 0.02f * k,
                           0.02f + 0.003f * k,  // reflections delay
                           0.03f + 0.004f * k,
                           0.0187f,
                           1.29f,  // late delays
                           0.05f + 0.002f * k,
                           1.32f,
                           0.0015f,
                           1.47f};  // line lengths
        // The shelf is flat in the third and sixth blocks, so it is switched off and on again
        // while the engine runs.
        const float lf = index % 3 ? -6.0f - k : 0.0f;
        const aSfxShelf sh = aSfxLfShelf(lf, 200.0f + 10.0f * k, float(fs));
        d.m_reflectionsGain.value = v[0];
        d.m_reverbGain.value = v[1];
        d.m_diffusion.value = v[2];
        d.m_normalisation.value = v[3];
        d.m_inputCoefficient.value = v[4];
        d.m_tap[0].seconds = v[5];
        d.m_tap[0].delay = uint32_t(v[5] * float(fs));
        d.SetLateDelays(v[6], v[7], v[8], float(fs));
        d.SetLineLengths(v[9], v[10], v[11], v[12], float(fs));
        d.SetShelf(sh, lf);
        float decay[8], damp[8];
        for (int i = 0; i < 8; ++i) {
            // The second block lowers the decays and the fourth raises the damping values, so
            // these change between blocks too.
            decay[i] = 0.6f + 0.04f * float(i) - (index == 2 ? 0.1f : 0.0f);
            damp[i] = 0.3f + 0.05f * float(i) + (index == 4 ? 0.1f : 0.0f);
            d.m_decay[i].value = decay[i];
            d.m_damping[i].value = damp[i];
        }
        // Counts and the mask are decimal, while floats are written as their bits. The settings
        // take one line and the input samples the next.
        cases << "block " << b.channels << " " << b.frames << " " << Hex(b.dry) << " " << b.mask;
        for (float x : v)
            cases << " " << Hex(x);
        cases << " " << Hex(lf) << " " << Hex(sh.b0) << " " << Hex(sh.b1) << " " << Hex(sh.b2) << " " << Hex(sh.a1)
              << " " << Hex(sh.a2);
        for (float x : decay)
            cases << " " << Hex(x);
        for (float x : damp)
            cases << " " << Hex(x);
        cases << "\n";
        std::vector<float> in(b.frames * b.channels), out(in.size());
        // The first frame of the first block is 1 in every channel, and the rest is noise.
        for (size_t s = 0; s < in.size(); ++s)
            in[s] = (index == 1 && s < size_t(b.channels)) ? 1.0f : 0.3f * u(rng);
        for (float x : in)
            cases << Hex(x) << " ";
        cases << "\n";
        d.Process(in.data(), out.data(), b.channels, b.frames, float(fs), b.dry, b.mask);
        outputs.push_back(out);
    }
    // The random number keeps test runs that go on at the same time from sharing a file.
    const std::string file = std::string(TL_TEST_BUILD_DIR) + "/sfxref_" + std::to_string(std::random_device{}()) + ".txt";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Python opens it.
    std::ofstream(file) << cases.str();
    int code = -1;
    const std::string text =
        RunPython({TL_TEST_PYTHON, std::string(TL_TEST_SOURCE_DIR) + "/tools/sound/sfx_reverb_model.py", file}, &code);
    // Removed before the exit code is checked, as a failed ASSERT would leave the file behind.
    std::remove(file.c_str());
    ASSERT_EQ(code, 0) << text;
    std::istringstream lines(text);
    for (size_t b = 0; b < outputs.size(); ++b) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << b;
        std::istringstream words(line);
        size_t s = 0;
        for (std::string w; words >> w; ++s) {
            // Stops before reading past the engine's output if the model prints too many samples.
            // The count after the loop catches too few.
            ASSERT_LT(s, outputs[b].size());
            const float want = std::bit_cast<float>(uint32_t(std::stoul(w, nullptr, 16)));
            EXPECT_NEAR(outputs[b][s], want, 1e-6f * std::max(1.0f, std::fabs(want))) << "block " << b << " sample " << s;
        }
        EXPECT_EQ(s, outputs[b].size()) << b;
    }
}

TEST(aSfxDspDeathTest, ABlockLongerThanTheInputBufferEndsTheProcess) {
    // This style runs the test binary again for the death check instead of only forking, which
    // suits a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    aSfxDsp d;
    ASSERT_EQ(d.Init(48000), kSndLibOk);
    ASSERT_EQ(d.SizeInputBuffer(64), kSndLibOk);
    // Both vectors hold 65 frames, so the engine's input buffer of 64 is the one thing too short.
    std::vector<float> in(65 * 2), out(in.size());
    EXPECT_DEATH(d.Process(in.data(), out.data(), 2, 65, 48000.0f, 1.0f, 3), "65 frames");
}

TEST(aSfxDsp, ClearSilencesTheTail) {
    aSfxDsp d;
    ASSERT_EQ(d.Init(48000), kSndLibOk);
    ASSERT_EQ(d.SizeInputBuffer(256), kSndLibOk);
    d.m_reverbGain.value = 0.8f;
    d.m_reflectionsGain.value = 0.8f;
    std::vector<float> in(512, 0.5f), out(512), zero(512, 0.0f);
    // Constant input over 5120 frames with both gains up puts sound into the lines.
    for (int b = 0; b < 20; ++b)
        d.Process(in.data(), out.data(), 2, 256, 48000.0f, 0.0f, 3);
    d.Clear();
    float peak = 0.0f;
    for (int b = 0; b < 8; ++b) {
        // Silent input and a dry gain of 0 mean that whatever comes out was left in the engine.
        d.Process(zero.data(), out.data(), 2, 256, 48000.0f, 0.0f, 3);
        for (float v : out)
            peak = std::max(peak, std::fabs(v));
    }
    EXPECT_LT(peak, 1e-12f);  // only what the DC guard feeds in
}

}  // namespace
