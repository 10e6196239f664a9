#pragma once
// The sound system's front end: module state shared by the devices and the
// table of sound variables and callbacks.
#include <cstdint>

#include "Base/rtl/Types.h"
#include "Sound/SndSound.h"

// Device choice.
enum : u32 {
    SND_DEVICE_AUTO = 0,
    SND_DEVICE_ENGINE = 1,
    SND_DEVICE_DSOUND = 2,
    SND_DEVICE_MUTE = 3,
    SND_DEVICE_NONE = 4,
};

struct SndQualityPreset {
    u32 loadLimit;
    u32 fadeStepMs;
    u32 listenerSoftwareMs;
    u32 listenerHardwareMs;
    u32 decodeBlocks;
    float moveThresholdSq;
    float turnThresholdCos;
};

// Start and stop.
void SndInitialize(u32 seed);
void SndShutdown();
void SndReinitialize();
void SndUpdate();
void SndSetDeviceChoice(u32 choice);
SndDevice* SndGetDevice();
bool SndIsOff();
void SndSetWindow(void* window);
void* SndGetWindow();
void SndSetActive(u32 active);
u32 SndIsActive();

// Sounds. Every HSound operation checks the handle's type.
HSound SndSoundCreate(const char16_t* name, SndPlayRequest* request);
HSound SndPlay(const char16_t* name, u32 flags);
HSound SndPlay3d(const char16_t* name, u32 flags, const SndVec3* position, float distanceScale);
void SndStop(HSound sound, u32 fadeMs);
void SndStopAll(u32 fadeMs);
u32 SndSoundIsActive(HSound sound);
u32 SndSoundSetPosition(HSound sound, const SndVec3* position);
void SndSoundSetVolume(HSound sound, float volume);
float SndSoundGetLevel(HSound sound);
void SndSoundSetScriptVar(HSound sound, u32 id, i32 value);
void SndSoundDetach(HSound sound);
CSoundHandle* SndSoundLookup(HSound sound);

// Categories.
void SndSetVolume(u32 category, float volume);
float SndGetVolume(u32 category);
void SndFadeCategory(u32 category, u32 fadeMs, float volume);
i32 SndGetCategoryAttenuation(u32 category);
i32 SndVolumeToMb(float volume);
float SndMbToVolume(i32 millibels);

// Listener and 3D.
void SndSetListener(const SndVec3* position, const SndVec3* forward);
SndVec3 SndGetListenerPosition();
SndVec3 SndGetListenerForward();  // the accepted forward vector
void SndSet3dSettings(float rolloff, float minFactor, float maxFactor, float defaultScale);
float SndGetAudibleDistanceSq();
void SndMarkListenerDue();  // the listener goes to the device at the next update

// Options.
void SndSetQuality(i32 quality);
u32 SndGetQuality();
const SndQualityPreset* SndGetPreset();
void SndSetHardware3d(u32 flag);
u32 SndGetHardware3d();
void SndSetEax(u32 flag);
u32 SndGetEax();
void SndSetGlobalFocus(u32 flag);
u32 SndGetGlobalFocus();
void SndSetForceStereo(u32 flag);
u32 SndGetForceStereo();
u32 SndIsHardware3dAvailable();
u32 SndIsEaxAvailable();
void SndResetOptions();
u32 SndGetHardwareMode();
u32 SndGetVoiceBudget();

// The frame clock.
u32 SndGetTimeMs();
float SndGetTimeSeconds();
u32 SndGetStepMs();
float SndGetStepSeconds();
float SndGetHeadroom();
u32 SndGetStat(u32 kind);
// Sets the frame step outside an update, for tests of the devices.
void SndSetStepMs(u32 ms);
// Sets the hardware mode until the next option change, for tests of the devices.
void SndSetHardwareMode(u32 mode);
// Sets the voice headroom until the next update, for tests of the categories.
void SndSetHeadroom(float headroom);

// What the front end drives in the other sound modules. Every entry is set;
// the defaults do nothing (no voice is made, nothing is cached).
constexpr u32 SND_ALL_CATEGORIES = 0xFFFFFFFF;
struct SndHooks {
    u32 (*nowMs)();
    SndDevice* (*engineDevice)();
    SndDevice* (*directSoundDevice)();
    void (*scriptSeed)(u32 seed);
    // Cache.
    void (*cacheSetBudget)(u32 physicalMb);
    void (*cacheStepWaiting)();
    void (*cacheTrim)();
    void (*cacheDeleteAll)();
    void (*cacheDeviceChange)();  // deletes the entries that do not survive it
    u32 (*cacheBytes)();
    // Decode thread.
    bool (*decodeStart)();
    void (*decodeStop)();
    void (*decodeReap)();
    u32 (*decodeLoadTasks)();
    // Voices.
    void (*voiceMake)(CSoundHandle* handle, const char16_t* name, const SndPlayRequest* request);
    void (*voiceEndCheck)();
    void (*voiceScriptStep)();
    void (*voiceUpdate3d)();
    void (*voiceEnvelopeStep)();
    void (*voiceRecomputeVolume)(u32 category);
    void (*voiceDeleteAll)();
    void (*voiceDeleteForRestart)();
    u32 (*voiceEndCheckEmpty)();
    void (*voiceStop)(CSoundHandle* handle, u32 fadeMs);
    void (*voiceFadeOutAll)(u32 fadeMs);
    u32 (*voiceStat)(u32 kind);
    u32 (*voiceSetPosition)(CSoundHandle* handle, const SndVec3* position);
    void (*voiceSetVolume)(CSoundHandle* handle, float volume);
    float (*voiceGetLevel)(CSoundHandle* handle);
    void (*voiceSetScriptVar)(CSoundHandle* handle, u32 id, i32 value);
    void (*voiceDetach)(CSoundHandle* handle);
    void (*handleGone)(CSoundHandle* handle);
    // Music.
    void (*musicUpdate)();
    void (*musicStop)();
    void (*musicStopAll)(u32 fadeMs);
    void (*musicDeleteAll)();
    void (*musicVolumeChanged)();
    // Categories and reverb.
    void (*reverbZone)();
    void (*reverbFadeStep)();
    void (*voiceEnvironments)();
    void (*categoryStep)();
    void (*eaxOff)();
    void (*categoryFree)();
};
// Null restores the defaults.
void SndSetHooks(const SndHooks* hooks);
const SndHooks* SndDefaultHooks();

// Ids the program itself uses.
enum : u32 {
    SND_VAR_RESET_AT_START = 0x30001F5E,
    SND_VAR_ASIO = 0x30027BEA,
    SND_VAR_WINMM = 0x30311CD0,
    SND_VAR_FAST_BUFFER = 0x636FFF0F,
    SND_VAR_MUSIC_STATE = 0x4DD95B92,
    SND_VAR_MUSIC_STATE2 = 0x9735747C,
    SND_VAR_MUSIC_CONTEXT = 0x9F0460BA,
    SND_VAR_SPEAKER_MODE = 0xB2330D05,
    SND_VAR_COMBAT_MUSIC1 = 0xCCBDD8BD,
    SND_VAR_COMBAT_MUSIC2 = 0x44F40CE5,
    SND_VAR_COMBAT_MUSIC3 = 0x8F249BB0,
    SND_VAR_CHAR_CALLBACK = 0x302FD00D,
    SND_CALLBACK_AGENT_VIEW = 0x4F262824,
    SND_CALLBACK_CHAR_CLIENT = 0x9F04894D,
};

// Variables: an id without a record reads 0.
void SndVarSet(u32 id, i32 value);
i32 SndVarGet(u32 id);
u32 SndVarCount();  // records, for tests

// Callbacks get the user data given at registration (pointer-sized here so
// that callers may pass an object).
using SndCallbackProc = void (*)(uintptr_t userData);
// Always adds a record; a second registration of an id stays behind the first.
void SndCallbackRegister(SndCallbackProc proc, u32 id, uintptr_t userData);
void SndCallbackUnregister(u32 id);  // the first record of the id
void SndCallbackInvoke(u32 id);      // the first record of the id

// Deletes every variable and callback; the tables then take new records.
// Shut-down does this.
void SndVarCallbackReset();
