#pragma once
// Mouse routing: the frame under the pointer, the hover frame, captures of
// pressed buttons, the wheel, popups, and drag and drop.
#include <cstddef>

#include "Engine/Frame/Fr.h"

// The 24-byte payload of the mouse events 23, 24, 26, 27 and 28.
struct FrMouseEvent {
    u32 button;  // 0-4; 5 in moves; the wheel delta in event 28
    u32 flags;   // bit 0: double click
    float x, y;  // fractions of the window from its bottom-left; event 23: movement
    u32 held;    // buttons held after the event
    u32 modifiers;
};
static_assert(sizeof(FrMouseEvent) == 24);

// wparam of messages 28, 36, 37, 38 and 39.
struct FrMouseMsg {
    u32 button;
    u32 doubleClick;
    float x, y;  // the receiver's coordinates
    u32 over;    // the receiver is the frame under the pointer
    u32 held;    // the receiver's held mask after the message
    u32 modifiers;
};

// wparam of messages 30 to 34. To the source `result` is the drop result,
// to the target a pointer to it (i32) through which it accepts.
struct FrDragMsg {
    float x, y;
    u32 parameter;
    const void* payload;
    intptr_t result;
    u32 modifiers;
    u32 doubleClick;
};

// wparam of broadcast 59.
struct FrHoverChange {
    FrHandle hover;
    FrHandle previous;
};

enum FrMouseMask : u32 {
    FR_MOUSE_LEFT = 0x01,
    FR_MOUSE_MIDDLE = 0x02,
    FR_MOUSE_RIGHT = 0x04,
    FR_MOUSE_DROP = 0x08,
    FR_MOUSE_HOVER = 0x10,
    FR_MOUSE_WHEEL = 0x20,
};

// Event handlers (events 23 to 28).
void FrOnMouseDelta(const FrMouseEvent* e);
void FrOnMouseDown(const FrMouseEvent* e);
void FrOnMouseLeave();
void FrOnMouseMove(const FrMouseEvent* e);
void FrOnMouseUp(const FrMouseEvent* e);
void FrOnMouseWheel(const FrMouseEvent* e);

void FrFrameSetMouseMask(FrHandle frame, u32 set, u32 clear);
// The topmost frame whose mouse mask holds every bit of `mask` and whose
// hit test answers non-zero (the answer in *code), or null.
struct FrFrameRecord;
FrFrameRecord* FrMouseHitTest(const FrMouseEvent* e, u32 mask, u32* code);
FrHandle FrGetHoverFrame();
FrHandle FrGetPointerFrame();
FrHandle FrGetPopupFrame();
// A size above 0 makes a private copy of the payload; 0 keeps the pointer.
void FrFrameBeginDrag(FrHandle frame, u32 button, u32 flags, u32 parameter, const void* payload,
                      u32 size);
void FrCancelDrag();
FrHandle FrGetDragSource();
FrHandle FrGetDropTarget();
void FrMouseRefresh();
u32 FrMouseOnEscape(u32 key);
u32 FrMouseCaptureCount();

// The drag image: a window child of the root (id -2) placed at the pointer
// less the hotspot on every move; the end of a drag destroys it.
FrHandle FrDragImageCreate(u32 style, FrMsgProc proc, FrParam param, FrSize size,
                           FrPoint hotspot);
void FrDragImageDestroy();
FrHandle FrGetDragImage();

// Tooltips. A block of size 0 is passed by pointer; otherwise it is copied.
void FrFrameSetTip(FrHandle frame, u32 style, FrMsgProc proc, const void* block, u32 size);
// Anchor on the owner and alignment of the tip: 0x2 left, 0x4 right,
// 0x1 bottom, 0x8 top, centred where neither.
void FrFrameSetTipPlacement(FrHandle frame, u32 anchor, u32 align, FrPoint offset);
void FrFrameClearTip(FrHandle frame);
u32 FrFrameHasTip(FrHandle frame);
// The placement last set; 0 when the frame never had a tip.
u32 FrFrameGetTipPlacement(FrHandle frame, u32* anchor, u32* align, FrPoint* offset);
FrHandle FrGetTipWindow();  // the root's child -1, or 0

// Cursors: six standard ones (index 0-5) starting as the built-in arrow,
// and a frame's own, shown while it is the hover frame. Hotspots are pixels
// from the image's top left; images are named files opened once.
void FrCursorSetStandard(u32 index, const char16_t* name, i32 hotX, i32 hotY);
void FrCursorSetDefault(u32 index);
void FrFrameSetCursor(FrHandle frame, u32 index);
void FrFrameSetCursorImage(FrHandle frame, const char16_t* name, i32 hotX, i32 hotY);
// A frame's own cursor made anew starts as standard cursor 0 (keeping its
// hotspot); the image replaces it, or the texture is laid over it.
void FrFrameSetCursorByName(FrHandle frame, const char16_t* name);
void FrFrameSetCursorTexture(FrHandle frame, HandleRecord* image);
// The display changed: the device is asked again whether it has a
// hardware cursor, and the drawn cursor made again for its pixel size.
void FrCursorOnDisplayChange();
void FrFrameClearCursor(FrHandle frame);
void FrShowCursor(u32 show);  // visible while shows outnumber hides or match
// Once per picture: the hardware cursor, or the drawn one on devices
// without it.
void FrCursorRender();
