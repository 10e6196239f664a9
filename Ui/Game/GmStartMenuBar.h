#pragma once
// The start-menu bar of the HUD, the menu it opens and the menu's rows: one
// row per shown slot, clicked or drag-selected to perform the slot, or
// dragged out onto the game view to place the slot's icon there.
#include "Engine/Frame/Fr.h"

constexpr u32 GM_SM_BAR_LABEL = 842;
constexpr u32 GM_SM_BAR_ART_FILE = 143780;
constexpr u32 GM_SM_MENU_ART_FILE = 143778;

// Codes the bar raises to the game view.
enum GmStartMenuBarCode : u32 {
    GM_SM_BAR_PLACE = 9,      // first: const GmStartMenuDrop*, the point in the view
    GM_SM_BAR_ACTIVATE = 10,  // first: the slot
};
// A row dropped somewhere; valid during the notification.
struct GmStartMenuDrop {
    u32 slot;
    FrPoint point;
};

// The menu's codes to the bar.
enum GmStartMenuListCode : u32 {
    GM_SM_LIST_DROPPED = 6,    // first: const GmStartMenuDrop*, the point in the bar
    GM_SM_LIST_ACTIVATED = 7,  // first: the slot
};
// wparam: const FrPoint* in the menu's coordinates.
enum GmStartMenuListMessage : u32 {
    GM_SM_LIST_MSG_ACTIVATE = 64,
    GM_SM_LIST_MSG_HIGHLIGHT = 65,
};
// Display order; GM_SM_DIVIDER stands for a divider line.
constexpr u32 GM_SM_DIVIDER = 0xFFFFFFFFu;
constexpr u32 GM_SM_ORDER_COUNT = 20;
extern const u32 GmStartMenuOrder[GM_SM_ORDER_COUNT];
// Dividers take ids from here on, clear of the slots' 0 to 16.
constexpr u32 GM_SM_DIVIDER_FIRST_ID = 32;

// The rows' codes to the menu.
enum GmStartMenuRowCode : u32 {
    GM_SM_ROW_DROPPED = 6,  // first: const FrPoint*, the drop point in the menu less the grip
    GM_SM_ROW_CLICKED = 7,
};
constexpr u32 GM_SM_ROW_MSG_HIGHLIGHT = 64;  // wparam: 0 or 1
constexpr u32 GM_SM_ROW_DRAG_KIND = 9;       // payload: the slot
constexpr u32 GM_SM_BAR_DROP_ANSWER = 9;     // to a dragged icon

// Creation parameter: none.
u32 GmStartMenuBarProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Child 0 of the bar while open.
u32 GmStartMenuListProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Creation parameter: the slot, which is also the row's child id.
u32 GmStartMenuRowProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Where a row of that width puts a key name of that width: short names
// centred in the last 26 units, long ones 4 from the edge.
float GmStartMenuRowKeyX(float rowWidth, float keyWidth);

