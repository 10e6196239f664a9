#pragma once
// The order summary the checkout and confirmation pages show: five rows of
// a label and an amount.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"

constexpr u32 STORE_SUMMARY_ROWS = 5;
// Children: the amounts 0-4 and their labels 5-9.
enum : u32 {
    STORE_SUMMARY_AMOUNT_FIRST = 0,
    STORE_SUMMARY_LABEL_FIRST = 5,
};

// Class message 64 {StoreSummaryRecord*}: the amounts of an order.
constexpr u32 STORE_SUMMARY_SET = 64;
struct StoreSummaryRecord {
    u32 unused[2];
    u32 currency;  // 0..3
    u32 number;    // the confirmed order's number
    float amounts[STORE_SUMMARY_ROWS];  // in display order
};
static_assert(sizeof(StoreSummaryRecord) == 36);

u32 StoreOrderSummaryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The purchase confirmation page ("Confirm"): message 64 {StoreSummaryRecord*,
// the purchase result} shows the order number and the summary; its buttons
// raise 7 (shop on) and 6 (close) to the store.
enum : u32 {
    STORE_CONFIRM_SHOP = 0,
    STORE_CONFIRM_CLOSE = 1,
    STORE_CONFIRM_TEXT = 2,
    STORE_CONFIRM_SUMMARY = 3,
};
u32 StoreConfirmPageProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
