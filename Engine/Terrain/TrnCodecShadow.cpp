/*
 * Turns rows of bits into run bytes and back, each row on its own. Both directions rest on one
 * rule: a row starts with the value 0, and a byte other than 255 flips it when its bits are done.
 * RunSink splits run lengths into such bytes and goes on counting when the room is used up.
 */
#include "Engine/Terrain/TrnCodecShadow.h"

#include "Engine/Terrain/TrnBitStore.h"

namespace {

struct RunSink {
    u8* cursor;
    u8* end;
    u32 count;
    void Put(u8 b) {
        if (cursor < end)
            *cursor++ = b;
        ++count;
    }
    void Run(u32 n) {
        // 600 becomes 255, 255, 92. Exactly 254 stays one byte, 254, so a run ends in a byte that
        // flips.
        for (; n > 254; n -= 254)
            Put(255);
        Put(u8(n));
    }
};

inline u32 BitAt(const u8* row, u32 i) {
    return row[i >> 3] >> (7 - (i & 7)) & 1;
}

}  // namespace

u32 TrnCodecShadowEncode(const u8* image, u32 rowBits, u32 rowStride, u32 rows, u8* out, u8* outEnd) {
    ASSERT(rowBits > 0 && (rowBits + 7) / 8 <= rowStride);
    ASSERT(out <= outEnd);
    RunSink sink{out, outEnd, 0};
    for (u32 y = 0; y < rows; ++y) {
        const u8* row = image + u64(y) * rowStride;
        u32 value = BitAt(row, 0);
        // A row that starts with 1 opens with a run of no bits, which flips the implied 0.
        if (value)
            sink.Put(0);
        u32 n = 1;
        for (u32 i = 1; i < rowBits; ++i) {
            u32 bit = BitAt(row, i);
            if (bit == value) {
                ++n;
                continue;
            }
            sink.Run(n);
            value = bit;
            n = 1;
        }
        sink.Run(n);
    }
    return sink.count;
}

bool TrnCodecShadowDecode(const u8* runs, u32 runCount, u8* image, u32 rowBits, u32 rowStride, u32 rows) {
    ASSERT(rowBits > 0 && (rowBits + 7) / 8 <= rowStride);
    const u8* run = runs;
    const u8* runEnd = runs + runCount;
    for (u32 y = 0; y < rows; ++y) {
        TrnBitWriter w;
        TrnBitWriterInit(&w, image + u64(y) * rowStride, rowBits);
        u32 value = 0, sum = 0;
        while (sum < rowBits && run < runEnd) {
            u32 b = *run++;
            u32 n = b == 255 ? 254 : b;
            sum += n;
            // 254 bits go out as 8 writes of 31 and one of 6. n ends at 31 or less, so the shift
            // below stays under the width of u32.
            for (; n > 31; n -= 31)
                TrnBitWriterWrite(&w, value ? 0x7FFFFFFFu : 0, 31);
            TrnBitWriterWrite(&w, value ? (1u << n) - 1 : 0, n);
            if (b != 255)
                value ^= 1;
        }
        if (sum != rowBits)
            return false;
        TrnBitWriterFlush(&w);
    }
    return true;
}
