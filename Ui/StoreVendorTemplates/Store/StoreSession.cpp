// The cart and the prices the store pages share.
#include "Ui/StoreVendorTemplates/Store/StoreSession.h"

#include <algorithm>
#include <cstring>

#include "Base/rtl/Log.h"
#include "Engine/Frame/Fr.h"
#include "Net/Login/Gc.h"
#include "Text/TextCoded.h"

namespace {

// Keeps a shopping cart, the promotion state that depends on it, and the price tables the store
// pages read. Functions that change the cart report it through frame broadcasts, so pages follow
// the messages rather than watch the cart. StoreSessionSetPrices must accept a catalogue before
// the price readers return anything but zero. Cart entries point at constant product records, and
// the session's themeProduct is kept in step with them, because StoreSessionDiscount decides from
// it which theme product gets the reduction.
constexpr u32 kStoreCartGrowth = 32;
// Sent with STORE_BC_REMOVED in place of a product id once the whole cart is gone. StoreSessionAdd
// refuses ids from STORE_PRODUCTS up, so no cart entry it creates can carry this value.
constexpr FrParam kStoreAllRemoved = ~FrParam(0);

// Indexed by product id, then currency. The tables are shared by all sessions, not held in
// StoreSession.
float s_storePrice[STORE_PRODUCTS][STORE_CURRENCIES];
// The first index is the phone method, 0 or 1.
float s_phonePrice[2][STORE_PRODUCTS][STORE_CURRENCIES];

// The order of g_storeThemeGroup decides the winner, not the order in which products entered the
// cart. Passing STORE_NO_PRODUCT as the exception excludes nothing.
u32 StoreFirstThemeInCart(const StoreSession& s, u32 except) {
    for (u32 p : g_storeThemeGroup)
        if (p != except && StoreSessionIndexOf(s, p) >= 0)
            return p;
    return STORE_NO_PRODUCT;
}

// Takes exactly one group flag; a combined mask reaches the default and yields false, which is why
// StoreSessionHolds tests the flags one by one. Groups overlap: 67 belongs to all four.
bool StoreInGroup(u32 p, u32 group) {
    switch (group) {
    case STORE_GROUP_2: return (p >= 31 && p <= 36) || p == 63 || p == 18 || p == 64 || p == 67;
    case STORE_GROUP_4: return (p >= 7 && p <= 12) || p == 63 || p == 65 || p == 67;
    case STORE_GROUP_8: return p == 14 || p == 63 || p == 66 || p == 67;
    case STORE_GROUP_16: return p == 17 || p == 18 || (p >= 64 && p <= 67);
    default: return false;
    }
}

}  // namespace

i32 StoreSessionIndexOf(const StoreSession& s, u32 product) {
    for (size_t i = 0; i < s.cart.size(); ++i)
        if (s.cart[i].record->id == product)
            return i32(i);
    return -1;
}

u32 StoreSessionUnits(const StoreSession& s, u32 product) {
    const i32 i = StoreSessionIndexOf(s, product);
    return i >= 0 ? s.cart[size_t(i)].quantity : 0;
}

bool StoreSessionHolds(const StoreSession& s, u32 groups) {
    for (const StoreCartEntry& e : s.cart)
        for (u32 g : {STORE_GROUP_2, STORE_GROUP_4, STORE_GROUP_8, STORE_GROUP_16})
            if ((groups & g) && StoreInGroup(e.record->id, g))
                return true;
    return false;
}

// Summed in 64 bits and capped, since a 32-bit sum could wrap: 0xFFFFFFFF plus 1 would read as 0
// and pass the limit in StoreSessionCanAdd.
u32 StoreSessionTotalUnits(const StoreSession& s) {
    u64 total = 0;
    for (const StoreCartEntry& e : s.cart)
        total += e.quantity;
    return u32(std::min<u64>(total, 0xFFFFFFFF));
}

// Returns 0 when the product may be added, 5 when the cart's total is over the unit limit, and 1
// when nothing remains for this product. The cart limit is tested first, so 5 wins if both apply.
u32 StoreSessionCanAdd(const StoreSession& s, u32 product) {
    if (!s.cart.empty() && StoreSessionTotalUnits(s) > STORE_CART_UNITS_MAX)
        return 5;
    return StoreSessionRemaining(s, product, true) != 0 ? 0 : 1;
}

// Does not apply the limits itself; StoreSessionCanAdd answers that question beforehand. A product
// already in the cart gains a unit and sends STORE_BC_QUANTITY, while a new one gets its own entry
// and sends STORE_BC_ADDED.
void StoreSessionAdd(StoreSession& s, u32 product) {
    if (product >= STORE_PRODUCTS) {
        LogPrintfA(2, "Store: product %u cannot go into the cart", product);
        return;
    }
    const i32 at = StoreSessionIndexOf(s, product);
    if (at >= 0) {
        StoreCartEntry& e = s.cart[size_t(at)];
        if (e.quantity != 0xFFFFFFFF)
            ++e.quantity;
        // The note is a local, so receivers must copy what they need during the broadcast and not
        // keep the pointer.
        StoreQuantityNote note{e.record, e.quantity};
        FrMsgBroadcast(STORE_BC_QUANTITY, reinterpret_cast<FrParam>(&note), 0);
        return;
    }
    if (s.cart.size() == s.cart.capacity())
        s.cart.reserve(s.cart.size() + kStoreCartGrowth);
    s.cart.push_back({ConstStoreGet(product), 1});
    // Runs after the push, so the lookup already sees the new product. With a theme product
    // already set, the choice is made again by group order and may move to the newcomer.
    if (StoreIsThemeProduct(product))
        s.themeProduct = s.themeProduct == STORE_NO_PRODUCT ? product : StoreFirstThemeInCart(s, STORE_NO_PRODUCT);
    FrMsgBroadcast(STORE_BC_ADDED, product, 0);
}

void StoreSessionSetQuantity(StoreSession& s, u32 product, u32 quantity) {
    const i32 at = StoreSessionIndexOf(s, product);
    if (at < 0) {
        // A row still fading out, or one whose variant was just swapped.
        LogPrintfA(2, "Store: product %u is not in the cart; its quantity stays unset", product);
        return;
    }
    StoreCartEntry& e = s.cart[size_t(at)];
    // Capped at what StoreSessionRemaining allows. A quantity of 0 leaves the entry in the cart;
    // only removal erases it.
    e.quantity = std::min(quantity, StoreSessionRemaining(s, product, false));
    StoreQuantityNote note{e.record, e.quantity};
    FrMsgBroadcast(STORE_BC_QUANTITY, reinterpret_cast<FrParam>(&note), 0);
}

void StoreSessionRemove(StoreSession& s, u32 product) {
    const i32 at = StoreSessionIndexOf(s, product);
    if (at < 0) {
        LogPrintfA(2, "Store: product %u is not in the cart; nothing removed", product);
        return;
    }
    s.cart.erase(s.cart.begin() + at);
    // The entry is already erased, so the search can only find another theme product, or none.
    if (s.themeProduct == product)
        s.themeProduct = StoreFirstThemeInCart(s, STORE_NO_PRODUCT);
    FrMsgBroadcast(STORE_BC_REMOVED, product, 0);
}

void StoreSessionEmpty(StoreSession& s) {
    // A page may act on a broadcast; the walk keeps to the ids taken first.
    std::vector<u32> ids;
    ids.reserve(s.cart.size());
    for (const StoreCartEntry& e : s.cart)
        ids.push_back(e.record->id);
    for (u32 id : ids)
        FrMsgBroadcast(STORE_BC_REMOVED, id, 0);
    // Swapping with a temporary also releases the storage, which clear() would not. The entries
    // are still present during the broadcasts for single ids and gone by the final one.
    std::vector<StoreCartEntry>().swap(s.cart);
    FrMsgBroadcast(STORE_BC_REMOVED, kStoreAllRemoved, 0);
    if (s.themeProduct != STORE_NO_PRODUCT) {
        s.themeProduct = STORE_NO_PRODUCT;
        // A session with a purchase keeps its account kind.
        if (!s.purchaseMade)
            s.accountKind = 2;
    }
}

void StoreSessionPickVariants(StoreSession& s) {
    StoreSessionPickVariantsFor(s, ConstStoreVariant(u32(GcGetHomeRegion()), TextGetLanguage()));
}

// Moves each entry to the record with the same group and server id in the wanted variant, keeping
// its quantity. Variant 0 matches any request, and the first hit in sorted order wins. An entry
// without a match keeps its record.
void StoreSessionPickVariantsFor(StoreSession& s, u32 variant) {
    // Only the first entry is examined. On this early return STORE_BC_VARIANTS_DONE is not sent.
    if (!s.cart.empty() && StoreRecordVariant(s.cart[0].record) == variant)
        return;
    for (size_t i = 0; i < s.cart.size(); ++i) {
        const ConstStoreRecord* old = s.cart[i].record;
        const u32 server = StoreProductServerId(old->id);
        const ConstStoreRecord* found = nullptr;
        for (u32 g = 0; g < ConstStoreCategoryCount() && !found; ++g) {
            u32 first = 0, last = 0;
            ConstStoreCategory(g, &first, &last);
            if (StoreRecordGroup(ConstStoreSorted(first)) != StoreRecordGroup(old))
                continue;
            for (u32 k = first; k <= last && !found; ++k) {
                const ConstStoreRecord* r = ConstStoreSorted(k);
                if (StoreProductServerId(r->id) == server &&
                    (StoreRecordVariant(r) == variant || StoreRecordVariant(r) == 0))
                    found = r;
            }
        }
        if (!found || found == old)
            continue;
        s.cart[i].record = found;
        // Updated before the broadcast, so receivers find the cart and the theme product both
        // naming the new id.
        if (s.themeProduct == old->id)
            s.themeProduct = found->id;
        StoreVariantNote note{old->id, found->id};
        FrMsgBroadcast(STORE_BC_VARIANT, reinterpret_cast<FrParam>(&note), 0);
    }
    FrMsgBroadcast(STORE_BC_VARIANTS_DONE, 0, 0);
}

bool StoreSessionSetPrices(StoreSession& s, const GcCatalogueResult& c) {
    // Checked before anything is written, so a refused catalogue leaves the session and the tables
    // as they were.
    if (c.values[0] > 3 || c.values[1] > 3 || c.count > STORE_CATALOGUE_ENTRIES_MAX) {
        LogPrintfA(2, "Store: catalogue refused (currency %u, account kind %u, %u entries)", c.values[0],
                   c.values[1], c.count);
        return false;
    }
    s.currency = c.values[0];
    s.accountKind = c.values[1];
    std::memset(s_storePrice, 0, sizeof s_storePrice);
    for (u32 i = 0; i < c.count; ++i)
        for (u32 j = 0; j < STORE_PRODUCTS; ++j) {
            // The scan continues after a match because several products can share one server id,
            // and each needs the prices.
            if (StoreProductServerId(j) != c.entryValues[i])
                continue;
            std::memcpy(s_storePrice[j], c.blocks[0][i], sizeof s_storePrice[j]);
            std::memcpy(s_phonePrice[0][j], c.blocks[1][i], sizeof s_phonePrice[0][j]);
            std::memcpy(s_phonePrice[1][j], c.blocks[2][i], sizeof s_phonePrice[1][j]);
        }
    return true;
}

void StoreSessionChoosePhone(StoreSession& s, u32 product) {
    s.selectedProduct = product;
    FrMsgBroadcast(STORE_BC_PHONE, product, 0);
}

void StoreSessionOnPurchase(StoreSession& s, const void* record, u32 size) {
    // 28 bytes cover the 4-byte float read at offset 24; memcpy avoids relying on the record's
    // alignment.
    if (!record || size < 28)
        return;
    float amount;
    std::memcpy(&amount, static_cast<const u8*>(record) + 24, sizeof amount);
    if (amount > 0.0f)
        s.purchaseMade = 1;
}

void StoreSessionPrice(u32 product, float out[STORE_CURRENCIES]) {
    for (u32 c = 0; c < STORE_CURRENCIES; ++c)
        out[c] = product < STORE_PRODUCTS ? s_storePrice[product][c] : 0.0f;
}

void StoreSessionHalfPrice(u32 product, float out[STORE_CURRENCIES]) {
    StoreSessionPrice(product, out);
    for (u32 c = 0; c < STORE_CURRENCIES; ++c)
        out[c] *= 0.5f;
}

void StoreSessionPhonePrice(const StoreSession& s, u32 method, float out[STORE_CURRENCIES]) {
    const bool known = method < 2 && s.selectedProduct < STORE_PRODUCTS;
    for (u32 c = 0; c < STORE_CURRENCIES; ++c)
        out[c] = known ? s_phonePrice[method][s.selectedProduct][c] : 0.0f;
}

void StoreSessionClearPriceTables() {
    std::memset(s_storePrice, 0, sizeof s_storePrice);
    std::memset(s_phonePrice, 0, sizeof s_phonePrice);
}

// Maps a reduced price to its full price, or 0 when there is none to show. The currency matters:
// 4.49 gives 8.99 in currency 2 but 5.99 in currency 3. Comparisons are exact, so only prices
// equal to these float literals match.
float StoreSessionListPrice(const StoreSession& s, float x) {
    switch (s.currency) {
    case 0:
    case 1:
        if (x == 4.95f)
            return 9.95f;
        return x == 4.99f || x == 7.49f ? 9.99f : 0.0f;
    case 2: return x == 4.49f || x == 6.74f ? 8.99f : 0.0f;
    case 3: return x == 2.99f || x == 4.49f ? 5.99f : 0.0f;
    default: return 0.0f;
    }
}

// Returns 1 if the product is reduced. Flag 16 covers every theme product; flag 4 does so only
// while `second` is 0, and otherwise the cart decides.
u32 StoreSessionDiscount(const StoreSession& s, u32 p, u32 second) {
    const u32 f = s.promotionFlags;
    if (StoreIsThemeProduct(p)) {
        if (f & 16)
            return 1;
        if (!(f & 4))
            return 0;
        if (second == 0)
            return 1;
        if (s.accountKind == 2)
            return p == s.themeProduct || s.themeProduct == STORE_NO_PRODUCT ? 1 : 0;
        if (p == s.themeProduct)
            return 0;
        // The session's theme product stays at full price and one other is reduced. With A as
        // theme product and B then C following in group order, a cart of all three reduces only B;
        // with A alone in the cart, B and C both qualify.
        const u32 next = StoreFirstThemeInCart(s, s.themeProduct);
        if (next != STORE_NO_PRODUCT)
            return p == next ? 1 : 0;
        return s.themeProduct != STORE_NO_PRODUCT ? 1 : 0;
    }
    switch (p) {
    case 17:
    case 63: return (f & 16) ? 1 : 0;
    case 49: case 50: case 51: case 52: case 53:
    case 87: return (f & 0x800) ? 1 : 0;
    case 61: return (f & (8 | 0x2000)) ? 1 : 0;
    case 19: return (f & 0x2000) ? 1 : 0;
    case 70:
    case 79:
    case 98: return (f & 0x1000) ? 1 : 0;
    default: return 0;
    }
}

u32 StoreSessionSoldInRegion(u32) { return 0; }
u32 StoreSessionPhoneMethod0(u32) { return 0; }
u32 StoreSessionDetailsTest(u32) { return 0; }
