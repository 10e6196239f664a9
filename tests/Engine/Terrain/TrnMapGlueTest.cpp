// The terrain in the map's component table: a map file whose Terrain
// component is stored packed is converted and loaded by the map's drivers
// through the terrain's operations.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include <string>

#include "Engine/Map/MapCompOps.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapFrame.h"
#include "Engine/Graphics/GrView.h"
#include "Engine/Map/MapStandIn.h"
#include "Engine/Terrain/TrnCreate.h"
#include "tests/Engine/Terrain/TrnComponentKit.h"
#include "tests/Engine/Terrain/TrnTestUtil.h"
#include "tests/Engine/Terrain/ZnTestKit.h"
#include "tests/Engine/Graphics/GrTestUtil.h"

namespace {

std::string Hex(const TrnBytes& b) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (u8 c : b) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The map builder (tools/map/map_build.py) writes the file.
TrnBytes BuildMap(const std::string& json) {
    TrnScratchFiles files;
    const std::string desc = files.Add("map.json"), out = files.Add("test.map");
    TrnWriteFile(desc, json.data(), json.size());
    const std::string cmd = std::string(TL_TEST_SOURCE_DIR) + "/tools/map/map_build.py write " +
                            out + " " + desc;
    EXPECT_EQ(TestPyRun(cmd), 0);
    return TrnReadFile(out);
}

// The zones stand-in checks that it is handed a stand-in terrain; these
// zones take any.
u32 g_zonesGotTerrain;
MapZonesOps ZonesTakingAnyTerrain() {
    MapZonesOps zones = g_mapStandInZones;
    zones.setTerrain = [](ZonesObject*, TerrainObject* terrain) {
        ASSERT_NE(terrain, nullptr);
        ++g_zonesGotTerrain;
    };
    return zones;
}

struct TrnMapGlue : ::testing::Test {
    MapZonesOps zones = ZonesTakingAnyTerrain();
    MapComponentOps ops = g_mapDefaultComponentOps;
    void SetUp() override {
        ops.terrain = &g_trnMapTerrainOps;
        ops.zones = &zones;
        ops.path = &g_mapStandInPath;  // a terrain alone gives the path build no seeds to flood from
        MapDataSetComponentOps(&ops);
        g_zonesGotTerrain = 0;
    }
    void TearDown() override { MapDataSetComponentOps(nullptr); }
};

TEST_F(TrnMapGlue, AStoredMapIsConvertedAndLoaded) {
    const auto built = TrnBuildComponents(R"({"t": {"cells": [64, 32], "overlay": [1.0, 2.0, 3.0, 4.0]},
                                             "bad": {"cells": [64, 32], "broken": "no-end"}})");
    const TrnComponentFiles& c = built.at("t");
    auto map = [&](const TrnBytes& terrain) {
        // Bounds of 64 x 32 cells; format 0x03000020 asks for the optional mode.
        return BuildMap(R"({"level": 1, "client": {"omit": ["Terrain", "Map Parameters"]}, "components": [
            {"component": "Map Parameters", "fields": {"rect": [-3072, 0, 3072, 3072], "format": 50331680}},
            {"component": "Terrain", "data": ")" +
                        Hex(terrain) + R"(", "names": ["a.dds", "b.dds"]}]})");
    };
    const TrnBytes stored = map(c.packed);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    TArray<u8> bloated;
    ASSERT_TRUE(MapDataBloat(u"maps/t.map", stored.data(), u32(stored.size()), MAP_KIND_CLIENT, MAP_LEVEL_BLOATED,
                             &progress, &bloated, nullptr, nullptr));
    EXPECT_EQ(g_zonesGotTerrain, 1u);  // the conversion's own import

    MapObject* loaded = MapDataLoad(MAP_KIND_CLIENT, u"maps/t.map", bloated.Ptr(), bloated.Count(), &progress);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(g_zonesGotTerrain, 2u);
    const TrnTerrain* t = reinterpret_cast<const TrnTerrain*>(loaded->terrain);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->cellsX, 64u);
    EXPECT_EQ(t->cellsY, 32u);
    EXPECT_EQ(t->texture.optionalMode, 1);
    EXPECT_EQ(t->texture.overlayStrength, 4.0f);
    ASSERT_EQ(t->texture.layerNames.Count(), 2u);
    EXPECT_EQ(std::u16string(t->texture.layerNames[1]), u"b.dds");
    for (u32 y = 0; y < 32; ++y)
        for (u32 x = 0; x < 64; ++x) {
            const size_t k = TrnTileIndex(64, x, y);
            float h;
            std::memcpy(&h, &c.heights[k * 4], 4);
            ASSERT_EQ(TrnMapHeight(&t->map, x, y), h);
            ASSERT_EQ(*MapIterElem(&t->map.light, x, y), c.light[k]);
        }
    MapDataFree(loaded);

    // A component the conversion refuses fails the map's conversion.
    const TrnBytes broken = map(built.at("bad").packed);
    TArray<u8> none;
    EXPECT_FALSE(MapDataBloat(u"maps/t.map", broken.data(), u32(broken.size()), MAP_KIND_CLIENT, MAP_LEVEL_BLOATED,
                              &progress, &none, nullptr, nullptr));
    EXPECT_EQ(progress.ranges.Count(), 1u);
}

// What a file holds that no component can be made from fails that map's
// load or conversion with a line, and the program goes on: a file-name list
// of props without their data, and with no terrain chunk, a rectangle the
// terrain cannot grid.
TEST_F(TrnMapGlue, ComponentsThatCannotBeMadeFailTheMap) {
    struct Case {
        const char* what;
        std::string json;
        bool bloat;  // converted (the file is Stripped) rather than loaded
        std::vector<std::string> lines;
    };
    auto withRect = [](const char* rect) {
        return std::string(R"({"components": [{"component": "Header", "fields": {}},
            {"component": "Map Parameters", "fields": {"rect": )") + rect + "}}]}";
    };
    const std::string propsNames = R"({"level": LEVEL, "components": [{"component": "Header", "fields": {}},
        {"component": "Map Parameters", "fields": {}}, {"component": "Props", "names": ["p.mdl"]}]})";
    auto atLevel = [&](char level) {
        std::string j = propsNames;
        j.replace(j.find("LEVEL"), 5, 1, level);
        return j;
    };
    const Case cases[] = {
        {"props names without data, loaded", atLevel('2'), false,
         {"Map 'maps/t.map' corrupt chunk 'Props Bloated Data'"}},
        {"props names without data, converted", atLevel('1'), true,
         {"Map 'maps/t.map' corrupt chunk 'Props Stripped Data'"}},
        {"too wide", withRect("[-1e12, 0, 1e12, 3072]"), false,
         {"Props: map bounds (-1e+12,0,1e+12,3072) out of range",
          "Terrain: Map bounds (-1e+12, 0, 1e+12, 3072) give no terrain grid.",
          "Map 'maps/t.map' missing chunk 'Terrain Bloated Data'"}},
        {"inverted", withRect("[3072, 0, -3072, 3072]"), false,
         {"Props: map bounds (3072,0,-3072,3072) out of range",
          "Terrain: Map bounds (3072, 0, -3072, 3072) give no terrain grid.",
          "Map 'maps/t.map' missing chunk 'Terrain Bloated Data'"}},
        {"not a number", withRect("[NaN, 0, 3072, 3072]"), false,
         {"Props: map bounds (nan,0,3072,3072) out of range",
          "Terrain: Map bounds (nan, 0, 3072, 3072) give no terrain grid.",
          "Map 'maps/t.map' missing chunk 'Terrain Bloated Data'"}},
    };
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TrnBytes file = BuildMap(c.json);
        ASSERT_FALSE(file.empty());
        TrnLogLines log(2);
        if (c.bloat) {
            TArray<u8> out;
            EXPECT_FALSE(MapDataBloat(u"maps/t.map", file.data(), u32(file.size()), MAP_KIND_CLIENT,
                                      MAP_LEVEL_BLOATED, &progress, &out, nullptr, nullptr));
        } else {
            EXPECT_EQ(MapDataLoad(MAP_KIND_CLIENT, u"maps/t.map", file.data(), u32(file.size()), &progress),
                      nullptr);
        }
        EXPECT_EQ(log.lines, c.lines);
        EXPECT_EQ(progress.ranges.Count(), 1u);
    }
}

// The conversion imports the zones it wrote with the file's name list: a
// list that is missing or short of the models fails the map with lines, the
// process goes on, and with the whole list the map converts and loads.
TEST_F(TrnMapGlue, ZonesShortOfTheirNameListFailTheConversion) {
    ops.zones = &g_znMapZonesOps;
    MapDataSetComponentOps(&ops);
    const ZnFixture f("zones-basic");
    std::vector<std::string> names;
    for (const char16_t* n = f.names.data(); *n; n += std::char_traits<char16_t>::length(n) + 1)
        names.emplace_back(n, n + std::char_traits<char16_t>::length(n));
    ASSERT_EQ(names.size(), 4u);
    auto map = [&](size_t listed) {
        std::string list;
        for (size_t i = 0; i < listed; ++i)
            list += std::string(i ? ", " : "") + "\"" + names[i] + "\"";
        // No terrain, and so no path to build from it.
        return BuildMap(R"({"level": 1, "client": {"omit": ["Terrain", "Path", "Zones"]}, "components": [
            {"component": "Zones", "data": ")" + Hex(f.packed) + "\"" +
                        (listed ? ", \"names\": [" + list + "]" : std::string()) + "}]}");
    };
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    for (size_t listed : {0, 3}) {
        SCOPED_TRACE(listed);
        const TrnBytes file = map(listed);
        ASSERT_FALSE(file.empty());
        TrnLogLines log(2);
        TArray<u8> out;
        EXPECT_FALSE(MapDataBloat(u"maps/t.map", file.data(), u32(file.size()), MAP_KIND_CLIENT, MAP_LEVEL_BLOATED,
                                  &progress, &out, nullptr, nullptr));
        EXPECT_EQ(log.lines, (std::vector<std::string>{"Zones: the file-name list ends before the zone models",
                                                        "Zones: Failed to import data.",
                                                        "Map 'maps/t.map' corrupt chunk 'Zones Stripped Data'"}));
        EXPECT_EQ(progress.ranges.Count(), 1u);
    }
    const TrnBytes whole = map(names.size());
    TArray<u8> out;
    ASSERT_TRUE(MapDataBloat(u"maps/t.map", whole.data(), u32(whole.size()), MAP_KIND_CLIENT, MAP_LEVEL_BLOATED,
                             &progress, &out, nullptr, nullptr));
    MapObject* loaded = MapDataLoad(MAP_KIND_CLIENT, u"maps/t.map", out.Ptr(), out.Count(), &progress);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(reinterpret_cast<ZoneSet*>(loaded->zones)->store.zones.Count(), 4u);
    MapDataFree(loaded);
}

// The map's frame drives the terrain: its viewer loads the chunks around
// the eye, its render draws them, and suspend, resume and the debug view
// reach the terrain.
// The map's render binds its lists to the view: a recording device.
struct TrnMapFrame : GrTest {
    MapZonesOps zones = ZonesTakingAnyTerrain();
    MapComponentOps ops = g_mapDefaultComponentOps;
    HGrDevice device = nullptr;
    void SetUp() override {
        GrTest::SetUp();
        device = Create();
        ops.terrain = &g_trnMapTerrainOps;
        ops.zones = &zones;
        ops.path = &g_mapStandInPath;
        MapDataSetComponentOps(&ops);
    }
    void TearDown() override {
        MapDataSetComponentOps(nullptr);
        GrTransShutdownViews();
        GrTest::TearDown();
    }
};

TEST_F(TrnMapFrame, TheMapFrameMovesTheViewerAndDrawsTheChunks) {
    const auto built = TrnBuildComponents(R"({"t": {"cells": [128, 128]}})");
    const TrnBytes stored = BuildMap(R"({"level": 1, "client": {"omit": ["Terrain", "Map Parameters"]}, "components": [
        {"component": "Map Parameters", "fields": {"rect": [-6144, -6144, 6144, 6144], "format": 50331648}},
        {"component": "Terrain", "data": ")" + Hex(built.at("t").packed) + R"(", "names": ["a.dds"]}]})");
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    TArray<u8> bloated;
    ASSERT_TRUE(MapDataBloat(u"maps/t.map", stored.data(), u32(stored.size()), MAP_KIND_CLIENT, MAP_LEVEL_BLOATED,
                             &progress, &bloated, nullptr, nullptr));
    MapObject* map = MapDataLoad(MAP_KIND_CLIENT, u"maps/t.map", bloated.Ptr(), bloated.Count(), &progress);
    ASSERT_NE(map, nullptr);
    MapSetCurrent(map);
    TrnTerrain* t = reinterpret_cast<TrnTerrain*>(map->terrain);
    ASSERT_NE(t, nullptr);

    const float up[3] = {0, 0, -1};
    float forward[3];
    TArray<HandleRecord*> list, second;
    auto frame = [&](float x, float y) {
        const float eye[3] = {x, y, -500}, target[3] = {x + 100, y, 0};
        MapUpdate(eye, target, 0.03f, up, forward);
        TrnUpdateRun(t, 0);
        list.SetCount(0);
        MapRender(&list, &second, 0.03f, nullptr, nullptr);
        GrDevicePresent(device);  // the frame's end lets the view go
    };
    for (u32 i = 0; i < 20; ++i)
        frame(-4000, 4000);
    const TrnArea first = TrnUpdateWindow(t);
    EXPECT_LT(first.x0, first.x1);
    EXPECT_EQ(t->update.viewerChunk[0], 0);
    EXPECT_GT(list.Count(), 0u);  // the committed chunks' models
    // Once the tasks are done every chunk of the window draws, the near
    // ones under the eye (their own geometry and material) among them.
    while (TrnUpdateRun(t, TRN_FLUSH_BUDGET)) {
    }
    u32 near = 0;
    for (u32 y = first.y0; y < first.y1; ++y)
        for (u32 x = first.x0; x < first.x1; ++x) {
            const TrnChunk* c = TrnChunkTableGet(&t->chunks, x, y);
            ASSERT_NE(c, nullptr);
            near += (c->flags & TRN_CHUNK_NEAR) != 0;
            EXPECT_NE(c->graphics[TRN_GFX_MODEL], nullptr) << x << ", " << y << " flags " << std::hex << c->flags;
        }
    EXPECT_GT(near, 0u);
    for (u32 i = 0; i < 20; ++i)
        frame(4000, -4000);
    EXPECT_EQ(t->update.viewerChunk[0], 3);
    EXPECT_EQ(t->update.viewerChunk[1], 3);

    MapSuspend();
    EXPECT_NE(t->update.flags & TRN_UPDATE_PAUSED, 0u);
    MapResume();
    EXPECT_EQ(t->update.flags & TRN_UPDATE_PAUSED, 0u);
    MapToggleTerrainDebug();
    EXPECT_EQ(t->debugChunkLines, 1u);
    MapUnload();
}

}  // namespace
