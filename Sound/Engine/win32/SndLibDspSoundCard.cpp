/*
 * Converts sample values between PCM formats and float, and uses that to hand the finished mix to
 * the output in the output's own format. Prepare picks the format and, unless it is float, sets up
 * an aligned scratch buffer; Read then lets the base filter mix into that buffer and converts the
 * result into the caller's block. Whether m_convert is set decides if Read converts at all, so
 * Prepare has to run before the first Read. The release of codec units, which free their own
 * memory, is here as well.
 */
#include "Sound/Engine/win32/SndLibDspSoundCard.h"

#include <cmath>
#include <cstring>

#include "Sound/Engine/src/SndLibDspResampler.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibMixKernels.h"

namespace {

// The memory layer's flag for blocks of coded data.
constexpr uint32_t kSndLibMemCodedFlag = 0x100000;

// Goes through memcpy because a strided byte pointer need not be aligned for T, and a cast would
// break the aliasing rules.
template <class T>
T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void Store(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// trunc(x) held to lo..hi; x comes from float arithmetic.
int64_t Clamp(float x, int64_t lo, int64_t hi) {
    if (!(x > float(lo)))  // NaN goes low as well
        return x == x ? lo : 0;
    // Tested against hi + 1 because fractions above hi still truncate to it: with hi 127, 127.6
    // goes on to trunc and gives 127, while 128.0 returns here. The range is settled before the
    // cast, as casting an out-of-range float to an integer is undefined.
    if (x >= float(hi) + 1.0f)
        return hi;
    const int64_t t = int64_t(std::trunc(x));
    return t < lo ? lo : (t > hi ? hi : t);
}

void ToFloat(float* dest, const uint8_t* src, uint32_t format, uint32_t count, uint32_t destStride,
             uint32_t sourceStride, float s) {
    const uint32_t w = SndLibPcmWidth(format);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = src + size_t(i) * sourceStride * w;
        float v = 0.0f;
        switch (format) {
        case kSndLibFormatPcm8:
            v = s * float(int8_t(p[0])) / 128.0f;
            break;
        case kSndLibFormatPcm16:
            v = s * float(Load<int16_t>(p)) / 32768.0f;
            break;
        case kSndLibFormatPcm24:
            // The bytes go into the top of a 32-bit word so that the shift back down copies the
            // sign: FF FF FF becomes FFFFFF00 and then -1, not 16777215.
            v = s * float(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8) /
                8388608.0f;
            break;
        case kSndLibFormatPcm32:
            v = s * float(Load<int32_t>(p)) / 2147483648.0f;
            break;
        default:
            v = s * Load<float>(p);
            break;
        }
        dest[size_t(i) * destStride] = v;
    }
}

void FromFloat(uint8_t* dest, const float* src, uint32_t format, uint32_t count, uint32_t destStride,
               uint32_t sourceStride, float s) {
    if (format == kSndLibFormatPcm16) {
        // The kernel takes a single factor, so the caller's scale and the 16-bit full scale are
        // multiplied beforehand.
        SndLibMixKernelsSelected().toPcm16(reinterpret_cast<int16_t*>(dest), src, count, destStride, sourceStride,
                                           s * 32768.0f);
        return;
    }
    const uint32_t w = SndLibPcmWidth(format);
    for (uint32_t i = 0; i < count; ++i) {
        const float v = src[size_t(i) * sourceStride];
        uint8_t* p = dest + size_t(i) * destStride * w;
        switch (format) {
        case kSndLibFormatPcm8:
            p[0] = uint8_t(int8_t(Clamp(s * 128.0f * v, -128, 127)));
            break;
        case kSndLibFormatPcm24: {
            const int32_t x = int32_t(Clamp(s * 8388608.0f * v, -8388608, 8388607));
            p[0] = uint8_t(x);
            p[1] = uint8_t(x >> 8);
            p[2] = uint8_t(x >> 16);
            break;
        }
        case kSndLibFormatPcm32: {
            // Below the range goes to -2147483647; -2147483648 itself stays.
            const float x = s * 2147483648.0f * v;
            int32_t out;
            // 2147483647 has no exact float, so the limits are compared as floats before the cast.
            // NaN fails both comparisons and needs its own test.
            if (x < -2147483648.0f)
                out = -2147483647;
            else if (x >= 2147483648.0f)
                out = 2147483647;
            else if (x != x)
                out = 0;
            else
                out = int32_t(std::trunc(x));
            Store(p, out);
            break;
        }
        default: {
            const float x = s * v;
            Store(p, x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x));
            break;
        }
        }
    }
}

}  // namespace

SndLibResult SndLibConvert(void* dest, const void* source, uint32_t destFormat, uint32_t sourceFormat, uint32_t count,
                           uint32_t destStride, uint32_t sourceStride, float scale) {
    if (destFormat != kSndLibFormatFloat && sourceFormat != kSndLibFormatFloat)
        return kSndLibErrFormatConversion;
    if (destFormat == kSndLibFormatFloat) {
        if (SndLibPcmWidth(sourceFormat))
            ToFloat(static_cast<float*>(dest), static_cast<const uint8_t*>(source), sourceFormat, count, destStride,
                    sourceStride, scale);
        return kSndLibOk;
    }
    if (SndLibPcmWidth(destFormat))
        FromFloat(static_cast<uint8_t*>(dest), static_cast<const float*>(source), destFormat, count, destStride,
                  sourceStride, scale);
    return kSndLibOk;
}

SndLibResult SndLibDspSoundCard::Prepare() {
    m_format = m_system ? m_system->m_softwareFormat : kSndLibFormatFloat;
    // A repeated call keeps the existing buffer and only takes the format again.
    if (m_format == kSndLibFormatFloat || m_convert)
        return kSndLibOk;
    // At least a block of the description's channels; the network's mix
    // buffer size, as every unit's read may use the whole of it.
    m_convertRaw = SndLibSystemAllocMixBuffer(m_system);
    m_convert = SndLibAlign16(m_convertRaw);
    return m_convert ? kSndLibOk : kSndLibErrMemory;
}

SndLibResult SndLibDspSoundCard::Read(float* in, float** out, uint32_t* length, int channels, int* outChannels,
                                      uint32_t speakerMode) {
    if (!m_convert)
        return SndLibDspFilter::Read(in, out, length, channels, outChannels, speakerMode);
    float* mixed = nullptr;
    int mixedChannels = channels;
    // The upstream read gets length by pointer and may return a buffer other than m_convert, so
    // the sizes are worked out after it. Its result is only passed on at the end; the block is
    // converted even if it failed.
    const SndLibResult r = SndLibDspFilter::Read(m_convert, &mixed, length, channels, &mixedChannels, speakerMode);
    const size_t values = size_t(*length) * size_t(channels);
    if (!mixed) {
        std::memset(m_convert, 0, values * sizeof(float));
        mixed = m_convert;
        mixedChannels = channels;
    }
    if (mixedChannels == channels) {
        // With equal channel counts the interleaved frames are one flat run: 512 stereo frames are
        // 1024 values at stride 1.
        SndLibConvert(in, mixed, m_format, kSndLibFormatFloat, uint32_t(values), 1, 1, 1.0f);
    } else {
        // Channel by channel; channels the mix lacks are silent.
        const uint32_t width = m_format == kSndLibFormatPcm8 ? 1 : m_format == kSndLibFormatPcm16 ? 2
                                                               : m_format == kSndLibFormatPcm24   ? 3
                                                                                                  : 4;
        // A source stride of 0 reads this one value again for each frame.
        static const float kZero = 0.0f;
        // With a stereo mix and six 16-bit output channels, channel 1 starts at byte 2 and puts
        // every second mix value into every sixth output value; channels 2 to 5 get zeros. Mix
        // channels beyond the output's count are dropped.
        for (int c = 0; c < channels; ++c) {
            uint8_t* d = reinterpret_cast<uint8_t*>(in) + size_t(c) * width;
            if (c < mixedChannels)
                SndLibConvert(d, mixed + c, m_format, kSndLibFormatFloat, *length, uint32_t(channels),
                              uint32_t(mixedChannels), 1.0f);
            else
                SndLibConvert(d, &kZero, m_format, kSndLibFormatFloat, *length, uint32_t(channels), 0, 1.0f);
        }
    }
    *out = in;
    *outChannels = channels;
    return r;
}

SndLibResult SndLibDspSoundCard::Release(bool freeMemory) {
    // The raw pointer is the one to free, as alignment may have moved m_convert past it.
    SndLibMemFree(m_convertRaw, __FILE__, __LINE__);
    m_convertRaw = nullptr;
    m_convert = nullptr;
    return SndLibDspFilter::Release(freeMemory);
}

SndLibResult SndLibDspCodecUnit::Release(bool freeMemory) {
    // The base is told not to free, because the block is freed here with flags that depend on
    // m_sourceFormat. Those are read before the destructor runs, and nothing may touch the object
    // after the free.
    SndLibDspResampler::Release(false);
    if (freeMemory) {
        const uint32_t flags = m_sourceFormat == kSndLibFormatCodedA ? kSndLibMemCodedFlag : 0;
        this->~SndLibDspCodecUnit();
        SndLibMemFree(this, __FILE__, __LINE__, flags);
    }
    return kSndLibOk;
}
