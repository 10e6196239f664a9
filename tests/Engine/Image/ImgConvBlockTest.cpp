/*
 * Runs registered converters whose destination is a block format and checks the encoded bytes or
 * their decoded pixels. `Convert` looks a kernel up by destination, source and flags, then calls
 * it directly. Blocks are written as little-endian 32-bit words: in a 16-byte block words 0 and 1
 * are the alpha half, and words 2 and 3 are the colour half with c0 in the low 16 bits of word 2.
 * Flags 0 converts, 1 blends over the destination and 4 writes alpha alone. Exact bytes are
 * compared where the result is fixed, and decoded pixels within a tolerance where an encoder
 * chooses.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/Image/ImgBlt.h"
#include "Engine/Image/ImgDxt.h"

namespace {

// For block formats the pitch is the byte length of one row of blocks, so a 4-pixel-wide DXT1
// image has pitch 8. No palettes or index table are passed, which rules out P8 here. A failed
// lookup ends this helper alone, and the calling test goes on.
void Convert(ImgPixelFormat dst, ImgPixelFormat src, u32 flags, void* out, i32 dstPitch,
         const void* in, i32 srcPitch, u32 w, u32 h) {
    ImgConvRegisterAll();
    const ImgConverter* c = ImgConverterFind(dst, src, flags);
    ASSERT_NE(c, nullptr);
    ImgSize size = {w, h};
    c->Convert(static_cast<u8*>(out), nullptr, nullptr, dstPitch, static_cast<const u8*>(in),
               nullptr, srcPitch, &size);
}

std::vector<u8> Block(std::initializer_list<u32> words) {
    std::vector<u8> b(words.size() * 4);
    std::memcpy(b.data(), words.begin(), b.size());
    return b;
}

u32 Word(const std::vector<u8>& b, u32 i) {
    u32 v;
    std::memcpy(&v, b.data() + 4 * i, 4);
    return v;
}

TEST(ImgConvBlock, EncodersGatherEdgesAndMoveDxtnChannels) {
    // A 2x2 source encodes like the 4x4 image that repeats its last pixels.
    u32 small[4] = {0xFF102030, 0xFFF0E0D0, 0xFF00FF00, 0xFF0000FF};
    // The padding is not a plain edge clamp. Row 1 starts with small[2], but rows 2 and 3 consist
    // of small[3] throughout, including their first column.
    u32 big[16] = {small[0], small[1], small[1], small[1], small[2], small[3], small[3], small[3],
                   small[3], small[3], small[3], small[3], small[3], small[3], small[3], small[3]};
    std::vector<u8> a(8), b(8);
    Convert(IMG_FMT_DXT1, IMG_FMT_ARGB8888, 0, a.data(), 8, small, 8, 2, 2);
    Convert(IMG_FMT_DXT1, IMG_FMT_ARGB8888, 0, b.data(), 8, big, 16, 4, 4);
    EXPECT_EQ(a, b);

    u32 n[16], moved[16];
    for (u32 i = 0; i < 16; ++i) {
        n[i] = 0xFF123456;
        // Red 0x12 moves into alpha and a fixed 0x80 takes its place, while green and blue stay.
        // Encoding that as DXT5 must give the same bytes as DXTN.
        moved[i] = 0x12803456;
    }
    std::vector<u8> c(16), d(16);
    Convert(IMG_FMT_DXTN, IMG_FMT_ARGB8888, 0, c.data(), 16, n, 16, 4, 4);
    Convert(IMG_FMT_DXT5, IMG_FMT_ARGB8888, 0, d.data(), 16, moved, 16, 4, 4);
    EXPECT_EQ(c, d);
}

TEST(ImgConvBlock, AlphaOnlyWritesKeepTheColourHalf) {
    u32 px[16];
    // Alpha climbs in steps of 16, so pixel 15 has 240. The colour 0x123456 is there to be
    // ignored, because the colour half must survive.
    for (u32 i = 0; i < 16; ++i)
        px[i] = (i * 16) << 24 | 0x123456;
    for (ImgPixelFormat f : {IMG_FMT_DXT3, IMG_FMT_DXT5}) {
        std::vector<u8> blk = Block({0, 0, 0x1234ABCD, 0x89ABCDEF});
        Convert(f, IMG_FMT_ARGB8888, 4, blk.data(), 16, px, 16, 4, 4);
        EXPECT_EQ(Word(blk, 2), 0x1234ABCDu);
        EXPECT_EQ(Word(blk, 3), 0x89ABCDEFu);
        u32 dec[16];
        ImgDxtDecodeBlock(dec, blk.data(), f == IMG_FMT_DXT3 ? 2 : 3, 0);
        // DXT3 can store only multiples of 17, and the nearest to 240 is 238, so an exact
        // comparison would fail.
        EXPECT_NEAR(double(dec[15] >> 24), 240.0, 10.0);
    }
}

TEST(ImgConvBlock, DirectTranscodes) {
    // DXT5 from DXTA: the alpha bytes, then opaque white.
    std::vector<u8> a = Block({0x11223344, 0x55667788}), out(16);
    Convert(IMG_FMT_DXT5, IMG_FMT_DXTA, 0, out.data(), 16, a.data(), 8, 4, 4);
    // White is stored as c0 = 0xFFFF and c1 = 0xFFFE with every index 0. Keeping c0 above c1
    // selects the four-colour mode.
    EXPECT_EQ(out, Block({0x11223344, 0x55667788, 0xFFFEFFFF, 0}));

    // DXT1 from DXTL with luminance 0 everywhere: opaque black.
    std::vector<u8> l = Block({0, 0, 0xFFFF0000, 0}), d1(8);
    Convert(IMG_FMT_DXT1, IMG_FMT_DXTL, 0, d1.data(), 8, l.data(), 16, 4, 4);
    // Black is stored as c0 = 1 and c1 = 0 with every index 1. Two zero endpoints would select the
    // three-colour mode, whereas c0 > c1 keeps each index opaque.
    EXPECT_EQ(d1, Block({1, 0x55555555}));

    // DXT1 from a fully transparent DXT3 block.
    std::vector<u8> t = Block({0, 0, 0x0000F800, 0});
    Convert(IMG_FMT_DXT1, IMG_FMT_DXT3, 0, d1.data(), 8, t.data(), 16, 4, 4);
    // Equal endpoints select the three-colour mode, in which index 3 is transparent. The source's
    // c0 is kept as both endpoints.
    EXPECT_EQ(d1, Block({0xF800F800, 0xFFFFFFFF}));

    // DXT3 from DXT1: a four-colour source is opaque whatever its indices.
    std::vector<u8> four = Block({0x001FF800, 0xFFFFFFFF}), d3(16);
    Convert(IMG_FMT_DXT3, IMG_FMT_DXT1, 0, d3.data(), 16, four.data(), 8, 4, 4);
    // Index 3 is transparent only when c0 <= c1. Here c0 = 0xF800 is above 0x001F, so all alpha
    // nibbles are 15 and the colour half is copied.
    EXPECT_EQ(d3, Block({0xFFFFFFFF, 0xFFFFFFFF, 0x001FF800, 0xFFFFFFFF}));

    // DXT3 from DXT5: alpha 255, 128, 8, 9 give nibbles 15, 8, 0, 1. Codes
    // 0 and 1 are the endpoints; a0 = 255, a1 = 128 gives 255 and 128.
    std::vector<u8> s5 = Block({0x000080FF, 0, 0x001FF800, 0}), d35(16);
    Convert(IMG_FMT_DXT3, IMG_FMT_DXT5, 0, d35.data(), 16, s5.data(), 16, 4, 4);
    EXPECT_EQ(Word(d35, 0), 0xFFFFFFFFu);  // every index 0: a0
    std::vector<u8> s8 = Block({0x00000908, 0x00000000, 0, 0});
    s8[2] = 0x08;  // pixel 0 index 0 (8), pixel 1 index 1 (9)
    Convert(IMG_FMT_DXT3, IMG_FMT_DXT5, 0, d35.data(), 16, s8.data(), 16, 4, 4);
    // A nibble step is 17, so 8 / 17 = 0.47 rounds to 0 and 9 / 17 = 0.53 rounds to 1. Pixel 0
    // sits in the low nibble, which makes the byte 0x10.
    EXPECT_EQ(Word(d35, 0) & 0xFF, 0x10u);
}

TEST(ImgConvBlock, OpaqueDxt3WithLowFirstEndpointStaysOpaqueInDxt1) {
    // Colour half c0 < c1 with index 3 pixels: copied verbatim into DXT1 it
    // would turn those pixels transparent.
    std::vector<u8> s = Block({0xFFFFFFFF, 0xFFFFFFFF, 0xF800001F, 0xFFFFFFFF}), d(8);
    for (u32 flags : {0u, 1u}) {
        // The destination starts as opaque black. Under flag 1 the opaque source must replace it
        // completely, so both flags are held to the same reference.
        std::vector<u8> dst = Block({0xFFFF0000, 0});
        Convert(IMG_FMT_DXT1, IMG_FMT_DXT3, flags, dst.data(), 8, s.data(), 16, 4, 4);
        u32 px[16], ref[16];
        ImgDxtDecodeBlock(px, dst.data(), 1, 0);
        ImgDxtDecodeBlock(ref, s.data(), 2, 0);
        for (u32 i = 0; i < 16; ++i) {
            EXPECT_EQ(px[i] >> 24, 255u) << "flags " << flags << " pixel " << i;
            // The source pixels are the midpoint of red and blue, 128 in both channels. The
            // nearest 5-bit endpoint levels are 123 and 132, hence the tolerance of 4.
            for (u32 sh = 0; sh < 24; sh += 8)
                EXPECT_NEAR(double((px[i] >> sh) & 0xFF), double((ref[i] >> sh) & 0xFF), 4.0);
        }
    }
}

TEST(ImgConvBlock, BlockBlendShortcuts) {
    struct Case {
        ImgPixelFormat f;
        std::vector<u8> transparent, opaque;
    };
    // Transparent means index 3 with c0 < c1 in DXT1, zero nibbles in DXT3, and index 0 with a0 =
    // 0 in DXT5. A fully transparent block must leave the destination's bytes alone, and a fully
    // opaque one must be copied bit for bit, not encoded again.
    const Case cases[] = {
        {IMG_FMT_DXT1, Block({0xF8000000, 0xFFFFFFFF}), Block({0x001FF800, 0x1B1B1B1B})},
        {IMG_FMT_DXT3, Block({0, 0, 0x1234, 0x5678}), Block({~0u, ~0u, 0x1234, 0x5678})},
        {IMG_FMT_DXT5, Block({0x0000FF00, 0, 0x1234, 0x5678}), Block({0xFF, 0, 0x1234, 0x5678})},
    };
    for (const Case& c : cases) {
        u32 bytes = c.f == IMG_FMT_DXT1 ? 8 : 16;
        std::vector<u8> dst(bytes);
        // An uneven byte pattern makes any rewrite of the block visible, even one that would
        // decode to similar colours.
        for (u32 i = 0; i < bytes; ++i)
            dst[i] = u8(i * 37 + 5);
        std::vector<u8> keep = dst;
        Convert(c.f, c.f, 1, dst.data(), i32(bytes), c.transparent.data(), i32(bytes), 4, 4);
        EXPECT_EQ(dst, keep) << "format " << c.f;
        Convert(c.f, c.f, 1, dst.data(), i32(bytes), c.opaque.data(), i32(bytes), 4, 4);
        EXPECT_EQ(dst, c.opaque) << "format " << c.f;
    }
}

TEST(ImgConvBlock, BlendFromPixelsMatchesPerPixelBlendBeforeEncoding) {
    // A half-transparent red over an opaque blue DXT5 block: each pixel is
    // the 16-level blend, within the encoder's error.
    u32 dstPx[16], src[16];
    for (u32 i = 0; i < 16; ++i) {
        dstPx[i] = 0xFF0000FF;
        src[i] = 0x80FF0000;
    }
    std::vector<u8> blk(16);
    u32 words[4], count;
    ImgDxtEncodeBlock(words, &count, dstPx, 3, 0);
    std::memcpy(blk.data(), words, 16);
    Convert(IMG_FMT_DXT5, IMG_FMT_ARGB8888, 1, blk.data(), 16, src, 16, 4, 4);
    u32 out[16];
    ImgDxtDecodeBlock(out, blk.data(), 3, 0);
    EXPECT_EQ(out[0] >> 24, 255u);
    // Alpha 0x80 is step 8 of 15, so red is 255 x 8 / 15 = 136 and the blue beneath keeps 255 x 7
    // / 15 = 119. Alpha takes the larger of the two values, 255.
    EXPECT_NEAR(double((out[0] >> 16) & 0xFF), 136.0, 8.0);
    EXPECT_NEAR(double(out[0] & 0xFF), 119.0, 8.0);
}

}  // namespace
