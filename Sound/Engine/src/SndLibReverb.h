#pragma once
// A reverb: four instances, each a property record and, mixed in software,
// an "SFX Reverb" unit with one send record per channel of the system. The
// system holds two (its reverb and the ambient reverb that takes the blend
// of the 3D reverbs) and a list of 3D reverbs placed in the world.
#include <cstdint>

#include "Sound/Engine/src/SndLibList.h"
#include "Sound/Engine/src/SndLibResult.h"
#include "Sound/Engine/src/SndLibReverbProperties.h"

class SndLibDsp;
class SndLibDspConnection;
class SndLibSystem;

constexpr int kSndLibReverbInstances = 4;

// The defaults of a channel's send record.
extern const SndLibReverbChannelProperties kSndLibReverbChannelDefaults;

struct SndLibReverbSend {
    SndLibReverbChannelProperties properties;
    SndLibDspConnection* connection;
    float level;
};

class SndLibReverb {
public:
    struct Instance {
        SndLibDsp* unit = nullptr;
        SndLibReverbSend* sends = nullptr;  // one per channel of the system
        SndLibReverbProperties properties{};
        bool sendAll = false;  // a new unit has only its own defaults
    };

    SndLibReverb();
    SndLibReverb(const SndLibReverb&) = delete;
    SndLibReverb& operator=(const SndLibReverb&) = delete;
    ~SndLibReverb() = default;

    // `mode`: 1 the gain becomes the level, 2 the properties are blended.
    SndLibResult Init(SndLibSystem* system, bool is3d, int32_t mode);
    SndLibResult Release(bool freeMemory);
    SndLibResult CreateInstanceUnit(int32_t instance);
    SndLibResult ReleaseInstanceUnit(int32_t instance);
    SndLibResult SetProperties(const SndLibReverbProperties* properties);
    SndLibResult GetProperties(SndLibReverbProperties* properties) const;
    SndLibResult SetChannelProperties(int32_t instance, int32_t channel, const SndLibReverbChannelProperties* p,
                                      SndLibDspConnection* connection);
    SndLibResult GetChannelProperties(int32_t instance, int32_t channel, SndLibReverbChannelProperties* p,
                                      SndLibDspConnection** connection) const;
    SndLibResult SetChannelSendLevel(int32_t instance, int32_t channel, float level);
    SndLibResult GetChannelSendLevel(int32_t instance, int32_t channel, float* level) const;
    SndLibResult Set3dAttributes(const float position[3], float minDistance, float maxDistance);
    SndLibResult Get3dAttributes(float position[3], float* minDistance, float* maxDistance) const;
    SndLibResult GetActive(bool* active) const;
    SndLibResult SetActive(bool active);
    SndLibResult SetMain(bool main);
    // Gain and weight for a listener at `listener`.
    void Get3dGain(const float listener[3], float* gain, float* weight) const;

    SndLibListNode m_node;  // in the system's list of 3D reverbs
    Instance m_instances[kSndLibReverbInstances];
    SndLibSystem* m_system = nullptr;
    uint32_t m_word = 0;
    float m_level = 0.0f;
    bool m_main = false;
    bool m_3d = false;
    bool m_active = true;
    int32_t m_mode = 2;
    float m_position[3] = {0, 0, 0};
    float m_minDistance = 0.0f, m_maxDistance = 0.0f, m_range = 0.0f;

private:
    SndLibResult MakeSends(Instance* instance);
    bool ChannelInRange(int32_t channel) const;
};

// The system's reverbs: init makes its reverb and the ambient reverb (off),
// release frees them with every 3D reverb.
SndLibResult SndLibSystemCreateReverb(SndLibSystem* system, SndLibReverb** reverb);
// Instance of the record's first word; an instance without a unit gets one
// (fed into the target unit, every channel's sends refreshed) when forced or
// when the record's environment is not off.
SndLibResult SndLibSystemSetReverbProperties(SndLibSystem* system, const SndLibReverbProperties* properties);
SndLibResult SndLibSystemGetReverbProperties(SndLibSystem* system, SndLibReverbProperties* properties);
SndLibResult SndLibSystemSetAmbientReverbProperties(SndLibSystem* system, const SndLibReverbProperties* properties,
                                                    bool force);
SndLibResult SndLibSystemSetAmbientProperties(SndLibSystem* system, const SndLibReverbProperties* properties);
SndLibResult SndLibSystemGetAmbientProperties(SndLibSystem* system, SndLibReverbProperties* properties);
// Number of 3D reverbs with the level mode (1) or the blended mode (2).
int32_t SndLibSystemCountReverbs(SndLibSystem* system, int32_t kind);
// The occlusion targets of a 3D channel from the geometry's line between
// listener 0 and the source, when something moved (or `force`), and the
// channel's levels at the ambient and the 3D reverbs.
class SndLibChannel;
void SndLibChannelGeometryOcclusion(SndLibChannel* channel, bool force);
// The update's blend of the 3D reverbs into the ambient reverb.
SndLibResult SndLibSystemBlend3dReverbs(SndLibSystem* system);
