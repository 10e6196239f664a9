/*
 * Checks how map props are placed in a grid of cells, gathered for a view, given models, animated,
 * drawn and faded when they block the camera. Tests add props to a fresh map, set a view that
 * fills the main and reflection lists, then run passes that walk those lists and append to a draw
 * list. The model fake logs its calls as strings, and the service fake supplies cell marks, ray
 * hits and the render target, so most expectations compare call logs or list contents. Order
 * matters: models are made by the first pass that reaches a prop, so bounds, flags and blocking
 * parts can't be used before then.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Str.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Props.h"
#include "tests/Engine/Map/PropsKit.h"

namespace {

using proptest::FakeObject;
using proptest::ModelFake;
using proptest::ServiceFake;

// Sixty steps make one second, so the frame counts below convert directly: 90 frames are 1.5 s and
// 180 are 3 s.
constexpr float kFrame = 1.0f / 60.0f;

// A 12288-unit map (8 x 8 partition cells) with the fakes installed; the
// camera looks from (0, -1000) along +y at the height -100.
struct PropsFrame : ::testing::Test {
    ModelFake models;
    ServiceFake service;
    Props* props = nullptr;
    TArray<HGrModel> draw, second;
    u32 frame = 100;
    // Baseline for the leak check in TearDown. It is taken in SetUp, after the fakes are
    // constructed but before the props exist, so what the fakes already hold isn't counted as a
    // leak.
    int liveBefore = 0;

    void SetUp() override {
        liveBefore = FakeObject::Live();
        props = PropsCreate({-6144, -6144, 6144, 6144});
    }
    void TearDown() override {
        // The fake still holds the parts it handed out, because the fixture's members are
        // destroyed only after TearDown. That is why the part count is added to the baseline.
        PropsDestroy(props);
        // Every model and every gathered texture was closed.
        EXPECT_EQ(FakeObject::Live(), liveBefore + int(models.parts.size()));
    }
    // The new prop's index is the current count, so indices follow the order of the Add calls and
    // tests can name props by it. A radius of 0 means the record gives none. The cast keeps only
    // the low eight bits of the flags.
    IProps::Prop* Add(const char16_t* file, float x, float y, u32 flags = 0, float scale = 1.0f,
                      float radius = 0) {
        PropRecord r = {};
        r.position[0] = x;
        r.position[1] = y;
        r.up[2] = -1;
        r.forward[1] = 1;
        r.scale = scale;
        r.radius = radius;
        r.flags = u8(flags);
        return PropsCreateProp(props, props->props.Count(), file, r);
    }
    // The target lies 2000 units ahead at the eye's own height, so the view direction is exactly
    // +y, and with the default x it runs along x = 0. The fade tests rely on that line.
    void View(float x = 0, float y = -1000, float range = 21504) {
        const float eye[3] = {x, y, -100}, target[3] = {x, y + 2000, -100};
        PropsSetView(props, eye, target, range);
    }
    // One frame: the view, then the reflection and the main pass.
    void Frame(float seconds = kFrame) {
        // Both passes get the same new number. That is how a prop in both lists is advanced once:
        // the reflection pass runs first and takes the time step, and the main pass then steps it
        // by 0.
        ++frame;
        View();
        draw.SetCount(0);
        PropsAnimate(props, 1, seconds, frame, &draw, nullptr);
        // Emptied between the passes, since a pass appends to the list. After Frame, draw holds
        // the main pass alone.
        draw.SetCount(0);
        second.SetCount(0);
        PropsAnimate(props, 0, seconds, frame, &draw, &second);
    }
    static std::vector<std::string> Names(const TArray<HGrModel>& list) {
        std::vector<std::string> out;
        for (HGrModel g : list)
            out.push_back(proptest::NameOf(g));
        return out;
    }
    // Gives each prop's creation index in list order, so the tests check the order of gathering as
    // well as its contents.
    static std::vector<std::string> Listed(const TArray<IProps::Prop*>& list) {
        std::vector<std::string> out;
        for (IProps::Prop* p : list)
            out.push_back(std::to_string(p->index));
        return out;
    }
    // First column, first row, end column, end row, with the ends exclusive. Rows count from the
    // +y edge downwards: y = 700 is in row 3 and y = -5000 in row 7.
    static PartitionRange Range(const IProps::Prop* p) {
        return {p->member.range[0], p->member.range[1], p->member.range[2], p->member.range[3]};
    }
    // Blocking goes by the parts of the prop's model, so a Frame must have made the model first.
    // Earlier blockers are dropped, so one prop at most blocks at a time.
    void Block(IProps::Prop* prop, bool on) {
        service.blocking.clear();
        if (on)
            service.blocking = models.partsOf[prop->model];
    }
};

TEST_F(PropsFrame, CreatingPropsPlacesThemAndSharesModelFiles) {
    // The scale of 2 isn't applied to a radius from the record. Cells are 1536 units wide, so y up
    // to 200 + 700 = 900 starts at row 3, while a doubled radius would reach y = 1600 and row 2.
    IProps::Prop* a = Add(u"Tree.mdl", 100, 200, PROP_NO_SIGHT, 2.0f, 700);
    IProps::Prop* b = Add(u"tree.MDL", -3000, 0);
    IProps::Prop* c = Add(u"rock.mdl", 5000, 5000, PROP_ALWAYS);
    EXPECT_EQ(a->file, b->file) << "names compare without case";
    EXPECT_NE(a->file, c->file);
    EXPECT_EQ((std::vector<u32>{a->index, b->index, c->index}), (std::vector<u32>{0, 1, 2}));
    EXPECT_EQ(a->opacity, 1.0f);
    EXPECT_EQ(a->fadeDelay, 1.5f);
    EXPECT_EQ(a->member.owner[0], 0xFFFFFFFFu);
    EXPECT_EQ(a->member.owner[1], 0xFFFFFFFFu);
    // The record's radius, else 200 while the file's bounds are unknown;
    // the always list instead of the partition.
    EXPECT_EQ(Range(a), (PartitionRange{3, 3, 5, 5}));  // 100 +- 700, 200 +- 700
    EXPECT_EQ(Range(b), (PartitionRange{1, 3, 3, 5}));  // -3000 +- 200, 0 +- 200
    EXPECT_EQ(c->member.tags.Head(), nullptr);
    ASSERT_EQ(props->always.Count(), 1u);
    EXPECT_EQ(props->always[0], c);
    EXPECT_TRUE(models.calls.empty()) << "no model before the first pass";
}

TEST_F(PropsFrame, FirstUseCreatesTheModelWithTexturesModesAndBounds) {
    ServiceFake& s = service;
    IProps::Prop* a =
        Add(u"a.mdl", 0, 0, PROP_MODEL_FLAG | PROP_CUBE_MAP | PROP_RENDER_TARGET, 2.0f);
    a->textureOverride = StrDupW(u"paint.dds");
    Add(u"A.MDL", 300, 0, PROP_ID_UNMARKED | PROP_HAS_ID);
    // Set before the first Frame because the bounds and file flags are asked for when the first
    // model of a file is made. The second prop, which shares the file, causes no such calls.
    models.files[u"a.mdl"] = {900, 300, -10, 0x40, 2};
    EXPECT_EQ(Range(a), (PartitionRange{3, 3, 5, 5}));
    Frame();
    // The 64 in the first create comes from the prop's own flag, since the second prop uses the
    // same file and gets 0. The second prop has no scale call because its scale is 1.
    const std::vector<std::string> want = {
        "create a.mdl 0,0,0 flags 64 tex - - - file:paint.dds cube target",
        "play m1 0 0",
        "display m1 0",
        "bounds m1 0",
        "fileflags m1",
        "place m1 0,0,0 f 0,1,0 u 0,0,-1",
        "scale m1 2",
        "layer m1 3",
        "update m1 " + proptest::Num(kFrame) + " 2",     // the reflection pass comes first here
        "create a.mdl 300,0,0 flags 0 tex - - - - - -",  // the shared file's name
        "play m2 0 0",
        "switch m2 inf",
        "display m2 0",
        "place m2 300,0,0 f 0,1,0 u 0,0,-1",  // the file's bounds are known now
        "layer m2 3",
        "update m2 " + proptest::Num(kFrame) + " 2",
    };
    std::vector<std::string> calls = models.Take();
    // Only the beginning is compared, as the main pass of the same Frame logs further calls after
    // these.
    ASSERT_GE(calls.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + want.size()), want);
    EXPECT_EQ(s.calls, (std::vector<std::string>{"open paint.dds", "cube 0,0,0"}));
    EXPECT_EQ(a->file->radius, 900.0f);
    EXPECT_EQ(a->file->top, 300.0f);
    EXPECT_EQ(a->file->bottom, -10.0f);
    EXPECT_EQ(a->file->flags, PROP_FILE_BOUNDS | PROP_FILE_NO_FADE);
    // Re-placed with the file's radius times the scale: 0 +- 1800.
    EXPECT_EQ(Range(a), (PartitionRange{2, 2, 6, 6}));
    // Created once; later frames only update.
    Frame();
    EXPECT_TRUE(models.Matching("create").empty());
}

TEST_F(PropsFrame, RenderModesCycleThroughTheirValues) {
    Add(u"a.mdl", 0, 0, 0);
    Add(u"b.mdl", 100, 0, PROP_NO_OUTLINE);
    Add(u"c.mdl", 200, 0, PROP_NO_SIGHT | PROP_HAS_ID);
    Frame();
    models.Take();
    // Expected calls after each cycle. The second model gets display 0 in modes 0 and 2, the third
    // in modes 1 and 2. Modes 3 and 4 treat the three alike, and modes 5 and 6 set the texture
    // mode before the display.
    struct Step {
        u32 mode;
        std::vector<std::string> calls;
    } steps[] = {
        {0, {"display m1 2", "display m2 0", "display m3 2"}},
        {1, {"display m1 1", "display m2 1", "display m3 0"}},
        {2, {"display m1 3", "display m2 0", "display m3 0"}},
        {3, {"display m1 9", "display m2 9", "display m3 9"}},
        {4, {"display m1 10", "display m2 10", "display m3 10"}},
        {5,
         {"texmode m1 2", "display m1 0", "texmode m2 2", "display m2 0", "texmode m3 2",
          "display m3 0"}},
        {6,
         {"texmode m1 0", "display m1 0", "texmode m2 0", "display m2 0", "texmode m3 0",
          "display m3 0"}},
    };
    for (const Step& s : steps) {
        PropsCycleRenderMode(props);
        EXPECT_EQ(props->renderMode, s.mode);
        EXPECT_EQ(models.Take(), s.calls) << "mode " << s.mode;
    }
    // A model made in mode 5 gets its texture mode too.
    for (int i = 0; i < 6; ++i)
        PropsCycleRenderMode(props);
    ASSERT_EQ(props->renderMode, 5u);
    models.Take();
    Add(u"d.mdl", 300, 0);
    Frame();
    const std::vector<std::string> made = models.Take();
    EXPECT_NE(std::find(made.begin(), made.end(), "texmode m4 2"), made.end());
    EXPECT_NE(std::find(made.begin(), made.end(), "display m4 0"), made.end());
}

TEST_F(PropsFrame, ViewGathersByVisibilityRangeAndTheAlwaysList) {
    Add(u"a.mdl", 0, 0);          // cell (4, 3) and its neighbours
    Add(u"b.mdl", -5000, -5000);  // far corner cell (0, 7)
    Add(u"c.mdl", 5800, 5800, PROP_ALWAYS);
    Add(u"d.mdl", 700, 700, 0, 1.0f, 100);  // cell (4, 3) only
    // a (radius 200) touches (3,3), (4,3), (3,4), (4,4); d only (4,3).
    struct Case {
        const char* what;
        std::map<std::pair<u32, u32>, u32> marks;
        float range;
        std::vector<std::string> main, reflection;
    } cases[] = {
        {"everything visible", {}, 21504, {"0", "3", "1", "2"}, {"0", "3", "1", "2"}},
        {"d's cell only visible, a seen from its others",
         {{{4, 3}, PROP_CELL_VISIBLE}},
         21504,
         {"0", "3", "1", "2"},
         {"0", "1", "2"}},
        {"no cell marked",
         {{{3, 3}, 0}, {{4, 3}, 0}, {{3, 4}, 0}, {{4, 4}, 0}, {{0, 7}, 0}},
         21504,
         {"2"},
         {"2"}},
        {"water only around the camera",
         {{{3, 3}, PROP_CELL_WATER},
          {{4, 3}, PROP_CELL_WATER},
          {{3, 4}, PROP_CELL_WATER},
          {{4, 4}, PROP_CELL_WATER}},
         21504,
         {"1", "2"},
         {"0", "3", "1", "2"}},
        {"a short range leaves the far corner out", {}, 1000, {"0", "3", "2"}, {"0", "3", "2"}},
        {"ranges above 21504 are clamped", {}, 1e9f, {"0", "3", "1", "2"}, {"0", "3", "1", "2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service.marks = c.marks;
        View(0, -1000, c.range);
        EXPECT_EQ(Listed(props->mainList), c.main);
        EXPECT_EQ(Listed(props->reflectionList), c.reflection);
    }
    // The last case was clamped to 21504 units, which is 14 cells of 1536.
    EXPECT_EQ(props->viewCells, 14u);
}

TEST_F(PropsFrame, PassesStepModelsOnceAFrameWithVariedSteps) {
    // A prop in both lists advances once; the main pass varies the step by
    // the frame and the prop's place in the list.
    for (int i = 0; i < 9; ++i)
        Add(u"a.mdl", float(i * 10), 0);
    // The frame numbers differ so that the second case counts as a new frame and its models
    // advance again.
    struct Case {
        const char* what;
        u32 frame;
        bool reflectionFirst;
    } cases[] = {{"reflection first", 700, true}, {"main first", 703, false}};
    // Seven factors spread over 6 percent, picked by (frame + place) % 7. In frame 703 the first
    // prop gets factor[3], so its step is 0.5 * 1.05 = 0.525, and the fifth gets factor[0], a
    // plain 0.5.
    const float factor[7] = {1.0f, 1.04f, 1.01f, 1.05f, 1.02f, 1.06f, 1.03f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        View();
        models.Take();
        draw.SetCount(0);
        if (c.reflectionFirst)
            PropsAnimate(props, 1, 0.5f, c.frame, &draw, nullptr);
        PropsAnimate(props, 0, 0.5f, c.frame, &draw, nullptr);
        if (!c.reflectionFirst)
            PropsAnimate(props, 1, 0.5f, c.frame, &draw, nullptr);
        std::vector<std::string> main, reflection;
        // The last number of an update call tells the passes apart: 2 for the reflection, 0 for
        // the main pass.
        for (const std::string& call : models.Matching("update")) {
            (call.back() == '2' ? reflection : main).push_back(call);
        }
        ASSERT_EQ(main.size(), 9u);
        ASSERT_EQ(reflection.size(), 9u);
        for (u32 i = 0; i < 9; ++i) {
            const std::string m = "m" + std::to_string(i + 1);
            // Whichever pass runs second in a frame gets a step of 0. The variation therefore
            // shows only when the main pass runs first; the reflection pass uses the plain 0.5.
            const float mainStep = c.reflectionFirst ? 0.0f : 0.5f * factor[(c.frame + i) % 7];
            EXPECT_EQ(main[i], "update " + m + " " + proptest::Num(mainStep) + " 0");
            EXPECT_EQ(reflection[i],
                      "update " + m + " " + proptest::Num(c.reflectionFirst ? 0.5f : 0.0f) + " 2");
        }
        EXPECT_EQ(draw.Count(), 18u) << "both passes draw";
    }
}

TEST_F(PropsFrame, MainPassListsRunsAndTheSecondListAndFollowsTheTarget) {
    models.files[u"glass.mdl"].parts = 2;
    IProps::Prop* a = Add(u"a.mdl", 0, 0);
    IProps::Prop* g = Add(u"glass.mdl", 100, 0, PROP_RENDER_TARGET);
    Frame();
    EXPECT_EQ(Names(draw), (std::vector<std::string>{"m1.g0", "m2.g0", "m2.g1"}));
    // Only the prop with the render target flag goes into the second list, and it stays in the
    // first as well.
    EXPECT_EQ(Names(second), (std::vector<std::string>{"m2.g0", "m2.g1"}));
    EXPECT_EQ(Names(props->models), Names(draw));
    // firstModel and modelCount mark each prop's run in props->models: one part at 0, then two
    // parts from 1.
    EXPECT_EQ((std::vector<u32>{a->firstModel, a->modelCount, g->firstModel, g->modelCount}),
              (std::vector<u32>{0, 1, 1, 2}));
    EXPECT_EQ(a->stamp, props->frameStamp);
    EXPECT_EQ(props->frameStamp, 2u) << "starts at 1, one main pass";
    models.Take();
    // A new target 3 goes to slot 5 of the props that show it, once.
    HGrTexture first = service.target, next = proptest::FakeHandle("target2", "HGrTexture");
    service.target = next;
    Frame();
    Frame();
    EXPECT_EQ(models.Matching("texture"), (std::vector<std::string>{"texture m2 5 target2"}));
    // The service gets its own target back before the temporary one is closed, so it isn't left
    // holding a closed handle.
    service.target = first;
    HandleClose(next);
}

TEST_F(PropsFrame, AlwaysListPropsAreDrawnWhereverTheCameraIs) {
    Add(u"far.mdl", 6000, 6000, PROP_ALWAYS);
    Add(u"near.mdl", 0, 0);
    // The positions are near the map's middle, near the opposite corner and far outside the map.
    // With a range of 3000, none of them reaches the prop at (6000, 6000) through the cells.
    for (auto [x, y] : {std::pair{0.0f, -1000.0f}, {-6000.0f, -6000.0f}, {1e6f, 1e6f}}) {
        const float eye[3] = {x, y, -100}, target[3] = {x, y + 10, -100};
        PropsSetView(props, eye, target, 3000);
        draw.SetCount(0);
        PropsAnimate(props, 0, kFrame, ++frame, &draw, nullptr);
        ASSERT_NE(props->props[0]->model, nullptr);
        const HGrModel far = models.partsOf[props->props[0]->model][0];
        EXPECT_NE(std::find(draw.begin(), draw.end(), far), draw.end()) << x;
    }
    // Its model does not put it into the partition.
    EXPECT_EQ(props->props[0]->member.tags.Head(), nullptr);
}

// One run of the fade test. The bottom of the model is 0, so top is its height, and blockFrames
// counts sixtieths of a second.
struct FadeCase {
    const char* what;
    u32 fileFlags;
    float top;
    float propX;  // the circle test: the view passes x = 0
    bool fadeEnabled;
    u32 blockFrames;
    bool fades;
    bool rayTested;
};

TEST_F(PropsFrame, FadeNeedsATallFadingPropInTheWayForLongEnough) {
    // The fade delay is 1.5 s, or 90 frames, so 84 frames end just before it runs out. At x = 500
    // a radius of 100 doesn't reach the view line, so the cheaper circle test rejects the prop
    // before any ray is cast.
    const FadeCase cases[] = {
        {"blocking 3 s fades", 0, 150, 0, true, 180, true, true},
        {"blocking under 1.5 s never fades", 0, 150, 0, true, 84, false, true},
        {"model flag 0x40 never fades", 0x40, 150, 0, true, 180, false, false},
        {"36 units tall never fades", 0, 36, 0, true, 180, false, false},
        {"beside the view line: no ray test", 0, 150, 500, true, 180, false, false},
        {"fading disabled", 0, 150, 0, false, 180, false, false},
    };
    for (const FadeCase& c : cases) {
        // Each case gets its own file name, fa.mdl to ff.mdl, because bounds and flags are read
        // once per file and a shared file would keep those of the first case.
        SCOPED_TRACE(c.what);
        const std::u16string file =
            u"f" + std::u16string(1, char16_t(u'a' + (&c - cases))) + u".mdl";
        models.files[file] = {100, c.top, 0, c.fileFlags, 1};
        IProps::Prop* p = Add(file.c_str(), c.propX, 0);
        PropsSetFadeEnabled(props, c.fadeEnabled);
        // Makes the model, which Block needs. The ray counter and the call log are cleared after
        // it, so only the blocked frames and those that follow count.
        Frame();
        Block(p, true);
        service.rayTests = 0;
        models.Take();
        for (u32 i = 0; i < c.blockFrames; ++i)
            Frame();
        Block(p, false);
        for (u32 i = 0; i < 60; ++i)
            Frame();
        const bool faded = !models.Matching("opacity").empty();
        EXPECT_EQ(faded, c.fades);
        EXPECT_EQ(service.rayTests != 0, c.rayTested);
        PropsSetFadeEnabled(props, true);
        // Out of the way of the next case.
        p->flags |= PROP_ALWAYS;
        PartitionRemove(&props->partition, p);
        props->always.SetCount(0);
    }
}

// Frame numbers (from the start of the block) of each opacity the model got.
std::vector<std::pair<u32, u32>> Opacities(const std::vector<std::string>& calls,
                                           const std::vector<u32>& frames) {
    // Both inputs run in parallel: calls[i] was logged in frames[i]. The value is the number after
    // the last space, so "opacity m1 255" gives 255.
    std::vector<std::pair<u32, u32>> out;
    for (size_t i = 0; i < calls.size(); ++i)
        out.push_back({frames[i], u32(std::stoul(calls[i].substr(calls[i].rfind(' ') + 1)))});
    return out;
}

TEST_F(PropsFrame, FadeTimelineAtSixtyFramesASecond) {
    IProps::Prop* p = Add(u"wall.mdl", 0, 0);
    Frame();
    Block(p, true);
    std::vector<std::string> calls;
    std::vector<u32> at;
    auto run = [&](u32 frames, u32 start) {
        for (u32 i = 1; i <= frames; ++i) {
            // Clears the log before every frame, so that the calls found afterwards belong to this
            // frame and can be given its number.
            models.Take();
            Frame();
            for (const std::string& c : models.Matching("opacity")) {
                calls.push_back(c);
                at.push_back(start + i);
            }
        }
    };
    run(180, 0);
    Block(p, false);
    run(60, 180);
    const auto seen = Opacities(calls, at);
    ASSERT_FALSE(seen.empty());
    // Allows one and a half frames either way, as the delays are summed from float steps and may
    // end a frame early or late.
    auto near = [](u32 frame, double seconds) {
        return std::fabs(frame / 60.0 - seconds) <= 1.5 / 60;
    };
    // 1.5 s of delay, then 0.4 s down to 0.2.
    EXPECT_TRUE(near(seen.front().first, 1.5 + 1 / 60.0)) << seen.front().first;
    u32 faded = 0, back = 0, rise = 0;
    for (auto [frame, value] : seen) {
        // 51 is the lowest opacity, 0.2 * 255. The first frame with it ends the fall, which takes
        // 24 steps of 1/60 s; the first change is itself a step, hence 23 frames between them.
        if (value == 51 && !faded)
            faded = frame;
        if (frame > 180 && !rise)
            rise = frame;
        if (value == 255)
            back = frame;
    }
    EXPECT_TRUE(near(faded - seen.front().first, 0.4 - 1 / 60.0)) << faded;
    // Unblocked: 0.5 s of delay, then 0.2 s back to full.
    EXPECT_TRUE(near(rise - 180, 0.5 + 1 / 60.0)) << rise;
    EXPECT_TRUE(near(back - rise, 0.2 - 1 / 60.0)) << back;
    EXPECT_EQ(seen.back().second, 255u);
    EXPECT_EQ(p->fadeDelay, 1.5f);
    // Monotonic down, then up.
    for (size_t i = 1; i < seen.size(); ++i) {
        // The pair that straddles the end of the block is compared by neither branch. The strict
        // comparisons also prove that an unchanged opacity isn't sent again.
        if (seen[i].first <= 180) {
            EXPECT_LT(seen[i].second, seen[i - 1].second);
        } else if (seen[i - 1].first > 180) {
            EXPECT_GT(seen[i].second, seen[i - 1].second);
        }
    }
}

TEST_F(PropsFrame, DisablingTheFadeBringsFadedPropsBack) {
    IProps::Prop* p = Add(u"wall.mdl", 0, 0);
    Frame();
    Block(p, true);
    // 150 frames are 2.5 s, more than the 1.9 s of delay and fade, so the opacity has settled at
    // its lowest value.
    for (int i = 0; i < 150; ++i)
        Frame();
    ASSERT_FLOAT_EQ(p->opacity, 0.2f);
    PropsSetFadeEnabled(props, false);  // still in the way
    models.Take();
    for (int i = 0; i < 60; ++i)
        Frame();
    EXPECT_EQ(p->opacity, 1.0f);
    EXPECT_EQ(models.Matching("opacity").back(), "opacity m1 255");
}

TEST_F(PropsFrame, ACameraOnItsTargetFadesNothing) {
    IProps::Prop* p = Add(u"wall.mdl", 0, 0);
    Frame();
    Block(p, true);
    const float eye[3] = {0, -1000, -100};
    // 200 frames are over 3 s, twice the fade delay. Eye and target coincide, so there is no view
    // direction to test along, and even the delay must not start to run down.
    for (int i = 0; i < 200; ++i) {
        PropsSetView(props, eye, eye, 21504);
        draw.SetCount(0);
        PropsAnimate(props, 0, kFrame, ++frame, &draw, nullptr);
    }
    EXPECT_EQ(props->distance, 0.0f);
    EXPECT_EQ(p->opacity, 1.0f);
    EXPECT_EQ(p->fadeDelay, 1.5f);
}

TEST_F(PropsFrame, AViewVectorOfWrongLengthIsAProgrammingError) {
    IProps::Prop* p = Add(u"wall.mdl", 0, 0);
    Frame();
    p->modelCount = 1;
    // The view looks along +y, so the other two components are 0 and this one alone sets the
    // length. EXPECT_DEATH runs the call in a child process, so the test itself goes on to
    // TearDown.
    props->unit[1] = 1.2f;  // squared 1.44
    EXPECT_DEATH(props->UpdateOpacity(p, kFrame), "Props::UpdateOpacity");
}

TEST_F(PropsFrame, WithoutAModelSystemPropsStayUndrawn) {
    // The program's defaults: the model stand-in and the map's own services.
    PropModelInstall(nullptr);
    PropServiceInstall(nullptr);
    // One prop goes through the cells and one through the always list, so both ways of gathering
    // are tried without a model.
    Add(u"a.mdl", 0, 0);
    Add(u"b.mdl", 0, 0, PROP_ALWAYS);
    Frame();
    EXPECT_EQ(props->mainList.Count(), 2u);
    EXPECT_EQ(draw.Count(), 0u);
    EXPECT_EQ(props->props[0]->model, nullptr);
    // Must cope with props whose model is still null.
    PropsCycleRenderMode(props);
    PropModelInstall(&ModelFake::Ops());
    PropServiceInstall(&service.ops);
    // A later pass with a model system makes them.
    Frame();
    EXPECT_EQ(draw.Count(), 2u);
}

// The map's own services gather by the visibility cells once a query has
// built them: a view culled to the window's west half leaves the east
// prop out of the main list.
TEST_F(PropsFrame, TheMapsVisibilityCellsChooseWhatIsGathered) {
    PropServiceInstall(nullptr);
    IProps::Prop* west = Add(u"w.mdl", -3000, 0);
    Add(u"e.mdl", 3000, 0);
    View();
    EXPECT_EQ(props->mainList.Count(), 2u) << "no query yet: every cell is seen";

    const MapRect rect = {-6144, -6144, 6144, 6144};
    const MapVisSource source = {&rect, nullptr, nullptr, nullptr,
                                 [](void*, const float*, MapVisSpan spans[MAP_VIS_CELLS]) {
                                     // Every row spans only the first half of its cells, the west
                                     // half of a window around the camera at x = 0. That keeps x =
                                     // -3000 and drops x = 3000.
                                     for (u32 r = 0; r < MAP_VIS_CELLS; ++r)
                                         spans[r] = {0, i32(MAP_VIS_CELLS / 2)};
                                 }};
    u32 changed = 0;
    MapVisQueryFrom(source, 0, 0, -1000, 0, &changed);
    View();
    ASSERT_EQ(props->mainList.Count(), 1u);
    EXPECT_EQ(props->mainList[0], west);
    // The visibility cells are shared state outside the fixture. The reset returns to the state
    // where every cell is seen, so later tests aren't culled by this query.
    MapVisReset();
    View();
    EXPECT_EQ(props->mainList.Count(), 2u);
    PropServiceInstall(&service.ops);
}

TEST_F(PropsFrame, BadMapBoundsGiveAnEmptyPartition) {
    maptest::LogCapture log;
    // In turn: a map too wide, a bound that isn't a number, and a left edge beyond the right one.
    for (MapRect r :
         {MapRect{0, 0, 400000, 3072}, MapRect{0, 0, NAN, 3072}, MapRect{3072, 0, 0, 3072}}) {
        Props* p = PropsCreate(r);
        EXPECT_EQ(p->partition.columns * p->partition.rows, 0u);
        PropRecord rec = {};
        rec.scale = 1;
        // Creating a prop and setting a view must both work with no cells at all; the prop is kept
        // but never gathered.
        PropsCreateProp(p, 0, u"a.mdl", rec);
        const float eye[3] = {0, 0, 0}, target[3] = {0, 1, 0};
        PropsSetView(p, eye, target, 21504);
        EXPECT_EQ(p->mainList.Count(), 0u);
        PropsDestroy(p);
    }
    // One line for each bad map, so the calls made after PropsCreate log nothing more.
    EXPECT_EQ(log.lines().size(), 3u);
}

}  // namespace
