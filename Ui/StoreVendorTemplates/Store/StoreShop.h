#pragma once
// The shop page (product list and two details panes that cross-fade), the
// navigation bar with its cart drop-down, and the cart list and its rows.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Ui/StoreVendorTemplates/Store/StoreControls.h"

enum StoreShopChild : u32 { STORE_SHOP_LIST = 0, STORE_SHOP_PANE1 = 1, STORE_SHOP_PANE2 = 2, STORE_SHOP_FLYER = 3 };
enum StoreNavChild : u32 { STORE_NAV_CART = 0, STORE_NAV_CHECKOUT = 1, STORE_NAV_LEAVE = 2, STORE_NAV_LIST = 3 };
enum StoreCartListChild : u32 { STORE_CART_VIEW = 0, STORE_CART_CHECKOUT = 1, STORE_CART_CLOSE = 2 };
enum StoreCartRowChild : u32 {
    STORE_ROW_REMOVE = 0,
    STORE_ROW_QUANTITY = 1,
    STORE_ROW_NAME = 2,
    STORE_ROW_PRICE = 3,
    STORE_ROW_IMAGE = 4,
};
constexpr u32 STORE_CART_COMPACT = 0x400;
constexpr u32 STORE_ROW_GET_PRODUCT = 64;  // wparam: u32* to fill
constexpr u32 STORE_ROW_SET_QUANTITY = 65;  // wparam: the quantity
constexpr u32 STORE_ROW_GOING = 0x7F000403;  // the row fades out: it stands for no product
constexpr u32 STORE_ROW_ZERO_COLOUR = 0xFFFF0000, STORE_ROW_COLOUR = 0xFFF0F0F0;  // ARGB

// What the shop page and the bar hold, for tests.
struct StoreShopInfo {
    i32 pane;
    i32 shop;
    i32 product;
    float paneSlide[2], listSlide;
    float paneTarget[2], listTarget;
};
constexpr u32 STORE_SHOP_GET_INFO = 0x7F000401;  // wparam: StoreShopInfo*
constexpr u32 STORE_NAV_GET_DROP = 0x7F000402;   // wparam: float[2] value, target

// The price a cart row shows for a product.
struct StoreSession;
StorePriceRecord StoreCartRowPrice(const StoreSession& s, u32 product);
// Whether the cart can go to checkout: an entry and no quantity 0.
bool StoreCartReady(const StoreSession& s);

u32 StoreShopPageProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 StoreNavBarProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 StoreCartListProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 StoreCartRowProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
