#pragma once
// The channel objects of one output, handed to the channel code when a
// sound starts, and the buffers in which channels keep a speaker level
// matrix.
#include <cstdint>

#include "Sound/Engine/src/SndLibResult.h"

class SndLibSystem;
class SndLibOutput;
class SndLibDsp;
class SndLibChannelPool;

// Flags of the pool's word in each channel.
enum : uint32_t {
    kSndLibPoolInUse = 0x10,
    kSndLibPoolFree = 0x80,  // given back by a request that failed
    kSndLibPoolTaken = 0x100,  // taken by the current request
    kSndLibPoolReserved = 0x1000,
};

// What the pool needs of a channel object.
class SndLibPoolChannel {
public:
    virtual ~SndLibPoolChannel() = default;
    virtual SndLibResult PoolInit(int32_t index, SndLibSystem* system, SndLibOutput* output,
                                  SndLibDsp* parentUnit) = 0;
    virtual SndLibResult IsPlaying(bool* playing) = 0;
    // Frees the channel.
    virtual SndLibResult Release() = 0;

    uint32_t m_flags = 0;
    SndLibChannelPool* m_pool = nullptr;
};

class SndLibChannelPool {
public:
    // A pool on the engine's memory; null when it runs out.
    static SndLibChannelPool* Create();

    // 37 for a negative count, or when the pointer array cannot be had.
    SndLibResult Init(SndLibSystem* system, SndLibOutput* output, int32_t count);
    // Binds a channel to an index and runs its init.
    SndLibResult SetChannel(int32_t index, SndLibPoolChannel* channel, SndLibDsp* parentUnit);
    SndLibResult GetChannel(int32_t index, SndLibPoolChannel** channel) const;
    SndLibResult GetCount(int32_t* count) const;
    // Index -1 takes the first `wanted` free channels that are not playing
    // (reserved ones only when allowed); a given index takes that channel
    // alone. 10 when the request cannot be met: every channel the request
    // placed is given back and *got says how many were found.
    SndLibResult Take(SndLibPoolChannel** channels, int32_t index, int32_t wanted, int32_t* got,
                      bool allowReserved);
    // Releases every channel, then frees the array and the pool.
    void Release();

private:
    SndLibChannelPool() = default;
    ~SndLibChannelPool() = default;
    template <class T, class... A>
    friend T* SndLibNew(const char*, int, A&&...);
    template <class T>
    friend void SndLibDelete(T*, const char*, int);

    int32_t m_count = 0;
    SndLibSystem* m_system = nullptr;
    SndLibOutput* m_output = nullptr;
    SndLibPoolChannel** m_channels = nullptr;
};

class SndLibSpeakerLevelsPool {
public:
    // One entry per channel of the system; each buffer holds output channels
    // (6 in pro-logic speaker mode) x maximum input channels floats.
    void Init(SndLibSystem* system, int32_t entries, int32_t outputChannels, int32_t maxInputChannels,
              uint32_t speakerMode);
    // A cleared buffer marked in use: a free one kept from before, else a new
    // one. 42 when memory runs out or every entry is in use.
    SndLibResult Get(float** buffer);
    // The buffer stays with its entry for reuse.
    SndLibResult GiveBack(float* buffer);
    void Release();

private:
    struct Entry {
        uint8_t inUse;
        float* buffer;
    };
    SndLibSystem* m_system = nullptr;
    Entry* m_entries = nullptr;
    int32_t m_entryCount = 0;
    uint32_t m_floats = 0;
};

constexpr uint32_t kSndLibSpeakerModeProLogic = 7;
