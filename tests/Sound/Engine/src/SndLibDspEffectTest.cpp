// The built-in effects: the description and parameter tables, the display
// texts, the shared rules of read, and the oscillator, normalize, compressor
// and distortion, each unit driven alone with generated blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "Sound/Engine/src/SndLibDsp.h"
#include "Sound/Engine/src/SndLibDspEffects.h"
#include "Sound/Engine/src/SndLibPluginFactory.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "tests/Sound/Engine/src/SndLibTestSystem.h"

namespace SndLibDspEffectTest {
namespace {

using sndlibtest::TestOutput;
using sndlibtest::TestSystem;

// The expected text and numbers of one parameter, kept apart from the library's own tables. Type
// and index together form the key, so the order of the rows below does not matter, but a pair must
// occur only once.
struct Row {
    int32_t type, index;
    const char* name;
    const char* label;
    float minimum, maximum, defaultValue;
    const char* description;
};

// Every descriptor as the tables of the effects give it.
const Row kRows[] = {
    {2, 0, "Oscillator type", "", 0, 5, 0, "Select a waveform type"},
    {2, 1, "Frequency", "hz", 1, 22000, 220, "Playback frequency of tone, for example music note A above middle C is 440.0."},
    {3, 0, "Cutoff freq", "hz", 10, 22000, 5000, "Lowpass cutoff frequency in hz.   1.0 to output 22000.0.  Default = 5000.0."},
    {3, 1, "Resonance", "", 1, 10, 1, "Lowpass resonance Q value. 1.0 to 10.0.  Default = 1.0."},
    {4, 0, "Cutoff freq", "hz", 1, 22000, 5000, "Lowpass cutoff frequency in hz.  1.0 to 22000.0.  Default = 5000.0"},
    {4, 1, "Resonance", "", 1, 127, 1, "Lowpass resonance Q value. 0.0 to 127.0.  Default = 1.0"},
    {5, 0, "Cutoff freq", "hz", 1, 22000, 5000, "Highpass cutoff frequency in hz.   10.0 to 22000.0.  Default = 5000.0."},
    {5, 1, "Resonance", "", 1, 10, 1, "Highpass resonance Q value. 1.0 to 10.0.  Default = 1.0."},
    {19, 0, "Cutoff freq", "hz", 10, 22000, 5000, "Lowpass cutoff frequency in hz.  1.0 to 22000.0.  Default = 5000.0"},
    {6, 0, "Delay", "ms", 1, 5000, 500, "Echo delay in ms.  10  to 5000.  Default = 500."},
    {6, 1, "Decay", "%", 0, 1, 0.5f, "Echo decay per delay.  0 to 1.  1.0 = No decay, 0.0 = total decay.  Default = 0.5."},
    {6, 2, "Max channels", "channels", 0, 16, 0, "Maximum channels supported.  0 to 16.  0 = same as SndLib's default output polyphony, 1 = mono, 2 = stereo etc.  Default = 0.  It is suggested to leave at 0!"},
    {6, 3, "Drymix", "%", 0, 1, 1, "Volume of original signal to pass to output.  0.0 to 1.0. Default = 1.0."},
    {6, 4, "Wetmix", "%", 0, 1, 1, "Volume of echo delay signal to pass to output.  0.0 to 1.0. Default = 1.0."},
    {7, 0, "Drymix", "%", 0, 1, 0.45f, "Volume of original signal to pass to output.  0.0 to 1.0. Default = 0.45."},
    {7, 1, "Wetmix", "%", 0, 1, 0.55f, "Volume of flange signal to pass to output.  0.0 to 1.0. Default = 0.55."},
    {7, 2, "Depth", "", 0.01f, 1, 1, "Flange depth.  0.01 to 1.0.  Default = 1.0."},
    {7, 3, "Rate", "hz", 0, 20, 0.1f, "Flange speed in hz.  0.0 to 20.0.  Default = 0.1."},
    {8, 0, "Level", "", 0, 1, 0.5f, "Distortion value.  0.0 to 1.0.  Default = 0.5."},
    {9, 0, "Fade in time", "seconds", 0, 20000, 5000, "Time to ramp the silence to full in ms.  0.0 to 20000.0. Default = 5000.0."},
    {9, 1, "Lowest volume", "", 0, 1, 0.1f, "Lower volume range threshold to ignore.  0.0 to 1.0.  Default = 0.1.  Raise higher to stop amplification of very quiet signals."},
    {9, 2, "Maximum amp", "x", 0, 100000, 20, "Maximum amplification allowed.  1.0 to 100000.0.  Default = 20.0.  1.0 = no amplifaction, higher values allow more boost."},
    {10, 0, "Center freq", "hz", 20, 22000, 8000, "Frequency center.  20.0 to 22000.0.  Default = 8000.0."},
    {10, 1, "Octave range", "octaves", 0.2f, 5, 1, "Octave range around the center frequency to filter.  0.2 to 5.0.  Default = 1.0."},
    {10, 2, "Frequency gain", "", 0.05f, 3, 1, "Frequency Gain.  0.05 to 3.0.  Default = 1.0."},
    {11, 0, "Pitch", "x", 0.5f, 2, 1, "Pitch value.  0.5 to 2.0.  Default = 1.0. 0.5 = one octave down, 2.0 = one octave up.  1.0 does not change the pitch."},
    {11, 1, "FFT size", "", 256, 4096, 1024, "FFT window size.  256, 512, 1024, 2048, 4096.  Default = 1024.  Increase this to reduce 'smearing'.  This effect is a warbling sound similar to when an mp3 is encoded at very low bitrates."},
    {11, 2, "Overlap", "", 1, 32, 4, "Window overlap.  1 to 32.  Default = 4.  Increase this to reduce 'tremolo' effect.  Increasing it by a factor of 2 doubles the CPU usage."},
    {11, 3, "Max channels", "channels", 0, 16, 0, "Maximum channels supported.  0 to 16.  0 = same as SndLib's default output polyphony, 1 = mono, 2 = stereo etc.  See remarks for more.  Default = 0.  It is suggested to leave at 0!"},
    {12, 0, "Dry mix", "", 0, 1, 0.5f, "Volume of original signal to pass to output.  0.0 to 1.0. Default = 0.5."},
    {12, 1, "Wet mix tap 1", "", 0, 1, 0.5f, "Volume of 1st chorus tap.  0.0 to 1.0.  Default = 0.5."},
    {12, 2, "Wet mix tap 2", "", 0, 1, 0.5f, "Volume of 2nd chorus tap. This tap is 90 degrees out of phase of the first tap.  0.0 to 1.0.  Default = 0.5."},
    {12, 3, "Wet mix tap 3", "", 0, 1, 0.5f, "Volume of 3rd chorus tap. This tap is 90 degrees out of phase of the second tap.  0.0 to 1.0.  Default = 0.5."},
    {12, 4, "Delay", "ms", 0, 100, 40, "Chorus delay in ms.  0.1 to 100.0.  Default = 40.0 ms."},
    {12, 5, "Rate", "hz", 0, 20, 0.8f, "Chorus modulation rate in hz.  0.0 to 20.0.  Default = 0.8 hz."},
    {12, 6, "Depth", "", 0, 1, 0.03f, "Chorus modulation depth.  0.0 to 1.0.  Default = 0.03."},
    {12, 7, "Feedback", "", 0, 1, 0, "Chorus feedback.  Controls how much of the wet signal gets fed back into the chorus buffer.  0.0 to 1.0.  Default = 0.0."},
    {13, 0, "Roomsize", "", 0, 1, 0.5f, "Roomsize.  0.0 to 1.0.  Default = 0.5"},
    {13, 1, "Damp", "", 0, 1, 0.5f, "Damp.  0.0 to 1.0.  Default = 0.5"},
    {13, 2, "Wet", "", 0, 1, 0.33f, "Wet mix.  0.0 to 1.0.  Default = 0.33"},
    {13, 3, "Dry", "", 0, 1, 0.66f, "Dry mix.  0.0 to 1.0.  Default = 0.66"},
    {13, 4, "Width", "", 0, 1, 1, "Width.  0.0 to 1.0.  Default = 1.0"},
    {13, 5, "Mode", "", 0, 1, 0, "Mode.  0, 1.  Default = 0"},
    {16, 0, "WetDryMix", "", 0, 100, 50, "Ratio of wet (processed) signal to dry (unprocessed) signal. Must be in the range from 0.0 through 100.0 (all wet). The default value is 50."},
    {16, 1, "Feedback", "%", 0, 100, 50, "Percentage of output fed back into input, in the range from 0.0 through 100.0. The default value is 50."},
    {16, 2, "LeftDelay", "ms", 1, 2000, 500, "Delay for left channel, in milliseconds, in the range from 1.0 through 2000.0. The default value is 500 ms."},
    {16, 3, "RightDelay", "ms", 1, 2000, 500, "Delay for right channel, in milliseconds, in the range from 1.0 through 2000.0. The default value is 500 ms."},
    {16, 4, "PanDelay", "", 0, 1, 0, "Value that specifies whether to swap left and right delays with each successive echo. The default value is zero, meaning no swap. Possible values are defined as 0.0 (equivalent to FALSE) and 1.0 (equivalent to TRUE)."},
    {17, 0, "Threshold", "dB", -60, 0, 0, "Compressor threshold [-60dB, 0dB]  Default = 0dB."},
    {17, 1, "Attack", "ms", 10, 200, 50, "Compressor attack time. [10ms,200ms]  Default = 50ms."},
    {17, 2, "Release", "ms", 20, 1000, 50, "Compressor release time. [10ms,1000ms]  Default = 50ms."},
    {17, 3, "Make up gain", "dB", 0, 30, 0, "Compressor make up gain [0dB, 30dB]  Default = 0dB."},
    {18, 0, "Dry Level", "mB", -10000, 0, 0, "Dry Level"},
    {18, 1, "Room", "mB", -10000, 0, -10000, "Room"},
    {18, 2, "Room HF", "mB", -10000, 0, 0, "Room HF"},
    {18, 3, "Room Rolloff", "", 0, 10, 0, "Room Rolloff Factor"},
    {18, 4, "Decay Time", "s", 0.1f, 20, 1, "Decay Time"},
    {18, 5, "Decay HF Ratio", "", 0.1f, 2, 0.5f, "Decay HF Ratio"},
    {18, 6, "Reflections", "mB", -10000, 1000, -10000, "Reflections"},
    {18, 7, "Reflect Delay", "", 0, 0.3f, 0.02f, "Reflections Delay"},
    {18, 8, "Reverb", "mB", -10000, 2000, 0, "Reverb"},
    {18, 9, "Reverb Delay", "s", 0, 0.1f, 0.04f, "Reverb Delay"},
    {18, 10, "Diffusion", "%", 0, 100, 100, "Diffusion"},
    {18, 11, "Density", "%", 0, 100, 100, "Density"},
    {18, 12, "HF Reference", "Hz", 20, 20000, 5000, "HF Reference"},
    {18, 13, "Room LF", "mB", -10000, 0, 0, "Room LF"},
    {18, 14, "LF Reference", "Hz", 20, 1000, 250, "LF Reference"},
};

// A system whose mixer runs at `rate`, making units by type.
class Effects : public ::testing::Test {
protected:
    // The speaker mode has to be chosen before Init, since it decides how many output channels the
    // effects size their lines for. A fatal failure here keeps the test body from running.
    void SetUp() override {
        if (speakerMode) {
            ASSERT_EQ(sys.system->SetSpeakerMode(speakerMode), kSndLibOk);
        }
        ASSERT_EQ(sys.Init(), kSndLibOk);
    }
    // Units are released while the system still exists, because the member holding it is destroyed
    // only after this returns.
    void TearDown() override {
        for (SndLibDsp* u : units)
            u->Release(true);
    }
    // Sets the mixer rate before creating the unit, because effects work out delay lengths and
    // coefficients from it. The rate belongs to the system, so a call with another rate also
    // changes it for units made earlier in the test. The fixture keeps the unit and releases it at
    // the end.
    SndLibDsp* Make(int32_t type, int32_t rate = 44100) {
        sys.system->m_softwareRate = rate;
        SndLibDsp* u = nullptr;
        EXPECT_EQ(sys.system->CreateDspByType(type, &u), kSndLibOk) << type;
        if (u)
            units.push_back(u);
        return u;
    }
    // Calls the effect's read callback directly, past the mixer and the unit's connections. The
    // output must already hold length times the output channels, as nothing resizes it. The cast
    // is there because the callback takes a non-const input pointer.
    static SndLibResult Read(SndLibDsp* u, const std::vector<float>& in, std::vector<float>* out, uint32_t length,
                             int inChannels, int outChannels) {
        return u->m_description.read(&u->m_state, const_cast<float*>(in.data()), out->data(), length, inChannels,
                                     outChannels);
    }
    static std::string Text(SndLibDsp* u, int index, float* value = nullptr) {
        char text[32] = {};
        // An unlikely start value, so a getter that leaves the value unset fails the comparisons.
        float v = -999;
        EXPECT_EQ(u->GetParameter(index, &v, text, sizeof text), kSndLibOk);
        if (value)
            *value = v;
        return text;
    }
    TestSystem sys{TestOutput::NoSoundNrt};
    std::vector<SndLibDsp*> units;
    uint32_t speakerMode = 0;  // 0: the system's own
};

// Six output channels (5.1) and one (mono).
class EffectsSurround : public Effects {
protected:
    // The constructor runs before SetUp, so the mode is in place when the system is initialised.
    EffectsSurround() { speakerMode = 5; }
};
class EffectsMono : public Effects {
protected:
    EffectsMono() { speakerMode = 1; }
};

// The types that the shared read rules are tried on. The tables also list SFX Reverb, which is not
// among them.
const int32_t kBuilt[] = {kSndLibDspTypeOscillator, kSndLibDspTypeDistortion, kSndLibDspTypeNormalize,
                          kSndLibDspTypeCompressor, kSndLibDspTypeLowpass,   kSndLibDspTypeItLowpass,
                          kSndLibDspTypeLowpassSimple, kSndLibDspTypeHighpass, kSndLibDspTypeParamEq,
                          kSndLibDspTypeEcho,       kSndLibDspTypeItEcho,     kSndLibDspTypeFlange,
                          kSndLibDspTypeChorus,     kSndLibDspTypePitchShifter, kSndLibDspTypeReverb};

TEST(SndLibDspEffectTables, EveryDescriptorAsTheTablesGiveIt) {
    const char* const order[] = {"SndLib Oscillator", "SndLib Lowpass",  "SndLib IT Lowpass",   "SndLib Lowpass Simple",
                                 "SndLib Highpass",   "SndLib Echo",     "SndLib Flange",       "SndLib Distortion",
                                 "SndLib Normalize",  "SndLib ParamEQ",  "SndLib Pitch Shifter", "SndLib Chorus",
                                 "SndLib Reverb",     "SndLib IT Echo",  "SndLib Compressor",   "SFX Reverb"};
    const SndLibDspEffectTable* tables = SndLibDspEffectTables();
    // Counts the parameters matched. Equal to the size of the expected list at the end, it shows
    // that no expected row was left without a parameter.
    size_t rows = 0;
    for (int t = 0; t < kSndLibDspEffectCount; ++t) {
        SCOPED_TRACE(order[t]);
        EXPECT_STREQ(tables[t].name, order[t]);
        for (int i = 0; i < tables[t].count; ++i) {
            const SndLibDspParameterDesc& p = tables[t].parameters[i];
            // Stays null when no row has this type and index, which stops the test at a parameter
            // nobody described.
            const Row* want = nullptr;
            for (const Row& r : kRows)
                if (r.type == tables[t].type && r.index == i)
                    want = &r;
            ASSERT_TRUE(want) << i;
            ++rows;
            EXPECT_STREQ(p.name, want->name) << i;
            EXPECT_STREQ(p.label, want->label) << i;
            EXPECT_EQ(p.minimum, want->minimum) << i;
            EXPECT_EQ(p.maximum, want->maximum) << i;
            EXPECT_EQ(p.defaultValue, want->defaultValue) << i;
            EXPECT_STREQ(p.description, want->description) << i;
            // Zero-padded to their 16 characters.
            for (size_t c = std::strlen(p.name); c < sizeof p.name; ++c)
                EXPECT_EQ(p.name[c], 0);
        }
    }
    EXPECT_EQ(rows, std::size(kRows));
}

TEST(SndLibDspEffectTables, DescriptionsOfTheBuiltEffects) {
    struct Case {
        // A getter is called twice. The version is wiped in between, so the second call has to
        // fill in the description again and not rely on an earlier one.
        SndLibDspDescription* (*get)();
        int32_t type, channels;
        // Whether the slot is filled at all. A filled slot may still hold the shared function that
        // does nothing, which the next two flags tell apart; an empty slot must have that flag
        // false.
        bool release, reset;       // slot present
        bool releaseNothing, resetNothing;  // the shared no-op
    } cases[] = {
        {SndLibDspOscillatorDescription, 2, 1, true, false, true, false},
        {SndLibDspDistortionDescription, 8, 0, true, true, true, true},
        {SndLibDspNormalizeDescription, 9, 0, true, true, true, false},
        {SndLibDspCompressorDescription, 17, 0, false, false, false, false},
        {SndLibDspLowpassDescription, 3, 0, false, false, false, false},
        {SndLibDspItLowpassDescription, 4, 0, false, true, false, false},
        {SndLibDspHighpassDescription, 5, 0, false, true, false, false},
        {SndLibDspParamEqDescription, 10, 0, false, true, false, false},
        {SndLibDspLowpassSimpleDescription, 19, 0, false, true, false, false},
        {SndLibDspEchoDescription, 6, 0, true, true, false, false},
        {SndLibDspFlangeDescription, 7, 0, true, true, false, false},
        {SndLibDspChorusDescription, 12, 0, true, true, false, false},
        {SndLibDspItEchoDescription, 16, 0, true, true, false, false},
        {SndLibDspPitchShiftDescription, 11, 0, true, true, false, false},
        {SndLibDspReverbDescription, 13, 0, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        SndLibDspDescription* d = c.get();
        d->version = 0;  // the getter fills it again
        d = c.get();
        const SndLibDspEffectTable* t = SndLibDspEffectTableOf(c.type);
        EXPECT_STREQ(d->name, t->name);
        EXPECT_EQ(d->version, 0x00010100u);
        EXPECT_EQ(d->category, 0);
        EXPECT_EQ(d->type, c.type);
        EXPECT_EQ(d->channels, c.channels);
        EXPECT_EQ(d->parameterCount, t->count);
        EXPECT_EQ(d->parameters, t->parameters);
        // These four callbacks are required of each effect in the list, while release and reset
        // may be missing.
        EXPECT_TRUE(d->create && d->read && d->setParameter && d->getParameter);
        EXPECT_EQ(d->release != nullptr, c.release);
        EXPECT_EQ(d->reset != nullptr, c.reset);
        EXPECT_EQ(d->release == SndLibDspEffectNothing, c.releaseNothing);
        EXPECT_EQ(d->reset == SndLibDspEffectNothing, c.resetNothing);
        EXPECT_FALSE(d->setPosition || d->configDialog || d->userValue);
        // An effect's object is larger than the common filter part, since its own state is stored
        // in the same allocation.
        EXPECT_GT(d->objectSize, sizeof(SndLibDspFilter));
    }
}

// The system registers the built effects in the table's order, each found
// by its type code.
TEST_F(Effects, RegisteredInTheirOrder) {
    std::vector<std::string> got;
    int32_t count = 0;
    sys.system->m_pluginFactory->GetDspCount(&count);
    for (int32_t i = 0; i < count; ++i) {
        SndLibDspDescription* d = nullptr;
        ASSERT_EQ(sys.system->m_pluginFactory->GetDsp(i, &d), kSndLibOk);
        // Effects carry category 0. Entries of other categories are skipped, so this checks the
        // order of the effects among themselves and not their absolute positions.
        if (d->category == 0)
            got.push_back(d->name);
    }
    const std::vector<std::string> want = {"SndLib Oscillator", "SndLib Lowpass", "SndLib IT Lowpass",
                                           "SndLib Lowpass Simple", "SndLib Highpass", "SndLib Echo",
                                           "SndLib Flange", "SndLib Distortion", "SndLib Normalize",
                                           "SndLib ParamEQ", "SndLib Pitch Shifter", "SndLib Chorus",
                                           "SndLib Reverb", "SndLib IT Echo", "SndLib Compressor",
                                           "SFX Reverb"};
    EXPECT_EQ(got, want);
}

// A new unit reports its defaults, with their display texts; an index at the
// count gives 37.
TEST_F(Effects, NewUnitsReportTheirDefaults) {
    struct Case {
        int32_t type;
        // One text per parameter. Values are usually shown with two decimals, but percentages are
        // multiplied by 100 and get one decimal, so the echo's decay of 0.5 reads 50.0.
        // Whole-number settings have no decimals, and choices show a word such as sine or off.
        std::vector<std::string> texts;
    } cases[] = {
        {kSndLibDspTypeOscillator, {"sine", "220.00"}},
        {kSndLibDspTypeDistortion, {"0.50"}},
        {kSndLibDspTypeNormalize, {"5000.00", "0.10", "20.00"}},
        {kSndLibDspTypeCompressor, {"0.00", "50.00", "50.00", "0.00"}},
        {kSndLibDspTypeLowpass, {"5000.00", "1.00"}},
        {kSndLibDspTypeItLowpass, {"5000.00", "1.00"}},
        {kSndLibDspTypeHighpass, {"5000.00", "1.00"}},
        {kSndLibDspTypeParamEq, {"8000.00", "1.00", "1.00"}},
        {kSndLibDspTypeLowpassSimple, {"5000.00"}},
        {kSndLibDspTypeEcho, {"500.00", "50.0", "0", "100.0", "100.0"}},
        {kSndLibDspTypeFlange, {"45.0", "55.0", "1.00", "0.10"}},
        {kSndLibDspTypeChorus, {"0.50", "0.50", "0.50", "0.50", "40.00", "0.80", "0.03", "0.00"}},
        {kSndLibDspTypeItEcho, {"50.0", "50.0", "500.00", "500.00", "off"}},
        {kSndLibDspTypePitchShifter, {"1.00", "1024", "4", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        SndLibDsp* u = Make(c.type);
        ASSERT_TRUE(u);
        int32_t type = 0;
        u->GetType(&type);
        EXPECT_EQ(type, c.type);
        const SndLibDspEffectTable* t = SndLibDspEffectTableOf(c.type);
        // Must hold before the loop, which uses the parameter index to pick the expected text.
        ASSERT_EQ(size_t(t->count), c.texts.size());
        for (int i = 0; i < t->count; ++i) {
            float v = 0;
            EXPECT_EQ(Text(u, i, &v), c.texts[size_t(i)]) << i;
            EXPECT_EQ(v, t->parameters[i].defaultValue) << i;
        }
        // Valid indices run from 0 to one below the count, so the count itself and -1 are both
        // refused.
        EXPECT_EQ(u->SetParameter(t->count, 1.0f), kSndLibErrInvalidParam);
        EXPECT_EQ(u->SetParameter(-1, 1.0f), kSndLibErrInvalidParam);
    }
}

TEST_F(Effects, DisplayTextsAndClampedValues) {
    SndLibDsp* osc = Make(kSndLibDspTypeOscillator);
    const char* names[] = {"sine", "square", "saw up", "saw down", "triangle", "noise"};
    for (int type = 0; type < 6; ++type) {
        // The fraction is cut off and not rounded: 2.9 selects type 2, reads back as 2 and shows
        // saw up.
        osc->SetParameter(0, float(type) + 0.9f);
        float v = 0;
        EXPECT_EQ(Text(osc, 0, &v), names[type]);
        EXPECT_EQ(v, float(type));
    }
    osc->SetParameter(1, 30000);  // clamped by the unit to 22000
    EXPECT_EQ(Text(osc, 1), "22000.00");
    SndLibDsp* dist = Make(kSndLibDspTypeDistortion);
    // The text is rounded to 0.26, but the stored value stays exactly 0.256.
    dist->SetParameter(0, 0.256f);
    // Any index reaches the level through the callbacks themselves.
    float v = 0;
    char text[32] = {};
    // The distortion has a single parameter and its callbacks ignore the index. The range check on
    // the index sits in the unit's own functions, which this call goes past.
    EXPECT_EQ(dist->m_description.getParameter(&dist->m_state, 5, &v, text), kSndLibOk);
    EXPECT_EQ(v, 0.256f);
    EXPECT_STREQ(text, "0.26");
    EXPECT_EQ(dist->m_description.setParameter(&dist->m_state, 7, 0.75f), kSndLibOk);
    EXPECT_EQ(Text(dist, 0), "0.75");
    SndLibDsp* comp = Make(kSndLibDspTypeCompressor);
    // Raised to the table's minimum of -60.
    comp->SetParameter(0, -100);
    EXPECT_EQ(Text(comp, 0), "-60.00");
}

// Null input: nothing written. No active channel below the count: an exact
// copy. The oscillator writes one channel whatever the mask.
TEST_F(Effects, SharedRulesOfRead) {
    for (int32_t type : kBuilt) {
        SCOPED_TRACE(type);
        SndLibDsp* u = Make(type);
        std::vector<float> out(64, 7.0f);
        // Sixteen stereo frames would fill the first 32 samples, so a write of any of them would
        // replace the 7 there.
        EXPECT_EQ(u->m_description.read(&u->m_state, nullptr, out.data(), 16, 2, 2), kSndLibOk);
        EXPECT_EQ(out, std::vector<float>(64, 7.0f));
        // Left out because it writes its wave whatever the mask, so a copy of the input cannot be
        // expected.
        if (type == kSndLibDspTypeOscillator)
            continue;
        std::vector<float> in(64);
        // Peaks near 3, so a path that limits to 1 or passes through 16-bit samples would not give
        // an exact copy.
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = std::sin(float(i)) * 3.0f;
        // Bits 0 and 1 are clear, which turns off both channels of the stereo block.
        u->m_state.speakerMask = 0xFFFC;  // channels 2 on: none of a stereo block
        EXPECT_EQ(Read(u, in, &out, 32, 2, 2), kSndLibOk);
        EXPECT_EQ(out, in);
    }
}

TEST_F(Effects, OscillatorWaveforms) {
    // 22050 Hz lies above the table's maximum: set through the effect itself.
    struct Case {
        const char* name;
        float type, frequency;
        std::vector<float> want;
    } cases[] = {
        {"saw up", 2, 11025, {-1, -0.5f, 0, 0.5f, -1, -0.5f, 0, 0.5f, -1}},
        {"saw down", 3.9f, 11025, {1, 0.5f, 0, -0.5f, 1, 0.5f, 0, -0.5f, 1}},
        {"square", 1, 22050, {1, 1, -1, -1, 1, 1, -1, -1}},
        {"triangle", 4, 11025, {0, 0.5f, 1, 1, 0.5f, 0, -0.5f, -1, -1, -0.5f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SndLibDsp* u = Make(kSndLibDspTypeOscillator);
        // Goes straight to the callback because the unit's SetParameter would limit 22050 to
        // 22000, and the samples would no longer land on exact fractions.
        u->m_description.setParameter(&u->m_state, 1, c.frequency);
        u->SetParameter(0, c.type);
        // An input of 5 that must leave no trace: the oscillator needs a non-null input block but
        // does not mix it in.
        const std::vector<float> in(c.want.size(), 5.0f);
        std::vector<float> out(c.want.size(), 9.0f);
        ASSERT_EQ(Read(u, in, &out, uint32_t(out.size()), 1, 1), kSndLibOk);
        EXPECT_EQ(out, c.want);
    }
    // The sine: sin of the phase as accumulated in single precision, across
    // blocks.
    SndLibDsp* sine = Make(kSndLibDspTypeOscillator);
    sine->SetParameter(1, 440);
    // About 0.00998 cycles a sample. The expected phase has to repeat the effect's
    // single-precision steps, including their order, or the rounding would drift apart and the
    // exact comparison fail.
    const float step = 440.0f / 44100.0f;
    float phase = 0;
    // Three blocks make 900 samples, about nine cycles. The phase is not reset between them, so
    // the effect has to carry it from one read to the next.
    for (int block = 0; block < 3; ++block) {
        const std::vector<float> in(300, 0.0f);
        std::vector<float> out(300);
        Read(sine, in, &out, 300, 1, 1);
        for (size_t i = 0; i < out.size(); ++i) {
            // The sine is taken in double precision and rounded to float once at the end. A float
            // sine could differ in the last bit.
            ASSERT_EQ(out[i], float(std::sin(double(phase)))) << block << " " << i;
            phase += step * 6.2831855f;
            if (phase >= 6.2831855f)
                phase -= 6.2831855f;
        }
    }
    // Noise: the C library's sequence.
    SndLibDsp* noise = Make(kSndLibDspTypeOscillator);
    noise->SetParameter(0, 5);
    // The seed is set twice, once for the expected values and once for the effect. Another use of
    // rand between the second seeding and the read would shift the sequence.
    std::srand(1234);
    // Each value uses the low 15 bits of one draw: 0 becomes -1, 16384 becomes 0 and 32767 ends
    // just below 1.
    std::vector<float> want(500);
    for (float& w : want)
        w = float(std::rand() % 32768) * (1.0f / 16384.0f) - 1.0f;
    std::srand(1234);
    const std::vector<float> in(500, 0.0f);
    std::vector<float> out(500);
    Read(noise, in, &out, 500, 1, 1);
    EXPECT_EQ(out, want);
}

// A frequency above the mixer's rate steps more than a cycle a sample: the
// phase is wrapped by whole cycles, so every waveform stays in range.
TEST_F(Effects, OscillatorAboveTheMixerRateStaysInRange) {
    // Covers the five waveforms built from the phase. Noise, type 5, is not run here.
    for (int type = 0; type < 5; ++type) {
        SCOPED_TRACE(type);
        SndLibDsp* u = Make(kSndLibDspTypeOscillator, 11025);
        u->SetParameter(0, float(type));
        // 22000 / 11025 is almost 2 cycles a sample. Taking off a single cycle each time would
        // leave the phase growing by nearly one cycle per sample.
        u->SetParameter(1, 22000);
        const std::vector<float> in(4096, 0.0f);
        std::vector<float> out(4096);
        // Some 200000 samples in all, so even a slow drift of the phase has time to leave the
        // range.
        for (int block = 0; block < 50; ++block) {
            Read(u, in, &out, 4096, 1, 1);
            for (float s : out)
                ASSERT_TRUE(s >= -1.0f && s <= 1.0f) << block << " " << s;
        }
    }
}

TEST_F(Effects, NormalizeFollowsThePeak) {
    struct Case {
        const char* name;
        float fade, lowest, maximum;
        // The expected gain is 1 over the peak, where the peak is not taken below the lowest
        // volume and the result is not allowed above the maximum. A quiet level of 0.05 with a
        // lowest volume of 0.1 gives 1 / 0.1 = 10, or 4 when the maximum is 4. A level of 0.25
        // lies above the lowest volume and gives 4.
        float quiet, wantGain;
    } cases[] = {
        // No fade: the peak falls to the lowest volume within one frame.
        {"fade 0", 0, 0.1f, 20, 0.05f, 10},
        {"fade 0, small maximum", 0, 0.1f, 4, 0.05f, 4},
        {"at most 1 / lowest", 0, 0.1f, 20, 0.001f, 10},
        {"quiet above the lowest", 0, 0.1f, 20, 0.25f, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SndLibDsp* u = Make(kSndLibDspTypeNormalize);
        u->SetParameter(0, c.fade);
        u->SetParameter(1, c.lowest);
        u->SetParameter(2, c.maximum);
        // A loud frame, then quiet ones.
        std::vector<float> in = {0.9f, -0.8f};
        for (int i = 0; i < 8; ++i) {
            in.push_back(c.quiet);
            in.push_back(-c.quiet);
        }
        std::vector<float> out(in.size());
        Read(u, in, &out, uint32_t(in.size() / 2), 2, 2);
        EXPECT_FLOAT_EQ(out[0], 0.9f * std::min(c.maximum, 1 / 0.9f));
        // From the second frame on the loud peak must be gone, which needs the fade time of 0 set
        // above.
        for (size_t i = 2; i < out.size(); i += 2) {
            EXPECT_FLOAT_EQ(out[i], c.quiet * c.wantGain) << i;
            EXPECT_FLOAT_EQ(out[i + 1], -c.quiet * c.wantGain) << i;
        }
    }
    // A fade of 1 ms at 44100 Hz: the peak falls 1/44.1 a frame, shared by
    // both channels; an inactive channel is copied and does not feed it.
    SndLibDsp* u = Make(kSndLibDspTypeNormalize);
    u->SetParameter(0, 1);
    // Only channel 0 is active. The 0.99 in channel 1 would lie above the fallen peak of about
    // 0.977, so it would change the gain if it were counted.
    u->m_state.speakerMask = 0x1;
    const std::vector<float> in = {0.5f, 0.99f, 0.5f, 0.99f};
    std::vector<float> out(4);
    Read(u, in, &out, 2, 2, 2);
    // The peak starts at 1 and falls before it is used: 1 / 44.1 is about 0.0227, so the first
    // output is 0.5 / 0.9773, about 0.512.
    const float fall = 1.0f / (1.0f * 44100.0f * 0.001f);
    EXPECT_FLOAT_EQ(out[0], 0.5f / (1.0f - fall));
    EXPECT_EQ(out[1], 0.99f);
    EXPECT_FLOAT_EQ(out[2], 0.5f / (1.0f - 2 * fall));
}

TEST_F(Effects, CompressorFollowsAttackAndSettlesAtTheThreshold) {
    // Threshold and make-up 0 dB: below 1.0 nothing changes.
    SndLibDsp* flat = Make(kSndLibDspTypeCompressor);
    std::vector<float> in(2000), out(2000);
    // Stays below 1, the level of a 0 dB threshold, so the gain state does not rise above 1 and
    // the samples are passed on unchanged.
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 0.99f * std::sin(float(i) * 0.05f);
    Read(flat, in, &out, 1000, 2, 2);
    EXPECT_EQ(out, in);

    // A step from 0.1 to 1.0 against -6 dB: the gain state follows the
    // attack coefficient frame by frame.
    SndLibDsp* u = Make(kSndLibDspTypeCompressor);
    u->SetParameter(0, -6);
    // The share of the distance to the new level that is left after one frame. With 50 ms at 44100
    // Hz the exponent is about -0.00045, so a frame covers roughly 0.045 percent of the way.
    const double rate = 44100, attack = std::exp(-1000.0 / (50.0 * rate));
    // -6 dB is about 0.501 as an amplitude.
    const double threshold = std::pow(10.0, -6 * 0.05);
    const uint32_t frames = 44100;
    std::vector<float> step(frames, 1.0f), got(frames);
    // The quiet start lets the gain state drift below 1 before the step, so the attack begins from
    // there and not from exactly 1.
    for (uint32_t i = 0; i < 100; ++i)
        step[i] = 0.1f;
    Read(u, step, &got, frames, 1, 1);
    double gain = 1, envelope = 0;
    for (uint32_t i = 0; i < frames; ++i) {
        // The envelope jumps up with the signal and falls by at most 10 per second. The samples
        // here are positive, so the model needs no absolute value.
        envelope = std::max(envelope - 10.0 / rate, double(step[i]));
        const double level = envelope / threshold;
        // Moves towards the level by one frame's share. Attack applies above the threshold and
        // release below it, and both are 50 ms by default, so the two factors are equal here.
        gain = level + (level > 1 ? attack : std::exp(-1000.0 / (50.0 * rate))) * (gain - level);
        // A state of 1 or less leaves the sample alone; above 1 the sample is divided by it.
        const double want = gain <= 1 ? step[i] : step[i] / gain;
        ASSERT_NEAR(got[i], want, 1e-4 * std::max(1.0, want)) << i;
    }
    // At a constant 1.0 the state settles at 1 / 0.501, so the output settles at the threshold
    // itself. One second is about 20 attack times, enough to get there.
    EXPECT_NEAR(got[frames - 1], threshold, 1e-4);
    // Make-up gain scales everything.
    SndLibDsp* loud = Make(kSndLibDspTypeCompressor);
    // 6 dB is a factor of 10^0.3, about 1.995, applied although the signal is far below the
    // threshold.
    loud->SetParameter(3, 6);
    const std::vector<float> quiet = {0.1f, -0.2f};
    std::vector<float> boosted(2);
    Read(loud, quiet, &boosted, 1, 2, 2);
    EXPECT_FLOAT_EQ(boosted[0], 0.1f * float(std::pow(10.0, 0.3)));
}

TEST_F(Effects, DistortionCurveAndItsVectorPath) {
    // The top of the level range must still give a finite factor, so that the curve below can be
    // computed there.
    EXPECT_EQ(SndLibDspDistortionK(1.0f), 19994.682f);
    EXPECT_EQ(SndLibDspDistortionK(0.5f), 2.0f);
    // 1003 is not a multiple of 4, so a loop over groups of four has three samples left at the
    // end.
    std::vector<float> in(1003);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 2.5f * std::sin(float(i) * 0.37f);
    for (float level : {0.0f, 0.3f, 0.5f, 0.9f, 1.0f}) {
        SCOPED_TRACE(level);
        const float k = SndLibDspDistortionK(level);
        std::vector<float> scalar(in.size()), vector(in.size());
        SndLibDspDistortionBlock(in.data(), scalar.data(), 1003, 1, 0xFFFF, level, false);
        // The curve maps 0 to 0 and 1 to 1 and bends everything between upwards. With level 0.5
        // the factor is 2, and an input of 0.5 becomes 3 * 0.5 / 2 = 0.75.
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(scalar[i], (k + 1) * in[i] / (k * std::fabs(in[i]) + 1)) << i;
        // The factor is 0 at this level, which turns the curve into a straight line.
        if (level == 0.0f) {
            EXPECT_EQ(scalar, in);
        }
        // On a machine without the needed instructions only the plain loop is compared.
        if (!SndLibDspDistortionVectorUnit())
            continue;
        SndLibDspDistortionBlock(in.data(), vector.data(), 1003, 1, 0xFFFF, level, true);
        // The vector path may differ by 1.5 / 4096 of the value, about 0.04 percent. The tiny
        // constant only covers rounding when the expected sample is 0.
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_LE(std::fabs(vector[i] - scalar[i]), 1.5f * std::ldexp(1.0f, -12) * std::fabs(scalar[i]) + 1e-30f)
                << i;
    }
    // One frame of two channels, the second inactive: two samples written.
    for (bool vector : {false, true}) {
        SCOPED_TRACE(vector);
        const float two[2] = {0.5f, 0.7f};
        // Room for four samples, of which the frame owns two. The last two keep their 9 only if
        // the vector path does not store a whole group of four for a short block.
        float out[4] = {9, 9, 9, 9};
        SndLibDspDistortionBlock(two, out, 1, 2, 0x1, 0.5f, vector);
        EXPECT_NEAR(out[0], 3 * 0.5f / (2 * 0.5f + 1), 1e-3);
        EXPECT_EQ(out[1], 0.7f);
        EXPECT_EQ(out[2], 9);
        EXPECT_EQ(out[3], 9);
    }
}

// --- Filters ---

constexpr int32_t kFilterRate = 48000;
// At 48000 Hz, 9600 frames last 0.2 s, so tones at multiples of 5 Hz fit a whole number of times.
// A tone that did not fit would spread its energy and give a wrong amplitude.
constexpr uint32_t kSettle = 9600, kMeasure = 9600;  // whole periods of every test tone

// The amplitude of the tone at `hz` in the steady state of a sine of
// amplitude 1 through the unit (Goertzel over whole periods).
double ToneGain(SndLibDsp* u, double hz) {
    std::vector<float> in(kSettle + kMeasure), out(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float(std::sin(2 * M_PI * hz * double(i) / kFilterRate));
    EXPECT_EQ(u->m_description.read(&u->m_state, in.data(), out.data(), uint32_t(in.size()), 1, 1), kSndLibOk);
    // The recurrence below needs only this one cosine and picks out a single frequency.
    const double w = 2 * M_PI * hz / kFilterRate, coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    // Starts after the settling part, so the filter's transient is not measured. The phase at this
    // point does not matter because only the magnitude is used.
    for (uint32_t i = kSettle; i < in.size(); ++i) {
        const double s = double(out[i]) + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // A sine of amplitude 1 has a power of (9600 / 2)^2 here; its root, 4800, times 2 / 9600 gives
    // back 1.
    return 2 * std::sqrt(power) / kMeasure;
}

// Converts an amplitude ratio, so 2 becomes about 6.02 and 0.25 about -12.04.
double Db(double gain) {
    return 20 * std::log10(gain);
}

// |H| of a biquad at `hz`.
double BiquadGain(double b0, double b1, double b2, double a0, double a1, double a2, double hz) {
    // Evaluates the numerator and the denominator on the unit circle. A delay of one sample is
    // cos(w) - i sin(w), which is why the imaginary parts carry minus signs. The coefficients need
    // not be divided by a0 first.
    const double w = 2 * M_PI * hz / kFilterRate;
    const double nr = b0 + b1 * std::cos(w) + b2 * std::cos(2 * w), ni = -b1 * std::sin(w) - b2 * std::sin(2 * w);
    const double dr = a0 + a1 * std::cos(w) + a2 * std::cos(2 * w), di = -a1 * std::sin(w) - a2 * std::sin(2 * w);
    return std::sqrt((nr * nr + ni * ni) / (dr * dr + di * di));
}

TEST_F(Effects, FilterToneGains) {
    struct Case {
        const char* name;
        int32_t type;
        std::vector<float> params;
        double hz, wantDb;
    };
    // The usual second-order highpass written from its cutoff and Q. Its gain at the cutoff equals
    // Q, which is why the case with a Q of 2 expects a gain of 2 there.
    auto highpass = [](double f, double q, double hz) {
        const double w = 2 * M_PI * f / kFilterRate, c = std::cos(w), s = std::sin(w);
        return Db(BiquadGain((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + s / (2 * q), -2 * c, 1 - s / (2 * q), hz));
    };
    // The equalizer's gain parameter counts as a square at its centre: 2 gives an amplitude of 4,
    // and 0.5 gives 0.25. The lowpass at its cutoff is expected at half power, -3.01 dB.
    const Case cases[] = {
        {"highpass near Nyquist", kSndLibDspTypeHighpass, {1000, 1}, 20000, highpass(1000, 1, 20000)},
        {"highpass Q at the cutoff", kSndLibDspTypeHighpass, {5000, 2}, 5000, Db(2)},
        {"highpass below the cutoff", kSndLibDspTypeHighpass, {5000, 1}, 1000, highpass(5000, 1, 1000)},
        {"lowpass passband", kSndLibDspTypeLowpass, {5000, 1}, 100, 0},
        {"lowpass at the cutoff", kSndLibDspTypeLowpass, {5000, 1}, 5000, -3.0103},
        {"param EQ at the centre", kSndLibDspTypeParamEq, {4800, 1, 2}, 4800, Db(4)},
        {"param EQ cut at the centre", kSndLibDspTypeParamEq, {1000, 2, 0.5f}, 1000, Db(0.25)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SndLibDsp* u = Make(c.type, kFilterRate);
        for (size_t i = 0; i < c.params.size(); ++i)
            ASSERT_EQ(u->SetParameter(int(i), c.params[i]), kSndLibOk);
        EXPECT_NEAR(Db(ToneGain(u, c.hz)), c.wantDb, 0.05);
    }
}

// The steady state of a step of 1: the highpass blocks it, the lowpasses
// pass it whole.
TEST_F(Effects, FilterStepResponses) {
    const struct {
        int32_t type;
        float want, tolerance;
    } cases[] = {{kSndLibDspTypeHighpass, 0, 1e-4f},
                 {kSndLibDspTypeItLowpass, 1, 1e-4f},
                 {kSndLibDspTypeLowpass, 1, 1e-4f},
                 {kSndLibDspTypeLowpassSimple, 1, 1e-4f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        SndLibDsp* u = Make(c.type, kFilterRate);
        // Held for 4800 frames, a tenth of a second, so the last sample shows the steady state and
        // not the start of the response.
        const std::vector<float> in(4800, 1.0f);
        std::vector<float> out(in.size());
        Read(u, in, &out, uint32_t(in.size()), 1, 1);
        EXPECT_NEAR(out.back(), c.want, c.tolerance);
    }
}

TEST_F(Effects, LowpassSimpleImpulseAndItsCopy) {
    SndLibDsp* u = Make(kSndLibDspTypeLowpassSimple, 44100);
    u->SetParameter(0, 1000);
    // The coefficient of a one-pole lowpass, dt / (dt + RC) with RC = 1 / (2 pi f). At 1000 Hz it
    // is about 0.1247. The rounding to float is kept because the effect's value is compared
    // closely.
    const double dt = 1.0 / 44100, c = float(dt / (dt + 1 / (1000.0 * 6.2831855f)));
    std::vector<float> in(300, 0.0f), out(300);
    in[0] = 1;
    Read(u, in, &out, 300, 1, 1);
    for (int n = 0; n < 300; ++n) {
        // Two equal one-pole stages in a row give c^2 (n + 1) (1 - c)^n. The first samples are
        // about 0.01555 and 0.02723, so the response rises before it decays.
        const double want = c * c * (n + 1) * std::pow(1 - c, n);
        ASSERT_NEAR(out[size_t(n)], want, 1e-5 * want) << n;
    }
    SndLibDsp* open = Make(kSndLibDspTypeLowpassSimple);
    // At the top of the range the effect is expected to hand the input on bit for bit, as the
    // comparison below demands.
    open->SetParameter(0, 22000);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin(float(i)) * 1e-30f + float(i % 7);
    Read(open, in, &out, 150, 2, 2);
    EXPECT_EQ(out, in);
}

TEST_F(Effects, HighpassLimitsAndHistories) {
    SndLibDsp* u = Make(kSndLibDspTypeHighpass, 32000);
    // The cutoff is held 10 Hz below half the mixer rate: 32000 / 2 - 10 = 15990. Both the text
    // and the value report the limited number.
    u->SetParameter(0, 20000);
    float v = 0;
    EXPECT_EQ(Text(u, 0, &v), "15990.00");
    EXPECT_EQ(v, 15990.0f);
    SndLibDsp* eq = Make(kSndLibDspTypeParamEq, 44100);
    // The equalizer keeps 100 Hz of distance instead: 44100 / 2 - 100 = 21950.
    eq->SetParameter(0, 22000);
    EXPECT_EQ(Text(eq, 0), "21950.00");

    std::vector<float> in(256), out(256, 5.0f);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin(float(i) * 0.3f);
    SndLibDsp* top = Make(kSndLibDspTypeHighpass, 48000);
    // The two ends of the range are special: at 22000 Hz the highpass gives exact silence, and at
    // 1.5 Hz, further down, an exact copy.
    top->SetParameter(0, 22000);
    Read(top, in, &out, 128, 2, 2);
    EXPECT_EQ(out, std::vector<float>(256, 0.0f));
    SndLibDsp* low = Make(kSndLibDspTypeHighpass, 48000);
    low->SetParameter(0, 1.5f);
    Read(low, in, &out, 128, 2, 2);
    EXPECT_EQ(out, in);

    // A block of a tone, then silence after a cutoff change: a jump of
    // 1000 Hz or more clears the histories, a smaller one rings on.
    for (float to : {8000.0f, 5500.0f}) {
        SCOPED_TRACE(to);
        SndLibDsp* h = Make(kSndLibDspTypeHighpass, 48000);
        // Runs at the default cutoff of 5000, so the jump to 8000 is 3000 Hz and the one to 5500
        // only 500.
        Read(h, in, &out, 256, 1, 1);
        h->SetParameter(0, to);
        // With silence as input, anything that comes out must stem from the stored histories.
        const std::vector<float> zero(16, 0.0f);
        std::vector<float> after(16);
        Read(h, zero, &after, 16, 1, 1);
        float loudest = 0;
        for (float s : after)
            loudest = std::max(loudest, std::fabs(s));
        if (to == 8000.0f)
            EXPECT_LT(loudest, 1e-15f);
        else
            EXPECT_GT(loudest, 1e-3f);
    }
}

// --- Delay lines ---

TEST_F(Effects, EchoImpulseAndItsSixteenBitLine) {
    SndLibDsp* u = Make(kSndLibDspTypeEcho, 48000);
    // The default delay of 500 ms at 48000 Hz.
    ASSERT_EQ(SndLibDspDelayProbeOf(u).delayFrames, 24000u);
    // Long enough to hold the second echo at frame 48000.
    std::vector<float> in(50000, 0.0f), out(in.size());
    in[0] = 1;
    Read(u, in, &out, uint32_t(in.size()), 1, 1);
    // Stored x 32767 truncated, read x 1/32767 in single precision.
    const float e = float(32767) * (1.0f / 32767.0f);
    // The second echo passes through the line again after the decay of 0.5, so it is cut to 16383
    // and comes out at about 0.49998, a little less than half.
    const float e2 = float(int16_t(e * 0.5f * 32767.0f)) * (1.0f / 32767.0f);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[24000], e);
    EXPECT_EQ(out[48000], e2);
    // The samples beside each echo must be exact zeros, which shows that the line is read at whole
    // frames.
    for (size_t i : {size_t(1), size_t(23999), size_t(24001), size_t(47999), size_t(48001)})
        EXPECT_EQ(out[i], 0.0f) << i;

    // Changing the decay alone keeps the line; the delay clears it.
    SndLibDsp* k = Make(kSndLibDspTypeEcho, 48000);
    Read(k, in, &out, 100, 1, 1);
    k->SetParameter(1, 0.25f);
    // The impulse itself went into the line during the first 100 frames. What follows is silent,
    // and the echo due at frame 24000 falls on index 23900 of this part.
    std::vector<float> rest(in.begin() + 100, in.begin() + 24100), after(rest.size());
    Read(k, rest, &after, uint32_t(rest.size()), 1, 1);
    EXPECT_EQ(after[23900], e);
    // Without the clearing, this second pass over 24000 silent frames would still play the echo of
    // the echo left in the line.
    k->SetParameter(0, 499);
    Read(k, rest, &after, uint32_t(rest.size()), 1, 1);
    for (float s : after)
        ASSERT_EQ(s, 0.0f);

    // The clamp of the line.
    SndLibDsp* c = Make(kSndLibDspTypeEcho, 48000);
    // Both values exceed the 16-bit range once scaled. They are limited to its ends, since a plain
    // conversion could wrap round.
    const std::vector<float> big = {2.0f, -3.0f};
    std::vector<float> two(2);
    Read(c, big, &two, 1, 2, 2);
    const SndLibDspDelayProbe p = SndLibDspDelayProbeOf(c);
    EXPECT_EQ(p.line16[0], 32767);
    EXPECT_EQ(p.line16[1], -32768);
}

TEST_F(EffectsSurround, EchoMaxChannelsKeepsItsLine) {
    SndLibDsp* u = Make(kSndLibDspTypeEcho, 48000);
    // One line channel for each of the six outputs of the speaker mode.
    EXPECT_EQ(SndLibDspDelayProbeOf(u).lineChannels, 6);
    u->SetParameter(2, 2);
    u->SetParameter(3, 0.5f);  // another parameter later
    const SndLibDspDelayProbe p = SndLibDspDelayProbeOf(u);
    EXPECT_EQ(p.lineChannels, 2);
    // Two channels of 24000 frames with two bytes a sample, 96000 bytes. The later change of the
    // dry mix must not bring back the six-channel line.
    EXPECT_EQ(p.lineBytes, 2u * 24000u * 2u);
    std::vector<float> in(6 * 300), out(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin(float(i));
    Read(u, in, &out, 300, 6, 6);
    // A block with more channels than the line is passed through whole. The dry mix of 0.5 would
    // have halved the samples if the effect had processed them.
    EXPECT_EQ(out, in);
}

TEST_F(Effects, ItEchoImpulsePassThroughAndPanDelay) {
    SndLibDsp* u = Make(kSndLibDspTypeItEcho, 48000);
    u->SetParameter(0, 40);  // wet 0.4
    u->SetParameter(1, 25);  // feedback 0.25
    // Only the left delay is shortened. The right one keeps its default of 500 ms, or 24000
    // frames, so its echo lies beyond the 10000 frames read here.
    u->SetParameter(2, 100);  // 4800 frames left
    std::vector<float> in(4 * 10000, 0.0f), out(in.size());
    in[0] = 1;
    for (size_t f = 0; f < 10000; ++f) {
        // Channels 2 and 3 carry signals of their own, as the effect works on the first two and
        // has to copy the rest unchanged.
        in[f * 4 + 2] = std::sin(float(f));
        in[f * 4 + 3] = std::cos(float(f));
    }
    Read(u, in, &out, 10000, 4, 4);
    // Scaled by 0.01f as floats so that the exact comparisons use the same rounding.
    const float wet = 40 * 0.01f, feedback = 25 * 0.01f;
    EXPECT_EQ(out[0], 1 - wet);
    // The dry part is 1 - 0.4 = 0.6, the first echo 0.4, and the second is reduced by the feedback
    // to 0.4 * 0.25 = 0.1.
    EXPECT_EQ(out[4800 * 4], wet);
    EXPECT_EQ(out[9600 * 4], wet * feedback);
    EXPECT_EQ(out[4800 * 4 + 1], 0.0f);
    for (size_t f = 0; f < 10000; ++f) {
        ASSERT_EQ(out[f * 4 + 2], in[f * 4 + 2]) << f;
        ASSERT_EQ(out[f * 4 + 3], in[f * 4 + 3]) << f;
    }
    float v = 0;
    EXPECT_EQ(Text(u, 0, &v), "40.0");
    // The percentage is stored as a fraction and multiplied back, so it may differ from 40 in the
    // last bits.
    EXPECT_FLOAT_EQ(v, 40);
    EXPECT_EQ(Text(u, 4, &v), "off");
    EXPECT_EQ(v, 0.0f);
    SndLibDsp* panned = Make(kSndLibDspTypeItEcho, 48000);
    panned->SetParameter(0, 40);
    panned->SetParameter(1, 25);
    panned->SetParameter(2, 100);
    panned->SetParameter(4, 1);
    EXPECT_EQ(Text(panned, 4, &v), "on");
    EXPECT_EQ(v, 1.0f);
    // With PanDelay on, the text and the value change, but the samples must equal those of the
    // first run.
    std::vector<float> again(in.size());
    Read(panned, in, &again, 10000, 4, 4);
    EXPECT_EQ(again, out);
}

// The read offsets follow (cos(2 pi (phase - 1/4)) + 1) (frames - 1) depth / 2
// for the flange, and the three taps of the chorus a quarter cycle apart.
TEST_F(Effects, FlangeAndChorusLinesAndSweeps) {
    SndLibDsp* shallow = Make(kSndLibDspTypeFlange, 22050);
    shallow->SetParameter(2, 0.01f);
    EXPECT_EQ(SndLibDspDelayProbeOf(shallow).delayFrames, 4u);
    SndLibDsp* flange = Make(kSndLibDspTypeFlange, 48000);
    SndLibDsp* chorus = Make(kSndLibDspTypeChorus, 48000);
    // Twice the default delay of 40 ms, which is 1920 frames, so the sweep has room on both sides
    // of the centre.
    EXPECT_EQ(SndLibDspDelayProbeOf(chorus).delayFrames, 3840u);
    // Phase advance in cycles per sample. After 1000 samples the faster one has covered less than
    // 0.02 of a cycle, so the expected phases below need no wrapping.
    const float step = 0.1f / 48000.0f, chorusStep = 0.8f / 48000.0f;
    float phase = 0, chorusPhase = 0;
    const std::vector<float> one = {0.5f};
    std::vector<float> out(1);
    const uint32_t frames = SndLibDspDelayProbeOf(flange).delayFrames;
    EXPECT_EQ(frames, 480u);
    // One frame per read, because the probe shows only the offset left by the latest sample.
    for (int i = 0; i < 1000; ++i) {
        Read(flange, one, &out, 1, 1, 1);
        Read(chorus, one, &out, 1, 1, 1);
        // The cosine takes its angle in cycles. At phase 0 it is 0, so the offset starts in the
        // middle of the sweep, 479 * 0.5 = 239.5 frames.
        const float want = (SndLibDspDelayCos(phase - 0.25f) + 1) * float(frames - 1) * (1.0f * 0.5f);
        ASSERT_EQ(SndLibDspDelayProbeOf(flange).offset[0], want) << i;
        // Half the sweep is 3840 * 0.015 = 57.6 frames. At the start the first and third taps read
        // 1977.6 frames back and the second 2035.2.
        const float span = 3840.0f * (0.03f * 0.5f);
        const SndLibDspDelayProbe c = SndLibDspDelayProbeOf(chorus);
        ASSERT_EQ(c.offset[0], 1920.0f + span * (SndLibDspDelayCos(chorusPhase - 0.25f) + 1)) << i;
        ASSERT_EQ(c.offset[1], 1920.0f + span * (SndLibDspDelayCos(chorusPhase) + 1)) << i;
        ASSERT_EQ(c.offset[2], 1920.0f + span * (SndLibDspDelayCos(chorusPhase + 0.25f) + 1)) << i;
        phase += step;
        chorusPhase += chorusStep;
    }
}

// Twenty minutes on, both still sweep at their rates: the phase stays in
// one cycle and advances by rate x time.
TEST_F(Effects, FlangeAndChorusStillSweepAfterTwentyMinutes) {
    constexpr int32_t rate = 22050;
    for (int32_t type : {kSndLibDspTypeFlange, kSndLibDspTypeChorus}) {
        SCOPED_TRACE(type);
        SndLibDsp* u = Make(type, rate);
        const float hz = type == kSndLibDspTypeFlange ? 0.1f : 0.8f;
        // One second of audio per read at this rate.
        const std::vector<float> in(rate, 0.25f);
        std::vector<float> out(in.size());
        // In twenty minutes the chorus runs through 960 cycles. A phase left to grow that far
        // could move only in steps of about 0.00006, more than the 0.000036 added per sample, and
        // would sweep at the wrong rate.
        for (int s = 0; s < 20 * 60; ++s)
            Read(u, in, &out, rate, 1, 1);
        const float before = SndLibDspDelayProbeOf(u).phase;
        // A tenth of a second more, which should move the flange by 0.01 of a cycle and the chorus
        // by 0.08.
        Read(u, in, &out, rate / 10, 1, 1);
        const float after = SndLibDspDelayProbeOf(u).phase;
        EXPECT_GE(before, 0.0f);
        EXPECT_LT(before, 1.0f);
        // Adds a cycle back when the phase wrapped round between the two probes.
        const float moved = after >= before ? after - before : after + 1 - before;
        EXPECT_NEAR(moved, hz * 0.1f, 2e-4f);
    }
}

TEST_F(Effects, ChorusChannelTurnedOffAndOnStartsSilent) {
    SndLibDsp* u = Make(kSndLibDspTypeChorus, 48000);
    std::vector<float> tone(8000), out(8000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = std::sin(float(i) * 0.1f);
    Read(u, tone, &out, 8000, 1, 1);
    // Turns channel 0 off for a short block of 100 frames, far less than the delay, so the earlier
    // tone would still be within reach of the taps.
    u->m_state.speakerMask = 0xFFFE;
    Read(u, tone, &out, 100, 1, 1);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 100), std::vector<float>(tone.begin(), tone.begin() + 100));
    u->m_state.speakerMask = 0xFFFF;
    const std::vector<float> zero(4000, 0.0f);
    // Silence in and exact silence out: what the channel had stored before it was turned off must
    // not be heard again.
    Read(u, zero, &out, 4000, 1, 1);
    for (size_t i = 0; i < 4000; ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
    // Without the pause the taps still carry the tone.
    SndLibDsp* kept = Make(kSndLibDspTypeChorus, 48000);
    Read(kept, tone, &out, 8000, 1, 1);
    Read(kept, zero, &out, 4000, 1, 1);
    float loudest = 0;
    for (size_t i = 0; i < 4000; ++i)
        loudest = std::max(loudest, std::fabs(out[i]));
    EXPECT_GT(loudest, 0.1f);
}

// A mono output with a six-channel input: the flange's line is sized for
// the larger count, so every channel is processed inside it.
TEST_F(EffectsMono, FlangeOnAMonoOutputWithSixInputChannels) {
    // The case rests on an input that is wider than the mono output, so this is made sure of
    // first.
    ASSERT_EQ(sys.system->m_maxInputChannels, 6);
    SndLibDsp* u = Make(kSndLibDspTypeFlange, 48000);
    // 480 frames of sweep and one more, for six channels of two bytes each: 5772 bytes.
    EXPECT_GE(SndLibDspDelayProbeOf(u).lineBytes, (480u + 1) * 6 * 2);
    std::vector<float> in(6 * 2000), out(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin(float(i) * 0.01f);
    Read(u, in, &out, 2000, 6, 6);
    // Unlike the echo limited to two channels, the flange must not pass this wide block through
    // unchanged.
    EXPECT_NE(out, in);
    // Sample 6 is channel 0 of the second frame. The line still holds silence at the offset read,
    // so only the dry share of 0.45 arrives.
    EXPECT_FLOAT_EQ(out[6], 0.45f * in[6] + 0.55f * 0.0f);
}

// On the harness: an oscillator at the target unit puts its ramp into the
// mono WAV file exactly (x 32768 as 16-bit samples).
TEST(SndLibDspEffectHarness, OscillatorSamplesReachTheWavFile) {
    TestSystem t;
    ASSERT_EQ(t.system->SetSpeakerMode(1), kSndLibOk);
    ASSERT_EQ(t.Init(), kSndLibOk);
    SndLibDsp* osc = nullptr;
    ASSERT_EQ(t.system->CreateDspByType(kSndLibDspTypeOscillator, &osc), kSndLibOk);
    ASSERT_EQ(osc->SetParameter(0, 2), kSndLibOk);
    // A quarter cycle a sample gives the saw values -1, -0.5, 0 and 0.5, all exact once multiplied
    // by 32768.
    ASSERT_EQ(osc->SetParameter(1, 12000), kSndLibOk);  // a quarter of 48000
    // The unit is marked active by hand before it is connected to the target unit.
    osc->m_flags |= kSndLibDspActive;
    ASSERT_EQ(t.system->m_targetUnit->AddInput(osc, nullptr), kSndLibOk);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(t.Update(), kSndLibOk);
    sndlibtest::WavFile wav;
    ASSERT_TRUE(t.ReadWav(&wav));
    ASSERT_EQ(wav.bits, 16);
    ASSERT_EQ(wav.channels, 1);
    // Three updates of 1024 mono frames with two bytes each, 6144 bytes.
    ASSERT_EQ(wav.data.size(), 3u * 1024u * 2u);
    const int16_t ramp[4] = {-32768, -16384, 0, 16384};
    // The new connection ramps its level in over the first block.
    for (size_t i = 1024u * wav.channels; i < wav.data.size() / 2; ++i) {
        // The file stores the low byte first.
        const int16_t got = int16_t(wav.data[2 * i] | wav.data[2 * i + 1] << 8);
        // A block of 1024 frames is a multiple of the four-sample pattern, so the position in the
        // file alone gives the expected value.
        ASSERT_EQ(got, ramp[i / wav.channels % 4]) << i;
    }
    // Released by hand while the system still exists, since this test has no fixture to do it.
    osc->Release(true);
}

}  // namespace
}  // namespace SndLibDspEffectTest
