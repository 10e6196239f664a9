#pragma once
// Spectrum of a window of a unit's history: windowed, transformed with a
// radix-2 FFT whose twiddles come from one quarter-wave table, scaled to
// values between 0 and 1. One static workspace serves every request.
#include <cstdint>

#include "Sound/Engine/src/SndLibResult.h"

constexpr uint32_t kSndLibFftMaxPoints = 16384;
constexpr uint32_t kSndLibFftTable = 8192;

enum : int {
    kSndLibWindowRect = 0,
    kSndLibWindowTriangle = 1,
    kSndLibWindowHamming = 2,
    kSndLibWindowHann = 3,
    kSndLibWindowBlackman = 4,
    kSndLibWindowBlackmanHarris = 5,
};

// cos(2 pi x) by quadrant from the table (built on first use).
float SndLibFftCos(float x);
// `values` gets n/2 values from n frames of `channel` read from `readPosition`
// on, wrapping at `historyLength`. n a power of two up to 16384.
SndLibResult SndLibFftSpectrum(const float* history, uint32_t readPosition, uint32_t historyLength, float* values,
                               uint32_t n, int channel, int channels, int window);
// The callers' rules: 2 x count one of 128 .. 16384, channel below the
// count (37 otherwise); n frames behind the history's write position.
SndLibResult SndLibFftChannelSpectrum(const float* history, uint32_t writePosition, uint32_t historyLength,
                                      float* values, int count, int channel, int channels, int window);
