#pragma once
// The store's start page (a banner, the featured offer and the two shops'
// entries) and its promotion page.
#include "Engine/Frame/Fr.h"

// The featured offer from the promotion flags and the low word of the
// account's feature bits: the banner index, and the product its click shows
// (STORE_NO_PRODUCT: none).
u32 StoreFeaturedIndex(u32 flags, u32 features);
u32 StoreFeaturedProduct(u32 flags, u32 features);
// The six products of the featured list for the flags (100: an empty slot).
constexpr u32 STORE_FEATURED_SLOTS = 6, STORE_START_SLOTS = 27;
const u32* StoreFeaturedList(u32 flags);
extern const u32 g_storeStartList[STORE_START_SLOTS];

// The promotion page's texts: children 5 to 16, per currency 0 to 3.
constexpr u32 STORE_PROMO_TEXT_FIRST = 5, STORE_PROMO_TEXT_LAST = 16;
u32 StorePromoText(u32 child, u32 currency);  // 0 outside the table

// The promotion page's band children (5, 6 and 7) for a page W wide whose
// children measure the given heights: bottom-left corners and sizes.
struct StorePromoBand {
    FrPoint at[3];
    FrSize size[3];
};
StorePromoBand StorePromoBandLayout(float width, const float heights[3]);

u32 StoreStartPageProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 StoreStartBannerProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Creation parameter: the entry index (0 or 1), as for the title.
u32 StoreShopEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 StoreShopTitleProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 StorePromoPageProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Pushed on the promotion's children 14 and 16: a mirrored highlight behind.
u32 StorePromoHighlightProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
