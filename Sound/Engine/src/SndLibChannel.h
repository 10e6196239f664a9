#pragma once
// One slot of the system's channel array: the channel a handle names. This
// holds the slot's identity (index, owner, the two handle values with their
// reuse counts) and its place on the free or playing list; the channel's
// playing state behind a real channel arrives with the channel object.
#include <cstdint>

#include "Sound/Engine/src/SndLibList.h"
#include "Sound/Engine/src/SndLibResult.h"

class SndLibSystem;

using SndLibChannelHandle = uint32_t;

// Handle fields: system index in bits 28-31, channel index in 16-27, reuse
// count in 0-15 (0: the slot whatever it plays).
constexpr uint32_t kSndLibHandleSystemShift = 28;
constexpr uint32_t kSndLibHandleIndexShift = 16;
constexpr uint32_t kSndLibHandleIndexMask = 0xFFF;
constexpr uint32_t kSndLibHandleReuseMask = 0xFFFF;

// The next reuse count of a handle: after 0xFFFF comes 1, never 0.
constexpr SndLibChannelHandle SndLibHandleNextReuse(SndLibChannelHandle handle) {
    const uint32_t reuse = handle & kSndLibHandleReuseMask;
    return (handle & ~kSndLibHandleReuseMask) | (reuse >= 0xFFFF ? 1u : reuse + 1);
}

class SndLibChannel {
public:
    void Construct(SndLibSystem* system, int32_t index, int32_t systemIndex);

    // A new play: the next reuse count becomes both handle values; the
    // channel joins the playing list. Returns the new handle.
    SndLibChannelHandle BeginPlay();
    // Ends a play: back to the free list, and the current handle moves one
    // past the handle given out. Nothing for a channel that is not playing.
    SndLibResult Stop();

    // 37 for null; false; 11 once the channel has moved on from the handle
    // given out; 36 without a real channel.
    SndLibResult IsPlaying(bool* playing) const;
    // 37 for null; 36 without a real channel.
    SndLibResult GetPosition(uint32_t* position, uint32_t unit) const;
    // Operations that act on the real channels: 36 without one.
    SndLibResult SetPaused(bool paused);
    SndLibResult SetVolume(float volume, bool force);
    SndLibResult SetFrequency(float frequency);
    SndLibResult SetPan(float pan, bool apply);
    SndLibResult SetLoopCount(int32_t count);
    SndLibResult Set3dAttributes(const float* position, const float* velocity);
    SndLibResult Set3dMinMaxDistance(float minimum, float maximum);

    SndLibListNode m_node;  // free or playing list
    int32_t m_index = 0;
    SndLibChannelHandle m_handleGiven = 0;
    SndLibSystem* m_system = nullptr;
    SndLibChannelHandle m_handle = 0;
    uint32_t m_flags = 0;
    const void* m_currentSound = nullptr;  // what the channel plays
    const class SndLibDsp* m_currentDsp = nullptr;
    // Stands in for "has a real channel" until the real channels arrive.
    bool m_playing = false;
};
