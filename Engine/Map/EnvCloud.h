#pragma once
// The cloud layers' geometry and per-frame arithmetic, and the sun light's
// directions: the disc, the alpha fade over the terrain, the scroll, the
// layer's alpha at the camera's height and the highlight direction.
#include "Base/rtl/Types.h"
#include "Engine/Map/EnvSky.h"

constexpr u32 ENV_CLOUD_RINGS = 7;
constexpr u32 ENV_CLOUD_RING_VERTICES = 24;
constexpr u32 ENV_CLOUD_VERTICES = ENV_CLOUD_RINGS * ENV_CLOUD_RING_VERTICES;
constexpr u32 ENV_CLOUD_INDICES = (ENV_CLOUD_RINGS - 1) * (ENV_CLOUD_RING_VERTICES - 1) * 6;
constexpr float ENV_CLOUD_DISC_RADIUS = 28072.0f;
constexpr float ENV_CLOUD_TILE = 56144.0f;

void EnvCloudBuildDisc(EnvSkyVertex vertices[ENV_CLOUD_VERTICES], u16 indices[ENV_CLOUD_INDICES]);
// The alpha byte of a texel over terrain height `height` (negative upwards)
// for a layer at `altitude` fading over `fade` of it.
u8 EnvCloudAlphaByte(float altitude, float fade, float height);
// The scroll step: scroll += seconds x wind x 0.01 x the weighted speed sum.
void EnvCloudScroll(float scroll[2], float seconds, const float wind[3], float speedSum);
// A layer's alpha byte for a camera height (world z, negative upwards);
// 0 ends the drawing of the layers for the frame.
u8 EnvCloudLayerAlpha(float cameraZ, float altitude, float opacity, float weight);

// The sun's direction for an elevation: (cos e, 0, sin e).
void EnvSunDirection(float elevation, float out[3]);
// The highlight's direction: the reversed view direction rotated by π/3
// about the horizontal axis perpendicular to it.
void EnvSunHighlightDirection(const float view[3], float out[3]);

// ---------------------------------------------------------------- layers
// The cloud layers' textures and models, built and drawn when a device
// exists: the alpha textures over the terrain, the models of the two
// heaviest cloud keys, their scroll and their drawing below the sky.

struct EnvState;
struct EnvParams;
struct TerrainObject;

// The terrain's heights as the alpha textures read them: the sample
// rectangle (x0, y0, x1, y1) and the height of a sample (negative upwards).
// Installed by the program; without it there are no alpha textures.
struct EnvTerrainHeights {
    void (*sampleRect)(TerrainObject* terrain, u32 rect[4]);
    float (*height)(TerrainObject* terrain, u32 x, u32 y);
};
// Null restores the default (an empty rectangle).
void EnvSetTerrainHeights(const EnvTerrainHeights* heights);

// The texture side of the sample rectangle's extent: rounded up to a power
// of two and halved; 0 when the extent cannot make a texture.
u32 EnvCloudAlphaSize(u32 samples);

void EnvBuildCloudAlphaTextures(EnvState* state, TerrainObject* terrain);
void EnvCloudUpdate(EnvState* state, float seconds, const float wind[3]);
void EnvCloudDraw(EnvState* state, const float camera[3], TArray<EnvHandle>* list);
void EnvCloudRelease(EnvState* state);
