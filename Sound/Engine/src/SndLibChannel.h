#pragma once
// One slot of the system's channel array: the channel a handle names. It
// drives one or more real channels of an output and keeps everything a
// caller set, so that its play can move from one real channel to another.
#include <cstdint>

#include "Sound/Engine/src/SndLibChannel3d.h"
#include "Sound/Engine/src/SndLibList.h"
#include "Sound/Engine/src/SndLibResult.h"

class SndLibSystem;
class SndLibSound;
class SndLibDsp;
class SndLibChannelGroup;
class SndLibRealChannel;
struct SndLibSyncPoint;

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

enum : uint32_t {
    kSndLibChannelPaused = 0x1,
    kSndLibChannelMuted = 0x2,
    kSndLibChannelVirtual = 0x4,  // on an emulated voice, or waiting for a real one
    kSndLibChannelSilent = 0x8,   // it or a group above is muted
    kSndLibChannel3dChanged = 0x10,
    kSndLibChannelDspAdded = 0x20,
    kSndLibChannelQuiet = 0x40,  // virtual because of its audibility
    kSndLibChannelSettingUp = 0x100,
    kSndLibChannelEndDelay = 0x400,
};

constexpr int kSndLibMaxRealChannels = 16;

// Callback kinds: 0 end, 1 virtual-voice change, 2 sync point.
using SndLibChannelCallback = SndLibResult (*)(SndLibChannelHandle channel, int32_t kind, void* user,
                                               intptr_t first, intptr_t second);

class SndLibChannel {
public:
    void Construct(SndLibSystem* system, int32_t index, int32_t systemIndex);

    // The handle renewal of a new play: the next reuse count becomes both
    // handle values. Returns it.
    SndLibChannelHandle RenewHandle();

    // Plays the sound on the real channels the channel was given.
    SndLibResult Play(SndLibSound* sound, bool paused, bool reset, bool startMuted);
    // The public stop: every step.
    SndLibResult Stop() { return StopEx(true, true, true, false); }
    // `toFreeList`: back to the free list; `callback`: the end callback;
    // `renew`: a new current handle; `fromUpdate`: a running end delay only
    // flags the channel.
    SndLibResult StopEx(bool toFreeList, bool callback, bool renew, bool fromUpdate);

    SndLibResult IsPlaying(bool* playing);
    SndLibResult IsVirtual(bool* isVirtual) const;
    SndLibResult GetPosition(uint32_t* position, uint32_t unit) const;
    SndLibResult SetPosition(uint32_t position, uint32_t unit);
    SndLibResult SetPaused(bool paused);
    SndLibResult GetPaused(bool* paused) const;
    SndLibResult SetVolume(float volume, bool force);
    SndLibResult SetFrequency(float frequency);
    SndLibResult SetPan(float pan, bool apply);
    SndLibResult SetSpeakerMix(const float* levels, bool apply);
    SndLibResult SetSpeakerLevels(int32_t speaker, const float* levels, int32_t count, bool apply);
    SndLibResult GetSpeakerLevels(int32_t speaker, float* levels, int32_t count) const;
    SndLibResult SetMute(bool mute);
    SndLibResult SetDelay(int32_t kind, uint32_t value, uint32_t value2);
    SndLibResult SetLoopCount(int32_t count);
    SndLibResult GetLoopCount(int32_t* count) const;
    // Units 1, 2 or 4; the voices get start and length end - start + 1.
    SndLibResult SetLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit);
    SndLibResult SetMode(uint32_t mode);
    SndLibResult GetCurrentSound(SndLibSound** sound) const;
    SndLibResult GetIndex(int32_t* index) const;
    SndLibResult SetChannelGroup(SndLibChannelGroup* group, bool apply);
    SndLibResult SetCallback(int32_t kind, SndLibChannelCallback callback, void* user);
    SndLibResult Set3dAttributes(const float* position, const float* velocity);
    SndLibResult Set3dMinMaxDistance(float minimum, float maximum);
    SndLibResult Set3dOcclusion(float direct, float reverb, bool asTarget);
    SndLibResult GetAudibility(float* level, bool withFade) const;
    SndLibResult EachVoiceSet3d();
    // The unit the channel plays, when it plays one.
    SndLibResult GetDsp(SndLibDsp** unit) const;
    // The real channel's head unit (software voices only).
    SndLibResult GetDspHead(SndLibDsp** unit) const;
    // Puts a free-standing unit between the head and the head's input.
    SndLibResult AddDsp(SndLibDsp* unit);
    // The unit AddDsp put in, while it still sits there.
    SndLibDsp* AddedDsp() const;

    // Priority key and virtual state, after a play, volume changes and each
    // update.
    SndLibResult UpdatePriority();
    SndLibResult SetVirtual(bool goVirtual);
    // The per-frame update of the channel.
    SndLibResult Update(uint32_t elapsedMs);
    // Moves the play onto `voices` (restoring the saved state).
    SndLibResult MoveTo(SndLibRealChannel** voices, int32_t count);
    void Reset3dFactors();
    void SeekSyncPoint();
    void WalkSyncPoints(uint32_t to);
    SndLibSound* CurrentSound() const;
    bool Is3d() const;
    // Volume as the real channels get it: 0 while silenced, the group's and
    // the fade's share applied.
    float EffectiveVolume() const;
    void ApplyVolume();

    SndLibListNode m_node;  // free or playing list
    SndLibListNode m_priorityNode;
    int32_t m_index = 0;
    SndLibChannelHandle m_handleGiven = 0;
    SndLibSystem* m_system = nullptr;
    int32_t m_realCount = 0;
    SndLibRealChannel* m_real[kSndLibMaxRealChannels] = {};
    SndLibChannelHandle m_handle = 0;
    uint32_t m_flags = 0;
    int32_t m_speakerMode = 0;  // 0 pan, 1 speaker mix, 2 speaker levels
    int32_t m_priority = 128;
    int32_t m_sortKey = -1;
    SndLibSyncPoint* m_nextSync = nullptr;
    uint32_t m_syncLast = 0;
    SndLibChannelGroup* m_group = nullptr;
    SndLibListNode m_groupNode;
    float m_fade = 1.0f;
    float m_fadeTarget = 1.0f;
    uint32_t m_endDelay = 0;
    uint64_t m_dspStart = 0;
    uint64_t m_dspEnd = 0;
    float m_volume = 1.0f;
    float m_frequency = 44100.0f;
    float m_pan = 0.0f;
    float m_mix[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    float m_inputMix[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    float* m_levels = nullptr;  // [speaker][input channel], from the system's pool
    float m_directOcclusion = 0.0f, m_reverbOcclusion = 0.0f;
    float m_directTarget = 0.0f, m_reverbTarget = 0.0f;
    float m_directFactor = 1.0f;
    float m_reverbDirect = 1.0f;
    float m_3dLevel = 1.0f;
    float m_3dSpread = 0.0f;  // degrees between the outer source channels
    SndLibChannel3d m_3d;
    SndLibChannelCallback m_callbacks[3] = {};
    void* m_callbackUser[3] = {};
};
