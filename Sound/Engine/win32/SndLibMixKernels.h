#pragma once
// The software mixer's inner loops: reading sample data at a fractional
// speed into float frames, adding float frames through per-channel levels,
// and turning float frames into 16-bit integers. Their arithmetic is fixed
// so that every path gives the same samples.
#include <cstdint>

// Sample formats the resampling kernels read; other codes produce nothing.
enum : uint32_t {
    kSndLibMixPcm8 = 1,
    kSndLibMixPcm16 = 2,
    kSndLibMixPcm24 = 3,
    kSndLibMixPcm32 = 4,
    kSndLibMixFloat = 5,
};

// Positions and steps are 64-bit fixed point: the frame index in the high
// word, the fraction (units of 2^-32 frame) in the low word. A kernel reads
// the frames around the index (the caller keeps the margins before and after
// `source`), advances the position by the step after each output frame and
// writes it back. Frames are interleaved, `channels` values each.
using SndLibResampleFn = void (*)(float* dest, uint32_t frames, const void* source, uint32_t format,
                                  uint64_t* position, uint64_t step, uint32_t channels);

// dest[2i] += src[..] x left, dest[2i+1] += src[..] x right.
using SndLibMixPairFn = void (*)(const float* source, float* dest, uint32_t frames, float left, float right);
// 5.1 kernels take their six levels as three groups of four, (L0 L1 L2 L3)
// (L4 L5 L0 L1) (L2 L3 L4 L5); 7.1 kernels their eight as two groups.
using SndLibMixGroupsFn = void (*)(const float* source, float* dest, uint32_t frames, const float* levelGroups);

// Each value becomes trunc(source x scale) saturated to 16 bits; strides
// count values.
using SndLibToPcm16Fn = void (*)(int16_t* dest, const float* source, uint32_t count, uint32_t destStride,
                                 uint32_t sourceStride, float scale);

struct SndLibMixKernels {
    // By interpolation: 0 none, 1 linear, 2 cubic, 3 spline.
    SndLibResampleFn resample[4];
    // Destinations should be 16-byte aligned, as the network's buffers are.
    SndLibMixPairFn monoToStereo;
    SndLibMixPairFn stereoToStereo;
    SndLibMixGroupsFn monoTo51;
    SndLibMixGroupsFn s51To51;
    SndLibMixGroupsFn monoTo71;
    SndLibMixGroupsFn s71To71;
    SndLibToPcm16Fn toPcm16;
    bool vector;
};

// The vector kernels where the processor has the vector unit, chosen once.
// Their linear kernel for 16-bit mono and stereo weighs by the top 31 bits
// of the fraction; everything else gives the plain kernels' bits.
const SndLibMixKernels& SndLibMixKernelsSelected();
const SndLibMixKernels& SndLibMixKernelsPlain();
const SndLibMixKernels& SndLibMixKernelsVector();
// The vector kernels with eight-lane mixes where the processor has them
// (else the vector kernels); the same bits.
const SndLibMixKernels& SndLibMixKernelsWide();

// The vector linear kernel for 16-bit mono and stereo, and the same
// arithmetic one value at a time.
void SndLibResampleLinear16Vector(float* dest, uint32_t frames, const int16_t* source, uint64_t* position,
                                  uint64_t step, uint32_t channels);
void SndLibResampleLinear16Scalar(float* dest, uint32_t frames, const int16_t* source, uint64_t* position,
                                  uint64_t step, uint32_t channels);

// The level groups of the 5.1 (six levels, 12 floats out) and 7.1 (eight
// levels, 8 floats out) kernels.
void SndLibMixLevelGroups51(const float levels[6], float groups[12]);
void SndLibMixLevelGroups71(const float levels[8], float groups[8]);
