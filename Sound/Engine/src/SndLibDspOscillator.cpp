/*
 * Generates a mono test tone or noise in one of six shapes. SetParameter turns the frequency into
 * a phase step using the mixer rate, and Read advances the phase by that step for each sample.
 * Phase and direction live in the unit's state between blocks, so a waveform carries on where the
 * last block stopped. The input samples are never used; a null input just means nothing is
 * produced.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Sound/Engine/src/SndLibDspEffects.h"

namespace {

constexpr float kTwoPi = 6.2831855f;

struct Oscillator {
    float step;  // cycles per sample
    int32_t type;
    float frequency;
    // Holds +1 or -1: the level of the square wave and the slope of the triangle.
    int32_t direction;
    // The unit depends on type: radians for sine, cycles for square and saws, the output level
    // itself for triangle.
    float phase;
};

const char* const kNames[] = {"sine", "square", "saw up", "saw down", "triangle", "noise"};

// A step of more than one cycle (a frequency above the mixer rate) would
// leave the phase growing by the excess every sample: wrap whole cycles.
// Below one cycle this is the single subtraction exactly.
inline float Wrap(float phase, float cycle) {
    return phase >= cycle ? std::fmod(phase, cycle) : phase;
}

SndLibResult Create(SndLibDspState* state) {
    SndLibDspEffectStart<Oscillator>(state);
    return SndLibDspEffectDefaults(state);
}

SndLibResult SetParameter(SndLibDspState* state, int index, float value) {
    Oscillator* o = SndLibDspEffectState<Oscillator>(state);
    if (index == 0)
        o->type = int32_t(value);
    else if (index == 1)
        o->frequency = value;
    o->direction = 1;
    int32_t rate = 0;
    if (SndLibResult r = SndLibDspEffectRate(state, &rate))
        return r;
    // A zero rate would make the division below meaningless; the new type or frequency is already
    // stored, but the old step stays.
    if (rate <= 0)
        return kSndLibErrInvalidParam;
    // For example, 440 Hz at 48000 gives about 0.00917 cycles per sample.
    o->step = o->frequency / float(rate);
    return kSndLibOk;
}

SndLibResult GetParameter(SndLibDspState* state, int index, float* value, char* text) {
    const Oscillator* o = SndLibDspEffectState<Oscillator>(state);
    if (index == 0) {
        *value = float(o->type);
        if (o->type >= 0 && o->type < 6)
            std::strcpy(text, kNames[o->type]);
    } else if (index == 1) {
        *value = o->frequency;
        SndLibDspFormat(text, "%.02f", o->frequency);
    }
    return kSndLibOk;
}

SndLibResult Read(SndLibDspState* state, float* in, float* out, uint32_t length, int, int) {
    if (!in)
        return kSndLibOk;
    Oscillator* o = SndLibDspEffectState<Oscillator>(state);
    float phase = o->phase;
    const float step = o->step;
    switch (o->type) {
    case 0:
        for (uint32_t i = 0; i < length; ++i) {
            out[i] = float(std::sin(double(phase)));
            phase = Wrap(phase + step * kTwoPi, kTwoPi);
        }
        break;
    case 1:
        for (uint32_t i = 0; i < length; ++i) {
            out[i] = o->direction < 0 ? -1.0f : 1.0f;
            phase += step;
            if (phase >= 1.0f) {
                o->direction = -o->direction;
                phase = Wrap(phase, 1.0f);
            }
        }
        break;
    case 2:
    case 3:
        for (uint32_t i = 0; i < length; ++i) {
            // A phase of 0.25 gives -0.5 rising and 0.5 falling.
            out[i] = o->type == 2 ? phase * 2.0f - 1.0f : 1.0f - phase * 2.0f;
            phase = Wrap(phase + step, 1.0f);
        }
        break;
    case 4:
        for (uint32_t i = 0; i < length; ++i) {
            out[i] = phase;
            phase += float(o->direction) * step * 2.0f;
            if (phase > 1.0f || phase < -1.0f) {
                // Turning round also takes back the step just made: 0.95 plus 0.1 passes 1, so the
                // phase returns to 0.95.
                o->direction = -o->direction;
                phase += float(o->direction) * step * 2.0f;
            }
        }
        break;
    case 5:
        for (uint32_t i = 0; i < length; ++i)
            out[i] = float(std::rand() % 32768) * (1.0f / 16384.0f) - 1.0f;
        break;
    default:
        break;
    }
    o->phase = phase;
    return kSndLibOk;
}

}  // namespace

SndLibDspDescription* SndLibDspOscillatorDescription() {
    // One shared object, refilled on each call; callers get a pointer they do not own.
    static SndLibDspDescription d;
    SndLibDspEffectDescribe(&d, kSndLibDspTypeOscillator, 1, sizeof(Oscillator));
    d.create = Create;
    d.release = SndLibDspEffectNothing;
    d.read = Read;
    d.setParameter = SetParameter;
    d.getParameter = GetParameter;
    return &d;
}
