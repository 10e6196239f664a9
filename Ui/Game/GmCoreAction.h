#pragma once
// Core actions on agents: the default action of a clicked agent, carrying
// out one action, and the small text control with a drop menu that lists
// the actions allowed on the agent status window's target.
#include <vector>

#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Engine/Services/AgentPos.h"

enum GmCoreActionKind : u32 {
    GM_CORE_ACTION_0 = 0,     // message 42
    GM_CORE_ACTION_GO = 1,    // walk, or message 55
    GM_CORE_ACTION_2 = 2,     // message 61
    GM_CORE_ACTION_3 = 3,     // message 67
    GM_CORE_ACTION_TRADE = 4, // the view's trade request
    GM_CORE_ACTION_5 = 5,     // message 85
    GM_CORE_ACTION_NONE = 6,
};

// Menu values: 24 + kind, the announcement and the placeholder.
enum : u32 {
    GM_CORE_MENU_ANNOUNCE = 3,
    GM_CORE_MENU_FIRST_KIND = 24,
    GM_CORE_MENU_PLACEHOLDER = 31,
};

enum : u32 {
    GM_VIEW_KIND_CHARACTER = 219,
    GM_VIEW_KIND_GADGET = 512,
    GM_VIEW_KIND_ITEM = 1024,
};
constexpr u32 GM_CHAR_STATE_DEAD = 0x10;
constexpr u32 GM_CORE_TRADE_REQUEST = 0x1000019e;  // {agent, 0}
constexpr u32 GM_CORE_SLOT_ITEM_FLAG = 0x02000000;

// Announcement kinds of message 39.
enum : u32 {
    GM_ANNOUNCE_DEAD_CHARACTER = 0,
    GM_ANNOUNCE_GO = 3,
    GM_ANNOUNCE_TARGET = 10,
};

// Class messages of the menu control.
enum : u32 {
    GM_CORE_MSG_SET_AGENT = 64,  // wparam: agent
    GM_CORE_MSG_SET_NAME = 65,   // wparam: const char16_t*, under 20 units
    GM_CORE_MSG_SET_REF_A = 66,  // wparam: opaque reference
    GM_CORE_MSG_SET_REF_B = 67,
};
constexpr u32 GM_CORE_NAME_UNITS = 20;

// What the core actions read and do outside themselves. The defaults are
// the agent view, the client modules and the walking control.
struct GmCoreActionNeighbours {
    u32 (*live)(AgentId agent);
    u32 (*viewKind)(AgentId agent);
    u32 (*allegiance)(AgentId agent);  // 7: none
    u32 (*stateFlags)(AgentId agent);
    u32 (*playerNumber)(AgentId agent);
    u32 (*recordFlag10)(AgentId agent);
    AgentId (*autoTarget)();
    void (*select)(AgentId agent);
    u32 (*observing)();
    u32 (*instanceType)();
    AgentId (*ownAgent)();
    u32 (*modifierDown)();
    u32 (*slotItemFlags)(u32* flags);  // 0: no item in slot 0
    u32 (*bundleItem)(AgentId agent);
    void (*send42)(AgentId agent, u32 modifier);
    void (*goToCharacter)(AgentId agent);  // 55
    void (*send61)(AgentId agent, u32 modifier);
    void (*send67)(AgentId agent, u32 modifier);
    void (*send85)(AgentId agent, u32 modifier);
    void (*announce)(u32 kind, AgentId agent);  // 39
    AgentPos (*position)(AgentId agent);
    void (*walkTo)(const AgentPos& point);
    void (*broadcast)(u32 code, const u32* words);
};
const GmCoreActionNeighbours* GmCoreActionDefaultNeighbours();
void GmCoreActionSetNeighbours(const GmCoreActionNeighbours* n);  // null: the defaults
const GmCoreActionNeighbours* GmCoreActionNeighboursInUse();

// The agent must be live, the kind 0-5 (fatal otherwise).
u32 GmCoreActionGetKind(AgentId agent);
void GmCoreActionPerform(u32 kind, AgentId agent, u32 noModifier);
bool GmCoreActionSlotFlag();
// The menu values allowed on the target, in menu order; empty when none.
std::vector<u32> GmCoreActionList(AgentId target);
// Announcement kind for the agent: 0 for a character with state 0x10, else 10.
u32 GmCoreActionAnnounceKind(AgentId agent);

u32 GmCoreActionProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
