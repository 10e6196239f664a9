/*
 * Keeps a pool of fixed-size windows, each with a 24-bit pixel buffer its owner draws into, and
 * runs their messages. An owner holds an index into s_records, while WindowProc finds the record
 * by window handle and calls the owner's OnPaint or OnInput. OsWindowPump dispatches at most one
 * message a call and calls OnIdle when none is waiting. Text is measured and drawn only from
 * within OnPaint. The shared tables have no lock, so calls must not overlap between threads.
 */
#include "Base/os/OsWindow.h"

#include <vector>

#include "Base/os/OsStr.h"
#include "Base/rtl/Assert.h"
#include "Platform/PlatDisplay.h"
#include "Platform/PlatFont.h"

namespace {

constexpr u32 kButtonFace = 0xF0F0F0;
constexpr uintptr_t kTimerId = 1;
constexpr u32 kPaintMessage = 0x000F;

struct Font {
    u32 height;
    bool bold;
    bool underline;
};

// One slot of the pool. wnd is 0 once the window is gone, but the record with its fonts and pixels
// lasts until OsWindowDestroy.
struct Record {
    bool used = false;
    std::vector<u8> pixels;  // the DIB section: made at the first paint
    std::vector<Font> fonts;
    bool painting = false;
    OsWindow* owner = nullptr;
    u32 width = 0, height = 0;
    bool closeBox = false;
    PlatWnd wnd = 0;
};

// Growing this vector moves the records, so a Record pointer must not be kept across a call that
// may create or destroy windows. Owners therefore hold an index, and s_free lists the indices
// ready for reuse.
std::vector<Record> s_records;
std::vector<u32> s_free;
PlatWnd s_last = 0;
// ~0 means that the system's own setting is used.
u32 s_testCodePageId = ~0u, s_testLanguage = ~0u;

// The owner is compared as well as the index, which catches an index whose slot now belongs to
// another window. After OsWindowDestroy the index is 0xFFFFFFFF and fails the range check.
Record* RecordOf(OsWindow* owner) {
    ASSERT(owner && owner->m_windowIndex < s_records.size());
    Record* r = &s_records[owner->m_windowIndex];
    ASSERT(r->used && r->owner == owner);
    return r;
}

// Null for a window whose handle is not stored yet or has been cleared, so callers must test the
// result.
Record* RecordOfWindow(PlatWnd wnd) {
    for (Record& r : s_records)
        if (r.used && r.wnd == wnd)
            return &r;
    return nullptr;
}

void TextSettings(u32* codePageId, u32* language) {
    *codePageId = s_testCodePageId != ~0u ? s_testCodePageId : OsGetCodePageId();
    *language = s_testLanguage != ~0u ? s_testLanguage : OsGetDefaultLanguage();
}

// Code page and language must agree: Japanese with 932, Korean with 949, Traditional Chinese with
// 950 or Simplified Chinese with 936. Lines may then break between any two characters, otherwise
// at blanks.
bool BreaksAnywhere() {
    u32 cp, lang;
    TextSettings(&cp, &lang);
    return (cp == 5 && lang == 8) || (cp == 2 && lang == 1) || (cp == 3 && lang == 6) ||
           (cp == 4 && lang == 7);
}

void Paint(Record* r) {
    // A redraw asked for from within OnPaint ends here instead of recursing.
    if (r->painting || !r->wnd)
        return;
    r->painting = true;
    if (r->pixels.empty())
        r->pixels.resize(size_t(r->width) * r->height * 3);
    // The background is refilled before each paint, so the owner has to draw its whole content
    // again.
    for (size_t i = 0; i < r->pixels.size(); i += 3) {
        r->pixels[i] = u8(kButtonFace);
        r->pixels[i + 1] = u8(kButtonFace >> 8);
        r->pixels[i + 2] = u8(kButtonFace >> 16);
    }
    // The owner may create windows meanwhile, which moves the records.
    const u32 index = r->owner->m_windowIndex;
    // The pixel pointer stays good even if the records move, because moving a vector keeps its
    // heap block.
    r->owner->OnPaint(r->pixels.data(), r->width);
    // The index still names this record, since OsWindowDestroy is fatal while painting is set.
    Record& done = s_records[index];
    done.painting = false;
    PlatWindowPresent(done.wnd, done.pixels.data(), done.width, done.height);
}

// Where a client area of that size sits centred on the screen.
void CentredClient(u32 width, u32 height, i32* x, i32* y) {
    PlatDisplayMode mode;
    PlatDisplayDesktopMode(&mode);
    auto place = [](i32 screen, i32 size) {
        const i32 at = (screen - size) / 2;
        // A window larger than the screen starts at the edge: 800 on a screen of 600 gives -100,
        // held at 0. A size of 300 starts at 150.
        return at < 0 ? 0 : at + size > screen ? screen - size : at;
    };
    *x = place(i32(mode.width), i32(width));
    *y = place(i32(mode.height), i32(height));
}

// A display window's outer rectangle for the client place.
void PlaceClient(PlatWnd wnd, i32 x, i32 y, u32 width, u32 height) {
    PlatRect in{};
    // The insets are the frame around the client area. With a left inset of 8, a client at x = 100
    // needs its outer edge at 92, and both side insets add to the width.
    PlatWindowGetInsets(wnd, &in);
    PlatWindowMove(wnd, x - in.left, y - in.top, i32(width) + in.left + in.right,
                   i32(height) + in.top + in.bottom);
}

intptr_t WindowProc(PlatWnd wnd, u32 msg, uintptr_t wParam, intptr_t lParam) {
    Record* r = RecordOfWindow(wnd);
    // The handle is cleared here however the window came to be destroyed, so later calls see a
    // record without a window.
    if (msg == PLAT_WM_DESTROY) {
        if (s_last == wnd)
            s_last = 0;
        if (r)
            r->wnd = 0;
        return 0;
    }
    if (msg == kPaintMessage) {
        if (r)
            Paint(r);
        return 0;
    }
    if (r) {
        const OsInputEntry entry{wnd, msg, wParam, lParam, nullptr};
        OsInputRecord record;
        // r must not be used after OnInput, because the owner may create or destroy windows there.
        if (OsInputTranslate(&entry, &record))
            r->owner->OnInput(record);
        if (msg == PLAT_WM_CLOSE)
            return 0;  // the translation destroyed it already
    }
    return PlatDefWindowProc(wnd, msg, wParam, lParam);
}

// Wrapping adds up the same character widths, so a line that was found to fit also measures as
// fitting.
u32 LineWidth(const Font& f, const char16_t* text, u32 count) {
    u32 w = 0;
    for (u32 i = 0; i < count; ++i)
        w += PlatFontCharWidth(f.height, text[i]);
    return w;
}

}  // namespace

OsWindow* OsWindowCreate(OsWindow* owner, const char* title, u32 width, u32 height, u32 closeBox) {
    ASSERT(owner);
    u32 index;
    if (!s_free.empty()) {
        index = s_free.back();
        s_free.pop_back();
    } else {
        if (s_records.size() == s_records.capacity())
            s_records.reserve(s_records.size() + 5);
        index = u32(s_records.size());
        s_records.emplace_back();
    }
    Record& r = s_records[index];
    r = Record{};
    r.used = true;
    r.owner = owner;
    // Sizes are rounded up to multiples of 4, so 101 becomes 104. A row of width * 3 bytes is then
    // itself a multiple of 4 and needs no padding.
    r.width = (width + 3) & ~3u;
    r.height = (height + 3) & ~3u;
    r.closeBox = closeBox != 0;
    // Set before the window exists, because Paint finds its way back to the record through it.
    owner->m_windowIndex = index;
    PlatWindowRegisterClass(OS_WINDOW_CLASS, WindowProc);
    const u32 w = r.width, h = r.height;
    i32 x, y;
    CentredClient(w, h, &x, &y);
    if (PlatDisplayCurrent() == PlatDisplayKind::Real) {
        // A window of the display: made hidden, placed, then shown.
        const u32 style = PLAT_WS_CAPTION | PLAT_WS_MINIMIZEBOX | (closeBox ? PLAT_WS_SYSMENU : 0);
        const PlatWnd wnd = PlatWindowCreateEx(OS_WINDOW_CLASS, title ? title : "", style, x, y,
                                               i32(w), i32(h), 0, nullptr);
        // Stored before the window is shown, so that a paint message can find the record. It goes
        // through the index because r would dangle if the call above had led to another window
        // being created.
        s_records[index].wnd = wnd;
        if (wnd) {
            s_last = wnd;
            // The insets can be asked only of an existing window, so it is made at the client's
            // place first and moved here.
            PlaceClient(wnd, x, y, w, h);
            PlatWindowShow(wnd, PLAT_SW_SHOW);
        }
        return owner;
    }
    r.wnd = PlatWindowCreate(OS_WINDOW_CLASS, title ? title : "");
    if (r.wnd) {
        PlatWindowSetRect(r.wnd, x, y, i32(w), i32(h));
        s_last = r.wnd;
    }
    return owner;
}

void OsWindowDestroy(OsWindow* owner) {
    Record* r = RecordOf(owner);
    // Paint returns to this record after OnPaint, so the record may not go away in between.
    if (r->painting)
        AssertFatal("!painting", "OsWindow", 290);
    // The window goes before the record is cleared, so WindowProc can still find the record while
    // it is destroyed.
    if (r->wnd)
        PlatWindowDestroy(r->wnd);
    const u32 index = owner->m_windowIndex;
    s_records[index] = Record{};
    owner->m_windowIndex = 0xFFFFFFFFu;
    s_free.push_back(index);
    // With every slot free both tables are dropped together, since the free indices mean nothing
    // without the records. Swapping with empty vectors also releases the memory, which clear()
    // need not do.
    if (s_free.size() == s_records.size()) {
        std::vector<Record>().swap(s_records);
        std::vector<u32>().swap(s_free);
    }
}

// Destroys the window only. The owner keeps its record and must still call OsWindowDestroy.
u32 OsWindowClose(OsWindow* owner) {
    Record* r = RecordOf(owner);
    if (!r->wnd)
        return 0;
    PlatWindowDestroy(r->wnd);
    r->wnd = 0;
    return 1;
}

// Returns 0 once no record has a window, which is the caller's sign to stop looping. A non-zero
// wait blocks for the next message after the idle calls; with 0 it returns at once.
u32 OsWindowPump(u32 wait) {
    bool any = false;
    for (const Record& r : s_records)
        any = any || (r.used && r.wnd);
    if (!any)
        return 0;
    PlatMsg msg;
    if (!PlatPeekMessage(&msg, 0)) {
        // Owners may create or destroy windows from their idle calls.
        for (size_t i = 0; i < s_records.size(); ++i)
            if (s_records[i].used && s_records[i].wnd)
                s_records[i].owner->OnIdle();
        if (!wait)
            return 1;
        if (!PlatGetMessage(&msg, 0))
            return 1;
    } else if (msg.msg == PLAT_WM_QUIT) {
        // A quit message is not dispatched and still returns 1: the loop ends when the windows are
        // gone.
        return 1;
    }
    PlatDispatchMessage(&msg);
    return 1;
}

// Paints at once, without waiting for a paint message; does nothing for a closed window.
void OsWindowRedraw(OsWindow* owner) {
    Paint(RecordOf(owner));
}

void OsWindowSetTimer(OsWindow* owner, u32 ms) {
    if (Record* r = RecordOf(owner); r->wnd)
        PlatSetTimer(r->wnd, kTimerId, ms);
}

void OsWindowKillTimer(OsWindow* owner) {
    if (Record* r = RecordOf(owner); r->wnd)
        PlatKillTimer(r->wnd, kTimerId);
}

// Fonts are only appended, so the returned index stays valid until the window is destroyed.
u32 OsWindowAddFont(OsWindow* owner, u32 height, u32 bold, u32 underline) {
    Record* r = RecordOf(owner);
    r->fonts.push_back(Font{height, bold != 0, underline != 0});
    return u32(r->fonts.size() - 1);
}

u32 OsWindowFontHeight(OsWindow* owner, u32 font) {
    Record* r = RecordOf(owner);
    ASSERT(font < r->fonts.size());
    return r->fonts[font].height;
}

u32 OsWindowTextWidth(OsWindow* owner, u32 font, const char16_t* text) {
    Record* r = RecordOf(owner);
    ASSERT(font < r->fonts.size() && text);
    // Outside OnPaint the answer is 0, so layout that depends on widths belongs into the paint
    // call.
    if (!r->painting)
        return 0;
    u32 n = 0;
    while (text[n])
        ++n;
    return LineWidth(r->fonts[font], text, n);
}

u32 OsWindowLineClass(OsWindow* owner, u32 font) {
    u32 cp, lang;
    TextSettings(&cp, &lang);
    // Code page id 0 or language 0 gives class 0 whatever the font. Otherwise the height decides:
    // 11 gives 1, 12 gives 2, 18 gives 3.
    if (!cp || !lang)
        return 0;
    const u32 h = OsWindowFontHeight(owner, font);
    return h <= 11 ? 1 : h <= 17 ? 2 : 3;
}

// Draws one line a call. For more lines the caller passes t.next and starts the next call from the
// text it receives.
void OsWindowDrawText(OsWindow* owner, const OsWindowText& t) {
    Record* r = RecordOf(owner);
    ASSERT(r->painting && t.text && t.font < r->fonts.size());
    const Font& font = r->fonts[t.font];
    const char16_t* text = t.text;
    u32 length = 0;
    while (text[length] && text[length] != u'\n')
        ++length;
    u32 count = length;
    if (t.flags & OS_TEXT_WRAP) {
        const i64 room = i64(t.rect.right) - t.rect.left;
        u32 fit = 0;
        for (i64 w = 0; fit < length; ++fit) {
            w += PlatFontCharWidth(font.height, text[fit]);
            if (w > room)
                break;
        }
        // Goes back to the last blank, starting at the first character that did not fit. If each
        // is 10 wide and the room is 85, "hello world" fits 8 and breaks after "hello". A word
        // without a blank before it is cut at the edge.
        if (fit < length) {
            count = fit;
            if (!BreaksAnywhere()) {
                u32 k = fit;
                while (k > 0 && text[k] != u' ')
                    --k;
                if (k > 0)
                    count = k;
            }
            // At least one character is taken even in a rectangle too narrow for it, or a caller
            // looping over t.next would never advance.
            if (count == 0)
                count = 1;
        }
    }
    const i32 w = i32(LineWidth(font, text, count));
    const i32 h = i32(font.height);
    i32 x = t.rect.left, y = t.rect.top;
    if (t.flags & OS_TEXT_RIGHT)
        x = t.rect.right - w;
    else if (t.flags & OS_TEXT_CENTER)
        x = t.rect.left + (t.rect.right - t.rect.left - w) / 2;
    // Vertical centring applies only when the line fits the rectangle; a taller line starts at its
    // top.
    if (t.flags & OS_TEXT_BOTTOM)
        y = t.rect.bottom - h;
    else if ((t.flags & OS_TEXT_VCENTER) && h <= t.rect.bottom - t.rect.top)
        y = t.rect.top + (t.rect.bottom - t.rect.top - h) / 2;
    PlatFontTarget target{r->pixels.data(), r->width, r->height, 0, 0, i32(r->width),
                          i32(r->height)};
    // Unwrapped text is clipped to its rectangle, wrapped text only to the bitmap.
    if (!(t.flags & OS_TEXT_WRAP)) {
        target.left = t.rect.left;
        target.top = t.rect.top;
        target.right = t.rect.right;
        target.bottom = t.rect.bottom;
    }
    for (u32 i = 0; i < count; ++i) {
        PlatFontDrawChar(target, x, y, font.height, font.bold, font.underline, text[i], t.colour);
        x += i32(PlatFontCharWidth(font.height, text[i]));
    }
    if (t.next) {
        // Blanks at the break are dropped, then at most one line break, so empty lines survive:
        // "a\n\nb" is drawn as "a", an empty line and "b".
        const char16_t* p = text + count;
        while (*p == u' ')
            ++p;
        if (*p == u'\n')
            ++p;
        *t.next = p;
    }
}

PlatWnd OsWindowGetLast() {
    // Becomes 0 when that window is destroyed; it does not fall back to an earlier one.
    return s_last;
}

PlatWnd OsWindowHandle(OsWindow* owner) {
    return RecordOf(owner)->wnd;
}

void OsWindowCenter(PlatWnd window) {
    Record* r = RecordOfWindow(window);
    if (!r)
        return;
    i32 x, y;
    CentredClient(r->width, r->height, &x, &y);
    // A visible window is placed with its frame allowed for, a hidden one gets the bare client
    // rectangle.
    if (PlatWindowIsVisible(window))
        PlaceClient(window, x, y, r->width, r->height);
    else
        PlatWindowSetRect(window, x, y, i32(r->width), i32(r->height));
}

const u8* OsWindowPixels(OsWindow* owner, u32* width, u32* height) {
    Record* r = RecordOf(owner);
    *width = r->width;
    *height = r->height;
    // Null before the first paint, because the buffer is made there.
    return r->pixels.empty() ? nullptr : r->pixels.data();
}

u32 OsWindowHasCloseBox(OsWindow* owner) {
    return RecordOf(owner)->closeBox ? 1 : 0;
}

void OsWindowTestSetTextSettings(u32 codePageId, u32 language) {
    s_testCodePageId = codePageId;
    s_testLanguage = language;
}
