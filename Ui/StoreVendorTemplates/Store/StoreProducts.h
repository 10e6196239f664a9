#pragma once
// The shop's product list and its tiles, the promotion banners of the start
// page, and the markers the account pages put beside their sections.
#include "Engine/Frame/Fr.h"
#include "Text/ConstItem.h"

// Messages.
constexpr u32 STORE_STATUS_SHOW = 64;     // status line; wparam: shop 0 or 1, 2 hides
constexpr u32 STORE_TILE_GET_ID = 64;     // tile; wparam: u32* to fill with its product
constexpr u32 STORE_TILE_HIGHLIGHT = 65;  // tile; wparam: the product highlighted
constexpr u32 STORE_MARKER_SET = 64;      // marker; wparam: non-zero while incomplete

// Broadcasts the list follows beside the session's and the window's.
constexpr u32 STORE_BC_ACCOUNT_DATA = 0x10000006;

// Styles of a tile: compact (no icon, no highlight) and large (200 image).
constexpr u32 STORE_TILE_COMPACT = 0x800, STORE_TILE_LARGE = 0x1000;

// Shop names and the status icon.
constexpr TextId STORE_SHOP_NAME_TEXT[2] = {32943, 32944};
constexpr u32 STORE_STATUS_ICON = 200559;

// Products in ascending rank come first; 99 outside the table.
u32 StoreSortRank(u32 product);
// The natural size of a product's picture.
FrSize StoreProductImageSize(const ConstStoreRecord* record);

// Promotion banners 0 to 21.
constexpr u32 STORE_BANNERS = 22;
constexpr u32 STORE_BANNER_FILLER = 296965;
constexpr float STORE_BANNER_WIDTH = 1024, STORE_BANNER_HEIGHT = 256;
struct StoreBannerRow {
    u32 image;  // 0: none
    TextId title, subtitle;  // 0: none
    u8 large, accent;
};
// Null for an index beyond the table.
const StoreBannerRow* StoreBannerRowOf(u32 index);
// Vertical anchor (a fraction of the height), text column width and right
// margin for a banner image `w` wide.
struct StoreBannerPlace {
    float a, d, m;
};
StoreBannerPlace StoreBannerPlacement(u32 index, float w);
// Where the texts and the more button go (bottom-left corners, the frame's
// upward y): from the screen width, the banner image's size, the measured
// heights of the subtitle and title, the more button's width and the line
// height.
struct StoreBannerLayout {
    FrPoint subtitle, title, more;
};
StoreBannerLayout StoreBannerTextLayout(u32 index, float screenWidth, float w, float h, float subtitleHeight,
                                        float titleHeight, float moreWidth, float moreHeight, float line);

// Creation parameters: none for the list and the status line, the product
// id for a tile, the index for a banner, the text id for a marker.
u32 StoreProductListProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 StoreStatusLineProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 StoreProductTileProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 StorePromoBannerProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 StoreMoreButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 StoreFieldMarkerProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The regional sale test the lists ask; null restores the session's.
using StoreSaleTestFn = u32 (*)(u32 product);
void StoreSetSaleTest(StoreSaleTestFn fn);
u32 StoreSoldHere(u32 product);
