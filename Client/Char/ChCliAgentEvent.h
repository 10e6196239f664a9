#pragma once
// Agent events (integer 160/161, float 163/164) and the other messages the
// character client hands to the agent view and the sound system: what the
// client keeps (agent values, pending presentation values, the agent-event
// index, started sounds) and which view operation gets which arguments.
//
// Server data: kinds 14 and 15 with another agent above 4 and message 165
// for an agent that does not exist are logged and dropped.
#include "Base/rtl/RtlMath.h"
#include "Base/rtl/Types.h"
#include "Engine/Services/AgentPos.h"

class ChCliAgent;
struct ChCliMsgOps;

// What the character client calls of the agent view (character and gadget
// views), the map and the sound system for these messages.
// The defaults do nothing (no view, no sound, altitude 0).
struct ChCliViewOps {
    void (*rebuildAppearance)(AgentId agent);
    void (*event)(u32 kind, AgentId agent);  // kinds 1-3, 9, 12, 13, 19, 46, 47, 49, 58, 59
    void (*eventValue)(u32 kind, AgentId agent, u32 value);  // 11, 29-31, 36, 37, 39, 65, 66
    void (*eventOther)(u32 kind, AgentId agent, AgentId other, u32 value);  // 4, 20, 38, 50, 54 (other 0), 60
    void (*setEffect)(AgentId agent, u32 effect, u32 on);
    void (*event22)(AgentId agent, u32 value, u32 p1, u32 p0);
    void (*event22B)(AgentId agent, u32 value, u32 p2);
    void (*event22C)(AgentId agent, u32 value, u32 p3);
    void (*event22D)(AgentId agent, u32 value, u32 p4);
    void (*event33)(AgentId agent, u32 which, float value);
    void (*event41)(AgentId agent, u32 which, u32 value);
    void (*event43)(AgentId agent, u32 which, float value);
    void (*event63)(AgentId agent, float value);
    void (*event16)(AgentId agent, AgentId other, float value, u32 pending, u32 which);
    void (*event52)(AgentId agent, AgentId other, u32 mode, float value, u32 pending, u32 which);
    void (*event61)(AgentId agent, float value);
    void (*event62)(AgentId agent, u32 zero, float value);
    void (*event54Msg)(AgentId agent, u32 a, u32 b);
    u32 (*hasCharView)(AgentId agent);
    void (*setByte72)(AgentId agent, u32 value);
    void (*event92)(AgentId target, u32 value);
    void (*targetInfo135)(u32 id, u32 a, u32 b, const u32* words5, const u32* shorts5, const u32* bytes5);
    void (*event136)(u32 id);
    void (*event137)(u32 id, const float position[3], const float direction[2]);
    void (*event162)(const AgentPos* position, AgentId agent, u32 a, u32 b, u32 c);
    void (*charEvent165)(AgentId agent, const AgentPos* position, u32 a, u32 b, u32 c, u32 flag);
    void (*gadgetEvent165)(AgentId agent, const AgentPos* position, u32 a, u32 b, u32 c, u32 flag);
    void (*charEvent168)(AgentId agent, u32 a, u32 b);
    void (*gadgetEvent168)(AgentId agent, u32 a, u32 b);
    void (*setName170)(AgentId agent, const char16_t* file, u32 mode);
    void (*event158)(AgentId agent, u32 zero, u32 a, u32 b);
    void (*event241)(AgentId agent, u32 value);
    void (*event242)(AgentId agent, u32 value);
    void (*event191)(AgentId agent);
    // A sound at a map position; the handle, or null. Stopping releases it.
    void* (*playSound3d)(const char16_t* file, const float position[3]);
    void (*stopSound)(void* sound, u32 fadeMs);
    float (*altitudeAt)(const AgentPos* position);
};

// Null puts the defaults back.
void ChCliSetViewOps(const ChCliViewOps* ops);
const ChCliViewOps& ChCliView();
const ChCliViewOps& ChCliViewDefaults();

constexpr u32 CH_CLI_EVENT_AGENT_48 = 0x10000025;  // {agent, value}
constexpr u32 CH_CLI_EVENT_OWN_191 = 0x10000007;   // the agent itself
// Sounds started by message 169 and still held.
constexpr u32 CH_CLI_SOUNDS_MAX = 256;

// A character agent's turn towards another active agent it does not stand
// on (agent events 4, 50, 60; the controlled character on 129 and 197).
void ChCliTurnTowards(const ChCliAgent* agent, AgentId other);

// Leaving a map: the sounds of message 169 stop with a 500 ms fade.
void ChCliStopAgentSounds();

// The agent-event and agent-view handlers into the character message table
// (after ChCliAgentStateApplyOps, whose state steps they run first).
void ChCliAgentEventApplyOps(ChCliMsgOps* ops);
