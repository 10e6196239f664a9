/*
 * Checks the DDS writer and readers against each other, using noise images encoded to strings in
 * memory and loaded back. Tests that need an odd or broken file start from one the writer made,
 * then patch header fields by byte offset with Put32, or cut or extend the data. Written files
 * carry pixels from offset 128, which the size sums and the cube builder rely on. Cube files go
 * through both the flat loader and GrImageLoadCube.
 */
#include <gtest/gtest.h>

#include "Engine/Image/ImgDds.h"
#include "tests/Engine/Image/ImgFileTestUtil.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace imgddstest {

namespace {

class ImgDdsTest : public ::testing::Test {
protected:
    // Runs before each test, so registration has to tolerate being repeated within one process.
    void SetUp() override { ImgConvRegisterAll(); }
};

// Overwrites four bytes in place, low byte first whatever the host order: 12 at offset 28 becomes
// 0C 00 00 00. The string must already reach at + 4.
void Put32(std::string* s, size_t at, u32 v) {
    for (u32 i = 0; i < 4; ++i)
        (*s)[at + i] = char(v >> (8 * i));
}

TEST_F(ImgDdsTest, RoundTripsEveryLevelOfEveryFormat) {
    for (ImgPixelFormat f = 0; f < IMG_FMT_COUNT; ++f) {
        if (f == IMG_FMT_P8 || f == IMG_FMT_R32F)  // not described by masks
            continue;
        SCOPED_TRACE(f);
        ImgHolder src = ImgNoise(f, {16, 8}, 11 + f, 0);
        // The upper-case extension must select the same writer as the lower-case one used
        // elsewhere.
        std::string file = ImgEncode(u"x.DDS", src);
        u64 bytes = 128;
        for (u32 l = 0; l < src.levels; ++l)
            bytes += src.LevelBytes(l);
        ASSERT_EQ(file.size(), bytes);
        ImgHolder back = ImgLoadBytes(file);
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(back.levels, src.levels);
        EXPECT_EQ(back.fmt, f);
        for (u32 l = 0; l < src.levels; ++l)
            EXPECT_EQ(back.Bytes(l), src.Bytes(l)) << l;
    }
    EXPECT_TRUE(ImgEncode(u"x.dds", ImgNoise(IMG_FMT_P8, {4, 4}, 1)).empty());
}

TEST_F(ImgDdsTest, HeaderLayout) {
    std::string one = ImgEncode(u"x.dds", ImgNoise(IMG_FMT_DXT5, {8, 8}, 1, 1));
    EXPECT_EQ(ImgRd32(one, 8), 0x81007u);
    // DXT5 stores 16 bytes per 4x4 block, so 8x8 pixels take 2 * 2 * 16 = 64 bytes.
    EXPECT_EQ(ImgRd32(one, 20), 64u);
    EXPECT_EQ(one.substr(84, 4), "DXT5");
    std::string many = ImgEncode(u"x.dds", ImgNoise(IMG_FMT_DXT5, {8, 8}, 1, 0));
    // Differs from 0x81007 by 0x20000, the bit that marks the level count as valid; 8, 4, 2, 1
    // gives the four levels.
    EXPECT_EQ(ImgRd32(many, 8), 0xA1007u);
    EXPECT_EQ(ImgRd32(many, 28), 4u);
    EXPECT_EQ(ImgRd32(many, 108), 0x401008u);
    std::string a8 = ImgEncode(u"x.dds", ImgNoise(IMG_FMT_A8, {8, 8}, 1, 1));
    EXPECT_EQ(ImgRd32(a8, 8), 0x100Fu);
    // Uncompressed formats store the bytes of one row here instead of the whole level: 8 pixels of
    // one byte.
    EXPECT_EQ(ImgRd32(a8, 20), 8u);
    EXPECT_EQ(ImgRd32(a8, 80), 0x2u);
    EXPECT_EQ(ImgRd32(a8, 104), 0xFFu);
    std::string argb = ImgEncode(u"x.dds", ImgNoise(IMG_FMT_ARGB8888, {8, 8}, 1, 1));
    EXPECT_EQ(ImgRd32(argb, 80), 0x41u);
    EXPECT_EQ(ImgRd32(argb, 88), 32u);
}

TEST_F(ImgDdsTest, LevelCountFollowsTheData) {
    ImgHolder src = ImgNoise(IMG_FMT_ARGB8888, {256, 256}, 2, 0);
    std::string file = ImgEncode(u"x.dds", src);
    // Claims 12 levels: a 256x256 chain has 9.
    Put32(&file, 28, 12);
    EXPECT_EQ(ImgLoadBytes(file).levels, 9u);
    // Claims 10 but holds 6.
    u64 six = 128;
    for (u32 l = 0; l < 6; ++l)
        six += src.LevelBytes(l);
    Put32(&file, 28, 10);
    // The three stray bytes cannot fill the 4x4 level of 64 bytes, so that level is dropped and
    // the six whole ones stay.
    ImgHolder h = ImgLoadBytes(file.substr(0, six + 3));
    EXPECT_EQ(h.levels, 6u);
    EXPECT_EQ(h.Bytes(5), src.Bytes(5));
    // Header size 120: data start at 124.
    std::string short120 = file.substr(0, 124) + file.substr(128);
    Put32(&short120, 4, 120);
    h = ImgLoadBytes(short120);
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.Bytes(0), src.Bytes(0));
}

TEST_F(ImgDdsTest, RgbWithoutPaddingIsTwentyFourBit) {
    ImgHolder src = ImgNoise(IMG_FMT_RGB888, {4, 4}, 3, 1);
    std::string file = ImgEncode(u"x.dds", src);
    EXPECT_EQ(ImgRd32(file, 88), 24u);
    ImgHolder h = ImgLoadBytes(file);
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.fmt, IMG_FMT_RGB888);
    EXPECT_EQ(h.Bytes(), src.Bytes());
}

// Adds i to every byte of face i, wrapping at 256, so a reader that mixes up faces is caught. The
// face bits are independent of the number of faces written, which lets callers make the two
// disagree.
std::string Cube(const ImgHolder& face0, u32 faces, u32 faceBits) {
    std::string file = ImgEncode(u"x.dds", face0);
    Put32(&file, 112, 0x200 | faceBits);
    std::string data = file.substr(128);
    for (u32 i = 1; i < faces; ++i) {
        std::string face = data;
        for (char& c : face)
            c = char(c + i);
        file += face;
    }
    return file;
}

TEST_F(ImgDdsTest, CubeMaps) {
    ImgHolder face = ImgNoise(IMG_FMT_RGB565, {8, 8}, 4, 0);
    std::string cube = Cube(face, 6, 0xFC00);
    // The flat loader accepts a full cube and yields its first face.
    ImgHolder flat = ImgLoadBytes(cube);
    ASSERT_TRUE(flat.ok);
    EXPECT_EQ(flat.Bytes(0), face.Bytes(0));

    ImgLevelTable** faces = nullptr;
    ImgPixelFormat fmt;
    ImgSize size;
    u32 levels;
    ASSERT_TRUE(GrImageLoadCube(u32(cube.size()), cube.data(), &faces, &fmt, &size, &levels));
    EXPECT_EQ(levels, 4u);
    for (u32 f = 0; f < 6; ++f)
        for (u32 l = 0; l < levels; ++l)
            for (u32 i = 0; i < face.LevelBytes(l); ++i)
                ASSERT_EQ(faces[f][l][i], u8(face.px[l][i] + f)) << f << " " << l;
    // One free of the outer pointer releases the result; faces are not freed singly.
    GrImageFree(reinterpret_cast<ImgLevelTable*>(faces));

    // Clears one face bit, leaving 0x7C00, while the data still hold six faces.
    std::string five = Cube(face, 6, 0xFC00 & ~0x8000u);
    EXPECT_FALSE(ImgLoadBytes(five).ok);
    // Six face bits but only five faces of data: refused, not fatal.
    std::string missing = Cube(face, 5, 0xFC00);
    EXPECT_FALSE(GrImageLoadCube(u32(missing.size()), missing.data(), &faces, &fmt, &size, &levels));
    // fmt held RGB565 from the earlier load, so this proves that failure resets it.
    EXPECT_EQ(fmt, IMG_FMT_COUNT);
    std::string flatFile = ImgEncode(u"x.dds", face);
    EXPECT_FALSE(GrImageLoadCube(u32(flatFile.size()), flatFile.data(), &faces, &fmt, &size, &levels));
}

TEST_F(ImgDdsTest, RefusesBadHeaders) {
    std::string good = ImgEncode(u"x.dds", ImgNoise(IMG_FMT_ARGB8888, {4, 4}, 5, 1));
    ASSERT_TRUE(ImgLoadBytes(good).ok);
    struct Patch {
        size_t at;
        u32 value;
    } patches[] = {
        {4, 100},          {4, 0xFFFFFFF0u}, {8, 0x1005},   {76, 31},  {84, 0x31545844},
        {80, 0x4},         {16, 0},          {16, 1u << 20}, {88, 16},  {92, 0x123},
        {112, 0x200 | 0x400},
    };
    // Each patch goes on a fresh copy, so every refusal is down to a single field.
    for (const Patch& p : patches) {
        std::string file = good;
        Put32(&file, p.at, p.value);
        EXPECT_FALSE(ImgLoadBytes(file).ok) << p.at;
    }
    // With one level there is no smaller chain to fall back on, so a single lost byte refuses the
    // file.
    EXPECT_FALSE(ImgLoadBytes(good.substr(0, good.size() - 1)).ok);
    std::string unknown = good;
    Put32(&unknown, 80, 0x4);
    Put32(&unknown, 84, 0x30315844);  // a FourCC we do not read
    EXPECT_FALSE(ImgLoadBytes(unknown).ok);
}

}  // namespace

}  // namespace imgddstest
