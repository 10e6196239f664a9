#pragma once
// Expansion of packed model meshes into bloated mesh records: unit vectors
// from four bytes, run-length texture coordinates, bone groups and reduced
// index lists for two levels of detail.
#include "Base/rtl/Array.h"
#include "Base/rtl/BufCursor.h"
#include "Base/rtl/Types.h"

// {u16 a, u16 b}: x from a, y from the low 15 bits of b, z from the unit
// length (0 when x and y leave none), negative when bit 15 of b is set.
void ModelDecompUnitVector(const u8* packed, float out[3]);

// Texture coordinate pairs (u, v) for `pairCount` fractions {u16 u, u16 v}:
// the integer part of each comes from its run. False when the runs do not
// cover every pair.
bool ModelDecompTexCoords(u32 pairCount, const u8* fractions, u32 uRunCount, const u8* uRuns,
                          const u8* uInts, u32 vRunCount, const u8* vRuns, const u8* vInts,
                          float* out);

// A reduced level is used only when it has fewer than this share of the
// full index count.
inline bool ModelLevelIsUsed(u32 levelCount, u32 fullCount) {
    return double(levelCount) < 0.9 * double(fullCount);
}

// Reads one packed mesh record at the cursor and appends its bloated record
// to `out`. `skinned` is geometry header bit 0x01; the ratios are header
// words 40 and 44 (both 0: no levels). False on data that does not hold
// together (nothing appended); the caller fails the chunk.
bool ModelDecompMesh(BufCursor* cursor, bool skinned, float ratio1, float ratio2, TArray<u8>* out);
