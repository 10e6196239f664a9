/*
 * Builds mip chains with ImgMipGenerate and compares them with a slow reference filter written
 * here. RefFilter reduces a group of two or four neighbouring pixels to one under one of three
 * alpha rules. The pixel format test unpacks channels by mask and checks each level against the
 * generated level above it. The block format test decodes, filters and encodes blocks through a
 * reference chain of its own, then compares bytes. Hand-computed cases cover transparent pixels
 * and padded rows, and death tests cover refused arguments.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Engine/Image/ImgDxt.h"
#include "Engine/Image/ImgMip.h"

namespace {

// The rules part only when alphas in a group differ: AWARE weights colour by alpha, ONEBIT takes
// colour from pixels with non-zero alpha only, and PLAIN averages every channel by itself.
enum Rule { AWARE, ONEBIT, PLAIN };

// Channels as masks: colour 0..2 then alpha.
struct Fmt {
    ImgPixelFormat f;
    u32 bytes;
    Rule rule;
    // A zero mask means the format has no such channel; Get then gives 0 and the test expects 0.
    u32 mask[4];
};

// XRGB8888 is AWARE with a mask on its top byte, so that byte weighs the colours just as alpha
// does. One-channel formats, A8 included, sit in slot 0 and are averaged plainly.
const Fmt kPixelFormats[] = {
    {IMG_FMT_ARGB8888, 4, AWARE, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}},
    {IMG_FMT_XRGB8888, 4, AWARE, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}},
    {IMG_FMT_ARGB4444, 2, AWARE, {0xF, 0xF0, 0xF00, 0xF000}},
    {IMG_FMT_ARGB1555, 2, ONEBIT, {0x1F, 0x3E0, 0x7C00, 0x8000}},
    {IMG_FMT_RGB888, 3, PLAIN, {0xFF, 0xFF00, 0xFF0000, 0}},
    {IMG_FMT_RGB565, 2, PLAIN, {0x1F, 0x7E0, 0xF800, 0}},
    {IMG_FMT_RGB555, 2, PLAIN, {0x1F, 0x3E0, 0x7C00, 0}},
    {IMG_FMT_AL88, 2, AWARE, {0xFF, 0, 0, 0xFF00}},
    {IMG_FMT_AL44, 1, AWARE, {0xF, 0, 0, 0xF0}},
    {IMG_FMT_AL8, 1, PLAIN, {0xFF, 0, 0, 0}},
    {IMG_FMT_L8, 1, PLAIN, {0xFF, 0, 0, 0}},
    {IMG_FMT_A8, 1, PLAIN, {0xFF, 0, 0, 0}},
};

// The divisor is the mask's lowest set bit, which holds only for masks of adjacent bits. For 0x7E0
// it is 0x20, so 0xFFFF gives 0x7E0 / 0x20 = 63.
u32 Get(u32 v, u32 m) {
    return m ? (v & m) / (m & ~(m << 1)) : 0;
}

// The filter rules over values v[i][0..3] (alpha last).
std::vector<u32> RefFilter(const std::vector<std::vector<u32>>& v, Rule rule) {
    u32 n = u32(v.size());
    std::vector<u32> out(4, 0);
    bool same = true;
    u32 sumA = 0, m = 0;
    for (auto& p : v) {
        same = same && p[3] == v[0][3];
        sumA += p[3];
        m += p[3] != 0;
    }
    for (u32 k = 0; k < 3; ++k) {
        u32 s = 0, sw = 0, so = 0;
        for (auto& p : v) {
            s += p[k];
            sw += p[k] * p[3];
            so += p[3] ? p[k] : 0;
        }
        // Equal alphas, all zero included, take the rounded average. The later branches therefore
        // have at least one non-zero alpha, which keeps sumA and m from being zero divisors. The
        // weighted results truncate instead of rounding.
        if (rule == PLAIN || same)
            out[k] = (s + n / 2) / n;
        else if (rule == AWARE)
            out[k] = sw / sumA;
        else
            out[k] = n == 2 ? (v[0][3] ? v[0][k] : v[1][k]) : so / m;
    }
    // AWARE alpha truncates: 255, 255, 0, 0 gives 510 / 4 = 127. For ONEBIT one set alpha of two
    // is enough, but four pixels need two. The OR picks up the set value wherever it stands, as
    // the indexes 0, 1, n - 1 and n / 2 cover the whole group for n of 2 or 4.
    if (rule == PLAIN)
        out[3] = (sumA + n / 2) / n;
    else if (same)
        out[3] = v[0][3];
    else if (rule == AWARE)
        out[3] = sumA / n;
    else
        out[3] = (n == 2 || m >= 2) ? (v[0][3] | v[1][3] | v[n - 1][3] | v[n / 2][3]) : 0;
    return out;
}

TEST(ImgMip, PixelFormatChainsMatchReference) {
    // The narrow sizes reach a side of 1 early and go on halving the other: 2x16 becomes 1x8, 1x4,
    // 1x2, 1x1.
    const ImgSize sizes[] = {{8, 4}, {1, 8}, {2, 16}, {64, 32}};
    u32 seed = 1;
    for (const Fmt& f : kPixelFormats) {
        for (ImgSize size : sizes) {
            ImgLevelTable* img = ImgMemCreate(f.f, size, 0, nullptr);
            std::mt19937 rng(seed++);
            u64 n0 = ImgCalcFormatLevelBytes(f.f, size, 0);
            for (u64 i = 0; i < n0; ++i)
                img[0][i] = u8(rng() % 3 ? rng() : 0xFF);  // repeat alphas often
            u32 levels = ImgCalcLevelCount(size);
            ImgMipGenerate(img, f.f, size, nullptr, 1, levels);
            u32 w = size.width, h = size.height;
            // The source is the generated level k - 1, so the rounding of one level is part of the
            // next level's input.
            for (u32 k = 1; k < levels; ++k) {
                u32 dw = w > 1 ? w / 2 : 1, dh = h > 1 ? h / 2 : 1;
                for (u32 y = 0; y < dh; ++y) {
                    for (u32 x = 0; x < dw; ++x) {
                        std::vector<std::vector<u32>> in;
                        // A side of 1 adds no second sample, so groups have four pixels, or two
                        // once one side has reached 1.
                        for (u32 j = 0; j < (h > 1 ? 2u : 1u); ++j) {
                            for (u32 i = 0; i < (w > 1 ? 2u : 1u); ++i) {
                                // Zeroed first because formats under four bytes fill only the low
                                // bytes, on a little-endian machine.
                                u32 v = 0;
                                std::memcpy(&v, img[k - 1] + ((2 * y + j) * w + 2 * x + i) * f.bytes,
                                            f.bytes);
                                in.push_back({Get(v, f.mask[0]), Get(v, f.mask[1]),
                                              Get(v, f.mask[2]), Get(v, f.mask[3])});
                            }
                        }
                        std::vector<u32> r = RefFilter(in, f.rule);
                        u32 got = 0;
                        std::memcpy(&got, img[k] + (y * dw + x) * f.bytes, f.bytes);
                        // Bits outside the masks are not compared, such as the top bit of RGB555.
                        for (u32 c = 0; c < 4; ++c)
                            ASSERT_EQ(Get(got, f.mask[c]), f.mask[c] ? r[c] : 0)
                                << "format " << f.f << " level " << k << " at " << x << "," << y
                                << " channel " << c;
                    }
                }
                w = dw;
                h = dh;
            }
            MemFree(img);
        }
    }
}

struct BlockFmt {
    ImgPixelFormat f;
    // Bytes per block, then the block type and mode handed to the ImgDxt encoder and decoder.
    u32 bytes, type, mode;
    Rule rule;
};

const BlockFmt kBlockFormats[] = {
    {IMG_FMT_DXT1, 8, 1, 0, ONEBIT}, {IMG_FMT_DXT2, 16, 2, 1, AWARE},
    {IMG_FMT_DXT3, 16, 2, 0, AWARE}, {IMG_FMT_DXT4, 16, 3, 1, AWARE},
    {IMG_FMT_DXT5, 16, 3, 0, AWARE}, {IMG_FMT_DXTA, 8, 3, 3, PLAIN},
    {IMG_FMT_DXTL, 16, 3, 0, PLAIN},
};

// Pixels of one stored block as the filter sees them.
void RefDecode(const BlockFmt& f, const u8* b, u32* px) {
    // Only alpha is kept, so the colour channels enter the filter as zeros.
    if (f.f == IMG_FMT_DXTA) {
        ImgDxtDecodeAlphaBlock(px, b);
        for (u32 i = 0; i < 16; ++i)
            px[i] &= 0xFF000000u;
        return;
    }
    bool pm = f.f == IMG_FMT_DXT2 || f.f == IMG_FMT_DXT4;
    // DXT2 and DXT4 are decoded with mode 0 and divided by alpha below, while the encoder still
    // gets their own mode 1.
    ImgDxtDecodeBlock(px, b, f.type, pm ? 0 : f.mode);
    if (!pm)
        return;
    for (u32 i = 0; i < 16; ++i) {
        u32 a = px[i] >> 24, o = px[i] & 0xFF000000u;
        // Alpha 0 cannot be divided by, so such a pixel keeps its decoded colour.
        if (!a)
            continue;
        // With alpha 128 a stored 64 becomes 255 * 64 / 128 = 127. A stored 130 would give 258,
        // hence the limit of 255.
        for (u32 s = 0; s < 24; s += 8)
            o |= std::min(255u, 255 * ((px[i] >> s) & 0xFF) / a) << s;
        px[i] = o;
    }
}

// One level of blocks; source block (cx, cy) outside the level repeats the
// block read last for the same destination block.
std::vector<u8> RefBlockLevel(const BlockFmt& f, const u8* src, ImgSize s, ImgSize d) {
    u32 sc = (s.width + 3) / 4, dc = (d.width + 3) / 4, dr = (d.height + 3) / 4;
    // Source pixels per destination pixel in each direction; a side of 1 is not halved.
    u32 fx = s.width > 1 ? 2 : 1, fy = s.height > 1 ? 2 : 1;
    std::vector<u8> out(dc * dr * f.bytes);
    for (u32 by = 0; by < dr; ++by) {
        for (u32 bx = 0; bx < dc; ++bx) {
            u32 last[16], res[16];
            for (u32 oy = 0; oy < 4; ++oy) {
                for (u32 ox = 0; ox < 4; ++ox) {
                    // Which source block and which of its pixels.
                    u32 qx = fx == 2 ? ox / 2 : 0, qy = fy == 2 ? oy / 2 : 0;
                    // Position of the source block in reading order. With both sides halved, ox =
                    // 3, oy = 1 lies in the right upper quarter, so order is 1.
                    u32 order = qy * (fx == 2 ? 2 : 1) + qx;
                    u32 px[16];
                    // Replays the block reads up to the wanted one, so that last ends as the
                    // newest block inside the level. For a 4 pixel wide source, t = 1 asks for
                    // column 1, 4 * 1 < 4 fails, and block 0 is used again.
                    for (u32 t = 0, q = 0; t <= order; ++t) {
                        u32 tx = fx == 2 ? t % 2 : 0, ty = fy == 2 ? t / (fx == 2 ? 2 : 1) : 0;
                        u32 cx = fx == 2 ? 2 * bx + tx : 0, cy = fy == 2 ? 2 * by + ty : 0;
                        if (t == 0 || (4 * cx < s.width && 4 * cy < s.height)) {
                            RefDecode(f, src + (cy * sc + cx) * f.bytes, last);
                            q = t;
                        }
                        (void)q;
                    }
                    std::memcpy(px, last, sizeof(px));
                    // A halved side steps by two inside the source block, so ox = 3 reads columns
                    // 2 and 3. A side of 1 keeps its index, which carries the block's padding
                    // pixels through one to one.
                    u32 ix = fx == 2 ? 2 * (ox % 2) : ox, iy = fy == 2 ? 2 * (oy % 2) : oy;
                    std::vector<std::vector<u32>> in;
                    for (u32 j = 0; j < fy; ++j)
                        for (u32 i = 0; i < fx; ++i) {
                            u32 p = px[4 * (iy + j) + ix + i];
                            in.push_back({p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF, p >> 24});
                        }
                    std::vector<u32> r = RefFilter(in, f.rule);
                    res[4 * oy + ox] = r[3] << 24 | r[2] << 16 | r[1] << 8 | r[0];
                }
            }
            u32 words[4], count;
            ImgDxtEncodeBlock(words, &count, res, f.type, f.mode);
            // The encoder reports its output in 32-bit words, hence the factor of 4.
            std::memcpy(out.data() + (by * dc + bx) * f.bytes, words, count * 4);
        }
    }
    return out;
}

TEST(ImgMip, BlockFormatChainsMatchReference) {
    const ImgSize sizes[] = {{16, 8}, {4, 16}, {8, 1}};
    u32 seed = 100;
    for (const BlockFmt& f : kBlockFormats) {
        for (ImgSize size : sizes) {
            ImgLevelTable* img = ImgMemCreate(f.f, size, 0, nullptr);
            // Encoded random pixels with a few alpha levels, so that equal
            // and mixed alphas both occur.
            std::mt19937 rng(seed++);
            u32 blocks = (size.width + 3) / 4 * ((size.height + 3) / 4);
            for (u32 b = 0; b < blocks; ++b) {
                u32 px[16], words[4], count;
                for (u32& p : px)
                    p = (rng() % 2 ? 0xFF000000u : (rng() % 3) * 0x60000000u) |
                        (rng() & 0xFFFFFF);
                ImgDxtEncodeBlock(words, &count, px, f.type, f.mode);
                std::memcpy(img[0] + b * f.bytes, words, count * 4);
            }
            u32 levels = ImgCalcLevelCount(size);
            std::vector<std::vector<u8>> ref(levels);
            ImgSize s = size;
            // Copied before ImgMipGenerate runs; from here on the reference chain is fed only by
            // its own levels.
            ref[0].assign(img[0], img[0] + blocks * f.bytes);
            for (u32 k = 1; k < levels; ++k) {
                ImgSize d = {s.width > 1 ? s.width / 2 : 1, s.height > 1 ? s.height / 2 : 1};
                ref[k] = RefBlockLevel(f, ref[k - 1].data(), s, d);
                s = d;
            }
            ImgMipGenerate(img, f.f, size, nullptr, 1, levels);
            for (u32 k = 1; k < levels; ++k)
                EXPECT_EQ(0, std::memcmp(img[k], ref[k].data(), ref[k].size()))
                    << "format " << f.f << " " << size.width << "x" << size.height << " level "
                    << k;
            MemFree(img);
        }
    }
}

TEST(ImgMip, EdgeCases) {
    // Opaque pair over a transparent pair.
    u32 px[4] = {0xFF0000FF, 0xFF0000FF, 0x00FF0000, 0x00FF0000}, out = 0;
    ImgLevelTable lv[2] = {reinterpret_cast<u8*>(px), reinterpret_cast<u8*>(&out)};
    // Alpha is 510 / 4 = 127, and the transparent pair has weight 0, so its blue-channel opposite
    // leaves no trace in the colour.
    ImgMipGenerate(lv, IMG_FMT_ARGB8888, ImgSize{2, 2}, nullptr, 1, 2);
    EXPECT_EQ(out, 0x7F0000FFu);
    // Explicit pitches: a padded source row.
    u32 padded[6] = {0x80000010, 0x80000030, 0xDEAD, 0x80000020, 0x80000041, 0xBEEF};
    u32 pitches[2] = {12, 0};
    lv[0] = reinterpret_cast<u8*>(padded);
    // Alphas are equal, so the low channel is (16 + 48 + 32 + 65 + 2) / 4 = 40, or 0x28. Rows
    // taken as 8 bytes apart would start the second one at 0xDEAD.
    ImgMipGenerate(lv, IMG_FMT_ARGB8888, ImgSize{2, 2}, pitches, 1, 2);
    EXPECT_EQ(out, 0x80000028u);
}

// Refused are a palette format, DXTN, a first level of 0, an odd side above 1 and a 1x1 source,
// which has nothing left to halve.
TEST(ImgMipDeath, Misuse) {
    u8 buf[64] = {};
    ImgLevelTable lv[3] = {buf, buf + 16, buf + 32};
    EXPECT_DEATH(ImgMipGenerate(lv, IMG_FMT_P8, ImgSize{4, 4}, nullptr, 1, 2), "ImgMip");
    EXPECT_DEATH(ImgMipGenerate(lv, IMG_FMT_DXTN, ImgSize{4, 4}, nullptr, 1, 2), "ImgMip");
    EXPECT_DEATH(ImgMipGenerate(lv, IMG_FMT_L8, ImgSize{4, 4}, nullptr, 0, 2), "ImgMip");
    EXPECT_DEATH(ImgMipGenerate(lv, IMG_FMT_L8, ImgSize{6, 3}, nullptr, 1, 2), "ImgMip");
    EXPECT_DEATH(ImgMipGenerate(lv, IMG_FMT_L8, ImgSize{1, 1}, nullptr, 1, 2), "ImgMip");
    ImgMipGenerate(lv, IMG_FMT_L8, ImgSize{6, 6}, nullptr, 1, 2);  // even sides pass
}

}  // namespace
