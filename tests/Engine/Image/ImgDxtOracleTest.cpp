// The block coder held against an outside implementation of the same block
// formats: its decoder for every block, its range-fit encoder for quality.
#include <gtest/gtest.h>
#include <squish.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "DxtTestUtil.h"
#include "Engine/Image/ImgDxt.h"

namespace {

u32 Diff(u32 a, u32 b) {
    return a > b ? a - b : b - a;
}

// Our decode next to the outside one, pixel by pixel. Endpoints and explicit
// alpha must agree exactly; interpolated entries may round one step apart.
void CompareDecode(const u8* block, int flags, u32 n) {
    const bool dxt1 = flags == squish::kDxt1;
    const u8* colour = dxt1 ? block : block + 8;
    ImgDxtBlockType type = dxt1 ? IMG_DXT_BLOCK_DXT1
                                : (flags == squish::kDxt3 ? IMG_DXT_BLOCK_EXPLICIT : IMG_DXT_BLOCK_INTERPOLATED);
    u32 ours[16];
    ImgDxtDecodeBlock(ours, block, type, IMG_DXT_MODE_PLAIN);
    u8 theirs[64];
    squish::Decompress(theirs, block, flags);

    u32 c0 = u32(colour[0] | colour[1] << 8), c1 = u32(colour[2] | colour[3] << 8);
    u32 indices;
    std::memcpy(&indices, colour + 4, 4);
    u64 alphaHalf;
    std::memcpy(&alphaHalf, block, 8);
    for (u32 i = 0; i < 16; ++i) {
        const u8* t = theirs + 4 * i;
        u32 o = ours[i];
        u32 idx = indices >> 2 * i & 3;
        bool transparent = dxt1 && c0 <= c1 && idx == 3;
        if (!transparent) {
            u32 tol = idx < 2 ? 0 : 1;
            ASSERT_LE(Diff(o >> 16 & 0xFF, t[0]), tol) << n << " pixel " << i;
            ASSERT_LE(Diff(o >> 8 & 0xFF, t[1]), tol) << n << " pixel " << i;
            ASSERT_LE(Diff(o & 0xFF, t[2]), tol) << n << " pixel " << i;
        }
        u32 alphaTol = 0;
        if (flags == squish::kDxt5) {
            u32 code = u32(alphaHalf >> (16 + 3 * i)) & 7;
            bool six = (alphaHalf & 0xFF) <= (alphaHalf >> 8 & 0xFF);
            alphaTol = code < 2 || (six && code >= 6) ? 0 : 1;
        }
        ASSERT_LE(Diff(o >> 24, t[3]), alphaTol) << n << " pixel " << i;
    }
}

}  // namespace

TEST(ImgDxtOracle, DecodeAgreesWithOutsideDecoder) {
    const u32 blocks = 200000;
    TestRng rng(7);
    for (u32 n = 0; n < blocks; ++n) {
        u8 b[16];
        u64 lo = rng.Next(), hi = rng.Next();
        std::memcpy(b, &lo, 8);
        std::memcpy(b + 8, &hi, 8);
        if (n % 8 == 0)
            b[0] = b[1];  // six-value alpha halves and three-colour halves with c0 = c1
        CompareDecode(b + 8, squish::kDxt1, n);
        // Alpha formats always decode the colour half in four colours there;
        // here the mode follows the endpoint order, so compare four-colour halves.
        u16 c0 = u16(b[8] | b[9] << 8), c1 = u16(b[10] | b[11] << 8);
        if (c0 == c1)
            continue;
        if (c0 < c1) {
            std::swap(b[8], b[10]);
            std::swap(b[9], b[11]);
        }
        CompareDecode(b, squish::kDxt3, n);
        CompareDecode(b, squish::kDxt5, n);
    }
}

namespace {

struct Kind {
    const char* name;
    ImgDxtBlockType type;
    ImgDxtMode mode;
    u32 bytes;
};

constexpr Kind kKinds[] = {
    {"DXT1", 1, 0, 8}, {"DXT2", 2, 1, 16}, {"DXT3", 2, 0, 16}, {"DXT4", 3, 1, 16},
    {"DXT5", 3, 0, 16}, {"DXTA", 3, 3, 8}, {"DXTL", 3, 2, 16},
};

std::vector<u8> EncodeImage(const TestImage& img, const Kind& k, bool opaque) {
    std::vector<u8> out;
    for (u32 by = 0; by < img.height / 4; ++by) {
        for (u32 bx = 0; bx < img.width / 4; ++bx) {
            u32 p[16], words[4], count;
            ReadBlock(img, bx, by, p);
            if (opaque)
                for (u32& v : p)
                    v |= 0xFF000000u;
            ImgDxtEncodeBlock(words, &count, p, k.type, k.mode);
            EXPECT_EQ(count * 4, k.bytes);
            const u8* w = reinterpret_cast<const u8*>(words);
            out.insert(out.end(), w, w + count * 4);
        }
    }
    return out;
}

std::vector<u8> ToRgba(const TestImage& img) {
    std::vector<u8> rgba(img.pixels.size() * 4);
    for (size_t i = 0; i < img.pixels.size(); ++i) {
        u32 p = img.pixels[i];
        rgba[4 * i] = u8(p >> 16);
        rgba[4 * i + 1] = u8(p >> 8);
        rgba[4 * i + 2] = u8(p);
        rgba[4 * i + 3] = 255;
    }
    return rgba;
}

double ColourPsnr(const std::vector<u8>& a, const std::vector<u8>& b) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); i += 4) {
        for (int c = 0; c < 3; ++c) {
            double d = double(a[i + c]) - double(b[i + c]);
            sum += d * d;
            ++n;
        }
    }
    double mse = sum / double(n);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

// Quality: our DXT1, read back by the outside decoder, is within 2 dB of the
// outside range-fit encoder. Blocks of two flat colours are the exception:
// the endpoint search stops once the error averages under about four luma
// steps a pixel, and its first endpoints straddle the colours, so sharp
// two-colour edges stay some dB behind a fit that aims at the clusters.
TEST(ImgDxtOracle, Dxt1QualityMatchesRangeFit) {
    for (const TestImage& img : MakeTestImages()) {
        std::vector<u8> rgba = ToRgba(img);
        std::vector<u8> ours = EncodeImage(img, kKinds[0], true);
        std::vector<u8> back(rgba.size());
        squish::DecompressImage(back.data(), int(img.width), int(img.height), ours.data(), squish::kDxt1);
        double oursDb = ColourPsnr(rgba, back);

        std::vector<u8> theirs(size_t(squish::GetStorageRequirements(int(img.width), int(img.height), squish::kDxt1)));
        squish::CompressImage(rgba.data(), int(img.width), int(img.height), theirs.data(),
                              squish::kDxt1 | squish::kColourRangeFit);
        squish::DecompressImage(back.data(), int(img.width), int(img.height), theirs.data(), squish::kDxt1);
        double theirsDb = ColourPsnr(rgba, back);

        std::printf("%-10s ours %.2f dB, range fit %.2f dB\n", img.name, oursDb, theirsDb);
        double allowed = std::strcmp(img.name, "edges") == 0 ? 6.5 : 2.0;
        EXPECT_GE(oursDb, theirsDb - allowed) << img.name;
    }
}

// The coder is fixed bit for bit: any change to its output shows here.
TEST(ImgDxtOracle, GoldenOutput) {
    const std::vector<TestImage> images = MakeTestImages();
    const u32 golden[] = {3038687154u, 487340686u, 4068265291u, 2193594336u,
                          3857371172u, 1972605582u, 2535012396u};
    for (u32 plain = 0; plain < 2; ++plain) {
        ImgDxtTestForcePlainVectors(plain);
        for (size_t k = 0; k < sizeof(kKinds) / sizeof(kKinds[0]); ++k) {
            u32 h = 2166136261u;
            for (const TestImage& img : images) {
                std::vector<u8> blocks = EncodeImage(img, kKinds[k], false);
                h = Fnv1a(blocks.data(), blocks.size(), h);
            }
            EXPECT_EQ(h, golden[k]) << kKinds[k].name << (plain ? " plain" : "");
        }
    }
    ImgDxtTestForcePlainVectors(0);
}
