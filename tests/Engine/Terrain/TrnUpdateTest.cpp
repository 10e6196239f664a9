/*
 * Tests how moving the viewer over a chunked terrain loads and unloads chunks and queues the
 * build, predecimation, decimation, light and texture tasks that follow. A test makes a blank
 * terrain, places the viewer, which updates the window and the queue, and then runs the queue with
 * a small or a very large budget. Fake chunk operations log each step, so the checks compare call
 * counts and order along with the terrain's own flags, task lists and records. The last tests go
 * without the fakes: one uses the default operations, and two check the roughness analysis, partly
 * against a Python reference.
 */
#include "Engine/Terrain/TrnUpdate.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Base/rtl/RtlMath.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Terrain/TrnPrefs.h"
#include "Engine/Terrain/TrnTable.h"
#include "Engine/Terrain/TrnTexIntensity.h"
#include "tests/Engine/Terrain/TrnComponentKit.h"
#include "tests/Engine/Terrain/TrnUpdateKit.h"

namespace {

using Log = std::vector<std::string>;

// A blank terrain of cx x cy chunks with the top-left corner (x0, y1) and
// the fake chunk operations; the viewer is placed by chunk.
struct TrnUpdateTest : ::testing::Test {
    // Lives as long as the fixture, so the fakes are still installed when TearDown destroys the
    // terrain. That matters because destroying a terrain that is not paused first runs its queued
    // work through these operations.
    TrnFakeOpsScope scope;
    TrnFakeOps& fake = scope.ops;
    // Owned by the fixture and null when there is no terrain. Drop resets it, so a test may drop
    // the terrain itself and TearDown will not destroy it twice.
    TrnTerrain* t = nullptr;
    float x0 = 0, y1 = 0;

    // A terrain already made goes first.
    TrnTerrain* Make(u32 cx, u32 cy, float left = 0, float top = 0) {
        Drop();
        x0 = left;
        y1 = top;
        // The order is left, bottom, right, top. Rows count downwards from the top, so more rows
        // lower the second value: Make(6, 4) gives {0, -12288, 18432, 0}.
        const float b[4] = {left, top - 3072.0f * float(cy), left + 3072.0f * float(cx), top};
        t = TrnCreate(b, 0);
        return t;
    }
    void Drop() {
        if (t)
            TrnDestroy(t);
        t = nullptr;
    }
    void TearDown() override { Drop(); }
    void At(float x, float y, u32 runNow = 0) {
        // The same point serves as both position arguments, and the height stays 0. Without runNow
        // the move only queues work and runs none of it.
        const float p[3] = {x, y, 0};
        TrnUpdateSetViewer(t, p, p, runNow);
    }
    // The viewer at (the centre of) chunk (cx, cy).
    void View(float cx, float cy, u32 runNow = 0) {
        // The added 0.5 makes whole numbers mean chunk centres, and fractions shift within or
        // across chunks: 10.8 lies at 11.3 chunk widths, so it is still chunk 11 but in its other
        // half. y falls as cy grows.
        At(x0 + 3072.0f * (cx + 0.5f), y1 - 3072.0f * (cy + 0.5f), runNow);
    }
    // Runs until the queue is empty (once at least: an empty queue
    // re-evaluates the chunks after the viewer moved).
    void RunAll() {
        do
            TrnUpdateRun(t, 5000000);
        while (t->tasks.total);
    }
    // Chunks now loaded; empty slots of the table are null and must be skipped.
    u32 Records() const {
        u32 n = 0;
        for (const TrnChunk* c : t->chunks.slots)
            n += c != nullptr;
        return n;
    }
    // Records of unloaded chunks that are kept for reuse.
    u32 Free() const {
        u32 n = 0;
        for (const TrnChunk* c : t->chunks.freeList)
            n += c != nullptr;
        return n;
    }
    TrnChunk* Chunk(u32 x, u32 y) const { return TrnChunkTableGet(&t->chunks, x, y); }
    u32 Tasks(u32 kind) const { return t->tasks.lists[kind].count; }
    static bool SameArea(const TrnArea& a, const TrnArea& b) {
        return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
    }
};

// Both a small and a large first move must load a full window, because a new terrain has no chunks
// however near the stored viewer is. The distance decides only the boost: 3 within 1536 units,
// 5000 beyond.
TEST_F(TrnUpdateTest, TheFirstViewerAlwaysMovesTheWindow) {
    // The stored viewer starts at (-50000, 50000); the grid's corner lies
    // four chunks up and left of it.
    const float left = -50000.0f - 4 * 3072.0f, top = 50000.0f + 4 * 3072.0f;
    struct Case {
        float x, y;
        u32 boost;
        // Half-open: x1 and y1 are the first column and row outside. The viewer in chunk 4 with a
        // radius of 8 spans -4 to 13, cut at the grid to 0 to 13, which makes 13 x 13 = 169
        // chunks.
        TrnArea window;
    } cases[] = {
        {-50000.0f + 1000, 50000.0f - 1000, 3, {0, 0, 13, 13}},      // within 1536 units
        {-50000.0f + 2000, 50000.0f, 5000, {0, 0, 13, 13}},          // further
        {left + 10 * 3072.0f + 5, top - 9 * 3072.0f - 5, 5000, {2, 1, 16, 16}},
    };
    for (const Case& c : cases) {
        // A fresh terrain for each case, since it is the first move of a viewer that is tested.
        Make(16, 16, left, top);
        At(c.x, c.y);
        const TrnUpdate& u = t->update;
        EXPECT_EQ(u.boost, c.boost) << c.x;
        EXPECT_TRUE(SameArea(TrnUpdateWindow(t), c.window)) << c.x;
        EXPECT_EQ(u.generation, 1u);
        // runNow was 0, so the move is noted and the tasks are left waiting, which SKIPPED
        // records.
        EXPECT_EQ(u.flags, u32(TRN_UPDATE_MOVED | TRN_UPDATE_SKIPPED));
        const u32 area = (c.window.x1 - c.window.x0) * (c.window.y1 - c.window.y0);
        EXPECT_EQ(Records(), area);
        EXPECT_EQ(Tasks(TRN_TASK_BUILD), area);
        EXPECT_EQ(Tasks(TRN_TASK_PREDECIMATE), area);
        EXPECT_EQ(Tasks(TRN_TASK_TEXTURE), area);
        EXPECT_EQ(Tasks(TRN_TASK_LIGHT), 0u);
        // The three kinds above are queued per chunk, while one decimation task serves the whole
        // window.
        EXPECT_EQ(Tasks(TRN_TASK_DECIMATE), 1u);
        EXPECT_EQ(TrnTaskPeekKey(&t->tasks), 1u);
        EXPECT_EQ(Chunk(c.window.x0, c.window.y0)->flags, 0x1A0A00u);
        TrnExpectConsistent(t);
        Drop();
    }
}

TEST_F(TrnUpdateTest, OneChunkColumnUnloadsAColumnAndQueuesAColumn) {
    Make(20, 20);
    View(10, 10);
    RunAll();
    // 10 - 8 = 2 and 10 + 8 + 1 = 19, so the window is 17 chunks wide and clear of the grid's
    // edges. One step east can then swap exactly one column for another.
    EXPECT_TRUE(SameArea(TrnUpdateWindow(t), {2, 2, 19, 19}));
    EXPECT_NE(Chunk(3, 5)->neighbours[TRN_WEST], nullptr);
    // Taken after the queue is empty, so the checks below count the moves from here.
    const u32 generation = t->update.generation;

    View(11, 10);
    EXPECT_TRUE(SameArea(TrnUpdateWindow(t), {3, 2, 20, 19}));
    for (u32 y = 2; y < 19; ++y) {
        EXPECT_EQ(Chunk(2, y), nullptr);
        ASSERT_NE(Chunk(19, y), nullptr);
        EXPECT_TRUE(TrnHasTask(t, TRN_TASK_BUILD, 19, y, 0));
        // A chunk that stays must lose its link to the unloaded neighbour, or the link would point
        // at a record now used by another chunk. Its links to loaded chunks stay.
        EXPECT_EQ(Chunk(3, y)->neighbours[TRN_WEST], nullptr);
        EXPECT_EQ(Chunk(3, y)->neighbours[TRN_EAST], Chunk(4, y));
    }
    EXPECT_EQ(Free(), 0u);  // the new column took the old one's records
    EXPECT_EQ(Records(), 17u * 17u);
    EXPECT_EQ(Tasks(TRN_TASK_BUILD), 17u);
    EXPECT_EQ(Tasks(TRN_TASK_PREDECIMATE), 17u);
    EXPECT_EQ(Tasks(TRN_TASK_TEXTURE), 17u);
    EXPECT_EQ(Tasks(TRN_TASK_DECIMATE), 1u);
    // The tasks carry the generation of the move that queued them, which orders older work before
    // newer.
    EXPECT_EQ(t->tasks.lists[TRN_TASK_BUILD].firstKey, generation + 1);
    TrnExpectConsistent(t);

    // Another half of the same chunk: a new generation, no loading.
    View(10.8f, 10);
    EXPECT_TRUE(SameArea(TrnUpdateWindow(t), {3, 2, 20, 19}));
    EXPECT_EQ(Tasks(TRN_TASK_BUILD), 17u);
    // Two moves since the value was taken, one per View.
    EXPECT_EQ(t->update.generation, generation + 2);
}

TEST_F(TrnUpdateTest, AViewerFarOutsideEmptiesTheWindow) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Values too large for an integer chunk index, no number at all, infinity, and a point just
    // far enough out: -30000 / 3072 lies in chunk -10, whose window ends at -1, before column 0.
    const float far[][2] = {{1e7f, -1e7f}, {-1e12f, 1e12f}, {nan, 0}, {0, inf}, {-30000, 30000}};
    for (const auto& p : far) {
        Make(6, 4);
        View(2, 2);
        RunAll();
        EXPECT_EQ(Records(), 24u);
        fake.changeEvery = 1;
        View(3, 2);  // predecimations to come
        At(p[0], p[1]);
        EXPECT_TRUE(SameArea(TrnUpdateWindow(t), {0, 0, 0, 0})) << p[0] << "," << p[1];
        EXPECT_EQ(Records(), 0u);
        // All 6 x 4 records go to the free list rather than being lost.
        EXPECT_EQ(Free(), 24u);
        // These kinds belong to a chunk and must go with it. Decimation tasks are left out of the
        // check because they may stay queued.
        for (u32 k : {TRN_TASK_BUILD, TRN_TASK_PREDECIMATE, TRN_TASK_LIGHT, TRN_TASK_TEXTURE})
            EXPECT_EQ(Tasks(k), 0u);
        TrnExpectConsistent(t);
        RunAll();  // the decimation tasks left find no chunk
        Drop();
        fake.changeEvery = 0;
    }
}

TEST_F(TrnUpdateTest, AnEmptyQueueRunsNothingWhileTheBoostDecays) {
    Make(2, 2);
    // Each pair is the boost before and after one run. A large boost drops to 3 at once, a small
    // one loses 1 per run, and 3 is the floor.
    const u32 boosts[][2] = {{5000, 3}, {10, 9}, {4, 3}, {3, 3}};
    for (const auto& b : boosts) {
        t->update.boost = b[0];
        EXPECT_FALSE(TrnUpdateRun(t, 0));
        EXPECT_EQ(t->update.boost, b[1]) << b[0];
    }
    EXPECT_TRUE(fake.log.empty());
    // Paused, nothing decays.
    t->update.boost = 10;
    // The argument 0 switches the pause on here; a run then returns false and leaves the boost as
    // it was.
    TrnSetPaused(t, 0);
    EXPECT_FALSE(TrnUpdateRun(t, 0));
    EXPECT_EQ(t->update.boost, 10u);
}

TEST_F(TrnUpdateTest, TexturePreferenceApplied) {
    // Preferences are set without naming a terrain, so they outlast this one. The old value is put
    // back at the end to keep it from reaching other tests.
    const u32 saved = TrnPrefsGet(2);
    Make(3, 3);
    View(1, 1);
    RunAll();
    const u32 generation = t->update.generation, flags = t->update.flags;
    const size_t logged = fake.log.size();
    TrnPrefsApply(t);  // unchanged detail: nothing
    EXPECT_EQ(t->update.generation, generation);
    EXPECT_EQ(t->update.flags, flags);
    EXPECT_EQ(t->tasks.total, 0u);
    EXPECT_EQ(fake.log.size(), logged);

    TrnPrefsSet(2, 4);
    TrnPrefsApply(t);
    EXPECT_EQ(t->texture.detail, 4);
    EXPECT_EQ(t->texture.textureFlags, 0x2180u);
    EXPECT_EQ(t->tasks.total, 0u);  // flushed with 5000
    // Nine chunks from the first load and nine from the changed detail. Low and high geometry are
    // added up because the distance to the viewer decides which of the two a chunk gets.
    EXPECT_EQ(fake.Count("geoLow") + fake.Count("geoHigh"), 18u);  // every chunk built twice
    TrnPrefsSet(2, 1);
    TrnPrefsApply(t);
    EXPECT_EQ(t->texture.textureFlags, 0x180u);
    TrnPrefsSet(2, saved);
    TrnPrefsApply(t);
}

// Follows one chunk from classification to commit, once near and once far. The exact log pins the
// order of the steps: geometry first, then decimation and indices, then the texture stages, and
// the commit last.
TEST_F(TrnUpdateTest, TheRoadOfOneChunk) {
    // Near: the viewer inside the only chunk.
    Make(1, 1);
    fake.changeEvery = 1;
    View(0, 0, 1);
    EXPECT_EQ(fake.log, (Log{"class 0,0", "geoHigh 0,0", "update 0,0", "decimate 0,0", "edges 0,0",
                             "indices 0,0", "order 0,0", "shadow 0,0", "light 0,0", "finishHigh 0,0",
                             "commit 0,0"}));
    TrnChunk* c = Chunk(0, 0);
    // TRN_CHUNK_FULL is masked out and so not checked. The two flags removed from the expected
    // value are those that the finished decimation and analysis have cleared.
    EXPECT_EQ(c->flags & ~u32(TRN_CHUNK_FULL), u32(TRN_CHUNK_BUILT | TRN_CHUNK_FORCE_LOD | TRN_CHUNK_NEAR |
                                                   TRN_CHUNK_NEAR_GEOMETRY | TRN_CHUNK_RESET_FLAGS) &
                                                   ~u32(TRN_CHUNK_NOT_DECIMATED | TRN_CHUNK_NEEDS_ANALYSIS));
    EXPECT_EQ(c->originX, 0.0f);
    EXPECT_EQ(c->cornerAltitude[3], TRN_BLANK_HEIGHT);
    EXPECT_EQ(c->maxAltitude, TRN_BLANK_HEIGHT);
    const GrGeoset* g = GrGeosetFromHandle(c->graphics[TRN_GFX_GEOMETRY_NEW]);
    // Near geometry shares no vertices between cells: 32 x 32 cells with four vertices each make
    // 4096, and six indices each make 6144.
    EXPECT_EQ(GrGeosetGetVertexCount(g), 4096u);
    EXPECT_EQ(GrGeosetGetIndexCount(g), 6144u);
    EXPECT_EQ(g->indices[6143], 4095);
    EXPECT_EQ(t->update.nearVertices, nullptr);
    EXPECT_EQ(t->update.generation, 0u);
    EXPECT_EQ(t->update.lastKey, 0xFFFFFFFFu);

    // Far: the viewer beyond the window's edge, three chunks away.
    fake.log.clear();
    // Make destroys the first terrain, so c and g from above must not be read any more; g is
    // fetched again below.
    Make(1, 1);
    View(3, 0, 1);
    EXPECT_EQ(fake.log, (Log{"class 0,0", "geoLow 0,0", "update 0,0", "decimate 0,0", "edges 0,0", "indices 0,0",
                             "order 0,0", "shadow 0,0", "light 0,0", "blend 0,0", "mips 0,0", "finishLow 0,0",
                             "commit 0,0"}));
    g = GrGeosetFromHandle(Chunk(0, 0)->graphics[TRN_GFX_GEOMETRY_NEW]);
    // Far geometry shares its vertices: 33 x 33 lattice points make 1089. It holds no indices of
    // its own here.
    EXPECT_EQ(GrGeosetGetVertexCount(g), 1089u);
    EXPECT_EQ(GrGeosetGetIndexCount(g), 0u);
    EXPECT_FALSE(Chunk(0, 0)->flags & TRN_CHUNK_NEAR_GEOMETRY);
    EXPECT_EQ(Chunk(0, 0)->textureClass, 3);
}

// Checks that a run stops before a step it cannot afford. The costs fit a budget of 1000 per unit
// passed to TrnUpdateRun: 120 + 970 = 1090 is too much for one run, and so is 970 + 45 = 1015.
TEST_F(TrnUpdateTest, AStepThatCannotPayEndsTheFrame) {
    Make(1, 1);
    // 5 x 791 + 45 = 4000, exactly what the last run below is given. A higher stage cost would
    // leave a task over and the commit would not come.
    fake.stageCost = 791;  // five texture stages after the predecimation (45): 4000
    View(3, 0);
    TrnChunk* c = Chunk(0, 0);
    // Points at the queued task itself, so it is read only while that task still waits; the second
    // run finishes it.
    const TrnTaskChunk* build = TrnTaskAsChunk(TrnTaskFirst(&t->tasks, TRN_TASK_BUILD));
    EXPECT_TRUE(TrnUpdateRun(t, 1));  // build phase 0 (120); phase 1 with the analysis costs 970
    EXPECT_EQ(build->phase, 1u);
    EXPECT_TRUE(c->flags & TRN_CHUNK_BUILD_PHASE1);
    EXPECT_TRUE(c->flags & TRN_CHUNK_NEEDS_ANALYSIS);
    EXPECT_TRUE(TrnUpdateRun(t, 1));  // phase 1; the predecimation waits
    EXPECT_EQ(Tasks(TRN_TASK_BUILD), 0u);
    EXPECT_EQ(Tasks(TRN_TASK_PREDECIMATE), 1u);
    EXPECT_FALSE(c->flags & TRN_CHUNK_NEEDS_ANALYSIS);
    // The geometry is done, but the chunk waits in the changed list and is not committed while
    // work on it remains.
    EXPECT_EQ(t->update.changed.Count(), 1u);
    EXPECT_EQ(fake.Count("commit"), 0u);
    // The budget ends with the last task: what it changed shows at once.
    EXPECT_TRUE(TrnUpdateRun(t, 4));
    EXPECT_EQ(t->tasks.total, 0u);
    EXPECT_EQ(fake.log.back(), "commit 0,0");
    EXPECT_EQ(t->update.changed.Count(), 0u);
    EXPECT_FALSE(c->flags & TRN_CHUNK_IN_CHANGED);
}

TEST_F(TrnUpdateTest, UnloadingDropsWorkInProgress) {
    // A row of chunks; the window is three wide.
    Make(12, 1);
    // Set before the viewer is placed, because the window is worked out from it: chunk 5 with
    // radius 1 gives chunks 4 to 6.
    t->update.radius = 1;
    fake.stageCost = 600;
    View(5, 0);
    EXPECT_TRUE(TrnUpdateRun(t, 1));  // (4, 0): build phase 0 only
    EXPECT_TRUE(Chunk(4, 0)->flags & TRN_CHUNK_BUILD_PHASE1);
    View(6, 0);  // (4, 0) goes
    EXPECT_EQ(Chunk(4, 0), nullptr);
    EXPECT_FALSE(TrnHasTask(t, TRN_TASK_BUILD, 4, 0));
    TrnExpectConsistent(t);

    // A texture half made and a change not yet shown.
    while (!TrnTaskFirst(&t->tasks, TRN_TASK_TEXTURE) ||
           TrnTaskAsChunk(TrnTaskFirst(&t->tasks, TRN_TASK_TEXTURE))->phase < 2)
        ASSERT_TRUE(TrnUpdateRun(t, 1));
    const TrnTaskChunk* texture = TrnTaskAsChunk(TrnTaskFirst(&t->tasks, TRN_TASK_TEXTURE));
    // Copied out now, since unloading the chunk removes the task that texture points to.
    const u32 x = texture->x;
    ASSERT_TRUE(Chunk(x, 0)->flags & TRN_CHUNK_TEXTURE_PENDING);
    ASSERT_TRUE(Chunk(x, 0)->flags & TRN_CHUNK_IN_CHANGED);
    ASSERT_EQ(t->texture.orderChunk[0], i32(x));
    // With radius 1 the window becomes x + 2 to x + 4, which leaves chunk x out. Its texture, its
    // place in the order buffer and its entry in the changed list must all go with it.
    View(float(x) + 3, 0);
    EXPECT_EQ(Chunk(x, 0), nullptr);
    EXPECT_EQ(fake.freed, 1u);
    EXPECT_EQ(t->texture.orderChunk[0], -1);
    for (const TrnChunkXY& e : t->update.changed)
        EXPECT_NE(e.x, x);
    TrnExpectConsistent(t);
    RunAll();
    TrnExpectConsistent(t);
}

// A decimation works on several chunks over several runs. If chunks were unloaded in the middle,
// its lists would name chunks that are gone, so it must be completed before the window moves.
TEST_F(TrnUpdateTest, UnloadingFinishesARunningDecimationFirst) {
    Make(20, 20);
    View(10, 10);
    RunAll();
    fake.changeEvery = 2;
    fake.seams = true;
    View(9.8f, 10);  // a new cell: every chunk is predecimated again
    TrnUpdateRun(t, 1);
    // Stops only when a decimation is the current work and its third counter has moved, which
    // means some chunks are decimated and others are still to come.
    while (t->tasks.currentList != TRN_TASK_DECIMATE || t->update.decimateStep[2] == 0)
        ASSERT_TRUE(TrnUpdateRun(t, 1));
    const size_t decimated = fake.Count("decimate");
    ASSERT_LT(t->update.decimateStep[2], t->update.toDecimate.Count());  // half done
    ASSERT_EQ(fake.Count("indices"), 0u);

    // The window's first column goes from 2 to 4, so chunks are unloaded while the decimation is
    // half done.
    View(12, 10);
    // The decimation queued for the new columns has not started.
    ASSERT_NE(TrnTaskFirst(&t->tasks, TRN_TASK_DECIMATE), nullptr);
    EXPECT_EQ(TrnTaskAsDecimate(TrnTaskFirst(&t->tasks, TRN_TASK_DECIMATE))->phase, 0u);
    EXPECT_EQ(Tasks(TRN_TASK_DECIMATE), 1u);
    // More decimations are logged although no run was asked for: moving the viewer itself finished
    // the job.
    EXPECT_GT(fake.Count("decimate"), decimated);
    EXPECT_GT(fake.Count("apply"), 0u);
    // Every chunk decimated, its neighbours' requests applied and its
    // indices built, before column 2 went.
    EXPECT_EQ(fake.Count("indices"), fake.Count("decimate"));
    EXPECT_EQ(t->update.toDecimate.Count(), 0u);
    EXPECT_EQ(t->update.decimated.Count(), 0u);
    EXPECT_EQ(t->update.seams.Count(), 0u);
    for (u32 s : t->update.decimateStep)
        EXPECT_EQ(s, 0u);
    TrnExpectConsistent(t);
    RunAll();
}

TEST_F(TrnUpdateTest, DetailWantedNextToTheViewerRaisesTheBoost) {
    Make(4, 4);
    View(1, 1);
    RunAll();
    // The viewer in the south-east quarter of chunk (1, 1) looks at (1, 1),
    // (2, 1), (1, 2) and (2, 2).
    struct Case {
        u32 x, y;
        bool raised;
    } cases[] = {{2, 2, true}, {1, 2, true}, {0, 0, false}, {3, 3, false}};
    for (const Case& c : cases) {
        Chunk(c.x, c.y)->flags |= TRN_CHUNK_WANTS_DETAIL;
        // 1.2 + 0.5 = 1.7 chunk widths on both axes, which is the right and lower half of chunk
        // (1, 1).
        View(1.2f, 1.2f, 0);
        EXPECT_EQ(t->update.boost, c.raised ? 10u : 3u) << c.x << "," << c.y;
        EXPECT_EQ(bool(t->update.flags & TRN_UPDATE_NEAR_DETAIL), c.raised);
        // While SKIPPED is set, a move keeps the larger of the old and new boosts. Without
        // clearing it, the 10 of a raised case would carry over into the cases that expect 3.
        t->update.flags &= ~TRN_UPDATE_SKIPPED;
        Chunk(c.x, c.y)->flags &= ~TRN_CHUNK_WANTS_DETAIL;
    }
    // Left of the grid there is no quarter to look at.
    Chunk(0, 0)->flags |= TRN_CHUNK_WANTS_DETAIL;
    At(-1000, y1 - 1000);
    EXPECT_FALSE(t->update.flags & TRN_UPDATE_NEAR_DETAIL);
}

TEST_F(TrnUpdateTest, AFrameWithoutTasksKeepsTheLargerBoost) {
    Make(4, 4);
    // Boosts must not be lost between frames that run no tasks. A jump followed by a small step,
    // here 0.1 x 3072 = 307 units, still needs the large budget for the work already queued.
    View(1, 1, 0);  // a jump: 5000, no run
    EXPECT_EQ(t->update.boost, 5000u);
    View(1.1f, 1, 0);  // a step would give 3
    EXPECT_EQ(t->update.boost, 5000u);
    EXPECT_TRUE(t->update.flags & TRN_UPDATE_SKIPPED);
    View(1.2f, 1, 1);  // runs with 5000, then the boost falls back
    EXPECT_EQ(t->update.boost, 3u);
    EXPECT_FALSE(t->update.flags & TRN_UPDATE_SKIPPED);
    EXPECT_EQ(t->tasks.total, 0u);
}

// The expected numbers include the nine steps of the first load, so 9 means nothing was repeated
// and 18 means each chunk was done again. A rebuild brings a new texture with it; predecimation is
// repeated in all three cases.
TEST_F(TrnUpdateTest, ReevaluationQueuesWhatTheClassesAsk) {
    struct Case {
        u32 report;
        size_t builds, textures, predecimations;
    } cases[] = {
        {TRN_CLASS_REBUILD, 18, 18, 18},
        {TRN_CLASS_RETEXTURE, 9, 18, 18},
        {0, 9, 9, 18},
    };
    for (const Case& c : cases) {
        fake.log.clear();
        Make(3, 3);
        View(1, 1);
        RunAll();
        fake.classOverride = c.report;
        View(0.8f, 1);  // another cell of the same chunk
        RunAll();
        // Turns the override off again, so that the next terrain's first load is classified
        // normally.
        fake.classOverride = 0xFFFFFFFF;
        EXPECT_EQ(fake.Count("geoLow") + fake.Count("geoHigh"), c.builds) << c.report;
        EXPECT_EQ(fake.Count("order"), c.textures) << c.report;
        EXPECT_EQ(fake.Count("update"), c.predecimations) << c.report;
        Drop();
    }
}

TEST_F(TrnUpdateTest, LightSettingsRelightTheLoadedChunks) {
    Make(12, 1);
    View(0, 0);
    RunAll();  // window: chunks 0..8
    const TrnMap& m = t->map;
    ASSERT_EQ(*MapIterElem(&m.light, 100, 10), 255);
    TrnTexSetElevation(&t->texture, 0.2f);
    EXPECT_EQ(Tasks(TRN_TASK_LIGHT), 9u);
    EXPECT_EQ(Tasks(TRN_TASK_TEXTURE), 9u);
    RunAll();
    // Five equal heights stand for flat ground, so the expected byte depends only on the sun
    // setting just changed.
    const u8 flat = TrnIntensityByte(-100, -100, -100, -100, -100, t->texture.sun);
    ASSERT_NE(flat, 255);
    // Nine loaded chunks of 32 cells reach column 288, the shared edge included. Column 289 is the
    // first that belongs only to an unloaded chunk and keeps its initial 255.
    for (u32 x : {0u, 100u, 288u})
        EXPECT_EQ(*MapIterElem(&m.light, x, 10), flat) << x;
    for (u32 x : {289u, 320u, 383u})
        EXPECT_EQ(*MapIterElem(&m.light, x, 10), 255) << x;  // not loaded
    EXPECT_EQ(fake.Count("shadow"), 18u);

    // Ambient, diffuse and the shade colour invalidate the same way.
    TrnTexSetAmbient(&t->texture, 0.3f);
    TrnTexSetDiffuse(&t->texture, 0.3f);
    TrnTexSetShadeColour(&t->texture, 0x1234);
    // Three settings queue 3 x 9 light tasks, whereas a texture task already waiting for a chunk
    // is not queued twice. The shadow count therefore grows by only nine in the run below.
    EXPECT_EQ(Tasks(TRN_TASK_LIGHT), 27u);
    EXPECT_EQ(Tasks(TRN_TASK_TEXTURE), 9u);  // one each still queued
    RunAll();
    EXPECT_EQ(fake.Count("shadow"), 27u);
}

TEST_F(TrnUpdateTest, TheOptionalModeRemakesTheTextures) {
    Make(3, 1);
    View(1, 0);
    RunAll();
    TrnTexSetOptionalMode(&t->texture, 0);  // unchanged
    EXPECT_EQ(t->tasks.total, 0u);
    EXPECT_EQ(fake.Count("shadow"), 3u);
    TrnTexSetOptionalMode(&t->texture, 1);
    EXPECT_EQ(t->texture.optionalMode, 1);
    EXPECT_EQ(t->tasks.total, 0u);  // flushed
    EXPECT_EQ(fake.Count("shadow"), 6u);
    // The near chunk's textures lie in its vertices: it is built again.
    EXPECT_EQ(fake.Count("geoHigh"), 2u);
    EXPECT_EQ(fake.Count("geoLow"), 2u);
}

TEST_F(TrnUpdateTest, RunUntilReadyDecimatesTheChunk) {
    Make(4, 4);
    fake.changeEvery = 1;
    View(1, 1);
    TrnSetPaused(t, 0);
    // Does no chunk work because the terrain is paused, so the chunk below is still waiting for
    // its decimation.
    TrnUpdateRun(t, 0);
    TrnChunk* c = Chunk(3, 3);
    ASSERT_TRUE(c->flags & TRN_CHUNK_NOT_DECIMATED);
    // Replaces the 5000 left by the first jump; with it, the call below would empty the whole
    // queue, as the second half shows.
    t->update.boost = 3;
    TrnRunUntilReady(t, c, 1);
    EXPECT_FALSE(c->flags & TRN_CHUNK_NOT_DECIMATED);
    // The wait runs tasks in spite of the pause and must leave the pause in force afterwards.
    EXPECT_TRUE(t->update.flags & TRN_UPDATE_PAUSED);
    EXPECT_GT(t->tasks.total, 0u);  // no further than needed

    // After a jump, one run of 5000.
    Make(4, 4);
    View(1, 1);
    EXPECT_EQ(t->update.boost, 5000u);
    TrnRunUntilReady(t, Chunk(0, 0), 1);
    EXPECT_EQ(t->tasks.total, 0u);
}

TEST_F(TrnUpdateTest, CollectDrawTakesTheVisibleLoadedChunks) {
    fake.models = true;
    Make(3, 3);
    View(1, 1);
    RunAll();
    u32 rows[17] = {};
    for (u32& r : rows)
        r = 0xFFFFFFFF;
    TArray<HandleRecord*> out;
    out.Push(nullptr);  // appended after what is there
    TrnCollectDraw(t, {rows, 17}, &out);
    // The null put in beforehand plus nine chunks. They are appended row by row, so (0, 0) comes
    // first and (2, 2) last.
    ASSERT_EQ(out.Count(), 10u);
    EXPECT_EQ(out[1], Chunk(0, 0)->graphics[TRN_GFX_MODEL]);
    EXPECT_EQ(out[9], Chunk(2, 2)->graphics[TRN_GFX_MODEL]);
    EXPECT_EQ(fake.Count("borders"), 9u);

    // Chunk (cx, cy) is bit cx - 1 + 8 of row cy - 1 + 8.
    rows[8] = 1u << 9;  // only (2, 1) in the middle row
    // Row 7 is cy = 0, so the whole top row of chunks is hidden.
    rows[7] = 0;
    out.Truncate(0);
    TrnCollectDraw(t, {rows, 17}, &out);
    EXPECT_EQ(out.Count(), 4u);  // (0..2, 2) and (2, 1)
    out.Truncate(0);
    // Eight rows cover indices 0 to 7, and of these only row 7 meets the grid, which was cleared
    // above.
    TrnCollectDraw(t, {rows, 8}, &out);  // rows past the grid see nothing
    EXPECT_EQ(out.Count(), 0u);
    // A chunk without a model yet draws nothing.
    HandleClose(Chunk(2, 1)->graphics[TRN_GFX_MODEL]);
    Chunk(2, 1)->graphics[TRN_GFX_MODEL] = nullptr;
    TrnCollectDraw(t, {rows, 17}, &out);
    EXPECT_EQ(out.Count(), 3u);
}

TEST_F(TrnUpdateTest, LoadSpeeds) {
    Make(1, 1);
    const u32 speeds[] = {3000, 5000, 5000000};
    for (u32 mode = 0; mode < 3; ++mode) {
        TrnSetLoadSpeed(t, mode);
        EXPECT_EQ(t->update.speed, speeds[mode]);
    }
    // Only modes 0 to 2 exist; any other ends the program instead of being ignored.
    EXPECT_DEATH(TrnSetLoadSpeed(t, 3), "");
}

TEST_F(TrnUpdateTest, DestroyingRunsTheQueuedWorkFirst) {
    Make(2, 2);
    View(0, 0, 0);
    Drop();
    // Nothing had run before Drop, so all four commits come from the destruction.
    EXPECT_EQ(fake.Count("commit"), 4u);

    fake.log.clear();
    Make(2, 2);
    View(0, 0, 0);
    TrnSetPaused(t, 0);
    EXPECT_FALSE(TrnUpdateRun(t, 0));
    Drop();  // dropped with the queue
    EXPECT_TRUE(fake.log.empty());
}

// Made without the fixture, so no fake operations are installed. The viewer is in chunk (0, 0) of
// a 2 x 2 grid, and the single call with runNow does all the work.
TEST(TrnUpdateStandIns, TheDefaultOperationsCarryAChunkThrough) {
    const float b[4] = {0, -6144, 6144, 0};
    TrnTerrain* t = TrnCreate(b, 0);
    const float p[3] = {100, -100, 0};
    TrnUpdateSetViewer(t, p, p, 1);
    EXPECT_EQ(t->tasks.total, 0u);
    for (const TrnChunk* c : t->chunks.slots) {
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(c->flags & TRN_CHUNK_BUILT);
        // The geometry and the material of one path made the chunk's model.
        EXPECT_NE(c->graphics[TRN_GFX_MODEL], nullptr);
        EXPECT_EQ(c->graphics[TRN_GFX_GEOMETRY_NEW], nullptr);
        EXPECT_EQ(c->flags & (TRN_CHUNK_IN_CHANGED | TRN_CHUNK_TEXTURE_PENDING | 0x1E0000u), 0u);
    }
    TrnRunUntilReady(t, t->chunks.slots[0], 1);  // nothing left to run: returns
    TrnDestroy(t);
}

// The rows of the program's table root and reciprocal, as analysis_ref.py
// reads them.
void WriteRootTables(const std::string& sqrtPath, const std::string& recipPath) {
    std::vector<u32> root(256), recip(256);
    for (u32 i = 0; i < 256; ++i) {
        // The index fills the lowest exponent bit and the top seven mantissa bits, so the 256
        // inputs run from 0.125 to just under 0.5.
        const u32 a = 0x3E000000u | i << 16;
        float x = std::bit_cast<float>(a);
        MathFastSqrt(&x);
        // Takes off the exponent of the smallest root and leaves the table entry. An exact root of
        // 0.5, for the input 0.25, would give 0x3F000000 - 0x3E800000 = 0x00800000.
        root[i] = std::bit_cast<u32>(x) - (((a >> 24) + 63) << 23);
        // Here the index fills the top eight mantissa bits, so the inputs run from 1 to just under
        // 2.
        const u32 b = 0x3F800000u | i << 15;
        float y = std::bit_cast<float>(b);
        MathFastRecip(&y);
        // Undoes the exponent arithmetic around the table entry. An exact reciprocal of 1 would
        // give 0x3F800000 + 0x3F800000 - 0x7E800001 = 0x7FFFFF.
        recip[i] = std::bit_cast<u32>(y) + (b & 0xFF800000u) - 0x7E800001u;
    }
    TrnWriteFile(sqrtPath, root.data(), 1024);
    TrnWriteFile(recipPath, recip.data(), 1024);
}

// Compares TrnChunkAnalyse with a separate Python computation, byte for byte for the roughness.
// The script gets the program's own root and reciprocal tables, so that differences in
// approximation cannot hide or cause a mismatch.
TEST(TrnChunkAnalysis, BuilderTerrainsMatchTheNumpyComputation) {
    struct Desc {
        const char* name;
        u32 cellsX, cellsY;
        const char* json;
    } descs[] = {
        {"smooth", 96, 64, R"({"cells": [96, 64], "ground": "smooth"})"},
        {"noisy", 64, 64, R"({"cells": [64, 64], "ground": "noisy", "seed": 5})"},
        {"cliffs", 64, 32, R"({"cells": [64, 32], "ground": "cliffs", "seed": 2})"},
        {"flat", 32, 32, R"({"cells": [32, 32], "ground": "flat"})"},
        {"slope", 64, 32, R"({"cells": [64, 32], "ground": "slope-y", "slope": 7.5})"},
    };
    std::string json = "{";
    for (const Desc& d : descs)
        json += std::string(json.size() > 1 ? ", " : "") + "\"" + d.name + "\": " + d.json;
    const auto built = TrnBuildComponents(json + "}");
    TrnScratchFiles files;
    const std::string root = files.Add("sqrt.bin"), recip = files.Add("recip.bin");
    const std::string heights = files.Add("heights.f32"), out = files.Add("analysis.bin");
    WriteRootTables(root, recip);
    const TrnTable& table = TrnTableGet();
    bool rough = false;
    for (const Desc& d : descs) {
        SCOPED_TRACE(d.name);
        const TrnComponentFiles& c = built.at(d.name);
        // The input and output files are reused for each terrain, so the result must be read
        // before the next round overwrites it.
        TrnWriteFile(heights, c.heights.data(), c.heights.size());
        const std::string script = std::string(TL_TEST_SOURCE_DIR) + "/tests/Engine/Terrain/analysis_ref.py";
        const std::string cmd = script + " " + heights + " " +
                                std::to_string(d.cellsX) + " " + std::to_string(d.cellsY) + " " + root + " " +
                                recip + " " + out;
        ASSERT_EQ(TestPyRun(cmd), 0);
        const TrnBytes want = TrnReadFile(out);
        // For each chunk: 341 roughness bytes, 341 pairs of vertex coordinates, then two floats.
        // 341 is 1 + 4 + 16 + 64 + 256, the boxes of five levels of quartering. The 3 x 2 chunks
        // of "smooth" take 6 x 1031 = 6186 bytes.
        constexpr size_t kPerChunk = 341 * 3 + 8;
        const u32 cx = d.cellsX / 32, cy = d.cellsY / 32;
        ASSERT_EQ(want.size(), kPerChunk * cx * cy);

        TrnTestProgress progress;
        const TrnTestBounds bounds(d.cellsX, d.cellsY);
        TrnTerrain* t = TrnImport(bounds.b, 0, c.sized.data(), u32(c.sized.size()), u"", &progress.p);
        ASSERT_NE(t, nullptr);
        for (u32 y = 0; y < cy; ++y)
            for (u32 x = 0; x < cx; ++x) {
                TrnChunk* chunk = TrnChunkTableGetOrCreate(&t->chunks, x, y);
                TrnChunkPlace(chunk, x, y, t->bounds);
                TrnChunkAnalyse(&t->map, chunk);
                // The reference stores chunks row by row, so chunk (1, 1) of three columns starts
                // at record 4.
                const u8* w = want.data() + kPerChunk * (x + cx * y);
                for (u32 k = 0; k < 341; ++k) {
                    ASSERT_EQ(chunk->nodeRoughness[k], w[k]) << "chunk " << x << "," << y << " box " << k;
                    rough = rough || (w[k] > 0 && w[k] < 255);
                    u16 vertex;
                    std::memcpy(&vertex, chunk->nodeBuffer + 2 * k, 2);
                    // Checked before use, because the value indexes the lattice table just below.
                    ASSERT_LT(vertex, TRN_LATTICE_POINTS);
                    EXPECT_EQ(table.latticeVertex[vertex].u, w[341 + 2 * k]) << "box " << k;
                    EXPECT_EQ(table.latticeVertex[vertex].v, w[342 + 2 * k]) << "box " << k;
                }
                float range[2];
                // Copied rather than cast, since offset 1023 is not aligned for a float. The
                // maximum comes first, then the minimum.
                std::memcpy(range, w + 341 * 3, 8);
                EXPECT_EQ(chunk->maxAltitude, range[0]);
                EXPECT_EQ(chunk->minAltitude, range[1]);
            }
        TrnDestroy(t);
    }
    EXPECT_TRUE(rough);  // the grounds reach the rounding, not only 0 and 255
}

// Heights from stored data may be anything, also no number at all.
TEST(TrnChunkAnalysis, HeightsWithoutANumberGiveTheRoughest) {
    const float b[4] = {0, -3072, 3072, 0};
    TrnTerrain* t = TrnCreate(b, 0);
    // Row 7 and column 5 lie in the north-west quarter, and the infinity at (20, 20) in the
    // south-east one. Box 0 spans the whole chunk and so meets both.
    TrnMapSetHeight(&t->map, 5, 7, std::numeric_limits<float>::quiet_NaN());
    TrnMapSetHeight(&t->map, 20, 20, std::numeric_limits<float>::infinity());
    TrnChunk* c = TrnChunkTableGetOrCreate(&t->chunks, 0, 0);
    TrnChunkAnalyse(&t->map, c);
    EXPECT_EQ(c->nodeRoughness[0], 255);
    EXPECT_EQ(c->nodeRoughness[3], 0);  // the south-west quarter is flat
    TrnDestroy(t);
}

}  // namespace
