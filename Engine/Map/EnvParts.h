#pragma once
// What the environment hands on each frame: the cloud layers, the sun light,
// the sky, the fireworks, the water and the models' wind. Each lives in its
// own code behind this table. The defaults are the real clouds, sky and sun
// light (inert without a device); for the rest they keep the state the
// environment reads back (the fireworks' presence) and draw nothing. Tests
// install recorders.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/EnvData.h"
#include "Engine/Map/MapObject.h"

// The water's per-frame parameters.
struct EnvWaterStep {
    float level;
    float radius;  // the sky dome's
    float params[9];
    float wind[2];    // horizontal, unit or zero
    u8 colors[2][4];  // absorption, pattern: blue, green, red, alpha
};

struct EnvParts {
    // Clouds.
    void (*cloudBuildAlphaTextures)(EnvState* state, TerrainObject* terrain);
    void (*cloudUpdate)(EnvState* state, float seconds, const float wind[3]);
    void (*cloudDraw)(EnvState* state, const float camera[3], TArray<EnvHandle>* list);
    void (*cloudRelease)(EnvState* state);
    // Sun light: created from a light group and a sun elevation.
    void (*sunLightCreate)(EnvSunLight* light, const MapRect& bounds, const EnvLighting& group,
                           float sunElevation);
    void (*sunLightUpdate)(EnvSunLight* light, const float view[3], const EnvLighting& previous,
                           float previousElevation, const EnvLighting& now, float elevation);
    void (*sunLightDestroy)(EnvSunLight* light);
    // Sky.
    void (*skyUpdate)(EnvSky* sky, float seconds, EnvState* state, const EnvParams& blend);
    void (*skyDraw)(EnvSky* sky, float domeScale, float hazeOffset, float hazeDistance,
                    TArray<EnvHandle>* list);
    void (*skyRegisterTexture)(EnvSky* sky, const char16_t* name);
    void (*skyDestroy)(EnvSky* sky);
    // Fireworks: null when they cannot run.
    EnvFireworks* (*fireworksStart)(const EnvHandle textures[4], const char16_t* nightSky,
                                    const char16_t* sound, u32 variant);
    void (*fireworksUpdate)(EnvFireworks* fireworks, float seconds, const float camera[3],
                            const float view[3]);
    void (*fireworksDraw)(EnvFireworks* fireworks, TArray<EnvHandle>* list);
    void (*fireworksStop)(EnvFireworks* fireworks);
    // Water: texture 0 the base texture, 1 the bump texture ("" for none).
    void (*waterSetTexture)(MapWater* water, u32 which, const char16_t* name);
    void (*waterUpdate)(MapWater* water, const float focus[3], float seconds, const float sunDirection[3],
                        const u8 sunColor[3], const EnvWaterStep& step, i32* drawn);
    // The model system's wind.
    void (*modelSetWind)(const float wind[3]);
};

const EnvParts* EnvPartsDefaults();
// Every entry must be given; null restores the defaults.
void EnvPartsInstall(const EnvParts* parts);
const EnvParts& EnvPartsInUse();
