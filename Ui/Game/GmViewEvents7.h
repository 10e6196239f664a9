#pragma once
// The game view's handling of the unlock and item-preference events, the world-map overlay, the start-menu slot actions and the
// children's notifications that need no window still to come.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"
#include "Ui/SkillsItems/Items/InvBag.h"
#include "Ui/SkillsItems/Items/InvSlot.h"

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
    GM_EVENT_PARTY_WAITING = 0x10000115,  // {value}
    GM_EVENT_PARTY_PLAYER = 0x10000120,   // the party client's entry event: {party, player entry}
    GM_EVENT_BATTLE_WINDOW = 0x100001a1,  // {open}
    GM_EVENT_PET_CLOSE = 0x100001a8,      // {pet}
    GM_EVENT_PET_ASK = 0x100001aa,        // {pet}; lparam: u32* open
    GM_EVENT_PET_OPEN = 0x100001ab,       // {pet}
    GM_EVENT_PET_TOGGLE = 0x100001ad,     // {pet}
    GM_EVENT_PARTY_RESULT = 0x10000137,   // the party client's result event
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
    u32 (*lastMapField4)();  // the world of the last map entered without observing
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
    u32 (*partyFlag)(u32 bit);  // the party client's state flags
    u32 (*ownPlayer)();
    u32 (*petOwner)(u32 pet, u32* owner);  // 0: no such pet entry
    i32 (*heroCommanderSlot)(u32 agent);    // -1: no own hero with a slot
    u32 (*ownAgent)();
    // The interface's error box as child `childId` of the view.
    FrHandle (*errorDialog)(FrHandle view, u32 childId, const TextWord* text, u32 modal);
};
constexpr u32 GM_VIEW_PARTY_ERROR = 6;  // child of the party client's refusals
constexpr u32 GM_VIEW_TRADE_SOUND = 134899;
// Pet commander windows: kind 30 for the own character's pet, 31 + the
// owner hero's commander slot for a hero's.
constexpr u32 GM_WINDOW_PET_COMMANDER = 30, GM_WINDOW_PARTY_BATTLE = 27;
const GmViewEvents7Neighbours* GmViewEvents7DefaultNeighbours();
void GmViewEvents7SetNeighbours(const GmViewEvents7Neighbours* n);  // null: the defaults
const GmViewEvents7Neighbours* GmViewEvents7NeighboursInUse();

void GmViewEvents7Begin(FrHandle view);
// 1 when the message was one of these handlers'; its result in *result.
u32 GmViewEvents7Message(const FrMessage* msg, FrParam wparam, FrParam lparam, u32* result);

void GmViewToggleWorldMap(FrHandle view);
// Slots 0 to 16; nothing for a slot that is not available.
void GmViewStartSlotAction(FrHandle view, u32 slot);

// ---------------------------------------------------------------- items

enum : u32 {
    GM_EVENT_VENDOR = 0x100000b2,        // {kind, agent, w2, reset}
    GM_EVENT_ICON_FORGET_1 = 0x100000ee,  // {item, ...}
    GM_EVENT_ICON_FORGET_2 = 0x100000f6,
    GM_EVENT_BOOK_ITEM = 0x100000f1,     // {item}
    GM_EVENT_FIRST_PICKUP = 0x100000f3,  // {item}
    GM_EVENT_SALVAGE = 0x100000fa,       // {w0, item, w2, w3, w4}
    GM_EVENT_SKILL_TOME = 0x10000100,    // {item, w1, w2}
    GM_EVENT_ICON_UPDATE_1 = 0x10000103,
    GM_EVENT_ICON_UPDATE_2 = 0x10000104,
    GM_EVENT_UPGRADE_VALUE = 0x10000105,  // {w0, x}
    GM_EVENT_UPGRADE_OPEN = 0x10000106,
};
constexpr u32 GM_VIEW_ITEM_BOOK_STYLE = 0x20;
constexpr u32 GM_VIEW_SALVAGE_BOX_STYLE = 0x95030;
constexpr u32 GM_VIEW_MOVE_QUANTITY = 106;
constexpr u32 GM_VIEW_VENDOR_SMALL_FORM_PLACEMENT = 91;
// Item flags the confirmations and the salvage decision test.
enum : u32 {
    GM_ITEM_FLAG_SPECIAL_A = 0x100,
    GM_ITEM_FLAG_SPECIAL_B = 0x1000,
    GM_ITEM_FLAG_ASK_KIT = 0x420000,
    GM_ITEM_FLAG_RARE = 0x800000,
    GM_ITEM_FLAG_SALVAGE_MASK = 0x4110000,
};
constexpr u32 GM_ITEM_SPECIAL_FIELD72 = 1513;

// The salvage window's record (kind 40).
struct GmViewSalvageRecord {
    u32 item, w2, w3, w4, kit, kitKind, notSpecial;
};
// Removal confirmations (children 77 + variant, 79 to 82) are created with
// {item, variant}; message 67 hands them a destination, 68 {bag, slot}; 65
// returns the destination, 66 writes {bag, slot} to lparam. The move's
// quantity dialog (child 106) is the item split dialog: its context {bag,
// slot} goes in with message 65 and comes back with 64.
struct GmViewConfirmParam {
    u32 item, variant;
};

// The view's item records: the salvage target with its kit and the kit's
// kind, the upgrade record and the records the salvage, upgrade and dye
// windows were last opened with. The inventory's own events
// (INV_EVENT_SALVAGE, INV_EVENT_DYE, INV_EVENT_UPGRADE, INV_EVENT_EQUIP,
// INV_EVENT_STORE) fill them.
struct GmViewItemRecords {
    u32 target, kit, kitKind;
    u32 upgrade[4];
    u32 upgradeCopy[4];
    u32 tome[3];
    u32 dye[2];  // {dye, item to dye}
    GmViewSalvageRecord salvage;
};
const GmViewItemRecords* GmViewGetItemRecords();

// What the item, vendor and trade handlers reach outside the view; the
// defaults are the item, character and trade clients and the icon cache,
// and stand-ins where the owner is not built yet (named at the defaults).
struct GmViewItemNeighbours {
    u32 (*exists)(u32 item);
    u32 (*flags)(u32 item);
    u32 (*quantity)(u32 item);
    u32 (*bag)(u32 item);  // its bag index
    u32 (*itemAt)(u32 bag, u32 slot);  // 0: none
    u32 (*typeByte)(u32 item);
    u32 (*field72)(u32 item);
    u32 (*salvageKind)(u32 kit);
    const TextWord* (*name)(u32 item, u32 flags);  // null: none
    u32 (*ownerInventory)(u32 item);
    void (*upgradeRequest)(u32 inventory, u32 item);
    void (*iconForget)(u32 item);
    void (*iconUpdate)(u32 item);  // and broadcast 0x10000170
    void (*equip)(u32 item, u32 destination);
    void (*move)(u32 item, u32 quantity, u32 bag, u32 slot);
    void (*dropItem)(u32 item, u32 quantity);
    void (*dropGold)(u32 amount);
    FrMsgProc bookProc;
    FrMsgProc confirmProc;   // children 79 to 82
    FrMsgProc quantityProc;  // child 106
    u32 (*agentLive)(u32 agent);
    u32 (*agentPlayer)(u32 agent);  // 0: no player's character
    u32 (*allegiance)(u32 agent);
    u32 (*ownAgent)();
    const TextWord* (*agentName)(u32 agent);  // null: not active
    void (*tradeCancel)();
    void (*tradeRequest)(u32 agent);
};
const GmViewItemNeighbours* GmViewItemDefaultNeighbours();
void GmViewItemSetNeighbours(const GmViewItemNeighbours* n);  // null: the defaults
const GmViewItemNeighbours* GmViewItemNeighboursInUse();

// A dialog for tests that keeps what it is handed: it answers the removal
// confirmation's and the quantity dialog's context messages.
u32 GmViewItemDialogStandInProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Called by the handlers above: subscriptions, events and the children's
// notifications of items, vendors and trade (1 when handled).
void GmViewItemEventsBegin(FrHandle view);
u32 GmViewItemEventsMessage(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmViewItemEventsNotify(FrHandle view, const FrNotifyRecord* n);

// ---------------------------------------------------------------- party

enum : u32 {
    GM_EVENT_PARTY_JOINED = 0x10000111,    // player mode: {party index}
    GM_EVENT_PARTY_HERO_ADDED = 0x1000011b,  // the party client's entry event: {party, hero entry}
    GM_EVENT_PARTY_HERO_GONE = 0x1000011c,   // {index, agent, owner player, hero}
    GM_EVENT_PARTY_REDIRECT = 0x1000012c,
    GM_EVENT_PARTY_STATE = 0x1000012d,       // {flag}
    GM_EVENT_OBSERVED_PARTIES = 0x10000128,  // observer mode
    GM_EVENT_HERO_LEAVES = 0x10000195,       // {hero}
    GM_EVENT_MAP_TRAVEL = 0x10000176,
};
constexpr u32 GM_VIEW_REDIRECT = 89;
constexpr u32 GM_VIEW_PREF_PARTY_SHOWN = 36;
constexpr u32 GM_WINDOW_SELECT_MISSION = 42, GM_WINDOW_SELECT_MISSION_CHILD = 59;

// The value of a party window's code 7: the rectangle (in the notifying
// frame's coordinates) the pop-up goes under, then the window's own words.
struct GmViewPopupValue {
    FrRect rect;
};

// What the party window, the observer's pop-ups and the party events reach
// outside the view; stand-ins where the owner is not built yet (named at
// the defaults).
struct GmViewPartyNeighbours {
    FrMsgProc partyProc;  // the party window and the pop-ups
    FrMsgProc redirectProc;
    u32 (*hasOwnParty)();
    u32 (*partyPlayers)(u32 party, u32* out, u32 max);  // how many there are
    u32 (*observedPartyLimit)();  // asked on maps of instance type 1 only
    void (*heroCommanderRefresh)();
    void (*heroCommanderAdd)(u32 hero);
    void (*heroCommanderRemove)(u32 hero);
    void (*skillListRecord)(const void* record);
};
const GmViewPartyNeighbours* GmViewPartyDefaultNeighbours();
void GmViewPartySetNeighbours(const GmViewPartyNeighbours* n);  // null: the defaults
const GmViewPartyNeighbours* GmViewPartyNeighboursInUse();

// The party window (child 88): player mode toggles it, observer mode
// toggles its shown state, its preference and the pop-ups.
void GmViewToggleParty(FrHandle view);
void GmViewOpenParty(FrHandle view);

void GmViewPartyEventsBegin(FrHandle view);
u32 GmViewPartyEventsMessage(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmViewPartyEventsNotify(FrHandle view, const FrNotifyRecord* n);
