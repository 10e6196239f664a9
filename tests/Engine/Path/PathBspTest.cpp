#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Path/PathBsp.h"

namespace PathBspTest {

PathBuildSegment Seg(double x0, double y0, double x1, double y1) {
    return {x0, y0, x1, y1, x1 - x0, y1 - y0, 0, -1};
}

struct Cut {
    double t;
    u32 vertex;
    u32 covered;
    bool operator==(const Cut& o) const {
        return std::abs(t - o.t) < 1e-9 && vertex == o.vertex && covered == o.covered;
    }
};
std::ostream& operator<<(std::ostream& os, const Cut& c) {
    return os << "{" << c.t << ", v" << c.vertex << ", c" << c.covered << "}";
}

struct Case {
    const char* name;
    std::vector<PathBuildSegment> earlier;
    PathBuildSegment added;
    std::vector<Cut> cuts;
};

TEST(PathBsp, CutsEachSegmentAtCrossingsTouchingEndsAndOverlaps) {
    const std::vector<Case> cases = {
        {"first segment", {}, Seg(0, 10, 5, 0), {{0, 1, 0}, {1, 1, 0}}},
        {"X: the crossing is a new vertex",
         {Seg(0, 10, 10, 0)},
         Seg(10, 10, 0, 0),
         {{0, 1, 0}, {0.5, 1, 0}, {1, 1, 0}}},
        {"start on an earlier end", {Seg(0, 10, 5, 5)}, Seg(5, 5, 0, 0), {{0, 0, 0}, {1, 1, 0}}},
        {"end on an earlier end", {Seg(5, 5, 0, 0)}, Seg(0, 10, 5, 5), {{0, 1, 0}, {1, 0, 0}}},
        {"end touching a middle: no interior cut", {Seg(10, 0, 0, 0)}, Seg(5, 10, 5, 0), {{0, 1, 0}, {1, 1, 0}}},
        {"an earlier end on the middle: cut, no new vertex",
         {Seg(5, 10, 5, 5)},
         Seg(10, 5, 0, 5),
         {{0, 1, 0}, {0.5, 0, 0}, {1, 1, 0}}},
        {"equal collinear: nothing", {Seg(0, 10, 0, 0)}, Seg(0, 10, 0, 0), {}},
        {"inside a longer one: nothing", {Seg(0, 20, 0, -5)}, Seg(0, 10, 0, 0), {}},
        {"lower half covered", {Seg(0, 5, 0, 0)}, Seg(0, 10, 0, 0), {{0, 1, 0}, {0.5, 0, 0}}},
        {"upper half covered", {Seg(0, 10, 0, 5)}, Seg(0, 10, 0, 0), {{0.5, 0, 0}, {1, 1, 0}}},
        {"middle covered", {Seg(0, 7, 0, 3)}, Seg(0, 10, 0, 0), {{0, 1, 0}, {0.3, 0, 1}, {0.7, 0, 0}, {1, 1, 0}}},
        {"covered by two pieces", {Seg(0, 10, 0, 4), Seg(0, 6, 0, 0)}, Seg(0, 10, 0, 0), {}},
        {"parallel apart: nothing", {Seg(1, 10, 1, 0)}, Seg(0, 10, 0, 0), {{0, 1, 0}, {1, 1, 0}}},
        {"crossing beyond the end: nothing", {Seg(20, 10, 30, 0)}, Seg(0, 10, 10, 0), {{0, 1, 0}, {1, 1, 0}}},
        {"two crossings sorted",
         {Seg(0, 8, 10, 8), Seg(0, 2, 10, 2)},
         Seg(5, 10, 5, 0),
         {{0, 1, 0}, {0.2, 1, 0}, {0.8, 1, 0}, {1, 1, 0}}},
        {"through a crossing of two earlier walls: one cut",
         {Seg(0, 10, 10, 0), Seg(10, 10, 0, 0)},
         Seg(5, 10, 5, 0),
         {{0, 1, 0}, {0.5, 1, 0}, {1, 1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathBsp* tree = PathBspCreate(2);
        TArray<PathBspSplitEntry> splits;
        for (const PathBuildSegment& s : c.earlier)
            PathBspSplit(tree, s, nullptr, &splits);
        PathBuildSegment trimmed;
        PathBspSplit(tree, c.added, &trimmed, &splits);
        std::vector<Cut> got;
        for (const PathBspSplitEntry& s : splits) {
            got.push_back({s.t, s.vertex, s.covered});
            // The point is the segment's point at t.
            EXPECT_NEAR(s.x, c.added.x0 + s.t * c.added.dx, 1e-9);
            EXPECT_NEAR(s.y, c.added.y0 + s.t * c.added.dy, 1e-9);
        }
        EXPECT_EQ(got, c.cuts);
        if (!got.empty()) {
            EXPECT_EQ(trimmed.x0, splits[0].x);
            EXPECT_EQ(trimmed.y1, splits.Last().y);
        }
        PathBspDestroy(tree);
    }
}

// Later segments meet the trimmed part only: after a half overlap the
// covered half is not in the tree twice, and a segment crossing only the
// covered half meets the earlier wall, once.
TEST(PathBsp, TrimmedSegmentsAreWhatLaterSegmentsMeet) {
    PathBsp* tree = PathBspCreate(2);
    TArray<PathBspSplitEntry> splits;
    PathBspSplit(tree, Seg(0, 5, 0, 0), nullptr, &splits);
    PathBspSplit(tree, Seg(0, 10, 0, 0), nullptr, &splits);
    PathBspSplit(tree, Seg(-5, 2, 5, 1), nullptr, &splits);
    ASSERT_EQ(splits.Count(), 3u);
    EXPECT_EQ(splits[1].vertex, 1u);
    EXPECT_NEAR(splits[1].x, 0, 1e-12);
    // Crossing the uncovered half: one crossing.
    PathBspSplit(tree, Seg(-5, 8, 5, 7), nullptr, &splits);
    ASSERT_EQ(splits.Count(), 3u);
    EXPECT_NEAR(splits[1].y, 7.5, 1e-12);
    PathBspDestroy(tree);
}

}  // namespace PathBspTest
