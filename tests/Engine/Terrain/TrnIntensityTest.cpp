#include "Engine/Terrain/TrnTexIntensity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnDataBloat.h"
#include "tests/Engine/Terrain/TrnComponentKit.h"

namespace {

const float* DefaultSun() {
    static TrnTex tex = [] {
        TrnTex t;
        TrnTexCreate(&t);
        return t;
    }();
    return tex.sun;
}

TEST(TrnIntensity, SunOnFlatGroundAndSlopes) {
    const float* sun = DefaultSun();
    ASSERT_FLOAT_EQ(sun[2], 0.6427876f);
    struct Case {
        const char* what;
        float h0, hw, hn, he, hs;
        int byte;  // -1: below the flat byte
    } cases[] = {
        {"flat", 0, 0, 0, 0, 0, 251},
        {"flat, low", -100, -100, -100, -100, -100, 251},
        {"flat, high", 50000, 50000, 50000, 50000, 50000, 251},
        // Heights grow downward: ground falling to the east by 200 a sample
        // faces away from a sun in the east; rising by 114.5 faces it.
        {"away", 0, -200, 0, 200, 0, 0},
        {"facing", 0, 114.5f, 0, -114.5f, 0, 255},
        // A north-south slope turns the ground from the sun's plane.
        {"across", 0, 0, -60, 0, 60, -1},
    };
    for (const Case& c : cases) {
        const u8 got = TrnIntensityByte(c.h0, c.hw, c.hn, c.he, c.hs, sun);
        if (c.byte >= 0)
            EXPECT_EQ(got, c.byte) << c.what;
        else
            EXPECT_LT(got, 251) << c.what;
    }
}

TEST(TrnIntensity, BorderSamplesUseTheirOwnHeight) {
    // A 32 x 32 bowl, so that every sample has distinct neighbours.
    const u32 n = 32;
    std::vector<float> tiles(n * n);
    auto at = [&](u32 x, u32 y) -> float& { return tiles[y * n + x]; };
    for (u32 y = 0; y < n; ++y)
        for (u32 x = 0; x < n; ++x)
            at(x, y) = 3.0f * float((x - 10) * (x - 10)) + 5.0f * float((y - 20) * (y - 20));
    TArray<u8> out;
    TrnIntensityGenerate(n, n, DefaultSun(), tiles.data(), &out);
    ASSERT_EQ(out.Count(), n * n);
    auto expect = [&](u32 x, u32 y) {
        const float h0 = at(x, y);
        return TrnIntensityByte(h0, x ? at(x - 1, y) : h0, y ? at(x, y - 1) : h0, x + 1 < n ? at(x + 1, y) : h0,
                                y + 1 < n ? at(x, y + 1) : h0, DefaultSun());
    };
    for (u32 y = 0; y < n; ++y)
        for (u32 x = 0; x < n; ++x)
            ASSERT_EQ(out[y * n + x], expect(x, y)) << x << "," << y;
    // The borders differ from what an outside sample continuing the bowl
    // would give.
    const float h = at(0, 5);
    EXPECT_NE(out[5 * n], TrnIntensityByte(h, 3.0f * 121 + 5.0f * 225, at(0, 4), at(1, 5), at(0, 6), DefaultSun()));

    // Fewer than 32 rows append nothing; a sun off the vertical plane is a
    // caller's error.
    TrnIntensityGenerate(n, 0, DefaultSun(), tiles.data(), &out);
    EXPECT_EQ(out.Count(), n * n);
    const float tilted[3] = {0.6f, 0.1f, 0.6f};
    EXPECT_DEATH(TrnIntensityGenerate(n, n, tilted, tiles.data(), &out), "");
}

TEST(TrnIntensity, GeneratedBytesMatchTheNumpyComputation) {
    // Light bytes of the builder, through the same reciprocal-root table.
    const auto built = TrnBuildComponents(
        R"({"noisy": {"cells": [64, 64], "ground": "noisy", "elevation": 60},
            "cliffs": {"cells": [96, 32], "ground": "cliffs", "elevation": 200, "seed": 3},
            "smooth": {"cells": [32, 64], "elevation": 10}})");
    const struct {
        const char* name;
        u32 w, h, code;
    } grids[] = {{"noisy", 64, 64, 60}, {"cliffs", 96, 32, 200}, {"smooth", 32, 64, 10}};
    for (const auto& g : grids) {
        const TrnComponentFiles& c = built.at(g.name);
        float sun[3];
        TrnSunVector(float(g.code) * 282.74335f * 0.000021872265f, sun);
        TArray<u8> out;
        TrnIntensityGenerate(g.w, g.h, sun, c.heights.data(), &out);
        ASSERT_EQ(out.Count(), c.light.size());
        u32 differ = 0;
        for (u32 k = 0; k < out.Count(); ++k)
            differ += out[k] != c.light[k];
        EXPECT_EQ(differ, 0u) << g.name;
    }
}

TEST(TrnIntensity, UpdateRecomputesARectangle) {
    const auto built = TrnBuildComponents(R"({"t": {"cells": [64, 64], "ground": "noisy", "seed": 8}})");
    const TrnComponentFiles& c = built.at("t");
    TrnTestProgress progress;
    const TrnTestBounds bounds(64, 64);
    TrnTerrain* t = TrnImport(bounds.b, 0, c.sized.data(), u32(c.sized.size()), u"", &progress.p);
    ASSERT_NE(t, nullptr);
    TrnMap* m = &t->map;
    auto light = [&](u32 x, u32 y) { return *MapIterElem(&m->light, x, y); };
    auto clear = [&] {
        for (u32 y = 0; y <= 64; ++y)
            for (u32 x = 0; x <= 64; ++x)
                *MapIterElem(&m->light, x, y) = 0;
    };
    auto imported = [&](u32 x, u32 y) { return c.light[TrnTileIndex(64, x < 64 ? x : 63, y < 64 ? y : 63)]; };

    // A light task's window, [32, 65) x [0, 33): widened west (not north, at
    // row 0), cut at the grid; column 64 and row 64 follow.
    clear();
    TrnIntensityUpdate(t, {32, 0, 65, 33});
    for (u32 y = 0; y <= 64; ++y)
        for (u32 x = 0; x <= 64; ++x) {
            const bool inside = x >= 31 && y < 33;
            ASSERT_EQ(light(x, y), inside ? imported(x, y) : 0) << x << "," << y;
        }
    // The last row's window brings row 64 along.
    clear();
    TrnIntensityUpdate(t, {5, 40, 9, 64});
    for (u32 y = 0; y <= 64; ++y)
        for (u32 x = 0; x <= 64; ++x) {
            const bool inside = x >= 4 && x < 9 && y >= 39;
            ASSERT_EQ(light(x, y), inside ? imported(x, y) : 0) << x << "," << y;
        }

    // A new sun: the whole grid equals a fresh generation with it.
    TrnTexSetElevation(&t->texture, 0.3f);
    TrnIntensityUpdate(t, {0, 0, 65, 65});
    TArray<u8> fresh;
    TrnIntensityGenerate(64, 64, t->texture.sun, c.heights.data(), &fresh);
    u32 changed = 0;
    for (u32 y = 0; y <= 64; ++y)
        for (u32 x = 0; x <= 64; ++x) {
            const u8 want = fresh[TrnTileIndex(64, x < 64 ? x : 63, y < 64 ? y : 63)];
            ASSERT_EQ(light(x, y), want) << x << "," << y;
            changed += want != imported(x, y);
        }
    EXPECT_GT(changed, 1000u);
    TrnDestroy(t);
}

}  // namespace
