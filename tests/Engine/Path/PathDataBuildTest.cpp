// Gathering the path-map inputs of a map (seeds, pieces, portals from the
// pathing records, the flooded ground) and writing the planes in order, with
// a plane builder that records its calls and writes the plane's number.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Engine/Map/CollApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Map/Props.h"
#include "Engine/Path/PathDataBuild.h"
#include "tests/Engine/Map/MapTestKit.h"

namespace PathDataBuildTest {
namespace {

using Lines = std::vector<std::u16string>;

// A flat 16 x 16 height grid from the map's north-west corner (0, 0).
const MapRect kBounds = {0, -1536, 1536, 0};
// The smallest useful terrain: 256 heights, all zero, so a slope can't block the flood and the
// tests depend only on seeds, records and outlines. 16 samples across the 1536 units of kBounds
// puts them 96 units apart.
const PathTerrainHeights kFlat = {[](TerrainObject*, u32 size[2], TArray<float>* heights) {
    size[0] = size[1] = 16;
    heights->SetCount(256);
    for (float& z : *heights)
        z = 0;
    return true;
}};

// What the builder was handed for one plane. Only the counts are kept, because the contents are
// checked through PathDataBuild directly.
struct PlaneCall {
    u32 plane, segments, portals, seeds;
};

struct PathDataBuildFixture : ::testing::Test {
    // Static because Record is installed as a plain function and has no fixture object to reach.
    // The values therefore outlive a single test, and SetUp has to reset them.
    static inline std::vector<PlaneCall> calls;
    // Plane on which Record reports failure; ~0u matches no plane, so by default each one
    // succeeds.
    static inline u32 failPlane = ~0u;
    Props* props = nullptr;

    // Stands in for the real plane builder. It checks that the caller passed only segments of the
    // plane being built, notes the counts, then appends one byte, the plane's number, so the
    // output shows which planes were written and in what order.
    static bool Record(u32 mode, u32 plane, const PathBuildSegment* s, u32 sn, const PathBuildPortal*, u32 pn,
                       const PathBuildSeed*, u32 dn, MsProgress*, PathPortalWindows* windows, TArray<u8>* out) {
        EXPECT_EQ(mode, 2u);
        EXPECT_NE(windows, nullptr);
        for (u32 i = 0; i < sn; ++i)
            EXPECT_EQ(s[i].plane, plane);
        // Noted before the failure check, so a plane that is made to fail still counts as a call.
        calls.push_back({plane, sn, pn, dn});
        if (plane == failPlane)
            return false;
        out->Push(u8(plane));
        return true;
    }

    void SetUp() override {
        calls.clear();
        failPlane = ~0u;
        PathSetTerrainHeights(&kFlat);
        PathSetPlaneBuilder(Record);
        props = PropsCreate(kBounds);
    }
    // The heights and the plane builder are set without any object to hold them, so they must be
    // cleared here or later tests would run with Record still installed.
    void TearDown() override {
        PropsDestroy(props);
        PathSetPlaneBuilder(nullptr);
        PathSetTerrainHeights(nullptr);
    }

    // The four outputs of PathDataBuild and its result, kept together so a test can look at them
    // before any plane is built.
    struct Gathered {
        TArray<PathBuildSegment> segments;
        TArray<PathBuildPortal> portals;
        TArray<PathBuildSeed> seeds;
        TArray<u16> planeProps;
        bool ok = false;
    };
    // Runs only the gathering step, without collision outlines. The result is stored and not
    // asserted here, so that the test itself can stop with ASSERT_TRUE.
    void Gather(Gathered* g, const std::vector<Vec2>& seeds) {
        g->ok = PathDataBuild(1, kBounds, seeds.data(), u32(seeds.size()), 0, nullptr, props, nullptr, nullptr,
                              &g->segments, &g->portals, &g->seeds, &g->planeProps);
    }
    // The bloat's build over the props' records, on a map of level 1.
    bool BuildMaps(const std::vector<Vec2>& seeds, TArray<u8>* out, TArray<u16>* planeProps) {
        MapBloatContext context = {};
        context.params.rect = kBounds;
        context.params.format = 1u << 24;
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        const bool ok = PathBuildMaps(0, &context, 0, seeds.data(), u32(seeds.size()), nullptr, props, nullptr,
                                      &progress, out, planeProps);
        // Checked whether the build succeeded or not: an early return must also leave exactly one
        // range in the progress.
        EXPECT_EQ(progress.ranges.Count(), 1u);
        return ok;
    }
    // Pushes a two-record polyline. The flags, portal id and other plane sit on the first record,
    // which describes the piece that starts there; the second only ends the line, so the next
    // Piece isn't joined to it.
    void Piece(u32 plane, u32 flags, Vec2 a, Vec2 b, u16 portal = 0, u16 other = 0) {
        props->pathing.Push({a.x, a.y, 0, plane, flags, portal, other});
        props->pathing.Push({b.x, b.y, 0, plane, PATH_REC_END, 0, 0});
    }
};

const Vec2 kInside = {700, -700};

TEST_F(PathDataBuildFixture, GroundSeedsAreRoundedTruncatedAndKeptInsideTheWorld) {
    maptest::LogCapture log;
    Gathered g;
    // Coordinates are rounded first and then cut toward zero to a multiple of 4: 10.4 becomes 10,
    // then 8; -3.5 becomes -4 and stays there, where cutting alone would give 0; -6 becomes -4.
    // The last three are dropped with a log line each, NaN included, and the build still succeeds.
    Gather(&g, {{-6, 10.4f}, kInside, {-501.5f, -3.5f}, {131071, 5}, {7, -131072}, {NAN, 0}});
    ASSERT_TRUE(g.ok);
    std::vector<std::array<double, 3>> seeds;
    for (const PathBuildSeed& s : g.seeds)
        seeds.push_back({s.x, s.y, double(s.plane)});
    EXPECT_EQ(seeds, (std::vector<std::array<double, 3>>{{-4, 8, 0}, {700, -700, 0}, {-500, -4, 0}}));
    EXPECT_EQ(log.lines(), (Lines{u"Path: ground seed (131071, 5) lies outside the world; ignored",
                                  u"Path: ground seed (7, -131072) lies outside the world; ignored",
                                  u"Path: ground seed (nan, 0) lies outside the world; ignored"}));
    // The flood's walls come first, all on the ground.
    ASSERT_GT(g.segments.Count(), 0u);
    for (const PathBuildSegment& s : g.segments)
        EXPECT_TRUE(s.plane == 0 && s.portal == -1 && (s.y0 > s.y1 || (s.y0 == s.y1 && s.x0 > s.x1)));
}

TEST_F(PathDataBuildFixture, RecordsBecomeSeedsAndPiecesUpperEndFirst) {
    // Three records whose last one ends the polyline: two pieces.
    props->pathing.Push({0, 0, 0, 1, 0, 0, 0});
    props->pathing.Push({100, 50, 0, 1, 0, 0, 0});
    props->pathing.Push({50, -30, 0, 1, PATH_REC_END, 0, 0});
    // A seed record is a lone point: it adds to the seeds and neither starts nor extends a
    // polyline, so the pieces below don't mention (40, 10).
    props->pathing.Push({40, 10, 0, 1, PATH_REC_SEED, 0, 0});
    // Equal y: the larger x is the upper end.
    Piece(2, 0, {10, 5}, {20, 5});
    Gathered g;
    Gather(&g, {kInside});
    ASSERT_TRUE(g.ok);
    std::vector<std::vector<double>> pieces;
    for (const PathBuildSegment& s : g.segments)
        if (s.plane)
            pieces.push_back({double(s.plane), s.x0, s.y0, s.x1, s.y1, s.dx, s.dy, double(s.portal)});
    // The deltas run from the upper end to the lower one. The first piece was recorded from (0, 0)
    // to (100, 50), is stored from (100, 50), and so has dx -100 and dy -50.
    EXPECT_EQ(pieces, (std::vector<std::vector<double>>{{1, 100, 50, 0, 0, -100, -50, -1},
                                                         {1, 100, 50, 50, -30, -50, -80, -1},
                                                         {2, 20, 5, 10, 5, -10, 0, -1}}));
    // Seed 0 is the ground's own, from kInside; those from the records follow it.
    ASSERT_EQ(g.seeds.Count(), 2u);
    EXPECT_EQ(g.seeds[1].x, 40);
    EXPECT_EQ(g.seeds[1].plane, 1);
}

// Storing the upper end first loses the recorded direction, so the sides must keep it. Open
// forward gives 1 when the record starts at the upper end and 2 when it starts at the lower; open
// backward gives the reverse, both flags give 3 and neither gives 0. A portal with 0 sides still
// takes an index, and the index restarts at 0 on each plane.
TEST_F(PathDataBuildFixture, PortalSidesFollowTheRecordOrder) {
    const struct {
        u32 plane;
        u32 flags;
        Vec2 a, b;
        u8 sides;
        i16 index;  // among the plane's portals
    } cases[] = {
        {1, PATH_REC_PORTAL | PATH_REC_OPEN_FORWARD, {0, 100}, {0, 0}, 1, 0},
        {1, PATH_REC_PORTAL | PATH_REC_OPEN_FORWARD, {0, 0}, {0, 100}, 2, 1},
        {1, 0, {5, 0}, {5, 100}, 0, -1},
        {2, PATH_REC_PORTAL | PATH_REC_OPEN_BACKWARD, {0, 100}, {0, 0}, 2, 0},
        {2, PATH_REC_PORTAL | PATH_REC_OPEN_BACKWARD, {0, 0}, {0, 100}, 1, 1},
        {2, PATH_REC_PORTAL | PATH_REC_OPEN_FORWARD | PATH_REC_OPEN_BACKWARD, {0, 0}, {9, 9}, 3, 2},
        {2, PATH_REC_PORTAL, {3, 0}, {3, 9}, 0, 3},
    };
    // Each row uses up an id, even the one that is no portal, so the second loop can count along
    // from 40 and find a portal by its id.
    u16 id = 40;
    for (const auto& c : cases)
        Piece(c.plane, c.flags, c.a, c.b, id++, u16(c.plane + 5));
    Gathered g;
    Gather(&g, {kInside});
    ASSERT_TRUE(g.ok);
    std::vector<std::vector<int>> got, want;
    // Ground walls come first; after them the segments are in record order, one for each row.
    u32 s = 0;
    while (g.segments[s].plane == 0)
        ++s;
    id = 40;
    for (const auto& c : cases) {
        want.push_back({int(c.plane), int(c.index)});
        got.push_back({int(g.segments[s].plane), int(g.segments[s].portal)});
        ++s;
        if (c.index >= 0) {
            const u16 cid = id;
            const PathBuildPortal* p = nullptr;
            for (const PathBuildPortal& q : g.portals)
                if (q.id == cid)
                    p = &q;
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->plane, c.plane);
            EXPECT_EQ(p->otherPlane, c.plane + 5);
            EXPECT_EQ(p->sides, c.sides) << "portal " << cid;
        }
        ++id;
    }
    EXPECT_EQ(got, want);
}

TEST_F(PathDataBuildFixture, EveryPlaneIsWrittenInOrderUnderThePlaneCount) {
    props->owners.Push(0);
    props->owners.Push(3);
    props->owners.Push(9);
    Piece(1, 0, {0, 0}, {10, 10});
    Piece(1, PATH_REC_PORTAL, {10, 10}, {20, 0}, 7, 2);
    Piece(2, PATH_REC_PORTAL | PATH_REC_OPEN_FORWARD, {20, 0}, {10, 10}, 7, 1);
    props->pathing.Push({15, 3, 0, 2, PATH_REC_SEED, 0, 0});
    TArray<u8> out;
    TArray<u16> planeProps;
    ASSERT_TRUE(BuildMaps({kInside}, &out, &planeProps));
    // The plane count as four bytes, low byte first, then the byte Record wrote for planes 0, 1
    // and 2.
    EXPECT_EQ(std::vector<u8>(out.begin(), out.end()), (std::vector<u8>{3, 0, 0, 0, 0, 1, 2}));
    // The owners are indexed by plane, with the ground as entry 0, and come out unchanged.
    EXPECT_EQ(std::vector<u16>(planeProps.begin(), planeProps.end()), (std::vector<u16>{0, 3, 9}));
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].seeds, 1u);
    EXPECT_EQ(calls[0].portals, 0u);
    EXPECT_EQ((std::vector<u32>{calls[1].segments, calls[1].portals, calls[1].seeds}), (std::vector<u32>{2, 1, 0}));
    EXPECT_EQ((std::vector<u32>{calls[2].segments, calls[2].portals, calls[2].seeds}), (std::vector<u32>{1, 1, 1}));
}

TEST_F(PathDataBuildFixture, CollisionLoopsFollowTheGroundsWalls) {
    // One outline whose first edge is special: a portal of the ground and a
    // flood wall.
    CollisionPoint points[] = {{600, -600, 1}, {700, -600, 0}, {700, -500, 0}, {600, -500, 0}};
    MapCollision collision;
    collision.polygons.Push({0, 4, points, 1});
    Gathered g;
    const Vec2 seed = kInside;
    g.ok = PathDataBuild(1, kBounds, &seed, 1, 0, nullptr, props, &collision, nullptr, &g.segments, &g.portals,
                         &g.seeds, &g.planeProps);
    ASSERT_TRUE(g.ok);
    // The count is unsigned, so with fewer than three segments the subtraction below would wrap.
    ASSERT_GE(g.segments.Count(), 3u);
    std::vector<std::vector<double>> tail;
    for (u32 i = g.segments.Count() - 3; i < g.segments.Count(); ++i) {
        const PathBuildSegment& s = g.segments[i];
        tail.push_back({double(s.plane), s.x0, s.y0, s.x1, s.y1, double(s.portal)});
    }
    // The edges in point order, each turned upper end first. The special first edge, (600, -600)
    // to (700, -600), has equal y, so the larger x leads; it alone refers to a portal.
    EXPECT_EQ(tail, (std::vector<std::vector<double>>{{0, 700, -600, 600, -600, 0},
                                                       {0, 700, -500, 700, -600, -1},
                                                       {0, 700, -500, 600, -500, -1}}));
    ASSERT_EQ(g.portals.Count(), 1u);
    // Both planes are 0 since the portal joins ground to ground. Its edge was listed lower end
    // first, which gives side 2, as for a forward-open record.
    EXPECT_EQ((std::vector<u32>{g.portals[0].plane, g.portals[0].otherPlane, g.portals[0].id, g.portals[0].sides}),
              (std::vector<u32>{0, 0, 0x8000, 2}));
}

// Compared character for character, spacing included. The first number is the count of owners, the
// ground's entry among them; the second is the planes written.
const char16_t kLongMessage[] =
    u"This map has 3 pathable props but only 2 pathing maps were built. This can happen when there are props "
    u"that have nothing but degenerate pathing segments. Check for props that have been placed in ways that "
    u"would invalidate their pathing.  For example a horizontal walkable plane that has been rotated making it "
    u"vertical would cause this error.Check DavUduv.log for the locations of the degenerate pathing data.";

TEST_F(PathDataBuildFixture, APlaneOfOnlyDegeneratePiecesFailsTheBuild) {
    // Plane 2 last, or between planes 1 and 3: either way it is not built.
    for (bool between : {false, true}) {
        SCOPED_TRACE(between);
        // SetUp runs once per test, not per pass, so the state of the previous pass is cleared by
        // hand.
        calls.clear();
        props->owners.Truncate(0);
        props->pathing.Truncate(0);
        for (u16 o : {0, 4, 5})
            props->owners.Push(o);
        Piece(1, 0, {0, 0}, {10, 10});
        // Both ends coincide, so the piece is logged and dropped, leaving plane 2 with no
        // segments.
        Piece(2, 0, {5, 5}, {5, 5});
        if (between) {
            props->owners.Push(6);
            Piece(3, 0, {0, 0}, {10, 10});
        }
        maptest::LogCapture log;
        TArray<u8> out;
        TArray<u16> planeProps;
        EXPECT_FALSE(BuildMaps({kInside}, &out, &planeProps));
        std::u16string message = kLongMessage;
        if (between) {
            const size_t count = message.find(u"3 pathable");
            ASSERT_NE(count, std::u16string::npos);
            // The extra owner of plane 3 makes four; the planes built remain two.
            message[count] = u'4';
        }
        EXPECT_EQ(log.lines(), (Lines{u"Degenerate pathing segment at (5, 5)", message}));
        // Two calls in both passes: the sound piece on plane 3 adds none once plane 2 is missing.
        EXPECT_EQ(calls.size(), 2u);
        // The count takes four bytes, and its low byte is read next. It is filled in even though
        // the build fails.
        ASSERT_GE(out.Count(), 4u);
        EXPECT_EQ(out[0], 2u) << "the count says what was written";
    }
}

// Each row breaks one thing and expects exactly one log line. The seed at (-5000, 5000) is outside
// kBounds but inside the world, so it isn't reported as ignored and still counts in "1 seeds".
TEST_F(PathDataBuildFixture, FailuresStopTheBuildWithTheirLines) {
    const struct {
        const char* name;
        std::vector<Vec2> seeds;
        bool heights;
        u32 failPlane;
        Lines lines;
    } cases[] = {
        {"plane 1 fails", {kInside}, true, 1, {u"Failed to build path map for map index 1"}},
        {"no ground walls", {}, true, ~0u, {u"Path: the ground flood found no walls (0 seeds)"}},
        {"seed on the border", {{-5000, 5000}}, true, ~0u, {u"Path: the ground flood found no walls (1 seeds)"}},
        {"no heights", {kInside}, false, ~0u, {u"Path: the terrain has no height grid to flood"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        props->owners.Truncate(0);
        props->pathing.Truncate(0);
        props->owners.Push(0);
        props->owners.Push(1);
        Piece(1, 0, {0, 0}, {10, 10});
        failPlane = c.failPlane;
        PathSetTerrainHeights(c.heights ? &kFlat : nullptr);
        maptest::LogCapture log;
        TArray<u8> out;
        TArray<u16> planeProps;
        EXPECT_FALSE(BuildMaps(c.seeds, &out, &planeProps));
        EXPECT_EQ(log.lines(), c.lines);
    }
}

}  // namespace
}  // namespace PathDataBuildTest
