#pragma once
// The game view's handling of the unlock, item-preference and hover-hold
// events, the world-map overlay, the start-menu slot actions and the
// children's notifications that need no window still to come.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

constexpr u32 GM_VIEW_UNLOCK_QUEUE = 96;
constexpr u32 GM_VIEW_BOOK = 10;
constexpr u32 GM_VIEW_SALVAGE_WINDOW = 57;
constexpr u32 GM_VIEW_UPGRADE_WINDOW = 39;
constexpr u32 GM_VIEW_SALVAGE_ASK = 97, GM_VIEW_SALVAGE_ASK_RARE = 98;
enum : u32 {
    GM_EVENT_UNLOCK_HERO = 0x100000bb,   // {hero id, v1, v2, v3}
    GM_EVENT_UNLOCK_ITEM = 0x100000bd,   // the account client's unlock record
    GM_EVENT_UNLOCK_MAP = 0x100000bf,    // {map id, flag}: only a non-zero flag
    GM_EVENT_UNLOCK_SKILL = 0x100000c0,  // {skill id, 0}
    GM_EVENT_ITEM_KIND_SEEN = 0x100000e0,  // {w0, item kind}
    GM_EVENT_HOVER_HOLD = 0x1000018e,      // {agent or 0}
    GM_EVENT_TRADE_REQUEST = 0x1000019e,   // {agent}
    GM_EVENT_SALVAGE_CLOSE = 0x100000fb,
    GM_EVENT_ITEM_SIGNAL_1 = 0x100000fd,
    GM_EVENT_ITEM_SIGNAL_2 = 0x100000fe,
    GM_EVENT_UPGRADE_CLOSE = 0x10000107,
    GM_EVENT_PARTY_TEXT = 0x10000116,    // {w0, coded string}
    GM_EVENT_SEARCH_CLOSE = 0x10000127,  // {flag}
    GM_EVENT_SEARCH_TOGGLE = 0x100001a6,
    GM_EVENT_SEARCH_FROM = 0x10000134,   // {entry index}
    GM_EVENT_TRADE_START = 0x1000015e,   // {prompt, player number}
    GM_EVENT_TEMPLATE_CLOSE = 0x100001b2,  // {index}
    GM_EVENT_TEMPLATE_ASK = 0x100001b3,    // {index}; lparam: u32* open
    GM_EVENT_TEMPLATE_LOAD = 0x100001b4,   // {equipment flag, agent}
    GM_EVENT_TEMPLATE_MANAGE = 0x100001b5, // {value}
    GM_EVENT_TEMPLATE_SAVE = 0x100001b6,   // {equipment flag, agent}
    GM_EVENT_TEMPLATE_CODE = 0x100001b7,   // {w0, equipment flag}
    GM_EVENT_START_MENU_3 = 0x1000016a,
    GM_EVENT_START_MENU_12 = 0x1000016b,
};
// World-map overlay states (its user value).
enum : u32 {
    GM_WORLD_MAP_OPENING = 0,
    GM_WORLD_MAP_CLOSING = 1,
    GM_WORLD_MAP_OPEN = 2,
};
constexpr float GM_WORLD_MAP_FADE = 0.3f;
constexpr u32 GM_WORLD_MAP_MSG_SHOWN = 64;  // wparam: 1 opening, 0 closing

// What these handlers reach outside the view; the defaults are the
// preferences, the mission client, the agent view and the event loop, and
// stand-ins where the owner is not built yet (named at the defaults).
struct GmViewEvents7Neighbours {
    void (*setPrefFlag)(u32 index, u32 value);
    u32 (*lastMapField4)();  // of the last map entered without observing
    FrMsgProc worldMapProc;
    u32 (*target)();  // the selected agent
    void (*quit)();
    void (*observePrompt)(FrHandle view);
    void (*toggleParty)(FrHandle view);
    void (*itemRequest)(u32 request);  // 123, 124 or 125
    void (*postChat)(u32 channel, const TextWord* coded);
    const char16_t* (*searchEntryName)(u32 index);  // null: no such entry
    u32 (*playerAgent)(u32 player);                 // 0: none
    void (*addRecentPlayer)(u32 player, u32 kind);  // the friend list's recent players
    void (*playSound)(u32 fileId);
};
constexpr u32 GM_VIEW_TRADE_SOUND = 134899;
const GmViewEvents7Neighbours* GmViewEvents7DefaultNeighbours();
void GmViewEvents7SetNeighbours(const GmViewEvents7Neighbours* n);  // null: the defaults
const GmViewEvents7Neighbours* GmViewEvents7NeighboursInUse();

void GmViewEvents7Begin(FrHandle view);
// 1 when the message was one of these handlers'; its result in *result.
u32 GmViewEvents7Message(const FrMessage* msg, FrParam wparam, FrParam lparam, u32* result);

void GmViewToggleWorldMap(FrHandle view);
// Slots 0 to 16; nothing for a slot that is not available.
void GmViewStartSlotAction(FrHandle view, u32 slot);
