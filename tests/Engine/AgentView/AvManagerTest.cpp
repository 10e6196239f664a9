/*
 * Tests the view manager through its public calls: the view table, picking, visibility, area
 * queries, suspension, filters and focus. Views are scripted and the world is a fake, so a test
 * sets positions, hit distances and sight sets directly and then renders or updates before it
 * looks at the outcome. Rendering hands out model handles that the test must close, or the
 * fixture's count of living models fails at teardown.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Engine/AgentView/AvSelect.h"
#include "tests/Engine/AgentView/AvLive.h"

namespace {

class AvManagerTest : public AvLiveTest {
protected:
    // Renders once and closes what the caller's list received.
    void Render() {
        TArray<HGrModel> list;
        u32 first = 0, count = 0;
        AvRender(&list, &first, 0.0f, &count);
        for (HGrModel m : list)
            HandleClose(m);
    }
    AgentId Pick(u32 mask = ~0u) {
        const float point[2] = {320, 240};
        return AvPick(mask, point);
    }
    // Takes the corners as least x, least y, greatest x, greatest y. The ids keep the order and
    // any repeats of the query, so comparing with a one-element vector also proves that a view is
    // reported once.
    std::vector<AgentId> Area(float x0, float y0, float x1, float y1, u32 mask = ~0u) {
        const float rect[4] = {x0, y0, x1, y1};
        TArray<AgentId> ids;
        AvQueryArea(rect, mask, &ids);
        return {ids.begin(), ids.end()};
    }
};

TEST_F(AvManagerTest, TableCountFollowsTheHighestView) {
    AvAgent* a = AddScripted(3, 0, 0);
    AvAgent* b = AddScripted(9, 50, 0);
    AvAgent* c = AddScripted(12, 90, 0);
    // The count is the highest used slot plus one, 12 + 1 = 13, however many slots below are
    // empty.
    EXPECT_EQ(AvViewTableCount(), 13u);
    AvRemoveView(a);  // not the last slot: the count stays
    EXPECT_EQ(AvViewTableCount(), 13u);
    AvRemoveView(c);  // shrinks past 10 and 11 to the view of 9
    EXPECT_EQ(AvViewTableCount(), 10u);
    EXPECT_EQ(AvGetView(12), nullptr);
    // Slot 12 was emptied and 40 was never within the table; both lookups give null.
    EXPECT_EQ(AvGetView(40), nullptr);
    AvRemoveView(b);
    EXPECT_EQ(AvViewTableCount(), 0u);
    EXPECT_TRUE(AvCharViewList().IsEmpty());
}

TEST_F(AvManagerTest, AddingOverAnOccupiedSlotRemovesTheOldView) {
    ScriptedView* old = AddScripted(5, 0, 0);
    const u32 models = FakeModelsAlive();
    // The flag is set by hand, so that the old view leaves as a pick candidate and the count at
    // the end covers that case too.
    old->m_flags |= AV_FLAG_PICK_CANDIDATE;
    // The new view is of another kind, so the character list must end up empty instead of holding
    // the replacement.
    ScriptedView* now = AddScripted(5, 200, 0, AV_KIND_GADGET);
    // The old view is gone with its model, from the kind list and from the
    // partition; the slot holds the new one.
    EXPECT_EQ(FakeModelsAlive(), models);
    EXPECT_EQ(AvGetView(5), now);
    EXPECT_TRUE(AvCharViewList().IsEmpty());
    EXPECT_EQ(Area(-7680, -7680, 7680, 7680), std::vector<AgentId>{5});
    EXPECT_EQ(AvPickCandidateCount(), 0u);
}

TEST_F(AvManagerTest, PickIgnoresHitsNearerThanMostOfTheFocusDistance) {
    struct Row {
        const char* name;
        bool focus;
        float blocker;
        AgentId expected;
    };
    // The ray runs along +x from (0, 0, -50); the far view stands at 1000
    // (hit at 980, focus distance about 1000).
    const Row rows[] = {
        {"blocker well before the focus", true, 500, 1},
        {"blocker beyond 0.9 of the focus distance", true, 960, 2},
        {"no focus, blocker within 500", false, 400, 1},
        {"no focus, blocker beyond 500", false, 600, 2},
    };
    // A view is hit 20 units before its centre. With the focus at about 1000 the limit is near
    // 900: the blocker at 500 is hit at 480 and passed over, the one at 960 is hit at 940 and
    // wins. Without a focus the limit is 500, so a hit at 380 is passed over and one at 580 wins.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AddScripted(1, 1000, 0);
        AddScripted(2, row.blocker, 0);
        AvManagerSetFocusAgent(row.focus ? 1 : 0);
        Render();
        EXPECT_EQ(Pick(), row.expected);
        EXPECT_EQ(Pick(0), 0u);  // no view passes an empty mask
        // The next row adds the same two agents again at other distances, so both go here.
        AvRemoveView(AvGetView(1));
        AvRemoveView(AvGetView(2));
    }
}

TEST_F(AvManagerTest, ACylinderHitEndsTheModelTests) {
    // A model would answer at 100, much nearer than the cylinder hit at 980, yet the cylinder
    // decides and no model is asked.
    Fake().modelHitDistance = 100;
    AddScripted(1, 1000, 0);
    ScriptedView* off = AddScripted(2, 2000, 300, AV_KIND_CHAR, 2);  // beside the ray
    Render();
    ASSERT_EQ(off->m_submittedCount, 2u);
    EXPECT_EQ(Pick(), 1u);
    EXPECT_TRUE(Fake().rayModels.empty());
    EXPECT_TRUE(AvGetView(1)->m_flags & AV_FLAG_PICK_CANDIDATE);
    EXPECT_EQ(AvPickCandidateCount(), 1u);
    // Without the cylinder hit the other view's models are tried, and one
    // answering at 100 picks it.
    AvRemoveView(AvGetView(1));
    EXPECT_EQ(AvPickCandidateCount(), 0u);
    Render();
    // The hit at 100 counts although no focus is set; the limit of 500 that cylinder hits face
    // does not hold for models.
    EXPECT_EQ(Pick(), 2u);
    EXPECT_EQ(Fake().rayModels.size(), 2u);
    // A model hit within 20 units does not count.
    Fake().modelHitDistance = 15;
    EXPECT_EQ(Pick(), 0u);
}

TEST_F(AvManagerTest, PickStopsAtTheTerrain) {
    AddScripted(1, 1000, 0);
    Render();
    // The view is hit at 980: terrain at 800 hides it and terrain at 1200 lies behind it.
    Fake().terrainHit = 800;
    EXPECT_EQ(Pick(), 0u);
    Fake().terrainHit = 1200;
    EXPECT_EQ(Pick(), 1u);
}

TEST_F(AvManagerTest, OnlyViewsInASightSetNearTheEyeAreDrawn) {
    // Cells of 768 units; the eye at the origin is in column 10, row 10.
    Fake().allInSight = false;
    // Column 10 starts at x = 0, so 900 falls in column 11, 1700 in column 12 and 6500 in column
    // 18. Column 12 is in neither set. Column 18 is in set 1, so the last view is culled by its
    // distance alone.
    Fake().sight[1] = {{10, 10}, {18, 10}};
    Fake().sight[0] = {{11, 10}};
    ScriptedView* own = AddScripted(1, 100, -100);
    ScriptedView* set0 = AddScripted(2, 900, -100);
    ScriptedView* neither = AddScripted(3, 1700, -100, AV_KIND_GADGET);
    ScriptedView* far = AddScripted(4, 6500, -100);  // 8 cells away
    TArray<HGrModel> list;
    u32 first = 0, count = 0;
    // Drops what was logged before, so that the comparison below sees the calls of this render
    // only.
    Fake().scene.clear();
    AvRender(&list, &first, 0.5f, &count);
    EXPECT_EQ(own->culledCalls, std::vector<u32>{0});
    EXPECT_EQ(set0->culledCalls, std::vector<u32>{0});
    EXPECT_EQ(neither->culledCalls, std::vector<u32>{1});
    EXPECT_EQ(far->culledCalls, std::vector<u32>{1});
    EXPECT_EQ(neither->m_submittedCount, 0u);
    EXPECT_EQ(far->m_submittedCount, 0u);
    // The first view's single model takes index 0 of the list, so this view's range starts at 1.
    EXPECT_EQ(set0->m_submittedFirst, 1u);
    EXPECT_EQ(set0->m_submittedCount, 1u);
    EXPECT_TRUE(AvViewIsVisible(set0));
    EXPECT_FALSE(AvViewIsVisible(neither));
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(count, 2u);
    // The character pass runs inside pushed transforms.
    const std::vector<std::string> calls = {"pending composites", "push 1", "push 0",
                                            "back buffer", "pop 1 1", "pop 0 1"};
    EXPECT_EQ(Fake().scene, calls);
    // The caller holds references of its own: closing them leaves the
    // views' models alive until the next render.
    const u32 alive = FakeModelsAlive();
    for (HGrModel m : list)
        HandleClose(m);
    EXPECT_EQ(FakeModelsAlive(), alive);
    // The handles in the list are already closed; left in place, they would be closed again by the
    // last loop.
    list.SetCount(0);
    AvRender(&list, &first, 0.5f, &count);
    EXPECT_EQ(FakeModelsAlive(), alive);  // two closed, two new
    for (HGrModel m : list)
        HandleClose(m);
}

TEST_F(AvManagerTest, AreaQueriesReportEachViewOnceAndFollowMoves) {
    ScriptedView* big = AddScripted(1, 0, 0);
    big->SetScale(40, 0);  // radius 800: four cells and more
    AddScripted(2, 3000, 3000);
    // Queries go by the positions of the last update, so one is needed here and again after the
    // agent moves.
    AvManagerUpdate(0.1f);
    EXPECT_EQ(Area(-2000, -2000, 2000, 2000), std::vector<AgentId>{1});
    EXPECT_EQ(Area(-7680, -7680, 7680, 7680).size(), 2u);
    // An empty mask passes no view, even inside the rectangle.
    EXPECT_TRUE(Area(-2000, -2000, 2000, 2000, 0).empty());
    Fake().agents[2].pos = {-5000, -5000, 0, nullptr};
    AvManagerUpdate(0.1f);
    EXPECT_EQ(Area(-5100, -5100, -4900, -4900), std::vector<AgentId>{2});
    // The place the agent left must no longer report it.
    EXPECT_TRUE(Area(2900, 2900, 3100, 3100).empty());
}

TEST_F(AvManagerTest, SuspendTwiceResumeOnceKeepsLabelsSuppressed) {
    ScriptedView* v = AddScripted(1, 0, 0);
    // Suspensions nest: each call returns the new depth as a negative number, and only the resume
    // that reaches 0 makes the view active again.
    EXPECT_EQ(AvSuspend(), -1);
    EXPECT_EQ(AvSuspend(), -2);
    // A view added during a suspension must take on the suspended flag as well.
    ScriptedView* later = AddScripted(2, 10, 0);
    EXPECT_EQ(AvResume(), -1);
    EXPECT_FALSE(AvIsActive());
    EXPECT_TRUE(v->m_flags & AV_FLAG_SUSPENDED);
    EXPECT_TRUE(later->m_flags & AV_FLAG_SUSPENDED);
    EXPECT_EQ(AvResume(), 0);
    EXPECT_TRUE(AvIsActive());
    EXPECT_FALSE(v->m_flags & AV_FLAG_SUSPENDED);
    EXPECT_FALSE(later->m_flags & AV_FLAG_SUSPENDED);
}

TEST_F(AvManagerTest, LabelFiltersMarkThePassingViews) {
    ScriptedView* a = AddScripted(1, 0, 0);
    ScriptedView* b = AddScripted(2, 10, 0);
    a->passMask = 0x1;
    b->passMask = 0x2;
    AvSetLabelFilter(0x1);
    AvSetProximityFilter(0x2);
    // 0x1400 covers both filter flags, so each check also shows that the other flag is clear.
    EXPECT_EQ(a->m_flags & 0x1400, u32(AV_FLAG_LABEL_FILTER1));
    EXPECT_EQ(b->m_flags & 0x1400, u32(AV_FLAG_LABEL_FILTER2));
    Fake().agents[3].pos = {20, 0, 0, nullptr};
    auto* c = new ScriptedView(3, AV_KIND_CHAR, 1);
    // The mask has to be set before the view is added, because adding already applies the current
    // filters. AddScripted would add it too early.
    c->passMask = 0x3;
    AvAddView(c);
    EXPECT_EQ(c->m_flags & 0x1400, 0x1400u);
    // An empty label filter clears its own flag on the views and leaves the proximity flag alone.
    AvSetLabelFilter(0);
    EXPECT_EQ(a->m_flags & 0x1400, 0u);
    EXPECT_EQ(c->m_flags & 0x1400, u32(AV_FLAG_LABEL_FILTER2));
}

TEST_F(AvManagerTest, FocusDecidesSpectatingAndTheFocusPoint) {
    Fake().playerAgents[1] = 7;
    AddScripted(7, 0, 0);
    AddScripted(8, 100, 0);
    // Agent 7 is the player's own, so focusing it is not spectating, while focusing agent 8 is.
    // Observing counts as spectating even with the own agent in focus.
    AvSetFocusAgent(7);
    EXPECT_FALSE(AvIsSpectating());
    EXPECT_EQ(AvGetFocusAgent(), 7u);
    EXPECT_EQ(Fake().events.back().id, AV_EVENT_FOCUS_AGENT);
    EXPECT_EQ(Fake().events.back().value, 7u);
    AvSetFocusAgent(8);
    EXPECT_TRUE(AvIsSpectating());
    AvSetFocusAgent(7);
    Fake().observing = 1;
    EXPECT_TRUE(AvIsSpectating());
    Fake().observing = 0;
    // A marker: the focus point sits on the ground under it.
    Fake().markers[4] = {40, 300.0f, 400.0f, 2, 9};
    EXPECT_EQ(AvSetFocusMarker(4), 1u);
    EXPECT_EQ(AvGetFocusMarker(), 4u);
    // Marker and agent focus exclude each other: choosing the marker resets the agent to 0.
    EXPECT_EQ(AvGetFocusAgent(), 0u);
    EXPECT_TRUE(AvIsSpectating());
    const float* p = AvGetFocusPoint();
    EXPECT_EQ(p[0], 300.0f);
    EXPECT_EQ(p[1], 400.0f);
    EXPECT_EQ(p[2], -40.0f + 2.0f);
    const AvMarkerEvent& e = Fake().events.back().marker;
    EXPECT_EQ(Fake().events.back().id, AV_EVENT_FOCUS_MARKER);
    EXPECT_EQ(e.index, 4u);
    EXPECT_EQ(e.x, 300.0f);
    EXPECT_EQ(e.plane, 2u);
    EXPECT_EQ(e.kind, 9u);
    // A marker that does not exist changes nothing.
    EXPECT_EQ(AvSetFocusMarker(5), 0u);
    EXPECT_EQ(AvGetFocusMarker(), 4u);
}

TEST_F(AvManagerTest, CountersAndModelsReleasedLater) {
    AvCombatEnter();
    AvCombatEnter();
    AvCombatLeave();
    // Combat is counted, so two enters need two leaves.
    EXPECT_EQ(AvInCombat(), 1u);
    AvCombatLeave();
    EXPECT_EQ(AvInCombat(), 0u);
    const u32 alive = FakeModelsAlive();
    // The manager takes over the handle and closes it at the next update; the test must not close
    // it.
    AvReleaseModelLater(FakeModelCreate(u"late"));
    EXPECT_EQ(FakeModelsAlive(), alive + 1);
    AvManagerUpdate(0.1f);
    EXPECT_EQ(FakeModelsAlive(), alive);
    AvSetViewState(0x1);
    EXPECT_TRUE(AvIsCinematic());
    EXPECT_TRUE(AvManagerGetState()->cinematic);
    AvClearViewState(0x1);
    EXPECT_FALSE(AvIsCinematic());
}

TEST_F(AvManagerTest, UpdateRemovingAnotherViewIsSurvived) {
    // A view whose update removes the next one: the pass reads the table
    // afresh.
    struct Remover : ScriptedView {
        using ScriptedView::ScriptedView;
        // Its own update runs first, then the following slot is emptied while the manager is still
        // walking the table. A pass that kept the pointer to view 2 would go on to use a deleted
        // view.
        void Update(float s) override {
            ScriptedView::Update(s);
            if (AvAgent* next = AvGetView(m_agent + 1))
                AvRemoveView(next);
        }
    };
    Fake().agents[1].pos = {0, 0, 0, nullptr};
    AvAddView(new Remover(1, AV_KIND_CHAR, 1));
    AddScripted(2, 10, 0);
    AvManagerUpdate(0.1f);
    EXPECT_EQ(AvGetView(2), nullptr);
    // Slot 1 is the highest left, which gives a count of 2.
    EXPECT_EQ(AvViewTableCount(), 2u);
}

}  // namespace
