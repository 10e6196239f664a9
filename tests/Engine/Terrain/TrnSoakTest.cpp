// A viewer wandering over a builder terrain for thousands of frames, with
// the map's other calls mixed in, while the update's bookkeeping is checked
// after every frame.
#include <gtest/gtest.h>

#include <random>

#include "Engine/Terrain/TrnChunkLod.h"
#include "Engine/Terrain/TrnPrefs.h"
#include "tests/Engine/Terrain/TrnComponentKit.h"
#include "tests/Engine/Terrain/TrnUpdateKit.h"

namespace {

// What the map does with its terrain each frame: the viewer, then the
// draw list of the visible chunks.
struct FakeMap {
    TrnTerrain* terrain;
    u32 visible[17];
    TArray<HandleRecord*> drawn;
    FakeMap(TrnTerrain* t) : terrain(t) {
        for (u32& row : visible)
            row = 0x1FFFF;
    }
    void Frame(const float position[3], u32 runNow) {
        const float target[3] = {position[0] + 10, position[1], position[2]};
        TrnUpdateSetViewer(terrain, position, target, runNow);
        drawn.Truncate(0);
        TrnCollectDraw(terrain, {visible, 17}, &drawn);
    }
};

bool Empty(const TrnArea& a) {
    return a.x0 >= a.x1 || a.y0 >= a.y1;
}

bool DecimationHalfDone(const TrnTerrain* t) {
    const TrnUpdate& u = t->update;
    TrnTask* first = TrnTaskFirst(&t->tasks, TRN_TASK_DECIMATE);
    return u.decimated.Count() || u.seams.Count() || u.decimateStep[0] || u.decimateStep[1] ||
           u.decimateStep[2] || (first && TrnTaskAsDecimate(first)->phase != 0);
}

// realLod: the level of detail and seams run for real, the geometry and
// textures are the fakes.
void Soak(bool realLod) {
    const auto built = TrnBuildComponents(R"({"soak": {"cells": [512, 512], "ground": "cliffs", "view": 4}})");
    const TrnComponentFiles& c = built.at("soak");
    const u32 savedDetail = TrnPrefsGet(2);
    TrnFakeOpsScope scope;
    TrnFakeOps& fake = scope.ops;
    fake.changeEvery = 3;
    fake.seams = true;
    fake.stageCost = 900;
    fake.models = true;
    TrnChunkOps mixed = *TrnFakeOps::Table();
    if (realLod) {
        const TrnChunkOps& real = *TrnChunkOpsDefault();
        mixed.distanceClass = real.distanceClass;
        mixed.updateChunk = real.updateChunk;
        mixed.decimateChunk = real.decimateChunk;
        mixed.queueEdgeNeighbours = real.queueEdgeNeighbours;
        mixed.applyNeighbourRequests = real.applyNeighbourRequests;
        mixed.buildIndices = real.buildIndices;
        TrnUpdateSetOps(&mixed);
    }

    TrnTestProgress progress;
    const TrnTestBounds bounds(512, 512);
    TrnTerrain* t = TrnImport(bounds.b, 0, c.sized.data(), u32(c.sized.size()), u"", &progress.p);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->update.radius, 4u);
    FakeMap map(t);
    const float x0 = t->bounds[0], y1 = t->bounds[3], side = 512 * 96.0f;
    float p[3] = {x0 + side / 2, y1 - side / 2, 0};
    std::mt19937 rng(20240611);
    auto uniform = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    u32 unloads = 0, forced = 0;
    bool fast = false;

    for (u32 frame = 0; frame < 4000 && !::testing::Test::HasFatalFailure(); ++frame) {
        const u32 r = rng() % 100;
        if (r < 70) {
            p[0] += uniform(-400, 400);
            p[1] += uniform(-400, 400);
        } else if (r < 85) {
            p[0] += uniform(-3000, 3000);
            p[1] += uniform(-3000, 3000);
        } else if (r < 91) {
            p[0] = x0 + uniform(-0.2f, 1.2f) * side;
            p[1] = y1 - uniform(-0.2f, 1.2f) * side;
        } else if (r < 92) {
            p[0] = 1e6f;
        } else if (r < 94) {
            TrnSetPaused(t, t->update.flags & TRN_UPDATE_PAUSED);
        } else if (r < 95) {
            // A camera that loads fast for a frame (the speeds run a frame's
            // work several times over), then the creation's slow speed.
            TrnSetLoadSpeed(t, rng() % 2);
            fast = true;
        } else if (r < 96) {
            TrnPrefsSet(2, rng() % 5);
            TrnPrefsApply(t);
        } else if (r < 97) {
            TrnTexSetAmbient(&t->texture, uniform(0.1f, 0.9f));
        } else if (r < 98 && map.drawn.Count()) {
            const TrnArea w = TrnUpdateWindow(t);
            TrnChunk* chunk = TrnChunkTableGet(&t->chunks, w.x0 + rng() % (w.x1 - w.x0), w.y0 + rng() % (w.y1 - w.y0));
            TrnRunUntilReady(t, chunk, 1);
        }
        if (p[0] > 1e5f && r >= 92)
            p[0] = x0 + side / 2;  // back from far away

        const TrnArea before = TrnUpdateWindow(t);
        const bool halfDone = DecimationHalfDone(t);
        map.Frame(p, rng() % 8 != 0);
        const TrnArea after = TrnUpdateWindow(t);
        const bool left = !Empty(before) && (Empty(after) || before.x0 < after.x0 || before.y0 < after.y0 ||
                                             before.x1 > after.x1 || before.y1 > after.y1);
        if (left) {
            ++unloads;
            forced += halfDone;
            // Chunks only ever leave with the decimation complete; a frame
            // that ran tasks afterwards may have started another.
            if (t->update.flags & (TRN_UPDATE_PAUSED | TRN_UPDATE_SKIPPED)) {
                EXPECT_FALSE(DecimationHalfDone(t)) << "frame " << frame;
            }
        }
        if (fast) {
            t->update.speed = 3;
            fast = false;
        }
        for (HandleRecord* h : map.drawn)
            ASSERT_NE(h, nullptr);
        TrnExpectConsistent(t);
    }
    TrnSetPaused(t, 1);
    TrnSetLoadSpeed(t, 2);
    p[0] = x0 + side / 2;
    p[1] = y1 - side / 2;
    map.Frame(p, 1);
    TrnExpectConsistent(t);

    // The walk went through every part of the pipeline.
    EXPECT_GT(unloads, 300u);
    EXPECT_GT(forced, 20u);  // chunks left while a decimation was under way
    for (const char* op : {"geoHigh", "geoLow", "commit", "finishHigh", "finishLow"})
        EXPECT_GT(fake.Count(op), 20u) << op;
    if (!realLod) {
        for (const char* op : {"update", "decimate", "apply", "indices"})
            EXPECT_GT(fake.Count(op), 20u) << op;
    }
    EXPECT_GT(fake.freed, 0u);
    TrnDestroy(t);
    TrnPrefsSet(2, savedDetail);
}

TEST(TrnUpdateSoak, AViewerWanderingOverSixteenBySixteenChunks) {
    Soak(false);
}

TEST(TrnUpdateSoak, TheSameWalkWithTheLevelOfDetailLive) {
    Soak(true);
}

}  // namespace
