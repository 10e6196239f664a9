/*
 * Runs tests against a started agent view and checks that each one leaves nothing behind. Views
 * are scripted: the test decides how many models they draw and which filter masks they pass, and
 * they record how they were culled. A test places an agent and its view together, then drives the
 * manager. Teardown stops the manager first and only then reads the counts.
 */
#include "tests/Engine/AgentView/AvLive.h"

#include <gtest/gtest.h>

#include "Engine/AgentView/AvGadget.h"
#include "Engine/AgentView/AvGhost.h"
#include "Engine/AgentView/AvProj.h"
#include "Engine/AgentView/AvStreak.h"
#include "Engine/AgentView/AvTrigger.h"
#include "Engine/AgentView/AvViews.h"

ScriptedView::ScriptedView(AgentId agent, u32 kind, u32 count)
    : AvCharView(agent, 0, Fake().allegiance.count(agent) ? Fake().allegiance[agent] : 1, 0),
      models(count) {
    m_kind = kind;
    HModel m = FakeModelCreate(u"view");
    SetModel(m);
    HandleClose(m);
}

u32 ScriptedView::Animate(u32 culled, float, TArray<HGrModel>* list) {
    culledCalls.push_back(culled);
    // A culled view records the call but draws nothing and does not get the animated flag.
    if (culled)
        return 0;
    m_flags |= AV_FLAG_ANIMATED;
    for (u32 i = 0; i < models; ++i)
        list->Push(FakeModelCreate(u"graphics"));
    return models != 0;
}

u32 ScriptedView::PassesFilter(u32 mask, u32* out) {
    *out = filterWord;
    return mask & passMask;
}

ScriptedView* AddScripted(AgentId agent, float x, float y, u32 kind, u32 models) {
    // The position is set before the view is built, so the view can find its agent in the world.
    Fake().agents[agent].pos = {x, y, 0, nullptr};
    auto* v = new ScriptedView(agent, kind, models);
    AvAddView(v);
    return v;
}

void AvLiveTest::SetUp() {
    AvInitialize();
    Eye(0, 0);
}

void AvLiveTest::TearDown() {
    // Some tests shut the agent view down themselves.
    if (AvManagerIsInitialized())
        AvShutdown();
    EXPECT_EQ(AvViewTableCount(), 0u);
    EXPECT_EQ(AvCharDataCount(), 0u);
    EXPECT_EQ(AvActionCharCount(), 0u);
    EXPECT_EQ(AvEffectCharCount(), 0u);
    EXPECT_EQ(AvTriggerCount(), 0u);
    EXPECT_EQ(AvProjRecordCount(), 0u);
    const AvGhostCounts ghosts = AvGhostGetCounts();
    EXPECT_EQ(ghosts.active + ghosts.retired + ghosts.spare + ghosts.registry, 0u);
    EXPECT_EQ(AvStreakLiveObjects(), 0u);
    EXPECT_EQ(AvItemHeldCount(), 0u);
    EXPECT_EQ(FakeModelsAlive(), 0u);
    const float zero[3] = {0, 0, 0};
    const float dir[2] = {1, 0};
    AvCameraSet(zero, dir);
}

void AvLiveTest::Eye(float x, float y) {
    const float eye[3] = {x, y, -200};
    const float look[3] = {x + 100, y, -200};
    AvSetCamera(eye, look);
}
