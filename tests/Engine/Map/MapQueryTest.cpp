// The map's queries on recording component rows, with the path
// component's own queries over the tools/path fixtures where paths matter.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Engine/Map/MapQuery.h"
#include "Engine/Map/PrSeam.h"
#include "Engine/Path/PathApi.h"
#include "tests/Engine/Map/MapFrameKit.h"
#include "tests/Engine/Map/MapTestKit.h"
#include "tests/Engine/Path/PathKit.h"

namespace {

using maptest::Calls;
using maptest::World;

// Gives each test a fresh map on recording component rows. World() holds both what the components
// answer and what they were asked: a test sets the answers, calls a query and reads back the
// record. map() is valid only between SetUp and TearDown.
class MapQueryTest : public ::testing::Test {
protected:
    void SetUp() override { map_.emplace(); }
    void TearDown() override { map_.reset(); }
    MapObject* map() { return map_->map(); }
    void UsePath(const std::string& fixture) { map_->UsePath(pathtest::Import(fixture), &g_pathMapOps); }

    std::optional<maptest::FrameMap> map_;
};

TEST_F(MapQueryTest, AltitudeOnTheGroundAndOutsideTheMap) {
    // The terrain answers slope[0] * x + slope[2] here, so at x = -3071 the expected altitude is
    // 0.5 * -3071 - 100 = -1635.5, and at x = 10 it is -95.
    World().slope[0] = 0.5f;
    World().slope[2] = -100;
    maptest::LogCapture log;
    // 10 units west of the edge: answered 1 unit inside it, logged once.
    float altitude = 0;
    float normal[3] = {};
    EXPECT_TRUE(MapQueryAltitude({-3082, 40, 0, nullptr}, &altitude, 1, normal));
    EXPECT_EQ(World().asked[0], -3071.0f);
    EXPECT_EQ(World().asked[1], 40.0f);
    EXPECT_EQ(altitude, 0.5f * -3071 - 100);
    EXPECT_EQ(normal[0], 0.25f);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], u"MapQueryAltitude() invalid params point=(-3082.000000,40.000000,0) "
                              u"mapRect=(-3072.000000,-3072.000000,3072.000000,3072.000000)");
    // Inside: as asked, nothing logged; beyond the other corner and NaN.
    log.Clear();
    EXPECT_EQ(MapAltitudeAt({10, 20, 0, nullptr}, 1), 0.5f * 10 - 100);
    EXPECT_TRUE(log.lines().empty());
    MapAltitudeAt({4000, 5000, 0, nullptr}, 1);
    EXPECT_EQ(World().asked[0], 3071.0f);
    EXPECT_EQ(World().asked[1], 3071.0f);
    // NaN fails every ordered comparison, so the clamp must be written to let it fall on an edge,
    // here the low one, and not reach the terrain.
    MapAltitudeAt({std::numeric_limits<float>::quiet_NaN(), 0, 0, nullptr}, 1);
    EXPECT_EQ(World().asked[0], -3071.0f);
    // A terrain that cannot answer: altitude 0, false.
    World().terrainFails = true;
    // The 5 tells the two calls apart: on failure MapQueryAltitude overwrites it with 0, while
    // MapTerrainAltitude leaves it alone.
    altitude = 5;
    EXPECT_FALSE(MapQueryAltitude({10, 20, 0, nullptr}, &altitude, 1, nullptr));
    EXPECT_EQ(altitude, 0.0f);
    // Asked of the terrain alone: no answer, the caller's value kept.
    altitude = 5;
    EXPECT_FALSE(MapTerrainAltitude(10, 20, 1, &altitude));
    EXPECT_EQ(altitude, 5.0f);
    World().terrainFails = false;
    EXPECT_TRUE(MapTerrainAltitude(10, 20, 1, &altitude));
    EXPECT_EQ(altitude, 0.5f * 10 - 100);
}

// The bridge's deck is plane 1, the surface of prop 12.
TEST_F(MapQueryTest, AltitudeOnAPropPlane) {
    UsePath("bridge");
    World().slope[2] = -50;
    struct Case {
        const char* what;
        float surface;
        bool surfaceOk;
        bool result;
        float altitude;
    };
    // Up is negative z, so the higher of surface and terrain is the smaller number: -80 wins over
    // -50, and -50 over -20. Without a surface the call returns false but still gives the
    // terrain's -50.
    const std::vector<Case> cases = {
        {"the surface above the terrain", -80, true, true, -80},
        {"the surface below the terrain", -20, true, true, -50},
        {"no surface there", -80, false, false, -50},
    };
    for (const Case& c : cases) {
        World().propSurface = c.surface;
        World().propSurfaceOk = c.surfaceOk;
        float altitude = 0;
        float normal[3] = {};
        EXPECT_EQ(MapQueryAltitude({480, 480, 1, nullptr}, &altitude, 1, normal), c.result) << c.what;
        EXPECT_EQ(altitude, c.altitude) << c.what;
        EXPECT_EQ(World().propAsked[0], 12u);
        EXPECT_EQ(normal[2], -1.0f) << c.what;
    }
    map_->UsePath(g_mapStandInPath.create(map()->params.identifier, nullptr, 0), &g_mapStandInPath);
    float altitude = 0;
    EXPECT_FALSE(MapQueryAltitude({480, 480, 1, nullptr}, &altitude, 1, nullptr)) << "no path data";
}

TEST_F(MapQueryTest, PathDistances) {
    UsePath("room");
    // From (100, 100) to (860, 860) is 760 on both axes, about 1074.8 in a straight line. That
    // case runs with a limit of 1000, so a straight distance is not cut at the limit.
    const float s = std::hypot(380.0f, 380.0f);
    struct Case {
        const char* what;
        AgentPos a, b;
        bool straight;
        float want;
    };
    const std::vector<Case> cases = {
        {"half a unit apart: straight", {100, 100, 0, nullptr}, {100.3f, 100.4f, 0, nullptr}, false, 0.5f},
        {"asked straight", {100, 100, 0, nullptr}, {860, 860, 0, nullptr}, true, 2 * s},
        {"open ground: the way", {100, 100, 0, nullptr}, {100, 860, 0, nullptr}, false, 760},
        {"unreachable: limit + 1", {100, 100, 0, nullptr}, {5000, 5000, 0, nullptr}, false, 1001},
        {"longer than the limit: limit + 1", {100, 100, 0, nullptr}, {100, 860, 0, nullptr}, false, 1001},
    };
    for (const Case& c : cases) {
        // The case whose text begins with l gets a limit of 500 and expects 501 in place of the
        // table's 1001; the case wanting 760 gets 5000 and the rest 1000. Changing the first
        // letter of a case's text can therefore change its limit.
        const float limit = c.want == 760 ? 5000.0f : 1000.0f;
        const float got = MapPathDistance(c.a, c.b, c.what[0] == 'l' ? 500.0f : limit, c.straight);
        const float want = c.what[0] == 'l' ? 501.0f : c.want;
        // The fast square root is good to about 0.5%.
        EXPECT_NEAR(got, want, want * 5e-3f) << c.what;
        // Swapping the ends must give the identical float, with no tolerance.
        EXPECT_EQ(got, MapPathDistance(c.b, c.a, c.what[0] == 'l' ? 500.0f : limit, c.straight)) << c.what;
    }
}

TEST_F(MapQueryTest, TracesAndTheirEnds) {
    AgentPos out[8];
    // Starts above the capacity of 8, so that a count the call leaves unset shows up.
    u32 count = 9;
    const float none[2] = {0, 0};
    const float east[2] = {300, 0};
    // Without path data: nothing, but a walk of no length is its start.
    MapPathTrace({100, 100, 0, nullptr}, east, 1, 8, &count, out);
    EXPECT_EQ(count, 0u);
    MapPathTrace({100, 100, 0, nullptr}, none, 1, 8, &count, out);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(out[0].x, 100.0f);

    UsePath("room");
    MapPathTrace({100, 100, 0, nullptr}, east, 1, 8, &count, out);
    ASSERT_EQ(count, 1u);
    EXPECT_NEAR(out[0].x, 400.5f, 300 * 5e-3f) << "half a unit beyond, by the fast square root";

    // Open ground: the last point is exactly the target.
    const AgentPos target = {123.456f, 789.012f, 0, nullptr};
    // The coordinates are not round: a target rebuilt from direction and length could miss exact
    // equality, so the end has to carry the target's own values.
    MapPathTraceTo({100, 100, 0, nullptr}, target, 0, 8, &count, out);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(out[0].x, target.x);
    EXPECT_EQ(out[0].y, target.y);
    // Behind the pillar: the search goes round it and ends on the target.
    const AgentPos behind = {860, 860, 0, nullptr};
    MapPathTraceTo({100, 100, 0, nullptr}, behind, 0, 8, &count, out);
    ASSERT_GE(count, 2u);
    EXPECT_EQ(out[count - 1].x, 860.0f);
    EXPECT_EQ(out[count - 1].y, 860.0f);
    EXPECT_DEATH(MapPathTrace({100, 100, 0, nullptr}, east, 1, 0, &count, out), "");
}

TEST_F(MapQueryTest, ObstaclesAndPathability) {
    const MapRect search = {0, 0, 1024, 1024};
    Vec2 centre = {};
    float radius = 0;
    EXPECT_EQ(MapCastObstacles({700, 800}, {200, 0}, 10, search, &centre, &radius),
              std::numeric_limits<float>::infinity())
        << "no path data: no obstacle";
    EXPECT_EQ(MapIsOnPath({100, 100, 0, nullptr}), 0u);
    EXPECT_EQ(MapPathIsEnabled(), 0u);
    UsePath("room");
    // The fixture's one obstacle cell is the map's.
    map()->params.rect = {0, 0, 1024, 1024};
    // The tree: a circle of 20 round (800, 800).
    EXPECT_NEAR(MapCastObstacles({700, 800}, {200, 0}, 10, search, &centre, &radius), 0.35f, 1e-5f);
    // The fraction just checked follows from the radii: 20 plus 10 puts contact at x = 770, which
    // is 70 along a move of 200, or 0.35.
    EXPECT_EQ(centre.x, 800.0f);
    EXPECT_EQ(radius, 20.0f);
    EXPECT_EQ(MapIsOnPath({100, 100, 0, nullptr}), 1u);
    EXPECT_EQ(MapIsOnPath({800, 805, 0, nullptr}), 0u) << "inside the tree";
    // The same point inside the tree is pathable: MapIsPathable does not count the obstacle,
    // MapIsOnPath does.
    EXPECT_EQ(MapIsPathable({800, 805, 0, nullptr}), 1u);
    EXPECT_EQ(MapIsPathable({5000, 5000, 0, nullptr}), 0u);
    EXPECT_EQ(MapPathIsEnabled(), 1u);
}

TEST_F(MapQueryTest, PropPlanesOpenAndClose) {
    // Prop 12 (key 88) is the bridge's deck, plane 1; prop 3 (key 77) has
    // no plane and key 78 no prop.
    UsePath("bridge");
    u32 index = 0, ordinal = 0;
    PathGetProp(map()->path, 1, &index, &ordinal);
    ASSERT_EQ(index, 12u);
    MapSetPropPlaneOpen(88, ordinal, false);
    EXPECT_EQ(map()->path->planeFlags[1], PATH_PLANE_CLOSED);
    // Both calls ask to open while plane 1 is closed, so acting on the wrong prop would clear the
    // flag and fail the next check.
    MapSetPropPlaneOpen(77, ordinal, true);
    MapSetPropPlaneOpen(78, ordinal, true);
    EXPECT_EQ(map()->path->planeFlags[1], PATH_PLANE_CLOSED);
    MapSetPropPlaneOpen(88, ordinal, true);
    EXPECT_EQ(map()->path->planeFlags[1], 0u);
    World().calls.clear();
    MapPropPlaySequence(77, 5, 0);
    MapPropPlaySequence(78, 5, 0);
    EXPECT_EQ(World().calls, Calls{"prop 3 sequence 5"});
}

TEST_F(MapQueryTest, SightRaysAndPicks) {
    const float a[3] = {0, 0, -10};
    const float b[3] = {100, 0, -10};
    struct SightCase {
        float sight, terrain;
        u32 flags;
        bool result;
        float distance;
    };
    // -1 means no hit. Without MAP_SIGHT_TERRAIN the terrain's 30 is ignored; with it the nearer
    // of the two hits gives the distance.
    const std::vector<SightCase> sights = {
        {-1, 30, 0, false, 0},      {-1, 30, MAP_SIGHT_TERRAIN, true, 30},
        {50, 30, MAP_SIGHT_TERRAIN, true, 30}, {20, 30, MAP_SIGHT_TERRAIN, true, 20},
        {20, -1, MAP_SIGHT_TERRAIN, true, 20},
    };
    for (const SightCase& c : sights) {
        World().sightHit = c.sight;
        World().terrainRay = c.terrain;
        float d = 0;
        EXPECT_EQ(MapLineOfSight(a, b, c.flags, &d), c.result) << c.sight << " " << c.terrain;
        EXPECT_EQ(d, c.distance) << c.sight << " " << c.terrain;
    }
    // The last case left a hit at 20 set, so false here comes from the points being equal and not
    // from a miss.
    EXPECT_FALSE(MapLineOfSight(a, a, MAP_SIGHT_TERRAIN, nullptr)) << "identical points";

    UsePath("bridge");
    const float dir[3] = {0, 0, 1};
    struct RayCase {
        float prop, terrain;
        bool hit;
        float z;
        u32 plane;
    };
    // The ray starts at z = -10 and runs along +z, so a prop at 40 gives z = 30 and terrain at 20
    // gives z = 10. The nearer one wins.
    const std::vector<RayCase> rays = {
        {-1, -1, false, 0, 0},
        {-1, 30000, false, 0, 0},  // beyond the reach
        {40, -1, true, 30, 0},     // prop 5 has no plane in the bridge
        {40, 60, true, 30, 0},
        {40, 20, true, 10, 0},
    };
    for (const RayCase& c : rays) {
        World().propRay = c.prop;
        World().terrainRay = c.terrain;
        // Nonzero starting values show that a miss clears both the point and the plane.
        float point[3] = {1, 1, 1};
        u32 plane = 7;
        EXPECT_EQ(MapRayHit(a, dir, point, &plane), c.hit) << c.prop << " " << c.terrain;
        EXPECT_EQ(point[0], 0.0f);
        EXPECT_EQ(point[2], c.z);
        EXPECT_EQ(plane, c.plane);
    }

    // Picks: every prop's bounds, then its model; the nearest wins.
    World().propCount = 4;
    // Models 0 and 2 are hit at 50 and 30, and model 1 is missed. reach goes in as the farthest
    // distance allowed and comes out as 30, the nearest hit.
    World().propModelHits = {50, -1, 30};
    World().calls.clear();
    float reach = 100;
    u32 index = 9;
    EXPECT_TRUE(MapPickProp(a, dir, &reach, &index));
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(reach, 30.0f);
    EXPECT_EQ(World().calls, (Calls{"bounds 0", "model 0", "bounds 1", "model 1", "bounds 2", "model 2", "bounds 3"}));
    // Both hits now lie beyond the reach.
    reach = 10;
    EXPECT_FALSE(MapPickProp(a, dir, &reach, &index));
}

TEST_F(MapQueryTest, SurfaceTypes) {
    EXPECT_EQ(MapSurfaceType({1, 2, 0, nullptr}), 4u) << "no surface bits";
    World().surfaceBits = 0x1D3;
    EXPECT_EQ(MapSurfaceType({1, 2, 0, nullptr}), 0x10u);
    // The terrain has no surface from here to the end, so the codes for the deck below cannot come
    // from it.
    World().hasSurface = false;
    EXPECT_EQ(MapSurfaceType({1, 2, 0, nullptr}), 0u);

    // The deck (prop 12) by its model file's flags.
    UsePath("bridge");
    static u32 s_flags;
    PropModelOps model = PropModel();
    model.getFileFlags = [](HModel) { return s_flags; };
    PropModelInstall(&model);
    // Flag 0x100 separates 28 from 40, and 0x10 separates 40 from 12.
    for (auto [flags, code] : std::vector<std::pair<u32, u32>>{
             {0x190, 28}, {0x90, 40}, {0x80, 12}, {0x40, 0}}) {
        s_flags = flags;
        EXPECT_EQ(MapSurfaceType({480, 480, 1, nullptr}), code) << flags;
    }
    // The table is installed outside the fixture and model is a local, so it has to be taken out
    // before the test returns.
    PropModelInstall(nullptr);
}

}  // namespace
