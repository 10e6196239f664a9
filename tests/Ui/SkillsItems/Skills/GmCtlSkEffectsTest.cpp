#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/SkillsItems/Skills/GmCtlSkEffects.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"

namespace skfxtest {

using namespace ctltest;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class SkEffects : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        skkit::Install();
        Rec().banks[Rec().activeBank][18] = 0x1000;
        parent = Parent();
    }
    void TearDown() override {
        FrFrameDestroy(parent);
        CtlTest::TearDown();
        skkit::Remove();
    }
    static void Tick(float seconds) {
        const FrTickRecord r{seconds, seconds};
        FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(&r), 0);
    }
    FrHandle Clock(const GmCtlSkTimes& t) {
        const FrHandle c = Control(parent, GmCtlSkImageEffectClockProc, 0, 0, "clock", {0, 0, 64, 64});
        FrFrameSend(c, 64, FrParam(&t), 0);
        return c;
    }
    FrHandle parent = 0;
};

// The sweep starts where the pair puts it, runs with the ticks, tells its
// parent once at the end and stops ticking.
TEST_F(SkEffects, RechargeSweepRunsToItsEnd) {
    const struct {
        GmCtlSkTimes t;
        float start;
    } cases[] = {{{10, 10}, 0}, {{4, 10}, 6}, {{12, 10}, 0}};
    for (const auto& c : cases) {
        const FrHandle clock = Clock(c.t);
        float position = -1, total = -1;
        bool ticking = false;
        ASSERT_TRUE(GmCtlSkClockState(clock, &position, &total, &ticking));
        EXPECT_EQ(position, c.start) << c.t.remaining;
        EXPECT_EQ(total, 10.0f);
        EXPECT_TRUE(ticking);
        Paint();
        EXPECT_EQ(Models(clock, 0).size(), 1u);
        TakeNotes();
        for (int i = 0; i < 12; ++i)
            Tick(1.0f);
        EXPECT_EQ(TakeNotes(), (Log{"clock6"})) << c.t.remaining;
        ASSERT_TRUE(GmCtlSkClockState(clock, &position, &total, &ticking));
        EXPECT_EQ(position, 10.0f);
        EXPECT_FALSE(ticking);
        FrFrameDestroy(clock);
    }
}

// The icon drops its sweep when the sweep reports its end.
TEST_F(SkEffects, IconDropsTheSweepAtItsEnd) {
    const FrHandle icon = Control(parent, GmCtlSkImageProc, 0, 0, "icon", {0, 0, 64, 64});
    const GmCtlSkTimes t{2, 10};
    FrFrameSend(icon, GM_SKIMG_MSG_RECHARGE, FrParam(&t), 0);
    ASSERT_TRUE(FrFrameGetChild(icon, GM_SKIMG_RECHARGE));
    Tick(1.5f);
    EXPECT_TRUE(FrFrameGetChild(icon, GM_SKIMG_RECHARGE));
    Tick(1.0f);
    EXPECT_FALSE(FrFrameGetChild(icon, GM_SKIMG_RECHARGE));
}

// Pairs from the character client that would end the process or reach
// float-to-integer conversions undefined are taken in sound form.
TEST_F(SkEffects, SanitisedPairs) {
    const struct {
        GmCtlSkTimes in, out;
        bool changed;
    } cases[] = {
        {{kNaN, 10}, {0, 10}, true},   {{-3, 10}, {0, 10}, true},   {{5, kNaN}, {5, 0}, true},
        {{5, kInf}, {5, 5}, true},     {{kNaN, kNaN}, {0, 0}, true}, {{3, -2}, {3, 0}, true},
        {{kInf, kInf}, {kInf, kInf}, false}, {{kInf, 10}, {kInf, 10}, false}, {{4, 10}, {4, 10}, false},
        {{-kInf, kNaN}, {0, 0}, true}, {{1e30f, 1e-30f}, {1e30f, 1e-30f}, false},
    };
    for (const auto& c : cases) {
        GmCtlSkTimes t = c.in;
        EXPECT_EQ(GmCtlSkSanitiseTimes(&t), c.changed) << c.in.remaining << " " << c.in.total;
        EXPECT_EQ(t.remaining, c.out.remaining) << c.in.remaining << " " << c.in.total;
        EXPECT_EQ(t.total, c.out.total) << c.in.remaining << " " << c.in.total;
        const FrHandle clock = Clock(c.in);  // no assertion in the sweep
        float position = -1, total = -1;
        bool ticking = false;
        ASSERT_TRUE(GmCtlSkClockState(clock, &position, &total, &ticking));
        EXPECT_FALSE(std::isnan(position));
        EXPECT_LE(position, total);
        Tick(0.5f);
        Paint();
        FrFrameDestroy(clock);
    }
}

// Key codes to label images; the label draws its image, or nothing.
TEST_F(SkEffects, KeyLabelImages) {
    const struct {
        u32 code;
        i32 image;
    } cases[] = {{49, 0}, {50, 1}, {57, 8}, {96, 0}, {104, 8}, {48, 9}, {95, 9}, {32, 10}, {43, 21},
                 {44, -1}, {31, -1}, {58, -1}, {105, -1}, {0, -1}, {116, -1}};
    const FrHandle key = Control(parent, GmCtlSkImageEffectKeyProc, 0, 0, "key", {0, 0, 24, 24});
    for (const auto& c : cases) {
        EXPECT_EQ(GmCtlSkKeyImage(c.code), c.image) << c.code;
        FrFrameSend(key, 64, c.code, 0);
        Paint();
        const std::vector<RecModel*> m = Models(key, 0);
        EXPECT_EQ(m.size(), c.image < 0 ? 0u : 1u) << c.code;
    }
    EXPECT_FR_FATAL(FrFrameSend(key, 64, 118, 0), "GmCtlSkEffects");
}

// The still pictures of the icon: each child shows its own file's art.
TEST_F(SkEffects, StillPicturesByChild) {
    const FrHandle icon = Control(parent, GmCtlSkImageProc, 0, 0, "icon", {0, 0, 64, 64});
    skkit::W().skills[5] = skkit::Skill(5, 3);
    FrFrameSend(icon, GM_SKIMG_MSG_SKILL, 5, 0);
    FrFrameSend(icon, GM_SKIMG_MSG_READY, 1, 0);
    const struct {
        u32 msg, child, file;
    } cases[] = {{69, 0, 157942}, {73, 5, 265557}, {75, 8, 144753}, {77, 10, 157942}, {0, 11, 143776}, {79, 14, 265562}};
    for (const auto& c : cases)
        if (c.msg)
            FrFrameSend(icon, c.msg, 1, 0);
    Paint();
    for (const auto& c : cases) {
        const FrHandle k = FrFrameGetChild(icon, c.child);
        ASSERT_TRUE(k) << c.child;
        const std::vector<RecModel*> m = Models(k, 0);
        ASSERT_EQ(m.size(), 1u) << c.child;
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(c.file, name);
        HGrTexture t = FrGr().textureOpenFile(name, 0);
        ASSERT_FALSE(m[0]->materials.empty());
        EXPECT_EQ(m[0]->materials[0]->textures.at(0)->label, TextureOf(t)->label) << c.child;
        HandleClose(t);
    }
}

// The placeholder looks for the icon's file every second and fades out over
// 1.5 s once the archive holds it.
TEST_F(SkEffects, LoadingPlaceholderPollsAndFades) {
    skkit::W().skills[5] = skkit::Skill(5, 3);
    const FrHandle icon = Control(parent, GmCtlSkImageProc, 0, 0, "icon", {0, 0, 64, 64});
    FrFrameSend(icon, GM_SKIMG_MSG_SKILL, 5, 0);
    Paint();
    const FrHandle loading = FrFrameGetChild(icon, GM_SKIMG_LOADING);
    ASSERT_TRUE(loading);
    Paint();
    EXPECT_EQ(Models(loading, 0).size(), 1u);
    for (int i = 0; i < 3; ++i) {
        FrTimerTickAll(1.0f);
        FrContentTick(1.0f);
        EXPECT_FLOAT_EQ(FrFrameGetAlpha(loading), 1.0f) << i;
    }
    skkit::W().arrived = {9005};
    FrTimerTickAll(0.5f);
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(loading), 1.0f);  // not looked for yet
    FrTimerTickAll(0.5f);
    FrContentTick(0.75f);
    EXPECT_NEAR(FrFrameGetAlpha(loading), 0.5f, 0.01f);
    FrContentTick(0.8f);
    FrContentTick(0);
    FrHandleReleaseDeferred();
    EXPECT_FALSE(FrFrameIsValid(loading));
    EXPECT_FR_FATAL(Control(parent, GmCtlSkImageEffectLoadingProc, 0, 0, "bad", {0, 0, 8, 8}), "GmCtlSkEffects");
}

TEST(SkEffectsRamp, RampInOut) {
    const struct {
        float x, y;
    } cases[] = {{0, 0}, {0.05f, 0.5f}, {0.1f, 1}, {0.5f, 1}, {0.9f, 1}, {0.95f, 0.5f}, {1, 0}};
    for (const auto& c : cases)
        EXPECT_NEAR(GmFxRampInOut(c.x), c.y, 1e-5f) << c.x;
}

}  // namespace skfxtest
