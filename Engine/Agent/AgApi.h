#pragma once
// What the other subsystems call to read and move agents. Readers answer
// from the displayed set at its time, the kind-and-object lookup from the
// authoritative set where the modules registered. Movers act on the
// displayed copy only and put it under client control; the tracker decides
// whether the server's copy agrees. An id whose displayed copy is missing is
// a programming error, except for the two lookups meant to test for one.
#include "Engine/Services/AgentPos.h"

constexpr float AG_TURN_RATE_MIN = 0.03141593f;  // radians a second
constexpr float AG_TURN_RATE_MAX = 62.831856f;

// Message 36 stops logging differences.
void AgSuppressSyncReports();

// Inside the world rectangle.
AgentPos AgentGetPosition(AgentId id);
void AgentGetPosition2d(AgentId id, float out[2]);
// Facing (cos, sin), a turn clamped to its end.
void AgentGetDirection(AgentId id, float out[2]);
// Units a second.
void AgentGetVelocity(AgentId id, float out[2]);
u32 AgentGetCreateWord(AgentId id);
// 0 with kind 0 and a null object when the id names no agent.
u32 AgentGetKindAndObject(AgentId id, u32* kind, void** object);
// The displayed copy exists and is not removed.
u32 AgentIsActive(AgentId id);

// `flags`' low 4 bits are the mode; the cookie comes back with
// notification 4 or 5.
void AgentMoveTo(AgentId id, const AgentPos& target, float fraction, u32 flags, u32 cookie);
// The rate is kept within AG_TURN_RATE_MIN..MAX; notifications 6 and 7
// carry the cookie.
void AgentTurnTo(AgentId id, u32 cookie, float heading, float rate);
void AgentSetFacing(AgentId id, const float v[2], u32 mode);
void AgentStop(AgentId id, u32 cookie);
void AgentStopTurning(AgentId id, u32 cookie);
