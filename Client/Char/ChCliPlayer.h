#pragma once
// Players, non-player characters, character ids and names: the handler
// operations of the server messages that fill the player, NPC, NPC-agent,
// listed-agent and agent-entry tables, and the accessors the agent view, the
// character composition and the interface read them through.
//
// Server data: player and NPC numbers from CH_CLI_NUMBER_LIMIT on, agents
// from CH_CLI_AGENT_LIMIT on, an agent that is not a character where one is
// needed and a leader beyond the player table are logged and dropped before
// anything changes. Names are copied cut at their field sizes.
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliMsgOps.h"
#include "Text/TextCoded.h"

constexpr u32 CH_CLI_NAME_CHARS = 32;   // plain and custom names
constexpr u32 CH_CLI_CODED_CHARS = 8;   // an NPC's coded name
constexpr u32 CH_CLI_COMPOSITE_MAX = 8;
constexpr TextId CH_CLI_TEXT_PLAYER_NAME = 2729;
constexpr TextId CH_CLI_TEXT_UNKNOWN_AGENT = 3;

constexpr u32 CH_CLI_ALLEGIANCE_ANIMAL = 0x616E696D;     // 'anim'
constexpr u32 CH_CLI_ALLEGIANCE_NONCOMBAT = 0x6E6F6E63;  // 'nonc'
constexpr u32 CH_CLI_ALLEGIANCE_NEUTRAL = 0x6E6F6E6E;    // 'nonn'

// --- Handler operations ------------------------------------------------------
void ChCliOnPartyPlayerAgent(u32 player, AgentId agent);  // 53
void ChCliOnAgentLeft(AgentId agent);                     // 62
void ChCliOnNpcRecord(u32 npc, const ChCliCharRecord* record, const char16_t* name);  // 86
void ChCliOnNpcComposite(u32 npc, u32 count, const u32* ids);                       // 87
void ChCliOnPlayerName(u32 player, const char16_t* name);                            // 88
void ChCliOnPlayerRecord(u32 player, AgentId agent, const ChCliCharRecord* record, const char16_t* name);  // 89
void ChCliOnPlayerCleared(u32 player);                   // 90
void ChCliOnAgentListed(AgentId agent);                  // 113
void ChCliOnAgentPackedWord(AgentId agent, u32 value);   // 155
void ChCliOnAgentCustomName(AgentId agent, const char16_t* name);  // 156
void ChCliOnAgentProfessions(AgentId agent, u32 primary, u32 secondary);  // 167
void ChCliOnNpcAgent(AgentId agent, u32 allegiance, u32 npcCharId);     // 171
void ChCliOnAgentCharacterOverride(AgentId agent, u32 npc);            // 175
void ChCliOnOwnName(const char16_t* name);                             // 176
void ChCliOnPlayerGroup(u32 player, u32 value);                        // 177
void ChCliOnPlayerLeader(u32 player, u32 leader);                      // 178
void ChCliOnOwnAllegiance(u32 allegiance);                             // 243
void ChCliOnPlayerValue245(u32 player, u32 value);                     // 245

// Puts this module's operations into a handler table: 53, 62, 86-90, 113,
// 155, 156, 167, 171, 175-178, 243 and 245.
void ChCliPlayerApplyOps(ChCliMsgOps* ops);

// Payloads of the broadcasts.
struct ChCliAgentNameEvent {
    AgentId agent;
    const char16_t* name;
};
struct ChCliPlayerValueEvent {
    u32 player;
    u32 value;
};

// --- Accessors ---------------------------------------------------------------
AgentId ChCliGetPlayerAgentId();  // the own agent; 0 without an own player
// The own name for the own player when set; else the coded name (may be
// null); null when the number is not below the count, whatever it is (the
// text system resolves numbers from server texts through it).
const TextWord* ChCliGetPlayerName(u32 player);
const char16_t* ChCliGetPlayerNameString(u32 player);  // plain name or null
const char16_t* ChCliGetOwnName();
// The group of the player's leader; null unless both are in the table.
const ChCliPlayerGroup* ChCliGetPlayerLeaderGroup(u32 player);
u32 ChCliGetPlayerValue245(u32 player);
u32 ChCliGetControlledPlayerFlag11();

// Character records by agent: the effective character id (the override
// when set) decides the model, the creation id the name. Null for an agent
// without a character agent or an id naming no record.
const ChCliCharRecord* ChCliGetAgentCharRecord(AgentId agent);
const ChCliCharRecord* ChCliGetAgentBaseCharRecord(AgentId agent);
// Own name, custom name, hero name, "unknown" for an agent not in the world,
// then the character's coded name; first match wins. May be null.
const TextWord* ChCliGetAgentName(AgentId agent);
// Walks an NPC's composite ids, skipping those whose bit is set in the
// agent's skip mask: 1 with *id set, 0 at the end (or for a non-NPC).
u32 CharCliCharacterEnumCompositeData(AgentId agent, u32* cursor, u32* id);
u32 ChCliGetAgentPackedWord(AgentId agent);
u32 ChCliGetAgentValue36(AgentId agent);
// 1..6 for a character agent; 0 for any other agent.
u32 ChCliComputeAllegiance(AgentId agent);
const ChCliNpcRecord* ChCliGetNpcAgentRecord(AgentId agent);  // null unless listed with an NPC id in range
// The listed agent at the cursor, advancing it; 0 at the end.
AgentId ChCliNextListedAgent(u32* cursor);

// Tests replace the name lookup other modules resolve player numbers with;
// null restores the player table.
using ChCliPlayerNameFn = const TextWord* (*)(u32 player);
void ChCliSetPlayerNameLookup(ChCliPlayerNameFn fn);
