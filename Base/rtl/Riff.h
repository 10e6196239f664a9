#pragma once
// Chunked files: the header "fflt" and a version byte, then chunks of
// {u32 id, u32 size, data}, little-endian, back to back. Read from a memory
// buffer into an index by id; chunks can be borrowed, rewritten and added,
// and the whole serialised again. The bytes are outside data: malformed
// input is refused or its bad tail dropped, never fatal.
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

using HRiff = HandleRecord*;

constexpr u32 RIFF_MAGIC = 0x746C6666;  // "fflt" read little-endian
constexpr u32 RIFF_HEADER_SIZE = 5;
constexpr u32 RIFF_MAX_VERSION = 8;

enum : u32 {
    RIFF_FLAG_CALLER_BUFFER = 1,  // the caller's buffer is used in place and must outlive the handle
    RIFF_FLAG_WRITABLE = 2,
    RIFF_FLAG_NO_REWRITE = 4,  // existing chunks may not be rewritten
};

// The version byte of a well-formed header, else 0.
u32 RiffGetVersion(u32 length, const void* bytes);

// An empty writable file; version 1..8.
HRiff RiffCreate(u32 version);
// Null when the bytes are not a chunked file (too short, wrong magic,
// version above 8).
HRiff RiffOpen(u32 flags, u32 length, const void* bytes);
void RiffClose(HRiff riff);

u32 RiffGetFileVersion(HRiff riff);
u32 RiffGetTotal(HRiff riff);  // serialised size
// Appends the serialised file.
void RiffWrite(HRiff riff, TArray<u8>* out);

// Null (and size 0) when the chunk is missing or empty.
const u8* RiffChunkLock(HRiff riff, u32 id, u32* size);
void RiffChunkUnlock(HRiff riff, u32 id);
// The chunk's emptied write buffer; fill it, then end the write.
TArray<u8>* RiffChunkBeginWrite(HRiff riff, u32 id);
void RiffChunkEndWrite(HRiff riff, u32 id);

// The terminated string at the cursor, moving the cursor past it; null (the
// cursor unchanged) when no terminator lies before end.
const char16_t* BufReadStringW(const u8** cursor, const u8* end);
const char* BufReadStringA(const u8** cursor, const u8* end);
