#pragma once
// The map's water: one large disc at the water level, moved by a small wave,
// drawn at one of five quality levels (a scrolling texture up to a shader
// with reflection, bump texture, Fresnel ramp and sun highlight). It owns the
// render target the map renders the reflected scene into.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Map/EnvParts.h"
#include "Engine/Map/MapCompOps.h"

constexpr u32 WATER_VERSION = 1;
constexpr u32 WATER_FRAMES = 32;
constexpr u32 WATER_LEVELS = 5;
constexpr u32 WATER_NOT_BUILT = 5;
constexpr float WATER_START_RADIUS = 28072.0f;
constexpr u32 WATER_RINGS = 16;
constexpr u32 WATER_RING_VERTICES = 24;
constexpr u32 WATER_VERTICES = WATER_RINGS * WATER_RING_VERTICES;
constexpr u32 WATER_INDICES = (WATER_RINGS - 1) * (WATER_RING_VERTICES - 1) * 6;
constexpr u32 WATER_LAYER = 7;

// The parameters handed in each frame.
using WaterParams = EnvWaterStep;

enum : u32 {
    WATER_CONST_ABSORPTION,
    WATER_CONST_FRESNEL,
    WATER_CONST_PATTERN,
    WATER_CONST_SPECULAR,
    WATER_CONSTANTS,
};

struct MapWater {
    u32 constants[WATER_CONSTANTS];
    u8 supported[WATER_LEVELS];
    u8 absorption[4];  // blue, green, red, clamped alpha: the colour texture's
    float radius;
    HGrMaterial materials[WATER_FRAMES];
    HGrModel model;
    TArray<char16_t> frameNames;  // 32 terminated names, or none
    TArray<char16_t> baseName;    // terminated, or empty
    TArray<char16_t> bumpName;
    u32 quality;  // 0 low, 1 high
    float surfaceHeight;
    u32 level;  // 0..4, WATER_NOT_BUILT
    HGrTexture colour;
    HGrTexture fresnel;
    HGrTexture frames[WATER_FRAMES];
    HGrTexture base;
    HGrTexture bump;
    HGrTexture target;
    u32 targetWidth, targetHeight;
    HGrTexture highlight;
    u32 visible;
    u32 frame;  // the frame whose material the part has (level 1)
};

MapWater* MapWaterCreate();
// Never fails; `names` holds the 32 frame names of the animated texture.
MapWater* MapWaterImport(u32 size, const u8* data, const char16_t* names);
void MapWaterDestroy(MapWater* water);
// "" for none. The materials, textures and model are rebuilt next frame.
void MapWaterSetBaseTexture(MapWater* water, const char16_t* name);
void MapWaterSetBumpTexture(MapWater* water, const char16_t* name);
void MapWaterUpdate(MapWater* water, const float focus[3], float seconds, const float sunDirection[3],
                    const u8 sunColour[3], const WaterParams& params, i32* drawn);
float MapWaterGetSurfaceHeight(const MapWater* water);
void MapWaterAddToDrawList(MapWater* water, TArray<HGrModel>* list);
void MapWaterRenderReflection(MapWater* water, u32 count, const HGrModel* models);

// Pieces of the above, for their tests.
u32 MapWaterWantedLevel(const WaterParams& params);
// The reflection target's size for a back buffer; 0 x 0 when none.
void MapWaterTargetSize(u32 width, u32 height, u32 quality, u32 videoMemory, u32* outWidth, u32* outHeight);
// One mip level of each generated texture, `width` x `height` texels.
void MapWaterFresnelLevel(u32 width, u32 height, u8* out);
void MapWaterHighlightLevel(u32 width, u32 height, u8* out);
// Two signed channels per texel, scaled by 0.75 per level below the top.
void MapWaterBumpLevel(u32 width, u32 height, u32 level, i8* out);
struct MapWaterVertex {
    float position[3];
    float normal[3];
};
static_assert(sizeof(MapWaterVertex) == 24);
void MapWaterBuildDisc(float radius, MapWaterVertex* vertices, u16* indices);
// The process-wide phases and offsets back to 0.
void MapWaterTestReset();

extern const MapWaterOps g_mapWaterOps;
