#pragma once
// Heights of 32 x 32-sample chunk tiles, coded per 4 x 4 block as the 16
// integer coefficients of a two-level difference transform; the first is a
// plain offset field, the other 15 are Huffman coded with an escape for
// large values. Tiles follow each other row-major; the samples land (and
// are taken) in tile-major order: tile tx + ty * chunksX at 1024 floats per
// tile, rows of 32 samples from the top.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

constexpr u32 TRN_HEIGHT_SYMBOLS = 1024;
constexpr u32 TRN_HEIGHT_MAX_CODE = 18;
constexpr u32 TRN_HEIGHT_ESCAPE = 1023;

// cellsX and cellsY are multiples of 32; `out` holds cellsX * cellsY floats.
// On success *cursor moves past the stream. False when the stream ends early
// or holds a malformed table.
bool TrnCodecHeightDecode(u32 cellsX, u32 cellsY, const u8** cursor, const u8* end, float* out);

// Appends the stream for `heights` (tile-major, as the decoder writes it).
// Samples are rounded to the transform's integer lattice: heights the
// decoder produced come back exactly, others move by at most 4.5. False,
// appending nothing, when a height is not finite or a tile's offsets do not
// fit the 16-bit fields.
bool TrnCodecHeightEncode(u32 cellsX, u32 cellsY, const float* heights, TArray<u8>* out);
