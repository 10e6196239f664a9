#pragma once
// What the scattering and drawing need of each zone model file, kept by
// file name so the model is not opened again: ground cover by texture size,
// scattered models by draw distance, obstacle radius and height.
#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Types.h"

struct GroundCoverModelInfo {
    HashNode node;
    char16_t* name;
    u32 index;  // from 1, in registration order
    u32 width, height;
};

struct ZoneModelInfo {
    HashNode node;
    char16_t* name;
    float obstacleRadius;
    float height;
    float drawDistance;
    u32 neverFade;
};

struct ZnModelTables {
    THash<GroundCoverModelInfo> cover;
    u32 coverCount = 0;
    THash<ZoneModelInfo> models;
    TArray<const char16_t*> scratch;
};

// A bound record of a model file's collision data.
struct ZnModelBound {
    u32 set;
    float a, b, c;
};

// Reads a model file's bound records and collision word A by file name;
// false when the file has no collision data. Until the model code is wired
// in, no file has any and every entry keeps its defaults.
struct ZnModelCollisionOps {
    bool (*read)(const char16_t* name, TArray<ZnModelBound>* bounds, u32* wordA);
};
// Null restores the default.
void ZnModelSetCollisionOps(const ZnModelCollisionOps* ops);

constexpr u32 ZN_MODEL_NEVER_FADE_BIT = 0x40;
constexpr float ZN_MODEL_DEFAULT_DRAW_DISTANCE = 3000.0f;

// Width and height of 4-bit texture-size code c (below 16).
void ZnModelTextureSize(u32 code, u32* width, u32* height);
// The draw distance one set-0 bound record gives.
float ZnModelDrawDistance(float a, float b);

void ZnModelInit(ZnModelTables* tables);
void ZnModelDestroy(ZnModelTables* tables);
// Replaces the ground-cover table; a name given twice keeps its first entry.
void ZnModelRegisterGroundCover(ZnModelTables* tables, u32 count, const char16_t* const* names, const u8* codes);
GroundCoverModelInfo* ZnModelFindGroundCover(const ZnModelTables* tables, const char16_t* name);
// Every name must be registered.
void ZnModelGroundCoverSizes(const ZnModelTables* tables, u32 count, const char16_t* const* names, u32* widths,
                             u32* heights);
// Created on first request from the model's collision data.
ZoneModelInfo* ZnModelGet(ZnModelTables* tables, const char16_t* name);
