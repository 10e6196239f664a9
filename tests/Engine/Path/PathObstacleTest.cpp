#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "Engine/Path/PathApi.h"
#include "Engine/Path/PathObstacle.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

ZnPlacement Placement(float x, float y, float radius) {
    ZnPlacement p = {};
    p.position = {x, y, 0};
    p.collisionRadius = radius;
    return p;
}

PathObstacleGrid Build(const MapRect& bounds, const std::vector<ZnPlacement>& placements) {
    PathObstacleGrid g;
    EXPECT_TRUE(PathObstacleBuild(bounds, u32(placements.size()), placements.data(), &g));
    return g;
}

// Three columns and two rows of 1024; row 0 is the northern one.
const MapRect kBounds = {0, 0, 3072, 2048};

TEST(PathObstacle, BuildListsCirclesInEveryCellTheirGrownSquareTouches) {
    const std::vector<ZnPlacement> placements = {
        Placement(994, 1500, 10),   // 0: 30 from the first border: cells 0 and 1
        Placement(500, 1500, 10),   // 1: cell 0 alone
        Placement(700, 700, 0),     // no radius: no circle
        Placement(700, 700, -5),    // zone data that is no circle: left out
        Placement(700, 700, std::nanf("")),
        Placement(700, 700, kInf),
        Placement(-500, 700, 10),   // its square misses the bounds
        Placement(3072, 0, 10),     // 7: the south-east corner: cell 5
        Placement(1536, 1024, 600), // 8: every cell
    };
    const PathObstacleGrid g = Build(kBounds, placements);
    ASSERT_EQ(g.width, 3u);
    ASSERT_EQ(g.height, 2u);
    const std::vector<std::vector<u32>> want = {{0, 1, 8}, {0, 8}, {8}, {8}, {8}, {7, 8}};
    u32 at = 0;
    for (u32 c = 0; c < 6; ++c) {
        SCOPED_TRACE(c);
        ASSERT_EQ(g.cells[c].count, want[c].size());
        EXPECT_EQ(g.cells[c].first, &g.obstacles[at]);  // row-major runs
        for (u32 i = 0; i < want[c].size(); ++i) {
            const ZnPlacement& p = placements[want[c][i]];
            EXPECT_EQ(g.obstacles[at + i].x, p.position.x);
            EXPECT_EQ(g.obstacles[at + i].y, p.position.y);
            EXPECT_EQ(g.obstacles[at + i].radius, p.collisionRadius);
        }
        at += u32(want[c].size());
    }
    EXPECT_EQ(g.obstacles.Count(), at);

    // Chunk 13: u16 width, height, total; {u8 count, u16 first} a cell; the circles.
    TArray<u8> out;
    ASSERT_TRUE(PathObstacleWrite(g, &out));
    ASSERT_EQ(out.Count(), 6u + 6 * 3 + at * 12);
    const u8 head[6] = {3, 0, 2, 0, u8(at), 0};
    EXPECT_EQ(std::memcmp(out.Ptr(), head, 6), 0);
    const u8 cell1[3] = {2, 3, 0};
    EXPECT_EQ(std::memcmp(out.Ptr() + 6 + 3, cell1, 3), 0);
    float x;
    std::memcpy(&x, out.Ptr() + 6 + 18 + 12 * 3, 4);
    EXPECT_EQ(x, 994.0f);  // cell 1's first circle

    // Bounds that give no storable grid.
    PathObstacleGrid none;
    for (const MapRect& bad : {MapRect{0, 0, -10, 10}, MapRect{0, 0, 1e12f, 10}, MapRect{0, 0, std::nanf(""), 10},
                               MapRect{0, 0, 2e7f, 2e7f}})
        EXPECT_FALSE(PathObstacleBuild(bad, 0, nullptr, &none));
}

TEST(PathObstacle, ContainsOnlyStrictlyInsideTheBounds) {
    const PathObstacleGrid g = Build(kBounds, {Placement(0, 1000, 50), Placement(2000, 1500, 30)});
    struct Case {
        float x, y;
        bool inside;
    } cases[] = {
        {0, 1000, false},     // on the bounds, though in the circle
        {10, 1000, true},     {2020, 1510, true},  {2030, 1500, false},  // on the circle: not inside
        {-10, 1000, false},   {2000, 2048, false}, {1500, 500, false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(PathObstacleContains(&g, kBounds, k.x, k.y), k.inside) << k.x << ", " << k.y;
}

struct CastCase {
    const char* what;
    MapRect bounds;
    std::vector<ZnPlacement> circles;
    Vec2 start, dir;
    float radius;
    float want;
    Vec2 centre;
};

TEST(PathObstacle, CastCases) {
    const MapRect row = {0, 0, 3072, 1024};
    const std::vector<CastCase> cases = {
        {"a contact", kBounds, {Placement(500, 500, 20)}, {100, 500}, {800, 0}, 10, 370.0f / 800, {500, 500}},
        {"inside, towards the centre", kBounds, {Placement(500, 500, 20)}, {490, 500}, {1, 0}, 0, 0, {500, 500}},
        {"inside, away from the centre", kBounds, {Placement(500, 500, 20)}, {490, 500}, {-1, 0}, 0, kInf,
         {kInf, kInf}},
        {"inside, at right angles", kBounds, {Placement(500, 500, 20)}, {490, 500}, {0, 1}, 0, kInf, {kInf, kInf}},
        {"no direction", kBounds, {Placement(500, 500, 20)}, {490, 500}, {0, 0}, 0, kInf, {kInf, kInf}},
        {"passing by", kBounds, {Placement(500, 500, 20)}, {100, 600}, {800, 0}, 10, kInf, {kInf, kInf}},
        // The second cell's contact ends the cast though the third cell's
        // circle (reached by the wide agent) would be touched sooner.
        {"the second cell's contact, the third not looked at", row,
         {Placement(1943, 816, 5), Placement(2154, 512, 5)}, {100, 512}, {3000, 0}, 300,
         (1943 - std::sqrt(305.0f * 305 - 304.0f * 304) - 100) / 3000, {1943, 816}},
    };
    for (const CastCase& k : cases) {
        SCOPED_TRACE(k.what);
        const PathObstacleGrid g = Build(k.bounds, k.circles);
        PathObstacleHit hit;
        const float t = PathObstacleCast(&g, k.bounds, k.start, k.dir, k.radius, k.bounds, &hit);
        if (k.want == kInf)
            EXPECT_EQ(t, kInf);
        else
            EXPECT_NEAR(t, k.want, 1e-4f);
        EXPECT_EQ(hit.centre.x, k.centre.x);
        EXPECT_EQ(hit.centre.y, k.centre.y);
    }
}

// Against every circle at once: with agents no wider than the grown margin
// and circles away from the border, the grid finds a contact exactly when
// one exists, a start inside at once, and never one sooner than the first.
TEST(PathObstacle, CastAgreesWithEveryCircleOnRandomGrids) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(300, 4796), rad(5, 40), agent(0, 60), dir(-3000, 3000);
    const MapRect bounds = {0, 0, 5096, 5096};
    for (int grid = 0; grid < 4; ++grid) {
        std::vector<ZnPlacement> circles;
        for (int i = 0; i < 60; ++i)
            circles.push_back(Placement(pos(rng), pos(rng), rad(rng)));
        const PathObstacleGrid g = Build(bounds, circles);
        for (int cast = 0; cast < 200; ++cast) {
            const Vec2 s = {pos(rng), pos(rng)}, v = {dir(rng), dir(rng)};
            const float a = agent(rng);
            float best = kInf;
            bool inside = false;
            for (const ZnPlacement& c : circles) {
                const Vec2 o = {s.x - c.position.x, s.y - c.position.y};
                const double k = double(o.x) * v.x + double(o.y) * v.y;
                if (k >= 0)
                    continue;
                const double reach = a + c.collisionRadius, oo = double(o.x) * o.x + double(o.y) * o.y;
                const double vv = double(v.x) * v.x + double(v.y) * v.y;
                if (oo < reach * reach) {
                    inside = true;
                    continue;
                }
                const double disc = k * k - vv * (oo - reach * reach);
                if (disc > 0)
                    best = std::fmin(best, float((-k - std::sqrt(disc)) / vv));
            }
            PathObstacleHit hit;
            const float t = PathObstacleCast(&g, bounds, s, v, a, bounds, &hit);
            SCOPED_TRACE(::testing::Message() << "grid " << grid << " cast " << cast);
            if (inside) {
                EXPECT_EQ(t, 0.0f);
                continue;
            }
            ASSERT_EQ(t == kInf, best == kInf);
            if (t == kInf)
                continue;
            EXPECT_GE(t, best * (1 - 1e-4f));
            // The contact is one: the agent touches the circle it names.
            const float d = std::hypot(s.x + t * v.x - hit.centre.x, s.y + t * v.y - hit.centre.y);
            EXPECT_NEAR(d, a + hit.radius, 0.05f);
        }
    }
}

// The walkability test and the cast of the path data use its grid.
TEST(PathObstacle, PathQueriesUseTheComponentsGrid) {
    PathContext* path = PathCreate(std::array<u32, 4>{1, 2, 3, 4}.data(), nullptr, 0);
    ASSERT_NE(path, nullptr);
    const std::vector<ZnPlacement> circles = {Placement(500, 500, 20)};
    ASSERT_TRUE(PathObstacleBuild(kBounds, 1, circles.data(), &path->data->obstacles));
    Vec2 centre;
    float r;
    EXPECT_NEAR(PathCastObstacles(path, kBounds, {100, 500}, {800, 0}, 10, kBounds, &centre, &r), 370.0f / 800,
                1e-4f);
    EXPECT_EQ(centre.x, 500.0f);
    EXPECT_EQ(r, 20.0f);
    EXPECT_EQ(PathCastObstacles(path, kBounds, {100, 900}, {800, 0}, 10, kBounds, &centre, &r), kInf);
    EXPECT_EQ(r, 0.0f);
    PathDestroy(path);
}

// The bloat's obstacle chunk comes from the zones' placements (detail 2,
// flag 1) through the installed export.
TEST(PathObstacle, BuildFromZonesUsesTheInstalledExport) {
    struct Restore {
        ~Restore() { PathSetPlacementExport(nullptr); }
    } restore;
    static u32 s_level, s_flags;
    PathSetPlacementExport([](ZonesObject*, u32 level, u32 flags, TArray<ZnPlacement>* out) {
        s_level = level;
        s_flags = flags;
        out->Push(Placement(500, 1500, 10));
    });
    TArray<u8> out;
    ASSERT_TRUE(PathObstacleBuildFromZones(kBounds, reinterpret_cast<ZonesObject*>(&out), &out));
    EXPECT_EQ(s_level, 2u);
    EXPECT_EQ(s_flags, 1u);
    ASSERT_EQ(out.Count(), 6u + 18 + 12);
    EXPECT_EQ(out[4], 1);  // one circle
    // Without an export (or zones) the grid is empty.
    PathSetPlacementExport(nullptr);
    TArray<u8> empty;
    ASSERT_TRUE(PathObstacleBuildFromZones(kBounds, nullptr, &empty));
    EXPECT_EQ(empty.Count(), 6u + 18);
}

}  // namespace
