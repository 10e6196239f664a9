#include "Engine/Agent/AgHooks.h"

#include "Base/rtl/Assert.h"
#include "Engine/Agent/AgWorld.h"

namespace {

const AgHooks kDefaults = {
    // Nothing to do yet: out of the queue, so it does not run again at once.
    [](AgAgent* agent, u32) { AgTimerDequeue(agent); },
    [](const AgAgent* agent, u32) { return agent->basePos; },
    [](AgAgent*, u32) {},
    [](AgAgent*, u32, const AgentPos*) { return 0u; },
    [](AgAgent*, u32, const AgentPos*, u32, u32) {},
    [](AgentId) {},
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
    ASSERT(h->update && h->positionAt && h->schedule && h->refreshCells && h->warnNeighbours);
    ASSERT(h->trackCreated && h->trackDestroyed && h->stepDisplay);
    s_hooks = *h;
}

const AgHooks* AgHooksInUse() {
    return &s_hooks;
}
