/*
 * Drives the image calls for encoding, saving, loading, scaling, mip building and rectangle copies
 * on small generated images. Tests start from ImgNoise, whose seeded bytes make a misplaced pixel
 * show, push the block through a call and compare bytes or ARGB words with a result worked out
 * separately. ImgSolid takes over where a format is lossy, since one exactly storable colour must
 * come through unchanged. The fixture registers the converters before each test body, and
 * ImgHolder frees its block at scope end.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Base/os/File.h"
#include "Engine/Image/ImgFile.h"
#include "Engine/Image/ImgScale.h"
#include "Platform/PlatThread.h"
#include "tests/Base/os/OsTestInit.h"
#include "tests/Engine/Image/ImgFileTestUtil.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace imgfiletest {

namespace {

class ImgFileTest : public ::testing::Test {
protected:
    // Runs before each TEST_F, so ImgConvRegisterAll is called repeatedly within one process and
    // has to tolerate that.
    void SetUp() override { ImgConvRegisterAll(); }
};

// Widens byte by byte, one char16_t for each char, so it suits ASCII paths only.
std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// The extension is matched without regard to case and taken from the last path part: in
// "dir.x/a.RLE" the folder's dot is passed over, and "a.bmp/x" has no extension. Only the last dot
// counts, so "a.bmp.x" is refused.
TEST_F(ImgFileTest, WriterFollowsTheExtension) {
    ImgHolder rgb = ImgNoise(IMG_FMT_RGB888, {8, 8}, 1);
    struct Case {
        const char16_t* name;
        const char* start;  // the file's first bytes; null when nothing is written
    } cases[] = {
        {u"a.bmp", "BM"}, {u"dir.x/a.RLE", "BM"}, {u"a.TGA", "\0\0\x02"}, {u"a.dds", "DDS "},
        {u"a.jpeg", nullptr}, {u"a", nullptr}, {u"a.bmp.x", nullptr}, {u"a.png", nullptr},
        {u"a.bmp/x", nullptr},
    };
    for (const Case& c : cases) {
        std::string file = ImgEncode(c.name, rgb);
        if (!c.start) {
            EXPECT_TRUE(file.empty());
            continue;
        }
        // The TGA start opens with a zero byte, where strlen would give 0 and the comparison would
        // pass on nothing; its length of 3 is therefore given by hand.
        size_t n = c.start[0] ? std::strlen(c.start) : 3;
        EXPECT_EQ(file.substr(0, n), std::string(c.start, n));
    }
    ImgHolder p8 = ImgNoise(IMG_FMT_P8, {8, 8}, 1);
    // One index over all 8 * 8 = 64 pixels gives the run-length writer long runs to pack.
    MemFill(p8.px[0], 3, 64);
    // Offset 30 is the compression field of a BMP (14 bytes of file header plus 16 into the info
    // header), and 1 means 8-bit run-length coding.
    EXPECT_EQ(ImgRd32(ImgEncode(u"x.RLE", p8), 30), 1u);
    EXPECT_TRUE(ImgEncode(u"x.dds", p8).empty());
}

TEST_F(ImgFileTest, LoadClearsOutputsAndRefusesWhatItCannotHold) {
    ImgHolder h;
    // Stale values go in first, so the checks after the call prove that a failed load resets them.
    h.fmt = IMG_FMT_DXT1;
    h.levels = 9;
    EXPECT_FALSE(GrImageLoad(4, "junk", &h.px, &h.pal, &h.fmt, &h.size, &h.levels));
    EXPECT_EQ(h.fmt, IMG_FMT_COUNT);
    EXPECT_EQ(h.levels, 0u);
    // Zero bytes and a null pointer are an ordinary refusal, also when the palette, size and level
    // outputs are left out.
    EXPECT_FALSE(GrImageLoad(0, nullptr, &h.px, nullptr, &h.fmt, nullptr, nullptr));
    // A well-formed file whose size is not a power of two cannot become a block.
    ImgHolder odd = ImgNoise(IMG_FMT_RGB888, {4, 4}, 1);
    // Only the description shrinks, not the block: 3x4 pixels need fewer bytes than the 4x4
    // allocation, so the encoder stays inside it.
    odd.size = {3, 4};
    std::string file = ImgEncode(u"x.tga", odd);
    ASSERT_FALSE(file.empty());
    EXPECT_FALSE(ImgLoadBytes(file).ok);
}

TEST_F(ImgFileTest, FormatOnlyAndPaletteExpansion) {
    ImgHolder p8 = ImgNoise(IMG_FMT_P8, {4, 4}, 2);
    std::string opaque = ImgEncode(u"x.tga", p8);
    // The entry changed is the one the first pixel uses, so the translucent colour really occurs
    // in the image. ImgNoise makes palettes opaque, which is why the file encoded before this line
    // has no alpha to keep.
    p8.pal[p8.px[0][0]] = 0x7F123456;
    std::string alpha = ImgEncode(u"x.tga", p8);
    ImgPixelFormat fmt;
    ImgSize size;
    // A null block pointer asks for the description only. With no palette output either, the
    // format reported is the expanded one: RGB888 when the palette is opaque, ARGB8888 once an
    // entry has alpha.
    ASSERT_TRUE(GrImageLoad(u32(opaque.size()), opaque.data(), nullptr, nullptr, &fmt, &size, nullptr));
    EXPECT_EQ(fmt, IMG_FMT_RGB888);
    ASSERT_TRUE(GrImageLoad(u32(alpha.size()), alpha.data(), nullptr, nullptr, &fmt, &size, nullptr));
    EXPECT_EQ(fmt, IMG_FMT_ARGB8888);
    ImgHolder wide = ImgLoadBytes(alpha);
    EXPECT_EQ(wide.fmt, IMG_FMT_ARGB8888);
    EXPECT_EQ(ImgToArgb(wide), ImgToArgb(p8));
}

TEST_F(ImgFileTest, SavesAndLoadsFiles) {
    OsTestInit();
    FileSetLayer(nullptr);
    ImgScratch dir;
    ImgHolder src = ImgNoise(IMG_FMT_ARGB8888, {8, 4}, 3);
    std::u16string path = Wide(dir / "pic.tga");
    ASSERT_TRUE(GrImageSaveFile(path.c_str(), src.px, nullptr, src.fmt, src.size, 1));
    // Disk writes complete in the background.
    std::string want = ImgEncode(u"x.tga", src);
    // Waits up to 3000 * 10 ms, about 30 seconds. Contents are compared, not mere existence,
    // because a half-written file already exists; while the file is missing, ImgReadFile gives an
    // empty string and the loop goes on.
    for (int i = 0; i < 3000 && ImgReadFile(dir / "pic.tga") != want; ++i)
        PlatSleepMs(10);
    ASSERT_EQ(ImgReadFile(dir / "pic.tga"), want);
    // The writer may still hold the file a moment after its last byte.
    ImgHolder back;
    bool loaded = false;
    for (int i = 0; i < 3000 && !loaded; ++i) {
        loaded = GrImageLoadFile(path.c_str(), &back.px, nullptr, &back.fmt, &back.size, &back.levels);
        if (!loaded)
            PlatSleepMs(10);
    }
    ASSERT_TRUE(loaded);
    EXPECT_EQ(back.Bytes(), src.Bytes());
    std::u16string none = Wide(dir / "none.tga");
    ImgHolder missing;
    missing.fmt = IMG_FMT_DXT1;
    EXPECT_FALSE(GrImageLoadFile(none.c_str(), &missing.px, nullptr, &missing.fmt, nullptr, nullptr));
    EXPECT_EQ(missing.fmt, IMG_FMT_COUNT);
    EXPECT_FALSE(GrImageSaveFile(Wide(dir / "pic.jpeg").c_str(), src.px, nullptr, src.fmt,
                                 src.size, 1));
    EXPECT_FALSE(std::filesystem::exists(dir / "pic.jpeg"));
    // The missing folder has to show in the return value of the call itself, although the data of
    // a good save is written later.
    EXPECT_FALSE(GrImageSaveFile(Wide(dir / "no/such/dir.tga").c_str(), src.px, nullptr, src.fmt,
                                 src.size, 1));
}

// A block of one colour in the format, every level.
ImgHolder ImgSolid(ImgPixelFormat format, ImgSize size, u32 argb, u32 maxLevels = 0) {
    // The noise only serves to get an allocated block of the right shape; the loop below
    // overwrites it in every level. A maxLevels of 0 asks for the whole chain.
    ImgHolder argbImg = ImgNoise(IMG_FMT_ARGB8888, size, 0, maxLevels);
    for (u32 l = 0; l < argbImg.levels; ++l)
        for (u32 i = 0; i < argbImg.LevelBytes(l) / 4; ++i)
            reinterpret_cast<u32*>(argbImg.px[l])[i] = argb;
    ImgHolder h = ImgNoise(format, size, 1, maxLevels);
    // With all 256 entries set to the colour, it does not matter which index the conversion picks.
    if (h.pal)
        for (u32 i = 0; i < 256; ++i)
            h.pal[i] = argb;
    GrImageBlt(h.px, h.pal, format, argbImg.px, nullptr, IMG_FMT_ARGB8888, size, h.levels, 0);
    return h;
}

// Copies a level out as 32-bit words. The byte count is divided by 4, so it is meant for 32-bit
// formats such as ARGB8888.
std::vector<u32> Words(const ImgHolder& h, u32 level) {
    std::vector<u32> w(h.LevelBytes(level) / 4);
    MemCopy(w.data(), h.px[level], u32(w.size() * 4));
    return w;
}

TEST_F(ImgFileTest, ScaleResamplesLevelZeroThroughArgb) {
    ImgHolder src = ImgNoise(IMG_FMT_ARGB8888, {16, 8}, 3);
    std::string before = src.Bytes();
    ImgHolder dst = ImgNoise(IMG_FMT_ARGB8888, {4, 4}, 4);
    GrImageScale(dst.px, nullptr, dst.fmt, dst.size, src.px, nullptr, src.fmt, src.size, 0.5f);
    std::vector<u32> want(16);
    // For ARGB8888 on both sides no conversion can blur the result, so it must equal a direct
    // ImgScale call with the same filter argument, word for word.
    ImgScale(want.data(), {4, 4}, reinterpret_cast<const u32*>(src.px[0]), src.size, 0.5f);
    EXPECT_EQ(Words(dst, 0), want);
    EXPECT_EQ(src.Bytes(), before);

    // Other formats on either side, paletted and block ones included.
    const u32 red = 0xFFFF0000u;
    const ImgPixelFormat formats[] = {IMG_FMT_RGB565, IMG_FMT_P8, IMG_FMT_DXT1, IMG_FMT_ARGB4444};
    for (ImgPixelFormat from : formats)
        for (ImgPixelFormat to : formats) {
            // Red has channels of 0 and 255 only, which 5:6:5 and 4:4:4:4 hold exactly, so
            // equality can be asked for. The target starts blue, so a pixel that was not written
            // shows up.
            ImgHolder a = ImgSolid(from, {16, 16}, red, 1);
            ImgHolder b = ImgSolid(to, {8, 4}, 0xFF0000FFu, 1);
            // ImgSolid left the target palette all blue; one red entry gives the scaled pixels an
            // exact match to find.
            if (b.pal)
                b.pal[7] = red;
            GrImageScale(b.px, b.pal, to, b.size, a.px, a.pal, from, a.size, 1.0f);
            for (u32 px : ImgToArgb(b))
                ASSERT_EQ(px, red) << from << " -> " << to;
        }
}

TEST_F(ImgFileTest, ScaleMipsRebuildsOnlyTheAskedLevels) {
    ImgHolder img = ImgNoise(IMG_FMT_ARGB8888, {16, 16}, 5, 0);
    std::vector<std::string> before;
    for (u32 l = 0; l < img.levels; ++l)
        before.push_back(img.Bytes(l));
    // The range is first level to one past the last, so 2 to 2 and 3 to 2 are both empty and must
    // change nothing.
    GrImageScaleMips(img.px, nullptr, img.fmt, img.size, 2, 2, 1.0f);
    GrImageScaleMips(img.px, nullptr, img.fmt, img.size, 3, 2, 1.0f);
    for (u32 l = 0; l < img.levels; ++l)
        EXPECT_EQ(img.Bytes(l), before[l]) << l;

    // Rebuilds levels 2 and 3 of the five; level 4 is past the end and keeps its noise, although
    // the level above it has changed.
    GrImageScaleMips(img.px, nullptr, img.fmt, img.size, 2, 4, 1.0f);
    for (u32 l : {0u, 1u, 4u})
        EXPECT_EQ(img.Bytes(l), before[l]) << l;
    std::vector<u32> want2(16), want3(4);
    ImgScale(want2.data(), {4, 4}, reinterpret_cast<const u32*>(img.px[1]), {8, 8}, 1.0f);
    // Level 3 comes from the freshly built level 2, not from the noise that was there before,
    // hence want2 as the source.
    ImgScale(want3.data(), {2, 2}, want2.data(), {4, 4}, 1.0f);
    EXPECT_EQ(Words(img, 2), want2);
    EXPECT_EQ(Words(img, 3), want3);

    // End 0 and an end past the chain both run to the last level.
    for (u32 end : {0u, 99u}) {
        ImgHolder a = ImgNoise(IMG_FMT_ARGB8888, {8, 2}, 6, 0);
        GrImageScaleMips(a.px, nullptr, a.fmt, a.size, 1, end, 1.0f);
        std::vector<u32> last(1);
        // The chain of 8x2 is 8x2, 4x1, 2x1, 1x1, so level 2 is the 2x1 source of the last pixel.
        // It is read after the call because the call rebuilt it too.
        ImgScale(last.data(), {1, 1}, reinterpret_cast<const u32*>(a.px[2]), {2, 1}, 1.0f);
        EXPECT_EQ(Words(a, 3), last) << end;
    }

    // Another format: level 0 kept, the rebuilt levels follow it.
    ImgHolder rgb = ImgSolid(IMG_FMT_RGB565, {8, 8}, 0xFF00FF00u);
    ImgHolder noise = ImgNoise(IMG_FMT_RGB565, {8, 8}, 7, 0);
    // Noise replaces the green in the lower levels; otherwise a call that did nothing would pass
    // the comparison below.
    for (u32 l = 1; l < rgb.levels; ++l)
        MemCopy(rgb.px[l], noise.px[l], rgb.LevelBytes(l));
    std::string top = rgb.Bytes(0);
    GrImageScaleMips(rgb.px, nullptr, rgb.fmt, rgb.size, 1, 0, 1.0f);
    EXPECT_EQ(rgb.Bytes(0), top);
    for (u32 l = 1; l < rgb.levels; ++l)
        EXPECT_EQ(rgb.Bytes(l), ImgSolid(IMG_FMT_RGB565, {8, 8}, 0xFF00FF00u).Bytes(l)) << l;
}

TEST_F(ImgFileTest, BltExConvertsARectangleAndChecksAlignment) {
    ImgHolder src = ImgNoise(IMG_FMT_DXT1, {8, 8}, 8);
    ImgHolder dst = ImgNoise(IMG_FMT_ARGB8888, {16, 16}, 9);
    // Both images are decoded before the copy, as the target's old pixels are needed to check
    // everything outside the rectangle.
    std::vector<u32> before = ImgToArgb(dst), from = ImgToArgb(src);
    GrImageBltEx(dst.px, nullptr, dst.fmt, 8, 4, dst.size, src.px, nullptr, src.fmt,
                 ImgRect{4, 0, 8, 8}, src.size, 1, 0);
    std::vector<u32> after = ImgToArgb(dst);
    for (u32 row = 0; row < 16; ++row)
        for (u32 col = 0; col < 16; ++col) {
            bool inside = col >= 8 && col < 12 && row >= 4 && row < 12;
            // The source rectangle runs from (4, 0) to (8, 8), right and bottom excluded, and
            // lands at (8, 4). Target pixel (9, 5) thus comes from source pixel (5, 1), word 1 * 8
            // + 5 = 13.
            u32 want = inside ? from[(row - 4) * 8 + col - 4] : before[row * 16 + col];
            ASSERT_EQ(after[row * 16 + col], want) << col << "," << row;
        }

    ImgHolder pal = ImgNoise(IMG_FMT_P8, {8, 8}, 10);
    ImgHolder dxt = ImgNoise(IMG_FMT_DXT5, {16, 16}, 11);
    ImgHolder odd = ImgNoise(IMG_FMT_ARGB8888, {16, 16}, 12);
    // The rectangle starts at column 2, inside a 4x4 source block. Death tests run in a child
    // process, so the images stay usable for the checks that follow.
    EXPECT_DEATH(GrImageBltEx(dst.px, nullptr, dst.fmt, 0, 0, dst.size, src.px, nullptr, src.fmt,
                              ImgRect{2, 0, 6, 4}, src.size, 0, 0),
                 "");
    EXPECT_DEATH(GrImageBltEx(dxt.px, nullptr, dxt.fmt, 0, 0, dxt.size, src.px, nullptr, src.fmt,
                              ImgRect{2, 0, 6, 4}, src.size, 0, 0),
                 "");
    // Here the rectangle is aligned, but the target column 2 falls inside a DXT5 block.
    EXPECT_DEATH(GrImageBltEx(dxt.px, nullptr, dxt.fmt, 2, 0, dxt.size, src.px, nullptr, src.fmt,
                              ImgRect{0, 0, 4, 4}, src.size, 0, 0),
                 "");
    EXPECT_DEATH(GrImageBltEx(dst.px, nullptr, dst.fmt, 0, 0, dst.size, pal.px, nullptr, pal.fmt,
                              ImgRect{0, 0, 4, 4}, pal.size, 0, 0),
                 "");
    // The stated target width of 12 is a multiple of 4 but not a power of two, and that is refused
    // even between uncompressed formats.
    EXPECT_DEATH(GrImageBltEx(odd.px, nullptr, odd.fmt, 0, 0, ImgSize{12, 16}, dst.px, nullptr,
                              dst.fmt, ImgRect{0, 0, 4, 4}, dst.size, 0, 0),
                 "");
}

}  // namespace

}  // namespace imgfiletest
