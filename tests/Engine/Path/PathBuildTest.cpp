#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Map/MapData.h"
#include "Engine/Map/Props.h"
#include "Engine/Path/PathBuild.h"
#include "Engine/Path/PathFind.h"
#include "Engine/Path/PathFlood.h"
#include "tests/Engine/Map/MapTestKit.h"
#include "tests/Engine/Path/PathBuildCheck.h"
#include "tests/TestPython.h"

namespace PathBuildTest {

using namespace pathbuildcheck;

struct ContextDeleter {
    void operator()(PathContext* p) const {
        if (p)
            PathDestroy(p);
    }
};
using Context = std::unique_ptr<PathContext, ContextDeleter>;

// A wall of a plane, upper end first whichever way it is given.
PathBuildSegment Wall(double ax, double ay, double bx, double by, u16 plane = 0, i16 portal = -1) {
    if (ay < by || (ay == by && ax < bx)) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    return {ax, ay, bx, by, bx - ax, by - ay, plane, portal};
}

void Loop(std::vector<PathBuildSegment>* out, const std::vector<std::pair<double, double>>& points, u16 plane = 0) {
    for (size_t i = 0; i < points.size(); ++i) {
        const auto& a = points[i];
        const auto& b = points[(i + 1) % points.size()];
        out->push_back(Wall(a.first, a.second, b.first, b.second, plane));
    }
}

struct Built {
    bool ok = false;
    std::vector<u8> maps;  // chunk 8's body
    std::vector<std::u16string> log;
    Context context;
};

// Every plane through the bloat's writer, then read back.
Built Build(std::vector<PathBuildSegment> segments, const std::vector<PathBuildSeed>& seeds,
            const std::vector<PathBuildPortal>& portals = {}) {
    std::stable_sort(segments.begin(), segments.end(),
                     [](const PathBuildSegment& a, const PathBuildSegment& b) { return a.plane < b.plane; });
    TArray<PathBuildSegment> s;
    TArray<PathBuildPortal> p;
    TArray<PathBuildSeed> d;
    u32 planes = 0;
    for (const PathBuildSegment& x : segments) {
        s.Push(x);
        planes = std::max(planes, u32(x.plane) + 1);
    }
    for (const PathBuildPortal& x : portals)
        p.Push(x);
    for (const PathBuildSeed& x : seeds)
        d.Push(x);
    Built b;
    TArray<u8> out;
    {
        maptest::LogCapture log;
        b.ok = PathDataWriteMaps(2, planes, s, p, d, nullptr, &out);
        b.log = log.lines();
    }
    b.maps.assign(out.begin(), out.end());
    if (b.ok)
        b.context.reset(Import(Component(b.maps.data(), b.maps.size(), planes)));
    return b;
}

bool Logged(const Built& b, const std::u16string& line) {
    return std::find(b.log.begin(), b.log.end(), line) != b.log.end();
}

double TotalArea(const PathMap& m) {
    double a = 0;
    for (const PathTrapezoid& t : m.trapezoids)
        a += Area(t);
    return a;
}

const PathTrapezoid* Find(PathContext* c, double x, double y, u32 plane = 0) {
    return FindTrapezoid(c, AgentPos{float(x), float(y), plane, nullptr});
}

std::vector<PathBuildSegment> Room(double x0, double y0, double x1, double y1) {
    std::vector<PathBuildSegment> s;
    Loop(&s, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
    return s;
}

TEST(PathBuild, ASquareRoomCoversTheRoomFromInsideAndFailsFromOutside) {
    const Built in = Build(Room(0, 0, 100, 100), {{50, 50, 0}});
    ASSERT_TRUE(in.ok);
    ASSERT_NE(in.context, nullptr);
    const PathMap& m = in.context->data->maps[0];
    EXPECT_NEAR(TotalArea(m), 10000.0, 1e-3);
    for (const PathTrapezoid& t : m.trapezoids) {
        EXPECT_GE(t.lowerY, 0.0f);
        EXPECT_LE(t.upperY, 100.0f);
        EXPECT_GE(std::min(t.upperXLeft, t.lowerXLeft), 0.0f);
        EXPECT_LE(std::max(t.upperXRight, t.lowerXRight), 100.0f);
    }
    EXPECT_EQ(CheckLinks(*in.context->data), "");
    EXPECT_NE(Find(in.context.get(), 50, 50), nullptr);
    EXPECT_NE(Find(in.context.get(), 1, 99), nullptr);
    EXPECT_EQ(Find(in.context.get(), 150, 50), nullptr);
    EXPECT_EQ(Find(in.context.get(), 50, -1), nullptr);

    const Built out = Build(Room(0, 0, 100, 100), {{200, 200, 0}});
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(Logged(out, u"Failure: Infinite trapezoid bounds"));
    EXPECT_TRUE(Logged(out, u"Failed to build path map for map index 0"));
}

// A plane without seeds keeps nothing: it fails instead of leaving a path
// map without a root.
TEST(PathBuild, APlaneWhoseSeedsReachNothingFails) {
    const Built b = Build(Room(0, 0, 100, 100), {});
    EXPECT_FALSE(b.ok);
    EXPECT_TRUE(Logged(b, u"Path: plane 0: the seeds reach no walkable area near (0, 0)"));
    EXPECT_TRUE(Logged(b, u"Failed to build path map for map index 0"));
}

// Walls from outside data that cannot be built fail the plane with a line.
TEST(PathBuild, WallsThatCannotBeBuiltFailThePlane) {
    struct Case {
        const char* name;
        PathBuildSegment wall;
        u32 portals;
        const char16_t* line;
    };
    const Case cases[] = {
        {"not a number",
         {NAN, 50, 40, 10, 0, 0, 0, -1},
         0,
         u"Path: plane 0: a wall lies outside the world near (0, 0)"},
        {"running upwards",
         {40, 10, 60, 90, 20, 80, 0, -1},
         0,
         u"Path: plane 0: a wall does not run downwards near (40, 10)"},
        {"a portal the plane lacks", Wall(40, 90, 60, 10, 0, 3), 1,
         u"Path: plane 0: a wall names a portal the plane does not have near (40, 90)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PathBuildSegment> walls = Room(0, 0, 100, 100);
        walls.push_back(c.wall);
        std::vector<PathBuildPortal> portals;
        for (u32 i = 0; i < c.portals; ++i)
            portals.push_back({0, 1, 5, 1, {0, 0}});
        const Built b = Build(walls, {{50, 50, 0}}, portals);
        EXPECT_FALSE(b.ok);
        EXPECT_TRUE(Logged(b, c.line));
        EXPECT_TRUE(Logged(b, u"Failed to build path map for map index 0"));
    }
}

TEST(PathBuild, AnXOfWallsIsSplitAtTheCrossing) {
    std::vector<PathBuildSegment> walls = Room(0, 0, 100, 100);
    walls.push_back(Wall(20, 80, 80, 20));
    walls.push_back(Wall(20, 20, 80, 80));
    const Built b = Build(walls, {{50, 90, 0}});
    ASSERT_TRUE(b.ok);
    ASSERT_NE(b.context, nullptr);
    const PathMap& m = b.context->data->maps[0];
    EXPECT_NEAR(TotalArea(m), 10000.0, 1e-3);
    EXPECT_EQ(CheckLinks(*b.context->data), "");
    // The crossing is a corner: the wedge above it ends there.
    bool corner = false;
    for (const PathTrapezoid& t : m.trapezoids)
        corner |= t.lowerY == 50.0f && t.lowerXLeft == 50.0f && t.lowerXRight == 50.0f;
    EXPECT_TRUE(corner);
    // Wedges on both sides of each arm are reached around the walls.
    for (auto [x, y] : {std::pair{50.0, 60.0}, {50.0, 40.0}, {40.0, 50.0}, {60.0, 50.0}})
        EXPECT_NE(Find(b.context.get(), x, y), nullptr) << x << ", " << y;
}

TEST(PathBuild, WallsOnEarlierWallsAddNothing) {
    const Built plain = Build(Room(0, 0, 100, 100), {{50, 50, 0}});
    std::vector<PathBuildSegment> walls = Room(0, 0, 100, 100);
    walls.push_back(Wall(0, 0, 0, 100));
    walls.push_back(Wall(0, 20, 0, 70));
    walls.push_back(Wall(100, 100, 30, 100));
    const Built doubled = Build(walls, {{50, 50, 0}});
    ASSERT_TRUE(plain.ok);
    ASSERT_TRUE(doubled.ok);
    EXPECT_EQ(plain.maps, doubled.maps);
}

// Ground: the room 0..1000 whose west wall opens onto plane 1 between
// y 450 and 550. Bridge (plane 1): a deck west of it, y 400..600, whose
// east side is the portal back.
std::vector<PathBuildSegment> BridgeWalls() {
    std::vector<PathBuildSegment> s;
    s.push_back(Wall(0, 0, 1000, 0));
    s.push_back(Wall(1000, 0, 1000, 1000));
    s.push_back(Wall(1000, 1000, 0, 1000));
    s.push_back(Wall(0, 1000, 0, 550));
    s.push_back(Wall(0, 550, 0, 450, 0, 0));
    s.push_back(Wall(0, 450, 0, 0));
    s.push_back(Wall(-200, 400, 0, 400, 1));
    s.push_back(Wall(0, 400, 0, 600, 1, 0));
    s.push_back(Wall(0, 600, -200, 600, 1));
    s.push_back(Wall(-200, 600, -200, 400, 1));
    return s;
}

TEST(PathBuild, ABridgeIsClippedToTheGroundsWindowAndPathsCrossIt) {
    const Built b =
        Build(BridgeWalls(), {{500, 500, 0}, {-100, 500, 1}}, {{0, 1, 7, 1, {0, 0}}, {1, 0, 7, 1, {0, 0}}});
    ASSERT_TRUE(b.ok);
    ASSERT_NE(b.context, nullptr);
    const PathMapData& d = *b.context->data;
    ASSERT_EQ(d.maps.Count(), 2u);
    EXPECT_EQ(CheckLinks(d), "");
    const PathMap& bridge = d.maps[1];
    EXPECT_NEAR(TotalArea(bridge), 200.0 * 200.0, 1e-2);
    ASSERT_EQ(bridge.portals.Count(), 1u);
    const PathPortal& p = bridge.portals[0];
    ASSERT_GE(p.trapezoidCount, 1u);
    EXPECT_EQ(p.trapezoids[0]->upperY, 550.0f);
    EXPECT_EQ(p.trapezoids[p.trapezoidCount - 1]->lowerY, 450.0f);
    for (const PathTrapezoid& t : bridge.trapezoids) {
        const bool inWindow = t.lowerY >= 450.0f && t.upperY <= 550.0f && t.upperXRight == 0.0f;
        EXPECT_EQ(t.rightPortal != PATH_NO_PORTAL, inWindow) << t.lowerY << ".." << t.upperY;
    }
    // The two sides of the passage found each other.
    ASSERT_EQ(d.maps[0].portals.Count(), 1u);
    EXPECT_EQ(p.partner, &d.maps[0].portals[0]);
    EXPECT_EQ(d.maps[0].portals[0].otherPlane, 1u);

    // A path from the ground onto the deck goes through the window.
    AgentPos way[32];
    u32 count = 0;
    PathFind(b.context.get(), AgentPos{900, 100, 0, nullptr}, PathGoal{-150, 420, 1}, 1e9f, 32, &count, way);
    ASSERT_GT(count, 0u);
    EXPECT_EQ(way[count - 1].plane, 1u);
    bool crossedInWindow = false;
    for (u32 i = 0; i < count; ++i)
        crossedInWindow |= std::fabs(way[i].x) < 1.0f && way[i].y >= 449.0f && way[i].y <= 551.0f;
    EXPECT_TRUE(crossedInWindow);
}

TEST(PathBuild, APortalOpenOnBothSidesTowardsAnotherPlaneFails) {
    std::vector<PathBuildSegment> walls = Room(0, 0, 100, 100);
    walls.push_back(Wall(50, 100, 50, 0, 0, 0));
    const Built b = Build(walls, {{25, 50, 0}, {75, 50, 0}}, {{0, 1, 3, 1, {0, 0}}});
    EXPECT_FALSE(b.ok);
    bool logged = false;
    for (const std::u16string& l : b.log)
        logged |= l.rfind(u"Failure: Dual-sided portal singleton at (", 0) == 0;
    EXPECT_TRUE(logged);
}

// A portal across one plane with one side bit: two portals, the side the
// bit does not name closed.
TEST(PathBuild, AOneSidedPortalWithinAPlaneBecomesTwoOneClosed) {
    for (u8 sides : {1, 2, 3}) {
        SCOPED_TRACE(int(sides));
        std::vector<PathBuildSegment> walls = Room(0, 0, 100, 100);
        walls.push_back(Wall(50, 100, 50, 0, 0, 0));
        const Built b = Build(walls, {{25, 50, 0}, {75, 50, 0}}, {{0, 0, 3, sides, {0, 0}}});
        ASSERT_TRUE(b.ok);
        ASSERT_NE(b.context, nullptr);
        const PathMap& m = b.context->data->maps[0];
        ASSERT_EQ(m.portals.Count(), 2u);
        const PathPortal& west = m.portals[0];
        const PathPortal& east = m.portals[1];
        EXPECT_EQ(west.partner, &east);
        EXPECT_EQ(bool(west.flags & PATH_PORTAL_CLOSED), sides == 2);
        EXPECT_EQ(bool(east.flags & PATH_PORTAL_CLOSED), sides == 1);
        for (const PathPortal* p : {&west, &east}) {
            ASSERT_GE(p->trapezoidCount, 1u);
            EXPECT_EQ(p->trapezoids[0]->upperY, 100.0f);
            EXPECT_EQ(p->trapezoids[p->trapezoidCount - 1]->lowerY, 0.0f);
        }
        for (u32 i = 0; i < west.trapezoidCount; ++i)
            EXPECT_EQ(west.trapezoids[i]->rightPortal, 0u);
        for (u32 i = 0; i < east.trapezoidCount; ++i)
            EXPECT_EQ(east.trapezoids[i]->leftPortal, 1u);
    }
}

// ------------------------------------------------------------ random rooms

struct Poly {
    std::vector<std::pair<double, double>> p;
};

double PolyArea(const std::vector<std::pair<double, double>>& p) {
    double a = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const auto& u = p[i];
        const auto& v = p[(i + 1) % p.size()];
        a += u.first * v.second - v.first * u.second;
    }
    return 0.5 * std::fabs(a);
}

bool InPoly(const std::vector<std::pair<double, double>>& p, double x, double y) {
    bool in = false;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
        const auto& a = p[i];
        const auto& b = p[j];
        if ((a.second > y) != (b.second > y) &&
            x < (b.first - a.first) * (y - a.second) / (b.second - a.second) + a.first)
            in = !in;
    }
    return in;
}

// Convex polygon a clipped by convex polygon b (both counter-clockwise).
std::vector<std::pair<double, double>> Clip(std::vector<std::pair<double, double>> a,
                                            const std::vector<std::pair<double, double>>& b) {
    for (size_t i = 0; i < b.size() && !a.empty(); ++i) {
        const auto e0 = b[i], e1 = b[(i + 1) % b.size()];
        auto side = [&](const std::pair<double, double>& p) {
            return (e1.first - e0.first) * (p.second - e0.second) - (e1.second - e0.second) * (p.first - e0.first);
        };
        std::vector<std::pair<double, double>> out;
        for (size_t k = 0; k < a.size(); ++k) {
            const auto p = a[k], q = a[(k + 1) % a.size()];
            const double sp = side(p), sq = side(q);
            if (sp >= 0)
                out.push_back(p);
            if ((sp >= 0) != (sq >= 0)) {
                const double t = sp / (sp - sq);
                out.push_back({p.first + t * (q.first - p.first), p.second + t * (q.second - p.second)});
            }
        }
        a = out;
    }
    return a;
}

std::vector<std::pair<double, double>> ConvexBlob(std::mt19937& rng, double cx, double cy, double r) {
    std::uniform_real_distribution<double> jitter(0.6, 1.0);
    const int n = 3 + int(rng() % 4);
    std::vector<std::pair<double, double>> p;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        p.push_back({std::round(cx + r * std::cos(a)), std::round(cy + r * std::sin(a))});
    }
    (void)jitter;
    return p;
}

// A star-shaped room with pairs of crossing pillars in separate cells, some
// walls doubled (whole or in part) and the walls in a shuffled order.
TEST(PathBuild, RandomRoomsMatchTheirWalkableRegion) {
    for (u32 seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> unit(0, 1);
        std::vector<std::pair<double, double>> outer;
        const int n = 6 + int(rng() % 10);
        for (int i = 0; i < n; ++i) {
            const double a = 2 * M_PI * i / n, r = 2000 + 1000 * unit(rng);
            outer.push_back({std::round(r * std::cos(a)), std::round(r * std::sin(a))});
        }
        std::vector<PathBuildSegment> walls;
        Loop(&walls, outer);
        double outline = 0;
        for (const PathBuildSegment& w : walls)
            outline += std::hypot(w.dx, w.dy);
        double area = PolyArea(outer);
        std::vector<std::vector<std::pair<double, double>>> holes;
        // Pillar pairs in the cells of a 3 x 3 grid, well inside the room.
        for (int cell = 0; cell < 9; ++cell) {
            if (cell == 4 || rng() % 3 == 0)
                continue;
            const double cx = (cell % 3 - 1) * 800.0, cy = (cell / 3 - 1) * 800.0;
            auto a = ConvexBlob(rng, cx - 60, cy, 100 + 80 * unit(rng));
            auto b = ConvexBlob(rng, cx + 60 + 80 * unit(rng), cy + 50, 100 + 80 * unit(rng));
            const double both = PolyArea(Clip(a, b));
            area -= PolyArea(a) + PolyArea(b) - both;
            for (const auto* h : {&a, &b}) {
                size_t first = walls.size();
                Loop(&walls, *h);
                for (size_t i = first; i < walls.size(); ++i)
                    outline += std::hypot(walls[i].dx, walls[i].dy);
                holes.push_back(*h);
            }
        }
        // Doubled walls: a copy and a part of a few of them.
        const size_t count = walls.size();
        for (size_t i = 0; i < count; i += 3) {
            const PathBuildSegment w = walls[i];
            walls.push_back(w);
            walls.push_back(Wall(w.x0 + 0.25 * w.dx, w.y0 + 0.25 * w.dy, w.x0 + 0.75 * w.dx, w.y0 + 0.75 * w.dy));
        }
        std::shuffle(walls.begin(), walls.end(), rng);

        const Built b = Build(walls, {{0, 0, 0}});
        ASSERT_TRUE(b.ok) << (b.log.empty() ? std::string() : std::string(b.log[0].begin(), b.log[0].end()));
        ASSERT_NE(b.context, nullptr);
        const PathMap& m = b.context->data->maps[0];
        EXPECT_EQ(CheckLinks(*b.context->data), "");
        EXPECT_NEAR(TotalArea(m), area, 0.02 * outline);

        auto walkable = [&](double x, double y) {
            if (!InPoly(outer, x, y))
                return false;
            for (const auto& h : holes) {
                if (InPoly(h, x, y))
                    return false;
            }
            return true;
        };
        u32 wrong = 0;
        for (u32 i = 0; i < 10000 && wrong < 5; ++i) {
            const double x = -3200 + 6400 * unit(rng), y = -3200 + 6400 * unit(rng);
            bool clear = true;
            const PathTrapezoid* brute = BruteLocate(m, x, y, 0.05, &clear);
            if (!clear)
                continue;
            const PathTrapezoid* found = Find(b.context.get(), x, y);
            if (found != brute) {
                ++wrong;
                ADD_FAILURE() << "descent and brute force differ at (" << x << ", " << y << ")";
            }
            if ((brute != nullptr) != walkable(x, y)) {
                bool nearWall = false;
                for (const PathBuildSegment& w : walls) {
                    const double len2 = w.dx * w.dx + w.dy * w.dy;
                    const double t = std::clamp(((x - w.x0) * w.dx + (y - w.y0) * w.dy) / len2, 0.0, 1.0);
                    nearWall |= std::hypot(w.x0 + t * w.dx - x, w.y0 + t * w.dy - y) < 0.1;
                }
                if (!nearWall) {
                    ++wrong;
                    ADD_FAILURE() << "walkable region differs at (" << x << ", " << y << ")";
                }
            }
        }
    }
}

// Rooms with pillars, free walls crossing each other and the pillars,
// doubled walls and several seeds, beside the faces Shapely finds for the
// same walls and seeds (tools/path/path_region.py).
TEST(PathBuild, RandomLayoutsMatchShapelysRegion) {
    maptest::Scratch scratch;
    for (u32 seed = 100; seed < 108; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> unit(0, 1);
        auto pick = [&](double lo, double hi) { return std::round(lo + (hi - lo) * unit(rng)); };
        std::vector<PathBuildSegment> walls;
        std::vector<std::pair<double, double>> outer;
        const int n = 5 + int(rng() % 8);
        for (int i = 0; i < n; ++i) {
            const double a = 2 * M_PI * i / n, r = 1500 + 800 * unit(rng);
            outer.push_back({std::round(r * std::cos(a)), std::round(r * std::sin(a))});
        }
        Loop(&walls, outer);
        for (int k = 0; k < 4; ++k)
            Loop(&walls, ConvexBlob(rng, pick(-800, 800), pick(-800, 800), pick(60, 200)));
        for (int k = 0; k < 10; ++k)
            walls.push_back(Wall(pick(-1000, 1000), pick(-1000, 1000), pick(-1000, 1000), pick(-1000, 1000)));
        const size_t count = walls.size();
        for (size_t i = 0; i < count; i += 4) {
            const PathBuildSegment w = walls[i];
            walls.push_back(Wall(w.x0 + 0.5 * w.dx, w.y0 + 0.5 * w.dy, w.x1 + 0.25 * w.dx, w.y1 + 0.25 * w.dy));
        }
        std::shuffle(walls.begin(), walls.end(), rng);
        std::vector<PathBuildSeed> seeds;
        for (int k = 0; k < 3; ++k)
            seeds.push_back({pick(-1000, 1000) + 0.5, pick(-1000, 1000) + 0.5, 0});
        std::vector<std::pair<double, double>> points;
        for (int k = 0; k < 10000; ++k)
            points.push_back({-2400 + 4800 * unit(rng), -2400 + 4800 * unit(rng)});

        std::ostringstream in;
        in.precision(17);
        in << walls.size() << "\n";
        for (const PathBuildSegment& w : walls)
            in << w.x0 << " " << w.y0 << " " << w.x1 << " " << w.y1 << "\n";
        in << seeds.size() << "\n";
        for (const PathBuildSeed& d : seeds)
            in << d.x << " " << d.y << "\n";
        in << points.size() << "\n";
        for (const auto& p : points)
            in << p.first << " " << p.second << "\n";
        const std::string file = (scratch.path / "layout.txt").string();
        std::ofstream(file) << in.str();
        std::istringstream answer(
            maptest::Run(TestPython() + " '" + TL_TEST_SOURCE_DIR + "/tools/path/path_region.py' '" + file + "'"));
        double area = -1;
        answer >> area;

        const Built b = Build(walls, seeds);
        double outline = 0;
        for (const PathBuildSegment& w : walls)
            outline += std::hypot(w.dx, w.dy);
        if (area <= 0) {
            // No seed in a bounded face: the outside is reached.
            EXPECT_FALSE(b.ok);
            continue;
        }
        ASSERT_TRUE(b.ok) << (b.log.empty() ? std::string() : std::string(b.log[0].begin(), b.log[0].end()));
        ASSERT_NE(b.context, nullptr);
        const PathMap& m = b.context->data->maps[0];
        EXPECT_EQ(CheckLinks(*b.context->data), "");
        EXPECT_NEAR(TotalArea(m), area, 0.02 * outline);
        u32 wrong = 0;
        for (const auto& [x, y] : points) {
            int inside = 0;
            answer >> inside;
            if (wrong >= 5)
                continue;
            bool clear = true;
            const PathTrapezoid* brute = BruteLocate(m, x, y, 0.05, &clear);
            if (!clear)
                continue;
            if (Find(b.context.get(), x, y) != brute) {
                ++wrong;
                ADD_FAILURE() << "descent and brute force differ at (" << x << ", " << y << ")";
            }
            if ((brute != nullptr) != (inside != 0)) {
                bool nearWall = false;
                for (const PathBuildSegment& w : walls) {
                    const double len2 = w.dx * w.dx + w.dy * w.dy;
                    const double t = std::clamp(((x - w.x0) * w.dx + (y - w.y0) * w.dy) / len2, 0.0, 1.0);
                    nearWall |= std::hypot(w.x0 + t * w.dx - x, w.y0 + t * w.dy - y) < 0.1;
                }
                if (!nearWall) {
                    ++wrong;
                    ADD_FAILURE() << "Shapely's region differs at (" << x << ", " << y << ")";
                }
            }
        }
    }
}

// ------------------------------------------------------------ the bloat

// The bloat's whole build over a flat map: the flooded ground with a pit
// whose west and east edges open onto a bridge (plane 1) that is longer
// than the pit; the way from one side of the pit to the other goes over
// the bridge, through both of its portals.
TEST(PathBuild, TheBloatsPathMapsLeadOverABridge) {
    static const PathTerrainHeights flat = {[](TerrainObject*, u32 size[2], TArray<float>* heights) {
        size[0] = size[1] = 16;
        heights->SetCount(256);
        for (float& z : *heights)
            z = 0;
        return true;
    }};
    const MapRect bounds = {0, -1536, 1536, 0};
    PathSetTerrainHeights(&flat);
    Props* props = PropsCreate(bounds);
    auto loop = [&](u32 plane, std::vector<PropPathing> points) {
        points.push_back(points[0]);
        points.back().flags = PATH_REC_END;
        for (PropPathing& p : points)
            p.plane = plane;
        for (const PropPathing& p : points)
            props->pathing.Push(p);
    };
    const u32 portal = PATH_REC_PORTAL | PATH_REC_OPEN_FORWARD;
    // The pit, then the deck; the west edges run north, the east edges south.
    loop(0, {{600, -600, 0, 0, 0, 0, 0},
             {900, -600, 0, 0, portal, 2, 1},
             {900, -900, 0, 0, 0, 0, 0},
             {600, -900, 0, 0, portal, 1, 1}});
    loop(1, {{600, -500, 0, 0, 0, 0, 0},
             {900, -500, 0, 0, portal, 2, 0},
             {900, -1000, 0, 0, 0, 0, 0},
             {600, -1000, 0, 0, portal, 1, 0}});
    props->pathing.Push({750, -750, 0, 1, PATH_REC_SEED, 0, 0});

    MapBloatContext context = {};
    context.params.rect = bounds;
    context.params.format = 1u << 24;
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    const Vec2 seeds[] = {{300, -300}};
    TArray<u8> out;
    TArray<u16> planeProps;
    maptest::LogCapture log;
    const bool ok = PathBuildMaps(0, &context, 0, seeds, 1, nullptr, props, nullptr, &progress, &out, &planeProps);
    PropsDestroy(props);
    PathSetTerrainHeights(nullptr);
    ASSERT_TRUE(ok) << (log.lines().empty() ? std::string()
                                            : std::string(log.lines()[0].begin(), log.lines()[0].end()));
    Context c(Import(Component(out.Ptr(), out.Count(), 2)));
    ASSERT_NE(c, nullptr);
    const PathMapData& d = *c->data;
    ASSERT_EQ(d.maps.Count(), 2u);
    EXPECT_EQ(CheckLinks(d), "");
    // The pit is not walkable; the deck's ends are clipped to the pit's edges.
    EXPECT_EQ(Find(c.get(), 750, -750, 0), nullptr);
    EXPECT_NE(Find(c.get(), 750, -750, 1), nullptr);
    ASSERT_EQ(d.maps[1].portals.Count(), 2u);
    for (const PathPortal& p : d.maps[1].portals) {
        ASSERT_NE(p.partner, nullptr);
        ASSERT_GE(p.trapezoidCount, 1u);
        EXPECT_EQ(p.trapezoids[0]->upperY, -600.0f);
        EXPECT_EQ(p.trapezoids[p.trapezoidCount - 1]->lowerY, -900.0f);
    }

    AgentPos way[32];
    u32 count = 0;
    PathFind(c.get(), AgentPos{400, -750, 0, nullptr}, PathGoal{1100, -750, 0}, 1e9f, 32, &count, way);
    ASSERT_GT(count, 0u);
    EXPECT_EQ(way[count - 1].plane, 0u);
    EXPECT_NEAR(way[count - 1].x, 1100.0f, 0.5f);
    bool onBridge = false;
    for (u32 i = 0; i < count; ++i)
        onBridge |= way[i].plane == 1;
    EXPECT_TRUE(onBridge);
}

// The ground as the flood draws it: walls on whole units, many of them on
// one level, in the flood's shuffled order, around hills and pits of random
// height fields.
TEST(PathBuild, FloodedGroundsBuildAndLocateLikeTheBruteForceSearch) {
    for (u32 seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> unit(0, 1);
        const u32 size[2] = {24, 24};
        std::vector<float> heights(24 * 24);
        for (float& h : heights)
            h = unit(rng) < 0.2 ? 300.0f : 0.0f;
        const Vec2 seeds[] = {{1150, -1150}, {400, -1900}};
        // Flat ground around the seeds, so that a loop encloses each.
        for (const Vec2& v : seeds) {
            const int c = int(v.x / 96), r = int(-v.y / 96);
            for (int y = std::max(r - 2, 0); y <= std::min(r + 2, 23); ++y)
                for (int x = std::max(c - 2, 0); x <= std::min(c + 2, 23); ++x)
                    heights[size_t(y) * 24 + size_t(x)] = 0;
        }
        TArray<PathBuildSegment> walls;
        PathFloodTerrain(1, size, heights.data(), {0, 0}, 0, 2, seeds, 0, nullptr, &walls);
        ASSERT_GT(walls.Count(), 0u);
        std::vector<PathBuildSegment> plane(walls.begin(), walls.end());
        std::vector<PathBuildSeed> buildSeeds;
        for (const Vec2& v : seeds)
            buildSeeds.push_back({double(MathRoundToInt(v.x) / 4 * 4), double(MathRoundToInt(v.y) / 4 * 4), 0});
        const Built b = Build(plane, buildSeeds);
        ASSERT_TRUE(b.ok) << (b.log.empty() ? std::string() : std::string(b.log[0].begin(), b.log[0].end()));
        ASSERT_NE(b.context, nullptr);
        const PathMap& m = b.context->data->maps[0];
        EXPECT_EQ(CheckLinks(*b.context->data), "");
        EXPECT_NE(Find(b.context.get(), buildSeeds[0].x + 0.5, buildSeeds[0].y + 0.5), nullptr);
        u32 wrong = 0;
        for (u32 i = 0; i < 10000 && wrong < 5; ++i) {
            const double x = -100 + 2600 * unit(rng), y = 100 - 2600 * unit(rng);
            bool clear = true;
            const PathTrapezoid* brute = BruteLocate(m, x, y, 0.05, &clear);
            if (clear && Find(b.context.get(), x, y) != brute) {
                ++wrong;
                ADD_FAILURE() << "descent and brute force differ at (" << x << ", " << y << ")";
            }
        }
    }
}

}  // namespace PathBuildTest
