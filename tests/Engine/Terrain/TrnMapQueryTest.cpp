// The map's terrain questions answered by the terrain itself: a current map
// whose terrain row is the terrain's own operations, over a builder plane.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Engine/Graphics/GrTex.h"
#include "Engine/Image/ImgFile.h"
#include "Engine/Map/EnvCloud.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCompOps.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapQuery.h"
#include "Engine/Map/MapStandIn.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Terrain/TrnChunk.h"
#include "Engine/Terrain/TrnQueryAlt.h"
#include "tests/Engine/Terrain/TrnQueryKit.h"

namespace {

// The map is 64 x 32 cells, which makes two 32-cell chunks side by side in a single row, and 65 x
// 33 vertices.
constexpr u32 kCellsX = 64, kCellsY = 32;

// The plane, well above the floor some map formats ask for.
float Height(u32 c, u32 r) {
    // Height runs towards negative z here, so subtracting 2000 lifts the plane.
    return TrnPlane(float(c), float(r)) - 2000;
}

// Each test gets a fresh map made by the real terrain operations while the other components keep
// their defaults, so map-level queries can be compared with a plane whose height is known at every
// point.
class TrnMapQuery : public ::testing::Test {
protected:
    // The order matters: the operations are registered before the map is created, since creation
    // builds the terrain through them, and the map becomes current only once its heights and
    // ranges are filled in.
    void SetUp() override {
        ops_.terrain = &g_trnMapTerrainOps;
        zones_.setTerrain = [](ZonesObject*, TerrainObject*) {};  // the stand-in wants a stand-in terrain
        ops_.zones = &zones_;
        MapDataSetComponentOps(&ops_);
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        // The size is given in world units, 96 to a cell: 6144 x 3072. The cell counts asserted
        // below confirm the conversion.
        map_ = MapDataCreate(MAP_KIND_CLIENT, {96 * kCellsX, 96 * kCellsY}, &progress);
        ASSERT_NE(map_, nullptr);
        t_ = reinterpret_cast<TrnTerrain*>(map_->terrain);
        ASSERT_EQ(t_->cellsX, kCellsX);
        ASSERT_EQ(t_->cellsY, kCellsY);
        // Vertices run one past the cells both ways, hence the inclusive limits.
        for (u32 r = 0; r <= kCellsY; ++r)
            for (u32 c = 0; c <= kCellsX; ++c)
                TrnMapSetHeight(&t_->map, c, r, Height(c, r));
        // The ranges are derived from the heights, so they are computed after the last vertex is
        // written.
        TrnMapComputeRanges(&t_->map);
        MapSetCurrent(map_);
    }
    // The current map goes with its components.
    void TearDown() override {
        MapSetCurrent(nullptr);
        // The registered operations refer to zones_, a member of this fixture, so they are
        // withdrawn before the fixture is destroyed.
        MapDataSetComponentOps(nullptr);
    }
    // The plane's height under a world point.
    float Ground(float x, float y) const {
        // Columns count right from bounds[0] and rows count down from bounds[3], so y is flipped.
        // The point 1000 right of and 700 below the corner is column 10.42, row 7.29.
        return TrnPlane((x - t_->bounds[0]) / 96, (t_->bounds[3] - y) / 96) - 2000;
    }
    // This is the fixture's own copy of the defaults, so the overrides in SetUp do not reach the
    // shared table.
    MapComponentOps ops_ = g_mapDefaultComponentOps;
    MapZonesOps zones_ = g_mapStandInZones;
    TrnTerrain* t_ = nullptr;
    MapObject* map_ = nullptr;
};

TEST_F(TrnMapQuery, AltitudesAreTheTerrains) {
    const float x = t_->bounds[0] + 1000, y = t_->bounds[3] - 700;
    // The highest ground of a disc on a plane lies on its rim, uphill.
    const float slope = std::sqrt(125.0f) / 96;
    const Vec3 up = TrnPlaneNormal();
    for (float radius : {1.0f, 50.0f}) {
        SCOPED_TRACE(radius);
        float altitude = 0, normal[3] = {};
        ASSERT_TRUE(MapQueryAltitude({x, y, 0, nullptr}, &altitude, radius, normal));
        // The slope is 11.18 / 96 = 0.1165, so a disc of radius 50 finds ground about 5.82 above
        // its centre. Higher means smaller z, hence the minus.
        EXPECT_NEAR(altitude, Ground(x, y) - radius * slope, 1e-2);
        EXPECT_NEAR(normal[0], up.x, 5e-3);
        EXPECT_NEAR(normal[1], up.y, 5e-3);
        EXPECT_NEAR(normal[2], up.z, 5e-3);
        float alone = 0;
        EXPECT_TRUE(MapTerrainAltitude(x, y, radius, &alone));
        // The comparison is exact: the query without a normal has to give the very same float.
        EXPECT_EQ(alone, altitude);
        // The terrain's own query takes the disc's radius in the third component, where a height
        // might be expected.
        const float point[3] = {x, y, radius};
        float direct = 0;
        TrnQueryAltitude(t_, point, &direct, nullptr);
        EXPECT_EQ(altitude, direct);
    }
    float normal[3];
    MapSurfaceNormal({x, y, 0, nullptr}, normal);
    EXPECT_NEAR(normal[0], up.x, 5e-3);
    // Off the terrain (a script's point) the terrain alone has no answer.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One point lies left of the map, one beyond its top edge, one has no number for x, and one is
    // far too large to be turned into a cell index.
    const float off[][2] = {{t_->bounds[0] - 500, y}, {x, t_->bounds[3] + 500}, {nan, y}, {1e30f, -1e30f}};
    for (const auto& p : off) {
        // The 7 shows that a failed query leaves the caller's value alone.
        float kept = 7;
        EXPECT_FALSE(MapTerrainAltitude(p[0], p[1], 0, &kept));
        EXPECT_EQ(kept, 7.0f);
    }
}

TEST_F(TrnMapQuery, RaysAndSightLinesMeetTheGround) {
    const float x = t_->bounds[0] + 2000, y = t_->bounds[3] - 1500, h = Ground(x, y);
    struct Case {
        const char* what;
        float z, dz;
        bool hit;
    } rays[] = {
        {"down onto the ground", -5000, 1, true},
        {"a longer direction reaches as far in its own steps", -5000, 2, true},
        {"up from above", -5000, -1, false},
        {"the ground beyond the map's reach", -30000, 1, false},
    };
    for (const Case& c : rays) {
        const float origin[3] = {x, y, c.z}, direction[3] = {0, 0, c.dz};
        // The point and plane start out non-zero, so the zeros expected after a miss must have
        // been written by the query.
        float point[3] = {1, 1, 1};
        u32 plane = 7;
        EXPECT_EQ(MapRayHit(origin, direction, point, &plane), c.hit) << c.what;
        EXPECT_EQ(plane, 0u) << c.what;
        EXPECT_NEAR(point[2], c.hit ? h : 0.0f, 0.05f) << c.what;
        // The rays have no x part, so a hit keeps the origin's x exactly and no tolerance is
        // needed.
        EXPECT_EQ(point[0], c.hit ? x : 0.0f) << c.what;
    }

    // The terrain's distance along the line, not its fraction.
    struct Line {
        const char* what;
        float a[3], b[3];
        // The terrain counts only when MAP_SIGHT_TERRAIN is set; with 0 the same line through the
        // ground reports nothing.
        u32 flags;
        bool hit;
        // A negative value means no distance is given in advance, and the row is checked only by
        // the point on the ground further down.
        float distance;
    } lines[] = {
        {"down through the ground", {x, y, -5000}, {x, y, 5000}, MAP_SIGHT_TERRAIN, true, h + 5000},
        {"short of it", {x, y, -5000}, {x, y, h - 10}, MAP_SIGHT_TERRAIN, false, 0},
        {"slanted", {x - 400, y, h - 400}, {x + 400, y, h + 400}, MAP_SIGHT_TERRAIN, true, -1},
        {"up through it (one-sided)", {x, y, 5000}, {x, y, -5000}, MAP_SIGHT_TERRAIN, false, 0},
        {"the terrain not asked", {x, y, -5000}, {x, y, 5000}, 0, false, 0},
    };
    for (const Line& c : lines) {
        // Unlike the ray query, which zeroes its outputs on a miss, this one leaves the distance
        // as it was.
        float d = -7;
        EXPECT_EQ(MapLineOfSight(c.a, c.b, c.flags, &d), c.hit) << c.what;
        if (!c.hit) {
            EXPECT_EQ(d, -7.0f) << c.what;
            continue;
        }
        if (c.distance >= 0) {
            EXPECT_NEAR(d, c.distance, 0.05f) << c.what;
        }
        // The point at that distance lies on the ground.
        const float len = std::sqrt((c.b[0] - c.a[0]) * (c.b[0] - c.a[0]) + (c.b[2] - c.a[2]) * (c.b[2] - c.a[2]));
        // Dividing by len turns the distance into a fraction of the line. The slanted line runs
        // 800 across and 800 down, so len is 1131.4, and it meets the ground at its middle, at
        // about 565.7.
        const float px = c.a[0] + (c.b[0] - c.a[0]) * d / len, pz = c.a[2] + (c.b[2] - c.a[2]) * d / len;
        EXPECT_NEAR(pz, Ground(px, y), 0.05f) << c.what;
    }
}

TEST_F(TrnMapQuery, SurfaceTypesOfTheNearestVertex) {
    const u8 bytes[3] = {1, 2, 3};
    const u32 values[3] = {0x3C, 0x43, 0x14};
    TrnMapSetTypeBytes(&t_->map, 3, bytes);
    // With these tables type 0 comes out as 0x3C, type 1 as 0x43 and type 2 as 0x14. Vertices not
    // set below are expected to have type 0.
    TrnMapSetTypeValues(&t_->map, 3, values);
    *MapIterElem(&t_->map.types, 6, 6) = 1;
    *MapIterElem(&t_->map.types, 5, 7) = 2;
    *MapIterElem(&t_->map.types, 9, 9) = 200;  // past both tables
    const float x0 = t_->bounds[0], y1 = t_->bounds[3];
    struct Case {
        // Offsets go right and down from the upper-left corner. The nearest vertex changes at half
        // a cell, 48 units: 40 past column 5 still picks 5, while 50 picks 6.
        float dx, dy;
        // The answer 4 stands in both for a value with bits 2-5 clear and for a type outside the
        // tables; 0 is kept for points with no terrain.
        u32 surface;
    } cases[] = {
        {5 * 96 + 40, 6 * 96 + 10, 0x3C},  // vertex (5, 6)
        {5 * 96 + 50, 6 * 96 + 10, 4},     // (6, 6): bits 2-5 clear
        {5 * 96 + 40, 6 * 96 + 50, 0x14},  // (5, 7)
        {9 * 96, 9 * 96, 4},               // a type byte the tables do not have
        {-200, 100, 0},                    // no terrain there
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapSurfaceType({x0 + c.dx, y1 - c.dy, 0, nullptr}), c.surface) << c.dx << ", " << c.dy;
}

TEST_F(TrnMapQuery, LightTexturesAndCellSizes) {
    // Only chunk (1, 0) is created, so a cell in chunk (0, 0) finds no texture even though it lies
    // on the map.
    TrnChunk* chunk = TrnChunkTableGetOrCreate(&t_->chunks, 1, 0);
    TrnChunkPlace(chunk, 1, 0, t_->bounds);
    const ImgSize size = {4, 4};
    HandleRecord* light = GrTextureCreate(GrImageAlloc(IMG_FMT_DXT5, size, 1, nullptr), IMG_FMT_DXT5, size, 1, GR_TEX_OWN);
    TrnChunkSetTexture(chunk, light);
    // Cells from the map's upper-left corner; chunk (1, 0) holds 32..63 x 0..31.
    struct Case {
        u32 column, row;
        // A cell's chunk is its column and row divided by 32: (63, 31) gives (1, 0), and (31, 0)
        // gives (0, 0). Column 64 and row 32 are already off the map.
        bool found;
    } cases[] = {{32, 0, true}, {63, 31, true}, {31, 0, false}, {64, 0, false}, {40, 32, false}, {~0u, ~0u, false}};
    for (const Case& c : cases) {
        HandleRecord* got = MapGetTerrainLightTexture(c.column, c.row);
        EXPECT_EQ(got != nullptr, c.found) << c.column << ", " << c.row;
        if (got) {
            // The objects are compared rather than the records, and the handle that was returned
            // is closed apart from the test's own.
            EXPECT_EQ(got->object, light->object);
            HandleClose(got);
        }
    }
    HandleClose(light);

    // Size 0 is a chunk, 32 cells of 96 units, and size 1 is a single cell. Other indices are
    // fatal, as the death check shows.
    EXPECT_EQ(MapGetCellSize(0).x, 3072.0f);
    EXPECT_EQ(MapGetCellSize(0).y, 3072.0f);
    EXPECT_EQ(MapGetCellSize(1).x, 96.0f);
    EXPECT_EQ(MapGetCellSize(1).y, 96.0f);
    EXPECT_DEATH(MapGetCellSize(2), "");
}

// What the cloud alpha textures read: vertex heights, rows from the top.
TEST_F(TrnMapQuery, CloudHeightsAreTheVertexHeights) {
    const EnvTerrainHeights& heights = g_trnEnvTerrainHeights;
    u32 rect[4];
    heights.sampleRect(map_->terrain, rect);
    EXPECT_EQ(rect[0], 0u);
    EXPECT_EQ(rect[1], 0u);
    // The rectangle counts vertices, 65 x 33, not cells.
    EXPECT_EQ(rect[2], kCellsX + 1);
    EXPECT_EQ(rect[3], kCellsY + 1);
    struct Case {
        // Column 64 and row 32 are still real vertices. Column 65 and row 33 are the first ones
        // outside and read as 0, as does an index of all ones.
        u32 x, y;
        float height;
    } cases[] = {
        {0, 0, Height(0, 0)},           {kCellsX, 0, Height(kCellsX, 0)},
        {0, kCellsY, Height(0, kCellsY)}, {kCellsX, kCellsY, Height(kCellsX, kCellsY)},
        {17, 9, Height(17, 9)},         {kCellsX + 1, 0, 0},
        {0, kCellsY + 1, 0},              {~0u, ~0u, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(heights.height(map_->terrain, c.x, c.y), c.height) << c.x << ", " << c.y;
}

// The visibility cells' blocks are the vertex heights, the last row and
// column repeated past the edge; the window's highest top comes from them.
TEST_F(TrnMapQuery, VisibilityBlocksAreTheVertexHeights) {
    const MapTerrainOps& ops = g_trnMapTerrainOps;
    // A block covers 32 cells with the vertices on both edges, hence 33 each way.
    float out[33 * 33];
    struct Case {
        // Column 64 is the last vertex column, so a block may start there and repeat it
        // throughout; column 65 is refused.
        i32 column, row;
        bool ok;
    } cases[] = {{0, 0, true}, {32, 0, true}, {32, 32, true}, {64, 32, true}, {65, 0, false}, {-1, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.column << "," << c.row);
        ASSERT_EQ(ops.blockHeights(map_->terrain, c.column, c.row, out), c.ok);
        if (!c.ok)
            continue;
        for (u32 j = 0; j < 33; ++j)
            for (u32 i = 0; i < 33; ++i) {
                // From column 64, i = 1 would ask for 65 and is held at 64.
                const u32 x = std::min(u32(c.column) + i, kCellsX), y = std::min(u32(c.row) + j, kCellsY);
                ASSERT_EQ(out[j * 33 + i], Height(x, y)) << i << "," << j;
            }
    }
    float highest = 0;
    for (u32 r = 0; r <= kCellsY; ++r)
        for (u32 c = 0; c <= kCellsX; ++c)
            highest = std::min(highest, Height(c, r));
    // The visibility state outlives a single query, so it is reset here to start clean and again
    // at the end for the tests that follow.
    MapVisReset();
    u32 changed = 0;
    MapVisQuery(t_->bounds[0] + 3072, t_->bounds[3] - 1536, -9000, 0, &changed);
    // Subtracting the bias puts the top a little above the highest vertex, which is the one with
    // the least z.
    EXPECT_EQ(MapVisGetState()->highestTop, highest - MAP_VIS_DEFAULT_BIAS);
    MapVisReset();
}

// The camera's ground line and height grid come from the terrain: a line
// over a loaded chunk lies on the plane, one over chunks without a record
// is just its two ends at 0; the grid is the terrain's vertices.
TEST_F(TrnMapQuery, ProfileAndHeightGridAreTheTerrains) {
    TrnQueryChunk(t_, 0, 0, true);
    const float x0 = t_->bounds[0], y1 = t_->bounds[3];
    TArray<Vec3> points;
    // Both ends lie within 3072 units of the corner, so the whole line stays over chunk (0, 0),
    // the one just loaded.
    const float a[2] = {x0 + 200, y1 - 300}, b[2] = {x0 + 2500, y1 - 1900};
    MapTerrainProfile(a, b, &points);
    ASSERT_GT(points.Count(), 2u);
    EXPECT_EQ(points[0].x, a[0]);
    EXPECT_EQ(points.Last().y, b[1]);
    for (const Vec3& p : points)
        EXPECT_NEAR(p.z, Ground(p.x, p.y), 0.5f) << p.x << ", " << p.y;

    // Emptied first, so that the two points counted below can come only from the second call.
    points.SetCount(0);
    // These ends lie 3500 and 5000 from the left edge, both over chunk (1, 0), which has no
    // record.
    const float c[2] = {x0 + 3500, y1 - 300}, d[2] = {x0 + 5000, y1 - 900};
    MapTerrainProfile(c, d, &points);
    ASSERT_EQ(points.Count(), 2u);
    EXPECT_EQ(points[1].x, d[0]);
    EXPECT_EQ(points[1].z, 0);

    MapHeightGrid grid;
    ASSERT_TRUE(MapHeightGridOpen(&grid));
    EXPECT_EQ(grid.column, 0u);
    EXPECT_EQ(grid.row, 0u);
    EXPECT_EQ(grid.columns, kCellsX + 1);
    EXPECT_EQ(grid.rows, kCellsY + 1);
    TileGridIter it;
    ASSERT_TRUE(MapHeightGridIter(&it, {16, 8, 19, 11}));
    // The iterator is addressed by column and row of the whole grid, not by offsets within the
    // window it was opened on.
    EXPECT_EQ(TileGridGetFloat(&it, 17, 9), Height(17, 9));
    EXPECT_EQ(TileGridGetFloat(&it, 18, 10), Height(18, 10));
}

}  // namespace
