#pragma once
// Pieces every store page shares: price texts and the edit-box filter.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Engine/Frame/FrGraphics.h"
#include "Text/TextCoded.h"

// Given to a price label: the four currency prices, the currency shown and
// a list price (0 = none).
struct StorePriceRecord {
    float prices[4];
    u32 currency;
    float listPrice;
};
static_assert(sizeof(StorePriceRecord) == 24);

// Results live in the text system's per-thread buffers.
const TextWord* StoreCurrencyAmount(u32 currency, float value);
const TextWord* StorePriceText(const StorePriceRecord& record);

// Pushed on every store edit box: "<" and ">" would open markup.
u32 StoreMarkupFilterProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The store's click (archive sound 175330).
constexpr u32 STORE_CLICK_SOUND_FILE = 175330;
void StoreClickSound();

// Pushed on a page section: a framed panel behind it (pushed with flag 1: the
// second frame art) and margins of 5.
constexpr u32 STORE_PANEL_ART = 200552, STORE_PANEL_ART_ALT = 200554;
u32 StorePanelProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The panel's rectangle around a section's.
FrRect StorePanelRect(const FrRect& section);
// Pushed on a clickable tile: a highlight around it while hovered.
constexpr u32 STORE_HOVER_ART = 296963;
u32 StoreHoverProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Tab buttons: the skin of a style, and the square its cell is drawn in
// (from the bottom edge, at the left for skins 0 and 4, else the right).
u32 StoreTabSkin(u32 style);
FrRect StoreTabSquare(float width, float height, u32 skin);
// The highlight pulse: a spring that turns at 0.9 and 0.1.
struct StoreSpring;
void StoreTabPulseStep(StoreSpring* pulse, float dt);

// A product flying into the cart: where it is at progress h (0..1) along
// its curve, and its size there.
struct StoreFlight {
    u32 fileId;
    float startX, startY, startW, startH;
    float endX, endY, unused, endW, endH;
};
static_assert(sizeof(StoreFlight) == 40);
void StoreFlightAt(const StoreFlight& f, float h, float* x, float* y, float* w, float* hgt);
// Creation parameter: a StoreFlight. Destroys itself after its fade.
u32 StoreFlyingItemProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// A price label: a markup text whose creation parameter is a
// StorePriceRecord (or null); class message 72 {StorePriceRecord*} shows
// another price.
constexpr u32 STORE_PRICE_LABEL_SET = 72;
u32 StorePriceLabelProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// A 128 x 128 badge; creation parameter a u32* kind (non-zero: the first
// text).
constexpr u32 STORE_BADGE_ART = 366331;
u32 StoreBadgeProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// A UI material of an image file; with `dimmed` the image is greyed.
HGrMaterial StoreMaterialFromFile(const char16_t* name, u32 dimmed);
