/*
 * Drives the character shadows through fades, texture assignment and mode changes, with the
 * renderer, sun, light and model extents replaced by scripted values. In mode 3 a shadow starts as
 * a blob, AvShadowAssign marks the nearest ones as pending, updates fade them out, and
 * AvShadowApplyPending then gives them a texture row and fades them in. The tests make these calls
 * by hand in that order, since a swap asked for before the fade has ended does nothing. The last
 * test goes by agent instead, over a started agent view.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Engine/AgentView/AvShadow.h"
#include "tests/Engine/AgentView/AvLive.h"

namespace AvShadowTest {

// What the stubbed operations return and what they record. It is global because the stubs capture
// nothing, and SetUp resets it so that no test sees another's values.
struct Script {
    u32 targets = 1;
    float sun = 1.0f;
    AvShadowLighting light = {{200, 200, 200}, 0.0f, {0, 0, 0}, 0.0f};
    float reach = 20.0f;
    float rise = 60.0f;  // how far the parts reach above the position
    u8 colour[4] = {};
    std::vector<HandleRecord*> textured;  // overlays given a pool texture
    u32 silhouettes = 0;                  // silhouette renders
};
Script s_script;

class AvShadowTest : public testing::Test {
protected:
    // The table starts as a copy of the current operations and only the scripted ones are
    // replaced. It is a member of the fixture, so the installed pointer stays valid for the whole
    // test.
    void SetUp() override {
        s_script = Script();
        ops = AvShadowOpsGet();
        ops.renderTargets = []() { return s_script.targets; };
        ops.sunElevation = [] { return s_script.sun; };
        ops.lighting = [](AvShadowLighting* out) { *out = s_script.light; };
        ops.overlayColour = [](HandleRecord*, const u8* c) {
            for (u32 k = 0; k < 4; ++k)
                s_script.colour[k] = c[k];
        };
        ops.silhouetteRender = [](HandleRecord*, const AvShadowView&, const TArray<HGrModel>&,
                                  HandleRecord*) { ++s_script.silhouettes; };
        // Heights grow towards negative z, so the rise is subtracted from the top that the caller
        // passes in.
        ops.extentAround = [](const TArray<HGrModel>&, float, float, float* reach, float* top) {
            *reach = s_script.reach;
            *top -= s_script.rise;
        };
        AvShadowInstall(&ops);
        saved = AvShadowGetMode();
    }
    // Handles are closed while the shadow module is still running, and the former mode is put back
    // for later tests. The count of fake models at the end catches a model reference that a shadow
    // kept.
    void TearDown() override {
        for (HShadow h : shadows)
            HandleClose(h);
        for (HModel m : models)
            HandleClose(m);
        AvShadowShutdown();
        AvShadowSetMode(saved);
        EXPECT_EQ(FakeModelsAlive(), 0u);
    }
    // The mode is set first, so that initialization already builds the texture rows for it.
    void Start(u32 mode) {
        AvShadowSetMode(mode);
        AvShadowInitialize();
    }
    // Shadow and model are stored at the same index, which Update and Row rely on. The default
    // radius 10 and height 50 are small enough for the shadow to qualify for a texture.
    HShadow Add(float x, u32 priority = 0, float radius = 10, float height = 50) {
        HModel m = FakeModelCreate(u"body");
        FakeOf(m)->bounds[0][0] = radius;
        FakeOf(m)->bounds[0][1] = height;
        FakeOf(m)->bounds[0][2] = 0;
        models.push_back(m);
        const float at[3] = {x, 0, 0};
        shadows.push_back(AvShadowCreate(m, at, priority));
        return shadows.back();
    }
    // The position is worked out from the index, 100 for shadow 0 and 200 for shadow 1, matching
    // the spacing the tests use when adding. The result is the flag the module writes: 1 when a
    // silhouette was drawn.
    u32 Update(u32 i, float seconds, float distance = 500) {
        u32 out = 0;
        const float at[3] = {100.0f * float(i + 1), 0, 0};
        AvShadowUpdate(shadows[i], models[i], at, 0, seconds, 1.0f, distance, &out);
        return out;
    }
    i32 Row(u32 i) { return AvShadowGetState(shadows[i]).row; }
    AvFakeScope fakes;
    AvShadowOps ops;
    u32 saved = 0;
    std::vector<HShadow> shadows;
    std::vector<HModel> models;
};

TEST_F(AvShadowTest, NineNearestGetTexturesAfterTheFadesAndTheOwnSortsFirst) {
    Start(3);
    ASSERT_EQ(AvShadowRowCount(), 1u);
    for (u32 i = 0; i < 12; ++i)
        Add(100.0f * float(i + 1));
    // A new pool is fully reserved: every shadow starts as a blob.
    for (u32 i = 0; i < 12; ++i)
        EXPECT_EQ(Row(i), -1);
    const float origin[3] = {0, 0, 0};
    AvShadowAssign(origin);
    // The single row of mode 3 holds nine textures, so nine of the twelve shadows become pending
    // and the three farthest stay blobs.
    EXPECT_EQ(AvShadowPendingCount(), 9u);
    for (u32 i = 0; i < 12; ++i) {
        const AvShadowState s = AvShadowGetState(shadows[i]);
        EXPECT_EQ(s.pendingRow, i < 9 ? 0 : -1) << i;
        EXPECT_EQ(s.fadingOut, i < 9 ? 1u : 0u) << i;
    }
    // Nothing moves while they fade: neither a new assignment nor the swap.
    const float far[3] = {5000, 0, 0};
    AvShadowAssign(far);
    AvShadowApplyPending();
    EXPECT_EQ(AvShadowPendingCount(), 9u);
    EXPECT_EQ(Row(0), -1);
    // A swap fade runs at 4 per second, so 0.25 s brings the strength from 1 to 0 in a single
    // update.
    for (u32 i = 0; i < 12; ++i)
        Update(i, 0.25f);
    AvShadowApplyPending();
    EXPECT_EQ(AvShadowPendingCount(), 0u);
    // Marks the texture indices already seen, since two shadows must not share one.
    std::vector<bool> used(9, false);
    for (u32 i = 0; i < 12; ++i) {
        const AvShadowState s = AvShadowGetState(shadows[i]);
        EXPECT_EQ(s.row, i < 9 ? 0 : -1) << i;
        if (i < 9) {
            ASSERT_TRUE(s.texture >= 0 && s.texture < 9);
            EXPECT_FALSE(used[u32(s.texture)]);
            used[u32(s.texture)] = true;
            EXPECT_EQ(s.alpha, 0.0f);  // fading in
            // A negative rate raises the strength: -4 fades in over 0.25 s, where a positive rate
            // fades out.
            EXPECT_EQ(s.rate, -4.0f);
        }
    }
    EXPECT_EQ(AvShadowFreeCount(0), 0u);
    // From the same origin the choice comes out as before, so nobody is made to fade again.
    AvShadowAssign(origin);
    EXPECT_EQ(AvShadowPendingCount(), 0u);
    // The own character's shadow, farthest of all, takes a texture at once;
    // the ninth nearest gives its one up.
    Add(1300, 1);
    EXPECT_EQ(AvShadowPendingCount(), 0u);
    EXPECT_EQ(Row(12), 0);
    // Priority 1 makes the sort key 0, ahead of the real distances, although this shadow stands at
    // 1300.
    EXPECT_EQ(AvShadowGetState(shadows[12]).sortKey, 0.0f);
    EXPECT_EQ(Row(8), -1);
    EXPECT_EQ(AvShadowGetState(shadows[8]).reset, 1u);
    for (u32 i = 0; i < 8; ++i)
        EXPECT_EQ(Row(i), 0) << i;
    // Closing a textured shadow gives its texture back.
    HandleClose(shadows[0]);
    // The closed handle must leave the list, or TearDown would close it a second time. From here
    // on the indices of shadows and models no longer agree.
    shadows.erase(shadows.begin());
    EXPECT_EQ(AvShadowFreeCount(0), 1u);
    EXPECT_EQ(AvShadowDynamicCount(), 12u);
}

TEST_F(AvShadowTest, TheSwapWaitsForTheFirstPendingShadowOnly) {
    Start(3);
    Add(100);
    Add(200);
    const float origin[3] = {0, 0, 0};
    AvShadowAssign(origin);
    ASSERT_EQ(AvShadowPendingCount(), 2u);
    // After 0.1 s the first shadow is still at 1 - 4 x 0.1 = 0.6 while the second has finished.
    // The swap holds both back until the remaining 0.15 s have passed for the first.
    Update(0, 0.1f);
    Update(1, 0.25f);
    AvShadowApplyPending();  // the first still fades
    EXPECT_EQ(AvShadowPendingCount(), 2u);
    Update(0, 0.15f);
    AvShadowApplyPending();
    EXPECT_EQ(AvShadowPendingCount(), 0u);
    EXPECT_EQ(Row(0), 0);
    EXPECT_EQ(Row(1), 0);
}

TEST_F(AvShadowTest, StrengthByDistance) {
    Start(3);
    Add(100);
    const float origin[3] = {0, 0, 0};
    AvShadowAssign(origin);
    Update(0, 0.25f);
    AvShadowApplyPending();
    Update(0, 0.25f);  // faded in
    ASSERT_EQ(AvShadowGetState(shadows[0]).alpha, 1.0f);
    // Darkness 0.75 of colour 200: 255 - 150 = 105 at full strength.
    const struct {
        float distance;
        u8 colour;
        u32 drawn;
    } rows[] = {{500, 105, 1}, {1000, 105, 1}, {1250, 53, 1}, {1500, 0, 0}, {1600, 0, 0}};
    for (const auto& r : rows) {
        // The counter runs on through the test, so each row compares the difference with its own
        // drawn flag.
        const u32 before = s_script.silhouettes;
        EXPECT_EQ(Update(0, 0.01f, r.distance), r.drawn) << r.distance;
        EXPECT_EQ(s_script.colour[0], r.colour) << r.distance;
        EXPECT_EQ(s_script.colour[3], 255);
        EXPECT_EQ(s_script.silhouettes - before, r.drawn) << r.distance;
    }
    // A bright light lifts the darkness: 1 - 0.71516 x 255 x 1 / 255.
    s_script.light = {{200, 200, 200}, 0.0f, {0, 255, 0}, 1.0f};
    Update(0, 0.01f);
    // The darkness drops from 0.75 to 0.28484, which takes about 57 off 255 and leaves 198.
    EXPECT_EQ(s_script.colour[0], u8(std::lround(255 - (1 - 0.71516) * 200)));
}

TEST_F(AvShadowTest, AFinishedFadeOutStaysHidden) {
    Start(1);
    Add(100);
    ASSERT_EQ(Row(0), -1);
    AvShadowFadeOut(shadows[0], 5.0f);
    // Six seconds overrun the five-second fade, so the strength has to stop at 0 instead of going
    // negative. The further update shows that a finished fade doesn't start again by itself.
    for (u32 i = 0; i < 6; ++i)
        Update(0, 1.0f);
    EXPECT_EQ(AvShadowGetState(shadows[0]).alpha, 0.0f);
    EXPECT_EQ(s_script.colour[0], 0);
    Update(0, 1.0f);
    EXPECT_EQ(s_script.colour[0], 0);
    // A fade of 0 s puts it back.
    AvShadowFadeOut(shadows[0], 0.0f);
    Update(0, 0.1f);
    EXPECT_EQ(s_script.colour[0], 105);
}

TEST_F(AvShadowTest, ModeThreeToOneMakesBlobsAndFreesTheTarget) {
    Start(3);
    for (u32 i = 0; i < 12; ++i)
        Add(100.0f * float(i + 1));
    const float origin[3] = {0, 0, 0};
    AvShadowAssign(origin);
    for (u32 i = 0; i < 12; ++i)
        Update(i, 0.25f);
    AvShadowApplyPending();
    ASSERT_EQ(Row(0), 0);
    ASSERT_TRUE(AvShadowHasSilhouette());
    AvShadowAssign(origin);  // nothing differs: no pending
    // Leaving mode 3 takes effect within the call: rows, silhouette target and textures go at
    // once, with no fade and no AvShadowApplyPending.
    AvShadowSetMode(1);
    EXPECT_FALSE(AvShadowHasSilhouette());
    EXPECT_EQ(AvShadowRowCount(), 0u);
    EXPECT_EQ(AvShadowPendingCount(), 0u);
    for (u32 i = 0; i < 12; ++i) {
        EXPECT_EQ(Row(i), -1) << i;
        EXPECT_EQ(AvShadowGetState(shadows[i]).texture, -1) << i;
    }
    AvShadowAssign(origin);
    EXPECT_EQ(AvShadowPendingCount(), 0u);
    AvShadowSetMode(2);
    EXPECT_TRUE(AvShadowHasSilhouette());
    ASSERT_EQ(AvShadowRowCount(), 1u);
    // Mode 2 has one row with one free texture, so of the same twelve shadows only one becomes
    // pending, against nine in mode 3.
    EXPECT_EQ(AvShadowFreeCount(0), 1u);
    AvShadowAssign(origin);
    EXPECT_EQ(AvShadowPendingCount(), 1u);
    // A mode that is no mode changes nothing.
    AvShadowSetMode(7);
    EXPECT_EQ(AvShadowGetMode(), 2u);
}

TEST_F(AvShadowTest, WithoutRenderTargetsEveryShadowIsABlob) {
    // The number of targets is set before Start, because the rows are built during initialization.
    // Without rows even the shadow with priority 1 stays a blob.
    s_script.targets = 0;
    Start(3);
    EXPECT_EQ(AvShadowRowCount(), 0u);
    for (u32 i = 0; i < 3; ++i)
        Add(100.0f * float(i + 1), i == 0);
    const float origin[3] = {0, 0, 0};
    AvShadowAssign(origin);
    EXPECT_EQ(AvShadowPendingCount(), 0u);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(Row(i), -1);
        EXPECT_EQ(Update(i, 0.1f), 0u);
    }
}

TEST_F(AvShadowTest, SunElevationIsClamped) {
    constexpr double kDeg = 3.14159265358979 / 180;
    // The elevation is held between 40 and 85 degrees, so -10 behaves like 40 and 90 like 85. The
    // lower bound also keeps the sine, the divisor of the third term, away from zero.
    const struct {
        double given, used;
    } rows[] = {{30, 40}, {40, 40}, {60, 60}, {85, 85}, {90, 85}, {-10, 40}};
    for (const auto& r : rows) {
        s_script.sun = float(r.given * kDeg);
        // The terms are checked after a new initialization for each elevation. The shutdown
        // closing each round means that TearDown shuts down a module that is already down.
        Start(3);
        const float* sun = AvShadowSunTerms();
        EXPECT_NEAR(sun[0], std::sin(r.used * kDeg), 1e-6) << r.given;
        EXPECT_NEAR(sun[1], std::cos(r.used * kDeg), 1e-6) << r.given;
        EXPECT_NEAR(sun[2], std::cos(r.used * kDeg) / std::sin(r.used * kDeg), 1e-5) << r.given;
        AvShadowShutdown();
    }
}

TEST_F(AvShadowTest, LargeModelsNeverGetATexture) {
    Start(3);
    const struct {
        float radius, height;
        bool dynamic;
    } rows[] = {{149, 50, true}, {150, 50, false}, {10, 199, true}, {10, 200, false}};
    u32 dynamic = 0;
    for (const auto& r : rows) {
        Add(100, 0, r.radius, r.height);
        dynamic += r.dynamic;
        EXPECT_EQ(AvShadowDynamicCount(), dynamic) << r.radius << " " << r.height;
    }
    const float origin[3] = {0, 0, 0};
    AvShadowAssign(origin);
    // Nine textures are available, but only the two shadows within the limits ask for one.
    EXPECT_EQ(AvShadowPendingCount(), 2u);
}

TEST_F(AvShadowTest, TheRectangleGrowsAtOnceAndShrinksAfter500Frames) {
    Start(3);
    Add(100);
    const float origin[3] = {0, 0, 0};
    AvShadowAssign(origin);
    Update(0, 0.25f);
    AvShadowApplyPending();
    Update(0, 0.25f);  // faded in; the swap reset its size: 20 + 10 and 60 + 10
    AvShadowState s = AvShadowGetState(shadows[0]);
    EXPECT_EQ(s.half, 30.0f);
    EXPECT_EQ(s.height, 70.0f);
    s_script.reach = 45;
    // An update of 0 s is enough to grow to 45 + 10 = 55, and the shrinking below also counts
    // updates rather than time.
    Update(0, 0.0f);
    EXPECT_EQ(AvShadowGetState(shadows[0]).half, 55.0f);
    s_script.reach = 12;
    s_script.rise = 40;
    for (u32 i = 0; i < 499; ++i)
        Update(0, 0.0f);
    EXPECT_EQ(AvShadowGetState(shadows[0]).half, 55.0f);
    // The 500th update asks for only 5, yet the size becomes 12 by 40, the largest values wanted
    // while waiting. The shrink adds no margin of 10, unlike growth.
    s_script.reach = 5;
    Update(0, 0.0f);
    s = AvShadowGetState(shadows[0]);
    EXPECT_EQ(s.half, 12.0f);
    EXPECT_EQ(s.height, 40.0f);
    // Too wide or too tall is capped.
    s_script.reach = 400;
    s_script.rise = 900;
    Update(0, 0.0f);
    s = AvShadowGetState(shadows[0]);
    // Growth would ask for 410 by 910, and the ceilings of 160 and 210 apply to the result.
    EXPECT_EQ(s.half, 160.0f);
    EXPECT_EQ(s.height, 210.0f);
}

// The character views' shadows by agent, over a started agent view; the
// shut-down closes what is left.
class AvShadowAgentTest : public AvLiveTest {};

TEST_F(AvShadowAgentTest, ShadowsByAgent) {
    AddScripted(7, 100, 0);
    AddScripted(8, 200, 0);
    EXPECT_EQ(AvShadowCreateForAgent(99, 0), 0u);  // no view
    EXPECT_EQ(AvShadowCreateForAgent(7, 1), 1u);
    EXPECT_EQ(AvShadowCreateForAgent(8, 0), 1u);
    HShadow own = AvShadowOfAgent(7);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(AvShadowGetState(own).priority, 1u);
    EXPECT_EQ(AvShadowCreateForAgent(7, 1), 1u);  // keeps the one it has
    EXPECT_EQ(AvShadowOfAgent(7), own);
    EXPECT_EQ(AvShadowUpdateForAgent(7, 0.1f), 0u);  // a blob: the view animates
    AvShadowFadeOutForAgent(7, 2.0f);
    // A fade of 2 s is stored as a rate of 1 / 2 per second.
    EXPECT_EQ(AvShadowGetState(own).rate, 0.5f);
    AvShadowReleaseForAgent(7);
    EXPECT_EQ(AvShadowOfAgent(7), nullptr);
    EXPECT_EQ(AvShadowUpdateForAgent(7, 0.1f), 0u);
    EXPECT_NE(AvShadowOfAgent(8), nullptr);
}

}  // namespace AvShadowTest
