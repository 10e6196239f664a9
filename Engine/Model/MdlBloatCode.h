#pragma once
// The compact codes of packed model files: key times as variable-length
// second differences, angle words as signed variable-length differences,
// angles to quaternions, and the checksum logged with a failed chunk.
#include <cstring>

#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/BufCursor.h"
#include "Base/rtl/Types.h"

// Appends `bytes` bytes to an output chunk (sizes checked by the caller).
inline void ModelAppend(TArray<u8>* out, const void* data, u64 bytes) {
    const u32 at = out->Count();
    ASSERT(u64(at) + bytes <= 0xFFFFFFFFu);
    out->SetCount(u32(at + bytes));
    if (bytes)
        std::memcpy(out->Ptr() + at, data, bytes);
}
// Takes `bytes` at the cursor and appends them; false when they are not there.
inline bool ModelCopy(BufCursor* c, u64 bytes, TArray<u8>* out) {
    const u8* p = c->Take(bytes);
    if (!p)
        return false;
    ModelAppend(out, p, bytes);
    return true;
}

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
