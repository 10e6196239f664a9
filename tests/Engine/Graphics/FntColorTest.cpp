/*
 * Checks the tables that turn glyph coverage into pixels of a given colour and format, and the
 * converters that apply them to whole glyph images. A table comes from FntColorGet, keyed by
 * format, colour and two level pairs, and goes to FontConvert together with coverage and an
 * effect. Tables and converted pixels are compared with recorded reference data, which must be
 * read in exactly the order it was written. The cache of tables is shared by all the tests, so the
 * fixture empties it before and after each one. The remaining tests cover ageing, fallback for
 * missing effects and smaller image levels.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Graphics/FntColor.h"
#include "Engine/Graphics/FntConv.h"
#include "Engine/Image/ImgFmt.h"
#include "tests/Engine/Graphics/FntOracle.h"
#include "tests/Engine/Graphics/GrTestUtil.h"

namespace {

// The colour tables get their pixel packing through this callback, which takes a colour as
// ARGB8888 and returns it in the target format.
u32 Pack(ImgPixelFormat format, u32 argb) {
    return ImgFmtConvertPixel(format, IMG_FMT_ARGB8888, argb);
}

class FntColorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An argument of 1 frees every table at once, while 0 adds one idle step. Starting empty
        // is what lets the tests check exact cache counts.
        FntColorCacheAge(1);
        FntColorSetPack(Pack);
        FntConvRegisterAll();
    }
    void TearDown() override { FntColorCacheAge(1); }
};

const FntLevels kFull = {0, 255};

TEST_F(FntColorTest, EveryEntryAsTheReference) {
    FntReader r(FntOracle::Get()["colour"]);
    u32 tables = 0;
    std::vector<u32> built(FNT_COLOR_ENTRIES);
    while (!r.AtEnd()) {
        ImgPixelFormat format = r.Word();
        u32 colour = r.Word();
        // Braced initialisers are evaluated from left to right, so the bytes are read in file
        // order. The same reads as function arguments would have no fixed order.
        FntLevels a = {r.Byte(), r.Byte()}, b = {r.Byte(), r.Byte()};
        std::vector<u8> want = r.Bytes(FNT_COLOR_ENTRIES * 4);
        SCOPED_TRACE(testing::Message() << "format " << format << " colour " << std::hex
                                        << colour << std::dec << " levels " << int(a.lo) << " "
                                        << int(a.hi) << " " << int(b.lo) << " " << int(b.hi));
        const u32* got = FntColorGet(format, colour, a, b);
        EXPECT_EQ(std::memcmp(got, want.data(), want.size()), 0);
        // The memcmp above already decides the result; this loop only names the first entry that
        // differs, to make a failure readable.
        for (u32 i = 0; i < FNT_COLOR_ENTRIES; ++i) {
            u32 w;
            std::memcpy(&w, &want[i * 4], 4);
            if (got[i] != w) {
                ADD_FAILURE() << "entry " << i << ": " << std::hex << got[i] << " want " << w;
                break;
            }
        }
        // A table is made of rows of 256 entries, one for each coverage value. Row 0 is for plain
        // text and row 1 + h for halo level h, so the row of halo 0 must equal the plain one.
        for (u32 n = 0; n < 256; ++n)
            ASSERT_EQ(got[256 + n], got[n]) << "halo 0 differs at " << n;
        ++tables;
    }
    EXPECT_EQ(tables, 24u);
    // The cache starts empty and ends with as many tables as were read, so each record made an
    // entry of its own.
    EXPECT_EQ(FntColorCacheCount(), tables);
    // Default levels, alpha 255: coverage 128 gives alpha 128.
    EXPECT_EQ(FntColorGet(IMG_FMT_ARGB8888, 0xFF3080C0, kFull, {255, 255})[128] >> 24, 128u);
}

TEST_F(FntColorTest, CacheKeysAgeingAndFreeAll) {
    // Keys sum alike; each fetch must find its own table.
    const u32* t1 = FntColorGet(IMG_FMT_ARGB8888, 0xFF102030, kFull, {255, 255});
    const u32* t2 = FntColorGet(IMG_FMT_ARGB8888, 0xFF302010, kFull, {255, 255});
    const u32* t3 = FntColorGet(IMG_FMT_ARGB8888, 0xFF102030, {0, 254}, {255, 256 - 255});
    EXPECT_NE(t1, t2);
    EXPECT_NE(t1, t3);
    // Entry 255 is full coverage, where the text colour must come out unchanged apart from its
    // alpha.
    EXPECT_EQ(t1[255] & 0xFFFFFF, 0x102030u);
    EXPECT_EQ(t2[255] & 0xFFFFFF, 0x302010u);
    EXPECT_EQ(FntColorGet(IMG_FMT_ARGB8888, 0xFF302010, kFull, {255, 255}), t2);
    EXPECT_EQ(FntColorCacheCount(), 3u);
    // Enough tables with one key to double the buckets.
    for (u32 k = 0; k < 40; ++k)
        FntColorGet(IMG_FMT_ARGB4444, 0xFF000000 | (k << 8) | (40 - k), kFull, {255, 255});
    // The low two bytes of the 40 colours always add up to 40, from 0 and 40 to 39 and 1. With the
    // three tables from before that makes 43.
    EXPECT_EQ(FntColorCacheCount(), 43u);
    // Growing the buckets must not move or rebuild a table, as callers hold plain pointers into
    // it. The pointers do become invalid with the freeing call that follows.
    EXPECT_EQ(FntColorGet(IMG_FMT_ARGB8888, 0xFF102030, kFull, {255, 255}), t1);
    FntColorCacheAge(1);
    EXPECT_EQ(FntColorCacheCount(), 0u);

    FntColorGet(IMG_FMT_ARGB8888, 0xFF102030, kFull, {255, 255});
    // Half the idle limit is used up before the next fetch. If that fetch did not restart the
    // count, the table would be gone well before the second loop ends.
    for (u32 i = 0; i < 3000; ++i)
        FntColorCacheAge(0);
    FntColorGet(IMG_FMT_ARGB8888, 0xFF102030, kFull, {255, 255});  // the counter restarts
    for (u32 i = 0; i < FNT_COLOR_MAX_IDLE; ++i)
        FntColorCacheAge(0);
    EXPECT_EQ(FntColorCacheCount(), 1u);
    FntColorCacheAge(0);  // the 6001st
    EXPECT_EQ(FntColorCacheCount(), 0u);
}

class FntColorDeviceTest : public GrTest {};

TEST_F(FntColorDeviceTest, DeviceAgesAndFreesTheCache) {
    FntColorSetPack(Pack);
    FntColorInstallDeviceHooks();
    HGrDevice d = Create();
    FntColorGet(IMG_FMT_ARGB4444, 0xFFFFFFFF, kFull, {255, 255});
    // Presenting a frame counts as the first ageing step, so the loop below needs only
    // FNT_COLOR_MAX_IDLE more to pass the limit.
    GrDevicePresent(d);
    EXPECT_EQ(FntColorCacheCount(), 1u);
    for (u32 i = 0; i < FNT_COLOR_MAX_IDLE; ++i)
        GrDeviceGetHooks()->fontColorCacheAge();  // the per-frame seam, 6001 frames in all
    EXPECT_EQ(FntColorCacheCount(), 0u);
    FntColorGet(IMG_FMT_ARGB4444, 0xFFFFFFFF, kFull, {255, 255});
    // The table was fetched just before, so it cannot have aged out. The empty cache below comes
    // from closing the device alone.
    HandleClose(d);  // the last device
    m_handles.clear();
    EXPECT_EQ(FntColorCacheCount(), 0u);
}

// Pairs of bytes per pixel and effect. The number of pairs must match the converters recorded for
// each reference block, or the reader falls out of step with the data.
const std::vector<std::pair<u32, u32>> kRegistered = {
    {1, 0}, {2, 0}, {4, 0}, {2, 0x1}, {1, 0x4}, {2, 0x4}, {4, 0x4},
    {2, 0x8}, {1, 0x10}, {2, 0x10}, {4, 0x10}, {2, 0x20}, {2, 0x40}};

ImgPixelFormat FormatOf(u32 bytes) {
    return bytes == 1 ? IMG_FMT_A8 : bytes == 2 ? IMG_FMT_ARGB4444 : IMG_FMT_ARGB8888;
}

// Copies one pixel into the low bytes of the word, which relies on a little-endian machine; the
// unused high bytes stay zero.
u32 Pixel(const std::vector<u8>& buf, u32 bytes, u32 i) {
    u32 v = 0;
    std::memcpy(&v, &buf[i * bytes], bytes);
    return v;
}

TEST_F(FntColorTest, ConvertersAsTheReference) {
    FntReader r(FntOracle::Get()["convert"]);
    u32 colour = r.Word();
    FntLevels a = {r.Byte(), r.Byte()}, b = {r.Byte(), r.Byte()};
    u32 blocks = 0;
    while (!r.AtEnd()) {
        u32 h = r.Word(), w = r.Word();
        std::vector<u8> cov = r.Bytes(size_t(w) * h);
        for (size_t k = 0; k < kRegistered.size(); ++k) {
            u32 bytes = r.Word(), effect = r.Word();
            SCOPED_TRACE(testing::Message() << w << " x " << h << ", " << bytes
                                            << " bytes, effect 0x" << std::hex << effect);
            ASSERT_NE(FntConvFind(bytes, effect), nullptr);
            const u32* table = FntColorGet(FormatOf(bytes), colour, a, b);
            std::vector<u8> out(size_t(w) * h * bytes);
            // FontConvert takes arrays of pointers, one for each image level. With a single level
            // the address of one pointer serves as the array.
            u8* dst = out.data();
            const u8* src = cov.data();
            FontConvert(&dst, {0, 0}, w, const_cast<ImgLevelTable*>(&src), {w, h}, 1, effect,
                        table, bytes);
            for (u32 i = 0; i < w * h; ++i) {
                u32 want = r.Word();
                // The reference keeps every pixel in a full word, so narrower pixels are masked
                // first: 2 bytes give 0xFFFF. Four bytes must skip this, because shifting a 32-bit
                // value by 32 is undefined.
                if (bytes < 4)
                    want &= (1u << (8 * bytes)) - 1;
                ASSERT_EQ(Pixel(out, bytes, i), want) << "pixel " << i % w << "," << i / w;
            }
        }
        ++blocks;
    }
    EXPECT_EQ(blocks, 5u);
    for (auto [bytes, effect] : kRegistered)
        EXPECT_NE(FntConvFind(bytes, effect), nullptr);
    EXPECT_EQ(FntConvFind(4, 0x1), nullptr);
    // Effects 0x8 and 0x10 are each registered for 2 bytes, but their combination is not: the
    // lookup wants an exact match.
    EXPECT_EQ(FntConvFind(2, 0x18), nullptr);
    EXPECT_EQ(FntConvFind(3, 0), nullptr);
}

std::vector<std::string> g_log;
void Collect(u32 level, const char16_t* text) {
    std::string s;
    for (const char16_t* p = text; *p; ++p)
        s += char(*p);
    g_log.push_back(std::to_string(level) + " " + s);
}

TEST_F(FntColorTest, MissingConvertersFallBackToPlain) {
    const u32* table = FntColorGet(IMG_FMT_ARGB4444, 0xFF3080C0, {20, 90}, {160, 230});
    std::vector<u8> cov = {0, 40, 200, 255, 90, 7};
    const u8* src = cov.data();
    std::vector<u8> plain(12);
    u8* dst = plain.data();
    // The image without effects, 3 x 2 pixels of 2 bytes, is the result that every case below has
    // to reproduce.
    FontConvert(&dst, {0, 0}, 3, const_cast<ImgLevelTable*>(&src), {3, 2}, 1, 0, table, 2);
    struct Case {
        u32 effects;
        const char* logged;  // null: silent
    };
    // All three effects lack a converter and fall back to plain. Two of them log a message at
    // level 2, while 0x82 must stay silent.
    for (Case c : {Case{0x18, "2 FontConvert(): No converter available for effects 0x18"},
                   Case{0x82, nullptr}, Case{0x59, "2 FontConvert(): No converter available for effects 0x59"}}) {
        SCOPED_TRACE(c.effects);
        g_log.clear();
        LogAddListener(Collect);
        std::vector<u8> out(12);
        dst = out.data();
        FontConvert(&dst, {0, 0}, 3, const_cast<ImgLevelTable*>(&src), {3, 2}, 1, c.effects, table, 2);
        // Removed before the checks, so that g_log holds only what this one call logged.
        LogRemoveListener(Collect);
        EXPECT_EQ(out, plain);
        if (c.logged)
            EXPECT_EQ(g_log, std::vector<std::string>{c.logged});
        else
            EXPECT_TRUE(g_log.empty());
    }
}

TEST_F(FntColorTest, FullGlowNeighbourhoodUsesHaloFifteen) {
    const u32* table = FntColorGet(IMG_FMT_ARGB4444, 0xFF3080C0, {20, 90}, {160, 230});
    std::vector<u8> cov(25, 255);
    // In a 5 x 5 image pixel 12 is the only one whose whole 5 x 5 neighbourhood lies inside. The
    // sum is 6120 + 200 = 6320, which still gives halo 15, so the pixel comes from row 1 + 15 =
    // 16, at column 200.
    cov[12] = 200;  // S = 24 * 255 + 200 still clamps to level 255
    const u8* src = cov.data();
    std::vector<u16> out(25);
    u8* dst = reinterpret_cast<u8*>(out.data());
    FontConvert(&dst, {0, 0}, 5, const_cast<ImgLevelTable*>(&src), {5, 5}, 1, 0x40, table, 2);
    EXPECT_EQ(out[12], u16(table[16 * 256 + 200]));
    // Assigning the same number of elements keeps the buffer, so src still points at the coverage.
    cov.assign(25, 255);
    FontConvert(&dst, {0, 0}, 5, const_cast<ImgLevelTable*>(&src), {5, 5}, 1, 0x40, table, 2);
    EXPECT_EQ(out[12], u16(table[16 * 256 + 255]));  // S = 6375
}

TEST_F(FntColorTest, LevelLoopHalvesOffsetPitchAndSize) {
    // A made-up table: entry n is n + 1, so every written pixel is visible.
    std::vector<u32> table(FNT_COLOR_ENTRIES);
    // Buffers start at zero and no entry is zero, so a pixel written outside the expected area
    // would show up too.
    for (u32 i = 0; i < table.size(); ++i)
        table[i] = (i & 255) + 1;
    std::vector<u8> cov0 = {1, 2, 3, 4, 5, 6, 7, 8}, cov1 = {9, 10}, cov2 = {11};
    const u8* covs[3] = {cov0.data(), cov1.data(), cov2.data()};
    std::vector<u16> l0(8 * 4), l1(4 * 2), l2(2 * 1);
    u8* dsts[3] = {reinterpret_cast<u8*>(l0.data()), reinterpret_cast<u8*>(l1.data()),
                   reinterpret_cast<u8*>(l2.data())};
    // From one level to the next the offset goes 2, 1, 0, the pitch 8, 4, 2 and the width 4, 2, 1.
    // The height goes 2, 1, 1, as it never drops below one row.
    FontConvert(dsts, {2, 2}, 8, const_cast<ImgLevelTable*>(covs), {4, 2}, 3, 0, table.data(), 2);
    std::vector<u16> w0(32), w1(8), w2(2);
    // The first pixel lands at (2 + 0) * 8 + 2 = 18 with the value 1 + 1 = 2; everything outside
    // the 4 x 2 block has to stay zero.
    for (u32 y = 0; y < 2; ++y)
        for (u32 x = 0; x < 4; ++x)
            w0[(2 + y) * 8 + 2 + x] = u16(cov0[y * 4 + x] + 1);
    w1[1 * 4 + 1] = 10;  // level 1: offset {1, 1}, pitch 4, 2 x 1
    w1[1 * 4 + 2] = 11;
    w2[0] = 12;  // level 2: offset {0, 0}, pitch 2, 1 x 1
    EXPECT_EQ(l0, w0);
    EXPECT_EQ(l1, w1);
    EXPECT_EQ(l2, w2);
}

}  // namespace
