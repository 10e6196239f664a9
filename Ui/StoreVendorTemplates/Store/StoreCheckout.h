#pragma once
// The store's checkout page: the cart priced by the login server, the
// payment data and the billing address, and the purchase record they fill.
#include <cstddef>

#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"

enum : u32 {
    STORE_CHECKOUT_CART = 0,
    STORE_CHECKOUT_PAYMENT = 1,
    STORE_CHECKOUT_BILLING = 2,
    STORE_CHECKOUT_SUMMARY = 3,
    STORE_CHECKOUT_TEXT = 4,
    STORE_CHECKOUT_ERROR = 6,
    STORE_CHECKOUT_COMPLETE = 15,
};

// Payment section children.
enum : u32 {
    STORE_PAY_HOLDER = 0,
    STORE_PAY_NUMBER = 1,
    STORE_PAY_CODE = 2,
    STORE_PAY_ACCOUNT1 = 3,
    STORE_PAY_ACCOUNT2 = 4,
    STORE_PAY_ACCOUNT3 = 5,
    STORE_PAY_ISSUE = 6,
    STORE_PAY_TITLE = 7,
    STORE_PAY_EXPIRY_LABEL = 8,
    STORE_PAY_NOTE = 9,
    STORE_PAY_START_LABEL = 10,
    STORE_PAY_EXPIRY_MONTH = 11,
    STORE_PAY_EXPIRY_YEAR = 12,
    STORE_PAY_START_MONTH = 13,
    STORE_PAY_START_YEAR = 14,
    STORE_PAY_WAIVE = 15,
    STORE_PAY_IMAGE = 16,
    STORE_PAY_IMAGE_CODE = 17,
    STORE_PAY_TYPE = 18,
    STORE_PAY_TYPES = 14,
};

// Billing section children.
enum : u32 {
    STORE_BILL_STREET1 = 0,
    STORE_BILL_STREET2 = 1,
    STORE_BILL_CITY = 2,
    STORE_BILL_STATE_NAME = 3,
    STORE_BILL_COUNTRY_NAME = 4,
    STORE_BILL_POSTAL = 5,
    STORE_BILL_TITLE = 6,
    STORE_BILL_COUNTRY_LABEL = 7,
    STORE_BILL_STATE_LABEL = 8,
    STORE_BILL_COUNTRY = 9,
    STORE_BILL_STATE = 10,
};

// The priced quote of a cart (login-server event 60).
struct StoreQuoteRecord {
    u32 result;
    u32 unused1;
    u32 currency;  // 0..3
    u32 unused3;
    float amounts[5];
    u32 count;  // payment types offered, at most 13
    u32 types[16];
    u32 values[16];  // ~0u: none
};
static_assert(sizeof(StoreQuoteRecord) == 168);
static_assert(offsetof(StoreQuoteRecord, count) == 36 && offsetof(StoreQuoteRecord, values) == 104);
constexpr u32 STORE_QUOTE_RESULT_BUSY = 34, STORE_QUOTE_TYPES = 13;

u32 StoreCheckoutPageProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 StorePaymentSectionProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 StoreBillingSectionProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Payment section messages: 64 resets it, 65 {StorePurchaseRecord*} writes
// its fields, 66 {const StoreQuoteRecord*} fills the type list once.
constexpr u32 STORE_PAY_MSG_RESET = 64, STORE_PAY_MSG_WRITE = 65, STORE_PAY_MSG_TYPES = 66;

// The quote request; null restores the login server's.
using StoreQuoteRequestFn = void (*)(u32 count, const u32* products, const u32* quantities);
void StoreCheckoutSetQuoteRequest(StoreQuoteRequestFn fn);
