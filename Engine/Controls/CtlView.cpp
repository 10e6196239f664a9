/*
 * Keeps one content frame inside a viewport child and adds scroll bars as separate children when
 * the content outgrows the space. A resize runs Layout, which measures the content, creates or
 * destroys the bars, gives them their page and range, and places everything. The bars own the
 * scroll positions; ApplyScroll reads them back and shifts the viewport, so it must follow each
 * direct change of position. Notifications climb from the content through the viewport to the
 * view's parent, while unhandled class messages go down to the content. Handlers may destroy
 * frames, so handles are checked again after such calls.
 */
#include "Engine/Controls/CtlView.h"

#include <algorithm>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"

namespace {

// Added to the viewport and to every frame built from a CtlViewContent record; bars get only the
// queue flag.
constexpr u32 kChildStyle = FR_STYLE_QUEUE_PARENT | FR_STYLE_LAYOUT_PARENT;
constexpr float kBarGap = 4;
constexpr float kOverflow = 0.1f;

struct CtlViewData {
    // Distance of one line or wheel step; page steps also subtract it, so that much of the old
    // page stays in view.
    i32 step = 32;
    FrHandle frame = 0;
    // 1 or 0, handed to FrFrameShow for each bar a layout places. A hidden bar still exists and
    // still holds its position.
    u32 bars = 1;
};

CtlViewData* Data(const FrMessage* msg) {
    ASSERT(msg->instance && *msg->instance);
    return static_cast<CtlViewData*>(*msg->instance);
}

// The viewport only passes the content's notifications on to the view.
u32 ViewportProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // Only codes from FR_NOTIFY_CLASS_FIRST up are passed on. The parent's handler may destroy
    // this frame, hence the check before the default handling.
    if (msg->id == FR_MSG_CHILD_NOTIFY) {
        auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->code >= FR_NOTIFY_CLASS_FIRST)
            FrFrameNotifyParent(msg->frame, n->code, n->first, n->second);
        if (!FrFrameIsValid(msg->frame))
            return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

FrHandle Viewport(FrHandle view) {
    return FrFrameGetChild(view, CTL_VIEW_VIEWPORT);
}

// The content is always child 0 of the viewport, not of the view. Returns 0 when either frame is
// absent.
FrHandle Content(FrHandle view) {
    const FrHandle port = Viewport(view);
    return port ? FrFrameGetChild(port, 0) : 0;
}

// Snapshot of one bar; a missing bar reads as all zeros, so callers need not test for it.
CtlViewBarState BarState(FrHandle view, u32 child) {
    CtlViewBarState s{0, 0, 0, 0};
    const FrHandle bar = FrFrameGetChild(view, child);
    if (!bar)
        return s;
    CtlScrollRange r{0, 0};
    FrFrameSend(bar, CTL_SCROLL_MSG_GET_PAGE, reinterpret_cast<FrParam>(&s.page), 0);
    FrFrameSend(bar, CTL_SCROLL_MSG_GET_RANGE, reinterpret_cast<FrParam>(&r), 0);
    FrFrameSend(bar, CTL_SCROLL_MSG_GET_POS, reinterpret_cast<FrParam>(&s.pos), 0);
    s.min = r.min;
    s.max = r.max;
    return s;
}

// A missing bar gives 0, which makes ApplyScroll return the content to its unscrolled place on
// that axis once the bar is gone.
i32 BarPos(FrHandle view, u32 child) {
    i32 pos = 0;
    if (const FrHandle bar = FrFrameGetChild(view, child))
        FrFrameSend(bar, CTL_SCROLL_MSG_GET_POS, reinterpret_cast<FrParam>(&pos), 0);
    return pos;
}

// A larger vertical position moves the content up.
void ApplyScroll(FrHandle view) {
    const FrHandle port = Viewport(view);
    const float x = float(BarPos(view, CTL_VIEW_HBAR));
    const float y = float(BarPos(view, CTL_VIEW_VBAR));
    // The x sign is flipped because a larger horizontal position moves the content left, while y
    // grows upwards: positions 30 and 50 give a scroll of {-30, 50}.
    FrFrameSetScroll(port, {-x, y});
}

FrSize SizeOf(FrHandle frame) {
    FrSize size{0, 0};
    FrFrameGetGeometry(frame, nullptr, &size, nullptr, nullptr);
    return size;
}

// Reads the record's three fields during the call and keeps no pointer to it, so the record itself
// may be a temporary.
FrHandle CreateFrom(FrHandle parent, u32 id, const CtlViewContent* c) {
    return FrFrameCreate(parent, c->style | kChildStyle, id, c->proc, c->param, nullptr);
}

// The inset is the one bit by which the placement differs between the two possible sides, so the
// gap is cut on the same side as the bar.
struct BarPlan {
    u32 child, style, placement, inset;
};

// Creates, shows and places one bar, or destroys it when not wanted.
void PlaceBar(FrHandle view, const CtlViewData* d, bool wanted, const BarPlan& plan,
              FrMsgProc skin, FrRect* rect) {
    FrHandle bar = FrFrameGetChild(view, plan.child);
    if (!wanted) {
        if (bar)
            FrFrameDestroy(bar);
        return;
    }
    if (!bar) {
        bar = FrFrameCreate(view, plan.style, plan.child, CtlScrollProc, 0, nullptr);
        if (!bar)
            return;
        // The skin is pushed only at creation; a bar that survives from an earlier layout keeps
        // the one it has.
        if (skin)
            FrFramePushProc(bar, skin, 0);
    }
    FrFrameShow(bar, d->bars);
    // rect is both input and output: the next frame placed gets only what this bar and its gap
    // leave over.
    MarginsPlace(bar, plan.placement, rect, nullptr);
    MarginsInsetRect(plan.inset, rect, kBarGap);
}

// An axis flagged as scrolling is offered 0 instead of the available size, so the content is not
// held to the viewport's extent there.
FrSize MeasureContent(FrHandle content, FrSize avail, bool h, bool v) {
    FrSize size{0, 0};
    FrFrameMeasure(&size, content, {h ? 0.0f : avail.width, v ? 0.0f : avail.height});
    return size;
}

void Layout(const FrMessage* msg, const FrSizeRecord* r) {
    const FrHandle view = msg->frame;
    const CtlViewData* d = Data(msg);
    const FrHandle content = Content(view);
    if (!content)
        return;
    const u32 style = msg->style;
    const bool v = style & (CTL_VIEW_VSCROLL_LEFT | CTL_VIEW_VSCROLL_RIGHT);
    const bool h = style & (CTL_VIEW_HSCROLL_BOTTOM | CTL_VIEW_HSCROLL_TOP);
    const bool keep = style & CTL_VIEW_KEEP_BARS;
    const float w = r->clientWidth, hgt = r->clientHeight;

    // This first rect is a trial that only takes off the extra frame's height, to learn how much
    // room the content has before any bar exists.
    FrRect rect{0, 0, w, hgt};
    const FrHandle extra = FrFrameGetChild(view, CTL_VIEW_EXTRA);
    if (extra && FrFrameIsShown(extra)) {
        FrSize unused{0, 0};
        MarginsMeasure(extra, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT, &rect,
                       &unused, nullptr);
    }
    FrSize avail{rect.right - rect.left, rect.top - rect.bottom};
    FrSize size = MeasureContent(content, avail, h, v);
    CtlViewSizeChange change{};
    // The old state must be captured here, because PlaceBar can destroy bars and FrFrameSetRect
    // overwrites the content's size.
    change.before = SizeOf(content);
    change.hBefore = BarState(view, CTL_VIEW_HBAR);
    change.vBefore = BarState(view, CTL_VIEW_VBAR);

    FrMsgProc skin = nullptr;
    // CtlViewProc has no case for this message, so if no skin answers it the default branch passes
    // it to the content; skin stays null when nobody fills it.
    FrFrameSend(view, CTL_VIEW_MSG_BAR_SKIN, 0, reinterpret_cast<FrParam>(&skin));

    // The real placement starts again from the full client area. The vertical bar goes first, then
    // the horizontal bar gets what is left, then the extra frame, and the viewport takes the rest.
    rect = FrRect{0, 0, w, hgt};
    const bool left = style & CTL_VIEW_VSCROLL_LEFT;
    PlaceBar(view, d, v && (keep || size.height > avail.height + kOverflow),
             BarPlan{CTL_VIEW_VBAR, FR_STYLE_QUEUE_PARENT,
                     left ? 0xC4u : 0xC8u, left ? 0x04u : 0x08u},
             skin, &rect);
    const bool bottom = style & CTL_VIEW_HSCROLL_BOTTOM;
    PlaceBar(view, d, h && (keep || size.width > avail.width + kOverflow),
             BarPlan{CTL_VIEW_HBAR, u32(CTL_SCROLL_HORIZONTAL) | FR_STYLE_QUEUE_PARENT,
                     bottom ? 0x121u : 0x130u, bottom ? 0x01u : 0x10u},
             skin, &rect);
    // Creating or destroying bars can run handlers that remove the view or its content, so neither
    // handle may be used before this check.
    if (!FrFrameIsValid(view) || !FrFrameIsValid(content))
        return;
    if (extra && FrFrameIsShown(extra))
        MarginsPlace(extra, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT, &rect,
                     nullptr);
    const FrSize now{rect.right - rect.left, rect.top - rect.bottom};
    // Bars took space, so the content is measured again. Now only an axis that really has a bar is
    // offered 0; an axis without one gets its actual size, even if its style allows scrolling.
    if (now.width != avail.width || now.height != avail.height) {
        avail = now;
        const bool hb = FrFrameGetChild(view, CTL_VIEW_HBAR) != 0;
        const bool vb = FrFrameGetChild(view, CTL_VIEW_VBAR) != 0;
        size = MeasureContent(content, avail, hb, vb);
    }
    if (const FrHandle bar = FrFrameGetChild(view, CTL_VIEW_VBAR)) {
        // The range is rounded up so that the last fraction can be reached: a content height of
        // 300.2 gives 0 to 301.
        const CtlScrollRange range{0, MathCeilToInt(size.height)};
        FrFrameSend(bar, CTL_SCROLL_MSG_SET_PAGE, MathRoundToUInt(avail.height), 0);
        FrFrameSend(bar, CTL_SCROLL_MSG_SET_RANGE, reinterpret_cast<FrParam>(&range), 0);
    }
    if (const FrHandle bar = FrFrameGetChild(view, CTL_VIEW_HBAR)) {
        const CtlScrollRange range{0, MathCeilToInt(size.width)};
        FrFrameSend(bar, CTL_SCROLL_MSG_SET_PAGE, MathRoundToUInt(avail.width), 0);
        FrFrameSend(bar, CTL_SCROLL_MSG_SET_RANGE, reinterpret_cast<FrParam>(&range), 0);
    }
    MarginsPlace(Viewport(view), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &rect, nullptr);

    float x = 0;
    if ((style & CTL_VIEW_NARROW_CONTENT_AT_RIGHT) && size.width < avail.width)
        x = avail.width - size.width;
    // Coordinates grow upwards, so this aligns the tops. With 200 available, content 120 high sits
    // at y 80, and content 300 high at y -100, its lower part hidden until scrolled.
    float y = avail.height - size.height;
    if ((style & CTL_VIEW_LOW_CONTENT_AT_BOTTOM) && size.height < avail.height)
        y = 0;
    FrFrameSetRect(content, {x, y}, size);
    // Positions are read again because a bar may be new, gone or have a new range.
    ApplyScroll(view);

    bool shown = false;
    for (u32 child : {CTL_VIEW_HBAR, CTL_VIEW_VBAR})
        if (const FrHandle bar = FrFrameGetChild(view, child))
            shown = shown || FrFrameIsShown(bar);
    // The view takes the wheel only while at least one bar is shown; otherwise the wheel bit is
    // cleared.
    FrFrameSetMouseMask(view, shown ? u32(FR_MOUSE_WHEEL) : 0u, shown ? 0u : u32(FR_MOUSE_WHEEL));

    if (size.width != change.before.width || size.height != change.before.height) {
        change.after = size;
        change.hAfter = BarState(view, CTL_VIEW_HBAR);
        change.vAfter = BarState(view, CTL_VIEW_VBAR);
        // The record lives on this stack frame, so receivers must copy what they want to keep. It
        // is sent last, after all frames are in place, since the receiver may destroy the view.
        FrFrameNotifyParent(view, CTL_VIEW_CONTENT_SIZE, reinterpret_cast<FrParam>(&change), 0);
    }
}

// Line and page requests only ask the bar for a smooth move by a signed distance; the content
// itself is shifted here only for a GOTO, whose first value is the new position.
void OnBarNotify(FrHandle view, const CtlViewData* d, const FrNotifyRecord* n) {
    const FrHandle bar = n->sender;
    u32 page = 0;
    FrFrameSend(bar, CTL_SCROLL_MSG_GET_PAGE, reinterpret_cast<FrParam>(&page), 0);
    i32 delta = 0;
    switch (n->code) {
    case CTL_SCROLL_LINE_FORWARD: delta = d->step; break;
    case CTL_SCROLL_LINE_BACK: delta = -d->step; break;
    // With a page of 200 and a step of 32 this moves 168, leaving 32 units of the previous page
    // visible.
    case CTL_SCROLL_PAGE_FORWARD: delta = i32(page) - d->step; break;
    case CTL_SCROLL_PAGE_BACK: delta = d->step - i32(page); break;
    case CTL_SCROLL_GOTO:
        FrFrameSend(bar, CTL_SCROLL_MSG_SET_POS, n->first, 0);
        ApplyScroll(view);
        return;
    default: return;
    }
    FrFrameSend(bar, CTL_SCROLL_MSG_SMOOTH, FrParam(delta), 0);
}

void OnChildNotify(const FrMessage* msg, const FrNotifyRecord* n) {
    const FrHandle view = msg->frame;
    switch (n->senderId) {
    case CTL_VIEW_VIEWPORT:
        // Second half of the relay begun in ViewportProc: the same code and values go on to the
        // view's own parent.
        if (n->code >= FR_NOTIFY_CLASS_FIRST)
            FrFrameNotifyParent(view, n->code, n->first, n->second);
        break;
    case CTL_VIEW_HBAR:
    case CTL_VIEW_VBAR:
        OnBarNotify(view, Data(msg), n);
        break;
    default:
        break;
    }
}

// The vertical bar has priority; the horizontal one reacts to the wheel only when there is no
// vertical bar.
void OnWheel(const FrMessage* msg, const FrMouseMsg* m) {
    const FrHandle view = msg->frame;
    FrHandle bar = FrFrameGetChild(view, CTL_VIEW_VBAR);
    if (!bar)
        bar = FrFrameGetChild(view, CTL_VIEW_HBAR);
    if (!bar)
        return;
    const i32 step = Data(msg)->step;
    // The button field is read as a signed number here: zero or negative scrolls forward, positive
    // scrolls back.
    FrFrameSend(bar, CTL_SCROLL_MSG_SMOOTH, FrParam(i32(m->button) <= 0 ? step : -step), 0);
}

// Takes a rectangle in content coordinates, with bottom not above top, and rounds it outwards so
// that partly covered units are included.
void OnMakeVisible(FrHandle view, const FrRect* r) {
    ASSERT_MSG(r && r->left <= r->right && r->bottom <= r->top, "CtlView.cpp");
    if (const FrHandle bar = FrFrameGetChild(view, CTL_VIEW_HBAR)) {
        const CtlScrollRange want{MathFloorToInt(r->left), MathCeilToInt(r->right)};
        FrFrameSend(bar, CTL_SCROLL_MSG_MAKE_VISIBLE, reinterpret_cast<FrParam>(&want), 0);
    }
    if (const FrHandle bar = FrFrameGetChild(view, CTL_VIEW_VBAR)) {
        CtlScrollRange range{0, 0};
        CtlScrollGetRange(bar, &range);
        // Content y grows upwards but bar positions grow downwards, so the span is mirrored. With
        // a range end of 300, a rectangle from 250 to 280 becomes 20 to 50.
        const CtlScrollRange want{range.max - MathCeilToInt(r->top),
                                  range.max - MathFloorToInt(r->bottom)};
        FrFrameSend(bar, CTL_SCROLL_MSG_MAKE_VISIBLE, reinterpret_cast<FrParam>(&want), 0);
    }
}

void SetPos(FrHandle view, u32 child, i32 pos) {
    const FrHandle bar = FrFrameGetChild(view, child);
    // Without a bar the request is dropped rather than remembered for a later one.
    if (!bar || BarPos(view, child) == pos)
        return;
    FrFrameSend(bar, CTL_SCROLL_MSG_SET_POS, FrParam(pos), 0);
    ApplyScroll(view);
}

// Typed access to the result pointer of the GET messages; a null pointer asserts.
template <typename T>
T* Out(FrParam p) {
    auto* out = reinterpret_cast<T*>(p);
    ASSERT_MSG(out != nullptr, "CtlView.cpp");
    return out;
}

void OnAttach(const FrMessage* msg, FrParam wparam) {
    ASSERT_MSG(!*msg->instance, "second scroll view instance");
    const FrHandle view = msg->frame;
    // The memory comes from MEMALLOC with placement new, which is why detaching calls the
    // destructor by hand and then MemFree. The instance is stored before any child is created, so
    // messages arriving during creation find it.
    auto* d = new (MEMALLOC(sizeof(CtlViewData), MEM_FLAG_ZERO)) CtlViewData();
    d->frame = view;
    *msg->instance = d;
    const u32 style = msg->style;
    if ((style & CTL_VIEW_VSCROLL_LEFT) && (style & CTL_VIEW_VSCROLL_RIGHT))
        AssertFatal("two vertical bars", "CtlView.cpp", __LINE__);
    if ((style & CTL_VIEW_HSCROLL_BOTTOM) && (style & CTL_VIEW_HSCROLL_TOP))
        AssertFatal("two horizontal bars", "CtlView.cpp", __LINE__);
    const FrHandle port = FrFrameCreate(view, kChildStyle, CTL_VIEW_VIEWPORT, ViewportProc, 0,
                                        nullptr);
    // If the view died while its child was being created, nothing of it may be touched any more.
    if (!port || !FrFrameIsValid(view))
        return;
    FrFrameSetScroll(port, {0, 0});
    FrFrameSetMouseMask(port, 0, ~0u);
    // wparam is the address of the creation parameter, not the parameter itself, so it is
    // dereferenced once to get the content record, which may be null.
    auto* content = reinterpret_cast<const CtlViewContent*>(*reinterpret_cast<const FrParam*>(wparam));
    if (content)
        CreateFrom(port, 0, content);
}

}  // namespace

u32 CtlViewProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle view = msg->frame;
    switch (msg->id) {
    case FR_MSG_ATTACH:
        OnAttach(msg, wparam);
        break;
    case FR_MSG_DETACH: {
        auto* d = static_cast<CtlViewData*>(*msg->instance);
        ASSERT_MSG(d, "scroll view without an instance");
        *msg->instance = nullptr;
        d->~CtlViewData();
        MemFree(d);
        break;
    }
    case FR_MSG_WHEEL:
        OnWheel(msg, reinterpret_cast<const FrMouseMsg*>(wparam));
        break;
    case FR_MSG_CHILD_NOTIFY:
        OnChildNotify(msg, reinterpret_cast<const FrNotifyRecord*>(wparam));
        break;
    case FR_MSG_RESIZED:
        Layout(msg, reinterpret_cast<const FrSizeRecord*>(wparam));
        break;
    case FR_MSG_MEASURE: {
        auto* r = reinterpret_cast<const FrMeasureRecord*>(wparam);
        const FrHandle content = Content(view);
        if (!content)
            break;
        FrSize size{0, 0};
        FrFrameMeasure(&size, content, {r->offeredWidth, r->offeredHeight});
        // Never asks for more than was offered: content 300 high with 200 offered wants 200, and
        // the rest is left to scrolling.
        r->wanted->width = std::min(size.width, r->offeredWidth);
        r->wanted->height = std::min(size.height, r->offeredHeight);
        break;
    }
    case CTL_VIEW_MSG_SHOW_EXTRA: {
        const FrHandle extra = FrFrameGetChild(view, CTL_VIEW_EXTRA);
        ASSERT_MSG(extra, "CtlView.cpp");
        FrFrameShow(extra, wparam ? 1 : 0);
        FrFrameQueueLayout(view);
        return 0;
    }
    case CTL_VIEW_MSG_SET_Y:
        SetPos(view, CTL_VIEW_VBAR, i32(wparam));
        return 0;
    case CTL_VIEW_MSG_SET_X:
        SetPos(view, CTL_VIEW_HBAR, i32(wparam));
        return 0;
    case CTL_VIEW_MSG_SET_CONTENT: {
        const FrHandle port = Viewport(view);
        // Old content goes first because the new one takes the same child id; a null record just
        // leaves the viewport empty.
        FrFrameDestroyChildren(port);
        if (wparam)
            CreateFrom(port, 0, reinterpret_cast<const CtlViewContent*>(wparam));
        return 0;
    }
    case CTL_VIEW_MSG_SET_STEP:
        Data(msg)->step = i32(wparam);
        return 0;
    case CTL_VIEW_MSG_SET_EXTRA:
        // The old frame has to be destroyed before the new one is created under the same id.
        if (const FrHandle old = FrFrameGetChild(view, CTL_VIEW_EXTRA))
            FrFrameDestroy(old);
        if (wparam)
            CreateFrom(view, CTL_VIEW_EXTRA, reinterpret_cast<const CtlViewContent*>(wparam));
        return 0;
    case CTL_VIEW_MSG_MAKE_VISIBLE:
        OnMakeVisible(view, reinterpret_cast<const FrRect*>(wparam));
        return 0;
    case CTL_VIEW_MSG_SHOW_BARS:
        Data(msg)->bars = wparam ? 1 : 0;
        FrFrameQueueLayout(view);
        return 0;
    case CTL_VIEW_MSG_GET_Y:
        *Out<CtlViewBarState>(lparam) = BarState(view, CTL_VIEW_VBAR);
        return 0;
    case CTL_VIEW_MSG_GET_X:
        *Out<CtlViewBarState>(lparam) = BarState(view, CTL_VIEW_HBAR);
        return 0;
    case CTL_VIEW_MSG_GET_CONTENT:
        *Out<FrHandle>(lparam) = Content(view);
        return 0;
    case CTL_VIEW_MSG_GET_EXTRA:
        *Out<FrHandle>(lparam) = FrFrameGetChild(view, CTL_VIEW_EXTRA);
        return 0;
    default:
        // Focus and class messages without a case above are answered by the content, and its
        // result is returned, or 0 without content. The default handling still runs, but its
        // result is dropped.
        if (msg->id == FR_MSG_FOCUS || msg->id >= FR_MSG_CLASS_FIRST) {
            u32 result = 0;
            if (const FrHandle content = Content(view))
                result = FrFrameSend(content, msg->id, wparam, lparam);
            if (!FrFrameIsValid(view))
                return result;
            FrFrameDefProc(msg, wparam, lparam);
            return result;
        }
        break;
    }
    // Cases that break out may have run handlers that destroyed the view, so the default handling
    // is reached only with a live frame.
    if (view && !FrFrameIsValid(view))
        return 0;
    return FrFrameDefProc(msg, wparam, lparam);
}

// Negative values survive the trip through FrParam, as the receiving case casts back to i32.
void CtlViewSetScrollY(FrHandle view, i32 pos) {
    FrFrameSend(view, CTL_VIEW_MSG_SET_Y, FrParam(pos), 0);
}
void CtlViewSetScrollX(FrHandle view, i32 pos) {
    FrFrameSend(view, CTL_VIEW_MSG_SET_X, FrParam(pos), 0);
}
void CtlViewSetContent(FrHandle view, const CtlViewContent* content) {
    FrFrameSend(view, CTL_VIEW_MSG_SET_CONTENT, reinterpret_cast<FrParam>(content), 0);
}
void CtlViewSetExtra(FrHandle view, const CtlViewContent* content) {
    FrFrameSend(view, CTL_VIEW_MSG_SET_EXTRA, reinterpret_cast<FrParam>(content), 0);
}
void CtlViewMakeVisible(FrHandle view, const FrRect* rect) {
    FrFrameSend(view, CTL_VIEW_MSG_MAKE_VISIBLE, reinterpret_cast<FrParam>(rect), 0);
}
void CtlViewGetScrollY(FrHandle view, CtlViewBarState* out) {
    FrFrameSend(view, CTL_VIEW_MSG_GET_Y, 0, reinterpret_cast<FrParam>(out));
}
void CtlViewGetScrollX(FrHandle view, CtlViewBarState* out) {
    FrFrameSend(view, CTL_VIEW_MSG_GET_X, 0, reinterpret_cast<FrParam>(out));
}
FrHandle CtlViewGetContent(FrHandle view) {
    // Starts at 0, so the caller gets 0 if the message goes unanswered.
    FrHandle h = 0;
    FrFrameSend(view, CTL_VIEW_MSG_GET_CONTENT, 0, reinterpret_cast<FrParam>(&h));
    return h;
}
FrHandle CtlViewGetExtra(FrHandle view) {
    FrHandle h = 0;
    FrFrameSend(view, CTL_VIEW_MSG_GET_EXTRA, 0, reinterpret_cast<FrParam>(&h));
    return h;
}
