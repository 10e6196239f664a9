#pragma once
// The CubeMap component: environment cube textures sampled at points of the
// world. Props, terrain and zones ask for the one nearest to a point; the
// character composition asks for the one that serves characters.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Map/MapCompOps.h"

constexpr u32 CUBEMAP_MAGIC = 0x45425543;  // "CUBE"
constexpr u32 CUBEMAP_VERSION = 2;
constexpr u32 CUBEMAP_TAG_SAMPLES = 0;
constexpr u32 CUBEMAP_TAG_END = 255;
constexpr u32 CUBEMAP_FLAG_CHARACTERS = 1;

#pragma pack(push, 1)
struct CubeMapHeader {
    u32 magic;
    u32 version;
};
// Followed by `size` bytes of DDS cube texture data.
struct CubeMapSampleRecord {
    u32 size;
    float x, y, z;
    u32 flags;
};
#pragma pack(pop)
static_assert(sizeof(CubeMapHeader) == 8);
static_assert(sizeof(CubeMapSampleRecord) == 20);

struct CubeMapSample {
    float x, y, z;
    HGrTextureCube texture;
    u32 flags;
};

struct MapCubeMaps {
    TArray<CubeMapSample> samples;
    HGrTextureCube fallback;  // grey, made on the first query without samples
};
using CubeMapSet = MapCubeMaps;

CubeMapSet* CubeMapCreate();
// Null when the data is truncated or its header wrong.
CubeMapSet* CubeMapImport(u32 size, const u8* data, const char16_t* names);
void CubeMapDestroy(CubeMapSet* set);
// Borrowed: the set keeps the texture.
HGrTextureCube CubeMapFindNearest(CubeMapSet* set, const float point[3]);
// A reference for the caller to close, or null.
HGrTextureCube CubeMapGetForCharacters(CubeMapSet* set, u32 kind);

extern const MapCubeMapOps g_cubeMapMapOps;
