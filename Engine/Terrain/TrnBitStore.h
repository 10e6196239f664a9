#pragma once
// Bit streams of the terrain codecs, most significant bit first: each byte's
// bit 7 comes first, so four bytes read as one big-endian word. Reading past
// the end yields zero bits; `bitsLeft` tells the codecs when the data ran out.
#include "Base/rtl/Assert.h"
#include "Base/rtl/Types.h"

struct TrnBitReader {
    const u8* cursor;  // next byte to fetch
    const u8* begin;
    const u8* end;
    u32 bitsLeft;      // bits of `window` that came from the range (32 while it lasts)
    u32 reserveBits;   // bits of the range held in `reserve`
    u32 window;        // the next 32 bits, the next one in bit 31
    u32 reserve;       // fetched bits that follow `window`, from bit 31 down
};

struct TrnBitWriter {
    u8* limit;  // bytes are never stored at or past it
    u8* begin;
    u8* cursor;
    u32 freeBits;     // free bits of the accumulator, 32 when empty
    u32 accumulator;  // filled from bit 31 down
};

inline u32 TrnBitLoadBig(const u8* p) {
    return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | u32(p[3]);
}

// Up to three bytes from bit 31 down; the rest zero.
inline u32 TrnBitLoadTail(const u8* p, u32 count) {
    u32 v = 0;
    for (u32 i = 0; i < count; ++i)
        v |= u32(p[i]) << (24 - 8 * i);
    return v;
}

inline void TrnBitReaderInit(TrnBitReader* r, const u8* begin, const u8* end) {
    ASSERT(begin <= end);
    r->begin = begin;
    r->end = end;
    r->reserve = 0;
    r->reserveBits = 0;
    if (end - begin >= 4) {
        r->window = TrnBitLoadBig(begin);
        r->bitsLeft = 32;
        r->cursor = begin + 4;
    } else {
        u32 n = u32(end - begin);
        r->window = TrnBitLoadTail(begin, n);
        r->bitsLeft = 8 * n;
        r->cursor = end;
    }
}

// n in 1..32.
inline u32 TrnBitReaderPeek(const TrnBitReader* r, u32 n) {
    ASSERT(n - 1 < 32);
    return r->window >> (32 - n);
}

// n < 32. The reserve is refilled four bytes at a time; past the end zero
// bits enter and `bitsLeft` falls.
inline void TrnBitReaderSkip(TrnBitReader* r, u32 n) {
    ASSERT(n < 32);
    if (n == 0)
        return;
    if (r->reserveBits >= n) {
        // Bits of the range replace bits of the range: the window stays full.
        r->window = r->window << n | r->reserve >> (32 - n);
        r->reserve <<= n;
        r->reserveBits -= n;
        return;
    }
    u32 held = r->reserveBits;
    if (held)
        r->window = r->window << held | r->reserve >> (32 - held);
    u32 rest = n - held;
    u32 got;
    if (r->end - r->cursor >= 4) {
        r->reserve = TrnBitLoadBig(r->cursor);
        r->cursor += 4;
        got = 32;
    } else {
        u32 tail = u32(r->end - r->cursor);
        r->reserve = TrnBitLoadTail(r->cursor, tail);
        r->cursor = r->end;
        got = 8 * tail;
    }
    r->window = r->window << rest | r->reserve >> (32 - rest);
    r->reserve <<= rest;
    u32 supplied = got < rest ? got : rest;
    r->reserveBits = got - supplied;
    u32 kept = r->bitsLeft > n ? r->bitsLeft - n : 0;
    r->bitsLeft = kept + held + supplied;
}

// n in 1..32.
inline u32 TrnBitReaderRead(TrnBitReader* r, u32 n) {
    u32 v = TrnBitReaderPeek(r, n);
    if (n == 32) {
        TrnBitReaderSkip(r, 16);
        TrnBitReaderSkip(r, 16);
    } else {
        TrnBitReaderSkip(r, n);
    }
    return v;
}

// For widths that come from the data: false, reading nothing, unless n is
// in 1..32.
inline bool TrnBitReaderReadWidth(TrnBitReader* r, u32 n, u32* value) {
    if (n - 1 >= 32)
        return false;
    *value = TrnBitReaderRead(r, n);
    return true;
}

inline void TrnBitReaderAlign(TrnBitReader* r) {
    if (r->bitsLeft > 0)
        TrnBitReaderSkip(r, (r->bitsLeft + r->reserveBits) % 8);
}

// Bytes of the range consumed so far, a started byte counting whole.
inline u32 TrnBitReaderBytesUsed(const TrnBitReader* r) {
    u64 fetched = u64(r->cursor - r->begin) * 8;
    return u32((fetched - r->bitsLeft - r->reserveBits + 7) / 8);
}

// Bits of the range not read yet.
inline u64 TrnBitReaderBitsRemaining(const TrnBitReader* r) {
    return u64(r->end - r->cursor) * 8 + r->bitsLeft + r->reserveBits;
}

inline void TrnBitWriterInit(TrnBitWriter* w, u8* begin, u64 bits) {
    w->begin = begin;
    w->cursor = begin;
    w->limit = begin + (bits + 7) / 8;
    w->freeBits = 32;
    w->accumulator = 0;
}

inline void TrnBitWriterStore(TrnBitWriter* w, u32 bytes) {
    for (u32 i = 0; i < bytes && w->cursor < w->limit; ++i)
        *w->cursor++ = u8(w->accumulator >> (24 - 8 * i));
}

// n < 32 and value < 2^n.
inline void TrnBitWriterWrite(TrnBitWriter* w, u32 value, u32 n) {
    ASSERT(n < 32);
    ASSERT(value >> n == 0);
    if (n == 0)
        return;
    if (n <= w->freeBits) {
        w->freeBits -= n;
        w->accumulator |= value << w->freeBits;
        return;
    }
    u32 rest = n - w->freeBits;
    w->accumulator |= value >> rest;
    TrnBitWriterStore(w, 4);
    w->accumulator = value << (32 - rest);
    w->freeBits = 32 - rest;
}

// Stores the started bytes (pad bits 0): the stream continues on a byte.
inline void TrnBitWriterFlush(TrnBitWriter* w) {
    TrnBitWriterStore(w, (32 - w->freeBits + 7) / 8);
    w->accumulator = 0;
    w->freeBits = 32;
}

// Bytes stored so far (after a flush: the whole stream).
inline u32 TrnBitWriterBytes(const TrnBitWriter* w) {
    return u32(w->cursor - w->begin);
}
