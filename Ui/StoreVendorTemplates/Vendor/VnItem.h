#pragma once
// The row that shows one item in the vendor windows: icon, composed name
// and, in the detail form, the description. Windows extend it with their
// own object (VnItemObject's operations) and procedure (VnItemProcOf).
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

enum VnItemStyle : u32 {
    VN_ITEM_DETAIL = 0x400,  // large, with the description
    VN_ITEM_FORM = 0x800,    // applies "VnItem-Detail" or "VnItem" at creation
};
enum VnItemChild : u32 {
    VN_ITEM_ICON = 0,
    VN_ITEM_SELECTION = 1,
    VN_ITEM_DESCRIPTION = 2,
    VN_ITEM_NAME = 3,
};
enum VnItemMsg : u32 {
    VN_ITEM_UNSELECT = 64,
    VN_ITEM_SELECT = 65,
    VN_ITEM_FORGET = 66,
    VN_ITEM_GET_ID = 67,  // wparam: u32* to fill
    VN_ITEM_GET_ID2 = 68,
    VN_ITEM_SET = 69,     // wparam: a record whose first word is the item id
    VN_ITEM_SET_QUANTITY = 70,
};
constexpr u32 VN_ITEM_ICON_STATE = 67;            // to the icon
constexpr u32 VN_ITEM_NAME_FLAGS = 77, VN_ITEM_NAME_FLAGS_QUANTITY = 79;

// The entry's object; extensions derive and append their fields.
class VnItemObject {
public:
    virtual ~VnItemObject() = default;
    // May change the name-composition flags.
    virtual void AdjustNameFlags(u32* flags);
    virtual void Refresh(bool whole);
    virtual void SetTooltip();

    FrHandle frame = 0;
    u32 item = 0;
    u32 nameQuantity = 0;  // 0: the item's own
};

// The procedure of plain entries; an extension's procedure ends in
// VnItemProcOf<its object> for every message it does not take.
u32 VnItemProcWith(const FrMessage* msg, FrParam wparam, FrParam lparam, VnItemObject* (*make)());
template <class T>
u32 VnItemProcOf(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return VnItemProcWith(msg, wparam, lparam, [] { return static_cast<VnItemObject*>(new T); });
}
u32 VnItemProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The icon state: 66 for a bag item that is marked or equipped, else 2,
// plus 0x80 for a bag item with flags.
u32 VnItemIconState(u32 item);

// What the entry reads of the item client; null restores the real calls.
struct VnItemOps {
    u32 (*exists)(u32 item);
    u32 (*inBag)(u32 item);
    u32 (*mark)(u32 item);
    u32 (*equipSlot)(u32 item);  // 9: none
    u32 (*flags)(u32 item);
    void (*compose)(u32 item, u32 flags, u32 quantity, const TextWord** name, const TextWord** detail);
    void (*setTip)(FrHandle frame, u32 item);
    FrMsgProc icon;  // the item icon's procedure
};
void VnItemSetOps(const VnItemOps* ops);
const VnItemOps* VnItemOpsInUse();
// The entry's item tooltip: the item windows' one, with the flags every owner
// passes.
void VnItemSetItemTip(FrHandle frame, u32 item);
// A recording icon for fakes of the item client: it keeps the last state
// (message 67) and item (message 69) it was sent.
constexpr u32 VN_ITEM_ICON_GET = 0x7F000303;  // lparam: u32[2] {state, item}
u32 VnItemIconStandInProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
