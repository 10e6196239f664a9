#pragma once
// The merchant buy page: the goods of the offer at their prices, a detail
// with the quantity the gold allows, and the purchase.
#include <cstddef>

#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"

enum VnBuyChild : u32 {
    VN_BUY_BUTTON = 0,
    VN_BUY_EXIT = 1,
    VN_BUY_LIST = 2,
    VN_BUY_GOLD = 3,
    VN_BUY_DETAIL = 4,
    VN_BUY_HELP = 5,
    VN_BUY_GOLD_LABEL = 6,
    VN_BUY_ERROR = 7,
};
// The buy entry's own children and messages, beyond the item entry's.
constexpr u32 VN_BUY_ENTRY_GOLD = 4, VN_BUY_ENTRY_QUANTITY = 5;
constexpr u32 VN_BUY_ENTRY_GET_QUANTITY = 71;
// Notifications of the entry: 9 the detail's affordability (first: 0 or
// 1); 10 asks the price factor (first: float* preset to 1).
constexpr u32 VN_BUY_AFFORDABLE = 9, VN_BUY_ASK_FACTOR = 10;
constexpr u32 VN_BUY_SOUND = 144759;

// The offer of a merchant: the header, the factor and the goods. The
// character client hands every offer over zeroed to this size.
struct VnBuyOffer {
    VnServiceOffer h;
    float factor;
    u32 count;
    const u32* items;
};
static_assert(offsetof(VnBuyOffer, factor) == 16 && offsetof(VnBuyOffer, count) == 20);

u32 VnBuyProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 VnBuyEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Answers 1 while a purchase waits for its answer.
constexpr u32 VN_BUY_GET_PENDING = 0x7F000304;
