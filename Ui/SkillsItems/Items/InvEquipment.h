#pragma once
// The inventory's equipment pane (background, the shown agent's doll, the
// nine equipment places and the cape place, gold, the visibility controls,
// the template control and two buttons), the equip-set options window, the
// auxiliary window of the items waiting in bag 6 and the window of all
// carried bags stacked.
#include "Base/rtl/Array.h"
#include "Engine/Frame/Fr.h"

constexpr u32 INV_EQUIP_PLACES = 9;
constexpr u32 INV_EQUIP_PLACE_FIRST = 3;  // child id of place 0

enum InvEquipmentChild : u32 {
    INV_EQUIP_BACKGROUND = 0,
    INV_EQUIP_CONFIG = 1,
    INV_EQUIP_DOLL = 2,
    INV_EQUIP_GOLD = 13,
    INV_EQUIP_PVP = 14,
    INV_EQUIP_CAPE = 15,
    INV_EQUIP_SAVE_LOAD = 16,
};
constexpr u32 INV_EQUIP_VIS_FIRST = 17;  // cape, helm, costume 1, costume 2
enum InvEquipmentNotify : u32 {
    INV_EQUIP_OPEN_SETS = 6,
    INV_EQUIP_OPEN_PVP = 7,
};
constexpr u32 INV_EQUIP_MSG_AGENT = 64;  // wparam: agent id

constexpr u32 INV_EQUIP_BACKGROUND_OWN = 134757, INV_EQUIP_BACKGROUND_HERO = 229440;
constexpr u32 INV_EQUIP_KIND_ITEM = 16, INV_EQUIP_KIND_CAPE = 17, INV_EQUIP_KIND_CAPE_GUILD = 18;
constexpr u32 INV_EQUIP_CAPE_STATUS = 20;  // the guild status that brings a cape
constexpr u32 INV_EQUIP_TEXT_NO_CAPE = 805, INV_EQUIP_TEXT_CAPE = 804;
constexpr u32 INV_EQUIP_PREF_SETS = 13;  // flag preferences 13-16: boxes 1-4
constexpr float INV_EQUIP_WIDTH = 211, INV_EQUIP_HEIGHT = 318;

// The shared broadcasts the pane answers and follows.
enum : u32 {
    INV_EQUIP_EVENT_WHO = 0x1000019A,         // {u32* out}
    INV_EQUIP_EVENT_EQUIP = 0x1000019B,       // {item, agent}
    INV_EQUIP_EVENT_GUILD_A = 0x100000C8,
    INV_EQUIP_EVENT_GUILD_B = 0x100000C9,
    INV_EQUIP_EVENT_GUILD = 0x100000D4,       // {guild index}
    INV_EQUIP_EVENT_ITEM = 0x10000103,        // {item}
    INV_EQUIP_EVENT_EQUIPPED = 0x100000EC,    // {container, item, ..}
    INV_EQUIP_EVENT_UNEQUIPPED = 0x100000EF,  // {container, item, ..}
    INV_AUX_EVENT_REMOVED = 0x100000EE,       // {container, item, bag, place}
};

// The form names of the places, by index.
const char16_t* InvEquipPlaceName(u32 index);
// The empty-place picture kind, by index.
u32 InvEquipPlaceKind(u32 index);
// The state a place gets for its item.
u32 InvEquipPlaceState(u32 index, bool item, bool usable, bool hero);

// What the pane and its windows read and send; the defaults are the item,
// character, guild and mission clients and the preferences.
struct InvEquipmentOps {
    u32 (*ownAgent)();
    u32 (*itemRecord)(u32 agent);
    u32 (*equippedItem)(u32 inventory, u32 slot, u32* usable);
    u32 (*isHero)(u32 agent);
    u32 (*guildStatus)();  // of the own guild
    u32 (*ownGuildIndex)();
    u32 (*playerFlag11)();
    u32 (*instanceType)();
    u32 (*prefFlag)(u32 index);
    void (*setPrefFlag)(u32 index, u32 value);
    u32 (*bagItems)(u32 bagIndex, TArray<u32>* ids);  // one entry a place, 0 free
    u32 (*bagExists)(u32 bagIndex);
    u32 (*acceptAll)();  // 118 for bag 6
    // The template save and load control.
    FrMsgProc templateMenuProc;
};
void InvEquipmentInstall(const InvEquipmentOps* ops);  // null: the defaults
const InvEquipmentOps& InvEquipmentDefaults();
const InvEquipmentOps& InvEquipmentInUse();

u32 InvEquipmentProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The agent the pane shows.
u32 InvEquipmentAgent(FrHandle pane);

// "InvEquipSet": four check boxes kept in flag preferences 13-16.
u32 InvEquipSetProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// "InvAuxiliary": the items waiting in bag 6; closes itself when the last
// one has gone.
constexpr u32 INV_AUX_BAG = 6;
constexpr u32 INV_AUX_ACCEPT_ALL = 0;
u32 InvAuxProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// "InvAggregate": bags 0-3 stacked.
u32 InvAggregateProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
