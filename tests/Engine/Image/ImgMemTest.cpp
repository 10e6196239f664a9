/*
 * Checks how an image's levels are laid out in a single allocation: a table of level pointers, an
 * optional palette, then the pixel data from the smallest level to the largest. Blocks are
 * created, filled, resized and damaged, and ImgMemIsValid is asked after these steps whether the
 * layout fits a given format and size. Cube maps put six such faces behind a table of face
 * pointers. One MemFree on the start releases everything, so level and palette pointers must not
 * be used after it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Engine/Image/ImgMem.h"

namespace {

// The pointer size sets the size of the table, so expected offsets are written in terms of it.
constexpr u32 P = sizeof(void*);

// Byte distances of the levels from the start of the block, smallest level first, which is their
// order in memory.
std::vector<u32> Offsets(ImgLevelTable* block, u32 levels) {
    std::vector<u32> out;
    for (u32 k = levels; k-- > 0;)
        out.push_back(u32(block[k] - reinterpret_cast<u8*>(block)));
    return out;
}

// Level k is filled with seed + k, so a byte found later tells which level it came from.
void Fill(ImgLevelTable* block, ImgPixelFormat f, const ImgSize& size, u32 levels, u8 seed) {
    for (u32 k = 0; k < levels; ++k)
        std::memset(block[k], seed + k, size_t(ImgCalcFormatLevelBytes(f, size, k)));
}

}  // namespace

TEST(ImgCalc, LevelCountsAndBytes) {
    // The count follows the larger side and is more than plain halving: 160 gives 8 levels, but
    // 192, which is 1.5 * 128, gives 9. In the same way 6x4 gets 4 levels and its 1x1 level
    // appears twice.
    struct Case {
        u32 w, h, levels;
    } cases[] = {{256, 256, 9}, {255, 1, 9}, {160, 4, 8}, {1, 192, 9}, {6, 4, 4},
                 {3, 1, 3},     {1, 1, 1},   {2, 1, 2},   {0x80000000u, 1, 32}};
    for (const Case& c : cases)
        EXPECT_EQ(ImgCalcLevelCount({c.w, c.h}), c.levels) << c.w << "x" << c.h;

    // 6x4: 6x4, 3x2, 1x1, 1x1.
    const ImgSize s{6, 4};
    EXPECT_EQ(ImgCalcFormatLevelBytes(IMG_FMT_ARGB8888, s, 0), 96u);
    EXPECT_EQ(ImgCalcFormatLevelBytes(IMG_FMT_ARGB8888, s, 1), 24u);
    EXPECT_EQ(ImgCalcFormatLevelBytes(IMG_FMT_ARGB8888, s, 2), 4u);
    EXPECT_EQ(ImgCalcFormatLevelBytes(IMG_FMT_ARGB8888, s, 3), 4u);
    EXPECT_EQ(ImgCalcFormatLevelBytes(IMG_FMT_RGB888, s, 1), 18u);
    // Sides are rounded up to whole blocks: 6x4 is stored as 8x4, two blocks of 8 bytes. A 1x1
    // level still takes one full block.
    EXPECT_EQ(ImgCalcFormatLevelBytes(IMG_FMT_DXT1, s, 0), 16u);  // 8x4 stored
    EXPECT_EQ(ImgCalcFormatLevelBytes(IMG_FMT_DXT5, s, 3), 16u);
    // Sizes beyond 32 bits are kept whole, never wrapped.
    EXPECT_EQ(ImgCalcFormatLevelBytes(IMG_FMT_ARGB8888, {0x10000, 0x10000}, 0), u64(1) << 34);
}

TEST(ImgMem, LayoutsMatchTheReferenceExamples) {
    // The reference layouts for 4-byte pointers, shifted by the wider table.
    struct Case {
        ImgPixelFormat f;
        ImgSize size;
        bool palette;
        u32 slots;
        // A 0 marks an offset that is not checked. For ARGB 8888 the 12 slots end at 48, and
        // levels of 4, 16 and 64 bytes then put the next ones at 52, 68 and 132.
        std::vector<u32> offsets32;  // smallest level first
        u32 paletteAt32, size32;
    } cases[] = {
        {IMG_FMT_ARGB8888, {64, 64}, false, 12, {48, 52, 68, 132, 388, 1412, 5508}, 0, 21892},
        {IMG_FMT_DXT1, {64, 64}, false, 12, {48, 56, 64, 72, 104, 232, 744}, 0, 2792},
        {IMG_FMT_P8, {256, 256}, true, 14, {1080, 0, 0, 0, 0, 0, 0, 0, 22928}, 56, 88464},
    };
    for (const Case& c : cases) {
        // With 8-byte pointers a 12-slot table grows by 12 * 4 = 48 bytes, and everything behind
        // it moves by as much.
        u32 shift = c.slots * (P - 4);
        u32* palette = nullptr;
        ImgLevelTable* block = ImgMemCreate(c.f, c.size, 0, c.palette ? &palette : nullptr);
        u32 levels = u32(c.offsets32.size());
        std::vector<u32> got = Offsets(block, levels);
        for (u32 i = 0; i < levels; ++i)
            if (c.offsets32[i]) {
                EXPECT_EQ(got[i], c.offsets32[i] + shift) << c.f << " level " << levels - 1 - i;
            }
        // Slots past the last level must be null, since ImgMemIsValid rejects a stray entry there.
        for (u32 i = levels; i < c.slots; ++i)
            EXPECT_EQ(block[i], nullptr);
        if (c.palette) {
            EXPECT_EQ(reinterpret_cast<u8*>(palette) - reinterpret_cast<u8*>(block), c.paletteAt32 + shift);
        }
        // The allocator may hand out more than was asked for, so this is a lower bound.
        EXPECT_GE(MemSize(block), c.size32 + shift);
        EXPECT_EQ(ImgMemIsValid(block, c.f, c.size, 0, c.palette), 1u);
        // The whole block is writable up to its laid-out end.
        Fill(block, c.f, c.size, levels, 1);
        MemFree(block);
    }
}

TEST(ImgMem, CreateEdgeCases) {
    ImgLevelTable* one = ImgMemCreate(IMG_FMT_ARGB8888, {1, 1}, 0, nullptr);
    // The only level starts directly behind the table, which keeps 12 slots even for a single
    // level.
    EXPECT_EQ(u32(one[0] - reinterpret_cast<u8*>(one)), 12 * P);
    EXPECT_EQ(one[1], nullptr);
    MemFree(one);

    // A cap above the level count is no cap.
    ImgLevelTable* a = ImgMemCreate(IMG_FMT_RGB565, {6, 4}, 99, nullptr);
    EXPECT_NE(a[3], nullptr);
    EXPECT_EQ(a[4], nullptr);
    EXPECT_EQ(ImgMemIsValid(a, IMG_FMT_RGB565, {6, 4}, 0, 0), 1u);
    MemFree(a);

    ImgLevelTable* capped = ImgMemCreate(IMG_FMT_RGB565, {64, 64}, 2, nullptr);
    EXPECT_EQ(capped[2], nullptr);
    EXPECT_EQ(ImgMemIsValid(capped, IMG_FMT_RGB565, {64, 64}, 2, 0), 1u);
    // Two levels are not the full chain of 64x64, so the cap used at creation has to be passed
    // again when checking.
    EXPECT_EQ(ImgMemIsValid(capped, IMG_FMT_RGB565, {64, 64}, 0, 0), 0u);
    MemFree(capped);

    // A palette is only made for paletted formats that ask for one.
    u32* pal = reinterpret_cast<u32*>(1);
    ImgLevelTable* noPal = ImgMemCreate(IMG_FMT_ARGB8888, {4, 4}, 0, &pal);
    EXPECT_EQ(pal, nullptr);
    EXPECT_EQ(u32(noPal[2] - reinterpret_cast<u8*>(noPal)), 12 * P);
    MemFree(noPal);
    // Without a pointer to receive it, P8 gets no room for a palette, and the smallest level
    // follows the table directly.
    ImgLevelTable* p8 = ImgMemCreate(IMG_FMT_P8, {4, 4}, 0, nullptr);
    EXPECT_EQ(u32(p8[2] - reinterpret_cast<u8*>(p8)), 12 * P);
    EXPECT_EQ(ImgMemIsValid(p8, IMG_FMT_P8, {4, 4}, 0, 0), 1u);
    EXPECT_EQ(ImgMemIsValid(p8, IMG_FMT_P8, {4, 4}, 0, 1), 0u);
    // The palette flag does not count for formats without a palette.
    EXPECT_EQ(ImgMemIsValid(p8, IMG_FMT_L8, {4, 4}, 0, 1), 1u);
    MemFree(p8);
}

TEST(ImgMem, ResizeKeepsSharedLevels) {
    const ImgSize small{64, 64}, big{128, 128};
    ImgLevelTable* block = ImgMemCreate(IMG_FMT_ARGB8888, small, 0, nullptr);
    Fill(block, IMG_FMT_ARGB8888, small, 7, 10);
    // An equal level count hands back the same block, so the old pointer stays valid in this case.
    // After other calls the returned pointer has to replace it.
    EXPECT_EQ(ImgMemResize(block, IMG_FMT_ARGB8888, small, 0), block);  // same count: unchanged

    block = ImgMemResize(block, IMG_FMT_ARGB8888, big, 0);
    ASSERT_EQ(ImgMemIsValid(block, IMG_FMT_ARGB8888, big, 0, 0), 1u);
    // Old level k is new level k + 1, bytes intact.
    for (u32 k = 0; k < 7; ++k) {
        u64 n = ImgCalcFormatLevelBytes(IMG_FMT_ARGB8888, small, k);
        // Sampling every 97th byte is enough, because each level holds one repeated value.
        for (u64 i = 0; i < n; i += 97)
            ASSERT_EQ(block[k + 1][i], u8(10 + k)) << k;
    }
    // 128 * 128 * 4 = 65536 bytes fill the new largest level. If the shrink below kept the wrong
    // level, 0xEE would show up in the check.
    std::memset(block[0], 0xEE, 65536);

    block = ImgMemResize(block, IMG_FMT_ARGB8888, small, 0);
    ASSERT_EQ(ImgMemIsValid(block, IMG_FMT_ARGB8888, small, 0, 0), 1u);
    for (u32 k = 0; k < 7; ++k)
        ASSERT_EQ(block[k][ImgCalcFormatLevelBytes(IMG_FMT_ARGB8888, small, k) - 1], u8(10 + k));
    EXPECT_EQ(block[7], nullptr);
    MemFree(block);

    // A small shrink stays in place: the remaining levels do not move.
    ImgLevelTable* tiny = ImgMemCreate(IMG_FMT_ARGB8888, {16, 16}, 0, nullptr);
    Fill(tiny, IMG_FMT_ARGB8888, {16, 16}, 5, 40);
    u8* level1 = tiny[1];
    ImgLevelTable* shrunk = ImgMemResize(tiny, IMG_FMT_ARGB8888, {8, 8}, 0);
    EXPECT_EQ(shrunk, tiny);
    EXPECT_EQ(shrunk[0], level1);
    EXPECT_EQ(shrunk[0][255], 41);
    EXPECT_EQ(shrunk[4], nullptr);
    EXPECT_EQ(ImgMemIsValid(shrunk, IMG_FMT_ARGB8888, {8, 8}, 0, 0), 1u);
    MemFree(shrunk);

    // A resize that is not by whole levels copies no more than either level holds.
    ImgLevelTable* odd = ImgMemCreate(IMG_FMT_DXT5, {64, 8}, 0, nullptr);
    Fill(odd, IMG_FMT_DXT5, {64, 8}, 7, 1);
    odd = ImgMemResize(odd, IMG_FMT_DXT5, {256, 256}, 0);
    EXPECT_EQ(ImgMemIsValid(odd, IMG_FMT_DXT5, {256, 256}, 0, 0), 1u);
    odd = ImgMemResize(odd, IMG_FMT_DXT5, {2, 2}, 0);
    EXPECT_EQ(ImgMemIsValid(odd, IMG_FMT_DXT5, {2, 2}, 0, 0), 1u);
    MemFree(odd);
}

TEST(ImgMem, ValidityRejectsForeignLayouts) {
    const ImgSize s{32, 16};
    ImgLevelTable* block = ImgMemCreate(IMG_FMT_ARGB8888, s, 0, nullptr);
    EXPECT_EQ(ImgMemIsValid(nullptr, IMG_FMT_ARGB8888, s, 0, 0), 0u);
    EXPECT_EQ(ImgMemIsValid(block, IMG_FMT_ARGB8888, s, 0, 0), 1u);
    EXPECT_EQ(ImgMemIsValid(block, IMG_FMT_RGB565, s, 0, 0), 0u);  // other level sizes
    // Swapping the sides gives levels of equal byte counts, so validity says nothing about which
    // side is the width.
    EXPECT_EQ(ImgMemIsValid(block, IMG_FMT_ARGB8888, {16, 32}, 0, 0), 1u);  // same bytes
    EXPECT_EQ(ImgMemIsValid(block, IMG_FMT_ARGB8888, {32, 32}, 0, 0), 0u);

    u8* saved = block[2];
    block[2] += 4;
    EXPECT_EQ(ImgMemIsValid(block, IMG_FMT_ARGB8888, s, 0, 0), 0u);
    block[2] = saved;
    // 32x16 has 6 levels, so slot 8 lies in the part of the table that must be null.
    block[8] = saved;  // a stray entry after the levels
    EXPECT_EQ(ImgMemIsValid(block, IMG_FMT_ARGB8888, s, 0, 0), 0u);
    block[8] = nullptr;

    // More than 4096 bytes of slack is not a block made for this size.
    u32 used = MemSize(block);
    block = static_cast<ImgLevelTable*>(MEMREALLOC(block, used + 8192, 0));
    u8* base = reinterpret_cast<u8*>(block);
    // Realloc may move the block: rebase the table before checking.
    ImgLevelTable* fresh = ImgMemCreate(IMG_FMT_ARGB8888, s, 0, nullptr);
    for (u32 k = 0; k < 6; ++k)
        block[k] = base + (fresh[k] - reinterpret_cast<u8*>(fresh));
    MemFree(fresh);
    EXPECT_EQ(ImgMemIsValid(block, IMG_FMT_ARGB8888, s, 0, 0), 0u);
    MemFree(block);
}

TEST(ImgMem, CubeLayout) {
    const ImgSize s{16, 16};
    ImgLevelTable** cube = ImgMemCreateCube(IMG_FMT_DXT1, s, 0);
    ASSERT_EQ(ImgMemIsValidCube(cube, IMG_FMT_DXT1, s, 0), 1u);
    auto* base = reinterpret_cast<u8*>(cube);
    // Face: 12 slots, then levels 4..0 of 8, 8, 8, 32, 128 bytes.
    u32 face = 12 * P + 8 + 8 + 8 + 32 + 128;
    for (u32 i = 0; i < 6; ++i) {
        auto* f = reinterpret_cast<u8*>(cube[i]);
        EXPECT_EQ(u32(f - base), 6 * P + i * face);
        EXPECT_EQ(u32(cube[i][4] - f), 12 * P);
        EXPECT_EQ(u32(cube[i][0] - f), 12 * P + 56);
        EXPECT_EQ(cube[i][5], nullptr);
        std::memset(cube[i][0], int(i), 128);
    }
    // Later faces wrote 1 to 5 into their own level 0. The last byte of face 0 would show it if
    // they reached back.
    EXPECT_EQ(cube[0][0][127], 0);  // faces do not overlap
    EXPECT_EQ(ImgMemIsValidCube(cube, IMG_FMT_DXT1, {8, 8}, 0), 0u);
    // Damage in a single level of one face is enough to make the whole cube invalid.
    cube[3][1] += 8;
    EXPECT_EQ(ImgMemIsValidCube(cube, IMG_FMT_DXT1, s, 0), 0u);
    MemFree(cube);
}

TEST(ImgMemDeathTest, Misuse) {
    EXPECT_DEATH(ImgCalcLevelCount({0, 4}), "ImgMem");
    EXPECT_DEATH(ImgMemCreate(IMG_FMT_COUNT, {4, 4}, 0, nullptr), "ImgMem");
    EXPECT_DEATH(ImgMemCreateCube(IMG_FMT_P8, {4, 4}, 0), "ImgMem");
    EXPECT_DEATH(ImgMemCreateRaw(8, {3, 1}, {4, 4}, 0, nullptr), "ImgMem");
    // Level 0 alone would need 2^34 bytes, more than a 32-bit size can express. The call must stop
    // instead of allocating a wrapped, smaller amount.
    EXPECT_DEATH(ImgMemCreate(IMG_FMT_ARGB8888, {0x10000, 0x10000}, 0, nullptr), "too large");
}
