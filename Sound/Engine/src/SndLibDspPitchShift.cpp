/*
 * Changes the pitch of a signal without changing its speed, by measuring the frequency in each FFT
 * bin, moving it to a scaled bin and resynthesising. SetParameter picks the frame size, builds the
 * window and allocates the channel records; Read passes each active channel to ProcessChannel,
 * which runs Frame once per quarter frame of new samples. Records point into the unit's own cosine
 * table and window, so they cannot outlive it. All channels of a unit share one work area and are
 * therefore processed one after another.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Sound/Engine/src/SndLibDspEffects.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"

namespace {

// A quarter turn; Cos counts 32768 steps per turn, and its masks and shifts depend on this size.
constexpr int kTable = 8192;
constexpr int kMaxFft = 4096;
// Must cover bins 0 to half the largest frame, which is 2049 entries.
constexpr int kBins = 2052;
constexpr int kOverlap = 4;
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kInvPi = 0.31830987f;
constexpr float kInvTwoPi = 0.15915494f;

struct Channel {
    float input[kMaxFft];
    float output[kMaxFft];
    // Analysis phase of each bin in the previous frame; the difference to the new phase reveals
    // the true frequency.
    float lastPhase[kBins];
    // Running output phase of each bin, carried from frame to frame so that successive frames join
    // up.
    float phaseSum[kBins];
    // Overlap-add sum; its front quarter frame is complete after each Frame call.
    float accumulator[2 * kMaxFft];
    const float* window;
    // Next write slot in input. It runs from three quarters of the frame to its end; 0 means not
    // started yet.
    int32_t position;
    int32_t fftSize;
    int32_t log2Size;
    const float* cosTable;
    // Raised by SetParameter when the pitch changes and consumed by ProcessChannel at its next
    // audible block.
    bool phaseReset;
};

// The frame work areas live in each unit: two units mixed by two systems on
// two threads must not share them.
struct WorkAreas {
    // Interleaved real and imaginary parts, hence two floats per point.
    float fft[2 * kMaxFft];
    float analysisFrequency[kMaxFft];
    float analysisMagnitude[kMaxFft];
    float synthesisFrequency[kMaxFft];
    float synthesisMagnitude[kMaxFft];
};

struct PitchShift {
    float cosTable[kTable];
    float window[kMaxFft];
    float pitch;
    int32_t fftSize;
    int32_t overlap;
    // Zero means follow the mixer's output count.
    int32_t maxChannels;
    Channel* channels;
    int32_t rate;
    int32_t channelCount;
    int32_t log2Size;
    WorkAreas work;
};

// The first half of the 1024-point Hann window.
const float* HannHalf() {
    // Entry 512 is the peak and is stored too, so that interpolation from entry 511 has a
    // right-hand neighbour.
    static const struct Table {
        float v[513];
        Table() {
            for (int i = 0; i <= 512; ++i)
                v[i] = float(0.5 - 0.5 * std::cos(2.0 * 3.14159265358979323846 * double(i) / 1024.0));
        }
    } table;
    return table.v;
}

void BuildCosTable(float* table) {
    for (int i = 0; i < kTable; ++i)
        table[i] = float(std::cos(double(float(i) * 0.0001917476f)));
}

// cos(2 pi x) from the quarter-wave table.
float Cos(const float* table, float x) {
    const float scaled = x * 32768.0f;
    // Written as a negated test so that NaN is caught along with values too large for the integer
    // conversion.
    if (!(std::fabs(scaled) < 9.2e18f))
        return 1.0f;
    int64_t k = int64_t(scaled);
    // Cosine is even, so the sign can be dropped; the mask below then removes whole turns.
    if (k < 0)
        k = -k;
    k &= 32767;
    // The top two bits select the quadrant, and the table is mirrored or negated to suit. For x =
    // 0.5, k is 16384, quadrant 2, giving -table[0] = -1.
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
float Sin(const float* table, float x) {
    return Cos(table, x - 0.25f);
}

// In-place radix-2 transform of n complex points. n must be a power of two and log2n its
// logarithm. A sign of -1 goes to the spectrum and 1 comes back; neither direction divides by n,
// so callers must scale.
void Fft(float* buffer, int32_t n, int32_t log2n, int sign, const float* table) {
    const int32_t floats = 2 * n;
    for (int32_t i = 2; i < floats - 2; i += 2) {
        // Reverses the index bits, working on float offsets. With n = 8, offset 2 (point 1)
        // becomes offset 8 (point 4).
        int32_t j = 0;
        for (int32_t bit = 2; bit < floats; bit <<= 1) {
            if (i & bit)
                ++j;
            j <<= 1;
        }
        // Swapping only when i is below j keeps a pair from being swapped back.
        if (i < j) {
            std::swap(buffer[i], buffer[j]);
            std::swap(buffer[i + 1], buffer[j + 1]);
        }
    }
    int32_t le = 2;
    for (int32_t pass = 0; pass < log2n; ++pass) {
        le <<= 1;
        const int32_t half = le >> 1;
        float ur = 1.0f, ui = 0.0f;
        // The first pass has half = 2, so half a turn; the second has 4, a quarter turn.
        const float cycles = 1.0f / float(half);  // the angle pi / (le/4) in cycles
        const float wr = Cos(table, cycles);
        const float wi = float(sign) * Sin(table, cycles);
        for (int32_t j = 0; j < half; j += 2) {
            for (int32_t i = j; i < floats; i += le) {
                float* p1 = buffer + i;
                float* p2 = p1 + half;
                const float tr = p2[0] * ur - p2[1] * ui;
                const float ti = p2[0] * ui + p2[1] * ur;
                p2[0] = p1[0] - tr;
                p2[1] = p1[1] - ti;
                p1[0] += tr;
                p1[1] += ti;
            }
            // Held in a temporary because the next line still needs the old ur.
            const float t = ur * wr - ui * wi;
            ui = ur * wi + ui * wr;
            ur = t;
        }
    }
}

// Rounds down, so it is exact for powers of two: 1024 gives 10. Values of 1 or less give 0.
int32_t Log2(int32_t n) {
    int32_t l = 0;
    while (n > 1) {
        n >>= 1;
        ++l;
    }
    return l;
}

// Wipes the signal history only; the window, table pointer and sizes stay. Position 0 makes
// ProcessChannel start again at the latency offset.
void ClearChannel(Channel* c) {
    std::memset(c->input, 0, sizeof c->input);
    std::memset(c->output, 0, sizeof c->output);
    std::memset(c->lastPhase, 0, sizeof c->lastPhase);
    std::memset(c->phaseSum, 0, sizeof c->phaseSum);
    std::memset(c->accumulator, 0, sizeof c->accumulator);
    c->position = 0;
}

SndLibResult Reset(SndLibDspState* state) {
    PitchShift* p = SndLibDspEffectState<PitchShift>(state);
    for (int32_t c = 0; p->channels && c < p->channelCount; ++c) {
        ClearChannel(&p->channels[c]);
        p->channels[c].cosTable = p->cosTable;
    }
    std::memset(&p->work, 0, sizeof p->work);
    return kSndLibOk;
}

SndLibResult Create(SndLibDspState* state) {
    PitchShift* p = SndLibDspEffectStart<PitchShift>(state);
    BuildCosTable(p->cosTable);
    p->overlap = kOverlap;
    p->pitch = 1.0f;
    p->channels = nullptr;
    return SndLibDspEffectDefaults(state);
}

void FreeChannels(PitchShift* p) {
    SndLibMemFree(p->channels, __FILE__, __LINE__);
    // Read and Reset test this pointer to tell whether there are records.
    p->channels = nullptr;
}

SndLibResult Release(SndLibDspState* state) {
    FreeChannels(SndLibDspEffectState<PitchShift>(state));
    return kSndLibOk;
}

// Takes the DSP lock at most once and leaves it on every exit.
class LazyLock {
public:
    explicit LazyLock(SndLibCriticalSection* section) : m_section(section) {}
    ~LazyLock() {
        if (m_taken)
            SndLibCriticalSectionLeave(m_section);
    }
    void Take() {
        if (!m_taken && m_section) {
            SndLibCriticalSectionEnter(m_section);
            m_taken = true;
        }
    }
    LazyLock(const LazyLock&) = delete;
    LazyLock& operator=(const LazyLock&) = delete;

private:
    SndLibCriticalSection* m_section;
    bool m_taken = false;
};

SndLibResult SetParameter(SndLibDspState* state, int index, float value) {
    PitchShift* p = SndLibDspEffectState<PitchShift>(state);
    SndLibSystem* system = state->unit->m_system;
    // Old values are taken before the switch so that the costly rebuilds below run only for what
    // really changed.
    const int32_t oldChannels = p->channelCount;
    const float oldPitch = p->pitch;
    const int32_t oldOverlap = p->overlap;
    const int32_t oldSize = p->fftSize;
    switch (index) {
    case 0:
        // A zero pitch would move every bin to bin 0, so it is read as no shift.
        p->pitch = value == 0.0f ? 1.0f : value;
        break;
    case 1:
        // The negated test also sends NaN to the largest size.
        if (!(value <= 4096.0f))
            p->fftSize = 4096;
        else {
            // Rounds up to a power of two, as Fft requires, and at least 256: 100 gives 256 and
            // 1000 gives 1024.
            int32_t n = 256;
            while (n < 4096 && float(n) < value)
                n <<= 1;
            p->fftSize = n;
        }
        break;
    case 2:
        // The requested overlap is ignored, because Frame has the hop fixed at kOverlap.
        p->overlap = kOverlap;
        break;
    case 3:
        // Values that do not fit an integer, NaN included, fall back to 0.
        p->maxChannels = std::fabs(value) < 2.0e9f ? int32_t(value) : 0;
        break;
    default:
        break;
    }
    LazyLock lock(system ? system->m_dspLock : nullptr);
    const bool shape = p->fftSize != oldSize || p->overlap != oldOverlap;
    if (shape)
        lock.Take();
    if (!system)
        return kSndLibErrUninitialised;
    int32_t rate = 0, outputs = 0;
    if (SndLibResult r = system->GetSoftwareFormat(&rate, nullptr, &outputs, nullptr, nullptr, nullptr))
        return r;
    p->rate = rate;
    int32_t count = outputs;
    if (p->maxChannels != 0)
        count = p->maxChannels;
    if (count != oldChannels)
        lock.Take();
    if (shape) {
        if (!p->channels)
            return kSndLibErrInvalidHandle;
        const float* hann = HannHalf();
        const int32_t n = p->fftSize;
        // Frame applies the window twice, before and after the transforms, so the square root here
        // divides the result by n in total. For n = 1024 and overlap 4 the scale is 32.
        const float scale = std::sqrt(float(n) * float(p->overlap) * 0.25f);
        for (int32_t i = 0; i < n; ++i) {
            // Maps i onto the 1024-point curve and folds the second half back: with n = 4096, i =
            // 3072 gives 768, folded to 256.
            float u = float(i) * 1024.0f / float(n);
            if (u > 512.0f)
                u = 1024.0f - u;
            const int32_t k = int32_t(u);
            const float frac = u - float(k);
            const float v = k >= 512 ? hann[512] : hann[k] + (hann[k + 1] - hann[k]) * frac;
            p->window[i] = v / scale;
        }
        for (int32_t c = 0; c < p->channelCount; ++c)
            p->channels[c].window = p->window;
        // History gathered for another frame size does not line up with the new one.
        Reset(state);
    }
    if (count != oldChannels || !p->channels) {
        FreeChannels(p);
        // Cleared before the checks that may fail, so an early return leaves a count that matches
        // the missing records.
        p->channelCount = 0;
        // A channel count outside the mixer's range is refused like a
        // failed allocation: the unit then passes its input through.
        if (count <= 0 || count > 32)
            return kSndLibErrMemory;
        const uint64_t bytes = uint64_t(count) * sizeof(Channel);
        // Zeroed memory stands in for ClearChannel: position 0, no phase history, no pending
        // reset.
        p->channels = static_cast<Channel*>(SndLibMemAllocZero(size_t(bytes), __FILE__, __LINE__));
        if (!p->channels)
            return kSndLibErrMemory;
        p->channelCount = count;
        for (int32_t c = 0; c < count; ++c) {
            p->channels[c].window = p->window;
            p->channels[c].cosTable = p->cosTable;
        }
    }
    if (p->pitch != oldPitch)
        for (int32_t c = 0; c < p->channelCount; ++c)
            p->channels[c].phaseReset = true;
    p->log2Size = Log2(p->fftSize);
    return kSndLibOk;
}

SndLibResult GetParameter(SndLibDspState* state, int index, float* value, char* text) {
    const PitchShift* p = SndLibDspEffectState<PitchShift>(state);
    float v = 0.0f;
    // All 32 bytes are copied out below, so the caller's text buffer must be at least that long.
    char shown[32] = {};
    switch (index) {
    case 0:
        v = p->pitch;
        SndLibDspFormat(shown, "%.02f", v);
        break;
    case 1:
    case 2:
    case 3: {
        const int32_t i = index == 1 ? p->fftSize : index == 2 ? p->overlap : p->maxChannels;
        v = float(i);
        std::snprintf(shown, sizeof shown, "%d", i);
        break;
    }
    default:
        return kSndLibOk;
    }
    if (value)
        *value = v;
    if (text)
        std::memcpy(text, shown, sizeof shown);
    return kSndLibOk;
}

// Processes one full frame of input, leaves a quarter frame of finished samples in output and
// slides the history along. The caller must have filled input up to fftSize.
void Frame(PitchShift* p, Channel* c) {
    WorkAreas& w = p->work;
    const int32_t n = c->fftSize;
    const int32_t half = n / 2;
    const int32_t step = n / kOverlap;
    const int32_t latency = n - step;
    const float fs = float(p->rate);
    const float perBin = fs / float(n);
    // Phase that bin 1 gains over one hop, a quarter turn with four overlaps; bin k gains k times
    // as much.
    const float expected = kTwoPi * float(step) / float(n);
    const float pitch = p->pitch;
    for (int32_t k = 0; k < n; ++k) {
        w.fft[2 * k] = c->input[k] * c->window[k];
        w.fft[2 * k + 1] = 0.0f;
    }
    Fft(w.fft, n, c->log2Size, -1, c->cosTable);
    for (int32_t k = 0; k <= half; ++k) {
        const float re = w.fft[2 * k], im = w.fft[2 * k + 1];
        const float magnitude = 2.0f * std::sqrt(re * re + im * im);
        float phase;
        if (im == 0.0f)
            phase = 0.0f;
        else if (re == 0.0f)
            phase = im > 0.0f ? kPi * 0.5f : -kPi * 0.5f;
        else
            phase = std::atan2(im, re);
        float d = phase - c->lastPhase[k];
        c->lastPhase[k] = phase;
        d -= float(k) * expected;
        const float qf = d * kInvPi;
        // Rounds to an even number of half turns, which brings the deviation into the range of -pi
        // to pi. For d = 4, q goes from 1 to 2 and d becomes about -2.28.
        int64_t q = std::fabs(qf) < 9.2e18f ? int64_t(qf) : 0;
        if (q & 1)
            q += q > 0 ? 1 : -1;
        d -= float(q) * kPi;
        // Converts the deviation into hertz. At 48000 and n = 1024 a bin is 46.875 Hz wide, and a
        // deviation of pi / 2 adds exactly one bin.
        w.analysisFrequency[k] = float(k) * perBin + (float(kOverlap) * perBin * kInvTwoPi) * d;
        w.analysisMagnitude[k] = magnitude;
    }
    std::fill_n(w.synthesisFrequency, n, 0.0f);
    std::fill_n(w.synthesisMagnitude, n, 0.0f);
    for (int32_t k = 0; k <= half; ++k) {
        // Rounds to the nearest bin: pitch 2 moves bin 10 to 20. Bins landing above half the frame
        // are dropped.
        const int32_t j = int32_t(float(k) * pitch + 0.5f);
        if (j >= 0 && j <= half) {
            // When a lower pitch folds several bins onto one, their magnitudes add up but the last
            // frequency wins.
            w.synthesisFrequency[j] = w.analysisFrequency[k] * pitch;
            w.synthesisMagnitude[j] += w.analysisMagnitude[k];
        }
    }
    for (int32_t k = 0; k <= half; ++k) {
        float sum = c->phaseSum[k];
        // The analysis in reverse: the offset from the bin centre becomes extra phase on top of
        // the normal advance per hop.
        sum += (kTwoPi / float(kOverlap)) * (w.synthesisFrequency[k] / perBin - float(k)) + float(k) * expected;
        // Dropping whole turns keeps the sum small, so float precision does not fade as frames go
        // by.
        if (sum > kPi || sum < -kPi) {
            const float turns = sum * kInvTwoPi;
            if (std::fabs(turns) < 9.2e18f)
                sum -= float(int64_t(turns)) * kTwoPi;
        }
        c->phaseSum[k] = sum;
        const float cycles = sum * kInvTwoPi;
        w.fft[2 * k] = w.synthesisMagnitude[k] * Cos(c->cosTable, cycles);
        w.fft[2 * k + 1] = w.synthesisMagnitude[k] * Sin(c->cosTable, cycles);
    }
    // Negative frequencies are left empty; only the real part of the inverse is used, and the
    // doubled magnitude above makes up for them.
    for (int32_t k = n + 2; k < 2 * n; ++k)
        w.fft[k] = 0.0f;
    Fft(w.fft, n, c->log2Size, 1, c->cosTable);
    for (int32_t k = 0; k < n; ++k)
        c->accumulator[k] += c->window[k] * w.fft[2 * k];
    // These samples have received their share from every frame that overlaps them and can be
    // played.
    for (int32_t k = 0; k < step; ++k)
        c->output[k] = c->accumulator[k];
    std::memmove(c->accumulator, c->accumulator + step, size_t(latency) * sizeof(float));
    std::memset(c->accumulator + latency, 0, size_t(n - latency) * sizeof(float));
    // Keeps the newest three quarters, so the next frame needs only one hop of fresh input.
    std::memmove(c->input, c->input + step, size_t(latency) * sizeof(float));
}

void ProcessChannel(PitchShift* p, Channel* c, const float* in, float* out, uint32_t length, uint32_t stride) {
    float total = 0.0f;
    for (uint32_t i = 0; i < length; ++i)
        total += std::fabs(in[uint64_t(i) * stride]);
    // A nearly silent block, or one whose sum is NaN, outputs zeros and does not touch the record.
    if (!(total >= 0.001f)) {
        for (uint32_t i = 0; i < length; ++i)
            out[uint64_t(i) * stride] = 0.0f;
        return;
    }
    const int32_t n = c->fftSize;
    const int32_t step = n / kOverlap;
    const int32_t latency = n - step;
    if (c->position == 0)
        c->position = latency;
    if (c->phaseReset) {
        std::memset(c->lastPhase, 0, sizeof c->lastPhase);
        std::memset(c->phaseSum, 0, sizeof c->phaseSum);
        c->phaseReset = false;
    }
    for (uint32_t i = 0; i < length; ++i) {
        c->input[c->position] = in[uint64_t(i) * stride];
        // Plays the previous frame's result while the next one fills. The index runs from 0 to
        // step - 1, and the input was read first, so in and out may be the same buffer.
        out[uint64_t(i) * stride] = c->output[c->position - latency];
        // With n = 1024 this happens every 256 samples.
        if (++c->position >= n) {
            c->position = latency;
            Frame(p, c);
        }
    }
}

SndLibResult Read(SndLibDspState* state, float* in, float* out, uint32_t length, int channels, int outChannels) {
    if (!in)
        return kSndLibOk;
    PitchShift* p = SndLibDspEffectState<PitchShift>(state);
    const uint16_t mask = state->speakerMask;
    // Without usable records for every channel, an active speaker or a valid frame size, the
    // signal passes through unchanged.
    if (p->channelCount < channels || !p->channels || !SndLibDspAnyActive(mask, channels) || p->fftSize < 256) {
        SndLibDspCopySamples(in, out, uint64_t(length) * uint32_t(outChannels > 0 ? outChannels : 0));
        return kSndLibOk;
    }
    const uint32_t stride = uint32_t(channels);
    for (int c = 0; c < channels; ++c) {
        if (!SndLibDspActive(mask, c)) {
            for (uint32_t i = 0; i < length; ++i)
                out[uint64_t(i) * stride + uint32_t(c)] = in[uint64_t(i) * stride + uint32_t(c)];
            continue;
        }
        Channel* record = &p->channels[c];
        // Sizes are copied per block so that a record follows the unit's current settings.
        record->fftSize = p->fftSize;
        record->log2Size = p->log2Size;
        ProcessChannel(p, record, in + c, out + c, length, stride);
    }
    return kSndLibOk;
}

}  // namespace

// Gives the transform to callers without a unit, using a table of its own that is built once, on
// the first call.
void SndLibDspPitchShiftFft(float* buffer, int32_t n, int sign) {
    static float table[kTable];
    static const bool built = (BuildCosTable(table), true);
    (void)built;
    Fft(buffer, n, Log2(n), sign, table);
}

SndLibDspDescription* SndLibDspPitchShiftDescription() {
    static SndLibDspDescription d;
    SndLibDspEffectDescribe(&d, kSndLibDspTypePitchShifter, 0, sizeof(PitchShift));
    d.create = Create;
    d.release = Release;
    d.reset = Reset;
    d.read = Read;
    d.setParameter = SetParameter;
    d.getParameter = GetParameter;
    return &d;
}
