#pragma once
// A started agent view over the fakes, and a view whose drawing, filter and
// cylinder are scripted.
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvMap.h"
#include "Engine/AgentView/AvViews.h"
#include "tests/Engine/AgentView/AvFakes.h"

// A character view (the kind that the manager and the selection cast)
// unless another kind is asked for.
class ScriptedView : public AvCharView {
public:
    ScriptedView(AgentId agent, u32 kind, u32 models);
    u32 Animate(u32 culled, float time, TArray<HGrModel>* list) override;
    u32 PassesFilter(u32 mask, u32* out) override;
    // The base cylinder over the whole height, not the character's bands.
    u32 HitTest(const float origin[3], const float direction[3], float* best) override {
        return AvAgent::HitTest(origin, direction, best);
    }
    void OnRemove() override { ++removed; }

    u32 models;  // graphics models it draws when seen
    std::vector<u32> culledCalls;
    u32 passMask = ~0u;
    u32 filterWord = 0;
    u32 removed = 0;
};

// Places agent `agent` at (x, y) in the fake world and adds its view.
ScriptedView* AddScripted(AgentId agent, float x, float y, u32 kind = AV_KIND_CHAR, u32 models = 1);

// The agent view started over the fakes with the eye at the origin; stopped
// (when a test has not) with every handle checked.
class AvLiveTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void Eye(float x, float y);
    AvFakeScope m_fakes;
};
