#pragma once
// The collector page: an NPC trades a chosen reward for a number of one
// item the player has gathered. The page follows the bags to show how many
// are still missing and hands over the smallest stacks that cover the count.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"

enum VnCollectChild : u32 {
    VN_COLLECT_COUNT = 0,
    VN_COLLECT_MISSING = 1,
    VN_COLLECT_DESCRIPTION = 2,
    VN_COLLECT_ICON = 3,
    VN_COLLECT_LIST = 4,
    VN_COLLECT_DETAIL = 5,
    VN_COLLECT_ACCEPT = 6,
    VN_COLLECT_EXIT = 7,
    VN_COLLECT_ERROR = 8,
};
enum VnCollectFlag : u32 {
    VN_COLLECT_ENOUGH = 0x1,
    VN_COLLECT_PENDING = 0x2,
    VN_COLLECT_FLAGGED = 0x4,  // the wanted item carries item flag 0x40
};
constexpr u32 VN_COLLECT_SOUND = 144760;
constexpr u32 VN_COLLECT_MAX_STACKS = 16;  // what one transaction hands over
constexpr u32 VN_COLLECT_INVENTORY_ROOM = 54;
constexpr float VN_COLLECT_LIST_MIN = 90;

// What the page reports for tests: the flags, the count asked, the key
// and the collected item ids in their order.
constexpr u32 VN_COLLECT_GET_STATE = 0x7F000310;  // lparam: VnCollectState*
struct VnCollectState {
    u32 flags;
    u32 asked;
    u32 key;
    u32 wanted;
    u32 collected[VN_COLLECT_INVENTORY_ROOM];
    u32 collectedCount;
};

u32 VnCollectProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// What the page reads of the item client beyond the merchant pages' calls;
// null restores the real calls.
struct VnCollectOps {
    void (*listInventory)(u32 capacity, u32* ids, u32* count);
    u32 (*itemFlags)(u32 item);                     // item flags; 0 for an item the client lacks
    u32 (*nameKey)(u32 item, u32 flagged, u32* key);  // 0 when that reader refuses the item
    const TextWord* (*name)(u32 item);              // null for an item without name data
};
void VnCollectSetOps(const VnCollectOps* ops);
