/*
 * Adds reverberation by feeding the scaled sum of the first two channels into two filter banks,
 * one per output side. In each bank the outputs of eight damped combs are summed and then passed
 * through four all-passes in series. Create builds the filters inside the unit's state,
 * SetParameter stores scaled settings that Update spreads into the filters, and Read mixes the dry
 * input with the output of both banks. The description at the bottom hands these callbacks to the
 * library.
 */
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Sound/Engine/src/SndLibDspEffects.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"

namespace {

constexpr int kCombs = 8;
constexpr int kAllPasses = 4;
// The right side's delay lines are each this many samples longer, so the two sides do not repeat
// in step.
constexpr int kStereoSpread = 23;
constexpr int kCombLengths[kCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int kAllPassLengths[kAllPasses] = {556, 441, 341, 225};
constexpr int kCombSamples = 1116 + 1188 + 1277 + 1356 + 1422 + 1491 + 1557 + 1617;
constexpr int kAllPassSamples = 556 + 441 + 341 + 225;
constexpr float kInputGain = 0.015f;
constexpr float kScaleWet = 3.0f;
constexpr float kScaleDry = 2.0f;
constexpr float kScaleDamp = 0.4f;
constexpr float kScaleRoom = 0.28f;
constexpr float kOffsetRoom = 0.7f;

// Zero when the exponent bits are all zero: denormals stop the comb tails
// from costing more as they fade.
inline float Flush(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits & 0x7F800000u) == 0 ? 0.0f : v;
}

struct Comb {
    float feedback;
    float store;
    float damp1;
    float damp2;
    float* buffer;
    int32_t length;
    int32_t index;

    // Returns what was stored one buffer length ago and feeds a low-passed copy of it back. With
    // Build's settings (feedback 0.84, damp1 0.2) an impulse of 1 comes out as 1 after one pass,
    // leaves 0.8 in the store and goes back into the buffer as 0.672.
    float Step(float x) {
        const float y = Flush(buffer[index]);
        store = Flush(y * damp2 + store * damp1);
        buffer[index] = x + store * feedback;
        if (++index >= length)
            index = 0;
        return y;
    }
};

struct AllPass {
    float feedback;
    float* buffer;
    int32_t length;
    int32_t index;

    // Feeds half of the delayed value back and returns the delayed value minus x: an impulse of 1
    // gives -1 at once, 1 after one buffer length and 0.5 after two.
    float Step(float x) {
        const float b = Flush(buffer[index]);
        buffer[index] = x + b * feedback;
        if (++index >= length)
            index = 0;
        return b - x;
    }
};

struct Reverb {
    float gain;
    float roomSize, roomSizeInUse;
    float damp, dampInUse;
    float wet, wet1, wet2;
    float dry;
    float width;
    float mode;
    Comb combs[2][kCombs];
    AllPass allPasses[2][kAllPasses];
    float combSamples[2][kCombSamples + kCombs * kStereoSpread];
    float allPassSamples[2][kAllPassSamples + kAllPasses * kStereoSpread];

    void Update() {
        // Width 1 gives wet1 = wet and wet2 = 0, which keeps the sides apart; width 0 gives both
        // half of wet, so the two outputs carry the same reverb.
        wet1 = wet * (width + 1.0f) * 0.5f;
        wet2 = wet * (1.0f - width) * 0.5f;
        // Freezing recirculates the comb contents without loss and shuts out new input. roomSize
        // and damp keep their own values, so leaving the mode restores them.
        if (mode >= 0.5f) {
            roomSizeInUse = 1.0f;
            dampInUse = 0.0f;
            gain = 0.0f;
        } else {
            roomSizeInUse = roomSize;
            dampInUse = damp;
            gain = kInputGain;
        }
        for (auto& side : combs)
            for (Comb& c : side) {
                c.feedback = roomSizeInUse;
                c.damp1 = dampInUse;
                c.damp2 = 1.0f - dampInUse;
            }
    }
    void SetRoomSize(float v) {
        // Maps 0 to 1 onto a feedback of 0.7 to 0.98, which stays below 1 so that the tails die
        // away.
        roomSize = v * kScaleRoom + kOffsetRoom;
        Update();
    }
    void SetDamp(float v) {
        damp = v * kScaleDamp;
        Update();
    }
    void SetWet(float v) {
        wet = v * kScaleWet;
        Update();
    }
    void SetDry(float v) { dry = v * kScaleDry; }
    void SetWidth(float v) {
        width = v;
        Update();
    }
    void SetMode(float v) {
        mode = v;
        Update();
    }

    // The filters point into this same object, so it must stay at its address after this call. The
    // first setters run Update while other fields are still unset; SetMode comes last and
    // recomputes everything derived.
    void Build() {
        for (int s = 0; s < 2; ++s) {
            float* at = combSamples[s];
            for (int i = 0; i < kCombs; ++i) {
                Comb& c = combs[s][i];
                c.store = 0.0f;
                c.index = 0;
                c.buffer = at;
                c.length = kCombLengths[i] + s * kStereoSpread;
                at += c.length;
            }
            at = allPassSamples[s];
            for (int i = 0; i < kAllPasses; ++i) {
                AllPass& a = allPasses[s][i];
                a.index = 0;
                a.buffer = at;
                a.length = kAllPassLengths[i] + s * kStereoSpread;
                a.feedback = 0.5f;
                at += a.length;
            }
        }
        SetWet(1.0f / kScaleWet);
        SetRoomSize(0.5f);
        SetDry(0.0f);
        SetDamp(0.5f);
        SetWidth(1.0f);
        SetMode(0.0f);
        if (mode < 0.5f) {
            std::memset(combSamples, 0, sizeof combSamples);
            std::memset(allPassSamples, 0, sizeof allPassSamples);
        }
    }

    float Side(int s, float input) {
        float acc = 0.0f;
        for (Comb& c : combs[s])
            acc += c.Step(input);
        for (AllPass& a : allPasses[s])
            acc = a.Step(acc);
        return acc;
    }
};

SndLibResult Create(SndLibDspState* state) {
    SndLibDspEffectStart<Reverb>(state)->Build();
    return SndLibDspEffectDefaults(state);
}

SndLibResult SetParameter(SndLibDspState* state, int index, float value) {
    Reverb* r = SndLibDspEffectState<Reverb>(state);
    SndLibLockGuard lock(state->unit->m_system ? state->unit->m_system->m_dspLock : nullptr);
    // NaN is the one value unequal to itself and becomes 0; the rest are clamped, so 1.7 becomes
    // 1. Mode needs no clamp because its threshold test yields 0 or 1 even for NaN.
    if (index >= 0 && index <= 4)
        value = value != value ? 0.0f : value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
    switch (index) {
    case 0:
        r->SetRoomSize(value);
        break;
    case 1:
        r->SetDamp(value);
        break;
    case 2:
        r->SetWet(value);
        break;
    case 3:
        r->SetDry(value);
        break;
    case 4:
        r->SetWidth(value);
        break;
    case 5:
        r->SetMode(value >= 0.5f ? 1.0f : 0.0f);
        break;
    default:
        break;
    }
    return kSndLibOk;
}

SndLibResult GetParameter(SndLibDspState* state, int index, float* value, char* text) {
    const Reverb* r = SndLibDspEffectState<Reverb>(state);
    float v = 0.0f;
    char shown[32] = {};
    switch (index) {
    case 0:
        // Undoes the setter's scaling, so a stored 0.84 reads back as 0.5.
        v = (r->roomSize - kOffsetRoom) / kScaleRoom;
        break;
    case 1:
        v = r->damp / kScaleDamp;
        break;
    case 2:
        v = r->wet / kScaleWet;
        break;
    case 3:
        v = r->dry / kScaleDry;
        break;
    case 4:
        v = r->width;
        break;
    case 5:
        v = r->mode >= 0.5f ? 1.0f : 0.0f;
        std::snprintf(shown, sizeof shown, "%s", r->mode >= 0.5f ? "FREEZE" : "NORMAL");
        break;
    default:
        return kSndLibOk;
    }
    if (index != 5)
        SndLibDspFormat(shown, "%0.2f", v);
    if (value)
        *value = v;
    // All 32 bytes are copied whatever the text's length, so the caller's buffer must hold that
    // many.
    if (text)
        std::memcpy(text, shown, sizeof shown);
    return kSndLibOk;
}

SndLibResult Read(SndLibDspState* state, float* in, float* out, uint32_t length, int channels, int outChannels) {
    if (!in)
        return kSndLibOk;
    Reverb* r = SndLibDspEffectState<Reverb>(state);
    const uint16_t mask = state->speakerMask;
    // A mono block is left only: the second channel is not there to read
    // or write.
    const bool left = channels >= 1 && SndLibDspActive(mask, 0);
    const bool right = channels >= 2 && SndLibDspActive(mask, 1);
    const uint64_t total = uint64_t(length) * uint32_t(outChannels > 0 ? outChannels : 0);
    if (!left && !right) {
        SndLibDspCopySamples(in, out, total);
        return kSndLibOk;
    }
    // The loop below writes only the active ones of the first two channels, so an inactive side
    // and further channels must get their input here.
    if (channels > 2 || !left || !right)
        SndLibDspCopySamples(in, out, total);
    const uint32_t n = uint32_t(channels);
    for (uint32_t f = 0; f < length; ++f) {
        const uint64_t at = uint64_t(f) * n;
        const float l = in[at];
        const float rr = n >= 2 ? in[at + 1] : 0.0f;
        const float input = (l + rr) * r->gain;
        const float accL = left ? r->Side(0, input) : 0.0f;
        const float accR = right ? r->Side(1, input) : 0.0f;
        if (left)
            out[at] = l * r->dry + accL * r->wet1 + accR * r->wet2;
        if (right)
            out[at + 1] = rr * r->dry + accR * r->wet1 + accL * r->wet2;
    }
    return kSndLibOk;
}

}  // namespace

SndLibDspDescription* SndLibDspReverbDescription() {
    static SndLibDspDescription d;
    SndLibDspEffectDescribe(&d, kSndLibDspTypeReverb, 0, sizeof(Reverb));
    d.create = Create;
    // The delay lines lie inside the state of sizeof(Reverb) bytes, so the effect has no memory of
    // its own to give back.
    d.release = SndLibDspEffectNothing;
    d.reset = SndLibDspEffectNothing;
    d.read = Read;
    d.setParameter = SetParameter;
    d.getParameter = GetParameter;
    return &d;
}
