#pragma once
// The agent state table (three resource pools and the state flags per agent
// id) and the profession table, with the handler operations of the server
// messages that drive them. Pools run on the authoritative agent clock.
//
// Server data: an agent id at or beyond CH_CLI_AGENT_LIMIT, or a pool value
// that is not a finite number, is logged and dropped before anything
// changes.
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliMsgOps.h"

// Table updates on the record of `agent` (grown on demand); 0 when refused.
u32 AgentStateSetPool2(AgentId agent, float a, float b);      // message 158
u32 AgentStateIntValue(AgentId agent, u32 kind, u32 value);   // 160/161
u32 AgentStateFloatValue(AgentId agent, u32 kind, float v);   // 163/164
u32 AgentStateSetFlags(AgentId agent, u32 flags);             // 241/242

// The handler operations: the state record, then the agent's character
// agent when it has one. Floats arrive as their bits.
void ChCliOnAgentStateValues(AgentId agent, u32 a, u32 b);
void ChCliOnAgentEventInt(u32 kind, AgentId agent, AgentId other, u32 value);
void ChCliOnAgentEventFloat(u32 kind, AgentId agent, AgentId other, u32 value);
void ChCliOnAgentStateFlags(AgentId agent, u32 value);

// Professions (messages 184, 183, 249).
void OnProfession(AgentId agent, u32 primary, u32 secondary, u32 flag);
void OnProfessionSecondaryBits(AgentId agent, u32 bits);
// Message 184: the flag taken as 0 or 1, then the agent's attributes follow.
void ChCliOnProfessionMsg(AgentId agent, u32 primary, u32 secondary, u32 flag);
void ProfessionRemoveAgent(AgentId agent);
u32 ProfessionGetPrimary(AgentId agent);    // 11 when unknown
u32 ProfessionGetSecondary(AgentId agent);  // 11 when unknown
u32 ProfessionGetSecondaryBits(AgentId agent);
u32 ProfessionGetFlag(AgentId agent);
u32 ProfessionHas(AgentId agent, u32 profession);

// Payloads of the profession broadcasts.
struct ChCliProfessionEvent {
    AgentId agent;
    u32 primary;
    u32 secondary;
};
struct ChCliProfessionBitsEvent {
    AgentId agent;
    u32 bits;
};

// Puts this module's operations into a handler table: 158, 160/161,
// 163/164, 241, 242, 183, 184 (with the attributes' follow-up) and the
// profession part of 249.
void ChCliAgentStateApplyOps(ChCliMsgOps* ops);
