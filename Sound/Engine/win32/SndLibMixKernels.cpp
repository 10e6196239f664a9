/*
 * Turns stored samples into float frames, adds those frames into a destination through levels, and
 * converts floats to 16-bit integers. A resampler picks the format, then the channel count, then
 * runs one loop built for that pair, so nothing tests the format per sample. The mixes exist in
 * scalar, four-lane and eight-lane forms, and the lane forms hand the frames left after their last
 * full group to the scalar loop. The kernels keep no state: the position is copied in, stepped and
 * written back. Three constant tables gather the forms, and the processor decides which one is
 * selected.
 */
#include "Sound/Engine/win32/SndLibMixKernels.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include "Platform/PlatSysInfo.h"
#include "Platform/PlatVector.h"

namespace {

// ---- Reading stored values ----

template <uint32_t F>
constexpr uint32_t kValueBytes = F == kSndLibMixPcm8 ? 1 : F == kSndLibMixPcm16 ? 2 : F == kSndLibMixPcm24 ? 3 : 4;

// The value at `index` (in values from `base`, negative inside the margin).
template <uint32_t F>
inline float ReadValue(const uint8_t* base, int64_t index) {
    // The index counts values, not bytes or frames, and the product is signed so that a negative
    // index lands before base: 24-bit index -2 reads from base - 6.
    const uint8_t* p = base + index * int64_t(kValueBytes<F>);
    if constexpr (F == kSndLibMixPcm8) {
        // The byte is signed: 0x80 gives -1.0 and 0x7F gives 0.9921875.
        return float(int8_t(p[0])) * 0x1p-7f;
    } else if constexpr (F == kSndLibMixPcm16) {
        int16_t v;
        // Copying the bytes puts no alignment demand on the sample data.
        std::memcpy(&v, p, 2);
        return float(v) * 0x1p-15f;
    } else if constexpr (F == kSndLibMixPcm24) {
        // Shifting the 24 bits up by 8 puts their sign bit at bit 31, and the signed shift back
        // down extends it: bytes FF FF FF become 0xFFFFFF00, then -1.
        uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
        return float(int32_t(u << 8) >> 8) * 0x1p-23f;
    } else if constexpr (F == kSndLibMixPcm32) {
        int32_t v;
        std::memcpy(&v, p, 4);
        // A float holds 24 significant bits, so large values round here: 0x7FFFFFFF becomes 2^31
        // and the result is exactly 1.0.
        return float(v) * 0x1p-31f;
    } else {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
}

// ---- Interpolation; each line's operations in the order written ----

inline float Linear(float x0, float x1, float t) {
    // Two products and a sum, not x0 + t * (x1 - x0): the vector loop computes the same form, and
    // changing only one of them would make their rounding differ.
    return x0 * (1.0f - t) + x1 * t;
}

// A cubic through b at t = 0 and c at t = 1, with a slope of (c - a) / 2 at b; a and d only shape
// the curve. For 0, 1, 2, 3 both cube and square are 0, so t = 0.5 gives 1.5.
inline float Cubic(float a, float b, float c, float d, float t) {
    float cube = d + 3.0f * (b - c) - a;
    float square = a + 2.0f * c - (5.0f * b + d) / 2.0f + t * cube / 2.0f;
    return b + t * (t * square + (c - a) / 2.0f);
}

// A fifth-degree polynomial over six neighbours, evaluated from the highest power down, with the
// common divisor 24 applied once. At t = 1 the coefficients sum to 24 * (c - b), so the curve
// meets c just as it meets b at t = 0.
inline float Spline(float p, float a, float b, float c, float d, float e, float t) {
    float A = 25.0f * (a - d) + 50.0f * (c - b) + 5.0f * (e - p);
    float B = 126.0f * b - 124.0f * c + 61.0f * d - 64.0f * a - 12.0f * e + 13.0f * p;
    float C = 66.0f * c - 70.0f * b - 33.0f * d + 7.0f * e + 39.0f * a - 9.0f * p;
    float D = 16.0f * (a + c) - p - 30.0f * b - d;
    float E = 2.0f * (p - d) + 16.0f * (c - a);
    return b + t * (t * (t * (t * (t * A + B) + C) + D) + E) / 24.0f;
}

// One kernel per format, method and channel count; C = 0 takes the count at
// run time, the fast paths fix it and handle four frames per turn.
template <uint32_t F, int M, uint32_t C>
void Resample(float* dest, uint32_t frames, const uint8_t* src, uint64_t* position, uint64_t step,
              uint32_t channels) {
    // Signed 64-bit, so the taps before the current frame get correct negative offsets; with a
    // fixed C the compiler sees a constant.
    const int64_t c = C ? C : channels;
    uint64_t pos = *position;
    auto one = [&](float* out) {
        const int64_t i = int64_t(pos >> 32);
        // The low word becomes the weight: 0x80000000 gives 0.5. Fractions just below 2^32 round
        // up to a weight of exactly 1.0.
        const float t = float(uint32_t(pos)) * 0x1p-32f;
        for (int64_t ch = 0; ch < c; ++ch) {
            // The same channel, k frames away. In stereo, i = 5, k = -1, ch = 1 reads value 4 * 2
            // + 1 = 9.
            auto x = [&](int64_t k) { return ReadValue<F>(src, (i + k) * c + ch); };
            if constexpr (M == 0)
                out[ch] = x(0);
            else if constexpr (M == 1)
                out[ch] = Linear(x(0), x(1), t);
            else if constexpr (M == 2)
                out[ch] = Cubic(x(-1), x(0), x(1), x(2), t);
            else
                out[ch] = Spline(x(-2), x(-1), x(0), x(1), x(2), x(3), t);
        }
        // One addition moves index and fraction together, the carry passing between the words. A
        // step of 0x180000000 is 1.5 frames, so from 0 the positions are 0, 1.5 and 3. A step
        // holding a negative number in two's complement moves backward through wraparound.
        pos += step;
    };
    uint32_t k = 0;
    if constexpr (C != 0) {
        // The four calls must stay in output order, since each one advances pos for the next. With
        // C = 0 this loop is left out and the one below does every frame.
        for (; k + 4 <= frames; k += 4) {
            float* out = dest + size_t(k) * c;
            one(out);
            one(out + c);
            one(out + 2 * c);
            one(out + 3 * c);
        }
    }
    for (; k < frames; ++k)
        one(dest + size_t(k) * size_t(c));
    *position = pos;
}

// Mono has a fixed-count loop for every method, stereo only for linear. Other layouts take the
// run-time count, which changes the speed but not the arithmetic.
template <uint32_t F, int M>
void ResampleFormat(float* dest, uint32_t frames, const uint8_t* src, uint64_t* position, uint64_t step,
                    uint32_t channels) {
    if (channels == 1)
        Resample<F, M, 1>(dest, frames, src, position, step, 1);
    else if (M == 1 && channels == 2)
        Resample<F, M, 2>(dest, frames, src, position, step, 2);
    else
        Resample<F, M, 0>(dest, frames, src, position, step, channels);
}

// The format is chosen once per call, not per sample.
template <int M>
void ResampleMethod(float* dest, uint32_t frames, const void* source, uint32_t format, uint64_t* position,
                    uint64_t step, uint32_t channels) {
    const uint8_t* src = static_cast<const uint8_t*>(source);
    switch (format) {
    case kSndLibMixPcm8:
        return ResampleFormat<kSndLibMixPcm8, M>(dest, frames, src, position, step, channels);
    case kSndLibMixPcm16:
        return ResampleFormat<kSndLibMixPcm16, M>(dest, frames, src, position, step, channels);
    case kSndLibMixPcm24:
        return ResampleFormat<kSndLibMixPcm24, M>(dest, frames, src, position, step, channels);
    case kSndLibMixPcm32:
        return ResampleFormat<kSndLibMixPcm32, M>(dest, frames, src, position, step, channels);
    case kSndLibMixFloat:
        return ResampleFormat<kSndLibMixFloat, M>(dest, frames, src, position, step, channels);
    // An unknown format leaves both dest and the position untouched.
    default:
        return;
    }
}

// The lane kernel reads int16_t in mono or stereo only, so both conditions must hold before the
// cast. Other inputs take the general linear path, whose weight uses all 32 bits of the fraction.
void ResampleLinearVector(float* dest, uint32_t frames, const void* source, uint32_t format, uint64_t* position,
                          uint64_t step, uint32_t channels) {
    if (format == kSndLibMixPcm16 && (channels == 1 || channels == 2))
        SndLibResampleLinear16Vector(dest, frames, static_cast<const int16_t*>(source), position, step, channels);
    else
        ResampleMethod<1>(dest, frames, source, format, position, step, channels);
}

// ---- The vector linear kernel's arithmetic ----

inline float Sample16(const int16_t* src, int64_t index) {
    return ReadValue<kSndLibMixPcm16>(reinterpret_cast<const uint8_t*>(src), index);
}

// The weight from the top 31 bits of the fraction.
inline float Weight31(uint64_t pos) {
    // Dropping the lowest bit makes the fraction fit a non-negative int32_t, so a signed
    // conversion serves. The scalar and lane forms both take their weight from here, which keeps
    // their results equal.
    return float(int32_t(uint32_t(pos) >> 1)) * 0x1p-31f;
}

// One frame of c channels.
inline void Linear16Frame(float* out, const int16_t* src, uint64_t pos, int64_t c) {
    // Frame i + 1 is read even when the weight is 0, so one frame past the last index must be
    // readable.
    const int64_t i = int64_t(pos >> 32);
    const float t = Weight31(pos);
    for (int64_t ch = 0; ch < c; ++ch)
        out[ch] = Linear(Sample16(src, i * c + ch), Sample16(src, (i + 1) * c + ch), t);
}

// Four values per turn: four mono frames or two stereo ones.
template <uint32_t C>
void Linear16Vector(float* dest, uint32_t frames, const int16_t* source, uint64_t* position, uint64_t step) {
    const PlatF4 one = PlatF4Splat(1.0f);
    uint64_t pos = *position;
    uint32_t k = 0;
    // The lanes are built from registers: stored one by one and loaded as a
    // vector, they would wait on every store.
    struct Taps {
        float x0[C], x1[C], t;
    };
    // Fetches both neighbouring frames and the weight for the current position, then steps. Each
    // call therefore yields the next output frame.
    auto frame = [&] {
        Taps f;
        const int64_t i = int64_t(pos >> 32);
        f.t = Weight31(pos);
        for (uint32_t ch = 0; ch < C; ++ch) {
            f.x0[ch] = Sample16(source, i * C + ch);
            f.x1[ch] = Sample16(source, (i + 1) * C + ch);
        }
        pos += step;
        return f;
    };
    // 4 / C is the number of frames that fill one vector: four in mono, two in stereo.
    for (; k + 4 / C <= frames; k += 4 / C) {
        PlatF4 x0, x1, t;
        if constexpr (C == 1) {
            // The declarators run left to right, so a, b, c and d hold consecutive output frames.
            const Taps a = frame(), b = frame(), c = frame(), d = frame();
            x0 = PlatF4{a.x0[0], b.x0[0], c.x0[0], d.x0[0]};
            x1 = PlatF4{a.x1[0], b.x1[0], c.x1[0], d.x1[0]};
            t = PlatF4{a.t, b.t, c.t, d.t};
        } else {
            const Taps a = frame(), b = frame();
            x0 = PlatF4{a.x0[0], a.x0[1], b.x0[0], b.x0[1]};
            x1 = PlatF4{a.x1[0], a.x1[1], b.x1[0], b.x1[1]};
            // Both channels of a frame share one fraction, so each weight fills two lanes.
            t = PlatF4{a.t, a.t, b.t, b.t};
        }
        // The same operations in the same order as Linear, four at a time.
        PlatF4Store(dest + size_t(k) * C, x0 * (one - t) + x1 * t);
    }
    // At most three mono frames or one stereo frame remain; pos already stands at the first of
    // them.
    for (; k < frames; ++k, pos += step)
        Linear16Frame(dest + size_t(k) * C, source, pos, C);
    *position = pos;
}

// ---- Mixing ----

inline void MixFrame(const float* src, float* dest, const float* levels, uint32_t channels, bool mono) {
    // Adds to what dest already holds, so several sources can be summed by repeated calls. A mono
    // source feeds its one value to each output channel: with dest 0.5, source 0.25 and level 2,
    // the result is 1.0.
    for (uint32_t k = 0; k < channels; ++k)
        dest[k] = dest[k] + src[mono ? 0 : k] * levels[k];
}

// The start frame lets a lane kernel pass its original pointers and the count it has done. With 10
// frames taken four at a time, it is called with from = 8 and mixes frames 8 and 9.
template <uint32_t Channels, bool Mono>
void MixScalar(const float* source, float* dest, uint32_t frames, const float* levels, uint32_t from) {
    for (uint32_t i = from; i < frames; ++i)
        MixFrame(source + size_t(i) * (Mono ? 1 : Channels), dest + size_t(i) * Channels, levels, Channels, Mono);
}

void MonoToStereoPlain(const float* source, float* dest, uint32_t frames, float left, float right) {
    const float levels[2] = {left, right};
    MixScalar<2, true>(source, dest, frames, levels, 0);
}

void StereoToStereoPlain(const float* source, float* dest, uint32_t frames, float left, float right) {
    const float levels[2] = {left, right};
    MixScalar<2, false>(source, dest, frames, levels, 0);
}

// Group k of the 5.1 kernels starts with level 4k mod 6, so the first six
// floats are the six levels in order; the 7.1 groups are the levels.
template <uint32_t Channels, bool Mono>
void MixGroupsPlain(const float* source, float* dest, uint32_t frames, const float* groups) {
    MixScalar<Channels, Mono>(source, dest, frames, groups, 0);
}

// Callers multiply by the levels before calling, so product and sum round separately, as in
// MixFrame.
inline void AddInto(float* dest, PlatF4 v) {
    PlatF4Store(dest, PlatF4Load(dest) + v);
}

void MonoToStereoVector(const float* source, float* dest, uint32_t frames, float left, float right) {
    const PlatF4 lr = {left, right, left, right};
    uint32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        PlatF4 s = PlatF4Load(source + i);
        // Samples (s0 s1 s2 s3) spread to (s0 s0 s1 s1), which times (L R L R) gives output frames
        // 0 and 1; the second line does frames 2 and 3.
        AddInto(dest + 2 * size_t(i), PlatF4Shuffle<0, 0, 1, 1>(s) * lr);
        AddInto(dest + 2 * size_t(i) + 4, PlatF4Shuffle<2, 2, 3, 3>(s) * lr);
    }
    const float levels[2] = {left, right};
    MixScalar<2, true>(source, dest, frames, levels, i);
}

void StereoToStereoVector(const float* source, float* dest, uint32_t frames, float left, float right) {
    const PlatF4 lr = {left, right, left, right};
    uint32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        const size_t at = 2 * size_t(i);
        AddInto(dest + at, PlatF4Load(source + at) * lr);
        AddInto(dest + at + 4, PlatF4Load(source + at + 4) * lr);
    }
    const float levels[2] = {left, right};
    MixScalar<2, false>(source, dest, frames, levels, i);
}

// Four frames of six values fill six vectors, and the levels repeat after three, which is two
// frames. The middle vector of each three straddles two frames: it ends frame 0 with levels 4 and
// 5 and begins frame 1 with levels 0 and 1, hence the 0, 0, 1, 1 shuffle beside g1.
void MonoTo51Vector(const float* source, float* dest, uint32_t frames, const float* groups) {
    const PlatF4 g0 = PlatF4Load(groups), g1 = PlatF4Load(groups + 4), g2 = PlatF4Load(groups + 8);
    uint32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        PlatF4 s = PlatF4Load(source + i);
        float* d = dest + 6 * size_t(i);
        AddInto(d, PlatF4Shuffle<0, 0, 0, 0>(s) * g0);
        AddInto(d + 4, PlatF4Shuffle<0, 0, 1, 1>(s) * g1);
        AddInto(d + 8, PlatF4Shuffle<1, 1, 1, 1>(s) * g2);
        AddInto(d + 12, PlatF4Shuffle<2, 2, 2, 2>(s) * g0);
        AddInto(d + 16, PlatF4Shuffle<2, 2, 3, 3>(s) * g1);
        AddInto(d + 20, PlatF4Shuffle<3, 3, 3, 3>(s) * g2);
    }
    MixScalar<6, true>(source, dest, frames, groups, i);
}

// Eight levels fill two vectors exactly, so no vector straddles a frame and each sample is
// repeated across all four lanes.
void MonoTo71Vector(const float* source, float* dest, uint32_t frames, const float* groups) {
    const PlatF4 g0 = PlatF4Load(groups), g1 = PlatF4Load(groups + 4);
    uint32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        PlatF4 s = PlatF4Load(source + i);
        float* d = dest + 8 * size_t(i);
        PlatF4 s0 = PlatF4Shuffle<0, 0, 0, 0>(s), s1 = PlatF4Shuffle<1, 1, 1, 1>(s);
        PlatF4 s2 = PlatF4Shuffle<2, 2, 2, 2>(s), s3 = PlatF4Shuffle<3, 3, 3, 3>(s);
        AddInto(d, s0 * g0);
        AddInto(d + 4, s0 * g1);
        AddInto(d + 8, s1 * g0);
        AddInto(d + 12, s1 * g1);
        AddInto(d + 16, s2 * g0);
        AddInto(d + 20, s2 * g1);
        AddInto(d + 24, s3 * g0);
        AddInto(d + 28, s3 * g1);
    }
    MixScalar<8, true>(source, dest, frames, groups, i);
}

// 5.1 to 5.1 and 7.1 to 7.1: the groups repeat every 12 or 8 values.
template <uint32_t Channels>
void SameLayoutVector(const float* source, float* dest, uint32_t frames, const float* groups) {
    // The vectors before the levels line up again: three for six channels (12 values), two for
    // eight.
    constexpr int kGroups = Channels == 6 ? 3 : 2;
    PlatF4 g[kGroups];
    for (int j = 0; j < kGroups; ++j)
        g[j] = PlatF4Load(groups + 4 * j);
    uint32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        const size_t at = Channels * size_t(i);
        // Four frames of Channels values make Channels vectors, so V runs over that many. For 5.1,
        // V = 4 starts at value 16, whose level is 16 mod 6 = 4, and 4 mod 3 picks g[1], which
        // begins with level 4.
        [&]<size_t... V>(std::index_sequence<V...>) {
            (AddInto(dest + at + 4 * V, PlatF4Load(source + at + 4 * V) * g[V % kGroups]), ...);
        }(std::make_index_sequence<Channels>{});
    }
    // The group array can stand in for the levels because its first Channels floats are the levels
    // in order.
    MixScalar<Channels, false>(source, dest, frames, groups, i);
}

// ---- Float to 16 bits; clamped in float before the conversion ----

inline void StoreLe16(int16_t* dest, int32_t v) {
    // Low byte first whatever the processor's order: -2 is stored as FE FF.
    uint8_t bytes[2] = {uint8_t(v), uint8_t(uint32_t(v) >> 8)};
    std::memcpy(dest, bytes, 2);
}

// The limits come before the cast because converting an out-of-range float to an integer is
// undefined. Truncation is toward zero, so 1.9 gives 1 and -1.9 gives -1; a value of 1.0 at scale
// 32768 is held to 32767.
inline int32_t ToPcm16One(float value, float scale) {
    float v = value * scale;
    v = v > -32768.0f ? v : -32768.0f;  // NaN becomes -32768
    v = v < 32767.0f ? v : 32767.0f;
    return int32_t(v);
}

// The strides let one channel be read from or written into interleaved data: a destStride of 2
// fills every other value.
void ToPcm16Tail(int16_t* dest, const float* source, uint32_t count, uint32_t destStride, uint32_t sourceStride,
                 float scale, uint32_t from) {
    for (uint32_t k = from; k < count; ++k)
        StoreLe16(dest + size_t(k) * destStride, ToPcm16One(source[size_t(k) * sourceStride], scale));
}

void ToPcm16Plain(int16_t* dest, const float* source, uint32_t count, uint32_t destStride, uint32_t sourceStride,
                  float scale) {
    ToPcm16Tail(dest, source, count, destStride, sourceStride, scale, 0);
}

// Only the arithmetic runs in lanes. The inputs are gathered and the results stored one by one,
// because either stride may be other than 1.
void ToPcm16Vector(int16_t* dest, const float* source, uint32_t count, uint32_t destStride, uint32_t sourceStride,
                   float scale) {
    const PlatF4 lo = PlatF4Splat(-32768.0f), hi = PlatF4Splat(32767.0f), s = PlatF4Splat(scale);
    const size_t ss = sourceStride, ds = destStride;
    uint32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const float* in = source + size_t(k) * ss;
        PlatF4 v = {in[0], in[ss], in[2 * ss], in[3 * ss]};
        // Clamping first keeps each lane within 16 bits, so StoreLe16 drops no significant bits.
        PlatI4 r = PlatF4Trunc(PlatF4Clamp(v * s, lo, hi));
        int16_t* out = dest + size_t(k) * ds;
        StoreLe16(out, r[0]);
        StoreLe16(out + ds, r[1]);
        StoreLe16(out + 2 * ds, r[2]);
        StoreLe16(out + 3 * ds, r[3]);
    }
    ToPcm16Tail(dest, source, count, destStride, sourceStride, scale, k);
}

// CPUID leaf 1 reports SSE in this bit. If the query fails, the registers are not looked at and
// the answer is no.
bool HasVectorUnit() {
    uint32_t regs[4];
    return PlatCpuId(1, regs) && (regs[3] >> 25 & 1);  // EDX bit 25
}

// The entries follow the field order of SndLibMixKernels. Several fields share one function type,
// so swapping two of them would still compile.
const SndLibMixKernels kPlain = {
    {ResampleMethod<0>, ResampleMethod<1>, ResampleMethod<2>, ResampleMethod<3>},
    MonoToStereoPlain,
    StereoToStereoPlain,
    MixGroupsPlain<6, true>,
    MixGroupsPlain<6, false>,
    MixGroupsPlain<8, true>,
    MixGroupsPlain<8, false>,
    ToPcm16Plain,
    false,
};

// Eight lanes where the processor has them: each lane still multiplies and
// then adds, rounding as the scalar loop does.
typedef float F8 __attribute__((vector_size(32)));

// The target attribute allows AVX instructions in this function alone, so it may run only after a
// processor check; on others it would fault. Four mono samples become eight stereo values, one
// full vector per turn.
__attribute__((target("avx"))) void MonoToStereoWide(const float* source, float* dest, uint32_t frames, float left,
                                                     float right) {
    const F8 lr = {left, right, left, right, left, right, left, right};
    uint32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        PlatF4 s = PlatF4Load(source + i);
        const F8 wide = __builtin_shufflevector(s, s, 0, 0, 1, 1, 2, 2, 3, 3);
        F8 d;
        // memcpy makes the load and store valid at any alignment, as dest need not be on a 32-byte
        // boundary.
        std::memcpy(&d, dest + 2 * size_t(i), sizeof d);
        d = d + wide * lr;
        std::memcpy(dest + 2 * size_t(i), &d, sizeof d);
    }
    const float levels[2] = {left, right};
    MixScalar<2, true>(source, dest, frames, levels, i);
}

// Two vectors per turn cover eight frames, so up to seven are left for the scalar loop.
__attribute__((target("avx"))) void StereoToStereoWide(const float* source, float* dest, uint32_t frames,
                                                       float left, float right) {
    const F8 lr = {left, right, left, right, left, right, left, right};
    uint32_t i = 0;
    for (; i + 8 <= frames; i += 8) {
        const size_t at = 2 * size_t(i);
        F8 s0, s1, d0, d1;
        std::memcpy(&s0, source + at, sizeof s0);
        std::memcpy(&s1, source + at + 8, sizeof s1);
        std::memcpy(&d0, dest + at, sizeof d0);
        std::memcpy(&d1, dest + at + 8, sizeof d1);
        d0 = d0 + s0 * lr;
        d1 = d1 + s1 * lr;
        std::memcpy(dest + at, &d0, sizeof d0);
        std::memcpy(dest + at + 8, &d1, sizeof d1);
    }
    const float levels[2] = {left, right};
    MixScalar<2, false>(source, dest, frames, levels, i);
}

// Unaligned by design: Levels51Wide loads from two and four floats into the group array.
__attribute__((target("avx"))) inline F8 LoadF8(const float* p) {
    F8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

__attribute__((target("avx"))) inline void AddInto8(float* dest, F8 v) {
    F8 d = LoadF8(dest);
    d = d + v;
    std::memcpy(dest, &d, sizeof d);
}

// Four frames of 5.1 are 24 values: the six levels four times over, eight
// at a time from level 0, 2 and 4, which the 12 group floats hold in a row.
__attribute__((target("avx"))) inline void Levels51Wide(const float* groups, F8 w[3]) {
    // The loads start at floats 0, 2 and 4, and the last ends at float 11, the end of the array.
    // Vector 1 begins at value 8, whose level is 8 mod 6 = 2; vector 2 at value 16, level 4.
    for (int j = 0; j < 3; ++j)
        w[j] = LoadF8(groups + 2 * j);
}

__attribute__((target("avx"))) void MonoTo51Wide(const float* source, float* dest, uint32_t frames,
                                                 const float* groups) {
    F8 w[3];
    Levels51Wide(groups, w);
    uint32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        const PlatF4 s = PlatF4Load(source + i);
        float* d = dest + 6 * size_t(i);
        // Frames change at values 6, 12 and 18. The three vectors therefore hold six of s0 and two
        // of s1, four of s1 and four of s2, then two of s2 and six of s3.
        AddInto8(d, __builtin_shufflevector(s, s, 0, 0, 0, 0, 0, 0, 1, 1) * w[0]);
        AddInto8(d + 8, __builtin_shufflevector(s, s, 1, 1, 1, 1, 2, 2, 2, 2) * w[1]);
        AddInto8(d + 16, __builtin_shufflevector(s, s, 2, 2, 3, 3, 3, 3, 3, 3) * w[2]);
    }
    MixScalar<6, true>(source, dest, frames, groups, i);
}

// One frame is exactly one vector, so the same eight levels serve all four frames.
__attribute__((target("avx"))) void MonoTo71Wide(const float* source, float* dest, uint32_t frames,
                                                 const float* groups) {
    const F8 w = LoadF8(groups);
    uint32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        const PlatF4 s = PlatF4Load(source + i);
        float* d = dest + 8 * size_t(i);
        AddInto8(d, __builtin_shufflevector(s, s, 0, 0, 0, 0, 0, 0, 0, 0) * w);
        AddInto8(d + 8, __builtin_shufflevector(s, s, 1, 1, 1, 1, 1, 1, 1, 1) * w);
        AddInto8(d + 16, __builtin_shufflevector(s, s, 2, 2, 2, 2, 2, 2, 2, 2) * w);
        AddInto8(d + 24, __builtin_shufflevector(s, s, 3, 3, 3, 3, 3, 3, 3, 3) * w);
    }
    MixScalar<8, true>(source, dest, frames, groups, i);
}

// Source and destination share a layout, so values line up without a shuffle and only the levels
// rotate.
__attribute__((target("avx"))) void S51To51Wide(const float* source, float* dest, uint32_t frames,
                                                const float* groups) {
    F8 w[3];
    Levels51Wide(groups, w);
    uint32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        const size_t at = 6 * size_t(i);
        AddInto8(dest + at, LoadF8(source + at) * w[0]);
        AddInto8(dest + at + 8, LoadF8(source + at + 8) * w[1]);
        AddInto8(dest + at + 16, LoadF8(source + at + 16) * w[2]);
    }
    MixScalar<6, false>(source, dest, frames, groups, i);
}

__attribute__((target("avx"))) void S71To71Wide(const float* source, float* dest, uint32_t frames,
                                                const float* groups) {
    const F8 w = LoadF8(groups);
    uint32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        const size_t at = 8 * size_t(i);
        AddInto8(dest + at, LoadF8(source + at) * w);
        AddInto8(dest + at + 8, LoadF8(source + at + 8) * w);
        AddInto8(dest + at + 16, LoadF8(source + at + 16) * w);
        AddInto8(dest + at + 24, LoadF8(source + at + 24) * w);
    }
    MixScalar<8, false>(source, dest, frames, groups, i);
}

// Only the linear slot differs from the plain resamplers; the other methods stay scalar.
const SndLibMixKernels kVector = {
    {ResampleMethod<0>, ResampleLinearVector, ResampleMethod<2>, ResampleMethod<3>},
    MonoToStereoVector,
    StereoToStereoVector,
    MonoTo51Vector,
    SameLayoutVector<6>,
    MonoTo71Vector,
    SameLayoutVector<8>,
    ToPcm16Vector,
    true,
};

// Differs from kVector only in the six mixes. Its functions need AVX, so the table is handed out
// only after that check.
const SndLibMixKernels kWide = {
    {ResampleMethod<0>, ResampleLinearVector, ResampleMethod<2>, ResampleMethod<3>},
    MonoToStereoWide,
    StereoToStereoWide,
    MonoTo51Wide,
    S51To51Wide,
    MonoTo71Wide,
    S71To71Wide,
    ToPcm16Vector,
    true,
};

}  // namespace

// Uses the 31-bit weight, so its output can differ in the last bits from the plain table's linear
// resampler. It takes any channel count.
void SndLibResampleLinear16Scalar(float* dest, uint32_t frames, const int16_t* source, uint64_t* position,
                                  uint64_t step, uint32_t channels) {
    uint64_t pos = *position;
    for (uint32_t k = 0; k < frames; ++k, pos += step)
        Linear16Frame(dest + size_t(k) * channels, source, pos, channels);
    *position = pos;
}

void SndLibResampleLinear16Vector(float* dest, uint32_t frames, const int16_t* source, uint64_t* position,
                                  uint64_t step, uint32_t channels) {
    if (channels == 1)
        Linear16Vector<1>(dest, frames, source, position, step);
    else if (channels == 2)
        Linear16Vector<2>(dest, frames, source, position, step);
    else
        SndLibResampleLinear16Scalar(dest, frames, source, position, step, channels);
}

// Writing the six levels twice gives the rotated groups: floats 4 to 7 are levels 4, 5, 0 and 1.
void SndLibMixLevelGroups51(const float levels[6], float groups[12]) {
    for (int k = 0; k < 12; ++k)
        groups[k] = levels[k % 6];
}

void SndLibMixLevelGroups71(const float levels[8], float groups[8]) {
    std::memcpy(groups, levels, 8 * sizeof(float));
}

const SndLibMixKernels& SndLibMixKernelsPlain() {
    return kPlain;
}

const SndLibMixKernels& SndLibMixKernelsVector() {
    return kVector;
}

// Falls back to the four-lane table without testing for that unit; only the selecting function
// checks both.
const SndLibMixKernels& SndLibMixKernelsWide() {
    return __builtin_cpu_supports("avx") ? kWide : kVector;
}

const SndLibMixKernels& SndLibMixKernelsSelected() {
    // A function static is initialised once, even with several threads calling, so later calls
    // only read the pointer.
    static const SndLibMixKernels* chosen =
        !HasVectorUnit() ? &kPlain : (__builtin_cpu_supports("avx") ? &kWide : &kVector);
    return *chosen;
}
