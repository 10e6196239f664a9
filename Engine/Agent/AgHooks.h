#pragma once
// What the agents call of their map cells, the collision and neighbour
// checks, the path map and the tracker of the displayed set. The cells, the
// checks and the tracker are the agents' own; until the map is installed
// its queries answer as a flat world without a path map: no obstacle,
// nothing pathable (so no detour), straight distances and walks. The update, the position
// reader, the scheduling, the cells and the checks are replaceable here so
// tests can drive the world by other rules.
#include "Base/rtl/RtlMath.h"
#include "Engine/Services/AgentPos.h"

class AgAgent;
struct MapRect;

struct AgHooks {
    // The agent update at its due time t.
    void (*update)(AgAgent* agent, u32 t);
    // Position at t: the leg's end once the move ended, else extrapolated.
    AgentPos (*positionAt)(const AgAgent* agent, u32 t);
    // Requeues the agent for its next event, or takes it out of the queue.
    void (*schedule)(AgAgent* agent, u32 t);
    // Map-cell registration at `pos` (no position releases the cells); sets
    // cellDue; 1 when the registration changed.
    u32 (*refreshCells)(AgAgent* agent, u32 t, const AgentPos* pos);
    // Sets obstacleDue; 1 when it changed the motion.
    u32 (*checkObstacles)(AgAgent* agent, u32 t, const AgentPos* pos);
    // Sets agentDue; 1 when it changed the motion.
    u32 (*checkAgents)(AgAgent* agent, u32 t, const AgentPos* pos, u32 full, u32 forced);
    // Makes moving neighbours re-check earlier.
    void (*warnNeighbours)(AgAgent* agent, u32 t, const AgentPos* pos, u32 full, u32 forced);
    // On the path map and outside every obstacle.
    u32 (*isOnPath)(const AgentPos* pos);
    // The map's obstacle circles inside `search` against a circle moving
    // from `start` along `movement`: the fraction of the movement at the
    // first touch (0 starting inside one it moves towards, +inf none), and
    // the circle touched.
    float (*castObstacles)(Vec2 start, Vec2 movement, float radius, const MapRect& search, Vec2* centre,
                           float* obstacleRadius);
    // A straight walk over the path map from `start` along `vector`: up to
    // `capacity` positions.
    void (*pathTrace)(const AgentPos& start, const float vector[2], u32 mode, u32 capacity, u32* count,
                      AgentPos* out);
    // The length of the way between two positions, at most limit + 1.
    float (*pathDistance)(const AgentPos& a, const AgentPos& b, float limit);
    // A walk over the path map from `start` to `target`: up to `capacity`
    // positions.
    void (*pathTraceTo)(const AgentPos& start, const AgentPos& target, u32 mode, u32 capacity, u32* count,
                        AgentPos* out);
    void (*trackCreated)(AgentId id);
    void (*trackDestroyed)(AgentId id);
    void (*trackMotionChanged)(AgAgent* agent);
    // The displayed copy is driven by the client.
    u32 (*trackIsControlled)(AgentId id);
    void (*trackEndControl)(AgentId id);
    // The displayed set's frame step.
    void (*stepDisplay)(u32 ms);
};

const AgHooks* AgDefaultHooks();
// Every entry must be given; null restores the defaults.
void AgSetHooks(const AgHooks* hooks);
const AgHooks* AgHooksInUse();
