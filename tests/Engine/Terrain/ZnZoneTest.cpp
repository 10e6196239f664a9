// Zone polygons: the edge tree, point and disc tests, the coverage grid and
// the partition, against Shapely where it can answer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Engine/Terrain/ZnApi.h"
#include "tests/Engine/Terrain/ZnTestKit.h"

namespace ZnZoneTest {

// Clockwise: the inside lies right of each edge.
std::vector<Vec2> Square(float x, float y, float s) {
    return {{x, y}, {x, y + s}, {x + s, y + s}, {x + s, y}};
}

// The stack is scratch space shared by the build and the disc test, which is why Disc is not
// const. Queries start at the root index the build returned.
struct Tree {
    TArray<ZnBspNode> nodes;
    TArray<ZnBspStackEntry> stack;
    i32 root = 0;
    explicit Tree(const std::vector<Vec2>& v) { root = ZnBspBuild(&nodes, &stack, u32(v.size()), v.data()); }
    u32 Point(float x, float y) const { return ZnBspPointInside(nodes.Ptr(), root, {x, y}); }
    u32 Disc(float x, float y, float r) { return ZnBspDiscInside(nodes.Ptr(), &stack, root, {x, y}, r); }
};

TEST(ZnBsp, TriangleAndEdgePoints) {
    const std::vector<Vec2> tri = {{0, 0}, {0, 100}, {100, 0}};
    Tree t(tri);
    // Each of the three edges needs a node of its own, and splits can only add more.
    EXPECT_GE(t.nodes.Count(), 3u);
    const struct {
        float x, y;
    } cases[] = {{10, 10}, {30, 60}, {-1, 10}, {60, 60}, {50, -0.01f},
                 // on an edge line: the back side
                 {0, 50}, {50, 0}, {50, 50}, {0, 0}};
    // Matches cases by index: two points inside, three outside, then four on edge lines, which
    // count as outside. (30, 60) is inside as its sum 90 is under 100, while (60, 60) lies beyond
    // the slanted edge.
    const u32 expect[] = {1, 1, 0, 0, 0, 0, 0, 0, 0};
    for (u32 i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(t.Point(cases[i].x, cases[i].y), expect[i]) << cases[i].x << "," << cases[i].y;
}

TEST(ZnBsp, RebuildsAreIdenticalAndShuffleBySize) {
    const std::vector<Vec2> a = {{0, 0}, {0, 500}, {300, 700}, {800, 400}, {600, 50}, {200, 100}};
    Tree first(a), second(a);
    ASSERT_EQ(first.nodes.Count(), second.nodes.Count());
    EXPECT_EQ(std::memcmp(first.nodes.Ptr(), second.nodes.Ptr(), first.nodes.Count() * sizeof(ZnBspNode)), 0);
    // Another polygon of the same size takes its root from the same edge.
    std::vector<Vec2> b = a;
    // Scaling and moving changes each coordinate but neither the number nor the order of the
    // vertices. The roots can then only correspond if the shuffle ignores the coordinates. These
    // small whole numbers stay exact in float, so the checks below use plain equality.
    for (Vec2& v : b)
        v = {v.x * 2 + 7, v.y * 2 - 3};
    Tree other(b);
    const ZnBspNode& ra = first.nodes[u32(first.root)];
    const ZnBspNode& rb = other.nodes[u32(other.root)];
    EXPECT_EQ(rb.x, ra.x * 2 + 7);
    EXPECT_EQ(rb.y, ra.y * 2 - 3);
}

TEST(ZnBsp, SplitsOnlyEndsClearOfTheLine) {
    // Root line x = 0 going north; a segment along y = 5.
    const struct {
        float startX, length;
        u32 nodes;
        bool front, back;
    } cases[] = {
        {-0.0005f, 10.0f, 2, true, false},    // start on the line: by its midpoint, east
        {-9.9995f, 10.0f, 2, false, true},    // end on the line: midpoint west
        {-0.002f, 10.0f, 3, true, true},      // t = 0.0002, both ends clear
        {-1.0f, 10000.0f, 3, true, true},     // t = 0.0001 of a long edge, its start 1 unit off
        {-9999.0f, 10000.0f, 3, true, true},  // t = 0.9999 alike
        {-5000.0f, 10000.0f, 3, true, true},
    };
    for (const auto& c : cases) {
        TArray<ZnBspNode> nodes;
        TArray<ZnBspStackEntry> stack;
        // The root is pushed by hand as a point and a direction, (0, 0) heading north, so front is
        // the east side and back the west.
        nodes.Push({0, 0, 0, 1, ZN_BSP_LEAF, ZN_BSP_LEAF});
        ZnBspInsert(&nodes, &stack, 0, {{c.startX, 5}, {c.length, 0}});
        EXPECT_EQ(nodes.Count(), c.nodes) << c.startX;
        EXPECT_EQ(nodes[0].front != ZN_BSP_LEAF, c.front) << c.startX;
        EXPECT_EQ(nodes[0].back != ZN_BSP_LEAF, c.back) << c.startX;
    }
    // A split's start piece goes to the side of its start point.
    TArray<ZnBspNode> nodes;
    TArray<ZnBspStackEntry> stack;
    nodes.Push({0, 0, 0, 1, ZN_BSP_LEAF, ZN_BSP_LEAF});
    // The segment runs from x -10 to 10 and crosses the line half way. The western piece keeps the
    // start and a length of 10, and the eastern one begins at the crossing.
    ZnBspInsert(&nodes, &stack, 0, {{-10, 5}, {20, 0}});
    ASSERT_EQ(nodes.Count(), 3u);
    const ZnBspNode& back = nodes[u32(nodes[0].back)];
    const ZnBspNode& front = nodes[u32(nodes[0].front)];
    EXPECT_EQ(back.x, -10.0f);
    EXPECT_EQ(back.dx, 10.0f);
    EXPECT_EQ(front.x, 0.0f);
    EXPECT_EQ(front.dx, 10.0f);
}

TEST(ZnBsp, DiscInsideSquare) {
    Tree t(Square(0, 0, 100));
    // The centre is 50 from each edge, so radius 49.9 fits and 50.1 does not; at (10, 50) the left
    // edge sets the limit at 10. A radius of 0 acts as a point test.
    const struct {
        float x, y, r;
        u32 inside;
    } cases[] = {{50, 50, 49.9f, 1}, {50, 50, 50.1f, 0}, {10, 50, 9.0f, 1}, {10, 50, 11.0f, 0},
                 {150, 50, 10.0f, 0}, {-20, -20, 5.0f, 0}, {50, 50, 0.0f, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(t.Disc(c.x, c.y, c.r), c.inside) << c.x << "," << c.y << " r " << c.r;
}

TEST(ZnCoverage, RectanglesClippedToTheMap) {
    const float map[4] = {0, 0, 3072, 3072};
    // Cells are 192 wide and the end indices are exclusive. In the first case 1000 / 192 = 5.2
    // gives end 6 on both axes, and the width then grows from 6 to 8. That rounding comes after
    // the clipping, so the fourth case ends at column 19 although the map has 16. Its 1e30 has to
    // be clipped before it becomes an integer, where it would overflow.
    const struct {
        float b[4];
        i32 rect[4];
    } cases[] = {
        {{100, 100, 1000, 1000}, {0, 0, 8, 6}},
        {{-500, 2500, 500, 3500}, {0, 13, 4, 16}},  // clipped on the left and the top
        {{200, 200, 300, 300}, {1, 1, 5, 2}},       // width rounded up to 4
        {{3000, -10, 1e30f, 10}, {15, 0, 19, 1}},
        {{4000, 100, 5000, 200}, {16, 0, 16, 0}},   // wholly off the map: empty
    };
    for (const auto& c : cases) {
        i32 r[4];
        ZnCoverageRect(c.b, map, r);
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(r[i], c.rect[i]) << c.b[0] << " " << i;
    }
}

// Each test runs on a fresh, empty zone set. Add returns a zone made in that set's store, and the
// tests do not destroy zones one by one.
struct ZnStore : testing::Test {
    ZoneSet* zones = nullptr;
    void SetUp() override { zones = ZnCreate(kZnMap, 0); }
    void TearDown() override { ZnDestroy(zones); }
    ZnZone* Add(const std::vector<Vec2>& v) {
        return ZnZoneCreate(&zones->store, &zones->defs, 0, u32(v.size()), v.data(), 0, 0, nullptr);
    }
};

TEST_F(ZnStore, ConcaveNotchAndSmallZones) {
    // A U whose notch holds cell (3, 1) = [576, 768] x [192, 384] whole.
    const std::vector<Vec2> u = {{200.5f, 100.5f}, {200.5f, 1100.5f}, {1000.5f, 1100.5f}, {1000.5f, 100.5f},
                                 {800.5f, 100.5f}, {800.5f, 600.5f}, {400.5f, 600.5f}, {400.5f, 100.5f}};
    const ZnZone* zone = Add(u);
    // Cell (3, 4) spans y 768 to 960 and lies whole in the bar joining the two arms. The left
    // border at x 200.5 cuts cell (1, 2). Cell (9, 9) is beyond the zone's coverage rectangle and
    // must still read as outside.
    const struct {
        i32 x, y;
        u32 code;
    } cells[] = {{3, 1, ZN_COVER_OUTSIDE}, {3, 4, ZN_COVER_INSIDE}, {1, 2, ZN_COVER_PARTLY},
                 {4, 3, ZN_COVER_PARTLY}, {0, 0, ZN_COVER_OUTSIDE}, {9, 9, ZN_COVER_OUTSIDE}};
    for (const auto& c : cells)
        EXPECT_EQ(ZnZoneCoverageAt(&zones->store, zone, c.x, c.y), c.code) << c.x << "," << c.y;
    // Within one cell: 1 only when the zone holds the cell's corner.
    const ZnZone* corner = Add({{383, 383}, {383, 420}, {420, 420}, {420, 383}});
    const ZnZone* middle = Add({{1000, 1000}, {1000, 1050}, {1050, 1050}, {1050, 1000}});
    EXPECT_EQ(ZnZoneCoverageAt(&zones->store, corner, 2, 2), ZN_COVER_PARTLY);
    EXPECT_EQ(ZnZoneCoverageAt(&zones->store, middle, 5, 5), ZN_COVER_OUTSIDE);
}

TEST_F(ZnStore, ZonesInThePartitionOverTheirBounds) {
    ZnZone* zone = Add(Square(1600, 100, 100));
    // Creating a zone does not enter it in the partition; this call does.
    ZnZoneInsert(&zones->store, zone);
    Partition* p = &zones->store.partition;
    const float hit[4] = {1650, 150, 1660, 160};
    // Overlaps the zone's y range but not its x range of 1600 to 1700.
    const float miss[4] = {100, 100, 200, 200};
    ASSERT_EQ(PartitionGatherCells(p, PartitionCellRange(p, hit)), 1u);
    ASSERT_EQ(p->result[0]->tags.Head()->member, zone);
    EXPECT_EQ(PartitionGatherCells(p, PartitionCellRange(p, miss)), 0u);
}

// Random simple polygons: star-shaped around a centre (concave) or convex.
struct Shape {
    std::vector<Vec2> v;
    bool convex;
    std::vector<float> points;  // x, y, r
};

// The seed makes runs repeatable with one standard library; another may turn the same generator
// output into different floats. The reference receives the shapes themselves, so it never has to
// reproduce them.
std::vector<Shape> RandomShapes(u32 seed, u32 count, u32 pointsEach) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Shape> out;
    for (u32 s = 0; s < count; ++s) {
        Shape sh;
        sh.convex = s % 2 == 1;
        // Gives 3 to 100 vertices. The factor just below 98 keeps the upper limit even if the draw
        // rounds up to 1.
        const u32 n = 3 + u32(unit(rng) * 97.99f);
        const float cx = 200 + unit(rng) * 2600, cy = 200 + unit(rng) * 2600, r = 60 + unit(rng) * 900;
        // Jittered and falling, so that every edge keeps to its own sector.
        std::vector<float> angles(n);
        for (u32 i = 0; i < n; ++i)
            angles[i] = -6.2831853f * (float(i) + 0.8f * unit(rng)) / float(n);
        for (u32 i = 0; i < n; ++i) {
            // Points on one circle taken in order form a convex polygon. Otherwise each vertex
            // gets its own radius between 0.2 and 1 times r, which cuts notches.
            const float radius = sh.convex ? r : r * (0.2f + 0.8f * unit(rng));
            sh.v.push_back({cx + radius * std::cos(angles[i]), cy + radius * std::sin(angles[i])});
        }
        for (u32 i = 0; i < pointsEach; ++i) {
            // Samples lie in a square reaching 1.2 r from the centre, so some fall outside the
            // shape. Disc radii go up to 0.3 r.
            sh.points.push_back(cx + (unit(rng) * 2.4f - 1.2f) * r);
            sh.points.push_back(cy + (unit(rng) * 2.4f - 1.2f) * r);
            sh.points.push_back(unit(rng) * 0.3f * r);
        }
        out.push_back(std::move(sh));
    }
    return out;
}

template <class T>
void Put(TrnBytes* b, T v) {
    const size_t at = b->size();
    b->resize(at + sizeof v);
    std::memcpy(b->data() + at, &v, sizeof v);
}

// Reads the next value and moves the offset past it. The copy is needed because single-byte
// answers leave later floats at unaligned offsets.
template <class T>
T Get(const TrnBytes& b, size_t* at) {
    T v;
    std::memcpy(&v, b.data() + *at, sizeof v);
    *at += sizeof v;
    return v;
}

TEST_F(ZnStore, AgreesWithShapely) {
    const std::vector<Shape> shapes = RandomShapes(152, 20, 5000);
    TrnBytes in;
    // Order of the input: the map's bounds, the number of shapes, then for each shape its vertex
    // count, vertices, sample count and samples as x, y, r. The script has to read it in the same
    // order.
    for (float b : kZnMap)
        Put(&in, b);
    Put(&in, u32(shapes.size()));
    for (const Shape& s : shapes) {
        Put(&in, u32(s.v.size()));
        for (const Vec2& v : s.v) {
            Put(&in, v.x);
            Put(&in, v.y);
        }
        Put(&in, u32(s.points.size() / 3));
        for (float f : s.points)
            Put(&in, f);
    }
    TrnScratchFiles files;
    const std::string inPath = files.Add("shapes"), outPath = files.Add("answers");
    TrnWriteFile(inPath, in.data(), in.size());
    const std::string cmd = std::string(TL_TEST_SOURCE_DIR) + "/tests/Engine/Terrain/zn_ref.py " +
                            inPath + " " + outPath;
    ASSERT_EQ(TestPyRun(cmd), 0);
    const TrnBytes ref = TrnReadFile(outPath);
    size_t at = 0;
    for (u32 k = 0; k < shapes.size(); ++k) {
        const Shape& s = shapes[k];
        const ZnZone* zone = Add(s.v);
        i32 rect[4];
        for (i32& r : rect)
            r = Get<i32>(ref, &at);
        // Has to hold before the cells are read, because the reference wrote one byte for each
        // cell of its own rectangle, row by row.
        for (u32 i = 0; i < 4; ++i)
            ASSERT_EQ(zone->coverage[i], rect[i]) << "shape " << k;
        for (i32 y = rect[1]; y < rect[3]; ++y)
            for (i32 x = rect[0]; x < rect[2]; ++x) {
                const u8 code = Get<u8>(ref, &at);
                // 255 marks a cell for which the reference gives no answer to compare.
                if (code != 255) {
                    EXPECT_EQ(ZnZoneCoverageAt(&zones->store, zone, x, y), code)
                        << "shape " << k << " cell " << x << "," << y;
                }
            }
        for (size_t i = 0; i < s.points.size(); i += 3) {
            const u8 inside = Get<u8>(ref, &at);
            const float distance = Get<float>(ref, &at);
            const Vec2 p = {s.points[i], s.points[i + 1]};
            const float r = s.points[i + 2];
            // Within 0.01 of the border, rounding may put the point on either side, so it is not
            // judged.
            if (distance > 1e-2f) {
                ASSERT_EQ(ZnZonePointInside(&zones->store, zone, p), inside) << "shape " << k << " point " << i / 3;
            }
            const u32 disc = ZnZoneDiscInside(&zones->store, zone, p, r);
            // The distance to the border is positive on both sides, so inside is needed to tell
            // them apart. A disc of radius 10 whose centre is inside at distance 10.005 is neither
            // clearly in nor clearly out and goes unchecked.
            const bool clearlyIn = inside && distance > r + 1e-2f;
            const bool clearlyOut = !inside || distance < r - 1e-2f;
            // Lines of concave edges may reach into the zone, where the tree
            // refuses a disc it cannot place: a refusal is sound there.
            if (clearlyOut) {
                ASSERT_EQ(disc, 0u) << "shape " << k << " disc " << i / 3;
            }
            if (clearlyIn && s.convex) {
                ASSERT_EQ(disc, 1u) << "shape " << k << " disc " << i / 3;
            }
        }
    }
    // Each answer byte must be used up, which shows that both sides agree on the layout.
    EXPECT_EQ(at, ref.size());
}

}  // namespace ZnZoneTest
