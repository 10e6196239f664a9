/*
 * Holds the process-wide pointer, cursor-image, lock-key and keyboard-layout state, and passes
 * pointer changes on when PlatRealHere reports a real display. Setters that reach the display
 * record the change under the Pointer lock, release it and only then call the display, so that
 * call can come back into this code without deadlocking. Without a display the recorded values are
 * the whole answer. Lock keys and the current layout are atomics outside that lock. Key lookups
 * use two fixed scan-code tables, the German one derived from the US one.
 */
#include "Platform/PlatInput.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Platform/PlatDisplay.h"
#include "Platform/PlatWindowInternal.h"

namespace {

// The lock guards the other fields. x and y hold the last position set here; with a real display,
// PlatCursorGetPos asks the display instead.
struct Pointer {
    std::mutex lock;
    std::unordered_map<uint32_t, void*> cursors;  // handle: the display's cursor or null
    // The search for a free handle starts after this one, so a destroyed handle is not given out
    // again at once.
    uint32_t lastCursor = 0;
    uint32_t current = 0;
    PlatWnd capture = 0;
    PlatWnd tracked = 0;
    int32_t x = 0, y = 0;
    bool shown = true;
    bool hasClip = false;
    PlatRect clip{};
};

// Created on first use and not freed, so the state stays usable while static objects are being
// destroyed at exit.
Pointer& P() {
    static Pointer* p = new Pointer;
    return *p;
}

// Each flag stands alone and orders no other data, which is why relaxed access is enough.
std::atomic<bool> s_toggled[256];
std::atomic<uint32_t> s_layout{PLAT_LAYOUT_US};

using ScanTable = std::array<uint8_t, 128>;

// Set-1 scan codes of the US English layout.
ScanTable MakeUs() {
    // Starts all zero: an entry still 0 at the end means the layout has no key at that scan code.
    ScanTable t{};
    t[0x01] = 0x1B;
    // Scan codes 0x02 to 0x0A give '1' to '9'. The 0 key comes after 9 on the row, so it is set
    // apart.
    for (int i = 0; i < 9; ++i)
        t[0x02 + i] = uint8_t('1' + i);
    t[0x0B] = '0';
    t[0x0C] = 0xBD;
    t[0x0D] = 0xBB;
    t[0x0E] = 0x08;
    t[0x0F] = 0x09;
    const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    const int starts[] = {0x10, 0x1E, 0x2C};
    // Each row fills consecutive codes from its start: Q is at 0x10, so P, the tenth letter, lands
    // at 0x19.
    for (int r = 0; r < 3; ++r)
        for (int i = 0; rows[r][i]; ++i)
            t[starts[r] + i] = uint8_t(rows[r][i]);
    t[0x1A] = 0xDB;
    t[0x1B] = 0xDD;
    t[0x1C] = 0x0D;
    t[0x1D] = 0x11;
    t[0x27] = 0xBA;
    t[0x28] = 0xDE;
    t[0x29] = 0xC0;
    t[0x2A] = 0x10;
    t[0x2B] = 0xDC;
    t[0x33] = 0xBC;
    t[0x34] = 0xBE;
    t[0x35] = 0xBF;
    t[0x36] = 0x10;
    t[0x37] = 0x6A;
    t[0x38] = 0x12;
    t[0x39] = 0x20;
    t[0x3A] = 0x14;
    // Codes 0x3B to 0x44 give 0x70 to 0x79. The next two values, 0x7A and 0x7B, are not adjacent
    // and are set at 0x57 and 0x58.
    for (int i = 0; i < 10; ++i)
        t[0x3B + i] = uint8_t(0x70 + i);
    t[0x45] = 0x90;
    t[0x46] = 0x91;
    const uint8_t pad[] = {0x24, 0x26, 0x21, 0x6D, 0x25, 0x0C, 0x27, 0x6B, 0x23, 0x28, 0x22, 0x2D, 0x2E};
    for (int i = 0; i < 13; ++i)
        t[0x47 + i] = pad[i];
    t[0x56] = 0xE2;
    t[0x57] = 0x7A;
    t[0x58] = 0x7B;
    return t;
}

ScanTable MakeGerman() {
    // Only positions that differ are replaced, so a change to the US table carries over to the
    // others. Y and Z trade places at 0x15 and 0x2C.
    ScanTable t = MakeUs();
    t[0x0C] = 0xDB;  // sharp s
    t[0x0D] = 0xDD;  // acute
    t[0x15] = 'Z';
    t[0x1A] = 0xBA;  // U umlaut
    t[0x1B] = 0xBB;  // plus
    t[0x27] = 0xC0;  // O umlaut
    t[0x28] = 0xDE;  // A umlaut
    t[0x29] = 0xDC;  // circumflex
    t[0x2B] = 0xBF;  // number sign
    t[0x2C] = 'Y';
    t[0x35] = 0xBD;  // minus
    return t;
}

const ScanTable* Table(uint32_t layout) {
    // Both tables are built once, on the first call, and are read-only afterwards. The null result
    // for an unknown layout is how the keyboard functions validate their argument.
    static const ScanTable us = MakeUs();
    static const ScanTable german = MakeGerman();
    if (layout == PLAT_LAYOUT_US)
        return &us;
    if (layout == PLAT_LAYOUT_GERMAN)
        return &german;
    return nullptr;
}

char16_t OemChar(uint32_t layout, uint32_t vk) {
    static const struct {
        uint8_t vk;
        char16_t us, de;
    } oem[] = {
        {0xBA, u';', u'\u00DC'}, {0xBB, u'=', u'+'}, {0xBC, u',', u','}, {0xBD, u'-', u'-'},
        {0xBE, u'.', u'.'},      {0xBF, u'/', u'#'}, {0xC0, u'`', u'\u00D6'},
        {0xDB, u'[', u'\u00DF'}, {0xDC, u'\\', u'^'}, {0xDD, u']', u'\u00B4'},
        {0xDE, u'\'', u'\u00C4'}, {0xE2, u'\\', u'<'},
    };
    // The same virtual key can carry a different character per layout: 0xC0 is a grave accent in
    // US and O umlaut in German. Keys not listed give 0.
    for (const auto& e : oem)
        if (e.vk == vk)
            return layout == PLAT_LAYOUT_GERMAN ? e.de : e.us;
    return 0;
}

}  // namespace

void PlatInputSetCapture(PlatWnd wnd) {
    {
        std::lock_guard<std::mutex> guard(P().lock);
        P().capture = wnd;
    }
    if (PlatRealHere())
        PlatRealCapture(wnd != 0);
}

void PlatInputReleaseCapture() {
    {
        std::lock_guard<std::mutex> guard(P().lock);
        // With nothing captured the display is not called, so a repeated release does nothing.
        if (!P().capture)
            return;
        P().capture = 0;
    }
    if (PlatRealHere())
        PlatRealCapture(false);
}

PlatWnd PlatInputGetCapture() {
    std::lock_guard<std::mutex> guard(P().lock);
    return P().capture;
}

void PlatCursorGetPos(int32_t* x, int32_t* y) {
    if (PlatRealHere()) {
        PlatRealMousePos(x, y);
        return;
    }
    std::lock_guard<std::mutex> guard(P().lock);
    *x = P().x;
    *y = P().y;
}

void PlatCursorSetPos(int32_t x, int32_t y) {
    {
        std::lock_guard<std::mutex> guard(P().lock);
        P().x = x;
        P().y = y;
    }
    if (PlatRealHere())
        PlatRealWarp(x, y);
}

void PlatCursorShow(bool show) {
    {
        std::lock_guard<std::mutex> guard(P().lock);
        P().shown = show;
    }
    if (PlatRealHere())
        PlatRealShowCursor(show);
}

bool PlatCursorIsShown() {
    std::lock_guard<std::mutex> guard(P().lock);
    return P().shown;
}

bool PlatCursorGetClip(PlatRect* out) {
    // Asked before taking the lock, so the display check does not run while the lock is held.
    const bool real = PlatRealHere();
    std::lock_guard<std::mutex> guard(P().lock);
    if (P().hasClip) {
        *out = P().clip;
        return true;
    }
    if (!real)
        return false;
    PlatDisplayMode mode;
    PlatDisplayDesktopMode(&mode);
    *out = PlatRect{0, 0, int32_t(mode.width), int32_t(mode.height)};
    return true;
}

void PlatCursorSetClip(const PlatRect* rect) {
    {
        std::lock_guard<std::mutex> guard(P().lock);
        // Clearing leaves the old rectangle in clip; hasClip alone says whether it counts.
        P().hasClip = rect != nullptr;
        if (rect)
            P().clip = *rect;
    }
    if (!PlatRealHere())
        return;
    // The display confines the pointer within one window: the focused one.
    PlatWnd wnd = PlatFocusedWindow();
    if (!wnd)
        wnd = PlatWindowFind("");
    if (!rect) {
        PlatRealClip(wnd, nullptr);
        return;
    }
    int32_t x = 0, y = 0;
    PlatWindowClientToScreen(wnd, &x, &y);
    // The rectangle arrives in screen coordinates but the display takes window ones. With the
    // client area at (100, 50), {100, 50, 300, 250} becomes {0, 0, 200, 200}.
    const PlatRect local{rect->left - x, rect->top - y, rect->right - x, rect->bottom - y};
    PlatRealClip(wnd, &local);
}

namespace {

bool Bit(const uint8_t* plane, uint32_t pitch, int32_t x, int32_t y) {
    // The leftmost pixel is the top bit of its byte: x = 10 reads byte 1 shifted right by 5.
    return (plane[size_t(y) * pitch + size_t(x) / 8] >> (7 - x % 8)) & 1;
}

uint32_t AddCursor(void* native) {
    std::lock_guard<std::mutex> guard(P().lock);
    uint32_t h = P().lastCursor;
    do {
        // Steps over 0, which means no cursor, when the counter wraps, and over handles still in
        // use.
        h = h + 1 == 0 ? 1 : h + 1;
    } while (P().cursors.count(h));
    P().lastCursor = h;
    // Without a display native is null, yet the handle is still valid for set, current and
    // destroy.
    P().cursors[h] = native;
    return h;
}

}  // namespace

uint32_t PlatCursorCreate(int32_t width, int32_t height, int32_t hotX, int32_t hotY,
                          const uint8_t* andPlane, const uint8_t* xorPlane, uint32_t pitch) {
    // A row must hold at least width bits: a width of 10 needs a pitch of 2 or more.
    if (width <= 0 || height <= 0 || width > 256 || height > 256 || !andPlane || !xorPlane ||
        pitch * 8 < uint32_t(width))
        return 0;
    void* native = nullptr;
    if (PlatRealHere()) {
        // The display's monochrome form: data is black, no mask transparent,
        // data without mask inverts.
        const uint32_t sdlPitch = (uint32_t(width) + 7) / 8;
        // Rows are repacked to the tightest whole-byte pitch, so the caller's pitch may be larger.
        // Both planes start at zero, which is transparent.
        std::vector<uint8_t> data(sdlPitch * size_t(height)), mask(data.size());
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const bool a = Bit(andPlane, pitch, x, y), o = Bit(xorPlane, pitch, x, y);
                const uint8_t bit = uint8_t(0x80 >> (x % 8));
                // Black (AND 0, XOR 0) sets data and mask; inverting (1, 1) sets data only; white
                // (0, 1) sets mask only; transparent (1, 0) sets neither.
                if (a == o)
                    data[y * sdlPitch + x / 8] |= bit;
                if (!a)
                    mask[y * sdlPitch + x / 8] |= bit;
            }
        native = PlatRealCursorCreate(width, height, hotX, hotY, nullptr, data.data(), mask.data(),
                                      true);
    }
    return AddCursor(native);
}

uint32_t PlatCursorCreateColor(const void* colour, uint32_t bits, const uint8_t* mask, int32_t hotX,
                               int32_t hotY) {
    if (!colour || !mask || (bits != 32 && bits != 16))
        return 0;
    void* native = nullptr;
    if (PlatRealHere()) {
        std::vector<uint32_t> argb(32 * 32);
        for (int32_t y = 0; y < 32; ++y)
            for (int32_t x = 0; x < 32; ++x) {
                uint32_t c;
                if (bits == 32) {
                    // The source's alpha byte is dropped, because the mask alone decides
                    // transparency.
                    c = static_cast<const uint32_t*>(colour)[y * 32 + x] & 0xFFFFFF;
                } else {
                    const uint16_t p = static_cast<const uint16_t*>(colour)[y * 32 + x];
                    const uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
                    // Widens each channel to 8 bits by repeating its top bits at the bottom, so
                    // full intensity stays full: red 31 becomes 248 | 7 = 255, where a plain shift
                    // would stop at 248.
                    c = (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
                }
                // Mask rows are 4 bytes for 32 pixels. A set bit gives a fully transparent pixel,
                // a clear one an opaque colour.
                argb[y * 32 + x] = Bit(mask, 4, x, y) ? 0 : 0xFF000000u | c;
            }
        native = PlatRealCursorCreate(32, 32, hotX, hotY, argb.data(), nullptr, nullptr, false);
    }
    return AddCursor(native);
}

void PlatCursorDestroy(uint32_t cursor) {
    void* native = nullptr;
    bool wasCurrent = false;
    {
        std::lock_guard<std::mutex> guard(P().lock);
        auto it = P().cursors.find(cursor);
        if (it == P().cursors.end())
            return;
        native = it->second;
        // Removed from the map before the native cursor is freed, so no later PlatCursorSet can
        // find it.
        P().cursors.erase(it);
        wasCurrent = P().current == cursor;
        if (wasCurrent)
            P().current = 0;
    }
    if (native && PlatRealHere()) {
        // The display must let go of the image before it is freed, or it would be left showing a
        // dead cursor.
        if (wasCurrent)
            PlatRealCursorSet(nullptr);
        PlatRealCursorFree(native);
    }
}

void PlatCursorSet(uint32_t cursor) {
    void* native = nullptr;
    {
        std::lock_guard<std::mutex> guard(P().lock);
        auto it = P().cursors.find(cursor);
        // An unknown handle leaves the current cursor as it is. Handle 0 is not in the map but
        // passes, and reaches the display as null.
        if (cursor && it == P().cursors.end())
            return;
        // Setting the same cursor again makes no display call.
        if (P().current == cursor)
            return;
        P().current = cursor;
        if (cursor)
            native = it->second;
    }
    if (PlatRealHere())
        PlatRealCursorSet(native);
}

uint32_t PlatCursorCurrent() {
    std::lock_guard<std::mutex> guard(P().lock);
    return P().current;
}

char16_t PlatKeyboardDisplayChar(uint32_t scan, bool extended) {
    return PlatRealHere() ? PlatRealKeyChar(scan, extended) : char16_t(0xFFFF);
}

bool PlatKeyIsToggled(uint32_t virtualKey) {
    return virtualKey < 256 && s_toggled[virtualKey].load(std::memory_order_relaxed);
}

void PlatKeySetToggled(uint32_t virtualKey, bool on) {
    if (virtualKey < 256)
        s_toggled[virtualKey].store(on, std::memory_order_relaxed);
}

void PlatMouseTrackLeave(PlatWnd wnd) {
    std::lock_guard<std::mutex> guard(P().lock);
    P().tracked = wnd;
}

PlatWnd PlatMouseTrackedWindow() {
    std::lock_guard<std::mutex> guard(P().lock);
    return P().tracked;
}

uint32_t PlatKeyboardLoadLayout(const char* id) {
    if (!id)
        return 0;
    if (std::strcmp(id, "00000409") == 0)
        return PLAT_LAYOUT_US;
    if (std::strcmp(id, "00000407") == 0)
        return PLAT_LAYOUT_GERMAN;
    return 0;
}

void PlatKeyboardSetCurrent(uint32_t layout) {
    // An unknown layout is ignored and the previous one stays current.
    if (Table(layout))
        s_layout.store(layout);
}

uint32_t PlatKeyboardCurrent() {
    return s_layout.load();
}

uint32_t PlatKeyboardScanToVk(uint32_t layout, uint32_t scan, bool extended) {
    const ScanTable* t = Table(layout);
    if (!t || scan >= t->size())
        return 0;
    // Only these two extended keys get their own virtual key; the rest share the plain table
    // entry, so both Ctrl keys give 0x11.
    if (extended && scan == 0x35)
        return 0x6F;  // numeric pad divide
    if (extended && scan == 0x37)
        return 0x2C;  // print screen
    return (*t)[scan];
}

uint32_t PlatKeyboardVkToScan(uint32_t layout, uint32_t vk) {
    const ScanTable* t = Table(layout);
    // Zero marks empty table entries, so searching for it would return the first unused scan code.
    if (!t || vk == 0)
        return 0;
    // The lowest scan code wins when a key appears twice: Shift (0x10) gives 0x2A, not 0x36. The
    // two extended-only keys, 0x6F and 0x2C, are not in the tables and give 0.
    for (uint32_t scan = 0; scan < t->size(); ++scan)
        if ((*t)[scan] == vk)
            return scan;
    return 0;
}

char16_t PlatKeyboardVkToChar(uint32_t layout, uint32_t vk) {
    if (!Table(layout))
        return 0;
    // For letters, digits and space the virtual key equals the character code.
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9') || vk == 0x20)
        return char16_t(vk);
    // Numeric pad digits: 0x65 gives '5'.
    if (vk >= 0x60 && vk <= 0x69)
        return char16_t(u'0' + (vk - 0x60));
    switch (vk) {
    case 0x6A: return u'*';
    case 0x6B: return u'+';
    case 0x6D: return u'-';
    case 0x6E: return u'.';
    case 0x6F: return u'/';
    default: return OemChar(layout, vk);
    }
}
