#pragma once
// The agent equipment doll: the 3D character preview fed from the game
// state of one agent (the own character, a hero, a pet, another player or
// an NPC): its look, its equipped items, the guild cape and the display
// preferences; it follows their broadcasts, takes dropped items and gold,
// and can show two highlight frames around itself.
#include "Base/rtl/Handle.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

enum GmAgentDollStyle : u32 {
    GM_AGENT_DOLL_BACKDROP = 0x400,    // the preview draws its ring backdrop
    GM_AGENT_DOLL_BACKGROUND = 0x800,  // a background panel behind it
    GM_AGENT_DOLL_NAME_TIP = 0x1000,   // the agent's name as the preview's tooltip
};

enum GmAgentDollChild : u32 {
    GM_AGENT_DOLL_PANEL = 0,
    GM_AGENT_DOLL_PREVIEW = 1,
    GM_AGENT_DOLL_OVERLAY = 2,
};

enum GmAgentDollMsg : u32 {
    GM_AGENT_DOLL_MSG_AGENT = 78,     // wparam: agent id
    GM_AGENT_DOLL_MSG_BACKDROP = 79,  // wparam: colour bytes; lparam: snap
    GM_AGENT_DOLL_MSG_FRAME_0 = 80,   // wparam: overlay flag 0
    GM_AGENT_DOLL_MSG_FRAME_1 = 81,   // wparam: overlay flag 1
    GM_AGENT_DOLL_MSG_VIEW = 82,      // wparam: const u32[3] {pointer lock, cursor, zoom kind}
    GM_AGENT_DOLL_MSG_CAPE = 83,      // wparam: const u32[7] cape override or null
    GM_AGENT_DOLL_MSG_FOCUS = 84,     // wparam: focus kind; lparam: snap
};
enum GmAgentDollNotify : u32 {
    GM_AGENT_DOLL_PRESSED = 8,  // first: the preview's mouse record
    GM_AGENT_DOLL_HOVER = 9,
};

// The broadcasts the doll follows.
enum : u32 {
    GM_AGENT_DOLL_EVENT_CREATED = 0x10000007,   // {agent}
    GM_AGENT_DOLL_EVENT_LOOK = 0x1000003E,      // {.., agent}
    GM_AGENT_DOLL_EVENT_FLAGS = 0x1000006B,
    GM_AGENT_DOLL_EVENT_GUILD_A = 0x100000C8,
    GM_AGENT_DOLL_EVENT_GUILD_B = 0x100000C9,
    GM_AGENT_DOLL_EVENT_GUILD_CAPE = 0x100000DD,
    GM_AGENT_DOLL_EVENT_EQUIPPED = 0x100000EC,  // {container, item, slot, equipped}
    GM_AGENT_DOLL_EVENT_REMOVED = 0x100000EF,   // {container, item, slot}
};

constexpr u32 GM_AGENT_DOLL_PREVIEW_STYLE = 0x1080, GM_AGENT_DOLL_PREVIEW_BACKDROP = 0x400;
constexpr u32 GM_AGENT_DOLL_FRAME_ART_1 = 257163, GM_AGENT_DOLL_FRAME_ART_0 = 265544;
constexpr u32 GM_AGENT_DOLL_FIXED_HERO = 16;  // shown with the fixed field of view
constexpr u32 GM_AGENT_DOLL_HIDE_FACE = 0xFF70;
constexpr u32 GM_AGENT_DOLL_COMPOSITE_ITEMS = 5;
constexpr u32 GM_AGENT_DOLL_CAPE_WORDS = 7;

// What the doll reads; the defaults are the character, item, guild and
// mission clients, the composites and the agent view. A hook that answers
// for an agent it cannot tell about answers 0 or null.
struct GmAgentDollOps {
    u32 (*ownAgent)();
    u32 (*itemRecord)(u32 agent);  // the agent's item container, 0 for none
    // The item of an equipment slot; *usable 0 when the agent may not use it.
    u32 (*equippedItem)(u32 inventory, u32 slot, u32* usable);
    u32 (*agentAppearance)(u32 agent);  // its own packed word (other players)
    u32 (*agentCompositeItem)(u32 agent, u32 index);
    u32 (*agentCompositeDye)(u32 agent, u32 index);
    u32 (*ownAppearance)();  // the own composite's equipment word
    // 1 and the hero id for a hero's agent, else 0.
    u32 (*heroOf)(u32 agent, u32* hero);
    // A new composite of a hero's fixed look; null while its data record
    // has not arrived.
    HandleRecord* (*heroComposite)(u32 hero);
    // A new composite of the agent's pet look; *isPet 0 for no pet.
    HandleRecord* (*petComposite)(u32 agent, u32* isPet);
    HandleRecord* (*agentComposite)(u32 agent);  // the agent view's, new, or null
    const u32* (*ownGuildCape)();                // null: none
    u32 (*characterFlags)();
    u32 (*instanceType)();
    u32 (*mapFlags)();
    u32 (*goldWithdrawLimit)();
    u32 (*itemEquippable)(u32 item);
    u32 (*itemSlotMask)(u32 item);
    const TextWord* (*agentName)(u32 agent);
    FrMsgProc previewProc;
};
void GmAgentDollInstall(const GmAgentDollOps* ops);  // null: the defaults
const GmAgentDollOps& GmAgentDollDefaults();
const GmAgentDollOps& GmAgentDollInUse();

// The preview flags the display preferences ask for: bit n is preview flag n.
u32 GmAgentDollFlags(u32 characterFlags, u32 instanceType, u32 mapFlags, bool own, bool capeOverride);

u32 GmAgentDollProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The agent shown, 0 for none.
u32 GmAgentDollAgent(FrHandle doll);
