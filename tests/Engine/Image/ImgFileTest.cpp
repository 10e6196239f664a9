#include <gtest/gtest.h>

#include <cstring>

#include "Base/os/File.h"
#include "Engine/Image/ImgFile.h"
#include "Platform/PlatThread.h"
#include "tests/Base/os/OsTestInit.h"
#include "tests/Engine/Image/ImgFileTestUtil.h"

namespace {

class ImgFileTest : public ::testing::Test {
protected:
    void SetUp() override { ImgConvRegisterAll(); }
};

std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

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
        size_t n = c.start[0] ? std::strlen(c.start) : 3;
        EXPECT_EQ(file.substr(0, n), std::string(c.start, n));
    }
    ImgHolder p8 = ImgNoise(IMG_FMT_P8, {8, 8}, 1);
    MemFill(p8.px[0], 3, 64);
    EXPECT_EQ(ImgRd32(ImgEncode(u"x.RLE", p8), 30), 1u);
    EXPECT_TRUE(ImgEncode(u"x.dds", p8).empty());
}

TEST_F(ImgFileTest, LoadClearsOutputsAndRefusesWhatItCannotHold) {
    ImgHolder h;
    h.fmt = IMG_FMT_DXT1;
    h.levels = 9;
    EXPECT_FALSE(GrImageLoad(4, "junk", &h.px, &h.pal, &h.fmt, &h.size, &h.levels));
    EXPECT_EQ(h.fmt, IMG_FMT_COUNT);
    EXPECT_EQ(h.levels, 0u);
    EXPECT_FALSE(GrImageLoad(0, nullptr, &h.px, nullptr, &h.fmt, nullptr, nullptr));
    // A well-formed file whose size is not a power of two cannot become a block.
    ImgHolder odd = ImgNoise(IMG_FMT_RGB888, {4, 4}, 1);
    odd.size = {3, 4};
    std::string file = ImgEncode(u"x.tga", odd);
    ASSERT_FALSE(file.empty());
    EXPECT_FALSE(ImgLoadBytes(file).ok);
}

TEST_F(ImgFileTest, FormatOnlyAndPaletteExpansion) {
    ImgHolder p8 = ImgNoise(IMG_FMT_P8, {4, 4}, 2);
    std::string opaque = ImgEncode(u"x.tga", p8);
    p8.pal[p8.px[0][0]] = 0x7F123456;
    std::string alpha = ImgEncode(u"x.tga", p8);
    ImgPixelFormat fmt;
    ImgSize size;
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
    for (int i = 0; i < 3000 && ImgReadFile(dir / "pic.tga") != want; ++i)
        PlatSleepMs(10);
    ASSERT_EQ(ImgReadFile(dir / "pic.tga"), want);
    ImgHolder back;
    ASSERT_TRUE(GrImageLoadFile(path.c_str(), &back.px, nullptr, &back.fmt, &back.size, &back.levels));
    EXPECT_EQ(back.Bytes(), src.Bytes());
    std::u16string none = Wide(dir / "none.tga");
    ImgHolder missing;
    missing.fmt = IMG_FMT_DXT1;
    EXPECT_FALSE(GrImageLoadFile(none.c_str(), &missing.px, nullptr, &missing.fmt, nullptr, nullptr));
    EXPECT_EQ(missing.fmt, IMG_FMT_COUNT);
    EXPECT_FALSE(GrImageSaveFile(Wide(dir / "pic.jpeg").c_str(), src.px, nullptr, src.fmt,
                                 src.size, 1));
    EXPECT_FALSE(std::filesystem::exists(dir / "pic.jpeg"));
    EXPECT_FALSE(GrImageSaveFile(Wide(dir / "no/such/dir.tga").c_str(), src.px, nullptr, src.fmt,
                                 src.size, 1));
}

}  // namespace
