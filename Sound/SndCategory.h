#pragma once
// Sound categories and reverb: the category file (playing limits that follow
// the voice headroom, reverb send, volume, 3D mode, solo and mute), the EAX
// preset file, the listener reverb blended from ambient script voices, and
// the per-voice reverb send with its rationed occlusion test.
#include "Base/rtl/Hash.h"
#include "Sound/SndDevice.h"

// The listener reverb as the devices take it (23 words).
struct SndListenerEnv {
    i32 room, roomHf, roomLf;
    float roomRolloff, decayTime, decayHfRatio, decayLfRatio;
    i32 reflections;
    float reflectionsDelay;
    float reflectionsPan[3];
    float echoTime, echoDepth, modulationTime, modulationDepth;
    i32 reverb;
    float reverbDelay;
    float reverbPan[3];
    float diffusion, airAbsorptionHf;
};
static_assert(sizeof(SndListenerEnv) == 92, "twenty-three words");
constexpr u32 SND_LISTENER_ENV_WORDS = 23;

class SndCategoryEntry {
public:
    SndCategoryEntry() = default;
    // Copies the values only; the table links stay with the object.
    SndCategoryEntry(const SndCategoryEntry& other) { CopyValues(other); }
    SndCategoryEntry& operator=(const SndCategoryEntry& other) {
        if (this != &other)
            CopyValues(other);
        return *this;
    }
    virtual ~SndCategoryEntry() = default;
    virtual i32 GetVolume() { return volumeMb; }
    virtual i32 GetEffects() { return effectsMb; }
    virtual u32 GetLimit() { return limit; }
    virtual u32 GetPlaying() { return playing; }
    virtual void AddPlaying() { ++playing; }
    virtual void RemovePlaying();
    virtual u32 GetSoundType() { return soundType; }
    virtual u32 Get3dMode() { return mode3d; }
    virtual u32 GetSolo() { return solo; }
    virtual u32 GetMute() { return mute; }
    virtual const char* GetName() { return name; }

    u32 id = 0;
    HashNode hashNode;
    i32 volumeMb = 0;
    i32 effectsMb = 0;
    u32 playing = 0;
    u32 maxSounds = 0;
    u32 limit = 0;
    u32 minSounds = 0;
    u32 soundType = 0;
    u32 mode3d = 0;
    u32 solo = 0;
    u32 mute = 0;
    char name[8] = {};

private:
    void CopyValues(const SndCategoryEntry& o);
};

// The id of a section name of at most seven characters.
u32 SndCategoryId(const char16_t* name);
constexpr u32 SND_CATEGORY_DEFAULT_ID = 0xD2FA8D3F;
u32 SndCategoryGetDefaultId();

// MaxSounds and MinSounds of a category file are clamped to this when read.
constexpr u32 SND_CATEGORY_SOUNDS_MAX = 0xFFFF;

// Files, by path or archive pseudo name. A null or empty name means no file.
void SndLoadCategoryFile(const char16_t* name);
u32 SndLoadEaxFile(const char16_t* name);  // 1 when a preset was loaded

// The entry of the id, else the entry of the default id (made on first use).
SndCategoryEntry* SndCategoryFind(u32 id);
SndCategoryEntry* SndCategoryDefaultEntry();
void SndCategoryStep();
// Deletes every entry and preset; shut-down does this. The file flags stay.
void SndCategoryFreeAll();
u32 SndCategorySolo();

// Reverb.
u32 SndEaxPresetCount();
const SndListenerEnv* SndEaxPreset(u32 index);
const SndListenerEnv* SndEaxDefaultPreset();
const SndListenerEnv* SndListenerEnvironment();
void SndEaxOff();
void SndReverbUpdate();
void SndReverbStep();
// The environment fade of scripts (level 0..1).
void SndEnvironmentFade(float level, u32 fadeMs);
i32 SndEnvironmentFadeMb();

struct SndVoiceEnv;
// occlusion[0]: next check time in seconds (0 before the first check);
// occlusion[1]: the target level.
void SndVoiceEnvironmentCompute(const SndVec3* position, i32 effectsMb, SndVoiceEnv* env,
                                float occlusion[2]);
u32 SndLineTestsThisFrame();
void SndVoiceEnvDefault(SndVoiceEnv* env);  // the record every voice starts from

// The map the occlusion test traces against; the default has no map.
struct SndMapOps {
    u32 (*isLoaded)();
    // Nonzero on a hit, with the fraction of the way where it hit.
    u32 (*traceSegment)(const SndVec3* from, const SndVec3* to, u32 kinds, float* fraction);
};
void SndSetMapOps(const SndMapOps* ops);  // null restores the default
