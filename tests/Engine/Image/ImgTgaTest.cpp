/*
 * Exercises the TGA encoder and loader from both ends. The first tests encode images in memory and
 * load them back, which covers the written formats and the choice between run-length and plain
 * data. The later ones assemble files byte by byte from a header helper, so that they can reach
 * orientations, colour maps and damaged data. The fixture registers the image conversions before
 * each test.
 */
#include <gtest/gtest.h>

#include "Engine/Image/ImgTga.h"
#include "tests/Engine/Image/ImgFileTestUtil.h"

namespace {

class ImgTgaTest : public ::testing::Test {
protected:
    void SetUp() override { ImgConvRegisterAll(); }
};

// Builds the 18-byte TGA header. The bytes not set here (the ID length at 0 and the image origin
// at 8 to 11) stay zero, so whatever a test appends at offset 18 is the colour map or, without
// one, the pixel data.
std::string TgaHeader(u8 type, u8 depth, u8 descriptor, u16 w, u16 h, u8 mapType = 0,
                      u16 first = 0, u16 mapLen = 0, u8 entryBits = 0) {
    std::string s(18, '\0');
    s[1] = char(mapType);
    s[2] = char(type);
    // 16-bit fields are stored low byte first: a width of 32768 (0x8000) becomes 0x00 at 12 and
    // 0x80 at 13.
    s[3] = char(first);
    s[4] = char(first >> 8);
    s[5] = char(mapLen);
    s[6] = char(mapLen >> 8);
    s[7] = char(entryBits);
    s[12] = char(w);
    s[13] = char(w >> 8);
    s[14] = char(h);
    s[15] = char(h >> 8);
    s[16] = char(depth);
    s[17] = char(descriptor);
    return s;
}

TEST_F(ImgTgaTest, RoundTripsEveryWrittenFormat) {
    for (ImgPixelFormat f : {IMG_FMT_ARGB8888, IMG_FMT_ARGB1555, IMG_FMT_RGB888, IMG_FMT_RGB555,
                             IMG_FMT_L8, IMG_FMT_A8, IMG_FMT_P8}) {
        SCOPED_TRACE(f);
        ImgHolder src = ImgNoise(f, {16, 8}, 7 + f);
        std::string file = ImgEncode(u"x.tga", src);
        ASSERT_FALSE(file.empty());
        // The explicit length 18 keeps the closing NUL, which is part of the signature and would
        // be lost with a plain literal.
        EXPECT_EQ(file.substr(file.size() - 18), std::string("TRUEVISION-XFILE.\0", 18));
        // The true asks for a palette image to stay P8; without it the loader expands the palette
        // and the format check below would fail for P8.
        ImgHolder back = ImgLoadBytes(file, true);
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(back.fmt, f);
        EXPECT_EQ(back.Bytes(), src.Bytes());
        if (f == IMG_FMT_P8) {
            for (u32 i = 0; i < 256; ++i)
                ASSERT_EQ(back.pal[i], src.pal[i]);
        }
    }
    // A block-compressed format is not written as TGA, and the encoder reports that with an empty
    // result.
    ImgHolder dxt = ImgNoise(IMG_FMT_DXT1, {8, 8}, 1);
    EXPECT_TRUE(ImgEncode(u"x.tga", dxt).empty());
}

TEST_F(ImgTgaTest, OneColourIsRunLengthCodedNoiseIsNot) {
    ImgHolder flat = ImgNoise(IMG_FMT_ARGB8888, {64, 64}, 1);
    for (u32 i = 0; i < 64 * 64; ++i)
        reinterpret_cast<u32*>(flat.px[0])[i] = 0x80112233;
    std::string file = ImgEncode(u"x.tga", flat);
    // A packet covers at most 128 pixels, so 4096 equal pixels take 32 packets of one count byte
    // and one 4-byte pixel: 18 + 160 + 26 = 204 bytes with header and footer.
    ASSERT_EQ(file.size(), 18u + 32 * 5 + 26);
    EXPECT_EQ(file[2], 10);
    // The top bit marks a run and the low seven bits hold the length less one, so 0xFF is a run of
    // 128.
    EXPECT_EQ(u8(file[18]), 0xFF);
    EXPECT_EQ(ImgLoadBytes(file).Bytes(), flat.Bytes());

    ImgHolder noise = ImgNoise(IMG_FMT_ARGB8888, {64, 64}, 2);
    file = ImgEncode(u"x.tga", noise);
    EXPECT_EQ(file.size(), 18u + 64 * 64 * 4 + 26);
    EXPECT_EQ(file[2], 2);
    // Eight alpha bits with bits 4 and 5 clear: the writer stores rows from the bottom up.
    EXPECT_EQ(file[17], 8);
}

TEST_F(ImgTgaTest, HeaderSelectsFormatAndOrientation) {
    // The low four descriptor bits count the alpha bits. They separate ARGB1555 from RGB555 at
    // depth 16 and A8 from L8 at depth 8.
    struct Case {
        u8 depth, descriptor;
        ImgPixelFormat format;
    } cases[] = {
        {32, 0x28, IMG_FMT_ARGB8888}, {32, 0x08, IMG_FMT_ARGB8888}, {16, 0x21, IMG_FMT_ARGB1555},
        {16, 0x00, IMG_FMT_RGB555},   {16, 0x20, IMG_FMT_RGB555},   {16, 0x30, IMG_FMT_RGB555},   {8, 0x08, IMG_FMT_A8},        {8, 0x00, IMG_FMT_L8},
        {24, 0x18, IMG_FMT_RGB888},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.descriptor));
        u32 b = c.depth / 8;
        std::string file = TgaHeader(c.depth == 8 ? 3 : 2, c.depth, c.descriptor, 2, 2);
        // Numbers the file bytes from 1, so the first byte of file pixel k is k * b + 1 and shows
        // where that pixel ended up.
        for (u32 i = 0; i < 4 * b; ++i)
            file += char(i + 1);
        ImgHolder h = ImgLoadBytes(file);
        ASSERT_TRUE(h.ok);
        EXPECT_EQ(h.fmt, c.format);
        // File pixel k lands at (x, y) per bits 4 and 5 of the descriptor.
        for (u32 k = 0; k < 4; ++k) {
            u32 x = k % 2, y = k / 2;
            if (c.descriptor & 0x10)
                x = 1 - x;
            if (!(c.descriptor & 0x20))
                y = 1 - y;
            // For descriptor 0x18 both axes flip: file pixel 0 lands at (1, 1), so byte (1 * 2 +
            // 1) * 3 = 9 of the image must be 1.
            EXPECT_EQ(h.px[0][(y * 2 + x) * b], k * b + 1);
        }
    }
}

TEST_F(ImgTgaTest, ColourMapFillsItsRangeAndIsSkippedForTrueColour) {
    // Sixteen 24-bit entries starting at index 10 fill palette slots 10 to 25; the other slots
    // must come out opaque black.
    std::string file = TgaHeader(1, 8, 0x20, 2, 1, 1, 10, 16, 24);
    for (u32 i = 0; i < 16; ++i)
        file += std::string{char(i), char(2 * i), char(3 * i)};
    file += std::string{char(10), char(25)};
    ImgHolder h = ImgLoadBytes(file, true);
    ASSERT_TRUE(h.ok);
    ASSERT_EQ(h.fmt, IMG_FMT_P8);
    for (u32 i = 0; i < 256; ++i) {
        u32 k = i - 10;
        // Entries are stored blue, green, red. Slot 25 has k = 15, giving 0xFF2D1E0F. For i below
        // 10 k wraps, but the range test keeps it from being used.
        u32 want = i < 10 || i >= 26 ? 0xFF000000u : 0xFF000000u | (3 * k) << 16 | (2 * k) << 8 | k;
        ASSERT_EQ(h.pal[i], want) << i;
    }
    // Pixels hold absolute palette indices; the map's first index is not subtracted from them.
    EXPECT_EQ(h.px[0][0], 10);
    EXPECT_EQ(h.px[0][1], 25);

    // 16-bit entries: bit 15 is alpha; a 32-bit entry with alpha makes an unasked palette ARGB.
    file = TgaHeader(1, 8, 0x20, 2, 1, 1, 0, 2, 32);
    file += std::string("\x01\x02\x03\x40\x04\x05\x06\xFF", 8) + std::string("\x00\x01", 2);
    h = ImgLoadBytes(file);
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.fmt, IMG_FMT_ARGB8888);
    EXPECT_EQ(reinterpret_cast<u32*>(h.px[0])[0], 0x40030201u);
    file = TgaHeader(1, 8, 0x20, 2, 1, 1, 0, 2, 16);
    // The entries read as 0x801F and 0x03E0: full blue with the alpha bit set, and full green
    // without it.
    file += std::string("\x1F\x80\xE0\x03", 4) + std::string("\x00\x01", 2);
    h = ImgLoadBytes(file, true);
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.pal[0], 0xFF0000FFu);
    EXPECT_EQ(h.pal[1], 0x0000FF00u);

    // Two 3-byte entries precede the pixel. A loader that did not step over them would return
    // "xxx".
    file = TgaHeader(2, 24, 0x20, 1, 1, 1, 0, 2, 24) + std::string(6, 'x') + "abc";
    h = ImgLoadBytes(file);
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.Bytes(), "abc");
}

// Outside data: bad sizes, truncation, runs past the image and footers that lie.
TEST_F(ImgTgaTest, RefusesOrBoundsBadFiles) {
    std::string ok = TgaHeader(2, 32, 8, 2, 2) + std::string(16, 'p');
    ASSERT_TRUE(ImgLoadBytes(ok).ok);
    // The signature is in lower case yet still counts as a footer, since the last bad file below
    // is refused for the offset in it.
    std::string footer = std::string(8, '\0') + std::string("truevision-xfile.\0", 18);
    EXPECT_TRUE(ImgLoadBytes(ok + footer).ok);
    // The map case has 60 bytes for the 52 it needs, so it fails on 250 + 16 = 266 entries and not
    // on length.
    std::string bad[] = {
        ok.substr(0, ok.size() - 1),                                    // short pixel data
        TgaHeader(2, 32, 8, 0, 2) + std::string(16, 'p'),               // zero width
        TgaHeader(10, 32, 8, 32768, 32768) + std::string(16, 'p'),      // over the cap
        TgaHeader(2, 12, 8, 2, 2) + std::string(16, 'p'),               // depth
        TgaHeader(1, 8, 8, 2, 2, 1, 250, 16, 24) + std::string(60, 'p'),  // map past 256
        ok + std::string("\xFF\xFF\0\0", 4) + footer.substr(4),         // offset past the end
    };
    for (const std::string& file : bad)
        EXPECT_FALSE(ImgLoadBytes(file).ok);

    // A run that would pass the last pixel stops there; data that end early
    // leave the rest of the image without reading past them.
    std::string rle = TgaHeader(11, 8, 0x20, 2, 2) + std::string("\xFF\x07\x81", 3);
    ImgHolder h = ImgLoadBytes(rle);
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.Bytes(), "\x07\x07\x07\x07");
    // A raw packet of two 4-byte pixels with just two bytes behind it: those two are kept and the
    // bytes after them read as zero.
    rle = TgaHeader(10, 32, 0x28, 2, 2) + std::string("\x01\x01\x02", 3);
    h = ImgLoadBytes(rle);
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.Bytes().substr(0, 6), std::string("\x01\x02\0\0\0\0", 6));
}

}  // namespace
