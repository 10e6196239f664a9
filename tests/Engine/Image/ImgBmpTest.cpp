/*
 * Builds small BMP files byte by byte, or through the engine's writer, and checks what the reader
 * makes of them. `Bmp` assembles header, masks, palette and pixel bytes, and `ImgLoadBytes` turns
 * the string back into an image to compare. The second argument of `ImgLoadBytes` decides the
 * format: with true a paletted file stays P8, while without it the same file comes out as RGB888.
 * Expected bytes are written with the top row first, although a positive height stores the bottom
 * row first. The refusal tests start from a file that loads, so that a failure comes from the one
 * field that was changed.
 */
#include <gtest/gtest.h>

#include "Engine/Image/ImgBmp.h"
#include "tests/Engine/Image/ImgFileTestUtil.h"

namespace {

class ImgBmpTest : public ::testing::Test {
protected:
    void SetUp() override { ImgConvRegisterAll(); }
};

// Stores `v` low byte first, the order BMP fields use. The string is not grown, so `at + 3` must
// already lie inside it.
void Put32(std::string* s, size_t at, u32 v) {
    for (u32 i = 0; i < 4; ++i)
        (*s)[at + i] = char(v >> (8 * i));
}

// A 40-byte-header BMP around `pixels`; palette of `colours` grey entries.
std::string Bmp(i32 w, i32 h, u16 bits, u32 compression, const std::string& pixels,
                u32 colours = 0, const std::string& masks = {}) {
    // 54 is the 14-byte file header plus the 40-byte info header. The caller's `pixels` must
    // already hold the padding that brings each row to four bytes, since nothing is padded here.
    std::string s(54, '\0');
    s[0] = 'B';
    s[1] = 'M';
    Put32(&s, 14, 40);
    Put32(&s, 18, u32(w));
    Put32(&s, 22, u32(h));
    s[26] = 1;
    s[28] = char(bits);
    Put32(&s, 30, compression);
    Put32(&s, 46, colours);
    s += masks;
    for (u32 i = 0; i < colours; ++i)
        s += std::string{char(i), char(i), char(i), '\0'};
    // The pixel offset can be filled in only now: masks and palette come before the pixels, so the
    // current size is where they start. Two colours and no masks give 54 + 8 = 62.
    Put32(&s, 10, u32(s.size()));
    s += pixels;
    Put32(&s, 2, u32(s.size()));
    return s;
}

TEST_F(ImgBmpTest, RoundTripsEveryWrittenFormat) {
    for (ImgPixelFormat f : {IMG_FMT_XRGB8888, IMG_FMT_RGB565, IMG_FMT_RGB888, IMG_FMT_RGB555,
                             IMG_FMT_P8}) {
        // The `.RLE` name must give back the same pixels as `.bmp` for each format, in upper case
        // too.
        for (const char16_t* name : {u"a.bmp", u"a.RLE"}) {
            SCOPED_TRACE(f);
            // The seed depends on the format, so each gets its own noise, and a failing run can be
            // repeated.
            ImgHolder src = ImgNoise(f, {4, 8}, 3 + f);
            if (f == IMG_FMT_RGB555)  // bit 15 is not part of the format
                for (u32 i = 1; i < src.LevelBytes(0); i += 2)
                    src.px[0][i] &= 0x7F;
            if (f == IMG_FMT_XRGB8888)
                for (u32 i = 3; i < src.LevelBytes(0); i += 4)
                    src.px[0][i] = 0xFF;
            std::string file = ImgEncode(name, src);
            ASSERT_FALSE(file.empty());
            ImgHolder back = ImgLoadBytes(file, true);
            ASSERT_TRUE(back.ok);
            EXPECT_EQ(back.fmt, f);
            if (f == IMG_FMT_XRGB8888)  // the padding byte is not stored
                EXPECT_EQ(ImgToArgb(back), ImgToArgb(src));
            else
                EXPECT_EQ(back.Bytes(), src.Bytes());
        }
    }
    // A format with real alpha is refused: the writer returns an empty string instead of dropping
    // the channel.
    EXPECT_TRUE(ImgEncode(u"a.bmp", ImgNoise(IMG_FMT_ARGB8888, {4, 4}, 1)).empty());
}

TEST_F(ImgBmpTest, WriterLayouts) {
    ImgHolder p8 = ImgNoise(IMG_FMT_P8, {8, 8}, 1);
    MemFill(p8.px[0], 0x2A, 64);
    std::string file = ImgEncode(u"x.rle", p8);
    // 1078 is 54 header bytes plus 256 palette entries of four bytes. Each row of eight equal
    // pixels packs into four bytes: the run (8, 0x2A), then an end-of-line code, or end-of-bitmap
    // on the last row.
    ASSERT_EQ(file.size(), 1078u + 8 * 4);
    EXPECT_EQ(ImgRd32(file, 10), 1078u);
    EXPECT_EQ(ImgRd32(file, 30), 1u);
    for (u32 r = 0; r < 8; ++r)
        EXPECT_EQ(file.substr(1078 + r * 4, 4), (std::string{8, 0x2A, 0, char(r == 7 ? 1 : 0)}));
    // Noise does not shrink: the rle name then writes plain rows.
    file = ImgEncode(u"x.rle", ImgNoise(IMG_FMT_P8, {8, 8}, 2));
    EXPECT_EQ(ImgRd32(file, 30), 0u);
    // Plain rows start at 1080, which is 1078 rounded up to a multiple of four, whereas the RLE
    // data above starts at 1078 itself.
    EXPECT_EQ(ImgRd32(file, 10), 1080u);

    file = ImgEncode(u"x.bmp", ImgNoise(IMG_FMT_RGB565, {4, 4}, 1));
    EXPECT_EQ(ImgRd32(file, 30), 3u);
    // 54 header bytes and three 4-byte masks make 66, and rounding up to a multiple of four gives
    // 68. The masks sit at 54, 58 and 62 in the order red, green, blue.
    EXPECT_EQ(ImgRd32(file, 10), 68u);
    EXPECT_EQ(ImgRd32(file, 54), 0xF800u);
    EXPECT_EQ(ImgRd32(file, 58), 0x07E0u);
    EXPECT_EQ(ImgRd32(file, 62), 0x001Fu);
    EXPECT_EQ(ImgRd32(file, 2), file.size());
    EXPECT_EQ(ImgRd32(file, 34), file.size() - 68);
}

TEST_F(ImgBmpTest, ReadsThirtyTwoBitAsRgbAndTopDownRows) {
    // The fourth byte of each pixel is 0xEE, a value found nowhere in the expected output, so a
    // reader that let it through would be noticed.
    std::string px;
    for (u32 i = 0; i < 8; ++i)
        px += std::string{char(i * 4), char(i * 4 + 1), char(i * 4 + 2), char(0xEE)};
    ImgHolder h = ImgLoadBytes(Bmp(4, 2, 32, 0, px));
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.fmt, IMG_FMT_RGB888);
    std::string want;
    // Pixels 0 to 3 are the first stored row and thus the bottom one, so 4 to 7 are expected
    // first.
    for (u32 i : {4, 5, 6, 7, 0, 1, 2, 3})
        want += std::string{char(i * 4), char(i * 4 + 1), char(i * 4 + 2)};
    EXPECT_EQ(h.Bytes(), want);
    // A negative height stores rows from the top.
    h = ImgLoadBytes(Bmp(4, -2, 32, 0, px));
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.Bytes().substr(0, 3), std::string("\0\x01\x02", 3));
}

TEST_F(ImgBmpTest, Rle8Decoding) {
    // Pixels the code never reaches read as 0xFF, while those skipped by a move read as 0: in the
    // fifth case 09, a move of two to the right and then 08 give 09 00 00 08. Runs are cut at the
    // row's end, as in the third case, where five pixels go into a width of two. Codes holding a
    // zero byte need the explicit length, or the string would stop there.
    struct Case {
        i32 w, h;
        std::string code, want;  // want: rows from the top
    } cases[] = {
        {4, 1, std::string("\x02\x05\x00\x00", 4), "\x05\x05\xFF\xFF"},
        {4, 2, std::string("\x02\x07", 2), "\xFF\xFF\xFF\xFF\x07\x07\xFF\xFF"},  // ends early
        {2, 2, std::string("\x05\x01\x00\x00\x00\x01", 6), std::string("\xFF\xFF\x01\x01", 4)},
        {4, 1, std::string("\x00\x03\x0A\x0B\x0C\x00\x00\x01", 8), "\x0A\x0B\x0C\xFF"},
        {4, 1, std::string("\x01\x09\x00\x02\x02\x00\x01\x08", 8), std::string("\x09\0\0\x08", 4)},
        // A move down stays inside the image.
        {2, 2, std::string("\x00\x02\x05\x09\x02\x03\x00\x01", 8), "\xFF\xFF\x03\x03"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code.size());
        ImgHolder h = ImgLoadBytes(Bmp(c.w, c.h, 8, 1, c.code, 2));
        ASSERT_TRUE(h.ok);
        EXPECT_EQ(h.fmt, IMG_FMT_RGB888);
        ImgHolder p = ImgLoadBytes(Bmp(c.w, c.h, 8, 1, c.code, 2), true);
        EXPECT_EQ(p.Bytes(), c.want);
    }
}

TEST_F(ImgBmpTest, OpaquePaletteExpandsToRgb) {
    // The two pixel bytes are followed by two bytes of row padding, which must not show up as
    // pixels.
    std::string file = Bmp(2, 1, 8, 0, std::string("\x00\x01\0\0", 4), 2);
    ImgHolder h = ImgLoadBytes(file);
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.fmt, IMG_FMT_RGB888);
    EXPECT_EQ(h.Bytes(), std::string("\0\0\0\x01\x01\x01", 6));
    h = ImgLoadBytes(file, true);
    EXPECT_EQ(h.fmt, IMG_FMT_P8);
    // The file stores 0 in the fourth byte of its palette entries, yet they load with alpha 255.
    // Entries past the file's two colours become opaque black.
    EXPECT_EQ(h.pal[1], 0xFF010101u);
    EXPECT_EQ(h.pal[2], 0xFF000000u);
}

// Outside data: sizes that overflow, masks narrower than the pixels, truncation.
TEST_F(ImgBmpTest, RefusesBadFiles) {
    // A row of two 24-bit pixels is 6 bytes, padded to 8, so two rows need exactly 16.
    std::string good = Bmp(2, 2, 24, 0, std::string(16, 'x'));
    ASSERT_TRUE(ImgLoadBytes(good).ok);
    std::string bigOffset = good;
    // In 32 bits this offset plus the 16 pixel bytes wraps to 0, so a check on the plain sum would
    // let it pass.
    Put32(&bigOffset, 10, 0xFFFFFFF0u);
    std::string bigImage = good;
    Put32(&bigImage, 34, 0xFFFFFFF0u);
    std::string hugeInfo = good;
    Put32(&hugeInfo, 14, u32(good.size()));
    std::string manyColours = Bmp(2, 2, 8, 0, std::string(8, 'x'), 2);
    // 0x40000000 entries of four bytes wrap to 0 in 32 bits, so the count has to be limited before
    // it is multiplied.
    Put32(&manyColours, 46, 0x40000000u);
    std::string masks565 = std::string("\x00\xF8\0\0\xE0\x07\0\0\x1F\0\0\0", 12);
    std::string bad[] = {
        good.substr(0, good.size() - 1) ,
        bigOffset,
        bigImage,
        hugeInfo,
        Bmp(2, 2, 24, 0, std::string(8, 'x')),                // rows missing
        Bmp(0, 2, 24, 0, ""),                                  // zero width
        Bmp(40000, 1, 8, 1, std::string(4, '\0'), 2),          // over the cap
        Bmp(2, -2, 8, 1, std::string(4, '\0'), 2),             // top-down RLE
        Bmp(2, 2, 32, 3, std::string(16, 'x'), 0, masks565),  // 16-bit masks in 32 bits
        manyColours,                                           // palette beyond the gap
    };
    for (const std::string& file : bad)
        EXPECT_FALSE(ImgLoadBytes(file).ok);
}

// A short "BM" file whose header claims a 40-byte info block: nothing past the
// buffer's end may be read (the sanitizer build sees any such read).
TEST_F(ImgBmpTest, ShortHeadersAreNotReadPastTheirEnd) {
    // From 30 bytes on, the fields up to the bit depth at 28 are present and valid, so the missing
    // rest of the info block is the reason to refuse. A full header would be 54 bytes.
    for (u32 n = 30; n < 54; ++n) {
        SCOPED_TRACE(n);
        // The vector has exactly `n` bytes on the heap, which lets the sanitizer notice a read of
        // even one byte more.
        std::vector<u8> file(n, 0);
        file[0] = 'B';
        file[1] = 'M';
        file[2] = u8(n);
        file[14] = 40;
        file[18] = file[22] = file[26] = 1;
        file[28] = 24;
        ImgPixelFormat f;
        ImgSize s;
        u32 levels;
        EXPECT_EQ(ImgBmpRecognise(file.data(), n, &f, &s, &levels), 0u);
    }
}

}  // namespace
