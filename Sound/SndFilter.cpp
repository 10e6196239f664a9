// Level filter: block peaks through a velocity-limited follower into a ring.
#include "Sound/SndFilter.h"

#include <cstring>

#include "Sound/SndMain.h"

namespace {
constexpr float kPeakScale = 2.7465820e-05f;  // 0.9 / 32768
// Limits how much the velocity may change per block, not the level: from rest under a full-scale
// peak the level gains 0.00009, then 0.00018, and reaches kMaxLevel on the 94th block.
constexpr float kMaxRise = 0.00009f;
constexpr float kMaxFall = -0.00004f;
constexpr float kMaxLevel = 0.4f;
}  // namespace

void SndFilter::SetFormat(const PlatWaveFormat* fmt, u32 size) {
    ASSERT(fmt != nullptr);
    format = *fmt;
    // A sound that decoded to nothing still gets a ring to write into.
    ringSize = size ? size : 1;
    startMs = SndGetTimeMs();
    writeIndex = 0;
    ring.Free();
    ring.SetCount(ringSize);
    std::memset(ring.Ptr(), 0, sizeof(float) * ringSize);
    // Derives the read position from ringSize, so the new size must be in place first.
    Reset();
    samplesPerBlock = format.samplesPerSec / 1000;
}

void SndFilter::Reset() {
    // Small sounds have rings shorter than the lead.
    readIndex = ringSize > SND_FILTER_LEAD ? SND_FILTER_LEAD : (ringSize ? ringSize - 1 : 0);
}

void SndFilter::Process(const void* samples, u32 bytes) {
    ASSERT_MSG(ringSize != 0, "filter used before its format");
    const u8* p = static_cast<const u8*>(samples);
    for (u32 i = 0; i + 1 < bytes; i += 2) {
        // A block closes only when the next sample arrives, so a full block at the end of the data
        // waits for another call. peak and blockCount carry over between calls.
        if (blockCount == samplesPerBlock) {
            // The correction that would bring level plus velocity exactly onto the scaled peak,
            // before the limits cut it.
            float delta = peak * kPeakScale - level - velocity;
            delta = delta < kMaxFall ? kMaxFall : (delta > kMaxRise ? kMaxRise : delta);
            velocity += delta;
            level += velocity;
            // Velocity is cleared at both ends; otherwise it would keep pushing outward and delay
            // the turn back.
            if (level < 0.0f) {
                level = 0.0f;
                velocity = 0.0f;
            } else if (level > kMaxLevel) {
                level = kMaxLevel;
                velocity = 0.0f;
            }
            ring[writeIndex] = level;
            writeIndex = (writeIndex + 1) % ringSize;
            peak = 0.0f;
            blockCount = 0;
        }
        i16 sample;
        std::memcpy(&sample, p + i, 2);
        float magnitude = sample < 0 ? -float(sample) : float(sample);
        if (magnitude > peak)
            peak = magnitude;
        ++blockCount;
    }
    processed = true;
}

void SndFilter::GetValue(float* out) {
    ASSERT(out != nullptr);
    if (elapsedMs == 0 || !processed) {
        *out = level;
        return;
    }
    if (readIndex == writeIndex) {
        *out = 0.0f;
        return;
    }
    *out = ring[readIndex];
    // One entry per elapsed millisecond, and never past the writer.
    for (u32 n = 0; n < elapsedMs && readIndex != writeIndex; ++n)
        readIndex = (readIndex + 1) % ringSize;
}

SndFilter* SndFilterCreate(SndFilter* parent) {
    ASSERT_MSG(parent == nullptr, "filter chains are not built here");
    return new SndFilter;
}

void SndFilterAddRef(SndFilter* filter) {
    ASSERT(filter != nullptr);
    ++filter->refCount;
}

void SndFilterRelease(SndFilter* filter) {
    ASSERT(filter != nullptr && filter->refCount != 0);
    // Only this element goes; next is not released with it.
    if (--filter->refCount == 0)
        delete filter;
}

void SndFilterChainReset(SndFilter* filter) {
    for (SndFilter* f = filter; f; f = f->next)
        f->Reset();
}

void SndFilterChainProcess(SndFilter* filter, const void* samples, u32 bytes) {
    for (SndFilter* f = filter; f; f = f->next)
        f->Process(samples, bytes);
}

void SndFilterChainSetElapsed(SndFilter* filter, u32 ms) {
    for (SndFilter* f = filter; f; f = f->next)
        f->elapsedMs = ms;
}
