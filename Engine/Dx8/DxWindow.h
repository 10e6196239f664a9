/*
 * Keeps a device record, its stored settings and its platform window in step. DxDeviceCreateBase
 * binds the library, copies the adapter and creates the window, whose create message attaches the
 * record as user data and reads the desktop mode. From then on DxWindowProc writes moves and sizes
 * into the settings, and answers maximize, Alt+Enter and display changes by running DxApply. The
 * state in DxWinState is shared by all devices of one back end; its applying flag keeps the
 * procedure from storing moves and sizes while settings are being applied.
 */
#pragma once
// The render window every back-end device presents into, told once for both
// back ends: class and creation, style, placement and moves per settings
// bank (0 full screen, 1 hidden, 2 windowed), the cursor built from a
// texture, the sticky-keys guard, the input-method commands and the window
// procedure. A back end supplies its settings application through
// DxWin<T>().apply.
#include <cstring>
#include <vector>

#include "Base/os/OsInput.h"
#include "Base/os/OsStr.h"
#include "Engine/Dx8/DxBackend.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Image/ImgFmt.h"
#include "Platform/PlatInput.h"

constexpr const char* DX_WINDOW_CLASS = "Tolvanir_Dx_Window_Class";

// Window messages the procedure knows beyond the platform's list.
enum : u32 {
    DX_WM_ERASEBKGND = 0x0014,
    DX_WM_SETCURSOR = 0x0020,
    DX_WM_NCDESTROY = 0x0082,
    DX_WM_NCHITTEST = 0x0084,
    DX_WM_CHAR = 0x0102,
    DX_WM_SYSCHAR = 0x0106,
    DX_WM_MOUSEMOVE = 0x0200,
};
constexpr u32 DX_VK_TAB = 9, DX_VK_RETURN = 13;
constexpr u32 DX_BANK_FULL = 0, DX_BANK_HIDDEN = 1, DX_BANK_WINDOWED = 2;

// The input-method support; every member may be null (nothing happens).
struct DxImeLayer {
    void (*startup)();
    void (*attach)(PlatWnd wnd);
    void (*detach)(PlatWnd wnd);
    void (*setFullScreen)(u32 on);
    // Kinds 0..6: disable, enable, close candidates a, select candidate b of
    // list a, the same making it the first of its page, cancel, complete.
    void (*command)(PlatWnd wnd, u32 kind, u32 a, u32 b);
};
const DxImeLayer* DxImeGet();
void DxImeSet(const DxImeLayer* layer);  // null: none

// The performance overlay's keys (the overlay is a later part).
struct DxOverlayKeys {
    // Shift is passed along because Tab arrives as the same character with or without it.
    void (*tab)(void* overlay, u32 shift);
    void (*character)(void* overlay, u32 ch);
};
DxOverlayKeys* DxOverlayKeysGet();

// One class serves both back ends: its procedure hands each window to the
// procedure of the back end that made it.
using DxBackEndProc = intptr_t (*)(PlatWnd wnd, u32 msg, uintptr_t wParam, intptr_t lParam);
void DxWindowRegisterProc(u32 backEnd, DxBackEndProc proc);
// Must be set before the window is created, since its first messages arrive before the handle is
// returned; 0 ends the claim.
void DxWindowSetCreator(u32 backEnd);  // the back end whose window is being made
void DxWindowForget(PlatWnd wnd);
intptr_t DxWindowClassProc(PlatWnd wnd, u32 msg, uintptr_t wParam, intptr_t lParam);

template <class T>
struct DxWinState {
    // Null until a back end fills it in; DxApply reports through DxNotBuilt in that case.
    bool (*apply)(typename T::Device* dev, u32 mask) = nullptr;
    // Raised by DxDeviceCreateBase and lowered by the destroy message; reaching 0 posts the quit
    // message.
    u32 visibleWindows = 0;  // device windows not in bank 1
    // While nonzero, move, size and display-change messages leave the settings alone.
    u32 applying = 0;        // a settings application is running
    u32 versionWord = 0;
    // Makes the 32 x 32 cursor from its planes (tests look at them here).
    u32 (*createCursor)(const void* colour, u32 bits, const u8* mask, i32 hotX, i32 hotY) = &PlatCursorCreateColor;
};

template <class T>
DxWinState<T>& DxWin() {
    static DxWinState<T> s_state;
    return s_state;
}

// ---- Settings through the engine's callbacks ----

template <class T>
bool DxSettingGet(const typename T::Device* dev, u32 k, u32* value) {
    auto fn = GrDdiCallback<GrCbGetSetting>(&DxS<T>().callbacks, GR_CB_GET_SETTING);
    return fn(dev->index, k, value) != 0;
}

// Reads a setting with a fallback, for callers that can't tell a missing value from a failure and
// don't need to.
template <class T>
u32 DxSettingOr(const typename T::Device* dev, u32 k, u32 otherwise) {
    u32 v = 0;
    return DxSettingGet<T>(dev, k, &v) ? v : otherwise;
}

// Unlike a read, a write names its bank. The window procedure passes mark 1 for moves and sizes
// that come from messages; placement and the refresh retry pass 0.
template <class T>
void DxSettingSet(const typename T::Device* dev, u32 bank, u32 k, u32 value, u32 mark) {
    GrDdiCallback<GrCbSetSetting>(&DxS<T>().callbacks, GR_CB_SET_SETTING)(dev->index, bank, k, value, mark);
}

template <class T>
void DxSelectBank(const typename T::Device* dev, u32 bank) {
    GrDdiCallback<GrCbSelectBank>(&DxS<T>().callbacks, GR_CB_SELECT_BANK)(dev->index, bank, 0);
}

template <class T>
PlatWnd DxParentWindow(const typename T::Device* dev) {
    return GrDdiCallback<GrCbGetBackendWord>(&DxS<T>().callbacks, GR_CB_GET_BACKEND_WORD)(dev->index);
}

// A false return means the settings did not take; the window procedure then selects the previous
// bank and applies again.
template <class T>
bool DxApply(typename T::Device* dev, u32 mask) {
    auto fn = DxWin<T>().apply;
    if (!fn)
        DxNotBuilt("settings application not built", __LINE__);
    return fn(dev, mask);
}

// The adapter's desktop mode and the work area. The newer back end takes a
// lost device's answer as 1024 x 768.
template <class T>
void DxReadDesktop(typename T::Device* dev) {
    typename T::Api* api = DxBindGet<T>();
    ASSERT_MSG(api, "Direct3D not loaded");
    PlatGfxResult r = api->GetAdapterDisplayMode(dev->adapter.ordinal, &dev->desktopMode);
    if (T::kDx9 && r == PLATGFX_ERR_DEVICELOST)
        dev->desktopMode = {1024, 768, 0, PLATGFX_FMT_X8R8G8B8};
    else
        ASSERT_MSG(!PlatGfxFailed(r), "!FAILED(result), GetAdapterDisplayMode");
    PlatRect work;
    // DxPlaceWindow limits windows to this area, so it is read together with the desktop mode.
    PlatDisplayWorkArea(&work);
    dev->workArea = work;
}

// ---- Creation, style, placement ----

template <class T>
bool DxWindowCreate(typename T::Device* dev) {
    DxWinState<T>& w = DxWin<T>();
    // A fully transparent class cursor of the system's cursor size.
    u32 cw = 32, ch = 32;
    PlatDisplayCursorSize(&cw, &ch);
    // One bit per pixel, rounded up to whole bytes and then to rows of 4 bytes: a width of 32
    // gives 4, a width of 48 gives 6 bytes and so a pitch of 8.
    const u32 pitch = ((cw + 7) / 8 + 3) / 4 * 4;
    // An AND bit of 1 with an XOR bit of 0 leaves the screen pixel as it was.
    std::vector<u8> andPlane(size_t(pitch) * ch, 0xFF), xorPlane(size_t(pitch) * ch, 0);
    u32 classCursor = PlatCursorCreate(i32(cw), i32(ch), 0, 0, andPlane.data(), xorPlane.data(), pitch);

    // A window of that other program's class would sit over ours. Only this
    // process's windows are visible to the search.
    if (PlatWnd mom = PlatWindowFind("MOM Class")) {
        PlatWindowShow(mom, PLAT_SW_HIDE);
        PlatSendMessage(mom, PLAT_WM_DESTROY, 0, 0);
        PlatSendMessage(mom, DX_WM_NCDESTROY, 0, 0);
    }
    PlatRect work;
    PlatDisplayWorkArea(&work);
    if (const DxImeLayer* ime = DxImeGet(); ime && ime->startup)
        ime->startup();

    w.versionWord = PlatVersionWord();
    PlatWndClass cls{DX_WINDOW_CLASS, &DxWindowClassProc, PLAT_CS_VREDRAW | PLAT_CS_HREDRAW | PLAT_CS_DBLCLKS,
                     classCursor};
    PlatWindowRegisterClassEx(cls);
    const char* title = GrDdiCallback<GrCbGetTitle>(&DxS<T>().callbacks, GR_CB_GET_TITLE)(dev->index);
    char16_t wide[256];
    OsAnsiToWide(wide, title ? title : "Untitled", 256);
    std::string utf8 = OsWideToUtf8(wide);
    // The class procedure already runs inside PlatWindowCreateEx, so the creator has to be known
    // by then. Setting it back to 0 keeps later unknown windows from being assigned to this back
    // end.
    DxWindowSetCreator(T::kBackEndId);
    // The device goes in as the creation parameter; the create message picks it up there and
    // stores it as the window's user data.
    PlatWnd wnd = PlatWindowCreateEx(DX_WINDOW_CLASS, utf8.c_str(), PLAT_WS_OVERLAPPEDWINDOW, work.left, work.top,
                                     work.right - work.left, work.bottom - work.top, 0, dev);
    DxWindowSetCreator(0);
    PlatCursorDestroy(classCursor);
    if (!wnd)
        return false;
    dev->window = wnd;
    if (const DxImeLayer* ime = DxImeGet(); ime && ime->attach)
        ime->attach(wnd);
    // Measured while the window has its overlapped style, these are the frame widths that
    // DxPlaceWindow and DxMoveWindow use to convert between client area and outer window.
    PlatRect insets{};
    PlatWindowGetInsets(wnd, &insets);
    dev->insets = insets;
    return true;
}

// Builds the style from the bank, except that a parent window overrides it and makes a child. The
// hidden bank keeps the current style and stacking order.
template <class T>
void DxSetWindowStyle(typename T::Device* dev) {
    ASSERT_MSG(dev->window, "window style without a window");
    const PlatWnd wnd = dev->window;
    // The style is replaced as a whole below, so the visible bit has to be carried over or a shown
    // window would lose it.
    u32 style = PlatWindowIsVisible(wnd) ? PLAT_WS_VISIBLE : 0;
    PlatWnd after = PLAT_HWND_NOTOPMOST;
    // Position and size are ignored here; the frame-changed flag is what makes the system
    // recompute the frame for the new style.
    u32 flags = PLAT_SWP_NOSIZE | PLAT_SWP_NOMOVE | PLAT_SWP_FRAMECHANGED;
    if (PlatWnd parent = DxParentWindow<T>(dev)) {
        PlatWindowSetParent(wnd, parent);
        style |= PLAT_WS_CHILD;
    } else if (dev->bank == DX_BANK_WINDOWED) {
        style |= PLAT_WS_OVERLAPPEDWINDOW;
    } else if (dev->bank == DX_BANK_FULL) {
        style |= PLAT_WS_POPUP | PLAT_WS_SYSMENU;
        after = PLAT_HWND_TOPMOST;
    } else {
        style = PlatWindowGetStyle(wnd);
        flags |= PLAT_SWP_NOZORDER;
    }
    PlatWindowSetStyle(wnd, style);
    PlatWindowSetPos(wnd, after, 0, 0, 0, 0, flags);
}

// Works out the client rectangle in three steps: a default for the bank, then any stored settings
// on top, then the work-area limits outside full screen. The result is written back to the
// settings, where DxMoveWindow reads it.
template <class T>
void DxPlaceWindow(typename T::Device* dev) {
    i32 x = 0, y = 0;
    // These defaults survive only in the hidden bank; the other two replace them with the desktop
    // mode or the current client area.
    u32 width = 256, height = 256;
    const u32 bank = dev->bank;
    if (bank == DX_BANK_FULL) {
        width = dev->desktopMode.width;
        height = dev->desktopMode.height;
    } else if (bank == DX_BANK_WINDOWED) {
        PlatRect client{};
        PlatWindowGetClientRect(dev->window, &client);
        i32 sx = 0, sy = 0;
        // Stored positions describe the client area's corner on the screen, not the outer frame's,
        // so the default must be converted the same way.
        PlatWindowClientToScreen(dev->window, &sx, &sy);
        x = sx;
        y = sy;
        width = u32(client.right - client.left);
        height = u32(client.bottom - client.top);
        u32 v;
        if (DxSettingGet<T>(dev, GR_SET_WINDOW_X, &v))
            x = i32(v);
        if (DxSettingGet<T>(dev, GR_SET_WINDOW_Y, &v))
            y = i32(v);
    }
    u32 v;
    if (DxSettingGet<T>(dev, GR_SET_WIDTH, &v))
        width = v;
    if (DxSettingGet<T>(dev, GR_SET_HEIGHT, &v))
        height = v;
    if (bank != DX_BANK_FULL) {
        // A child window has no frame of its own here, so it takes no insets.
        PlatRect in = DxParentWindow<T>(dev) ? PlatRect{0, 0, 0, 0} : dev->insets;
        const PlatRect& work = dev->workArea;
        // Unsigned on purpose: a window placed left of the work area stays there.
        u32 minX = u32(work.left + in.left), minY = u32(work.top + in.top);
        // With minX 8, an x of 2 is raised to 8, but an x of -100 compares as 4294967196 and is
        // left alone.
        if (u32(x) < minX)
            x = i32(minX);
        if (u32(y) < minY)
            y = i32(minY);
        // The largest client area whose frame still fits: a work area 1920 wide with insets of 8
        // on both sides allows 1904. Only the size is limited here, the position stays as it is.
        u32 maxW = u32(work.right - work.left - in.left - in.right);
        u32 maxH = u32(work.bottom - work.top - in.top - in.bottom);
        width = width < maxW ? width : maxW;
        height = height < maxH ? height : maxH;
    }
    dev->clientRect = PlatRect{x, y, x + i32(width), y + i32(height)};
    // The limited values replace the stored ones, so the settings agree with clientRect.
    DxSettingSet<T>(dev, bank, GR_SET_WINDOW_X, u32(x), 0);
    DxSettingSet<T>(dev, bank, GR_SET_WINDOW_Y, u32(y), 0);
    DxSettingSet<T>(dev, bank, GR_SET_WIDTH, width, 0);
    DxSettingSet<T>(dev, bank, GR_SET_HEIGHT, height, 0);
}

// Moves the window to the stored placement, so DxPlaceWindow has to have filled the settings
// first; a missing value counts as 0.
template <class T>
void DxMoveWindow(typename T::Device* dev) {
    if (dev->bank == DX_BANK_HIDDEN)
        return;
    const i32 x = i32(DxSettingOr<T>(dev, GR_SET_WINDOW_X, 0));
    const i32 y = i32(DxSettingOr<T>(dev, GR_SET_WINDOW_Y, 0));
    const i32 w = i32(DxSettingOr<T>(dev, GR_SET_WIDTH, 0));
    const i32 h = i32(DxSettingOr<T>(dev, GR_SET_HEIGHT, 0));
    if (dev->bank == DX_BANK_FULL) {
        ASSERT_MSG(x == 0 && y == 0, "full screen placed off the origin");
        // Full screen moves nothing and only announces the size, width in the low word and height
        // in the high one: 1024 x 768 gives 0x03000400. The maximized code keeps the procedure's
        // size branch from storing it as a setting.
        PlatSendMessage(dev->window, PLAT_WM_SIZE, PLAT_SIZE_MAXIMIZED,
                        intptr_t(u32(w) & 0xFFFF) | intptr_t(u32(h) & 0xFFFF) << 16);
        return;
    }
    if (DxParentWindow<T>(dev)) {
        PlatWindowMove(dev->window, x, y, w, h);
        return;
    }
    const PlatRect& in = dev->insets;
    // Grows the client rectangle by the frame: a client area of 640 x 480 at 100, 100 with insets
    // of 8, 31, 8 and 8 becomes a window of 656 x 519 at 92, 69.
    PlatWindowMove(dev->window, x - in.left, y - in.top, w + in.left + in.right, h + in.top + in.bottom);
}

// ---- Cursor ----

template <class T>
void DxDestroyCursor(typename T::Device* dev) {
    if (dev->cursor) {
        PlatCursorDestroy(dev->cursor);
        // Zeroed so that a second call or the mouse-move branch can't use the destroyed handle.
        dev->cursor = 0;
    }
    if (dev->window)
        PlatWindowSetClassCursor(dev->window, 0);
    PlatCursorSet(0);
}

// Replaces the device's cursor with one made from its texture. The old cursor goes first, so a
// texture of -1 ends with no cursor at all.
template <class T>
void DxBuildCursor(typename T::Device* dev) {
    DxDestroyCursor<T>(dev);
    if (dev->cursorTexture == -1)
        return;
    const GrDdiCallbacks* cb = &DxS<T>().callbacks;
    const u32 id = u32(dev->cursorTexture);
    ImgSize size{};
    u32 levels = 0, flags = 0;
    GrDdiCallback<GrCbTextureGetInfo>(cb, GR_CB_TEXTURE_GET_INFO)(id, &size, &levels, &flags);
    // The texture's level 0 is written whole: size the buffers from it and
    // keep the top-left 32 x 32, padding a smaller one transparent.
    const u64 pixels = u64(size.width) * size.height;
    ASSERT_MSG(size.width && size.height && pixels <= (u64(1) << 26), "cursor texture size");
    const u32 fmt = dev->displayMode.format;
    // Display formats within this range of values get 32-bit colour, all others 16-bit 565.
    const bool wide = fmt >= PLATGFX_FMT_R8G8B8 && fmt <= PLATGFX_FMT_X8R8G8B8;
    const u32 bpp = wide ? 4 : 2;
    std::vector<u8> alpha(size_t(pixels), 0);
    std::vector<u8> colour(size_t(pixels) * bpp, 0);
    auto blt = GrDdiCallback<GrCbTextureBlt>(cb, GR_CB_TEXTURE_BLT);
    // Alpha is fetched separately because 565 colour has no room for it, and the mask needs it in
    // both cases.
    blt(id, alpha.data(), IMG_FMT_A8, size.width, 0);
    blt(id, colour.data(), wide ? IMG_FMT_ARGB8888 : IMG_FMT_RGB565, size.width * bpp, 0);
    u8 mask[32 * 4];
    // A set mask bit means transparent; the loop clears the bits of pixels with alpha of 128 or
    // more, and the rest keep zero colour.
    std::memset(mask, 0xFF, sizeof mask);
    std::vector<u8> plane(32 * 32 * bpp, 0);
    for (u32 y = 0; y < 32 && y < size.height; ++y)
        for (u32 x = 0; x < 32 && x < size.width; ++x) {
            const size_t at = size_t(y) * size.width + x;
            if (alpha[at] < 128)
                continue;
            // The highest bit is the leftmost pixel: x = 10 clears 0x20 in the row's second byte.
            mask[y * 4 + x / 8] &= u8(~(0x80u >> (x % 8)));
            // Source rows are as wide as the texture and target rows are 32 pixels, hence the two
            // different indices.
            std::memcpy(&plane[(y * 32 + x) * bpp], &colour[at * bpp], bpp);
        }
    dev->cursor = DxWin<T>().createCursor(plane.data(), bpp * 8, mask, i32(dev->cursorHotX), i32(dev->cursorHotY));
    PlatCursorSet(dev->cursor);
    if (dev->window)
        PlatWindowSetClassCursor(dev->window, dev->cursor);
}

// ---- Sticky keys ----

template <class T>
void DxStickyKeysOff(typename T::Device* dev) {
    // The first word is the record's size in bytes, the second receives the flags.
    dev->stickyKeys[0] = 8;
    dev->stickyKeys[1] = 0;
    PlatStickyKeysGet(dev->stickyKeys);
    if (dev->stickyKeys[1] & PLAT_SKF_HOTKEYACTIVE) {
        // The change is made in a copy, so the device keeps the user's own flags for
        // DxStickyKeysRestore.
        u32 off[2] = {dev->stickyKeys[0], dev->stickyKeys[1] & ~PLAT_SKF_HOTKEYACTIVE};
        PlatStickyKeysSet(off);
    }
}

// Does something only if the saved flags had the hot key on, the one case DxStickyKeysOff changes.
// Clearing the record afterwards makes a repeated call harmless.
template <class T>
void DxStickyKeysRestore(typename T::Device* dev) {
    if (dev->stickyKeys[1] & PLAT_SKF_HOTKEYACTIVE) {
        PlatStickyKeysSet(dev->stickyKeys);
        dev->stickyKeys[0] = dev->stickyKeys[1] = 0;
    }
}

// ---- Commands ----

template <class T>
u32 DxCmdDestroyWindow(typename T::Device* dev, const GrDdiHeader*) {
    if (dev && dev->window) {
        PlatWindowDestroy(dev->window);
        // The destroy message is handled before PlatWindowDestroy returns, and that branch clears
        // the handle.
        ASSERT_MSG(!dev->window, "window handle left after destruction");
    }
    return DDI_OK;
}

// Stores the texture and hot spot before testing the adapter, so they are kept even when the
// command fails for lack of the HAL flag.
template <class T>
u32 DxCmdCursor(typename T::Device* dev, const GrDdiHeader* h) {
    ASSERT(h->size >= sizeof(GrDdiCmdCursor));
    ASSERT_MSG(dev, "cursor without a device record");
    GrDdiCmdCursor cmd;
    std::memcpy(&cmd, h, sizeof cmd);
    dev->cursorTexture = i32(cmd.textureId);
    dev->cursorHotX = u32(cmd.hotX);
    dev->cursorHotY = u32(cmd.hotY);
    if (!(dev->adapter.capsFlags & DX_CAPS_HAL))
        return DDI_FAILED;
    DxBuildCursor<T>(dev);
    return DDI_OK;
}

// Answers with 0 when there is no device, and still succeeds when the caller gives no place for
// the handle.
template <class T>
u32 DxCmdWindow(typename T::Device* dev, const GrDdiHeader* h) {
    ASSERT(h->size >= sizeof(GrDdiCmdWindow));
    ASSERT_MSG(DxBindGet<T>(), "Direct3D not loaded");
    GrDdiCmdWindow cmd;
    std::memcpy(&cmd, h, sizeof cmd);
    if (cmd.window)
        *cmd.window = dev ? dev->window : 0;
    return DDI_OK;
}

template <class T>
u32 DxCmdIme(typename T::Device* dev, const GrDdiHeader* h) {
    ASSERT(h->size >= sizeof(GrDdiCmdIme));
    GrDdiCmdIme cmd;
    std::memcpy(&cmd, h, sizeof cmd);
    // Without a window the command counts as done, and its kind isn't checked.
    if (!dev || !dev->window)
        return DDI_OK;
    ASSERT_MSG(cmd.kind <= 6, "input-method command kind above 6");
    if (const DxImeLayer* ime = DxImeGet(); ime && ime->command)
        ime->command(dev->window, cmd.kind, cmd.a, cmd.b);
    return DDI_OK;
}

// ---- The window procedure ----

template <class T>
intptr_t DxWindowProc(PlatWnd wnd, u32 msg, uintptr_t wParam, intptr_t lParam) {
    DxWinState<T>& w = DxWin<T>();
    // Null for messages that arrive before the create message stores it, so the branches below
    // have to test it.
    auto* dev = reinterpret_cast<typename T::Device*>(PlatWindowGetUserData(wnd));
    bool handled = false;
    intptr_t result = 0;
    switch (msg) {
        case PLAT_WM_CREATE: {
            auto* info = reinterpret_cast<const PlatCreateInfo*>(lParam);
            dev = static_cast<typename T::Device*>(info->param);
            PlatWindowSetUserData(wnd, intptr_t(dev));
            // Done during creation so that the desktop mode and work area are filled in before
            // DxWindowCreate returns.
            if (dev)
                DxReadDesktop<T>(dev);
            break;
        }
        case PLAT_WM_DESTROY:
            if (dev) {
                if (dev->bank != DX_BANK_HIDDEN) {
                    // Marking the bank hidden first means a window is counted down only once, and
                    // it also sends this message past the input layer at the end.
                    dev->bank = DX_BANK_HIDDEN;
                    if (--w.visibleWindows == 0) {
                        PlatProcessSetPriority(PLAT_PRIORITY_NORMAL);
                        PlatPostQuitMessage(0);
                    }
                }
                if (const DxImeLayer* ime = DxImeGet(); ime && ime->detach)
                    ime->detach(wnd);
                dev->window = 0;
                PlatCursorSetClip(nullptr);
            }
            // Messages that still follow destruction find no owner and get default handling.
            DxWindowForget(wnd);
            break;
        case PLAT_WM_MOVE:
            if (dev && !w.applying && !PlatWindowIsMinimized(wnd)) {
                // Coordinates are signed 16-bit words, so 0xFFF6 has to become -10 and not 65526.
                // Minimized windows are skipped because their position isn't one to return to.
                DxSettingSet<T>(dev, dev->bank, GR_SET_WINDOW_X, u32(i32(i16(lParam & 0xFFFF))), 1);
                DxSettingSet<T>(dev, dev->bank, GR_SET_WINDOW_Y, u32(i32(i16((lParam >> 16) & 0xFFFF))), 1);
            }
            break;
        case PLAT_WM_SIZE:
            // Only ordinary resizing is stored; this also skips the message DxMoveWindow sends in
            // full screen.
            if (dev && !w.applying && wParam != PLAT_SIZE_MINIMIZED && wParam != PLAT_SIZE_MAXIMIZED) {
                DxSettingSet<T>(dev, dev->bank, GR_SET_WIDTH, u32(i32(i16(lParam & 0xFFFF))), 1);
                DxSettingSet<T>(dev, dev->bank, GR_SET_HEIGHT, u32(i32(i16((lParam >> 16) & 0xFFFF))), 1);
            }
            break;
        case PLAT_WM_ACTIVATEAPP:
            if (dev) {
                if (wParam) {
                    PlatProcessSetPriority(PLAT_PRIORITY_NORMAL);
                    DxStickyKeysOff<T>(dev);
                    if (dev->bank == DX_BANK_FULL) {
                        PlatRect client{};
                        PlatWindowGetClientRect(wnd, &client);
                        // The clip rectangle is in screen coordinates, which match the client's
                        // because full screen sits at the origin.
                        PlatCursorSetClip(&client);
                    } else {
                        PlatCursorSetClip(nullptr);
                    }
                } else {
                    PlatProcessSetPriority(PLAT_PRIORITY_IDLE);
                    DxStickyKeysRestore<T>(dev);
                    PlatCursorSetClip(nullptr);
                }
            }
            break;
        case DX_WM_SETCURSOR:
            // Counting the message as handled keeps the default procedure from setting the class
            // cursor.
            if (dev && (dev->adapter.compatFlags & T::Compat(DX_COMPAT_SWALLOW_SETCURSOR)))
                handled = true;
            break;
        case PLAT_WM_CLOSE:
            // Default handling would destroy the window; here it stays until DxCmdDestroyWindow is
            // called.
            handled = true;
            break;
        case DX_WM_ERASEBKGND:
            handled = true;
            // A result of 1 says the background is already erased, so the system doesn't paint
            // over the rendered picture.
            result = 1;
            break;
        case DX_WM_NCHITTEST:
            if (dev && dev->bank == DX_BANK_FULL) {
                handled = true;
                // 1 is the hit code for the client area, so no part of a full-screen window acts
                // as a border or caption.
                result = 1;
            }
            break;
        case PLAT_WM_DISPLAYCHANGE:
            if (dev && dev->bank == DX_BANK_WINDOWED && !w.applying) {
                // The desktop has to be read again before applying, or placement would use the old
                // mode and work area.
                DxReadDesktop<T>(dev);
                DxApply<T>(dev, 0x2005);
            }
            break;
        case DX_WM_CHAR:
            if (dev && dev->overlay && wParam == DX_VK_TAB && DxOverlayKeysGet()->tab)
                DxOverlayKeysGet()->tab(dev->overlay, OsKeyIsDown(OS_KEY_SHIFT));
            break;
        case DX_WM_SYSCHAR:
            // Characters typed with Alt held arrive here; they are passed on without being marked
            // handled, so later handling still sees them.
            if (dev && dev->overlay && DxOverlayKeysGet()->character)
                DxOverlayKeysGet()->character(dev->overlay, u32(wParam));
            break;
        case PLAT_WM_SYSCOMMAND:
            // The system uses the low four bits of wParam for itself, so 0xF032 must compare as
            // 0xF030.
            if ((wParam & 0xFFF0) == PLAT_SC_MAXIMIZE && dev) {
                handled = true;
                if (PlatWindowIsMinimized(wnd))
                    PlatWindowShow(wnd, PLAT_SW_RESTORE);
                // Read before the switch, so that a failed application can go back to it.
                const u32 previous = dev->bank;
                DxSelectBank<T>(dev, DX_BANK_FULL);
                if (!DxApply<T>(dev, 0x80)) {
                    DxSelectBank<T>(dev, previous);
                    DxApply<T>(dev, 0x80);
                }
            } else if ((wParam & 0xFFF0) == PLAT_SC_KEYMENU) {
                // Handled even when nothing below applies, which keeps the Alt key from opening
                // the window menu.
                handled = true;
                // For this command lParam carries the character, so 13 is Alt+Enter. It toggles
                // between full screen and windowed, and a hidden window ignores it.
                if (dev && lParam == DX_VK_RETURN &&
                    (dev->bank == DX_BANK_FULL || dev->bank == DX_BANK_WINDOWED)) {
                    const u32 previous = dev->bank;
                    const u32 target = previous == DX_BANK_FULL ? DX_BANK_WINDOWED : DX_BANK_FULL;
                    DxSelectBank<T>(dev, target);
                    if (!DxApply<T>(dev, 0x80)) {
                        bool done = false;
                        if (target == DX_BANK_FULL) {
                            u32 refresh = 0;
                            bool had = DxSettingGet<T>(dev, GR_SET_REFRESH, &refresh);
                            // A stored refresh rate may be what made full screen fail, so one more
                            // attempt is made with 0. If that works the 0 stays; if not, the old
                            // rate is put back before returning to the previous bank.
                            DxSettingSet<T>(dev, DX_BANK_FULL, GR_SET_REFRESH, 0, 0);
                            done = DxApply<T>(dev, 0x80);
                            if (!done && had)
                                DxSettingSet<T>(dev, DX_BANK_FULL, GR_SET_REFRESH, refresh, 0);
                        }
                        if (!done) {
                            DxSelectBank<T>(dev, previous);
                            DxApply<T>(dev, 0x80);
                        }
                    }
                }
            }
            break;
        case DX_WM_MOUSEMOVE:
            if (dev && dev->cursor)
                PlatCursorSet(dev->cursor);
            break;
        default:
            break;
    }
    // Without a device or in the hidden bank, the input layer isn't told of the message.
    if (!dev || dev->bank == DX_BANK_HIDDEN)
        return handled ? result : PlatDefWindowProc(wnd, msg, wParam, lParam);
    // The input layer sees handled messages too. When it takes one, default handling is skipped
    // and the result chosen above is returned.
    if (OsInputWndMessage(wnd, msg, wParam, lParam))
        return result;
    return handled ? result : PlatDefWindowProc(wnd, msg, wParam, lParam);
}

// ---- Device creation, shared by both back ends ----

// Opcode 12's device part: the binding, the adapter copy, the window, then
// bank 2 with no graphics device yet (the first settings application makes it).
template <class T>
u32 DxDeviceCreateBase(typename T::Device* dev, const GrDdiHeader* h) {
    ASSERT(h->size >= sizeof(GrDdiCmdCreate));
    GrDdiCmdCreate cmd;
    std::memcpy(&cmd, h, sizeof cmd);
    // Set before the window exists, so that a destroy message during a failed creation doesn't
    // lower the visible count.
    dev->bank = DX_BANK_HIDDEN;
    if (!DxBindAcquire<T>())
        return DDI_NO_LIBRARY;
    if (!DxAdapterCopy<T>(cmd.adapter, &dev->adapter))
        return DDI_NO_DEVICE;
    if (!DxWindowCreate<T>(dev))
        return DDI_NO_DEVICE;
    // -1 stands for none in these ids; for the cursor it makes DxBuildCursor stop after removing
    // the old one.
    dev->clipViewId = -1;
    dev->cursorTexture = -1;
    dev->renderTarget = -1;
    dev->viewport[0] = dev->viewport[1] = 0;
    dev->viewport[2] = dev->viewport[3] = 1;
    dev->frameCounter = 1;
    // Leaving the hidden bank and raising the count belong together, because the destroy message
    // lowers the count for any bank but hidden.
    dev->bank = DX_BANK_WINDOWED;
    ++DxWin<T>().visibleWindows;
    // Runs last, so the back end's own setup finds the window and the shared fields ready.
    T::CreateExtra(dev);
    return DDI_OK;
}
