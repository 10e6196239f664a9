// The multi-line edit box: lines, the nine views that keys, the wheel and
// the scroll bar switch between, and the goal x of vertical moves.
#include <algorithm>
#include <cstring>

#include "Engine/Controls/CtlEditObj.h"
#include "Engine/Controls/CtlLabel.h"
#include "Engine/Controls/CtlScroll.h"

namespace {

constexpr u32 kKeyEnter = 20, kKeyEnd = 23, kKeyHome = 24, kKeyPageDown = 26, kKeyPageUp = 27,
              kKeyDown = 28, kKeyUp = 31, kKeyPadEnter = 105;
constexpr u32 kModAlt = 1, kModCtrl = 2, kModShift = 4;
constexpr float kTall = 5.0e6f;  // taller than any text: the layout's line limit applies

// Indices into `views`, which Layout fills in advance so that a key, a wheel step or a scroll bar
// notice only has to copy one entry into kVisible. An entry holds text positions, not line
// numbers, so it still means something after the lines break differently. The order matters:
// Layout sets 0 to kCaretInView in one loop when the whole text fits, while the last three
// describe single lines.
enum View : u32 {
    kVisible = 0,
    kLineUp = 1,
    kLineDown = 2,
    kPageUp = 3,
    kPageDown = 4,
    kCaretInView = 5,
    kCaretLine = 6,
    kLineAbove = 7,
    kLineBelow = 8,
};

}  // namespace

CtlEditMultiLine::CtlEditMultiLine(FrHandle f) : CtlEdit(f) {
    lines.SetChunk(64);
    visibleLines.SetChunk(64);
    display.SetChunk(128);
}

u32 CtlEditMultiLine::LineOf(u32 index) const {
    u32 line = 0;
    for (u32 i = 0; i < lines.Count() && lines[i].start <= index; ++i)
        line = i;
    return line;
}

// The copied view comes from the last layout and may be out of date, so the flag makes the next
// Layout work out the place again. The caller has to request the redraw.
void CtlEditMultiLine::BringCaret() {
    views[kVisible] = views[kCaretInView];
    bringCaret = true;
}

// Moves the view but not the caret. The chosen view becomes the start of the next layout, which
// derives its neighbours afresh; an unchanged range, as at either end of the text, costs no
// redraw.
void CtlEditMultiLine::ShowView(u32 v) {
    const View0 old = views[kVisible];
    views[kVisible] = views[v];
    if (old.first != views[kVisible].first || old.last != views[kVisible].last)
        Redraw();
}

u32 CtlEditMultiLine::PlaceCaret(FrPoint point) {
    // The y axis points up and the lines run downwards, so the first line whose bottom lies below
    // the point is the one hit. A point above the text lands on the first visible line; a point
    // below the last one leaves the caret where it was.
    for (const CtlEditLine& l : visibleLines) {
        if (l.bottom >= point.y)
            continue;
        caret = l.start + Hit(display.Ptr() + l.start, l.count, point.x - l.left);
        // Hit worked on the display text of the last layout, whose length can differ from that of
        // the edited text.
        caret = std::min(caret, Length());
        takeGoalX = 1;
        return 1;
    }
    return 1;
}

void CtlEditMultiLine::SetText(const char16_t* t) {
    // Empty views at 0 make the next layout start with the first line, and a scroll position still
    // waiting from the old text is dropped with them.
    for (View0& v : views)
        v = View0{0, 0};
    requestedFirstLine = -1;
    goalX = 0;
    CompleteComposition();
    const u32 n = CtlStrLen(t);
    text.SetCount(n + 1);
    // The count includes the terminator, which Length() relies on when it subtracts one.
    std::memcpy(text.Ptr(), t, (n + 1) * sizeof(char16_t));
    caret = anchor = 0;
    Refilter(false, true);
    Redraw();
}

void CtlEditMultiLine::Created() {
    CtlEditChildProcs procs = CtlEditDefaultProcs();
    FrFrameSend(frame, CTL_EDIT_MSG_CHILD_PROCS, 0, reinterpret_cast<FrParam>(&procs));
    // The handle is kept in a local because the messages sent here can destroy the frame and this
    // object with it; afterwards only the local may be used for the validity test.
    const FrHandle h = frame;
    if (!FrFrameIsValid(h))
        return;
    CTL_EDIT_ASSERT(procs.scrollBar != nullptr);
    const FrHandle bar =
        FrFrameCreate(h, 0, CTL_EDIT_CHILD_SCROLL_BAR, procs.scrollBar, 0, nullptr);
    if (!FrFrameIsValid(h))
        return;
    // The bar is hidden rather than left out, since Layout asserts that the child exists and asks
    // whether it is shown.
    if (FrFrameIsValid(bar) && Style(CTL_EDIT_HIDE_SCROLL_BAR))
        FrFrameShow(bar, 0);
    FrFrameAddLayoutRule(h, CTL_EDIT_CHILD_SCROLL_BAR, 0xA00, u32(-1));
    FrFrameSetMouseMask(h, FR_MOUSE_WHEEL, 0);
    FrFrameSetScroll(h, FrPoint{0, 0});
}

void CtlEditMultiLine::Layout(const FrPaintRecord* p) {
    paintMask = p->dirty;
    content = FrSize{p->width, p->height};
    const float h = p->height;
    {
        // The display text is copied because `lines` and PlaceCaret index it after this call,
        // while the scratch buffer behind it is freed at once.
        TArray<char16_t> scratch;
        u32 n = 0;
        const char16_t* d = Display(&scratch, &n);
        display.SetCount(n + 1);
        std::memcpy(display.Ptr(), d, (n + 1) * sizeof(char16_t));
        scratch.Free();
    }
    const u32 n = display.Count() - 1;
    const char16_t* disp = display.Ptr();
    const float fontHeight = FrFrameGetFontHeight(frame);
    const float px = FrGetPixelSize();
    const float reserve = imeLanguage ? 1.2f * fontHeight : 0.0f;

    // The text shows only inside the client rectangle: its area lies there.
    const FrRect& c = p->client;
    const float cw = std::max(0.0f, c.right - c.left);
    // The space for the input method indicator is limited to the client width, so that the left
    // edge cannot pass the right one in a very narrow box.
    area = FrRect{c.left + std::min(reserve, cw), c.bottom, c.left + cw, c.top};
    const FrHandle bar = FrFrameGetChild(frame, CTL_EDIT_CHILD_SCROLL_BAR);
    CTL_EDIT_ASSERT(bar != 0);
    if (FrFrameIsShown(bar)) {
        FrSize pref{};
        FrFrameMeasure(&pref, bar, FrSize{0, 0});
        area.right = std::max(c.left + cw - pref.width, area.left);
        area.right = std::max(area.right - fontHeight / 4, area.left);
    }

    // Every line of the display text at the area's width.
    lines.Truncate(0);
    if (n) {
        FrTextOutput out;
        out.flags = FR_OUT_LINES;
        const FrRect rect{0, 0, area.right - area.left, kTall};
        FrSize size{};
        FrFrameMeasureText(&size, frame, disp, n, &rect, 0, -1, 0, &out);
        for (const FrTextLine& l : out.lines) {
            // The measured lines point into `disp`; they are stored as indices, cut to the text's
            // length.
            const u32 start = u32(l.start - disp);
            if (start > n)
                break;
            lines.Push(CtlEditLine{start, std::min(l.count, n - start), 0, 0, 0});
        }
        out.lines.Free();
    }
    // The caret needs a line after a final line feed, and in an empty text.
    if (!lines.Count() || (n && disp[n - 1] == 10 && lines.Last().start + lines.Last().count < n))
        lines.Push(CtlEditLine{n, 0, 0, 0, 0});
    const u32 m = lines.Count();
    const float pitch = fontHeight + 2 * px;
    const float height = area.top - area.bottom;
    // The gap of two pixels lies between lines, so the last line needs none. With a font height of
    // 12 and a pixel size of 1 the pitch is 14: three lines need 40 and four need 54.
    auto fits = [&](u32 a, u32 b) { return float(b - a + 1) * pitch - 2 * px <= height; };
    auto end = [&](u32 i) { return lines[i].start + lines[i].count; };
    // The view from line a to the last line that fits below it.
    auto viewFrom = [&](u32 a) {
        // Line a belongs to the view even when the box is too low for a single line, so a view is
        // never without a line.
        u32 b = a;
        while (b + 1 < m && fits(a, b + 1))
            ++b;
        return View0{lines[a].start, end(b)};
    };

    u32 first = 0, last = m - 1;
    const u32 caretLine = LineOf(caret);
    const bool caretIntoView = bringCaret;
    bringCaret = false;
    if (fits(0, m - 1)) {
        // With the whole text visible there is nowhere to scroll to, so the scrolling views are
        // all the same and a requested line is dropped.
        for (u32 v = 0; v <= kCaretInView; ++v)
            views[v] = View0{0, n};
        requestedFirstLine = -1;
        FrFrameSend(bar, CTL_SCROLL_MSG_SET_PAGE, m, 0);
        const CtlScrollRange range{0, i32(m) - 1};
        FrFrameSend(bar, CTL_SCROLL_MSG_SET_RANGE, reinterpret_cast<FrParam>(&range), 0);
    } else {
        // j is the highest first line that still fills the box down to the end of the text. With
        // ten lines of which three fit, j walks from 9 to 7 and the bar's range is 0 to 7.
        u32 j = m - 1;
        while (j > 0 && fits(j - 1, m - 1))
            --j;
        FrFrameSend(bar, CTL_SCROLL_MSG_SET_PAGE, 1, 0);
        const CtlScrollRange range{0, i32(j)};
        FrFrameSend(bar, CTL_SCROLL_MSG_SET_RANGE, reinterpret_cast<FrParam>(&range), 0);
        if (requestedFirstLine >= 0) {
            first = std::min(u32(requestedFirstLine), m - 1);
            requestedFirstLine = -1;
        } else {
            // Without a request the line holding the character at the top of the old view stays on
            // top, even if an edit or a new width has changed the line numbers.
            first = LineOf(views[kVisible].first);
        }
        if (caretIntoView) {
            // The caret's line as the text is now, not as view 5 saw it.
            const u32 b = LineOf(viewFrom(std::min(first, j)).last);
            if (caretLine < first) {
                first = caretLine;
            } else if (caretLine > b) {
                first = caretLine;
                while (first > 0 && fits(first - 1, caretLine))
                    --first;
            }
        }
        // Views chosen by scrolling down may start after j; this pulls them back so the last page
        // stays full.
        first = std::min(first, j);
        FrFrameSend(bar, CTL_SCROLL_MSG_SET_POS, first, 0);
        views[kVisible] = viewFrom(first);
        last = LineOf(views[kVisible].last);
        while (last > first && lines[last].start > views[kVisible].last)
            --last;
        views[kLineUp] = first ? viewFrom(first - 1) : views[kVisible];
        views[kLineDown] = first + 1 < m ? viewFrom(first + 1) : views[kVisible];
        // A page up keeps the present first line as the bottom line of the new view. With first at
        // 7 and room for three lines, k becomes 5.
        u32 k = first;
        while (k > 0 && fits(k - 1, first))
            --k;
        views[kPageUp] = viewFrom(k);
        // Page down: the page that starts with the first hidden line.
        views[kPageDown] = last + 1 < m ? viewFrom(last + 1) : views[kVisible];
        u32 c = caretLine;
        while (c > 0 && fits(c - 1, caretLine))
            --c;
        views[kCaretInView] = View0{lines[c].start, end(caretLine)};
    }
    // These three are needed whether or not the text scrolls. At the first or last line the
    // missing neighbour is replaced by the caret's own line, so an Up or Down there stays on that
    // line.
    views[kCaretLine] = View0{lines[caretLine].start, end(caretLine)};
    views[kLineAbove] = caretLine ? View0{lines[caretLine - 1].start, end(caretLine - 1)}
                                  : views[kCaretLine];
    views[kLineBelow] = caretLine + 1 < m ? View0{lines[caretLine + 1].start, end(caretLine + 1)}
                                          : views[kCaretLine];

    // Where the visible lines go.
    visibleLines.Truncate(0);
    for (u32 i = first; i <= last; ++i) {
        CtlEditLine l = lines[i];
        l.left = area.left;
        // Tops go down by one pitch per line: with the area's top at 100, a pitch of 14 and a font
        // height of 12, the second line lies between 86 and 74.
        l.top = area.top - float(i - first) * pitch;
        l.bottom = l.top - fontHeight;
        visibleLines.Push(l);
    }

    const View0 v0 = views[kVisible];
    CTL_EDIT_ASSERT(v0.first <= v0.last && v0.last <= n);
    if (paintMask & (1u << 6))
        FrFrameSendDrawText(frame, CTL_EDIT_MSG_DRAW_TEXT, disp + v0.first, v0.last - v0.first,
                            area, 0, 0, 0, nullptr, nullptr);
    const CtlEditDrawn d = Drawn();
    if (d.a != d.b)
        DrawRange(d.a, d.b, CTL_EDIT_PAINT_SELECTION, d.layer, visibleLines.Ptr(),
                  visibleLines.Count(), disp);
    // The caret's place on its line.
    const u32 dc = std::min(d.caret, n);
    const CtlEditLine& cl = lines[LineOf(dc)];
    // The offset is limited to the line's count, so a caret next to a line feed that the line does
    // not count is drawn at the line's end.
    const float caretX = Width(disp + cl.start, std::min(dc - cl.start, cl.count));
    const bool caretShown = dc >= v0.first && dc <= v0.last && LineOf(dc) >= first &&
                            LineOf(dc) <= last;
    const float caretTop = caretShown ? area.top - float(LineOf(dc) - first) * pitch : area.top;
    if (d.caretDrawn && caretShown) {
        // Kept whole inside the client rectangle, as on a single line.
        Paint(CTL_EDIT_PAINT_CARET,
              CtlEditCaretBar(area.left + caretX, caretTop - fontHeight, caretTop, c.left, c.left + cw, px), 7);
    }
    if (imeLanguage) {
        const float s = std::max(fontHeight, 16 * px);
        Indicator(FrRect{p->client.left, h - s, p->client.left + s, h});
        // Children are placed from the client corner.
        candidateAnchor = FrPoint{area.left - c.left + caretX,
                                  (caretShown ? caretTop - fontHeight : area.bottom) - c.bottom};
        PlaceImeWindows();
        // Placing the windows can destroy the frame, and the rest of this method still uses
        // members.
        if (!FrFrameIsValid(frame))
            return;
    }
    DrawMarksAndClauses(visibleLines.Ptr(), visibleLines.Count(), disp, n);
    // The caret's x is known only once the lines are laid out, so callers that move it sideways
    // set the flag and the value is taken here.
    if (takeGoalX) {
        goalX = caretX;
        takeGoalX = 0;
    }
}

void CtlEditMultiLine::MoveVertical(u32 view, bool down, u32 mods) {
    // The views are from the last layout, so their ends are cut to the present length before they
    // index the text.
    const u32 first = std::min(views[view].first, Length());
    const u32 last = std::clamp(views[view].last, first, Length());
    const u32 old = caret;
    caret = first + Hit(Text() + first, last - first, goalX);
    if (!(mods & kModShift))
        anchor = caret;
    if (!CaretVisible()) {
        // Scrolls by one line if that is enough to show the caret; otherwise the next layout has
        // to find it.
        const View0 near = views[down ? kLineDown : kLineUp];
        if (caret >= near.first && caret <= near.last)
            views[kVisible] = near;
        else
            BringCaret();
    }
    if (caret != old)
        Redraw();
    ReportSelection();
}

void CtlEditMultiLine::Key(const FrKeyEvent* k) {
    const u32 mods = k->modifiers;
    if (mods & kModAlt)
        return;
    const bool ctrl = mods & kModCtrl, shift = mods & kModShift;
    const FrHandle h = frame;
    switch (k->key) {
    case kKeyEnter:
    case kKeyPadEnter:
        // Typing and notifying the parent can each destroy the frame, hence the test of the local
        // handle after both.
        Type(10);
        if (!FrFrameIsValid(h))
            return;
        FrFrameNotifyParent(h, CTL_EDIT_ENTER, 0, 0);
        if (FrFrameIsValid(h))
            Redraw();
        return;
    case kKeyEnd:
        // The full width as goal makes later Up and Down moves go to the line ends; Home does the
        // same for the line starts with 0.
        goalX = area.right - area.left;
        if (ctrl)
            break;
        // Views are of the last layout: the text may have changed since.
        caret = std::min(views[kCaretLine].last, Length());
        if (!shift)
            anchor = caret;
        Redraw();
        ReportSelection();
        return;
    case kKeyHome:
        goalX = 0;
        if (ctrl)
            break;
        caret = std::min(views[kCaretLine].first, Length());
        if (!shift)
            anchor = caret;
        Redraw();
        ReportSelection();
        return;
    case kKeyPageDown:
    case kKeyPageUp: {
        const u32 v = k->key == kKeyPageDown ? kPageDown : kPageUp;
        if (v == kPageUp && caret == 0)
            return;
        // The caret goes to the first character of the new view, so it is visible without a
        // further scroll.
        caret = std::min(views[v].first, Length());
        views[kVisible] = views[v];
        if (!shift)
            anchor = caret;
        Redraw();
        ReportSelection();
        return;
    }
    case kKeyDown:
        MoveVertical(kLineBelow, true, mods);
        return;
    case kKeyUp:
        if (caret == 0 && LineOf(caret) == 0)
            return;
        MoveVertical(kLineAbove, false, mods);
        return;
    default:
        break;
    }
    CtlEdit::Key(k);
    if (!FrFrameIsValid(h))
        return;
    // When the base class has moved the caret just past the bottom, a one-line scroll is tried
    // before the full search for the caret.
    if (!CaretVisible()) {
        const View0 next = views[kLineDown];
        if (caret >= next.first && caret <= next.last)
            views[kVisible] = next;
        else
            BringCaret();
    } else {
        takeGoalX = 1;
    }
}

void CtlEditMultiLine::Wheel(const FrMouseMsg* m) {
    i32 delta;
    // The wheel's signed delta is stored in the bits of the `button` field, so it is copied out
    // rather than converted. Only its sign counts: each message scrolls one line.
    std::memcpy(&delta, &m->button, sizeof delta);
    ShowView(delta < 0 ? kLineDown : kLineUp);
}

void CtlEditMultiLine::ChildNotify(const FrNotifyRecord* n) {
    if (n->sender != FrFrameGetChild(frame, CTL_EDIT_CHILD_SCROLL_BAR))
        return;
    switch (n->code) {
    case CTL_SCROLL_LINE_FORWARD:
        ShowView(kLineDown);
        break;
    case CTL_SCROLL_LINE_BACK:
        ShowView(kLineUp);
        break;
    case CTL_SCROLL_PAGE_FORWARD:
        ShowView(kPageDown);
        break;
    case CTL_SCROLL_PAGE_BACK:
        ShowView(kPageUp);
        break;
    case CTL_SCROLL_GOTO:
        CTL_EDIT_ASSERT(i32(n->first) >= 0);
        // The bar reports a line number, which only Layout can turn into a view; it waits in this
        // field until the redraw.
        requestedFirstLine = i32(n->first);
        Redraw();
        break;
    default:
        break;
    }
}
