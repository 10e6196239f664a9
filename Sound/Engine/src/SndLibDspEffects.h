#pragma once
// The built-in effect units: their descriptions and parameter tables, and
// what the effects share (the effect state behind the unit, the active
// channel mask, the mixer rate).
#include <cstdint>
#include <new>

#include "Sound/Engine/src/SndLibDsp.h"

// Type codes of the built-in effects.
enum : int32_t {
    kSndLibDspTypeOscillator = 2,
    kSndLibDspTypeLowpass = 3,
    kSndLibDspTypeItLowpass = 4,
    kSndLibDspTypeHighpass = 5,
    kSndLibDspTypeEcho = 6,
    kSndLibDspTypeFlange = 7,
    kSndLibDspTypeDistortion = 8,
    kSndLibDspTypeNormalize = 9,
    kSndLibDspTypeParamEq = 10,
    kSndLibDspTypePitchShifter = 11,
    kSndLibDspTypeChorus = 12,
    kSndLibDspTypeReverb = 13,
    kSndLibDspTypeItEcho = 16,
    kSndLibDspTypeCompressor = 17,
    kSndLibDspTypeSfxReverb = 18,
    kSndLibDspTypeLowpassSimple = 19,
};

// One effect's parameter table as the description points to it.
struct SndLibDspEffectTable {
    const char* name;
    int32_t type;
    int32_t count;
    SndLibDspParameterDesc* parameters;
};
// The sixteen tables in registration order.
constexpr int kSndLibDspEffectCount = 16;
const SndLibDspEffectTable* SndLibDspEffectTables();
const SndLibDspEffectTable* SndLibDspEffectTableOf(int32_t type);

// The shared operation of the slots that do nothing.
SndLibResult SndLibDspEffectNothing(SndLibDspState* state);

// Clears the record and fills what every effect's description shares: the
// name and parameters of its table, the version, category 0, the channels
// and the size of the unit with the effect state `stateSize` behind it.
void SndLibDspEffectDescribe(SndLibDspDescription* d, int32_t type, int32_t channels, uint32_t stateSize);

// The effect's state sits behind the unit object in the unit's one block.
constexpr uint32_t kSndLibDspEffectOffset = (sizeof(SndLibDspFilter) + 15u) & ~15u;
template <class S>
S* SndLibDspEffectState(SndLibDspState* state) {
    return std::launder(reinterpret_cast<S*>(reinterpret_cast<char*>(state->unit) + kSndLibDspEffectOffset));
}
template <class S>
S* SndLibDspEffectStart(SndLibDspState* state) {
    return new (reinterpret_cast<char*>(state->unit) + kSndLibDspEffectOffset) S();
}

// Sets every parameter to its default in index order through the unit.
// Stops at the first failure unless `ignoreResults`.
SndLibResult SndLibDspEffectDefaults(SndLibDspState* state, bool ignoreResults = false);

// The mixer's rate in samples per second.
SndLibResult SndLibDspEffectRate(SndLibDspState* state, int32_t* rate);

// Whether the mask has an active channel below `channels`.
inline bool SndLibDspAnyActive(uint16_t mask, int channels) {
    const uint32_t below = channels >= 16 ? 0xFFFFu : (1u << (channels > 0 ? channels : 0)) - 1u;
    return (mask & below) != 0;
}
inline bool SndLibDspActive(uint16_t mask, int channel) {
    return channel < 16 && (mask >> channel & 1u);
}
// Whether every channel below `channels` is active.
inline bool SndLibDspAllActive(uint16_t mask, int channels) {
    if (channels > 16)
        return false;
    const uint32_t below = channels >= 16 ? 0xFFFFu : (1u << channels) - 1u;
    return (mask & below) == below;
}
void SndLibDspCopySamples(const float* in, float* out, uint64_t count);

// The display texts of get-parameter.
void SndLibDspFormat(char* text, const char* format, double value);

// The description getters.
SndLibDspDescription* SndLibDspOscillatorDescription();
SndLibDspDescription* SndLibDspNormalizeDescription();
SndLibDspDescription* SndLibDspCompressorDescription();
SndLibDspDescription* SndLibDspDistortionDescription();
SndLibDspDescription* SndLibDspLowpassDescription();
SndLibDspDescription* SndLibDspItLowpassDescription();
SndLibDspDescription* SndLibDspLowpassSimpleDescription();
SndLibDspDescription* SndLibDspHighpassDescription();
SndLibDspDescription* SndLibDspParamEqDescription();
SndLibDspDescription* SndLibDspEchoDescription();
SndLibDspDescription* SndLibDspItEchoDescription();
SndLibDspDescription* SndLibDspFlangeDescription();
SndLibDspDescription* SndLibDspChorusDescription();
SndLibDspDescription* SndLibDspPitchShiftDescription();
SndLibDspDescription* SndLibDspReverbDescription();

// The pitch shifter's in-place transform of `n` interleaved complex values
// (a power of two, 256 to 4096), unscaled, sign -1 forward and +1 inverse.
void SndLibDspPitchShiftFft(float* buffer, int32_t n, int sign);

// What the tests look at inside the delay-line effects.
struct SndLibDspDelayProbe {
    uint32_t delayFrames;
    float phase;
    float offset[3];  // the flange's read offset, the chorus's three taps
    uint32_t lineBytes;
    int32_t lineChannels = 0;
    const int16_t* line16 = nullptr;  // the echo's line
};
SndLibDspDelayProbe SndLibDspDelayProbeOf(SndLibDsp* unit);
// cos(2 pi phase) by the flange's and chorus's quarter-wave table.
float SndLibDspDelayCos(float phase);

// Distortion's two paths, for the tests: k from the level, and one block
// through the scalar or the vector path.
float SndLibDspDistortionK(float level);
void SndLibDspDistortionBlock(const float* in, float* out, uint32_t length, int channels, uint16_t mask,
                              float level, bool vector);
bool SndLibDspDistortionVectorUnit();
