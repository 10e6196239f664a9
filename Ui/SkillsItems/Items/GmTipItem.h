#pragma once
// The item tooltips: a title line over a description, at most 400 units
// wide, for an inventory item, an item with a given quantity, a pair of
// items, an item sold in bundles, a competitive item or upgrade, and an
// empty material slot. Owners hand one of the procedures and its block to
// FrFrameSetTip.
#include "Engine/Frame/Fr.h"

struct GmTipItemBlock {
    u32 item;
    u32 flags;
};
struct GmTipItemQuantityBlock {
    u32 item;
    u32 quantity;
    u32 flags;
};
struct GmTipItemPairBlock {
    u32 itemA;
    u32 itemB;
    u32 flags;
};
struct GmTipItemBundleBlock {
    u32 item;
    u32 bundle;  // not 0
    u32 flags;
};
static_assert(sizeof(GmTipItemBlock) == 8 && sizeof(GmTipItemQuantityBlock) == 12);
static_assert(sizeof(GmTipItemPairBlock) == 12 && sizeof(GmTipItemBundleBlock) == 12);

constexpr u32 GM_TIP_ITEM_FLAGS = 255;  // what every owner passes
constexpr u32 GM_TIP_ITEM_OWNER_STYLE = 0x400;
constexpr u32 GM_TIP_ITEM_CHANGED = 0x10000103;  // broadcast; wparam points at the item id
constexpr u32 GM_TIP_ITEM_TITLE_FONT = 7;
// Line children: title 1 over description 0; a pair's second item 3 over
// 2; the bundle line 2.
constexpr u32 GM_TIP_LINE_DESCRIPTION = 0, GM_TIP_LINE_TITLE = 1, GM_TIP_LINE_DESCRIPTION_B = 2,
              GM_TIP_LINE_TITLE_B = 3, GM_TIP_LINE_BUNDLE = 2;
constexpr u32 GM_TIP_TEXT_NONE = 1, GM_TIP_TEXT_BUNDLES = 1060, GM_TIP_TEXT_NO_BUNDLE = 1061,
              GM_TIP_TEXT_MATERIAL = 2457, GM_TIP_TEXT_MATERIAL_RARE = 2458;
constexpr float GM_TIP_ITEM_MAX_WIDTH = 400, GM_TIP_ITEM_GAP = 5;

u32 GmTipItemProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmTipItemPvpProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmTipItemUpgradeProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmTipItemQuantityProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmTipItemPairProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmTipItemBundleProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The block is the material index (0..40) itself, given with size 0.
u32 GmTipItemMaterialProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The measures, over a line measurer (offered size in, wanted size out).
struct GmTipLines {
    FrSize (*measure)(void* context, u32 line, FrSize offered);
    void* context;
};
FrSize GmTipMeasureTwoLines(const GmTipLines& lines, u32 title, u32 description, FrSize offered);
FrSize GmTipMeasurePair(const GmTipLines& lines, FrSize offered, float fontLine);
FrSize GmTipMeasureBundle(const GmTipLines& lines, FrSize offered, float fontLine);
