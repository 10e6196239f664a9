#pragma once
// The one seam between the sound system and an audio output. Every device is
// a single object whose table of operations is this class; the slot order
// below is the interface, so new operations go at the end only.
#include "Base/rtl/Types.h"
#include "Platform/PlatWaveFormat.h"

// A playable buffer on a device, reference counted by the device; null is none.
struct SndDevSound;
// Records that devices read but never keep.
struct SndPlayRequest;
struct SndListenerEnv;  // listener reverb preset
struct SndVoiceEnv;     // per-voice reverb send

struct SndVec3 {
    float x, y, z;
};

// Creation flags a device reads.
enum : u32 {
    SND_DEV_FLAG_PAN = 0x100,
    SND_DEV_FLAG_FREQUENCY = 0x200,
    SND_DEV_FLAG_3D = 0x400,
    SND_DEV_FLAG_EXACT_CURSOR = 0x40000000,
};

constexpr u32 SND_DEVICE_SLOTS = 33;

class SndDevice {
public:
    virtual u32 SoundAddRef(SndDevSound* sound) = 0;  // new count
    virtual SndDevSound* CreateSound(u32 flags, const PlatWaveFormat* format, u32 bytes,
                                     const void* data) = 0;
    virtual void Shutdown() = 0;
    virtual SndDevSound* DuplicateSound(SndDevSound* sound) = 0;
    virtual u32 HasFailed() = 0;
    virtual u32 DuplicateCount() = 0;
    virtual const char* DeviceName() = 0;
    virtual u32 EaxLevel() = 0;
    virtual u32 Hw2dChannels() = 0;
    virtual u32 Hw3dChannels() = 0;
    virtual u32 GetPosition(SndDevSound* sound, u32* position) = 0;
    virtual u32 SpeakerCode() = 0;
    virtual const char* VendorName() = 0;
    virtual u32 Init() = 0;
    virtual u32 Lock(SndDevSound* sound, u32 offset, u32 bytes, void** first, u32* firstBytes,
                     void** second, u32* secondBytes) = 0;
    virtual void Play(const SndPlayRequest* request, const PlatWaveFormat* format,
                      SndDevSound* sound) = 0;
    virtual u32 IsPlaying(SndDevSound* sound) = 0;
    virtual void Release(SndDevSound* sound) = 0;
    virtual void SetMaxEaxVersion(u32 version) = 0;
    virtual void SetMaxHwVoices(u32 count) = 0;
    virtual void SetForceStereo(u32 flag) = 0;
    virtual void Set3dSettings(float rolloff, float minFactor, float maxFactor,
                               float defaultScale) = 0;
    virtual void Reset3dFailure() = 0;
    virtual void EndLoop(SndDevSound* sound) = 0;
    virtual void Update() = 0;
    virtual void SetFrequency(SndDevSound* sound, u32 hertz) = 0;
    virtual void UpdateListener(const SndVec3* position, const SndVec3* forward) = 0;
    virtual void SetEnvironment(const SndListenerEnv* env) = 0;
    virtual void SetPan(SndDevSound* sound, float pan) = 0;
    virtual void Set3dPosition(SndDevSound* sound, const SndVec3* position) = 0;
    virtual void SetVoiceEnvironment(SndDevSound* sound, const SndVoiceEnv* env) = 0;
    virtual void SetVolume(SndDevSound* sound, i32 millibels) = 0;
    virtual void Unlock(SndDevSound* sound, void* first, u32 firstBytes, void* second,
                        u32 secondBytes) = 0;

protected:
    // Devices are module singletons, never deleted through the interface;
    // no virtual destructor keeps the table exactly the 33 operations.
    SndDevice() = default;
    ~SndDevice() = default;
};

// The device that never plays: every operation inert, Init answers 0.
SndDevice* SndNoDevice();
