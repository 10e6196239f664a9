// The frame update: level of detail, draw-list appends and opacity, the
// fade-in, children that go when done, the impostor stand-in and the view
// stack.
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Model/MdlSeq.h"
#include "Engine/Model/MdlUpdate.h"
#include "tests/Engine/Model/MdlApiKit.h"

namespace {

using namespace mdltest;

// Drives ModelApiUpdate one frame at a time on a model whose graphics are a simple placeholder,
// and checks the draw list, the flags and the opacity it leaves. The fixture installs its own
// build operations before making the model, and the kit's fakes, reached through F(), both supply
// answers and log calls as strings. Tests therefore clear that log just before the step they
// measure. Time comes from two sources: the step passed to the update moves sequences, while
// ModelAdvanceClock moves the fade-in.
constexpr u32 kAttach = 0x0932B878;

// A model with graphics: the placeholder column flagged as built.
void StillBuild(ModelObject* m) {
    // The graphics flag matters to the opacity tests, since a model without it ignores
    // ModelSetOpacity. Bit 1 of renderFlags starts the model at full detail.
    ModelBuildPlaceholder(m);
    m->stateFlags |= MDL_STATE_HAS_GRAPHICS;
    m->renderFlags |= 1;
}
inline constexpr ModelBuildOps kStillBuild = {StillBuild, FakeConnect, FakeDisconnect,
                                              FakeDetail};

// Returns a handle the caller owns. The material handle is closed here once the cylinder has been
// built with it.
HGrModel Column() {
    const float center[2] = {}, heights[2] = {0, -1};
    HGrMaterial white = GrBuildColorMaterialDefault(0xFFFFFFFF);
    HGrModel g = GrBuildCylinderModel(center, heights, 1, 4, white);
    HandleClose(white);
    return g;
}

class MdlUpdateTest : public MdlApiTest {
protected:
    // The build operations must be in place before Make, which builds the model with them. The log
    // is cleared last, so the calls from making the model don't reach the tests.
    void SetUp() override {
        MdlApiTest::SetUp();
        ModelBuildInstall(&kStillBuild);
        ModelUpdateTestReset();
        GrTransTestReset();
        PutFile("/m/seq", "seq");
        m_h = Make(u"/m/seq");
        m_m = ModelFromHandle(m_h);
        F().calls.clear();
    }
    void TearDown() override {
        ModelUpdateTestReset();
        GrTransTestReset();
        MdlApiTest::TearDown();
    }
    // The model standing still: nothing dirty or animated.
    void Still(ModelObject* m) {
        m->stateFlags &= ~u32(MDL_STATE_DIRTY | MDL_STATE_ANIMATED | MDL_STATE_SEND_COLORS);
    }
    // The low three bits hold the detail level, one bit each: 1 is full detail, then 2, then 4.
    u32 Level(ModelObject* m) const { return m->renderFlags & 7; }
    HModel m_h = nullptr;
    ModelObject* m_m = nullptr;
};

// The switch distances grow with the square root of the size. At size 72 they lie near 500 and
// 1250; at 144 they lie near 500 * 1.414 = 707 and 1250 * 1.414 = 1768, which the rows bracket
// from both sides. The last row brings the level back to 1, where the check that keeps the detail
// has to start.
TEST_F(MdlUpdateTest, DetailFollowsDistanceAndSize) {
    struct Case {
        float size;  // bound set 0: (size / 2, size, 0)
        float distance;
        u32 level;
    } cases[] = {
        {72, 0, 1},      {72, 499, 1},    {72, 501, 2},     {72, 1249, 2},
        {72, 1251, 4},   {144, 706, 1},   {144, 708, 2},    {144, 1767, 2},
        {144, 1769, 4},  {72, 20, 1},
    };
    // A reference into the animation definition: the cases edit it in place, so the saved copy
    // goes back at the end.
    ModelBounds& b = m_m->animDef->bounds[0];
    const ModelBounds saved = b;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        b = {{c.size / 2, c.size, 0}};
        const float at[3] = {c.distance, 0, 0};
        ModelSetPositionOnly(m_h, at);
        F().calls.clear();
        ModelApiUpdate(m_h, nullptr, 0, 0);
        EXPECT_EQ(Level(m_m), c.level);
    }
    // A change of level goes to the build; keeping the detail does not test.
    const float far[3] = {5000, 0, 0};
    ModelSetPositionOnly(m_h, far);
    F().calls.clear();
    ModelApiUpdate(m_h, nullptr, 0, MDL_UPDATE_KEEP_DETAIL);
    EXPECT_EQ(Level(m_m), 1u);
    ModelApiUpdate(m_h, nullptr, 0, 0);
    EXPECT_EQ(Level(m_m), 4u);
    // The whole log since the clear: the update that kept the detail added nothing to it.
    EXPECT_EQ(F().calls, std::vector<std::string>{"detail /m/seq 4"});
    // Full detail while the counter is up.
    ModelForceFullDetail(1);
    ModelApiUpdate(m_h, nullptr, 0, 0);
    EXPECT_EQ(Level(m_m), 1u);
    ModelForceFullDetail(0);
    b = saved;
}

TEST_F(MdlUpdateTest, AppendsFollowOpacity) {
    const HGrModel overlay = Column();
    m_m->overlayModel = overlay;
    ModelApiPlaySequenceIndex(m_h, 4, MDL_PLAY_CUT);  // one pose: advancing changes nothing
    for (bool moving : {false, true}) {
        SCOPED_TRACE(moving);
        for (u32 opacity : {255u, 0u}) {
            // Setting both values alike leaves the update no opacity change to apply, so the list
            // depends on the opacity alone.
            m_m->requestedOpacity = m_m->currentOpacity = opacity;
            Still(m_m);
            if (moving)
                m_m->stateFlags |= MDL_STATE_DIRTY;
            TArray<HGrModel> list;
            ModelApiUpdate(m_h, &list, 0.01f, 0);
            // At opacity 0 the model drops out of the list but its overlay stays; at 255 the model
            // comes before the overlay.
            std::vector<HGrModel> got(list.begin(), list.end());
            if (opacity)
                EXPECT_EQ(got, (std::vector<HGrModel>{m_m->grModel, overlay}));
            else
                EXPECT_EQ(got, std::vector<HGrModel>{overlay});
            if (moving) {
                EXPECT_EQ(m_m->stateFlags & MDL_STATE_DIRTY, 0u);
            }
        }
    }
    // No append with update flag 0x8; the pose still runs.
    m_m->stateFlags |= MDL_STATE_DIRTY;
    // Cleared by hand so that finding it set again proves the pose ran.
    m_m->stateFlags &= ~u32(MDL_STATE_POSED);
    TArray<HGrModel> list;
    ModelApiUpdate(m_h, &list, 0.01f, MDL_UPDATE_NO_APPEND);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_NE(m_m->stateFlags & MDL_STATE_POSED, 0u);
}

TEST_F(MdlUpdateTest, OpacityRule) {
    const HModel child = Make(u"/m/seq");
    ModelObject* c = ModelFromHandle(child);
    ASSERT_TRUE(ModelLink(m_h, kAttach, child, 0));
    F().calls.clear();
    Still(m_m);
    ModelSetOpacity(m_h, 0x1FF);  // low 8 bits: 255, the stored value
    EXPECT_EQ(m_m->stateFlags & MDL_STATE_DIRTY, 0u);
    ModelSetOpacity(m_h, 100);
    EXPECT_EQ(m_m->requestedOpacity, 100u);
    EXPECT_EQ(c->requestedOpacity, 100u);
    EXPECT_NE(m_m->stateFlags & (MDL_STATE_DIRTY | MDL_STATE_SEND_COLORS), 0u);
    // The current value switches the material sets across 255 only.
    ModelSetCurrentOpacity(m_m, 100);
    ModelSetCurrentOpacity(m_m, 50);
    ModelSetCurrentOpacity(m_m, 255);
    m_m->stateFlags |= MDL_STATE_TINTED;
    ModelSetCurrentOpacity(m_m, 10);
    // Each crossing of 255 logs one call for the parent and one for the linked child. 255 to 100
    // gives two blended, 100 to 50 nothing, 50 to 255 two opaque. With the parent alone tinted,
    // 255 to 10 gives one opaque and one blended.
    EXPECT_EQ(F().calls, (std::vector<std::string>{"blended /m/seq", "blended /m/seq",
                                                   "opaque /m/seq", "opaque /m/seq",
                                                   "opaque /m/seq", "blended /m/seq"}));
    EXPECT_EQ(c->currentOpacity, 10u);
    // A model without graphics keeps its values.
    const HModel none = Make(ArchiveName(0x99));
    ModelSetOpacity(none, 7);
    EXPECT_EQ(ModelFromHandle(none)->requestedOpacity, 255u);
}

TEST_F(MdlUpdateTest, LateMaterialsFadeIn) {
    ModelAdvanceClock(1.0f);
    F().ready = 0;
    TArray<HGrModel> list;
    ModelApiUpdate(m_h, &list, 0.01f, 0);
    // Within the mask 0x30, 0x10 marks a model still waiting or fading and 0x20 one that has
    // finished.
    EXPECT_EQ(m_m->renderFlags & 0x30, 0x10u);
    EXPECT_EQ(list.Count(), 0u);  // not ready: nothing to draw
    F().ready = 1;
    struct Step {
        float advance;
        u32 opacity;
    } steps[] = {{0, 0}, {0.1f, 63}, {0.2f, 191}, {0.1f, 255}, {0.1f, 255}};
    // The fade lasts 0.4 s from the first ready update and rounds down: 0.1 s gives 255 * 0.25 =
    // 63, 0.3 s gives 255 * 0.75 = 191, and 0.4 s reaches 255 and stays there. The 0.01 passed to
    // the update does not count toward it.
    for (const Step& s : steps) {
        ModelAdvanceClock(s.advance);
        m_m->stateFlags |= MDL_STATE_DIRTY;
        ModelApiUpdate(m_h, &list, 0.01f, 0);
        EXPECT_EQ(m_m->currentOpacity, s.opacity) << s.advance;
    }
    EXPECT_EQ(m_m->renderFlags & 0x30, 0x20u);
    // Ready at once: full opacity at the first update.
    const HModel other = Make(u"/m/seq");
    ModelApiUpdate(other, &list, 0.01f, 0);
    EXPECT_EQ(ModelFromHandle(other)->currentOpacity, 255u);
    EXPECT_EQ(ModelFromHandle(other)->renderFlags & 0x30, 0x20u);
}

TEST_F(MdlUpdateTest, DoneChildrenAreReleased) {
    const HModel child = Make(u"/m/seq");
    ModelObject* c = ModelFromHandle(child);
    ASSERT_TRUE(ModelLink(m_h, kAttach, child, MDL_LINK_REMOVE_WHEN_DONE));
    // Linking with this flag restarts the child's sequence without looping, since a looping one
    // would have no end to wait for.
    EXPECT_EQ(c->current.flags, u32(MDL_PLAY_CUT | MDL_PLAY_NO_LOOP));
    HandleClose(child);  // the parent holds the last reference
    EXPECT_EQ(c->RefCount(), 1u);
    TArray<HGrModel> list;
    u32 frames = 0;
    // The limit of 10 ends the loop even if the child stays. After the loop c points to a released
    // model and must not be read.
    for (; m_m->childCount && frames < 10; ++frames) {
        // Emptied each frame, so the count checked below belongs to the last frame only.
        list.Truncate(0);
        ModelApiUpdate(m_h, &list, 0.4f, 0);
    }
    EXPECT_EQ(m_m->childCount, 0u);
    EXPECT_EQ(frames, 4u);  // 0.4 and 0.8 s play, 1.0 s reaches the end, then it goes
    EXPECT_EQ(list.Count(), 1u);  // the parent alone
    EXPECT_EQ(ModelLiveCount(), 1u);
}

TEST_F(MdlUpdateTest, ImpostorStandIn) {
    const HGrModel quad = Column();
    F().quad = quad;
    F().impostorsOn = 1;
    m_m->impostor = 5;
    m_m->stateFlags |= MDL_STATE_IMPOSTOR;
    // The state of a finished fade-in, as in LateMaterialsFadeIn.
    m_m->renderFlags |= 0x20;
    // The distance is 50, so the direction is (30 / 50, 40 / 50), the 0.6,0.8 in the expected
    // placement calls.
    const float at[3] = {30, 40, 0};
    ModelSetPositionOnly(m_h, at);
    struct Case {
        const char* what;
        // The first four numbers set up the fakes and the suspension; flags go to the update
        // itself. With flags 1 the answer is the 7 of the placement call, and no fade is asked
        // for.
        u32 use, considered, fade, suspend, flags;
        i32 weight;
        bool list;
        u32 answer;
        std::vector<std::string> calls;
        bool quadAppended;
        u32 opacity;  // current afterwards
    } cases[] = {
        {"stands in without a list", 1, 1, 0, 0, 0, 5, false, 1, {"impostor use 5 0"}, false, 99},
        {"only the picture", 1, 1, 1, 0, 0, 5, true, 1,
         {"impostor use 5 0", "impostor place 5 0.6,0.8", "impostor fade 5 200"}, true, 99},
        {"placement only", 1, 1, 0, 0, 1, 5, true, 7,
         {"impostor use 5 1", "impostor place 5 0.6,0.8"}, true, 99},
        {"blended with the model", 1, 1, 0, 0, 0, 5, true, 0,
         {"impostor use 5 0", "impostor place 5 0.6,0.8", "impostor fade 5 200"}, true, 120},
        {"considered at weight 0", 0, 1, 0, 0, 0, 0, true, 0, {"impostor use 5 0"}, false, 200},
        {"suspended", 1, 1, 1, 1, 0, 5, true, 0, {}, false, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        F().calls.clear();
        F().useAnswer = c.use;
        F().considered = c.considered;
        F().fadeAnswer = c.fade;
        F().fadeOpacity = 120;
        F().placeAnswer = 7;
        F().impostorWeight = c.weight;
        if (c.suspend)
            ModelSuspendImpostors(1);
        // Requested and current differ on purpose, so the final value shows the path taken: 99
        // means the model was left alone, 200 that the request was applied, 120 that the fade's
        // opacity was used.
        m_m->requestedOpacity = 200;
        m_m->currentOpacity = 99;
        Still(m_m);
        TArray<HGrModel> list;
        const u32 answer = ModelApiUpdate(m_h, c.list ? &list : nullptr, 0, c.flags);
        // Rows with answer 0 leave the result unchecked.
        if (c.answer) {
            EXPECT_EQ(answer, c.answer);
        }
        std::vector<std::string> calls;
        // Keeps only entries that begin with "impostor"; the model's other logged calls don't
        // matter here.
        for (const std::string& s : F().calls)
            if (s.rfind("impostor", 0) == 0)
                calls.push_back(s);
        EXPECT_EQ(calls, c.calls);
        // The count is tested first because an empty list has no element 0. The quad must be the
        // first entry.
        EXPECT_EQ(list.Count() && list[0] == quad, c.quadAppended);
        EXPECT_EQ(m_m->currentOpacity, c.opacity);
        if (c.suspend)
            ModelSuspendImpostors(0);
    }
    // The fake lets go of the quad before its handle is closed.
    F().quad = nullptr;
    HandleClose(quad);
}

TEST_F(MdlUpdateTest, ViewStack) {
    // A copy, not a pointer, because ModelViewChanged rewrites the top entry in place. That is
    // also why top can be read again after the second change.
    const ModelViewEntry before = *ModelViewTop();
    const float eye[3] = {1, 2, 3}, down[3] = {0, 0, 1};
    // Looking straight along z leaves both matrices as they were and updates only the eye.
    ModelViewChanged(eye, down);
    const ModelViewEntry* top = ModelViewTop();
    EXPECT_EQ(std::memcmp(top->billboard, before.billboard, sizeof before.billboard), 0);
    EXPECT_EQ(std::memcmp(top->vertical, before.vertical, sizeof before.vertical), 0);
    EXPECT_EQ(top->eye[2], 3.0f);
    // Looking level along +y: the columns are the right vector (-1, 0, 0),
    // the direction toward the eye (0, -1, 0) and their cross product.
    const float north[3] = {0, 1, 0};
    ModelViewChanged(eye, north);
    const float want[3][4] = {{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}};
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 4; ++j)
            EXPECT_FLOAT_EQ(top->billboard[i][j] + 0.0f, want[i][j]) << i << j;
    EXPECT_FLOAT_EQ(top->vertical[0][0], -1.0f);
    EXPECT_FLOAT_EQ(top->vertical[1][1], -1.0f);
    // Nested views: pushes copy the top, at most nine entries.
    for (u32 i = 1; i < MDL_MAX_VIEWS; ++i)
        ModelPushView();
    // The loop starts at 1 because one entry already exists, so eight pushes fill the nine places
    // and the eye has been copied all the way up.
    EXPECT_EQ(ModelViewTop()->eye[1], 2.0f);
    // The death check runs the push in a child process, so this process still has nine entries and
    // the eight pops below return it to one.
    EXPECT_DEATH(ModelPushView(), "too many model views");
    for (u32 i = 1; i < MDL_MAX_VIEWS; ++i)
        ModelPopView();
    EXPECT_DEATH(ModelPopView(), "last model view");
}

}  // namespace
