#include <gtest/gtest.h>

#include <random>

#include "Base/rtl/Mem.h"
#include "Engine/Image/ImgFmt.h"
#include "Engine/Image/ImgPal.h"

namespace {

u32 Ch(u32 c, u32 shift) {
    return (c >> shift) & 0xFF;
}

u32 Dist(u32 p, u32 r, u32 g, u32 b) {
    auto sq = [](i32 d) { return u32(d * d); };
    return sq(i32(Ch(p, 16)) - i32(r)) + sq(i32(Ch(p, 8)) - i32(g)) + sq(i32(Ch(p, 0)) - i32(b));
}

// Brute force over the opaque entries whose channels lie in the colour's
// window; without any, the entry nearest the window's cell centre.
u32 Expected(const u32* pal, u32 r, u32 g, u32 b) {
    auto cell = [](u32 v) { return ((v + 8) >> 4) - (v > 7) - (v > 247); };
    u32 cr = cell(r), cg = cell(g), cb = cell(b);
    auto in = [](u32 v, u32 c) { return v >= 16 * c && v <= 16 * c + 31; };
    u32 best = 0, bestD = ~0u;
    bool found = false;
    for (u32 i = 0; i < 256; ++i) {
        u32 p = pal[i];
        if ((p >> 24) < 128 || !in(Ch(p, 16), cr) || !in(Ch(p, 8), cg) || !in(Ch(p, 0), cb))
            continue;
        u32 d = Dist(p, r, g, b);
        if (d < bestD) {  // lower index on ties
            best = i;
            bestD = d;
            found = true;
        }
    }
    if (found)
        return best;
    for (u32 i = 0; i < 256; ++i) {
        if ((pal[i] >> 24) < 128)
            continue;
        u32 d = Dist(pal[i], 16 * cr + 16, 16 * cg + 16, 16 * cb + 16);
        if (d <= bestD) {  // higher index on ties
            best = i;
            bestD = d;
        }
    }
    return best;
}

void CheckAgainstBruteForce(const u32* pal) {
    ImgPalIndexTable* t = ImgPalBuildIndexTable(pal);
    for (u32 key = 0; key < 65536; ++key) {
        u32 r = ImgPrecTables[IMG_PREC_5_TO_8 + (key >> 11)];
        u32 g = ImgPrecTables[IMG_PREC_6_TO_8 + ((key >> 5) & 63)];
        u32 b = ImgPrecTables[IMG_PREC_5_TO_8 + (key & 31)];
        ASSERT_EQ(t->index[key], Expected(pal, r, g, b)) << "key " << key;
    }
    ImgPalFreeIndexTable(t);
}

TEST(ImgPal, TableAgreesWithWindowedBruteForce) {
    std::mt19937 rng(5);
    u32 pal[256];
    // Dense random palette with duplicates and some transparent entries.
    for (u32 i = 0; i < 256; ++i)
        pal[i] = (i % 7 == 3 ? 0x40u : 0xFFu) << 24 | (rng() & 0xFFFFFF);
    pal[200] = pal[10];
    CheckAgainstBruteForce(pal);
    // Sparse palette: most cells fall back to the entry nearest their centre,
    // ties included (entries at the same distance from many centres).
    for (u32& p : pal)
        p = 0x00000000;
    pal[3] = 0xFF000000;
    pal[9] = 0xFF202020;
    pal[17] = 0xFFFFFFFF;
    pal[40] = 0xFF808000;
    pal[41] = 0xFF000080;
    CheckAgainstBruteForce(pal);
}

TEST(ImgPal, SpecialPalettes) {
    u32 pal[256];
    for (u32& p : pal)
        p = 0xFF00FF00;
    pal[0] = pal[5] = 0xFFFF0000;
    ImgPalIndexTable* t = ImgPalBuildIndexTable(pal);
    EXPECT_EQ(t->index[31 << 11], 0);
    EXPECT_EQ(t->index[30 << 11 | 2 << 5], 0);
    EXPECT_EQ(t->index[IMG_PAL_TRANSPARENT], 0);
    ImgPalFreeIndexTable(t);

    for (u32& p : pal)
        p = 0x10FFFFFF;
    pal[77] = 0xFF000000;
    pal[90] = 0x00FFFFFF;
    t = ImgPalBuildIndexTable(pal);
    for (u32 key = 0; key < 65536; ++key)
        ASSERT_EQ(t->index[key], 77) << key;
    EXPECT_EQ(t->index[IMG_PAL_TRANSPARENT], 90);
    ImgPalFreeIndexTable(t);

    // No opaque entry: everything takes the transparent index.
    pal[77] = 0x20000000;
    t = ImgPalBuildIndexTable(pal);
    EXPECT_EQ(t->index[0], 90);
    EXPECT_EQ(t->index[65535], 90);
    ImgPalFreeIndexTable(t);
}

TEST(ImgPal, HasAlpha) {
    u32 pal[256];
    for (u32& p : pal)
        p = 0xFF123456;
    EXPECT_EQ(ImgPalHasAlpha(pal), 0u);
    pal[255] = 0xFE123456;
    EXPECT_EQ(ImgPalHasAlpha(pal), 1u);
    EXPECT_DEATH(ImgPalFreeIndexTable(nullptr), "");
}

}  // namespace
