/*
 * Holds the one table of functions through which the agents reach their cells, checks, path
 * queries and tracker. It starts as a copy of the constant defaults; a replacement is copied in
 * whole, so the caller's struct need not outlive the call.
 */
#include "Engine/Agent/AgHooks.h"

#include <cmath>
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
    [](const AgentPos& a, const AgentPos& b, float limit) {
        // Anything farther than the limit reads as just past it: at limit 100 a distance of 250
        // gives 101.
        return std::fmin(std::hypot(a.x - b.x, a.y - b.y), limit + 1);
    },
    [](const AgentPos&, const AgentPos& target, u32, u32, u32* count, AgentPos* out) {
        // Written whatever the capacity, so the caller's buffer must hold at least one position.
        out[0] = target;
        *count = 1;
    },
    AgTrackCreated,
    AgTrackDestroyed,
    AgTrackMotionChanged,
    AgTrackIsControlled,
    AgTrackEndControl,
    AgWorldStepDisplay,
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
    ASSERT(h->pathDistance && h->pathTraceTo && h->trackCreated && h->trackDestroyed);
    ASSERT(h->trackMotionChanged && h->trackIsControlled && h->trackEndControl && h->stepDisplay);
    s_hooks = *h;
}

const AgHooks* AgHooksInUse() {
    return &s_hooks;
}
