#include "Engine/Terrain/TrnUpdate.h"

#include <gtest/gtest.h>

#include <bit>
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
    TrnFakeOpsScope scope;
    TrnFakeOps& fake = scope.ops;
    TrnTerrain* t = nullptr;
    float x0 = 0, y1 = 0;

    TrnTerrain* Make(u32 cx, u32 cy, float left = 0, float top = 0) {
        x0 = left;
        y1 = top;
        const float b[4] = {left, top - 3072.0f * float(cy), left + 3072.0f * float(cx), top};
        t = TrnCreate(b, 0);
        return t;
    }
    void TearDown() override {
        if (t)
            TrnDestroy(t);
    }
    void At(float x, float y, u32 runNow = 0) {
        const float p[3] = {x, y, 0};
        TrnUpdateSetViewer(t, p, p, runNow);
    }
    // The viewer at (the centre of) chunk (cx, cy).
    void View(float cx, float cy, u32 runNow = 0) {
        At(x0 + 3072.0f * (cx + 0.5f), y1 - 3072.0f * (cy + 0.5f), runNow);
    }
    void RunAll() {
        while (t->tasks.total)
            TrnUpdateRun(t, 5000000);
    }
    u32 Records() const {
        u32 n = 0;
        for (const TrnChunk* c : t->chunks.slots)
            n += c != nullptr;
        return n;
    }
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

TEST_F(TrnUpdateTest, TheFirstViewerAlwaysMovesTheWindow) {
    // The stored viewer starts at (-50000, 50000); the grid's corner lies
    // four chunks up and left of it.
    const float left = -50000.0f - 4 * 3072.0f, top = 50000.0f + 4 * 3072.0f;
    struct Case {
        float x, y;
        u32 boost;
        TrnArea window;
    } cases[] = {
        {-50000.0f + 1000, 50000.0f - 1000, 3, {0, 0, 13, 13}},      // within 1536 units
        {-50000.0f + 2000, 50000.0f, 5000, {0, 0, 13, 13}},          // further
        {left + 10 * 3072.0f + 5, top - 9 * 3072.0f - 5, 5000, {2, 1, 16, 16}},
    };
    for (const Case& c : cases) {
        Make(16, 16, left, top);
        At(c.x, c.y);
        const TrnUpdate& u = t->update;
        EXPECT_EQ(u.boost, c.boost) << c.x;
        EXPECT_TRUE(SameArea(TrnUpdateWindow(t), c.window)) << c.x;
        EXPECT_EQ(u.generation, 1u);
        EXPECT_EQ(u.flags, u32(TRN_UPDATE_MOVED | TRN_UPDATE_SKIPPED));
        const u32 area = (c.window.x1 - c.window.x0) * (c.window.y1 - c.window.y0);
        EXPECT_EQ(Records(), area);
        EXPECT_EQ(Tasks(TRN_TASK_BUILD), area);
        EXPECT_EQ(Tasks(TRN_TASK_PREDECIMATE), area);
        EXPECT_EQ(Tasks(TRN_TASK_TEXTURE), area);
        EXPECT_EQ(Tasks(TRN_TASK_LIGHT), 0u);
        EXPECT_EQ(Tasks(TRN_TASK_DECIMATE), 1u);
        EXPECT_EQ(TrnTaskPeekKey(&t->tasks), 1u);
        EXPECT_EQ(Chunk(c.window.x0, c.window.y0)->flags, 0x1A0A00u);
        TrnExpectConsistent(t);
        TrnDestroy(t);
        t = nullptr;
    }
}

TEST_F(TrnUpdateTest, OneChunkColumnUnloadsAColumnAndQueuesAColumn) {
    Make(20, 20);
    View(10, 10);
    RunAll();
    EXPECT_TRUE(SameArea(TrnUpdateWindow(t), {2, 2, 19, 19}));
    EXPECT_NE(Chunk(3, 5)->neighbours[TRN_WEST], nullptr);
    const u32 generation = t->update.generation;

    View(11, 10);
    EXPECT_TRUE(SameArea(TrnUpdateWindow(t), {3, 2, 20, 19}));
    for (u32 y = 2; y < 19; ++y) {
        EXPECT_EQ(Chunk(2, y), nullptr);
        ASSERT_NE(Chunk(19, y), nullptr);
        EXPECT_TRUE(TrnHasTask(t, TRN_TASK_BUILD, 19, y, 0));
        EXPECT_EQ(Chunk(3, y)->neighbours[TRN_WEST], nullptr);
        EXPECT_EQ(Chunk(3, y)->neighbours[TRN_EAST], Chunk(4, y));
    }
    EXPECT_EQ(Free(), 0u);  // the new column took the old one's records
    EXPECT_EQ(Records(), 17u * 17u);
    EXPECT_EQ(Tasks(TRN_TASK_BUILD), 17u);
    EXPECT_EQ(Tasks(TRN_TASK_PREDECIMATE), 17u);
    EXPECT_EQ(Tasks(TRN_TASK_TEXTURE), 17u);
    EXPECT_EQ(Tasks(TRN_TASK_DECIMATE), 1u);
    EXPECT_EQ(t->tasks.lists[TRN_TASK_BUILD].firstKey, generation + 1);
    TrnExpectConsistent(t);

    // Another half of the same chunk: a new generation, no loading.
    View(10.8f, 10);
    EXPECT_TRUE(SameArea(TrnUpdateWindow(t), {3, 2, 20, 19}));
    EXPECT_EQ(Tasks(TRN_TASK_BUILD), 17u);
    EXPECT_EQ(t->update.generation, generation + 2);
}

TEST_F(TrnUpdateTest, AViewerFarOutsideEmptiesTheWindow) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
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
        EXPECT_EQ(Free(), 24u);
        for (u32 k : {TRN_TASK_BUILD, TRN_TASK_PREDECIMATE, TRN_TASK_LIGHT, TRN_TASK_TEXTURE})
            EXPECT_EQ(Tasks(k), 0u);
        TrnExpectConsistent(t);
        RunAll();  // the decimation tasks left find no chunk
        TrnDestroy(t);
        t = nullptr;
        fake.changeEvery = 0;
    }
}

TEST_F(TrnUpdateTest, AnEmptyQueueRunsNothingWhileTheBoostDecays) {
    Make(2, 2);
    const u32 boosts[][2] = {{5000, 3}, {10, 9}, {4, 3}, {3, 3}};
    for (const auto& b : boosts) {
        t->update.boost = b[0];
        EXPECT_FALSE(TrnUpdateRun(t, 0));
        EXPECT_EQ(t->update.boost, b[1]) << b[0];
    }
    EXPECT_TRUE(fake.log.empty());
    // Paused, nothing decays.
    t->update.boost = 10;
    TrnSetPaused(t, 0);
    EXPECT_FALSE(TrnUpdateRun(t, 0));
    EXPECT_EQ(t->update.boost, 10u);
}

TEST_F(TrnUpdateTest, TexturePreferenceApplied) {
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
    EXPECT_EQ(fake.Count("geoLow") + fake.Count("geoHigh"), 18u);  // every chunk built twice
    TrnPrefsSet(2, 1);
    TrnPrefsApply(t);
    EXPECT_EQ(t->texture.textureFlags, 0x180u);
    TrnPrefsSet(2, saved);
    TrnPrefsApply(t);
}

TEST_F(TrnUpdateTest, TheRoadOfOneChunk) {
    // Near: the viewer inside the only chunk.
    Make(1, 1);
    fake.changeEvery = 1;
    View(0, 0, 1);
    EXPECT_EQ(fake.log, (Log{"class 0,0", "geoHigh 0,0", "update 0,0", "decimate 0,0", "edges 0,0",
                             "indices 0,0", "order 0,0", "shadow 0,0", "light 0,0", "finishHigh 0,0",
                             "commit 0,0"}));
    TrnChunk* c = Chunk(0, 0);
    EXPECT_EQ(c->flags & ~u32(TRN_CHUNK_FULL), u32(TRN_CHUNK_BUILT | TRN_CHUNK_FORCE_LOD | TRN_CHUNK_NEAR |
                                                   TRN_CHUNK_NEAR_GEOMETRY | TRN_CHUNK_RESET_FLAGS) &
                                                   ~u32(TRN_CHUNK_NOT_DECIMATED | TRN_CHUNK_NEEDS_ANALYSIS));
    EXPECT_EQ(c->originX, 0.0f);
    EXPECT_EQ(c->cornerAltitude[3], TRN_BLANK_HEIGHT);
    EXPECT_EQ(c->maxAltitude, TRN_BLANK_HEIGHT);
    const GrGeoset* g = GrGeosetFromHandle(c->graphics[TRN_GFX_GEOMETRY_NEW]);
    EXPECT_EQ(GrGeosetGetVertexCount(g), 4096u);
    EXPECT_EQ(GrGeosetGetIndexCount(g), 6144u);
    EXPECT_EQ(g->indices[6143], 4095);
    EXPECT_EQ(t->update.nearVertices, nullptr);
    EXPECT_EQ(t->update.generation, 0u);
    EXPECT_EQ(t->update.lastKey, 0xFFFFFFFFu);
    TrnDestroy(t);

    // Far: the viewer beyond the window's edge, three chunks away.
    fake.log.clear();
    Make(1, 1);
    View(3, 0, 1);
    EXPECT_EQ(fake.log, (Log{"class 0,0", "geoLow 0,0", "update 0,0", "decimate 0,0", "edges 0,0", "indices 0,0",
                             "order 0,0", "shadow 0,0", "light 0,0", "blend 0,0", "mips 0,0", "finishLow 0,0",
                             "commit 0,0"}));
    g = GrGeosetFromHandle(Chunk(0, 0)->graphics[TRN_GFX_GEOMETRY_NEW]);
    EXPECT_EQ(GrGeosetGetVertexCount(g), 1089u);
    EXPECT_EQ(GrGeosetGetIndexCount(g), 0u);
    EXPECT_FALSE(Chunk(0, 0)->flags & TRN_CHUNK_NEAR_GEOMETRY);
    EXPECT_EQ(Chunk(0, 0)->textureClass, 3);
}

TEST_F(TrnUpdateTest, AStepThatCannotPayEndsTheFrame) {
    Make(1, 1);
    fake.stageCost = 791;  // five texture stages after the predecimation (45): 4000
    View(3, 0);
    TrnChunk* c = Chunk(0, 0);
    const TrnTaskChunk* build = TrnTaskAsChunk(TrnTaskFirst(&t->tasks, TRN_TASK_BUILD));
    EXPECT_TRUE(TrnUpdateRun(t, 1));  // build phase 0 (120); phase 1 with the analysis costs 970
    EXPECT_EQ(build->phase, 1u);
    EXPECT_TRUE(c->flags & TRN_CHUNK_BUILD_PHASE1);
    EXPECT_TRUE(c->flags & TRN_CHUNK_NEEDS_ANALYSIS);
    EXPECT_TRUE(TrnUpdateRun(t, 1));  // phase 1; the predecimation waits
    EXPECT_EQ(Tasks(TRN_TASK_BUILD), 0u);
    EXPECT_EQ(Tasks(TRN_TASK_PREDECIMATE), 1u);
    EXPECT_FALSE(c->flags & TRN_CHUNK_NEEDS_ANALYSIS);
    EXPECT_EQ(t->update.changed.Count(), 1u);
    EXPECT_EQ(fake.Count("commit"), 0u);
    // The budget ends with the last task: what it changed shows at once.
    EXPECT_TRUE(TrnUpdateRun(t, 4));
    EXPECT_EQ(t->tasks.total, 0u);
    EXPECT_EQ(fake.log.back(), "commit 0,0");
    EXPECT_EQ(t->update.changed.Count(), 0u);
    EXPECT_FALSE(c->flags & TRN_CHUNK_IN_CHANGED);
}

}  // namespace
