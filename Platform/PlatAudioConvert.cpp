/*
 * Converts interleaved PCM between sample types, channel counts and rates, with double as the
 * common form, where full scale is 1.0. Decode reads raw bytes into doubles and remaps channels,
 * and Encode rounds and clamps doubles back into bytes. Converter sits between them: it pulls just
 * as many source frames as an output block needs, decodes them and interpolates linearly, keeping
 * its position from one block to the next. Raw integer samples are read and written byte by byte
 * as little endian.
 */
#include "Platform/PlatAudioInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

bool PlatAudioFormatValid(const PlatAudioFormat& f) {
    // The type check turns away values cast in from outside the enum, and the rate floor also
    // rejects a zeroed format.
    return f.rate >= 1000 && f.rate <= 768000 && f.channels >= 1 && f.channels <= 8 &&
           f.type <= PlatSampleType::F32;
}

uint32_t PlatAudioBytesPerSample(PlatSampleType type) {
    switch (type) {
    case PlatSampleType::U8: return 1;
    case PlatSampleType::S16: return 2;
    case PlatSampleType::S24: return 3;
    case PlatSampleType::S32:
    case PlatSampleType::F32: return 4;
    }
    // Reached only by a value outside the enum; a zero size then makes the frame size zero too.
    return 0;
}

uint32_t PlatAudioFrameBytes(const PlatAudioFormat& f) {
    return PlatAudioBytesPerSample(f.type) * f.channels;
}

namespace plataudio {
namespace {

double Sample(const uint8_t* p, PlatSampleType type) {
    switch (type) {
    case PlatSampleType::U8: return (int(p[0]) - 128) / 128.0;
    case PlatSampleType::S16: return int16_t(uint16_t(p[0] | p[1] << 8)) / 32768.0;
    case PlatSampleType::S24: {
        // The three bytes go into the top of the word so that the shift back by 8 extends the
        // sign: FF FF FF becomes 0xFFFFFF00, then -1.
        int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
        return v / 8388608.0;
    }
    case PlatSampleType::S32: {
        int32_t v = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                            uint32_t(p[3]) << 24);
        return v / 2147483648.0;
    }
    case PlatSampleType::F32: {
        float v;
        std::memcpy(&v, p, 4);
        // One NaN or infinity would spread through interpolation and mixing, so it is read as
        // silence.
        return std::isfinite(v) ? v : 0.0;
    }
    }
    return 0;
}

// Rounds, then clamps before the cast, because casting an out-of-range double to an integer is
// undefined. For S16, 1.0 scales to 32768 and is held at 32767, while -1.0 fits exactly; NaN ends
// at lo.
int64_t Scaled(double v, double scale, int64_t lo, int64_t hi) {
    double s = std::nearbyint(v * scale);
    if (!(s >= double(lo)))  // also NaN
        return lo;
    if (s > double(hi))
        return hi;
    return int64_t(s);
}

void Put(double v, PlatSampleType type, uint8_t* p) {
    switch (type) {
    case PlatSampleType::U8: p[0] = uint8_t(Scaled(v, 128.0, -128, 127) + 128); return;
    case PlatSampleType::S16: {
        uint16_t s = uint16_t(Scaled(v, 32768.0, -32768, 32767));
        p[0] = uint8_t(s);
        p[1] = uint8_t(s >> 8);
        return;
    }
    case PlatSampleType::S24: {
        uint32_t s = uint32_t(Scaled(v, 8388608.0, -8388608, 8388607));
        p[0] = uint8_t(s);
        p[1] = uint8_t(s >> 8);
        p[2] = uint8_t(s >> 16);
        return;
    }
    case PlatSampleType::S32: {
        uint32_t s = uint32_t(Scaled(v, 2147483648.0, INT32_MIN, INT32_MAX));
        for (int i = 0; i < 4; ++i)
            p[i] = uint8_t(s >> (8 * i));
        return;
    }
    case PlatSampleType::F32: {
        // Floats are not clamped, so a sum above 1.0 keeps its value here.
        float f = float(v);
        std::memcpy(p, &f, 4);
        return;
    }
    }
}

}  // namespace

void Decode(const uint8_t* in, const PlatAudioFormat& f, uint32_t frames, double* out,
            uint16_t outChannels) {
    const uint32_t bps = PlatAudioBytesPerSample(f.type);
    const uint32_t fb = bps * f.channels;
    for (uint32_t i = 0; i < frames; ++i) {
        const uint8_t* frame = in + size_t(i) * fb;
        double* o = out + size_t(i) * outChannels;
        // Equal counts copy straight across, mono is repeated to every output channel, and a mono
        // output gets the average. Other pairs match by index: 6 to 2 keeps the first two
        // channels, 2 to 6 leaves four silent.
        if (f.channels == outChannels) {
            for (uint16_t c = 0; c < outChannels; ++c)
                o[c] = Sample(frame + c * bps, f.type);
        } else if (f.channels == 1) {
            double v = Sample(frame, f.type);
            for (uint16_t c = 0; c < outChannels; ++c)
                o[c] = v;
        } else if (outChannels == 1) {
            double sum = 0;
            for (uint16_t c = 0; c < f.channels; ++c)
                sum += Sample(frame + c * bps, f.type);
            o[0] = sum / f.channels;
        } else {
            for (uint16_t c = 0; c < outChannels; ++c)
                o[c] = c < f.channels ? Sample(frame + c * bps, f.type) : 0.0;
        }
    }
}

void Encode(const double* in, uint32_t frames, const PlatAudioFormat& f, uint8_t* out) {
    const uint32_t bps = PlatAudioBytesPerSample(f.type);
    const size_t n = size_t(frames) * f.channels;
    for (size_t i = 0; i < n; ++i)
        Put(in[i], f.type, out + i * bps);
}

Converter::Converter(const PlatAudioFormat& in, uint32_t outRate, uint16_t outChannels)
    : in_(in),
      outRate_(outRate),
      outChannels_(outChannels),
      ratio_(double(in.rate) / double(outRate)),
      cur_(outChannels),
      next_(outChannels) {}

void Converter::Pull(uint32_t frames, const Source& source) {
    // Sized before the early return, so after a zero-frame pull decoded_ is empty and the source
    // has not been called.
    raw_.resize(size_t(frames) * PlatAudioFrameBytes(in_));
    decoded_.resize(size_t(frames) * outChannels_);
    if (frames == 0)
        return;
    source(raw_.data(), frames);
    Decode(raw_.data(), in_, frames, decoded_.data(), outChannels_);
    inputFrames_ += frames;
}

void Converter::Produce(double* dst, uint32_t frames, bool accumulate, const Source& source) {
    const size_t ch = outChannels_;
    // Equal rates map frame to frame and need neither the priming frame nor the fraction.
    if (in_.rate == outRate_) {
        Pull(frames, source);
        for (size_t i = 0; i < size_t(frames) * ch; ++i)
            dst[i] = accumulate ? dst[i] + decoded_[i] : decoded_[i];
        return;
    }
    // Both neighbours start as the first input frame, so output begins on it instead of ramping up
    // from zero.
    if (!primed_) {
        Pull(1, source);
        std::copy(decoded_.begin(), decoded_.begin() + ch, next_.begin());
        cur_ = next_;
        primed_ = true;
    }
    // Count the input frames this block passes, pull them at once, then walk.
    double f = frac_;
    // This loop must do the same floating-point steps as the walk below, or taken would run past
    // the decoded frames. From 24000 to 48000 the ratio is 0.5, so four output frames starting at
    // fraction 0 need two input frames.
    uint32_t need = 0;
    for (uint32_t i = 0; i < frames; ++i) {
        f += ratio_;
        while (f >= 1.0) {
            f -= 1.0;
            ++need;
        }
    }
    Pull(need, source);
    size_t taken = 0;
    for (uint32_t i = 0; i < frames; ++i) {
        double* o = dst + i * ch;
        for (size_t c = 0; c < ch; ++c) {
            // frac_ stays in [0, 1) and tells how far the output lies from cur_ towards next_.
            double v = cur_[c] + (next_[c] - cur_[c]) * frac_;
            o[c] = accumulate ? o[c] + v : v;
        }
        frac_ += ratio_;
        while (frac_ >= 1.0) {
            frac_ -= 1.0;
            cur_ = next_;
            std::copy(decoded_.begin() + taken * ch, decoded_.begin() + (taken + 1) * ch,
                      next_.begin());
            ++taken;
        }
    }
}

}  // namespace plataudio
