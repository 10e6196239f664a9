/*
 * Holds a slider's value as a fraction of its range and rounds it to a whole number wherever it is
 * reported or drawn. CtlSliderProc hands drags, track steps, keys and set-value to SetFraction,
 * which clamps, marks the thumb's layer for repaint and, where asked, tells the parent of a new
 * whole value. Each paint request stores the thumb's size and travel, which the mouse handlers
 * need to turn a pointer position into a fraction. A notice may end the frame, so code that
 * continues after one tests the frame first.
 */
#include "Engine/Controls/CtlSlider.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"

namespace {

constexpr u32 kDragging = 0x1;
constexpr u32 kTrackLayer = 4, kTrackMask = 1u << kTrackLayer;
constexpr u32 kThumbLayer = 5, kThumbMask = 1u << kThumbLayer;
constexpr float kFirstRepeat = 0.25f;

struct CtlSliderData {
    u32 state;
    // Pointer position minus the thumb's centre, fixed when a drag starts.
    float dragOffset;
    FrHandle frame;
    i32 min, max;
    float fraction;
    float target;
    // Sizes from the last paint request; zero until then.
    float thumbX, thumbY;
    float travelX, travelY;
    HGrModel thumb;
};

CtlSliderData* Data(const FrMessage* msg) {
    ASSERT(msg->instance && *msg->instance);
    return static_cast<CtlSliderData*>(*msg->instance);
}

bool Vertical(u32 style) {
    return style & CTL_SLIDER_VERTICAL;
}

// A range of one value has no steps: it holds its value at fraction 0.
i64 Span(const CtlSliderData* d) {
    // Widened before subtracting: the full i32 range spans 4294967295, more than an i32 holds.
    return i64(d->max) - d->min;
}

i32 Whole(const CtlSliderData* d, float f) {
    const i64 span = Span(d);
    if (span == 0)
        return d->min;
    // Halves go to the even number in the default rounding mode: in 0 to 5, fraction 0.5 gives 2.5
    // and so 2.
    return i32(i64(std::nearbyint(double(f) * double(span))) + d->min);
}

float FractionOf(const CtlSliderData* d, i32 v) {
    const i64 span = Span(d);
    return span == 0 ? 0.0f : float(double(i64(v) - d->min) / double(span));
}

// One whole value as a fraction: 0.1 in 0 to 10.
float Step(const CtlSliderData* d) {
    const i64 span = Span(d);
    return span == 0 ? 0.0f : float(1.0 / double(span));
}

float Travel(const CtlSliderData* d, u32 style) {
    return Vertical(style) ? d->travelY : d->travelX;
}

float Extent(const CtlSliderData* d, u32 style) {
    return Vertical(style) ? d->thumbY : d->thumbX;
}

float FractionAt(const CtlSliderData* d, u32 style, float p) {
    const float travel = Travel(d, style);
    // Travel is zero before the first paint request and negative when the frame is shorter than
    // the thumb; neither may reach the division.
    if (!(travel > 0))
        return 0;
    // p stands for the thumb's centre, so half the thumb comes off first. With a thumb of 8 and a
    // travel of 92, p = 50 gives 46 / 92 = 0.5.
    return std::clamp((p - Extent(d, style) / 2) / travel, 0.0f, 1.0f);
}

CtlSliderMetrics AskMetrics(FrHandle frame) {
    CtlSliderMetrics m{0, 0, 0};
    FrFrameSend(frame, CTL_SLIDER_MSG_METRICS, reinterpret_cast<FrParam>(&m), 0);
    return m;
}

// The thumb sits on whole values only. It is painted at its place rather
// than moved by a transform: the frame's content places every model of its
// layers anew on each move and repaint.
float ThumbOffset(const CtlSliderData* d, u32 style) {
    const i64 span = Span(d);
    return span == 0 ? 0.0f
                     : float(double(Whole(d, d->fraction) - i64(d->min)) * Travel(d, style) / span);
}

void SetFraction(const FrMessage* msg, CtlSliderData* d, float x, bool notify) {
    x = std::clamp(x, 0.0f, 1.0f);
    if (Span(d) == 0)
        x = 0;
    if (x == d->fraction)
        return;
    const i32 before = Whole(d, d->fraction);
    d->fraction = x;
    FrFrameInvalidateLayers(msg->frame, kThumbMask);
    const i32 after = Whole(d, x);
    // In 0 to 10, going from 0.30 to 0.33 stays at 3 and is not told, while 0.36 makes it 4. The
    // notice comes last because the parent may destroy the frame, and detaching frees d.
    if (notify && after != before)
        FrFrameNotifyParent(msg->frame, CTL_SLIDER_CHANGED, FrParam(after), 0);
}

// Steps only when that lands strictly nearer the target, so the thumb settles instead of swinging
// about it. In 0 to 10 from 0.3 with target 0.47 it goes to 0.4 and 0.5, then stops, since 0.4 is
// farther off. A range of one value has step 0 and stops at once.
bool StepTowards(const FrMessage* msg, CtlSliderData* d) {
    const float c = d->fraction, t = d->target;
    const float e = t > c ? c + Step(d) : c - Step(d);
    if (!(std::fabs(t - e) < std::fabs(t - c)))
        return false;
    SetFraction(msg, d, e, true);
    return true;
}

void ReleaseThumb(CtlSliderData* d) {
    if (d->thumb)
        FrGr().modelsRelease(1, &d->thumb);
    d->thumb = nullptr;
}

void OnPaintRequest(const FrMessage* msg, const FrPaintRecord* p) {
    const FrHandle frame = msg->frame;
    // Sent before the instance is fetched, because whoever answers may destroy the frame.
    const CtlSliderMetrics m = AskMetrics(frame);
    if (!FrFrameIsValid(frame))
        return;
    CtlSliderData* d = Data(msg);
    const float w = p->width, h = p->height;
    // Stored even when neither layer is dirty. A frame 100 wide with a thumb 8 wide leaves a
    // travelX of 92.
    d->thumbX = m.thumbX;
    d->thumbY = m.thumbY;
    d->travelX = w - m.thumbX;
    d->travelY = h - m.thumbY;
    const bool vertical = Vertical(msg->style);
    if (p->dirty & kThumbMask) {
        ReleaseThumb(d);
        const float at = ThumbOffset(d, msg->style);
        const FrRect r = vertical ? FrRect{w / 2 - m.thumbX / 2, at, w / 2 + m.thumbX / 2, at + m.thumbY}
                                  : FrRect{at, h / 2 - m.thumbY / 2, at + m.thumbX, h / 2 + m.thumbY / 2};
        HGrModel model = nullptr;
        FrFrameSendPaint(frame, 2, 0, r, kThumbLayer, &model);
        if (model) {
            // This reference is the slider's own; ReleaseThumb gives it back at the next thumb
            // repaint or on detach.
            FrGr().modelsAddRef(1, &model);
            d->thumb = model;
        }
    }
    if (p->dirty & kTrackMask) {
        const FrRect r = vertical ? FrRect{w / 2 - m.track / 2, 0, w / 2 + m.track / 2, h}
                                  : FrRect{0, h / 2 - m.track / 2, w, h / 2 + m.track / 2};
        FrFrameSendPaint(frame, 1, 0, r, kTrackLayer, nullptr);
    }
}

void PaintFlat(FrHandle frame, const FrPartPaintRecord* rec) {
    u32 argb = 0xFFC8C8C8u;
    if (rec->part == 2 && FrFrameIsEnabled(frame))
        argb = 0xFF808080u;
    CtlAddColourQuad(frame, rec->rect, argb, rec->layer, rec->out);
}

float Along(u32 style, const FrMouseMsg* m) {
    return Vertical(style) ? m->y : m->x;
}

void OnMouseDown(const FrMessage* msg, const FrMouseMsg* m) {
    if (m->button != 0)
        return;
    const FrHandle frame = msg->frame;
    FrFrameNotifyParent(frame, CTL_SLIDER_PRESSED, 0, 0);
    if (!FrFrameIsValid(frame))
        return;
    CtlSliderData* d = Data(msg);
    const u32 style = msg->style;
    const float a = d->fraction * Travel(d, style);
    const float p = Along(style, m);
    // Across the axis the test starts at the frame's edge, not at the
    // centred place the thumb is drawn.
    const bool onThumb = Vertical(style)
                             ? m->x >= 0 && m->x < d->thumbX && p >= a && p < a + d->thumbY
                             : p >= a && p < a + d->thumbX && m->y >= 0 && m->y < d->thumbY;
    if (onThumb) {
        // Keeps the thumb from jumping under the pointer: with a thumb of 8 at 40 its centre is
        // 44, a press at 46 stores 2, and 46 - 2 leads back to the same place.
        d->dragOffset = p - (a + Extent(d, style) / 2);
        SetFraction(msg, d, FractionAt(d, style, p - d->dragOffset), true);
        if (FrFrameIsValid(frame))
            d->state |= kDragging;
        return;
    }
    d->target = FractionAt(d, style, p);
    // The first step is taken at once; the timer starts only if the thumb moved, and waits
    // kFirstRepeat.
    if (StepTowards(msg, d) && FrFrameIsValid(frame))
        FrFrameSetTimer(frame, 0, kFirstRepeat);
}

void OnMouseMove(const FrMessage* msg, const FrMouseMsg* m) {
    CtlSliderData* d = Data(msg);
    const float p = Along(msg->style, m);
    if (d->state & kDragging)
        SetFraction(msg, d, FractionAt(d, msg->style, p - d->dragOffset), true);
    else if (m->held & 1)
        d->target = FractionAt(d, msg->style, p);
}

void OnMouseUp(const FrMessage* msg, const FrMouseMsg* m) {
    if (m->button != 0)
        return;
    CtlSliderData* d = Data(msg);
    i32 v;
    if (d->state & kDragging) {
        v = Whole(d, FractionAt(d, msg->style, Along(msg->style, m) - d->dragOffset));
        // Snaps to the whole value: released at 0.33 in 0 to 10, the slider keeps 0.3. The
        // released notice carries the value instead of a changed one.
        SetFraction(msg, d, FractionOf(d, v), false);
        d->state &= ~kDragging;
    } else {
        v = Whole(d, d->fraction);
        FrFrameKillTimer(msg->frame, 0);
    }
    FrFrameNotifyParent(msg->frame, CTL_SLIDER_RELEASED, FrParam(v), 0);
}

void OnMeasure(const FrMessage* msg, const FrMeasureRecord* r) {
    const CtlSliderMetrics m = AskMetrics(msg->frame);
    if (!FrFrameIsValid(msg->frame))
        return;
    const CtlSliderData* d = Data(msg);
    const bool vertical = Vertical(msg->style);
    const float thickness = std::max(m.track, vertical ? m.thumbX : m.thumbY);
    // Half a thickness for each step: with the default metrics, 0 to 10 asks for 16 * 10 * 0.5 =
    // 80 when horizontal and 8 * 10 * 0.5 = 40 when vertical.
    const float length = thickness * float(Span(d)) * 0.5f;
    *r->wanted = vertical ? FrSize{thickness, length} : FrSize{length, thickness};
}

}  // namespace

u32 CtlSliderProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_PAINT: {
        auto* rec = reinterpret_cast<const FrPartPaintRecord*>(wparam);
        if (rec->part == 1 || rec->part == 2) {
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
        ASSERT_MSG(!*msg->instance, "second slider instance");
        // Zeroed memory is the starting state: range 0 to 0, fraction 0, no thumb and no drag.
        auto* d = static_cast<CtlSliderData*>(MEMALLOC(sizeof(CtlSliderData), MEM_FLAG_ZERO));
        d->frame = frame;
        auto* range = reinterpret_cast<const CtlSliderRange*>(*reinterpret_cast<const FrParam*>(wparam));
        if (range) {
            d->min = range->min;
            d->max = range->max;
        }
        *msg->instance = d;
        break;
    }
    case FR_MSG_DETACH: {
        auto* d = CtlTakeInstance<CtlSliderData>(msg, "slider without an instance");
        ReleaseThumb(d);
        MemFree(d);
        break;
    }
    case FR_MSG_KEY_DOWN: {
        CtlSliderData* d = Data(msg);
        const u32 key = reinterpret_cast<const FrKeyEvent*>(wparam)->key;
        if (key == 28 || key == 30)
            SetFraction(msg, d, d->fraction + Step(d), true);
        else if (key == 29 || key == 31)
            SetFraction(msg, d, d->fraction - Step(d), true);
        break;
    }
    case FR_MSG_MOUSE_DOWN:
        OnMouseDown(msg, reinterpret_cast<const FrMouseMsg*>(wparam));
        break;
    case FR_MSG_MOUSE_MOVE:
        OnMouseMove(msg, reinterpret_cast<const FrMouseMsg*>(wparam));
        break;
    case FR_MSG_MOUSE_UP:
        OnMouseUp(msg, reinterpret_cast<const FrMouseMsg*>(wparam));
        break;
    case FR_MSG_MEASURE:
        OnMeasure(msg, reinterpret_cast<const FrMeasureRecord*>(wparam));
        break;
    case FR_MSG_FONT:
        FrFrameUpdateLayout(frame);
        break;
    case FR_MSG_TIMER:
        if (reinterpret_cast<const FrTimerMessage*>(wparam)->id == 0) {
            CtlSliderData* d = Data(msg);
            // The delay is one step's fraction, so 0 to 10 steps every 0.1 and 0 to 100 every
            // 0.01: a full run takes about the same time in both.
            if (StepTowards(msg, d) && FrFrameIsValid(frame))
                FrFrameSetTimer(frame, 0, Step(d));
        }
        break;
    case CTL_SLIDER_MSG_SET_RANGE: {
        auto* r = reinterpret_cast<const CtlSliderRange*>(wparam);
        ASSERT_MSG(r != nullptr, "CtlSlider.cpp");
        CtlSliderData* d = Data(msg);
        // The fraction is kept, so the value moves in proportion and without a notice: 5 in 0 to
        // 10 becomes 50 in 0 to 100.
        d->min = r->min;
        d->max = r->max;
        if (Span(d) == 0)
            d->fraction = 0;
        FrFrameInvalidateLayers(frame, kThumbMask);
        FrFrameUpdateLayout(frame);
        return 0;
    }
    case CTL_SLIDER_MSG_SET_VALUE: {
        CtlSliderData* d = Data(msg);
        const i32 v = i32(wparam);
        // Out of range is an error here, not clamped, so a wider range has to be set first.
        if (v < d->min || v > d->max)
            AssertFatal("slider value outside the range", "CtlSlider.cpp", __LINE__);
        SetFraction(msg, d, FractionOf(d, v), false);
        return 0;
    }
    case CTL_SLIDER_MSG_GET_VALUE: {
        auto* out = reinterpret_cast<i32*>(wparam);
        ASSERT_MSG(out != nullptr, "CtlSlider.cpp");
        const CtlSliderData* d = Data(msg);
        *out = Whole(d, d->fraction);
        return 0;
    }
    case CTL_SLIDER_MSG_METRICS: {
        auto* m = reinterpret_cast<CtlSliderMetrics*>(wparam);
        ASSERT_MSG(m != nullptr, "CtlSlider.cpp");
        *m = CtlSliderMetrics{4.0f, 16.0f, 8.0f};
        return 0;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
