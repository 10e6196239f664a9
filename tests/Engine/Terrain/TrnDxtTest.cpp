#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Engine/Terrain/TrnDxt.h"
#include "tests/Engine/Terrain/TrnTestUtil.h"

namespace {

// Random four-colour blocks (colour0 > colour1, as the decoder reads every
// block) and coverages of every kind: empty, solid, all 15 but one texel,
// 0/15 masks and arbitrary nibbles.
struct BlockSource {
    std::mt19937_64 rng;
    explicit BlockSource(u64 seed) : rng(seed) {}

    TrnDxtBlock Block() {
        u16 a = u16(rng()), b = u16(rng());
        if (rng() % 8 == 0)
            b = u16(a ^ (1u << (rng() % 16)));  // near colours: small key ranges
        if (a == b)
            b = u16(a - 1);
        if (a < b)
            std::swap(a, b);
        return {a, b, u32(rng())};
    }

    u64 Coverage() {
        switch (rng() % 6) {
        case 0: return 0;
        case 1: return TRN_DXT_SOLID;
        case 2: return TRN_DXT_SOLID ^ (u64(rng() % 15 + 1) << (4 * (rng() % 16)));
        case 3: {
            u64 c = 0;
            for (u32 i = 0; i < 16; ++i)
                c |= (rng() & 1 ? u64(15) : 0) << (4 * i);
            return c;
        }
        default: return rng();
        }
    }

    void Layers(TrnDxtLayer layers[3]) {
        for (u32 l = 0; l < 3; ++l)
            layers[l] = {Coverage(), Block()};
    }
};

TrnDxtTexels Decoded(const TrnDxtBlock& b) {
    const TrnDxtLayer layers[3] = {{0, b}, {0, {}}, {0, {}}};
    TrnDxtTexels t;
    TrnDxtCompositeTexels(layers, 0, &t);
    return t;
}

bool SameBlock(const TrnDxtBlock& a, const TrnDxtBlock& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool SameTexels(const TrnDxtTexels& a, const TrnDxtTexels& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(TrnDxt, SolidAndEmptyLayersPickABlockUnchanged) {
    const TrnDxtBlock b0{0xF800, 0x001F, 0x1B1B1B1B}, b1{0x07E0, 0x0010, 0xE4E4E4E4}, b2{0xFFFF, 0x0000, 0x12345678};
    const u64 mixed = 0x0123456789ABCDEFull;
    struct Case {
        u64 c1, c2;
        const TrnDxtBlock* want;  // null: composited
    } cases[] = {
        {mixed, TRN_DXT_SOLID, &b2}, {0, TRN_DXT_SOLID, &b2}, {TRN_DXT_SOLID, 0, &b1},
        {0, 0, &b0},                 {mixed, 0, nullptr},     {TRN_DXT_SOLID, mixed, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.c1 << " " << c.c2);
        const TrnDxtLayer layers[3] = {{mixed, b0}, {c.c1, b1}, {c.c2, b2}};
        TrnDxtBlock fast, plain;
        TrnDxtComposite(layers, &fast);
        TrnDxtCompositePlain(layers, &plain);
        EXPECT_TRUE(SameBlock(fast, plain));
        if (c.want) {
            EXPECT_TRUE(SameBlock(fast, *c.want));
        } else {
            // A solid middle layer hides layer 0 entirely.
            TrnDxtTexels all, fromMiddle;
            TrnDxtCompositeTexels(layers, 0, &all);
            TrnDxtCompositeTexels(layers, 1, &fromMiddle);
            TrnDxtBlock want;
            TrnDxtEncodePlain(c.c1 == TRN_DXT_SOLID ? &fromMiddle : &all, &want);
            EXPECT_TRUE(SameBlock(fast, want));
        }
    }
}

TEST(TrnDxt, AnOpaqueLayerGivesItsOwnColours) {
    BlockSource src(7);
    for (u32 n = 0; n < 2000; ++n) {
        const TrnDxtBlock base = src.Block(), top = src.Block();
        // Opaque over a base: the layer's colours exactly (255 x 258 / 65536
        // rounds down to the colour for every 5:6:5 value).
        const TrnDxtLayer layers[3] = {{0, base}, {TRN_DXT_SOLID, top}, {0, {}}};
        TrnDxtTexels t;
        TrnDxtCompositeTexels(layers, 0, &t);
        ASSERT_TRUE(SameTexels(t, Decoded(top))) << n;
        // Transparent nibbles keep the base exactly too.
        const TrnDxtLayer clear[3] = {{0, base}, {0, top}, {0x1000000000000000ull, top}};
        TrnDxtCompositeTexels(clear, 0, &t);
        const TrnDxtTexels b = Decoded(base);
        // texels 0..14 untouched
        ASSERT_TRUE(!std::memcmp(t.r, b.r, 30) && !std::memcmp(t.g, b.g, 30) && !std::memcmp(t.b, b.b, 30)) << n;
    }
}

TEST(TrnDxt, UniformBlocksEncodeAndReduceToThemselves) {
    for (u16 colour : {u16(0), u16(0xFFFF), u16(0xF800), u16(0x07E0), u16(0x001F), u16(0x8410), u16(0x1234)}) {
        SCOPED_TRACE(colour);
        TrnDxtTexels t;
        for (u32 i = 0; i < 16; ++i) {
            t.r[i] = u16(colour >> 11);
            t.g[i] = u16((colour >> 5) & 63);
            t.b[i] = u16(colour & 31);
        }
        TrnDxtBlock out;
        TrnDxtEncodePlain(&t, &out);
        EXPECT_EQ(out.colour0, colour);
        EXPECT_EQ(out.colour1, colour);
        EXPECT_EQ(out.indices, 0u);
        // Four equal uniform blocks, each written with another index pattern
        // over equal end colours, in a grid of stride 3.
        TrnDxtBlock grid[6];
        for (TrnDxtBlock& b : grid)
            b = {colour, colour, 0x5A5A0FF0};
        TrnDxtBlock reduced, plain;
        TrnDxtReduce(grid, 3, &reduced);
        TrnDxtReducePlain(grid, 3, &plain);
        EXPECT_TRUE(SameBlock(reduced, out));
        EXPECT_TRUE(SameBlock(plain, out));
    }
}

TEST(TrnDxt, EncoderEndsPositionsAndSwap) {
    // Black and white texels alternating in a row: range 439, J = black
    // (least key, colour 0) < K = white, so the ends swap and the codes flip.
    TrnDxtTexels t{};
    for (u32 i = 0; i < 16; ++i)
        if (i & 1) {
            t.r[i] = 31;
            t.g[i] = 63;
            t.b[i] = 31;
        }
    TrnDxtBlock out;
    TrnDxtEncodePlain(&t, &out);
    EXPECT_EQ(out.colour0, 0xFFFF);
    EXPECT_EQ(out.colour1, 0);
    EXPECT_EQ(out.indices, 0x11111111u);  // black texels read colour1 (code 1), white colour0
    // Keys 0, 1, 2, 3 x (range / 3) land on positions 0..3 -> codes 0, 2, 3, 1;
    // blue only keeps J = texel 0 below K.
    TrnDxtTexels ramp{};
    for (u32 i = 0; i < 16; ++i)
        ramp.b[i] = u16((i & 3) * 10);  // keys 0, 10, 20, 30 by column
    TrnDxtEncodePlain(&ramp, &out);
    EXPECT_EQ(out.colour0, 30);
    EXPECT_EQ(out.colour1, 0);
    EXPECT_EQ(out.indices, 0x78787878u ^ 0x55555555u);
    // A range below 7 puts every texel at the first end.
    for (u32 i = 0; i < 16; ++i)
        ramp.b[i] = i == 5 ? 6 : 0;
    TrnDxtEncodePlain(&ramp, &out);
    EXPECT_EQ(out.indices, 0x55555555u);  // swapped: J (0) is colour1
    EXPECT_EQ(out.colour0, 6);
}

// Scratch records for the numpy/Pillow oracle, see dxt_ref.py.
void Append(std::vector<u8>* out, const void* p, size_t n) {
    const u8* b = static_cast<const u8*>(p);
    out->insert(out->end(), b, b + n);
}

TEST(TrnDxt, VectorAndPlainKernelsGiveIdenticalBytes) {
    BlockSource src(0x149);
    for (u32 n = 0; n < 100000; ++n) {
        TrnDxtLayer layers[3];
        src.Layers(layers);
        TrnDxtBlock fast, plain;
        TrnDxtComposite(layers, &fast);
        TrnDxtCompositePlain(layers, &plain);
        ASSERT_TRUE(SameBlock(fast, plain)) << "composite " << n;
        TrnDxtBlock grid[5] = {src.Block(), src.Block(), src.Block(), src.Block(), src.Block()};
        TrnDxtReduce(grid, 3, &fast);
        TrnDxtReducePlain(grid, 3, &plain);
        ASSERT_TRUE(SameBlock(fast, plain)) << "reduce " << n;
    }
}

TEST(TrnDxt, KernelsAgreeWithPillowAndNumpy) {
    BlockSource src(0x7e77a1);
    std::vector<u8> comp, red;
    for (u32 n = 0; n < 100000; ++n) {
        TrnDxtLayer layers[3];
        src.Layers(layers);
        TrnDxtBlock out;
        TrnDxtComposite(layers, &out);
        TrnDxtTexels t{};
        if (layers[2].coverage != 0 || (layers[1].coverage != 0 && layers[1].coverage != TRN_DXT_SOLID))
            TrnDxtCompositeTexels(layers, layers[1].coverage == TRN_DXT_SOLID ? 1 : 0, &t);
        Append(&comp, layers, sizeof layers);
        Append(&comp, &out, sizeof out);
        Append(&comp, &t, sizeof t);

        const TrnDxtBlock grid[4] = {src.Block(), src.Block(), src.Block(), src.Block()};
        TrnDxtReduce(grid, 2, &out);
        TrnDxtReduceTexels(grid, 2, &t);
        Append(&red, grid, sizeof grid);
        Append(&red, &out, sizeof out);
        Append(&red, &t, sizeof t);
    }
    TrnScratchFiles files;
    const std::string script = std::string(TL_TEST_SOURCE_DIR) + "/tests/Engine/Terrain/dxt_ref.py";
    for (auto [mode, data] : {std::pair{"composite", &comp}, std::pair{"reduce", &red}}) {
        const std::string path = files.Add(std::string(mode) + ".bin");
        TrnWriteFile(path, data->data(), data->size());
        const std::string cmd = script + " " + mode + " " + path;
        EXPECT_EQ(TestPyRun(cmd), 0) << mode;
    }
}

}  // namespace
