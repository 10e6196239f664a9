#pragma once
// The frame framework: every window element is a frame on an integer handle
// whose behaviour comes from a chain of message procedures.
#include <cstdint>

#include "Base/rtl/Types.h"

struct HandleRecord;

using FrHandle = u32;
using FrParam = uintptr_t;  // wparam and lparam: integers or record pointers

struct FrMessage {
    FrHandle frame;  // 0 for the class-level messages 4, 5 and 6
    u32 id;
    void** instance;  // the called entry's instance slot; null class-level
    u32 style;
    u32 flags;  // the called entry's flags
    u32 index;  // the called entry's chain index
};

using FrMsgProc = u32 (*)(const FrMessage* msg, FrParam wparam, FrParam lparam);

struct FrProcEntry {
    FrMsgProc proc;
    void* instance;
    u32 flags;  // bit 31: attached
};

constexpr u32 FR_ENTRY_ATTACHED = 0x80000000u;

// wparam of message 4. The class may rewrite *style and fills the out fields.
struct FrClassQuery {
    FrHandle parent;
    u32* style;
    FrParam param;
    FrMsgProc base;   // out
    u32 baseFlags;    // out; bit 31 must stay clear
    FrParam baseParam;  // out; preset to `param`
};

// wparam of messages 40 and 41.
struct FrNotifyRecord {
    FrHandle sender;
    u32 senderId;
    u32 code;
    FrParam first;
    FrParam second;
    u32 result;  // non-zero stops the notification at the sender
};

enum FrMessageId : u32 {
    FR_MSG_PAINT = 1,
    FR_MSG_ACTIVATE = 2,
    FR_MSG_CHARACTER = 3,
    FR_MSG_CLASS_QUERY = 4,
    FR_MSG_CLASS_REGISTER = 5,
    FR_MSG_CLASS_UNREGISTER = 6,
    FR_MSG_QUERY_CLOSE = 7,
    FR_MSG_PAINT_REQUEST = 8,
    FR_MSG_ATTACH = 9,
    FR_MSG_CREATED = 10,
    FR_MSG_DETACH = 11,
    FR_MSG_ENABLE = 12,
    FR_MSG_MARGINS = 13,
    FR_MSG_HIT_TEST_CLIENT = 14,
    FR_MSG_HIT_TEST_FRAME = 15,
    FR_MSG_IME_FIRST = 16,
    FR_MSG_IME_LAST = 23,
    FR_MSG_KEY_DOWN = 24,
    FR_MSG_FOCUS = 25,
    FR_MSG_KEY_UP = 26,
    FR_MSG_ALPHA = 27,
    FR_MSG_MOUSE_DOWN = 28,
    FR_MSG_HOVER = 29,
    FR_MSG_DRAG_END = 30,
    FR_MSG_DRAG_PROGRESS = 31,
    FR_MSG_DROP = 32,
    FR_MSG_DRAG_OVER = 33,
    FR_MSG_DROP_PROGRESS = 34,
    FR_MSG_NONCLIENT_ZONE = 35,
    FR_MSG_MOUSE_MOVE = 36,
    FR_MSG_LOCKED_MOVE = 37,
    FR_MSG_MOUSE_UP = 38,
    FR_MSG_WHEEL = 39,
    FR_MSG_CHILD_NOTIFY = 40,
    FR_MSG_NOTIFY = 41,
    FR_MSG_PLACED = 42,
    FR_MSG_CUSTOM_DRAW = 43,
    FR_MSG_SHOW = 44,
    FR_MSG_RESIZED = 45,
    FR_MSG_MEASURE = 46,
    FR_MSG_FONT = 47,
    FR_MSG_TEXT_READY = 48,
    FR_MSG_TIMER = 49,
    FR_MSG_MOVE_BEGIN = 50,
    FR_MSG_MOVE_END = 51,
    FR_MSG_RESIZE_BEGIN = 52,
    FR_MSG_RESIZE_END = 53,
    FR_MSG_RENDER = 54,
    FR_MSG_TICK = 55,
    FR_MSG_IME_LANGUAGE = 56,
    FR_MSG_KEY_BINDINGS = 57,
    FR_MSG_LANGUAGE = 58,
    FR_MSG_HOVER_CHANGED = 59,
    FR_MSG_APP_EVENT = 60,
    FR_MSG_UPDATE = 61,
    FR_MSG_FRAME_END = 62,
    FR_MSG_SCREEN_RESIZED = 63,
    FR_MSG_CLASS_FIRST = 64,
};

enum FrNotifyCode : u32 {
    FR_NOTIFY_CLOSE_REQUEST = 1,
    FR_NOTIFY_CREATED = 2,
    FR_NOTIFY_DESTROYED = 3,
    FR_NOTIFY_LAYOUT = 4,
    FR_NOTIFY_MOUSE_DOWN = 5,
    FR_NOTIFY_CLASS_FIRST = 6,
};

enum FrStyle : u32 {
    FR_STYLE_HIDDEN = 0x1,
    FR_STYLE_DISABLED = 0x2,
    FR_STYLE_POPUP = 0x8,
    FR_STYLE_MODAL = 0x10,
    FR_STYLE_WINDOW = 0x20,
    FR_STYLE_CUSTOM_DRAW = 0x40,
    FR_STYLE_FILL_PARENT = 0x80,
    FR_STYLE_QUEUE_PARENT = 0x100,
    FR_STYLE_LAYOUT_PARENT = 0x200,
};

enum FrState : u32 {
    FR_STATE_SCROLLED = 0x1,
    FR_STATE_CLIPPED = 0x2,
    FR_STATE_CREATED = 0x4,
    FR_STATE_CLOSING = 0x8,
    FR_STATE_DISABLED = 0x10,
    FR_STATE_FOCUS = 0x20,
    FR_STATE_HOVER = 0x40,
    FR_STATE_DRAG_OVER = 0x80,
    FR_STATE_ALWAYS = 0x100,
    FR_STATE_HIDDEN = 0x200,
    FR_STATE_OWN_ALPHA = 0x400,
    FR_STATE_LAID_OUT = 0x800,
    FR_STATE_NO_CUSTOM_DRAW = 0x1000,
    FR_STATE_FORCE_PLACE = 0x2000,
    FR_STATE_UI_LAYER = 0x4000,
    FR_STATE_MOVING = 0x8000,
    FR_STATE_RESIZING = 0x10000,
    FR_STATE_TRANSPARENT = 0x20000,
    FR_STATE_NOT_DRAWN = 0x20202,
    FR_STATE_INITIAL = 0x4100,
};

struct FrPoint {
    float x, y;
};
struct FrSize {
    float width, height;
};
struct FrRect {
    float left, bottom, right, top;
};

// Layout block: anchor flags and four values whose meaning follows them.
enum FrAnchor : u32 {
    FR_ANCHOR_FORM = 0x1,
    FR_ANCHOR_LEFT = 0x2,
    FR_ANCHOR_BOTTOM = 0x4,
    FR_ANCHOR_RIGHT = 0x8,
    FR_ANCHOR_TOP = 0x10,
};
struct FrLayoutBlock {
    u32 flags;
    float a, b, c, d;  // left, bottom, right, top values
};

// wparam of message 45.
struct FrSizeRecord {
    float clientWidth, clientHeight;
    FrRect frame;  // relative to the client's bottom-left corner
};
// wparam of message 42.
struct FrPlaceRecord {
    float x, y;  // relative to the parent's client bottom-left corner
    float width, height;
    float parentWidth, parentHeight;
};
// wparam of message 46.
struct FrMeasureRecord {
    float offeredWidth, offeredHeight;
    FrSize* wanted;
};
// wparam of messages 14 and 15.
struct FrHitRecord {
    float x, y;  // relative to the tested rectangle's bottom-left corner
    float width, height;
    u32* result;
};

// Lifecycle. Parent 0 is the root. Creation may end with the frame already
// destroyed by a handler: test the handle with FrFrameIsValid.
FrHandle FrFrameCreate(FrHandle parent, u32 style, u32 id, FrMsgProc proc, FrParam param,
                       const char16_t* name);
u32 FrFrameClose(FrHandle frame);
void FrFrameDestroy(FrHandle frame);  // dead handles are ignored
void FrFrameDestroyChildren(FrHandle frame);
u32 FrFrameIsClosing(FrHandle frame);
u32 FrFrameIsValid(FrHandle handle);

// Procedures and messages.
u32 FrFrameDefProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 FrFrameSend(FrHandle frame, u32 id, FrParam wparam, FrParam lparam);
void FrMsgBroadcast(u32 id, FrParam wparam, FrParam lparam);
void FrFrameNotifyParent(FrHandle frame, u32 code, FrParam first, FrParam second);
void FrFrameSubscribe(FrHandle frame, u32 id);
void FrFrameUnsubscribe(FrHandle frame, u32 id);
u32 FrFramePushProc(FrHandle frame, FrMsgProc proc, u32 flags);
void FrFrameReplaceProc(FrHandle frame, u32 index, FrMsgProc proc, u32 flags);
void FrFramePopProc(FrHandle frame, u32 index);
u32 FrFrameHasProc(FrHandle frame, FrMsgProc proc);
void FrFrameSetProcFlags(FrHandle frame, FrMsgProc proc, u32 set, u32 clear);

// State, style and user data.
void FrFrameShow(FrHandle frame, u32 show);
void FrFrameEnable(FrHandle frame, u32 enable);
u32 FrFrameIsShown(FrHandle frame);
u32 FrFrameIsEnabled(FrHandle frame);
u32 FrFrameIsEnabledInWindow(FrHandle frame);
u32 FrFrameIsShownInTree(FrHandle frame);
u32 FrFrameTestStyle(FrHandle frame, u32 mask);
void FrFrameSetUserData(FrHandle frame, u32 value);
u32 FrFrameGetUserData(FrHandle frame);
void FrFrameEnableDraw(FrHandle frame, u32 enable);  // message 43
void FrFrameSetUiLayer(FrHandle frame, u32 on);
u32 FrFrameHasFocus(FrHandle frame);
u32 FrFrameIsHovered(FrHandle frame);

// Input state of the event system.
u32 FrPointerLock(u32 mode);
u32 FrIsKeyDown(u32 key);      // 0 to 116
u32 FrIsKeyToggled(u32 key);   // Caps Lock (5) only
u32 FrIsMouseButtonDown(u32 button);  // 0 to 4

// Relations.
FrHandle FrFrameGetChild(FrHandle parent, u32 id);
FrHandle FrFrameGetParent(FrHandle frame);
u32 FrFrameGetId(FrHandle frame);
FrHandle FrFrameGetRelative(FrHandle parent, u32 kind, FrHandle reference);
u32 FrFrameIsAncestor(FrHandle frame, FrHandle other);
void FrFrameMoveSibling(FrHandle frame, u32 mode, FrHandle sibling);
void FrFrameSetLayer(FrHandle frame, i32 key);
void FrFrameActivate(FrHandle frame);

// Timers and the screen. Sizes are in interface units.
void FrFrameSetTimer(FrHandle frame, u32 id, float seconds);
void FrFrameKillTimer(FrHandle frame, u32 id);
void FrTimerTickAll(float seconds);
void FrScreenSetSize(u32 pixelWidth, u32 pixelHeight);
float FrGetPixelSize();

// wparam of message 49.
struct FrTimerMessage {
    u32 id;
    float elapsed;
};

// Geometry and layout.
void FrFrameSetRect(FrHandle frame, FrPoint pos, FrSize size);
void FrFrameSetRectEx(FrHandle frame, FrPoint pos, FrSize size, u32 flags);
void FrFrameSetPos(FrHandle frame, FrPoint pos);
void FrFrameSetSize(FrHandle frame, FrSize size);
void FrFrameSetWidth(FrHandle frame, float width);
void FrFrameSetHeight(FrHandle frame, float height);
void FrFrameSetScroll(FrHandle frame, FrPoint offset);
void FrFrameSetMinSize(FrHandle frame, u16 width, u16 height);
void FrFrameSetMaxSize(FrHandle frame, u16 width, u16 height);
void FrFrameSetLayout(FrHandle frame, const FrLayoutBlock* layout);
void FrFrameGetLayout(FrHandle frame, FrLayoutBlock* out);
FrSize* FrFrameGetMinSize(FrSize* out, FrHandle frame);
FrSize* FrFrameMeasure(FrSize* out, FrHandle frame, FrSize offered);
void FrFrameGetGeometry(FrHandle frame, FrPoint* pos, FrSize* size, FrSize* parentSize,
                        u32* flags);
FrRect* FrFrameGetMargins(FrRect* out, FrHandle frame);
FrRect* FrFrameGetVisibleRect(FrRect* out, FrHandle frame);
void FrFrameUpdateLayout(FrHandle frame);
void FrFrameQueueLayout(FrHandle frame);
// Reference -1: the rule added just before. The first rule of a frame is
// placed relative to the parent.
void FrFrameAddLayoutRule(FrHandle frame, u32 target, u32 flags, u32 reference);
FrPoint* FrFramePointToFrame(FrPoint* out, FrHandle frame, FrPoint point, FrHandle other);
FrPoint* FrFrameUnitToLocal(FrPoint* out, FrHandle frame, FrPoint unit);
FrPoint* FrSnapPointToPixel(FrPoint* out, FrPoint point);
// Field of view in radians and distance, both above 0.
void FrFrameSetPerspective(FrHandle frame, float fieldOfView, float distance);
float FrSnapToPixel(float value);

// Forms.
void FrFormLoadFile(const char16_t* path);
// One control of a form registered from code.
struct FrFormControl {
    u32 id;
    i32 x, y;
    u32 width, height;
    u32 flags;
    u32 unused;
    u32 minWidth, minHeight;
};
enum FrFormAnchor : u32 {
    FR_FORM_BOTTOM = 0x1,
    FR_FORM_LEFT = 0x2,
    FR_FORM_RIGHT = 0x4,
    FR_FORM_TOP = 0x8,
    FR_FORM_SCREEN = 0x10,
    FR_FORM_BY_ID = 0x80000000u,
};
u32 FrFormRegister(FrHandle frame, const char16_t* name, FrSize designed, u32 count,
                   const FrFormControl* controls);
u32 FrFrameApplyForm(FrHandle frame, const char16_t* name);

// Content layers. wparam of message 8 (13 words), of message 1 (six words).
struct FrPaintRecord {
    u32 dirty;
    float width, height;
    FrRect frame;   // (0, 0, width, height)
    FrRect client;  // in the frame's own coordinates
    u32 pressedZone, hoverZone;  // of the frame under the pointer, else 0
};
struct FrPaintLayerRecord {
    u32 layer;  // always 0
    HandleRecord* model;  // free for the handler
    FrRect client;
};
// Kinds: 0 and 2 every layer dirty, 1 and 3 reposition, 4 the layers of `mask`.
void FrContentInvalidate(FrHandle frame, u32 kind, u32 mask);
// Only into a layer being painted; take: the caller's references move in.
void FrContentAddModels(FrHandle frame, u32 count, const HandleRecord* const* models, u32 layer,
                        u32 take);
void FrContentTick(float seconds);
enum FrFadeFlag : u32 {
    FR_FADE_DESTROY = 1,
    FR_FADE_FOCUS = 2,
    FR_FADE_RESTART = 4,
};
void FrFrameFade(FrHandle frame, u32 flags, float startAlpha, float endAlpha, float seconds);
void FrFrameSetAlpha(FrHandle frame, float alpha);
float FrFrameGetAlpha(FrHandle frame);
void FrFrameSetOwnAlpha(FrHandle frame, u32 on);
u32 FrContentLayerCount(FrHandle frame, u32 layer);  // models in a layer

// Drawing all frames. wparam of message 43.
struct FrCustomDrawRecord {
    FrParam argument;
    float x0, y0, x1, y1;  // the current viewport in [0, 1]
};
void FrCacheDraw(FrParam argument);
void FrShowUi(u32 show);
u32 FrIsUiShown();
