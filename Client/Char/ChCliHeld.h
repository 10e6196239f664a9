#pragma once
// Held items of characters: the nine items a character agent holds by
// server slot, the bundle notices, the costume effects of slots 7 and 8 and
// the agent view's copy, which orders the slots differently.
//
// Server data: a held-item message for an agent without a character agent,
// or with a slot above 8, is logged and dropped. An item the item client
// does not know is held without a type or costume.
#include "Client/Char/ChCliMsgOps.h"
#include "Engine/Services/AgentPos.h"

constexpr u32 CH_CLI_HELD_SLOTS = 9;
constexpr u32 CH_CLI_ITEM_TYPE_BUNDLE = 6;
constexpr u32 CH_CLI_ITEM_TYPE_EMPTY = 46;
constexpr u32 CH_CLI_EFFECT_NONE = 44;

// The agent view's slot of a server slot (0..8).
u32 ChCliHeldViewSlot(u32 serverSlot);

void ChCliSetHeldItem(AgentId agent, u32 serverSlot, u32 item);
void ChCliOnHeldItemsHands(AgentId agent, const u32* items);  // 109: slots 0, 1
void ChCliOnHeldItemsAll(AgentId agent, const u32* items);    // 110: slots 0..8
void ChCliOnHeldItemSet(AgentId agent, u32 slot, u32 item);   // 111

// The item in the server slot behind a view slot (0..8; above is a
// caller's fault); 0 for an agent without a character agent.
u32 ChCliGetAgentHeldItem(AgentId agent, u32 viewSlot);
// The slot-0 item when it is a bundle, else 0.
u32 ChCliGetAgentBundleItem(AgentId agent);

// Payload of the bundle-taken event.
struct ChCliBundleEvent {
    AgentId agent;
    u32 item;
};

// Puts the operations of messages 109-111 into a handler table.
void ChCliHeldApplyOps(ChCliMsgOps* ops);
