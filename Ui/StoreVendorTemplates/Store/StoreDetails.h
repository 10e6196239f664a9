#pragma once
// The pane that presents one store product: its description, a preview, its
// price, the add-to-cart and pay-by-phone buttons, a status text when it
// cannot be bought, two badges, and the skills it grants.
#include "Engine/Frame/Fr.h"
#include "Ui/StoreVendorTemplates/Store/StoreControls.h"

// Class message 64: wparam the product to show.
constexpr u32 STORE_DETAILS_SHOW = 64;
// A private query for the pane's owner and tests: lparam u32* the product
// shown (-1 none).
constexpr u32 STORE_DETAILS_GET_PRODUCT = 0x7F000301;

// Children.
enum StoreDetailsChild : u32 {
    STORE_DETAILS_ADD = 0,
    STORE_DETAILS_PHONE = 1,
    STORE_DETAILS_PREVIEW = 2,
    STORE_DETAILS_STATUS = 3,
    STORE_DETAILS_PRICE = 4,
    STORE_DETAILS_BADGE = 5,
    STORE_DETAILS_BADGE2 = 6,
    STORE_DETAILS_TEXT = 7,
    STORE_DETAILS_SKILLS_BUTTON = 8,
    STORE_DETAILS_SKILLS = 9,
};

// Raised to the parent (code 6) when a unit goes into the cart: the
// product's picture and where the description is.
struct StoreDetailsAdded {
    u32 fileId;
    float x, y, width, height;
};
static_assert(sizeof(StoreDetailsAdded) == 20);

// The price a product is shown at: its prices, the session's currency and,
// under a discount, the list price (product 63 shows half its prices).
struct StoreSession;
StorePriceRecord StoreDetailsPrice(const StoreSession& s, u32 product);
// The web page of link 1 to 3 in a product's description (0: none).
u32 StoreDetailsLinkPage(u32 product, u32 link, i32 region);

u32 StoreDetailsProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The banner previews' scroll, shared by every pane; tests set it.
float StoreDetailsBannerOffset();
void StoreDetailsSetBannerOffset(float offset);
