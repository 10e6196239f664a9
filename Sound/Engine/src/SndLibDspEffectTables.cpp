/*
 * Holds the names, type codes and parameter rows of the sixteen built-in effects, plus small
 * helpers the effects share. A type code selects a row of the table, and the describe helper
 * copies that row into a cleared description record. When a unit is created, the defaults helper
 * walks the parameter rows of the unit's description and pushes each default through the unit, so
 * the description has to be in place first. The remaining helpers fetch the mixer rate, copy
 * sample blocks and format display text. The tables are the only shared data, and they stay
 * constant.
 */
#include <cstdio>
#include <cstring>

#include "Sound/Engine/src/SndLibDspEffects.h"
#include "Sound/Engine/src/SndLibSystem.h"

namespace {

// The tables are handed out through non-const description pointers, as the
// plug-in interface has them; nothing writes to them.
SndLibDspParameterDesc kOscillator[] = {
    {0, 5, 0, "Oscillator type", "", "Select a waveform type"},
    {1, 22000, 220, "Frequency", "hz",
     "Playback frequency of tone, for example music note A above middle C is 440.0."},
};

// In these rows the numbers are minimum, maximum and default, followed by the label, the unit and
// the help text. A row's position is its parameter index: LowpassSet takes 0 as the cutoff and 1
// as the resonance, so reordering rows here would swap what callers set.
SndLibDspParameterDesc kLowpass[] = {
    {10, 22000, 5000, "Cutoff freq", "hz",
     "Lowpass cutoff frequency in hz.   1.0 to output 22000.0.  Default = 5000.0."},
    {1, 10, 1, "Resonance", "", "Lowpass resonance Q value. 1.0 to 10.0.  Default = 1.0."},
};

// The resonance reaches 127 here, against 10 for the other lowpass, because ItCoefficients turns
// it into a damping in decibels instead of using it as a Q value.
SndLibDspParameterDesc kItLowpass[] = {
    {1, 22000, 5000, "Cutoff freq", "hz", "Lowpass cutoff frequency in hz.  1.0 to 22000.0.  Default = 5000.0"},
    {1, 127, 1, "Resonance", "", "Lowpass resonance Q value. 0.0 to 127.0.  Default = 1.0"},
};

// HighpassSet lowers the cutoff further when the mixer rate is low. At 8000 samples per second its
// limit is 8000 / 2 - 10 = 3990, so even the default of 5000 is stored as 3990.
SndLibDspParameterDesc kHighpass[] = {
    {1, 22000, 5000, "Cutoff freq", "hz",
     "Highpass cutoff frequency in hz.   10.0 to 22000.0.  Default = 5000.0."},
    {1, 10, 1, "Resonance", "", "Highpass resonance Q value. 1.0 to 10.0.  Default = 1.0."},
};

// The maximum of 22000 doubles as the off position: SimpleCoefficient answers it with a
// coefficient of exactly 1, and SimpleRead then copies its input.
SndLibDspParameterDesc kLowpassSimple[] = {
    {10, 22000, 5000, "Cutoff freq", "hz", "Lowpass cutoff frequency in hz.  1.0 to 22000.0.  Default = 5000.0"},
};

SndLibDspParameterDesc kEcho[] = {
    {1, 5000, 500, "Delay", "ms", "Echo delay in ms.  10  to 5000.  Default = 500."},
    {0, 1, 0.5f, "Decay", "%",
     "Echo decay per delay.  0 to 1.  1.0 = No decay, 0.0 = total decay.  Default = 0.5."},
    {0, 16, 0, "Max channels", "channels",
     "Maximum channels supported.  0 to 16.  0 = same as SndLib's default output polyphony, 1 = mono, 2 = "
     "stereo etc.  Default = 0.  It is suggested to leave at 0!"},
    {0, 1, 1, "Drymix", "%", "Volume of original signal to pass to output.  0.0 to 1.0. Default = 1.0."},
    {0, 1, 1, "Wetmix", "%", "Volume of echo delay signal to pass to output.  0.0 to 1.0. Default = 1.0."},
};

// The two default mix levels add up to 1 (0.45 + 0.55).
SndLibDspParameterDesc kFlange[] = {
    {0, 1, 0.45f, "Drymix", "%", "Volume of original signal to pass to output.  0.0 to 1.0. Default = 0.45."},
    {0, 1, 0.55f, "Wetmix", "%", "Volume of flange signal to pass to output.  0.0 to 1.0. Default = 0.55."},
    {0.01f, 1, 1, "Depth", "", "Flange depth.  0.01 to 1.0.  Default = 1.0."},
    {0, 20, 0.1f, "Rate", "hz", "Flange speed in hz.  0.0 to 20.0.  Default = 0.1."},
};

SndLibDspParameterDesc kDistortion[] = {
    {0, 1, 0.5f, "Level", "", "Distortion value.  0.0 to 1.0.  Default = 0.5."},
};

SndLibDspParameterDesc kNormalize[] = {
    {0, 20000, 5000, "Fade in time", "seconds",
     "Time to ramp the silence to full in ms.  0.0 to 20000.0. Default = 5000.0."},
    {0, 1, 0.1f, "Lowest volume", "",
     "Lower volume range threshold to ignore.  0.0 to 1.0.  Default = 0.1.  Raise higher to stop amplification "
     "of very quiet signals."},
    {0, 100000, 20, "Maximum amp", "x",
     "Maximum amplification allowed.  1.0 to 100000.0.  Default = 20.0.  1.0 = no amplifaction, higher values "
     "allow more boost."},
};

// The minimums of range and gain stay above zero because ParamEqCoefficients divides by both
// values.
SndLibDspParameterDesc kParamEq[] = {
    {20, 22000, 8000, "Center freq", "hz", "Frequency center.  20.0 to 22000.0.  Default = 8000.0."},
    {0.2f, 5, 1, "Octave range", "octaves",
     "Octave range around the center frequency to filter.  0.2 to 5.0.  Default = 1.0."},
    {0.05f, 3, 1, "Frequency gain", "", "Frequency Gain.  0.05 to 3.0.  Default = 1.0."},
};

// The FFT size row gives just the ends of the range. The transform itself needs a power of two, so
// a value such as 1000 lies within the limits without being a usable size.
SndLibDspParameterDesc kPitchShifter[] = {
    {0.5f, 2, 1, "Pitch", "x",
     "Pitch value.  0.5 to 2.0.  Default = 1.0. 0.5 = one octave down, 2.0 = one octave up.  1.0 does not "
     "change the pitch."},
    {256, 4096, 1024, "FFT size", "",
     "FFT window size.  256, 512, 1024, 2048, 4096.  Default = 1024.  Increase this to reduce 'smearing'.  "
     "This effect is a warbling sound similar to when an mp3 is encoded at very low bitrates."},
    {1, 32, 4, "Overlap", "",
     "Window overlap.  1 to 32.  Default = 4.  Increase this to reduce 'tremolo' effect.  Increasing it by a "
     "factor of 2 doubles the CPU usage."},
    {0, 16, 0, "Max channels", "channels",
     "Maximum channels supported.  0 to 16.  0 = same as SndLib's default output polyphony, 1 = mono, 2 = "
     "stereo etc.  See remarks for more.  Default = 0.  It is suggested to leave at 0!"},
};

// The four mix levels come first, so the delay is parameter 4, the rate 5, the depth 6 and the
// feedback 7.
SndLibDspParameterDesc kChorus[] = {
    {0, 1, 0.5f, "Dry mix", "", "Volume of original signal to pass to output.  0.0 to 1.0. Default = 0.5."},
    {0, 1, 0.5f, "Wet mix tap 1", "", "Volume of 1st chorus tap.  0.0 to 1.0.  Default = 0.5."},
    {0, 1, 0.5f, "Wet mix tap 2", "",
     "Volume of 2nd chorus tap. This tap is 90 degrees out of phase of the first tap.  0.0 to 1.0.  Default = "
     "0.5."},
    {0, 1, 0.5f, "Wet mix tap 3", "",
     "Volume of 3rd chorus tap. This tap is 90 degrees out of phase of the second tap.  0.0 to 1.0.  Default = "
     "0.5."},
    {0, 100, 40, "Delay", "ms", "Chorus delay in ms.  0.1 to 100.0.  Default = 40.0 ms."},
    {0, 20, 0.8f, "Rate", "hz", "Chorus modulation rate in hz.  0.0 to 20.0.  Default = 0.8 hz."},
    {0, 1, 0.03f, "Depth", "", "Chorus modulation depth.  0.0 to 1.0.  Default = 0.03."},
    {0, 1, 0, "Feedback", "",
     "Chorus feedback.  Controls how much of the wet signal gets fed back into the chorus buffer.  0.0 to "
     "1.0.  Default = 0.0."},
};

SndLibDspParameterDesc kReverb[] = {
    {0, 1, 0.5f, "Roomsize", "", "Roomsize.  0.0 to 1.0.  Default = 0.5"},
    {0, 1, 0.5f, "Damp", "", "Damp.  0.0 to 1.0.  Default = 0.5"},
    {0, 1, 0.33f, "Wet", "", "Wet mix.  0.0 to 1.0.  Default = 0.33"},
    {0, 1, 0.66f, "Dry", "", "Dry mix.  0.0 to 1.0.  Default = 0.66"},
    {0, 1, 1, "Width", "", "Width.  0.0 to 1.0.  Default = 1.0"},
    {0, 1, 0, "Mode", "", "Mode.  0, 1.  Default = 0"},
};

// PanDelay is a switch carried as a float, since parameters of every kind share the same row type.
SndLibDspParameterDesc kItEcho[] = {
    {0, 100, 50, "WetDryMix", "",
     "Ratio of wet (processed) signal to dry (unprocessed) signal. Must be in the range from 0.0 through 100.0 "
     "(all wet). The default value is 50."},
    {0, 100, 50, "Feedback", "%",
     "Percentage of output fed back into input, in the range from 0.0 through 100.0. The default value is 50."},
    {1, 2000, 500, "LeftDelay", "ms",
     "Delay for left channel, in milliseconds, in the range from 1.0 through 2000.0. The default value is 500 "
     "ms."},
    {1, 2000, 500, "RightDelay", "ms",
     "Delay for right channel, in milliseconds, in the range from 1.0 through 2000.0. The default value is 500 "
     "ms."},
    {0, 1, 0, "PanDelay", "",
     "Value that specifies whether to swap left and right delays with each successive echo. The default value "
     "is zero, meaning no swap. Possible values are defined as 0.0 (equivalent to FALSE) and 1.0 (equivalent to "
     "TRUE)."},
};

// The threshold's default is also its maximum, so it can only be lowered from there.
SndLibDspParameterDesc kCompressor[] = {
    {-60, 0, 0, "Threshold", "dB", "Compressor threshold [-60dB, 0dB]  Default = 0dB."},
    {10, 200, 50, "Attack", "ms", "Compressor attack time. [10ms,200ms]  Default = 50ms."},
    {20, 1000, 50, "Release", "ms", "Compressor release time. [10ms,1000ms]  Default = 50ms."},
    {0, 30, 0, "Make up gain", "dB", "Compressor make up gain [0dB, 30dB]  Default = 0dB."},
};

// Levels are in millibels, a hundredth of a decibel, so -10000 means -100 dB. Room and Reflections
// default to that floor, while Dry Level defaults to 0, which leaves the direct signal at full
// level.
SndLibDspParameterDesc kSfxReverb[] = {
    {-10000, 0, 0, "Dry Level", "mB", "Dry Level"},
    {-10000, 0, -10000, "Room", "mB", "Room"},
    {-10000, 0, 0, "Room HF", "mB", "Room HF"},
    {0, 10, 0, "Room Rolloff", "", "Room Rolloff Factor"},
    {0.1f, 20, 1, "Decay Time", "s", "Decay Time"},
    {0.1f, 2, 0.5f, "Decay HF Ratio", "", "Decay HF Ratio"},
    {-10000, 1000, -10000, "Reflections", "mB", "Reflections"},
    {0, 0.3f, 0.02f, "Reflect Delay", "", "Reflections Delay"},
    {-10000, 2000, 0, "Reverb", "mB", "Reverb"},
    {0, 0.1f, 0.04f, "Reverb Delay", "s", "Reverb Delay"},
    {0, 100, 100, "Diffusion", "%", "Diffusion"},
    {0, 100, 100, "Density", "%", "Density"},
    {20, 20000, 5000, "HF Reference", "Hz", "HF Reference"},
    {-10000, 0, 0, "Room LF", "mB", "Room LF"},
    {20, 1000, 250, "LF Reference", "Hz", "LF Reference"},
};

// Takes the array by reference so that its length is deduced at compile time. A row added to a
// table is counted without further edits, and passing a plain pointer does not compile. For
// kLowpass the result is 2.
template <size_t N>
constexpr int32_t Count(const SndLibDspParameterDesc (&)[N]) {
    return int32_t(N);
}

// The order is the registration order, not the order of the type codes: Lowpass Simple has type 19
// but stands fourth. One entry too many fails to compile, whereas a missing one would leave a
// zeroed row at the end, so the count constant has to change together with the list.
const SndLibDspEffectTable kTables[kSndLibDspEffectCount] = {
    {"SndLib Oscillator", kSndLibDspTypeOscillator, Count(kOscillator), kOscillator},
    {"SndLib Lowpass", kSndLibDspTypeLowpass, Count(kLowpass), kLowpass},
    {"SndLib IT Lowpass", kSndLibDspTypeItLowpass, Count(kItLowpass), kItLowpass},
    {"SndLib Lowpass Simple", kSndLibDspTypeLowpassSimple, Count(kLowpassSimple), kLowpassSimple},
    {"SndLib Highpass", kSndLibDspTypeHighpass, Count(kHighpass), kHighpass},
    {"SndLib Echo", kSndLibDspTypeEcho, Count(kEcho), kEcho},
    {"SndLib Flange", kSndLibDspTypeFlange, Count(kFlange), kFlange},
    {"SndLib Distortion", kSndLibDspTypeDistortion, Count(kDistortion), kDistortion},
    {"SndLib Normalize", kSndLibDspTypeNormalize, Count(kNormalize), kNormalize},
    {"SndLib ParamEQ", kSndLibDspTypeParamEq, Count(kParamEq), kParamEq},
    {"SndLib Pitch Shifter", kSndLibDspTypePitchShifter, Count(kPitchShifter), kPitchShifter},
    {"SndLib Chorus", kSndLibDspTypeChorus, Count(kChorus), kChorus},
    {"SndLib Reverb", kSndLibDspTypeReverb, Count(kReverb), kReverb},
    {"SndLib IT Echo", kSndLibDspTypeItEcho, Count(kItEcho), kItEcho},
    {"SndLib Compressor", kSndLibDspTypeCompressor, Count(kCompressor), kCompressor},
    {"SFX Reverb", kSndLibDspTypeSfxReverb, Count(kSfxReverb), kSfxReverb},
};

}  // namespace

// The pointer leads to kSndLibDspEffectCount consecutive rows. No end marker follows them, so
// callers have to count.
const SndLibDspEffectTable* SndLibDspEffectTables() {
    return kTables;
}

// Searches by type because the codes are no indices: they start at 2 and skip 14 and 15. The
// result points into the static table and needs no release. An unlisted code such as 14 gives
// null.
const SndLibDspEffectTable* SndLibDspEffectTableOf(int32_t type) {
    for (const SndLibDspEffectTable& t : kTables)
        if (t.type == type)
            return &t;
    return nullptr;
}

SndLibResult SndLibDspEffectNothing(SndLibDspState*) {
    return kSndLibOk;
}

// The type has to be one listed in kTables, because the row found is used without a null check.
// Callbacks must be assigned after this call, since clearing the record also wipes them.
void SndLibDspEffectDescribe(SndLibDspDescription* d, int32_t type, int32_t channels, uint32_t stateSize) {
    std::memset(d, 0, sizeof *d);
    const SndLibDspEffectTable* t = SndLibDspEffectTableOf(type);
    // A name longer than the field is cut off and still ends in a terminator.
    std::snprintf(d->name, sizeof d->name, "%s", t->name);
    d->version = kSndLibDspVersion;
    d->channels = channels;
    d->parameterCount = t->count;
    d->parameters = t->parameters;
    d->type = type;
    // The offset is the unit's size rounded up to a multiple of 16, so a unit of 200 bytes would
    // put the state at 208. `stateSize` has to be the size of the very type given to
    // SndLibDspEffectStart, or the state would not fit its block.
    d->objectSize = kSndLibDspEffectOffset + stateSize;
    d->category = kSndLibDspEffect;
}

// Runs during create, after the state has been constructed, because the values set here are stored
// in that state. With `ignoreResults` a failing parameter is passed over and the final result is
// still success.
SndLibResult SndLibDspEffectDefaults(SndLibDspState* state, bool ignoreResults) {
    SndLibDsp* unit = state->unit;
    const SndLibDspDescription& d = unit->m_description;
    for (int32_t i = 0; i < d.parameterCount; ++i) {
        const SndLibResult r = unit->SetParameter(i, d.parameters[i].defaultValue);
        if (r != kSndLibOk && !ignoreResults)
            return r;
    }
    return kSndLibOk;
}

// The rate is zeroed first, so callers that ignore the result can test for a rate of 0 or less
// when no system was reached.
SndLibResult SndLibDspEffectRate(SndLibDspState* state, int32_t* rate) {
    *rate = 0;
    SndLibSystem* system = nullptr;
    if (SndLibResult r = state->unit->GetSystem(&system))
        return r;
    if (!system)
        return kSndLibErrUninitialised;
    return system->GetSoftwareFormat(rate, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// `count` is in samples, not frames: 512 stereo frames are 1024. Processing in place needs no
// copy, and memmove allows partly overlapping buffers.
void SndLibDspCopySamples(const float* in, float* out, uint64_t count) {
    if (in != out && count)
        std::memmove(out, in, size_t(count) * sizeof(float));
}

// `text` needs room for 32 characters including the terminator; longer output is cut off.
void SndLibDspFormat(char* text, const char* format, double value) {
    std::snprintf(text, 32, format, value);
}
