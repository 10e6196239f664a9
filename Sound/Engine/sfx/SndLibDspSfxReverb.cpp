/*
 * Turns room properties into the coefficients, delays and gains of an aSfxDsp engine and runs that
 * engine on audio blocks. SetParameter writes to a pending record and marks the state dirty; the
 * next Read with a wet channel copies changed fields into the applied record, where Apply clamps
 * them and recomputes what depends on them. The dry level skips this path. Create must set up the
 * engine, size its input buffer and apply the fields before Read can run.
 */
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Sound/Engine/sfx/aSfxDsp.h"
#include "Sound/Engine/src/SndLibDspEffects.h"
#include "Sound/Engine/src/SndLibSystem.h"

namespace {

// Levels are in hundredths of a decibel, times in seconds, diffusion and density in percent.
// kStart fills the record by position, so the field order matters.
struct Properties {
    int32_t room;
    int32_t roomHf;
    float rolloff;
    float decayTime;
    float decayHfRatio;
    int32_t reflections;
    float reflectionsDelay;
    int32_t reverb;
    float reverbDelay;
    float diffusion;
    float density;
    float hfReference;
};

constexpr Properties kStart = {-10000, -10000, 0.0f, 1.0f, 1.0f, -2602, 0.007f, 200, 0.011f, 0.0f, 0.0f, 5000.0f};
constexpr int kStages = 3;  // log2 of the engine's eight late lines

struct SfxReverb {
    aSfxDsp engine;
    int32_t stages;
    Properties applied;
    Properties pending;
    bool dirty;
    float dryLevel;
    float dryGain;
    int32_t roomLf;
    float lfReference;
    int32_t pendingRoomLf;
    float pendingLfReference;
    int32_t rate;
    // Create sets all bits, so even a first block without wet channels clears the engine once.
    uint16_t previousMask;
};

float Amp(float mB) {
    return std::pow(10.0f, mB * 0.01f * 0.05f);
}

template <class T>
T Clamp(T v, T lo, T hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// NaN fails both comparisons in Clamp and would pass through, so it becomes the lower bound here.
float ClampF(float v, float lo, float hi) {
    return v != v ? lo : Clamp(v, lo, hi);
}

int32_t RoundHalfAway(float v) {
    // NaN and values beyond the int32_t range are caught because converting them is undefined.
    // Halves go outwards: -2.5 gives -3.
    if (v != v)
        return 0;
    const float r = v < 0.0f ? -std::floor(-v + 0.5f) : std::floor(v + 0.5f);
    return r >= 2.0e9f ? 2000000000 : r <= -2.0e9f ? -2000000000 : int32_t(r);
}

// The pole of a one-pole lowpass whose gain at `f` is `g`.
float HfPole(float g, float f, float rate) {
    if (g >= 1.0f)
        return 0.0f;
    // Setting (1-p)^2 / (1 - 2pw + p^2) equal to G gives B*p^2 + A*p + B = 0. The roots multiply
    // to 1, and this takes the smaller, stable one. With g = 0.5 at a quarter of the rate, w = 0,
    // A = 2 and B = -0.75, so p is about 0.45.
    const float w = std::cos(6.2831855f * f / rate);
    const float G = g * g;
    const float A = 2.0f * (1.0f - w * G);
    const float B = G - 1.0f;
    float p = (std::sqrt(std::max(A * A - 4.0f * B * B, 0.0f)) - A) / (2.0f * B);
    if (p < 0.0f)
        p = 0.0f;
    if (p > 0.99f)
        p = 0.99f;
    return p;
}

void ApplyReverbDelay(SfxReverb* s);
void ApplyReverb(SfxReverb* s);

void ApplyReflections(SfxReverb* s) {
    s->applied.reflections = Clamp(s->applied.reflections, -10000, 1000);
    // The factor shares the energy over eight early outputs. Levels add because they are
    // logarithmic.
    s->engine.m_reflectionsGain.value =
        std::sqrt(0.125f) * Amp(float(s->applied.room) + float(s->applied.reflections));
}

void ApplyRoomHf(SfxReverb* s) {
    s->applied.roomHf = Clamp(s->applied.roomHf, -10000, 0);
    // Square root of the amplitude: the input filter has two equal stages.
    const float g = std::pow(10.0f, float(s->applied.roomHf) * 0.005f * 0.05f);
    // A roomHf of -600 gives g = 0.708 per stage, and both stages together about 0.5, which is -6
    // dB.
    s->engine.m_inputCoefficient.value = 1.0f - HfPole(g, s->applied.hfReference, float(s->rate));
}

void ApplyDecayTime(SfxReverb* s) {
    Properties& p = s->applied;
    p.decayTime = ClampF(p.decayTime, 0.1f, 10000.0f);
    for (int i = 0; i < kSfxLateLines; ++i) {
        // The gain per pass makes sound fall by 60 dB over decayTime: 0.061 s at a decay of 1 s
        // loses 3.66 dB, a gain of 0.656. Damping adds only the extra loss at hfReference. With
        // decayHfRatio above 1, d exceeds 1 and HfPole returns 0, so highs are not damped, but not
        // boosted either.
        const float length = s->engine.m_late[i].seconds;
        const float c = -60.0f / p.decayTime * length;
        s->engine.m_decay[i].value = std::pow(10.0f, c * 0.05f);
        const float d = std::pow(10.0f, (-60.0f / (p.decayHfRatio * p.decayTime) * length - c) * 0.05f);
        s->engine.m_damping[i].value = 1.0f - HfPole(d, p.hfReference, float(s->rate));
    }
    ApplyReverb(s);
}

void ApplyReverb(SfxReverb* s) {
    s->applied.reverb = Clamp(s->applied.reverb, -10000, 2000);
    float g = Amp(float(s->applied.room) + float(s->applied.reverb));
    float m = 0.0f;
    for (int i = 0; i < kSfxLateLines; ++i)
        m += s->engine.m_decay[i].value * s->engine.m_decay[i].value;
    m /= float(kSfxLateLines);
    // The loop builds up energy 1 + m + m^2 and so on, which sums to h = 1 / (1 - m). Dividing by
    // its root stops a longer decay from raising the level: m = 0.75 gives h = 4 and halves g.
    // ApplyDecayTime ends with this method for that reason.
    const float h = m == 1.0f ? 1.0f : m / (1.0f - m) + 1.0f;
    if (h > 0.0f)
        g = g / std::sqrt(h);
    s->engine.m_reverbGain.value = std::sqrt(0.125f) * g;
}

void ApplyReverbDelay(SfxReverb* s) {
    // The limits of 0.1 s here and 0.3 s for the reflections delay add up to the 0.4 s that the
    // engine's Init sizes its main line for, so neither can be raised alone.
    s->applied.reverbDelay = ClampF(s->applied.reverbDelay, 0.0f, 0.1f);
    s->engine.SetLateDelays(s->applied.reverbDelay + s->applied.reflectionsDelay, 0.0187f, 1.29f, float(s->rate));
}

void ApplyRoomLf(SfxReverb* s) {
    s->roomLf = Clamp(s->roomLf, -10000, 0);
    const float dB = float(s->roomLf) * 0.01f;
    s->engine.SetShelf(aSfxLfShelf(dB, s->lfReference, float(s->rate)), dB);
}

// Field `index` (1 to 14) of the applied record.
void Apply(SfxReverb* s, int index) {
    Properties& p = s->applied;
    switch (index) {
    case 1:
        p.room = Clamp(p.room, -10000, 0);
        ApplyReflections(s);
        ApplyReverb(s);
        break;
    case 2:
        ApplyRoomHf(s);
        break;
    case 3:
        break;
    case 4:
        ApplyDecayTime(s);
        break;
    case 5:
        p.decayHfRatio = ClampF(p.decayHfRatio, 0.1f, 2.0f);
        ApplyDecayTime(s);
        break;
    case 6:
        ApplyReflections(s);
        break;
    case 7: {
        p.reflectionsDelay = ClampF(p.reflectionsDelay, 0.0f, 0.3f);
        aSfxTap& t = s->engine.m_tap[0];
        t.seconds = p.reflectionsDelay;
        const float frames = p.reflectionsDelay * float(s->rate);
        // Process reads the sample just written at a delay of 1; at 0 it would wrap round to the
        // oldest one in the line.
        t.delay = frames >= 1.0f ? uint32_t(frames) : 1u;
        ApplyReverbDelay(s);
        break;
    }
    case 8:
        ApplyReverb(s);
        break;
    case 9:
        ApplyReverbDelay(s);
        break;
    case 10: {
        p.diffusion = ClampF(p.diffusion, 0.0f, 100.0f);
        // Each of the three mixing stages scales energy by 1 + tan(t)^2, so cos(t)^3 restores it.
        // At 100 percent t is 45 degrees, the coefficient 1 and the normalisation 0.354.
        const float t = p.diffusion * 0.01f * 0.7853982f;
        s->engine.m_diffusion.value = std::tan(t);
        s->engine.m_normalisation.value = std::pow(std::cos(t), float(s->stages));
        break;
    }
    case 11: {
        p.density = ClampF(p.density, 0.0f, 100.0f);
        const float a = p.density * 0.01f;
        // Density 100 gives f = 1 and a shortest line of 0.061 s, 50 gives 0.2125 and 0.013 s.
        // Above 1 the lines would outgrow their buffers. ApplyDecayTime must follow, since the
        // gain per pass depends on line length.
        const float f = ClampF(a * a * a * 0.9f + 0.1f, 0.1f, 1.0f);
        s->engine.SetLineLengths(0.061f * f, 1.32f, 0.0015f, 1.47f, float(s->rate));
        ApplyDecayTime(s);
        break;
    }
    case 12:
        p.hfReference = ClampF(p.hfReference, 20.0f, 20000.0f);
        ApplyRoomHf(s);
        ApplyDecayTime(s);
        break;
    case 13:
        ApplyRoomLf(s);
        break;
    case 14:
        s->lfReference = ClampF(s->lfReference, 20.0f, 1000.0f);
        ApplyRoomLf(s);
        break;
    default:
        break;
    }
}

// Copies the pending field into the applied one when they differ.
bool Take(SfxReverb* s, int index) {
    Properties& a = s->applied;
    const Properties& q = s->pending;
    // An out-of-range pending value keeps differing from its clamped copy, so each dirty pass
    // takes and clamps it again, with the same result.
    auto take = [](auto& to, const auto& from) {
        if (to == from)
            return false;
        to = from;
        return true;
    };
    switch (index) {
    case 1: return take(a.room, q.room);
    case 2: return take(a.roomHf, q.roomHf);
    case 3: return take(a.rolloff, q.rolloff);
    case 4: return take(a.decayTime, q.decayTime);
    case 5: return take(a.decayHfRatio, q.decayHfRatio);
    case 6: return take(a.reflections, q.reflections);
    case 7: return take(a.reflectionsDelay, q.reflectionsDelay);
    case 8: return take(a.reverb, q.reverb);
    case 9: return take(a.reverbDelay, q.reverbDelay);
    case 10: return take(a.diffusion, q.diffusion);
    case 11: return take(a.density, q.density);
    case 12: return take(a.hfReference, q.hfReference);
    case 13: return take(s->roomLf, s->pendingRoomLf);
    case 14: return take(s->lfReference, s->pendingLfReference);
    default: return false;
    }
}

// Clears the sound in the engine and refits its input buffer to the system's block length;
// settings stay.
SndLibResult Reset(SndLibDspState* state) {
    SfxReverb* s = SndLibDspEffectState<SfxReverb>(state);
    SndLibSystem* system = state->unit->m_system;
    const uint32_t length = system ? system->m_dspBufferLength : s->engine.m_inputLength;
    if (length != s->engine.m_inputLength)
        if (SndLibResult r = s->engine.SizeInputBuffer(length))
            return r;
    s->engine.Clear();
    return kSndLibOk;
}

SndLibResult Create(SndLibDspState* state) {
    SfxReverb* s = SndLibDspEffectStart<SfxReverb>(state);
    s->previousMask = 0xFFFF;
    if (SndLibResult r = SndLibDspEffectRate(state, &s->rate))
        return r;
    if (s->rate <= 0)
        return kSndLibErrInvalidParam;
    s->dirty = false;
    s->dryGain = 0.0f;
    s->dryLevel = -100000.0f;
    s->roomLf = 0;
    s->lfReference = 250.0f;
    s->applied = s->pending = kStart;
    if (s->engine.Init(s->rate) != kSndLibOk)
        return kSndLibErrMemory;
    SndLibSystem* system = state->unit->m_system;
    // Has to follow Init, which frees the input buffer.
    if (s->engine.SizeInputBuffer(system ? system->m_dspBufferLength : 1024) != kSndLibOk)
        return kSndLibErrMemory;
    s->engine.m_lateLineCount = kSfxLateLines;
    s->stages = kStages;
    s->engine.Clear();
    if (SndLibResult r = SndLibDspEffectDefaults(state))
        return r;
    s->applied = s->pending;
    s->roomLf = s->pendingRoomLf;
    s->lfReference = s->pendingLfReference;
    s->dirty = false;
    // The copy above leaves Take no differences to find, so Apply runs for each field. A field
    // clamped late, such as the LF reference at 14, recomputes its dependents in its own case.
    for (int i = 1; i <= 14; ++i)
        Apply(s, i);
    return kSndLibOk;
}

SndLibResult Release(SndLibDspState* state) {
    SndLibDspEffectState<SfxReverb>(state)->engine.Release();
    return kSndLibOk;
}

SndLibResult SetParameter(SndLibDspState* state, int index, float value) {
    SfxReverb* s = SndLibDspEffectState<SfxReverb>(state);
    Properties& p = s->pending;
    switch (index) {
    case 0:
        // Not pending: the next block uses it. The factor converts hundredths of a decibel, so
        // -2000 gives 0.1.
        s->dryLevel = value;
        s->dryGain = std::pow(10.0f, value * 0.0005f);
        return kSndLibOk;
    case 1: p.room = RoundHalfAway(value); break;
    case 2: p.roomHf = RoundHalfAway(value); break;
    case 3: p.rolloff = value; break;
    case 4: p.decayTime = value; break;
    case 5: p.decayHfRatio = value; break;
    case 6: p.reflections = RoundHalfAway(value); break;
    case 7: p.reflectionsDelay = value; break;
    case 8: p.reverb = RoundHalfAway(value); break;
    case 9: p.reverbDelay = value; break;
    case 10: p.diffusion = value; break;
    case 11: p.density = value; break;
    case 12: p.hfReference = value; break;
    case 13: s->pendingRoomLf = RoundHalfAway(value); break;
    case 14: s->pendingLfReference = value; break;
    default:
        return kSndLibErrInvalidParam;
    }
    s->dirty = true;
    return kSndLibOk;
}

SndLibResult GetParameter(SndLibDspState* state, int index, float* value, char* text) {
    const SfxReverb* s = SndLibDspEffectState<SfxReverb>(state);
    // A value just set appears here, clamped, only after Read has taken it; the dry level shows at
    // once.
    const Properties& p = s->applied;
    bool integer = false;
    float v = 0.0f;
    switch (index) {
    case 0: v = s->dryLevel; break;
    case 1: v = float(p.room), integer = true; break;
    case 2: v = float(p.roomHf), integer = true; break;
    case 3: v = p.rolloff; break;
    case 4: v = p.decayTime; break;
    case 5: v = p.decayHfRatio; break;
    case 6: v = float(p.reflections), integer = true; break;
    case 7: v = p.reflectionsDelay; break;
    case 8: v = float(p.reverb), integer = true; break;
    case 9: v = p.reverbDelay; break;
    case 10: v = p.diffusion; break;
    case 11: v = p.density; break;
    case 12: v = p.hfReference; break;
    case 13: v = float(s->roomLf), integer = true; break;
    case 14: v = s->lfReference; break;
    default:
        return kSndLibErrInvalidParam;
    }
    if (value)
        *value = v;
    if (text) {
        if (integer)
            std::snprintf(text, 32, "%d", int32_t(v));
        else
            SndLibDspFormat(text, "%f", v);
    }
    return kSndLibOk;
}

SndLibResult Read(SndLibDspState* state, float* in, float* out, uint32_t length, int channels, int) {
    if (!in || channels <= 0)
        return kSndLibOk;
    SfxReverb* s = SndLibDspEffectState<SfxReverb>(state);
    const uint32_t below = channels >= 16 ? 0xFFFFu : (1u << channels) - 1u;
    const uint16_t mask = uint16_t(state->speakerMask & below);
    // The tail is cleared once, on the first block without wet channels, so it does not sound
    // again when a channel turns wet later. Storing the mask stops further clears, and pending
    // changes stay dirty until then.
    if (!mask) {
        SndLibDspCopySamples(in, out, uint64_t(length) * uint32_t(channels));
        if (s->previousMask & below) {
            s->previousMask = state->speakerMask;
            Reset(state);
        }
        return kSndLibOk;
    }
    s->previousMask = state->speakerMask;
    if (s->dirty) {
        s->dirty = false;
        for (int i = 1; i <= 14; ++i)
            if (Take(s, i))
                Apply(s, i);
    }
    // The engine ends the process on a block longer than its buffer: grow it.
    if (length > s->engine.m_inputLength && s->engine.SizeInputBuffer(length) != kSndLibOk) {
        // The failed resize has freed the old buffer and set its length to 0, so this block goes
        // out dry and the next one tries again.
        SndLibDspCopySamples(in, out, uint64_t(length) * uint32_t(channels));
        return kSndLibErrMemory;
    }
    s->engine.Process(in, out, channels, length, float(s->rate), s->dryGain, state->speakerMask);
    return kSndLibOk;
}

}  // namespace

// What the tests look at inside the unit's engine.
aSfxDsp* SndLibDspSfxReverbEngine(SndLibDsp* unit) {
    return &SndLibDspEffectState<SfxReverb>(&unit->m_state)->engine;
}
float SndLibDspSfxReverbDryGain(SndLibDsp* unit) {
    return SndLibDspEffectState<SfxReverb>(&unit->m_state)->dryGain;
}
float SndLibDspSfxReverbHfPole(float g, float f, float rate) {
    return HfPole(g, f, rate);
}

SndLibDspDescription* SndLibDspSfxReverbDescription() {
    static SndLibDspDescription d;
    SndLibDspEffectDescribe(&d, kSndLibDspTypeSfxReverb, 0, sizeof(SfxReverb));
    d.create = Create;
    d.release = Release;
    d.reset = Reset;
    d.read = Read;
    d.setParameter = SetParameter;
    d.getParameter = GetParameter;
    return &d;
}
