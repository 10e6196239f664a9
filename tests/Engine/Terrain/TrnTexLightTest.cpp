#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Graphics/GrTexInt.h"
#include "Engine/Image/ImgFile.h"
#include "Engine/Terrain/TrnDxt.h"
#include "Engine/Terrain/TrnTexBlendLo.h"
#include "Engine/Terrain/TrnChunk.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnTask.h"
#include "Engine/Terrain/TrnTex.h"
#include "Engine/Terrain/TrnTexLight.h"
#include "tests/Engine/Terrain/TrnComponentKit.h"
#include "tests/Engine/Terrain/TrnTestUtil.h"

namespace {

// A blank 64 x 64-cell terrain with chunk (1, 0) loaded and its texture task
// at the light stage; light bytes, cell shadows and shadow samples are set
// by hand.
struct LightFixture {
    TrnTerrain* t;
    TrnChunk* chunk;
    TrnTaskChunk* job;

    explicit LightFixture(i32 textureClass, u32 flags = 0) {
        const TrnTestBounds bounds(64, 64);
        t = TrnCreate(bounds.b, 0);
        chunk = TrnChunkTableGetOrCreate(&t->chunks, 1, 0);
        TrnChunkPlace(chunk, 1, 0, t->bounds);
        chunk->textureClass = textureClass;
        chunk->flags |= flags;
        TrnTaskAdd(&t->tasks, TRN_TASK_TEXTURE, 1, 1, 0);
        job = TrnTaskAsChunk(TrnTaskFirst(&t->tasks, TRN_TASK_TEXTURE));
        job->phase = 2;
        SetLight(160);
        std::memset(t->texture.shadowBits, 0, sizeof t->texture.shadowBits);
        std::memset(CellShadow(), 0, TRN_CELL_SHADOW_BYTES);
    }
    ~LightFixture() {
        TrnTaskPop(&t->tasks, TRN_TASK_TEXTURE);
        TrnDestroy(t);
    }

    void SetLight(u8 v) {
        for (u32 y = 0; y <= 64; ++y)
            for (u32 x = 0; x <= 64; ++x)
                *MapIterElem(&t->map.light, x, y) = v;
    }
    // Corner (c, r) of the chunk's cells, 0..32.
    void SetCorner(u32 c, u32 r, u8 v) { *MapIterElem(&t->map.light, 32 + c, r) = v; }
    u8* CellShadow() { return t->map.shadows.records[1].cellShadow; }
    // Sample (x, y) of the chunk's 256 x 256 (-8 .. 263 with the border).
    void Shadow(i32 x, i32 y) {
        const u32 bx = u32(x + 8), by = u32(y + 8);
        t->texture.shadowBits[by * TRN_SHADOW_ROW_STRIDE + bx / 8] |= u8(0x80 >> (bx & 7));
    }
    u32 Side() const { return 256u >> chunk->textureClass; }
    u8 Texel(u32 x, u32 y) const { return t->texture.lightImage[y * Side() + x]; }

    // Every fill pass with an ample budget.
    void Fill() {
        while (job->reserved < TRN_LIGHT_COMPRESS) {
            u64 budget = 100000;
            ASSERT_EQ(TrnLightFillPass(&t->texture, t, chunk, job, &budget), 1);
        }
    }
};

TEST(TrnTexLight, EqualCornersFillTheCell) {
    for (i32 k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        LightFixture f(k);
        f.SetLight(93);
        f.Fill();
        const u32 side = f.Side();
        for (u32 i = 0; i < side * side; ++i)
            ASSERT_EQ(f.t->texture.lightImage[i], 93) << i;
    }
}

TEST(TrnTexLight, TexelsFollowTheCellsTriangles) {
    struct Case {
        i32 k;
        u8 tl, tr, bl, br;
        std::vector<u8> want;  // row-major n x n
    } cases[] = {
        {3, 10, 200, 90, 250, {10}},
        {2, 10, 201, 90, 250, {10, 106, 50, 146}},  // TL, (TL+TR+1)/2; (TL+BL+1)/2, (TR+BL+1)/2
        {1, 0, 40, 0, 40, {0, 10, 20, 30, 0, 10, 20, 30, 0, 10, 20, 30, 0, 10, 20, 30}},  // a plane in x
        {1, 0, 0, 40, 40, {0, 0, 0, 0, 10, 10, 10, 10, 20, 20, 20, 20, 30, 30, 30, 30}},  // a plane in y
        // The diagonal x + y = n belongs to the upper-left triangle: with
        // BR raised only texels below it change.
        {1, 0, 0, 0, 200, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 50, 0, 0, 50, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "class " << c.k << " " << int(c.br));
        LightFixture f(c.k);
        // Cell (3, 2) of the chunk.
        f.SetCorner(3, 2, c.tl);
        f.SetCorner(4, 2, c.tr);
        f.SetCorner(3, 3, c.bl);
        f.SetCorner(4, 3, c.br);
        f.Fill();
        const u32 n = 8u >> c.k;
        for (u32 y = 0; y < n; ++y)
            for (u32 x = 0; x < n; ++x)
                EXPECT_EQ(f.Texel(3 * n + x, 2 * n + y), c.want[y * n + x]) << x << "," << y;
    }
}

TEST(TrnTexLight, OneShadowedSampleDarkensItsNeighbourhood) {
    // Class 0: the sample at the top-left corner of cell (5, 3) darkens its
    // texel by 4/16, the four edge neighbours by 2/16 and the diagonal ones
    // by 1/16, in the neighbouring cells too; nothing else changes.
    LightFixture f(0);
    f.Shadow(40, 24);
    f.Fill();
    for (u32 y = 0; y < 256; ++y)
        for (u32 x = 0; x < 256; ++x) {
            const i32 dx = i32(x) - 40, dy = i32(y) - 24;
            u32 w = 0;
            if (dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1)
                w = (dx ? 1 : 2) * (dy ? 1 : 2);
            ASSERT_EQ(f.Texel(x, y), 160 * (16 - w) / 16) << x << "," << y;
        }
}

TEST(TrnTexLight, ScatteredShadowsSumTheirWeights) {
    // Class 0 under random samples, border included: each texel darkens by
    // the 1-2-1 weighted count of the 3 x 3 samples around it.
    LightFixture f(0);
    std::mt19937 rng(77);
    std::vector<u8> on(272 * 272);
    for (i32 y = -8; y < 264; ++y)
        for (i32 x = -8; x < 264; ++x)
            if (rng() % 3 == 0) {
                f.Shadow(x, y);
                on[u32(y + 8) * 272 + u32(x + 8)] = 1;
            }
    f.Fill();
    for (u32 y = 0; y < 256; ++y)
        for (u32 x = 0; x < 256; ++x) {
            u32 w = 0;
            for (i32 dy = -1; dy <= 1; ++dy)
                for (i32 dx = -1; dx <= 1; ++dx)
                    w += (dx ? 1u : 2u) * (dy ? 1u : 2u) * on[u32(i32(y) + 8 + dy) * 272 + u32(i32(x) + 8 + dx)];
            ASSERT_EQ(f.Texel(x, y), 160 * (16 - w) / 16) << x << "," << y;
        }
}

TEST(TrnTexLight, ShadowWeightsOfTheCoarserClasses) {
    struct Case {
        i32 k;
        std::vector<std::pair<i32, i32>> samples;  // shadowed, in cell (2, 1)'s samples
        u32 texelX, texelY;                         // within the cell
        u8 want;
    } cases[] = {
        // Class 1: a whole 2 x 2 block under texel (1, 1) counts 4 x 4 of 64,
        // the block of its right neighbour 4 x 2; a block across the cell's
        // left border counts for texel (0, 0) from the next cell.
        {1, {{2, 2}, {3, 2}, {2, 3}, {3, 3}}, 1, 1, u8(160 * 48 / 64)},
        {1, {{2, 2}, {3, 2}, {2, 3}, {3, 3}}, 2, 1, u8(160 * 56 / 64)},
        {1, {{-1, 0}, {-2, 1}}, 0, 0, u8(160 * 60 / 64)},
        // Class 2: the count of its own 4 x 4 samples of 16.
        {2, {{4, 0}, {7, 3}, {5, 1}}, 1, 0, u8(160 * 13 / 16)},
        {2, {{4, 0}, {7, 3}, {5, 1}, {3, 3}, {8, 0}}, 0, 1, 160},
        // Class 3: of 64.
        {3, {{0, 0}, {7, 7}, {3, 4}, {8, 8}, {-1, 0}}, 0, 0, u8(160 * 61 / 64)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "class " << c.k << " texel " << c.texelX << "," << c.texelY);
        LightFixture f(c.k);
        for (auto [x, y] : c.samples)
            f.Shadow(2 * 8 + x, 1 * 8 + y);
        f.Fill();
        const u32 n = 8u >> c.k;
        EXPECT_EQ(f.Texel(2 * n + c.texelX, n + c.texelY), c.want);
    }
}

TEST(TrnTexLight, ShadowedCellsTakeTheShadowLevel) {
    LightFixture f(0);
    f.CellShadow()[4 * 7 + 1] = 0x41;  // cells (9, 7) and (15, 7)
    f.SetCorner(9, 7, 255);
    f.Fill();
    for (u32 y = 0; y < 256; ++y)
        for (u32 x = 0; x < 256; ++x) {
            const bool dark = y / 8 == 7 && (x / 8 == 9 || x / 8 == 15);
            if (!dark && (x / 8 == 8 || x / 8 == 9) && (y / 8 == 6 || y / 8 == 7))
                continue;  // cells sharing the raised corner
            ASSERT_EQ(f.Texel(x, y), dark ? 0 : 160) << x << "," << y;
        }
}

TEST(TrnTexLight, PassesAndTheirBudgets) {
    struct Case {
        i32 k;
        u64 fillCost, compressCost;
        u32 passes;
    } cases[] = {{0, 1000, 1000, 2}, {1, 1000, 601, 1}, {2, 210, 151, 1}, {3, 125, 38, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.k);
        LightFixture f(c.k);
        f.SetLight(77);
        std::vector<u8> before(f.t->texture.lightImage, f.t->texture.lightImage + sizeof f.t->texture.lightImage);
        auto unchanged = [&] {
            return std::memcmp(before.data(), f.t->texture.lightImage, before.size()) == 0;
        };
        for (u32 p = 0; p < c.passes; ++p) {
            u64 budget = c.fillCost - 1;
            EXPECT_FALSE(TrnTexLightStep(&f.t->texture, f.t, &budget));
            EXPECT_EQ(budget, c.fillCost - 1);
            EXPECT_EQ(f.job->reserved, p);
            EXPECT_TRUE(unchanged());
            budget = c.fillCost + 5;
            ASSERT_TRUE(TrnTexLightStep(&f.t->texture, f.t, &budget));
            EXPECT_EQ(budget, 5u);
            // Class 0 fills cell rows 0..15, then 16..31.
            const u32 filledRows = c.passes == 2 && p == 0 ? 128 : f.Side();
            EXPECT_EQ(f.Texel(0, filledRows - 1), 77);
            if (filledRows < f.Side()) {
                EXPECT_EQ(f.Texel(0, filledRows), before[filledRows * f.Side()]);
            }
            before.assign(f.t->texture.lightImage, f.t->texture.lightImage + before.size());
        }
        EXPECT_EQ(f.job->reserved, TRN_LIGHT_COMPRESS);
        u64 budget = c.compressCost - 1;
        EXPECT_FALSE(TrnTexLightStep(&f.t->texture, f.t, &budget));
        EXPECT_EQ(f.t->texture.lightPending, nullptr);
        EXPECT_EQ(f.job->phase, 2u);
        budget = c.compressCost;
        ASSERT_TRUE(TrnTexLightStep(&f.t->texture, f.t, &budget));
        EXPECT_EQ(budget, 0u);
        EXPECT_EQ(f.job->phase, 3u);
        EXPECT_EQ(f.job->reserved, 0u);
        ASSERT_NE(f.t->texture.lightPending, nullptr);
        TrnTexFreePending(&f.t->texture);
    }
}

TEST(TrnTexLight, CompressionWritesEveryLevel) {
    // Class 3 (32 x 32, 6 levels), near: the task goes to its finish. Each
    // level is the 2 x 2 means (rounded down) of the one above; every block
    // has the least and greatest light of its texels as its alpha ends and
    // the shade colour in both halves.
    LightFixture f(3, TRN_CHUNK_NEAR);
    f.job->reserved = TRN_LIGHT_COMPRESS;
    f.t->texture.shadeColour = 0x12345678;
    std::mt19937 rng(5);
    std::vector<u32> level(32 * 32);
    for (u32 i = 0; i < 32 * 32; ++i)
        f.t->texture.lightImage[i] = u8(level[i] = rng() % 256);
    u64 budget = 38;
    ASSERT_TRUE(TrnTexLightStep(&f.t->texture, f.t, &budget));
    EXPECT_EQ(f.job->phase, 5u);
    ImgLevelTable* img = f.t->texture.lightPending;
    ASSERT_NE(img, nullptr);
    for (u32 l = 0, side = 32; l < 6; ++l, side /= 2) {
        SCOPED_TRACE(l);
        ASSERT_NE(img[l], nullptr);
        const u32 blocks = side >= 4 ? side / 4 : 1;
        for (u32 by = 0; by < blocks; ++by)
            for (u32 bx = 0; bx < blocks; ++bx) {
                if (side < 4)
                    continue;  // levels below a block read what the buffer holds
                u32 lo = 255, hi = 0;
                for (u32 y = 0; y < 4; ++y)
                    for (u32 x = 0; x < 4; ++x) {
                        const u32 v = level[(4 * by + y) * side + 4 * bx + x];
                        lo = std::min(lo, v);
                        hi = std::max(hi, v);
                    }
                const u8* b = img[l] + 16 * (by * blocks + bx);
                ASSERT_EQ(b[0], 255 - lo) << bx << "," << by;
                ASSERT_EQ(b[1], 255 - hi) << bx << "," << by;
                const u8 tail[8] = {0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0};
                ASSERT_EQ(std::memcmp(b + 8, tail, 8), 0);
            }
        std::vector<u32> next(side * side / 4 + 1);
        for (u32 y = 0; y < side / 2; ++y)
            for (u32 x = 0; x < side / 2; ++x) {
                const u32* v = &level[2 * y * side + 2 * x];
                next[y * side / 2 + x] = (v[0] + v[1] + v[side] + v[side + 1]) / 4;
            }
        level = next;
    }
    EXPECT_EQ(img[6], nullptr);
}

TEST(TrnTexLight, AlphaBlockEncoding) {
    u8 src[4 * 6] = {};
    u8 out[16];
    // Uniform: equal ends, every code 0, the means in place (they may
    // overwrite the source).
    std::memset(src, 201, sizeof src);
    TrnTexEncodeAlphaBlock(src, 6, 0xAAAA5555, out, src);
    const u8 uniform[16] = {54, 54, 0, 0, 0, 0, 0, 0, 0x55, 0x55, 0xAA, 0xAA, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(out, uniform, 16), 0);
    EXPECT_EQ(src[0] + src[1] + src[6] + src[7], 4 * 201);
    // A ramp 10, 40, ..., 220 in steps of (hi - lo) / 7: lo -> code 0, hi ->
    // code 1, between them 2..7 in order.
    const u8 ramp[16] = {10, 40, 70, 100, 130, 160, 190, 220, 220, 220, 220, 220, 220, 220, 220, 220};
    for (u32 r = 0; r < 4; ++r)
        std::memcpy(src + 6 * r, ramp + 4 * r, 4);
    u8 means[2 * 6] = {};
    TrnTexEncodeAlphaBlock(src, 6, 0, out, means);
    EXPECT_EQ(out[0], 245);
    EXPECT_EQ(out[1], 35);
    u64 codes = 0;
    for (u32 b = 0; b < 6; ++b)
        codes |= u64(out[2 + b]) << (8 * b);
    const u32 want[16] = {0, 2, 3, 4, 5, 6, 7, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ((codes >> (3 * i)) & 7, want[i]) << i;
    EXPECT_EQ(means[0], (10 + 40 + 130 + 160) / 4);
    EXPECT_EQ(means[1], (70 + 100 + 190 + 220) / 4);
    EXPECT_EQ(means[6], 220);
    EXPECT_EQ(means[7], 220);
}

TEST(TrnTexLight, ShadowStageDecodesOrClears) {
    LightFixture f(0);
    f.job->phase = 1;
    f.job->reserved = 7;
    // A damaged record: its one run does not fill the image.
    static const u8 kRuns[1] = {5};
    TrnShadowRecord& rec = f.t->map.shadows.records[1];
    const TrnShadowRecord saved = rec;
    rec.size = 1;
    rec.runs = kRuns;
    std::memset(f.t->texture.shadowBits, 0xFF, sizeof f.t->texture.shadowBits);
    u64 budget = 299;
    EXPECT_FALSE(TrnTexShadowStep(&f.t->texture, f.t, &budget));
    EXPECT_EQ(f.job->phase, 1u);
    TrnLogLines lines(2);
    budget = 300;
    ASSERT_TRUE(TrnTexShadowStep(&f.t->texture, f.t, &budget));
    rec = saved;
    EXPECT_EQ(f.job->phase, 2u);
    EXPECT_EQ(f.job->reserved, 0u);
    ASSERT_EQ(lines.lines.size(), 1u);
    EXPECT_EQ(lines.lines[0], "Shadow decompression failure");
    for (u8 b : f.t->texture.shadowBits)
        ASSERT_EQ(b, 0);
}

}  // namespace

namespace {

TEST(TrnTexLow, CellSourcesBaseAndGroups) {
    // Corner layers NW, NE, SW, SE; priorities by layer number.
    const u8 priority[4] = {1, 5, 5, 9};
    struct Case {
        u8 corners[4];
        u32 variant;
        u32 count;
        u32 layer[3], tile[3];
    } cases[] = {
        {{0, 0, 0, 0}, 1, 1, {0}, {2}},
        {{0, 0, 0, 0}, 2, 1, {0}, {5}},
        {{0, 0, 0, 0}, 3, 1, {0}, {8}},
        {{1, 0, 0, 0}, 1, 2, {0, 1}, {2, 0x1}},           // one corner above the base
        {{0, 3, 0, 1}, 1, 3, {0, 1, 3}, {2, 0x8, 0x2}},   // two groups, lowest first
        {{1, 2, 2, 1}, 1, 1, {1}, {2}},                   // 1 and 2 share a priority
        {{0, 1, 3, 2}, 1, 3, {0, 1, 3}, {2, 0xA, 0x4}},   // 1 and 2 one group (NE, SE)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.corners[0]) << int(c.corners[1]) << int(c.corners[2])
                                        << int(c.corners[3]));
        u8 p[4];
        for (u32 k = 0; k < 4; ++k)
            p[k] = priority[c.corners[k]];
        RandLcg g;
        RandLcgSeed(&g, 3);
        TrnTexBlendWarnings w{};
        TrnTexLowSources src;
        TrnTexLowCellSources(c.corners, TrnTexOrderByte(p), priority, 4, c.variant, &g, &w, &src);
        ASSERT_EQ(src.count, c.count);
        for (u32 i = 0; i < c.count; ++i) {
            EXPECT_EQ(src.layer[i], c.layer[i]) << i;
            EXPECT_EQ(src.tile[i], c.tile[i]) << i;
        }
    }
    // Variant 0 takes the generator's value, which advances once either way.
    RandLcg a, b;
    RandLcgSeed(&a, 9);
    RandLcgSeed(&b, 9);
    TrnTexBlendWarnings w{};
    TrnTexLowSources src;
    const u8 flat[4] = {0, 0, 0, 0}, same[4] = {1, 1, 1, 1};
    TrnTexLowCellSources(flat, TrnTexOrderByte(same), priority, 4, 0, &a, &w, &src);
    const u32 kBase[4] = {12, 2, 5, 8};
    EXPECT_EQ(src.tile[0], kBase[RandLcgNext(&b) & 3]);
    TrnTexLowCellSources(flat, TrnTexOrderByte(same), priority, 4, 2, &a, &w, &src);
    EXPECT_EQ(RandLcgNext(&a), (RandLcgNext(&b), RandLcgNext(&b)));
}

// A class-3 far chunk through the composition, the mip chain and the
// finish: two layers whose low tiles are random blocks, random corner
// layers and variants.
TEST(TrnTexLow, ClassThreeChunkTexture) {
    LightFixture f(3);
    TrnTex* tex = &f.t->texture;
    const char16_t* names[2] = {u"SolidWhite", u"trn-no-such-layer.dds"};
    {
        TrnLogLines quiet(0);
        TrnTexSetLayers(tex, 2, names);
    }
    const u8 priority[2] = {3, 7};
    TrnMapSetTypeBytes(&f.t->map, 2, priority);
    std::mt19937_64 rng(11);
    for (u32 y = 0; y <= 32; ++y)
        for (u32 x = 0; x <= 32; ++x)
            *MapIterElem(&f.t->map.types, 32 + x, y) = u8(rng() % 2);
    for (u8& b : f.t->map.cellBits.bytes)
        b = u8(rng());
    for (u32 l = 0; l < 2; ++l) {
        auto* blocks = reinterpret_cast<TrnDxtLayer*>(tex->layerSlots[l]->file.low[3]);
        for (u32 t = 0; t < 16; ++t) {
            const u64 kinds[3] = {TRN_DXT_SOLID, 0, rng()};
            blocks[t] = {kinds[rng() % 3], {u16(rng() | 0x8000), u16(rng() & 0x7FFF), u32(rng())}};
        }
    }
    f.job->phase = 3;
    u64 budget = 999;
    EXPECT_FALSE(TrnTexBlendLoStep(tex, f.t, &budget));
    EXPECT_EQ(tex->colourPending, nullptr);
    budget = 1000;
    ASSERT_TRUE(TrnTexBlendLoStep(tex, f.t, &budget));
    EXPECT_EQ(f.job->phase, 4u);  // one slice of 32 cell rows
    ASSERT_NE(tex->colourPending, nullptr);

    RandLcg g;
    RandLcgSeed(&g, 0 ^ (1 << 16));
    const auto* level0 = reinterpret_cast<const TrnDxtBlock*>(tex->colourPending[0]);
    for (u32 r = 0; r < 32; ++r)
        for (u32 c = 0; c < 32; ++c) {
            u8 corners[4], p[4];
            for (u32 q = 0; q < 4; ++q) {
                corners[q] = *MapIterElem(&f.t->map.types, 32 + c + (q & 1), r + (q >> 1));
                p[q] = priority[corners[q]];
            }
            const u32 gx = 32 + c;
            const u32 variant = (f.t->map.cellBits.bytes[r * 16 + gx / 4] >> (2 * (gx % 4))) & 3;
            TrnTexBlendWarnings w{};
            TrnTexLowSources src;
            TrnTexLowCellSources(corners, TrnTexOrderByte(p), priority, 2, variant, &g, &w, &src);
            TrnDxtLayer layers[3] = {};
            for (u32 i = 0; i < src.count; ++i)
                layers[i] = reinterpret_cast<const TrnDxtLayer*>(tex->layerSlots[src.layer[i]]->file.low[3])[src.tile[i]];
            TrnDxtBlock want;
            TrnDxtComposite(layers, &want);
            ASSERT_EQ(std::memcmp(&level0[r * 32 + c], &want, 8), 0) << c << "," << r;
        }

    budget = 264;
    EXPECT_FALSE(TrnTexBlendLoMips(tex, f.t, &budget));
    budget = 265;
    ASSERT_TRUE(TrnTexBlendLoMips(tex, f.t, &budget));
    EXPECT_EQ(f.job->phase, 5u);
    for (u32 l = 1, blocks = 16; l < 8; ++l, blocks = blocks > 1 ? blocks / 2 : 1) {
        SCOPED_TRACE(l);
        ASSERT_NE(tex->colourPending[l], nullptr);
        const auto* above = reinterpret_cast<const TrnDxtBlock*>(tex->colourPending[l - 1]);
        const auto* level = reinterpret_cast<const TrnDxtBlock*>(tex->colourPending[l]);
        const u32 aboveBlocks = 2 * blocks;
        TrnDxtBlock want;
        if (l < 6) {
            TrnDxtReducePlain(above + 2 * (blocks - 1) * aboveBlocks + 2 * (blocks - 1), aboveBlocks, &want);
            EXPECT_EQ(std::memcmp(&level[blocks * blocks - 1], &want, 8), 0);
        } else {
            const TrnDxtBlock four[4] = {above[0], above[0], above[0], above[0]};
            TrnDxtReducePlain(four, 2, &want);
            EXPECT_EQ(std::memcmp(level, &want, 8), 0);
        }
    }
    EXPECT_EQ(tex->colourPending[8], nullptr);

    // The light image of 32 x 32, then the finish: the light texture is the
    // chunk's texture, the colour texture goes into the pending material.
    f.job->phase = 2;
    f.job->reserved = TRN_LIGHT_COMPRESS;
    budget = 38;
    ASSERT_TRUE(TrnTexLightStep(tex, f.t, &budget));
    f.job->phase = 5;
    budget = 49;
    EXPECT_FALSE(TrnTexFinishLow(tex, f.t, &budget));
    budget = 50;
    ASSERT_TRUE(TrnTexFinishLow(tex, f.t, &budget));
    EXPECT_EQ(tex->colourPending, nullptr);
    EXPECT_EQ(tex->lightPending, nullptr);
    auto info = [](HandleRecord* texture, u32* side, u32* levels) {
        ImgSize size{};
        u32 flags = 0;
        DdiTextureGetInfo(GrTextureRefGetId(GrTextureRefFromHandle(texture)), &size, levels, &flags);
        *side = size.width;
    };
    u32 side = 0, levels = 0;
    ASSERT_NE(f.chunk->graphics[TRN_GFX_TEXTURE], nullptr);
    info(f.chunk->graphics[TRN_GFX_TEXTURE], &side, &levels);
    EXPECT_EQ(side, 32u);
    EXPECT_EQ(levels, 6u);
    ASSERT_NE(f.chunk->graphics[TRN_GFX_MATERIAL_NEW], nullptr);
    // The normal record over the colour and light textures.
    GrMaterial* m = GrMaterialFromHandle(f.chunk->graphics[TRN_GFX_MATERIAL_NEW]);
    ASSERT_EQ(m->set->Count(), 2u);
    EXPECT_EQ(m->set->Ref(1), GrTextureRefFromHandle(f.chunk->graphics[TRN_GFX_TEXTURE]));
    i32 cls = -1;
    HandleRecord* chunkTexture = TrnTexChunkTexture(f.t, f.t->bounds[0] + 3072 + 10, f.t->bounds[3] - 10, &cls);
    ASSERT_NE(chunkTexture, nullptr);
    EXPECT_EQ(GrTextureRefFromHandle(chunkTexture), GrTextureRefFromHandle(f.chunk->graphics[TRN_GFX_TEXTURE]));
    EXPECT_EQ(cls, 3);
    HandleCloseSafe(chunkTexture);
    chunkTexture = TrnTexChunkTexture(f.t, f.t->bounds[0] + 10, f.t->bounds[3] - 10, &cls);
    EXPECT_EQ(chunkTexture, nullptr);
    EXPECT_EQ(cls, 0);
    // The map's light texture by cell: the chunk's for its cells only.
    HandleRecord* light = TrnTexLightTextureAtCell(f.t, 40, 31);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(GrTextureRefFromHandle(light), GrTextureRefFromHandle(f.chunk->graphics[TRN_GFX_TEXTURE]));
    HandleClose(light);
    for (auto [c, r] : {std::pair{31u, 0u}, std::pair{40u, 32u}, std::pair{64u, 0u}, std::pair{0u, 900u}})
        EXPECT_EQ(TrnTexLightTextureAtCell(f.t, c, r), nullptr) << c << "," << r;
}

}  // namespace

namespace {

TEST(TrnTexMaterial, MaterialsByRenderKind) {
    LightFixture f(0);
    TrnTex* tex = &f.t->texture;
    TrnTexSetLayers(tex, 0, nullptr);
    ImgLevelTable* img = GrImageAlloc(IMG_FMT_DXT1, ImgSize{4, 4}, 1, nullptr);
    HandleRecord* colour = GrTextureCreate(img, IMG_FMT_DXT1, ImgSize{4, 4}, 1, GR_TEX_OWN);
    img = GrImageAlloc(IMG_FMT_DXT1, ImgSize{4, 4}, 1, nullptr);
    HandleRecord* map = GrTextureCreate(img, IMG_FMT_DXT1, ImgSize{4, 4}, 1, GR_TEX_OWN);
    f.chunk->maxAltitude = -50;  // lowest ground 50 up
    struct Case {
        i32 kind;
        float strength, height;
        u32 high, low;  // textures: the atlas's three (or the colour), then the light, black or the map's
    } cases[] = {
        // Without material programs the normal look is the built-in record.
        {0, 0, 1000, 4, 2},  // no overlay strength: normal whatever the height
        {0, 1, 1000, 4, 2},  // no overlay without shaders: normal
        {2, 0, 1000, 4, 2},  // normal
        {2, 1, 10, 4, 2},    // ground above the overlay height: normal
        {2, 1, 1000, 4, 2},  // overlay holds: the black look
        {3, 0, 0, 4, 2},
        {1, 0, 0, 4, 2},
        {4, 0, 0, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " " << c.strength << " " << c.height);
        tex->renderKind = c.kind;
        tex->overlayStrength = c.strength;
        tex->overlayHeight = c.height;
        tex->mapTexture = c.kind == 1 ? map : nullptr;
        HandleRecord* high = TrnTexMaterialHigh(tex, f.chunk, colour);
        HandleRecord* low = TrnTexMaterialLow(tex, f.chunk, colour, colour);
        ASSERT_TRUE(high && low);
        EXPECT_EQ(GrMaterialFromHandle(high)->set->Count(), c.high);
        EXPECT_EQ(GrMaterialFromHandle(low)->set->Count(), c.low);
        HandleClose(high);
        HandleClose(low);
    }
    tex->mapTexture = nullptr;
    tex->renderKind = 1;
    EXPECT_DEATH(TrnTexMaterialHigh(tex, f.chunk, colour), "map texture");
    tex->renderKind = 5;
    EXPECT_DEATH(TrnTexMaterialLow(tex, f.chunk, colour, colour), "render kind");
    tex->renderKind = 0;
    HandleClose(colour);
    HandleClose(map);
}

}  // namespace
