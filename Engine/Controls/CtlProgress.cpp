/*
 * Keeps a position and maximum for a bar frame and paints the filled part, with optional text over
 * it. Setters, the tick and language or font changes mark layers through the repaint message. The
 * next paint request builds the text and sends the draw-bar message, which in turn sends a fill
 * paint and a draw-text message, so procedures pushed onto the frame can step in at each stage.
 * Coded text takes two steps: the string is stored and requested, and the readable form arrives
 * later in its own message. After most sends the frame is tested, because a handler may have
 * destroyed it.
 */
#include "Engine/Controls/CtlProgress.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlLabel.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"

namespace {

constexpr u32 kFillLayer = 4, kFillMask = 1u << kFillLayer;
constexpr u32 kTextLayer = 6, kTextMask = 1u << kTextLayer;
// These are the bits of the repaint message, not layer masks. The message handler turns 1 or 2
// into the fill layer and 4 into the text layer.
constexpr u32 kRepaintFill = 3, kRepaintAll = 7, kRepaintText = 4;

// One instance per frame, created at attach and destroyed at detach.
struct CtlProgressData {
    CtlProgressData() {
        coded.SetChunk(128);
        display.SetChunk(128);
    }
    FrHandle frame = 0;
    // May be larger than max, since the setters do not clamp it. DrawBar limits the filled share
    // instead.
    u32 pos = 0;
    u32 max = 100;
    // Units a second. A negative value runs the position down to 0, and 0 means it stands still.
    float speed = 0;
    // Seconds of running time not yet turned into whole units.
    float elapsed = 0;
    TArray<char16_t> coded;    // with its terminator; empty without one
    TArray<char16_t> display;  // with its terminator; empty without one
};

CtlProgressData* Data(const FrMessage* msg) {
    ASSERT(msg->instance && *msg->instance);
    return static_cast<CtlProgressData*>(*msg->instance);
}

bool ShowsNumbers(u32 style) {
    return style & (CTL_PROGRESS_PERCENT | CTL_PROGRESS_FRACTION);
}

void Repaint(FrHandle frame, u32 bits) {
    FrFrameSend(frame, CTL_PROGRESS_MSG_REPAINT, bits, 0);
}

// A changed position or maximum also changes the text when the bar shows numbers, so both layers
// are marked then. Otherwise the fill is enough.
void RepaintNumbers(FrHandle frame, u32 style) {
    Repaint(frame, ShowsNumbers(style) ? kRepaintAll : kRepaintFill);
}

// Copies length characters and adds the terminator. An empty text therefore leaves a count of 1,
// which is why OnPaintRequest tests for more than 1 and not for more than 0.
void SetText(TArray<char16_t>* out, const char16_t* text, u32 length) {
    out->SetCount(length + 1);
    std::memcpy(out->Ptr(), text, length * sizeof(char16_t));
    (*out)[length] = 0;
}

// In 64 bits: a position above 42,949,672 times 100 does not fit in 32, and
// an empty range shows 0 rather than dividing by zero.
u64 Percent(u32 pos, u32 max) {
    // Rounds down, so 2 of 3 gives 66. A position beyond the maximum gives more than 100.
    return max ? u64(pos) * 100 / max : 0;
}

// The percentage wins if both styles are set. The longest fraction, two ten-digit numbers with the
// separator, takes 23 characters and so fits the buffer.
void FormatNumbers(const FrMessage* msg, CtlProgressData* d) {
    char16_t buf[64];
    u32 n;
    if (msg->style & CTL_PROGRESS_PERCENT)
        n = StrPrintfW(buf, 64, u"%llu%%", static_cast<unsigned long long>(Percent(d->pos, d->max)));
    else
        n = StrPrintfW(buf, 64, u"%u / %u", d->pos, d->max);
    SetText(&d->display, buf, n);
}

void OnPaintRequest(const FrMessage* msg, const FrPaintRecord* p) {
    CtlProgressData* d = Data(msg);
    // Numbers are formatted only here, at paint time, so code that changes the position just has
    // to invalidate the layers.
    if (ShowsNumbers(msg->style))
        FormatNumbers(msg, d);
    const bool hasText = d->display.Count() > 1;
    // The record lives on this stack frame and points into the display array, so a handler may use
    // it only during the send.
    CtlProgressBarRecord bar{p->dirty, p->frame,  p->client,
                             d->pos,   d->max,    hasText ? d->display.Ptr() : nullptr};
    FrFrameSend(msg->frame, CTL_PROGRESS_MSG_DRAW_BAR, reinterpret_cast<FrParam>(&bar), 0);
}

// Draws the fill and then the text from the record alone. With a bar 200 wide at position 25 of
// 100, f is 0.25 and the fill ends 50 right of the left edge.
void DrawBar(const FrMessage* msg, const CtlProgressBarRecord* b) {
    ASSERT(b != nullptr);
    const FrHandle frame = msg->frame;
    const FrRect r = b->bar;
    const bool vertical = r.top - r.bottom > r.right - r.left;
    if (b->dirty & kFillMask) {
        // Divided in double and held to 1, because the position may exceed the maximum. An empty
        // range draws no fill instead of dividing by zero.
        const float f = b->max ? float(std::min(double(b->pos) / double(b->max), 1.0)) : 0.0f;
        // An upright bar fills from its lower edge. The content layers put
        // every model back to the frame's place after a paint and on each
        // move, so a turned model would lose its turn: the fill is asked
        // over the upright rectangle itself.
        const FrRect fill = vertical ? FrRect{r.left, r.bottom, r.right, r.bottom + (r.top - r.bottom) * f}
                                     : FrRect{r.left, r.bottom, r.left + (r.right - r.left) * f, r.top};
        FrFrameSendPaint(frame, 1, 0, fill, kFillLayer, nullptr);
        if (!FrFrameIsValid(frame))
            return;
    }
    // Text is left out when the bar is lower than 0.85 of the font height, where it would not fit.
    if ((b->dirty & kTextMask) && b->text && !vertical &&
        b->bar.top - b->bar.bottom >= 0.85f * FrFrameGetFontHeight(frame)) {
        // The length of -1 makes DrawText measure the string up to its terminator.
        CtlBtnLabelRecord t{b->text, -1, b->bar, 21, 16, 0, nullptr, nullptr};
        FrFrameSend(frame, CTL_PROGRESS_MSG_DRAW_TEXT, reinterpret_cast<FrParam>(&t), 0);
    }
}

void DrawText(const FrMessage* msg, const CtlBtnLabelRecord* t) {
    ASSERT(t && t->text);
    const u32 length = t->length < 0 ? CtlStrLen(t->text) : u32(t->length);
    FrFrameAddText(msg->frame, t->text, length, &t->rect, t->layoutFlags, -1, t->textFlags, 0,
                   t->output, t->models, kTextLayer);
}

// Turns elapsed time into whole units and keeps the remainder. At speed 10 with ticks of 0.25 s,
// the first tick yields 2.5, so it moves 2 and keeps 0.05 s; the next has 0.3 s and moves 3. A
// position already above the maximum moves nothing and ends the run at once.
void OnTick(const FrMessage* msg, const FrTickRecord* t) {
    CtlProgressData* d = Data(msg);
    if (d->speed == 0)
        return;
    const FrHandle frame = msg->frame;
    if (d->pos <= d->max) {
        d->elapsed += t->step;
        const float rate = std::fabs(d->speed);
        // Saturating: a fast bar on a long tick may run more than a float's
        // whole numbers.
        const double whole = std::floor(double(d->elapsed) * double(rate));
        // A step running the clock back (or not a number) moves nothing.
        const u32 n = !(whole >= 1.0) ? 0 : whole >= 4294967295.0 ? 0xFFFFFFFFu : u32(whole);
        if (n == 0)
            return;
        // Takes off only the time that the whole units used up, so slow bars do not lose fractions
        // between ticks.
        d->elapsed -= float(double(n) / double(rate));
        // Going up, the sum is formed in 64 bits so that it cannot wrap before it is limited to
        // the maximum. Going down, the comparison prevents an unsigned wrap below 0.
        if (d->speed > 0)
            d->pos = u32(std::min<u64>(u64(d->pos) + n, d->max));
        else
            d->pos = n > d->pos ? 0 : d->pos - n;
        RepaintNumbers(frame, msg->style);
        if (!FrFrameIsValid(frame))
            return;
        d = Data(msg);
        if (d->pos != 0 && d->pos != d->max)
            return;
    }
    // The run is closed before the parent hears of it. A handler that sets a new speed from the
    // notification would otherwise have it wiped here.
    d->speed = 0;
    FrFrameUnsubscribe(frame, FR_MSG_TICK);
    FrFrameNotifyParent(frame, CTL_PROGRESS_END, 0, 0);
}

// Stores the coded string and asks for its readable form, which reaches the display array through
// FR_MSG_TEXT_READY. Null clears both arrays. A bar that shows numbers must not get a coded text,
// since each paint would overwrite it.
void SetCoded(const FrMessage* msg, const TextWord* coded) {
    if (ShowsNumbers(msg->style))
        AssertFatal("coded text on a bar that shows its numbers", "CtlProgress.cpp", __LINE__);
    CtlProgressData* d = Data(msg);
    const FrHandle frame = msg->frame;
    if (!coded) {
        d->coded.Truncate(0);
        d->display.Truncate(0);
        Repaint(frame, kRepaintText);
        return;
    }
    static_assert(sizeof(TextWord) == sizeof(char16_t));
    const u32 n = TextCodedLen(coded);
    // The same string again needs no new request, as the display already has it or will get it.
    if (d->coded.Count() == n + 1 && std::memcmp(d->coded.Ptr(), coded, n * sizeof(TextWord)) == 0)
        return;
    SetText(&d->coded, reinterpret_cast<const char16_t*>(coded), n);
    FrFrameRequestText(frame, reinterpret_cast<const TextWord*>(d->coded.Ptr()), 0);
}

void OnAttach(const FrMessage* msg) {
    ASSERT_MSG(!*msg->instance, "second progress bar instance");
    auto* d = new (MEMALLOC(sizeof(CtlProgressData), MEM_FLAG_ZERO)) CtlProgressData();
    d->frame = msg->frame;
    *msg->instance = d;
    FrFrameSetMouseMask(msg->frame, 0, 0xFFFFFFFFu);
    // A language change has to resolve the stored coded string again.
    FrFrameSubscribe(msg->frame, FR_MSG_LANGUAGE);
}

// Turns a message parameter into a pointer and asserts that it is not null.
template <class T>
T* Out(FrParam p) {
    ASSERT_MSG(p != 0, "CtlProgress.cpp");
    return reinterpret_cast<T*>(p);
}

}  // namespace

// Cases that answer a message in full return 0; the rest leave the switch and are passed on.
u32 CtlProgressProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_PAINT: {
        auto* rec = reinterpret_cast<const FrPartPaintRecord*>(wparam);
        if (rec->part == 1) {
            CtlAddColourQuad(frame, rec->rect, 0xFF3070C0u, rec->layer, rec->out);
            return 0;
        }
        break;
    }
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlDefProc;
        return 0;
    case FR_MSG_PAINT_REQUEST:
        OnPaintRequest(msg, reinterpret_cast<const FrPaintRecord*>(wparam));
        return 0;
    case FR_MSG_ATTACH:
        OnAttach(msg);
        return 0;
    case FR_MSG_DETACH: {
        auto* d = CtlTakeInstance<CtlProgressData>(msg, "progress bar without an instance");
        // The object was built in place in allocated memory, so the destructor is called by hand
        // before the block is freed.
        d->~CtlProgressData();
        MemFree(d);
        return 0;
    }
    case FR_MSG_MEASURE: {
        auto* r = reinterpret_cast<const FrMeasureRecord*>(wparam);
        *r->wanted = FrSize{r->offeredWidth, 1.5f * FrFrameGetFontHeight(frame)};
        return 0;
    }
    // The measured height is 1.5 times the font height, so a new font needs a new layout as well
    // as a repaint.
    case FR_MSG_FONT:
        RepaintNumbers(frame, msg->style);
        if (FrFrameIsValid(frame))
            Repaint(frame, kRepaintText);
        if (FrFrameIsValid(frame))
            FrFrameUpdateLayout(frame);
        return 0;
    case FR_MSG_TEXT_READY: {
        auto* ready = reinterpret_cast<const FrTextReady*>(wparam);
        ASSERT(ready->text != nullptr);
        SetText(&Data(msg)->display, ready->text, CtlStrLen(ready->text));
        Repaint(frame, kRepaintText);
        return 0;
    }
    case FR_MSG_TICK:
        OnTick(msg, reinterpret_cast<const FrTickRecord*>(wparam));
        return 0;
    case FR_MSG_LANGUAGE: {
        CtlProgressData* d = Data(msg);
        // The count is 0 if no coded text was set or it was cleared, and nothing is requested
        // then.
        if (d->coded.Count())
            FrFrameRequestText(frame, reinterpret_cast<const TextWord*>(d->coded.Ptr()), 0);
        return 0;
    }
    case CTL_PROGRESS_MSG_GET_POS:
        *Out<u32>(lparam) = Data(msg)->pos;
        return 0;
    case CTL_PROGRESS_MSG_GET_MAX:
        *Out<u32>(lparam) = Data(msg)->max;
        return 0;
    case CTL_PROGRESS_MSG_SET_POS:
    case CTL_PROGRESS_MSG_SET_MAX:
    // The percentage is applied once to the current maximum and rounded down: 50 percent of 7
    // gives 3. A later change of the maximum leaves the position as it is.
    case CTL_PROGRESS_MSG_SET_PERCENT: {
        CtlProgressData* d = Data(msg);
        u32 pos = d->pos, max = d->max;
        if (msg->id == CTL_PROGRESS_MSG_SET_POS) {
            pos = u32(wparam);
        } else if (msg->id == CTL_PROGRESS_MSG_SET_MAX) {
            max = u32(wparam);
        } else {
            // Above 100 percent of a large maximum the position saturates.
            const u64 p = u64(u32(wparam)) * max / 100;
            pos = p > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(p);
        }
        if (pos == d->pos && max == d->max)
            return 0;
        d->pos = pos;
        d->max = max;
        RepaintNumbers(frame, msg->style);
        return 0;
    }
    case CTL_PROGRESS_MSG_SET_SPEED: {
        const float speed = *Out<const float>(wparam);
        CtlProgressData* d = Data(msg);
        // Setting the running speed again keeps the collected time. A different speed starts from
        // zero time and subscribes to the tick, which OnTick drops at the end of a run.
        if (speed != d->speed) {
            d->speed = speed;
            d->elapsed = 0;
            FrFrameSubscribe(frame, FR_MSG_TICK);
        }
        return 0;
    }
    case CTL_PROGRESS_MSG_SET_TEXT:
        SetCoded(msg, reinterpret_cast<const TextWord*>(wparam));
        return 0;
    case CTL_PROGRESS_MSG_DRAW_TEXT:
        DrawText(msg, reinterpret_cast<const CtlBtnLabelRecord*>(wparam));
        return 0;
    case CTL_PROGRESS_MSG_DRAW_BAR:
        DrawBar(msg, reinterpret_cast<const CtlProgressBarRecord*>(wparam));
        return 0;
    case CTL_PROGRESS_MSG_REPAINT: {
        u32 mask = 0;
        if (wparam & 3)
            mask |= kFillMask;
        if (wparam & 4)
            mask |= kTextMask;
        if (mask)
            FrFrameInvalidateLayers(frame, mask);
        return 0;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 CtlProgressGetPos(FrHandle frame) {
    u32 v = 0;
    FrFrameSend(frame, CTL_PROGRESS_MSG_GET_POS, 0, reinterpret_cast<FrParam>(&v));
    return v;
}

u32 CtlProgressGetMax(FrHandle frame) {
    u32 v = 0;
    FrFrameSend(frame, CTL_PROGRESS_MSG_GET_MAX, 0, reinterpret_cast<FrParam>(&v));
    return v;
}

// Passes the address of the parameter, which the handler reads during the send.
void CtlProgressSetSpeed(FrHandle frame, float speed) {
    FrFrameSend(frame, CTL_PROGRESS_MSG_SET_SPEED, reinterpret_cast<FrParam>(&speed), 0);
}
