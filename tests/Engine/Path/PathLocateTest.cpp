#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "Engine/Path/PathLocate.h"
#include "tests/Engine/Path/PathKit.h"

namespace {

using pathtest::ImportOk;

const PathTrapezoid* Trap(const PathContext* c, u32 plane, u32 i) {
    return &c->data->maps[plane].trapezoids[i];
}

// On random points over each fixture and a margin around it, the descent
// finds the trapezoid the brute-force locator of tools/path finds.
TEST(PathLocate, FindTrapezoidAgreesWithTheBruteForceLocator) {
    for (const char* name : {"room", "corridor", "bridge"}) {
        SCOPED_TRACE(name);
        auto c = ImportOk(name);
        ASSERT_NE(c, nullptr);
        std::ifstream in(pathtest::Dir() / (std::string(name) + ".points"));
        u32 plane;
        float x, y;
        i32 want;
        u32 points = 0, inside = 0, wrong = 0;
        while (in >> plane >> x >> y >> want) {
            ++points;
            const AgentPos pos = {x, y, plane, nullptr};
            const PathTrapezoid* expected = want < 0 ? nullptr : Trap(c.get(), plane, u32(want));
            inside += want >= 0;
            if (FindTrapezoid(c.get(), pos) != expected && ++wrong <= 5)
                ADD_FAILURE() << "plane " << plane << " (" << x << ", " << y << ") want " << want;
            // Inside, the buffered search ends on the same trapezoid.
            if (expected && FindBufferTrapezoid(c.get(), pos) != expected && ++wrong <= 5)
                ADD_FAILURE() << "buffered: plane " << plane << " (" << x << ", " << y << ")";
        }
        EXPECT_GE(points, 10000u);
        EXPECT_GT(inside, points / 4);
        EXPECT_LT(inside, points);
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(PathLocate, Cases) {
    auto room = ImportOk("room");
    auto hand = ImportOk("hand");
    ASSERT_TRUE(room && hand);
    // On a shared edge the buffered search's distance (by the fast
    // reciprocal) is about 0 for both trapezoids: either may come out.
    const PathTrapezoid* kTouching = reinterpret_cast<const PathTrapezoid*>(&hand);
    struct Case {
        const char* what;
        PathContext* c;
        AgentPos pos;
        const PathTrapezoid* exact;     // FindTrapezoid
        const PathTrapezoid* buffered;  // FindBufferTrapezoid
        float snapX, snapY;             // PathLocateSnap's position
    };
    PathContext* r = room.get();
    PathContext* h = hand.get();
    const Case cases[] = {
        // Hand graphs: a vertex node at (5, 10), a segment from (5, 10) to (5, 0).
        {"level with the vertex, east: above", h, {6, 10, 0, nullptr}, Trap(h, 0, 1), kTouching, 6, 10},
        {"level with the vertex, west: below", h, {4, 10, 0, nullptr}, Trap(h, 0, 0), kTouching, 4, 10},
        {"on the vertex: above first", h, {5, 10, 0, nullptr}, Trap(h, 0, 1), Trap(h, 0, 1), 5, 10},
        {"on the segment's line: positive first", h, {5, 7, 1, nullptr}, Trap(h, 1, 1), Trap(h, 1, 1), 5, 7},
        {"east of the segment", h, {5.5f, 7, 1, nullptr}, Trap(h, 1, 1), Trap(h, 1, 1), 5.5f, 7},
        {"west of the segment", h, {4.5f, 7, 1, nullptr}, Trap(h, 1, 0), Trap(h, 1, 0), 4.5f, 7},
        // The room: walls at x = 0 and 960, y = 0 and 960.
        {"inside", r, {100, 100, 0, nullptr}, Trap(r, 0, 0), Trap(r, 0, 0), 100, 100},
        {"inside, 0.01 from a neighbour", r, {100, 383.99f, 0, nullptr}, Trap(r, 0, 0), Trap(r, 0, 0), 100, 383.99f},
        {"30 west of the wall: snapped 0.01 inside", r, {-30, 200, 0, nullptr}, nullptr, Trap(r, 0, 0), 0.01f, 200},
        {"30 north of the wall: onto the edge", r, {500, 990, 0, nullptr}, nullptr, Trap(r, 0, 5), 500, 960},
        {"60 from everything", r, {-60, 200, 0, nullptr}, nullptr, nullptr, -60, 200},
        {"inside the pillar, 25.5 from two sides", r, {480, 420, 0, nullptr}, nullptr, nullptr, 0, 0},
        {"plane = count", r, {100, 100, 1, nullptr}, nullptr, nullptr, 100, 100},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        k.c->stack.SetCount(0);
        k.c->stack.Push(nullptr);
        EXPECT_EQ(FindTrapezoid(k.c, k.pos), k.exact);
        if (k.pos.plane >= k.c->data->maps.Count()) {
            EXPECT_EQ(k.c->stack.Count(), 1u) << "the stack is not touched";
        }
        const PathTrapezoid* b = FindBufferTrapezoid(k.c, k.pos);
        EXPECT_EQ(k.c->visited.count, 0u) << "the visited set is cleared";
        u32 buffered = 9;
        const PathTrapezoid* found = PathLocate(k.c, k.pos, &buffered);
        EXPECT_EQ(buffered, k.exact ? 0u : 1u);
        AgentPos out = {};
        EXPECT_EQ(PathLocateSnap(k.c, k.pos, &out), found);
        EXPECT_EQ(out.node, found);
        EXPECT_EQ(out.plane, k.pos.plane);
        if (std::string(k.what).find("pillar") != std::string::npos) {
            // Two sides are equally near: the buffered search keeps the first it meets.
            ASSERT_TRUE(b == Trap(r, 0, 1) || b == Trap(r, 0, 2));
            EXPECT_NEAR(std::sqrt(PathTrapezoidDistSq(*b, 480, 420)), 36 / std::sqrt(2.0f), 0.01f);
            continue;
        }
        if (k.buffered == kTouching) {
            ASSERT_NE(b, nullptr);
            EXPECT_LT(PathTrapezoidDistSq(*b, k.pos.x, k.pos.y), 1e-3f);
        } else {
            EXPECT_EQ(b, k.buffered);
        }
        EXPECT_FLOAT_EQ(out.x, k.snapX);
        EXPECT_FLOAT_EQ(out.y, k.snapY);
    }
}

TEST(PathLocate, PathIsPathableOnlyWherePointLocationDoesNotMoveThePoint) {
    auto c = ImportOk("room");
    ASSERT_NE(c, nullptr);
    const MapRect bounds = {0, 0, 960, 960};
    EXPECT_EQ(PathIsPathable(c.get(), bounds, 100, 100, 0), 1u);
    EXPECT_EQ(PathIsPathable(c.get(), bounds, -30, 200, 0), 0u) << "snapped";
    EXPECT_EQ(PathIsPathable(c.get(), bounds, -60, 200, 0), 0u);
    EXPECT_EQ(PathIsPathable(c.get(), bounds, 100, 100, 1), 0u);
    // The obstacle test is the obstacle code's.
    static float s_x, s_y;
    static const PathObstacleGrid* s_grid;
    PathBuildHooks hooks = {nullptr, nullptr, [](const PathObstacleGrid* g, const MapRect&, float x, float y) {
                                s_grid = g;
                                s_x = x;
                                s_y = y;
                                return true;
                            }};
    PathSetBuildHooks(&hooks);
    EXPECT_EQ(PathIsPathable(c.get(), bounds, 100, 100, 0), 0u);
    PathSetBuildHooks(nullptr);
    EXPECT_EQ(s_grid, &c->data->obstacles);
    EXPECT_EQ(s_x, 100.0f);
    EXPECT_EQ(s_y, 100.0f);
}

TEST(PathLocate, AGraphWithACycleEndsAtTheStepLimit) {
    auto c = ImportOk("cycle");
    ASSERT_NE(c, nullptr);
    maptest::LogCapture log;
    const AgentPos pos = {7, 5, 0, nullptr};
    EXPECT_EQ(FindTrapezoid(c.get(), pos), nullptr);
    EXPECT_EQ(log.lines(), std::vector<std::u16string>{u"Path: FindTrapezoid loop count exceeded"});
    log.Clear();
    EXPECT_EQ(FindBufferTrapezoid(c.get(), pos), nullptr) << "visited nodes are not taken again";
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
