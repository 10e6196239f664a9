#pragma once
// Item agents: agents of kind 4, each showing one item in the world through
// an item view of the agent view.
#include "Engine/Agent/AgKind.h"

struct ItCliItemAgent {
    AgentId agent;  // 0 until the agent is created
    u32 itemId;
};

// Registers the kind-4 factory with the calling thread's agent world.
void ItCliItemAgentRegister();
// The factory and notification callback the agent world calls.
void ItCliItemAgentCreate(AgentId agent, u32 itemId, u32 auxWord, AgNotifyCallback* callback, void** object);
void ItCliItemAgentNotify(const AgNotifyRecord* record);
