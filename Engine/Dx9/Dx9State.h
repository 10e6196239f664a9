#pragma once
// The render, sampler and texture-stage state cache: only changes reach the
// device, and every managed state a block does not name goes back to its
// default. Blocks are compact: masks, then one value per set bit.
#include "Base/rtl/Types.h"

struct Dx9Device;

// Samplers and stages with cache entries.
constexpr u32 kDx9CachedStages = 7;
// Built-in shader constant slots; FindConstSlot answers this for the rest.
constexpr u32 kDx9ConstSlots = 54;
// Vertex-shader constants c0-c52 the draw code keeps, pixel constants c0-c7.
constexpr u32 kDx9VsShadowRegs = 53;
constexpr u32 kDx9PsShadowRegs = 8;
// The most vertex-shader constants a device offers.
constexpr u32 kDx9VsMaxRegs = 256;
// No vertex format known to be set.
constexpr u32 kDx9NoVertexFormat = 0xFFFFFFFF;

struct Dx9StateCache {
    u32 renderMask[2];
    u32 render[64];
    u32 samplerMask[kDx9CachedStages];
    u32 sampler[kDx9CachedStages][32];
    u32 stageMask[kDx9CachedStages];
    u32 stage[kDx9CachedStages][32];
};

// Defaults of the managed states; false for a state the cache does not manage.
bool Dx9RenderDefault(u32 state, u32* value);
bool Dx9SamplerDefault(u32 state, u32* value);
bool Dx9StageDefault(u32 stage, u32 state, u32* value);

void Dx9SetRenderState(Dx9Device* dev, u32 state, u32 value);
void Dx9ApplyRenderBlock(Dx9Device* dev, u32 length, const u32* words);
void Dx9ApplySamplerBlock(Dx9Device* dev, u32 sampler, u32 length, const u32* words);
void Dx9ApplyStageBlock(Dx9Device* dev, u32 stage, u32 length, const u32* words);
// After the device is created or reset: defaults sent, shadows uploaded.
void Dx9StatesReset(Dx9Device* dev);
// A textured screen quad, alpha-blended.
void Dx9StatesForQuad(Dx9Device* dev);

// Slot 0-53 of a built-in constant name, kDx9ConstSlots otherwise.
u32 Dx9FindConstSlot(const char* name);

// A created or reset device, and the setting changes that rebuild the
// programs, reset the cache.
void Dx9StateFillHandlers();
