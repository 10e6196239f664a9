/*
 * Drives the skill icon's overlay procedures, alone and inside a whole icon, and checks them
 * through their state queries and the models left with the recording graphics device. A test sends
 * messages to a frame, moves time on, paints and reads the result back. Time has several sources:
 * ticks move the sweep, fill, spinner and bar, the update broadcast moves the burst, and timers
 * with content ticks move the loading placeholder. The blink, burst and duration curves are
 * compared with effects_oracle.py, which is given one script line per case and must answer with
 * one line for each.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/SkillsItems/Skills/GmCtlSkEffects.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"
#include "tests/Ui/SkillsItems/Skills/SkOracle.h"
#include "Engine/Controls/CtlProgress.h"

namespace skfxtest {

using namespace ctltest;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class SkEffects : public CtlTest {
protected:
    // The base kit comes first, since the skill kit, the recorder's bank and the parent frame are
    // set up on top of it.
    void SetUp() override {
        CtlTest::SetUp();
        skkit::Install();
        Rec().banks[Rec().activeBank][18] = 0x1000;
        parent = Parent();
    }
    // The parent goes first, while the kits its children may call are still in place; the skill
    // kit is removed last.
    void TearDown() override {
        FrFrameDestroy(parent);
        CtlTest::TearDown();
        skkit::Remove();
    }
    // Puts the same step into both fields of the tick record.
    static void Tick(float seconds) {
        const FrTickRecord r{seconds, seconds};
        FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(&r), 0);
    }
    // Makes a 64 by 64 sweep on its own and starts it with message 64, without cleaning the pair
    // first, so odd values reach the procedure as they are.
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
    // The start is total less remaining, never below 0: {4, 10} starts at 10 - 4 = 6, and {12, 10}
    // would give -2 and starts at 0.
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
        // Drops the notes gathered so far, so that the log read after the ticks holds just the
        // ones they caused.
        TakeNotes();
        // Twelve seconds outlast the longest sweep of 10. The pair {4, 10} ends after four ticks,
        // and the other eight must add no second note.
        for (int i = 0; i < 12; ++i)
            Tick(1.0f);
        EXPECT_EQ(TakeNotes(), (Log{"clock6"})) << c.t.remaining;
        ASSERT_TRUE(GmCtlSkClockState(clock, &position, &total, &ticking));
        // The position stops at the total however far the ticks run past it.
        EXPECT_EQ(position, 10.0f);
        EXPECT_FALSE(ticking);
        FrFrameDestroy(clock);
    }
}

// The icon drops its sweep when the sweep reports its end.
TEST_F(SkEffects, IconDropsTheSweepAtItsEnd) {
    const FrHandle icon = Control(parent, GmCtlSkImageProc, 0, 0, "icon", {0, 0, 64, 64});
    // The sweep starts at 8 of 10. After 1.5 s it stands at 9.5 and the child remains; one more
    // second passes 10 and the icon removes it.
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
    // A NaN or negative remaining becomes 0, and so does a NaN or negative total. An infinite
    // total with a finite remaining takes the remaining, so {5, inf} turns into {5, 5}. An
    // infinite remaining is kept, and a huge ratio such as 1e30 to 1e-30 passes unchanged.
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
        // The result tells whether anything was altered, so pairs that are already sound must give
        // false.
        EXPECT_EQ(GmCtlSkSanitiseTimes(&t), c.changed) << c.in.remaining << " " << c.in.total;
        EXPECT_EQ(t.remaining, c.out.remaining) << c.in.remaining << " " << c.in.total;
        EXPECT_EQ(t.total, c.out.total) << c.in.remaining << " " << c.in.total;
        const FrHandle clock = Clock(c.in);  // no assertion in the sweep
        float position = -1, total = -1;
        bool ticking = false;
        ASSERT_TRUE(GmCtlSkClockState(clock, &position, &total, &ticking));
        // For {inf, inf} a plain total less remaining would be NaN, so the sweep has to settle on
        // an ordered position by another way.
        EXPECT_FALSE(std::isnan(position));
        EXPECT_LE(position, total);
        // Ticking and painting push the position through the sweep's arithmetic and drawing,
        // beyond merely storing the pair.
        Tick(0.5f);
        Paint();
        FrFrameDestroy(clock);
    }
}

// Key codes to label images; the label draws its image, or nothing.
TEST_F(SkEffects, KeyLabelImages) {
    // The codes sit on the ends of the accepted runs and just outside them: 49 and 57 give images
    // 0 and 8, as do 96 and 104; 48 and 95 share image 9; 32 gives 10 and 43 gives 21. Codes 31,
    // 44, 58 and 105 fall just outside and give -1.
    const struct {
        u32 code;
        i32 image;
    } cases[] = {{49, 0}, {50, 1}, {57, 8}, {96, 0}, {104, 8}, {48, 9}, {95, 9}, {32, 10}, {43, 21},
                 {44, -1}, {31, -1}, {58, -1}, {105, -1}, {0, -1}, {116, -1}};
    const FrHandle key = Control(parent, GmCtlSkImageEffectKeyProc, 0, 0, "key", {0, 0, 24, 24});
    for (const auto& c : cases) {
        EXPECT_EQ(GmCtlSkKeyImage(c.code), c.image) << c.code;
        // The same label takes code after code, so a code without an image must also clear the
        // picture of the one before.
        FrFrameSend(key, 64, c.code, 0);
        Paint();
        const std::vector<RecModel*> m = Models(key, 0);
        EXPECT_EQ(m.size(), c.image < 0 ? 0u : 1u) << c.code;
    }
    // Code 118 is refused with a fatal error, whereas 116 above is accepted and simply draws
    // nothing.
    EXPECT_FR_FATAL(FrFrameSend(key, 64, 118, 0), "GmCtlSkEffects");
}

// The still pictures of the icon: each child shows its own file's art.
TEST_F(SkEffects, StillPicturesByChild) {
    const FrHandle icon = Control(parent, GmCtlSkImageProc, 0, 0, "icon", {0, 0, 64, 64});
    skkit::W().skills[5] = skkit::Skill(5, 3);
    FrFrameSend(icon, GM_SKIMG_MSG_SKILL, 5, 0);
    FrFrameSend(icon, GM_SKIMG_MSG_READY, 1, 0);
    // The row with message 0 sends nothing: its child must already be there from the skill and
    // ready messages above.
    const struct {
        u32 msg, child, file;
    } cases[] = {{69, 0, 157942}, {73, 5, 265557}, {75, 8, 144753}, {77, 10, 157942}, {0, 11, 143776}, {79, 14, 265562}};
    for (const auto& c : cases)
        if (c.msg)
            FrFrameSend(icon, c.msg, 1, 0);
    // One paint follows all the messages, so the pictures are checked while they are present
    // together.
    Paint();
    for (const auto& c : cases) {
        const FrHandle k = FrFrameGetChild(icon, c.child);
        ASSERT_TRUE(k) << c.child;
        const std::vector<RecModel*> m = Models(k, 0);
        ASSERT_EQ(m.size(), 1u) << c.child;
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(c.file, name);
        // Opening the file again gives a texture to compare by label; the handle is closed after
        // the check so the test keeps no reference.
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
    // While the file is absent each one-second look finds nothing, and the content ticks between
    // them must not start the fade.
    for (int i = 0; i < 3; ++i) {
        FrTimerTickAll(1.0f);
        FrContentTick(1.0f);
        EXPECT_FLOAT_EQ(FrFrameGetAlpha(loading), 1.0f) << i;
    }
    // From here the file counts as present, yet nothing changes until the next look, which two
    // half-second timer steps bring round.
    skkit::W().arrived = {9005};
    FrTimerTickAll(0.5f);
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(loading), 1.0f);  // not looked for yet
    FrTimerTickAll(0.5f);
    // 0.75 s is half of the 1.5 s fade, hence an alpha near 0.5. The 0.8 s that follow bring it to
    // 1.55 s, past the end, and the frame goes.
    FrContentTick(0.75f);
    EXPECT_NEAR(FrFrameGetAlpha(loading), 0.5f, 0.01f);
    FrContentTick(0.8f);
    FrContentTick(0);
    FrHandleReleaseDeferred();
    EXPECT_FALSE(FrFrameIsValid(loading));
    // Made outside an icon and with zeros for its arguments, the placeholder stops with a fatal
    // error.
    EXPECT_FR_FATAL(Control(parent, GmCtlSkImageEffectLoadingProc, 0, 0, "bad", {0, 0, 8, 8}), "GmCtlSkEffects");
}

// The ramp climbs in a straight line over the first tenth, holds 1 and falls over the last tenth:
// 0.05 is halfway up and 0.95 halfway down, so both give 0.5.
TEST(SkEffectsRamp, RampInOut) {
    const struct {
        float x, y;
    } cases[] = {{0, 0}, {0.05f, 0.5f}, {0.1f, 1}, {0.5f, 1}, {0.9f, 1}, {0.95f, 0.5f}, {1, 0}};
    for (const auto& c : cases)
        EXPECT_NEAR(GmFxRampInOut(c.x), c.y, 1e-5f) << c.x;
}

// Nine significant digits carry a float through text and back unchanged, so the oracle works on
// the same value as the code.
std::string Num(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.9g", double(v));
    return b;
}

// Reads infinities and NaN as well as plain numbers; a word that is no number throws and fails the
// test.
std::vector<double> Numbers(const std::string& line) {
    std::istringstream in(line);
    std::vector<double> out;
    std::string w;
    while (in >> w)
        out.push_back(std::stod(w));
    return out;
}

// Gives the label the recorder attaches to a file's texture, so tests can tell by file id which
// art a model uses.
std::string TextureLabel(u32 file) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    HGrTexture t = FrGr().textureOpenFile(name, 0);
    std::string out = TextureOf(t)->label;
    HandleClose(t);
    return out;
}

// The charge fill's blinking over the last four seconds of its drain, tick
// by tick on a clock of 1/64 s, against the oracle; it ends blank.
TEST_F(SkEffects, ChargeFillBlinksAgainstTheOracle) {
    // 1/64 is exact in binary, so adding it up brings no rounding drift that could move a blink by
    // a tick.
    constexpr float kStep = 1.0f / 64;
    // One drain is shorter than the last four seconds, one equals them and one is much longer.
    // NaN, a negative and zero leave nothing to drain.
    const float drains[] = {0.5f, 4.0f, 25.0f, kNaN, -2.0f, 0.0f};
    std::ostringstream script;
    std::vector<std::string> ours;
    for (float d : drains) {
        // Runs one second past the end of the drain: 0.5 s gives 32 + 64 = 96 ticks, and the pairs
        // with nothing to drain get 64.
        const u32 ticks = u32((std::isfinite(d) && d > 0 ? d : 0) * 64) + 64;
        script << "blink " << Num(d) << ' ' << Num(kStep) << ' ' << ticks << '\n';
        const FrHandle fill = Control(parent, GmCtlSkImageEffectChargeProc, 0, 0, "fill", {0, 0, 64, 64});
        FrFrameSend(fill, 65, FrParam(&d), 0);
        GmCtlSkChargeState st{};
        ASSERT_TRUE(GmCtlSkChargeStateOf(fill, &st));
        // The state right after the message is the baseline, so just the later flips are recorded.
        u32 off = st.blinkOff;
        std::string line;
        std::vector<u32> changes;
        // Counting from 1 makes t / 64 the time since the drain began; the gap of 4 ticks required
        // further down is 4/64 = 1/16 s.
        for (u32 t = 1; t <= ticks; ++t) {
            Tick(kStep);
            ASSERT_TRUE(GmCtlSkChargeStateOf(fill, &st));
            // Each flip is noted by its tick alone, which gives a line such as "8 12 end 1" that
            // must match the oracle's text exactly.
            if (st.blinkOff != off) {
                line += std::to_string(t) + " ";
                changes.push_back(t);
                off = st.blinkOff;
            }
        }
        ours.push_back(line + "end " + std::to_string(off));
        // Blink steps are never shorter than 1/16 s; only the blank at the
        // end may follow sooner.
        for (size_t k = 2; k + 1 < changes.size(); ++k)
            EXPECT_GE(changes[k] - changes[k - 1], 4u) << d << " change " << k;
        FrFrameDestroy(fill);
    }
    // The oracle runs once for the whole script, and its answers are matched to the drains by
    // order.
    const std::vector<std::string> lines = skkit::RunOracle(script.str(), "effects_oracle.py");
    ASSERT_EQ(lines.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_EQ(ours[i], lines[i]) << drains[i];
}

// The fill's two quads: the cell's upper part rising from the bottom, its
// top row stretched above; blank once drained.
TEST_F(SkEffects, ChargeFillQuads) {
    const FrHandle fill = Control(parent, GmCtlSkImageEffectChargeProc, 0, 0, "fill", {0, 0, 64, 64});
    // At 0.5 the fill reaches 32 and the stretched row goes on to 64. At 0 the row alone covers
    // the cell and at 1 the fill alone does, so one quad is left. Fractions outside 0 to 1 and NaN
    // must also end as a single full-height quad.
    const struct {
        float fraction;
        std::vector<float> tops;  // heights of the quads' top edges, bottom first
    } cases[] = {{0, {64}}, {1, {64}}, {0.5f, {32, 64}}, {-1, {64}}, {2, {64}}, {kNaN, {64}}};
    for (const auto& c : cases) {
        FrFrameSend(fill, 64, FrParam(&c.fraction), 0);
        Paint();
        const std::vector<RecModel*> m = Models(fill, 0);
        ASSERT_EQ(m.size(), c.tops.size()) << c.fraction;
        for (size_t i = 0; i < m.size(); ++i) {
            const std::vector<float>& v = m[i]->geosets.at(0)->vertices;
            // The quad has four vertices with y as the second float of each, so the stride is a
            // quarter of the array: 20 floats would put y at 1, 6, 11 and 16.
            float top = 0;
            for (size_t k = 1; k < v.size(); k += v.size() / 4)
                top = std::max(top, v[k]);
            EXPECT_EQ(top, c.tops[i]) << c.fraction << " quad " << i;
        }
        EXPECT_EQ(m[0]->materials.at(0)->textures.at(0)->label, TextureLabel(143772));
    }
    GmCtlSkChargeState st{};
    ASSERT_TRUE(GmCtlSkChargeStateOf(fill, &st));
    EXPECT_LT(st.cell, 16u);
    const u32 cell = st.cell;
    // Each tick lasts one cell, 1/16 s. Two of them change the cell even if rounding holds one
    // back, and are far too few to wrap round all 16.
    Tick(0.0625f);
    Tick(0.0625f);
    ASSERT_TRUE(GmCtlSkChargeStateOf(fill, &st));
    EXPECT_NE(st.cell, cell);  // 16 cells a second
    // A tick of 0.02 s outlasts this drain, so the next paint shows the fill after its end.
    const float drain = 0.01f;
    FrFrameSend(fill, 65, FrParam(&drain), 0);
    Tick(0.02f);
    Paint();
    const std::vector<RecModel*> m = Models(fill, 0);
    ASSERT_EQ(m.size(), 1u);  // only the stretched row over a blank fill
}

// The burst's alpha, part scales and turns at sampled times against the
// oracle; the frame plays on the update broadcast and goes only after 3 s.
TEST_F(SkEffects, CaptureBurstAgainstTheOracle) {
    // 0.3 and 2.7 are a tenth and nine tenths of the burst's 3 s, 0.31 lies just past the first of
    // them, and -1 and 3.5 fall outside its life altogether.
    const float times[] = {0, 0.1f, 0.15f, 0.3f, 0.31f, 1.5f, 2.7f, 2.85f, 3.0f, 3.5f, -1};
    std::ostringstream script;
    for (float t : times)
        script << "burst " << Num(t) << " 64 48\n";
    const std::vector<std::string> lines = skkit::RunOracle(script.str(), "effects_oracle.py");
    ASSERT_EQ(lines.size(), std::size(times));
    for (size_t i = 0; i < std::size(times); ++i) {
        const GmCtlSkCapturePose p = GmCtlSkCapturePoseAt(times[i], 64, 48);
        const std::vector<double> o = Numbers(lines[i]);
        ASSERT_EQ(o.size(), 7u);
        // The order must match the oracle's line: the alpha, then three scales, then three angles.
        const float ours[7] = {p.alpha, p.scale[0], p.scale[1], p.scale[2], p.angle[0], p.angle[1], p.angle[2]};
        // The allowed error is 1e-5 outright for values up to 1 and grows with larger ones, as a
        // turn's angle may do.
        for (int k = 0; k < 7; ++k)
            EXPECT_NEAR(ours[k], o[k], 1e-5 * std::max(1.0, std::fabs(o[k]))) << times[i] << " value " << k;
    }

    const FrHandle burst = Control(parent, GmCtlSkCaptureProc, 0, 0, "burst", {0, 0, 64, 48});
    // The message carries the address of the step, which lives in the lambda's parameter until the
    // broadcast returns.
    auto update = [](float dt) { FrMsgBroadcastInternal(FR_MSG_UPDATE, FrParam(&dt), 0); };
    update(1.5f);
    float elapsed = -1;
    ASSERT_TRUE(GmCtlSkCaptureElapsed(burst, &elapsed));
    EXPECT_EQ(elapsed, 1.5f);
    Paint();
    // The three parts are drawn as one model in layer 4, with one geoset for each part.
    const std::vector<RecModel*> m = Models(burst, 4);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0]->geosets.size(), 3u);
    // Half way through its 3 s the burst is fully opaque.
    EXPECT_EQ(m[0]->colour[3], 255);
    EXPECT_EQ(m[0]->materials.at(0)->textures.at(0)->label, TextureLabel(85012));
    // The third part, unturned at 1.5 s by a quarter turn, is still square
    // about the frame's centre.
    const std::vector<float>& v = m[0]->geosets[2]->vertices;
    // Twenty floats are four vertices of five. Vertices 0 and 3 are opposite corners, so their
    // midpoint must be the frame's centre, 32 by 24 for a 64 by 48 frame.
    ASSERT_EQ(v.size(), 20u);
    EXPECT_NEAR((v[0] + v[15]) / 2, 32, 1e-3);
    EXPECT_NEAR((v[1] + v[16]) / 2, 24, 1e-3);
    // 1.5 + 1.5 is exactly 3 in a float, so this tests the limit itself: the burst goes when its
    // time exceeds 3, not when it equals it.
    update(1.5f);
    FrHandleReleaseDeferred();
    EXPECT_TRUE(FrFrameIsValid(burst));  // exactly 3 s: still there
    update(0.01f);
    FrHandleReleaseDeferred();
    EXPECT_FALSE(FrFrameIsValid(burst));
}

// The duration bar's value and rate for pairs, sane or not, against the
// oracle; the bar holds them, pulses when it rises and sits centred above
// the icon's bottom edge.
TEST_F(SkEffects, DurationBarAgainstTheOracle) {
    // Infinite, NaN, negative and zero members stand beside plain pairs, since the value ends as
    // an integer and the rate comes from a division.
    const GmCtlSkTimes pairs[] = {{5, 10},   {10, 10}, {kInf, 7},   {kInf, kInf}, {3, 0},     {kNaN, 10},
                                  {-4, 10},  {4, kNaN}, {4, kInf},  {12, 10},     {1e30f, 1}, {0.001f, 1e30f},
                                  {2, 3},    {7, -5}};
    std::ostringstream script;
    for (const GmCtlSkTimes& t : pairs)
        script << "duration " << Num(t.remaining) << ' ' << Num(t.total) << '\n';
    const std::vector<std::string> lines = skkit::RunOracle(script.str(), "effects_oracle.py");
    ASSERT_EQ(lines.size(), std::size(pairs));
    const FrHandle bar = Control(parent, GmCtlSkImageEffectDurationProc, 0, 0, "bar", {0, 0, 64, 64});
    // The bar frame only wraps a progress control, its child 0, which holds the value and does the
    // drawing.
    const FrHandle progress = FrFrameGetChild(bar, 0);
    ASSERT_TRUE(progress);
    u32 maximum = 0;
    FrFrameSend(progress, CTL_PROGRESS_MSG_GET_MAX, 0, FrParam(&maximum));
    EXPECT_EQ(maximum, 10000u);
    for (size_t i = 0; i < std::size(pairs); ++i) {
        u32 value = 0;
        float rate = 0;
        GmCtlSkDurationFor(pairs[i], &value, &rate);
        const std::vector<double> o = Numbers(lines[i]);
        ASSERT_EQ(o.size(), 2u);
        EXPECT_EQ(double(value), o[0]) << i;
        EXPECT_NEAR(rate, o[1], 1e-5 * std::max(1.0, std::fabs(o[1]))) << i;
        // The raw pair goes to the bar as well, so its message must come to the same value as the
        // direct call.
        FrFrameSend(bar, 65, FrParam(&pairs[i]), 0);
        // Starts at a number beyond the bar's maximum, so a query that writes nothing cannot pass
        // as a match.
        u32 pos = ~0u;
        FrFrameSend(progress, CTL_PROGRESS_MSG_GET_POS, 0, FrParam(&pos));
        EXPECT_EQ(pos, value) << i;
    }
    Paint();
    FrPoint at;
    FrSize size, parentSize;
    u32 flags = 0;
    FrFrameGetGeometry(progress, &at, &size, &parentSize, &flags);
    const float pixel = FrGetPixelSize();
    // For a 64 wide icon the bar is 54.4 wide and starts at (64 - 54.4) / 2 = 4.8. Its height
    // above the edge, 2.56, is rounded down to whole pixels, which is 2 if a pixel measures 1.
    EXPECT_FLOAT_EQ(size.width, 0.85f * 64);
    EXPECT_FLOAT_EQ(at.x, (64 - 0.85f * 64) / 2);
    EXPECT_FLOAT_EQ(at.y, std::floor(0.04f * 64 / pixel) * pixel);
}

// The bar is the thin skin in the icon's type colour: its fill takes the
// colour (bytes blue, green, red, alpha), flashes white when the value rises
// and settles back to the colour.
TEST_F(SkEffects, DurationBarFillsInTheTypeColour) {
    const FrHandle bar = Control(parent, GmCtlSkImageEffectDurationProc, 0, 0, "bar", {0, 0, 64, 64});
    const FrHandle progress = FrFrameGetChild(bar, 0);
    ASSERT_TRUE(progress);
    FrFrameSend(bar, 64, 0xFF3DB5E9u, 0);
    // Paints and returns the colour of the one model in layer 1. Any other count gives an empty
    // vector, so the comparison fails without reading a model that is not there.
    auto fill = [&]() -> std::vector<u8> {
        Paint();
        const std::vector<RecModel*> m = Models(progress, 1);
        if (m.size() != 1)
            return {};
        return {m[0]->colour, m[0]->colour + 4};
    };
    // The colour word 0xFF3DB5E9 with its lowest byte first, as the model stores it.
    const std::vector<u8> typed{0xE9, 0xB5, 0x3D, 0xFF};
    EXPECT_EQ(fill(), typed);
    FrSize wanted{};
    // The control is offered a height of 64 and must ask for just three pixels.
    FrFrameMeasure(&wanted, progress, FrSize{54, 64});
    EXPECT_FLOAT_EQ(wanted.height, 3 * FrGetPixelSize());
    // Half of the time left is a rise from the empty bar, which sets off the white flash.
    const GmCtlSkTimes half{5, 10};
    FrFrameSend(bar, 65, FrParam(&half), 0);
    EXPECT_EQ(fill(), (std::vector<u8>{255, 255, 255, 255}));
    // Ten seconds of ticks, longer than the pair's remaining 5, leave the flash time to die away.
    for (int i = 0; i < 40; ++i)
        Tick(0.25f);
    EXPECT_EQ(fill(), typed);
}

// Badge images and rectangles by t, c and w: the type badge in the top
// right corner, the weapon strip along the left edge or else the condition
// badge in the top left corner, the unmet veil in layer 0.
TEST_F(SkEffects, BadgeImagesAndRectangles) {
    // Type 0 has a picture of its own, image 3, while 1 to 3 give 0 to 2; 6 is the value that
    // shows no badge.
    EXPECT_EQ(std::vector<i32>({GmCtlSkTypeBadgeImage(0), GmCtlSkTypeBadgeImage(1), GmCtlSkTypeBadgeImage(2),
                                GmCtlSkTypeBadgeImage(3), GmCtlSkTypeBadgeImage(4), GmCtlSkTypeBadgeImage(5),
                                GmCtlSkTypeBadgeImage(6)}),
              (std::vector<i32>{3, 0, 1, 2, 4, 5, -1}));
    // Conditions 5 and 6 and weapon 9 have no image. Weapon 0 does have one, so zero must not be
    // used to mean that no weapon is asked for.
    std::vector<i32> cond, weapon;
    for (u32 c = 0; c <= 6; ++c)
        cond.push_back(GmCtlSkConditionBadgeImage(c));
    for (u32 w = 0; w <= 9; ++w)
        weapon.push_back(GmCtlSkWeaponBadgeImage(w));
    EXPECT_EQ(cond, (std::vector<i32>{3, 0, 1, 2, 4, -1, -1}));
    EXPECT_EQ(weapon, (std::vector<i32>{3, 0, 4, 2, 5, 7, 8, 6, 1, -1}));
    // Rectangles are left, bottom, right, top. In a 56 square icon the two corner badges are 32
    // square, and the weapon strip is 21 wide and 64 high, so it hangs 8 below the icon's bottom
    // edge.
    const FrRect icon{0, 0, 56, 56};
    auto same = [](const FrRect& a, const FrRect& b) {
        return std::fabs(a.left - b.left) < 1e-4f && std::fabs(a.bottom - b.bottom) < 1e-4f &&
               std::fabs(a.right - b.right) < 1e-4f && std::fabs(a.top - b.top) < 1e-4f;
    };
    EXPECT_TRUE(same(GmCtlSkTypeBadgeRect(icon), FrRect{24, 24, 56, 56}));
    EXPECT_TRUE(same(GmCtlSkConditionBadgeRect(icon), FrRect{0, 24, 32, 56}));
    EXPECT_TRUE(same(GmCtlSkWeaponBadgeRect(icon), FrRect{0, -8, 21, 56}));

    const FrHandle badges = Control(parent, GmCtlSkImageEffectBadgesProc, 0, 0, "badges", {0, 0, 56, 56});
    // Files are listed in drawing order, type first. In the first row weapon 0 has an image, so
    // the strip takes the place of condition 1; in the second, weapon 9 has none and the condition
    // badge shows. Unmet adds the veil whichever badges are drawn.
    const struct {
        GmCtlSkBadges look;
        std::vector<u32> layer5Files;
        bool unmet;
    } cases[] = {
        {{4, 1, 0, 1}, {164476, 158160}, true},
        {{4, 1, 9, 0}, {164476, 164477}, false},
        {{6, 6, 9, 0}, {}, false},
        {{6, 2, 9, 1}, {164477}, true},
        {{0, 6, 8, 0}, {164476, 158160}, false},
    };
    for (const auto& c : cases) {
        // Starts at 2, which is neither answer, so an output left unwritten would fail. The first
        // send alters the look and reports 1; the same look again reports 0.
        u32 changed = 2;
        FrFrameSend(badges, 65, FrParam(&c.look), FrParam(&changed));
        EXPECT_EQ(changed, 1u);
        FrFrameSend(badges, 65, FrParam(&c.look), FrParam(&changed));
        EXPECT_EQ(changed, 0u);
        u32 unmet = 7;
        FrFrameSend(badges, 64, 0, FrParam(&unmet));
        EXPECT_EQ(unmet, c.look.unmet);
        Paint();
        std::vector<std::string> files, want;
        // Models come back in drawing order, so this comparison checks the order of the badges as
        // well as their art.
        for (RecModel* m : Models(badges, GM_SKIMG_LAYER))
            files.push_back(m->materials.at(0)->textures.at(0)->label);
        for (u32 f : c.layer5Files)
            want.push_back(TextureLabel(f));
        EXPECT_EQ(files, want) << c.look.type << c.look.condition << c.look.weapon;
        EXPECT_EQ(Models(badges, 0).size(), c.unmet ? 1u : 0u);
    }
    // Weapon 9 means none and is accepted, but 10 is out of range and fatal. Asking for the unmet
    // state with a null address is fatal too.
    const GmCtlSkBadges bad{0, 0, 10, 0};
    EXPECT_FR_FATAL(FrFrameSend(badges, 65, FrParam(&bad), 0), "GmCtlSkEffects");
    EXPECT_FR_FATAL(FrFrameSend(badges, 64, 0, 0), "GmCtlSkEffects");
}

// The veil is half transparent; the spinner turns through its 16 cells.
TEST_F(SkEffects, VeilAndSpinner) {
    const FrHandle veil = Control(parent, GmCtlSkImageEffectVeilProc, 0, 0, "veil", {0, 0, 64, 64});
    const FrHandle spinner = Control(parent, GmCtlSkImageEffectSpinnerProc, 0, 0, "spin", {0, 0, 64, 64});
    Paint();
    ASSERT_EQ(Models(veil, 0).size(), 1u);
    EXPECT_EQ(Models(veil, 0)[0]->colour[3], 128);
    EXPECT_EQ(Models(veil, 0)[0]->materials.at(0)->textures.at(0)->label, TextureLabel(122685));
    ASSERT_EQ(Models(spinner, 0).size(), 1u);
    // Both start outside the 16 cells, so a query that wrote nothing would fail the range checks.
    u32 cell = 99, next = 99;
    ASSERT_TRUE(GmCtlSkSpinnerCell(spinner, &cell));
    EXPECT_LT(cell, 16u);
    // Two ticks of 1/16 s move the spinner on by a cell or two, too few to bring it round to where
    // it began.
    Tick(0.0625f);
    Tick(0.0625f);
    ASSERT_TRUE(GmCtlSkSpinnerCell(spinner, &next));
    EXPECT_NE(next, cell);
    EXPECT_LT(next, 16u);
}

}  // namespace skfxtest
