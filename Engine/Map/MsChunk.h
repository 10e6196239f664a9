#pragma once
// Tagged sections inside one map component's data. The mode is the data
// level: Raw (0) and Bloated (2) use the sized framing {u8 tag, u32 body
// size}; every other mode, Stripped (1) among them, the packed framing of
// the tag byte alone. Readers never pass `end`; a false result may still
// have moved the cursor (past the tag, or past a sized header), and callers
// stop parsing there.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

constexpr u32 MS_CHUNK_SIZED_HEADER = 5;

inline bool MsChunkIsSized(u32 mode) {
    return mode == 0 || mode == 2;
}

// Packed mode: `size` must be null. Sized mode: the body size is stored on
// a tag match, and the result says whether the body lies within `end`.
bool MsChunkRead(u32 mode, const u8** cursor, const u8* end, u32 tag, u32* size);
// As MsChunkRead for whatever tag comes; the tag is stored whenever a header
// could be read.
bool MsChunkReadAny(u32 mode, const u8** cursor, const u8* end, u32* tag, u32* size);
// Appends a section header. Sized mode stores the size field's position in
// `sizeField` (when given) for MsChunkEnd; `size` is the field's first value.
void MsChunkBegin(u32 mode, u32 tag, u32 size, u32* sizeField, TArray<u8>* out);
// Sized mode only: the field becomes the count of bytes appended after it.
void MsChunkEnd(u32 mode, u32 sizeField, TArray<u8>* out);
// Sized mode only: past the header and the body; false when the body does
// not end within `end`.
bool MsChunkSkip(u32 mode, const u8** cursor, const u8* end);
