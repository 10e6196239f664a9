/*
 * Runs the path search and the straight and sliding walks on fixtures and compares the way points
 * they write. Hand-made cases with known geometry check exact corners, plane changes and length
 * limits. The random rooms come with a file of point pairs and reference lengths, and there the
 * results are checked by properties instead: each leg is sampled against Walkable, and its length
 * is summed up. Every call writes into a caller's array of fixed capacity and reports how many
 * points it used.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "Engine/Path/PathFind.h"
#include "Engine/Path/PathLocate.h"
#include "Engine/Path/PathWalk.h"
#include "tests/Engine/Path/PathKit.h"

namespace {

using pathtest::ImportOk;

std::vector<AgentPos> Find(PathContext* c, AgentPos start, PathGoal goal, float limit = 1e9f,
                           u32 capacity = 64) {
    std::vector<AgentPos> out(capacity);
    // The marker 0xDEAD (57005) is larger than any capacity used here, so a search that returns
    // without setting the count fails the check below.
    u32 count = 0xDEAD;
    PathFind(c, start, goal, limit, capacity, &count, out.data());
    EXPECT_LE(count, capacity);
    out.resize(count);
    return out;
}

struct Way {
    float x, y;
    // The plane that applies from this way point on: a point on a portal carries the plane being
    // entered, not the one being left.
    u32 plane;
};

struct FindCase {
    const char* what;
    const char* fixture;
    Way start;
    PathGoal goal;
    float limit;
    u32 closePlane;  // ~0: none
    std::vector<Way> want;
};

// The search's cases on the builder's fixtures. The bridge: ground columns
// x 0-200, 200-760 and 760-960 (not joined to each other), the deck over the
// middle one at y 400-560 joined by portals at x 200 and 760.
TEST(PathFind, FixtureCases) {
    // Walks and searches can be told apart by y. A searched crossing of the first portal lies at y
    // 480 exactly, while a straight walk drifts by 0.001 per unit: after 100 units it is at (200,
    // 480.1) and after 150 at (250, 480.15). That is why the case with limit 150 ends at x 250,
    // and why the closed deck gives 480.1 with plane 0: the walk stops at the portal it may not
    // cross.
    const std::vector<FindCase> cases = {
        {"same trapezoid: the goal as the one way point", "room", {100, 100, 0}, {700, 300, 0},
         1e9f, ~0u, {{700, 300, 0}}},
        {"a goal 30 units outside is snapped", "room", {100, 100, 0}, {480, -30, 0}, 1e9f, ~0u,
         {{480, 0, 0}}},
        {"portal crossings carry the new plane", "bridge", {100, 480, 0}, {860, 480, 0}, 1e9f,
         ~0u, {{200, 480, 1}, {760, 480, 0}, {860, 480, 0}}},
        {"a goal under the bridge ends on the deck", "bridge", {100, 480, 0}, {480, 480, 0},
         1e9f, ~0u, {{200, 480, 1}, {480, 480, 1}}},
        {"a short limit without a containing trapezoid walks straight", "bridge", {100, 480, 0},
         {860, 480, 0}, 150, ~0u, {{200, 480.1f, 1}, {250, 480.15f, 1}}},
        {"a short limit, the goal in the reached deck", "bridge", {100, 480, 0}, {480, 480, 1},
         150, ~0u, {{200, 480, 1}, {480, 480, 1}}},
        {"a closed far plane hides its portal", "bridge", {100, 480, 0}, {480, 480, 1}, 1e9f, 1,
         {{200, 480.1f, 0}}},
        {"closing the start's plane changes nothing", "bridge", {100, 480, 0}, {480, 480, 1},
         1e9f, 0, {{200, 480, 1}, {480, 480, 1}}},
        {"no start trapezoid: no path", "room", {5000, 5000, 0}, {100, 100, 0}, 1e9f, ~0u, {}},
    };
    for (const FindCase& k : cases) {
        SCOPED_TRACE(k.what);
        auto c = ImportOk(k.fixture);
        ASSERT_NE(c, nullptr);
        // Each case imports its own context, so a closed plane cannot affect the cases after it.
        if (k.closePlane != ~0u)
            PathClosePlane(c.get(), k.closePlane);
        const auto got = Find(c.get(), {k.start.x, k.start.y, k.start.plane, nullptr}, k.goal, k.limit);
        ASSERT_EQ(got.size(), k.want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            // The tolerance has to stay well below 0.1, or a straight walk's 480.1 would pass for
            // a searched 480.
            EXPECT_NEAR(got[i].x, k.want[i].x, 0.03f) << i;
            EXPECT_NEAR(got[i].y, k.want[i].y, 0.03f) << i;
            EXPECT_EQ(got[i].plane, k.want[i].plane) << i;
            ASSERT_NE(got[i].node, nullptr);
            // Points on an edge are measured with the fast reciprocal.
            EXPECT_LT(PathTrapezoidDistSq(*got[i].node, got[i].x, got[i].y), 1.0f) << i;
        }
        // Nothing of the search is left behind.
        EXPECT_EQ(c->open.Count(), 0u);
        // A context is reused between searches, and a record left from one search would be taken
        // for a visited trapezoid in the next. Open list, used nodes and the record of each
        // trapezoid must all be empty again.
        EXPECT_EQ(c->usedNodes.Count(), 0u);
        for (PathSearchNode* r : c->searchRecords)
            ASSERT_EQ(r, nullptr);
    }
}

// Inside or within `eps` of a trapezoid, in doubles (the path hugs walls).
struct WalkCase {
    const char* what;
    const char* fixture;
    Way start;
    Vec2 dir;
    float distance;
    std::vector<Way> want;
};

// Directions along an axis are nudged by 0.001 off it.
TEST(PathWalk, StraightRuns) {
    // The drift explains the expected numbers. Going 500 up the corridor from (100, 10) moves x by
    // 0.5 and ends at (100.5, 510). Going 800 across the bridge from x 100 gives y 480.1 at x 200,
    // 480.66 at x 760 and 480.8 at x 900. Into the wall, 100 of the 500 units are used and the
    // rest is dropped.
    const std::vector<WalkCase> cases = {
        {"length 0 writes the snapped start", "room", {100, -20, 0}, {1, 0}, 0, {{100, 0, 0}}},
        {"up a corridor: only the end", "corridor", {100, 10, 0}, {0, 1}, 500, {{100.5f, 510, 0}}},
        {"into a wall: stops there", "room", {100, 100, 0}, {-1, 0}, 500, {{0, 100.1f, 0}}},
        {"onto the bridge: the crossing with the deck's plane", "bridge", {100, 480, 0}, {1, 0},
         300, {{200, 480.1f, 1}, {400, 480.3f, 1}}},
        {"across the deck and down again", "bridge", {100, 480, 0}, {1, 0}, 800,
         {{200, 480.1f, 1}, {760, 480.66f, 0}, {900, 480.8f, 0}}},
    };
    for (const WalkCase& k : cases) {
        SCOPED_TRACE(k.what);
        auto c = ImportOk(k.fixture);
        ASSERT_NE(c, nullptr);
        AgentPos out[8];
        // The marker makes sure that the count is really written, also when the result is empty.
        u32 count = 0xDEAD;
        PathWalkStraight(c.get(), {k.start.x, k.start.y, k.start.plane, nullptr}, k.dir, k.distance,
                         8, &count, out);
        ASSERT_EQ(count, k.want.size());
        for (u32 i = 0; i < count; ++i) {
            EXPECT_NEAR(out[i].x, k.want[i].x, 0.03f) << i;
            EXPECT_NEAR(out[i].y, k.want[i].y, 0.03f) << i;
            EXPECT_EQ(out[i].plane, k.want[i].plane) << i;
        }
        // The nudged direction walks exactly the same way.
        if (k.dir.y == 0) {
            // Only walks along x are repeated, since the direction built here puts the 0.001 into
            // y. The points are compared exactly, not within a tolerance.
            AgentPos nudged[8];
            u32 n = 0;
            PathWalkStraight(c.get(), {k.start.x, k.start.y, k.start.plane, nullptr},
                             {k.dir.x * 0.999999f, 0.001f}, k.distance, 8, &n, nudged);
            ASSERT_EQ(n, count);
            for (u32 i = 0; i < n; ++i)
                EXPECT_TRUE(nudged[i].x == out[i].x && nudged[i].y == out[i].y) << i;
        }
    }
    // Off the path data: nothing.
    auto c = ImportOk("room");
    AgentPos out[2];
    u32 count = 0xDEAD;
    PathWalkStraight(c.get(), {5000, 5000, 0, nullptr}, {1, 0}, 10, 2, &count, out);
    // A start too far from any trapezoid sets the count to 0 instead of leaving it alone.
    EXPECT_EQ(count, 0u);
}

// Mode 1 stops at the first wall, mode 0 slides along walls while they keep
// to the direction and writes the corners where the walk turns. The room's
// pillar is a diamond round (480, 480) with corners 96 units out.
TEST(PathWalk, TracesSlideAlongWalls) {
    // The pillar's faces run at 45 degrees, so one unit along a face moves x and y by s each.
    const float s = std::sqrt(0.5f);
    const Vec2 alongRoom = {1 / std::sqrt(1.01f), 0.1f / std::sqrt(1.01f)};
    const Vec2 steep = {1 / std::sqrt(1.04f), 0.2f / std::sqrt(1.04f)};
    // The start (100, 430) has x + y = 530, which leaves 864 - 530 = 334 to the face, and each
    // unit walked adds the sum of the direction's parts. The walk meets the pillar after about
    // 305.2 units, near (403.6, 460.4).
    const float toPillar = 334 / (alongRoom.x + alongRoom.y);  // onto x + y = 864
    const Way hitPillar = {100 + toPillar * alongRoom.x, 430 + toPillar * alongRoom.y, 0};
    // From x 403.6 to the lower corner at x 480 is 76.4 in x, about 108 units along the face.
    const float downFace = (480 - hitPillar.x) / s;
    // Walk length until x has gone from 100 to the east wall at 960. Meanwhile y rises by 860 *
    // 0.2 = 172, so the wall is met at (960, 272), and 300 more units of sliding end at (960,
    // 572).
    const float toEast = 860 / steep.x;
    // Into the overpass's ground corner (100, 100), just east of it.
    const Vec2 toCorner = {40.0004f / std::hypot(40.0004f, 50.0f), 50 / std::hypot(40.0004f, 50.0f)};
    // The corner is about 64 units from (60, 50), so of a walk of 100 some 36 remain to be spent
    // beyond it.
    const float beyond = 100 - std::hypot(40.0f, 50.0f);
    struct TraceCase {
        const char* what;
        const char* fixture;
        Way start;
        Vec2 dir;
        float distance;
        u32 mode;
        std::vector<Way> want;
    };
    // Two results follow from the slopes. After the pillar's east corner (576, 480) the walk
    // leaves in its first direction and climbs 384 * 0.1 = 38.4 before the east wall, then slides
    // up into the corner at (960, 960), where both walls hold it with distance to spare. On the
    // bridge the slope 0.2 reaches the deck's upper edge y 560 at x 500; the slide then ends at
    // the portal x 760 after about 668 of 800 units, still on plane 1.
    const std::vector<TraceCase> cases = {
        {"straight only: stops on the pillar", "room", {100, 430, 0}, alongRoom, 1000, 1, {hitPillar}},
        {"slides down the pillar, turns its corner, stops on the way up", "room", {100, 430, 0},
         alongRoom, toPillar + downFace + 50, 0,
         {hitPillar, {480, 384, 0}, {480 + 50 * s, 384 + 50 * s, 0}}},
        {"leaves the pillar at its east corner, slides up the east wall into the corner", "room",
         {100, 430, 0}, alongRoom, 5000, 0,
         {hitPillar, {480, 384, 0}, {576, 480, 0}, {960, 480 + 384 * 0.1f, 0}, {960, 960, 0}}},
        {"up the east wall across trapezoids writes no crossing", "room", {100, 100, 0}, steep,
         toEast + 300, 0, {{960, 100 + toEast * steep.y, 0}, {960, 400 + toEast * steep.y, 0}}},
        {"a slide that would change plane ends there", "bridge", {100, 480, 0}, steep, 800, 0,
         {{200, 500, 1}, {500, 560, 1}, {760, 560, 1}}},
        {"length 0 writes the snapped start once", "room", {100, -20, 0}, {1, 0}, 0, 0, {{100, 0, 0}}},
        {"straight only: stopped in the corner on the ground", "overpass", {60, 50, 0}, toCorner, 100, 1,
         {{100, 100, 0}}},
        {"the corner again, left on plane 1: the later plane replaces the ground's", "overpass",
         {60, 50, 0}, toCorner, 100, 0,
         {{100, 100, 1}, {100 + beyond * toCorner.x, 100 + beyond * toCorner.y, 1}}},
    };
    for (const TraceCase& k : cases) {
        SCOPED_TRACE(k.what);
        auto c = ImportOk(k.fixture);
        ASSERT_NE(c, nullptr);
        AgentPos out[8];
        u32 count = 0xDEAD;
        PathTrace(c.get(), {k.start.x, k.start.y, k.start.plane, nullptr}, k.dir, k.distance, k.mode, 8,
                  &count, out);
        ASSERT_EQ(count, k.want.size());
        for (u32 i = 0; i < count; ++i) {
            EXPECT_NEAR(out[i].x, k.want[i].x, 0.05f) << i;
            EXPECT_NEAR(out[i].y, k.want[i].y, 0.05f) << i;
            EXPECT_EQ(out[i].plane, k.want[i].plane) << i;
            ASSERT_NE(out[i].node, nullptr);
            EXPECT_LT(PathTrapezoidDistSq(*out[i].node, out[i].x, out[i].y), 1.0f) << i;  // fast reciprocal
        }
    }
}

// Tests a point without using the code under test: it goes over the trapezoids of plane 0 and
// needs one that holds the point in its y range and between its two sides. It is meant for
// fixtures with a single plane, since other maps are not looked at.
bool Walkable(const PathContext* c, double x, double y, double eps = 0.01) {
    for (const PathTrapezoid& t : c->data->maps[0].trapezoids) {
        if (y < t.lowerY - eps || y > t.upperY + eps)
            continue;
        const double h = double(t.upperY) - t.lowerY;
        // Signed distance from the slanted line through (top, upperY) and (bottom, lowerY),
        // measured at right angles to it. With top 384 at y 480 and bottom 480 at y 384, the point
        // (432, 432) gives 48 * 96 - 48 * 96 = 0, so it lies on the line. Dividing by the line's
        // length keeps eps in map units whatever the slope.
        auto side = [&](double top, double bottom) {  // > 0: east of the side
            return ((x - top) * h + (y - t.upperY) * (bottom - top)) / std::hypot(bottom - top, h);
        };
        if (side(t.upperXLeft, t.lowerXLeft) >= -eps && side(t.upperXRight, t.lowerXRight) <= eps)
            return true;
    }
    return false;
}

// Random rooms of tools/path with its shortest path over the trapezoid
// graph (through window midpoints): the search reaches every goal the graph
// reaches, never leaves the walkable area, and is no longer than that path;
// a capacity of 2 keeps the first two way points.
TEST(PathFind, AgreesWithTheGraphOracleOnRandomRooms) {
    for (u32 room = 0; room < 4; ++room) {
        const std::string name = "random" + std::to_string(room);
        SCOPED_TRACE(name);
        auto c = ImportOk(name);
        ASSERT_NE(c, nullptr);
        std::ifstream in(pathtest::Dir() / (name + ".pairs"));
        float sx, sy, gx, gy, length;
        u32 pairs = 0, failures = 0, cut = 0;
        // After five failures the room is given up, so one fault does not flood the output with
        // the same message.
        while (in >> sx >> sy >> gx >> gy >> length && failures < 5) {
            ++pairs;
            SCOPED_TRACE(::testing::Message() << "(" << sx << ", " << sy << ") to (" << gx << ", "
                                              << gy << ")");
            const auto got = Find(c.get(), {sx, sy, 0, nullptr}, {gx, gy, 0}, 1e9f, 256);
            const bool reached = !got.empty() && got.back().x == gx && got.back().y == gy;
            // A negative length marks a goal that the graph cannot reach. The search may still
            // return way points then, but the last one must not be the goal.
            if (length < 0) {
                failures += reached;
                EXPECT_FALSE(reached);
                continue;
            }
            failures += !reached;
            ASSERT_TRUE(reached);
            float px = sx, py = sy, walked = 0;
            for (const AgentPos& p : got) {
                walked += std::hypot(p.x - px, p.y - py);
                // Each leg is sampled at 33 points including both ends, so a leg that cuts across
                // a wall between two valid way points is noticed as well.
                for (int i = 0; i <= 32; ++i) {
                    const float x = px + (p.x - px) * float(i) / 32, y = py + (p.y - py) * float(i) / 32;
                    if (!Walkable(c.get(), x, y)) {
                        ++failures;
                        ADD_FAILURE() << "off the walkable area at (" << x << ", " << y << ")";
                        break;
                    }
                }
                px = p.x;
                py = p.y;
            }
            // The slack covers rounding: a reference length of 1000 allows 1001.1.
            EXPECT_LE(walked, length * 1.001f + 0.1f);
            failures += walked > length * 1.001f + 0.1f;
            // A smaller capacity keeps the first way points.
            if (got.size() >= 3) {
                // Counts the paths long enough for the capacity check, so that the test fails if
                // no pair in a room ever exercised it.
                ++cut;
                const auto two = Find(c.get(), {sx, sy, 0, nullptr}, {gx, gy, 0}, 1e9f, 2);
                ASSERT_EQ(two.size(), 2u);
                for (u32 i = 0; i < 2; ++i)
                    EXPECT_TRUE(two[i].x == got[i].x && two[i].y == got[i].y) << i;
            }
        }
        // A pairs file that is missing or cut short would end the loop early without any failure,
        // and only this count would show it.
        EXPECT_EQ(pairs, 60u);
        EXPECT_GT(cut, 0u);
    }
}

}  // namespace

namespace {

// Walks from the random rooms' pairs towards the goal and across: both modes
// stay on the walkable area and within their distance, the full walk never
// gives up, begins where the straight one stops and never goes back against
// the direction.
TEST(PathWalk, StaysOnTheWalkableAreaOfRandomRooms) {
    for (u32 room = 0; room < 4; ++room) {
        const std::string name = "random" + std::to_string(room);
        SCOPED_TRACE(name);
        auto c = ImportOk(name);
        ASSERT_NE(c, nullptr);
        std::ifstream in(pathtest::Dir() / (name + ".pairs"));
        float sx, sy, gx, gy, length;
        u32 failures = 0;
        while (in >> sx >> sy >> gx >> gy >> length && failures < 5) {
            // The direction is divided by this distance, so pairs less than one unit apart are
            // skipped. The file's length value is read only to get to the next pair.
            const float d = std::hypot(gx - sx, gy - sy);
            if (d < 1)
                continue;
            // The second direction is the first turned a quarter to the left: towards a goal due
            // east it points north.
            for (const Vec2 dir : {Vec2{(gx - sx) / d, (gy - sy) / d}, Vec2{(sy - gy) / d, (gx - sx) / d}}) {
                SCOPED_TRACE(::testing::Message() << "from (" << sx << ", " << sy << ") along (" << dir.x
                                                  << ", " << dir.y << ")");
                AgentPos straight[64], full[64];
                u32 ns = 0, nf = 0;
                // Half as far again as the goal, which takes the walks past it and into more
                // walls.
                PathTrace(c.get(), {sx, sy, 0, nullptr}, dir, d * 1.5f, 1, 64, &ns, straight);
                PathTrace(c.get(), {sx, sy, 0, nullptr}, dir, d * 1.5f, 0, 64, &nf, full);
                ASSERT_EQ(ns, 1u);  // one plane: only the end
                // A count of 0 means that no point was written, so the walk must not go on to read
                // full[0].
                ASSERT_GT(nf, 0u) << "the full walk gave up";
                EXPECT_TRUE(full[0].x == straight[0].x && full[0].y == straight[0].y);
                float px = sx, py = sy, walked = 0;
                for (u32 k = 0; k < nf; ++k) {
                    const AgentPos& p = full[k];
                    const float step = std::hypot(p.x - px, p.y - py);
                    walked += step;
                    // The part of the step that goes in the walk's direction. Sliding at a right
                    // angle gives 0, and only a clearly negative value is going back. The
                    // allowance grows with the step: a step of 100 may lose 1.01.
                    const float along = (p.x - px) * dir.x + (p.y - py) * dir.y;
                    if (along < -0.01f * (1 + step)) {
                        ++failures;
                        ADD_FAILURE() << "back against the direction to " << k;
                    }
                    for (int i = 0; i <= 16; ++i) {
                        const float x = px + (p.x - px) * float(i) / 16, y = py + (p.y - py) * float(i) / 16;
                        // The tolerance is five times the default one used for the search's paths.
                        if (!Walkable(c.get(), x, y, 0.05)) {
                            ++failures;
                            ADD_FAILURE() << "off the walkable area at (" << x << ", " << y << ")";
                            break;
                        }
                    }
                    px = p.x;
                    py = p.y;
                }
                // Sliding spends the same distance as walking straight, so the sum of all steps
                // must stay within the length asked for, give or take rounding.
                EXPECT_LE(walked, d * 1.5f * 1.001f + 0.1f);
            }
        }
    }
}

}  // namespace
