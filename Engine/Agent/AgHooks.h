#pragma once
// What the world, agent creation and removal call of the agent update and
// motion, the agents' map cells and neighbour checks, and the tracker of the
// displayed set. Until those are installed the defaults do nothing: an agent
// stands where it was created, and a woken agent leaves its queue.
#include "Engine/Agent/AgentPos.h"

class AgAgent;

struct AgHooks {
    // The agent update at its due time t.
    void (*update)(AgAgent* agent, u32 t);
    // Position at t: the leg's end once the move ended, else extrapolated.
    AgentPos (*positionAt)(const AgAgent* agent, u32 t);
    // Requeues the agent for its next event, or takes it out of the queue.
    void (*schedule)(AgAgent* agent, u32 t);
    // Map-cell registration at `pos` (no position releases the cells); 1
    // when it changed.
    u32 (*refreshCells)(AgAgent* agent, u32 t, const AgentPos* pos);
    // Makes moving neighbours re-check earlier.
    void (*warnNeighbours)(AgAgent* agent, u32 t, const AgentPos* pos, u32 full, u32 forced);
    void (*trackCreated)(AgentId id);
    void (*trackDestroyed)(AgentId id);
    // The displayed set's frame step.
    void (*stepDisplay)(u32 ms);
};

const AgHooks* AgDefaultHooks();
// Every entry must be given; null restores the defaults.
void AgSetHooks(const AgHooks* hooks);
const AgHooks* AgHooksInUse();
