#pragma once
// The level filter: a smoothed loudness curve of a sound's samples, one
// value per block, played back 200 entries ahead of the sound.
#include "Base/rtl/Array.h"
#include "Platform/PlatWaveFormat.h"

class SndFilter {
public:
    SndFilter() = default;
    SndFilter(const SndFilter&) = delete;
    SndFilter& operator=(const SndFilter&) = delete;
    virtual ~SndFilter() = default;
    // One ring entry per byte of sound data (at least one).
    virtual void SetFormat(const PlatWaveFormat* format, u32 size);
    virtual void GetValue(float* out);
    // 16-bit samples; a trailing odd byte is ignored.
    virtual void Process(const void* samples, u32 bytes);
    virtual void Reset();

    u32 refCount = 1;
    PlatWaveFormat format{};
    u32 ringSize = 0;
    u32 elapsedMs = 0;
    u32 startMs = 0;
    SndFilter* next = nullptr;
    TArray<float> ring;
    u32 readIndex = 200;
    u32 writeIndex = 0;
    u32 samplesPerBlock = 0;
    float peak = 0, level = 0, velocity = 0;
    u32 blockCount = 0;
    bool processed = false;
};

constexpr u32 SND_FILTER_LEAD = 200;  // entries the curve runs ahead

// The parent must be null (a chain is built by its owner).
SndFilter* SndFilterCreate(SndFilter* parent);
void SndFilterAddRef(SndFilter* filter);
void SndFilterRelease(SndFilter* filter);
// Chain operations, every element in order.
void SndFilterChainReset(SndFilter* filter);
void SndFilterChainProcess(SndFilter* filter, const void* samples, u32 bytes);
void SndFilterChainSetElapsed(SndFilter* filter, u32 ms);
