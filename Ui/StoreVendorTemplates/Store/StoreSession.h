#pragma once
// The store's one data record: the cart, the shared selections, the prices
// of the catalogue, and the cart's rules (limits, exclusions, variants).
#include <vector>

#include "Base/rtl/Types.h"
#include "Net/Login/GcReq.h"
#include "Text/ConstItem.h"

// ---------------------------------------------------------------------------
// The store table's record, by meaning. The landed record keeps generic names.

inline u32 StoreRecordGroup(const ConstStoreRecord* r) { return r->category; }  // shop 0 or 1
inline u32 StoreRecordMaxCount(const ConstStoreRecord* r) { return r->flag; }
inline u32 StoreRecordVariant(const ConstStoreRecord* r) { return r->quantity; }  // 0 = every region
inline u32 StoreRecordPresentation(const ConstStoreRecord* r) { return r->count; }  // 0-3
// Images 0-2 are embedded by the description (0 is also the product picture),
// image 3 is the preview.
inline u32 StoreRecordImage(const ConstStoreRecord* r, u32 k) { return k < 4 ? r->pictures[k] : 0; }

// ---------------------------------------------------------------------------
// Product tables.

constexpr u32 STORE_PRODUCTS = 100;
constexpr u32 STORE_NO_PRODUCT = 100;
constexpr u32 STORE_CURRENCIES = 4;
constexpr u32 STORE_CART_UNITS_MAX = 127;

struct StoreLimitRule {
    u32 campaigns;
    u32 unused;
    u32 featureLow;
    u32 featureHigh;
    u32 service;
    u32 product;
};
constexpr u32 STORE_LIMIT_RULES = 89;
extern const StoreLimitRule g_storeLimitRules[STORE_LIMIT_RULES];
const StoreLimitRule* StoreLimitRuleOf(u32 product);  // null: never sold

// Regional variants of one product share a server id; 31 for any other id.
u32 StoreProductServerId(u32 product);

constexpr u32 STORE_THEME_GROUP_SIZE = 13;
extern const u32 g_storeThemeGroup[STORE_THEME_GROUP_SIZE];  // priority order
bool StoreIsThemeProduct(u32 product);

// Campaign groups the limit rules test; several bits test any of them.
constexpr u32 STORE_GROUP_2 = 2, STORE_GROUP_4 = 4, STORE_GROUP_8 = 8, STORE_GROUP_16 = 16;
constexpr u32 STORE_GROUPS_ALL = 0xFFFFFFFF;

// ---------------------------------------------------------------------------
// Broadcasts of the session (wparam as noted).

constexpr u32 STORE_BC_ADDED = 0x20000000;          // product id
constexpr u32 STORE_BC_PHONE = 0x20000008;          // product id
constexpr u32 STORE_BC_REMOVED = 0x2000000A;        // product id, or all ones once emptied
constexpr u32 STORE_BC_QUANTITY = 0x2000000B;       // StoreQuantityNote*
constexpr u32 STORE_BC_VARIANT = 0x2000000E;        // StoreVariantNote*
constexpr u32 STORE_BC_VARIANTS_DONE = 0x2000000F;  // 0

struct StoreCartEntry {
    const ConstStoreRecord* record;
    u32 quantity;
};
struct StoreQuantityNote {
    const ConstStoreRecord* record;
    u32 quantity;
};
struct StoreVariantNote {
    u32 oldProduct;
    u32 newProduct;
};

struct StoreSession {
    std::vector<StoreCartEntry> cart;
    u32 selectedProduct = STORE_NO_PRODUCT;
    u32 currency = 0;
    u32 accountKind = 0;
    u32 promotionFlags = 0;
    u32 themeProduct = STORE_NO_PRODUCT;
    u32 purchaseMade = 0;
};

i32 StoreSessionIndexOf(const StoreSession& s, u32 product);
u32 StoreSessionUnits(const StoreSession& s, u32 product);
bool StoreSessionHolds(const StoreSession& s, u32 groups);
u32 StoreSessionTotalUnits(const StoreSession& s);

// The account state the rules read comes from the login server's reply.
u32 StoreSessionRemaining(const StoreSession& s, u32 product, bool countCart);
// 0 a unit may be added, 1 none may, 5 the cart is full.
u32 StoreSessionCanAdd(const StoreSession& s, u32 product);
void StoreSessionAdd(StoreSession& s, u32 product);
void StoreSessionSetQuantity(StoreSession& s, u32 product, u32 quantity);
void StoreSessionRemove(StoreSession& s, u32 product);
void StoreSessionEmpty(StoreSession& s);

// The variant of the account's home region and the current text language;
// the second form takes the variant.
void StoreSessionPickVariants(StoreSession& s);
void StoreSessionPickVariantsFor(StoreSession& s, u32 variant);

// False, and nothing taken, for a catalogue out of range (currency or
// account kind above 3, more than 78 entries).
constexpr u32 STORE_CATALOGUE_ENTRIES_MAX = 78;
bool StoreSessionSetPrices(StoreSession& s, const GcCatalogueResult& catalogue);
void StoreSessionChoosePhone(StoreSession& s, u32 product);
// The purchase result of the login server (36 bytes).
void StoreSessionOnPurchase(StoreSession& s, const void* record, u32 size);

// Prices: four floats, one per currency. Unknown products read zeros.
void StoreSessionPrice(u32 product, float out[STORE_CURRENCIES]);
void StoreSessionHalfPrice(u32 product, float out[STORE_CURRENCIES]);
void StoreSessionPhonePrice(const StoreSession& s, u32 method, float out[STORE_CURRENCIES]);
// The whole process shares one set of tables; a test starts from zeros.
void StoreSessionClearPriceTables();
float StoreSessionListPrice(const StoreSession& s, float salePrice);
u32 StoreSessionDiscount(const StoreSession& s, u32 product, u32 second);
// Tests the store never answers yes to.
u32 StoreSessionSoldInRegion(u32 product);
u32 StoreSessionPhoneMethod0(u32 product);
u32 StoreSessionDetailsTest(u32 product);
