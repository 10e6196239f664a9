#pragma once
// The device that plays through the sound engine: one engine system,
// software-mixed channels and the engine's own outputs. Every engine call is
// made under the device's one lock, from the interactive and decode threads.
#include <cstdint>

#include "Sound/Engine/src/SndLibChannel.h"
#include "Sound/Engine/src/SndLibResult.h"
#include "Sound/SndDevice.h"

class SndLibSound;
class SndLibSystem;
struct SndLibGuid;

SndDevice* VeskDeviceGet();

// The engine operations the device uses; the real engine's by default.
struct VeskEngineOps {
    SndLibResult (*systemCreate)(SndLibSystem** system);
    SndLibResult (*systemRelease)(SndLibSystem* system);
    SndLibResult (*systemSetOutput)(SndLibSystem* system, int32_t type);
    SndLibResult (*systemGetNumDrivers)(SndLibSystem* system, int32_t* count);
    SndLibResult (*systemGetDriverInfo)(SndLibSystem* system, int32_t index, char* name, int32_t length,
                                        SndLibGuid* id);
    SndLibResult (*systemGetDriverCaps)(SndLibSystem* system, int32_t index, uint32_t* caps, int32_t* minRate,
                                        int32_t* maxRate, uint32_t* speakerMode);
    SndLibResult (*systemSetSoftwareChannels)(SndLibSystem* system, int32_t count);
    SndLibResult (*systemSetDspBufferSize)(SndLibSystem* system, uint32_t length, int32_t count);
    SndLibResult (*systemSetSpeakerMode)(SndLibSystem* system, uint32_t mode);
    SndLibResult (*systemInit)(SndLibSystem* system, int32_t maxChannels, uint32_t flags, void* driverData);
    SndLibResult (*systemGetHardwareChannels)(SndLibSystem* system, int32_t* hardware2d, int32_t* hardware3d,
                                              int32_t* total);
    SndLibResult (*systemUpdate)(SndLibSystem* system);
    SndLibResult (*systemSet3dSettings)(SndLibSystem* system, float doppler, float distanceFactor, float rolloff);
    SndLibResult (*systemSet3dListenerAttributes)(SndLibSystem* system, int listener, const float* position,
                                                  const float* velocity, const float* forward, const float* up);
    SndLibResult (*systemCreateSound)(SndLibSystem* system, const char* nameOrData, uint32_t mode, void* info,
                                      SndLibSound** sound);
    SndLibResult (*systemPlaySound)(SndLibSystem* system, int32_t index, SndLibSound* sound, bool paused,
                                    SndLibChannelHandle* channel);
    SndLibResult (*soundRelease)(SndLibSound* sound);
    SndLibResult (*soundLock)(SndLibSound* sound, uint32_t offset, uint32_t length, void** ptr1, void** ptr2,
                              uint32_t* len1, uint32_t* len2);
    SndLibResult (*soundUnlock)(SndLibSound* sound, void* ptr1, void* ptr2, uint32_t len1, uint32_t len2);
    SndLibResult (*channelStop)(SndLibChannelHandle channel);
    SndLibResult (*channelSetPaused)(SndLibChannelHandle channel, bool paused);
    SndLibResult (*channelSetVolume)(SndLibChannelHandle channel, float volume);
    SndLibResult (*channelSetFrequency)(SndLibChannelHandle channel, float frequency);
    SndLibResult (*channelSetPan)(SndLibChannelHandle channel, float pan);
    SndLibResult (*channelGetPosition)(SndLibChannelHandle channel, uint32_t* position, uint32_t unit);
    SndLibResult (*channelSet3dAttributes)(SndLibChannelHandle channel, const float* position, const float* velocity);
    SndLibResult (*channelSet3dMinMaxDistance)(SndLibChannelHandle channel, float minimum, float maximum);
    SndLibResult (*channelIsPlaying)(SndLibChannelHandle channel, bool* playing);
    SndLibResult (*channelSetLoopCount)(SndLibChannelHandle channel, int32_t count);
};

// Tests: a fake engine (null restores the real one); an output type and
// driver data set on the system before its init (type -1: none); the report
// runs again and the settings return to their defaults; where the report
// goes (null: the crash-report text).
void VeskDeviceTestSetEngine(const VeskEngineOps* ops);
void VeskDeviceTestSetOutput(int32_t type, void* driverData);
void VeskDeviceTestReset();
using VeskReportSink = void (*)(const char* section, const char* text);
void VeskDeviceSetReportSink(VeskReportSink sink);
u32 VeskDeviceEaxDetected();
SndLibSystem* VeskDeviceSystem();
