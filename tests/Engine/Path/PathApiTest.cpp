#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapObject.h"
#include "Engine/Path/PathApi.h"
#include "Engine/Path/PathLocate.h"
#include "tests/Engine/Path/PathKit.h"

namespace {

using pathtest::Bytes;
using pathtest::ImportOk;
using Lines = std::vector<std::u16string>;

// The grid as the builder's rows of 0 and 1.
std::string GridText(const TArray<u8>& grid, u32 width) {
    std::string out;
    for (u32 i = 0; i < grid.Count(); ++i) {
        out += char('0' + grid[i]);
        if ((i + 1) % width == 0)
            out += '\n';
    }
    return out;
}

TEST(PathApi, WalkGridEqualsTheBuildersRasterisation) {
    struct Case {
        const char* name;
        MapRect bounds;
        const char* args;
    };
    const Case cases[] = {
        {"room", {0, 0, 960, 960}, "0 0 960 960"},
        {"corridor", {-192, 0, 384, 3072}, "-192 0 384 3072"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto c = ImportOk(k.name);
        ASSERT_NE(c, nullptr);
        u32 w = 0, h = 0;
        TArray<u8> grid;
        ASSERT_TRUE(PathBuildWalkGrid(c.get(), k.bounds, &w, &h, &grid));
        const std::string want =
            maptest::Run(pathtest::Builder() + " walk-grid " + k.name + " " + k.args);
        EXPECT_EQ(w, u32((k.bounds.x1 - k.bounds.x0) / 96));
        EXPECT_EQ(h, u32((k.bounds.y1 - k.bounds.y0) / 96));
        EXPECT_EQ(GridText(grid, w), want);
        EXPECT_NE(want.find('0'), std::string::npos);
        EXPECT_NE(want.find('1'), std::string::npos);
    }
    // Trapezoids past the bounds clear what lies on the grid and no more.
    auto c = ImportOk("room");
    u32 w = 0, h = 0;
    TArray<u8> grid;
    ASSERT_TRUE(PathBuildWalkGrid(c.get(), {480, 480, 960, 960}, &w, &h, &grid));
    EXPECT_EQ(GridText(grid, w), "00000\n00000\n00000\n00000\n00000\n");
}

TEST(PathApi, PlanesCloseAndOpen) {
    auto c = ImportOk("bridge");
    ASSERT_NE(c, nullptr);
    PathClosePlane(c.get(), 1);
    PathClosePlane(c.get(), 0);
    EXPECT_EQ(c->planeFlags[0], PATH_PLANE_CLOSED);
    EXPECT_EQ(c->planeFlags[1], PATH_PLANE_CLOSED);
    PathOpenPlane(c.get(), 1);
    EXPECT_EQ(c->planeFlags[1], 0u);
    EXPECT_EQ(c->planeFlags[0], PATH_PLANE_CLOSED);
}

TEST(PathApi, GetPropOfAPlanePastTheLastLogsTwoLines) {
    auto c = ImportOk("bridge");
    ASSERT_NE(c, nullptr);
    maptest::LogCapture log;
    u32 prop = 0, ordinal = 0;
    PathGetProp(c.get(), 1, &prop, &ordinal);
    EXPECT_EQ(prop, 12u);
    EXPECT_EQ(ordinal, 0u);
    EXPECT_TRUE(log.lines().empty());
    PathGetProp(c.get(), 2, &prop, &ordinal);
    EXPECT_EQ(log.lines(), (Lines{u"PathGetProp: Map=2 (guid=00000011-00000022-00000033-00000044)",
                                  u"PathGetProp: mission=0 map=2"}));
    EXPECT_EQ(prop, PATH_NO_PROP);
    EXPECT_EQ(ordinal, PATH_NO_PROP);
}

// A sized chunk's body in a sized component.
Bytes Body(const Bytes& sized, u8 tag) {
    for (size_t p = 12; p + 5 <= sized.size();) {
        u32 size;
        std::memcpy(&size, &sized[p + 1], 4);
        if (sized[p] == tag)
            return Bytes(sized.begin() + long(p + 5), sized.begin() + long(p + 5 + size));
        p += 5 + size;
    }
    ADD_FAILURE() << "no chunk " << int(tag);
    return {};
}

// Builders that write the room's path maps and obstacles.
struct RoomBuilders {
    static inline Bytes maps, obstacles;
    static inline std::vector<float> seeds;
    RoomBuilders() {
        const Bytes room = pathtest::File("room.path");
        maps = Body(room, PATH_CHUNK_MAPS);
        obstacles = Body(room, PATH_CHUNK_OBSTACLES);
        seeds.clear();
        static const PathBuildHooks hooks = {
            [](u32, const MapBloatContext*, u32, const Vec2* s, u32 n, TerrainObject*, Props*, MapCollision*,
               MsProgress*, TArray<u8>* out, TArray<u16>* props) {
                for (u32 i = 0; i < n; ++i)
                    seeds.insert(seeds.end(), {s[i].x, s[i].y});
                for (u8 b : maps)
                    out->Push(b);
                props->Push(0xFFFF);
                return true;
            },
            [](const MapRect&, ZonesObject*, TArray<u8>* out) {
                for (u8 b : obstacles)
                    out->Push(b);
                return true;
            },
            [](const PathObstacleGrid*, const MapRect&, float, float) { return false; },
        };
        PathSetBuildHooks(&hooks);
    }
    ~RoomBuilders() { PathSetBuildHooks(nullptr); }
};

bool Bloat(const Bytes& packed, TArray<u8>* out) {
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    MapBloatContext context = {};
    return PathBloat(0, &context, 0, u32(packed.size()), packed.data(), nullptr, nullptr, nullptr, nullptr,
                     &progress, out);
}

TEST(PathApi, BloatWritesTheSizedFormWithTheStaleFlag) {
    {
        maptest::LogCapture log;
        TArray<u8> out;
        EXPECT_FALSE(Bloat(pathtest::File("room.packed"), &out)) << "no builders yet";
        EXPECT_EQ(log.lines(), Lines{u"Path: the terrain has no height grid to flood"});
    }
    RoomBuilders builders;
    // The checksum stored with the room is the one the builder's CRC-32
    // gives: the bloat writes exactly the builder's sized form.
    TArray<u8> out;
    ASSERT_TRUE(Bloat(pathtest::File("room.packed"), &out));
    EXPECT_EQ(Bytes(out.begin(), out.end()), pathtest::File("room.path"));
    EXPECT_EQ(RoomBuilders::seeds, (std::vector<float>{0, 0}));
    out.SetCount(0);
    ASSERT_TRUE(Bloat(pathtest::File("wrong_checksum.packed"), &out));
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    PathContext* c = PathImport(pathtest::kGuid, out.Count(), out.Ptr(), &progress);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(PathIsCurrent(c), 0u);
    PathDestroy(c);

    Bytes bad = pathtest::File("room.packed");
    bad[4] = 11;
    Bytes cut = pathtest::File("room.packed");
    cut.pop_back();
    for (const Bytes& b : {bad, cut, Bytes{}}) {
        out.SetCount(0);
        EXPECT_FALSE(Bloat(b, &out));
    }
}

// The map's Path row runs the component: the room loads into the map
// object, and damaged path data fails the load as a corrupt chunk.
TEST(PathApi, TheMapsPathRowImportsThePathComponent) {
    const std::string room = R"({"component": "Path", "fields": {"planes": [{"trapezoids": [
        {"u": [0, 960, 960], "l": [0, 960, 0]}]}]}})";
    const std::vector<Bytes> files = maptest::BuildMaps({
        R"({"client": {"omit": ["Path"]}, "components": [)" + room + "]}",
        R"({"client": {"omit": ["Path"]}, "components": [{"component": "Path", "fields": {"version": 3}}]})",
    });
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    MapObject* map = MapDataLoad(MAP_KIND_CLIENT, u"room.map", files[0].data(), u32(files[0].size()), &progress);
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->path, nullptr);
    ASSERT_EQ(map->path->data->maps.Count(), 1u);
    EXPECT_EQ(std::vector<u32>(map->path->data->guid, map->path->data->guid + 4),
              std::vector<u32>(map->params.identifier, map->params.identifier + 4));
    const AgentPos pos = {10, 10, 0, nullptr};
    EXPECT_EQ(FindTrapezoid(map->path, pos), &map->path->data->maps[0].trapezoids[0]);
    MapDataFree(map);

    maptest::LogCapture log;
    EXPECT_EQ(MapDataLoad(MAP_KIND_CLIENT, u"bad.map", files[1].data(), u32(files[1].size()), &progress), nullptr);
    EXPECT_EQ(log.lines(), (Lines{u"Path: corrupt path data (header)",
                                  u"Map 'bad.map' corrupt chunk 'Path Bloated Data'"}));
}

}  // namespace
