/*
 * Compares the CRC-32 with published check values and with zlib, and the byte hash with fixed
 * results. The first argument of Crc32 is the CRC so far, so a buffer can be summed in pieces by
 * passing each result on. The implementation is chosen by the processor features allowed, which
 * one test switches through CpuCapsLimit.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "Base/rtl/Crc.h"
#include "Base/rtl/CpuCaps.h"
#include "Base/rtl/HashBytes.h"

TEST(Crc32, StandardVectors) {
    EXPECT_EQ(Crc32(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32(0, "abc", 3), 0x352441C2u);
    EXPECT_EQ(Crc32(0x12345678, nullptr, 0), 0x12345678u);  // empty range: unchanged
    EXPECT_EQ(Crc32(0x12345678, "", 0), 0x12345678u);
}

TEST(Crc32, AgreesWithZlibWholeAndInPieces) {
    std::vector<u8> data(1000);
    u32 x = 1;
    for (u8& b : data) {
        // A simple repeatable generator; its low bits have short periods, so a byte from higher up
        // is used.
        x = x * 1103515245 + 12345;
        b = static_cast<u8>(x >> 16);
    }
    for (u32 len : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 1000u}) {
        u32 ref = static_cast<u32>(crc32(0, data.data(), len));
        EXPECT_EQ(Crc32(0, data.data(), len), ref) << len;
        for (u32 cut : {0u, 1u, 3u, 8u, len / 2, len}) {
            // Without this, len - cut would wrap to a huge length.
            if (cut > len)
                continue;
            u32 c = Crc32(0, data.data(), cut);
            EXPECT_EQ(Crc32(c, data.data() + cut, len - cut), ref) << len << "/" << cut;
        }
    }
}

// Every length around the folding steps, from odd starting addresses, on the
// portable tables and on the carry-less multiply path.
TEST(Crc32, EveryPathAgreesWithZlib) {
    std::vector<u8> data(70000);
    u32 x = 7;
    for (u8& b : data) {
        x = x * 1103515245 + 12345;
        b = static_cast<u8>(x >> 16);
    }
    std::vector<u32> lengths;
    for (u32 n = 0; n <= 300; ++n)
        lengths.push_back(n);
    for (u32 n : {1023u, 1024u, 4099u, 65536u, 69990u})
        lengths.push_back(n);
    // A limit of 0 forces the tables. CPU_ALL allows whatever this processor has, so without
    // carry-less multiply both rounds take the tables.
    for (u32 limit : {0u, u32(CPU_ALL)}) {
        const u32 before = CpuCapsLimit(limit);
        // The largest offset plus the largest length, 5 + 69990, stays inside the 70000 bytes.
        for (u32 offset : {0u, 1u, 5u}) {
            for (u32 len : lengths) {
                const u8* p = data.data() + offset;
                const u32 ref = static_cast<u32>(crc32(0x9E3779B9u, p, len));
                EXPECT_EQ(Crc32(0x9E3779B9u, p, len), ref) << limit << " " << offset << " " << len;
            }
        }
        CpuCapsLimit(before);
    }
}

TEST(Crc32Death, NullDataWithLength) {
    EXPECT_EXIT(Crc32(0, nullptr, 1), testing::ExitedWithCode(1), "data");
}

TEST(HashBytes, QuotedValues) {
    u32 h = 0;
    HashBytes(&h, nullptr, 0);
    // An empty range still sets a value, unlike Crc32, which returns its start value.
    EXPECT_EQ(h, 0x325D1EAEu);
    HashBytes(&h, "abc", 3);
    EXPECT_EQ(h, 0xC88E0EAEu);
    // HashDword hashes the key's bytes least significant first.
    const u8 bytes[4] = {0x78, 0x56, 0x34, 0x12};
    HashBytes(&h, bytes, 4);
    // HashDword is given no earlier hash, yet must equal h after other data was hashed into it, so
    // the old content of h does not count.
    EXPECT_EQ(HashDword(0x12345678), h);
    EXPECT_NE(HashDword(0x12345678), HashDword(0x78563412));
}
