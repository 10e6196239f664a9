#pragma once
// What the views make heard: hit sounds by attack kind and damage bit with
// the crowd sound of many hits, body, flight, model, step, file, character
// and notification sounds, all positioned in the world.
#include "Engine/AgentView/AvSeam.h"

using AvSoundCallback = void (*)(uintptr_t userData);

// The sound system's front end as the agent sounds and the combat music use
// it. A sound played without flag 0x40 comes back as a handle the caller
// closes.
struct AvSoundOps {
    HandleRecord* (*play3d)(const char16_t* name, u32 flags, const float position[3], float scale);
    void (*setScriptVar)(HandleRecord* sound, u32 id, i32 value);
    void (*detach)(HandleRecord* sound);
    u32 (*quality)();
    void (*varSet)(u32 id, i32 value);
    i32 (*musicGetState)();
    void (*musicSetState)(i32 state, i32 state2);
    void (*callbackRegister)(AvSoundCallback proc, u32 id, uintptr_t userData);
    void (*callbackUnregister)(u32 id);
};
// Null puts the defaults back (the sound system itself).
void AvSoundInstall(const AvSoundOps* ops);
const AvSoundOps& AvSoundOpsGet();

constexpr u32 AV_SOUND_KINDS = 15;  // hit kinds 0..14
constexpr u32 AV_SOUND_STEP_KEYS = 240;
constexpr u32 AV_SOUND_FLIGHT = 301114;
constexpr u32 AV_SOUND_CHARACTER = 230194;
constexpr u32 AV_SOUND_NOTIFY = 276806;

void AvSoundInitialize();
void AvSoundShutdown();

// kind 0 asks the model first; damage bits 1..512, one chosen at random.
void AvSoundPlayHit(HModel model, u32 kind, u32 bits, const float position[3], float scale,
                    u32 flagA, u32 flagB, u32 loud);
void AvSoundPlayBody(u32 variant, u32 bodyFlags, const float position[3], u32 loud);
void AvSoundPlayFlight(const float start[3], const float target[3], float flightTime, u32 loud);
// A random sound of the model for impact key `index` (0..2) at the point;
// one-shot 3D flags, louder when `loud`.
void AvSoundPlayModelSound(HModel model, u32 index, const float position[3], u32 loud);
// The step sound: row b (1..12), pair a (0 counts as 2), key index.
void AvSoundPlayModelKey(HModel model, u32 index, u32 a, u32 b, const float position[3], u32 loud);
void AvSoundPlayFile(u32 fileId, const float position[3], u32 loud);
void AvSoundPlayCharacter(u32 index, const float position[3], u32 loud);
void AvSoundPlayNotify(u32 a, u32 b, u32 c, const float position[3], u32 loud);

u32 AvSoundKindOfWeapon(u32 weaponType);
// The archive file of a hit kind and one damage bit, 0 when there is none.
u32 AvSoundHitFile(u32 kind, u32 bit);
u32 AvSoundCrowdFile(u32 kind);
// Hits counted in the last six seconds as the window holds them.
u32 AvSoundHitRate();

// The step-key table: 12 rows of 10 pairs. Keys the model data leaves
// open are 0 and play nothing; the demo data fills them here.
u32 AvSoundStepKey(u32 position);
void AvSoundSetStepKeys(const u32 keys[AV_SOUND_STEP_KEYS]);
void AvSoundResetStepKeys();
