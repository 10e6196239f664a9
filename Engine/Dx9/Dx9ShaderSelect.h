#pragma once
// Pieces of the vertex-shader choice made for every pass and draw: the
// lighting word of the shader key, and the slot table and material
// constants taken from a shader's constant map.
#include "Base/rtl/Types.h"

struct Dx9Device;

// A material constant given for one draw; arrays of them are sorted by id.
struct Dx9ConstOverride {
    u32 id;
    float value[4];
};
static_assert(sizeof(Dx9ConstOverride) == 20);

// Lighting bits << 8 | fog << 6 | point lights << 3 | directional lights.
// Fog is 2 when off on the device or for the material (flag 0x100), else 1
// with haze, else 0; flag 0x800 (wrapped diffuse) adds 8 to the bits.
u32 Dx9LightingWord(u32 lightingBits, u32 materialFlags, u32 fogOn, u32 hazeOn, u32 pointLights,
                    u32 directionalLights);

// `map` holds `pairs` pairs (slot, register word). Built-in slots fill
// `slots` (the rest -1); material constants (slot 54 + id) go to their first
// register from the override with that id, else the device's value, and are
// sent only when they differ from what the register holds.
void Dx9SetMaterialConstants(Dx9Device* dev, const u32* map, u32 pairs, const Dx9ConstOverride* overrides,
                             u32 overrideCount, const float (*deviceValues)[4], u32 deviceCount, i32* slots);

// The vertex shader of a program's pass for one draw: its key from the pass,
// the material flags, fog and light counts; the shader and the declaration of
// `format` set when they changed; `slots` (54 entries) filled from the
// shader's constant map and its material constants sent. False when no
// shader takes the pass (its material data ask too much): draw nothing.
bool Dx9SelectVertexShader(Dx9Device* dev, u32 programId, u32 materialFlags, u32 pass, u32 format,
                           u32 directionalLights, u32 pointLights, const Dx9ConstOverride* overrides,
                           u32 overrideCount, i32* slots);
