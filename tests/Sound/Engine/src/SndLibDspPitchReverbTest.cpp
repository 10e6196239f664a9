// The pitch shifter and the comb and all-pass reverb, each unit driven alone
// with generated blocks; the transform and the pitch checked against
// double-precision transforms computed here.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Sound/Engine/src/SndLibDsp.h"
#include "Sound/Engine/src/SndLibDspEffects.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "tests/Sound/Engine/src/SndLibTestSystem.h"

namespace SndLibDspPitchReverbTest {
namespace {

using sndlibtest::TestOutput;
using sndlibtest::TestSystem;

constexpr double kPi = 3.14159265358979323846;

// Each test gets its own system, opened on the non-real-time silent output. Units made through
// Make are collected in a list and released in TearDown, which runs before the fixture's members
// are destroyed, so the system outlives its units.
class Units : public ::testing::Test {
protected:
    void SetUp() override {
        // The mode has to be set before Init. Google Test runs the constructors before SetUp, so a
        // derived fixture can choose a mode in its constructor; zero leaves the system's own
        // default alone.
        if (speakerMode) {
            ASSERT_EQ(sys.system->SetSpeakerMode(speakerMode), kSndLibOk);
        }
        ASSERT_EQ(sys.Init(), kSndLibOk);
    }
    void TearDown() override {
        for (SndLibDsp* u : units)
            u->Release(true);
    }
    // The software rate is forced to 44100 before the unit is created, since the tests count in
    // frames and bins at that rate. A failed creation is recorded without stopping the test and
    // returns null, so callers assert on the pointer before using it.
    SndLibDsp* Make(int32_t type) {
        sys.system->m_softwareRate = 44100;
        SndLibDsp* u = nullptr;
        EXPECT_EQ(sys.system->CreateDspByType(type, &u), kSndLibOk) << type;
        if (u)
            units.push_back(u);
        return u;
    }
    // Calls the unit's read callback directly with its own state, so no graph, mixer or wrapper
    // touches the samples. The callback takes a non-const input pointer, hence the cast. A fatal
    // failure here leaves this function only; the caller goes on.
    static void Read(SndLibDsp* u, const float* in, float* out, uint32_t length, int channels) {
        ASSERT_EQ(u->m_description.read(&u->m_state, const_cast<float*>(in), out, length, channels, channels),
                  kSndLibOk);
    }
    // The whole signal through the unit in blocks of `block` frames.
    static std::vector<float> Run(SndLibDsp* u, const std::vector<float>& in, int channels, uint32_t block = 1024) {
        std::vector<float> out(in.size());
        const size_t frames = in.size() / size_t(channels);
        // The last block may be short: 11025 frames in blocks of 256 make 43 full blocks and one
        // of 17. The unit keeps its state between the calls, so delays run on across block
        // borders.
        for (size_t f = 0; f < frames; f += block) {
            const uint32_t n = uint32_t(std::min<size_t>(block, frames - f));
            Read(u, in.data() + f * size_t(channels), out.data() + f * size_t(channels), n, channels);
        }
        return out;
    }
    // Returns the parameter as the unit prints it and optionally its numeric value. The value
    // starts at -999 and the text empty, so a call that fills in neither shows up in the
    // comparison.
    static std::string Text(SndLibDsp* u, int index, float* value = nullptr) {
        char text[32] = {};
        float v = -999;
        EXPECT_EQ(u->GetParameter(index, &v, text, sizeof text), kSndLibOk);
        if (value)
            *value = v;
        return text;
    }
    TestSystem sys{TestOutput::NoSoundNrt};
    std::vector<SndLibDsp*> units;
    uint32_t speakerMode = 0;
};

class UnitsSurround : public Units {
protected:
    UnitsSurround() { speakerMode = 5; }
};

std::vector<float> Noise(size_t count, unsigned seed, float level = 0.5f) {
    std::vector<float> v(count);
    for (float& x : v) {
        // A linear congruential step; the unsigned product wraps modulo 2^32 by definition, so a
        // seed gives the same signal on each run. Bits 8 to 23 are taken because the lowest bits
        // of such a generator repeat quickly. They map 0 to -1, 32768 to 0 and 65535 to just under
        // 1, before the level is applied.
        seed = seed * 1103515245u + 12345u;
        x = (float((seed >> 8) & 0xFFFF) / 32768.0f - 1.0f) * level;
    }
    return v;
}

// Power of bin `k` of an N-point Hann-windowed stretch.
double Goertzel(const float* x, int n, double k) {
    // Goertzel's recurrence gets one bin with two state values instead of a whole transform. The
    // bin is a double, so a frequency between two bins can be asked for as well.
    const double w = 2.0 * kPi * k / n;
    const double c = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (int i = 0; i < n; ++i) {
        // The Hann window keeps a strong sine from leaking into distant bins, which would blur the
        // comparison between the target bin and the source bin.
        const double h = 0.5 - 0.5 * std::cos(2.0 * kPi * i / n);
        const double s = x[i] * h + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // This is the squared magnitude taken straight from the last two states, with no complex
    // output needed. It is a power, so decibels come from 10 x log10.
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// --- Pitch shifter ---

TEST_F(Units, PitchShifterParameters) {
    SndLibDsp* u = Make(kSndLibDspTypePitchShifter);
    ASSERT_TRUE(u);
    // The table shows how the unit adjusts what it is given. Parameter 1 goes up to a power of two
    // and stays within 256 to 4096, so 300 becomes 512 and 5000 becomes 4096. Parameter 2 reads 4
    // whatever is set here, a pitch of 0 reads back as 1.00, and parameter 3 drops its fraction.
    struct Case {
        int index;
        float value;
        const char* shown;
    } cases[] = {
        {1, 300, "512"}, {1, 5000, "4096"}, {1, 256, "256"}, {1, 1, "256"}, {1, 2048, "2048"},
        {2, 32, "4"},    {2, 1, "4"},       {0, 0, "1.00"},  {0, 0.5f, "0.50"}, {3, 2.9f, "2"},
    };
    // Straight to the unit: the wrapper would clamp to the table's range.
    const auto set = [u](int index, float value) {
        return u->m_description.setParameter(&u->m_state, index, value);
    };
    for (const Case& c : cases) {
        EXPECT_EQ(set(c.index, c.value), kSndLibOk) << c.index << " " << c.value;
        EXPECT_EQ(Text(u, c.index), c.shown) << c.index << " " << c.value;
    }
    // No channel records (a refused channel count): a size change gives 36
    // and the unit passes its input through.
    EXPECT_EQ(set(3, -1), kSndLibErrMemory);
    EXPECT_EQ(set(1, 1024), kSndLibErrInvalidHandle);
    const std::vector<float> in = Noise(2 * 512, 3);
    std::vector<float> out(in.size());
    Read(u, in.data(), out.data(), 512, 2);
    EXPECT_EQ(out, in);
}

TEST_F(UnitsSurround, PitchShifterMaxChannelsPassesWiderInput) {
    SndLibDsp* u = Make(kSndLibDspTypePitchShifter);
    ASSERT_TRUE(u);
    // With a limit of two channels, the six-channel block is wider than the unit has records for
    // and must come back bit for bit. The stereo block that follows goes through the same unit and
    // is processed.
    ASSERT_EQ(u->SetParameter(3, 2), kSndLibOk);
    const std::vector<float> six = Noise(6 * 1024, 5);
    EXPECT_EQ(Run(u, six, 6), six);
    // Two records: a stereo block is shifted, so its start is silent.
    const std::vector<float> two = Noise(2 * 1024, 6);
    const std::vector<float> out = Run(u, two, 2);
    for (size_t i = 0; i < 2 * 256; ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
}

TEST_F(Units, PitchShifterLatencyAndSilence) {
    SndLibDsp* u = Make(kSndLibDspTypePitchShifter);
    SndLibDsp* fresh = Make(kSndLibDspTypePitchShifter);
    ASSERT_TRUE(u && fresh);
    std::vector<float> sine(4096);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.5f * float(std::sin(2.0 * kPi * 440.0 * double(i) / 44100.0));
    // A silent block (sum below 0.001) comes out as zeros, queues still.
    std::vector<float> quiet(1000, 0.0000009f);
    // The output is filled with 5 beforehand, so the zeros must have been written by the unit. The
    // input sums to 1000 x 0.0000009 = 0.0009, just under the threshold.
    std::vector<float> out(1000, 5.0f);
    Read(u, quiet.data(), out.data(), 1000, 1);
    EXPECT_EQ(out, std::vector<float>(1000, 0.0f));
    // The first unit has seen the silent block and the second has not. Equal output shows that
    // silence moved no queue forward; had it done so, the sine would come out shifted in time.
    const std::vector<float> a = Run(u, sine, 1, 512);
    const std::vector<float> b = Run(fresh, sine, 1, 512);
    EXPECT_EQ(a, b);
    for (size_t i = 0; i < 256; ++i)
        ASSERT_EQ(a[i], 0.0f) << i;
    // Without a peak check, a unit that gave nothing but zeros would pass both the equality and
    // the silence tests above.
    float peak = 0;
    for (size_t i = 256; i < a.size(); ++i)
        peak = std::max(peak, std::fabs(a[i]));
    EXPECT_GT(peak, 0.1f);
}

// Each direction against the double-precision transform of what it was
// given, within 1e-4 of full scale (n for the unscaled transform of samples
// up to 1).
double WorstAgainstDft(const std::vector<float>& x, const std::vector<float>& got, int n, int sign) {
    double worst = 0;
    for (int k = 0; k < n; ++k) {
        std::complex<double> sum = 0;
        for (int i = 0; i < n; ++i) {
            // Samples are interleaved as real and imaginary parts, and sign is -1 for the forward
            // and 1 for the inverse direction. Reducing k x i modulo n keeps the angle within one
            // turn, so the reference does not lose precision on large arguments.
            const double a = sign * 2.0 * kPi * double((int64_t(k) * i) % n) / n;
            sum += std::complex<double>(x[size_t(2 * i)], x[size_t(2 * i + 1)]) *
                   std::complex<double>(std::cos(a), std::sin(a));
        }
        worst = std::max(worst, std::abs(sum - std::complex<double>(got[size_t(2 * k)], got[size_t(2 * k + 1)])));
    }
    return worst;
}

TEST(SndLibDspPitchShiftFft, AgreesWithDoubleDft) {
    // These are the powers of two from 256 to 4096, the same range that parameter 1 of the pitch
    // shifter accepts.
    for (int n = 256; n <= 4096; n *= 2) {
        SCOPED_TRACE(n);
        const std::vector<float> x = Noise(size_t(2 * n), unsigned(n), 1.0f);
        std::vector<float> spectrum = x;
        // The transform works in place, so it gets a copy and x stays available as the reference
        // input.
        SndLibDspPitchShiftFft(spectrum.data(), n, -1);
        EXPECT_LT(WorstAgainstDft(x, spectrum, n, -1) / n, 1e-4);
        std::vector<float> back = spectrum;
        SndLibDspPitchShiftFft(back.data(), n, 1);
        // The inverse's input is up to n: its full scale is n x n.
        EXPECT_LT(WorstAgainstDft(spectrum, back, n, 1) / (double(n) * n), 1e-4);
        // Neither direction scales, so a forward and an inverse pass multiply the signal by n;
        // dividing by n must give the input back.
        double trip = 0;
        for (size_t i = 0; i < back.size(); ++i)
            trip = std::max(trip, std::fabs(double(back[i]) / n - x[i]));
        EXPECT_LT(trip, 1e-3);  // the table's quarter-wave steps add up over the two
    }
}

// A steady sine at the centre of bin k lands on bin round(k x pitch).
TEST_F(Units, PitchShifterMovesTheSpectrum) {
    constexpr int kN = 1024;
    constexpr int kBin = 40;
    // A bin is 44100 / 1024 = 43.07 Hz wide, so bin 40 lies at 1722.66 Hz. A sine on the centre of
    // a bin makes the strongest bin unambiguous.
    const double frequency = kBin * 44100.0 / kN;
    std::vector<float> sine(kN * 24);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.5f * float(std::sin(2.0 * kPi * frequency * double(i) / 44100.0));
    for (float pitch : {1.0f, 0.5f, 1.5f, 2.0f}) {
        SCOPED_TRACE(pitch);
        SndLibDsp* u = Make(kSndLibDspTypePitchShifter);
        ASSERT_TRUE(u);
        ASSERT_EQ(u->SetParameter(0, pitch), kSndLibOk);
        const std::vector<float> out = Run(u, sine, 1);
        // The tail starts 20 x 1024 samples into the output, and the power is measured over its
        // first 1024 samples, when the unit has long been in its steady state.
        const float* tail = out.data() + out.size() - 4 * kN;  // well past the 3N/4 latency
        std::vector<double> power(kN / 2);
        for (int k = 0; k < kN / 2; ++k)
            power[size_t(k)] = Goertzel(tail, kN, k);
        // For pitches 1, 0.5, 1.5 and 2 the sine is expected on bins 40, 20, 60 and 80.
        const int target = int(std::lround(kBin * pitch));
        int strongest = 0;
        for (int k = 1; k < kN / 2; ++k)
            if (power[size_t(k)] > power[size_t(strongest)])
                strongest = k;
        EXPECT_EQ(strongest, target);
        // At pitch 1 the target is the source bin itself and the ratio would be 0 dB. Otherwise
        // the moved sine must hold at least a hundred times the power left at the old place, which
        // is 20 dB.
        if (target != kBin) {
            EXPECT_GT(10.0 * std::log10(power[size_t(target)] / power[size_t(kBin)]), 20.0);
        }
    }
}

// Two units mixed on two threads give what each gives alone.
TEST_F(Units, PitchShiftersOnTwoThreadsKeepTheirFrames) {
    // Each signal is a quarter of a second in stereo, 11025 frames. Small blocks of 256 make the
    // two threads call their units many times while the other is at work.
    const std::vector<float> a = Noise(2 * 44100 / 4, 11);
    const std::vector<float> b = Noise(2 * 44100 / 4, 12, 0.2f);
    SndLibDsp* soloA = Make(kSndLibDspTypePitchShifter);
    SndLibDsp* soloB = Make(kSndLibDspTypePitchShifter);
    SndLibDsp* onA = Make(kSndLibDspTypePitchShifter);
    SndLibDsp* onB = Make(kSndLibDspTypePitchShifter);
    for (SndLibDsp* u : {soloA, soloB, onA, onB})
        ASSERT_EQ(u->SetParameter(0, u == soloA || u == onA ? 1.5f : 0.75f), kSndLibOk);
    // The reference runs finish before the threads start, on units of their own, so nothing
    // overlaps with them. Each thread then writes its own vector, which is read after both joins.
    const std::vector<float> wantA = Run(soloA, a, 2, 256);
    const std::vector<float> wantB = Run(soloB, b, 2, 256);
    std::vector<float> gotA, gotB;
    std::thread ta([&] { gotA = Run(onA, a, 2, 256); });
    std::thread tb([&] { gotB = Run(onB, b, 2, 256); });
    ta.join();
    tb.join();
    // The comparison is exact: if the units shared working memory for their frames, one thread's
    // samples would show up in the other's output.
    EXPECT_EQ(gotA, wantA);
    EXPECT_EQ(gotB, wantB);
}

// --- Reverb ---

TEST_F(Units, ReverbDefaultsAndScaling) {
    SndLibDsp* u = Make(kSndLibDspTypeReverb);
    ASSERT_TRUE(u);
    const float want[] = {0.5f, 0.5f, 0.33f, 0.66f, 1.0f, 0.0f};
    const char* shown[] = {"0.50", "0.50", "0.33", "0.66", "1.00", "NORMAL"};
    for (int i = 0; i < 6; ++i) {
        float v = 0;
        EXPECT_EQ(Text(u, i, &v), shown[i]) << i;
        EXPECT_NEAR(v, want[i], 1e-6) << i;
    }
    // Out-of-range input is adjusted and not refused: 2.0 is held at 1.00, and NaN reads back as
    // 0.00 while the call still succeeds. The mode parameter turns 0.7 into a full 1.0, so it acts
    // as a switch.
    ASSERT_EQ(u->SetParameter(0, 2.0f), kSndLibOk);
    float v = 0;
    EXPECT_EQ(Text(u, 0, &v), "1.00");
    EXPECT_NEAR(v, 1.0f, 1e-6);
    ASSERT_EQ(u->SetParameter(1, std::nanf("")), kSndLibOk);
    EXPECT_EQ(Text(u, 1), "0.00");
    ASSERT_EQ(u->SetParameter(5, 0.7f), kSndLibOk);
    EXPECT_EQ(Text(u, 5, &v), "FREEZE");
    EXPECT_EQ(v, 1.0f);
}

TEST_F(Units, ReverbImpulse) {
    SndLibDsp* u = Make(kSndLibDspTypeReverb);
    ASSERT_TRUE(u);
    std::vector<float> in(2 * 2048, 0.0f);
    in[0] = 1.0f;
    const std::vector<float> out = Run(u, in, 2);
    // The dry level is doubled inside the unit, so 0.66 is a gain of 1.32. The expected value is
    // written as the same float product so that the comparison can be exact; folding it into one
    // constant could change the last bit.
    EXPECT_EQ(out[0], 1.0f * (0.66f * 2.0f));
    EXPECT_NEAR(out[0], 1.32f, 1e-6);
    EXPECT_EQ(out[1], 0.0f);
    // The wet level is tripled, then weighted by (width + 1) / 2, which is 1 at the default width
    // of 1. The order of the factors matters for the exact comparisons below.
    const float wet1 = (0.33f * 3.0f) * (1.0f + 1.0f) * 0.5f;
    for (size_t f = 1; f < 1116; ++f)
        ASSERT_EQ(out[2 * f], 0.0f) << f;
    for (size_t f = 0; f < 1139; ++f)
        ASSERT_EQ(out[2 * f + 1], 0.0f) << f;
    // The first echo arrives at frame 1116 on the left and 23 frames later on the right, although
    // the impulse was on the left alone. Its size is 0.015 x 0.99, about 0.0149. Both frames fall
    // in the second block of 1024, so the delay lines must survive from one call to the next.
    EXPECT_EQ(out[2 * 1116], 0.015f * wet1);
    EXPECT_EQ(out[2 * 1139 + 1], 0.015f * wet1);
}

// The bounds count interleaved values, not frames, so a second of stereo at 44100 is 88200 values.
double Energy(const std::vector<float>& v, size_t from, size_t to) {
    double e = 0;
    for (size_t i = from; i < to; ++i)
        e += double(v[i]) * v[i];
    return e;
}

TEST_F(Units, ReverbFreezeHoldsTheTail) {
    SndLibDsp* held = Make(kSndLibDspTypeReverb);
    SndLibDsp* fed = Make(kSndLibDspTypeReverb);
    ASSERT_TRUE(held && fed);
    const std::vector<float> start = Noise(2 * 22050, 21);
    for (SndLibDsp* u : {held, fed}) {
        // Dry goes to 0 so that the output is the reverb tail alone, and freeze comes after half a
        // second of noise so that there is a tail to hold.
        ASSERT_EQ(u->SetParameter(3, 0.0f), kSndLibOk);
        Run(u, start, 2);
        ASSERT_EQ(u->SetParameter(5, 1.0f), kSndLibOk);
    }
    constexpr size_t kSecond = 2 * 44100;
    const std::vector<float> silence(10 * kSecond, 0.0f);
    const std::vector<float> a = Run(held, silence, 2);
    const std::vector<float> b = Run(fed, Noise(10 * kSecond, 22), 2);
    EXPECT_EQ(a, b);  // with dry 0 new input is not heard
    // Each comb's content circulates unchanged; what the combs sum to beats,
    // so the energy is compared over stretches of several seconds.
    const double first = Energy(a, 0, 5 * kSecond);
    // A silent tail would make the ratio below meaningless, so it is ruled out first.
    ASSERT_GT(first, 0.0);
    EXPECT_NEAR(Energy(a, 5 * kSecond, 10 * kSecond) / first, 1.0, 0.01);
    // The dry path still passes in freeze.
    ASSERT_EQ(held->SetParameter(3, 0.5f), kSndLibOk);
    std::vector<float> pulse(2 * 64, 0.0f);
    pulse[0] = 1.0f;
    SndLibDsp* twin = fed;
    // Both units have given identical output up to here, so subtracting one from the other removes
    // the held tail and leaves the pulse. A dry level of 0.5 is a gain of 1, and so is the
    // expected difference.
    ASSERT_EQ(twin->SetParameter(3, 0.5f), kSndLibOk);
    const std::vector<float> withPulse = Run(held, pulse, 2);
    const std::vector<float> without = Run(twin, std::vector<float>(pulse.size(), 0.0f), 2);
    EXPECT_FLOAT_EQ(withPulse[0] - without[0], 1.0f);
    // Normal again: it decays.
    ASSERT_EQ(held->SetParameter(5, 0.0f), kSndLibOk);
    const std::vector<float> decay = Run(held, silence, 2);
    EXPECT_LT(Energy(decay, 5 * kSecond, 10 * kSecond), first * 1e-3);
}

TEST_F(Units, ReverbWidthZeroIsTheSameOnBothSides) {
    SndLibDsp* u = Make(kSndLibDspTypeReverb);
    ASSERT_TRUE(u);
    ASSERT_EQ(u->SetParameter(4, 0.0f), kSndLibOk);
    // The dry path has to be off, because the noise differs between left and right and would hide
    // the equality. The wet part then has a gain of 0.99 x (0 + 1) / 2 = 0.495.
    ASSERT_EQ(u->SetParameter(3, 0.0f), kSndLibOk);
    std::vector<float> in = Noise(2 * 8192, 31);
    const std::vector<float> out = Run(u, in, 2);
    double e = 0;
    for (size_t f = 0; f < out.size() / 2; ++f) {
        ASSERT_EQ(out[2 * f], out[2 * f + 1]) << f;
        e += out[2 * f] * out[2 * f];
    }
    // Silence would also be equal on both sides, so some output is required.
    EXPECT_GT(e, 0.0);
}

TEST_F(UnitsSurround, ReverbSixChannelsAndMono) {
    SndLibDsp* u = Make(kSndLibDspTypeReverb);
    ASSERT_TRUE(u);
    const std::vector<float> six = Noise(6 * 2048, 41);
    const std::vector<float> out = Run(u, six, 6);
    bool changed = false;
    for (size_t f = 0; f < 2048; ++f) {
        // Channels from the third on must come through untouched, while the first must differ
        // somewhere. Otherwise a unit that merely copied its input would pass.
        for (size_t c = 2; c < 6; ++c)
            ASSERT_EQ(out[6 * f + c], six[6 * f + c]) << f << " " << c;
        changed = changed || out[6 * f] != six[6 * f];
    }
    EXPECT_TRUE(changed);
    // A mono block is left only, and stays inside its buffer: it matches a
    // stereo block with a silent, inactive right channel.
    SndLibDsp* mono = Make(kSndLibDspTypeReverb);
    SndLibDsp* stereo = Make(kSndLibDspTypeReverb);
    const std::vector<float> left = Noise(3000, 42);
    std::vector<float> pair(2 * left.size(), 0.0f);
    for (size_t f = 0; f < left.size(); ++f)
        pair[2 * f] = left[f];
    // The mask leaves the right channel out and is set before the first read. The 3000 frames
    // outlast the first echo at frame 1116, so the tail is compared as well as the dry signal.
    stereo->m_state.speakerMask = 0x1;
    const std::vector<float> m = Run(mono, left, 1, 1000);
    const std::vector<float> s = Run(stereo, pair, 2, 1000);
    for (size_t f = 0; f < left.size(); ++f)
        ASSERT_EQ(m[f], s[2 * f]) << f;
}

}  // namespace
}  // namespace SndLibDspPitchReverbTest
