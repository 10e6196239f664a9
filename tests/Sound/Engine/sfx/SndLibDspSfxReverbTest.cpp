// The "SFX Reverb" unit: its properties, when they reach the engine and what
// the engine is given, the formulas computed here in double.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "Sound/Engine/sfx/SndLibDspSfxReverb.h"
#include "Sound/Engine/sfx/aSfxDsp.h"
#include "Sound/Engine/src/SndLibDsp.h"
#include "Sound/Engine/src/SndLibDspEffects.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "tests/Sound/Engine/src/SndLibTestSystem.h"

namespace SndLibDspSfxReverbTest {
namespace {

using sndlibtest::TestOutput;
using sndlibtest::TestSystem;

// Gives each test a fresh system on the no-sound output and keeps the units it made. TearDown
// releases them while sys still exists, as members are destroyed only after it has run.
class SfxReverbUnit : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(sys.Init(), kSndLibOk); }
    void TearDown() override {
        for (SndLibDsp* u : units)
            u->Release(true);
    }
    SndLibDsp* Make() {
        // The expected values below are worked out for 44100 Hz, so the rate is set before the
        // unit is created.
        sys.system->m_softwareRate = 44100;
        SndLibDsp* u = nullptr;
        EXPECT_EQ(sys.system->CreateDspByType(kSndLibDspTypeSfxReverb, &u), kSndLibOk);
        // A failed creation leaves u null. It is then kept out of units, and the caller's
        // ASSERT_TRUE ends the test.
        if (u)
            units.push_back(u);
        return u;
    }
    static float Get(SndLibDsp* u, int index, std::string* text = nullptr) {
        char t[32] = {};
        float v = -1;
        EXPECT_EQ(u->GetParameter(index, &v, t, sizeof t), kSndLibOk);
        if (text)
            *text = t;
        return v;
    }
    // Calls the unit's read callback directly with interleaved stereo, so 2 * 512 samples make 512
    // frames. An ASSERT that fails here returns from this helper, not from the test.
    static void Block(SndLibDsp* u, const std::vector<float>& in, std::vector<float>* out) {
        out->resize(in.size());
        ASSERT_EQ(u->m_description.read(&u->m_state, const_cast<float*>(in.data()), out->data(),
                                        uint32_t(in.size() / 2), 2, 2),
                  kSndLibOk);
    }
    TestSystem sys{TestOutput::NoSoundNrt};
    std::vector<SndLibDsp*> units;
};

std::vector<float> Noise(size_t count, unsigned seed) {
    std::vector<float> v(count);
    for (float& x : v) {
        // A linear congruential step, so the same seed repeats the same noise. Bits 8 to 23 give 0
        // to 65535, which map to -0.5 up to just below 0.5.
        seed = seed * 1103515245u + 12345u;
        x = (float((seed >> 8) & 0xFFFF) / 32768.0f - 1.0f) * 0.5f;
    }
    return v;
}

TEST_F(SfxReverbUnit, ReportsTheAppliedDefaults) {
    SndLibDsp* u = Make();
    ASSERT_TRUE(u);
    struct Case {
        int index;
        float value;
        const char* text;
    } cases[] = {
        {1, -10000, "-10000"}, {2, 0, "0"},         {4, 1.0f, "1.000000"}, {6, -10000, "-10000"},
        {8, 0, "0"},           {10, 100, "100.000000"}, {11, 100, "100.000000"}, {12, 5000, "5000.000000"},
        {13, 0, "0"},          {14, 250, "250.000000"},
    };
    for (const Case& c : cases) {
        std::string text;
        // Value and text are both compared exactly. Some properties print as whole numbers, others
        // with six decimals.
        EXPECT_EQ(Get(u, c.index, &text), c.value) << c.index;
        EXPECT_EQ(text, c.text) << c.index;
    }
    aSfxDsp* e = SndLibDspSfxReverbEngine(u);
    EXPECT_EQ(e->m_inputCoefficient.value, 1.0f);  // room HF 0: pole 0
    // Room -10000 with reverb 0.
    EXPECT_LT(e->m_reverbGain.value, 1e-5f);
    double m = 0;
    for (int i = 0; i < kSfxLateLines; ++i) {
        // The gain that loses 60 dB over the decay time of 1.0 s (property 4): a line of 0.05 s
        // loses 3 dB, a gain of about 0.708.
        const double g = std::pow(10.0, -60.0 / 1.0 * double(e->m_late[i].seconds) * 0.05);
        EXPECT_NEAR(e->m_decay[i].value, g, 1e-6 * g + 1e-9) << i;
        m += g * g;
    }
    // m is now the mean squared line gain, and h below equals 1 / (1 - m). A longer decay
    // therefore lowers the expected gain. The 1e-5 is -10000 mB, or -100 dB, as a factor.
    m /= 8;
    const double h = m / (1 - m) + 1;
    EXPECT_NEAR(e->m_reverbGain.value, std::sqrt(0.125) * 1e-5 / std::sqrt(h), 1e-10);
    EXPECT_EQ(u->SetParameter(15, 0.0f), kSndLibErrInvalidParam);
}

TEST_F(SfxReverbUnit, PropertiesWaitForTheNextBlockButDryLevelDoesNot) {
    SndLibDsp* u = Make();
    ASSERT_TRUE(u);
    // The fraction is there to be lost: the property reads back as -2000 once a block has applied
    // it.
    ASSERT_EQ(u->SetParameter(1, -2000.4f), kSndLibOk);
    ASSERT_EQ(u->SetParameter(0, -2000.0f), kSndLibOk);
    // -2000 mB is -20 dB, a factor of 0.1, and it holds before a block has run.
    EXPECT_NEAR(SndLibDspSfxReverbDryGain(u), 0.1f, 1e-7);
    EXPECT_EQ(Get(u, 0), -2000.0f);
    EXPECT_EQ(Get(u, 1), -10000.0f);
    std::vector<float> out;
    Block(u, Noise(2 * 512, 1), &out);
    EXPECT_EQ(Get(u, 1), -2000.0f);
    // Clamped when applied.
    ASSERT_EQ(u->SetParameter(4, 20.0f), kSndLibOk);
    // Goes straight to the unit's callback, past SndLibDsp::SetParameter, so the limit of 20000
    // read back below comes from the unit.
    u->m_description.setParameter(&u->m_state, 12, 30000.0f);
    Block(u, Noise(2 * 512, 2), &out);
    EXPECT_EQ(Get(u, 4), 20.0f);
    EXPECT_EQ(Get(u, 12), 20000.0f);
}

// The one-pole lowpass y = (1 - p) x + p y' with the unit's pole has gain g
// at the HF reference.
TEST(SfxReverbHfPole, GainAtTheReference) {
    // A gain of 1 asks for no filtering, so the pole must be exactly 0.
    EXPECT_EQ(SndLibDspSfxReverbHfPole(1.0f, 5000.0f, 44100.0f), 0.0f);
    for (double mB : {-100.0, -600.0, -1500.0}) {
        for (double f : {1000.0, 5000.0}) {
            // The factor 0.005 takes half the level: -600 mB is -6 dB, halved to -3 dB, so g is
            // about 0.708.
            const double g = std::pow(10.0, mB * 0.005 * 0.05);
            const double p = SndLibDspSfxReverbHfPole(float(g), float(f), 44100.0f);
            ASSERT_GT(p, 0.0);
            ASSERT_LT(p, 0.99);
            // z stands for a delay of one sample at frequency f, so the magnitude below is the
            // filter's gain there.
            const std::complex<double> z = std::polar(1.0, -2.0 * 3.14159265358979323846 * f / 44100.0);
            EXPECT_NEAR(std::abs((1.0 - p) / (1.0 - p * z)), g, 1e-4) << mB << " " << f;
        }
    }
}

TEST_F(SfxReverbUnit, RoomHfSetsTheInputFilter) {
    SndLibDsp* u = Make();
    ASSERT_TRUE(u);
    ASSERT_EQ(u->SetParameter(2, -1200.0f), kSndLibOk);
    std::vector<float> out;
    // The property reaches the engine's filter only when a block runs.
    Block(u, Noise(2 * 256, 3), &out);
    // Half of -12 dB is -6 dB, so g is about 0.501.
    const float g = std::pow(10.0f, -1200.0f * 0.005f * 0.05f);
    EXPECT_FLOAT_EQ(SndLibDspSfxReverbEngine(u)->m_inputCoefficient.value,
                    1.0f - SndLibDspSfxReverbHfPole(g, 5000.0f, 44100.0f));
}

bool Silent(const aSfxLine& line) {
    for (uint32_t i = 0; i < line.length; ++i)
        if (line.buffer[i] != 0.0f)
            return false;
    return true;
}

TEST_F(SfxReverbUnit, AllInactiveBlockDropsTheTail) {
    SndLibDsp* u = Make();
    ASSERT_TRUE(u);
    ASSERT_EQ(u->SetParameter(1, -1000.0f), kSndLibOk);
    std::vector<float> out;
    const std::vector<float> in = Noise(2 * 1024, 4);
    Block(u, in, &out);
    aSfxDsp* e = SndLibDspSfxReverbEngine(u);
    ASSERT_FALSE(Silent(e->m_main));
    // Bits 0 and 1 are clear, so neither channel of the stereo block is active.
    u->m_state.speakerMask = 0xFFFC;  // none of the two
    Block(u, in, &out);
    // With no active channel the input must come through bit for bit.
    EXPECT_EQ(out, in);
    EXPECT_TRUE(Silent(e->m_main));
    for (const aSfxLateLine& l : e->m_late)
        EXPECT_TRUE(Silent(l));
    // Staying inactive does no work; the next active block runs again.
    Block(u, in, &out);
    EXPECT_TRUE(Silent(e->m_main));
    u->m_state.speakerMask = 0xFFFF;
    Block(u, in, &out);
    EXPECT_FALSE(Silent(e->m_main));
}

}  // namespace
}  // namespace SndLibDspSfxReverbTest
