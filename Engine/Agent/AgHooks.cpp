#include "Engine/Agent/AgHooks.h"

#include <limits>

#include "Base/rtl/Assert.h"
#include "Engine/Agent/AgCollide.h"
#include "Engine/Agent/AgMotion.h"
#include "Engine/Agent/AgWorld.h"

namespace {

const AgHooks kDefaults = {
    AgentUpdate,
    AgentPositionAt,
    AgentSchedule,
    AgentRefreshCells,
    AgentCheckObstacles,
    AgentCheckAgents,
    AgentWarnNeighbours,
    [](const AgentPos*) { return 0u; },
    [](Vec2, Vec2, float, const MapRect&, Vec2*, float*) { return std::numeric_limits<float>::infinity(); },
    [](const AgentPos&, const float*, u32, u32, u32* count, AgentPos*) { *count = 0; },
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
    ASSERT(h->checkAgents && h->warnNeighbours && h->isOnPath && h->castObstacles && h->pathTrace);
    ASSERT(h->trackCreated && h->trackDestroyed);
    ASSERT(h->trackMotionChanged && h->trackIsControlled && h->trackEndControl && h->stepDisplay);
    s_hooks = *h;
}

const AgHooks* AgHooksInUse() {
    return &s_hooks;
}
