/*
 * Checks ImgBltRect and ImgBltLevels, which copy or convert pixels over a chain of levels, against
 * a simple model of the result. A test takes a snapshot of the destination, runs the blit, applies
 * the expected copies and rebuilds to the snapshot, and compares every pixel of every level, so a
 * write outside the rectangle also fails. The model must be updated from the top level down,
 * because a rebuilt level is averaged from the expected level above it. Further tests cover block
 * and paletted sources, calls that must be fatal, and conversion of whole chains.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Engine/Image/ImgBlt.h"

namespace {

// An opaque ARGB 8888 image with every level, pixels random.
struct Argb {
    ImgSize size;
    u32 levels;
    // Owned by this object: the destructor frees the whole chain with one MemFree. Pass an Argb by
    // reference, as a copy would free the same memory again.
    ImgLevelTable* block;
    Argb(u32 w, u32 h, u32 levels, u32 seed) : size{w, h}, levels(levels) {
        block = ImgMemCreate(IMG_FMT_ARGB8888, size, levels, nullptr);
        // A fixed seed makes a failure repeatable, and tests give source and destination different
        // seeds so that a missed copy shows. Levels are filled independently, not reduced from the
        // one above, so a copied pixel can be told from a rebuilt one.
        std::mt19937 rng(seed);
        for (u32 l = 0; l < levels; ++l) {
            for (u32 i = 0; i < W(l) * H(l); ++i)
                Px(l)[i] = rng() | 0xFF000000u;
        }
    }
    ~Argb() { MemFree(block); }
    // The shift reaches 0 on the short side of a long image, where a level still has one pixel:
    // height 1 stays 1 at each level.
    u32 W(u32 l) const { return size.width >> l ? size.width >> l : 1; }
    u32 H(u32 l) const { return size.height >> l ? size.height >> l : 1; }
    u32* Px(u32 l) const { return reinterpret_cast<u32*>(block[l]); }
    // Copies the pixels, so the result keeps the state from before the blit.
    std::vector<std::vector<u32>> Snapshot() const {
        std::vector<std::vector<u32>> s(levels);
        for (u32 l = 0; l < levels; ++l)
            s[l].assign(Px(l), Px(l) + W(l) * H(l));
        return s;
    }
};

// Rounded 2x2 average of opaque pixels, channel by channel.
u32 Average(u32 a, u32 b, u32 c, u32 d) {
    u32 out = 0xFF000000u;
    for (u32 sh = 0; sh < 24; sh += 8) {
        // Channels are summed apart, so none carries into its neighbour. Adding 2 before the
        // division rounds halves up: a sum of 5 gives 1, a sum of 6 gives 2. Alpha is not
        // averaged, so the inputs must be opaque.
        u32 s = ((a >> sh) & 255) + ((b >> sh) & 255) + ((c >> sh) & 255) + ((d >> sh) & 255);
        out |= ((s + 2) / 4) << sh;
    }
    return out;
}

using Levels = std::vector<std::vector<u32>>;

// Expected state: copy a rectangle of a source level, or rebuild a
// rectangle of a level from the expected level above.
void ExpectCopy(Levels& e, u32 level, u32 dstW, ImgRect r, const u32* src, u32 srcW, u32 sx,
                u32 sy) {
    // The rectangle is in destination pixels of this level, with right and bottom exclusive. Its
    // corner maps to (sx, sy) in the source level, which may have another width.
    for (u32 y = r.top; y < r.bottom; ++y) {
        for (u32 x = r.left; x < r.right; ++x)
            e[level][y * dstW + x] = src[(sy + y - r.top) * srcW + sx + x - r.left];
    }
}

// Needs level >= 1 and the level above already in its final expected state. Pixel (1, 2) averages
// columns 2..3 of rows 4..5. The width above is taken as exactly double, which holds for the even
// sizes used here.
void ExpectRebuilt(Levels& e, u32 level, u32 dstW, ImgRect r) {
    u32 aw = dstW * 2;
    const std::vector<u32>& a = e[level - 1];
    for (u32 y = r.top; y < r.bottom; ++y) {
        for (u32 x = r.left; x < r.right; ++x) {
            e[level][y * dstW + x] = Average(a[2 * y * aw + 2 * x], a[2 * y * aw + 2 * x + 1],
                                             a[(2 * y + 1) * aw + 2 * x],
                                             a[(2 * y + 1) * aw + 2 * x + 1]);
        }
    }
}

void ExpectState(const Argb& img, const Levels& e) {
    for (u32 l = 0; l < img.levels; ++l) {
        // A mismatch ends this function at once, so a failure reports the first wrong pixel, as
        // column and row.
        for (u32 i = 0; i < img.W(l) * img.H(l); ++i)
            ASSERT_EQ(img.Px(l)[i], e[l][i]) << "level " << l << " pixel " << i % img.W(l) << ","
                                              << i / img.W(l);
    }
}

// Blits between two ARGB images without palettes and returns the path the blit reports.
u32 Rect(Argb& dst, u32 x, u32 y, const Argb& src, ImgRect r, u32 levels, u32 flags = 0) {
    u32 result = 0;
    ImgBltRect(dst.block, nullptr, IMG_FMT_ARGB8888, x, y, dst.size, nullptr, src.block, nullptr,
               IMG_FMT_ARGB8888, r, src.size, nullptr, levels, flags, &result);
    return result;
}

class ImgBltRectTest : public ::testing::Test {
protected:
    void SetUp() override { ImgConvRegisterAll(); }
};

TEST_F(ImgBltRectTest, StartOffTheSourceGridRebuildsTheLowerLevels) {
    Argb dst(16, 16, 4, 1), src(16, 16, 4, 2);
    Levels e = dst.Snapshot();
    EXPECT_EQ(Rect(dst, 2, 2, src, {0, 0, 4, 4}, 4), IMG_BLT_DIRECT);
    ExpectCopy(e, 0, 16, {2, 2, 6, 6}, src.Px(0), 16, 0, 0);
    ExpectCopy(e, 1, 8, {1, 1, 3, 3}, src.Px(1), 8, 0, 0);
    // The target 2..6 becomes 1..3 at level 1, which is on whole pixels and can be copied. At
    // level 2 it is 0.5..1.5, so pixels 0 and 1 are both touched and rebuilt; at level 3 it lies
    // inside pixel 0.
    ExpectRebuilt(e, 2, 4, {0, 0, 2, 2});
    ExpectRebuilt(e, 3, 2, {0, 0, 1, 1});
    ExpectState(dst, e);
}

TEST_F(ImgBltRectTest, HalfPixelStartsCopyTheCoreAndRebuildTheRing) {
    Argb dst(16, 16, 3, 3), src(16, 16, 3, 4);
    Levels e = dst.Snapshot();
    Rect(dst, 1, 1, src, {1, 1, 5, 5}, 3);
    ExpectCopy(e, 0, 16, {1, 1, 5, 5}, src.Px(0), 16, 1, 1);
    // At level 1 the rectangle is 0.5..2.5. Pixel 1 alone is fully covered and copied, while the
    // ring around it in 0..3 mixes old and new pixels and must come from level 0.
    ExpectCopy(e, 1, 8, {1, 1, 2, 2}, src.Px(1), 8, 1, 1);
    // Top, bottom, left and right strips; they leave out the centre, which a rebuild would replace
    // by an average.
    for (ImgRect strip : {ImgRect{0, 0, 3, 1}, ImgRect{0, 2, 3, 3}, ImgRect{0, 1, 1, 2},
                          ImgRect{2, 1, 3, 2}})
        ExpectRebuilt(e, 1, 8, strip);
    // 0.25..1.25 covers no pixel fully, so nothing is copied at this level.
    ExpectRebuilt(e, 2, 4, {0, 0, 2, 2});
    ExpectState(dst, e);
}

TEST_F(ImgBltRectTest, ClipsToTheRoomInTheDestinationAndToTheSource) {
    Argb dst(8, 8, 1, 5), src(8, 8, 1, 6);
    Levels e = dst.Snapshot();
    Rect(dst, 6, 0, src, {0, 0, 8, 2}, 1);
    // Eight columns are asked for at x = 6 of an 8-pixel image, so two are left.
    ExpectCopy(e, 0, 8, {6, 0, 8, 2}, src.Px(0), 8, 0, 0);
    ExpectState(dst, e);
    // A source rectangle reaching past the source image stops at its edge.
    Rect(dst, 0, 4, src, {6, 6, 12, 12}, 1);
    // The snapshot still holds the first blit, so this also checks that the second one leaves it
    // alone. 6..12 is cut to 6..8, a 2 x 2 copy.
    ExpectCopy(e, 0, 8, {0, 4, 2, 6}, src.Px(0), 8, 6, 6);
    ExpectState(dst, e);
}

TEST_F(ImgBltRectTest, BlockSourceIntoPixelsKeepsTheSamePixelsAtLowerLevels) {
    // DXT1 in four-colour mode (opaque) at (4, 4) of an ARGB image.
    ImgSize size{16, 16};
    ImgLevelTable* dxt = ImgMemCreate(IMG_FMT_DXT1, size, 3, nullptr);
    std::mt19937 rng(8);
    Argb decoded(16, 16, 3, 9);
    for (u32 l = 0; l < 3; ++l) {
        u32 blocks = ((16 >> l) / 4) * ((16 >> l) / 4);
        for (u32 b = 0; b < blocks; ++b) {
            // The top bit is set in c0 and clear in c1, so c0 > c1 always holds. That selects the
            // mode without a transparent index, as the averaging model needs opaque pixels.
            u16 c0 = u16(rng() | 0x8000), c1 = u16(rng() & 0x7FFF);
            u32 idx = rng();
            std::memcpy(dxt[l] + b * 8, &c0, 2);
            std::memcpy(dxt[l] + b * 8 + 2, &c1, 2);
            std::memcpy(dxt[l] + b * 8 + 4, &idx, 4);
        }
        u32 lw = 16 >> l;
        ImgSize ls{lw, lw};
        // Decodes each level into a plain image that serves as the expected source. The source
        // pitch is per row of blocks: 16 pixels are 4 blocks of 8 bytes, 32 in total.
        ImgConverterFind(IMG_FMT_ARGB8888, IMG_FMT_DXT1, 0)
            ->Convert(decoded.block[l], nullptr, nullptr, i32(lw * 4), dxt[l], nullptr,
                      i32(lw / 4 * 8), &ls);
    }
    Argb dst(16, 16, 3, 10);
    Levels e = dst.Snapshot();
    u32 result = 0;
    ImgBltRect(dst.block, nullptr, IMG_FMT_ARGB8888, 4, 4, dst.size, nullptr, dxt, nullptr,
               IMG_FMT_DXT1, {4, 4, 12, 12}, size, nullptr, 3, 0, &result);
    EXPECT_EQ(result, IMG_BLT_DIRECT);
    ExpectCopy(e, 0, 16, {4, 4, 12, 12}, decoded.Px(0), 16, 4, 4);
    // Level 1: the source's first whole block starts at pixel 4, so pixels
    // 4..5 are copied and the ring from 2 is rebuilt.
    ExpectCopy(e, 1, 8, {4, 4, 6, 6}, decoded.Px(1), 8, 4, 4);
    // Two strips are enough: the copied part ends at 6, as the rectangle does, so there is no ring
    // on the right or below.
    for (ImgRect strip : {ImgRect{2, 2, 6, 4}, ImgRect{2, 4, 4, 6}})
        ExpectRebuilt(e, 1, 8, strip);
    // Level 2: the source is one block that starts before the rectangle, so
    // nothing whole is left to copy and the rectangle is rebuilt.
    ExpectRebuilt(e, 2, 4, {1, 1, 3, 3});
    ExpectState(dst, e);
    MemFree(dxt);
}

TEST_F(ImgBltRectTest, PalettedImagesCopyOnlyWhileNothingIsRebuilt) {
    u32 pal[256];
    for (u32 i = 0; i < 256; ++i)
        pal[i] = 0xFF000000u | i * 0x010101u;
    u32* dp = nullptr;
    u32* sp = nullptr;
    ImgSize size{8, 8};
    ImgLevelTable* d = ImgMemCreate(IMG_FMT_P8, size, 4, &dp);
    ImgLevelTable* s = ImgMemCreate(IMG_FMT_P8, size, 4, &sp);
    std::memcpy(dp, pal, sizeof(pal));
    std::memcpy(sp, pal, sizeof(pal));
    for (u32 l = 0; l < 4; ++l) {
        // Levels hold 64, 16, 4 and 1 pixels, one byte each.
        for (u32 i = 0; i < (64u >> (2 * l)); ++i) {
            // The source pattern differs by level and the destination starts at zero, so a skipped
            // or swapped level is noticed.
            s[l][i] = u8(i * 7 + l);
            d[l][i] = 0;
        }
    }
    u32 result = 0;
    // One palette shared by both images: indices are copied.
    ImgBltRect(d, dp, IMG_FMT_P8, 0, 0, size, nullptr, s, dp, IMG_FMT_P8, {0, 0, 8, 8}, size,
               nullptr, 4, 0, &result);
    EXPECT_EQ(result, IMG_BLT_DIRECT);
    for (u32 l = 0; l < 4; ++l)
        EXPECT_EQ(std::memcmp(d[l], s[l], 64u >> (2 * l)), 0) << l;
    // Starting at 2, the third level would begin at half a pixel and need a rebuild, but averaging
    // palette indices does not give an average colour. The call must die instead. Death tests run
    // in a child process, so d and s stay usable here.
    EXPECT_DEATH(ImgBltRect(d, dp, IMG_FMT_P8, 2, 2, size, nullptr, s, dp, IMG_FMT_P8,
                            {0, 0, 4, 4}, size, nullptr, 3, 0, nullptr),
                 "ImgMip");
    MemFree(d);
    MemFree(s);
}

TEST_F(ImgBltRectTest, MisuseIsFatal) {
    ImgSize size{8, 8};
    ImgLevelTable* rgb = ImgMemCreate(IMG_FMT_RGB565, size, 1, nullptr);
    ImgLevelTable* a8 = ImgMemCreate(IMG_FMT_A8, size, 1, nullptr);
    Argb src(8, 8, 1, 11);
    // Keeps the source and sizes valid, so that a case fails for the argument it varies. f has to
    // name the format dst was created with.
    auto blit = [&](ImgLevelTable* dst, ImgPixelFormat f, u32 x, ImgRect r, u32 levels, u32 flags) {
        ImgBltRect(dst, nullptr, f, x, 0, size, nullptr, src.block, nullptr, IMG_FMT_ARGB8888, r,
                   size, nullptr, levels, flags, nullptr);
    };
    EXPECT_DEATH(blit(rgb, IMG_FMT_RGB565, 0, {0, 0, 4, 4}, 1, IMG_BLT_COLOR_ONLY), "ImgBlt");
    EXPECT_DEATH(blit(a8, IMG_FMT_A8, 0, {0, 0, 4, 4}, 1, IMG_BLT_ALPHA_ONLY), "ImgBlt");
    // 6 is beyond the flag values 0 to 5 that the converter list uses.
    EXPECT_DEATH(blit(a8, IMG_FMT_A8, 0, {0, 0, 4, 4}, 1, 6), "ImgBlt");
    EXPECT_DEATH(blit(a8, IMG_FMT_A8, 8, {0, 0, 4, 4}, 1, 0), "ImgBlt");  // nothing left
    EXPECT_DEATH(blit(a8, IMG_FMT_A8, 0, {0, 0, 4, 4}, 0, 0), "ImgBlt");
    // Left is 4 and right is 2, an inverted rectangle.
    EXPECT_DEATH(blit(a8, IMG_FMT_A8, 0, {4, 0, 2, 4}, 1, 0), "ImgBlt");
    MemFree(rgb);
    MemFree(a8);
}

TEST(ImgBltLevels, ConvertsEveryLevelOfALongChain) {
    // This test has no fixture, so it must register the converters itself before any blit.
    ImgConvRegisterAll();
    // 4096 x 1: thirteen levels, the lower ones 1 pixel high.
    ImgSize size{4096, 1};
    ASSERT_EQ(ImgCalcLevelCount(size), 13u);
    Argb src(4096, 1, 13, 12);
    ImgLevelTable* dst = ImgMemCreate(IMG_FMT_RGB565, size, 0, nullptr);
    u32 result = 0;
    ImgBltLevels(dst, nullptr, IMG_FMT_RGB565, nullptr, src.block, nullptr, IMG_FMT_ARGB8888,
                 nullptr, size, 13, 0, &result);
    EXPECT_EQ(result, IMG_BLT_DIRECT);
    for (u32 l = 0; l < 13; ++l) {
        // The last pixel of a level is the one a wrong width would miss. At level 0 it is pixel
        // 4095, byte 8190 of the output; at level 12 it is pixel 0.
        u32 c = src.Px(l)[src.W(l) - 1];
        u16 got;
        std::memcpy(&got, dst[l] + (src.W(l) - 1) * 2, 2);
        EXPECT_EQ(got, ImgFmtPackRgb565(c)) << l;
    }
    // Through ARGB 8888 into RGB 555 reports the slow path.
    ImgLevelTable* d555 = ImgMemCreate(IMG_FMT_RGB555, size, 0, nullptr);
    // The RGB 565 result of the first conversion is the source here. No direct converter joins the
    // two formats, so the blit needs two steps.
    ImgBltLevels(d555, nullptr, IMG_FMT_RGB555, nullptr, dst, nullptr, IMG_FMT_RGB565, nullptr,
                 size, 13, 0, &result);
    EXPECT_EQ(result, IMG_BLT_THROUGH_ARGB);
    EXPECT_DEATH(ImgBltLevels(d555, nullptr, IMG_FMT_RGB555, nullptr, dst, nullptr,
                              IMG_FMT_RGB565, nullptr, size, IMG_BLT_MAX_LEVELS + 1, 0, nullptr),
                 "ImgBlt");
    u32 pal[256] = {};
    // The paletted destination gets no palette, while one is passed for the RGB 565 source.
    EXPECT_DEATH(ImgBltLevels(d555, nullptr, IMG_FMT_P8, nullptr, dst, pal, IMG_FMT_RGB565,
                              nullptr, size, 1, 0, nullptr),
                 "palette");
    MemFree(dst);
    MemFree(d555);
}

}  // namespace
