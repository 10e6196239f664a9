/*
 * Checks how the target follows from automatic choice, explicit selection and hover, and how
 * rings, view flags and events keep up with it. Tests place views around a focus point or a focus
 * agent, call the selection functions, then read back agent ids and the fakes' logs, with 0
 * standing for no agent. Automatic choice runs when a mode is switched on and again as
 * AvSelectStep passes time, while cycling needs a focus agent that has a view. Tests that loop
 * over recorded cases shut down and initialise again after each case, because agent ids restart at
 * 1.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/AgentView/AvSelect.h"
#include "tests/Engine/AgentView/AvLive.h"

namespace {

class AvSelectTest : public AvLiveTest {
protected:
    // Searches from the newest event back, since other kinds may have been logged after the last
    // target event. Returns null when there is none. Callers copy the target data out before
    // acting again, because the pointer refers into a log that can grow.
    const FakeEvent* LastTargetEvent() {
        for (auto it = Fake().events.rbegin(); it != Fake().events.rend(); ++it)
            if (it->id == AV_EVENT_TARGET)
                return &*it;
        return nullptr;
    }
};

TEST_F(AvSelectTest, EnemyScoresMatchTheOracle) {
    for (const OracleCase& c : OracleCases("enemy", AV_SELECT_ORACLE)) {
        SCOPED_TRACE(c.line);
        const float stickiness = float(c.in[0]);
        const float ref[3] = {float(c.in[1]), float(c.in[2]), 0};
        const float facing[2] = {float(c.in[3]), float(c.in[4])};
        const u32 incumbent = u32(c.in[5]), n = u32(c.in[6]);
        const float eye[3] = {0, 0, -200};
        AvCameraSet(eye, facing);
        AvSetFocusPoint(ref);
        // Agent ids start at 1 while the coordinate pairs start at index 7, hence i - 1: agent 1
        // reads 7 and 8, agent 2 reads 9 and 10.
        auto add = [&](u32 i) { AddScripted(i, float(c.in[7 + 2 * (i - 1)]), float(c.in[8 + 2 * (i - 1)])); };
        if (incumbent) {
            // The incumbent wins alone (stickiness 0.2), the time passes,
            // then the others come and the next choice runs.
            add(incumbent);
            AvSetEnemyMode(true);
            ASSERT_EQ(AvGetAutoTarget(), incumbent);
            // Stickiness starts at 0.2 and runs down with time, so this step leaves just the
            // amount the case asks for: for 0.05 it passes 0.15.
            AvSelectStep(0.2f - stickiness);
            ASSERT_EQ(AvSelectStickiness(), stickiness);
            for (u32 i = 1; i <= n; ++i)
                if (i != incumbent)
                    add(i);
            // Steps of zero length let the next choice run without using up any of the stickiness
            // set above.
            AvSelectStep(0);
            AvSelectStep(0);
        } else {
            for (u32 i = 1; i <= n; ++i)
                add(i);
            AvSetEnemyMode(true);
        }
        EXPECT_EQ(AvGetAutoTarget(), u32(std::stoul(c.out[0])));
        AvSetEnemyMode(false);
        AvShutdown();
        AvInitialize();
    }
}

TEST_F(AvSelectTest, CyclingMatchesTheOracle) {
    for (const OracleCase& c : OracleCases("cycle", AV_SELECT_ORACLE)) {
        SCOPED_TRACE(c.line);
        const u32 n = u32(c.in[4]);
        // The focus takes the id after the candidates' 1 to n, so it cannot clash with one of
        // them.
        const AgentId focus = n + 1;
        FakeAgent& f = Fake().agents[focus];
        f.pos = {float(c.in[0]), float(c.in[1]), 0, nullptr};
        f.dir[0] = float(c.in[2]);
        f.dir[1] = float(c.in[3]);
        auto* fv = new ScriptedView(focus, AV_KIND_CHAR, 1);
        // An empty pass mask keeps the focus agent itself out of the cycle.
        fv->passMask = 0;
        AvAddView(fv);
        AvManagerSetFocusAgent(focus);
        for (u32 i = 1; i <= n; ++i) {
            // Four values per candidate follow the header: x, y, filter word and pass mask. The
            // operations come after the last candidate, as a count and then pairs of operation and
            // argument.
            const double* v = &c.in[5 + 4 * (i - 1)];
            ScriptedView* sv = AddScripted(i, float(v[0]), float(v[1]));
            sv->filterWord = u32(v[2]);
            sv->passMask = u32(v[3]);
        }
        const double* ops = &c.in[5 + 4 * n];
        const u32 count = u32(ops[0]);
        // Removals have an entry in the results too, which keeps index k in step with the
        // operations, but that entry is not compared.
        ASSERT_EQ(c.out.size(), count);
        for (u32 k = 0; k < count; ++k) {
            const u32 op = u32(ops[1 + 2 * k]), arg = u32(ops[2 + 2 * k]);
            SCOPED_TRACE(k);
            if (op == 3) {
                AvRemoveView(AvGetView(arg));
                continue;
            }
            // The argument is a filter mask here, whereas for a removal it is an agent id.
            const AgentId got = op == 0 ? AvSelectNearest(arg) : op == 1 ? AvSelectNext(arg) : AvSelectPrevious(arg);
            EXPECT_EQ(got, u32(std::stoul(c.out[k])));
            EXPECT_EQ(AvGetSelectedAgent(), got);
        }
        AvShutdown();
        AvInitialize();
    }
}

TEST_F(AvSelectTest, ADifferentMaskRestartsTheCycle) {
    ScriptedView* focus = AddScripted(9, 0, 0);
    focus->passMask = 0;
    AvManagerSetFocusAgent(9);
    AddScripted(1, 100, 0);
    AddScripted(2, 200, 0);
    AddScripted(3, 300, 0);
    // Candidates at 100, 200 and 300 score in that order. Repeating the same mask carries the
    // cycle on, so the second call moves from 1 to 2.
    EXPECT_EQ(AvSelectNext(1), 1u);
    EXPECT_EQ(AvSelectNext(1), 2u);
    EXPECT_EQ(AvSelectNext(2), 1u);      // a new cycle from the lowest score
    EXPECT_EQ(AvSelectPrevious(1), 3u);  // and again, backwards from the highest
    EXPECT_EQ(AvSelectPrevious(1), 2u);
}

TEST_F(AvSelectTest, CyclingWithoutAFocusViewChangesNothing) {
    AddScripted(1, 100, 0);
    AvSelectAgent(1);
    // The return value is 0, not the current selection, and the selection itself stays at 1.
    EXPECT_EQ(AvSelectNext(~0u), 0u);
    EXPECT_EQ(AvSelectNearest(~0u), 0u);
    EXPECT_EQ(AvGetSelectedAgent(), 1u);
}

TEST_F(AvSelectTest, SecondaryTargetFollowsTheSelectionsAllegiance) {
    Fake().allegiance = {{1, 3}, {2, 1}, {3, 3}};
    ScriptedView* enemy = AddScripted(1, 300, 0);
    ScriptedView* ally = AddScripted(2, 2000, 0);
    ScriptedView* other = AddScripted(3, 2100, 0);
    // Without the enemy bit these two cannot become the automatic target in enemy mode, so agent 1
    // keeps that place while the selection changes.
    ally->passMask = other->passMask = AV_FILTER_NEARBY & ~AV_FILTER_ENEMY;
    AvSetEnemyMode(true);
    ASSERT_EQ(AvGetAutoTarget(), 1u);
    // The mask leaves just the target and secondary marks, so other flags on the view do not
    // disturb the comparison.
    EXPECT_EQ(enemy->m_flags & 0x180, u32(AV_FLAG_TARGETED));
    const AvTargetEvent first = LastTargetEvent()->target;
    EXPECT_EQ(first.target, 1u);
    EXPECT_EQ(first.targetChanged, 1u);
    EXPECT_EQ(first.autoTarget, 1u);
    EXPECT_EQ(first.autoChanged, 1u);
    EXPECT_EQ(first.selected, 0u);
    EXPECT_EQ(first.selectedChanged, 0u);
    AvSelectAgent(2);
    EXPECT_EQ(AvGetTarget(), 2u);
    // Selecting the ally makes it the target, and the automatic target is demoted to secondary
    // instead of losing its mark. The event below therefore reports no change of the automatic
    // target.
    EXPECT_EQ(enemy->m_flags & 0x180, u32(AV_FLAG_SECONDARY));
    EXPECT_EQ(ally->m_flags & 0x180, u32(AV_FLAG_TARGETED));
    const AvTargetEvent e = LastTargetEvent()->target;
    EXPECT_EQ(e.target, 2u);
    EXPECT_EQ(e.targetChanged, 1u);
    EXPECT_EQ(e.autoChanged, 0u);
    EXPECT_EQ(e.selected, 2u);
    EXPECT_EQ(e.selectedChanged, 1u);
    AvSelectAgent(3);  // hostile: no secondary target
    EXPECT_EQ(enemy->m_flags & 0x180, 0u);
    EXPECT_EQ(ally->m_flags & 0x180, 0u);
    const size_t events = Fake().events.size();
    AvSelectAgent(3);  // unchanged: no event
    EXPECT_EQ(Fake().events.size(), events);
}

TEST_F(AvSelectTest, ARemovedCharacterIsSelectedAgainWhenItReturns) {
    Fake().agents[4].pos = {100, 0, 0, nullptr};
    Fake().agents[5].pos = {200, 0, 0, nullptr};
    AvCreateCharView(4, 11);
    AvCreateCharView(5, 12);
    AvSelectAgent(4);
    AvRemoveCharView(4);
    EXPECT_EQ(AvGetSelectedAgent(), 0u);
    // Removal clears the selection but keeps the id aside, and creating a view for the same agent
    // selects it again without a call from outside.
    EXPECT_EQ(AvGetRememberedSelection(), 4u);
    AvCreateCharView(4, 11);
    EXPECT_EQ(AvGetSelectedAgent(), 4u);
    EXPECT_TRUE(AvGetView(4)->m_flags & AV_FLAG_TARGETED);
    // A character whose record forbids selection stays unselected.
    Fake().recordFlags[5] = 0x10000;
    AvSelectAgent(5);
    AvRemoveCharView(5);
    AvCreateCharView(5, 12);
    EXPECT_EQ(AvGetSelectedAgent(), 0u);
    // Another explicit selection forgets the remembered one.
    AvSelectAgent(4);
    EXPECT_EQ(AvGetRememberedSelection(), 0u);
}

TEST_F(AvSelectTest, SuspendSavesSelectionAndHover) {
    AddScripted(1, 100, 0);
    ScriptedView* hovered = AddScripted(2, 200, 0);
    AvSelectAgent(1);
    AvSetHoveredAgent(2);
    EXPECT_TRUE(hovered->m_flags & AV_FLAG_HOVERED);
    EXPECT_NE(hovered->m_ring, nullptr);
    AvSuspend();
    EXPECT_EQ(AvGetSelectedAgent(), 0u);
    EXPECT_EQ(AvGetHoveredAgent(), 0u);
    // The view outlives the suspension, but its ring is closed and the pointer cleared.
    EXPECT_EQ(hovered->m_ring, nullptr);
    AvSetHoveredAgent(1);  // ignored while suspended
    EXPECT_EQ(AvGetHoveredAgent(), 0u);
    AvResume();
    EXPECT_EQ(AvGetSelectedAgent(), 1u);
    EXPECT_EQ(AvGetHoveredAgent(), 2u);
    // A saved agent gone meanwhile is not restored.
    AvSuspend();
    // Removed while suspended, so the resume has to check that the saved agent still has a view.
    // The saved hover is restored on its own, whatever happens to the selection.
    AvRemoveView(AvGetView(1));
    AvResume();
    EXPECT_EQ(AvGetSelectedAgent(), 0u);
    EXPECT_EQ(AvGetHoveredAgent(), 2u);
}

// Hover and target share the view's one ring pointer. The ring goes when neither mark is left,
// while the hover effect on the model comes and goes with hover alone.
TEST_F(AvSelectTest, HoverAndTargetMarksTradeTheRing) {
    ScriptedView* v = AddScripted(1, 100, 0);
    AvSetHoveredAgent(1);
    EXPECT_EQ(FakeCallsOf(v->m_model).back(), "add effect 5");
    HandleRecord* hoverRing = v->m_ring;
    ASSERT_NE(hoverRing, nullptr);
    AvSelectAgent(1);
    ASSERT_NE(v->m_ring, nullptr);
    AvSetHoveredAgent(0);
    EXPECT_EQ(FakeCallsOf(v->m_model).back(), "remove effect 5");
    EXPECT_NE(v->m_ring, nullptr);  // the target keeps its ring
    AvSelectAgent(0);
    EXPECT_EQ(v->m_ring, nullptr);
    // The focus agent is not highlighted.
    AvManagerSetFocusAgent(1);
    const size_t calls = FakeCallsOf(v->m_model).size();
    AvSetHoveredAgent(1);
    EXPECT_EQ(FakeCallsOf(v->m_model).size(), calls);
}

TEST_F(AvSelectTest, RingStyles) {
    struct Row {
        u32 style;
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {0, {"ring 1 12 op 18", "stage 1 0 6 0.785398"}},
        {1, {"ring 2 12 op 6 op 6", "stage 5 0 3 0.25"}},
        {2, {"ring 1 12 op 2"}},
    };
    for (const Row& row : rows) {
        // The scene log is emptied so that it holds just the calls of this style.
        Fake().scene.clear();
        HandleRecord* ring = AvCreateRing(row.style, 12.0f);
        EXPECT_EQ(Fake().scene, row.calls) << row.style;
        HandleClose(ring);
    }
}

TEST_F(AvSelectTest, NearbyModeTakesTheNearestWithin200) {
    const float ref[3] = {0, 0, -41};
    AvSetFocusPoint(ref);
    ScriptedView* a = AddScripted(1, 150, 0);
    // The distance is sqrt(120^2 + 90^2) = 150, the same as for agent 1.
    AddScripted(2, 120, 90);  // 150 away, later: the tie keeps 1
    AddScripted(3, 201, 0);
    a->passMask = AV_FILTER_NEARBY;
    AvSetNearbyMode(true);
    EXPECT_EQ(AvGetAutoTarget(), 1u);
    AvRemoveView(a);
    // Losing the target clears it at once, but a replacement is chosen only as steps pass. Agent 2
    // then wins, as agent 3 at 201 is out of reach.
    EXPECT_EQ(AvGetAutoTarget(), 0u);
    AvSelectStep(0.1f);
    AvSelectStep(0.1f);
    EXPECT_EQ(AvGetAutoTarget(), 2u);
}

TEST_F(AvSelectTest, GroundMarkerAndFlags) {
    const AgentPos at = {10, 20, 0, nullptr};
    AvPlaceGroundMarker(at);
    HandleRecord* first = AvGetGroundMarker();
    ASSERT_NE(first, nullptr);
    AvPlaceGroundMarker(at);  // the first one is closed
    EXPECT_EQ(Fake().ghosts.size(), 2u);  // closed ghosts stay listed in the fake
    // A ghost that ends by itself must also clear the stored marker, or the getter would return a
    // handle that is gone.
    FakeGhostEnd(AvGetGroundMarker());
    EXPECT_EQ(AvGetGroundMarker(), nullptr);
    Fake().ghosts.clear();

    EXPECT_EQ(AvPlaceFlag(2, at), 1u);
    EXPECT_EQ(AvPlaceFlag(0, at), 1u);
    // Lists models in order of placement: the two ground markers from above, then flag 2, then
    // flag 0. Clearing the ghosts did not clear this list.
    EXPECT_EQ(Fake().ghostModels, (std::vector<u32>{9097, 9097, 254696, 254690}));
    // The flag's model gets an infinite height although the given position has z 0.
    EXPECT_TRUE(std::isinf(FakeOf(AvGetFlag(2))->position[2]));
    EXPECT_EQ(AvGetFlag(1), nullptr);
    FakeGhostEnd(AvGetFlag(2));
    EXPECT_EQ(AvGetFlag(2), nullptr);
    AvRemoveFlag(0);
    EXPECT_EQ(AvGetFlag(0), nullptr);
    AvSuspend();
    // Placing reports failure as 0, both while suspended and when the ghost cannot be created.
    EXPECT_EQ(AvPlaceFlag(1, at), 0u);
    AvResume();
    Fake().failGhosts = 1;
    EXPECT_EQ(AvPlaceFlag(1, at), 0u);
}

}  // namespace
