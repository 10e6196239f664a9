#pragma once
// The compact codes of packed model files: key times as variable-length
// second differences, angle words as signed variable-length differences,
// angles to quaternions, and the checksum logged with a failed chunk.
#include "Base/rtl/BufCursor.h"
#include "Base/rtl/Types.h"

// One time code predicted from the previous value `a` and the one before it
// `b`. False on a short or bad code (logged) or a value below `a`.
bool ExpandUnsignedDeltaDeltaVLEToDword(BufCursor* cursor, u32 a, u32 b, u32* out);
// One angle-word code from the previous word.
bool ExpandSignedDeltaVLEToWord(BufCursor* cursor, u16 previous, u16* out);
// A run of `count` key times, each at least the one before.
bool ModelDecodeKeyTimes(BufCursor* cursor, u32 count, u32* out);

// Radians of an angle word: -pi at 0, pi at 65535.
float ModelAngleFromWord(u16 word);
// The rotation X(x) . Y(y) . Z(z) (row vectors) as {x, y, z, w}.
void ModelQuatFromAngles(float x, float y, float z, float q[4]);

// The checksum logged after a chunk that failed to convert.
u32 ModelBloatChecksum(const void* data, u32 size);
