#pragma once
// Packed cloth records to bloated ones: constraints, the optional reduced
// simulation mesh with barycentric binding, and its validation.
#include "Base/rtl/Array.h"
#include "Base/rtl/BufCursor.h"
#include "Base/rtl/Types.h"

// The cloth section at the cursor ({u32 size; u32 count} and the packed
// records) appended to `out` in its bloated form: {u32 size of the bloated
// records; u32 count; records}. False on data that does not hold together
// (nothing appended).
bool ClothExpand(BufCursor* cursor, TArray<u8>* out);

// Whether every edge of the simulation mesh hangs from one of the locked
// vertices 0..locked-1 (each of which must be used). Logs the first loose
// edge.
bool ClothValidate(u32 vertexCount, u32 indexCount, const u16* indices, u32 lockedCount);

// Distance constraints of a triangle list: every edge, and with `bend` the
// pair opposite each edge shared by two triangles; only pairs touching a
// free vertex (at or beyond `lockedCount`) are kept. False when a kept pair
// is degenerate (rest length 0.001 or less) or there are more than 65535.
bool ClothConstraints(u32 stride, const u8* vertices, u32 vertexCount, u32 indexCount,
                      const u16* indices, u32 lockedCount, bool bend, TArray<u16>* pairs,
                      TArray<float>* restLengths);
