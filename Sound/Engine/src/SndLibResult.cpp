/*
 * Converts between sample counts, byte counts and milliseconds for the engine's sample formats.
 * The two byte conversions calculate in 64 bits and write their output only after the format and
 * the 32-bit range have been checked, so a failed call leaves the caller's value as it was. The
 * time conversions have no error path: they truncate, and saturate at UINT32_MAX.
 */
#include "Sound/Engine/src/SndLibResult.h"

namespace {

constexpr uint8_t kBits[kSndLibFormatLast + 1] = {0, 8, 16, 24, 32, 32, 0, 0, 0, 0, 0};

}  // namespace

SndLibResult SndLibFormatBits(uint32_t format, uint32_t* bits) {
    if (format > kSndLibFormatLast)
        return kSndLibErrFormat;
    if (bits)
        *bits = kBits[format];
    return kSndLibOk;
}

SndLibResult SndLibSamplesToBytes(uint32_t samples, uint32_t* bytes, int32_t channels, uint32_t format) {
    if (!bytes)
        return kSndLibErrInvalidParam;
    // Zero or negative channels give 0 bytes for the PCM and block formats; the reverse conversion
    // divides by the count and so rejects them.
    const uint64_t c = channels > 0 ? uint64_t(channels) : 0;
    const uint64_t n = samples;
    uint64_t result = 0;
    switch (format) {
    case kSndLibFormatNone:
        break;
    case kSndLibFormatPcm8:
    case kSndLibFormatPcm16:
    case kSndLibFormatPcm24:
    case kSndLibFormatPcm32:
    case kSndLibFormatFloat:
        // In 64 bits: an hour of multichannel audio overflows 32.
        result = ((n * kBits[format]) >> 3) * c;
        break;
    case kSndLibFormatBlock14:
        // Partial blocks round up per channel: 15 samples on 2 channels need 2 blocks each, so 2 *
        // 8 * 2 = 32 bytes.
        result = (n + 13) / 14 * 8 * c;
        break;
    case kSndLibFormatBlock64:
        result = (n + 63) / 64 * 36 * c;
        break;
    case kSndLibFormatBlock28:
        result = (n + 27) / 28 * 16 * c;
        break;
    case kSndLibFormatCodedA:
    case kSndLibFormatCodedB:
        result = n;
        break;
    default:
        return kSndLibErrFormat;
    }
    if (result > UINT32_MAX)
        return kSndLibErrInvalidParam;
    *bytes = uint32_t(result);
    return kSndLibOk;
}

SndLibResult SndLibBytesToSamples(uint32_t bytes, uint32_t* samples, int32_t channels, uint32_t format) {
    if (channels <= 0 || !samples)
        return kSndLibErrInvalidParam;
    const uint64_t m = bytes;
    const uint64_t c = uint64_t(channels);
    uint64_t result = 0;
    switch (format) {
    case kSndLibFormatNone:
        break;
    case kSndLibFormatPcm8:
    case kSndLibFormatPcm16:
    case kSndLibFormatPcm24:
    case kSndLibFormatPcm32:
    case kSndLibFormatFloat:
        result = m * 8 / kBits[format] / c;
        break;
    case kSndLibFormatBlock14:
        // Padding counts as samples: 32 bytes on 2 channels give 448 / 8 = 56, then 28 frames.
        result = ((m * 14) >> 3) / c;
        break;
    case kSndLibFormatBlock64:
        result = (m << 6) / 36 / c;
        break;
    case kSndLibFormatBlock28:
        result = ((m * 28) >> 4) / c;
        break;
    case kSndLibFormatCodedA:
    case kSndLibFormatCodedB:
        result = m;
        break;
    default:
        return kSndLibErrFormat;
    }
    if (result > UINT32_MAX)
        return kSndLibErrInvalidParam;
    *samples = uint32_t(result);
    return kSndLibOk;
}

uint32_t SndLibSamplesToMs(uint32_t samples, float rate) {
    // The negated test also sends a NaN rate to 0.
    if (!(rate > 0.0f))
        return 0;
    const double ms = double(samples) * 1000.0 / double(rate);
    // Saturates before the cast, because converting an out-of-range double to uint32_t is
    // undefined.
    return ms >= 4294967295.0 ? UINT32_MAX : uint32_t(ms);
}

uint32_t SndLibMsToSamples(uint32_t ms, float rate) {
    if (!(rate > 0.0f))
        return 0;
    const double samples = double(ms) * double(rate) * 0.001;
    return samples >= 4294967295.0 ? UINT32_MAX : uint32_t(samples);
}
