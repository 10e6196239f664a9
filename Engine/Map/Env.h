#pragma once
// The map's environment at run time: every frame it finds the environments
// around the focus point, blends their groups by weight and hands the result
// to the device fog and haze, post-processing, the sky, the clouds, the sun
// light, the water and the models' wind. Scripts copy one environment over
// another (EnvFade); festive events swap the default for a night setting.
// Interactive thread only.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/EnvData.h"
#include "Engine/Map/MapCompOps.h"
#include "Engine/Map/MapObject.h"

// The built-in default environment.
EnvState* EnvCreate(const MapRect& bounds);
// The component data with its names; null (logged) on a fault of the data.
EnvState* EnvImport(const MapRect& bounds, u32 size, const u8* data, const char16_t* names,
                    TerrainObject* terrain, MapWater* water);
// Also resets the device fog and haze and post-processing.
void EnvDestroy(EnvState* state);

// `water` may be null. `focus` is the point the blend is taken at, `view`
// the viewing direction.
void EnvUpdate(EnvState* state, MapWater* water, float seconds, const float focus[3], const float view[3]);
// Clouds, sky, then fireworks while they run.
void EnvAddToDrawList(EnvState* state, const float camera[3], TArray<EnvHandle>* list);

// Copies the environment of tag `to` over the one of tag `from` (the default
// when `from` is unknown or the default's). The seconds are not used.
void EnvFade(EnvState* state, u32 from, u32 to, float seconds);

// Nothing when they run already.
void EnvStartFireworks(EnvState* state, const EnvHandle textures[4], const char16_t* sound,
                       const char16_t* nightSky, u32 variant);
// Nothing when they do not run.
void EnvStopFireworks(EnvState* state);

// What the map reads, from the last blend unless said otherwise.
struct EnvLightState {
    EnvLighting light;
    float sunElevation;
};
// Colour word: blue, green, red from the low byte up, alpha 255.
u32 EnvGetFogColor(const EnvState* state);
// 0 the blend, 1 the default environment; anything else is fatal.
void EnvGetLightState(const EnvState* state, u32 which, EnvLightState* out);
void EnvGetSunDirection(const EnvState* state, float out[3]);
float EnvGetWaterLevel(const EnvState* state);
float EnvGetFogEnd(const EnvState* state);
// The sway of props and zone models.
float EnvGetWindSway(const EnvState* state);
u32 EnvGetWaterKind(const EnvState* state);
u32 EnvGetWaterFlags(const EnvState* state);
// Whether the water wants a reflection this frame.
i32 EnvGetWaterDrawn(const EnvState* state);

// The Environment row of the component table.
extern const MapEnvironmentOps g_envMapOps;

// For tests: the process-wide wind time back to 0.
void EnvTestReset();
