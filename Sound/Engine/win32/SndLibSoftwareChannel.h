#pragma once
// The voice of the software mixer: a short chain of units under its channel
// group's head. Volume, pan and speaker levels become the levels of the
// head's connection; frequency and position go to the source unit.
#include <cstdint>

#include "Sound/Engine/src/SndLibDsp.h"
#include "Sound/Engine/src/SndLibRealChannel.h"
#include "Sound/Engine/win32/SndLibDspWaveTable.h"

class SndLibDspConnection;
class SndLibDspResampler;

// Places a 3D voice among the speakers itself (no hardware 3D).
class SndLibPlacedChannel : public SndLibRealChannel {
public:
    // 36 without a sound or unit, 39 for a direction that is not a unit vector.
    SndLibResult Apply3d() override;
    SndLibResult SetupSound(SndLibSound* sound) override;

    // Degrees 0..180 from the listener's forward direction.
    float m_sourceAngle = 0.0f;
};

class SndLibSoftwareChannel final : public SndLibPlacedChannel {
public:
    SndLibResult PoolInit(int32_t index, SndLibSystem* system, SndLibOutput* output, SndLibDsp* parentUnit) override;
    SndLibResult MoveGroup(SndLibChannelGroup* from, SndLibChannelGroup* to) override;
    SndLibResult Close() override;
    SndLibResult SetupDsp(SndLibDsp* unit) override;
    SndLibResult SetupSound(SndLibSound* sound) override;
    SndLibResult Start() override;
    SndLibResult Stop(bool reset = false, bool release = false) override;
    SndLibResult SetPaused(bool paused) override;
    SndLibResult SetVolume(float volume) override;
    SndLibResult SetFrequency(float frequency) override;
    SndLibResult SetPan(float pan, float frontBack) override;
    SndLibResult SetDspClocks(uint64_t start, uint64_t end) override;
    SndLibResult SetSpeakerMix(const float* levels) override;
    SndLibResult SetSpeakerLevels(int32_t speaker, const float* levels, int32_t count) override;
    SndLibResult SetPosition(uint32_t position, uint32_t unit) override;
    SndLibResult GetPosition(uint32_t* position, uint32_t unit) override;
    SndLibResult Set3dOcclusion(float direct, float reverb) override;
    SndLibResult IsPlaying(bool* playing) override;
    SndLibResult GetSpectrum(float* values, int32_t count, int32_t channelOffset, int32_t window) override;
    SndLibResult GetWaveData(float* values, int32_t count, int32_t channelOffset) override;
    SndLibResult GetDspHead(SndLibDsp** unit) override;
    SndLibResult SetReverbProperties(const SndLibReverbChannelProperties* properties) override;

    // The sends into the system reverb's instances, the ambient reverb and
    // the active 3D reverbs (SndLibSoftwareChannelSends.cpp).
    SndLibResult ConnectSends();
    void ClearSends();
    void RefreshSends(float volume);

    // Channels of what plays: the sound's, else the played unit's; 0 for none.
    int32_t SourceChannels() const;

    SndLibDspFilter m_headObject;
    SndLibDsp* m_head = nullptr;
    SndLibDspWaveTable m_tableObject;
    SndLibDspWaveTable* m_table = nullptr;
    SndLibDspResampler* m_resampler = nullptr;
    SndLibDsp* m_lowpass = nullptr;
    SndLibDsp* m_pauseUnit = nullptr;  // the source unit
    SndLibDsp* m_sendSource = nullptr;  // what feeds the reverb sends now
    SndLibDspConnection* m_level = nullptr;
    float m_volumeGiven = 1.0f;
    float m_directOcclusion = 0.0f;

private:
    int32_t HistoryChannels() const;
    SndLibResult ConnectChain(SndLibDsp* source);
    SndLibResult DisconnectChain();
};

// The integer arctangent is SndLibIntAtan2 (SndLibAngle.h).
