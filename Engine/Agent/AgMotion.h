#pragma once
// Agent motion: straight legs at constant velocity and turns at a constant
// rate, kept as a position and heading at a base time. Readers compute the
// state at any time; the set's clock wakes the agent only when something
// happens (a leg or turn ends, a cell border or a contact comes).
#include "Engine/Agent/AgAgent.h"

constexpr u32 AG_PLANE_KEEP = 0xFFFFFFFFu;       // AgentMove: keep the current plane
constexpr u32 AG_TURN_FOREVER_MS = 0x1FFFFFFFu;  // a turn toward an infinite heading

// An angle brought into [-pi, pi] by one step of 2pi.
float AgWrapAngle(float a);

// Readers. The position at t is the leg's end once the move ended, else the
// extrapolation (clamped to the world rectangle; t not past moveEnd).
AgentPos AgentPositionAt(const AgAgent* agent, u32 t);
AgentPos AgentExtrapolate(const AgAgent* agent, u32 t);
// Fills in the heading cache when it is unset.
float AgentHeadingAt(AgAgent* agent, u32 t);
// Facing at t, a turn clamped to its end.
void AgentDirectionAt(AgAgent* agent, u32 t, float out[2]);
u32 AgentPositionChecksum(const AgAgent* agent);

// Changers; times are of the agent's own set clock.
void AgentRebase(AgAgent* agent);
void AgentStartLeg(AgAgent* agent, const AgentPos& target, u32 isDetour, u32 applyFacing);
void AgentMove(AgAgent* agent, const AgentPos& destination, AgentId targetAgent, u32 currentPlane);
void AgentStopAt(AgAgent* agent, const AgentPos& pos);
void AgentStop(AgAgent* agent);
void AgentTeleport(AgAgent* agent, const AgentPos& pos);
void AgentTurn(AgAgent* agent, float heading, float rate);
void AgentStopTurn(AgAgent* agent);
// Modes 1-8 set the facing from the vector; 0 and 9-15 change nothing.
void AgentSetFacing(AgAgent* agent, const float v[2], u32 mode);
void AgentSetSpeed(AgAgent* agent, float speed);
// The move that must follow starts at the new fraction and mode.
void AgentSetSpeedMode(AgAgent* agent, float fraction, u32 mode);
void AgentSetFlags(AgAgent* agent, u32 value);
void AgentSetCreateWord(AgAgent* agent, u32 word);
// Makes this copy do what `source` (the other set's copy) does.
void AgentCopyMotion(AgAgent* agent, AgAgent* source, u32 withTurn);

// The agent update at its due time, and the requeue for its next event.
void AgentUpdate(AgAgent* agent, u32 t);
void AgentSchedule(AgAgent* agent, u32 t);
