#pragma once
// The high-quality blend: every layer in one atlas of 256 x 256 tiles, and
// per cell up to three passes (base layer, then the higher layers through
// blend shapes) written as texture coordinates of the cell's four vertices.
#include "Base/rtl/Rand.h"
#include "Base/rtl/Types.h"

constexpr u32 TRN_TEX_MAX_LAYERS = 63;
constexpr u32 TRN_TEX_PASSES = 3;
constexpr u32 TRN_TEX_NO_PASS = 0xFFFF0000;
constexpr u32 TRN_TEX_TILE_TEXELS = 256;

struct TrnTexAtlasLayout {
    u32 columns, rows;
    float texel[2];  // one texel, in atlas units
    float tile[2];
    float window[2];      // the drawn part of a quadrant
    float quadrant[4][2]; // quadrant origins inside a tile
};

// The atlas for `layers` layers (0 counts as the one default layer) plus the
// transparent slot 0; false for more layers than the atlas holds.
bool TrnTexAtlasSetup(TrnTexAtlasLayout* atlas, u32 layers);
// Slot k's position: row-major from slot 0 at the origin.
void TrnTexAtlasSlot(const TrnTexAtlasLayout* atlas, u32 slot, float* u, float* v);

// The corners (0 north-west, 1 north-east, 2 south-west, 3 south-east) from
// the lowest to the highest priority, two bits each.
u8 TrnTexOrderByte(const u8 priority[4]);

// Data beyond the limits, reported once per terrain.
struct TrnTexBlendWarnings {
    bool layerOutside;
    bool tooManyPasses;
};

// The corners from the lowest priority up (by the ordering byte), their
// layers (outside the list read as layer 0, reported once) and priorities.
void TrnTexSortedCorners(const u8 cornerLayer[4], u8 ordering, const u8* layerPriority, u32 layerCount,
                         TrnTexBlendWarnings* warnings, u32 corner[4], u32 layer[4], u32 priority[4]);

// The three pass words of a cell (layer in the low half, blend pattern in the
// high half). `cellVariant` 0 takes the generator's next value; the generator
// advances either way. Layers outside the list read as layer 0; groups that
// would need more than two added passes are dropped from the highest.
void TrnTexBlendPasses(const u8 cornerLayer[4], u8 ordering, const u8* layerPriority,
                       u32 layerCount, u32 cellVariant, RandLcg* random,
                       TrnTexBlendWarnings* warnings, u32 passes[TRN_TEX_PASSES]);

// The four (u, v) of a pass, north-west, north-east, south-west, south-east;
// `slotU`/`slotV` the pass layer's slot position.
void TrnTexPassCoords(const TrnTexAtlasLayout* atlas, u32 pass, float slotU, float slotV,
                      float uv[4][2]);
