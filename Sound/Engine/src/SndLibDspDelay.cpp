/*
 * Four delay-based effects on interleaved float frames: two echoes, a flanger and a three-tap
 * chorus. Each keeps its own state with circular delay lines; the set functions turn parameters
 * into line lengths and sweep steps, and the read functions run the sound through the lines,
 * carrying positions and phase from one call to the next. The echoes rebuild their lines when a
 * delay changes, while the flanger and the chorus allocate once in create and then use as much of
 * the line as the current delay needs. The description functions hand these callbacks to the
 * engine, and a probe exposes part of the running state.
 */
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Sound/Engine/src/SndLibDspEffects.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"

namespace {

// A quarter of a cosine cycle. The full cycle has 32768 steps, so Cos finds the quadrant in bits
// 13 and 14 of its index; a new size would need a new step in BuildTable and new constants in Cos.
constexpr int kTable = 8192;
constexpr float kInv32767 = 1.0f / 32767.0f;
constexpr float kInv32768 = 1.0f / 32768.0f;

// Null when the unit has no system. FlangeSet and ChorusSet can hand that null to their guard,
// while EchoSet and ItEchoSet return the error from Format first.
SndLibCriticalSection* DspLock(SndLibDspState* state) {
    return state->unit->m_system ? state->unit->m_system->m_dspLock : nullptr;
}
SndLibCriticalSection* CommandLock(SndLibDspState* state) {
    return state->unit->m_system ? state->unit->m_system->m_commandLock : nullptr;
}

// Fails for a unit without a system. Callers pass null for the values they have no use for.
SndLibResult Format(SndLibDspState* state, int32_t* rate, int32_t* outputChannels, int32_t* maxInput) {
    SndLibSystem* system = state->unit->m_system;
    if (!system)
        return kSndLibErrUninitialised;
    return system->GetSoftwareFormat(rate, nullptr, outputChannels, maxInput, nullptr, nullptr);
}

// A zero-filled block of `count` elements, null when the size is out of reach.
template <class T>
T* AllocLine(uint64_t count, uint32_t* bytes) {
    const uint64_t size = count * sizeof(T);
    *bytes = 0;
    // The size has to fit the 32-bit byte count. A count of zero also gives null, so a caller that
    // tests just the pointer sees an empty line as a failed allocation.
    if (count == 0 || size > kSndLibMemMaxSize || size > 0xFFFFFFFFu)
        return nullptr;
    T* line = static_cast<T*>(SndLibMemAllocZero(size_t(size), __FILE__, __LINE__));
    if (line)
        *bytes = uint32_t(size);
    return line;
}

// Pointer and byte count are cleared together, because the reset functions test the one and clear
// by the other, and the read functions take the count as their bound.
template <class T>
void FreeLine(T*& line, uint32_t* bytes) {
    SndLibMemFree(line, __FILE__, __LINE__);
    line = nullptr;
    *bytes = 0;
}

// Delay frames of a delay in milliseconds: the product truncated, then an
// integer division.
uint32_t DelayFrames(int32_t rate, float ms) {
    // For 48000 Hz and 10 ms the product 480000 gives 480 frames; a product below 1000 gives 0.
    // The negated test catches NaN together with zero and negative products.
    const float product = float(rate) * ms;
    if (!(product > 0.0f))
        return 0;
    return uint32_t(int64_t(product) / 1000);
}

// Entry i is cos(i * pi / 16384), falling from 1 at entry 0 to just above 0 at entry 8191.
void BuildTable(float* table) {
    for (int i = 0; i < kTable; ++i)
        table[i] = float(std::cos(double(float(i) * 0.0001917476f)));
}

// cos(2 pi x) from the quarter-wave table.
float Cos(const float* table, float x) {
    // Truncates to one of 32768 steps per cycle. Cosine is even, so a negative step can be
    // negated, and the mask then drops whole cycles: -0.25 and 0.25 both end at step 8192.
    const float scaled = x * 32768.0f;
    int64_t k = int64_t(scaled);
    if (k < 0)
        k = -k;
    k &= 32767;
    // The upper two bits select the quadrant, and the other three are mirrored or negated copies
    // of the first. Step 8192 reads -table[8191], close to 0; step 16384 reads -table[0], which is
    // -1.
    switch (k >> 13) {
    case 0:
        return table[k];
    case 1:
        return -table[16383 - k];
    case 2:
        return -table[k - 16384];
    default:
        return table[32767 - k];
    }
}

// The oscillators run in whole cycles: left unwrapped, a single-precision
// phase loses its fraction within minutes and the sweep speeds up, then
// stops. The lookup is periodic, so the values are the same.
float Advance(float phase, float step) {
    phase += step;
    // Subtracting the floor instead of 1 also covers a step longer than a cycle: 2.25 becomes
    // 0.25.
    return phase >= 1.0f ? phase - std::floor(phase) : phase;
}

// Clips and scales by 32767, the inverse of kInv32767 used when reading: 0.5 is stored as 16383.
// NaN is tested first because it fails both range tests and would reach the cast.
int16_t EchoStore(float v) {
    if (v != v)
        return 0;
    if (v > 1.0f)
        return 32767;
    if (v < -1.0f)
        return -32768;
    return int16_t(v * 32767.0f);
}

// The value is already in 16-bit units, so it is clipped and truncated without scaling.
int16_t ChorusStore(float v) {
    if (v != v)
        return 0;
    if (v >= 32767.0f)
        return 32767;
    if (v <= -32768.0f)
        return -32768;
    return int16_t(v);
}

// The input times 32768, truncated, low 16 bits kept.
int16_t FlangeStore(float v) {
    const float scaled = v * 32768.0f;
    // Keeps the product within the range of a 64-bit integer, where the cast is defined. NaN fails
    // the comparison too and stores 0.
    if (!(std::fabs(scaled) < 9.2e18f))
        return 0;
    return int16_t(uint16_t(uint64_t(int64_t(scaled))));
}

// --- Echo ---

struct Echo {
    float delay, decay, dry, wet;
    // Zero means that the line follows the output channel count; another value replaces that count
    // in lineChannels.
    int32_t maxChannels;
    // Interleaved frames, owned by this state and freed in EchoRelease or when EchoSet rebuilds
    // the line.
    int16_t* line;
    uint32_t lineBytes;
    // Frame that is read and then overwritten next; below delayFrames while there is a line.
    uint32_t position;
    uint32_t delayFrames;
    int32_t rate;
    int32_t lineChannels;
    // Speaker mask of the last read. A bit that differs marks a channel whose stored echo has to
    // be cleared.
    uint16_t previousMask;
};

// Takes no lock itself, so EchoSet can call it while holding both of its own.
SndLibResult EchoReset(SndLibDspState* state) {
    Echo* e = SndLibDspEffectState<Echo>(state);
    if (e->line)
        std::memset(e->line, 0, e->lineBytes);
    e->position = 0;
    return kSndLibOk;
}

SndLibResult EchoCreate(SndLibDspState* state) {
    // With all bits set, the first read clears just the channels that are inactive in its mask.
    SndLibDspEffectStart<Echo>(state)->previousMask = 0xFFFF;
    return SndLibDspEffectDefaults(state);
}

SndLibResult EchoRelease(SndLibDspState* state) {
    Echo* e = SndLibDspEffectState<Echo>(state);
    FreeLine(e->line, &e->lineBytes);
    return kSndLibOk;
}

SndLibResult EchoSet(SndLibDspState* state, int index, float value) {
    Echo* e = SndLibDspEffectState<Echo>(state);
    const float oldDelay = e->delay;
    const int32_t oldChannels = e->lineChannels;
    int32_t rate = 0, outputs = 0;
    if (SndLibResult r = Format(state, &rate, &outputs, nullptr))
        return r;
    SndLibLockGuard dsp(DspLock(state));
    e->rate = rate;
    // Starts from the output count on each call, so setting parameter 2 back to 0 restores it.
    // With six outputs and a value of 2 the line has two channels, and EchoRead then passes
    // six-channel input through.
    e->lineChannels = outputs;
    switch (index) {
    case 0:
        e->delay = value;
        break;
    case 1:
        e->decay = value;
        break;
    case 2:
        e->maxChannels = int32_t(value);
        break;
    case 3:
        e->dry = value;
        break;
    case 4:
        e->wet = value;
        break;
    default:
        break;
    }
    if (e->maxChannels != 0)
        e->lineChannels = e->maxChannels;
    // Taken after the DSP lock, and both are held until the line has been replaced. Code that
    // needs both must keep this order or risk a deadlock.
    SndLibLockGuard command(CommandLock(state));
    SndLibResult result = kSndLibOk;
    // A change of dry, wet or decay leaves the sounding echo alone. The test for a missing line
    // makes the next call retry after a failed allocation.
    if (e->delay != oldDelay || e->lineChannels != oldChannels || !e->line) {
        e->delayFrames = DelayFrames(rate, e->delay);
        FreeLine(e->line, &e->lineBytes);
        e->line = AllocLine<int16_t>(uint64_t(e->lineChannels > 0 ? e->lineChannels : 0) * e->delayFrames,
                                     &e->lineBytes);
        // The new delay stays in force even on failure; EchoRead tests the pointer and copies its
        // input while there is no line.
        if (!e->line)
            result = kSndLibErrMemory;
        else
            EchoReset(state);
    }
    return result;
}

SndLibResult EchoGet(SndLibDspState* state, int index, float* value, char* text) {
    const Echo* e = SndLibDspEffectState<Echo>(state);
    switch (index) {
    case 0:
        *value = e->delay;
        SndLibDspFormat(text, "%.02f", e->delay);
        break;
    case 1:
    case 3:
    case 4: {
        // The value is returned as stored, but the text shows a percentage: 0.5 prints as 50.0.
        const float v = index == 1 ? e->decay : index == 3 ? e->dry : e->wet;
        *value = v;
        SndLibDspFormat(text, "%.1f", v * 100.0f);
        break;
    }
    case 2:
        *value = float(e->maxChannels);
        std::snprintf(text, 32, "%d", e->maxChannels);
        break;
    default:
        break;
    }
    return kSndLibOk;
}

SndLibResult EchoRead(SndLibDspState* state, float* in, float* out, uint32_t length, int channels, int outChannels) {
    if (!in)
        return kSndLibOk;
    Echo* e = SndLibDspEffectState<Echo>(state);
    const uint16_t mask = state->speakerMask;
    const uint32_t n = uint32_t(channels > 0 ? channels : 0);
    if (mask != e->previousMask) {
        // Bounded by the line: a line narrower than the input is not used,
        // and its clearing must not run past it.
        const uint64_t samples = e->lineBytes / sizeof(int16_t);
        // A channel that was switched on or off loses its stored samples, so old sound does not
        // come back with it. Without a line, samples is 0 and nothing is touched.
        for (uint32_t c = 0; c < n && c < 16; ++c)
            if ((mask ^ e->previousMask) >> c & 1u)
                for (uint64_t i = c; i < uint64_t(e->delayFrames) * n && i < samples; i += n)
                    e->line[i] = 0;
        e->previousMask = mask;
    }
    // Frames are packed by the input's channel count, so the line may be wider than the input but
    // not narrower. A delay of zero frames has to stop here as well: each run below would be 0 and
    // the loop would not end.
    if (e->lineChannels < channels || !e->line || !SndLibDspAnyActive(mask, channels) || !e->delayFrames) {
        SndLibDspCopySamples(in, out, uint64_t(length) * uint32_t(outChannels > 0 ? outChannels : 0));
        return kSndLibOk;
    }
    uint32_t done = 0;
    while (done < length) {
        const uint32_t left = length - done;
        // A run ends at the end of the line or of the block, whichever is nearer, so the inner
        // loop needs no wrap test. With delayFrames 441, position 400 and length 100 it takes 41
        // frames, wraps to 0 and takes 59.
        const uint32_t run = e->delayFrames - e->position < left ? e->delayFrames - e->position : left;
        for (uint32_t f = 0; f < run; ++f) {
            const uint64_t frame = uint64_t(done + f) * n;
            const uint64_t at = uint64_t(e->position + f) * n;
            for (uint32_t c = 0; c < n; ++c) {
                const float x = in[frame + c];
                if (!SndLibDspActive(mask, int(c))) {
                    out[frame + c] = x;
                    continue;
                }
                // The slot is read before it is overwritten, so the echo is delayFrames frames
                // old. Storing the input plus the decayed echo makes the repeats fade: with decay
                // 0.5 an impulse returns at 1, 0.5 and 0.25 of its size, before wet is applied.
                const float echo = float(e->line[at + c]) * kInv32767;
                out[frame + c] = x * e->dry + echo * e->wet;
                e->line[at + c] = EchoStore(x + echo * e->decay);
            }
        }
        done += run;
        e->position += run;
        if (e->position >= e->delayFrames)
            e->position = 0;
    }
    return kSndLibOk;
}

// --- IT Echo ---

struct ItEcho {
    // Held as fractions; the parameters arrive in percent and ItEchoGet converts them back.
    float wet, feedback;
    float delay[2];
    int32_t pan;
    // One mono float line for each of the first two channels, with its own length and position, so
    // the two can repeat at different times.
    float* line[2];
    uint32_t bytes[2];
    uint32_t position[2];
    uint32_t length[2];
    int32_t rate;
    uint16_t previousMask;
};

SndLibResult ItEchoReset(SndLibDspState* state) {
    ItEcho* e = SndLibDspEffectState<ItEcho>(state);
    for (int c = 0; c < 2; ++c) {
        e->position[c] = 0;
        if (e->line[c])
            std::memset(e->line[c], 0, e->bytes[c]);
    }
    return kSndLibOk;
}

SndLibResult ItEchoCreate(SndLibDspState* state) {
    SndLibDspEffectStart<ItEcho>(state)->previousMask = 0xFFFF;
    return SndLibDspEffectDefaults(state);
}

SndLibResult ItEchoRelease(SndLibDspState* state) {
    ItEcho* e = SndLibDspEffectState<ItEcho>(state);
    for (int c = 0; c < 2; ++c)
        FreeLine(e->line[c], &e->bytes[c]);
    return kSndLibOk;
}

SndLibResult ItEchoSet(SndLibDspState* state, int index, float value) {
    ItEcho* e = SndLibDspEffectState<ItEcho>(state);
    const float old[2] = {e->delay[0], e->delay[1]};
    int32_t rate = 0;
    if (SndLibResult r = Format(state, &rate, nullptr, nullptr))
        return r;
    SndLibLockGuard dsp(DspLock(state));
    e->rate = rate;
    switch (index) {
    case 0:
        e->wet = value * 0.01f;
        break;
    case 1:
        e->feedback = value * 0.01f;
        break;
    case 2:
    case 3:
        e->delay[index - 2] = value;
        break;
    case 4:
        // Reduced to on or off, so ItEchoGet reports 1 or 0 and not the number that was set.
        e->pan = value >= 0.5f ? 1 : 0;
        break;
    default:
        break;
    }
    bool made = false;
    for (int c = 0; c < 2; ++c) {
        // A channel without a line is tried again even when its delay has not changed.
        if (e->delay[c] == old[c] && e->line[c])
            continue;
        e->length[c] = DelayFrames(rate, e->delay[c]);
        FreeLine(e->line[c], &e->bytes[c]);
        made = true;
        // Before create has set the delays there is nothing to hold yet.
        if (!e->length[c])
            continue;
        e->line[c] = AllocLine<float>(e->length[c], &e->bytes[c]);
        if (!e->line[c])
            return kSndLibErrMemory;
    }
    // The positions return to 0 because a new line can be shorter than the old one. Both channels
    // are silenced, even if just one was rebuilt.
    if (made)
        ItEchoReset(state);
    return kSndLibOk;
}

SndLibResult ItEchoGet(SndLibDspState* state, int index, float* value, char* text) {
    const ItEcho* e = SndLibDspEffectState<ItEcho>(state);
    switch (index) {
    case 0:
    case 1: {
        const float v = (index == 0 ? e->wet : e->feedback) * 100.0f;
        *value = v;
        SndLibDspFormat(text, "%.1f", v);
        break;
    }
    case 2:
    case 3:
        *value = e->delay[index - 2];
        SndLibDspFormat(text, "%.02f", e->delay[index - 2]);
        break;
    case 4:
        *value = e->pan ? 1.0f : 0.0f;
        std::snprintf(text, 32, "%s", e->pan ? "on" : "off");
        break;
    default:
        break;
    }
    return kSndLibOk;
}

SndLibResult ItEchoRead(SndLibDspState* state, float* in, float* out, uint32_t length, int channels,
                        int outChannels) {
    if (!in)
        return kSndLibOk;
    ItEcho* e = SndLibDspEffectState<ItEcho>(state);
    const uint16_t mask = state->speakerMask;
    const int count = channels < 2 ? channels : 2;
    if (mask != e->previousMask) {
        for (int c = 0; c < count; ++c)
            if (((mask ^ e->previousMask) >> c & 1u) && e->line[c])
                std::memset(e->line[c], 0, e->bytes[c]);
        e->previousMask = mask;
    }
    if (!SndLibDspAnyActive(mask, count)) {
        SndLibDspCopySamples(in, out, uint64_t(length) * uint32_t(outChannels > 0 ? outChannels : 0));
        return kSndLibOk;
    }
    const uint32_t n = uint32_t(channels);
    // Wider input is copied whole first; the loop below then overwrites channels 0 and 1 of each
    // frame, and the rest stay as they came.
    if (channels > 2)
        SndLibDspCopySamples(in, out, uint64_t(length) * n);
    for (int c = 0; c < count; ++c) {
        float* line = e->line[c];
        // A channel without its line (a failed allocation) passes through.
        if (!SndLibDspActive(mask, c) || !line || !e->length[c]) {
            for (uint32_t f = 0; f < length; ++f)
                out[uint64_t(f) * n + uint32_t(c)] = in[uint64_t(f) * n + uint32_t(c)];
            continue;
        }
        uint32_t done = 0;
        // A reference, so the position carries over to the next call. Each channel wraps at its
        // own length.
        uint32_t& pos = e->position[c];
        while (done < length) {
            const uint32_t left = length - done;
            const uint32_t run = e->length[c] - pos < left ? e->length[c] - pos : left;
            for (uint32_t f = 0; f < run; ++f) {
                const uint64_t at = uint64_t(done + f) * n + uint32_t(c);
                const float x = in[at];
                // Wet fades between input and line, where EchoRead has separate dry and wet gains.
                // The line is updated last, after its old sample has gone into the output. It is
                // stored as float, so nothing is clipped here.
                out[at] = x * (1.0f - e->wet) + line[pos + f] * e->wet;
                line[pos + f] = line[pos + f] * e->feedback + x;
            }
            done += run;
            pos += run;
            if (pos >= e->length[c])
                pos = 0;
        }
    }
    return kSndLibOk;
}

// --- Flange ---

struct Flange {
    float depth, dry, wet, rateHz;
    int16_t* line;
    uint32_t lineBytes;
    uint32_t delayFrames;
    uint32_t writePosition;
    // Distance in frames, with a fraction, ahead of writePosition. As the line is circular, 0 is
    // the oldest sample and a larger offset means a shorter delay.
    float readOffset;
    // Sweep position in cycles, and its advance per frame.
    float phase, step;
    int32_t rate;
    float table[kTable];
};

// Restarts the line but keeps phase and readOffset, so the sweep goes on from where it was.
SndLibResult FlangeReset(SndLibDspState* state) {
    Flange* f = SndLibDspEffectState<Flange>(state);
    if (f->line)
        std::memset(f->line, 0, f->lineBytes);
    f->writePosition = 0;
    return kSndLibOk;
}

SndLibResult FlangeCreate(SndLibDspState* state) {
    Flange* f = SndLibDspEffectStart<Flange>(state);
    BuildTable(f->table);
    int32_t rate = 0, outputs = 0, inputs = 0;
    if (SndLibResult r = Format(state, &rate, &outputs, &inputs))
        return r;
    // Stored before the defaults are applied, since FlangeSet works out the delay and the step
    // from it.
    f->rate = rate;
    // Indexed by the input's channel count: room for the larger of the two.
    const int32_t channels = outputs > inputs ? outputs : inputs;
    // 40 ms of frames, where FlangeSet uses 10 ms at a depth of 1. The 512 extra samples make room
    // for the additional frame behind the end. At 48000 Hz with two channels that is 1920 * 2 +
    // 512 = 4352 samples.
    const uint64_t frames = uint64_t(int64_t(rate > 0 ? rate : 0) * 40 / 1000);
    f->line = AllocLine<int16_t>(frames * uint64_t(channels > 0 ? channels : 0) + 512, &f->lineBytes);
    if (!f->line)
        return kSndLibErrMemory;
    f->phase = 0.0f;
    return SndLibDspEffectDefaults(state);
}

SndLibResult FlangeRelease(SndLibDspState* state) {
    Flange* f = SndLibDspEffectState<Flange>(state);
    FreeLine(f->line, &f->lineBytes);
    return kSndLibOk;
}

SndLibResult FlangeSet(SndLibDspState* state, int index, float value) {
    Flange* f = SndLibDspEffectState<Flange>(state);
    SndLibLockGuard dsp(DspLock(state));
    const float oldDepth = f->depth;
    switch (index) {
    case 0:
        f->dry = value;
        break;
    case 1:
        f->wet = value;
        break;
    case 2:
        f->depth = value;
        break;
    case 3:
        f->rateHz = value;
        break;
    default:
        break;
    }
    if (f->depth != oldDepth) {
        // Depth times 10 is the delay in milliseconds: 0.5 at 48000 Hz gives 240 frames. The
        // minimum of 4 keeps the modulo in FlangeRead away from zero. The reset is needed because
        // writePosition may lie beyond a shortened line.
        const float frames = float(f->rate) * (f->depth * 10.0f) * 0.001f;
        f->delayFrames = frames > 4.0f ? uint32_t(frames) : 4u;
        FlangeReset(state);
    }
    // Cycles per frame: at 0.1 Hz and 48000 frames a second, one sweep takes 480000 frames.
    f->step = f->rate > 0 ? f->rateHz / float(f->rate) : 0.0f;
    return kSndLibOk;
}

SndLibResult FlangeGet(SndLibDspState* state, int index, float* value, char* text) {
    const Flange* f = SndLibDspEffectState<Flange>(state);
    const float* v = index == 0 ? &f->dry : index == 1 ? &f->wet : index == 2 ? &f->depth : index == 3 ? &f->rateHz
                                                                                                       : nullptr;
    if (v) {
        *value = *v;
        if (index < 2)
            SndLibDspFormat(text, "%.1f", *v * 100.0f);
        else
            SndLibDspFormat(text, "%.02f", *v);
    }
    return kSndLibOk;
}

SndLibResult FlangeRead(SndLibDspState* state, float* in, float* out, uint32_t length, int channels, int) {
    if (!in)
        return kSndLibOk;
    Flange* fl = SndLibDspEffectState<Flange>(state);
    const uint16_t mask = state->speakerMask;
    const uint32_t n = uint32_t(channels > 0 ? channels : 0);
    // One frame more than the delay, for the copy of frame 0 behind the end. The channel count is
    // that of the actual input, so the fit is checked on each read.
    const uint64_t needed = (uint64_t(fl->delayFrames) + 1) * n * sizeof(int16_t);
    if (!SndLibDspAnyActive(mask, channels) || !fl->line || needed > fl->lineBytes) {
        SndLibDspCopySamples(in, out, uint64_t(length) * n);
        return kSndLibOk;
    }
    const float depth = fl->depth;
    const uint32_t frames = fl->delayFrames;
    int16_t* line = fl->line;
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t c = uint32_t(fl->readOffset);
        const float frac = fl->readOffset - float(c);
        // The modulo also brings back an offset left over from a longer delay, after a smaller
        // depth has shortened the line.
        const uint64_t d = (uint64_t(c) + fl->writePosition) % frames;
        const uint64_t base = uint64_t(i) * n;
        for (uint32_t j = 0; j < n; ++j) {
            const float x = in[base + j];
            if (!SndLibDspActive(mask, int(j))) {
                out[base + j] = x;
                continue;
            }
            // Both neighbours are read before the input is stored, because d equals writePosition
            // when the whole part of the offset is 0. An offset of 10.25 then mixes three quarters
            // of frame d with one quarter of frame d + 1.
            const float e = float(line[d * n + j]), f = float(line[(d + 1) * n + j]);
            line[uint64_t(fl->writePosition) * n + j] = FlangeStore(x);
            out[base + j] = fl->wet * (e * kInv32768 * (1.0f - frac) + frac * f * kInv32768) + fl->dry * x;
        }
        // Frame 0 has just been rewritten, so its copy at index frames is renewed. That copy lets
        // the interpolation read d + 1 from the last frame without wrapping.
        if (fl->writePosition == 0)
            for (uint32_t j = 0; j < n; ++j)
                line[uint64_t(frames) * n + j] = line[j];
        if (++fl->writePosition >= frames)
            fl->writePosition = 0;
        // The quarter-cycle shift turns the cosine into a sine, so at phase 0 the offset is near
        // the middle of its range. With 480 frames and a depth of 1 it moves between 0 and 479. It
        // takes effect on the next frame.
        fl->readOffset = (Cos(fl->table, fl->phase - 0.25f) + 1.0f) * float(frames - 1) * (depth * 0.5f);
        fl->phase = Advance(fl->phase, fl->step);
    }
    return kSndLibOk;
}

// --- Chorus ---

struct Chorus {
    float depth, dry, wet[3], feedback, delayMs, rateHz;
    int16_t* line;
    uint32_t lineBytes;
    uint32_t delayFrames;
    uint32_t writePosition;
    // One read offset per wet tap, counted ahead of writePosition as in Flange.
    float offset[3];
    float phase, step;
    int32_t rate;
    uint16_t previousMask;
    float table[kTable];
};

SndLibResult ChorusReset(SndLibDspState* state) {
    Chorus* ch = SndLibDspEffectState<Chorus>(state);
    ch->writePosition = 0;
    if (ch->line)
        std::memset(ch->line, 0, ch->lineBytes);
    return kSndLibOk;
}

SndLibResult ChorusCreate(SndLibDspState* state) {
    Chorus* ch = SndLibDspEffectStart<Chorus>(state);
    BuildTable(ch->table);
    ch->previousMask = 0xFFFF;
    int32_t rate = 0, outputs = 0, inputs = 0;
    if (SndLibResult r = Format(state, &rate, &outputs, &inputs))
        return r;
    ch->rate = rate;
    const int32_t channels = outputs > inputs ? outputs : inputs;
    // 200 ms holds the doubled length that ChorusSet computes for delays up to 100 ms. ChorusRead
    // copies its input when the length does not fit.
    const uint64_t frames = uint64_t(int64_t(rate > 0 ? rate : 0) * 200 / 1000);
    ch->line = AllocLine<int16_t>(uint64_t(channels > 0 ? channels : 0) * frames + 512, &ch->lineBytes);
    if (!ch->line)
        return kSndLibErrMemory;
    ch->phase = 0.0f;
    return SndLibDspEffectDefaults(state);
}

SndLibResult ChorusRelease(SndLibDspState* state) {
    Chorus* ch = SndLibDspEffectState<Chorus>(state);
    FreeLine(ch->line, &ch->lineBytes);
    return kSndLibOk;
}

SndLibResult ChorusSet(SndLibDspState* state, int index, float value) {
    Chorus* ch = SndLibDspEffectState<Chorus>(state);
    SndLibLockGuard dsp(DspLock(state));
    const float oldDelay = ch->delayMs;
    switch (index) {
    case 0:
        ch->dry = value;
        break;
    case 1:
    case 2:
    case 3:
        ch->wet[index - 1] = value;
        break;
    case 4:
        ch->delayMs = value;
        break;
    case 5:
        ch->rateHz = value;
        break;
    case 6:
        ch->depth = value;
        break;
    case 7:
        ch->feedback = value;
        break;
    default:
        break;
    }
    if (ch->delayMs != oldDelay) {
        // The line is twice as long as the delay, which puts its middle at the requested time: 40
        // ms at 48000 Hz gives 3840 frames with the centre at 1920.
        const uint32_t frames = uint32_t(ch->delayMs * float(ch->rate) * 0.001f) * 2u;
        ch->delayFrames = frames < 4 ? 4u : frames;
        ChorusReset(state);
    }
    ch->step = ch->rate > 0 ? ch->rateHz / float(ch->rate) : 0.0f;
    return kSndLibOk;
}

SndLibResult ChorusGet(SndLibDspState* state, int index, float* value, char* text) {
    const Chorus* ch = SndLibDspEffectState<Chorus>(state);
    const float* fields[8] = {&ch->dry, &ch->wet[0], &ch->wet[1], &ch->wet[2],
                              &ch->delayMs, &ch->rateHz, &ch->depth, &ch->feedback};
    if (index >= 0 && index < 8) {
        *value = *fields[index];
        SndLibDspFormat(text, "%.02f", *fields[index]);
    }
    return kSndLibOk;
}

SndLibResult ChorusRead(SndLibDspState* state, float* in, float* out, uint32_t length, int channels, int) {
    if (!in)
        return kSndLibOk;
    Chorus* ch = SndLibDspEffectState<Chorus>(state);
    const uint16_t mask = state->speakerMask;
    const uint32_t n = uint32_t(channels > 0 ? channels : 0);
    const uint32_t frames = ch->delayFrames;
    const uint64_t samples = ch->lineBytes / sizeof(int16_t);
    if (mask != ch->previousMask) {
        // Clears the extra frame behind the end too, which would otherwise feed an old sample into
        // the interpolation.
        for (uint32_t j = 0; j < n && j < 16; ++j)
            if ((mask ^ ch->previousMask) >> j & 1u)
                for (uint64_t i = j; i < (uint64_t(frames) + 1) * n && i < samples; i += n)
                    ch->line[i] = 0;
        ch->previousMask = mask;
    }
    if (!SndLibDspAnyActive(mask, channels) || !ch->line || (uint64_t(frames) + 1) * n > samples) {
        SndLibDspCopySamples(in, out, uint64_t(length) * n);
        return kSndLibOk;
    }
    const float half = ch->depth * 0.5f;
    const uint32_t centre = frames / 2;
    int16_t* line = ch->line;
    for (uint32_t i = 0; i < length; ++i) {
        uint64_t at[3];
        float frac[3];
        for (int k = 0; k < 3; ++k) {
            const uint32_t c = uint32_t(ch->offset[k]);
            frac[k] = ch->offset[k] - float(c);
            at[k] = (uint64_t(ch->writePosition) + c) % frames;
        }
        const uint64_t base = uint64_t(i) * n;
        for (uint32_t j = 0; j < n; ++j) {
            const float x = in[base + j];
            if (!SndLibDspActive(mask, int(j))) {
                out[base + j] = x;
                continue;
            }
            float tap[3];
            for (int k = 0; k < 3; ++k)
                tap[k] = float(line[at[k] * n + j]) * (1.0f - frac[k]) + frac[k] * float(line[(at[k] + 1) * n + j]);
            // The mix is in 16-bit units: the taps come unscaled from the line, so the dry input
            // is raised to match and the output is scaled down last. Feedback takes the whole mix,
            // dry part included.
            const float w = ch->wet[0] * tap[0] + ch->dry * x * 32768.0f + ch->wet[1] * tap[1] + ch->wet[2] * tap[2];
            line[uint64_t(ch->writePosition) * n + j] = ChorusStore(ch->feedback * w + x * 32767.0f);
            out[base + j] = w * kInv32767;
        }
        // The same copy of frame 0 as in FlangeRead, limited to active channels because the others
        // were not written.
        if (ch->writePosition == 0)
            for (uint32_t j = 0; j < n; ++j)
                if (SndLibDspActive(mask, int(j)))
                    line[uint64_t(frames) * n + j] = line[j];
        if (++ch->writePosition >= frames)
            ch->writePosition = 0;
        // Three sweeps, a quarter cycle apart. With 3840 frames and a depth of 0.03 each offset
        // moves between 1920 and 2035.2, a delay of 1920 down to 1804.8 frames. A depth above 0.5
        // can carry an offset past the end, where the modulo wraps it.
        const float span = float(frames) * half;
        ch->offset[0] = float(centre) + span * (Cos(ch->table, ch->phase - 0.25f) + 1.0f);
        ch->offset[1] = float(centre) + span * (Cos(ch->table, ch->phase) + 1.0f);
        ch->offset[2] = float(centre) + span * (Cos(ch->table, ch->phase + 0.25f) + 1.0f);
        ch->phase = Advance(ch->phase, ch->step);
    }
    return kSndLibOk;
}

}  // namespace

// Runs the effects' own lookup on a separate table, filled once by the initialiser of built on the
// first call.
float SndLibDspDelayCos(float phase) {
    static float table[kTable];
    static const bool built = (BuildTable(table), true);
    (void)built;
    return Cos(table, phase);
}

// Reads the running values without taking a lock. Types not handled here, IT Echo among them, give
// an empty result.
SndLibDspDelayProbe SndLibDspDelayProbeOf(SndLibDsp* unit) {
    SndLibDspDelayProbe p{};
    SndLibDspState* state = &unit->m_state;
    int32_t type = 0;
    unit->GetType(&type);
    if (type == kSndLibDspTypeFlange) {
        const Flange* f = SndLibDspEffectState<Flange>(state);
        p = {f->delayFrames, f->phase, {f->readOffset, 0, 0}, f->lineBytes};
    } else if (type == kSndLibDspTypeChorus) {
        const Chorus* c = SndLibDspEffectState<Chorus>(state);
        p = {c->delayFrames, c->phase, {c->offset[0], c->offset[1], c->offset[2]}, c->lineBytes};
    } else if (type == kSndLibDspTypeEcho) {
        const Echo* e = SndLibDspEffectState<Echo>(state);
        p = {e->delayFrames, 0, {0, 0, 0}, e->lineBytes};
        p.lineChannels = e->lineChannels;
        // Points into the live line and is no copy, so it dangles once EchoSet rebuilds the line
        // or EchoRelease frees it.
        p.line16 = e->line;
    }
    return p;
}

// The description is static and filled again on each call, so all callers share one object. The
// size passed must be that of the struct the callbacks use as their state.
SndLibDspDescription* SndLibDspEchoDescription() {
    static SndLibDspDescription d;
    SndLibDspEffectDescribe(&d, kSndLibDspTypeEcho, 0, sizeof(Echo));
    d.create = EchoCreate;
    d.release = EchoRelease;
    d.reset = EchoReset;
    d.read = EchoRead;
    d.setParameter = EchoSet;
    d.getParameter = EchoGet;
    return &d;
}

SndLibDspDescription* SndLibDspItEchoDescription() {
    static SndLibDspDescription d;
    SndLibDspEffectDescribe(&d, kSndLibDspTypeItEcho, 0, sizeof(ItEcho));
    d.create = ItEchoCreate;
    d.release = ItEchoRelease;
    d.reset = ItEchoReset;
    d.read = ItEchoRead;
    d.setParameter = ItEchoSet;
    d.getParameter = ItEchoGet;
    return &d;
}

// The state size includes the cosine table, 8192 floats or 32768 bytes, so each instance carries
// its own.
SndLibDspDescription* SndLibDspFlangeDescription() {
    static SndLibDspDescription d;
    SndLibDspEffectDescribe(&d, kSndLibDspTypeFlange, 0, sizeof(Flange));
    d.create = FlangeCreate;
    d.release = FlangeRelease;
    d.reset = FlangeReset;
    d.read = FlangeRead;
    d.setParameter = FlangeSet;
    d.getParameter = FlangeGet;
    return &d;
}

SndLibDspDescription* SndLibDspChorusDescription() {
    static SndLibDspDescription d;
    SndLibDspEffectDescribe(&d, kSndLibDspTypeChorus, 0, sizeof(Chorus));
    d.create = ChorusCreate;
    d.release = ChorusRelease;
    d.reset = ChorusReset;
    d.read = ChorusRead;
    d.setParameter = ChorusSet;
    d.getParameter = ChorusGet;
    return &d;
}
