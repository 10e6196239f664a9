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
};

// The longest assignment message 310 can start, in milliseconds.
constexpr u32 ITCLI_ASSIGN_MAX_MS = 4194303;
