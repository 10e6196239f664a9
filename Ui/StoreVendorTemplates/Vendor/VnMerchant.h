#pragma once
// Merchant prices. Item values and the buy factor come from the server, so
// every conversion saturates and every total is 64-bit: a total beyond the
// gold is never affordable and one beyond 32 bits is never sent.
#include "Base/rtl/Types.h"

constexpr u32 VN_MERCHANT_STACKABLE = 0x80000;  // item record flag
constexpr u32 VN_MERCHANT_STACK_MAX = 250, VN_MERCHANT_SINGLE_MAX = 10;

// Nearest unsigned integer, ties to even (as the fast rounding inside its
// range); NaN and values below 0 give 0, values beyond 32 bits 0xFFFFFFFF.
u32 VnMerchantRound(float x);
// What a merchant pays for one item of that value.
u32 VnMerchantSellUnit(u32 value);
// What a merchant asks for one item: value x factor x 2.
u32 VnMerchantBuyUnit(u32 value, float factor);
// How many the gold allows, at least 1, capped by the item kind.
u32 VnMerchantBuyMaximum(u32 gold, u32 unitPrice, u32 itemFlags);
inline u64 VnMerchantTotal(u32 quantity, u32 unit) { return u64(quantity) * unit; }
inline bool VnMerchantAffordable(u32 gold, u64 total) { return total <= gold; }
inline bool VnMerchantSendable(u64 total) { return total <= 0xFFFFFFFFull; }

// What the merchant pages read of the item and character clients and what
// they send; null restores the real calls.
struct VnMerchantOps {
    u32 (*value)(u32 item);        // 0 for an item the client lacks
    u32 (*recordFlags)(u32 item);  // 0 for an item the client lacks
    u32 (*quantity)(u32 item);     // 0 for an item the client lacks
    u32 (*gold)();                 // 0 without an inventory
    void (*trade)(u32 kind, u32 goldGiven, u32 countGiven, const u32* itemsGiven, const u32* quantitiesGiven,
                  u32 goldReceived, u32 countReceived, const u32* itemsReceived, const u32* quantitiesReceived);
    void (*sound)(u32 fileId);
};
void VnMerchantSetOps(const VnMerchantOps* ops);
const VnMerchantOps& VnMerchantUse();
