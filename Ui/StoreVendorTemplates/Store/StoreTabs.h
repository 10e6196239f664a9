#pragma once
// The store's tab buttons and the "Categories" page that holds its two
// shop tabs.
#include "Engine/Frame/Fr.h"

constexpr u32 STORE_BC_ENTER_SHOP = 0x2000000C;  // wparam: the shop
constexpr u32 STORE_TAB_SELECT = 64;              // selects and notifies 6
constexpr u32 STORE_TAB_HIGHLIGHT = 65;           // wparam: an object, or 0 for off
constexpr u32 STORE_TAB_SET_SELECTED = 66;        // wparam: 1 or 0
constexpr u32 STORE_TAB_IS_SELECTED = 67;         // answers the selected flag

// Creation parameter: the tab's coded text.
u32 StoreTabButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The cell a tab draws: 1 hovered, 2 selected (large tabs only), else 0.
u32 StoreTabCell(bool shown, bool hovered, bool selected, u32 style);

// Children 0 (shop 1) and 1 (shop 0) are its tabs.
u32 StoreCategoriesProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
