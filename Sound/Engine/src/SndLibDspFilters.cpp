/*
 * Implements five filter effects: a highpass, a parametric equaliser and three kinds of lowpass. A
 * description getter hands out the callbacks; create builds the state behind the unit, loads the
 * defaults and computes coefficients. Setting a parameter only stores the wanted value. The next
 * read compares it with the value in use, recomputes the coefficients if they differ, and then
 * either takes a shortcut (copy or silence) or runs the filter sample by sample. Filter history is
 * kept per channel and carries over from one read to the next. A null input makes read return
 * success without touching the output.
 */
#include <cmath>
#include <cstring>

#include "Sound/Engine/src/SndLibDspEffects.h"

namespace {

// Every history array has this many entries. It matches the 16-bit speaker mask: SndLibDspActive
// reports channels from 16 up as inactive, so the filters cannot index past the arrays.
constexpr int kChannels = 16;
constexpr float kTwoPi = 6.2831855f;

// The denormal guard of one filter type, its sign flipped after every use.
// Kept per thread: two systems mixing on two threads would race on one
// shared value; on one thread the sequence is the same.
struct Guard {
    // Far too small to hear, yet well above the smallest normal float of about 1.2e-38. It keeps
    // decaying feedback from sinking into denormal numbers, which many processors handle slowly.
    float value = 1e-20f;
    float Next() {
        const float g = value;
        value = -value;
        return g;
    }
};

// One guard per filter type, shared by the instances of that type on a thread. It advances only
// for samples that are really filtered.
thread_local Guard t_highpassGuard, t_paramEqGuard, t_lowpassGuard, t_simpleGuard, t_itGuard;

// Shared shape of the read: copy when nothing is active, copy inactive
// channels, run `sample(channel, x)` on the active ones.
template <class F>
void EachSample(const float* in, float* out, uint32_t length, int channels, uint16_t mask, F sample) {
    // Samples are interleaved, so frame 3 of a stereo block starts at index 6. Each input is read
    // before the same index is written, which lets `in` and `out` be the same buffer. The copy for
    // a block without active channels is made by the callers before they get here.
    for (uint32_t f = 0; f < length; ++f) {
        // The product is formed in 64 bits so that a long block with many channels cannot wrap
        // around.
        const uint64_t base = uint64_t(f) * uint32_t(channels);
        for (int c = 0; c < channels; ++c)
            out[base + c] = SndLibDspActive(mask, c) ? sample(c, in[base + c]) : in[base + c];
    }
}

// Zeroes the whole block, inactive channels included. A negative channel count is treated as 0 and
// so clears nothing.
void Silence(float* out, uint32_t length, int channels) {
    std::memset(out, 0, size_t(length) * size_t(channels > 0 ? channels : 0) * sizeof(float));
}

// Caps loops over the history arrays at 16. Zero or negative counts pass through and simply make
// those loops run no times.
int Limit(int channels) {
    return channels < kChannels ? channels : kChannels;
}

// A null `v` stands for an unknown index: the call still succeeds, but value and text are left as
// they were. Otherwise the text has two decimals, such as "5000.00".
SndLibResult GetOne(const float* v, float* value, char* text) {
    if (v) {
        *value = *v;
        SndLibDspFormat(text, "%.02f", *v);
    }
    return kSndLibOk;
}

// --- Highpass and ParamEQ: one biquad each ---

struct Biquad {
    // The last two inputs and outputs of each channel, with 1 the newer and 2 the older.
    float x1[kChannels], x2[kChannels], y1[kChannels], y2[kChannels];
    // The coefficients are not normalised: the sum in read still has to be divided by a0.
    float a0, a1, a2, b0, b1, b2;
    void Clear(int channels) {
        for (int c = 0; c < Limit(channels); ++c)
            x1[c] = x2[c] = y1[c] = y2[c] = 0.0f;
    }
};

// The plain fields hold what was last set, the Use fields what the coefficients were computed
// from. A difference between them is how read notices a change.
struct Highpass {
    float cutoffUse, cutoff, resonanceUse, resonance;
    Biquad q;
};

// At 48000 samples per second, a cutoff of 5000 and a resonance of 1, w is about 0.654, giving b0
// = b2 = 0.897, b1 = -1.793, a0 = 1.304, a1 = -1.587 and a2 = 0.696. The three b values add up to
// zero, which is what blocks a constant input. A higher resonance shrinks the sine term and with
// it the damping.
void HighpassCoefficients(SndLibDspState* state, Highpass* h) {
    int32_t rate = 0;
    SndLibDspEffectRate(state, &rate);
    // Without a usable rate the previous coefficients stay in force, and the division below is
    // avoided.
    if (rate <= 0)
        return;
    const float w = kTwoPi * h->cutoffUse / float(rate);
    const float cw = float(std::cos(double(w))), sw = float(std::sin(double(w)));
    h->q.b0 = (cw + 1.0f) * 0.5f;
    h->q.b1 = -(cw + 1.0f);
    h->q.b2 = (cw + 1.0f) * 0.5f;
    h->q.a0 = sw / (2.0f * h->resonanceUse) + 1.0f;
    h->q.a1 = -2.0f * cw;
    h->q.a2 = 1.0f - sw / (2.0f * h->resonanceUse);
}

SndLibResult HighpassCreate(SndLibDspState* state) {
    // The state has to exist before the defaults are applied, because HighpassSet writes into it.
    // The Use fields are then copied so that the first read finds no difference.
    Highpass* h = SndLibDspEffectStart<Highpass>(state);
    if (SndLibResult r = SndLibDspEffectDefaults(state))
        return r;
    h->q.Clear(kChannels);
    h->cutoffUse = h->cutoff;
    h->resonanceUse = h->resonance;
    HighpassCoefficients(state, h);
    return kSndLibOk;
}

SndLibResult HighpassReset(SndLibDspState* state) {
    SndLibDspEffectState<Highpass>(state)->q.Clear(kChannels);
    return kSndLibOk;
}

// The rate is needed only for the cutoff but is fetched for any index, so a failure there leaves
// the resonance unchanged as well. Unknown indices are ignored and succeed.
SndLibResult HighpassSet(SndLibDspState* state, int index, float value) {
    Highpass* h = SndLibDspEffectState<Highpass>(state);
    int32_t rate = 0;
    if (SndLibResult r = SndLibDspEffectRate(state, &rate))
        return r;
    if (index == 0) {
        // Keeps the cutoff 10 Hz under half the mixer rate, where w would reach pi. At 32000 the
        // limit is 15990; at 48000 it is 23990, above the table's maximum.
        const float top = float(rate) * 0.5f - 10.0f;
        h->cutoff = value >= top ? top : value;
    } else if (index == 1) {
        h->resonance = value;
    }
    return kSndLibOk;
}

SndLibResult HighpassGet(SndLibDspState* state, int index, float* value, char* text) {
    const Highpass* h = SndLibDspEffectState<Highpass>(state);
    return GetOne(index == 0 ? &h->cutoff : index == 1 ? &h->resonance : nullptr, value, text);
}

SndLibResult HighpassRead(SndLibDspState* state, float* in, float* out, uint32_t length, int channels, int) {
    if (!in)
        return kSndLibOk;
    Highpass* h = SndLibDspEffectState<Highpass>(state);
    if (h->cutoff != h->cutoffUse || h->resonance != h->resonanceUse) {
        // Has to be worked out before cutoffUse is overwritten. A move of 1000 Hz or more, such as
        // 5000 to 6500, restarts the history from zero so that old samples do not ring through
        // very different coefficients. Smaller moves and resonance changes keep it.
        const bool jump = std::fabs(h->cutoff - h->cutoffUse) >= 1000.0f;
        h->cutoffUse = h->cutoff;
        h->resonanceUse = h->resonance;
        HighpassCoefficients(state, h);
        if (jump)
            h->q.Clear(kChannels);
    }
    const uint16_t mask = state->speakerMask;
    // Below 2 Hz there is practically nothing to remove, so the block is copied. The history is
    // left as it is.
    if (!SndLibDspAnyActive(mask, channels) || h->cutoffUse < 2.0f) {
        SndLibDspCopySamples(in, out, uint64_t(length) * uint32_t(channels));
        return kSndLibOk;
    }
    // The top of the range means full cut. The exact comparison works because HighpassSet stores
    // 22000 unchanged as long as the rate is high enough. At 32000 the value stops at 15990 and
    // normal filtering runs.
    if (h->cutoffUse == 22000.0f) {
        Silence(out, length, channels);
        h->q.Clear(channels);
        return kSndLibOk;
    }
    Biquad& q = h->q;
    EachSample(in, out, length, channels, mask, [&](int c, float x) {
        const float xg = x + t_highpassGuard.Next();
        const float y = (q.b0 * xg + q.b1 * q.x1[c] + q.b2 * q.x2[c] - q.a1 * q.y1[c] - q.a2 * q.y2[c]) / q.a0;
        // The older entry must be filled before the newer one is overwritten. The stored input
        // includes the guard, so the history carries it too.
        q.x2[c] = q.x1[c];
        q.x1[c] = xg;
        q.y2[c] = q.y1[c];
        q.y1[c] = y;
        return y;
    });
    return kSndLibOk;
}

struct ParamEq {
    float centreUse, rangeUse, gainUse, centre, range, gain;
    Biquad q;
};

// At 48000 samples per second and a centre of 8000, w is pi / 3 and a range of 1 gives alpha =
// 0.433. With a gain of 1 the b values equal the a values and the signal passes unchanged. At the
// centre the amplitude changes by the ratio of the two alpha terms, so a gain of 2 gives 2 / 0.5 =
// 4.
void ParamEqCoefficients(SndLibDspState* state, ParamEq* p) {
    int32_t rate = 0;
    SndLibDspEffectRate(state, &rate);
    if (rate <= 0)
        return;
    const float w = kTwoPi * p->centreUse / float(rate);
    const float cw = float(std::cos(double(w))), sw = float(std::sin(double(w)));
    const float alpha = sw / ((1.0f / p->rangeUse) * 2.0f);
    p->q.b0 = 1.0f + alpha * p->gainUse;
    p->q.b1 = -2.0f * cw;
    p->q.b2 = 1.0f - alpha * p->gainUse;
    p->q.a0 = 1.0f + alpha / p->gainUse;
    p->q.a1 = -2.0f * cw;
    p->q.a2 = 1.0f - alpha / p->gainUse;
}

SndLibResult ParamEqCreate(SndLibDspState* state) {
    ParamEq* p = SndLibDspEffectStart<ParamEq>(state);
    if (SndLibResult r = SndLibDspEffectDefaults(state))
        return r;
    p->q.Clear(kChannels);
    p->centreUse = p->centre;
    p->rangeUse = p->range;
    p->gainUse = p->gain;
    ParamEqCoefficients(state, p);
    return kSndLibOk;
}

SndLibResult ParamEqReset(SndLibDspState* state) {
    SndLibDspEffectState<ParamEq>(state)->q.Clear(kChannels);
    return kSndLibOk;
}

SndLibResult ParamEqSet(SndLibDspState* state, int index, float value) {
    ParamEq* p = SndLibDspEffectState<ParamEq>(state);
    int32_t rate = 0;
    if (SndLibResult r = SndLibDspEffectRate(state, &rate))
        return r;
    if (index == 0) {
        // Leaves 100 Hz below half the rate. At 16000 the limit is 7900, so the default centre of
        // 8000 is stored as 7900.
        const float top = float(rate) * 0.5f - 100.0f;
        p->centre = value >= top ? top : value;
    } else if (index == 1) {
        p->range = value;
    } else if (index == 2) {
        p->gain = value;
    }
    return kSndLibOk;
}

SndLibResult ParamEqGet(SndLibDspState* state, int index, float* value, char* text) {
    const ParamEq* p = SndLibDspEffectState<ParamEq>(state);
    return GetOne(index == 0 ? &p->centre : index == 1 ? &p->range : index == 2 ? &p->gain : nullptr, value, text);
}

SndLibResult ParamEqRead(SndLibDspState* state, float* in, float* out, uint32_t length, int channels, int) {
    if (!in)
        return kSndLibOk;
    ParamEq* p = SndLibDspEffectState<ParamEq>(state);
    // Unlike the highpass, no change clears the history here, however large the move of the
    // centre.
    if (p->centre != p->centreUse || p->range != p->rangeUse || p->gain != p->gainUse) {
        p->centreUse = p->centre;
        p->rangeUse = p->range;
        p->gainUse = p->gain;
        ParamEqCoefficients(state, p);
    }
    const uint16_t mask = state->speakerMask;
    if (!SndLibDspAnyActive(mask, channels)) {
        SndLibDspCopySamples(in, out, uint64_t(length) * uint32_t(channels));
        return kSndLibOk;
    }
    Biquad& q = p->q;
    // Taken once per block to save a division per sample. It must follow the recalculation above,
    // or it would belong to the old a0.
    const float inverse = 1.0f / q.a0;
    EachSample(in, out, length, channels, mask, [&](int c, float x) {
        const float xg = x + t_paramEqGuard.Next();
        const float y = (q.b0 * xg + q.b1 * q.x1[c] + q.b2 * q.x2[c] - q.a1 * q.y1[c] - q.a2 * q.y2[c]) * inverse;
        q.x2[c] = q.x1[c];
        q.x1[c] = xg;
        q.y2[c] = q.y1[c];
        q.y1[c] = y;
        return y;
    });
    return kSndLibOk;
}

// --- Lowpass: two second-order sections ---

struct Section {
    // c0 and c1 weigh the feedback, c2 and c3 the feedforward. The leading feedforward factor is
    // always 1, because the section's gain is factored out into Lowpass::gain.
    float c0, c1, c2, c3;
};
// An analogue second-order section normalised to a cutoff of 1: the a values are the numerator and
// the b values the denominator, by rising power of s.
struct Prototype {
    float a0, a1, a2, b0, b1, b2;
};

struct Lowpass {
    float resonanceUse, resonance, cutoffUse, cutoff;
    // Each section's gain from the last calculation, kept to rescale the delay elements when the
    // gain changes.
    float sectionGain[2];
    float w[kChannels][4];  // w1, w2 of section 1, then of section 2
    // The product of both section gains, applied once to the input before the first section.
    float gain;
    Section section[2];
    Prototype prototype[2];
};

// Copies the bytes so that the exact bit pattern becomes the float, with no decimal rounding and
// no aliasing through a cast pointer.
float FromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void LowpassCoefficients(SndLibDspState* state, Lowpass* l) {
    const float q = l->resonanceUse;
    // A resonance below 1 leaves the coefficients as they are.
    if (q < 1.0f)
        return;
    int32_t rate = 0;
    SndLibDspEffectRate(state, &rate);
    if (rate <= 0)
        return;
    const float fs = float(rate);
    const float pi = float(4.0 * std::atan(1.0));
    // Pre-warps the cutoff so that it lands on the right frequency after the bilinear transform.
    // For 5000 Hz at 48000 this is 96000 * tan(0.327), about 32588, against an unwarped 31416.
    const float c = 2.0f * fs * float(std::tan(double(pi * l->cutoffUse / fs)));
    float overall = 1.0f;
    for (int s = 0; s < 2; ++s) {
        // Works on a copy, since the scaling below would otherwise accumulate in the stored
        // prototype with each parameter change.
        Prototype p = l->prototype[s];
        p.b1 = p.b1 / q;
        p.a1 /= c;
        p.b1 /= c;
        p.a2 /= c * c;
        p.b2 /= c * c;
        const float fs2 = fs * fs;
        // Bilinear transform of numerator and denominator, where a and b become the leading terms
        // that the others are divided by. As the prototypes have a1 = a2 = 0 and a0 = 1, a is 1,
        // c2 is 2 and c3 is 1 at any cutoff, so the cutoff acts through k, c0 and c1.
        const float a = 4.0f * p.a2 * fs2 + 2.0f * p.a1 * fs + p.a0;
        const float b = 4.0f * p.b2 * fs2 + 2.0f * p.b1 * fs + p.b0;
        const float k = a / b;
        l->section[s].c0 = (2.0f * p.b0 - 8.0f * p.b2 * fs2) / b;
        l->section[s].c1 = (p.b0 + 4.0f * p.b2 * fs2 - 2.0f * p.b1 * fs) / b;
        l->section[s].c2 = (2.0f * p.a0 - 8.0f * p.a2 * fs2) / a;
        l->section[s].c3 = (p.a0 + 4.0f * p.a2 * fs2 - 2.0f * p.a1 * fs) / a;
        // Each section's own first element follows its gain.
        if (l->sectionGain[s] != 0.0f) {
            const float ratio = k / l->sectionGain[s];
            for (auto& w : l->w)
                w[2 * s] *= ratio;
        }
        l->sectionGain[s] = k;
        overall *= k;
    }
    l->gain = overall;
}

SndLibResult LowpassCreate(SndLibDspState* state) {
    Lowpass* l = SndLibDspEffectStart<Lowpass>(state);
    l->prototype[0] = {1, 0, 0, 1, FromBits(0x3F43EF17u), 1};
    l->prototype[1] = {1, 0, 0, 1, FromBits(0x3FEC835Eu), 1};
    // A start value of 1 gives the first calculation a valid divisor. The delay elements are still
    // zero from construction, so scaling them then changes nothing.
    l->sectionGain[0] = l->sectionGain[1] = 1.0f;
    if (SndLibResult r = SndLibDspEffectDefaults(state))
        return r;
    l->resonanceUse = l->resonance;
    l->cutoffUse = l->cutoff;
    LowpassCoefficients(state, l);
    return kSndLibOk;
}

// Stores the value without asking for the rate; it takes effect at the next read.
SndLibResult LowpassSet(SndLibDspState* state, int index, float value) {
    Lowpass* l = SndLibDspEffectState<Lowpass>(state);
    if (index == 0)
        l->cutoff = value;
    else if (index == 1)
        l->resonance = value;
    return kSndLibOk;
}

SndLibResult LowpassGet(SndLibDspState* state, int index, float* value, char* text) {
    const Lowpass* l = SndLibDspEffectState<Lowpass>(state);
    return GetOne(index == 0 ? &l->cutoff : index == 1 ? &l->resonance : nullptr, value, text);
}

SndLibResult LowpassRead(SndLibDspState* state, float* in, float* out, uint32_t length, int channels, int) {
    if (!in)
        return kSndLibOk;
    Lowpass* l = SndLibDspEffectState<Lowpass>(state);
    if (l->cutoff != l->cutoffUse || l->resonance != l->resonanceUse) {
        l->cutoffUse = l->cutoff;
        l->resonanceUse = l->resonance;
        LowpassCoefficients(state, l);
    }
    const uint16_t mask = state->speakerMask;
    if (!SndLibDspAnyActive(mask, channels)) {
        SndLibDspCopySamples(in, out, uint64_t(length) * uint32_t(channels));
        return kSndLibOk;
    }
    // The output of the first section is the input of the second, through v. Each section keeps
    // just two delay elements, which serve both feedback and feedforward.
    EachSample(in, out, length, channels, mask, [&](int ch, float x) {
        float v = (x + t_lowpassGuard.Next()) * l->gain;
        float* w = l->w[ch];
        for (int s = 0; s < 2; ++s) {
            const Section& k = l->section[s];
            float& w1 = w[2 * s];
            float& w2 = w[2 * s + 1];
            const float wn = v - k.c0 * w1 - k.c1 * w2;
            v = wn + k.c2 * w1 + k.c3 * w2;
            // w2 has to take the old w1 before w1 receives the new value.
            w2 = w1;
            w1 = wn;
        }
        return v;
    });
    return kSndLibOk;
}

// --- Lowpass Simple: two one-pole stages ---

struct LowpassSimple {
    float cutoffUse, cutoff;
    // The previous outputs of the first and second stage for each channel.
    float s1[kChannels], s2[kChannels];
    float c, complement;
};

// A cutoff of 22000 or more gives exactly 1, which SimpleRead takes as pass-through. Below that, c
// is the share of the new sample in each smoothing step and the complement the share of the old
// output.
void SimpleCoefficient(SndLibDspState* state, LowpassSimple* l) {
    const float f = l->cutoffUse;
    float c = 1.0f;
    if (f < 22000.0f) {
        int32_t rate = 0;
        SndLibDspEffectRate(state, &rate);
        if (rate <= 0)
            return;
        const float dt = 1.0f / float(rate);
        // The rate divided by pi, about 15279 at 48000. There the lower formula reaches 2/3, and
        // the upper one climbs in a straight line from 2/3 to 1 at 22000, so the halves join
        // smoothly: 5000 Hz gives 0.396 and 20000 Hz gives 0.901. The upper branch runs only with
        // k below 22000, so its divisor stays positive.
        const float k = float(rate) * 0.31830987f;
        if (f > k)
            c = (f - k) / ((22000.0f - k) * 3.0f) + 0.6666667f;
        else
            c = dt / (dt + 1.0f / (f * kTwoPi));
    }
    l->c = c;
    l->complement = 1.0f - c;
}

void SimpleClear(LowpassSimple* l, int channels) {
    for (int c = 0; c < Limit(channels); ++c)
        l->s1[c] = l->s2[c] = 0.0f;
}

SndLibResult SimpleCreate(SndLibDspState* state) {
    LowpassSimple* l = SndLibDspEffectStart<LowpassSimple>(state);
    if (SndLibResult r = SndLibDspEffectDefaults(state))
        return r;
    SimpleClear(l, kChannels);
    l->cutoffUse = l->cutoff;
    SimpleCoefficient(state, l);
    return kSndLibOk;
}

SndLibResult SimpleReset(SndLibDspState* state) {
    SimpleClear(SndLibDspEffectState<LowpassSimple>(state), kChannels);
    return kSndLibOk;
}

SndLibResult SimpleSet(SndLibDspState* state, int index, float value) {
    if (index == 0)
        SndLibDspEffectState<LowpassSimple>(state)->cutoff = value;
    return kSndLibOk;
}

SndLibResult SimpleGet(SndLibDspState* state, int index, float* value, char* text) {
    const LowpassSimple* l = SndLibDspEffectState<LowpassSimple>(state);
    return GetOne(index == 0 ? &l->cutoff : nullptr, value, text);
}

SndLibResult SimpleRead(SndLibDspState* state, float* in, float* out, uint32_t length, int channels, int) {
    if (!in)
        return kSndLibOk;
    LowpassSimple* l = SndLibDspEffectState<LowpassSimple>(state);
    if (l->cutoff != l->cutoffUse) {
        l->cutoffUse = l->cutoff;
        SimpleCoefficient(state, l);
    }
    const uint16_t mask = state->speakerMask;
    if (l->c == 1.0f || !SndLibDspAnyActive(mask, channels)) {
        SndLibDspCopySamples(in, out, uint64_t(length) * uint32_t(channels));
        return kSndLibOk;
    }
    // With a coefficient of 0 no input could ever enter the stages, so the result is silence and
    // the old outputs are dropped.
    if (l->c == 0.0f) {
        Silence(out, length, channels);
        SimpleClear(l, channels);
        return kSndLibOk;
    }
    const float c = l->c, rest = l->complement;
    EachSample(in, out, length, channels, mask, [&](int ch, float x) {
        // The two weights add up to 1, so a steady input passes at its own level. The second stage
        // uses the first stage's new output, so this order matters.
        l->s1[ch] = c * (x + t_simpleGuard.Next()) + rest * l->s1[ch];
        l->s2[ch] = rest * l->s2[ch] + c * l->s1[ch];
        return l->s2[ch];
    });
    return kSndLibOk;
}

// --- IT Lowpass ---

struct ItLowpass {
    float resonanceUse, resonance, cutoffUse, cutoff;
    float y1[kChannels], y2[kChannels];
    // fg weighs the input, fb0 the previous output and fb1 the one before it.
    float fg, fb0, fb1;
};

void ItCoefficients(SndLibDspState* state, ItLowpass* l) {
    int32_t rate = 0;
    SndLibDspEffectRate(state, &rate);
    if (rate <= 0)
        return;
    const float w = (kTwoPi / float(rate)) * l->cutoffUse;
    // Each resonance step lowers the damping by 0.1875 dB: a resonance of 1 gives 0.979 and 127
    // gives 0.064.
    const float damp = float(std::pow(10.0, double(l->resonanceUse * 0.1875f * -0.05f)));
    float d = (1.0f - 2.0f * damp) * w;
    // The cap can only apply when damp is under 0.5, that is for a resonance above about 32, and
    // then only at high cutoffs.
    if (d > 2.0f)
        d = 2.0f;
    d = (2.0f * damp - d) / w;
    const float e = (1.0f / w) * (1.0f / w);
    // The three coefficients add up to 1, so a steady input keeps its level. For 5000 Hz at 48000
    // with a resonance of 1 they are about 0.137, 1.183 and -0.321.
    const float den = 1.0f + d + e;
    l->fg = 1.0f / den;
    l->fb0 = (e + e + d) / den;
    l->fb1 = -e / den;
    if (l->fg < 0.00001f)
        l->fg = 0.0f;
    // At very low cutoffs the values are snapped to exact limits so that ItRead can recognise them
    // by equality. A cutoff of 1 Hz at 48000 with a resonance of 1 ends up at 0, 2 and -1.
    if (l->fb0 > 1.999f && l->fb1 < -0.999f) {
        l->fb0 = 2.0f;
        l->fb1 = -1.0f;
    }
}

void ItClear(ItLowpass* l, int channels) {
    for (int c = 0; c < Limit(channels); ++c)
        l->y1[c] = l->y2[c] = 0.0f;
}

SndLibResult ItCreate(SndLibDspState* state) {
    ItLowpass* l = SndLibDspEffectStart<ItLowpass>(state);
    if (SndLibResult r = SndLibDspEffectDefaults(state))
        return r;
    ItClear(l, kChannels);
    l->resonanceUse = l->resonance;
    l->cutoffUse = l->cutoff;
    ItCoefficients(state, l);
    return kSndLibOk;
}

SndLibResult ItReset(SndLibDspState* state) {
    ItClear(SndLibDspEffectState<ItLowpass>(state), kChannels);
    return kSndLibOk;
}

SndLibResult ItSet(SndLibDspState* state, int index, float value) {
    ItLowpass* l = SndLibDspEffectState<ItLowpass>(state);
    if (index == 0)
        l->cutoff = value;
    else if (index == 1)
        l->resonance = value;
    return kSndLibOk;
}

SndLibResult ItGet(SndLibDspState* state, int index, float* value, char* text) {
    const ItLowpass* l = SndLibDspEffectState<ItLowpass>(state);
    return GetOne(index == 0 ? &l->cutoff : index == 1 ? &l->resonance : nullptr, value, text);
}

SndLibResult ItRead(SndLibDspState* state, float* in, float* out, uint32_t length, int channels, int) {
    if (!in)
        return kSndLibOk;
    ItLowpass* l = SndLibDspEffectState<ItLowpass>(state);
    if (l->cutoff != l->cutoffUse || l->resonance != l->resonanceUse) {
        l->cutoffUse = l->cutoff;
        l->resonanceUse = l->resonance;
        ItCoefficients(state, l);
    }
    const uint16_t mask = state->speakerMask;
    if (!SndLibDspAnyActive(mask, channels)) {
        SndLibDspCopySamples(in, out, uint64_t(length) * uint32_t(channels));
        return kSndLibOk;
    }
    // With these exact values the input has no weight and the old outputs would continue without
    // decay, so silence is written and the history cleared.
    if (l->fg == 0.0f && l->fb0 == 2.0f && l->fb1 == -1.0f) {
        Silence(out, length, channels);
        ItClear(l, channels);
        return kSndLibOk;
    }
    EachSample(in, out, length, channels, mask, [&](int c, float x) {
        const float y = l->fg * (x + t_itGuard.Next()) + l->fb1 * l->y2[c] + l->fb0 * l->y1[c];
        // The older output is saved before the newer one is replaced. This filter keeps no past
        // inputs.
        l->y2[c] = l->y1[c];
        l->y1[c] = y;
        return y;
    });
    return kSndLibOk;
}

}  // namespace

// The record is static: each call clears and refills it and returns the same pointer, which the
// caller must not free. The callbacks are set after the describe call because that call wipes the
// record.
SndLibDspDescription* SndLibDspHighpassDescription() {
    static SndLibDspDescription d;
    SndLibDspEffectDescribe(&d, kSndLibDspTypeHighpass, 0, sizeof(Highpass));
    d.create = HighpassCreate;
    d.reset = HighpassReset;
    d.read = HighpassRead;
    d.setParameter = HighpassSet;
    d.getParameter = HighpassGet;
    return &d;
}

SndLibDspDescription* SndLibDspParamEqDescription() {
    static SndLibDspDescription d;
    SndLibDspEffectDescribe(&d, kSndLibDspTypeParamEq, 0, sizeof(ParamEq));
    d.create = ParamEqCreate;
    d.reset = ParamEqReset;
    d.read = ParamEqRead;
    d.setParameter = ParamEqSet;
    d.getParameter = ParamEqGet;
    return &d;
}

// No reset callback is set, so that field stays null from the clearing.
SndLibDspDescription* SndLibDspLowpassDescription() {
    static SndLibDspDescription d;
    SndLibDspEffectDescribe(&d, kSndLibDspTypeLowpass, 0, sizeof(Lowpass));
    d.create = LowpassCreate;
    d.read = LowpassRead;
    d.setParameter = LowpassSet;
    d.getParameter = LowpassGet;
    return &d;
}

SndLibDspDescription* SndLibDspLowpassSimpleDescription() {
    static SndLibDspDescription d;
    SndLibDspEffectDescribe(&d, kSndLibDspTypeLowpassSimple, 0, sizeof(LowpassSimple));
    d.create = SimpleCreate;
    d.reset = SimpleReset;
    d.read = SimpleRead;
    d.setParameter = SimpleSet;
    d.getParameter = SimpleGet;
    return &d;
}

// The size given here and the type constructed in ItCreate have to stay the same, as the unit's
// block is sized from it.
SndLibDspDescription* SndLibDspItLowpassDescription() {
    static SndLibDspDescription d;
    SndLibDspEffectDescribe(&d, kSndLibDspTypeItLowpass, 0, sizeof(ItLowpass));
    d.create = ItCreate;
    d.reset = ItReset;
    d.read = ItRead;
    d.setParameter = ItSet;
    d.getParameter = ItGet;
    return &d;
}
