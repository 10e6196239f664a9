#pragma once
// The low-path colour image of a chunk: the layers' low tile images composed
// on the processor, block by block, into one DXT1 image with its mip chain.
#include "Base/rtl/Rand.h"
#include "Base/rtl/Types.h"
#include "Engine/Terrain/TrnTexBlendHi.h"

struct TrnTerrain;
struct TrnTex;

// The cell's sources: layer and tile of the base and of up to two higher
// groups (tile = the group's corner mask); count 1..3. The generator
// advances once. A third group is dropped (reported once).
struct TrnTexLowSources {
    u32 count;
    u32 layer[3];
    u32 tile[3];
};
void TrnTexLowCellSources(const u8 cornerLayer[4], u8 ordering, const u8* layerPriority, u32 layerCount,
                          u32 cellVariant, RandLcg* random, TrnTexBlendWarnings* warnings, TrnTexLowSources* out);

// Composition stage (3): one slice of cell rows of the first texture task.
bool TrnTexBlendLoStep(TrnTex* tex, TrnTerrain* terrain, u64* budget);
// Mip stage (4): the levels below the composed ones.
bool TrnTexBlendLoMips(TrnTex* tex, TrnTerrain* terrain, u64* budget);
