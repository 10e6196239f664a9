#pragma once
// The sky's geometry and per-frame arithmetic: the dome rings, the two
// heaviest sky keys and their signature, the blend and haze constants, the
// scroll phases and the sun billboard. The drawing side builds its models
// and materials from these.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/EnvData.h"

// Position, colour (0xAARRGGBB), one texture coordinate.
#pragma pack(push, 1)
struct EnvSkyVertex {
    float position[3];
    u32 color;
    float uv[2];
};
#pragma pack(pop)
static_assert(sizeof(EnvSkyVertex) == 24);

constexpr u32 ENV_SKY_RINGS = 11;
constexpr u32 ENV_SKY_RING_VERTICES = 24;
constexpr u32 ENV_SKY_VERTICES = ENV_SKY_RINGS * ENV_SKY_RING_VERTICES;
constexpr u32 ENV_SKY_INDICES = (ENV_SKY_RINGS - 1) * (ENV_SKY_RING_VERTICES - 1) * 6;
constexpr float ENV_SKY_SUN_SCALE = 25000.0f;

// Joins consecutive rings of `perRing` vertices (the last repeating the
// first) with two triangles per segment: (rings - 1) x (perRing - 1) x 6.
void EnvRingIndices(u32 rings, u32 perRing, u16* indices);

// Fills a dome of the given radius (world z points down): a triangle list.
void EnvSkyBuildDome(float radius, EnvSkyVertex vertices[ENV_SKY_VERTICES], u16 indices[ENV_SKY_INDICES]);

// Texture names come from map files: an empty one counts as none.
inline bool EnvNamed(const char16_t* name) {
    return name && name[0];
}

void EnvSkyAddWeight(TArray<EnvWeight>* weights, i32 key, float weight);
void EnvSkyNormalise(TArray<EnvWeight>* weights, float total);
// Heaviest first (ties keep their order); beyond two, the two heaviest
// renormalised to sum 1. The list must not be empty.
void EnvSkyKeepHeaviest(TArray<EnvWeight>* weights);
// Low 8 bits of each key, the first key in the higher byte.
i32 EnvSkyPackKeys(const TArray<EnvWeight>& weights);
void EnvSkyForceRebuild(EnvSky* sky);

// The fixed-function dome colour (all four channels) for the heaviest weight.
u8 EnvSkyFixedBlendLevel(float heaviest);
// "skyHazeScale": (1/z², -y, 0, 0); a distance of 0 gives 1e8.
void EnvSkyHazeConstant(float hazeOffset, float hazeDistance, float out[4]);
// Texture offset of a scroll phase: fmod(phase / 2π, 1).
float EnvSkyScrollOffset(float phase);
// The phase step of one frame for a scroll speed.
float EnvSkyScrollStep(float phase, float speed, float seconds);
// The upper dome's uniform scale for the blend's dome scale.
float EnvSkyUpperScale(float domeScale);

// The sun quad: false (no sun) when the size is 0 or there is no texture.
// Corners in texture order (0,0), (1,0), (0,1), (1,1).
bool EnvSkySunQuad(const float sunDirection[3], float radius, float sunSize, bool hasTexture,
                   EnvSkyVertex out[4]);

// The built-in material records of the shader path: the dome with one key,
// with two; the upper dome with one, with two.
struct EnvSkyRecord {
    const u8* bytes;
    u32 size;
};
extern const EnvSkyRecord kEnvSkyRecords[4];

// The same shading as material programs for devices that take them
// (capability 0x80): a vertex and a pixel program with their constant
// names, the texture count and the pass's blend op; same order.
struct EnvSkyProgramData {
    const u8* vertex;
    u32 vertexSize;
    const char* const* vertexNames;
    u32 vertexNameCount;
    const u8* pixel;
    u32 pixelSize;
    const char* const* pixelNames;
    u32 pixelNameCount;
    u32 textures;
    u32 blendOp;
};
extern const EnvSkyProgramData kEnvSkyPrograms[4];

// ---------------------------------------------------------------- the sky object
// Built on the first update when a device exists: the dome (and on shader
// devices the upper dome), a default texture for anything missing, the
// texture cache of every sky's first texture and the sun billboard.

struct EnvSkyTexture {
    HashNode node;
    char16_t* name;
    EnvHandle texture;
};

enum EnvSkyConstant : u32 {
    ENV_SKY_BLEND0,
    ENV_SKY_BLEND1,
    ENV_SKY_UNUSED,
    ENV_SKY_SCROLL1,
    ENV_SKY_SCROLL2,
    ENV_SKY_HAZE,
    ENV_SKY_CONSTANTS,
};

struct EnvSkyObjects {
    u32 constants[ENV_SKY_CONSTANTS] = {};
    EnvHandle dome = nullptr;
    EnvHandle upper = nullptr;  // shader devices only
    EnvHandle upperMaterial = nullptr;
    EnvHandle defaultTexture = nullptr;
    THash<EnvSkyTexture> cache;
    float phase1 = 0;
    float phase2 = 1.5707963f;
    EnvHandle sun = nullptr;
    u32 shaderPath = 0;
    // Capability 0x80 on the shader path: the materials come from these
    // programs (pixel, vertex; by the order of kEnvSkyPrograms).
    EnvHandle programs[4][2] = {};
    // What the last update and draw handed to the device: the constants set
    // (bit per EnvSkyConstant) with their values, and the fixed path's
    // dome colour level (256 when not set).
    u32 constantsSet = 0;
    float values[ENV_SKY_CONSTANTS][4] = {};
    u32 fixedLevel = 256;
};

// `blend` is the new blend; the previous one is the state's.
void EnvSkyUpdate(EnvSky* sky, float seconds, EnvState* state, const EnvParams& blend);
void EnvSkyDraw(EnvSky* sky, float domeScale, float hazeOffset, float hazeDistance, TArray<EnvHandle>* list);
void EnvSkyRegisterTexture(EnvSky* sky, const char16_t* name);
void EnvSkyDestroy(EnvSky* sky);
// Null until built.
EnvSkyObjects* EnvSkyGetObjects(EnvSky* sky);
