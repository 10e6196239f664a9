// Post-processing's state and frames on the recording device: the springs
// against numpy's float32 steps, fades, the effect and target rules, and
// what a frame sends.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrStartup.h"
#include "Engine/Map/PostProc.h"
#include "Engine/Map/PostProcManager.h"
#include "tests/Engine/Graphics/GrTestUtil.h"
#include "tests/Engine/Map/PostProcKit.h"

namespace {

// Runs the oracle in the given mode and returns its output file as one row of floats for each
// line. The function returns a value, so it can only use the non-fatal checks; the one for an
// empty result keeps a missing file from passing as a loop with no cases.
std::vector<std::vector<float>> OracleLines(const char* mode) {
    const std::string out = PostProcScratch(std::string(mode) + ".txt");
    EXPECT_EQ(PostProcOracle(std::string(mode) + " " + out), 0);
    std::vector<std::vector<float>> lines;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream s(line);
        std::vector<float> v;
        for (float x; s >> x;)
            v.push_back(x);
        lines.push_back(v);
    }
    EXPECT_FALSE(lines.empty());
    return lines;
}

TEST(PostProcSpring, StepsMatchNumpy) {
    // Each case in every component of the three forms, beside other cases:
    // the components step alone.
    const auto cases = OracleLines("springs");
    // A row holds value, target, velocity, time and step, then the expected value and velocity.
    // Adding 2 on the left avoids the unsigned wrap that size() - 2 would have on a short list.
    // The last two rows serve only as neighbours.
    for (size_t i = 0; i + 2 < cases.size(); ++i) {
        PostProcSpring<1> one;
        PostProcSpring<3> three;
        const float dt = cases[i][4], T = cases[i][3];
        one.time = three.time = T;
        for (u32 k = 0; k < 3; ++k) {
            // Components 1 and 2 start from the next two rows but step with the time and step of
            // row i, so the expected values of their own rows do not apply. Only component 0 is
            // compared.
            const auto& c = cases[i + k];
            three.value[k] = c[0];
            three.target[k] = c[1];
            three.velocity[k] = c[2];
        }
        one.value[0] = cases[i][0];
        one.target[0] = cases[i][1];
        one.velocity[0] = cases[i][2];
        one.Step(dt);
        three.Step(dt);
        EXPECT_NEAR(one.value[0], cases[i][5], 1e-6) << i;
        EXPECT_NEAR(one.velocity[0], cases[i][6], 1e-6) << i;
        EXPECT_NEAR(three.value[0], cases[i][5], 1e-6) << i;
        EXPECT_NEAR(three.velocity[0], cases[i][6], 1e-6) << i;
    }
    // The two-vector form, one step in place of two scalars.
    PostProcSpring<2> two;
    two.time = 0.5f;
    // Component 0 falls from 1 to 0 while component 1 rises from 0 to 2, the same as a and b. The
    // fields not set here rely on equal defaults in both forms.
    two.value[0] = 1.0f;
    two.target[1] = 2.0f;
    PostProcSpring<1> a, b;
    a.time = b.time = 0.5f;
    a.value[0] = 1.0f;
    b.target[0] = 2.0f;
    for (int k = 0; k < 10; ++k) {
        two.Step(0.05f);
        a.Step(0.05f);
        b.Step(0.05f);
    }
    // Compared exactly, without a tolerance: the wider form has to do the same arithmetic in each
    // component.
    EXPECT_EQ(two.value[0], a.value[0]);
    EXPECT_EQ(two.value[1], b.value[0]);
}

// The module's state belongs to the process, so it is reset on both sides of a test; otherwise
// effects or fades would carry over into the next one.
class PostProcStateTest : public ::testing::Test {
protected:
    void SetUp() override { PostProcTestReset(); }
    void TearDown() override { PostProcTestReset(); }
};

TEST_F(PostProcStateTest, FadesFollowNumpy) {
    // Fade in, then out over 2 s, 0.5 s and at once; effects end when the
    // intensity falls below 1/512 with the target 0.
    const auto rows = OracleLines("fade");
    const float fades[3][2] = {{0.5f, 2.0f}, {1.0f, 0.5f}, {0.25f, 0.0f}};
    const float dt = 1.0f / 60;
    // Runs on through the three cases: the oracle's rows follow one another, 13 for each case.
    size_t row = 0;
    for (u32 c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        PostProcTestReset();
        PostProcFadeIn(fades[c][0]);
        PostProcSetBloom(0.5f);
        PostProcSetMotionBlur(0.3f, 1.2f);
        // Two seconds of steps, at least twice the longest fade-in, before the fade-out starts.
        for (u32 f = 1; f <= 120; ++f)
            PostProcStep(dt);
        PostProcFadeOut(fades[c][1]);
        for (u32 f = 0; f <= 360; ++f) {
            // Sampled each half second and before the step, so f = 0 shows the state straight
            // after the call and f = 360 the one 6 s later. The columns are case, seconds,
            // intensity and whether an effect is active.
            if (f % 30 == 0) {
                ASSERT_LT(row, rows.size());
                const auto& r = rows[row++];
                ASSERT_EQ(r.size(), 4u);
                EXPECT_EQ(u32(r[0]), c);
                EXPECT_NEAR(PostProcGetState().master.value[0], r[2], 1e-6) << r[1] << " s";
                EXPECT_EQ(PostProcGetState().active != 0, r[3] != 0) << r[1] << " s";
            }
            PostProcStep(dt);
        }
    }
    // 39 rows in all; the oracle may not have written more than were compared.
    EXPECT_EQ(row, rows.size());
}

TEST_F(PostProcStateTest, FadeOutAtOnceEndsEffectsOnTheNextStep) {
    PostProcFadeIn(0.5f);
    PostProcSetBloom(0.8f);
    PostProcSetTint(std::array<u8, 3>{10, 20, 30}.data(), 0.5f, 0.7f);
    for (int i = 0; i < 30; ++i)
        PostProcStep(1.0f / 30);
    EXPECT_EQ(PostProcGetState().requested, u32(POSTPROC_BLOOM | POSTPROC_TINT));
    PostProcFadeOut(0);
    // The intensity drops within the call itself, but the effects are cleared by the step that
    // follows.
    EXPECT_EQ(PostProcGetState().master.value[0], 0.0f);
    PostProcStep(1.0f / 30);
    const PostProcState& s = PostProcGetState();
    EXPECT_EQ(s.active, 0u);
    EXPECT_EQ(s.requested, 0u);
    EXPECT_EQ(s.outBloom, 0.0f);
    // With the tint gone the saturation is back at 1, which leaves colours unchanged.
    EXPECT_EQ(s.outTint[1], 1.0f);
}

TEST_F(PostProcStateTest, EffectsStartWhereTheyShould) {
    const u8 white[3] = {255, 255, 255}, orange[3] = {0, 128, 255};
    PostProcSetEnvBloom(0, 0.25f);
    PostProcSetEnvTint(white, 0.1f, 0.9f);
    PostProcFadeIn(0);  // at once: the outputs are the effects' own values
    PostProcSetBloom(1.0f);
    PostProcSetDistortion(0.2f, 3.0f, 2.0f);
    PostProcSetMotionBlur(0.6f, 1.4f);
    PostProcSetTint(orange, 0.5f, 0.4f);
    const PostProcState& s = PostProcGetState();
    // All four effect bits are set.
    EXPECT_EQ(s.active, 15u);
    EXPECT_EQ(s.bloom.value[0], 0.25f);  // from the environment's bloom
    // The first distortion component starts at 0 and has to grow to its 0.2, while the other two
    // start at the values asked for.
    EXPECT_EQ(s.distortion.value[0], 0.0f);
    EXPECT_EQ(s.distortion.value[1], 3.0f);
    EXPECT_EQ(s.distortion.value[2], 2.0f);
    EXPECT_EQ(s.motionBlur.value[0], 0.6f);
    EXPECT_EQ(s.tint.value[1], 0.4f);
    // The colour came in as blue, green, red bytes and is kept as red, green, blue fractions: 255
    // gives 1, 128 gives about 0.502 and 0 gives 0.
    EXPECT_FLOAT_EQ(s.tintColor.value[0], 1.0f);
    EXPECT_FLOAT_EQ(s.tintColor.value[1], 128.0f / 255);
    EXPECT_EQ(s.tintColor.value[2], 0.0f);
    // A second call moves only the target.
    PostProcSetBloom(0.0f);
    EXPECT_EQ(s.bloom.value[0], 0.25f);
    PostProcStep(0.1f);
    // The phase grows by the step times the third distortion value, here about 0.1 x 2 = 0.2.
    EXPECT_NEAR(s.phase, 0.1f * s.distortion.value[2], 1e-6);
    EXPECT_LT(s.bloom.value[0], 0.25f);
    // The intensity is at 1 after a fade of 0 s, so the output equals the effect's own value.
    EXPECT_FLOAT_EQ(s.outBloom, s.bloom.value[0]);
    EXPECT_FLOAT_EQ(s.outMotionBlur[1], s.motionBlur.value[1]);
}

TEST_F(PostProcStateTest, MotionBlurRisesWithTheIntensity) {
    PostProcFadeIn(1.0f);
    PostProcSetMotionBlur(0.6f, 1.0f);
    float last = 0;
    for (int i = 0; i < 60; ++i) {
        PostProcStep(1.0f / 60);
        const PostProcState& s = PostProcGetState();
        // Only the first value is scaled by the intensity; the second goes through at its full 1.0
        // from the first step on.
        EXPECT_FLOAT_EQ(s.outMotionBlur[0], 0.6f * s.master.value[0]);
        EXPECT_EQ(s.outMotionBlur[1], 1.0f);
        EXPECT_GT(s.outMotionBlur[0], last);
        last = s.outMotionBlur[0];
    }
    // Above 0.5 of 0.6 means that the intensity has passed 0.83 within the second.
    EXPECT_GT(last, 0.5f);
    EXPECT_TRUE(PostProcGetState().requested & POSTPROC_MOTION_BLUR);
}

// ---------------------------------------------------------------- frames

constexpr u32 kQualifies = 0x10000 | 0x800;

// Fixture for whole frames on a device that records its commands. It owns one scene model and one
// overlay, and Render turns the recorded log and the pass trace into a Frame that the tests
// compare.
class PostProcFrameTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        GrStartup();
        GrModelQueueStartup();
        GrRenderListTestReset();
        PostProcTestReset();
        device_ = Create();
        // Setting writes to bank 2 as well, so the tests change the values of the selected bank.
        GrDeviceSelectBank(device_, 2);
        Setting(GR_SET_WIDTH, 640);
        Setting(GR_SET_HEIGHT, 480);
        Setting(GR_SET_SHADER_QUALITY, 3);
        Setting(GR_SET_VIDEO_MEMORY, 64u << 20);
        Setting(GR_SET_CAPS, kQualifies);
        white_ = GrBuildColorTexture(0xFFFFFFFF);
        scene_ = Model(2);
        overlay_ = Model(16);
    }
    void TearDown() override {
        // The module drops its state before the handles close, and both happen before the base
        // class takes the graphics system down.
        PostProcTestReset();
        HandleClose(scene_);
        HandleClose(overlay_);
        HandleClose(white_);
        GrTest::TearDown();
    }
    void Setting(u32 k, u32 v) { GrDeviceSetSetting(device_, 2, k, v); }
    // Overlays are translucent parts of sort order 16.
    HGrModel Model(u32 sortOrder) {
        const u32 op = sortOrder == 16 ? 7 : 0;
        HGrMaterial m = GrMaterialCreate(1, &white_, &op, nullptr, nullptr, nullptr, 0, sortOrder);
        const float rect[4] = {0, 0, 1, 1};
        HGrModel h = GrBuildQuadModel(rect, 1, 0, m);
        HandleClose(m);
        PostProcBindUnitView(h);
        return h;
    }
    struct Frame {
        std::vector<u32> passes;
        std::vector<u32> drawn;    // model ids of the draws, in order
        std::vector<u32> targets;  // render-target texture ids set
        std::vector<u32> drawnInto;  // the target of each draw
        u32 copies = 0, resets = 0;
    };
    Frame Render(bool overlay = true) {
        // The log and the trace are both emptied first, so the Frame describes this render alone.
        GrRec().Clear();
        PostProcTraceGet() = PostProcTrace{};
        PostProcRender(1, &scene_, overlay ? 1 : 0, &overlay_, 1, 0xFF000000);
        GrDevicePresent(device_);
        Frame f;
        const PostProcTrace& t = PostProcTraceGet();
        f.passes.assign(t.passes, t.passes + t.count);
        // GR_ID_NONE stands for the frame itself. The log is walked in order, and each draw is
        // credited to the target set last before it.
        u32 target = GR_ID_NONE;
        for (const GrRecEntry& e : GrRec().log) {
            if (e.opcode == GR_DDI_BATCH_DRAW_STATIC) {
                f.drawn.push_back(e.words[0]);
                f.drawnInto.push_back(target);
            }
            if (e.opcode == GR_DDI_RENDER_TARGET)
                f.targets.push_back(target = e.words[0]);
            f.copies += e.opcode == GR_DDI_COPY_TO_TEXTURE;
            f.resets += e.opcode == GR_DDI_RESET;
        }
        return f;
    }
    static u32 Id(HGrModel h) { return GrModelFromHandle(h)->IdNumber(); }
    static u32 TexId(HGrTexture h) { return GrIdFromHandle(GR_ID_TEXTURE, h)->IdNumber(); }
    void Env(float bloom, float tint, float saturation) {
        // White has equal bytes, so the order of the channels plays no part in these cases.
        const u8 white[3] = {255, 255, 255};
        PostProcEnvUpdate(PostProcEnvValues{bloom, {white[0], white[1], white[2]}, tint, saturation}, 1.0f / 60);
    }

    HGrDevice device_ = nullptr;
    HGrTexture white_ = nullptr;
    HGrModel scene_ = nullptr, overlay_ = nullptr;
};

using Passes = std::vector<u32>;
const Passes kBlurs = {POSTPROC_PASS_DOWNSAMPLE, POSTPROC_PASS_BLUR_A, POSTPROC_PASS_BLUR_B, POSTPROC_PASS_BLUR_A,
                       POSTPROC_PASS_BLUR_B};
// Takes the list by value, so the shared kBlurs stays as it is.
Passes Then(Passes p, u32 last) {
    p.push_back(last);
    return p;
}

TEST_F(PostProcFrameTest, CasesOfTheFrame) {
    struct Row {
        const char* what;
        u32 caps;
        std::function<void()> setup;
        bool overlay;
        Passes passes;
        bool overlayDrawn;
    };
    const std::vector<Row> rows = {
        {"nothing requested, no overlay: the scene alone", kQualifies, [this] { Env(0, 0, 1.0f); }, false, {}, false},
        {"saturation 0.5 without any effect", kQualifies, [this] { Env(0, 0, 0.5f); }, false,
         Then(kBlurs, POSTPROC_PASS_SATURATION), false},
        {"saturation on a device that does not qualify", 0x10000, [this] { Env(0, 0, 0.5f); }, false, {}, false},
        {"the environment's tint", kQualifies, [this] { Env(0, 0.3f, 1.0f); }, true,
         Then(kBlurs, POSTPROC_PASS_TINT), true},
        {"bloom", kQualifies, [this] { Env(0.4f, 0, 1.0f); }, true, Then(kBlurs, POSTPROC_PASS_BLOOM), true},
        {"bloom in the alternate mode", kQualifies,
         [this] {
             // Env goes first to give the neutral values; the mode and bloom set after it then
             // replace them for this row.
             Env(0, 0, 1.0f);
             PostProcSetEnvBloom(1, 0.5f);
             PostProcStep(1.0f / 60);
         },
         true, Then(kBlurs, POSTPROC_PASS_BLOOM_ALT), true},
        {"distortion replaces the composition", kQualifies,
         [this] {
             Env(0.4f, 0, 1.0f);
             // A fade of 0 s puts the intensity at 1 at once, so one step is enough for the effect
             // to count in the frame.
             PostProcFadeIn(0);
             PostProcSetDistortion(0.1f, 2.0f, 1.0f);
             PostProcStep(1.0f / 60);
         },
         true, Then(kBlurs, POSTPROC_PASS_DISTORT), true},
        {"overlays alone: the scene copied", kQualifies, [this] { Env(0, 0, 1.0f); }, true, {POSTPROC_PASS_COPY},
         true},
        {"overlays on a device that does not qualify: not drawn", 0x10000 | 0x800 | 0x80,
         [this] { Env(0.4f, 0, 1.0f); }, true, {}, false},
        {"motion blur over the previous frame", kQualifies,
         [this] {
             Env(0, 0, 1.0f);
             PostProcFadeIn(0);
             PostProcSetMotionBlur(0.6f, 1.0f);
             PostProcStep(1.0f / 60);
         },
         true, {POSTPROC_PASS_MOTION_BLUR, POSTPROC_PASS_COPY}, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        PostProcTestReset();
        // The caps of the row are in place before PostProcInit, which sets the module up for the
        // device, and the row's own effects come after it, on a fresh state.
        Setting(GR_SET_CAPS, r.caps);
        PostProcInit();
        r.setup();
        const Frame f = Render(r.overlay);

        EXPECT_EQ(f.passes, r.passes);
        ASSERT_FALSE(f.drawn.empty());
        EXPECT_EQ(f.drawn.front(), Id(scene_)) << "the scene comes first";
        const u32 overlays = u32(std::count(f.drawn.begin(), f.drawn.end(), Id(overlay_)));
        EXPECT_EQ(overlays, r.overlayDrawn ? 1u : 0u);
        // Three ways through a frame. With no passes the scene goes straight to the frame and no
        // target is set. Motion blur also draws the scene into the frame and copies the result
        // once. The other rows draw the scene into target 3 for the passes to read.
        if (r.passes.empty()) {
            EXPECT_TRUE(f.targets.empty());
        } else if (r.passes.front() == POSTPROC_PASS_MOTION_BLUR) {
            EXPECT_EQ(f.drawnInto.front(), GR_ID_NONE);
            EXPECT_EQ(f.copies, 1u) << "the frame with its blur becomes the previous frame";
        } else {
            EXPECT_EQ(f.drawnInto.front(), TexId(PostProcGetTarget(3))) << "the scene goes to target 3";
            EXPECT_EQ(f.copies, 0u);
        }
        if (overlays) {
            // The overlay is the last draw and lands on the frame itself, after the passes, so
            // they do not alter it.
            EXPECT_EQ(f.drawnInto.back(), GR_ID_NONE);
        }
    }
}

// Follows the targets through start-up, a new size, a size of 0 and a foreign device reset. The
// order matters, since each step builds on the targets that the one before left behind.
TEST_F(PostProcFrameTest, TargetsFollowTheWindow) {
    PostProcInit();
    // Numbers without a target give null, whether 0 or beyond 3.
    EXPECT_EQ(PostProcGetTarget(0), nullptr);
    EXPECT_EQ(PostProcGetTarget(4), nullptr);
    EXPECT_EQ(PostProcGetTarget(7), nullptr);
    ASSERT_NE(PostProcGetTarget(3), nullptr);
    Env(0.5f, 0, 1.0f);
    // The first frame validates the targets made at start-up.
    Frame f = Render();
    EXPECT_EQ(f.passes, Then(kBlurs, POSTPROC_PASS_BLOOM));
    EXPECT_EQ(f.resets, 0u);
    const HGrTexture first = PostProcGetTarget(3);
    f = Render();
    // An unchanged size keeps the same texture from frame to frame.
    EXPECT_EQ(PostProcGetTarget(3), first);

    // A new size: new targets, one device reset.
    Setting(GR_SET_WIDTH, 800);
    Setting(GR_SET_HEIGHT, 600);
    f = Render();
    EXPECT_EQ(f.passes, Then(kBlurs, POSTPROC_PASS_BLOOM));
    EXPECT_EQ(f.resets, 1u);
    u32 w = 0, h = 0;
    PostProcTargetsSize(&w, &h);
    EXPECT_EQ(w, 800u);
    EXPECT_EQ(h, 600u);
    EXPECT_NE(PostProcGetTarget(3), first);

    // Size 0 (a minimised window): the scene alone, nothing failed.
    Setting(GR_SET_WIDTH, 0);
    f = Render();
    EXPECT_TRUE(f.passes.empty());
    EXPECT_FALSE(PostProcTargetsFailed());
    // Width 0 did not throw the 800 by 600 targets away, so going back to 800 needs neither new
    // ones nor a reset.
    Setting(GR_SET_WIDTH, 800);
    f = Render();
    EXPECT_EQ(f.passes, Then(kBlurs, POSTPROC_PASS_BLOOM));
    EXPECT_EQ(f.resets, 0u) << "the size it was built for";

    // A device reset by someone else: every target is tried again.
    GrDeviceReset(device_);
    f = Render();
    EXPECT_EQ(f.passes, Then(kBlurs, POSTPROC_PASS_BLOOM));
    // Being set as a target at least once in this frame is the proof for each of the three slots.
    for (u32 slot : {1u, 2u, 3u})
        EXPECT_NE(std::find(f.targets.begin(), f.targets.end(), TexId(PostProcGetTarget(slot))), f.targets.end());
}

TEST_F(PostProcFrameTest, TargetsThatFailAreGoneForGood) {
    PostProcInit();
    Env(0.5f, 0, 1.0f);
    // The device now refuses each render target, and the new width makes the next frame ask for
    // them.
    GrRec().script.answer[GR_BACKEND_DX9][GR_DDI_RENDER_TARGET] = GR_DDI_NOT_SUPPORTED;
    Setting(GR_SET_WIDTH, 1024);
    Frame f = Render();
    EXPECT_TRUE(f.passes.empty());
    EXPECT_TRUE(PostProcTargetsFailed());
    EXPECT_EQ(PostProcGetTarget(3), nullptr);
    GrRec().script.answer[GR_BACKEND_DX9].clear();
    // The device accepts targets again and the size is new, yet no passes run: one failure turns
    // them off for later frames, and the scene is still drawn.
    Setting(GR_SET_WIDTH, 1280);
    f = Render();
    EXPECT_TRUE(f.passes.empty());
    EXPECT_EQ(f.drawn.front(), Id(scene_));
}

TEST_F(PostProcFrameTest, PassCacheRebuildsOnlyOnChange) {
    PostProcInit();
    Env(0.5f, 0, 1.0f);
    Render();
    // Taken after the first render, when the models for the passes have been built.
    const u32 live = GrModelLiveCount();
    Render();
    EXPECT_EQ(GrModelLiveCount(), live);
    Frame f = Render();
    // One draw for the scene, six passes, the overlay.
    EXPECT_EQ(f.drawn.size(), 8u);
    // Other sources rebuild the slots that read them.
    Setting(GR_SET_WIDTH, 320);
    Render();
    // New models take the place of the old ones. A higher count would mean that the replaced ones
    // were not released.
    EXPECT_EQ(GrModelLiveCount(), live);
}

TEST_F(PostProcFrameTest, TintInTheAlternateModeIsFatal) {
    // The child starts the test program afresh instead of going on from a bare fork, which is the
    // safer choice when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    PostProcInit();
    const u8 red[3] = {0, 0, 255};
    PostProcSetEnvBloom(1, 0.5f);
    PostProcSetEnvTint(red, 0.4f, 1.0f);
    // The tint and the mode are accepted both here and in the calls above; it is the render that
    // ends the process.
    PostProcStep(1.0f / 60);
    EXPECT_DEATH(Render(), "tint in the alternate bloom mode");
}

TEST_F(PostProcFrameTest, RenderViewIntoATarget) {
    PostProcInit();
    HGrTexture target = GrTextureCreateTarget(ImgSize{64, 64}, 0);
    GrRec().Clear();
    PostProcRenderView(1, &scene_, target, 0, 0x12345678);
    GrDevicePresent(device_);
    std::vector<u32> targets, clears;
    for (const GrRecEntry& e : GrRec().log) {
        if (e.opcode == GR_DDI_RENDER_TARGET)
            targets.push_back(e.words[0]);
        if (e.opcode == GR_DDI_CLEAR)
            clears = e.words;
    }
    // The view's target is set once and the frame is put back afterwards, so later drawing does
    // not land in the texture.
    EXPECT_EQ(targets, (std::vector<u32>{TexId(target), GR_ID_NONE}));
    ASSERT_EQ(clears.size(), 2u);
    EXPECT_EQ(clears[0], 3u);
    // The 0 before the colour in the call says that none is given, so 0x12345678 is ignored.
    EXPECT_EQ(clears[1], 0xFF000000u) << "no clear colour given: black";
    HandleClose(target);
}

}  // namespace
