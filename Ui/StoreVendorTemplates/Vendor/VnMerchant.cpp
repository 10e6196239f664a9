// Merchant prices.
#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"

#include <cmath>

#include "Client/Char/ChCliRequest.h"
#include "Client/Item/ItCliApi.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Pregame/UiApi.h"

// Turns item values into whole prices and buying limits, and holds the replaceable table of calls
// through which the merchant pages reach gold, items, trades and sounds. Both unit prices end in
// VnMerchantRound, whose first test is written as a negated comparison so that NaN also gives 0.
u32 VnMerchantRound(float x) {
    const double d = x;
    if (!(d >= 0.0))
        return 0;
    if (d >= 4294967295.0)
        return 0xFFFFFFFFu;
    return u32(std::nearbyint(d));
}

u32 VnMerchantSellUnit(u32 value) { return VnMerchantRound(float(value)); }

u32 VnMerchantBuyUnit(u32 value, float factor) {
    // Each step rounds to float (no contraction), as prices always were.
    const float product = float(value) * factor;
    return VnMerchantRound(product * 2.0f);
}

// With 1000 gold at 300 each the answer is 3. A price of 0 skips the division and leaves the cap,
// 250 or 10; gold below one price still gives 1.
u32 VnMerchantBuyMaximum(u32 gold, u32 unitPrice, u32 itemFlags) {
    u32 most = unitPrice ? gold / unitPrice : 0xFFFFFFFFu;
    if (most < 1)
        most = 1;
    const u32 cap = itemFlags & VN_MERCHANT_STACKABLE ? VN_MERCHANT_STACK_MAX : VN_MERCHANT_SINGLE_MAX;
    return most > cap ? cap : most;
}

namespace {

// Asks whether the item exists before fetching it; null becomes 0 in the callers below.
const ItCliItemData* VnMerchantItem(u32 item) { return ItCliItemExists(item) ? ItCliGetItem(item) : nullptr; }

const VnMerchantOps kVnMerchantReal = {
    [](u32 item) {
        const ItCliItemData* d = VnMerchantItem(item);
        return d ? d->baseValue : 0u;
    },
    [](u32 item) {
        const ItCliItemData* d = VnMerchantItem(item);
        return d ? d->itemFlags : 0u;
    },
    [](u32 item) { return ItCliItemExists(item) ? ItCliGetItemQuantity(item) : 0u; },
    [] { return ItCliHasInventory() ? ItCliGetGoldCharacter() : 0u; },
    ChCliTrade,
    [](u32 fileId) { UiPlaySound(UiArtFile(fileId).text, 0); },
};
const VnMerchantOps* s_vnMerchantOps = &kVnMerchantReal;

}  // namespace

void VnMerchantSetOps(const VnMerchantOps* ops) { s_vnMerchantOps = ops ? ops : &kVnMerchantReal; }
const VnMerchantOps& VnMerchantUse() { return *s_vnMerchantOps; }
