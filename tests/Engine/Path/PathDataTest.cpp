/*
 * Checks how the bytes of a path component become a PathContext and which components are refused.
 * Tests on good fixtures go through ImportOk and then read the context's data directly, so they
 * pin down the layout: links held as pointers into the component's own arrays, numbering across
 * planes, and search arrays sized to the data. The progress and corruption tests call PathImport
 * themselves, because they pass their own MsProgress or expect null. The last test builds a
 * component with PathCreate instead and queries it while it has no planes at all.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Engine/Path/PathApi.h"
#include "Engine/Path/PathLocate.h"
#include "tests/Engine/Path/PathKit.h"

namespace {

using pathtest::ImportOk;

std::vector<u32> Ids(const TArray<PathQueryNode>& nodes) {
    std::vector<u32> out;
    for (const PathQueryNode& n : nodes)
        out.push_back(n.id);
    return out;
}

TEST(PathData, ImportsTheRoom) {
    auto c = ImportOk("room");
    ASSERT_NE(c, nullptr);
    const PathMapData* d = c->data;
    EXPECT_EQ(std::vector<u32>(d->guid, d->guid + 4), (std::vector<u32>{0x11, 0x22, 0x33, 0x44}));
    // The counts are asserted rather than expected, since the lines after them index into the
    // arrays and must not run when an array is short.
    ASSERT_EQ(d->maps.Count(), 1u);
    const PathMap& m = d->maps[0];
    EXPECT_EQ(m.propIndex, PATH_NO_PROP);
    EXPECT_EQ(m.ordinal, PATH_NO_PROP);
    EXPECT_EQ(m.seeds.Count(), 1u);
    EXPECT_EQ(d->seeds.Count(), 0u) << "only a created component keeps ground seeds";
    ASSERT_EQ(m.trapezoids.Count(), 6u);
    EXPECT_EQ(d->trapezoidCount, 6u);
    // The file's y-first order lands in the edges.
    const PathTrapezoid& low = m.trapezoids[0];
    EXPECT_EQ(low.upperXLeft, 0.0f);
    EXPECT_EQ(low.upperXRight, 960.0f);
    EXPECT_EQ(low.upperY, 384.0f);
    EXPECT_EQ(low.lowerY, 0.0f);
    const PathTrapezoid& left = m.trapezoids[1];
    EXPECT_EQ(left.upperXRight, 384.0f);
    EXPECT_EQ(left.lowerXRight, 480.0f);
    // Neighbours resolve; -1 reads as null.
    EXPECT_EQ(low.above[0], &m.trapezoids[1]);
    EXPECT_EQ(low.above[1], &m.trapezoids[2]);
    EXPECT_EQ(low.below[0], nullptr);
    EXPECT_EQ(low.below[1], nullptr);
    // Links must agree in both directions: trapezoid 1 is above trapezoid 0, so trapezoid 0 is
    // below trapezoid 1.
    EXPECT_EQ(left.below[0], &low);
    EXPECT_EQ(left.below[1], nullptr);
    EXPECT_EQ(low.leftPortal, PATH_NO_PORTAL);
    // The search state is sized to the data.
    EXPECT_EQ(c->planeFlags.Count(), 1u);
    // Records and marks need one slot per trapezoid, here six, while planeFlags has one per map.
    EXPECT_EQ(c->searchRecords.Count(), 6u);
    EXPECT_EQ(c->trapezoidMarks.Count(), 6u);
    // One tree in one cell.
    const PathObstacleGrid& g = d->obstacles;
    ASSERT_EQ(g.cells.Count(), 1u);
    EXPECT_EQ(g.cells[0].count, 1u);
    // A cell holds a pointer into the grid's own obstacle array plus a count, so the array must
    // stay where it is for as long as the cells are used.
    EXPECT_EQ(g.cells[0].first, &g.obstacles[0]);
    EXPECT_EQ(g.obstacles[0].radius, 20.0f);
    EXPECT_EQ(PathIsCurrent(c.get()), 1u);
}

TEST(PathData, TrapezoidIdsRunOnAcrossMapsWhileNodeIdsStartAtOne) {
    auto c = ImportOk("bridge");
    ASSERT_NE(c, nullptr);
    const PathMapData* d = c->data;
    ASSERT_EQ(d->maps.Count(), 2u);
    EXPECT_EQ(d->maps[0].trapezoids[2].id, 2u);
    // Map 0 holds ids 0 to 2, so map 1 begins at 3 and the total is 4. One array indexed by
    // trapezoid id can therefore cover all the planes.
    EXPECT_EQ(d->maps[1].trapezoids[0].id, 3u) << "the first map's count";
    EXPECT_EQ(d->trapezoidCount, 4u);
    std::set<u32> ids;
    u32 nodes = 0;
    for (const PathMap& m : d->maps) {
        // The three node kinds share one id sequence, so they are gathered into a single set over
        // both maps.
        for (const auto* kind : {&m.segmentNodes, &m.vertexNodes, &m.leaves}) {
            for (u32 id : Ids(*kind))
                ids.insert(id);
            nodes += kind->Count();
        }
    }
    // Equal sizes rule out duplicates. Together with a smallest id of 1 and a largest equal to the
    // node count, this proves that the ids fill 1 to the count without gaps.
    ASSERT_EQ(ids.size(), nodes) << "unique";
    EXPECT_EQ(*ids.begin(), 1u);
    EXPECT_EQ(*ids.rbegin(), nodes);
    EXPECT_EQ(d->maps[0].segmentNodes[0].id, 1u) << "segment nodes are read first";
}

TEST(PathData, PortalsPairWhicheverPlaneIsReadFirst) {
    for (const char* name : {"bridge", "bridge_swapped"}) {
        SCOPED_TRACE(name);
        auto c = ImportOk(name);
        ASSERT_NE(c, nullptr);
        // The swapped fixture stores the deck as plane 0 and the ground as plane 1, so one of the
        // two orders must resolve partners that are read later than the portal itself.
        const bool swapped = std::string(name) == "bridge_swapped";
        const PathMap& ground = c->data->maps[swapped ? 1 : 0];
        const PathMap& deck = c->data->maps[swapped ? 0 : 1];
        ASSERT_EQ(ground.portals.Count(), 2u);
        ASSERT_EQ(deck.portals.Count(), 2u);
        for (u32 i = 0; i < 2; ++i) {
            EXPECT_EQ(ground.portals[i].partner, &deck.portals[i]);
            EXPECT_EQ(deck.portals[i].partner, &ground.portals[i]);
            EXPECT_EQ(ground.portals[i].ownPlane, swapped ? 1u : 0u);
            EXPECT_EQ(ground.portals[i].otherPlane, swapped ? 0u : 1u);
            // The count is asserted before the portal's first trapezoid is read.
            ASSERT_EQ(deck.portals[i].trapezoidCount, 1u);
            EXPECT_EQ(deck.portals[i].trapezoids[0], &deck.trapezoids[0]);
        }
        EXPECT_EQ(ground.portals[0].trapezoids[0], &ground.trapezoids[0]);
        EXPECT_EQ(ground.portals[1].trapezoids[0], &ground.trapezoids[2]);
        EXPECT_EQ(deck.trapezoids[0].leftPortal, 0u);
        EXPECT_EQ(deck.trapezoids[0].rightPortal, 1u);
    }
}

TEST(PathData, PlanePropsCountRunsOfEqualEntries) {
    auto c = ImportOk("props");
    ASSERT_NE(c, nullptr);
    const PathMapData* d = c->data;
    ASSERT_EQ(d->maps.Count(), 5u);
    struct Want {
        u32 prop, ordinal;
    };
    // An ordinal counts repeats inside an unbroken run only. Planes 1 to 4 have props 5, 5, 7, 5,
    // which gives ordinals 0, 1, 0, 0: the 7 ends the first run, so the last 5 starts again at 0
    // and shares the key (5, 0) with plane 1.
    const Want want[] = {{PATH_NO_PROP, PATH_NO_PROP}, {5, 0}, {5, 1}, {7, 0}, {5, 0}};
    for (u32 i = 0; i < 5; ++i) {
        u32 prop = 0, ordinal = 0;
        PathGetProp(c.get(), i, &prop, &ordinal);
        EXPECT_EQ(prop, want[i].prop) << i;
        EXPECT_EQ(ordinal, want[i].ordinal) << i;
    }
    EXPECT_EQ(PathFindPropPlane(c.get(), 5, 0), 1u) << "the first of two equal keys";
    EXPECT_EQ(PathFindPropPlane(c.get(), 5, 1), 2u);
    EXPECT_EQ(PathFindPropPlane(c.get(), 7, 0), 3u);
    // A key that is not found gives 0, the same number as the ground plane, so a caller cannot
    // tell the two apart from the result alone.
    EXPECT_EQ(PathFindPropPlane(c.get(), 9, 0), 0u) << "entry 0 is the ground's";
    EXPECT_EQ(PathFindPropPlane(c.get(), 7, 1), 0u);

    auto none = ImportOk("no_props");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->data->maps[0].propIndex, PATH_NO_PROP);
    EXPECT_EQ(none->data->maps[0].ordinal, PATH_NO_PROP);
    EXPECT_EQ(none->data->planeKeys.Count(), 0u);
    EXPECT_EQ(PathFindPropPlane(none.get(), 0, 0), 0u);
}

TEST(PathData, ImportProgressReachesTheSharesOfTheSteps) {
    // The callback is a lambda without captures, which can still reach a static local. Being
    // static, the vector outlives one run of the test and has to be cleared first.
    static std::vector<float> seen;
    seen.clear();
    MsProgress progress;
    MsProgressInit(&progress, [](i32 code, void*, float value) {
        if (code == 0)
            seen.push_back(value);
    }, nullptr);
    const pathtest::Bytes b = pathtest::File("room.path");
    PathContext* c = PathImport(pathtest::kGuid, u32(b.size()), b.data(), &progress);
    ASSERT_NE(c, nullptr);
    PathDestroy(c);
    // Header, seeds, path maps (0.9), plane props (0.1), obstacles, checksum, end.
    ASSERT_EQ(seen.size(), 7u);
    // Only the path maps and plane props move the bar: it stands at 0 after the seeds, at 0.9
    // after the maps, and at 0.9 + 0.1 = 1 after the props. The later steps report 1 again.
    EXPECT_EQ(seen[1], 0.0f);
    EXPECT_FLOAT_EQ(seen[2], 0.9f);
    EXPECT_FLOAT_EQ(seen[3], 1.0f);
    EXPECT_FLOAT_EQ(seen[6], 1.0f);
    // One range is left after a successful import, so the ranges used for the single steps have
    // been taken off again.
    EXPECT_EQ(progress.ranges.Count(), 1u);
}

TEST(PathData, StaleChecksumMakesTheDataNotCurrent) {
    auto c = ImportOk("stale");
    ASSERT_NE(c, nullptr);
    // A stale checksum is not an import error: the context is complete, and only this query tells
    // the caller about it.
    EXPECT_EQ(PathIsCurrent(c.get()), 0u);
    const AgentPos pos = {100, 100, 0, nullptr};
    EXPECT_EQ(FindTrapezoid(c.get(), pos), &c->data->maps[0].trapezoids[0]) << "works as usual";
}

// Damaged components fail the import with a line in the log and leave the
// caller's progress as it was.
TEST(PathData, CorruptComponentsFailTheImport) {
    const char* names[] = {
        "bad_magic",        "bad_version",     "bad_stamp",          "cut_header",
        "cut_maps",         "no_end",          "wrong_tag",          "neighbour_range",
        "root_kind",        "leaf_range",      "child_range",        "vertex_range",
        "edges_inverted",   "trapezoid_portal", "portal_paired_twice", "portal_run",
        "portal_plane",     "counts_huge",     "plane_count_huge",   "plane_props_too_many",
        "obstacle_run",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        maptest::LogCapture log;
        const pathtest::Bytes b = pathtest::File(std::string(name) + ".path");
        // An empty fixture would also fail to import, so this keeps a missing file from passing as
        // a detected corruption.
        ASSERT_FALSE(b.empty());
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        EXPECT_EQ(PathImport(pathtest::kGuid, u32(b.size()), b.data(), &progress), nullptr);
        ASSERT_EQ(log.lines().size(), 1u);
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // the prefix and leaves the detail after the bracket open.
        EXPECT_EQ(log.lines()[0].rfind(u"Path: corrupt path data (", 0), 0u);
        EXPECT_EQ(progress.ranges.Count(), 1u);
    }
}

TEST(PathData, ACreatedComponentAnswersEveryQuerySoftly) {
    const MapPathEntry seed = {0, 0};
    pathtest::Context c(PathCreate(pathtest::kGuid, &seed, 1));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->data->maps.Count(), 0u);
    ASSERT_EQ(c->data->seeds.Count(), 1u);
    EXPECT_EQ(c->data->seeds[0].x, 0.0f);
    const AgentPos pos = {1, 2, 0, nullptr};
    AgentPos out = {};
    EXPECT_EQ(FindTrapezoid(c.get(), pos), nullptr);
    EXPECT_EQ(FindBufferTrapezoid(c.get(), pos), nullptr);
    EXPECT_EQ(PathLocateSnap(c.get(), pos, &out), nullptr);
    // The output began zeroed, so x = 1 shows that a failed snap still hands back the position it
    // was given, with a null node.
    EXPECT_EQ(out.x, 1.0f);
    EXPECT_EQ(out.node, nullptr);
    EXPECT_EQ(PathIsPathable(c.get(), {0, 0, 960, 960}, 1, 2, 0), 0u);
    EXPECT_EQ(PathFindPropPlane(c.get(), 0, 0), 0u);
    EXPECT_EQ(PathIsCurrent(c.get()), 1u);
    // Capturing begins only here, so the single line counted below belongs to the grid call.
    maptest::LogCapture log;
    // The 7s are markers: a refused grid must leave the caller's width as it was.
    u32 w = 7, h = 7;
    TArray<u8> grid;
    EXPECT_FALSE(PathBuildWalkGrid(c.get(), {0, 0, 960, 960}, &w, &h, &grid));
    EXPECT_EQ(w, 7u);
    EXPECT_EQ(log.lines().size(), 1u);
}

}  // namespace
