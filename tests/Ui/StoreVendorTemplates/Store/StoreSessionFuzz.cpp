// Random sequences of cart operations (add when allowed, set, remove, empty,
// variant swaps, catalogues, purchases) over random account states. The
// theme product is always the first theme product of the cart, a stored
// quantity never exceeds the units that remained, and nothing crashes.
#include <cstring>

#include "Net/Login/GcReq.h"
#include "Ui/StoreVendorTemplates/Store/StoreSession.h"
#include "tests/FuzzReader.h"

namespace {

// Each held service is packed into four bytes, the id in the low half and the count in the high
// half: id 91 with count 2 is 0x0002005B. At most 12 are written, which is what the buffer holds.
void StoreFuzzAccount(FuzzReader& in) {
    const u64 content = in.Byte();
    const u64 features = u64(in.Word()) | u64(in.Byte() & 7) << 32;
    u8 counts[4 * 12];
    const u32 n = in.Byte() % 13;
    for (u32 i = 0; i < n; ++i) {
        const u32 id = in.Byte() % 140, count = in.Byte() % 16;
        const u32 w = id | count << 16;
        std::memcpy(counts + 4 * i, &w, 4);
    }
    GcAccountSetFlags(content, features, counts, 4 * n);
}

// Works the theme product out afresh from the cart, in the order of the group, as a reference for
// the value the session maintains step by step.
u32 StoreFuzzTheme(const StoreSession& s) {
    for (u32 p : g_storeThemeGroup)
        if (StoreSessionIndexOf(s, p) >= 0)
            return p;
    return STORE_NO_PRODUCT;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The index is built once per process, on the first input, before any session needs it.
    static const bool ready = (ConstStoreIndexBuild(), true);
    (void)ready;
    FuzzReader in{data, size};
    StoreFuzzAccount(in);
    StoreSession s;
    s.promotionFlags = in.Word();
    while (in.More()) {
        const u32 op = in.Byte() % 9;
        const u32 p = in.Byte() % 104;
        switch (op) {
        case 0:
        case 1: {
            if (p >= STORE_PRODUCTS || StoreSessionCanAdd(s, p) != 0)
                break;
            // The limit is taken before the add and without counting the cart, so it can be
            // compared with the total quantity afterwards.
            const u32 limit = StoreSessionRemaining(s, p, false);
            StoreSessionAdd(s, p);
            FuzzCheck(StoreSessionUnits(s, p) <= limit);
            break;
        }
        case 2: {
            const u32 q = in.Half() % 300;
            const bool present = StoreSessionIndexOf(s, p) >= 0;
            const u32 limit = StoreSessionRemaining(s, p, false);
            const u32 before = StoreSessionUnits(s, p);
            StoreSessionSetQuantity(s, p, q);
            // A product in the cart ends at the smaller of request and limit, so 50 against a
            // limit of 20 stores 20. One outside the cart must stay unchanged.
            FuzzCheck(present ? StoreSessionUnits(s, p) == (q < limit ? q : limit) : StoreSessionUnits(s, p) == before);
            break;
        }
        case 3: StoreSessionRemove(s, p); break;
        case 4:
            if (in.Byte() % 4 == 0)
                StoreSessionEmpty(s);
            break;
        case 5: StoreSessionPickVariantsFor(s, in.Byte() % 8); break;
        case 6: {
            // The values reach past the accepted ranges, so rejected catalogues occur too. Only
            // one of the three blocks is refreshed for each entry; the others keep what an earlier
            // round left.
            static GcCatalogueResult c;
            c.values[0] = in.Byte() % 5;
            c.values[1] = in.Byte() % 5;
            c.count = in.Byte() % 130;
            for (u32 i = 0; i < GC_CATALOGUE_MAX; ++i) {
                c.entryValues[i] = in.Byte() % 80;
                const u32 bits = in.Word();
                std::memcpy(c.blocks[i % 3][i], &bits, 4);
            }
            StoreSessionSetPrices(s, c);
            break;
        }
        case 7: {
            StoreFuzzAccount(in);
            // The account changes just before the purchase, and the amount's bits go to offset 24.
            // The length varies, so records too short to hold an amount occur as well.
            u8 record[36] = {};
            const u32 bits = in.Word();
            std::memcpy(record + 24, &bits, 4);
            StoreSessionOnPurchase(s, record, in.Byte() % 40);
            break;
        }
        default: {
            float price[STORE_CURRENCIES];
            StoreSessionChoosePhone(s, p);
            StoreSessionPhonePrice(s, in.Byte() % 3, price);
            StoreSessionHalfPrice(p, price);
            s.currency = in.Byte() % 6;
            StoreSessionListPrice(s, price[in.Byte() % 4]);
            StoreSessionDiscount(s, p, in.Byte() % 2);
            break;
        }
        }
        // Checked after every operation, including those that did nothing, so a stale theme
        // product shows up at the step that caused it.
        FuzzCheck(s.themeProduct == StoreFuzzTheme(s));
    }
    StoreSessionEmpty(s);
    FuzzCheck(s.themeProduct == STORE_NO_PRODUCT && s.cart.empty());
    return 0;
}
