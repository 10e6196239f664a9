/*
 * Encodes a small image to JPEG and has the external djpeg tool decode it, then checks that bad
 * arguments are refused. The decoded header is compared for format and size, not the pixels. The
 * test needs djpeg on the shell's path.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/PlatJpeg.h"

namespace {

TEST(PlatJpegTest, EncodesWhatDjpegDecodes) {
    const uint32_t w = 24, h = 10;
    std::vector<uint8_t> px(w * h * 4);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = uint8_t(i * 7);
    // With two bytes already present the JPEG starts at index 2, where its FF D8 start marker is
    // expected.
    std::vector<uint8_t> out{1, 2};  // appended after what is there
    ASSERT_TRUE(PlatJpegEncodeBgrx(px.data(), w, h, w * 4, 95, &out));
    ASSERT_GT(out.size(), 4u);
    EXPECT_EQ(out[2], 0xFF);
    EXPECT_EQ(out[3], 0xD8);
    auto path = std::filesystem::temp_directory_path() / ("tl-jpeg-" + std::to_string(rand()));
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before djpeg opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data() + 2), std::streamsize(out.size() - 2));
    std::string ppm = path.string() + ".ppm";
    ASSERT_EQ(std::system(("djpeg -pnm " + path.string() + " > " + ppm).c_str()), 0);
    std::ifstream in(ppm);
    std::string magic;
    uint32_t dw = 0, dh = 0;
    in >> magic >> dw >> dh;
    EXPECT_EQ(magic, "P6");
    EXPECT_EQ(dw, w);
    EXPECT_EQ(dh, h);
    std::filesystem::remove(path);
    std::filesystem::remove(ppm);
}

TEST(PlatJpegTest, RefusesBadRequests) {
    // 64 bytes is exactly a 4 by 4 image with a stride of 16, the valid request that the calls
    // below each spoil.
    std::vector<uint8_t> px(16 * 4), out;
    EXPECT_FALSE(PlatJpegEncodeBgrx(px.data(), 0, 4, 0, 95, &out));
    EXPECT_FALSE(PlatJpegEncodeBgrx(px.data(), 4, 4, 8, 95, &out));  // stride below a row
    EXPECT_FALSE(PlatJpegEncodeBgrx(px.data(), 4, 4, 16, 0, &out));
    EXPECT_FALSE(PlatJpegEncodeBgrx(nullptr, 4, 4, 16, 95, &out));
    EXPECT_TRUE(out.empty());
}

}  // namespace
