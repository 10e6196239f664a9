/*
 * Declares the operations on systems, sounds and channels, with the three handle checks they are
 * built on. Systems and sounds are passed as pointers. A channel is an integer handle, given out
 * by SndLibSystemPlaySound or SndLibSystemGetChannel, that can go stale when its slot is reused.
 * The functions return a result code, zero for success, and values come back through out pointers.
 * Playing a sound, and calls on a channel, fail as uninitialised while the system has no channel
 * array.
 */
#pragma once
// The engine's public operations: plain functions that check the handle they
// are given and forward to the object. The engine device is their only
// caller and serialises every call.
#include <cstdint>

#include "Sound/Engine/src/SndLibChannel.h"
#include "Sound/Engine/src/SndLibResult.h"

// Only pointers to these types cross the interface, so declaring them is enough and a caller need
// not include their headers.
class SndLibChannelGroup;
class SndLibDsp;
class SndLibSound;
class SndLibSystem;
struct SndLibGuid;

// The engine's list of live systems.
SndLibResult SndLibSystemCreate(SndLibSystem** system);
// The pointer must still be in the list of live systems; otherwise the result is invalid handle
// and nothing is released.
SndLibResult SndLibSystemRelease(SndLibSystem* system);
SndLibResult SndLibSystemSetOutput(SndLibSystem* system, int32_t type);
SndLibResult SndLibSystemGetNumDrivers(SndLibSystem* system, int32_t* count);
SndLibResult SndLibSystemGetDriverInfo(SndLibSystem* system, int32_t index, char* name, int32_t nameLength,
                                       SndLibGuid* id);
SndLibResult SndLibSystemGetDriverCaps(SndLibSystem* system, int32_t index, uint32_t* caps, int32_t* minRate,
                                       int32_t* maxRate, uint32_t* speakerMode);
SndLibResult SndLibSystemGetDriver(SndLibSystem* system, int32_t* index);
SndLibResult SndLibSystemSetSoftwareChannels(SndLibSystem* system, int32_t count);
SndLibResult SndLibSystemSetDspBufferSize(SndLibSystem* system, uint32_t length, int32_t count);
SndLibResult SndLibSystemSetSpeakerMode(SndLibSystem* system, uint32_t mode);
SndLibResult SndLibSystemInit(SndLibSystem* system, int32_t maxChannels, uint32_t flags, void* driverData);
SndLibResult SndLibSystemUpdate(SndLibSystem* system);
SndLibResult SndLibSystemSet3dSettings(SndLibSystem* system, float doppler, float distanceFactor, float rolloff);
// Each vector is three floats, or null.
SndLibResult SndLibSystemSet3dListenerAttributes(SndLibSystem* system, int listener, const float* position,
                                                 const float* velocity, const float* forward, const float* up);
SndLibResult SndLibSystemGetHardwareChannels(SndLibSystem* system, int32_t* hardware2d, int32_t* hardware3d,
                                             int32_t* total);
// `info` must point to a SndLibCreateSoundInfo. With the non-blocking bit in `mode` the sound
// comes back while still loading, and SndLibSoundLock answers not ready until the load has
// succeeded.
SndLibResult SndLibSystemCreateSound(SndLibSystem* system, const char* nameOrData, uint32_t mode, void* info,
                                     SndLibSound** sound);
// Index -1: any free channel; -2: the channel the handle in *channel names.
SndLibResult SndLibSystemPlaySound(SndLibSystem* system, int32_t index, SndLibSound* sound, bool paused,
                                   SndLibChannelHandle* channel);
// The handle with reuse count 0: the slot whatever it plays.
SndLibResult SndLibSystemGetChannel(SndLibSystem* system, int32_t index, SndLibChannelHandle* channel);

SndLibResult SndLibSoundRelease(SndLibSound* sound);
// Needs a sound in the ready state. The pointers and lengths it gives back are what
// SndLibSoundUnlock takes.
SndLibResult SndLibSoundLock(SndLibSound* sound, uint32_t offset, uint32_t length, void** ptr1, void** ptr2,
                             uint32_t* len1, uint32_t* len2);
SndLibResult SndLibSoundUnlock(SndLibSound* sound, void* ptr1, void* ptr2, uint32_t len1, uint32_t len2);

// For this and the other channel calls a handle with a non-zero count can go stale in two ways:
// invalid handle when the slot has been reused once since, channel stolen when it has been reused
// more often.
SndLibResult SndLibChannelStop(SndLibChannelHandle channel);
SndLibResult SndLibChannelSetPaused(SndLibChannelHandle channel, bool paused);
SndLibResult SndLibChannelSetVolume(SndLibChannelHandle channel, float volume);
SndLibResult SndLibChannelSetFrequency(SndLibChannelHandle channel, float frequency);
SndLibResult SndLibChannelSetPan(SndLibChannelHandle channel, float pan);
// On a bad handle `*position` becomes 0, provided the pointer is not null.
SndLibResult SndLibChannelGetPosition(SndLibChannelHandle channel, uint32_t* position, uint32_t unit);
SndLibResult SndLibChannelSet3dAttributes(SndLibChannelHandle channel, const float* position,
                                          const float* velocity);
SndLibResult SndLibChannelSet3dMinMaxDistance(SndLibChannelHandle channel, float minimum, float maximum);
// On a bad handle `*playing` becomes false, again only if the pointer is not null.
SndLibResult SndLibChannelIsPlaying(SndLibChannelHandle channel, bool* playing);
SndLibResult SndLibChannelSetLoopCount(SndLibChannelHandle channel, int32_t count);
SndLibResult SndLibChannelSetMute(SndLibChannelHandle channel, bool mute);
SndLibResult SndLibChannelSetPosition(SndLibChannelHandle channel, uint32_t position, uint32_t unit);
SndLibResult SndLibChannelSetMode(SndLibChannelHandle channel, uint32_t mode);
SndLibResult SndLibChannelSetLoopPoints(SndLibChannelHandle channel, uint32_t start, uint32_t startUnit, uint32_t end,
                                        uint32_t endUnit);
// Eight levels: front left, front right, centre, low-frequency, back left
// and right, side left and right.
SndLibResult SndLibChannelSetSpeakerMix(SndLibChannelHandle channel, const float* levels);
SndLibResult SndLibChannelSetSpeakerLevels(SndLibChannelHandle channel, int32_t speaker, const float* levels,
                                           int32_t count);
SndLibResult SndLibChannelGetSpeakerLevels(SndLibChannelHandle channel, int32_t speaker, float* levels,
                                           int32_t count);
SndLibResult SndLibChannelSetDelay(SndLibChannelHandle channel, int32_t kind, uint32_t value, uint32_t value2);
// Null: the system's master group.
SndLibResult SndLibChannelSetChannelGroup(SndLibChannelHandle channel, SndLibChannelGroup* group);
SndLibResult SndLibChannelSetCallback(SndLibChannelHandle channel, int32_t kind, SndLibChannelCallback callback,
                                      void* user);
SndLibResult SndLibChannelIsVirtual(SndLibChannelHandle channel, bool* isVirtual);
// From here to SndLibChannelGetDspHead the getters leave their out value unwritten on a bad
// handle, so test the result before using it.
SndLibResult SndLibChannelGetAudibility(SndLibChannelHandle channel, float* level);
SndLibResult SndLibChannelGetCurrentSound(SndLibChannelHandle channel, SndLibSound** sound);
SndLibResult SndLibChannelGetIndex(SndLibChannelHandle channel, int32_t* index);
SndLibResult SndLibChannelSet3dOcclusion(SndLibChannelHandle channel, float direct, float reverb);
SndLibResult SndLibChannelGetDsp(SndLibChannelHandle channel, SndLibDsp** unit);
SndLibResult SndLibChannelGetDspHead(SndLibChannelHandle channel, SndLibDsp** unit);
SndLibResult SndLibChannelAddDsp(SndLibChannelHandle channel, SndLibDsp* unit);

// The three checks. The system check walks the list of live systems; the
// sound check only refuses null; the channel check decodes the handle.
SndLibResult SndLibCheckSystem(SndLibSystem* system, SndLibSystem** out);
// Hands the same pointer back through `out`; a null `out` is an invalid parameter.
SndLibResult SndLibCheckSound(SndLibSound* sound, SndLibSound** out);
// A handle with reuse count 0 passes for any slot in range. The pointer it yields is to the slot,
// which may later play another sound, so look it up again for each operation rather than keep it.
SndLibResult SndLibCheckChannel(SndLibChannelHandle handle, SndLibChannel** out);
