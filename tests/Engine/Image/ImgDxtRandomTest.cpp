#include <gtest/gtest.h>

#include <cstring>

#include "DxtTestUtil.h"
#include "Engine/Image/ImgDxt.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace imgdxtrandomtest {

namespace {

struct Kind {
    ImgDxtBlockType type;
    ImgDxtMode mode;
};

// Every (block type, mode) pair the pixel formats use, plus DXT1 from DXTL.
constexpr Kind kKinds[] = {{1, 0}, {2, 0}, {2, 1}, {3, 0}, {3, 1}, {3, 2}, {3, 3}, {0, 0}, {0, 1}};

// Blocks shaped like real content as well as noise: lines through colour
// space, few colours, and alpha that is opaque, cut out, or arbitrary.
void RandomBlock(TestRng& rng, u32 p[16]) {
    u32 shape = rng.Below(4);
    u32 a = u32(rng.Next()), b = u32(rng.Next());
    for (u32 i = 0; i < 16; ++i) {
        u32 c;
        switch (shape) {
        case 0:
            c = u32(rng.Next());
            break;
        case 1: {  // along a line, with a little noise
            u32 t = rng.Below(256);
            c = 0;
            for (u32 s = 0; s < 24; s += 8) {
                i32 x = i32(a >> s & 0xFF), y = i32(b >> s & 0xFF);
                c |= Clamp255(x + (y - x) * i32(t) / 255 + i32(rng.Below(9)) - 4) << s;
            }
            break;
        }
        case 2:
            c = rng.Below(3) == 0 ? a : b;
            break;
        default:
            c = a ^ (rng.Below(2) << rng.Below(24));
            break;
        }
        p[i] = c & 0xFFFFFF;
    }
    u32 alphaShape = rng.Below(4);
    for (u32 i = 0; i < 16; ++i) {
        u32 al;
        switch (alphaShape) {
        case 0: al = 255; break;
        case 1: al = rng.Below(2) ? 255 : 0; break;
        case 2: al = rng.Below(3) == 0 ? rng.Below(128) : 128 + rng.Below(128); break;
        default: al = rng.Below(256); break;
        }
        p[i] |= al << 24;
    }
}

}  // namespace

// A million blocks through every kind: no assertion fires, transparency
// lands exactly on the pixels below the threshold, opaque blocks stay in
// four-colour mode, and alpha extremes survive.
TEST(ImgDxt, MillionRandomBlocksKeepTheInvariants) {
    const u32 blocks = 1000000;
    TestRng rng(20261212);
    u32 transparentBlocks = 0, eightValueHalves = 0;
    // The first blocks' output is pinned: the coder is fixed bit for bit.
    const u32 pinnedBlocks = 62500;
    u32 hash = 2166136261u;
    for (u32 n = 0; n < blocks; ++n) {
        const Kind k = kKinds[n % (sizeof(kKinds) / sizeof(kKinds[0]))];
        u32 in[16], work[16], words[4], count;
        RandomBlock(rng, in);
        std::memcpy(work, in, sizeof(in));
        ImgDxtEncodeBlock(words, &count, work, k.type, k.mode);

        u32 want = k.mode == IMG_DXT_MODE_ALPHA_ONLY ? 2 : (k.type >= 2 ? 4 : 2);
        ASSERT_EQ(count, want);
        if (n < pinnedBlocks)
            hash = Fnv1a(words, count * 4, hash);

        // Alpha as the alpha half sees it.
        u32 alpha[16];
        for (u32 i = 0; i < 16; ++i) {
            u32 p = in[i];
            u32 m = (p >> 16 & 0xFF) > (p >> 8 & 0xFF) ? (p >> 16 & 0xFF) : (p >> 8 & 0xFF);
            m = m > (p & 0xFF) ? m : (p & 0xFF);
            alpha[i] = k.mode == IMG_DXT_MODE_LUMINANCE ? m : p >> 24;
        }
        u32 decoded[16];
        if (k.type == IMG_DXT_BLOCK_INTERPOLATED) {
            const u8* half = reinterpret_cast<const u8*>(words);
            eightValueHalves += half[0] > half[1];
            std::memset(decoded, 0, sizeof(decoded));
            ImgDxtDecodeAlphaBlock(decoded, words);
            for (u32 i = 0; i < 16; ++i) {
                if (alpha[i] == 0 || alpha[i] == 255) {
                    ASSERT_EQ(decoded[i] >> 24, alpha[i]) << n;
                }
            }
        } else if (k.type == IMG_DXT_BLOCK_EXPLICIT) {
            ImgDxtDecodeExplicitAlpha(decoded, words);
            for (u32 i = 0; i < 16; ++i)
                ASSERT_EQ(decoded[i] >> 24, 17 * ((15 * alpha[i] + 128) / 255)) << n;
        }
        if (k.mode == IMG_DXT_MODE_ALPHA_ONLY)
            continue;

        u32 colour = words[count - 2], indices = words[count - 1];
        u32 c0 = colour & 0xFFFF, c1 = colour >> 16;
        u32 transparent = 0;
        if (k.type == IMG_DXT_BLOCK_DXT1)
            for (u32 i = 0; i < 16; ++i)
                transparent |= u32(in[i] >> 24 < 128) << i;
        if (transparent) {
            ++transparentBlocks;
            ASSERT_LE(c0, c1) << n;
            for (u32 i = 0; i < 16; ++i)
                ASSERT_EQ((indices >> 2 * i & 3) == 3, bool(transparent >> i & 1)) << n << " " << i;
            ImgDxtDecodeBlock(decoded, &words[count - 2], IMG_DXT_BLOCK_DXT1, IMG_DXT_MODE_PLAIN);
            for (u32 i = 0; i < 16; ++i)
                ASSERT_EQ(decoded[i] >> 24 == 0, bool(transparent >> i & 1)) << n;
        } else {
            ASSERT_TRUE(c0 > c1 || (c0 == c1 && indices == 0))
                << n << " " << std::hex << c0 << " " << c1 << " " << indices;
        }
    }
    EXPECT_EQ(hash, 3445004382u);
    // The generator reaches the cases the invariants are about.
    EXPECT_GT(transparentBlocks, blocks / 40);
    EXPECT_GT(eightValueHalves, blocks / 40);
}

// The encoder's plain and wide-vector builds give the same bits.
TEST(ImgDxt, VectorPathsAgree) {
    const u32 blocks = 100000;
    TestRng rng(99);
    for (u32 n = 0; n < blocks; ++n) {
        const Kind k = kKinds[n % (sizeof(kKinds) / sizeof(kKinds[0]))];
        u32 in[16], work[16], a[4], b[4], ca, cb;
        RandomBlock(rng, in);
        std::memcpy(work, in, sizeof(in));
        ImgDxtEncodeBlock(a, &ca, work, k.type, k.mode);
        ImgDxtTestForcePlainVectors(1);
        std::memcpy(work, in, sizeof(in));
        ImgDxtEncodeBlock(b, &cb, work, k.type, k.mode);
        ImgDxtTestForcePlainVectors(0);
        ASSERT_EQ(ca, cb);
        ASSERT_EQ(std::memcmp(a, b, ca * 4), 0) << n;
    }
}

}  // namespace imgdxtrandomtest
