/*
 * Implements a list row that shows a decoded text, an optional number column before it, and a
 * background for its hovered and selected states. One message procedure drives it: attaching
 * creates the row's data, later messages change that data and invalidate layers or layout, and
 * painting reads it back. Clicks do not select the row; it asks its parent through a notification,
 * and the flag changes only when a select or unselect message comes back. Drawing goes through
 * messages the row sends to itself, so a skin can answer them instead. Handlers that touch the
 * frame after a notification check first that it still exists.
 */
#include "Engine/Controls/CtlTextSelectable.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlLabel.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"

namespace {

constexpr u32 kLayerState = 0, kLayerText = 6;
// Bits tested against a paint record's dirty field: 1 << 0 = 1 for the background, 1 << 6 = 64 for
// the text.
constexpr u32 kMaskState = 1u << kLayerState, kMaskText = 1u << kLayerText;
constexpr u32 kGrey = 0xFF808080u;

struct CtlTextSelectableData {
    FrHandle frame = 0;
    // Written only by the select and unselect messages; losing selectability or being disabled
    // notifies the parent but leaves this set.
    u32 selected = 0;
    u32 selectable = 1;
    CtlLabel text;
    u32 textFlags = 0;
    // -1 means no number column, so -1 itself can never be shown as a number.
    i32 labelNumber = -1;
    // Width reserved for the number column; it counts only while labelNumber is not -1.
    float labelWidth = 0;
};

// Valid only between attach and detach, since the instance pointer is set by the one and taken by
// the other.
CtlTextSelectableData* Data(const FrMessage* msg) {
    ASSERT_MSG(msg->instance && *msg->instance, "row without an instance");
    return static_cast<CtlTextSelectableData*>(*msg->instance);
}

template <typename T>
T* Out(FrParam p) {
    auto* out = reinterpret_cast<T*>(p);
    ASSERT_MSG(out != nullptr, "CtlTextSelectable");
    return out;
}

// An empty string counts as nothing to show, just like a text that is not displayed yet.
bool HasShownText(const CtlTextSelectableData* d) {
    return d->text.Displayed() && d->text.Display()[0] != 0;
}

void Redraw(FrHandle frame) {
    FrFrameInvalidateContent(frame);
}

// For changes that can alter the row's size. Callers check the frame afterwards if they still need
// it or its data.
void Relayout(FrHandle frame) {
    FrFrameInvalidateLayers(frame, kMaskText);
    FrFrameUpdateLayout(frame);
}

// Compares word by word against the label's stored form. A label holding plain text never matches,
// even if the characters agree.
bool SameCoded(const CtlLabel& label, const TextWord* coded) {
    if (!label.IsCoded())
        return false;
    const char16_t* stored = label.Stored();
    const u32 n = TextCodedLen(coded);
    for (u32 i = 0; i < n; ++i)
        if (stored[i] != char16_t(coded[i]))
            return false;
    // Without this test a stored string that merely begins with the new one would pass as equal.
    return stored[n] == 0;
}

// Returns false when the notification destroyed the frame.
bool Notify(FrHandle frame, u32 code, FrParam first) {
    FrFrameNotifyParent(frame, code, first, 0);
    return FrFrameIsValid(frame) != 0;
}

// wparam points to a parameter slot whose value is the coded text; a null value leaves the row
// without text.
void OnAttach(const FrMessage* msg, FrParam wparam) {
    ASSERT_MSG(!*msg->instance, "second row instance");
    auto* d = new (MEMALLOC(sizeof(CtlTextSelectableData), MEM_FLAG_ZERO)) CtlTextSelectableData();
    *msg->instance = d;
    const FrHandle frame = msg->frame;
    d->frame = frame;
    auto* coded = reinterpret_cast<const TextWord*>(*reinterpret_cast<const FrParam*>(wparam));
    if (coded)
        d->text.SetCoded(coded);
    // The style is turned into a text flag once, here; measuring and drawing both pass on the
    // stored flags.
    if (msg->style & CTL_TEXTSEL_SINGLE_LINE)
        d->textFlags |= FR_TEXT_SINGLE_LINE;
    FrFrameSubscribe(frame, FR_MSG_LANGUAGE);
    if (coded)
        d->text.Request(frame, 0);
}

// The data was built by placement new in MEMALLOC memory, so the destructor has to run by hand
// before the block is freed.
void OnDetach(const FrMessage* msg) {
    auto* d = CtlTakeInstance<CtlTextSelectableData>(msg, "row without an instance");
    d->~CtlTextSelectableData();
    MemFree(d);
}

void Measure(const FrMessage* msg, const FrMeasureRecord* r) {
    const FrHandle frame = msg->frame;
    const CtlTextSelectableData* d = Data(msg);
    const float font = FrFrameGetFontHeight(frame);
    FrSize size{0, 0};
    if (HasShownText(d)) {
        const FrRect rect{0, 0, r->offeredWidth, r->offeredHeight};
        const char16_t* text = d->text.Display();
        FrFrameMeasureText(&size, frame, text, CtlStrLen(text), &rect, d->textFlags, -1, 0,
                           nullptr);
    } else if (msg->style & CTL_TEXTSEL_SINGLE_LINE) {
        // An empty single-line row still keeps one line of height, so it does not collapse while
        // its text is being decoded. An empty multi-line row without a number measures zero.
        size.height = std::min(r->offeredHeight, font);
    }
    if (d->labelNumber != -1) {
        // The column is added to the text width and capped by the offer: text 50 plus column 30
        // gives 80, or 60 if only 60 is offered. The height is raised to at least one font line
        // for the number.
        size.width = std::min(size.width + d->labelWidth, r->offeredWidth);
        size.height = std::min(std::max(size.height, font), r->offeredHeight);
    }
    *r->wanted = size;
}

void Draw(const FrMessage* msg, const FrPaintRecord* p) {
    const FrHandle frame = msg->frame;
    const CtlTextSelectableData* d = Data(msg);
    if (p->dirty & kMaskText) {
        FrRect rect = p->client;
        // Number, width and flags are copied before anything is sent, because a handler of the
        // draw message may change the row or destroy it.
        const i32 number = d->labelNumber;
        const float width = d->labelWidth;
        const u32 flags = d->textFlags;
        if (number != -1) {
            // Ample room: the longest i32, -2147483648, needs 11 characters plus the terminator.
            char16_t digits[21];
            const u32 n = StrPrintfW(digits, 21, u"%i", number);
            // With a client area from 0 to 100 and width 30, the number gets 0 to 30 and the text
            // 30 to 100. A width of 120 is cut to 100 and leaves the text no room.
            const FrRect column{rect.left, rect.bottom, std::min(rect.left + width, rect.right),
                                rect.top};
            FrFrameSendDrawText(frame, CTL_TEXTSEL_MSG_DRAW_LABEL, digits, n, column, flags, 0, 0,
                                nullptr, nullptr);
            if (!FrFrameIsValid(frame))
                return;
            d = Data(msg);
            rect.left = std::min(rect.left + width, rect.right);
        }
        if (HasShownText(d)) {
            // A copy: a skin answering the draw may change the text.
            TArray<char16_t> text;
            CtlTextSelectableGetText(frame, &text);
            if (!FrFrameIsValid(frame))
                return;
            // The array's count includes the terminator, hence the minus one.
            FrFrameSendDrawText(frame, CTL_TEXTSEL_MSG_DRAW_TEXT, text.Ptr(), text.Count() - 1,
                                rect, flags, 0, 0, nullptr, nullptr);
            if (!FrFrameIsValid(frame))
                return;
        }
    }
    // Sent whatever is dirty, since the handler tests the background bit itself. Nothing touches
    // the frame afterwards, so no check follows.
    FrFrameSend(frame, CTL_TEXTSEL_MSG_DRAW_STATE, reinterpret_cast<FrParam>(p), 0);
}

// Default answer to both the text and the number draw messages. Colour depends on the enabled
// state, which is why enabling or disabling invalidates the text layer.
void DrawText(FrHandle frame, const FrTextDrawRecord* r) {
    ASSERT_MSG(r && r->text, "CtlTextSelectable");
    const u32 colour = FrFrameIsEnabled(frame) ? 0 : kGrey;
    FrFrameAddText(frame, r->text, r->length, &r->rect, r->layoutFlags, -1, r->drawFlags, colour,
                   r->output, r->models, kLayerText);
}

void DrawState(const FrMessage* msg, const FrPaintRecord* p) {
    ASSERT_MSG(p != nullptr, "CtlTextSelectable");
    const CtlTextSelectableData* d = Data(msg);
    if (!(p->dirty & kMaskState) || !d->selectable)
        return;
    const bool hovered = FrFrameIsHovered(msg->frame) != 0;
    u32 argb = 0;
    // Four cases: selected and hovered is the lightest grey, selected alone is darker, hovered
    // alone darker still, and neither adds no quad at all.
    if (d->selected)
        argb = hovered ? 0xFF969696u : 0xFF808080u;
    else if (hovered)
        argb = 0xFF404040u;
    if (argb)
        CtlAddColourQuad(msg->frame, p->client, argb, kLayerState, nullptr);
}

void MouseDown(const FrMessage* msg, const FrMouseMsg* m) {
    const FrHandle frame = msg->frame;
    CtlTextSelectableData* d = Data(msg);
    if (!d->selectable || m->button != 0)
        return;
    // An unselected row asks for selection first, so the parent can select it before activation is
    // reported. If the parent destroys the row in response, activation is dropped.
    if (!d->selected && !Notify(frame, CTL_TEXTSEL_REQUEST, 0))
        return;
    if (!(msg->style & CTL_TEXTSEL_ACTIVATE_ON_RELEASE))
        Notify(frame, CTL_TEXTSEL_ACTIVATED, reinterpret_cast<FrParam>(m));
}

}  // namespace

u32 CtlTextSelectableProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        // Messages that leave the switch by break are handed on through CtlPassOn; cases that
        // return 0 end here.
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlDefProc;
        break;
    case FR_MSG_PAINT_REQUEST:
        Draw(msg, reinterpret_cast<const FrPaintRecord*>(wparam));
        break;
    case FR_MSG_ATTACH:
        OnAttach(msg, wparam);
        break;
    case FR_MSG_DETACH:
        OnDetach(msg);
        break;
    case FR_MSG_ENABLE: {
        FrFrameInvalidateLayers(frame, kMaskText);
        // A disabled row reports the loss of its selection, and returns at once if the parent
        // destroyed it, so that nothing is passed on for a dead frame.
        if (!wparam && Data(msg)->selected && !Notify(frame, CTL_TEXTSEL_LOST, 0))
            return 0;
        break;
    }
    // In the field order used when drawing (left, bottom, right, top) this is 1 at each side, 0
    // below and 2 above.
    case FR_MSG_MARGINS:
        *Out<FrRect>(lparam) = FrRect{1, 0, 1, 2};
        return 0;
    case FR_MSG_MOUSE_DOWN:
        MouseDown(msg, reinterpret_cast<const FrMouseMsg*>(wparam));
        break;
    case FR_MSG_HOVER:
        if (Data(msg)->selectable)
            Redraw(frame);
        break;
    case FR_MSG_MOUSE_MOVE: {
        const CtlTextSelectableData* d = Data(msg);
        // The request repeats on every move until the parent selects the row.
        if (d->selectable && !d->selected && (msg->style & CTL_TEXTSEL_HOVER_SELECT) &&
            !Notify(frame, CTL_TEXTSEL_REQUEST, 0))
            return 0;
        break;
    }
    case FR_MSG_MOUSE_UP: {
        auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (Data(msg)->selectable && (msg->style & CTL_TEXTSEL_ACTIVATE_ON_RELEASE) &&
            m->button == 0 && m->over && !Notify(frame, CTL_TEXTSEL_ACTIVATED, wparam))
            return 0;
        break;
    }
    case FR_MSG_MEASURE:
        Measure(msg, reinterpret_cast<const FrMeasureRecord*>(wparam));
        return 0;
    case FR_MSG_FONT:
        Relayout(frame);
        break;
    case FR_MSG_TEXT_READY: {
        CtlTextSelectableData* d = Data(msg);
        // A decoded text can arrive after the row was switched to plain text; it must not replace
        // that text.
        if (!d->text.IsCoded())
            break;
        auto* ready = reinterpret_cast<const FrTextReady*>(wparam);
        d->text.DropDecoded();
        d->text.OnReady(ready->text);
        Relayout(frame);
        if (FrFrameIsValid(frame))
            Notify(frame, CTL_TEXTSEL_DECODED, ready->tag);
        return 0;
    }
    case FR_MSG_LANGUAGE:
        Data(msg)->text.OnLanguage(frame, reinterpret_cast<const FrLanguageRecord*>(wparam)->flag);
        break;
    case CTL_TEXTSEL_MSG_UNSELECT: {
        CtlTextSelectableData* d = Data(msg);
        ASSERT_MSG(d->selected, "unselecting a row that is not selected");
        d->selected = 0;
        Redraw(frame);
        return 0;
    }
    case CTL_TEXTSEL_MSG_SELECT: {
        CtlTextSelectableData* d = Data(msg);
        ASSERT_MSG(!d->selected && d->selectable, "selecting a selected or unselectable row");
        d->selected = 1;
        Redraw(frame);
        return 0;
    }
    case CTL_TEXTSEL_MSG_GET_LABEL: {
        const CtlTextSelectableData* d = Data(msg);
        *Out<CtlTextSelectableLabel>(lparam) = CtlTextSelectableLabel{d->labelNumber, d->labelWidth};
        return 0;
    }
    case CTL_TEXTSEL_MSG_GET_SELECTABLE:
        *Out<u32>(lparam) = Data(msg)->selectable;
        return 0;
    case CTL_TEXTSEL_MSG_GET_SELECTED:
        *Out<u32>(lparam) = Data(msg)->selected;
        return 0;
    case CTL_TEXTSEL_MSG_GET_TEXT: {
        auto* out = Out<TArray<char16_t>>(lparam);
        const char16_t* text = Data(msg)->text.Display();
        const u32 n = CtlStrLen(text) + 1;
        out->SetCount(n);
        std::memcpy(out->Ptr(), text, n * sizeof(char16_t));
        return 0;
    }
    case CTL_TEXTSEL_MSG_SET_LABEL: {
        auto* label = reinterpret_cast<const CtlTextSelectableLabel*>(wparam);
        ASSERT_MSG(label != nullptr, "CtlTextSelectable");
        CtlTextSelectableData* d = Data(msg);
        if (d->labelNumber != label->number || d->labelWidth != label->width) {
            d->labelNumber = label->number;
            d->labelWidth = label->width;
            Relayout(frame);
        }
        return 0;
    }
    case CTL_TEXTSEL_MSG_SET_SELECTABLE: {
        CtlTextSelectableData* d = Data(msg);
        // Reduced to 0 or 1 so that the comparison below works for any non-zero wparam.
        const u32 selectable = wparam ? 1 : 0;
        if (d->selectable == selectable)
            return 0;
        // Stored before the parent is notified, so a parent that queries the row from its handler
        // sees the new state.
        d->selectable = selectable;
        Redraw(frame);
        if (!selectable && d->selected)
            Notify(frame, CTL_TEXTSEL_LOST, 0);
        return 0;
    }
    case CTL_TEXTSEL_MSG_SET_TEXT: {
        auto* coded = reinterpret_cast<const TextWord*>(wparam);
        CtlTextSelectableData* d = Data(msg);
        if (!coded) {
            d->text.SetPlain(u"", 0);
            Relayout(frame);
            return 0;
        }
        // Setting the same coded text again keeps the decoded one and saves a new request and
        // layout.
        if (SameCoded(d->text, coded))
            return 0;
        d->text.SetCoded(coded);
        Relayout(frame);
        // The label lives in the frame's data, so it may be touched only if the frame survived the
        // layout update.
        if (FrFrameIsValid(frame))
            d->text.Request(frame, 0);
        return 0;
    }
    case CTL_TEXTSEL_MSG_SET_PLAIN: {
        auto* text = reinterpret_cast<const char16_t*>(wparam);
        CtlTextSelectableData* d = Data(msg);
        d->text.SetPlain(text ? text : u"", text ? CtlStrLen(text) : 0);
        Relayout(frame);
        return 0;
    }
    case CTL_TEXTSEL_MSG_DRAW_TEXT:
    case CTL_TEXTSEL_MSG_DRAW_LABEL:
        DrawText(frame, reinterpret_cast<const FrTextDrawRecord*>(wparam));
        return 0;
    case CTL_TEXTSEL_MSG_DRAW_STATE:
        DrawState(msg, reinterpret_cast<const FrPaintRecord*>(wparam));
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

void CtlTextSelectableGetText(FrHandle frame, TArray<char16_t>* out) {
    ASSERT(out != nullptr);
    // Starts as an empty terminated string, so callers can rely on a count of at least 1 even if
    // the message goes unanswered.
    out->SetCount(1);
    (*out)[0] = 0;
    FrFrameSend(frame, CTL_TEXTSEL_MSG_GET_TEXT, 0, reinterpret_cast<FrParam>(out));
}

void CtlTextSelectableSetLabel(FrHandle frame, i32 number, float width) {
    // A local is enough because the handler copies both fields and keeps no pointer.
    const CtlTextSelectableLabel label{number, width};
    FrFrameSend(frame, CTL_TEXTSEL_MSG_SET_LABEL, reinterpret_cast<FrParam>(&label), 0);
}

u32 CtlTextSelectableIsSelectable(FrHandle frame) {
    u32 v = 0;
    FrFrameSend(frame, CTL_TEXTSEL_MSG_GET_SELECTABLE, 0, reinterpret_cast<FrParam>(&v));
    return v;
}

u32 CtlTextSelectableIsSelected(FrHandle frame) {
    u32 v = 0;
    FrFrameSend(frame, CTL_TEXTSEL_MSG_GET_SELECTED, 0, reinterpret_cast<FrParam>(&v));
    return v;
}

// Orders digit runs by value: "Item 2" comes before "Item 10", since 2 < 10 is remembered and the
// rest is equal. "2b" comes after "10a", because the letters differ before the remembered result
// is used.
int CtlTextCompareNatural(const char16_t* a, const char16_t* b) {
    ASSERT_MSG(a != nullptr && b != nullptr, "CtlTextSelectable");
    auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    // A number pair that differed decides only at the next pair of digits
    // or at the common end; a difference in between comes first.
    int numbers = 0;
    for (;;) {
        if (digit(*a) && digit(*b)) {
            if (numbers)
                return numbers;
            // Both pointers move past their digits, so runs of different length, such as 7 and
            // 007, stay aligned and compare as equal.
            const u32 x = StrToIntW(a, &a, 10);
            const u32 y = StrToIntW(b, &b, 10);
            numbers = x < y ? -1 : x > y ? 1 : 0;
        }
        if (*a != *b)
            return u16(*a) < u16(*b) ? -1 : 1;
        if (!*a)
            return numbers;
        ++a;
        ++b;
    }
}

// Returns 1 only if a sorts after b; equal and smaller both give 0, so it is not a three-way
// result.
u32 CtlTextSelectableCompare(FrHandle a, FrHandle b) {
    TArray<char16_t> ta, tb;
    CtlTextSelectableGetText(a, &ta);
    CtlTextSelectableGetText(b, &tb);
    return CtlTextCompareNatural(ta.Ptr(), tb.Ptr()) > 0 ? 1 : 0;
}
