#pragma once
// One voice of an output as the channel object drives it. The base class
// keeps time-less defaults; outputs make their voices as subclasses.
#include <cstdint>

#include "Sound/Engine/src/SndLibChannelPool.h"
#include "Sound/Engine/src/SndLibDsp.h"
#include "Sound/Engine/src/SndLibResult.h"
#include "Sound/Engine/src/SndLibReverbProperties.h"

class SndLibChannel;
class SndLibChannelGroup;
class SndLibSound;

// Voice flags.
enum : uint8_t {
    kSndLibVoiceAhead = 0x10,
    kSndLibVoicePaused = 0x20,
    kSndLibVoicePlaying = 0x40,
    kSndLibVoiceStopped = 0x80,
};

class SndLibRealChannel : public SndLibPoolChannel {
public:
    // The pool's interface: init, release (closes the voice), is playing.
    SndLibResult PoolInit(int32_t index, SndLibSystem* system, SndLibOutput* output, SndLibDsp* parentUnit) override;
    SndLibResult Release() override { return Close(); }

    // The voice's own operations, in the order every output's voices share.
    virtual SndLibResult Apply3d() { return kSndLibOk; }
    virtual bool Query() const { return false; }
    virtual SndLibResult MoveGroup(SndLibChannelGroup*, SndLibChannelGroup*) { return kSndLibOk; }
    // Runs the destructor; with `freeObject` the memory goes back to the pool.
    virtual SndLibResult Destroy(bool freeObject);
    virtual SndLibResult Close() { return Stop(true, true); }
    virtual SndLibResult SetupDsp(SndLibDsp* unit);
    virtual SndLibResult SetupSound(SndLibSound* sound);
    virtual SndLibResult Start() { return kSndLibOk; }
    virtual SndLibResult Update(uint32_t) { return kSndLibOk; }
    virtual SndLibResult Hook() { return kSndLibOk; }
    virtual SndLibResult Stop(bool reset = false, bool release = false);
    // The pool takes the voice back; with `mark` it is flagged stopped.
    virtual SndLibResult StopSecond(bool mark);
    virtual SndLibResult SetPaused(bool paused);
    virtual SndLibResult GetPaused(bool* paused);
    virtual SndLibResult SetVolume(float) { return kSndLibOk; }
    virtual SndLibResult SetFrequency(float) { return kSndLibOk; }
    virtual SndLibResult SetPan(float, float) { return kSndLibOk; }
    virtual SndLibResult SetDspClocks(uint64_t, uint64_t) { return kSndLibOk; }
    // Without per-speaker levels the mix is folded into volume and pan.
    virtual SndLibResult SetSpeakerMix(const float* levels);
    virtual SndLibResult SetSpeakerLevels(int32_t speaker, const float* levels, int32_t count);
    virtual SndLibResult ApplySpeakerLevels(float volume);
    virtual SndLibResult SetPosition(uint32_t position, uint32_t unit);
    virtual SndLibResult GetPosition(uint32_t* position, uint32_t unit);
    virtual SndLibResult SetLoopPoints(uint32_t start, uint32_t length);
    virtual SndLibResult SetLoopCount(int32_t count);
    virtual SndLibResult Set3dAttributes() { return kSndLibOk; }
    virtual SndLibResult Set3dMinMaxDistance() { return kSndLibOk; }
    virtual SndLibResult Set3dOcclusion(float, float);
    // The record's flags name the reverb instance (0x10: 1, 0x20: 2, 0x40: 3).
    virtual SndLibResult SetReverbProperties(const SndLibReverbChannelProperties* properties);
    virtual SndLibResult GetReverbProperties(SndLibReverbChannelProperties* properties);
    SndLibResult IsPlaying(bool* playing) override;
    virtual SndLibResult IsVirtual(bool* isVirtual);
    // Software voices only: 49 here.
    virtual SndLibResult GetSpectrum(float* values, int32_t count, int32_t channelOffset, int32_t window);
    virtual SndLibResult GetWaveData(float* values, int32_t count, int32_t channelOffset);
    virtual SndLibResult GetDspHead(SndLibDsp** unit);
    virtual SndLibResult SetMode(uint32_t mode);

    // The sound's rate, or the channel's frequency when it plays a unit.
    float Frequency() const;

    SndLibSystem* m_system = nullptr;
    int32_t m_useFlag = 1;
    uint32_t m_block[16] = {};
    int32_t m_sourceIndex = 0;
    // The pool's usage record is the pool word of the base.
    SndLibChannel* m_owner = nullptr;
    SndLibOutput* m_output = nullptr;
    SndLibSound* m_sound = nullptr;
    SndLibDsp* m_dsp = nullptr;
    uint32_t m_mode = 0;
    uint8_t m_voiceFlags = 0;
    uint8_t m_setupFlags = 0;
    int32_t m_poolIndex = 0;
    uint32_t m_position = 0;
    uint32_t m_second = 0;  // the emulated voice's direction: 1 backward
    int32_t m_loopCount = -1;
    uint32_t m_loopStart = 0;
    uint32_t m_loopLength = 0;
    uint32_t m_length = 0;
    float m_maxFrequency = 1000000.0f;
    float m_minFrequency = 100.0f;
    int32_t m_sentenceIndex = 0;
};

// Where the voices' reverb records go: the system reverb's per-channel send
// records. Stand-in until the reverb objects land: nothing is kept and both
// answer 0. Returns the previous ops (null: the stand-in).
struct SndLibReverbChannelOps {
    SndLibResult (*set)(SndLibSystem* system, int32_t instance, int32_t channel,
                        const SndLibReverbChannelProperties* properties);
    SndLibResult (*get)(SndLibSystem* system, int32_t instance, int32_t channel,
                        SndLibReverbChannelProperties* properties);
};
const SndLibReverbChannelOps* SndLibRealChannelSetReverbOps(const SndLibReverbChannelOps* ops);

// A voice that makes no sound: it keeps the time of what it plays, and its
// head unit sits in the network where a heard voice would, so the group's
// network keeps its shape.
class SndLibEmulatedChannel final : public SndLibRealChannel {
public:
    SndLibResult PoolInit(int32_t index, SndLibSystem* system, SndLibOutput* output, SndLibDsp* parentUnit) override;
    SndLibResult MoveGroup(SndLibChannelGroup* from, SndLibChannelGroup* to) override;
    SndLibResult Close() override;
    SndLibResult SetupSound(SndLibSound* sound) override;
    SndLibResult Update(uint32_t elapsedMs) override;
    SndLibResult Stop(bool reset = false, bool release = false) override;
    SndLibResult SetVolume(float) override { return kSndLibOk; }
    SndLibResult SetFrequency(float) override { return kSndLibOk; }
    SndLibResult SetPan(float, float) override { return kSndLibOk; }
    SndLibResult SetSpeakerLevels(int32_t, const float*, int32_t) override { return kSndLibOk; }
    SndLibResult IsVirtual(bool* isVirtual) override;
    SndLibResult GetDspHead(SndLibDsp** unit) override;

    SndLibDspFilter m_headObject;
    SndLibDsp* m_head = nullptr;
};

// Sets the finished flag of a stream's state block when a voice stops it.
// Stand-in until the stream sound lands: null, nothing is marked.
using SndLibStreamFinishedFn = void (*)(SndLibSound* stream);
SndLibStreamFinishedFn SndLibRealChannelSetStreamFinished(SndLibStreamFinishedFn fn);

// The voices of the software output (SndLibSoftwareChannel.cpp) and of the
// emulated output.
struct SndLibChannelKind;
extern const SndLibChannelKind kSndLibSoftwareChannelKind;
extern const SndLibChannelKind kSndLibEmulatedChannelKind;
// The voices software outputs are made with from now on (null: the plain
// ones); returns the previous choice. For harnesses that record the calls.
const SndLibChannelKind* SndLibOutputSoftwareSetChannelKind(const SndLibChannelKind* kind);
