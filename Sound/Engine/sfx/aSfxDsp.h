#pragma once
// The signal engine of the SFX reverb unit: the block's mono sum through a
// high-cut filter and an optional LF shelf into a main delay line; early
// reflections from one tap of it, diffused and spread over eight taps; a late
// tail from an eight-line feedback network. Every setting that changes
// between blocks is ramped across the next block, every delay crossfaded.
#include <cstdint>

#include "Sound/Engine/src/SndLibResult.h"

constexpr SndLibResult kSfxErrAllPassAlloc = 4500;
constexpr SndLibResult kSfxErrMainLineAlloc = 4501;
constexpr SndLibResult kSfxErrTapLineAlloc = 4502;
constexpr SndLibResult kSfxErrLateLineAlloc = 4503;

// Written by the unit between blocks; used ramped across the next block.
struct aSfxRamp {
    float value = 0.0f;
    bool ramp = false;
    float inUse = 0.0f;
    float start = 0.0f;
    float previous = 0.0f;

    void Set(float v) { value = inUse = start = previous = v; }
    void BeginBlock() {
        inUse = value;
        ramp = value != previous;
        if (ramp) {
            start = previous;
            previous = inUse;
        }
    }
    float At(uint32_t j, uint32_t n, float invN) const {
        return ramp ? (float(j) * inUse + float(n - j) * start) * invN : inUse;
    }
};

// Positions move downwards; a read position at write + d - 1 reads what was
// written d - 1 samples before the current one.
struct aSfxLine {
    float* buffer = nullptr;
    uint32_t length = 0;
    uint32_t mask = 0;
    uint32_t write = 0;
};

struct aSfxDamping {
    float value = 0.0f, inUse = 0.0f, complement = 0.0f, start = 0.0f, previous = 0.0f;
};

struct aSfxDecay {
    float value = 0.0f, inUse = 0.0f, previous = 0.0f, start = 0.0f;
};

struct aSfxLateLine : aSfxLine {
    float seconds = 0.0f;
    uint32_t feedbackDelay = 0, previousFeedbackDelay = 0;
    uint32_t outputTap = 0;
    uint32_t feedbackRead = 0, previousFeedbackRead = 0, outputRead = 0;
    bool changed = false;
};

struct aSfxTap {
    float seconds = 0.0f;
    uint32_t delay = 0, previousDelay = 0;
    uint32_t read = 0, previousRead = 0;
    bool changed = false;
};

struct aSfxAllPass : aSfxLine {
    float seconds = 0.0f;
    uint32_t delay = 0;
    uint32_t read = 0;
};

constexpr int kSfxLateLines = 8;
constexpr int kSfxMainTaps = 9;
constexpr int kSfxEarlyTaps = 7;

// 2^(trunc(log x / log 2) + 1), the quotient in single precision.
uint32_t aSfxPow2Above(uint32_t x);

struct aSfxShelf {
    float b0, b1, b2, a1, a2;  // a1, a2 negated
};
aSfxShelf aSfxLfShelf(float dB, float frequency, float sampleRate);

class aSfxDsp {
public:
    aSfxDsp() = default;
    ~aSfxDsp() { Release(); }
    aSfxDsp(const aSfxDsp&) = delete;
    aSfxDsp& operator=(const aSfxDsp&) = delete;

    // Allocates for the longest settings; later settings only move read
    // positions. On failure what was allocated stays for Release.
    SndLibResult Init(int sampleRate);
    void Release();
    SndLibResult SizeInputBuffer(uint32_t frames);
    void Clear();
    void SetLateDelays(float seconds, float spacing, float ratio, float sampleRate);
    void SetLineLengths(float base, float ratio, float tapBase, float tapRatio, float sampleRate);
    void SetShelf(const aSfxShelf& shelf, float dB);
    // `input` and `output` interleave `channels` channels. A block longer
    // than the sized input buffer ends the process.
    void Process(const float* input, float* output, int channels, uint32_t frames, float sampleRate, float dryGain,
                 uint32_t channelMask);

    float* m_input = nullptr;
    uint32_t m_inputLength = 0;
    aSfxRamp m_inputCoefficient;
    float m_s1 = 0.0f, m_s2 = 0.0f;
    float m_b0 = 1.0f, m_b1 = 0.0f, m_b2 = 0.0f, m_a1 = 0.0f, m_a2 = 0.0f;
    float m_lfLevel = 0.0f;
    float m_z1 = 0.0f, m_z2 = 0.0f;
    aSfxDamping m_damping[kSfxLateLines];
    bool m_dampingRamp[kSfxLateLines] = {};
    aSfxDecay m_decay[kSfxLateLines];
    aSfxRamp m_diffusion;
    aSfxRamp m_reflectionsGain;
    aSfxRamp m_reverbGain;
    aSfxRamp m_normalisation;
    float m_allPassCoefficient = 0.63f;
    int32_t m_lateLineCount = 8;
    aSfxLateLine m_late[kSfxLateLines];
    alignas(16) float m_lineState[kSfxLateLines] = {};
    alignas(16) float m_scratch[24] = {};
    aSfxLine m_main;
    aSfxTap m_tap[kSfxMainTaps];
    aSfxLine m_early;
    float m_earlySeconds[kSfxEarlyTaps] = {};
    uint32_t m_earlyDelay[kSfxEarlyTaps] = {};
    uint32_t m_earlyRead[kSfxEarlyTaps] = {};
    aSfxAllPass m_allPass[2];
};
