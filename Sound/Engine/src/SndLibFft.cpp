/*
 * Turns a stretch of one channel's history into n / 2 magnitudes from 0 to 1.
 * SndLibFftChannelSpectrum checks the request and finds the newest n frames; SndLibFftSpectrum
 * weights them, transforms them in place and picks the results out of bit-reversed order. Window
 * weights and twiddles both draw on SndLibFftCos and its table. Transforms share one point buffer
 * without a lock, so callers must not run two at once.
 */
#include "Sound/Engine/src/SndLibFft.h"

#include <cmath>
#include <mutex>

namespace {

struct Workspace {
    float points[kSndLibFftMaxPoints][2];
    float table[kSndLibFftTable];
};

Workspace g_workspace;
std::once_flag g_tableBuilt;

void BuildTable() {
    for (uint32_t i = 0; i < kSndLibFftTable; ++i)
        g_workspace.table[i] = float(std::cos(double(i) * 2.0 * 3.14159265358979323846 / 32768.0));
}

float Weight(int window, uint32_t i, uint32_t n) {
    const float x = float(i) / float(n);
    switch (window) {
    case kSndLibWindowTriangle:
        return 1.0f - std::fabs(2.0f * x - 1.0f);
    case kSndLibWindowHamming:
        return 0.54f - 0.46f * SndLibFftCos(x);
    case kSndLibWindowHann:
        return 0.5f * (1.0f - SndLibFftCos(x));
    case kSndLibWindowBlackman:
        return 0.42f - 0.5f * SndLibFftCos(x) + 0.08f * SndLibFftCos(2.0f * x);
    case kSndLibWindowBlackmanHarris:
        return 0.35875f - 0.48829f * SndLibFftCos(x) + 0.14128f * SndLibFftCos(2.0f * x) -
               0.01168f * SndLibFftCos(3.0f * x);
    default:
        return 1.0f;
    }
}

uint32_t Reverse(uint32_t v, int bits) {
    // With 3 bits, 6 (110) becomes 3 (011).
    uint32_t r = 0;
    for (int b = 0; b < bits; ++b, v >>= 1)
        r = r << 1 | (v & 1);
    return r;
}

}  // namespace

float SndLibFftCos(float x) {
    std::call_once(g_tableBuilt, BuildTable);
    const float* t = g_workspace.table;
    int32_t a = int32_t(x * 32768.0f);
    if (a < 0)
        a = -a;  // cos is even
    a %= 32768;
    switch (a / 8192) {
    case 0:
        return t[a];
    case 1:
        // The mirrored quadrants count back from 16383 and 32767 to keep the index within 0 to
        // 8191: 8192 reads entry 8191 and 16383 reads entry 0.
        return -t[16383 - a];
    case 2:
        return -t[a - 16384];
    default:
        return t[32767 - a];
    }
}

SndLibResult SndLibFftSpectrum(const float* history, uint32_t readPosition, uint32_t historyLength, float* values,
                               uint32_t n, int channel, int channels, int window) {
    if (!history || !values || historyLength == 0 || n < 2 || n > kSndLibFftMaxPoints || (n & (n - 1)) ||
        channel < 0 || channel >= channels)
        return kSndLibErrInvalidParam;
    std::call_once(g_tableBuilt, BuildTable);
    float(*p)[2] = g_workspace.points;
    int bits = 0;
    while ((1u << bits) < n)
        ++bits;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = uint32_t((uint64_t(readPosition) + i) % historyLength);
        p[i][0] = history[size_t(at) * size_t(channels) + size_t(channel)] * Weight(window, i, n) / float(n);
        p[i][1] = 1.0e-8f;
    }
    // Decimation in frequency: groups shrink stage by stage and the result
    // is left in bit-reversed order.
    for (uint32_t size = n; size >= 2; size >>= 1) {
        const uint32_t half = size / 2;
        for (uint32_t k = 0; k < half; ++k) {
            const float turn = float(k) / float(size);
            const float wr = SndLibFftCos(turn);
            // A cosine a quarter turn back is the sine. The argument is negative for k below size
            // / 4, which the even cosine allows.
            const float wi = -SndLibFftCos(turn - 0.25f);  // e^{-i 2 pi k / size}
            for (uint32_t start = 0; start < n; start += size) {
                float* a = p[start + k];
                float* b = p[start + k + half];
                const float dr = a[0] - b[0], di = a[1] - b[1];
                a[0] += b[0];
                a[1] += b[1];
                b[0] = dr * wr - di * wi;
                b[1] = dr * wi + di * wr;
            }
        }
    }
    // The input is practically real, so the upper half would only mirror the lower.
    for (uint32_t i = 0; i < n / 2; ++i) {
        const float* v = p[Reverse(i, bits)];
        // After the division by n, a steady tone of amplitude 0.4 centred on a bin has magnitude
        // 0.2 there under the rectangular window and is reported as 0.5; from 0.8 up it reaches 1.
        const float m = 2.5f * std::sqrt(v[0] * v[0] + v[1] * v[1]);
        values[i] = m < 1.0f ? m : 1.0f;
    }
    return kSndLibOk;
}

SndLibResult SndLibFftChannelSpectrum(const float* history, uint32_t writePosition, uint32_t historyLength,
                                      float* values, int count, int channel, int channels, int window) {
    if (count <= 0 || channel < 0 || channel >= channels)
        return kSndLibErrInvalidParam;
    const uint32_t n = uint32_t(count) * 2;
    if (n < 128 || n > kSndLibFftMaxPoints || (n & (n - 1)) || historyLength < n)
        return kSndLibErrInvalidParam;
    // A write position of 100 with 4096 frames of history and n = 1024 starts reading at 3172.
    // Adding historyLength before subtracting keeps the unsigned value from going below zero.
    const uint32_t read = uint32_t((uint64_t(writePosition) + historyLength - n) % historyLength);
    return SndLibFftSpectrum(history, read, historyLength, values, n, channel, channels, window);
}
