/*
 * Both streams work through a 64-bit buffer whose lowest bits are the oldest. The reader loads
 * whole bytes above the held bits and takes values off the bottom; the writer adds values on top
 * and moves full bytes to its array, so the last partial byte needs BitWriterFlush. RecordUpgrade
 * stands apart and runs a record through one step per version.
 */
#include "Base/rtl/BitIo.h"

void BitReaderClear(BitReader* r) {
    *r = {};
}

void BitReaderInit(BitReader* r, const void* data, u32 length) {
    ASSERT(data || length == 0);
    auto* p = static_cast<const u8*>(data);
    *r = {0, 0, 0, p, p, p + length};
}

void BitReaderInitArray(BitReader* r, const TArray<u8>& bytes) {
    BitReaderInit(r, bytes.Ptr(), bytes.Count());
}

u32 BitReaderRead(BitReader* r, u32 n) {
    ASSERT(n <= 32);
    if (n == 0)
        return 0;
    while (r->held < n) {
        if (r->cursor >= r->end) {
            r->error = 1;
            break;
        }
        // At most 31 bits are held here, so the buffer never grows past 39.
        ASSERT(r->held + 8 <= 64);
        r->buffer |= u64(*r->cursor++) << r->held;
        r->held += 8;
    }
    // Bits above held are 0, which fills a short read; the 64-bit one keeps the mask valid for n =
    // 32.
    u32 value = u32(r->buffer & ((u64(1) << n) - 1));
    if (r->held < n) {
        r->buffer = 0;
        r->held = 0;
    } else {
        r->buffer >>= n;
        r->held -= n;
    }
    return value;
}

// Unread padding counts as data: 3 bits read from a one-byte record leave 5 held, so this is
// false.
bool BitReaderAtEnd(const BitReader* r) {
    return r->held == 0 && r->cursor >= r->end;
}

u32 BitReaderBytesUsed(const BitReader* r) {
    return u32(r->cursor - r->start);
}

void BitWriterClear(BitWriter* w) {
    *w = {};
}

void BitWriterInit(BitWriter* w, TArray<u8>* output) {
    *w = {0, 0, output};
}

void BitWriterWrite(BitWriter* w, u32 n, u32 value) {
    ASSERT(n <= 32 && (n == 32 || value < (u32(1) << n)));
    ASSERT(w->output);
    ASSERT(w->held + n <= 64);
    w->buffer |= u64(value) << w->held;
    w->held += n;
    while (w->held >= 8) {
        w->output->Push(u8(w->buffer));
        w->buffer >>= 8;
        w->held -= 8;
    }
}

void BitWriterFlush(BitWriter* w) {
    if (w->held == 0)
        return;
    ASSERT(w->output);
    w->output->Push(u8(w->buffer));
    w->buffer = 0;
    w->held = 0;
}

u32 RecordUpgrade(u32 size, const u8* data, u32 version, u32 targetVersion, const RecordUpgradeFn* table,
                  void* context, TArray<u8>* output) {
    ASSERT(output && (data || size == 0));
    TArray<u8> temp;
    temp.SetChunk(256);
    TArray<u8>* out = output;
    TArray<u8>* other = &temp;
    const TArray<u8>* resultIn = nullptr;  // null while the result is the caller's data
    u32 v = version;
    for (; v < targetVersion; ++v) {
        RecordUpgradeFn step = table[v];
        if (!step)
            break;
        out->SetCount(0);
        if (!step(size, data, context, out))
            break;
        data = out->Ptr();
        size = out->Count();
        resultIn = out;
        // The next step reads the array just filled and must write to the other, so a failing step
        // leaves the last good record intact.
        TArray<u8>* swap = out;
        out = other;
        other = swap;
    }
    if (resultIn != output) {
        // The result is the caller's input or sits in the temporary buffer.
        TArray<u8> copy;
        copy.SetCount(size);
        MemCopy(copy.Ptr(), data, size);
        output->SetCount(size);
        MemCopy(output->Ptr(), copy.Ptr(), size);
    }
    return v;
}
