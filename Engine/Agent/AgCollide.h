#pragma once
// Collision checks of a moving agent against the map's obstacle circles and
// the other agents of its set. Nothing is simulated per frame: each check
// predicts when the agent's circle will first touch something and sets the
// due time of the next check; at contact the agent steps sideways round it,
// stops, or (touching its target agent) has arrived. Both sets run the same
// rules, so both copies decide alike on like inputs.
#include "Engine/Agent/AgAgent.h"

constexpr u32 AG_DETOUR_LIMIT = 6;      // detours of one move
constexpr u32 AG_CHECK_NEVER = 0x1FFFFFFFu;  // a check interval meaning none
constexpr float AG_CHECK_MAX_MS = 60000.0f;

// The squared distance the two agents keep between their centres.
float AgentClearance(const AgAgent* a, const AgAgent* b);
// Seconds until the distance whose square is d2 shrinks to the clearance
// whose square is c2, from vv = |relative velocity|^2 and rv = relative
// position . relative velocity; +inf for none. d2 below c2 is fatal.
float AgentTimeToContact(float d2, float vv, float rv, float c2);
// The check interval for a contact in `seconds`: whole milliseconds rounded
// up, at most 60,000, at least 1.
u32 AgContactDueMs(float seconds);

// The obstacle check at t from `pos`: sets obstacleDue; 1 when it changed
// the motion (a stop or a detour).
u32 AgentCheckObstacles(AgAgent* agent, u32 t, const AgentPos* pos);
// The check against the blocking agents ahead: sets agentDue; 1 when it
// changed the motion. `full` recomputes agentDue from scratch; `forced`
// also weighs agents moving apart.
u32 AgentCheckAgents(AgAgent* agent, u32 t, const AgentPos* pos, u32 full, u32 forced);
// Brings forward the agent check of moving neighbours that will now touch
// this agent sooner than they planned to look.
void AgentWarnNeighbours(AgAgent* agent, u32 t, const AgentPos* pos, u32 full, u32 forced);
// A sideways waypoint that clears a circle at `centre` (squared reach
// reach2 from the agent's centre); false when none may be taken.
bool AgentPickDetour(AgAgent* agent, const AgentPos& pos, const float centre[2], float reach2,
                     AgentPos* waypoint);
// 1 when a step from pos toward `point` meets no blocking agent within its
// clearance ahead and no obstacle within the first half millisecond.
u32 AgentIsClearOfAgents(AgAgent* agent, const AgentPos& pos, const AgentPos& point);
