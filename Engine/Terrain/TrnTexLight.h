#pragma once
// A chunk's light image: one byte a texel from the light bytes of its grid
// vertices, darkened where its shadow image has shadowed samples, filled in
// budgeted passes and compressed to DXT5 with its mip chain. The texture
// task's light stage dispatches here.
#include "Base/rtl/Types.h"

struct TrnTerrain;
struct TrnChunk;
struct TrnTex;
struct TrnTaskChunk;

// The first texture task (the one being built).
TrnTaskChunk* TrnTexTask(TrnTerrain* terrain);

// Progress of the light stage once every fill pass is done.
constexpr u32 TRN_LIGHT_COMPRESS = 0x10000;

// What a cell filter is given: the shadow level, the corners' light bytes,
// the class, the cell's first shadow sample byte (rows 34 bytes apart, bit 7
// first, neighbours readable on every side) and its first texel.
struct TrnLightCell {
    u8 a;
    u8 tl, tr, bl, br;
    u32 textureClass;
    const u8* shadow;
    u8* out;
    u32 stride;
};
using TrnLightCellFn = void (*)(const TrnLightCell* cell);
void TrnLightCell8(const TrnLightCell* cell);
void TrnLightCell4(const TrnLightCell* cell);
void TrnLightCell2(const TrnLightCell* cell);
void TrnLightCell1(const TrnLightCell* cell);
// The filter of texture class k (0..3).
TrnLightCellFn TrnLightCellFilter(u32 k);

// One fill pass of the texture task's chunk; 0 (nothing done) when the
// budget is below its cost.
int TrnLightFillPass(TrnTex* tex, const TrnTerrain* terrain, const TrnChunk* chunk, TrnTaskChunk* job, u64* budget);
// The DXT5 light image with every level into tex->lightPending; the task
// goes on to the composition (3) or, near, to the finish (5).
int TrnLightCompress(TrnTex* tex, const TrnTerrain* terrain, TrnTaskChunk* job, u64* budget);
// The light stage of the first texture task.
bool TrnTexLightStep(TrnTex* tex, TrnTerrain* terrain, u64* budget);

// One DXT5 block from 4 x 4 light bytes (rows `stride` apart): alpha is 255
// minus the light, the colour part both `colour` halves with indices 0. The
// four 2 x 2 means go to out2x2 (two rows `stride` apart; it may overlap the
// source).
void TrnTexEncodeAlphaBlock(const u8* source, u32 stride, u32 colour, u8 out[16], u8* out2x2);

// The shadow stage: the chunk's shadow image decoded into tex->shadowBits
// (cleared, with a line, when its record is damaged).
bool TrnTexShadowStep(TrnTex* tex, TrnTerrain* terrain, u64* budget);
// Frees the pending light and colour images.
void TrnTexFreePending(TrnTex* tex);
