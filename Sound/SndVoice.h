#pragma once
// Voices: one playing instance of a cached sound, competing for at most 256
// slots by priority class, with envelopes, 3D loops that play only within
// hearing, and an end check.
#include "Base/rtl/List.h"
#include "Base/rtl/PriQ.h"
#include "Sound/SndCategory.h"
#include "Sound/SndSound.h"

class CSoundImp;

// The per-voice reverb send, as the devices take it.
struct SndVoiceEnv {
    i32 direct, directHf, room, roomHf;
    float roomRolloff;
    i32 obstruction;
    float unread;  // kept for the record's layout
    float obstructionLfRatio;
    i32 occlusion;
    float occlusionLfRatio;
    i32 exclusion;
    float exclusionLfRatio;
};
static_assert(sizeof(SndVoiceEnv) == 48, "twelve words");

// Computes a voice's reverb send; the default is the category module's for
// 3D voices.
using SndVoiceEnvProc = void (*)(CSoundImp* voice, SndVoiceEnv* env);
void SndVoiceSetEnvProc(SndVoiceEnvProc proc);  // null restores the default

// What a voice needs of its cache entry.
class SndCacheEntry {
public:
    // A further device sound of the cached data (a duplicate), or null.
    virtual SndDevSound* TakeDeviceSound() = 0;
    virtual const PlatWaveFormat* Format() = 0;
    virtual void AddVoice(CSoundImp* voice) = 0;
    virtual void RemoveVoice(CSoundImp* voice) = 0;
    virtual float FilterLevel() = 0;
    virtual void AdvanceFilter(u32 ms) = 0;
    // Streamed entries: a decode task per voice, polled until it hands over
    // the voice's device sound.
    virtual u32 IsStreamed() { return 0; }
    virtual void* StartStream() { return nullptr; }
    // 0 while the task is not ready; then 1 with the device sound (or null).
    // The task variable may be cleared (the task is done with).
    virtual u32 PollStream(void** task, SndDevSound** sound) {
        (void)task;
        *sound = nullptr;
        return 1;
    }
    virtual void AddStreamBytes(void* task) { (void)task; }
    virtual void DropStreamBytes(void* task) { (void)task; }
    virtual void MarkMissing() {}
    virtual void CloseStream(void** task) { *task = nullptr; }

protected:
    ~SndCacheEntry() = default;
};


// Voice queue order: a greater key first, so with key = NOT(class) the top
// is the voice of the lowest class.
struct SndVoiceQLink {
    void* queue = nullptr;
    u32 index = 0;
    u32 key = 0;
    u32 seq = 0;
    static bool Precedes(const SndVoiceQLink& a, const SndVoiceQLink& b) { return a.key > b.key; }
};

constexpr u32 SND_MAX_VOICES = 256;

constexpr u32 SND_FLAG_SAME_ONCE = 0x20;
constexpr u32 SND_FLAG_VOLUME_OFFSET = 0x80;
constexpr u32 SND_FLAG_FREQUENCY = 0x200;
constexpr u32 SND_FLAG_MOVABLE = 0x800;
constexpr u32 SND_FLAG_BOOST = 0x2000;
constexpr u32 SND_FLAG_TIMED = 0x4000;
constexpr u32 SND_FLAG_FILTERED = 0x10000;
constexpr u32 SND_FLAG_CATEGORY_ENTRY = 0x40000;
constexpr u32 SND_FLAG_VOLUME_ENV = 0x80000;
constexpr u32 SND_FLAG_FREQUENCY_ENV = 0x100000;
constexpr u32 SND_FLAG_PAN_ENV = 0x200000;
constexpr u32 SND_FLAG_COUNTED = 0x20000000;
constexpr u32 SND_FLAG_STREAMED = 0x40000000;
constexpr u32 SND_FLAG_ENVELOPES =
    SND_FLAG_FILTERED | SND_FLAG_VOLUME_ENV | SND_FLAG_FREQUENCY_ENV | SND_FLAG_PAN_ENV;

u32 SndPriorityClass(u32 flags);

// The script interpreter as voices use it.
struct SndScriptOps {
    void* (*create)(void* code, const SndVec3* position, float distanceScale, u32 flags);
    // Runs due instructions; the delay to the next run in ms, 0 at the end.
    u32 (*run)(void* context, u32* environmentSet);
    void (*close)(void* context);
    float (*level)(void* context);  // the first nonzero level of its sounds
    void (*stopSounds)(void* context, u32 fadeMs);
    void (*releaseChildren)(void* context);
    void (*setPosition)(void* context, const SndVec3* position);
    void (*setVolume)(void* context, float volume);
    void (*setVar)(void* context, u32 id, i32 value);
    i32 (*environment)(void* context);  // the value the script set; null reads 0
};
// Null restores the default, the script module's interpreter.
void SndVoiceSetScriptOps(const SndScriptOps* ops);

class CSoundImp {
public:
    virtual ~CSoundImp();
    virtual void DetachHandle();
    virtual u32 SetPosition(const SndVec3* position);
    virtual void SetUserVolume(float volume);
    virtual void* GetScriptContext();
    virtual SndDevSound* GetDeviceSound();
    virtual i32 GetVolume();
    virtual u32 IsParked();
    virtual u32 StepStream();
    virtual u32 Start();
    virtual u32 IsActive();
    virtual void StartScript(void* code);
    virtual void OnCategoryVolume(u32 category);
    virtual i32 GetUserVolume();
    virtual float GetLevel();
    virtual void RestartScript();

    static void* operator new(size_t size);
    static void operator delete(void* block);

    ListLink entryLink;  // in the cache entry's voice list
    ListLink endCheckLink;
    ListLink envelopeLink;
    ListLink loopLink;
    SndVoiceQLink queueLink;
    SndPlayRequest request;
    CSoundHandle* handle = nullptr;
    SndDevSound* deviceSound = nullptr;
    SndCacheEntry* entry = nullptr;
    u32 startMs = 0, lastEnvelopeMs = 0, lastFilterMs = 0, lastScriptMs = 0;
    bool parked = false;
    SndCategoryEntry* category = nullptr;
    void* streamTask = nullptr;
    void* script = nullptr;  // the running script's context
    SndVoiceEnv env{};
    bool environmentLogged = false;  // a bad environment value was logged
    float occlusionState[2] = {0.0f, 1.0f};
    PriQLink scriptLink;     // key: next run time
    ListLink reverbLink;     // scripts that set an environment value
    float distanceSq = 0;

    bool WithinHearingPublic() { return WithinHearing(); }

private:
    void RecomputeVolume();
    bool WithinHearing();
};

// Makes a voice for a handle (or none) of a cache entry; the entry starts it
// once its data is ready, and deletes it when Start answers 0.
CSoundImp* SndVoiceCreate(CSoundHandle* handle, SndCacheEntry* entry,
                          const SndPlayRequest* request);
void SndVoiceEndCheck();
void SndVoiceEnvelopeStep();
void SndVoiceUpdate3d();
void SndVoiceRecomputeVolume(u32 category);
void SndVoiceDeleteAll();
// Before a device restart: scripts let go of their sounds and stay; every
// other voice is deleted.
void SndVoiceDeleteForRestart();
void SndVoiceScriptStep();
void SndVoiceStop(CSoundHandle* handle, u32 fadeMs);
void SndVoiceSetScriptVar(CSoundHandle* handle, u32 id, i32 value);
u32 SndVoiceReverbCount();
// The reverb list: script voices whose script set an environment value.
CSoundImp* SndVoiceReverbHead();
CSoundImp* SndVoiceReverbNext(CSoundImp* voice);
i32 SndVoiceEnvironmentValue(CSoundImp* voice);
// Recomputes and sends the reverb send of every voice in the voice queue.
void SndVoiceUpdateEnvironments();
u32 SndVoiceEndCheckEmpty();
u32 SndVoiceStat(u32 kind);
void SndVoiceFadeOutAll(u32 fadeMs);
void SndVoiceHandleGone(CSoundHandle* handle);
u32 SndVoiceQueueCount();
