/*
 * Turns a string record into characters in up to three steps: read the header, decipher the
 * payload if a key is given, then decode it. Payloads of plain 16-bit units are copied unit by
 * unit; others are read as a stream of h.width-bit codes, looked up in kCodeTable or offset from
 * h.base.
 */
#include "Text/TextRecord.h"

#include "Base/crypt/CptApi.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Text/TextCache.h"

namespace {

// Indexed by code: 1 gives '0', 8 gives 's'. The literal is split after \0 because the digits
// behind it would otherwise join the octal escape.
const char16_t kCodeTable[33] = u"\0" u"0123456strnum()[]<>%#/:-'\" ,.!\n";

char16_t Clean(u32 unit) {
    // 1..9 become 21..29: still control characters, never grammar words.
    return char16_t(unit >= 1 && unit <= 9 ? unit + 20 : unit);
}

}  // namespace

void TextRecordUnpack(const u8* record, u64 key, TArray<u8>* raw, TArray<char16_t>* out) {
    ASSERT(record && raw && out);
    TextRecordHeader h;
    MemCopy(&h, record, TEXT_RECORD_HEADER);
    // Keeps the subtraction below from wrapping and a code within 16 bits.
    ASSERT(h.size >= TEXT_RECORD_HEADER && h.width >= 1 && h.width <= 16);
    const u32 length = h.size - TEXT_RECORD_HEADER;
    const u8* payload = record + TEXT_RECORD_HEADER;
    raw->Truncate(0);
    if (key) {
        const u8 material[8] = {u8(key), u8(key >> 8), u8(key >> 16), u8(key >> 24),
                                u8(key >> 32), u8(key >> 40), u8(key >> 48), u8(key >> 56)};
        TArray<u8> derived;
        CptDeriveKey(1, 8, material, &derived);
        HCryptKey rc4 = CptCreateRc4Key(1, derived.Count(), derived.Ptr());
        if (length)
            CptDecrypt(rc4, raw, length, payload);
        HandleClose(rc4);
    } else if (length) {
        raw->SetCount(length);
        MemCopy(raw->Ptr(), payload, length);
    }
    const u8* data = raw->Ptr();
    out->Truncate(0);
    if (h.base == 0 && h.width == 16 && length % 2 == 0) {
        out->Reserve(length / 2 + 1);
        for (u32 i = 0; i < length / 2; ++i)
            out->Push(Clean(u32(data[2 * i]) | u32(data[2 * i + 1]) << 8));
        out->Push(0);
        return;
    }
    // One code more than fits whole: with 3 bytes and width 7, 24 / 7 + 1 = 4 codes, the last made
    // of 3 real bits and 4 zeros, since bits past the payload read as 0.
    const u64 codes = u64(length) * 8 / h.width + 1;
    out->Reserve(u32(codes + 1));
    u64 bit = 0;
    for (u64 n = 0; n < codes; ++n) {
        u32 code = 0;
        for (u32 b = 0; b < h.width; ++b, ++bit)
            if (bit / 8 < length && (data[bit / 8] >> (bit % 8) & 1))
                code |= 1u << b;
        if (code == 0)
            out->Push(0);
        else if (code < 32)
            out->Push(kCodeTable[code]);
        else
            out->Push(Clean((h.base + code - 32) & 0xFFFF));
    }
    out->Push(0);
}
