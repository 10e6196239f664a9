// The binary records in which the account and character preferences travel
// to the servers and back, and their upgrade from older versions.
#include <algorithm>
#include <cstring>

#include "App/PrApi.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/BitIo.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/RtlMath.h"

namespace {

// Keeps n = characters + 1 within one byte.
constexpr u32 kMaxRecordChars = 254;

// Bits of the packed byte that starts a placement entry. Bit 0 is the shown state, bits 1 to 4
// hold the anchors, and bits 5 and 6 say that the horizontal or vertical pair takes one byte per
// number instead of two.
constexpr u32 kShownBit = 0x01;
constexpr u32 kShortH = 0x20;
constexpr u32 kShortV = 0x40;

void PutU8(TArray<u8>* b, u32 v) { b->Push(u8(v)); }
// Low byte first, as Cursor::U16 expects: 0x1234 goes out as 34 12.
void PutU16(TArray<u8>* b, u32 v) {
    b->Push(u8(v));
    b->Push(u8(v >> 8));
}
void PutBytes(TArray<u8>* b, const u8* p, u32 n) {
    for (u32 i = 0; i < n; ++i)
        b->Push(p[i]);
}

// Mask length in bytes, rounded up to whole 32-bit words: a highest id of 31 gives 4, 32 gives 8
// and 88 gives 12.
u32 MaskBytes(u32 highestId) { return 4 * ((highestId + 32) / 32); }
// Bits count from the lowest bit of the first byte, so id 10 is 0x04 in byte 1. Neither helper
// checks bounds; the mask must cover the id.
void SetBit(u8* mask, u32 bit) { mask[bit / 8] |= u8(1u << (bit % 8)); }
bool GetBit(const u8* mask, u32 bit) { return (mask[bit / 8] >> (bit % 8)) & 1; }

// --- Writer ----------------------------------------------------------------

void WriteFlags(PrScope scope, TArray<u8>* b) {
    // The mask length comes first in the section, so one pass finds the highest id and a second
    // fills the masks. The layout is n, n bytes telling which ids are present, then n bytes
    // telling which of them are on.
    u32 highest = 0;
    bool any = false;
    u32 i = 0;
    for (const PrFlagDesc* d; (d = PrNextFlagDesc(scope, &i)) != nullptr; ++i) {
        highest = std::max(highest, d->recordId);
        any = true;
    }
    // The any flag keeps a scope without rows, which needs no mask, apart from a highest id of 0,
    // which needs 4 bytes.
    const u32 n = any ? MaskBytes(highest) : 0;
    u8 present[16] = {}, set[16] = {};
    // Stands before the first SetBit, since an id of 128 or more would land outside the 16 bytes.
    ASSERT(n <= sizeof(present));
    i = 0;
    for (const PrFlagDesc* d; (d = PrNextFlagDesc(scope, &i)) != nullptr; ++i) {
        // Present but not set is read back as 0, while an id missing from present leaves the
        // reader's flag untouched.
        SetBit(present, d->recordId);
        if (PrGetFlag(i))
            SetBit(set, d->recordId);
    }
    PutU8(b, n);
    PutBytes(b, present, n);
    PutBytes(b, set, n);
}

// Stores the bindings that differ from the defaults, as a count and {slot, code} byte pairs. Count
// and slot fit a byte because there are 117 slots. A binding is cut to its low 8 bits.
void WriteKeys(PrScope, TArray<u8>* b) {
    const u32* defaults = PrDefaultKeyBindings();
    const u32* keys = PrGetKeyBindings();
    u32 count = 0;
    for (u32 i = 0; i < PR_KEY_COUNT; ++i)
        count += keys[i] != defaults[i];
    PutU8(b, count);
    for (u32 i = 0; i < PR_KEY_COUNT; ++i) {
        if (keys[i] != defaults[i]) {
            PutU8(b, i);
            PutU8(b, keys[i] & 0xFF);
        }
    }
}

// No id is written, so writer and reader depend on the same row order. Each string is a byte with
// its number of 16-bit units, terminator included, and then the units: "Bob" gives 4 followed by 8
// bytes.
void WriteStrings(PrScope scope, TArray<u8>* b) {
    u32 i = 0;
    for (const PrStringDesc* d; (d = PrNextStringDesc(scope, &i)) != nullptr; ++i) {
        const char16_t* text = PrGetString(i);
        u32 chars = 0;
        // Longer text is cut at the limit and still gets its terminator.
        while (chars < kMaxRecordChars && text[chars])
            ++chars;
        PutU8(b, chars + 1);
        for (u32 c = 0; c < chars; ++c)
            PutU16(b, text[c]);
        PutU16(b, 0);
    }
}

// Picks the width for a value: codes 0 to 3 stand for 4, 8, 16 and 32 bits. The limits are one bit
// lower than the width except for the last, so 7 fits in 4 bits but 8 takes 8, and 128 takes 16.
u32 WidthCode(u32 v) {
    u32 bits = 1;
    // The stop at 32 avoids shifting a u32 by its full width, which is undefined.
    while (bits < 32 && (v >> bits))
        ++bits;
    return bits <= 3 ? 0 : bits <= 7 ? 1 : bits <= 15 ? 2 : 3;
}

// Writes n, the presence mask, and then a bit stream with a 2-bit width code and the value's code
// for each id in the mask.
void WriteValues(PrScope scope, TArray<u8>* b) {
    u32 highest = 0;
    bool any = false;
    u32 i = 0;
    for (const PrValueDesc* d; (d = PrNextValueDesc(scope, &i)) != nullptr; ++i) {
        highest = std::max(highest, d->recordId);
        any = true;
    }
    const u32 n = any ? MaskBytes(highest) : 0;
    u8 present[16] = {};
    ASSERT(n <= sizeof(present));
    i = 0;
    for (const PrValueDesc* d; (d = PrNextValueDesc(scope, &i)) != nullptr; ++i)
        SetBit(present, d->recordId);
    PutU8(b, n);
    PutBytes(b, present, n);
    BitWriter w;
    BitWriterInit(&w, b);
    // Codes go out by ascending id, not in table order, because the reader finds out which code is
    // next by walking the mask.
    for (u32 id = 0; id < n * 8; ++id) {
        if (!GetBit(present, id))
            continue;
        const u32 code = PrValueCode(PrFindValue(id));
        const u32 wc = WidthCode(code);
        // Code 5 takes 2 + 4 bits, code 200 takes 2 + 16.
        BitWriterWrite(&w, 2, wc);
        BitWriterWrite(&w, 4u << wc, code);
    }
    // Has to happen before returning, as Section takes the length from the byte count right after.
    BitWriterFlush(&w);
}

// {first, second} of one axis; lowAnchor is left/bottom, highAnchor right/top.
struct Pair {
    // Position of the anchored edge, or of the low edge when neither is anchored.
    i32 first;
    // Distance from first to the other edge, or the sum of both edges when neither is anchored.
    i32 second;
    bool keepSign;  // the neither-anchor sum may be negative
};

// The low anchor wins when both are set, and Axis tests in the same order to undo this. Edges 10
// and 110 give {10, 100} with the low anchor and {10, 120} with none, from which Axis gets 120 -
// 10 = 110.
Pair MakePair(bool lowAnchor, bool highAnchor, i32 lo, i32 hi) {
    Pair p{};
    if (lowAnchor)
        p = {lo, hi - lo, false};
    else if (highAnchor)
        p = {hi, lo - hi, false};
    else
        p = {lo, lo + hi, true};
    // A negative extent is stored as 0. The test sees the low 16 bits as signed, so an extent of
    // 40000 becomes 0 as well.
    if (!p.keepSign && i16(p.second) < 0)
        p.second = 0;
    return p;
}

// Judges the numbers as they are after the cut to 16 bits. The short form needs first in -126 to
// 126 and second in 0 to 254; a negative sum goes long, because the short second byte is read as
// unsigned.
bool IsShort(const Pair& p) {
    const i32 first = i16(p.first);
    const i32 second = p.keepSign ? i32(i16(p.second)) : i32(u16(p.second));
    return second >= 0 && second < 255 && first > -127 && first < 127;
}

// Masking keeps the two's complement bits: a first of -3 is written as FD, or as FD FF in the long
// form, and ReadPair restores the sign.
void PutPair(TArray<u8>* b, const Pair& p, bool isShort) {
    if (isShort) {
        PutU8(b, u32(p.first) & 0xFF);
        PutU8(b, u32(p.second) & 0xFF);
    } else {
        PutU16(b, u32(p.first) & 0xFFFF);
        PutU16(b, u32(p.second) & 0xFFFF);
    }
}

void WritePlacements(PrScope scope, TArray<u8>* b) {
    u8 present[16] = {};
    u32 highest = 0;
    bool any = false;
    u32 i = 0;
    for (const PrPlacementDesc* d; (d = PrNextPlacementDesc(scope, &i)) != nullptr; ++i) {
        PrPlacement p;
        PrGetPlacement(i, &p);
        // Such a placement gets no mask bit and no entry, so reading the record leaves it as it
        // was.
        if ((p.flags & 3) == 3)
            continue;
        SetBit(present, d->recordId);
        highest = std::max(highest, d->recordId);
        any = true;
    }
    const u32 n = any ? MaskBytes(highest) : 0;
    ASSERT(n <= sizeof(present));
    PutU8(b, n);
    PutBytes(b, present, n);
    // Entries carry no id of their own; the n-th entry belongs to the n-th bit set in the mask, so
    // the order must be by id here and in ReadPlacements.
    for (u32 id = 0; id < n * 8; ++id) {
        if (!GetBit(present, id))
            continue;
        PrPlacement p;
        PrGetPlacement(PrFindPlacement(id), &p);
        const Pair h = MakePair(p.flags & PR_PLACEMENT_LEFT, p.flags & PR_PLACEMENT_RIGHT, MathRoundToInt(p.left),
                                MathRoundToInt(p.right));
        const Pair v = MakePair(p.flags & PR_PLACEMENT_BOTTOM, p.flags & PR_PLACEMENT_TOP,
                                MathRoundToInt(p.bottom), MathRoundToInt(p.top));
        const bool hs = IsShort(h);
        const bool vs = IsShort(v);
        // Flag bits 2 to 5, the anchors, move down to bits 1 to 4: flags 0x05 pack to 0x03, and
        // ReadEntry turns 0x03 back into 0x05. Flag bit 1 is not carried.
        u32 packed = (p.flags & PR_PLACEMENT_SHOWN) | ((p.flags >> 1) & 0x1E);
        packed |= (hs ? kShortH : 0) | (vs ? kShortV : 0);
        PutU8(b, packed);
        PutPair(b, h, hs);
        PutPair(b, v, vs);
    }
}

// Frames one section as tag, 16-bit length and content. The length is known after the content is
// written, so two zero bytes are reserved and patched; it leaves out the tag and itself. The spot
// is kept as an index, which stays valid if the array's storage moves.
void Section(TArray<u8>* b, char tag, PrScope scope, void (*write)(PrScope, TArray<u8>*)) {
    PutU8(b, u8(tag));
    const u32 at = b->Count();
    PutU16(b, 0);
    write(scope, b);
    const u32 len = b->Count() - at - 2;
    ASSERT(len <= 0xFFFF);
    (*b)[at] = u8(len);
    (*b)[at + 1] = u8(len >> 8);
}

// --- Reader ----------------------------------------------------------------

struct Cursor {
    // Not owned; the buffer must outlive the cursor.
    const u8* p;
    u32 pos;
    u32 size;
    // The sum is done in 64 bits so that it cannot wrap around and pass.
    bool Has(u32 n) const { return u64(pos) + n <= size; }
    // On failure neither pos nor *v changes.
    bool U8(u32* v) {
        if (!Has(1))
            return false;
        *v = p[pos++];
        return true;
    }
    bool U16(u32* v) {
        if (!Has(2))
            return false;
        *v = u32(p[pos]) | (u32(p[pos + 1]) << 8);
        pos += 2;
        return true;
    }
};

bool ReadFlags(PrScope scope, Cursor* c) {
    u32 n;
    if (!c->U8(&n))
        return false;
    if (n == 0)
        return true;
    // Both masks are checked at once, so the GetBit calls below stay inside the record.
    if (!c->Has(2 * n))
        return false;
    const u8* present = c->p + c->pos;
    const u8* set = present + n;
    c->pos += 2 * n;
    for (u32 id = 0; id < 8 * n; ++id) {
        if (!GetBit(present, id))
            continue;
        const u32 i = PrFindFlag(id);
        // Ids without a row, or with a row of another scope, are skipped without failing the
        // record.
        if (i < PR_FLAG_COUNT && PrGetFlagDesc(i)->scope == scope)
            PrInternalSetFlag(i, GetBit(set, id) ? 1 : 0);
    }
    return true;
}

bool ReadKeys(PrScope scope, Cursor* c) {
    // Starts from the current bindings, so slots not named in the record keep theirs.
    u32 keys[PR_KEY_COUNT];
    std::memcpy(keys, PrGetKeyBindings(), sizeof(keys));
    u32 count;
    bool ok = c->U8(&count);
    for (u32 k = 0; ok && k < count; ++k) {
        u32 slot, code;
        // A slot of 117 or more fails the record, as it would index past the array.
        ok = c->U8(&slot) && c->U8(&code) && slot < PR_KEY_COUNT;
        if (ok)
            keys[slot] = code;
    }
    // In a character record the pairs are consumed but not applied. For the account, pairs read
    // before a failure are still applied.
    if (scope == PR_SCOPE_ACCOUNT)
        PrInternalSetKeyBindings(keys);
    return ok;
}

bool ReadStrings(PrScope scope, Cursor* c) {
    u32 i = 0;
    for (const PrStringDesc* d; (d = PrNextStringDesc(scope, &i)) != nullptr; ++i) {
        u32 n;
        if (!c->U8(&n))
            return false;
        // Zero units means no text was given and keeps the current string; an empty string is
        // written with a count of 1.
        if (n == 0)
            continue;
        if (!c->Has(2 * n))
            return false;
        char16_t text[PR_STRING_CHARS];
        for (u32 k = 0; k < n; ++k)
            text[k] = char16_t(c->p[c->pos + 2 * k] | (c->p[c->pos + 2 * k + 1] << 8));
        // n comes from one byte, so at most index 255 of 256 is written. This ends the text even
        // when the record's own units lack a terminator.
        text[n] = 0;
        c->pos += 2 * n;
        PrInternalSetString(i, text, PR_STRING_CHARS - 1);
    }
    return true;
}

// n and an n-byte mask; n is 0 when the section carries nothing.
bool ReadMask(Cursor* c, u32* n, const u8** mask) {
    if (!c->U8(n) || !c->Has(*n))
        return false;
    *mask = c->p + c->pos;
    c->pos += *n;
    return true;
}

bool ReadValues(PrScope scope, Cursor* c) {
    u32 n;
    const u8* mask;
    if (!ReadMask(c, &n, &mask))
        return false;
    BitReader r;
    // The reader may look as far as the end of the record; the bytes it used then place the cursor
    // at the next section.
    BitReaderInit(&r, c->p + c->pos, c->size - c->pos);
    bool ok = true;
    for (u32 id = 0; ok && id < 8 * n; ++id) {
        if (!GetBit(mask, id))
            continue;
        // Decoded even for ids that are not stored, because the width code is the one way to find
        // where the next code begins.
        const u32 w = BitReaderRead(&r, 2);
        const u32 code = BitReaderRead(&r, 4u << w);
        // Tested before the code is stored, so a code cut off by the end of the data is not
        // applied.
        if (r.error) {
            ok = false;
            break;
        }
        const u32 i = PrFindValue(id);
        if (i < PR_VALUE_COUNT && PrGetValueDesc(i)->scope == scope)
            PrInternalSetValueFromCode(i, code);
    }
    c->pos += BitReaderBytesUsed(&r);
    return ok;
}

// The first number is signed in both forms. The second is signed only in the long form of an
// unanchored pair, matching keepSign in MakePair.
bool ReadPair(Cursor* c, bool isShort, bool signedSecond, float* first, float* second) {
    u32 a, b;
    if (isShort) {
        if (!c->U8(&a) || !c->U8(&b))
            return false;
        *first = float(i8(a));
        *second = float(b);
    } else {
        if (!c->U16(&a) || !c->U16(&b))
            return false;
        *first = float(i16(a));
        *second = signedSecond ? float(i16(b)) : float(b);
    }
    return true;
}

// One axis back from its pair; lo is left or bottom, hi right or top.
void Axis(bool loAnchor, bool hiAnchor, float first, float second, float* lo, float* hi) {
    // Inverse of MakePair, in the same anchor order. With the high anchor, first 20 and second 100
    // give hi 20 and lo 120.
    if (loAnchor) {
        *lo = first;
        *hi = second + first;
    } else if (hiAnchor) {
        *hi = first;
        *lo = second + first;
    } else {
        *lo = first;
        *hi = second - first;
    }
}

// One packed entry to a placement; false on truncation.
bool ReadEntry(Cursor* c, PrPlacement* out) {
    u32 packed;
    if (!c->U8(&packed))
        return false;
    const u32 flags = (packed & kShownBit) | ((packed & 0x1E) << 1);
    const bool left = flags & PR_PLACEMENT_LEFT, right = flags & PR_PLACEMENT_RIGHT;
    const bool bottom = flags & PR_PLACEMENT_BOTTOM, top = flags & PR_PLACEMENT_TOP;
    float h1, h2, v1, v2;
    // The anchors must be unpacked before this, since they decide whether the second number has a
    // sign. *out is not touched until both pairs are in.
    if (!ReadPair(c, packed & kShortH, !left && !right, &h1, &h2) ||
        !ReadPair(c, packed & kShortV, !bottom && !top, &v1, &v2))
        return false;
    *out = {};
    out->flags = flags;
    Axis(left, right, h1, h2, &out->left, &out->right);
    Axis(bottom, top, v1, v2, &out->bottom, &out->top);
    return true;
}

bool ReadPlacements(PrScope scope, Cursor* c) {
    u32 n;
    const u8* mask;
    if (!ReadMask(c, &n, &mask))
        return false;
    for (u32 id = 0; id < 8 * n; ++id) {
        if (!GetBit(mask, id))
            continue;
        PrPlacement p;
        // Read before the lookup, so that an unknown id still moves the cursor past its entry.
        if (!ReadEntry(c, &p))
            return false;
        const u32 i = PrFindPlacement(id);
        if (i < PR_PLACEMENT_COUNT && PrGetPlacementDesc(i)->scope == scope)
            PrInternalSetPlacement(i, &p);
    }
    return true;
}

// --- Upgrades ----------------------------------------------------------------

struct Old {
    // Input side of an upgrade step. Fields are public to the step, which calls Has before it
    // reads and moves pos itself.
    const u8* p;
    u32 size;
    u32 pos;
    bool Has(u32 n) const { return u64(pos) + n <= size; }
};

// Common start of a step: refuses data whose version is not the expected one, skips the two
// version bytes, and begins the output with the next version.
bool StartStep(u32 size, const u8* data, u32 from, Old* in, TArray<u8>* out) {
    if (size < 2 || u32(data[0] | (data[1] << 8)) != from)
        return false;
    *in = {data, size, 2};
    PutU16(out, from + 1);
    return true;
}

// {byte n, 2n bytes}, copied; with a length when withLength.
bool CopyCounted(Old* in, TArray<u8>* out, bool withLength) {
    // Flags (n and two n-byte masks), keys (count and byte pairs) and one string (units of two
    // bytes) share this shape, so one helper copies them all. With n = 2 it copies 5 bytes.
    if (!in->Has(1))
        return false;
    const u32 n = in->p[in->pos];
    if (!in->Has(1 + 2 * n))
        return false;
    if (withLength)
        PutU16(out, 1 + 2 * n);
    PutBytes(out, in->p + in->pos, 1 + 2 * n);
    in->pos += 1 + 2 * n;
    return true;
}

// Old records of only 'f' (fBytes long, converted) and 'k' (copied) sections,
// without lengths.
int FlagKeyStep(u32 size, const u8* data, u32 from, u32 fBytes, void (*convert)(const u8* f, TArray<u8>* out),
                TArray<u8>* out) {
    // Copies tag by tag. An unknown tag cannot be skipped, as these formats carry no lengths, so
    // it ends the upgrade with 0; out may then hold a partial record.
    Old in;
    if (!StartStep(size, data, from, &in, out))
        return 0;
    while (in.pos < in.size) {
        const u8 tag = in.p[in.pos++];
        PutU8(out, tag);
        if (tag == 'f') {
            if (!in.Has(fBytes))
                return 0;
            convert(in.p + in.pos, out);
            in.pos += fBytes;
        } else if (tag != 'k' || !CopyCounted(&in, out, false)) {
            return 0;
        }
    }
    return 1;
}

// Turns the 2-byte flag word into a presence mask for bits 3 to 6 and a value mask. Bits 3 to 5
// are copied and bit 6 is inverted: 0x0008 becomes 0x0048.
int AccountStep1(u32 size, const u8* data, void*, TArray<u8>* out) {
    return FlagKeyStep(size, data, 1, 2, [](const u8* f, TArray<u8>* o) {
        const u32 word = f[0] | (f[1] << 8);
        PutU16(o, 0x0078);
        PutU16(o, ((word & 0x38) | (~word & 0x40)) & 0xFFFF);
    }, out);
}

// Puts the mask length 2 in front of the two 2-byte masks that step 1 produces.
int AccountStep2(u32 size, const u8* data, void*, TArray<u8>* out) {
    return FlagKeyStep(size, data, 2, 4, [](const u8* f, TArray<u8>* o) {
        PutU8(o, 2);
        PutBytes(o, f, 4);
    }, out);
}

// Length of an entry including the packed byte, from 5 with both pairs short to 9 with both long.
// Packed 0x23 gives 1 + 2 + 4 = 7.
u32 EntrySize(u32 packed) {
    return 1 + ((packed & kShortH) ? 2 : 4) + ((packed & kShortV) ? 2 : 4);
}

// Adds a 16-bit length after each tag. Placements have to be walked entry by entry, because their
// total size follows from the packed bytes.
int AccountStep3(u32 size, const u8* data, void*, TArray<u8>* out) {
    Old in;
    if (!StartStep(size, data, 3, &in, out))
        return 0;
    while (in.pos < in.size) {
        const u8 tag = in.p[in.pos++];
        PutU8(out, tag);
        if (tag == 'f' || tag == 'k' || tag == 's') {
            if (!CopyCounted(&in, out, true))
                return 0;
        } else if (tag == 'w') {
            if (!in.Has(1))
                return 0;
            const u32 n = in.p[in.pos];
            if (!in.Has(1 + n))
                return 0;
            const u8* mask = in.p + in.pos + 1;
            const u32 at = out->Count();
            PutU16(out, 0);
            PutBytes(out, in.p + in.pos, 1 + n);
            in.pos += 1 + n;
            for (u32 id = 0; id < 8 * n; ++id) {
                if (!GetBit(mask, id))
                    continue;
                // The packed byte must be known to be there before EntrySize may look at it.
                if (!in.Has(1) || !in.Has(EntrySize(in.p[in.pos])))
                    return 0;
                const u32 len = EntrySize(in.p[in.pos]);
                const u32 entry = out->Count();
                PutBytes(out, in.p + in.pos, len);
                in.pos += len;
                const u32 index = PrFindPlacement(id);
                // Clears the shown bit in the copied entry for these rows. The bounds are table
                // indexes, not record ids, so reordering the placement table would change what
                // this step does. An unknown id gives 101 and is left alone.
                if (index >= 44 && index <= 72)
                    (*out)[entry] = u8((*out)[entry] & ~kShownBit);
            }
            const u32 len = out->Count() - at - 2;
            (*out)[at] = u8(len);
            (*out)[at + 1] = u8(len >> 8);
        } else {
            return 0;
        }
    }
    return 1;
}

// For versions whose layout did not change: raises the number and copies the rest. It takes the
// version from the data, so one function serves several table slots.
int VersionOnly(u32 size, const u8* data, void*, TArray<u8>* out) {
    if (size < 2)
        return 0;
    const u32 v = data[0] | (data[1] << 8);
    PutU16(out, v + 1);
    PutBytes(out, data + 2, size - 2);
    return 1;
}

// Version 2 has no tags: one flag byte, then {slot, code} pairs up to the end. Bits 0 to 2 move to
// bits 3 to 5, so 5 becomes 0x28.
int CharacterStep2(u32 size, const u8* data, void*, TArray<u8>* out) {
    Old in;
    if (!StartStep(size, data, 2, &in, out))
        return 0;
    // Needs the flag byte, and an even number of bytes after it so that no pair is cut in half.
    if (!in.Has(1) || (in.size - in.pos - 1) % 2 != 0)
        return 0;
    const u32 byte = in.p[in.pos++];
    PutU8(out, 'f');
    PutU16(out, ((byte & 1) ? 0x8 : 0) | ((byte & 2) ? 0x10 : 0) | ((byte & 4) ? 0x20 : 0));
    const u32 pairs = (in.size - in.pos) / 2;
    if (pairs > 0) {
        // The new format holds the pair count in one byte, so more than 255 cannot be expressed.
        if (pairs > 0xFF)
            return 0;
        PutU8(out, 'k');
        PutU8(out, pairs);
        PutBytes(out, in.p + in.pos, 2 * pairs);
    }
    return 1;
}

int CharacterStep3(u32 size, const u8* data, void*, TArray<u8>* out) {
    // The flags become both the presence and the value mask.
    return FlagKeyStep(size, data, 3, 2, [](const u8* f, TArray<u8>* o) {
        // A flag that was off is therefore absent from the result and is not set to 0 by the
        // reader.
        PutBytes(o, f, 2);
        PutBytes(o, f, 2);
    }, out);
}

// Keeps the flags, now with a length, and drops keys and placements. The dropped sections are
// still parsed, since without lengths that is how the next tag is found.
int CharacterStep4(u32 size, const u8* data, void*, TArray<u8>* out) {
    Old in;
    if (!StartStep(size, data, 4, &in, out))
        return 0;
    while (in.pos < in.size) {
        const u8 tag = in.p[in.pos++];
        if (tag == 'f') {
            if (!in.Has(4))
                return 0;
            PutU8(out, 'f');
            // Section length: 1 byte for the mask length plus two masks of 2 bytes.
            PutU16(out, 5);
            PutU8(out, 2);
            PutBytes(out, in.p + in.pos, 4);
            in.pos += 4;
        } else if (tag == 'k') {
            TArray<u8> skip;
            if (!CopyCounted(&in, &skip, false))
                return 0;
        } else if (tag == 'w') {
            if (!in.Has(1))
                return 0;
            const u32 count = in.p[in.pos++];
            for (u32 k = 0; k < count; ++k) {
                // Here each entry has its id byte in front, so the packed byte is the second one;
                // both must be there before it is read.
                if (!in.Has(2) || !in.Has(1 + EntrySize(in.p[in.pos + 1])))
                    return 0;
                in.pos += 1 + EntrySize(in.p[in.pos + 1]);
            }
        } else {
            return 0;
        }
    }
    return 1;
}

// Slot v holds the step from version v to v + 1. A step reads what the one before it wrote, so its
// output format must stay fixed when the current layout changes.
const RecordUpgradeFn kAccountSteps[PR_ACCOUNT_VERSION] = {
    nullptr, AccountStep1, AccountStep2, AccountStep3, VersionOnly, VersionOnly, VersionOnly, VersionOnly,
};
const RecordUpgradeFn kCharacterSteps[PR_CHARACTER_VERSION] = {
    nullptr, nullptr, CharacterStep2, CharacterStep3, CharacterStep4,
};

}  // namespace

// Builds a record of the current version: the 16-bit version, then the sections. Earlier content
// of out is dropped. A scope without rows still gets its sections, with a length of 0 for strings
// and one zero byte for values or placements.
void PrDataBuild(PrScope scope, TArray<u8>* out) {
    ASSERT(scope == PR_SCOPE_ACCOUNT || scope == PR_SCOPE_CHARACTER);
    out->SetChunk(256);
    out->SetCount(0);
    PutU16(out, scope == PR_SCOPE_ACCOUNT ? PR_ACCOUNT_VERSION : PR_CHARACTER_VERSION);
    Section(out, 'f', scope, WriteFlags);
    if (scope == PR_SCOPE_ACCOUNT)
        Section(out, 'k', scope, WriteKeys);
    Section(out, 's', scope, WriteStrings);
    Section(out, 'v', scope, WriteValues);
    Section(out, 'w', scope, WritePlacements);
}

void PrDataWrite(PrScope scope) {
    TArray<u8> record;
    PrDataBuild(scope, &record);
    const u32 limit = scope == PR_SCOPE_ACCOUNT ? PR_ACCOUNT_RECORD_MAX : PR_CHARACTER_RECORD_MAX;
    // An oversized record is logged and dropped whole, since a shortened one would fail when read.
    if (record.Count() > limit) {
        LogPrintfA(2, "Pref: record of %u bytes exceeds the limit of %u; not sent", record.Count(), limit);
        return;
    }
    PrHandOverRecord(scope, record.Count(), record.Ptr());
}

// Upgrades an older record if needed and applies it section by section; returns 1 when the whole
// record was read, else 0. Sections go straight into the store, so a 0 does not undo those applied
// before the failure.
u32 PrDataRead(PrScope scope, u32 size, const u8* bytes) {
    ASSERT(scope == PR_SCOPE_ACCOUNT || scope == PR_SCOPE_CHARACTER);
    const u32 current = scope == PR_SCOPE_ACCOUNT ? PR_ACCOUNT_VERSION : PR_CHARACTER_VERSION;
    if (!bytes || size < 2)
        return 0;
    const u32 version = bytes[0] | (bytes[1] << 8);
    // A newer version is refused, as there are steps upward only.
    if (version > current)
        return 0;
    // Declared out here because the cursor may point into it for the rest of the function.
    TArray<u8> upgraded;
    Cursor c{bytes, 2, size};
    if (version < current) {
        const RecordUpgradeFn* table = scope == PR_SCOPE_ACCOUNT ? kAccountSteps : kCharacterSteps;
        if (RecordUpgrade(size, bytes, version, current, table, nullptr, &upgraded) != current)
            return 0;
        c = {upgraded.Ptr(), 2, upgraded.Count()};
    }
    while (c.pos < c.size) {
        // Known sections find their own end from their content; the length serves to step over a
        // tag that is not known.
        const u32 tag = c.p[c.pos++];
        u32 len;
        if (!c.U16(&len))
            return 0;
        bool ok;
        switch (tag) {
        case 'f': ok = ReadFlags(scope, &c); break;
        case 'k': ok = ReadKeys(scope, &c); break;
        case 's': ok = ReadStrings(scope, &c); break;
        case 'v': ok = ReadValues(scope, &c); break;
        case 'w': ok = ReadPlacements(scope, &c); break;
        default:
            ok = c.Has(len);
            c.pos += ok ? len : 0;
            break;
        }
        if (!ok)
            return 0;
    }
    // Runs after the sections, or the placements in the record would overwrite the resets. The
    // switch uses the version the record came with, not the one it was upgraded to.
    if (scope == PR_SCOPE_ACCOUNT) {
        switch (version) {
        case 4:
            PrInternalResetPlacement(17);
            PrInternalResetPlacement(55);
            break;
        case 5: PrInternalResetPlacement(6); break;
        case 6: PrInternalResetPlacement(72); break;
        case 7: PrInternalResetPlacement(54); break;
        default: break;
        }
    }
    return 1;
}
