#include "Engine/Agent/AgHooks.h"

#include "Base/rtl/Assert.h"
#include "Engine/Agent/AgMotion.h"
#include "Engine/Agent/AgWorld.h"

namespace {

const AgHooks kDefaults = {
    AgentUpdate,
    AgentPositionAt,
    AgentSchedule,
    AgentRefreshCells,
    [](AgAgent* agent, u32, const AgentPos*) {
        agent->obstacleDue = 0;
        return 0u;
    },
    [](AgAgent* agent, u32, const AgentPos*, u32, u32) {
        agent->agentDue = 0;
        return 0u;
    },
    [](AgAgent*, u32, const AgentPos*, u32, u32) {},
    [](const AgentPos*) { return 0u; },
    [](AgentId) {},
    [](AgentId) {},
    [](AgAgent*) {},
    [](AgentId) { return 0u; },
    [](AgentId) {},
    [](u32 ms) { AgTimerAdvance(&AgWorldGet()->sets[AG_SET_DISPLAYED].timer, ms); },
};

AgHooks s_hooks = kDefaults;

}  // namespace

const AgHooks* AgDefaultHooks() {
    return &kDefaults;
}

void AgSetHooks(const AgHooks* h) {
    if (!h) {
        s_hooks = kDefaults;
        return;
    }
    ASSERT(h->update && h->positionAt && h->schedule && h->refreshCells && h->checkObstacles);
    ASSERT(h->checkAgents && h->warnNeighbours && h->isOnPath && h->trackCreated && h->trackDestroyed);
    ASSERT(h->trackMotionChanged && h->trackIsControlled && h->trackEndControl && h->stepDisplay);
    s_hooks = *h;
}

const AgHooks* AgHooksInUse() {
    return &s_hooks;
}
