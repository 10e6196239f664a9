#pragma once
// The item icon: slot background, the item's picture, a frame, an overlay
// mark, a key label and the stack quantity, with the item tooltip on hover.
// While the picture's file is still on its way, a waiting child covers it.
#include "Engine/Frame/Fr.h"

// Creation parameter (optional).
struct GmCtlItemImageParams {
    u32 style;
    u32 extra;
    u32 item;
    u32 kind;
};
// Message 69.
struct GmCtlItemImageItem {
    u32 extra;
    u32 item;
    u32 kind;
};
static_assert(sizeof(GmCtlItemImageParams) == 16 && sizeof(GmCtlItemImageItem) == 12);

enum GmCtlItemImageKind : u32 {
    GM_ITEM_KIND_INVENTORY = 0,
    GM_ITEM_KIND_PVP = 1,
    GM_ITEM_KIND_UPGRADE = 2,
    GM_ITEM_KIND_NONE = 3,
};
enum GmCtlItemImageStyle : u32 {
    GM_ITEM_IMAGE_NO_BACK_A = 0x1,
    GM_ITEM_IMAGE_NO_BACK_B = 0x2,
    GM_ITEM_IMAGE_ALT = 0x4,
    GM_ITEM_IMAGE_DIMMED = 0x8,
    GM_ITEM_IMAGE_QUANTITY = 0x20,
    GM_ITEM_IMAGE_MARK_A = 0x40,
    GM_ITEM_IMAGE_MARK_B = 0x80,
    GM_ITEM_IMAGE_TIP_LOW = 0x100,
    GM_ITEM_IMAGE_PLACEHOLDER = 0x200,
    GM_ITEM_IMAGE_NO_TIP = 0x400,
    GM_ITEM_IMAGE_FRAME_ONE = 0x800,
    GM_ITEM_IMAGE_BACK_TWO = 0x1000,
};
enum GmCtlItemImageMsg : u32 {
    GM_ITEM_IMAGE_MSG_ITEM_ID = 64,   // lparam: u32* result
    GM_ITEM_IMAGE_MSG_QUANTITY = 65,  // lparam: u32* result
    GM_ITEM_IMAGE_MSG_OVERRIDE = 66,  // wparam: -1 or 0..250
    GM_ITEM_IMAGE_MSG_STYLE = 67,
    GM_ITEM_IMAGE_MSG_KEY = 68,
    GM_ITEM_IMAGE_MSG_SET_ITEM = 69,  // wparam: const GmCtlItemImageItem*
    GM_ITEM_IMAGE_MSG_SIZE = 70,      // wparam: const FrSize*
};
constexpr u32 GM_ITEM_IMAGE_LAYERS = 9;
constexpr u32 GM_ITEM_IMAGE_WAIT_CHILD = 0;
constexpr u32 GM_ITEM_IMAGE_TIP = 1024;
constexpr u32 GM_ITEM_IMAGE_MAX_OVERRIDE = 250;
constexpr u32 GM_ITEM_IMAGE_WAIT_FILE = 257172;
constexpr float GM_ITEM_IMAGE_WAIT_POLL = 0.1f, GM_ITEM_IMAGE_WAIT_FADE = 0.75f;

u32 GmCtlItemImageProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmCtlItemImageWaitProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The atlas cell a key code labels, or -1 for none.
i32 GmCtlItemImageKeyCell(u32 key);
// What the last content pass drew, for inspection: the model of a layer
// (null when it was not drawn).
HandleRecord* GmCtlItemImageDrawn(FrHandle icon, u32 layer);
