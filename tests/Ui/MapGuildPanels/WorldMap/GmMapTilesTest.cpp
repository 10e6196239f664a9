// The map view's tile cache over a fake archive: what a visible rectangle
// touches, one load a step once a file is ready, fading in, eviction, files
// that do not decode, a device refusing the tile material; the explored
// weights and the tile geometry and fog textures against a reference
// written from the description (fog_oracle.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Ui/MapGuildPanels/WorldMap/GmMapTiles.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapView.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/TestOracle.h"
#include "tests/Ui/MapGuildPanels/WorldMap/GmMapTilesKit.h"

namespace gmmaptilestest {
namespace {

using gmmaptileskit::g_explored;
using gmmaptileskit::TileScope;

std::string Cells(const CMapView& v) {
    std::vector<std::string> out;
    for (const GmMapTileInfo& t : GmMapTilesList(&v)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%d,%d%s%s%s%s", t.column, t.row, t.file ? " file" : "", t.model ? " model" : "",
                      t.loading ? " loading" : "", t.fading ? " fading" : "");
        out.push_back(buf);
    }
    std::sort(out.begin(), out.end());
    std::string s;
    for (const std::string& c : out)
        s += (s.empty() ? "" : "; ") + c;
    return s;
}

class MapTiles : public ::testing::Test {
protected:
    TileScope tiles;
    CMapView view{};
    bool made = false;

    void Make() {
        ASSERT_TRUE(GmMapViewInit(&view, 0, 0));
        made = true;
    }
    void TearDown() override {
        if (made)
            GmMapViewDestroy(&view);
        EXPECT_EQ(frtest::RecLiveObjects(), 0);
    }
};

TEST_F(MapTiles, ASmallRectangleTouchesTwoByTwoAndTheFirstTouchLoadsAtOnce) {
    tiles.StoreAll(true);
    Make();
    // 100 x 100 map pixels inside tile (1, 1): the span is 2 x 2.
    GmMapViewSetVisibleRect(&view, 600, 600, 700, 700);
    EXPECT_EQ(view.span[0], 2u);
    EXPECT_EQ(view.span[1], 2u);
    EXPECT_EQ(Cells(view), "1,1 file model; 1,2 file model; 2,1 file model; 2,2 file model");
    for (const GmMapTileInfo& t : GmMapTilesList(&view))
        EXPECT_EQ(t.fade, 0.0f);
    EXPECT_EQ(GmMapTilesState(&view), u32(GM_MAP_TILES_ACCEPTED));
    EXPECT_EQ(frtest::Rec().materialQueries, 1u);  // asked once, with the first material

    // The tile material: the tile's picture over the fog ramp (file 52024).
    frtest::RecMaterial* m = frtest::ModelOf(GmMapTileModel(&view, 1, 1))->materials.at(0);
    EXPECT_EQ(m->passes, "7x2");
    EXPECT_EQ(m->stages, (std::vector<std::string>{"9/0/16/384/0/-1", "514/0/13/384/1/-1"}));
    EXPECT_EQ(m->flags, 992u);
    ASSERT_EQ(m->textures.size(), 2u);
    EXPECT_EQ(m->textures[0]->label, "t11");
    EXPECT_EQ(m->textures[0]->flags, 33u);
    EXPECT_EQ(m->textures[1]->flags, 16u);
}

TEST_F(MapTiles, OneLoadAStepOnlyWhenReadyThenAFadeAndEvictionAfterTenSeconds) {
    tiles.StoreAll(false);
    Make();
    // The first touch finds nothing ready: a forced load of a file still
    // fetched is what the first touch does, so keep it out of view first.
    GmMapViewSetVisibleRect(&view, -5000, -5000, -4900, -4900);
    GmMapViewSetVisibleRect(&view, 0, 0, 100, 100);  // tiles 0..1 x 0..1
    EXPECT_EQ(Cells(view), "0,0 file loading; 0,1 file loading; 1,0 file loading; 1,1 file loading");
    GmMapViewStep(&view, 0.1f);
    EXPECT_EQ(frtest::Rec().decodes, 0u) << "nothing is decoded before it is ready";

    tiles.Arrive(0, 1);
    tiles.Arrive(1, 1);
    GmMapViewStep(&view, 0.1f);
    EXPECT_EQ(Cells(view), "0,0 file loading; 0,1 file model fading; 1,0 file loading; 1,1 file loading");
    GmMapViewStep(&view, 0.1f);
    EXPECT_EQ(Cells(view), "0,0 file loading; 0,1 file model fading; 1,0 file loading; 1,1 file model fading");

    // Drawn at full detail: the fading tile's alpha is scaled by its fade.
    frtest::TakeRecLog();
    GmMapViewDraw(&view);
    const auto alpha = [&](i32 c, i32 r) { return u32(frtest::ModelOf(GmMapTileModel(&view, c, r))->colour[3]); };
    // Each fade runs from the step that loaded it, that step included.
    const float fade01 = 0.25f - 0.1f - 0.1f, fade11 = 0.25f - 0.1f;
    EXPECT_EQ(alpha(0, 1), u32(std::floor(255.0f * (1.0f - fade01 / 0.25f))));
    EXPECT_EQ(alpha(1, 1), u32(std::floor(255.0f * (1.0f - fade11 / 0.25f))));
    GmMapViewStep(&view, 0.1f);
    EXPECT_EQ(Cells(view), "0,0 file loading; 0,1 file model; 1,0 file loading; 1,1 file model fading");
    GmMapViewStep(&view, 0.2f);
    frtest::TakeRecLog();
    GmMapViewDraw(&view);
    EXPECT_EQ(alpha(0, 1), 255u);
    EXPECT_EQ(alpha(1, 1), 255u);
    // The background alone, then the tiles in a call of their own: within
    // one call the order would follow the stage-program ids.
    std::vector<std::string> calls;
    for (const std::string& line : frtest::TakeRecLog())
        if (line.rfind("render", 0) == 0)
            calls.push_back(line);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "render 0: " + frtest::ModelOf(view.background)->materials.at(0)->textures.at(0)->label);
    EXPECT_EQ(calls[1], "render 0: t01 t11");

    // Away for ten seconds: evicted; back again: loading and fading anew.
    GmMapViewSetVisibleRect(&view, 1536, 1024, 1600, 1100);
    GmMapViewStep(&view, 9.9f);
    EXPECT_NE(Cells(view).find("1,1 file model"), std::string::npos);
    GmMapViewStep(&view, 0.2f);
    EXPECT_EQ(Cells(view).find("1,1"), std::string::npos);
    EXPECT_EQ(Cells(view).find("0,0"), std::string::npos);
    GmMapViewSetVisibleRect(&view, 0, 0, 100, 100);
    EXPECT_NE(Cells(view).find("1,1 file loading"), std::string::npos);
    GmMapViewStep(&view, 0.1f);
    GmMapViewStep(&view, 0.1f);
    EXPECT_NE(Cells(view).find("1,1 file model fading"), std::string::npos);
}

TEST_F(MapTiles, FilesThatAreMissingOrDoNotDecodeGetNoModelAndAreNotRetried) {
    tiles.Store(0, 0, "junk");
    tiles.Arrive(0, 0);
    tiles.Store(1, 0, "TILEgood");
    tiles.Arrive(1, 0);
    // (0, 1) and (1, 1) have no file in the archive.
    Make();
    GmMapViewSetVisibleRect(&view, 0, 0, 100, 100);
    EXPECT_EQ(Cells(view), "0,0; 0,1; 1,0 file model; 1,1");
    const u32 decodes = frtest::Rec().decodes;
    EXPECT_EQ(decodes, 2u);
    for (int i = 0; i < 5; ++i)
        GmMapViewStep(&view, 0.5f);
    EXPECT_EQ(frtest::Rec().decodes, decodes);
    EXPECT_EQ(Cells(view), "0,0; 0,1; 1,0 file model; 1,1");
}

TEST_F(MapTiles, ADeviceRefusingTheMaterialStopsStreaming) {
    tiles.StoreAll(true);
    frtest::Rec().refuseMaterials = true;
    Make();
    GmMapViewSetVisibleRect(&view, 0, 0, 100, 100);
    EXPECT_EQ(GmMapTilesState(&view), u32(GM_MAP_TILES_REFUSED));
    for (const GmMapTileInfo& t : GmMapTilesList(&view))
        EXPECT_FALSE(t.model);
    const size_t cached = GmMapTilesList(&view).size();
    const u32 decodes = frtest::Rec().decodes;
    // Nothing new is made or loaded: only the entries already there age.
    GmMapViewSetVisibleRect(&view, 1024, 1024, 1100, 1100);
    GmMapViewStep(&view, 1.0f);
    EXPECT_EQ(GmMapTilesList(&view).size(), cached);
    EXPECT_EQ(frtest::Rec().decodes, decodes);
    EXPECT_EQ(frtest::Rec().materialQueries, 1u);
    GmMapViewStep(&view, 10.0f);
    EXPECT_TRUE(GmMapTilesList(&view).empty());
}

TEST_F(MapTiles, BucketsGrowPastTwiceThemPlusTwoWhenABucketIsCrowded) {
    // A continent of 64 x 64 tiles without files: entries only.
    tiles.scope.state.worldRow = {0, 64, 64, 1, 1, 512, 1, 1, 0, 0, 32768, 32768};
    Make();
    EXPECT_EQ(GmMapTilesBuckets(&view), 8u);
    GmMapViewSetVisibleRect(&view, 0, 0, 8 * 512 - 1, 8 * 512 - 1);  // 9 x 9 = 81 entries
    const u32 buckets = GmMapTilesBuckets(&view);
    EXPECT_GT(buckets, 8u);
    EXPECT_TRUE(std::has_single_bit(buckets));
    EXPECT_EQ(GmMapTilesList(&view).size(), 81u);
}

// ------------------------------------------------------------ weights and geometry

TEST(MapTileWeights, CornerWeightsByNeighbourhood) {
    TileScope tiles;
    struct Case {
        const char* what;
        std::vector<std::pair<u32, u32>> marked;
        u32 mask;
        float w[4];
    };
    const Case cases[] = {
        {"alone in unexplored land", {{5, 5}}, 0x10, {0.25f, 0.25f, 0.25f, 0.25f}},
        {"all around", {{4, 4}, {5, 4}, {6, 4}, {4, 5}, {5, 5}, {6, 5}, {4, 6}, {5, 6}, {6, 6}}, 0x1FF, {1, 1, 1, 1}},
        {"a neighbour above left", {{4, 4}}, 0x1, {0.25f, 0, 0, 0}},
        {"the row below", {{4, 6}, {5, 6}, {6, 6}}, 0x1C0, {0, 0, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        g_explored.Set(10, 10);
        for (auto [x, y] : c.marked)
            g_explored.Mark(x, y);
        const u32 mask = GmMapExploredMask(5, 5);
        EXPECT_EQ(mask, c.mask) << c.what;
        float w[4];
        GmMapCornerWeights(mask, w);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(w[i], c.w[i]) << c.what << " corner " << i;
    }
    // Off the grid and without a bit array: unexplored.
    g_explored.Set(10, 10);
    g_explored.Mark(0, 0);
    EXPECT_EQ(GmMapExploredMask(-1, -1), 0x100u);
    EXPECT_EQ(GmMapExploredMask(11, 0), 0u);
    g_explored.bits.Free();
    EXPECT_EQ(GmMapExploredMask(0, 0), 0u);
    g_explored = {};
    EXPECT_EQ(GmMapExploredMask(0, 0), 0u);
}

std::string Hex(const TArray<u32>& bits) {
    std::string s;
    for (u32 i = 0; i < bits.Count(); ++i) {
        char b[12];
        std::snprintf(b, sizeof b, " %x", bits[i]);
        s += b;
    }
    return s;
}

void RandomGrid(std::mt19937& rng, u32 columns, u32 rows, u32 percent) {
    g_explored.Set(columns, rows);
    for (u32 y = 0; y < rows; ++y)
        for (u32 x = 0; x < columns; ++x)
            if (rng() % 100 < percent)
                g_explored.Mark(x, y);
}

std::string F4(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.4f", v);
    return b;
}

TEST(MapTileWeights, TileGeometryMatchesTheReference) {
    TileScope tiles;
    std::mt19937 rng(310);
    RandomGrid(rng, 64, 48, 40);
    std::ostringstream in;
    in << "C 2 2 128\nG 64 48" << Hex(g_explored.bits) << "\n";
    const std::pair<u32, u32> which[] = {{0, 0}, {2, 1}, {3, 2}};
    for (auto [c, r] : which)
        in << "V " << c << " " << r << "\n";
    int status = 0;
    const std::vector<std::string> lines = TestOracleLines("tests/Ui/MapGuildPanels/fog_oracle.py", in.str(), &status);
    ASSERT_EQ(status, 0);
    size_t at = 0;
    std::vector<float> v(GM_MAP_TILE_VERTICES * GM_MAP_TILE_FLOATS);
    std::vector<u16> idx(GM_MAP_TILE_INDICES);
    for (auto [c, r] : which) {
        GmMapTileGeometry(c, r, v.data(), idx.data());
        for (u32 i = 0; i < GM_MAP_TILE_VERTICES; ++i, ++at) {
            const float* p = &v[i * GM_MAP_TILE_FLOATS];
            ASSERT_LT(at, lines.size());
            EXPECT_EQ(F4(p[0]) + " " + F4(p[1]) + " " + F4(p[3]) + " " + F4(p[4]) + " " + F4(p[5]), lines[at])
                << "tile " << c << "," << r << " vertex " << i;
            EXPECT_EQ(p[2], 0.0f);
            EXPECT_EQ(p[5], p[6]);
        }
        std::string s;
        for (u16 k : idx)
            s += (s.empty() ? "" : " ") + std::to_string(k);
        ASSERT_LT(at, lines.size());
        EXPECT_EQ(s, lines[at++]);
    }
}

// ------------------------------------------------------------ fog textures

std::string AlphaHex(const frtest::RecTexture* t) {
    // 16-byte blocks: the alpha half first.
    std::string s;
    for (size_t b = 0; b + 16 <= t->bytes.size(); b += 16)
        for (size_t i = 0; i < 8; ++i) {
            char h[3];
            std::snprintf(h, sizeof h, "%02x", t->bytes[b + i]);
            s += h;
        }
    return s;
}

TEST_F(MapTiles, FogTexturesMatchTheReferenceAfterTheFullBuildAndLocalRefreshes) {
    std::mt19937 rng(3101);
    // The explored grid: 64 x 48 cells of 32 map pixels over the continent.
    RandomGrid(rng, 64, 48, 30);
    std::ostringstream in;
    in << "C 2 2 128\nG 64 48" << Hex(g_explored.bits) << "\nF\n";
    Make();
    ASSERT_EQ(view.fogTextures.size(), 4u);
    std::vector<std::string> patches;
    const auto take = [&] {
        for (const std::string& line : frtest::TakeRecLog())
            if (line.rfind("blt ", 0) == 0)
                patches.push_back(line);
    };
    take();
    // Each full texture written once at start-up.
    EXPECT_EQ(patches.size(), 4u);
    patches.clear();
    std::vector<std::string> built;
    for (u32 t = 0; t < 4; ++t) {
        built.push_back(AlphaHex(frtest::TextureOf(view.fogTextures[t])));
        in << "P " << t << "\n";
    }
    std::vector<std::vector<std::string>> expected;
    for (int round = 0; round < 6; ++round) {
        // The explored area grows around a point; the refresh covers it.
        const u32 cx = u32(rng() % 64), cy = u32(rng() % 48);
        for (u32 k = 0; k < 12; ++k) {
            const u32 x = std::min<u32>(63u, cx + u32(rng() % 5)), y = std::min<u32>(47u, cy + u32(rng() % 5));
            g_explored.Mark(x, y);
        }
        const float x0 = float(cx) * 32 - 52, y0 = float(cy) * 32 - 52;
        const float x1 = x0 + 104 + float(rng() % 100), y1 = y0 + 104 + float(rng() % 100);
        in << "G 64 48" << Hex(g_explored.bits) << "\nR " << x0 << " " << y0 << " " << x1 << " " << y1 << "\n";
        GmMapViewRefreshExplored(&view, x0, y0, x1, y1);
        take();
    }
    for (u32 t = 0; t < 4; ++t)
        in << "P " << t << "\n";
    int status = 0;
    const std::vector<std::string> lines = TestOracleLines("tests/Ui/MapGuildPanels/fog_oracle.py", in.str(), &status);
    ASSERT_EQ(status, 0);
    std::vector<std::string> wantPatches;
    std::vector<std::string> alphas;
    for (const std::string& l : lines)
        if (l.rfind("P ", 0) == 0)
            wantPatches.push_back(l);
        else if (!l.empty())
            alphas.push_back(l);
    // The oracle's patches: the first four are the full build.
    ASSERT_GE(wantPatches.size(), 4u);
    wantPatches.erase(wantPatches.begin(), wantPatches.begin() + 4);
    ASSERT_EQ(patches.size(), wantPatches.size());
    for (size_t i = 0; i < patches.size(); ++i) {
        u32 tex, x, y, w, h;
        ASSERT_EQ(std::sscanf(wantPatches[i].c_str(), "P %u %u %u %u %u", &tex, &x, &y, &w, &h), 5);
        EXPECT_NE(patches[i].find("@" + std::to_string(x) + "," + std::to_string(y) + " "), std::string::npos)
            << patches[i] << " vs " << wantPatches[i];
        // Powers of two from 4 to the texture's side.
        EXPECT_TRUE(std::has_single_bit(w) && w >= 4 && w <= 128 && std::has_single_bit(h) && h >= 4 && h <= 128);
        EXPECT_LE(x + w, 128u);
        EXPECT_LE(y + h, 128u);
        EXPECT_LT(u64(w) * h, 128u * 128u) << "a refresh never writes a whole texture here";
    }
    // After the full build, then after the refreshes.
    ASSERT_EQ(alphas.size(), 8u);
    for (u32 t = 0; t < 4; ++t) {
        EXPECT_EQ(built[t], alphas[t]) << "fog texture " << t << " as built";
        EXPECT_EQ(AlphaHex(frtest::TextureOf(view.fogTextures[t])), alphas[4 + t]) << "fog texture " << t;
    }
}

TEST_F(MapTiles, WithoutAnExploredArrayEverythingIsFogged) {
    tiles.StoreAll(true);
    Make();
    GmMapViewSetVisibleRect(&view, 0, 0, 100, 100);
    const frtest::RecGeoset* g = frtest::ModelOf(GmMapTileModel(&view, 0, 0))->geosets.at(0);
    ASSERT_EQ(g->format, GM_MAP_TILE_FORMAT);
    ASSERT_EQ(g->vertices.size(), size_t(GM_MAP_TILE_VERTICES) * GM_MAP_TILE_FLOATS);
    ASSERT_EQ(g->indices.size(), size_t(GM_MAP_TILE_INDICES));
    for (size_t i = 0; i < GM_MAP_TILE_VERTICES; ++i)
        EXPECT_EQ(g->vertices[i * GM_MAP_TILE_FLOATS + 5], 0.0f);
    for (const HGrTexture t : view.fogTextures) {
        const frtest::RecTexture* r = frtest::TextureOf(t);
        ASSERT_EQ(r->bytes.size(), 128u * 128u);
        EXPECT_TRUE(std::all_of(r->bytes.begin(), r->bytes.end(), [](u8 b) { return b == 0; }));
    }
    // The explored cells grow: the tile's geometry is rebuilt with them.
    g_explored.Set(64, 48);
    g_explored.Mark(1, 1);
    GmMapViewRefreshExplored(&view, 32, 32, 64, 64);
    const frtest::RecGeoset* after = frtest::ModelOf(GmMapTileModel(&view, 0, 0))->geosets.at(0);
    // Cell (1, 1) is quad 17: all four corners a quarter.
    for (size_t c = 0; c < 4; ++c)
        EXPECT_EQ(after->vertices[(17 * 4 + c) * GM_MAP_TILE_FLOATS + 5], 0.25f);
}

}  // namespace
}  // namespace gmmaptilestest
