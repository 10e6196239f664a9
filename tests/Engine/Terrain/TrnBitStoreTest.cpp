/*
 * Checks a bit reader and a bit writer that both put the most significant bit first. The expected
 * values come from a slow reference that picks out one bit at a time, so the window and refill
 * logic is compared with something that has neither. The reader yields zero bits past its end,
 * while the writer drops what exceeds its limit and needs a flush before its bytes are complete.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Engine/Terrain/TrnBitStore.h"

namespace {

// Bit i of the bytes, most significant first; 0 past the end.
u32 BitOf(const std::vector<u8>& bytes, u64 i) {
    return i / 8 < bytes.size() ? bytes[i / 8] >> (7 - i % 8) & 1 : 0;
}

// Builds the value from its highest bit down, so bits 4 to 11 of A5 3C give 0x53. A width of 0
// gives 0, which the writer test relies on.
u32 Field(const std::vector<u8>& bytes, u64 at, u32 n) {
    u32 v = 0;
    for (u32 k = 0; k < n; ++k)
        v = v << 1 | BitOf(bytes, at + k);
    return v;
}

}  // namespace

TEST(TrnBitStore, StartsWithTheBitsTheRangeHolds) {
    const u8 bytes[] = {0xA5, 0x3C, 0x0F, 0xF0, 0x81};
    struct Case {
        u32 size, bitsLeft, window;
    } cases[] = {{0, 0, 0}, {1, 8, 0xA5000000}, {3, 24, 0xA53C0F00}, {4, 32, 0xA53C0FF0}, {5, 32, 0xA53C0FF0}};
    for (const Case& c : cases) {
        TrnBitReader r;
        TrnBitReaderInit(&r, bytes, bytes + c.size);
        EXPECT_EQ(r.bitsLeft, c.bitsLeft) << c.size;
        EXPECT_EQ(r.window, c.window) << c.size;
        // Only consumed bits count, not the bytes already loaded into the window.
        EXPECT_EQ(TrnBitReaderBytesUsed(&r), 0u) << c.size;
    }
}

// Random field widths against bit-by-bit extraction, over ranges of every
// length near the refill points: values, bitsLeft and bytes used all follow
// the position, with zero bits past the end.
TEST(TrnBitStore, ReaderFollowsTheBitPosition) {
    std::mt19937 rng(7);
    for (u32 size = 0; size < 24; ++size) {
        for (int round = 0; round < 20; ++round) {
            std::vector<u8> bytes(size);
            for (u8& b : bytes)
                b = u8(rng());
            TrnBitReader r;
            TrnBitReaderInit(&r, bytes.data(), bytes.data() + size);
            u64 pos = 0, total = 8 * u64(size);
            // Runs at least 64 bits past the end, to cover reads that straddle the end and reads
            // wholly beyond it.
            while (pos < total + 64) {
                u32 n = 1 + rng() % 32;
                ASSERT_EQ(TrnBitReaderPeek(&r, n), Field(bytes, pos, n));
                ASSERT_EQ(TrnBitReaderRead(&r, n), Field(bytes, pos, n)) << size << " at " << pos;
                pos += n;
                u64 left = pos < total ? total - pos : 0;
                ASSERT_EQ(r.bitsLeft, left < 32 ? left : 32) << size << " at " << pos;
                // A partly read byte counts as used, so position 9 gives 2, and the count stops at
                // the size of the range.
                ASSERT_EQ(TrnBitReaderBytesUsed(&r), ((pos < total ? pos : total) + 7) / 8);
                ASSERT_EQ(TrnBitReaderBitsRemaining(&r), left);
                if (rng() % 5 == 0) {
                    TrnBitReaderAlign(&r);
                    // Past the end the position stays as it is, since aligning there has no bits
                    // to skip.
                    if (pos < total)
                        pos = (pos + 7) / 8 * 8;
                    ASSERT_EQ(TrnBitReaderPeek(&r, 32), Field(bytes, pos, 32));
                }
            }
        }
    }
}

TEST(TrnBitStore, WidthsFromDataOutsideOneTo32FailTheRead) {
    const u8 bytes[] = {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
    TrnBitReader r;
    TrnBitReaderInit(&r, bytes, bytes + sizeof bytes);
    u32 v = 7;
    EXPECT_FALSE(TrnBitReaderReadWidth(&r, 0, &v));
    EXPECT_FALSE(TrnBitReaderReadWidth(&r, 33, &v));
    EXPECT_FALSE(TrnBitReaderReadWidth(&r, 0xFFFFFFFFu, &v));
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(TrnBitReaderBytesUsed(&r), 0u);  // nothing consumed
    ASSERT_TRUE(TrnBitReaderReadWidth(&r, 4, &v));
    EXPECT_EQ(v, 0xFu);
    ASSERT_TRUE(TrnBitReaderReadWidth(&r, 32, &v));
    // The read starts at bit 4 and crosses the first 32-bit window, taking the digits F, 00, FF,
    // 00, F.
    EXPECT_EQ(v, 0xF00FF00Fu);
}

TEST(TrnBitStore, WriterPacksHighBitsFirstAndStopsAtItsLimit) {
    std::mt19937 rng(11);
    std::vector<std::pair<u32, u32>> fields;
    std::vector<u8> buffer(4096, 0xEE);
    TrnBitWriter w;
    TrnBitWriterInit(&w, buffer.data(), 8 * 4000);
    u64 bits = 0;
    while (bits < 8 * 3900) {
        u32 n = rng() % 32;
        // Keeps the top n random bits. Width 0 is handled apart because shifting a u32 by 32 is
        // undefined.
        u32 v = n ? u32(rng()) >> (32 - n) : 0;
        fields.emplace_back(n, v);
        TrnBitWriterWrite(&w, v, n);
        bits += n;
    }
    TrnBitWriterFlush(&w);
    EXPECT_EQ(TrnBitWriterBytes(&w), (bits + 7) / 8);
    u64 pos = 0;
    for (auto [n, v] : fields) {
        ASSERT_EQ(Field(buffer, pos, n), v) << pos;
        pos += n;
    }
    for (u64 i = bits; i < (bits + 7) / 8 * 8; ++i)
        EXPECT_EQ(BitOf(buffer, i), 0u);  // flush pads with zeros

    // A writer of 20 bits stores three bytes and no more.
    std::vector<u8> small(8, 0xEE);
    // The limit acts on whole bytes: the third byte comes out as 0xFF, not cut to 0xF0, and the
    // 0xEE bytes after it must survive.
    TrnBitWriterInit(&w, small.data(), 20);
    for (int i = 0; i < 5; ++i)
        TrnBitWriterWrite(&w, 0x7FFFFFFF, 31);
    TrnBitWriterFlush(&w);
    EXPECT_EQ(TrnBitWriterBytes(&w), 3u);
    EXPECT_EQ(small, (std::vector<u8>{0xFF, 0xFF, 0xFF, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
}
