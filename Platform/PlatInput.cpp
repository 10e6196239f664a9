#include "Platform/PlatInput.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

namespace {

struct Pointer {
    std::mutex lock;
    PlatWnd capture = 0;
    PlatWnd tracked = 0;
    int32_t x = 0, y = 0;
    bool shown = true;
    bool hasClip = false;
    PlatRect clip{};
};

Pointer& P() {
    static Pointer* p = new Pointer;
    return *p;
}

std::atomic<bool> s_toggled[256];
std::atomic<uint32_t> s_layout{PLAT_LAYOUT_US};

using ScanTable = std::array<uint8_t, 128>;

// Set-1 scan codes of the US English layout.
ScanTable MakeUs() {
    ScanTable t{};
    t[0x01] = 0x1B;
    for (int i = 0; i < 9; ++i)
        t[0x02 + i] = uint8_t('1' + i);
    t[0x0B] = '0';
    t[0x0C] = 0xBD;
    t[0x0D] = 0xBB;
    t[0x0E] = 0x08;
    t[0x0F] = 0x09;
    const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    const int starts[] = {0x10, 0x1E, 0x2C};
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
    for (const auto& e : oem)
        if (e.vk == vk)
            return layout == PLAT_LAYOUT_GERMAN ? e.de : e.us;
    return 0;
}

}  // namespace

void PlatInputSetCapture(PlatWnd wnd) {
    std::lock_guard<std::mutex> guard(P().lock);
    P().capture = wnd;
}

void PlatInputReleaseCapture() {
    std::lock_guard<std::mutex> guard(P().lock);
    P().capture = 0;
}

PlatWnd PlatInputGetCapture() {
    std::lock_guard<std::mutex> guard(P().lock);
    return P().capture;
}

void PlatCursorGetPos(int32_t* x, int32_t* y) {
    std::lock_guard<std::mutex> guard(P().lock);
    *x = P().x;
    *y = P().y;
}

void PlatCursorSetPos(int32_t x, int32_t y) {
    std::lock_guard<std::mutex> guard(P().lock);
    P().x = x;
    P().y = y;
}

void PlatCursorShow(bool show) {
    std::lock_guard<std::mutex> guard(P().lock);
    P().shown = show;
}

bool PlatCursorIsShown() {
    std::lock_guard<std::mutex> guard(P().lock);
    return P().shown;
}

bool PlatCursorGetClip(PlatRect* out) {
    std::lock_guard<std::mutex> guard(P().lock);
    if (P().hasClip)
        *out = P().clip;
    return P().hasClip;
}

void PlatCursorSetClip(const PlatRect* rect) {
    std::lock_guard<std::mutex> guard(P().lock);
    P().hasClip = rect != nullptr;
    if (rect)
        P().clip = *rect;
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
    if (extended && scan == 0x35)
        return 0x6F;  // numeric pad divide
    if (extended && scan == 0x37)
        return 0x2C;  // print screen
    return (*t)[scan];
}

uint32_t PlatKeyboardVkToScan(uint32_t layout, uint32_t vk) {
    const ScanTable* t = Table(layout);
    if (!t || vk == 0)
        return 0;
    for (uint32_t scan = 0; scan < t->size(); ++scan)
        if ((*t)[scan] == vk)
            return scan;
    return 0;
}

char16_t PlatKeyboardVkToChar(uint32_t layout, uint32_t vk) {
    if (!Table(layout))
        return 0;
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9') || vk == 0x20)
        return char16_t(vk);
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
