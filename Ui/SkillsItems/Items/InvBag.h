#pragma once
// One bag of the player's inventory as a grid of inventory slots, kept in
// step with the item client; the slots' clicks and drops become item
// requests and asks to the game view. The creation parameter is the bag
// index (0-4 the carried bags, higher ones storage panes).
#include "Base/rtl/Array.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

constexpr u32 INV_BAG_SLOT_FIRST = 2;  // child id of place 0
constexpr u32 INV_BAG_CONFIRM_USE = 0, INV_BAG_CONFIRM_BAG = 1;
constexpr u32 INV_BAG_STYLE_NO_FOOTER = 0x400;
constexpr u32 INV_BAG_PLACE_ANY = 255;
constexpr u32 INV_BAG_STATE = 0xA05, INV_BAG_STATE_MARKED = 0xA25, INV_BAG_STATE_PROTECTED = 0x40;
constexpr float INV_BAG_WIDTH = 211;
constexpr u32 INV_BAG_ACTION_FIRST = 178;  // the key of bag 0; bags 1-3 follow
constexpr u32 INV_SOUND_DYE_PICK = 91633, INV_SOUND_KIT_PICK = 91621;
constexpr u32 INV_CURSOR_UPGRADE = 111825, INV_CURSOR_DYE = 9079, INV_CURSOR_KIT = 152353;

enum InvBagMsg : u32 {
    INV_BAG_MSG_STORE = 64,  // wparam: const InvBagStore*
};
enum InvBagNotify : u32 {
    INV_BAG_DRAG_ENDED = 6,
    INV_BAG_RESIZED = 7,
};
// The game view's broadcasts the bags ask.
enum : u32 {
    INV_EVENT_WHO_EQUIPS = 0x1000019A,  // {agent}: filled by the equipment pane
    INV_EVENT_EQUIP = 0x1000019B,       // {item, agent}
    INV_EVENT_STORE = 0x1000019C,       // {item, bag index, place, split}
    INV_EVENT_OFFERED = 0x10000101,     // {item}
    INV_EVENT_WITHDRAWN = 0x10000102,   // {item}
};

struct InvBagStore {
    u32 item;
    u32 split;
};

// What the bags read and send; the defaults are the item, trade and
// character clients and the interface's sound.
struct InvBagOps {
    u32 (*bagItems)(u32 bagIndex, TArray<u32>* ids);
    u32 (*bagItemId)(u32 bagIndex);
    u32 (*itemExists)(u32 item);
    u32 (*itemType)(u32 item);
    u32 (*itemFlags)(u32 item);      // the item's flags word
    u32 (*itemProtected)(u32 item);  // overlay mark B
    u32 (*itemMark)(u32 item);       // overlay mark A
    u32 (*itemQuantity)(u32 item);
    u32 (*itemEquippable)(u32 item);
    // The dye's colour adjustment; 0 for the neutral colour.
    u32 (*dyeAdjust)(u32 item, float out[5]);
    u32 (*kitKind)(u32 item);
    u32 (*offered)(u32 item);  // in the player's trade offer
    const TextWord* (*itemName)(u32 item);
    u32 (*playerAgent)();
    u32 (*confirmUse)(u32 item);                                    // 115
    u32 (*equipBag)(u32 item);                                      // 110, the first free bag slot
    u32 (*placePage)(u32 book, u32 page, u32 bagIndex, u32 place);  // 106
    u32 (*useItem)(u32 item);                                       // 129
    void (*playSound)(u32 fileId);
    // The bag bar and the trash.
    void (*bagValues)(u32 item, u32* inUse, u32* classValue);
    u32 (*itemEquipSlot)(u32 item);
    u32 (*storeBagItem)(u32 item, u32 bagIndex, u32 place);  // 128 {place + 1}
    u32 (*moveBag)(u32 bagIndex, u32 place);                 // 119
    u32 (*equipBagAt)(u32 item, u32 bagIndex);               // 110
    void (*unequipToBag)(u32 item, u32 bagIndex);            // off its agent into the bag
    u32 (*destroyItem)(u32 item);                            // 108
};
void InvBagInstall(const InvBagOps* ops);  // null: the defaults
const InvBagOps& InvBagDefaults();
const InvBagOps& InvBagInUse();

u32 InvBagProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The slot of a place, or 0.
FrHandle InvBagSlot(FrHandle bag, u32 place);
