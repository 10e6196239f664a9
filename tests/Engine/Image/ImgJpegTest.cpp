/*
 * Checks the JPEG and raw writers, which ImgEncode selects by the file extension. JPEG output is
 * judged by outside tools, raw output by comparing bytes with the source level. An empty string
 * from ImgEncode means that the writer refused the image.
 */
#include <gtest/gtest.h>

#include "Engine/Image/ImgJpeg.h"
#include "tests/Engine/Image/ImgFileTestUtil.h"

namespace {

class ImgJpegTest : public ::testing::Test {
protected:
    void SetUp() override { ImgConvRegisterAll(); }
};

TEST_F(ImgJpegTest, WritesXrgbAtQuality95) {
    ImgScratch dir;
    // The noise is overwritten by gradients; x * 4 reaches 252 and y * 8 reaches 248, so no
    // channel overflows into its neighbour.
    ImgHolder src = ImgNoise(IMG_FMT_XRGB8888, {64, 32}, 4);
    // Smooth content keeps the quality estimate meaningful.
    for (u32 y = 0; y < 32; ++y)
        for (u32 x = 0; x < 64; ++x)
            reinterpret_cast<u32*>(src.px[0])[y * 64 + x] = (x * 4) << 16 | (y * 8) << 8 | (x + y);
    std::string file = ImgEncode(u"shot.JPG", src);
    ASSERT_GT(file.size(), 2u);
    EXPECT_EQ(file.substr(0, 2), "\xFF\xD8");
    ImgWriteFile(dir / "a.jpg", file);
    ASSERT_TRUE(ImgRun("djpeg -pnm " + (dir / "a.jpg") + " > " + (dir / "a.ppm")));
    std::string ppm = ImgReadFile(dir / "a.ppm");
    EXPECT_EQ(ppm.substr(0, 9), "P6\n64 32\n");
    ASSERT_TRUE(ImgRun("identify -format %Q " + (dir / "a.jpg") + " > " + (dir / "q.txt")));
    EXPECT_EQ(ImgReadFile(dir / "q.txt"), "95");

    EXPECT_TRUE(ImgEncode(u"a.jpg", ImgNoise(IMG_FMT_ARGB8888, {8, 8}, 1)).empty());
    // The last argument 0 asks for a full level chain, which is refused like the alpha format
    // above.
    EXPECT_TRUE(ImgEncode(u"a.jpg", ImgNoise(IMG_FMT_XRGB8888, {8, 8}, 1, 0)).empty());
}

TEST_F(ImgJpegTest, RawIsLevelZeroAsHeld) {
    ImgHolder dxt = ImgNoise(IMG_FMT_DXT1, {8, 8}, 2);
    std::string file = ImgEncode(u"a.raw", dxt);
    // 8x8 pixels are four DXT1 blocks of 8 bytes, 32 in all.
    EXPECT_EQ(file.size(), 32u);
    EXPECT_EQ(file, dxt.Bytes());
    ImgHolder rgb = ImgNoise(IMG_FMT_RGB888, {4, 2}, 3);
    EXPECT_EQ(ImgEncode(u"a.RAW", rgb), rgb.Bytes());
    EXPECT_TRUE(ImgEncode(u"a.raw", ImgNoise(IMG_FMT_P8, {8, 8}, 1)).empty());
    EXPECT_TRUE(ImgEncode(u"a.raw", ImgNoise(IMG_FMT_RGB888, {8, 8}, 1, 0)).empty());
}

}  // namespace
