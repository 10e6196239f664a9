/*
 * Checks decoding from block formats to plain pixels against a second, slower implementation in
 * this file. `RefPixel` computes one pixel's ARGB value from the block bytes, and `RefNarrowed`
 * reduces it to the destination format. Hand-worked blocks pin the edge cases first, then random
 * blocks run through the registered block-to-pixel converters at sizes that are not multiples of
 * four. A last test compares the kernels with `ImgDxtDecodeBlock`, which ties the two decoders to
 * one meaning. Kernels are looked up in the registry, so the fixture registers them before each
 * test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Engine/Image/ImgBlt.h"
#include "Engine/Image/ImgDxt.h"

namespace {

// A block has 16 pixels, so its size is bits per pixel x 16 / 8. DXT1 at 4 bits gives 8 bytes and
// DXT5 at 8 bits gives 16.
u32 BlockBytes(ImgPixelFormat f) {
    return ImgFmtGetBitsPerPixel(f) * 2;
}

// Pixel i of a block, straight from the block rules.
u32 RefPixel(ImgPixelFormat f, const u8* b, u32 i) {
    // Widening repeats the top bits at the bottom, so that 0 stays 0 and the largest value reaches
    // 255: in 5 bits, 16 becomes 132 and 31 becomes 255.
    auto w5 = [](u32 v) { return v << 3 | v >> 2; };
    auto w6 = [](u32 v) { return v << 2 | v >> 4; };
    u32 alpha = 255;
    if (f == IMG_FMT_DXT2 || f == IMG_FMT_DXT3) {
        u64 bits;
        std::memcpy(&bits, b, 8);
        // 17 spreads a nibble over the full byte range: 15 x 17 = 255.
        alpha = 17 * u32((bits >> (4 * i)) & 15);
    } else if (f != IMG_FMT_DXT1) {
        u32 a0 = b[0], a1 = b[1];
        u64 bits = 0;
        // The 48 index bits land in the low end of `bits`, three for each pixel, which relies on a
        // little-endian machine.
        std::memcpy(&bits, b + 2, 6);
        u32 n = u32((bits >> (3 * i)) & 7);
        // Indices 0 and 1 are the endpoints themselves. With a0 > a1 the other six are steps of a
        // seventh: for 255 and 0, index 2 gives (6 x 255 + 3) / 7 = 219. Otherwise four are steps
        // of a fifth, and 6 and 7 are fixed at 0 and 255.
        if (n < 2)
            alpha = n ? a1 : a0;
        else if (a0 > a1)
            alpha = ((8 - n) * a0 + (n - 1) * a1 + 3) / 7;
        else
            alpha = n == 6 ? 0 : n == 7 ? 255 : ((6 - n) * a0 + (n - 1) * a1 + 2) / 5;
    }
    if (f == IMG_FMT_DXTA)
        return alpha << 24 | 0xFFFFFF;
    // DXT1 has no alpha half, so its colour starts at byte 0. The other formats that get here keep
    // it at byte 8.
    const u8* c = f == IMG_FMT_DXT1 ? b : b + 8;
    u32 c0 = u32(c[0] | c[1] << 8), c1 = u32(c[2] | c[3] << 8);
    u32 idx;
    std::memcpy(&idx, c + 4, 4);
    u32 ci = (idx >> (2 * i)) & 3;
    // Entry 0 is blue and entry 2 is red, following the bit order of 565 from the bottom up.
    u32 e0[3] = {w5(c0 & 31), w6((c0 >> 5) & 63), w5(c0 >> 11)};
    u32 e1[3] = {w5(c1 & 31), w6((c1 >> 5) & 63), w5(c1 >> 11)};
    u32 ch[3];
    // The order of c0 and c1 picks the mode for DXT5-like colour halves too. Between 255 and 0 the
    // four-colour mode gives 170 and 85 for indices 2 and 3, while the other mode gives 128 for
    // both.
    for (u32 k = 0; k < 3; ++k) {
        if (ci == 0)
            ch[k] = e0[k];
        else if (ci == 1)
            ch[k] = e1[k];
        else if (c0 > c1)
            ch[k] = ci == 2 ? (2 * e0[k] + e1[k] + 1) / 3 : (e0[k] + 2 * e1[k] + 1) / 3;
        else
            ch[k] = (e0[k] + e1[k] + 1) / 2;
    }
    // Only DXT1 turns index 3 transparent. Its colour stays the midpoint, which `PaletteEdges`
    // checks.
    if (f == IMG_FMT_DXT1 && c0 <= c1 && ci == 3)
        alpha = 0;
    // The stored red is ignored and the alpha half supplies R, which gives two channels of a DXTN
    // block separate precision.
    if (f == IMG_FMT_DXTN)
        return 0xFF000000u | alpha << 16 | ch[1] << 8 | ch[0];
    if (f == IMG_FMT_DXTL) {
        // Alpha acts as a brightness factor and is used up by the product: 206 under 128 gives
        // (206 x 128 + 128) / 255 = 103.
        for (u32& v : ch)
            v = (v * alpha + 128) / 255;
        alpha = 255;
    }
    // These colours are stored multiplied by alpha, so they are divided back: 66 under 128 gives
    // (66 x 255 + 64) / 128 = 131. Results above 255 are clamped, and alpha 0 is left out because
    // it would divide by zero.
    if ((f == IMG_FMT_DXT2 || f == IMG_FMT_DXT4) && alpha > 0) {
        for (u32& v : ch)
            v = std::min(255u, (v * 255 + alpha / 2) / alpha);
    }
    return alpha << 24 | ch[2] << 16 | ch[1] << 8 | ch[0];
}

// Reduces 8 bits to `n` with rounding. For n = 5, 128 gives (128 - 4 + 4) >> 3 = 16 and 255 gives
// (255 - 7 + 4) >> 3 = 31. `n` must be 7 or less, or the shift count goes negative.
u32 Narrow(u32 v, u32 n) {
    return (v - (v >> n) + (1u << (7 - n))) >> (8 - n);
}

// The narrowed destinations, from the ARGB 8888 result.
u32 RefNarrowed(ImgPixelFormat dst, u32 c) {
    u32 a = c >> 24, r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
    switch (dst) {
    case IMG_FMT_RGB565: return Narrow(r, 5) << 11 | Narrow(g, 6) << 5 | Narrow(b, 5);
    case IMG_FMT_ARGB1555:
        return (a >= 128) << 15 | Narrow(r, 5) << 10 | Narrow(g, 5) << 5 | Narrow(b, 5);
    case IMG_FMT_ARGB4444:
        return Narrow(a, 4) << 12 | Narrow(r, 4) << 8 | Narrow(g, 4) << 4 | Narrow(b, 4);
    // The weights add up to 65793, a little over 65536, so that white gives 255 and not 254. Pure
    // red gives 14443 x 255 >> 16 = 56.
    case IMG_FMT_L8: return (14443 * r + 46649 * g + 4701 * b) >> 16;
    case IMG_FMT_A8: return a;
    default: return c;
    }
}

class ImgConvDxt : public ::testing::Test {
protected:
    void SetUp() override { ImgConvRegisterAll(); }
};

// Decodes one block to 16 ARGB words through the registered kernel.
std::vector<u32> Decode(ImgPixelFormat f, const u8* block) {
    std::vector<u32> out(16);
    ImgSize size{4, 4};
    // The lookup result is used without a null check, so `f` must have a registered kernel to
    // ARGB8888. One row of four ARGB pixels takes the pitch of 16 bytes.
    ImgConverterFind(IMG_FMT_ARGB8888, u32(f), 0)
        ->Convert(reinterpret_cast<u8*>(out.data()), nullptr, nullptr, 16, block, nullptr, 16,
                  &size);
    return out;
}

// Writes the eight bytes of a colour half at `h`. Index bits go from pixel 0 upwards, two each, so
// 0xE4 (binary 11 10 01 00) gives the first row the entries 0, 1, 2 and 3.
void ColorHalf(u8* h, u16 c0, u16 c1, u32 idx) {
    std::memcpy(h, &c0, 2);
    std::memcpy(h + 2, &c1, 2);
    std::memcpy(h + 4, &idx, 4);
}

TEST_F(ImgConvDxt, PaletteEdges) {
    u8 b[16] = {};
    // Pixels 0..3 take entries 0..3.
    ColorHalf(b, 0xF800, 0x001F, 0xE4);
    std::vector<u32> px = Decode(IMG_FMT_DXT1, b);
    EXPECT_EQ(px[0], 0xFFFF0000u);
    EXPECT_EQ(px[1], 0xFF0000FFu);
    EXPECT_EQ(px[2], 0xFFAA0055u);
    EXPECT_EQ(px[3], 0xFF5500AAu);
    // Swapping the endpoints makes c0 < c1 and switches to three colours: entry 2 is now the
    // midpoint, and entry 3 has the same colour with alpha 0.
    ColorHalf(b, 0x001F, 0xF800, 0xE4);
    px = Decode(IMG_FMT_DXT1, b);
    EXPECT_EQ(px[2], 0xFF800080u);
    EXPECT_EQ(px[3], 0x00800080u);
    // Equal endpoints belong to the three-colour mode, so the comparison in a decoder has to be a
    // strict c0 > c1.
    ColorHalf(b, 0x1234, 0x1234, 0xE4);
    px = Decode(IMG_FMT_DXT1, b);
    EXPECT_EQ(px[3] >> 24, 0u);
    EXPECT_EQ(px[3] & 0xFFFFFF, px[0] & 0xFFFFFF);
    // A colour half of DXT5 has no transparent entry.
    u8 d5[16] = {255, 255};
    ColorHalf(d5 + 8, 0x001F, 0xF800, 0xE4);
    px = Decode(IMG_FMT_DXT5, d5);
    EXPECT_EQ(px[2], 0xFF800080u);
    EXPECT_EQ(px[3], 0xFF800080u);
    // Interpolated alpha levels: pixel n takes level n.
    u64 levels = 0;
    for (u64 n = 0; n < 8; ++n)
        levels |= n << (3 * n);
    // The first row is a0 = 255 over a1 = 0, with six steps of a seventh. The second has them
    // swapped, giving four steps of a fifth and then the fixed 0 and 255.
    const u32 want[2][8] = {{255, 0, 219, 182, 146, 109, 73, 36},
                            {0, 255, 51, 102, 153, 204, 0, 255}};
    for (u32 order = 0; order < 2; ++order) {
        u8 a[8] = {u8(order ? 0 : 255), u8(order ? 255 : 0)};
        std::memcpy(a + 2, &levels, 6);
        px = Decode(IMG_FMT_DXTA, a);
        for (u32 n = 0; n < 8; ++n)
            EXPECT_EQ(px[n], want[order][n] << 24 | 0xFFFFFF) << n;
    }
}

TEST_F(ImgConvDxt, PremultipliedLuminanceAndNormalBlocks) {
    // DXT4: colour (0x42, 0x41, 0x42) under alpha 0x80 and 0, white under 0x11.
    u8 b[16] = {0x11, 0x80};
    // Level 6 means 0 because a0 = 0x11 is below a1 = 0x80. With the endpoints swapped it would be
    // a mix of the two.
    u64 alpha = 1 | 6 << 6;  // pixel 0: level 1 (0x80), pixel 1: 0x11, pixel 2: level 6 (0)
    std::memcpy(b + 2, &alpha, 6);
    ColorHalf(b + 8, 0x4208, 0xFFFF, 0x4);  // pixel 1 takes c1
    std::vector<u32> px = Decode(IMG_FMT_DXT4, b);
    EXPECT_EQ(px[0], 0x80838183u);  // (c x 255 + a / 2) / a
    EXPECT_EQ(px[1], 0x11FFFFFFu);  // clamped
    EXPECT_EQ(px[2], 0x00424142u);  // alpha 0 keeps the stored colour
    // DXTL: L = 128 halves, 255 keeps, 0 blacks out; alpha always 255.
    u8 l[16] = {128, 255};
    u64 lv = 0 | 1 << 3 | 6 << 6;  // pixels 0..2: levels 0 (128), 1 (255), 6 (0)
    std::memcpy(l + 2, &lv, 6);
    ColorHalf(l + 8, 0xCE59, 0xCE59, 0);  // R 206, G 203, B 206
    px = Decode(IMG_FMT_DXTL, l);
    EXPECT_EQ(px[0], 0xFF676667u);
    EXPECT_EQ(px[1], 0xFFCECBCEu);
    EXPECT_EQ(px[2], 0xFF000000u);
    // DXTN: R from the alpha half, G and B from the colour entry.
    u8 n[16] = {0x12, 0x12};
    // The stored red is 31, which would widen to 255. The expected 0x12 therefore shows that it is
    // not used.
    ColorHalf(n + 8, 0xF9AA, 0xF9AA, 0);  // G 0x34, B 0x52
    px = Decode(IMG_FMT_DXTN, n);
    EXPECT_EQ(px[0], 0xFF123452u);
}

TEST_F(ImgConvDxt, DirectTargetsOfDxt1) {
    u8 b[8];
    // These kernels write narrow formats from DXT1 without an ARGB step that the test could see,
    // so each is checked for how it treats the transparent entry.
    ColorHalf(b, 0x001F, 0xF800, 0xE4);  // three-colour mode, pixel 3 transparent
    u8 a8[16], l8[16];
    u16 c565[16], c1555[16];
    ImgSize size{4, 4};
    // The destination pitch is the row length in bytes: 4 for the one-byte formats here and 8 for
    // the 16-bit ones below.
    ImgConverterFind(IMG_FMT_A8, IMG_FMT_DXT1, 0)
        ->Convert(a8, nullptr, nullptr, 4, b, nullptr, 8, &size);
    ImgConverterFind(IMG_FMT_L8, IMG_FMT_DXT1, 0)
        ->Convert(l8, nullptr, nullptr, 4, b, nullptr, 8, &size);
    ImgConverterFind(IMG_FMT_RGB565, IMG_FMT_DXT1, 0)
        ->Convert(reinterpret_cast<u8*>(c565), nullptr, nullptr, 8, b, nullptr, 8, &size);
    ImgConverterFind(IMG_FMT_ARGB1555, IMG_FMT_DXT1, 0)
        ->Convert(reinterpret_cast<u8*>(c1555), nullptr, nullptr, 8, b, nullptr, 8, &size);
    EXPECT_EQ(c565[0], 0x001F);  // endpoints come back exactly
    EXPECT_EQ(c565[1], 0xF800);
    EXPECT_EQ(c565[3], c565[2]);  // the transparent entry keeps the midpoint
    EXPECT_EQ(a8[0], 255);
    EXPECT_EQ(a8[3], 0);
    EXPECT_EQ(c1555[0] >> 15, 1);
    EXPECT_EQ(c1555[3] >> 15, 0);
    EXPECT_EQ(l8[1], 56);  // pure red
    // Four-colour mode: A 8 is 255 whatever the indices.
    ColorHalf(b, 0xF800, 0x001F, 0x1B1B1B1B);
    // 0x1B in each index byte gives all four entries to every row, index 3 included, which must be
    // opaque now that c0 > c1.
    ImgConverterFind(IMG_FMT_A8, IMG_FMT_DXT1, 0)
        ->Convert(a8, nullptr, nullptr, 4, b, nullptr, 8, &size);
    for (u8 v : a8)
        EXPECT_EQ(v, 255);
}

// Random blocks of every block format into every direct target, at sizes that
// cut the last block row and column, against the per-pixel rules.
TEST_F(ImgConvDxt, RandomBlocksMatchReference) {
    std::mt19937 rng(7);
    struct Target {
        ImgPixelFormat dst, src;
    };
    std::vector<Target> targets;
    for (const ImgConverter* c : ImgConverterRegistry()) {
        ImgPixelFormat src = ImgPixelFormat(c->srcFormat), dst = ImgPixelFormat(c->dstFormat);
        // Keeps plain conversions from a block format to a pixel format. Blends and block-to-block
        // transcodes have flags or destinations that fail this test.
        if (c->flags == 0 && (ImgFmtGetFlags(src) & IMG_FMT_FLAG_BLOCK) &&
            !(ImgFmtGetFlags(dst) & IMG_FMT_FLAG_BLOCK))
            targets.push_back({dst, src});
    }
    // A fixed count makes a kernel that drops out of the registry fail here, where the loop below
    // would just run fewer times. It also fails if repeated registration adds duplicates.
    EXPECT_EQ(targets.size(), 18u);
    const ImgSize sizes[] = {{8, 8}, {2, 2}, {7, 5}, {1, 6}};
    for (const Target& t : targets) {
        for (const ImgSize& size : sizes) {
            SCOPED_TRACE(::testing::Message() << t.dst << " <- " << t.src << " at " << size.width
                                              << "x" << size.height);
            // Partial blocks count as whole ones: 7 x 5 pixels need 2 x 2 blocks, and 1 x 6 needs
            // 1 x 2.
            u32 bw = (size.width + 3) / 4, bh = (size.height + 3) / 4, bb = BlockBytes(t.src);
            std::vector<u8> blocks(bw * bh * bb);
            for (u8& v : blocks)
                v = u8(rng());
            // Some equal endpoints and alpha pairs in both orders.
            if (rng() % 2 && blocks.size() >= 16) {
                blocks[0] = blocks[1];
                // Copies both bytes of c1 over c0 in the first block, since its colour half is the
                // last 8 bytes whatever the block size. Random data alone would almost never give
                // equal endpoints.
                blocks[bb - 8] = blocks[bb - 6];
                blocks[bb - 7] = blocks[bb - 5];
            }
            u32 px = ImgFmtGetBitsPerPixel(t.dst) / 8;
            u32 pitch = size.width * px + 3;  // never the packed pitch
            // Bytes of 0xEE fill the gap after each row and eight more at the end, so a kernel
            // that writes a full block where the image is cut gets caught.
            std::vector<u8> out(pitch * size.height + 8, 0xEE);
            ImgSize sz = size;
            ImgConverterFind(u32(t.dst), u32(t.src), 0)
                ->Convert(out.data(), nullptr, nullptr, i32(pitch), blocks.data(), nullptr,
                          i32(bw * bb), &sz);
            for (u32 y = 0; y < size.height; ++y) {
                for (u32 x = 0; x < size.width; ++x) {
                    // The pixel is found by its block first and then by its place inside it. At 7
                    // x 5, pixel (5, 4) lies in block 1 x 2 + 1 = 3 and is pixel 1 there.
                    const u8* block = &blocks[(y / 4 * bw + x / 4) * bb];
                    u32 want = RefNarrowed(t.dst, RefPixel(t.src, block, (y % 4) * 4 + x % 4));
                    u32 got = 0;
                    // Narrow pixels fill the low bytes of `got`. The rest must already be zero for
                    // the comparison with `want`.
                    std::memcpy(&got, &out[y * pitch + x * px], px);
                    ASSERT_EQ(got, want) << "pixel " << x << "," << y;
                }
                for (u32 i = size.width * px; i < pitch; ++i)
                    ASSERT_EQ(out[y * pitch + i], 0xEE);
            }
            for (u32 i = pitch * size.height; i < out.size(); ++i)
                ASSERT_EQ(out[i], 0xEE);
        }
    }
}

// The inline decoders and the block coder's decoder agree on what a block means.
TEST_F(ImgConvDxt, AgreesWithTheBlockDecoder) {
    std::mt19937 rng(11);
    struct Kind {
        ImgPixelFormat f;
        ImgDxtBlockType type;
        ImgDxtMode mode;
    } kinds[] = {
        {IMG_FMT_DXT1, IMG_DXT_BLOCK_DXT1, IMG_DXT_MODE_PLAIN},
        {IMG_FMT_DXT3, IMG_DXT_BLOCK_EXPLICIT, IMG_DXT_MODE_PLAIN},
        {IMG_FMT_DXT5, IMG_DXT_BLOCK_INTERPOLATED, IMG_DXT_MODE_PLAIN},
    };
    for (const Kind& k : kinds) {
        for (int n = 0; n < 500; ++n) {
            // DXT1 uses the first 8 of these bytes. The buffer fits the larger blocks of the other
            // two kinds.
            u8 b[16];
            for (u8& v : b)
                v = u8(rng());
            u32 theirs[16];
            ImgDxtDecodeBlock(theirs, b, k.type, k.mode);
            std::vector<u32> ours = Decode(k.f, b);
            // The match must be exact. The encoders' output is checked through one decoder and
            // drawn through the other, so even a difference of one in rounding counts.
            for (u32 i = 0; i < 16; ++i)
                ASSERT_EQ(ours[i], theirs[i]) << k.f << " pixel " << i;
        }
    }
}

}  // namespace
