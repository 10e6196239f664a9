#pragma once
// The item message set on the game channel (0, 0): 56 server-to-client
// formats (ids 310-367 but 331 and 340) and 34 client-to-server formats
// (ids 104-138 but 121), and the game events of the item module.
//
// Server messages are outside data: a record a message names that the
// client does not hold, an item id or text row beyond its limit, a model
// file id 0, name data that is no coded string or modifier words ending in
// the end word are logged and the message is ignored, before anything is
// changed.
#include "Client/CliModule.h"

constexpr u32 ITCLI_MSG_RECV_COUNT = 56;
constexpr u32 ITCLI_MSG_SEND_COUNT = 34;

// Registers both tables; once per registration of the channel.
void ItCliMsgRegister();
const CliRecvDef* ItCliMsgRecvTable();  // ITCLI_MSG_RECV_COUNT entries
const MsgSendDef* ItCliMsgSendTable();  // ITCLI_MSG_SEND_COUNT entries

// Game events (payload words in the comments; none: a null payload).
enum : u32 {
    ITCLI_EVENT_BAG_ATTACHED = 0x100000e0,      // inventory, bag index, container item or 0
    ITCLI_EVENT_BAG_COMPACTED = 0x100000e1,     // inventory, bag index
    ITCLI_EVENT_BAG_SLOTS_SWAPPED = 0x100000e2, // inventory, slot A, slot B
    ITCLI_EVENT_BAG_DETACHED = 0x100000e3,      // inventory, bag index
    ITCLI_EVENT_BAG_RESIZED = 0x100000e4,       // inventory, bag index, slot count
    ITCLI_EVENT_ACTIVE_SET = 0x100000e6,        // inventory, set
    ITCLI_EVENT_KIND_VALUE = 0x100000e7,        // 0, value (message 317 of kind 3)
    ITCLI_EVENT_WEAPON_SET = 0x100000e8,        // inventory, set
    ITCLI_EVENT_GOLD = 0x100000e9,              // inventory, character gold
    ITCLI_EVENT_STORAGE_GOLD = 0x100000ea,      // inventory, storage gold
    ITCLI_EVENT_ITEM_PUT = 0x100000eb,          // inventory, item, bag index, slot
    ITCLI_EVENT_EQUIPPED = 0x100000ec,          // inventory, item, equipment slot, active
    ITCLI_EVENT_WEAPON_SET_BITS = 0x100000ed,   // inventory, item, weapon-set bits
    ITCLI_EVENT_ITEM_REMOVED = 0x100000ee,      // inventory, item, bag index, slot
    ITCLI_EVENT_UNEQUIPPED = 0x100000ef,        // inventory, item, equipment slot
    ITCLI_EVENT_VALUE = 0x100000f0,             // value (311)
    ITCLI_EVENT_PAIR = 0x100000f1,              // a, b (312)
    ITCLI_EVENT_MARKET_LIST = 0x100000f2,       // list index
    ITCLI_EVENT_ITEM_MATCH = 0x100000f4,        // item (349)
    ITCLI_EVENT_ITEM_A = 0x100000f5,            // item A (351)
    ITCLI_EVENT_ITEM_DESTROYED = 0x100000f6,    // item B (351)
    ITCLI_EVENT_EQUIP_DESCRIPTION = 0x100000f7, // inventory
    ITCLI_EVENT_ITEM_SAME = 0x100000f8,         // item A (351 with A = B)
    ITCLI_EVENT_VALUES_357 = 0x100000fa,        // a, b, three values
    ITCLI_EVENT_SIGNAL_358 = 0x100000fb,
    ITCLI_EVENT_SIGNAL_359 = 0x100000fc,
    ITCLI_EVENT_SIGNAL_360 = 0x100000fd,
    ITCLI_EVENT_BYTE_361 = 0x100000fe,          // value
    ITCLI_EVENT_TRIPLE_342 = 0x10000100,        // a, b, c
    ITCLI_EVENT_ITEM_CHANGED = 0x10000103,      // item
    ITCLI_EVENT_FILES_ARRIVED = 0x10000104,     // item
    ITCLI_EVENT_VALUES_364 = 0x10000105,        // a, b, three values
    ITCLI_EVENT_PAIR_363 = 0x10000106,          // a, b
    ITCLI_EVENT_SIGNAL_365 = 0x10000107,
    ITCLI_EVENT_SIGNAL_366 = 0x10000108,
    ITCLI_EVENT_BYTE_367 = 0x10000109,          // value
    // Broadcast by the UI icon cache once an item's picture is ready again;
    // wparam is the item id itself, not a record.
    ITCLI_EVENT_ITEM_LOOK = 0x10000170,
};

// The longest assignment message 310 can start, in milliseconds.
constexpr u32 ITCLI_ASSIGN_MAX_MS = 4194303;

// Senders: each hands {id, fields} to the game connection, every field in a
// 32-bit slot (the upgrades of 137 in 16-bit slots); they check nothing
// (the item API validates before it sends).
void ItCliMsgSendItemRequest(u32 item);                               // 104
void ItCliMsgSendItemPair(u32 item, u32 second, u32 value);           // 105
void ItCliMsgSendItemChoice(u32 item, u32 choice, u32 bagId, u32 value);  // 106
void ItCliMsgSendItemTrash(u32 item);                                 // 108
constexpr u32 ITCLI_ON_ITEMS_MAX = 4;
void ItCliMsgSendItemOnItems(u32 item, u32 count, const u32* targets);  // 109
void ItCliMsgSendBagEquip(u32 bagItem, u32 indexPlusOne);             // 110
void ItCliMsgSendItemOnItem(u32 item, u32 target);                    // 111
void ItCliMsgSendItemValue(u32 item, u32 value);                      // 112
void ItCliMsgSendItemCommand(u32 item);                               // 115
void ItCliMsgSendMoveItem(u32 item, u32 bagId, u32 slot);             // 117
void ItCliMsgSendBagRequest(u32 bagId);                               // 118
void ItCliMsgSendBagValue(u32 bagIndex, u32 value);                   // 119
void ItCliMsgSendMoveItemQuantity(u32 item, u32 quantity, u32 bagId, u32 slot);  // 120
void ItCliMsgSendInventoryItems(u32 inventory, u32 itemA, u32 itemB); // 122
void ItCliMsgSendSignal(u32 id);                                      // 123-125, 132, 133
void ItCliMsgSendByte(u32 value);                                     // 126
void ItCliMsgSendGoldBalances(u32 gold, u32 storageGold);             // 127
void ItCliMsgSendBagItemTarget(u32 bagItem, u32 bagId, u32 valuePlusOne);  // 128
void ItCliMsgSendItemSelect(u32 item);                                // 129
void ItCliMsgSendItemByte(u32 value, u32 item);                       // 130
void ItCliMsgSendInventoryItem(u32 inventory, u32 item);              // 131
void ItCliMsgSendCreationChoice(u32 a, u32 b);                        // 135
void ItCliMsgSendEquipDescription(u32 inventory);                     // 136
constexpr u32 ITCLI_PVP_UPGRADES_MAX = 3;
void ItCliMsgSendPvpItem(u32 inventory, u32 pvpItem, u32 count, const u32* upgrades, u32 a, u32 b,
                         u32 c);                                      // 137
