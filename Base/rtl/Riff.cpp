/*
 * Parses a chunked file into a hash of chunk records by id, lends and rewrites single chunks, and
 * serialises the result. A record points at its bytes, which lie either in the opened buffer or in
 * the record's own write buffer. Each change of a chunk's size also adjusts a running total, which
 * RiffWrite relies on to size its output in one go. Locks and the writing flag keep a chunk from
 * being borrowed and rewritten at once.
 */
#include "Base/rtl/Riff.h"

#include <cstddef>

#include "Base/rtl/Hash.h"
#include "Base/rtl/HashBytes.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"

namespace {

enum : u32 { CHUNK_WRITING = 1 };

struct RiffChunk {
    u32 id = 0;
    u32 flags = 0;
    u32 locks = 0;
    // Borrowed: points into the file's buffer after RiffOpen, or into writeBuffer after
    // RiffChunkEndWrite.
    const u8* data = nullptr;
    u32 size = 0;
    TArray<u8> writeBuffer;
    HashNode node;
};

u32 ReadU32(const u8* p) {
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

void PutU32(u8* p, u32 v) {
    p[0] = u8(v);
    p[1] = u8(v >> 8);
    p[2] = u8(v >> 16);
    p[3] = u8(v >> 24);
}

class RiffFile : public RefObject {
public:
    u32 version = 0;
    u32 flags = 0;
    // The header plus 8 + size for each chunk that is not empty, except that a chunk being written
    // is left out until its write ends.
    u32 total = RIFF_HEADER_SIZE;
    const u8* buffer = nullptr;
    bool ownsBuffer = false;
    THash<RiffChunk> chunks{u32(offsetof(RiffChunk, node)), 8};

    ~RiffFile() override {
        while (RiffChunk* c = chunks.Head()) {
            chunks.Remove(c);
            // The record was built by placement new in raw memory, so its destructor is called by
            // hand to release writeBuffer before the memory goes.
            c->~RiffChunk();
            MemFree(c);
        }
        if (ownsBuffer)
            MemFree(const_cast<u8*>(buffer));
    }

    RiffChunk* Find(u32 id) const {
        return chunks.Find(HashDword(id), [id](const RiffChunk* c) { return c->id == id; });
    }
    RiffChunk* FindOrAdd(u32 id) {
        if (RiffChunk* c = Find(id))
            return c;
        auto* c = new (MEMALLOC(sizeof(RiffChunk), 0)) RiffChunk;
        c->id = id;
        c->writeBuffer.SetChunk(256);
        chunks.Add(c, HashDword(id));
        return c;
    }
};

RiffFile* Get(HRiff riff) {
    // The type name is checked first because the object is then cast to RiffFile without any
    // further test.
    ASSERT(riff && StrCmpA(riff->typeName, "HRiff") == 0);
    auto* f = static_cast<RiffFile*>(HandleLookup(riff, 0));
    ASSERT(f);
    return f;
}

}  // namespace

u32 RiffGetVersion(u32 length, const void* bytes) {
    ASSERT(bytes);
    auto* p = static_cast<const u8*>(bytes);
    // The length test comes first, so the magic and the version byte are read only when all five
    // header bytes exist.
    if (length < RIFF_HEADER_SIZE || ReadU32(p) != RIFF_MAGIC || p[4] > RIFF_MAX_VERSION)
        return 0;
    return p[4];
}

HRiff RiffCreate(u32 version) {
    ASSERT(version >= 1 && version <= RIFF_MAX_VERSION);
    auto* f = new RiffFile;
    f->version = version;
    f->flags = RIFF_FLAG_WRITABLE;
    return HandleCreate(f, "HRiff", 0, nullptr, nullptr);
}

HRiff RiffOpen(u32 flags, u32 length, const void* bytes) {
    ASSERT(bytes || length == 0);
    auto* in = static_cast<const u8*>(bytes);
    if (length < RIFF_HEADER_SIZE || ReadU32(in) != RIFF_MAGIC || in[4] > RIFF_MAX_VERSION)
        return nullptr;
    auto* f = new RiffFile;
    // Other bits from the caller are dropped.
    f->flags = flags & (RIFF_FLAG_CALLER_BUFFER | RIFF_FLAG_WRITABLE | RIFF_FLAG_NO_REWRITE);
    if (flags & RIFF_FLAG_CALLER_BUFFER) {
        f->buffer = static_cast<const u8*>(bytes);
    } else {
        f->buffer = static_cast<const u8*>(MEMDUP(bytes, length, 0));
        f->ownsBuffer = true;
    }
    f->version = f->buffer[4];
    const u8* p = f->buffer + RIFF_HEADER_SIZE;
    const u8* end = f->buffer + length;
    while (end - p >= 8) {
        u32 id = ReadU32(p);
        u32 size = ReadU32(p + 4);
        // Compared in 64 bits against what follows the 8-byte chunk header. With 20 bytes left, a
        // size of 12 fits and 13 ends the parse, while chunks read earlier stay.
        if (u64(size) > u64(end - p - 8))
            break;  // a malformed tail is dropped
        const u8* data = p + 8;
        p = data + size;
        // Skipped before the lookup, so an empty repeat does not displace an earlier chunk with
        // the same id.
        if (size == 0) {
            LogPrintfA(1, "Riff: Discarding zero byte chunk %u", id);
            continue;
        }
        RiffChunk* c = f->FindOrAdd(id);
        // For sizes 10 and then 4 under one id, total goes 5, 23, back to 5, then 17.
        if (c->size)
            f->total -= 8 + c->size;  // a repeated id keeps only its later copy
        c->data = data;
        c->size = size;
        f->total += 8 + size;
    }
    return HandleCreate(f, "HRiff", 0, nullptr, nullptr);
}

void RiffClose(HRiff riff) {
    HandleClose(riff);
}

u32 RiffGetFileVersion(HRiff riff) {
    return Get(riff)->version;
}

u32 RiffGetTotal(HRiff riff) {
    return Get(riff)->total;
}

void RiffWrite(HRiff riff, TArray<u8>* out) {
    RiffFile* f = Get(riff);
    u32 start = out->Count();
    ASSERT(u64(start) + f->total <= 0xFFFFFFFFu);
    out->SetCount(start + f->total);
    u8* p = out->Ptr() + start;
    u8* end = p + f->total;
    PutU32(p, RIFF_MAGIC);
    p[4] = u8(f->version);
    p += RIFF_HEADER_SIZE;
    for (RiffChunk* c : f->chunks) {
        ASSERT_MSG(!(c->flags & CHUNK_WRITING), "Riff: chunk still being written");
        // A chunk rewritten to nothing stays in the index but is not counted in total, so it must
        // not be written either.
        if (!c->size)
            continue;
        ASSERT(u64(end - p) >= 8 + u64(c->size));
        PutU32(p, c->id);
        PutU32(p + 4, c->size);
        MemCopy(p + 8, c->data, c->size);
        p += 8 + c->size;
    }
    ASSERT(p == end);
}

const u8* RiffChunkLock(HRiff riff, u32 id, u32* size) {
    RiffFile* f = Get(riff);
    RiffChunk* c = f->Find(id);
    *size = 0;
    // No lock is taken on this path, so a null result must not be paired with RiffChunkUnlock,
    // which asserts a positive count.
    if (!c || !c->size)
        return nullptr;
    ASSERT(!(c->flags & CHUNK_WRITING));
    ++c->locks;
    *size = c->size;
    return c->data;
}

void RiffChunkUnlock(HRiff riff, u32 id) {
    RiffChunk* c = Get(riff)->Find(id);
    ASSERT(c && c->locks > 0 && !(c->flags & CHUNK_WRITING));
    --c->locks;
}

TArray<u8>* RiffChunkBeginWrite(HRiff riff, u32 id) {
    RiffFile* f = Get(riff);
    ASSERT(f->flags & RIFF_FLAG_WRITABLE);
    RiffChunk* c = f->Find(id);
    if (c) {
        // A borrower may be reading this same write buffer, which is emptied below, so no lock may
        // be outstanding.
        ASSERT(!(c->flags & CHUNK_WRITING) && c->locks == 0);
        ASSERT(!(f->flags & RIFF_FLAG_NO_REWRITE));
        // The old size leaves the total here and RiffChunkEndWrite adds the new one, so each begin
        // needs its end.
        if (c->size)
            f->total -= 8 + c->size;
    } else {
        c = f->FindOrAdd(id);
    }
    c->flags |= CHUNK_WRITING;
    c->writeBuffer.SetCount(0);
    return &c->writeBuffer;
}

void RiffChunkEndWrite(HRiff riff, u32 id) {
    RiffFile* f = Get(riff);
    ASSERT(f->flags & RIFF_FLAG_WRITABLE);
    RiffChunk* c = f->Find(id);
    ASSERT(c && (c->flags & CHUNK_WRITING));
    c->flags &= ~CHUNK_WRITING;
    // Taken only now, when the caller has finished filling the buffer and its address and count
    // are final.
    c->data = c->writeBuffer.Ptr();
    c->size = c->writeBuffer.Count();
    if (c->size) {
        ASSERT(u64(f->total) + 8 + c->size <= 0xFFFFFFFFu);
        f->total += 8 + c->size;
    }
}

const char16_t* BufReadStringW(const u8** cursor, const u8* end) {
    const u8* p = *cursor;
    // Steps in pairs from the cursor, so a zero pair counts only at an even offset and an odd last
    // byte is ignored. For 41 00 00 00 the cursor moves by 4. The result points into the buffer
    // and is not a copy.
    for (const u8* q = p; end - q >= 2; q += 2) {
        if (q[0] == 0 && q[1] == 0) {
            *cursor = q + 2;
            return reinterpret_cast<const char16_t*>(p);
        }
    }
    return nullptr;
}

const char* BufReadStringA(const u8** cursor, const u8* end) {
    const u8* p = *cursor;
    for (const u8* q = p; q < end; ++q) {
        if (*q == 0) {
            *cursor = q + 1;
            return reinterpret_cast<const char*>(p);
        }
    }
    return nullptr;
}
