/*
 * Runs a clickable text as a frame procedure: messages reach CtlTextBtnProc, which keeps its state
 * in a CtlTextBtnData made on attach and destroyed on detach. Mouse and keyboard share one pressed
 * bit, and the click goes to the parent on release, or already on press under
 * CTL_TEXTBTN_CLICK_ON_PRESS. The text lives in a CtlLabel; once it is ready the frame is laid out
 * again and Draw puts it on a single layer in the normal or the hover colour. Messages that are
 * not finished here go on to CtlPassOn, and the functions at the end wrap control messages around
 * FrFrameSend.
 */
#include "Engine/Controls/CtlTextBtn.h"

#include <cstring>
#include <new>

#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlLabel.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"

namespace {

constexpr u32 kPressed = 0x1;
// Draw puts its text on layer 6, so the bit it tests in the dirty mask is 1 << 6 = 0x40.
constexpr u32 kLayer = 6, kMask = 1u << kLayer;

struct CtlTextBtnData {
    CtlTextBtnData() { models.SetChunk(64); }
    u32 state = 0;
    CtlLabel label;
    u32 normal = 0xFF64BEEBu;
    u32 hover = 0xFF78D2FFu;
    u32 textFlags = 0x100;
    // Filled by Draw only under CTL_TEXTBTN_KEEP_MODELS. This object owns the handles, and Release
    // closes them.
    TArray<HGrModel> models;
    u8 tint[4] = {0, 0, 0, 0};

    void Release() {
        for (HGrModel m : models)
            HandleClose(m);
        models.Truncate(0);
    }
    void Tint() {
        for (HGrModel m : models)
            FrGr().modelSetColor(m, tint);
    }
};

CtlTextBtnData* Data(const FrMessage* msg) {
    ASSERT(msg->instance && *msg->instance);
    return static_cast<CtlTextBtnData*>(*msg->instance);
}

// Key down and key up must use the same test, or a press could set the pressed bit without its
// release clearing it.
bool IsActivationKey(u32 key) {
    return key == 20 || key == 21 || key == 105;
}

// Callers change the pressed bit before calling this, so a message the parent sends back from its
// handler already sees the new state.
void Clicked(FrHandle frame) {
    FrFrameNotifyParent(frame, CTL_TEXTBTN_CLICKED, 0, 0);
}

void Draw(const FrMessage* msg, const FrPaintRecord* p) {
    const FrHandle frame = msg->frame;
    CtlTextBtnData* d = Data(msg);
    const bool keep = msg->style & CTL_TEXTBTN_KEEP_MODELS;
    if (!(p->dirty & kMask))
        return;
    // The models of the previous paint go before the early return below, so a label with nothing
    // displayed leaves none behind.
    if (keep)
        d->Release();
    if (!d->label.Displayed())
        return;
    const char16_t* text = d->label.Display();
    const u32 colour = FrFrameIsHovered(frame) ? d->hover : d->normal;
    FrFrameAddText(frame, text, CtlStrLen(text), &p->frame, FR_TEXT_MIDDLE, -1, d->textFlags,
                   colour, nullptr, keep ? &d->models : nullptr, kLayer);
    if (keep)
        d->Tint();
}

void Repaint(FrHandle frame) {
    FrFrameInvalidateContent(frame);
}

// For changes that can alter the wanted size, such as text, font or flags; a change of colour
// needs only Repaint.
void Relayout(FrHandle frame) {
    FrFrameInvalidateContent(frame);
    FrFrameUpdateLayout(frame);
}

void OnAttach(const FrMessage* msg, FrParam wparam) {
    ASSERT_MSG(!*msg->instance, "second text button instance");
    const FrHandle frame = msg->frame;
    auto* d = new (MEMALLOC(sizeof(CtlTextBtnData), MEM_FLAG_ZERO)) CtlTextBtnData();
    *msg->instance = d;
    auto* coded = reinterpret_cast<const TextWord*>(*reinterpret_cast<const FrParam*>(wparam));
    if (coded) {
        d->label.ShowCoded(frame, coded);
        // The frame is checked again after ShowCoded, before anything else is asked of it.
        if (!FrFrameIsValid(frame))
            return;
    }
    FrFrameSubscribe(frame, FR_MSG_LANGUAGE);
    FrFrameSetCursor(frame, 1);
}

void OnDetach(const FrMessage* msg) {
    auto* d = CtlTakeInstance<CtlTextBtnData>(msg, "text button without an instance");
    d->Release();
    // The object was built by placement new in MEMALLOC memory, so the destructor is called by
    // hand and the block goes back through MemFree, not delete.
    d->~CtlTextBtnData();
    MemFree(d);
}

const u32* Value(FrParam wparam) {
    auto* v = reinterpret_cast<const u32*>(wparam);
    ASSERT(v != nullptr);
    return v;
}

}  // namespace

u32 CtlTextBtnProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    const bool onPress = msg->style & CTL_TEXTBTN_CLICK_ON_PRESS;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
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
    case FR_MSG_KEY_DOWN: {
        if (!IsActivationKey(reinterpret_cast<const FrKeyEvent*>(wparam)->key))
            break;
        Data(msg)->state |= kPressed;
        if (onPress)
            Clicked(frame);
        return 0;  // consumed
    }
    case FR_MSG_KEY_UP: {
        CtlTextBtnData* d = Data(msg);
        // A release without a recorded press is no click, for example when the key went down while
        // another frame had the focus.
        if (!IsActivationKey(reinterpret_cast<const FrKeyEvent*>(wparam)->key) ||
            !(d->state & kPressed))
            break;
        d->state &= ~kPressed;
        if (!onPress)
            Clicked(frame);
        break;
    }
    case FR_MSG_FOCUS:
        Repaint(frame);
        break;
    case FR_MSG_HOVER:
        Repaint(frame);
        FrFrameNotifyParent(frame, CTL_TEXTBTN_HOVER, wparam ? 1 : 0, 0);
        break;
    case FR_MSG_MOUSE_DOWN:
        if (reinterpret_cast<const FrMouseMsg*>(wparam)->button == 0) {
            Data(msg)->state |= kPressed;
            if (onPress)
                Clicked(frame);
        }
        break;
    case FR_MSG_MOUSE_MOVE: {
        auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        // While the left button is held the pressed bit follows the pointer: dragging off the text
        // disarms the click, dragging back arms it again.
        if (m->held & 1) {
            CtlTextBtnData* d = Data(msg);
            d->state = m->over ? d->state | kPressed : d->state & ~kPressed;
        }
        break;
    }
    case FR_MSG_MOUSE_UP: {
        auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        CtlTextBtnData* d = Data(msg);
        if (m->button != 0 || !(d->state & kPressed))
            break;
        // The bit is cleared even when the pointer is elsewhere or the click was already reported
        // on press, so the next press starts from a clean state.
        d->state &= ~kPressed;
        if (m->over && !onPress)
            Clicked(frame);
        break;
    }
    case FR_MSG_MEASURE: {
        auto* r = reinterpret_cast<const FrMeasureRecord*>(wparam);
        const CtlTextBtnData* d = Data(msg);
        if (!d->label.Displayed()) {
            *r->wanted = FrSize{0, 0};
            break;
        }
        // Measured with the same textFlags that Draw uses, so the wanted size fits the painted
        // text.
        const FrRect rect{0, 0, r->offeredWidth, r->offeredHeight};
        const char16_t* text = d->label.Display();
        FrFrameMeasureText(r->wanted, frame, text, CtlStrLen(text), &rect, 0, -1, d->textFlags,
                           nullptr);
        break;
    }
    case FR_MSG_FONT:
        Relayout(frame);
        break;
    case FR_MSG_TEXT_READY: {
        auto* ready = reinterpret_cast<const FrTextReady*>(wparam);
        Data(msg)->label.OnReady(ready->text);
        // Relayout comes before the notification, and the frame is checked in between, so the
        // parent hears of a displayed text only from a living frame.
        Relayout(frame);
        if (FrFrameIsValid(frame))
            FrFrameNotifyParent(frame, CTL_TEXTBTN_DISPLAYED, ready->tag, 0);
        break;
    }
    case FR_MSG_LANGUAGE:
        Data(msg)->label.OnLanguage(frame, reinterpret_cast<const FrLanguageRecord*>(wparam)->flag);
        break;
    case CTL_TEXTBTN_MSG_CLICK:
        // A click by message is ignored while a real press is in progress. It is reported whether
        // or not the button clicks on press.
        if (!(Data(msg)->state & kPressed))
            Clicked(frame);
        return 0;
    case CTL_TEXTBTN_MSG_GET_NORMAL:
    case CTL_TEXTBTN_MSG_GET_HOVER: {
        auto* out = reinterpret_cast<u32*>(wparam);
        ASSERT(out != nullptr);
        const CtlTextBtnData* d = Data(msg);
        *out = msg->id == CTL_TEXTBTN_MSG_GET_NORMAL ? d->normal : d->hover;
        return 0;
    }
    case CTL_TEXTBTN_MSG_GET_TEXT: {
        auto* b = reinterpret_cast<const CtlTextBtnBuffer*>(wparam);
        ASSERT(b != nullptr && b->text != nullptr);
        if (!b->capacity)
            return 0;
        const char16_t* text = Data(msg)->label.Display();
        u32 n = CtlStrLen(text);
        // Capacity counts the terminator: with 4 units, "Hello" is cut to "Hel" plus the zero.
        // Zero capacity has returned above, so the subtraction cannot wrap.
        if (n > b->capacity - 1)
            n = b->capacity - 1;
        std::memcpy(b->text, text, n * sizeof(char16_t));
        b->text[n] = 0;
        return 0;
    }
    case CTL_TEXTBTN_MSG_GET_LENGTH: {
        auto* out = reinterpret_cast<u32*>(wparam);
        ASSERT(out != nullptr);
        *out = CtlStrLen(Data(msg)->label.Display());
        return 0;
    }
    case CTL_TEXTBTN_MSG_SET_NORMAL:
        Data(msg)->normal = *Value(wparam);
        Repaint(frame);
        return 0;
    case CTL_TEXTBTN_MSG_SET_FLAGS:
        Data(msg)->textFlags = *Value(wparam);
        Relayout(frame);
        return 0;
    case CTL_TEXTBTN_MSG_SET_HOVER:
        Data(msg)->hover = *Value(wparam);
        Repaint(frame);
        return 0;
    case CTL_TEXTBTN_MSG_SET_TINT: {
        auto* tint = reinterpret_cast<const u8*>(wparam);
        ASSERT(tint != nullptr);
        CtlTextBtnData* d = Data(msg);
        // The bytes are copied because Draw applies them again to the models of later paints; Tint
        // recolours those held now.
        std::memcpy(d->tint, tint, 4);
        d->Tint();
        return 0;
    }
    case CTL_TEXTBTN_MSG_SET_TEXT: {
        auto* coded = reinterpret_cast<const TextWord*>(wparam);
        ASSERT(coded != nullptr);
        CtlLabel& label = Data(msg)->label;
        // No Relayout here: it happens when FR_MSG_TEXT_READY brings the decoded text.
        label.ShowCoded(frame, coded);
        return 0;
    }
    case CTL_TEXTBTN_MSG_SET_PLAIN: {
        auto* p = reinterpret_cast<const CtlTextBtnPlain*>(wparam);
        ASSERT(p != nullptr && p->text != nullptr);
        u32 n = 0;
        // The limit is tested before the character is read, so the text needs no terminator within
        // max units. CtlTextMl relies on this when it sends a piece from the middle of its markup.
        while (n < p->max && p->text[n])
            ++n;
        Data(msg)->label.SetPlain(p->text, n);
        // The new text replaces the old one on screen at once.
        Relayout(frame);
        return 0;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

void CtlTextBtnGetText(FrHandle frame, char16_t* buffer, u32 capacity) {
    ASSERT(buffer != nullptr);
    CtlTextBtnBuffer b{buffer, capacity};
    FrFrameSend(frame, CTL_TEXTBTN_MSG_GET_TEXT, reinterpret_cast<FrParam>(&b), 0);
}

// Counts code units without the terminator, so a buffer for CtlTextBtnGetText needs one more than
// this.
u32 CtlTextBtnGetLength(FrHandle frame) {
    u32 n = 0;
    FrFrameSend(frame, CTL_TEXTBTN_MSG_GET_LENGTH, reinterpret_cast<FrParam>(&n), 0);
    return n;
}

// The message carries the address of the local argument; the handler copies the value before the
// send returns.
void CtlTextBtnSetTextFlags(FrHandle frame, u32 flags) {
    FrFrameSend(frame, CTL_TEXTBTN_MSG_SET_FLAGS, reinterpret_cast<FrParam>(&flags), 0);
}

void CtlTextBtnSetText(FrHandle frame, const TextWord* text) {
    ASSERT(text != nullptr);
    FrFrameSend(frame, CTL_TEXTBTN_MSG_SET_TEXT, reinterpret_cast<FrParam>(text), 0);
}

void CtlTextBtnSetPlainText(FrHandle frame, const char16_t* text, u32 max) {
    ASSERT(text != nullptr);
    const CtlTextBtnPlain p{text, max};
    FrFrameSend(frame, CTL_TEXTBTN_MSG_SET_PLAIN, reinterpret_cast<FrParam>(&p), 0);
}
