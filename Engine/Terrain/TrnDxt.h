#pragma once
// DXT1 block kernels of the terrain's colour images: layer compositing and
// 2 x 2 reduction, both working at 5:6:5 precision on single blocks and
// ending in the same fast re-encoder. The kernels never use the three-colour
// mode: every block is read with four colours, whatever the order of its
// end colours.
#include "Base/rtl/Types.h"

struct TrnDxtBlock {
    u16 colour0, colour1;  // RGB 5:6:5, red in the high bits
    u32 indices;           // 2 bits a texel, row r at bits 8r, column c at 2c of its row
};
static_assert(sizeof(TrnDxtBlock) == 8);

// A layer as the DXT3 low images store it: 4 bits of coverage a texel (row r
// at bits 16r, column c at 16r + 4c; 0 transparent, 15 opaque), then the
// colour block.
struct TrnDxtLayer {
    u64 coverage;
    TrnDxtBlock block;
};
static_assert(sizeof(TrnDxtLayer) == 16);

constexpr u64 TRN_DXT_SOLID = ~u64(0);

// Paints layers 1 and 2 over layer 0 (bottom) into one block.
void TrnDxtComposite(const TrnDxtLayer layers[3], TrnDxtBlock* out);
// The block of the next smaller mip level: blocks[0] top-left, blocks[1]
// top-right, blocks[rowStride] bottom-left, blocks[rowStride + 1]
// bottom-right.
void TrnDxtReduce(const TrnDxtBlock* blocks, u32 rowStride, TrnDxtBlock* out);

// The same kernels as plain loops (the reference the vector code is held
// to), and their steps.
void TrnDxtCompositePlain(const TrnDxtLayer layers[3], TrnDxtBlock* out);
void TrnDxtReducePlain(const TrnDxtBlock* blocks, u32 rowStride, TrnDxtBlock* out);

// 16 texels at 5:6:5 precision, row-major.
struct TrnDxtTexels {
    u16 r[16], g[16], b[16];
};
// The composited texels before re-encoding (no layer selection: layers from
// `first` up, layers of zero coverage skipped).
void TrnDxtCompositeTexels(const TrnDxtLayer layers[3], u32 first, TrnDxtTexels* out);
void TrnDxtReduceTexels(const TrnDxtBlock* blocks, u32 rowStride, TrnDxtTexels* out);
void TrnDxtEncodePlain(const TrnDxtTexels* texels, TrnDxtBlock* out);
