#pragma once
// The icon button of a start-menu slot: a row's picture in the menu, or a
// free shortcut on the game view that can be dragged again.
#include "Engine/Frame/Fr.h"
#include "Engine/Frame/FrGraphics.h"

enum GmStartMenuIconStyle : u32 {
    GM_SM_ICON_NO_TIP = 0x200000,
    GM_SM_ICON_CURSOR = 0x400000,
};
enum GmStartMenuIconCode : u32 {
    GM_SM_ICON_REMOVED = 9,   // dropped on the start-menu bar
    GM_SM_ICON_HOVER = 10,    // first: the hover flag
    GM_SM_ICON_MOVED = 11,    // first: the FrPoint in the parent, valid during the call
};
constexpr u32 GM_SM_ICON_DRAG_KIND = 10;
constexpr u32 GM_SM_ICON_MSG_HIGHLIGHT = 76;
// wparam: const GmStartMenuIconModelRecord*, lparam: HGrModel* receiving the
// model (the caller releases it).
constexpr u32 GM_SM_ICON_MSG_MODEL = 75;
struct GmStartMenuIconModelRecord {
    float width, height, offsetX, offsetY;
};
constexpr u32 GM_SM_ICON_SHEET_FILE = 143781;
constexpr u32 GM_SM_ICON_LAYER = 5;

// Creation parameter: the slot (0 to 16).
u32 GmStartMenuIconProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The shared icon sheet while any icon exists, else null.
HFrameImageList GmStartMenuIconSheet();
// A grey, half-transparent quad of a sheet image; the sheet must exist.
HGrModel GmStartMenuIconModel(u32 image, FrSize size, FrPoint offset);
