/*
 * Runs dialogs whose controls the program draws itself. OnInput turns input records into flag bits
 * on the controls: a press marks one, and its release calls OnCommand with the control's id.
 * MoveFocus leaves at most one control focused and one highlighted. Changes set a dirty mark that
 * OnIdle turns into a single redraw. Create comes first; a layout can then be replaced with
 * ClearControls and AddControls.
 */
#include "Archive/DnDlg.h"

#include "Base/os/OsStr.h"
#include "Base/rtl/Assert.h"

namespace {

constexpr u32 kKeyEnter = 20, kKeySpace = 21, kKeyTab = 22;
constexpr u32 kKeyDown = 28, kKeyLeft = 29, kKeyRight = 30, kKeyUp = 31;
constexpr u32 kFontHeights[3] = {15, 18, 22};

DnTextRowFn s_rows = nullptr;

bool Contains(const DnCtl* c, i32 x, i32 y) {
    return x >= c->left && x < c->right && y >= c->top && y < c->bottom;
}

}  // namespace

void DnSetTextRows(DnTextRowFn rows) {
    s_rows = rows;
}

std::string DnTextRowUtf8(u32 row) {
    const char* text = s_rows ? s_rows(row) : nullptr;
    return text ? std::string(text) : std::string();
}

std::u16string DnTextRow(u32 row) {
    return OsUtf8ToWide(DnTextRowUtf8(row));
}

DnDlg::~DnDlg() {
    Destroy();
}

void DnDlg::Create(const char* title, u32 width, u32 height, u32 closeBox) {
    ASSERT(!m_created);
    OsWindowCreate(this, title, width, height, closeBox);
    m_created = true;
    // Rounded up to a multiple of 4 for the painter: 360 stays 360, 361 becomes 364.
    m_height = (height + 3) & ~3u;
    // Size by size: regular, bold, underlined.
    for (u32 size = 0; size < 3; ++size) {
        m_fonts[size * 3] = OsWindowAddFont(this, kFontHeights[size], 0, 0);
        m_fonts[size * 3 + 1] = OsWindowAddFont(this, kFontHeights[size], 1, 0);
        m_fonts[size * 3 + 2] = OsWindowAddFont(this, kFontHeights[size], 0, 1);
    }
}

void DnDlg::Destroy() {
    ClearControls();
    if (m_created) {
        OsWindowDestroy(this);
        m_created = false;
    }
}

u32 DnDlg::Exists() {
    return m_created && OsWindowHandle(this) ? 1 : 0;
}

void DnDlg::AddControls(std::initializer_list<DnCtl*> controls) {
    for (DnCtl* c : controls) {
        ASSERT(c);
        c->Adopt(m_alert);
        m_controls.push_back(c);
    }
    MoveFocus(false, false);
}

void DnDlg::ClearControls() {
    // The hovered pointer aims at a control that is about to be freed.
    m_hovered = nullptr;
    while (!m_controls.empty()) {
        delete m_controls.back();
        m_controls.pop_back();
    }
    m_dirty = true;
}

DnCtl* DnDlg::FindById(u32 id) {
    for (DnCtl* c : m_controls)
        if (c->id == id)
            return c;
    return nullptr;
}

void DnDlg::SetData(u32 id, const void* data, u32 size) {
    DnCtl* c = FindById(id);
    ASSERT_MSG(c, "DnDlg: no control with that id");
    c->SetData(data, size);
    m_dirty = true;
}

void DnDlg::SetText(u32 id, const char16_t* text) {
    DnCtl* c = FindById(id);
    ASSERT_MSG(c, "DnDlg: no control with that id");
    c->SetText(text);
    m_dirty = true;
}

void DnDlg::SetValue(u32 id, u32 value) {
    SetData(id, &value, sizeof(value));
}

DnCtl* DnDlg::FindByFlags(u32 mask, u32 value) {
    ASSERT_MSG((value & ~mask) == 0, "DnDlg: flag value outside its mask");
    for (DnCtl* c : m_controls)
        if ((c->flags & mask) == value)
            return c;
    return nullptr;
}

// Searches backwards because later controls are drawn over earlier ones, so the topmost wins.
DnCtl* DnDlg::FindByPoint(i32 x, i32 y) {
    for (size_t i = m_controls.size(); i-- > 0;)
        if (Contains(m_controls[i], x, y))
            return m_controls[i];
    return nullptr;
}

// Fonts lie in groups of three per size. Large wins over middle and underline over bold: large
// with bold gives size 2, face 1, so m_fonts[7].
u32 DnDlg::FontFor(u32 textFlags) const {
    const u32 size = textFlags & DN_TEXT_LARGE ? 2 : textFlags & DN_TEXT_MIDDLE ? 1 : 0;
    const u32 face = textFlags & DN_TEXT_UNDERLINE ? 2 : textFlags & DN_TEXT_BOLD ? 1 : 0;
    return m_fonts[size * 3 + face];
}

// Each axis is placed by itself: a width of 40 on a rectangle from 0 to 100 starts at 30. The
// start is pulled back from the far bound first and raised to 0 last, so a box larger than its
// bounds starts at 0 and runs over the far side.
DnRect DnDlg::Centre(const DnRect& rect, i32 width, i32 height, i32 boundsWidth,
                     i32 boundsHeight) {
    auto place = [](i32 low, i32 high, i32 size, i32 bound) {
        i32 at = low + ((high - low) - size) / 2;
        if (at + size > bound)
            at = bound - size;
        if (at < 0)
            at = 0;
        return at;
    };
    const i32 x = place(rect.left, rect.right, width, boundsWidth);
    const i32 y = place(rect.top, rect.bottom, height, boundsHeight);
    return DnRect{x, y, x + width, y + height};
}

void DnDlg::OnIdle() {
    if (!m_dirty)
        return;
    // Cleared before the redraw, so a change made while painting is kept for the next idle.
    m_dirty = false;
    OsWindowRedraw(this);
}

void DnDlg::OnPaint(u8* pixels, u32 width) {
    DnPainter painter{this, pixels, width, m_height};
    for (DnCtl* c : m_controls)
        c->Draw(painter);
}

void DnDlg::StopHover() {
    OsWindowKillTimer(this);
}

void DnDlg::Press(DnCtl* control) {
    if (!control)
        return;
    control->flags |= DN_CTL_PRESSED;
    m_dirty = true;
}

// Fires only for a control that was also pressed, so a release elsewhere cancels the click. The
// pressed marks are cleared in either case, including that of a control pressed and then left.
void DnDlg::Activate(DnCtl* control) {
    if (control && (control->flags & DN_CTL_PRESSED) && control->id) {
        // The command may lay the dialog out anew: the control is not used after.
        OnCommand(control->id);
    }
    // Walks the list as it stands after the command, which may have replaced it.
    for (DnCtl* c : m_controls)
        c->flags &= ~u32(DN_CTL_PRESSED);
    m_dirty = true;
}

// One pass finds the target and clears the old marks. Without keyboard the focused control keeps
// the focus and just the highlight is worked out again. With it, tab stops A, B, C and focus on B
// give A backwards and C forwards; from A backwards or C forwards no target is found, and the
// focus wraps round to C or A.
void DnDlg::MoveFocus(bool keyboard, bool backwards) {
    DnCtl* firstDefault = nullptr;
    DnCtl* firstTab = nullptr;
    DnCtl* lastTab = nullptr;
    DnCtl* target = nullptr;
    bool seenFocus = false, wantNext = false;
    for (DnCtl* c : m_controls) {
        if ((c->flags & DN_CTL_DEFAULT) && !firstDefault)
            firstDefault = c;
        if ((c->flags & DN_CTL_FOCUSED) && !seenFocus) {
            seenFocus = true;
            if (!keyboard)
                target = c;
            else if (backwards)
                target = lastTab;  // the tab stop before it, if any
            else
                wantNext = true;
        } else if (wantNext && (c->flags & DN_CTL_TAB_STOP)) {
            target = c;
            wantNext = false;
        }
        if (c->flags & DN_CTL_TAB_STOP) {
            if (!firstTab)
                firstTab = c;
            lastTab = c;
        }
        c->flags &= ~u32(DN_CTL_FOCUSED | DN_CTL_HIGHLIGHTED);
    }
    if (!target)
        target = backwards ? lastTab : firstTab;
    if (target) {
        target->flags |= DN_CTL_FOCUSED;
        if (target->flags & DN_CTL_TAKES_HIGHLIGHT)
            target->flags |= DN_CTL_HIGHLIGHTED;
        else if (firstDefault)
            firstDefault->flags |= DN_CTL_HIGHLIGHTED;
    } else if (firstDefault) {
        firstDefault->flags |= DN_CTL_HIGHLIGHTED;
    }
    m_dirty = true;
}

void DnDlg::OnInput(const OsInputRecord& r) {
    const i32 x = i32(r.x), y = i32(r.y);
    switch (r.kind) {
    case OS_INPUT_KEY_DOWN:
        if (r.value == kKeyEnter) {
            StopHover();
            // Enter prefers the focused control and falls back to the highlighted one, so a
            // default button can answer while the focus is on a control that takes no highlight.
            DnCtl* c = FindByFlags(DN_CTL_FOCUSED | DN_CTL_TAKES_HIGHLIGHT,
                                   DN_CTL_FOCUSED | DN_CTL_TAKES_HIGHLIGHT);
            if (!c)
                c = FindByFlags(DN_CTL_HIGHLIGHTED | DN_CTL_TAKES_HIGHLIGHT,
                                DN_CTL_HIGHLIGHTED | DN_CTL_TAKES_HIGHLIGHT);
            Press(c);
        } else if (r.value == kKeySpace) {
            StopHover();
            Press(FindByFlags(DN_CTL_FOCUSED | DN_CTL_TAKES_HIGHLIGHT,
                              DN_CTL_FOCUSED | DN_CTL_TAKES_HIGHLIGHT));
        } else if (r.value == kKeyTab || (r.value >= kKeyDown && r.value <= kKeyUp)) {
            StopHover();
            // No move while a control is pressed, so the focus does not wander off during a press.
            if (!FindByFlags(DN_CTL_PRESSED, DN_CTL_PRESSED)) {
                const bool back = (r.value == kKeyTab && OsKeyIsDown(OS_KEY_SHIFT)) ||
                                  r.value == kKeyLeft || r.value == kKeyUp;
                MoveFocus(true, back);
            }
        }
        break;
    case OS_INPUT_KEY_UP:
        if (r.value == kKeyEnter || r.value == kKeySpace)
            Activate(FindByFlags(DN_CTL_PRESSED | DN_CTL_TAKES_HIGHLIGHT,
                                 DN_CTL_PRESSED | DN_CTL_TAKES_HIGHLIGHT));
        break;
    case OS_INPUT_BUTTON_DOWN:
        StopHover();
        Press(FindByPoint(x, y));
        break;
    case OS_INPUT_MOUSE_MOVE: {
        DnCtl* under = nullptr;
        // Unlike FindByPoint this skips controls without the hover bit, so a picture or text lying
        // above does not hide a hoverable one.
        for (size_t i = m_controls.size(); i-- > 0;) {
            DnCtl* c = m_controls[i];
            if ((c->flags & DN_CTL_HOVER) && Contains(c, x, y)) {
                under = c;
                break;
            }
        }
        if (under != m_hovered) {
            if (m_hovered)
                m_hovered->flags &= ~u32(DN_CTL_HOVERED);
            m_hovered = under;
            if (under) {
                under->flags |= DN_CTL_HOVERED;
                // Entering a control starts the hover time; moving to a place without one stops
                // it.
                OsWindowSetTimer(this, DN_HOVER_MS);
            } else {
                StopHover();
            }
            m_dirty = true;
        }
        break;
    }
    case OS_INPUT_BUTTON_UP:
        Activate(FindByPoint(x, y));
        break;
    case OS_INPUT_TIMER:
        if (m_hovered && !(m_hovered->flags & DN_CTL_FOCUSED)) {
            // MoveFocus keeps a control that is already focused, so the old mark has to go before
            // the hovered one gets it. The call then works out the highlight; a further timer
            // record finds the control focused and does nothing.
            for (DnCtl* c : m_controls)
                c->flags &= ~u32(DN_CTL_FOCUSED);
            m_hovered->flags |= DN_CTL_FOCUSED;
            MoveFocus(false, false);
        }
        break;
    case OS_INPUT_DEVICE:
        if (r.value && !m_alert)
            OnDevice();
        break;
    default:
        break;
    }
}
