/*
 * Reads and writes tagged sections in a byte buffer, framed by a tag byte alone or by a tag byte
 * and a 32-bit body size. The readers share one header parser and leave the cursor at the body,
 * while the skip moves past the body too. A sized section is written by beginning it, appending
 * the body to the same array and ending it, which patches the size field.
 */
#include "Engine/Map/MsChunk.h"

#include "Base/rtl/Assert.h"

namespace {

#pragma pack(push, 1)
// Packed, because the default alignment would pad the struct to 8 bytes and break the 5-byte
// layout in the data.
struct SizedHeader {
    u8 tag;
    u32 size;
};
#pragma pack(pop)
static_assert(sizeof(SizedHeader) == MS_CHUNK_SIZED_HEADER);

// The header at the cursor, which then moves past it; false (cursor kept)
// when it does not fit.
bool ReadHeader(u32 mode, const u8** cursor, const u8* end, u32* tag, u32* size) {
    const u8* p = *cursor;
    ASSERT(p <= end);
    if (!MsChunkIsSized(mode)) {
        if (end - p < 1)
            return false;
        *tag = p[0];
        *cursor = p + 1;
        return true;
    }
    if (end - p < i64(MS_CHUNK_SIZED_HEADER))
        return false;
    SizedHeader h;
    MemCopy(&h, p, sizeof h);
    *tag = h.tag;
    *size = h.size;
    *cursor = p + sizeof h;
    return true;
}

// Comparing with the bytes left avoids forming cursor + size, which a huge size could carry far
// past the buffer.
bool BodyFits(const u8* cursor, const u8* end, u32 size) {
    return u64(size) <= u64(end - cursor);
}

}  // namespace

bool MsChunkRead(u32 mode, const u8** cursor, const u8* end, u32 tag, u32* size) {
    ASSERT(tag < 256);
    if (!MsChunkIsSized(mode))
        ASSERT(!size);
    u32 found = 0, body = 0;
    if (!ReadHeader(mode, cursor, end, &found, &body))
        return false;
    if (found != tag)
        return false;
    if (!MsChunkIsSized(mode))
        return true;
    if (size)
        *size = body;
    return BodyFits(*cursor, end, body);
}

bool MsChunkReadAny(u32 mode, const u8** cursor, const u8* end, u32* tag, u32* size) {
    if (!MsChunkIsSized(mode))
        ASSERT(!size);
    u32 found = 0, body = 0;
    if (!ReadHeader(mode, cursor, end, &found, &body))
        return false;
    *tag = found;
    if (!MsChunkIsSized(mode))
        return true;
    if (size)
        *size = body;
    return BodyFits(*cursor, end, body);
}

void MsChunkBegin(u32 mode, u32 tag, u32 size, u32* sizeField, TArray<u8>* out) {
    ASSERT(tag < 256);
    const u32 at = out->Count();
    if (!MsChunkIsSized(mode)) {
        out->Push(u8(tag));
        return;
    }
    // Kept as an index, so it still holds if the array's storage moves while the body is appended.
    if (sizeField)
        *sizeField = at + 1;
    const SizedHeader h = {u8(tag), size};
    out->SetCount(at + sizeof h);
    MemCopy(out->Ptr() + at, &h, sizeof h);
}

void MsChunkEnd(u32 mode, u32 sizeField, TArray<u8>* out) {
    ASSERT(MsChunkIsSized(mode));
    ASSERT(u64(sizeField) + 4 <= out->Count());
    // The 4 is the field itself: a field at 1 in an array of 15 bytes gives a body of 10.
    const u32 size = out->Count() - sizeField - 4;
    MemCopy(out->Ptr() + sizeField, &size, 4);
}

bool MsChunkSkip(u32 mode, const u8** cursor, const u8* end) {
    ASSERT(MsChunkIsSized(mode));
    u32 tag = 0, size = 0;
    if (!ReadHeader(mode, cursor, end, &tag, &size))
        return false;
    // A body that runs over leaves the cursor at the end, so no later read starts inside it.
    if (!BodyFits(*cursor, end, size)) {
        *cursor = end;
        return false;
    }
    *cursor += size;
    return true;
}
