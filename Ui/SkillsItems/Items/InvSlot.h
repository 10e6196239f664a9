#pragma once
// One place of an inventory (a bag place, an equipment place, a bag-bar
// place): the item icon with the whole mouse protocol of items on top of
// it. The slot reports clicks and drops to its parent; it sends item
// requests only for the targeted uses (upgrades, dyes, kits, salvage).
#include "Base/rtl/Handle.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Frame/Fr.h"

// The drag kinds items travel with, shared by every item window.
enum InvDragKind : u32 {
    INV_DRAG_PAGE = 1,
    INV_DRAG_ITEM = 5,
    INV_DRAG_BAG = 6,
    INV_DRAG_UPGRADE = 11,
    INV_DRAG_DYE = 12,
    INV_DRAG_KIT = 13,
    INV_DRAG_SALVAGE = 14,
    INV_DRAG_TARGETED = 15,
};
// What a drop target answers.
enum InvAccept : i32 {
    INV_ACCEPT_NONE = 0,
    INV_ACCEPT_UPGRADE = 2,
    INV_ACCEPT_TAKEN = 3,
    INV_ACCEPT_TRASH = 4,
    INV_ACCEPT_WINDOW = 5,
    INV_ACCEPT_CLASS = 6,
    INV_ACCEPT_DYE = 7,
    INV_ACCEPT_NO_EFFECT = 8,
    INV_ACCEPT_SALVAGE_ASK = 11,
    INV_ACCEPT_SALVAGE = 12,
    INV_ACCEPT_KIT = 13,
};

enum InvSlotState : u32 {
    INV_SLOT_BAG_PLAIN = 0x1,    // takes bag items of class value 0
    INV_SLOT_BAG_CLASSED = 0x2,  // takes bag items of another class value
    INV_SLOT_STORE = 0x4,        // takes items to be stored
    INV_SLOT_DIMMED = 0x8,
    INV_SLOT_MARK_A = 0x20,
    INV_SLOT_MARK_B = 0x40,
    INV_SLOT_TIP_LOW = 0x80,
    INV_SLOT_FIXED = 0x100,      // no drag out, no equipment class taken
    INV_SLOT_NO_EQUIPPED = 0x200,
    INV_SLOT_HIGHLIGHT = 0x400,
    INV_SLOT_QUANTITY = 0x800,
    INV_SLOT_AWAY = 0x1000,      // its item is being dragged
};
constexpr u32 INV_SLOT_KIND_PLAIN = 15;

// The targeted uses the slots hand to the game view: these values are the
// only definition, sender and receiver read the same words.
enum : u32 {
    INV_EVENT_SALVAGE = 0x100000FF,  // {target, kit}; {0, 0} forgets the target
    INV_EVENT_DYE = 0x1000018E,      // {dye, target}: the dye window
    INV_EVENT_UPGRADE = 0x1000019F,  // {0, upgrade kind, target, upgrade}
};

enum InvSlotMsg : u32 {
    INV_SLOT_MSG_USE_DRAG = 71,  // wparam: const InvSlotUseDrag*
    INV_SLOT_MSG_KIND = 72,
    INV_SLOT_MSG_ACCEPT = 73,
    INV_SLOT_MSG_STATE = 74,
    INV_SLOT_MSG_KEY = 75,
    INV_SLOT_MSG_ITEM = 76,
    INV_SLOT_MSG_UNAVAILABLE = 77,
};
enum InvSlotNotify : u32 {
    INV_SLOT_PAGE_DROPPED = 6,   // first: the drag payload
    INV_SLOT_CLICK = 7,          // first: const FrPoint* in the parent
    INV_SLOT_DOUBLE_CLICK = 8,   // first: const FrPoint* in the parent
    INV_SLOT_HOVER_OPEN = 9,     // first: the slot's item
    INV_SLOT_STORE_DROP = 10,    // first: const InvSlotStore*
    INV_SLOT_CLASS_DROP = 11,    // first: the item
    INV_SLOT_DRAG_ENDED = 12,
};
// The confirmation children the owner may give a slot.
enum InvSlotConfirm : u32 {
    INV_SLOT_CONFIRM_UPGRADE = 0,  // code 11; asked with 74 for {upgrade, target}
    INV_SLOT_CONFIRM_SALVAGE = 1,  // code 6, first: the kit
    INV_SLOT_CONFIRM_KIT = 2,
    INV_SLOT_CONFIRM_DYE = 3,
};

struct InvSlotUseDrag {
    u32 kind;
    HGrTexture texture;  // the cursor picture, or null
};
struct InvSlotStore {
    u32 item;
    u32 split;  // Shift was held at the drop
};

constexpr u32 INV_SOUND_DYE = 91632, INV_SOUND_KIT = 91622;
constexpr u32 INV_ITEM_TYPE_BAG = 3, INV_ITEM_TYPE_DYE = 10;
constexpr u32 INV_BAG_NOT_IN_USE = 16, INV_BAG_PINNED = 4;
constexpr u32 INV_KIT_KIND_NONE = 8, INV_UPGRADE_TARGET_NONE = 46, INV_EQUIP_SLOT_NONE = 9;
constexpr u32 INV_SLOT_HOVER_TIMER = 0;
constexpr float INV_SLOT_HOVER_SECONDS = 0.5f;
constexpr u32 INV_SLOT_PICTURES_A = 157726, INV_SLOT_PICTURES_B = 157728;

// What the slots read and send; the defaults are the item client, the
// player's composite and the interface's sound. An item the client no
// longer holds, or holds without its name data, reads as no item.
struct InvSlotOps {
    u32 (*itemExists)(u32 item);
    u32 (*itemType)(u32 item);
    u32 (*itemFlags)(u32 item);  // the item's flags word
    u32 (*itemValue16)(u32 item);
    u32 (*itemEquippable)(u32 item);
    u32 (*itemSlotMask)(u32 item);
    u32 (*itemEquipSlot)(u32 item);
    void (*bagValues)(u32 item, u32* inUse, u32* classValue);
    u32 (*upgradeFits)(u32 target, u32 upgrade);
    u32 (*upgradeTargetType)(u32 item);
    u32 (*kitKind)(u32 item);
    u32 (*typeSlot)(u32 itemType);
    u32 (*dyeable)(u32 item);
    u32 (*ownerInventory)(u32 item);
    u32 (*playerSex)();  // field 6 of the player's appearance, 0 without a composite
    u32 (*useItemsOn)(u32 target, u32 count, const u32* items);  // 109
    u32 (*useKitOn)(u32 kit, u32 target);                         // 111
    u32 (*salvage)(u32 kit, u32 inventory, u32 item);             // 122
    void (*playSound)(u32 fileId);
    u32 (*itemQuantity)(u32 item);
};
// Null puts the defaults back.
void InvSlotInstall(const InvSlotOps* ops);
const InvSlotOps& InvSlotDefaults();
const InvSlotOps& InvSlotInUse();

// The icon style of a slot's look (message 67 of the item icon).
u32 InvSlotIconStyle(u32 state, u32 highlight, u32 unavailable, u32 kind, u32 item);
// The sound of applying an upgrade of this target type and flags word.
u32 InvSlotUpgradeSound(u32 targetType, u32 upgradeFlags);
// INV_EVENT_UPGRADE's upgrade kind for an upgrade's flags word.
u32 InvSlotUpgradeKind(u32 upgradeFlags);
// What a salvage kit of kind `kitKind` answers over an item (0, 11 or 12),
// the item's own and type tests left to the caller.
i32 InvSlotSalvageAnswer(u32 kitKind, u32 itemFlags, u32 value16);

u32 InvSlotProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// ---------------------------------------------------------------- element slot

// The material storage pane's small slot: a count and the 16 x 16 element
// picture of one material kind, draggable like an item. The creation
// parameter is the material index.
enum InvElementSlotMsg : u32 {
    INV_ELEMENT_MSG_MATERIAL = 64,
    INV_ELEMENT_MSG_HIGHLIGHT = 65,
    INV_ELEMENT_MSG_ITEM = 66,
};
enum InvElementSlotNotify : u32 {
    INV_ELEMENT_CLICK = 6,       // first: const FrPoint* in the parent
    INV_ELEMENT_DRAG_ENDED = 9,
};
constexpr u32 INV_ELEMENT_COUNT_CHILD = 1;
constexpr u32 INV_ELEMENT_PICTURES = 38;
constexpr u32 INV_ELEMENT_LAYER = 8;
constexpr u32 INV_ELEMENT_BACKGROUND = 199313, INV_ELEMENT_SHEET = 143027;
constexpr u32 INV_ELEMENT_WHITE = 0xFFFFFFFF, INV_ELEMENT_HELD = 0xFFFFEAB8, INV_ELEMENT_NONE = 0xFFA0A0A0;

u32 InvElementSlotProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The picture set an element slot draws from: 0 brighter, 1 plain, 2 darker.
u32 InvElementSlotSet(u32 highlight, u32 quantity);
