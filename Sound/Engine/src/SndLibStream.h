#pragma once
// A stream is a sound decoded while it plays: it owns a short looping
// sample (its ring) and its own real channel, which drives the output's
// voices over the ring and, on the stream thread, refills the part already
// played from the codec and keeps the stream's logical position.
#include <cstdint>

#include "Sound/Engine/src/SndLibRealChannel.h"
#include "Sound/Engine/src/SndLibSound.h"

class SndLibStreamChannel;
struct SndLibCreateSoundInfo;
struct SndLibWaveFormat;

class SndLibStream final : public SndLibSound {
public:
    bool IsStream() const override { return true; }
    SndLibResult Release(bool freeObject) override;
    SndLibResult SetLoopCount(int32_t count) override;
    SndLibResult GetSubsound(int32_t index, SndLibSound** subsound) override;

    // Fills `length` ring samples at `at` from the codec across sentence
    // entries and loops; what cannot be filled becomes silence.
    SndLibResult Fill(uint32_t at, uint32_t length, uint32_t* written);
    // The whole ring from its start; the end of the data counts as success.
    SndLibResult FillWhole();
    // Makes sentence entry `entry` the one the fill reads, from its start.
    SndLibResult SelectEntry(int32_t entry);
    SndLibResult Seek(uint32_t position, uint32_t unit);
    SndLibResult QueryPosition(uint32_t* position, uint32_t unit);

    // The ring's data as the voices play it: the sample, or its parts.
    int32_t RingParts() const;
    SndLibSound* RingPart(int32_t i) const;

    SndLibListNode m_streamNode;  // in the system's list of streams
    SndLibStreamChannel* m_channel = nullptr;  // owned
    SndLibSound* m_ring = nullptr;             // owned
    uint32_t m_ringLength = 0;
    uint32_t m_refillBlock = 0;
    int32_t m_loopsLeft = -1;
    int32_t m_entry = 0;            // the sentence entry the fill reads
    uint32_t m_readPosition = 0;    // in the current entry (or the sound)
    uint32_t m_seekPosition = 0;    // where the last seek put it
    bool m_dataEnded = false;
    bool m_deferSeeks = false;
    SndLibResult m_fillError = kSndLibOk;  // the last failed fill, for the creator's record
    bool m_borrowsRing = false;  // a subsound playing through its parent's ring and channel
    int32_t m_switched = -1;     // the subsound a background switch left the ring at, unplayed
};

class SndLibStreamChannel final : public SndLibRealChannel {
public:
    SndLibResult Apply3d() override;
    bool Query() const override { return true; }
    SndLibResult MoveGroup(SndLibChannelGroup* from, SndLibChannelGroup* to) override;
    SndLibResult SetupSound(SndLibSound* sound) override;
    SndLibResult Start() override;
    SndLibResult Update(uint32_t elapsedMs) override;
    SndLibResult Hook() override { return StreamUpdate(); }
    // Does the work of both stop stages; the second stays the base's.
    SndLibResult Stop(bool reset = false, bool release = false) override;
    SndLibResult SetPaused(bool paused) override;
    SndLibResult GetPaused(bool* paused) override;
    SndLibResult SetVolume(float volume) override;
    SndLibResult SetFrequency(float frequency) override;
    SndLibResult SetPan(float pan, float frontBack) override;
    SndLibResult SetDspClocks(uint64_t start, uint64_t end) override;
    SndLibResult SetSpeakerMix(const float* levels) override;
    SndLibResult SetSpeakerLevels(int32_t speaker, const float* levels, int32_t count) override;
    SndLibResult ApplySpeakerLevels(float volume) override;
    SndLibResult SetPosition(uint32_t position, uint32_t unit) override;
    SndLibResult GetPosition(uint32_t* position, uint32_t unit) override;
    SndLibResult SetLoopPoints(uint32_t start, uint32_t length) override;
    SndLibResult SetLoopCount(int32_t count) override;
    SndLibResult Set3dAttributes() override;
    SndLibResult Set3dMinMaxDistance() override;
    SndLibResult Set3dOcclusion(float direct, float reverb) override;
    SndLibResult SetReverbProperties(const SndLibReverbChannelProperties* properties) override;
    SndLibResult GetReverbProperties(SndLibReverbChannelProperties* properties) override;
    SndLibResult IsPlaying(bool* playing) override;
    SndLibResult IsVirtual(bool* isVirtual) override;
    SndLibResult GetSpectrum(float* values, int32_t count, int32_t channelOffset, int32_t window) override;
    SndLibResult GetWaveData(float* values, int32_t count, int32_t channelOffset) override;
    SndLibResult GetDspHead(SndLibDsp** unit) override;
    SndLibResult SetMode(uint32_t mode) override;

    // The refill, run by the stream thread (or the update without one).
    SndLibResult StreamUpdate();
    // Takes the voices the channel object got for the stream.
    void Drive(SndLibRealChannel** voices, int32_t count);

    SndLibRealChannel* m_voices[kSndLibMaxSamples] = {};
    int32_t m_voiceCount = 0;
    SndLibStream* m_stream = nullptr;
    SndLibListNode m_listNode;  // in the system's playing stream channels
    uint64_t m_logical = 0;
    uint32_t m_lastPlay = 0;
    uint32_t m_ringWrite = 0;
    uint64_t m_written = 0;
    uint64_t m_played = 0;
    uint32_t m_fillAhead = 0;
    int64_t m_pendingSeek = -1;
    uint32_t m_pendingUnit = 0;
    uint32_t m_streamLoopStart = 0;
    uint32_t m_streamLoopLength = 0;
    int32_t m_streamLoopCount = -1;
    uint32_t m_streamMode = 0;
    bool m_ended = false;
    bool m_stopping = false;

private:
    template <typename F>
    SndLibResult Each(F f);
    void Reset();
};

// Builds the stream part of a creation: the ring, the stream's mode and
// loop, its list places, subsounds, initial position, first fill and the
// file's double buffer. The stream holds its codec already.
SndLibResult SndLibStreamSetUp(SndLibStream* stream, SndLibSystem* system, uint32_t mode,
                               const SndLibCreateSoundInfo* info, int32_t subsounds, SndLibWaveFormat* format);
// The background switch of a non-blocking stream to `sub`: the codec made
// current on it, at its start, the ring filled once.
SndLibResult SndLibStreamSwitch(SndLibStream* sub, int32_t index);
// What the stream thread's pass asks of streams; installed at init.
void SndLibStreamInstall(SndLibSystem* system);
