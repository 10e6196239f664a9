/*
 * Checks how the cell windows around the camera move, which records enter the draw lists, how
 * models fade when they hide the target, and how cell records are stored. A Scene supplies zones,
 * flat terrain and fake models that note what they were asked. ZnUpdateCamera comes first in each
 * test, since it places the windows that cell reads and stores depend on; gathers and fades then
 * work on the records. The fakes share g_calls, which building a Scene resets, so a test sets its
 * answers only after its Scene exists.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tests/Engine/Terrain/ZnPopKit.h"

namespace ZnMapTest {

using namespace ZnPopKit;

constexpr float kWide = 19200.0f;  // 400 level-0 cells a side, around 0

void CameraAtCell(ZoneSet* zones, i32 cx, i32 cy) {
    const float c[3] = {float(cx) * 96 + 48, float(cy) * 96 + 48, -500};
    const float t[3] = {c[0] + 10, c[1], 0};
    ZnUpdateCamera(zones, c, t);
}

bool SameRect(const i32* a, const i32* b) {
    return std::memcmp(a, b, 4 * sizeof(i32)) == 0;
}

// The window of a level centred on (cx, cy), clamped to the map.
void Expected(const ZoneSet* zones, u32 level, i32 cx, i32 cy, i32 out[4]) {
    // Each side is clamped on its own, so a window at the map's edge gets narrower instead of
    // sliding inwards.
    const i32 r = ZN_LEVEL_RADIUS[level];
    const i32* m = zones->grid.levels[level].mapRect;
    out[0] = std::max(cx - r, m[0]);
    out[1] = std::max(cy - r, m[1]);
    out[2] = std::min(cx + r, m[2]);
    out[3] = std::min(cy + r, m[3]);
}

// Levels 1 to 4 are centred on the camera's cell shifted right by the level, and move when that
// value changes. Level 0 is centred on multiples of 4 and so stays put over small moves.
TEST(ZnMapTest, CameraMovesOnlyTheLevelsWhoseCellChanged) {
    struct Case {
        const char* name;
        i32 from[2], to[2];
        i32 level0[2];  // the level-0 centre after the move
        u32 moved;      // bit per level
    };
    // Going from 101 to 102 turns level 1's cell from 50 to 51, while level 2 stays at 25. Cell
    // 102 is as near to 104 as to 100, and level 0 keeps 100. For -5, the long jump rounds down to
    // -8 and the shorter move goes to the nearest multiple, -4.
    const Case cases[] = {
        {"a jump of 33 re-centres level 0 on a multiple of 4", {28, 0}, {-5, 0}, {-8, 0}, 0x1F},
        {"a move of 32 keeps level 0 on the rounded quarter", {27, 0}, {-5, 0}, {-4, 0}, 0x1F},
        {"one cell inside every level's cell", {100, 100}, {101, 100}, {100, 100}, 0x00},
        {"a level-1 cell boundary", {101, 100}, {102, 100}, {100, 100}, 0x02},
        {"cells -1 and -3: level 1 moves, level 0 stays", {-1, -1}, {-3, -1}, {-4, -4}, 0x02},
        {"a diagonal step over a level-4 cell", {15, 15}, {16, 16}, {16, 16}, 0x1F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s(-kWide, -kWide, kWide, kWide);
        CameraAtCell(s.zones, c.from[0], c.from[1]);
        i32 before[5][4];
        for (u32 level = 0; level < 5; ++level)
            std::memcpy(before[level], s.Window(level), sizeof before[level]);
        CameraAtCell(s.zones, c.to[0], c.to[1]);
        for (u32 level = 0; level < 5; ++level) {
            SCOPED_TRACE(level);
            // The window is compared with its copy from before the move, so a level that was
            // seated again on the same cells counts as not moved.
            const bool moved = !SameRect(before[level], s.Window(level));
            EXPECT_EQ(moved, ((c.moved >> level) & 1) != 0);
            i32 want[4];
            if (level == 0)
                Expected(s.zones, 0, c.level0[0], c.level0[1], want);
            else if (moved)
                Expected(s.zones, level, c.to[0] >> level, c.to[1] >> level, want);
            else
                std::memcpy(want, before[level], sizeof want);
            EXPECT_TRUE(SameRect(want, s.Window(level)))
                << s.Window(level)[0] << "," << s.Window(level)[1] << " .. " << s.Window(level)[2] << ","
                << s.Window(level)[3];
        }
    }
}

TEST(ZnMapTest, WindowAtTheEdgeGrowsOnOneSideAndKeepsItsCells) {
    Scene s;
    // Footprints 5 and 15 fall on either side of 9.6, so the zone fills level 0 and level 1.
    ASSERT_TRUE(MakeDef(s.zones, 1, {{.footprint = 5}, {.footprint = 15, .scale = 0.2f}}));
    AddZone(s.zones, 1, Square(0.5f, 0.5f, 6143), 9);
    CameraAtCell(s.zones, 2, 32);
    const i32 at0[4] = {0, 8, 24, 56};
    ASSERT_TRUE(SameRect(at0, s.Window(0)));
    // WindowRecords copies the records, so this list survives the camera move that may reuse their
    // storage.
    const auto kept = WindowRecords(s.zones, 0);
    ASSERT_FALSE(kept.empty());
    // Level 1 is clamped on every side of this small map.
    const i32 level1[4] = {0, 0, 25, 32};
    EXPECT_TRUE(SameRect(level1, s.Window(1)));

    CameraAtCell(s.zones, 10, 32);
    const i32 at1[4] = {0, 8, 32, 56};
    ASSERT_TRUE(SameRect(at1, s.Window(0)));
    const auto moved = WindowRecords(s.zones, 0);
    // The cells that stayed hold the very same records.
    size_t same = 0;
    for (const Placed& a : kept)
        for (const Placed& b : moved)
            if (a.x == b.x && a.y == b.y && a.slot == b.slot) {
                EXPECT_TRUE(SameRecord(a.record, b.record));
                ++same;
            }
    // The left edge stays at 0 while the right goes from 24 to 32, so no cell leaves the window
    // and every old record must be matched.
    EXPECT_EQ(same, kept.size());
    // And the ring holds what a fresh window would.
    const i32 window[4] = {0, 8, 32, 56};
    // Seating the window by hand fills every cell anew, which gives the reference for the window
    // that was only extended.
    ZnGridSeatWindow(s.zones, 0, window);
    const auto fresh = WindowRecords(s.zones, 0);
    ASSERT_EQ(fresh.size(), moved.size());
    for (size_t i = 0; i < fresh.size(); ++i) {
        EXPECT_EQ(fresh[i].x, moved[i].x);
        EXPECT_EQ(fresh[i].y, moved[i].y);
        EXPECT_TRUE(SameRecord(fresh[i].record, moved[i].record));
    }
}

// A level-1 record of a fake model at (x, 0) in a grid whose camera is at
// the origin, with the draw lists rebuilt around it.
struct OneRecord {
    Scene s{-kWide, -kWide, kWide, kWide};
    ZnRecord* record = nullptr;
    explicit OneRecord(float x, std::function<u32(u32, u32, u32)> marks = {}) {
        // Set here and not before, because building the Scene member clears g_calls.
        g_calls.marks = std::move(marks);
        ZoneDef* def = MakeDef(s.zones, 1, {{.footprint = 15}});
        const float c[3] = {0, 0, -300}, t[3] = {100, 0, 0};
        // Seats the windows first, so that the cell stored below lies inside one.
        ZnUpdateCamera(s.zones, c, t);
        ZnRecord r = {};
        r.position[0] = x;
        r.level = 1;
        r.layer = &def->layers[0];
        r.holdTime = ZN_HOLD_TIME;
        r.opacity = 1;
        // No frame has this number, so a first gather at frame 0 still counts as a new frame for
        // the record.
        r.stamp = -1;
        // Nothing here closes this handle: once stored, the record belongs to the grid, and the
        // Scene checks at its end that no model is left.
        r.model = kFakeOps.create(u"m.mdl", r.position, 0);
        // Level-1 cells are 192 units wide; x = 4416 falls in cell 23.
        const i32 cx = i32(std::floor(x / 192));
        ZnGridStoreCell(&s.zones->grid, 1, cx, 0, 1, 1, &r);
        u32 mask;
        ZnGridReadCell(&s.zones->grid, 1, cx, 0, &record, &mask);
        // The camera doesn't move in the next update, so this flag is what gets the lists rebuilt
        // with the new record.
        s.zones->grid.changed = 1;
        ZnUpdateCamera(s.zones, c, t);
    }
};

// Bit 0 of the marks admits a record to pass 0 and bit 1 to pass 1. Level 1 reaches 23 * 192 =
// 4416, and only pass 0 applies that limit: at 4416 the record is still in pass 1.
TEST(ZnMapTest, PassListsFollowVisibilityAndTheLevelReach) {
    struct Case {
        float x;
        u32 marks;
        bool pass0, pass1;
    };
    const Case cases[] = {
        {4416, 3, false, true},   // exactly at the reach: not strictly inside
        {4415, 3, true, true},
        {1000, 1, true, false},
        {1000, 2, false, true},
        {1000, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        SCOPED_TRACE(c.marks);
        OneRecord one(c.x, [&](u32 level, u32, u32) { return level == 0 ? c.marks : 0u; });
        for (u32 pass = 0; pass < 2; ++pass) {
            TArray<HandleRecord*> list;
            ZnGatherModels(one.s.zones, pass, 0.1f, 0, i32(pass), &list);
            EXPECT_EQ(list.Count(), (pass ? c.pass1 : c.pass0) ? 1u : 0u) << "pass " << pass;
        }
    }
}

// The model's step is the frame time times a factor near 1 that varies with the frame. The sway
// phase adds time times the fourth argument: 0.5 * 2 = 1.
TEST(ZnMapTest, GatherStepsEachModelOncePerFrameAndAdvancesTheSway) {
    OneRecord one(1000);
    FakeModel* m = Fake(one.record->model);
    TArray<HandleRecord*> list;
    ZnGatherModels(one.s.zones, 0, 0.5f, 2.0f, 0, &list);
    // The factors start at the stamp's low byte plus one.
    EXPECT_FLOAT_EQ(m->lastStep, 0.5f * 1.01f);
    ASSERT_EQ(g_calls.sway.size(), 4u);
    EXPECT_FLOAT_EQ(g_calls.sway[0], 16);
    EXPECT_FLOAT_EQ(g_calls.sway[1], 0.2f);
    EXPECT_FLOAT_EQ(g_calls.sway[3], 1.0f);
    // Same frame number, so the model is updated again with a step of 0 and doesn't animate twice.
    // The sway phase still moves on by 1.
    ZnGatherModels(one.s.zones, 1, 0.5f, 2.0f, 0, &list);
    EXPECT_EQ(m->lastStep, 0.0f) << "the reflection pass of the same frame";
    EXPECT_EQ(m->updates, 2u);
    ZnGatherModels(one.s.zones, 0, 4.0f, 2.0f, 258, &list);
    EXPECT_FLOAT_EQ(m->lastStep, 4.0f * 1.005f);
    // The three gathers add 1 + 1 + 8 = 10, wrapped at a full turn to about 3.717.
    EXPECT_NEAR(g_calls.sway[3], std::fmod(1.0f + 8.0f + 1.0f, 6.2831855f), 1e-5);
}

// A level-2 record of a tall model 500 units ahead of the camera, which
// looks at a target 1000 units away over it.
struct Occluder {
    Scene s{-kWide, -kWide, kWide, kWide};
    ZoneModelInfo info = {};
    ZnRecord r = {};
    explicit Occluder(float x, float y = 0, u32 level = 2) {
        ZoneDef* def = MakeDef(s.zones, 1, {{.footprint = level == 2 ? 30.0f : 15.0f}});
        info.height = 50;
        info.drawDistance = 3000;
        // Filled in by hand, so height, draw distance and the never-fade mark come from info,
        // which a test can change.
        def->layers[0].entries[0].model = &info;
        const float c[3] = {0, 0, -300}, t[3] = {1000, 0, 0};
        // The target is taken only by an update that leaves the camera.
        ZnUpdateCamera(s.zones, c, t);
        ZnUpdateCamera(s.zones, c, t);
        r.position[0] = x;
        r.position[1] = y;
        r.level = u8(level);
        r.layer = &def->layers[0];
        r.holdTime = ZN_HOLD_TIME;
        r.opacity = 1;
        r.model = kFakeOps.create(u"m.mdl", r.position, 0);
    }
    // The record was never stored in the grid, so its model is closed here. This runs before the
    // Scene member is destroyed and counts the models left.
    ~Occluder() { HandleClose(r.model); }
    void Step(u32 n) {
        for (u32 i = 0; i < n; ++i)
            ZnGridOcclusionFade(s.zones, &r, 1, &r.model, 0.125f);
    }
};

// The steps carry on from one another, so their order matters. Twelve frames of 1/8 s use up the
// 1.5 s hold, then three take 3 * 0.125 * 2 = 0.75 off the opacity. The next would reach 0 but
// stops at 0.2.
TEST(ZnMapTest, OcclusionFadeTimeline) {
    struct Step {
        u32 hit, frames;
        float opacity, hold;
    };
    // Frames of 1/8 s.
    const Step steps[] = {
        {1, 12, 1.0f, 0.0f},   // held for 1.5 s
        {1, 3, 0.25f, 0.0f},   // falling at 2 per second
        {1, 1, 0.2f, 0.0f},    // to 0.2
        {1, 3, 0.2f, 0.0f},
        {0, 4, 0.2f, 0.5f},    // clear: waits 0.5 s
        {0, 1, 0.7f, 0.5f},    // rising at 4 per second
        {0, 1, 1.0f, 1.5f},    // back to 1, hold restored
        {0, 5, 1.0f, 1.5f},
        {1, 12, 1.0f, 0.0f},
    };
    Occluder o(500);
    u32 frame = 0;
    for (const Step& s : steps) {
        g_calls.rayHit = s.hit;
        o.Step(s.frames);
        frame += s.frames;
        SCOPED_TRACE(frame);
        EXPECT_NEAR(o.r.opacity, s.opacity, 1e-6);
        EXPECT_NEAR(o.r.holdTime, s.hold, 1e-6);
        EXPECT_NEAR(float(Fake(o.r.model)->opacity), s.opacity * 255, 1.0f);
    }
}

// Each case removes one condition for fading and expects full opacity, but for the last, which
// fades by distance alone: 7046 is 250 into the 500 units between 6796 and 7296.
TEST(ZnMapTest, OcclusionFadeSkipsWhatCannotHideTheTarget) {
    struct Case {
        const char* name;
        std::function<void(Occluder&)> change;
        float x, y;
        u32 level;
        float opacity;
    };
    const Case cases[] = {
        {"fade switched off", [](Occluder& o) { ZnSetFadeEnabled(o.s.zones, 0); }, 500, 0, 2, 1},
        {"never-fade model", [](Occluder& o) { o.info.neverFade = 1; }, 500, 0, 2, 1},
        {"a model of height 36", [](Occluder& o) { o.info.height = 36; }, 500, 0, 2, 1},
        {"off the camera-target segment", [](Occluder&) {}, 500, 200, 2, 1},
        {"the ray misses the model", [](Occluder&) { g_calls.rayHit = 0; }, 500, 0, 2, 1},
        {"level 1 never fades when near", [](Occluder&) {}, 500, 0, 1, 1},
        // Level 2 draws to 6796 and reaches 7296: half way fades to 0.5.
        {"beyond the draw distance", [](Occluder&) {}, 7046, 0, 2, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Occluder o(c.x, c.y, c.level);
        // Set after the Occluder is built, which clears it, and before the case's change, so that
        // the missing ray can put it back to 0.
        g_calls.rayHit = 1;
        c.change(o);
        // 20 frames are 2.5 s, past the 1.5 s hold and the 0.4 s fall to 0.2, so a model that did
        // fade would show it.
        o.Step(20);
        // The distance comes from the table root (0.4 %).
        EXPECT_NEAR(o.r.opacity, c.opacity, 0.06);
    }
}

// Cells get 1, 2 and 3 records, six in all, each with a mask of as many low bits. Freeing the cell
// of three leaves three.
TEST(ZnMapTest, RecordStoresReuseFreedBlocks) {
    Scene s;
    CameraAtCell(s.zones, 10, 10);
    ZnGrid* g = &s.zones->grid;
    ZnRecord r[3] = {};
    for (u32 n = 1; n <= 3; ++n)
        ZnGridStoreCell(g, 2, i32(n), 1, n, (1u << n) - 1, r);
    EXPECT_EQ(ZnGridLiveRecords(g), 6u);
    ZnGridFreeCell(g, 2, 3, 1);
    EXPECT_EQ(ZnGridLiveRecords(g), 3u);
    ZnGridStoreCell(g, 2, 4, 1, 3, 7, r);
    EXPECT_EQ(g->stores[2].Count(), 3u) << "the freed block of three is taken again";
    ZnRecord* first;
    u32 mask;
    EXPECT_EQ(ZnGridReadCell(g, 2, 4, 1, &first, &mask), 3u);
    EXPECT_EQ(mask, 7u);
    EXPECT_EQ(ZnGridReadCell(g, 2, 3, 1, &first, &mask), 0u);
    EXPECT_EQ(first, nullptr);
    // Outside the window nothing is there to read.
    EXPECT_EQ(ZnGridReadCell(g, 2, 500, 1, &first, &mask), 0u);
}

}  // namespace ZnMapTest
