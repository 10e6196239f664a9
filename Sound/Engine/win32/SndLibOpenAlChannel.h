#pragma once
// The hardware channels of the 3D audio library output: decoded and processed
// like a software voice (head, wavetable, resampler for units), but each
// channel of the sound leaves through a library source of its own, fed one
// mono 16-bit block at a time by the output's channel update.
#include <cstdint>

#include "Sound/Engine/src/SndLibDsp.h"
#include "Sound/Engine/src/SndLibRealChannel.h"
#include "Sound/Engine/win32/SndLibDspWaveTable.h"

struct SndLibAlState;
struct SndLibAlSource;
class SndLibDspResampler;

constexpr int32_t kSndLibAlChannelSources = 16;

class SndLibOpenAlChannel final : public SndLibRealChannel {
public:
    // `eaxVersion` picks the reverb operations (the output's version).
    SndLibOpenAlChannel(SndLibAlState* output, int32_t eaxVersion) : m_al(output), m_eaxVersion(eaxVersion) {}

    SndLibResult PoolInit(int32_t index, SndLibSystem* system, SndLibOutput* output, SndLibDsp* parentUnit) override;
    SndLibResult Close() override;
    SndLibResult SetupDsp(SndLibDsp* unit) override;
    SndLibResult SetupSound(SndLibSound* sound) override;
    SndLibResult Start() override;
    SndLibResult Stop(bool reset = false, bool release = false) override;
    SndLibResult SetPaused(bool paused) override;
    SndLibResult SetVolume(float volume) override;
    SndLibResult SetFrequency(float frequency) override;
    SndLibResult SetPan(float pan, float frontBack) override;
    SndLibResult SetSpeakerMix(const float* levels) override;
    SndLibResult SetSpeakerLevels(int32_t speaker, const float* levels, int32_t count) override;
    SndLibResult SetPosition(uint32_t position, uint32_t unit) override;
    SndLibResult GetPosition(uint32_t* position, uint32_t unit) override;
    SndLibResult SetLoopPoints(uint32_t start, uint32_t length) override;
    SndLibResult SetLoopCount(int32_t count) override;
    SndLibResult SetMode(uint32_t mode) override;
    SndLibResult Set3dAttributes() override;
    SndLibResult Set3dMinMaxDistance() override;
    SndLibResult Set3dOcclusion(float direct, float reverb) override;
    SndLibResult SetReverbProperties(const SndLibReverbChannelProperties* properties) override;
    SndLibResult GetReverbProperties(SndLibReverbChannelProperties* properties) override;
    SndLibResult IsPlaying(bool* playing) override;
    SndLibResult GetSpectrum(float* values, int32_t count, int32_t channelOffset, int32_t window) override;
    SndLibResult GetWaveData(float* values, int32_t count, int32_t channelOffset) override;
    SndLibResult GetDspHead(SndLibDsp** unit) override;

    // The reverb extension's per-source settings back to their defaults.
    SndLibResult ResetSourceEffects();
    // Pulls the head block by block into the sources (the output's channel
    // update, on the mixing thread under the network lock).
    SndLibResult UpdateSources();

    SndLibAlState* m_al;
    int32_t m_eaxVersion;
    int32_t m_sourceCount = 0;
    SndLibAlSource* m_sources[kSndLibAlChannelSources] = {};
    int16_t* m_block16 = nullptr;
    float* m_blockFloat = nullptr;
    float* m_read = nullptr;  // what the head writes: a block of up to 16 channels
    bool m_firstFill = false;

    SndLibDspFilter m_headObject;
    SndLibDsp* m_head = nullptr;
    SndLibDspWaveTable m_tableObject;
    SndLibDspWaveTable* m_table = nullptr;
    SndLibDspResampler* m_resampler = nullptr;
    SndLibDsp* m_lowpass = nullptr;

private:
    SndLibResult AcquireSources();
    SndLibResult Connect(SndLibDsp* source);
    SndLibResult EaxSetAll(const void* set, uint32_t property, const void* value, uint32_t size);
    bool Is3d() const;
    int32_t PlayedChannels() const;
};

// Millibels as the reverb extension takes levels.
int32_t SndLibAlMillibels(float level);
