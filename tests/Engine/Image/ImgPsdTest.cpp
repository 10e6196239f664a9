#include <gtest/gtest.h>

#include "Engine/Image/ImgPsd.h"
#include "tests/Engine/Image/ImgFileTestUtil.h"

namespace {

class ImgPsdTest : public ::testing::Test {
protected:
    void SetUp() override { ImgConvRegisterAll(); }
};

std::string Be(u32 v, u32 n) {
    std::string s;
    for (u32 i = n; i-- > 0;)
        s += char(v >> (8 * i));
    return s;
}

std::string Header(u32 channels, u32 w, u32 h, u32 mode) {
    return "8BPS" + Be(1, 2) + std::string(6, '\0') + Be(channels, 2) + Be(h, 4) + Be(w, 4) +
           Be(8, 2) + Be(mode, 2) + Be(0, 4) + Be(0, 4) + Be(0, 4);
}

TEST_F(ImgPsdTest, RoundTripsAndLayout) {
    for (ImgPixelFormat f : {IMG_FMT_ARGB8888, IMG_FMT_RGB888, IMG_FMT_L8, IMG_FMT_P8}) {
        SCOPED_TRACE(f);
        ImgHolder src = ImgNoise(f, {8, 4}, 40 + f);
        std::string file = ImgEncode(u"a.psd", src);
        ImgHolder back = ImgLoadBytes(file, true);
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(back.fmt, f);
        EXPECT_EQ(back.Bytes(), src.Bytes());
    }
    ImgHolder argb = ImgNoise(IMG_FMT_ARGB8888, {2, 2}, 1);
    std::string file = ImgEncode(u"a.psd", argb);
    ASSERT_EQ(file.size(), 40u + 16);
    // Planes red, green, blue, alpha.
    for (u32 ch = 0; ch < 4; ++ch)
        EXPECT_EQ(u8(file[40 + ch * 4]), argb.px[0][ch < 3 ? 2 - ch : 3]);
    EXPECT_EQ(ImgEncode(u"a.psd", ImgNoise(IMG_FMT_P8, {2, 2}, 1)).size(), 808u + 4);
    EXPECT_TRUE(ImgEncode(u"a.psd", ImgNoise(IMG_FMT_RGB565, {2, 2}, 1)).empty());
}

TEST_F(ImgPsdTest, ChannelsAndPackBits) {
    // Five raw channels: the fifth is ignored.
    std::string five = Header(5, 2, 1, 3) + Be(0, 2) + "RRGGBBAAXX";
    ImgHolder h = ImgLoadBytes(five);
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.fmt, IMG_FMT_ARGB8888);
    EXPECT_EQ(h.Bytes(), "BGRABGRA");
    // A grey file with two channels keeps the first.
    h = ImgLoadBytes(Header(2, 2, 1, 1) + Be(0, 2) + "abcd");
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.Bytes(), "ab");
    // PackBits: FE 07 is three 7s; a literal packet copies.
    h = ImgLoadBytes(Header(1, 4, 2, 1) + Be(1, 2) + Be(2, 2) + Be(3, 2) + "\xFE\x07" +
                     std::string("\x01\x09\x08", 3));
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.Bytes(), std::string("\x07\x07\x07\0\x09\x08\0\0", 8));
    // 0x80 is no packet at all, wherever it stands in the row.
    h = ImgLoadBytes(Header(1, 4, 1, 1) + Be(1, 2) + Be(6, 2) + "\x80\xFD\x05\x80\x80\x80");
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.Bytes(), "\x05\x05\x05\x05");
}

// Outside data: sections, tables and rows that run past the data.
TEST_F(ImgPsdTest, RefusesBadFiles) {
    std::string good = Header(1, 4, 1, 1) + Be(0, 2) + "abcd";
    ASSERT_TRUE(ImgLoadBytes(good).ok);
    std::string longSection = good;
    longSection[29] = char(0x40);
    std::string bad[] = {
        good.substr(0, good.size() - 1),
        longSection,
        Header(1, 4, 1, 1) + Be(2, 2) + "abcd",               // compression
        Header(1, 4, 1, 1) + Be(1, 2) + Be(9, 2) + "\x03" "abcd",  // row count past the data
        Header(1, 4, 1, 1) + Be(1, 2) + Be(2, 2) + "\x03" "a",     // packet past its row
        Header(1, 4, 1, 2) + Be(0, 2) + "abcd",               // indexed without a palette
        Header(2, 4, 1, 3) + Be(0, 2) + "abcdabcd",           // RGB with two channels
        Header(1, 0, 1, 1) + Be(0, 2),
    };
    for (const std::string& file : bad)
        EXPECT_FALSE(ImgLoadBytes(file).ok);
}

TEST_F(ImgPsdTest, InteropWithMagick) {
    ImgScratch dir;
    ImgHolder src = ImgNoise(IMG_FMT_ARGB8888, {16, 8}, 5);
    std::vector<u32> want = ImgToArgb(src);
    ImgWriteFile(dir / "a.psd", ImgEncode(u"a.psd", src));
    ASSERT_TRUE(ImgRun("convert " + (dir / "a.psd") + "[0] -depth 8 rgba:" + (dir / "a.rgba")));
    // ImageMagick takes a PSD's transparency from its layers, which neither side
    // writes for the composite; the colours of both directions must match.
    std::vector<u32> theirs = ImgRgbaToArgb(ImgReadFile(dir / "a.rgba"));
    ASSERT_EQ(theirs.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(theirs[i] & 0xFFFFFF, want[i] & 0xFFFFFF) << i;
    ImgWriteFile(dir / "in.rgba", ImgArgbToRgba(want));
    ASSERT_TRUE(ImgRun("convert -size 16x8 -depth 8 rgba:" + (dir / "in.rgba") + " " +
                       (dir / "b.psd")));
    ImgHolder h = ImgLoadBytes(ImgReadFile(dir / "b.psd"));
    ASSERT_TRUE(h.ok);
    std::vector<u32> got = ImgToArgb(h);
    for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(got[i] & 0xFFFFFF, want[i] & 0xFFFFFF) << i;
}

}  // namespace
