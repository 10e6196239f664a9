#pragma once
// Fireworks over the map while a festive event runs: rockets rise from
// random launch points on the sky, burst into sparks or rings, flashes light
// the scene through one directional light, and a sound loop plays. Four
// particle groups drawn as camera-facing quads; randomness from CRand in a
// fixed order of draws. Interactive thread only.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/EnvData.h"

constexpr u32 ENV_FW_GROUPS = 4;
constexpr u32 ENV_FW_MAX_ROCKETS = 19;
constexpr float ENV_FW_SKY_RADIUS = 14036.0f;

struct EnvFwParticle {
    float position[3];
    float velocity[3];
    float acceleration[3];
    float age;
    float lifetime;
    float startSize;
    float endSize;
    u8 color[4];  // blue, green, red, alpha
    u32 light;
    float fadeIn;
    float plateau;
};

enum EnvFwKind : u32 {
    ENV_FW_FLASH,
    ENV_FW_BURST,
    ENV_FW_RING,
};

struct EnvFwRocket {
    float start[3];
    float end[3];
    float age;
    float trail;
    u32 kind;
};

struct EnvFireworks {
    EnvHandle geometry[ENV_FW_GROUPS];
    TArray<EnvFwParticle> particles[ENV_FW_GROUPS];
    EnvHandle materials[ENV_FW_GROUPS];
    EnvHandle model;
    EnvHandle light;
    u32 lightInUse;
    TArray<EnvFwRocket> rockets;  // in creation order
    float timers[3];
    EnvHandle sound;
    u32 colorSet;
};

// The sound the fireworks loop: the sound system sits above the map, so the
// program installs it; by default nothing plays.
struct EnvFireworksSound {
    EnvHandle (*play)(const char16_t* name, u32 flags);  // null when it cannot start
    void (*stop)(EnvHandle sound, u32 fadeMs);          // the caller closes the handle
};
// Null restores the default.
void EnvSetFireworksSound(const EnvFireworksSound* sound);
const EnvFireworksSound* EnvGetFireworksSound();

// Null without a device. `textures` are the four groups' (null: white).
EnvFireworks* EnvFireworksStart(const EnvHandle textures[4], const char16_t* nightSky, const char16_t* sound,
                                u32 variant);
void EnvFireworksUpdate(EnvFireworks* fireworks, float seconds, const float camera[3], const float view[3]);
void EnvFireworksDraw(EnvFireworks* fireworks, TArray<EnvHandle>* list);
void EnvFireworksStop(EnvFireworks* fireworks);

// Creates a rocket of the kind at a random launch point; false when the
// list is full and it is discarded.
bool EnvFireworksSpawn(EnvFireworks* fireworks, u32 kind);
