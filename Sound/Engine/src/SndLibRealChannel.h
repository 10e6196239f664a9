#pragma once
// One voice of an output as the channel object drives it. The base class
// keeps time-less defaults; outputs make their voices as subclasses.
#include <cstdint>

#include "Sound/Engine/src/SndLibChannelPool.h"
#include "Sound/Engine/src/SndLibResult.h"

class SndLibChannel;
class SndLibChannelGroup;
class SndLibDsp;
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
    SndLibResult PoolInit(int32_t index, SndLibSystem* system, SndLibOutput* output, SndLibDsp* parentUnit) override;
    SndLibResult Release() override;

    virtual SndLibResult Apply3d() { return kSndLibOk; }
    virtual SndLibResult MoveGroup(SndLibChannelGroup*, SndLibChannelGroup*) { return kSndLibOk; }
    virtual SndLibResult SetupDsp(SndLibDsp* unit);
    virtual SndLibResult SetupSound(SndLibSound* sound);
    virtual SndLibResult Start() { return kSndLibOk; }
    virtual SndLibResult Update(uint32_t) { return kSndLibOk; }
    virtual SndLibResult Stop() { return StopSecond(true); }
    // The pool takes the voice back; with `mark` it is flagged stopped.
    virtual SndLibResult StopSecond(bool mark);
    virtual SndLibResult SetPaused(bool paused);
    virtual SndLibResult GetPaused(bool* paused);
    virtual SndLibResult SetVolume(float) { return kSndLibOk; }
    virtual SndLibResult SetFrequency(float) { return kSndLibOk; }
    virtual SndLibResult SetPan(float, float) { return kSndLibOk; }
    virtual SndLibResult SetDspClocks(uint64_t, uint64_t) { return kSndLibOk; }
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
    SndLibResult IsPlaying(bool* playing) override;
    virtual SndLibResult IsVirtual(bool* isVirtual);
    virtual SndLibResult GetDspHead(SndLibDsp** unit);
    virtual SndLibResult SetMode(uint32_t mode);

    // The sound's rate, or the channel's frequency when it plays a unit.
    float Frequency() const;

    SndLibSystem* m_system = nullptr;
    int32_t m_useFlag = 1;
    int32_t m_sourceIndex = 0;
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

// A voice that makes no sound and keeps the time of what it plays.
// Stand-in: without a DSP head in the network until the software voices of
// the outputs' back ends land.
class SndLibEmulatedChannel final : public SndLibRealChannel {
public:
    SndLibResult PoolInit(int32_t index, SndLibSystem* system, SndLibOutput* output, SndLibDsp* parentUnit) override;
    SndLibResult Update(uint32_t elapsedMs) override;
    SndLibResult IsVirtual(bool* isVirtual) override;
};

// The voices of the software output (plain voices until the software
// channel lands: they keep no time) and of the emulated output.
struct SndLibChannelKind;
extern const SndLibChannelKind kSndLibSoftwareChannelKind;
extern const SndLibChannelKind kSndLibEmulatedChannelKind;
// The voices software outputs are made with from now on (null: the plain
// ones); returns the previous choice. For harnesses that record the calls.
const SndLibChannelKind* SndLibOutputSoftwareSetChannelKind(const SndLibChannelKind* kind);
