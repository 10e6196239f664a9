/*
 * Three effects that reshape the level of interleaved float frames: a normaliser that divides by a
 * followed peak, a compressor that turns down what exceeds a threshold, and a distortion that
 * bends samples along a curve. The read functions leave channels outside the speaker mask
 * unchanged and copy the whole block when none is active. The first two carry their envelopes from
 * call to call, so their output depends on earlier sound, while the distortion treats each sample
 * by itself.
 */
#include <xmmintrin.h>

#include <cmath>

#include "Platform/PlatSysInfo.h"
#include "Sound/Engine/src/SndLibDspEffects.h"

namespace {

// --- Normalize ---

struct Normalize {
    // Floor for the followed peak, which limits how far quiet sound is raised: 0.1 allows a gain
    // of at most 10.
    float lowest;
    // Upper limit of the gain, not of the output level.
    float maximum;
    float fadeMs;
    float fallPerFrame;
    float peak;
    int32_t rate;
};

SndLibResult NormalizeCreate(SndLibDspState* state) {
    Normalize* n = SndLibDspEffectStart<Normalize>(state);
    n->peak = 1.0f;
    // Fetched before the defaults are applied, since NormalizeSet divides by it.
    if (SndLibResult r = SndLibDspEffectRate(state, &n->rate))
        return r;
    return SndLibDspEffectDefaults(state);
}

SndLibResult NormalizeReset(SndLibDspState* state) {
    SndLibDspEffectState<Normalize>(state)->peak = 1.0f;
    return kSndLibOk;
}

SndLibResult NormalizeSet(SndLibDspState* state, int index, float value) {
    Normalize* n = SndLibDspEffectState<Normalize>(state);
    if (index == 0)
        n->fadeMs = value;
    else if (index == 1)
        n->lowest = value;
    else if (index == 2)
        n->maximum = value;
    // A full-scale peak fades to 0 in fadeMs: 5000 ms at 48000 Hz gives 1 / 240000 per frame. A
    // fade time of 0 would divide by zero, so a drop of 1 per frame stands in for it.
    n->fallPerFrame = n->fadeMs != 0.0f ? 1.0f / (n->fadeMs * float(n->rate) * 0.001f) : 1.0f;
    return kSndLibOk;
}

SndLibResult NormalizeGet(SndLibDspState* state, int index, float* value, char* text) {
    const Normalize* n = SndLibDspEffectState<Normalize>(state);
    const float* v = index == 0 ? &n->fadeMs : index == 1 ? &n->lowest : index == 2 ? &n->maximum : nullptr;
    if (v) {
        *value = *v;
        SndLibDspFormat(text, "%.02f", *v);
    }
    return kSndLibOk;
}

SndLibResult NormalizeRead(SndLibDspState* state, float* in, float* out, uint32_t length, int channels, int) {
    if (!in)
        return kSndLibOk;
    const uint16_t mask = state->speakerMask;
    if (!SndLibDspAnyActive(mask, channels)) {
        SndLibDspCopySamples(in, out, uint64_t(length) * uint32_t(channels));
        return kSndLibOk;
    }
    Normalize* n = SndLibDspEffectState<Normalize>(state);
    float peak = n->peak;
    for (uint32_t f = 0; f < length; ++f) {
        const float* s = in + uint64_t(f) * uint32_t(channels);
        float* o = out + uint64_t(f) * uint32_t(channels);
        // Fall first, then the floor, then the new samples. The peak ends up no smaller than any
        // active sample of this frame, so 1 / peak cannot lift one beyond full scale.
        peak -= n->fallPerFrame;
        if (n->lowest > peak)
            peak = n->lowest;
        for (int c = 0; c < channels; ++c)
            if (SndLibDspActive(mask, c) && std::fabs(s[c]) > peak)
                peak = std::fabs(s[c]);
        // A peak of 0.25 with a maximum of 20 gives a gain of 4. If the peak is 0 the inverse is
        // infinite and maximum is taken. One gain for all active channels keeps their balance.
        const float inverse = 1.0f / peak;
        const float gain = n->maximum < inverse ? n->maximum : inverse;
        for (int c = 0; c < channels; ++c)
            o[c] = SndLibDspActive(mask, c) ? s[c] * gain : s[c];
    }
    n->peak = peak;
    return kSndLibOk;
}

// --- Compressor ---

constexpr int kEnvelopes = 16;

// The Db and Ms fields keep the parameters as set, for CompressorGet; the fields beside them hold
// the factors used per sample. The gain is the smoothed ratio of level to threshold, and samples
// are divided by it.
struct Compressor {
    float fallPerFrame;
    float attackMs, attack;
    float releaseMs, release;
    float thresholdDb, threshold;
    float makeUpDb, makeUp;
    float gain;
    float envelope[kEnvelopes];
};

SndLibResult CompressorCreate(SndLibDspState* state) {
    SndLibDspEffectStart<Compressor>(state);
    SndLibDspEffectDefaults(state, true);
    Compressor* c = SndLibDspEffectState<Compressor>(state);
    for (float& e : c->envelope)
        e = 0.0f;
    c->gain = 1.0f;
    return kSndLibOk;
}

SndLibResult CompressorSet(SndLibDspState* state, int index, float value) {
    Compressor* c = SndLibDspEffectState<Compressor>(state);
    int32_t rate = 0;
    if (SndLibResult r = SndLibDspEffectRate(state, &rate))
        return r;
    if (rate <= 0)
        return kSndLibErrInvalidParam;
    // The envelopes fall by 10 per second, so full scale is gone after 100 ms, or 4800 frames at
    // 48000 Hz.
    c->fallPerFrame = 10.0f / float(rate);
    switch (index) {
    case 0:
        c->thresholdDb = value;
        // Decibels to a linear factor: -20 becomes 10 to the power of -1, or 0.1.
        c->threshold = float(std::pow(10.0, double(value * 0.05f)));
        break;
    case 1:
        c->attackMs = value;
        // The part of the distance to the target that remains after one frame. 50 ms at 48000 Hz
        // is 2400 frames, which gives exp(-1 / 2400). A time of 0 gives 0, an immediate jump.
        c->attack = float(std::exp(-1000.0 / double(value * float(rate))));
        break;
    case 2:
        c->releaseMs = value;
        c->release = float(std::exp(-1000.0 / double(value * float(rate))));
        break;
    case 3:
        c->makeUpDb = value;
        c->makeUp = float(std::pow(10.0, double(value * 0.05f)));
        break;
    default:
        break;
    }
    return kSndLibOk;
}

SndLibResult CompressorGet(SndLibDspState* state, int index, float* value, char* text) {
    const Compressor* c = SndLibDspEffectState<Compressor>(state);
    const float* v = index == 0   ? &c->thresholdDb
                     : index == 1 ? &c->attackMs
                     : index == 2 ? &c->releaseMs
                     : index == 3 ? &c->makeUpDb
                                  : nullptr;
    if (v) {
        *value = *v;
        SndLibDspFormat(text, "%.02f", *v);
    }
    return kSndLibOk;
}

// Channels from 16 on have no envelope: they are copied like inactive ones
// (the mask has no bit for them either).
SndLibResult CompressorRead(SndLibDspState* state, float* in, float* out, uint32_t length, int channels, int) {
    if (!in)
        return kSndLibOk;
    const uint16_t mask = state->speakerMask;
    if (!SndLibDspAnyActive(mask, channels)) {
        SndLibDspCopySamples(in, out, uint64_t(length) * uint32_t(channels));
        return kSndLibOk;
    }
    Compressor* c = SndLibDspEffectState<Compressor>(state);
    for (uint32_t f = 0; f < length; ++f) {
        const float* s = in + uint64_t(f) * uint32_t(channels);
        float* o = out + uint64_t(f) * uint32_t(channels);
        float level = 0.0f;
        for (int ch = 0; ch < channels; ++ch) {
            if (!SndLibDspActive(mask, ch))
                continue;
            float& e = c->envelope[ch];
            // One peak follower per channel; a silent sample lifts an envelope that fell below 0
            // back to 0. The loudest channel sets the level for all.
            e -= c->fallPerFrame;
            if (std::fabs(s[ch]) > e)
                e = std::fabs(s[ch]);
            if (e > level)
                level = e;
        }
        // Now relative to the threshold: an envelope of 0.4 over a threshold of 0.1 gives 4. If
        // that holds, the gain settles at 4 and the peaks come down to 0.1 before make-up.
        level /= c->threshold;
        const float k = level > 1.0f ? c->attack : c->release;
        c->gain = level + k * (c->gain - level);
        for (int ch = 0; ch < channels; ++ch) {
            if (!SndLibDspActive(mask, ch))
                o[ch] = s[ch];
            else if (c->gain <= 1.0f)
                o[ch] = c->makeUp * s[ch];
            else
                o[ch] = c->makeUp * s[ch] / c->gain;
        }
    }
    return kSndLibOk;
}

// --- Distortion ---

struct Distortion {
    float level;
    int32_t vector;
};

SndLibResult DistortionCreate(SndLibDspState* state) {
    Distortion* d = SndLibDspEffectStart<Distortion>(state);
    // Decided once per instance, so DistortionRead only tests the flag.
    d->vector = SndLibDspDistortionVectorUnit() ? 1 : 0;
    return SndLibDspEffectDefaults(state);
}

SndLibResult DistortionSet(SndLibDspState* state, int, float value) {
    SndLibDspEffectState<Distortion>(state)->level = value;
    return kSndLibOk;
}

SndLibResult DistortionGet(SndLibDspState* state, int, float* value, char* text) {
    const float level = SndLibDspEffectState<Distortion>(state)->level;
    *value = level;
    SndLibDspFormat(text, "%.02f", level);
    return kSndLibOk;
}

SndLibResult DistortionRead(SndLibDspState* state, float* in, float* out, uint32_t length, int channels, int) {
    if (!in)
        return kSndLibOk;
    const uint16_t mask = state->speakerMask;
    if (!SndLibDspAnyActive(mask, channels)) {
        SndLibDspCopySamples(in, out, uint64_t(length) * uint32_t(channels));
        return kSndLibOk;
    }
    const Distortion* d = SndLibDspEffectState<Distortion>(state);
    SndLibDspDistortionBlock(in, out, length, channels, mask, d->level, d->vector != 0);
    return kSndLibOk;
}

}  // namespace

float SndLibDspDistortionK(float level) {
    // A level of 0.5 gives k = 2. At 1 the divisor would be 0 and above it negative, so those
    // levels share one constant.
    if (level < 1.0f)
        return 2.0f * level / (1.0f - level);
    float k;
    const uint32_t bits = 0x469C355Du;
    static_assert(sizeof k == sizeof bits);
    __builtin_memcpy(&k, &bits, sizeof k);
    return k;
}

// CPUID leaf 1 reports SSE in this bit.
bool SndLibDspDistortionVectorUnit() {
    uint32_t regs[4];
    return PlatCpuId(1, regs) && (regs[3] >> 25 & 1);  // EDX bit 25
}

// Computes (k + 1) * s / (k * |s| + 1), which keeps 0 and full scale in place and raises what lies
// between. With k = 2 an input of 0.5 becomes 1.5 / 2 = 0.75.
void SndLibDspDistortionBlock(const float* in, float* out, uint32_t length, int channels, uint16_t mask,
                              float level, bool vector) {
    const float k = SndLibDspDistortionK(level);
    const float k1 = k + 1.0f;
    const uint64_t total = uint64_t(length) * uint32_t(channels > 0 ? channels : 0);
    if (vector) {
        const __m128 vk = _mm_set1_ps(k), vk1 = _mm_set1_ps(k1), one = _mm_set1_ps(1.0f);
        // Masks off the sign bit, which gives the absolute value.
        const __m128 abs = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        uint64_t i = 0;
        // Eight samples per pass, in two halves of four. The reciprocal is approximate, so results
        // differ slightly from the scalar path.
        for (; i + 8 <= total; i += 8) {
            for (int half = 0; half < 2; ++half) {
                const __m128 s = _mm_loadu_ps(in + i + 4 * half);
                const __m128 den = _mm_add_ps(_mm_mul_ps(vk, _mm_and_ps(s, abs)), one);
                _mm_storeu_ps(out + i + 4 * half, _mm_mul_ps(_mm_rcp_ps(den), _mm_mul_ps(vk1, s)));
            }
        }
        // The last samples, seven at most, use the same approximate reciprocal as the rest of the
        // block.
        for (; i < total; ++i) {
            const __m128 s = _mm_set_ss(in[i]);
            const __m128 den = _mm_add_ss(_mm_mul_ss(vk, _mm_and_ps(s, abs)), one);
            out[i] = _mm_cvtss_f32(_mm_mul_ss(_mm_rcp_ss(den), _mm_mul_ss(vk1, s)));
        }
        // The loops above distorted all channels, so inactive ones are restored from the input.
        // This reads in after out was written, so the two must be separate buffers here.
        if (!SndLibDspAllActive(mask, channels))
            for (uint64_t j = 0; j < total; ++j)
                if (!SndLibDspActive(mask, int(j % uint32_t(channels))))
                    out[j] = in[j];
        return;
    }
    // With no channels total is 0, so the modulo by zero is not reached.
    for (uint64_t j = 0; j < total; ++j) {
        const float s = in[j];
        out[j] = SndLibDspActive(mask, int(j % uint32_t(channels))) ? k1 * s / (k * std::fabs(s) + 1.0f) : s;
    }
}

SndLibDspDescription* SndLibDspNormalizeDescription() {
    static SndLibDspDescription d;
    SndLibDspEffectDescribe(&d, kSndLibDspTypeNormalize, 0, sizeof(Normalize));
    d.create = NormalizeCreate;
    d.release = SndLibDspEffectNothing;
    d.reset = NormalizeReset;
    d.read = NormalizeRead;
    d.setParameter = NormalizeSet;
    d.getParameter = NormalizeGet;
    return &d;
}

// Leaves release and reset as SndLibDspEffectDescribe set them.
SndLibDspDescription* SndLibDspCompressorDescription() {
    static SndLibDspDescription d;
    SndLibDspEffectDescribe(&d, kSndLibDspTypeCompressor, 0, sizeof(Compressor));
    d.create = CompressorCreate;
    d.read = CompressorRead;
    d.setParameter = CompressorSet;
    d.getParameter = CompressorGet;
    return &d;
}

SndLibDspDescription* SndLibDspDistortionDescription() {
    static SndLibDspDescription d;
    SndLibDspEffectDescribe(&d, kSndLibDspTypeDistortion, 0, sizeof(Distortion));
    d.create = DistortionCreate;
    d.release = SndLibDspEffectNothing;
    d.reset = SndLibDspEffectNothing;
    d.read = DistortionRead;
    d.setParameter = DistortionSet;
    d.getParameter = DistortionGet;
    return &d;
}
