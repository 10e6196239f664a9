/*
 * Runs a feedback network of eight delay lines on a mono sum of the input, giving early
 * reflections and a late tail. Init sets default delays and allocates power-of-two ring buffers,
 * SizeInputBuffer provides the mono buffer, and the delay setters only store targets. Process
 * compares the targets with the previous block's values and fades tap delays, decay and damping
 * across the block. Write positions move downwards, so a delay is an offset added to the write
 * index.
 */
#include "Sound/Engine/sfx/aSfxDsp.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Sound/Engine/src/SndLibMemory.h"

namespace {

// Too small to change an ordinary sample, but with silent input it helps keep the recursive
// filters and delay loops out of denormal floats, which are slow on many processors.
constexpr float kDcGuard = 1e-15f;
constexpr float kReflectionsDelay = 0.04f;
constexpr float kLateDelay = 0.06f;
constexpr float kLateTapSpacing = 0.0187f;
constexpr float kLateTapRatio = 1.29f;
constexpr float kEarlyTapBase = 0.005f;
constexpr float kEarlyTapRatio = 1.59f;
constexpr float kAllPassSeconds[2] = {0.0059f, 0.0077f};
constexpr float kLineBase = 0.061f;
constexpr float kLineRatio = 1.32f;
constexpr float kOutputTapBase = 0.0015f;
constexpr float kOutputTapRatio = 1.47f;
constexpr float kLongestReflections = 0.4f;
// Far beyond any output's rate: a larger line is taken as a failed allocation.
constexpr uint32_t kLongestLine = 1u << 26;

// Negative, NaN and too large values are caught because converting them to uint32_t is undefined;
// NaN fails the comparison and gives 0. 4294967040 is the largest float below 2^32.
uint32_t Trunc(float v) {
    if (!(v > 0.0f))
        return 0;
    if (v >= 4294967040.0f)
        return 0xFFFFFF00u;
    return uint32_t(v);
}

bool AllocLine(aSfxLine& line, uint32_t needed) {
    const uint32_t length = aSfxPow2Above(needed);
    if (!length || length > kLongestLine)
        return false;
    line.buffer = static_cast<float*>(SndLibMemAllocZero(uint64_t(length) * sizeof(float), __FILE__, __LINE__));
    if (!line.buffer)
        return false;
    line.length = length;
    line.mask = length - 1;
    line.write = 0;
    return true;
}

void FreeLine(aSfxLine& line) {
    SndLibMemFree(line.buffer, __FILE__, __LINE__);
    line.buffer = nullptr;
    line.length = line.mask = 0;
}

void ZeroLine(aSfxLine& line) {
    if (line.buffer)
        std::memset(line.buffer, 0, size_t(line.length) * sizeof(float));
}

// Sums in channel order, so the unrolled forms equal the general loop.
template <int C>
void MonoSumFixed(const float* out, float* sum, uint32_t frames) {
    uint32_t f = 0;
    for (; f + 4 <= frames; f += 4) {
        for (uint32_t k = 0; k < 4; ++k) {
            const float* p = out + size_t(f + k) * C;
            float s = p[0];
            for (int ch = 1; ch < C; ++ch)
                s += p[ch];
            sum[f + k] = s;
        }
    }
    for (; f < frames; ++f) {
        const float* p = out + size_t(f) * C;
        float s = p[0];
        for (int ch = 1; ch < C; ++ch)
            s += p[ch];
        sum[f] = s;
    }
}

}  // namespace

// Goes through the logarithm: 1000 gives 9.97, so 10 bits and 1024. The power of two lets
// positions wrap with a mask. Returns 0 for 0 and for results beyond 32 bits, which AllocLine
// takes as failure.
uint32_t aSfxPow2Above(uint32_t x) {
    if (!x)
        return 0;
    const float q = std::log(float(x)) / std::log(2.0f);
    const int bits = int(q) + 1;
    return bits < 32 ? 1u << bits : 0;
}

// Second-order low shelf. A is the square root of the linear gain, as the constant is ln(10) / 40.
// The gain at zero frequency comes out as (K / Q)^2 = A^2 and at half the sample rate as 1: for
// -20 dB, A is 0.316 and the low gain 0.1. The signs of a1 and a2 are such that Process adds them.
aSfxShelf aSfxLfShelf(float dB, float frequency, float sampleRate) {
    const float A = std::exp(dB * 0.057564627f);
    const float K = std::tan(3.1415927f * frequency / sampleRate);
    const float Q = K / A;
    const float g = 1.0f / (Q * (Q + 1.4142135f) + 1.0f);
    aSfxShelf s;
    s.b0 = g * (K * (K + 1.4142135f) + 1.0f);
    s.b1 = 2.0f * g * (K * K - 1.0f);
    s.b2 = g * (K * (K - 1.4142135f) + 1.0f);
    s.a1 = -2.0f * g * (Q * Q - 1.0f);
    s.a2 = -g * (Q * (Q - 1.4142135f) + 1.0f);
    return s;
}

// The coefficients apply from the next sample processed, without a fade. The level is kept because
// Process skips the filter when it is 0.
void aSfxDsp::SetShelf(const aSfxShelf& shelf, float dB) {
    m_b0 = shelf.b0, m_b1 = shelf.b1, m_b2 = shelf.b2, m_a1 = shelf.a1, m_a2 = shelf.a2;
    m_lfLevel = dB;
}

SndLibResult aSfxDsp::Init(int sampleRate) {
    const float fs = float(sampleRate);
    for (aSfxLateLine& l : m_late)
        l.write = 0;
    m_main.write = m_early.write = 0;
    for (aSfxAllPass& a : m_allPass)
        a.write = 0;
    m_tap[0].seconds = kReflectionsDelay;
    m_tap[0].delay = Trunc(kReflectionsDelay * fs);
    SetLateDelays(kLateDelay, kLateTapSpacing, kLateTapRatio, fs);
    for (aSfxTap& t : m_tap)
        t.previousDelay = t.delay;
    for (aSfxLateLine& l : m_late)
        l.mask = 0;
    for (int k = 0; k < kSfxEarlyTaps; ++k) {
        m_earlySeconds[k] = kEarlyTapBase * std::pow(kEarlyTapRatio, float(k));
        m_earlyDelay[k] = Trunc(fs * m_earlySeconds[k]);
        // Process does not recompute this position but steps it together with the write index, so
        // its starting distance from write position 0 fixes the delay. The all-pass lines below
        // work the same way.
        m_earlyRead[k] = m_earlyDelay[k] - 1;
    }
    for (int a = 0; a < 2; ++a) {
        m_allPass[a].seconds = kAllPassSeconds[a];
        m_allPass[a].delay = Trunc(fs * kAllPassSeconds[a]);
        m_allPass[a].read = m_allPass[a].delay - 1;
    }
    SetLineLengths(kLineBase, kLineRatio, kOutputTapBase, kOutputTapRatio, fs);
    for (int i = 0; i < kSfxLateLines; ++i) {
        m_late[i].previousFeedbackDelay = m_late[i].feedbackDelay;
        m_late[i].changed = false;
        m_dampingRamp[i] = false;
    }
    // A second init may come with another rate.
    Release();
    // One frame is added because SetLineLengths rounds to nearest: at 48000 Hz the second line is
    // 3864.96 frames, truncated to 3864 but used as 3865. On failure the lines already allocated
    // stay until Release or another Init frees them.
    for (aSfxLateLine& l : m_late)
        if (!AllocLine(l, Trunc(fs * l.seconds) + 1))
            return kSfxErrLateLineAlloc;
    // This is the last late tap at its furthest: 0.4 + 0.0187 * 1.29^6 is about 0.486 s, which at
    // 48000 Hz needs 23337 frames and gets 32768.
    const float longestTap = kLongestReflections + kLateTapSpacing * std::pow(kLateTapRatio, 6.0f);
    if (!AllocLine(m_main, Trunc(fs * longestTap) + 1))
        return kSfxErrMainLineAlloc;
    for (aSfxAllPass& a : m_allPass)
        if (!AllocLine(a, Trunc(fs * a.seconds) + 1))
            return kSfxErrAllPassAlloc;
    if (!AllocLine(m_early, Trunc(fs * m_earlySeconds[kSfxEarlyTaps - 1]) + 1))
        return kSfxErrTapLineAlloc;
    m_inputCoefficient.Set(0.98f);
    for (int i = 0; i < kSfxLateLines; ++i) {
        m_damping[i] = {0.4f, 0.4f, 1.0f - 0.4f, 0.4f, 0.4f};
        m_decay[i] = {0.32f, 0.32f, 0.32f, 0.32f};
    }
    m_diffusion.Set(1.0f);
    m_reflectionsGain.Set(0.0f);
    m_reverbGain.Set(0.0f);
    m_normalisation.Set(1.0f);
    m_normalisation.value = 0.25f;
    m_allPassCoefficient = 0.63f;
    SetShelf({1.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 0.0f);
    Clear();
    return kSndLibOk;
}

void aSfxDsp::Release() {
    SndLibMemFree(m_input, __FILE__, __LINE__);
    m_input = nullptr;
    m_inputLength = 0;
    for (aSfxLateLine& l : m_late)
        FreeLine(l);
    FreeLine(m_main);
    for (aSfxAllPass& a : m_allPass)
        FreeLine(a);
    FreeLine(m_early);
}

// Frees before allocating, so a failure leaves no buffer and a length of 0, and Process would
// abort on any non-empty block. An unchanged length keeps the buffer and its contents.
SndLibResult aSfxDsp::SizeInputBuffer(uint32_t frames) {
    if (frames == m_inputLength)
        return kSndLibOk;
    SndLibMemFree(m_input, __FILE__, __LINE__);
    m_input = nullptr;
    m_inputLength = 0;
    if (!frames)
        return kSndLibOk;
    m_input = static_cast<float*>(SndLibMemAlloc(uint64_t(frames) * sizeof(float), __FILE__, __LINE__));
    if (!m_input)
        return kSndLibErrMemory;
    m_inputLength = frames;
    return kSndLibOk;
}

// Wipes stored audio and filter memory but leaves positions, delays and gain targets, so
// processing continues with the same settings.
void aSfxDsp::Clear() {
    if (m_input)
        std::memset(m_input, 0, size_t(m_inputLength) * sizeof(float));
    for (aSfxLateLine& l : m_late)
        ZeroLine(l);
    ZeroLine(m_main);
    ZeroLine(m_early);
    for (aSfxAllPass& a : m_allPass)
        ZeroLine(a);
    std::memset(m_lineState, 0, sizeof m_lineState);
    std::memset(m_scratch, 0, sizeof m_scratch);
    m_s1 = m_s2 = m_z1 = m_z2 = 0.0f;
}

void aSfxDsp::SetLateDelays(float seconds, float spacing, float ratio, float sampleRate) {
    m_tap[1].seconds = seconds;
    m_tap[1].delay = Trunc(seconds * sampleRate);
    if (m_tap[1].delay < 1)
        m_tap[1].delay = 1;
    for (int k = 0; k < 7; ++k) {
        m_tap[k + 2].seconds = seconds + spacing * std::pow(ratio, float(k));
        m_tap[k + 2].delay = Trunc(sampleRate * m_tap[k + 2].seconds);
    }
}

// With base 0.061 and ratio 1.32 the lines run from 0.061 to 0.426 s. Init allocates for these, so
// later calls must not ask for longer ones: the mask would wrap the read position and shorten the
// delay. Decay gains depend on seconds and are left to the caller.
void aSfxDsp::SetLineLengths(float base, float ratio, float tapBase, float tapRatio, float sampleRate) {
    for (int i = 0; i < kSfxLateLines; ++i) {
        aSfxLateLine& l = m_late[i];
        l.seconds = base * std::pow(ratio, float(i));
        l.feedbackDelay = Trunc(sampleRate * l.seconds + 0.5f);
        l.outputTap = Trunc(tapBase * sampleRate * std::pow(tapRatio, float(i)) + 0.5f);
        l.feedbackRead = (l.write + l.feedbackDelay - 1) & l.mask;
        l.outputRead = (l.write + l.outputTap - 1) & l.mask;
    }
}

void aSfxDsp::Process(const float* input, float* output, int channels, uint32_t frames, float /*sampleRate*/,
                      float dryGain, uint32_t channelMask) {
    if (channels <= 0 || !frames)
        return;
    if (frames > m_inputLength) {
        std::fprintf(stderr, "aSfxDsp: a block of %u frames, the input buffer holds %u\n", frames, m_inputLength);
        std::abort();
    }
    const uint32_t C = uint32_t(channels);
    const uint32_t n = frames;
    // The output serves as scratch for the guarded copy, and the final loop overwrites it.
    // Alternating the sign makes the offset average out.
    for (uint32_t f = 0; f < n; ++f) {
        const float guard = (f & 1) ? -kDcGuard : kDcGuard;
        for (uint32_t ch = 0; ch < C; ++ch)
            output[size_t(f) * C + ch] = input[size_t(f) * C + ch] + guard;
    }
    if (C == 6) {
        MonoSumFixed<6>(output, m_input, n);
    } else if (C == 8) {
        MonoSumFixed<8>(output, m_input, n);
    } else {
        for (uint32_t f = 0; f < n; ++f) {
            const float* p = output + size_t(f) * C;
            float s = p[0];
            for (uint32_t ch = 1; ch < C; ++ch)
                s += p[ch];
            m_input[f] = s;
        }
    }

    for (aSfxTap& t : m_tap) {
        // The sample loop steps write and read down before using them, so a delay of 1 reads the
        // sample just written.
        t.read = (m_main.write + t.delay - 1) & m_main.mask;
        t.changed = t.delay != t.previousDelay;
        // The old position runs alongside for this block only; storing the new delay now lets the
        // next block start without a fade.
        if (t.changed) {
            t.previousRead = (m_main.write + t.previousDelay - 1) & m_main.mask;
            t.previousDelay = t.delay;
        }
    }
    for (int i = 0; i < kSfxLateLines; ++i) {
        aSfxLateLine& l = m_late[i];
        l.feedbackRead = (l.write + l.feedbackDelay - 1) & l.mask;
        l.outputRead = (l.write + l.outputTap - 1) & l.mask;
        l.changed = l.feedbackDelay != l.previousFeedbackDelay;
        if (l.changed) {
            l.previousFeedbackRead = (l.write + l.previousFeedbackDelay - 1) & l.mask;
            l.previousFeedbackDelay = l.feedbackDelay;
        }
        aSfxDecay& d = m_decay[i];
        d.inUse = d.value;
        // A new decay gain reuses the delay fade. If the delay itself is unchanged, both read
        // positions coincide and only the gain moves from start to inUse.
        if (d.inUse != d.previous) {
            if (!l.changed)
                l.previousFeedbackRead = (l.write + l.previousFeedbackDelay - 1) & l.mask;
            l.changed = true;
            d.start = d.previous;
            d.previous = d.inUse;
        } else {
            d.start = d.inUse;
        }
        aSfxDamping& dm = m_damping[i];
        dm.inUse = dm.value;
        dm.complement = 1.0f - dm.inUse;
        m_dampingRamp[i] = dm.value != dm.previous;
        if (m_dampingRamp[i]) {
            dm.start = dm.previous;
            dm.previous = dm.inUse;
        }
    }
    m_inputCoefficient.BeginBlock();
    m_diffusion.BeginBlock();
    m_normalisation.BeginBlock();
    m_reverbGain.BeginBlock();
    m_reflectionsGain.BeginBlock();

    const float invN = 1.0f / float(n);
    const uint32_t perChannel = 8 / C;
    const float ap = m_allPassCoefficient;
    float* const main = m_main.buffer;
    const uint32_t mainMask = m_main.mask;
    float E[8];
    for (uint32_t j = 0; j < n; ++j) {
        // Fade weights for the new and old values, scaled by invN: with n = 4 and j = 1 the new
        // one counts a quarter. The first sample is wholly old.
        const float fj = float(j), fr = float(n - j);
        const float a = m_inputCoefficient.At(j, n, invN);
        const float c = m_diffusion.At(j, n, invN);
        const float N = m_normalisation.At(j, n, invN);
        m_s1 = (1.0f - a) * m_s1 + a * m_input[j];
        m_s2 = (1.0f - a) * m_s2 + a * m_s1;
        float v = m_s2;
        if (m_lfLevel != 0.0f) {
            const float u = m_b0 * v + m_z1;
            m_z1 = m_a1 * u + m_b1 * v + m_z2;
            m_z2 = m_b2 * v + m_a2 * u;
            v = u;
        }
        m_main.write = (m_main.write - 1) & mainMask;
        main[m_main.write] = v;

        aSfxTap& t0 = m_tap[0];
        t0.read = (t0.read - 1) & mainMask;
        const float rg = m_reflectionsGain.At(j, n, invN);
        float r = rg * main[t0.read];
        if (t0.changed) {
            t0.previousRead = (t0.previousRead - 1) & mainMask;
            r = (fj * r + rg * main[t0.previousRead] * fr) * invN;
        }
        for (aSfxAllPass& p : m_allPass) {
            p.write = (p.write - 1) & p.mask;
            p.read = (p.read - 1) & p.mask;
            // Schroeder all-pass: it passes all frequencies at equal level but spreads each
            // reflection out in time.
            const float t = p.buffer[p.read] - r * ap;
            p.buffer[p.write] = t * ap + r;
            r = t;
        }
        m_early.write = (m_early.write - 1) & m_early.mask;
        m_early.buffer[m_early.write] = r;
        E[0] = r;
        for (int k = 0; k < kSfxEarlyTaps; ++k) {
            m_earlyRead[k] = (m_earlyRead[k] - 1) & m_early.mask;
            E[k + 1] = m_early.buffer[m_earlyRead[k]];
        }

        const float G = m_reverbGain.At(j, n, invN);
        for (int i = 0; i < kSfxLateLines; ++i) {
            aSfxTap& t = m_tap[i + 1];
            t.read = (t.read - 1) & mainMask;
            float u = main[t.read];
            if (t.changed) {
                t.previousRead = (t.previousRead - 1) & mainMask;
                u = (fj * u + main[t.previousRead] * fr) * invN;
            }
            aSfxLateLine& l = m_late[i];
            const aSfxDecay& d = m_decay[i];
            l.feedbackRead = (l.feedbackRead - 1) & l.mask;
            float f = l.buffer[l.feedbackRead] * d.inUse;
            if (l.changed) {
                l.previousFeedbackRead = (l.previousFeedbackRead - 1) & l.mask;
                f = (l.buffer[l.previousFeedbackRead] * d.start * fr + l.buffer[l.feedbackRead] * d.inUse * fj) * invN;
            }
            // N scales feedback and new input alike, because both go through the mixing stages
            // below.
            const float w = N * (f + G * u);
            const aSfxDamping& dm = m_damping[i];
            if (m_dampingRamp[i]) {
                const float dd = (fj * dm.inUse + fr * dm.start) * invN;
                m_lineState[i] = dd * w + (1.0f - dd) * m_lineState[i];
            } else {
                m_lineState[i] = dm.inUse * w + dm.complement * m_lineState[i];
            }
            l.write = (l.write - 1) & l.mask;
        }

        float* s = m_scratch;
        for (int i = 0; i < 8; ++i)
            s[i] = m_lineState[i];
        // The three stages pair lines whose numbers differ in one bit, so with c above 0 each
        // result holds part of all eight inputs. A pair (1, 0) with c = 1 becomes (1, -1), twice
        // the energy, which N has made up for in advance.
        static constexpr int kPairs[3][4][2] = {{{0, 1}, {2, 3}, {4, 5}, {6, 7}},
                                                {{0, 2}, {1, 3}, {4, 6}, {5, 7}},
                                                {{0, 4}, {1, 5}, {2, 6}, {3, 7}}};
        for (const auto& stage : kPairs) {
            for (const auto& pq : stage) {
                const float p = s[pq[0]], q = s[pq[1]];
                s[pq[0]] = p + c * q;
                s[pq[1]] = q - c * p;
            }
        }
        // Each line is fed from its neighbour, 0 from 1 and 7 from 0, so the lines stay linked
        // even when c is 0 and nothing is mixed.
        for (int i = 0; i < kSfxLateLines; ++i)
            m_late[i].buffer[m_late[i].write] = s[(i + 1) & 7];

        const float* in = input + size_t(j) * C;
        float* out = output + size_t(j) * C;
        for (uint32_t ch = 0; ch < C; ++ch) {
            // Channels outside the mask get the plain input at full level, whatever dryGain is.
            // The test for 32 keeps the shift defined.
            if (ch >= 32 || !(channelMask & (1u << ch))) {
                out[ch] = in[ch];
                continue;
            }
            float late = 0.0f, early = 0.0f;
            for (uint32_t k = 0; k < perChannel; ++k) {
                aSfxLateLine& l = m_late[ch + k * C];
                l.outputRead = (l.outputRead - 1) & l.mask;
                late += l.buffer[l.outputRead];
            }
            for (uint32_t k = 0; k < perChannel; ++k)
                early += E[ch + k * C];
            out[ch] = dryGain == 0.0f ? early + late : dryGain * in[ch] + early + late;
        }
    }
}
