/*
 * Encodes noise images as PCX and multi-page DCX, loads them back and compares pixels and header
 * bytes. Hand-made files then probe run coding, page sizes and page offsets, and external tools
 * exchange files with the code in both directions. Each test relies on the fixture having
 * registered the converters first.
 */
#include <gtest/gtest.h>

#include "Engine/Image/ImgPcx.h"
#include "tests/Engine/Image/ImgFileTestUtil.h"

namespace {

class ImgPcxTest : public ::testing::Test {
protected:
    // Runs before each test, so the registration is repeated within one process.
    void SetUp() override { ImgConvRegisterAll(); }
};

TEST_F(ImgPcxTest, RoundTripsAndLayout) {
    for (ImgPixelFormat f : {IMG_FMT_RGB888, IMG_FMT_L8, IMG_FMT_P8}) {
        SCOPED_TRACE(f);
        ImgHolder src = ImgNoise(f, {16, 8}, 30 + f);
        std::string file = ImgEncode(u"a.PCX", src);
        ASSERT_FALSE(file.empty());
        ImgHolder back = ImgLoadBytes(file, true);
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(back.fmt, f);
        EXPECT_EQ(back.Bytes(), src.Bytes());
        // Files with 8 bits per pixel end in a marker byte 12 and 256 * 3 = 768 palette bytes. The
        // 48 header bytes at 16 must equal the last sixteen palette entries.
        if (f != IMG_FMT_RGB888) {
            EXPECT_EQ(file[file.size() - 769], 12);
            EXPECT_EQ(file.substr(16, 48), file.substr(file.size() - 48));
        }
    }
    EXPECT_TRUE(ImgEncode(u"a.pcx", ImgNoise(IMG_FMT_ARGB8888, {4, 4}, 1)).empty());
}

TEST_F(ImgPcxTest, RunCoding) {
    ImgHolder src = ImgNoise(IMG_FMT_L8, {128, 1}, 1);
    MemFill(src.px[0], 9, 100);
    MemFill(src.px[0] + 100, 0xC5, 1);
    for (u32 i = 101; i < 128; ++i)
        src.px[0][i] = u8(i);
    std::string file = ImgEncode(u"a.pcx", src);
    // A run holds at most 63, so 100 nines become 0xC0 + 63 and 0xC0 + 37. The single 0xC5 has
    // both top bits set and would read as a run count, so it needs a run of one.
    EXPECT_EQ(file.substr(128, 6), std::string("\xFF\x09\xE5\x09\xC1\xC5", 6));
    EXPECT_EQ(ImgLoadBytes(file).Bytes(), src.Bytes());

    // 0xC0 is a run of nothing; runs stop at the plane line's end.
    std::string tiny = file.substr(0, 128);
    tiny[8] = 3;  // 4 wide
    tiny[66] = 4;
    tiny[68] = 2;
    // C0 07 adds nothing, 01 is a literal, and C9 02 asks for nine pixels but only three are left
    // in the line.
    tiny += std::string("\xC0\x07\x01\xC9\x02", 5);
    ImgHolder h = ImgLoadBytes(tiny);
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.Bytes(), "\x01\x02\x02\x02");
}

TEST_F(ImgPcxTest, DcxPages) {
    ImgHolder src = ImgNoise(IMG_FMT_P8, {8, 8}, 2, 0);
    std::string file = ImgEncode(u"a.dcx", src);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(ImgRd32(file, 0), IMG_DCX_MAGIC);
    EXPECT_EQ(ImgRd32(file, 4), 24u);
    // Four offsets from byte 4 on end at byte 20, where a zero closes the list; the first page
    // follows at 24.
    EXPECT_EQ(ImgRd32(file, 20), 0u);
    ImgHolder back = ImgLoadBytes(file, true);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.levels, 4u);
    for (u32 l = 0; l < 4; ++l) {
        u32 page = ImgRd32(file, 4 + 4 * l);
        // The header stores the last column, not the width: 7, 3, 1, 0.
        EXPECT_EQ(u8(file[page + 8]), (8u >> l) - 1);
        EXPECT_EQ(back.Bytes(l), src.Bytes(l));
    }

    // Pages that do not halve are refused.
    ImgHolder a = ImgNoise(IMG_FMT_L8, {64, 64}, 3, 1), b = ImgNoise(IMG_FMT_L8, {32, 32}, 3, 1),
              c = ImgNoise(IMG_FMT_L8, {16, 8}, 3, 1), one = ImgNoise(IMG_FMT_L8, {1, 1}, 3, 1);
    // Joins pages behind a magic, one little-endian offset per page and a closing zero. With two
    // pages the head is 16 bytes, so the first offset is 16.
    auto dcx = [](std::vector<std::string> pages) {
        std::string head(4 + 4 * pages.size() + 4, '\0');
        std::string body;
        for (size_t i = 0; i < pages.size(); ++i) {
            u32 off = u32(head.size() + body.size());
            for (u32 k = 0; k < 4; ++k)
                head[4 + 4 * i + k] = char(off >> (8 * k));
            body += pages[i];
        }
        head[0] = char(0xB1);
        head[1] = char(0x68);
        head[2] = char(0xDE);
        head[3] = char(0x3A);
        return head + body;
    };
    std::string pa = ImgEncode(u"a.pcx", a), pb = ImgEncode(u"a.pcx", b), pc = ImgEncode(u"a.pcx", c);
    EXPECT_TRUE(ImgLoadBytes(dcx({pa, pb})).ok);
    EXPECT_FALSE(ImgLoadBytes(dcx({pa, pb, pc})).ok);
    // A long run of 1x1 pages yields no more levels than a 1x1 chain has.
    std::string p1 = ImgEncode(u"a.pcx", one);
    ImgHolder ones = ImgLoadBytes(dcx({p1, p1, p1, p1, p1}));
    ASSERT_TRUE(ones.ok);
    EXPECT_EQ(ones.levels, 1u);
    // Offsets are not read past the data.
    std::string cut = dcx({pa}).substr(0, 12);
    // Overwrites the closing zero, so the offset list runs on to the end of the 12 bytes.
    cut[8] = 1;
    EXPECT_FALSE(ImgLoadBytes(cut).ok);
    // A page offset past the end of the data.
    std::string past = dcx({pa}).substr(0, 12);
    past[4] = 24;
    EXPECT_FALSE(ImgLoadBytes(past).ok);
}

// Needs pcxtoppm, ppmtopcx and convert on the machine; a command that does not succeed fails the
// test instead of skipping it.
TEST_F(ImgPcxTest, InteropWithNetpbmAndMagick) {
    ImgScratch dir;
    ImgHolder src = ImgNoise(IMG_FMT_RGB888, {16, 8}, 4);
    ImgWriteFile(dir / "a.pcx", ImgEncode(u"a.pcx", src));
    ASSERT_TRUE(ImgRun("pcxtoppm " + (dir / "a.pcx") + " > " + (dir / "a.ppm")));
    ASSERT_TRUE(ImgRun("convert " + (dir / "a.pcx") + " -depth 8 rgba:" + (dir / "m.rgba")));
    std::vector<u32> want = ImgToArgb(src);
    EXPECT_EQ(ImgRgbaToArgb(ImgReadFile(dir / "m.rgba")), want);
    // Their files back here: netpbm's from that PPM, ImageMagick's from the raw pixels.
    ASSERT_TRUE(ImgRun("ppmtopcx -24bit " + (dir / "a.ppm") + " > " + (dir / "b.pcx")));
    ImgHolder h = ImgLoadBytes(ImgReadFile(dir / "b.pcx"));
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(ImgToArgb(h), want);
    // The 128 pixels have at most 128 colours, so a 256-entry palette can hold them exactly.
    ASSERT_TRUE(ImgRun("convert " + (dir / "a.ppm") + " -type Palette " + (dir / "c.pcx")));
    h = ImgLoadBytes(ImgReadFile(dir / "c.pcx"));
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(ImgToArgb(h), want);
}

}  // namespace
