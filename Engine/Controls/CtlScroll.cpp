/*
 * Turns mouse, key and timer input on a scroll bar into notifications for the parent, and draws
 * arrows, track and thumb. The bar never moves its own position on input: the parent hears a line,
 * page or go-to code and is expected to answer with the set-position message. Paint and hit tests
 * share one geometry, computed by Measure from range, page, position and the size stored at the
 * last paint request. Positions run from the range's minimum, and the reversed style mirrors them
 * only where they meet the geometry or leave as line and page codes.
 */
#include "Engine/Controls/CtlScroll.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrSystem.h"

namespace {

constexpr u32 kThumbLayer = 5, kThumbMask = 1u << kThumbLayer;
constexpr u32 kTrackLayer = 4, kTrackMask = 1u << kTrackLayer;
constexpr float kFirstRepeat = 0.5f, kRepeat = 0.1f;
constexpr float kSmoothTime = 0.25f;
constexpr float kMinThumb = 32.0f;

// A glide in progress: the whole distance in positions and the seconds already spent on it.
struct Smooth {
    i32 delta;
    float elapsed;
};

// The length of the thumb and the track distance that one position takes up. A step of 0 means the
// thumb cannot move.
struct Thumb {
    float length, step;
};

// The logic is shared; the two variants differ in their geometry only.
class CtlScrollData {
public:
    explicit CtlScrollData(u32 axisIndex) : axis(axisIndex) {}
    virtual ~CtlScrollData() {
        if (smooth)
            MemFree(smooth);
    }
    virtual FrRect ForwardArrow(float a) const = 0;
    virtual FrRect BackArrow(float a) const = 0;
    virtual FrRect Span(float from, float to) const = 0;
    // `a` lies beyond `b` in the forward direction.
    virtual bool Beyond(float a, float b) const = 0;
    virtual float TrackFirst(float a) const = 0;
    virtual float TrackOther(float first) const = 0;
    virtual float ThumbFar(float back, float length) const = 0;
    // Where the thumb's back end is for track offset `units` along it.
    virtual float ThumbBack(float a, float units) const = 0;
    // Track distance of a back end from the track's back end.
    virtual float Travel(float a, float back) const = 0;
    virtual float Length() const = 0;
    virtual float Thickness() const = 0;

    i32 pressed = 0;
    FrHandle frame = 0;
    // Stored by OnPaintRequest, so hit tests work with the size of the last paint.
    float width = 0, height = 0;
    // Last pointer place along the axis; the other coordinate is not kept.
    float pointer = 0;
    u32 page = 0;
    i32 pos = 0;
    // Both ends belong to the range.
    CtlScrollRange range{0, 0};
    u32 axis;
    Smooth* smooth = nullptr;
    // Distance from the pointer to the thumb's back end when the thumb was grabbed. It keeps the
    // thumb from jumping under the pointer.
    float dragOffset = 0;
};

// The y coordinate grows upward, so going forward means going down and the signs are turned round.
// With height 200 and arrows of 20, the track runs from 20 to 180 and a thumb at offset 0 has its
// back end at 180.
class Vertical final : public CtlScrollData {
public:
    Vertical() : CtlScrollData(1) {}
    FrRect ForwardArrow(float a) const override { return {0, 0, width, a}; }
    FrRect BackArrow(float a) const override { return {0, height - a, width, height}; }
    FrRect Span(float from, float to) const override {
        return {0, std::min(from, to), width, std::max(from, to)};
    }
    bool Beyond(float a, float b) const override { return a < b; }
    float TrackFirst(float a) const override { return a; }
    float TrackOther(float first) const override { return height - first; }
    float ThumbFar(float back, float length) const override { return back - length; }
    float ThumbBack(float a, float units) const override { return (height - a) - units; }
    float Travel(float a, float back) const override { return (height - a) - back; }
    float Length() const override { return height; }
    float Thickness() const override { return width; }
};

// With width 200 and arrows of 20, the forward end of the track is 180 and the back end is 20,
// where a thumb at offset 0 begins.
class Horizontal final : public CtlScrollData {
public:
    Horizontal() : CtlScrollData(0) {}
    FrRect ForwardArrow(float a) const override { return {width - a, 0, width, height}; }
    FrRect BackArrow(float a) const override { return {0, 0, a, height}; }
    FrRect Span(float from, float to) const override {
        return {std::min(from, to), 0, std::max(from, to), height};
    }
    bool Beyond(float a, float b) const override { return a > b; }
    float TrackFirst(float a) const override { return std::max(width / 2, width - a); }
    float TrackOther(float first) const override { return width - first; }
    float ThumbFar(float back, float length) const override { return back + length; }
    float ThumbBack(float a, float units) const override { return a + units; }
    float Travel(float a, float back) const override { return back - a; }
    float Length() const override { return width; }
    float Thickness() const override { return height; }
};

CtlScrollData* Data(const FrMessage* msg) {
    ASSERT(msg->instance && *msg->instance);
    return static_cast<CtlScrollData*>(*msg->instance);
}

i32 Count(const CtlScrollData* d) {
    return d->range.max - d->range.min + 1;
}

// Limits a position so that a full page still fits behind it. For the range 0 to 9 and a page of 4
// the last position is 6, showing 6 to 9. If the page covers the whole range, only the minimum is
// left.
i32 Clamp(const CtlScrollData* d, i32 pos) {
    const i32 count = Count(d);
    if (i64(d->page) >= count)
        return d->range.min;
    const i32 last = d->range.max - i32(d->page) + 1;
    return std::clamp(pos, d->range.min, last);
}

// Asked through the frame so that a skin can answer. A value left at 0 means no preference, and
// the callers put in their own default.
CtlScrollMetrics AskMetrics(FrHandle frame) {
    CtlScrollMetrics m{0, 0};
    FrFrameSend(frame, CTL_SCROLL_MSG_METRICS, 0, reinterpret_cast<FrParam>(&m));
    return m;
}

// Without a metric the arrow is as long as the bar is thick. It is held to half the bar, so the
// two arrows cannot overlap on a short one.
float ArrowLength(const CtlScrollData* d, const CtlScrollMetrics& m) {
    const float a = m.arrow != 0.0f ? m.arrow : d->Thickness();
    return std::min(a, d->Length() / 2);
}

// The thumb takes the page's share of the track. With 100 positions, a page of 25 and a track of
// 400, it is 100 long and each of the 75 possible moves takes 4.
Thumb ThumbOf(const CtlScrollData* d, float track) {
    const i64 count = Count(d);
    if (i64(d->page) >= count)
        return {track, 0};
    float length = float(d->page) / float(count) * track;
    // A very small share is raised to 32, or to half the track if that is less, so the thumb can
    // be grabbed and still has room to move.
    if (length < kMinThumb)
        length = std::min(track / 2, kMinThumb);
    return {length, (track - length) / float(count - i64(d->page))};
}

// Halves to even; in double so that a far pointer or a large delta cannot
// leave the range of the float rounding.
i64 Round(double x) {
    return i64(std::clamp(std::nearbyint(x), -4e9, 4e9));
}

struct Geometry {
    float a, track;
    Thumb thumb;
    float back, far;  // thumb ends
};

// Works out the current layout. It sends the metrics message each time, so a changed answer takes
// effect at the next call.
Geometry Measure(const CtlScrollData* d, u32 style) {
    Geometry g{};
    g.a = ArrowLength(d, AskMetrics(d->frame));
    const float first = d->TrackFirst(g.a);
    const float other = d->TrackOther(first);
    g.track = std::max(0.0f, std::abs(other - first));
    g.thumb = ThumbOf(d, g.track);
    i64 units = i64(d->pos) - d->range.min;
    // Mirrors the offset. With 100 positions and a page of 25, an offset of 10 becomes 65.
    if (style & CTL_SCROLL_REVERSED)
        units = i64(Count(d)) - i64(d->page) - units;
    if (g.thumb.step == 0.0f)
        units = 0;
    // During a drag the thumb is placed by the pointer and not by the position, so it glides
    // between whole positions and does not wait for the parent's answer.
    if (d->pressed == CTL_SCROLL_THUMB) {
        // The thumb follows the pointer, kept inside the track.
        const float back = d->axis ? d->pointer + d->dragOffset : d->pointer - d->dragOffset;
        const float travel = std::clamp(d->Travel(g.a, back), 0.0f, g.track - g.thumb.length);
        g.back = d->ThumbBack(g.a, travel);
    } else {
        g.back = d->ThumbBack(g.a, g.thumb.step * float(units));
    }
    g.far = d->ThumbFar(g.back, g.thumb.length);
    return g;
}

// The inverse of the placement in Measure: the thumb's distance from the back end, divided by the
// step and rounded. For a horizontal bar with arrows of 20, a step of 4, the pointer at 170 and a
// grab offset of 30, that is (150 - 30) / 4 = 30 positions past the minimum.
i32 PosFromPointer(const CtlScrollData* d, u32 style) {
    const Geometry g = Measure(d, style);
    // Avoids dividing by zero when the thumb has nowhere to go.
    if (g.thumb.step == 0.0f)
        return d->range.min;
    i64 n = Round((double(d->Travel(g.a, d->pointer)) - d->dragOffset) / g.thumb.step);
    if (style & CTL_SCROLL_REVERSED)
        n = i64(Count(d)) - i64(d->page) - n;
    const i64 pos = std::clamp<i64>(i64(d->range.min) + n, INT32_MIN, INT32_MAX);
    return Clamp(d, i32(pos));
}

// Tests only along the bar, so a pointer that slips off sideways still counts as on the part. Both
// edges are included.
bool Inside(const FrRect& r, float along, u32 axis) {
    return axis ? along >= r.bottom && along <= r.top : along >= r.left && along <= r.right;
}

// Finds the part under the stored pointer. Arrows are tested first, then the track on either side
// of the thumb, and what is left is the thumb. Only a press passes grab; the repeat timer must not
// change the drag offset.
i32 HitTest(CtlScrollData* d, u32 style, bool grab) {
    const float p = d->pointer;
    if (p < 0 || p > d->Length())
        return CTL_SCROLL_NONE;
    const Geometry g = Measure(d, style);
    if (Inside(d->BackArrow(g.a), p, d->axis))
        return CTL_SCROLL_BACK_ARROW;
    if (Inside(d->ForwardArrow(g.a), p, d->axis))
        return CTL_SCROLL_FORWARD_ARROW;
    if (d->Beyond(g.back, p))
        return CTL_SCROLL_TRACK_BACK;
    if (d->Beyond(p, g.far))
        return CTL_SCROLL_TRACK_FORWARD;
    if (grab)
        d->dragOffset = std::abs(p - g.back);
    return CTL_SCROLL_THUMB;
}

// Exchanges directions for a reversed bar. A go-to code passes unchanged, because the position it
// carries is already in the parent's terms.
u32 Swap(u32 code, u32 style) {
    if (!(style & CTL_SCROLL_REVERSED))
        return code;
    switch (code) {
    case CTL_SCROLL_LINE_FORWARD: return CTL_SCROLL_LINE_BACK;
    case CTL_SCROLL_LINE_BACK: return CTL_SCROLL_LINE_FORWARD;
    case CTL_SCROLL_PAGE_FORWARD: return CTL_SCROLL_PAGE_BACK;
    case CTL_SCROLL_PAGE_BACK: return CTL_SCROLL_PAGE_FORWARD;
    default: return code;
    }
}

// Accepts only the four parts that repeat; the thumb or no part is a fatal error.
u32 PartCode(i32 part) {
    switch (part) {
    case CTL_SCROLL_FORWARD_ARROW: return CTL_SCROLL_LINE_FORWARD;
    case CTL_SCROLL_BACK_ARROW: return CTL_SCROLL_LINE_BACK;
    case CTL_SCROLL_TRACK_FORWARD: return CTL_SCROLL_PAGE_FORWARD;
    case CTL_SCROLL_TRACK_BACK: return CTL_SCROLL_PAGE_BACK;
    default: AssertFatal("pressed part", "CtlScroll.cpp", __LINE__);
    }
}

// Handlers in the parent may destroy the frame, so callers that go on using it test it first.
void Notify(FrHandle frame, u32 code, u32 style, FrParam first = 0) {
    FrFrameNotifyParent(frame, Swap(code, style), first, 0);
}

// Empty rectangles are skipped, for example a track that the arrows leave no room for.
void PaintPart(FrHandle frame, u32 part, const FrRect& r, u32 layer) {
    if (r.right <= r.left || r.top <= r.bottom)
        return;
    FrFrameSendPaint(frame, part, 0, r, layer, nullptr);
}

void OnPaintRequest(const FrMessage* msg, const FrPaintRecord* p) {
    CtlScrollData* d = Data(msg);
    // The size must be stored before Measure, which reads it.
    d->width = p->width;
    d->height = p->height;
    const Geometry g = Measure(d, msg->style);
    const bool bar = !(msg->style & CTL_SCROLL_ARROWS_ONLY);
    if (bar && (p->dirty & kThumbMask))
        PaintPart(msg->frame, 4, d->Span(g.back, g.far), kThumbLayer);
    if (!(p->dirty & kTrackMask))
        return;
    // The track is sent before the arrows on the same layer. An arrows-only bar leaves out both
    // track and thumb.
    if (bar) {
        const float first = d->TrackFirst(g.a);
        PaintPart(msg->frame, 3, d->Span(first, d->TrackOther(first)), kTrackLayer);
    }
    PaintPart(msg->frame, 2, d->BackArrow(g.a), kTrackLayer);
    PaintPart(msg->frame, 1, d->ForwardArrow(g.a), kTrackLayer);
}

void PaintFlat(FrHandle frame, const FrPartPaintRecord* rec) {
    // Indexed by paint part, which the caller has checked to be 1 to 4. Entry 0 only fills the
    // slot.
    static constexpr u32 kColours[5] = {0, 0xFF606060u, 0xFF606060u, 0xFFC8C8C8u, 0xFF808080u};
    CtlAddColourQuad(frame, rec->rect, kColours[rec->part], rec->layer, rec->out);
}

// Ends a glide and the tick that drives it. Does nothing if none is running.
void DropSmooth(FrHandle frame, CtlScrollData* d) {
    if (!d->smooth)
        return;
    MemFree(d->smooth);
    d->smooth = nullptr;
    FrFrameUnsubscribe(frame, FR_MSG_TICK);
}

void OnMouseDown(const FrMessage* msg, const FrMouseMsg* m) {
    // The press counts only if no other bit of the held mask is set.
    if (m->held != 1)
        return;
    const FrHandle frame = msg->frame;
    CtlScrollData* d = Data(msg);
    // A glide still running would keep moving the position against the user's press.
    DropSmooth(frame, d);
    d->pointer = d->axis ? m->y : m->x;
    d->pressed = HitTest(d, msg->style, true);
    FrFrameInvalidateContent(frame);
    // Relies on the four repeating parts having neighbouring values with the thumb outside them.
    // The first step is sent at once, and repeats start after half a second.
    if (d->pressed >= CTL_SCROLL_FORWARD_ARROW && d->pressed <= CTL_SCROLL_TRACK_BACK) {
        Notify(frame, PartCode(d->pressed), msg->style);
        if (FrFrameIsValid(frame))
            FrFrameSetTimer(frame, 0, kFirstRepeat);
    }
}

void OnTimer(const FrMessage* msg) {
    const FrHandle frame = msg->frame;
    CtlScrollData* d = Data(msg);
    if (d->pressed < CTL_SCROLL_FORWARD_ARROW || d->pressed > CTL_SCROLL_TRACK_BACK)
        AssertFatal("auto-repeat without a pressed part", "CtlScroll.cpp", __LINE__);
    // Repeats only while the pointer is on the pressed part. Paging therefore stops once the thumb
    // has reached the pointer.
    if (HitTest(d, msg->style, false) == d->pressed) {
        Notify(frame, PartCode(d->pressed), msg->style);
        if (!FrFrameIsValid(frame))
            return;
    }
    // Set again even if nothing was sent, so repeating resumes when the pointer comes back to the
    // part.
    FrFrameSetTimer(frame, 0, kRepeat);
}

void OnMouseMove(const FrMessage* msg, const FrMouseMsg* m) {
    if (!(m->held & 1))
        return;
    CtlScrollData* d = Data(msg);
    const float along = d->axis ? m->y : m->x;
    // For an arrow or the track only the pointer is stored; the next OnTimer call checks it.
    if (d->pressed != CTL_SCROLL_THUMB) {
        d->pointer = along;
        return;
    }
    // Compares the positions for the old and the new pointer, so the parent is told only when the
    // drag crosses into another whole position.
    const i32 before = PosFromPointer(d, msg->style);
    d->pointer = along;
    const i32 after = PosFromPointer(d, msg->style);
    if (after != before) {
        Notify(msg->frame, CTL_SCROLL_GOTO, msg->style, FrParam(after));
        if (!FrFrameIsValid(msg->frame))
            return;
    }
    // Needed even without a new position, because the dragged thumb follows the pointer itself.
    FrFrameInvalidateLayers(msg->frame, kThumbMask);
}

// Keys other than 26 to 31 send nothing. On a reversed bar Notify exchanges the directions here as
// well.
void OnKey(const FrMessage* msg, u32 key) {
    u32 code = 0;
    switch (key) {
    case 26: code = CTL_SCROLL_PAGE_FORWARD; break;
    case 27: code = CTL_SCROLL_PAGE_BACK; break;
    case 28:
    case 30: code = CTL_SCROLL_LINE_FORWARD; break;
    case 29:
    case 31: code = CTL_SCROLL_LINE_BACK; break;
    default: return;
    }
    Notify(msg->frame, code, msg->style);
}

// Asks the parent for the smallest move that brings the wanted span into view. With a page of 10
// at position 0, the span 5 to 15 leads to 15 - 10 = 5.
void OnMakeVisible(const FrMessage* msg, const CtlScrollRange* want) {
    ASSERT_MSG(want && want->max >= want->min, "CtlScroll.cpp");
    const CtlScrollData* d = Data(msg);
    const i64 p = d->pos, page = d->page;
    const bool a = want->min < p;
    const bool b = p + page < want->max;
    // Equal flags mean that the span is in view already or sticks out at both ends; no move helps
    // in either case.
    if (a == b)
        return;
    const bool bigger = page < i64(want->max) - want->min;
    // A span larger than the page is entered at its nearer end. With a page of 10 at position 50,
    // the span 20 to 45 gives 45 - 10 = 35.
    const i64 wanted = a != bigger ? i64(want->min) : i64(want->max) - page;
    const i32 clamped = Clamp(d, i32(std::clamp<i64>(wanted, INT32_MIN, INT32_MAX)));
    Notify(msg->frame, CTL_SCROLL_GOTO, msg->style, FrParam(clamped));
}

// The share of a glide done after e seconds, fast at first and slowing to a stop. The factor 4 is
// one over the glide time of 0.25: 0.125 s gives 0.75 and 0.25 s gives 1. A change of kSmoothTime
// has to change it too.
float Progress(float e) {
    const float r = 1.0f - 4.0f * e;
    return 1.0f - r * r;
}

void OnTick(const FrMessage* msg, const FrTickRecord* t) {
    const FrHandle frame = msg->frame;
    CtlScrollData* d = Data(msg);
    if (!d->smooth) {
        FrFrameUnsubscribe(frame, FR_MSG_TICK);
        return;
    }
    const float e0 = d->smooth->elapsed;
    const float e1 = std::min(e0 + t->step, kSmoothTime);
    const i64 inc = Round(double(Progress(e1) - Progress(e0)) * d->smooth->delta);
    d->smooth->elapsed = e1;
    // Dropped before the notification, so a glide that the parent starts in reply is not ended
    // here.
    if (e1 >= kSmoothTime)
        DropSmooth(frame, d);
    const i64 target = std::clamp<i64>(i64(d->pos) + inc, INT32_MIN, INT32_MAX);
    Notify(frame, CTL_SCROLL_GOTO, msg->style, FrParam(Clamp(d, i32(target))));
}

// An arrows-only bar wants just the room for its two arrows. Otherwise it takes the offered
// length, but no less than the arrows need.
void OnMeasure(const FrMessage* msg, const FrMeasureRecord* r) {
    const CtlScrollMetrics m = AskMetrics(msg->frame);
    const float thickness = m.thickness != 0.0f ? m.thickness : 12.0f;
    float length = m.arrow != 0.0f ? 2 * m.arrow : 24.0f;
    const bool horizontal = msg->style & CTL_SCROLL_HORIZONTAL;
    if (!(msg->style & CTL_SCROLL_ARROWS_ONLY))
        length = std::max(length, horizontal ? r->offeredWidth : r->offeredHeight);
    *r->wanted = horizontal ? FrSize{length, thickness} : FrSize{thickness, length};
}

template <typename T>
T* Out(FrParam wparam) {
    auto* out = reinterpret_cast<T*>(wparam);
    ASSERT_MSG(out != nullptr, "CtlScroll.cpp");
    return out;
}

}  // namespace

// The bar's own messages return 0 at once, while most frame messages are handled and then passed
// on as well.
u32 CtlScrollProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_PAINT: {
        auto* rec = reinterpret_cast<const FrPartPaintRecord*>(wparam);
        if (rec->part >= 1 && rec->part <= 4) {
            PaintFlat(frame, rec);
            return 0;
        }
        break;
    }
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlDefProc;
        break;
    case FR_MSG_PAINT_REQUEST:
        OnPaintRequest(msg, reinterpret_cast<const FrPaintRecord*>(wparam));
        break;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "second scroll bar instance");
        void* mem = MEMALLOC(msg->style & CTL_SCROLL_HORIZONTAL ? sizeof(Horizontal)
                                                                  : sizeof(Vertical),
                             MEM_FLAG_ZERO);
        // The direction is fixed here by the style at attach. The pointer is converted to the base
        // class before it is stored, because Data casts the untyped instance back to that same
        // type.
        CtlScrollData* d = msg->style & CTL_SCROLL_HORIZONTAL
                               ? static_cast<CtlScrollData*>(new (mem) Horizontal())
                               : static_cast<CtlScrollData*>(new (mem) Vertical());
        d->frame = frame;
        *msg->instance = d;
        break;
    }
    case FR_MSG_DETACH: {
        auto* d = CtlTakeInstance<CtlScrollData>(msg, "scroll bar without an instance");
        // The virtual destructor also frees a glide that is still running.
        d->~CtlScrollData();
        MemFree(d);
        break;
    }
    case FR_MSG_KEY_DOWN:
        OnKey(msg, reinterpret_cast<const FrKeyEvent*>(wparam)->key);
        break;
    case FR_MSG_MOUSE_DOWN:
        OnMouseDown(msg, reinterpret_cast<const FrMouseMsg*>(wparam));
        break;
    case FR_MSG_MOUSE_MOVE:
        OnMouseMove(msg, reinterpret_cast<const FrMouseMsg*>(wparam));
        break;
    case FR_MSG_MOUSE_UP:
        // Ends the press. Without a pressed part the thumb goes back to the place of the set
        // position, and the timer has to go because OnTimer treats a call without a pressed part
        // as fatal.
        if (reinterpret_cast<const FrMouseMsg*>(wparam)->button == 0) {
            Data(msg)->pressed = CTL_SCROLL_NONE;
            FrFrameInvalidateContent(frame);
            FrFrameKillTimer(frame, 0);
        }
        break;
    case FR_MSG_MEASURE:
        OnMeasure(msg, reinterpret_cast<const FrMeasureRecord*>(wparam));
        break;
    case FR_MSG_TIMER:
        if (reinterpret_cast<const FrTimerMessage*>(wparam)->id == 0)
            OnTimer(msg);
        break;
    case FR_MSG_TICK:
        OnTick(msg, reinterpret_cast<const FrTickRecord*>(wparam));
        break;
    case CTL_SCROLL_MSG_GET_PRESSED:
        *Out<i32>(wparam) = Data(msg)->pressed;
        return 0;
    case CTL_SCROLL_MSG_GET_PAGE:
        *Out<u32>(wparam) = Data(msg)->page;
        return 0;
    case CTL_SCROLL_MSG_GET_POS:
        *Out<i32>(wparam) = Data(msg)->pos;
        return 0;
    case CTL_SCROLL_MSG_GET_RANGE:
        *Out<CtlScrollRange>(wparam) = Data(msg)->range;
        return 0;
    case CTL_SCROLL_MSG_SMOOTH: {
        CtlScrollData* d = Data(msg);
        // A request during a glide reuses the record; the new distance replaces what was left of
        // the old one.
        if (!d->smooth)
            d->smooth = static_cast<Smooth*>(MEMALLOC(sizeof(Smooth), MEM_FLAG_ZERO));
        *d->smooth = Smooth{i32(wparam), 0};
        FrFrameSubscribe(frame, FR_MSG_TICK);
        return 0;
    }
    case CTL_SCROLL_MSG_MAKE_VISIBLE:
        OnMakeVisible(msg, reinterpret_cast<const CtlScrollRange*>(wparam));
        return 0;
    case CTL_SCROLL_MSG_SET_PAGE: {
        CtlScrollData* d = Data(msg);
        // A page of 0 becomes 1. The position is then limited again, since a larger page lowers
        // the last possible one.
        d->page = std::max<u32>(u32(wparam), 1);
        d->pos = Clamp(d, d->pos);
        FrFrameInvalidateLayers(frame, kThumbMask);
        return 0;
    }
    case CTL_SCROLL_MSG_SET_POS: {
        CtlScrollData* d = Data(msg);
        // Limited by the current range and page, so these have to be set first. The parent is not
        // notified, which keeps its answer to a go-to code from looping.
        d->pos = Clamp(d, i32(wparam));
        FrFrameInvalidateLayers(frame, kThumbMask);
        return 0;
    }
    case CTL_SCROLL_MSG_SET_RANGE: {
        auto* r = reinterpret_cast<const CtlScrollRange*>(wparam);
        ASSERT_MSG(r && r->max >= r->min, "CtlScroll.cpp");
        CtlScrollData* d = Data(msg);
        d->range = *r;
        d->pos = Clamp(d, d->pos);
        FrFrameInvalidateLayers(frame, kThumbMask);
        return 0;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

void CtlScrollGetRange(FrHandle frame, CtlScrollRange* out) {
    ASSERT(out != nullptr);
    FrFrameSend(frame, CTL_SCROLL_MSG_GET_RANGE, reinterpret_cast<FrParam>(out), 0);
}

// Tells whether the page is smaller than the range, counted in 64 bits. For the range 0 to 9 a
// page of 9 gives 1 and a page of 10 gives 0.
u32 CtlScrollIsNeeded(FrHandle frame) {
    u32 page = 0;
    CtlScrollRange r{0, 0};
    FrFrameSend(frame, CTL_SCROLL_MSG_GET_PAGE, reinterpret_cast<FrParam>(&page), 0);
    CtlScrollGetRange(frame, &r);
    return i64(page) < i64(r.max) - r.min + 1 ? 1 : 0;
}
