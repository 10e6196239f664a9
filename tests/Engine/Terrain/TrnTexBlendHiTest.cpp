// High-quality blend: atlas layout, corner ordering and the passes of a cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/os/OsStr.h"
#include "Base/rtl/Log.h"
#include "Engine/Terrain/TrnTexBlendHi.h"
#include "tests/Engine/Terrain/TrnTestUtil.h"

namespace {

constexpr u32 kNone = TRN_TEX_NO_PASS;
// Packs a pass as the blend code returns it: layer in the low 16 bits, pattern above. Bit 0x8000
// of the pattern means the shape is turned by 180 degrees.
u32 P(u32 layer, u32 pattern) {
    return layer | pattern << 16;
}

}  // namespace

// The atlas needs one slot more than there are layers, for the transparent tile. The slot count is
// rounded up to a power of two, at least 2, with columns doubling before rows: 4 layers need 5
// slots and get 4 x 2.
TEST(TrnTexBlendHi, AtlasLayout) {
    struct Case {
        u32 layers, columns, rows;
    };
    const Case cases[] = {{0, 2, 1}, {1, 2, 1}, {2, 2, 2}, {3, 2, 2}, {4, 4, 2},
                          {7, 4, 2}, {8, 4, 4}, {31, 8, 4}, {62, 8, 8}, {63, 8, 8}};
    for (const Case& c : cases) {
        TrnTexAtlasLayout a;
        ASSERT_TRUE(TrnTexAtlasSetup(&a, c.layers)) << c.layers;
        EXPECT_EQ(a.columns, c.columns) << c.layers;
        EXPECT_EQ(a.rows, c.rows) << c.layers;
        // The window is 111 texels of a 256-texel tile, as a fraction of the whole atlas.
        EXPECT_FLOAT_EQ(a.window[0], 111.0f / float(256 * c.columns));
        EXPECT_FLOAT_EQ(a.window[1], 111.0f / float(256 * c.rows));
    }
    TrnTexAtlasLayout a;
    ASSERT_TRUE(TrnTexAtlasSetup(&a, 63));
    float u, v;
    // Slot 63 of an 8 x 8 atlas is column 7, row 7, hence 7 / 8 on both axes.
    TrnTexAtlasSlot(&a, 63, &u, &v);
    EXPECT_FLOAT_EQ(u, 0.875f);
    EXPECT_FLOAT_EQ(v, 0.875f);
    // More layers than the atlas holds: refused with a line.
    TrnLogLines log;
    EXPECT_FALSE(TrnTexAtlasSetup(&a, 64));
    EXPECT_EQ(log.lines.size(), 1u);
}

// The order byte holds four corner numbers of two bits each, lowest priority in the low bits.
// Priorities {20, 10, 30, 40} give corners 1, 0, 2, 3, which is 0xE1.
TEST(TrnTexBlendHi, CornerOrderingSortsByPriority) {
    u8 p[4] = {10, 20, 30, 40};
    // next_permutation reaches all 24 orders only when it starts from the sorted one.
    std::sort(p, p + 4);
    do {
        const u8 o = TrnTexOrderByte(p);
        u32 seen = 0;
        for (u32 k = 0; k < 4; ++k) {
            const u32 c = (o >> (2 * k)) & 3;
            seen |= 1u << c;
            if (k) {
                EXPECT_LT(p[(o >> (2 * (k - 1))) & 3], p[c]);
            }
        }
        // The four ranks must name four different corners, 1 + 2 + 4 + 8 = 15.
        EXPECT_EQ(seen, 15u);
    } while (std::next_permutation(p, p + 4));
    // Equal priorities keep the network's order.
    const u8 same[4] = {5, 5, 5, 5};
    EXPECT_EQ(TrnTexOrderByte(same), u8(0 | 1 << 2 | 2 << 4 | 3 << 6));
}

// The lowest layer fills the cell with the variant as its pattern, and higher ones are laid over
// it in priority order. Layers on two opposite corners need two passes, so {0, 1, 1, 0} already
// uses all three. When passes run out, the highest layer is the one lost.
TEST(TrnTexBlendHi, CellPasses) {
    // Layer priorities: layer n has priority 10 n, layer 5 shares layer 1's.
    const u8 priority[6] = {0, 10, 20, 30, 40, 10};
    struct Case {
        const char* what;
        u8 layers[4];  // NW, NE, SW, SE
        u32 variant;
        u32 want[3];
        bool dropped;
    };
    const Case cases[] = {
        {"one layer", {2, 2, 2, 2}, 3, {P(2, 3), kNone, kNone}, false},
        {"north edge above", {1, 1, 0, 0}, 1, {P(0, 1), P(1, 0x8000), kNone}, false},
        {"diagonal pair", {0, 1, 1, 0}, 2, {P(0, 2), P(1, 0x8001), P(1, 1)}, false},
        {"three layers", {2, 2, 1, 0}, 1, {P(0, 1), P(1, 0x8001), P(2, 0x8000)}, false},
        {"equal priorities group", {5, 1, 0, 0}, 1, {P(0, 1), P(5, 0x8000), kNone}, false},
        {"four layers, the top one dropped", {0, 1, 2, 3}, 1, {P(0, 1), P(1, 1), P(2, 0x8001)}, true},
        {"diagonal leaves no room", {4, 1, 1, 0}, 1, {P(0, 1), P(1, 0x8001), P(1, 1)}, true},
    };
    for (const Case& c : cases) {
        TrnLogLines log;
        u8 p[4];
        for (u32 k = 0; k < 4; ++k)
            p[k] = priority[c.layers[k]];
        RandLcg rng;
        RandLcgSeed(&rng, 7);
        // Fresh flags for each case; the second call below shares them and so must log nothing
        // more.
        TrnTexBlendWarnings warn = {};
        u32 passes[3];
        TrnTexBlendPasses(c.layers, TrnTexOrderByte(p), priority, 6, c.variant, &rng, &warn, passes);
        for (u32 i = 0; i < 3; ++i)
            EXPECT_EQ(passes[i], c.want[i]) << c.what << " pass " << i;
        EXPECT_EQ(warn.tooManyPasses, c.dropped) << c.what;
        EXPECT_EQ(log.lines.size(), c.dropped ? 1u : 0u) << c.what;
        // Reported once per terrain.
        TrnTexBlendPasses(c.layers, TrnTexOrderByte(p), priority, 6, c.variant, &rng, &warn, passes);
        EXPECT_EQ(log.lines.size(), c.dropped ? 1u : 0u) << c.what;
    }
}

TEST(TrnTexBlendHi, VariantAndLayersOutsideTheList) {
    const u8 priority[2] = {0, 10};
    const u8 layers[4] = {0, 0, 0, 0};
    // Variant 0 lets the generator pick the pattern from its low two bits, while other values are
    // used as given. The generator steps in both cases, so a fixed variant doesn't shift the
    // random choices of later cells.
    for (u32 variant : {0u, 2u}) {
        RandLcg rng, ref;
        RandLcgSeed(&rng, 99);
        RandLcgSeed(&ref, 99);
        TrnTexBlendWarnings warn = {};
        u32 passes[3];
        // 0xE4 is the order byte for corners 0, 1, 2, 3.
        TrnTexBlendPasses(layers, 0xE4, priority, 2, variant, &rng, &warn, passes);
        const u32 step = RandLcgNext(&ref);
        EXPECT_EQ(passes[0], P(0, variant ? variant : step & 3)) << variant;
        // Advanced exactly once either way.
        EXPECT_EQ(RandLcgNext(&rng), RandLcgNext(&ref)) << variant;
    }
    TrnLogLines log;
    // With two layers in the list, 9 and 200 lie outside it. The cell comes out as if they were
    // layer 0, and the two bad corners share one log line.
    const u8 outside[4] = {9, 1, 0, 200};
    RandLcg rng;
    RandLcgSeed(&rng, 1);
    TrnTexBlendWarnings warn = {};
    u32 passes[3];
    // Written by hand, because looking up priority[9] would read past the array.
    const u8 p[4] = {0, 10, 0, 0};
    TrnTexBlendPasses(outside, TrnTexOrderByte(p), priority, 2, 1, &rng, &warn, passes);
    EXPECT_TRUE(warn.layerOutside);
    EXPECT_EQ(passes[0], P(0, 1));
    EXPECT_EQ(passes[1], P(1, 1));  // north-east alone
    EXPECT_EQ(log.lines.size(), 1u);
}

TEST(TrnTexBlendHi, PassCoordinates) {
    TrnTexAtlasLayout a;
    ASSERT_TRUE(TrnTexAtlasSetup(&a, 1));  // 2 x 1 tiles: texel 1/512 by 1/256
    // Layer 1's tile starts at u = 0.5. The window of pattern 1 runs from the centre of texel
    // (136, 8) over 111 texels, so across it ends at 247.5.
    const float u = 0.5f + 136.5f / 512, v = 8.5f / 256, w = 111.0f / 512, h = 111.0f / 256;
    const float plain[4][2] = {{u, v}, {u + w, v}, {u, v + h}, {u + w, v + h}};
    float uv[4][2];
    TrnTexPassCoords(&a, P(1, 1), 0.5f, 0.0f, uv);
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(uv[i][0], plain[i][0]) << i;
        EXPECT_FLOAT_EQ(uv[i][1], plain[i][1]) << i;
    }
    TrnTexPassCoords(&a, P(1, 0x8001), 0.5f, 0.0f, uv);
    for (u32 i = 0; i < 4; ++i) {
        // A half turn swaps opposite corners: corner i takes the coordinates of corner 3 - i.
        EXPECT_FLOAT_EQ(uv[i][0], plain[3 - i][0]) << i;
        EXPECT_FLOAT_EQ(uv[i][1], plain[3 - i][1]) << i;
    }
    // No pass: one texel at the centre of the transparent slot.
    TrnTexPassCoords(&a, TRN_TEX_NO_PASS, 0.5f, 0.0f, uv);
    // Slot 0 covers u from 0 to 0.5 and v from 0 to 1, so its centre is (0.25, 0.5); the tile
    // origin passed in is ignored.
    EXPECT_FLOAT_EQ(uv[0][0], 0.25f);
    EXPECT_FLOAT_EQ(uv[0][1], 0.5f);
    EXPECT_FLOAT_EQ(uv[3][0], 0.25f + 1.0f / 512);
    EXPECT_FLOAT_EQ(uv[3][1], 0.5f + 1.0f / 256);
}
