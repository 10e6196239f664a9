#pragma once
// The program's own small windows (splash, install dialogs, alerts): one
// window class, a client area the owner paints into a 24-bit pixel buffer,
// text with the built-in fonts, a timer, and the modal pump the flows run
// until they finish. All calls belong to the thread that made the windows.
#include "Base/os/OsInput.h"
#include "Base/rtl/Types.h"
#include "Platform/PlatWindow.h"

class OsWindow {
public:
    virtual ~OsWindow() = default;
    virtual void OnIdle() {}
    virtual void OnInput(const OsInputRecord& /*record*/) {}
    // pixels: top-down rows of width * 3 bytes, blue-green-red.
    virtual void OnPaint(u8* /*pixels*/, u32 /*width*/) {}
    u32 m_windowIndex = 0xFFFFFFFFu;
};

struct OsRect {
    i32 left, top, right, bottom;
};

enum : u32 {
    OS_TEXT_CENTER = 0x01,
    OS_TEXT_RIGHT = 0x02,
    OS_TEXT_VCENTER = 0x04,
    OS_TEXT_BOTTOM = 0x08,
    OS_TEXT_WRAP = 0x10,
};

struct OsWindowText {
    u32 font;
    u32 colour;  // blue in the low byte, then green, then red
    OsRect rect;
    u32 flags;
    const char16_t* text;
    const char16_t** next;  // optional: where the following line starts
};

constexpr char OS_WINDOW_CLASS[] = "Tolvanir_Dialog_Class";

// Width and height are rounded up to multiples of 4.
OsWindow* OsWindowCreate(OsWindow* owner, const char* title, u32 width, u32 height, u32 closeBox);
void OsWindowDestroy(OsWindow* owner);
// 1 when a system window was destroyed; the record stays until
// OsWindowDestroy.
u32 OsWindowClose(OsWindow* owner);
// 0 when no window exists. Without a waiting message: idle calls, and
// returns at once unless wait is set.
u32 OsWindowPump(u32 wait);
void OsWindowRedraw(OsWindow* owner);
// Ticks arrive as input records of kind OS_INPUT_TIMER.
void OsWindowSetTimer(OsWindow* owner, u32 ms);
void OsWindowKillTimer(OsWindow* owner);
u32 OsWindowAddFont(OsWindow* owner, u32 height, u32 bold, u32 underline);
u32 OsWindowFontHeight(OsWindow* owner, u32 font);
// 0 outside painting.
u32 OsWindowTextWidth(OsWindow* owner, u32 font, const char16_t* text);
u32 OsWindowLineClass(OsWindow* owner, u32 font);
// Only from OnPaint.
void OsWindowDrawText(OsWindow* owner, const OsWindowText& text);
PlatWnd OsWindowGetLast();
PlatWnd OsWindowHandle(OsWindow* owner);
void OsWindowCenter(PlatWnd window);

// What the headless stand-in shows: the last painted client area.
const u8* OsWindowPixels(OsWindow* owner, u32* width, u32* height);
u32 OsWindowHasCloseBox(OsWindow* owner);
// Test hook: the code page id and language the wrapping follows; ~0u for
// the system's.
void OsWindowTestSetTextSettings(u32 codePageId, u32 language);
