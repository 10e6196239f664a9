/*
 * Draws a label's text in one layer and answers the messages that read or change it. A coded
 * string goes to the label and is drawn when the text-ready message brings its text, while plain
 * text is stored and drawn without that wait. Changes that can alter the size ask for a repaint
 * and a new layout; a new colour asks for the repaint alone. With CTL_TEXT_KEEP_MODELS the
 * instance also holds the models it drew, so that a tint reaches them directly.
 */
#include "Engine/Controls/CtlText.h"

#include <cstring>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlLabel.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"

namespace {

constexpr u32 kLayer = 6, kMask = 1u << kLayer;

// Measure and Add both take their flags from here, so the text is drawn as it was measured.
u32 LayoutFlags(u32 style) {
    u32 f = 0;
    if (style & CTL_TEXT_CENTRE)
        f |= FR_TEXT_CENTRE;
    if (style & CTL_TEXT_RIGHT)
        f |= FR_TEXT_RIGHT;
    if (style & CTL_TEXT_BOTTOM)
        f |= FR_TEXT_BOTTOM;
    if (style & CTL_TEXT_MIDDLE)
        f |= FR_TEXT_MIDDLE;
    if (style & CTL_TEXT_SINGLE_LINE)
        f |= FR_TEXT_SINGLE_LINE;
    return f;
}

class CtlTextData {
public:
    virtual ~CtlTextData() = default;
    virtual void Draw(const FrMessage* msg, const FrPaintRecord* p) { Add(msg, p, nullptr); }

    CtlLabel label;
    u32 colour = 0;  // alpha 0: the font's own colour
    u32 textFlags = 0;

protected:
    void Add(const FrMessage* msg, const FrPaintRecord* p, TArray<HGrModel>* models) {
        if (!label.Displayed() || !(p->dirty & kMask))
            return;
        const char16_t* text = label.Display();
        // Layer 6 shows only inside the client rectangle, for which the text
        // was measured: laid out over the margins too, its edges were cut.
        FrFrameAddText(msg->frame, text, CtlStrLen(text), &p->client, LayoutFlags(msg->style), -1,
                       textFlags, colour, nullptr, models, kLayer);
    }
};

// Keeps the models of its last drawing, tinted with the model colour.
class CtlTextKeep : public CtlTextData {
public:
    CtlTextKeep() { models.SetChunk(64); }
    ~CtlTextKeep() override { Release(); }
    void Draw(const FrMessage* msg, const FrPaintRecord* p) override {
        // Add tests this too, but without the test here a request for other layers would release
        // the models, draw none, and leave a later tint nothing to act on.
        if (!(p->dirty & kMask))
            return;
        Release();
        Add(msg, p, &models);
        // The new models do not know the tint, so each drawing applies it again.
        Tint();
    }
    void Tint() {
        for (HGrModel m : models)
            FrGr().modelSetColor(m, tint);
    }

    TArray<HGrModel> models;
    u8 tint[4] = {0xFF, 0xFF, 0xFF, 0xFF};

private:
    void Release() {
        for (HGrModel m : models)
            HandleClose(m);
        // Emptied so that the next drawing or the destructor does not close a handle twice.
        models.Truncate(0);
    }
};

CtlTextData* Data(const FrMessage* msg) {
    ASSERT(msg->instance && *msg->instance);
    return static_cast<CtlTextData*>(*msg->instance);
}

void CopyOut(TArray<char16_t>* out, const char16_t* text) {
    ASSERT(out != nullptr);
    // Counts the terminator: "abc" copies 4 units, empty text 1.
    const u32 n = CtlStrLen(text) + 1;
    out->SetCount(n);
    std::memcpy(out->Ptr(), text, n * sizeof(char16_t));
}

void OnAttach(const FrMessage* msg, FrParam wparam) {
    ASSERT_MSG(!*msg->instance, "second text instance");
    const FrHandle frame = msg->frame;
    CtlTextData* d;
    // The style bit picks the class once; the tint message casts by the same bit, so it must not
    // change later.
    if (msg->style & CTL_TEXT_KEEP_MODELS)
        d = new (MEMALLOC(sizeof(CtlTextKeep), MEM_FLAG_ZERO)) CtlTextKeep();
    else
        d = new (MEMALLOC(sizeof(CtlTextData), MEM_FLAG_ZERO)) CtlTextData();
    *msg->instance = d;
    auto* coded = reinterpret_cast<const TextWord*>(*reinterpret_cast<const FrParam*>(wparam));
    if (coded) {
        // The instance is stored by now, so a text-ready message sent during this call finds its
        // label. The call may also end the frame, hence the test after it.
        d->label.ShowCoded(frame, coded);
        if (!FrFrameIsValid(frame))
            return;
    }
    // No mouse button stops at a label.
    FrFrameSetMouseMask(frame, 0, 0xFFFFFFFFu);
    FrFrameSubscribe(frame, FR_MSG_LANGUAGE);
}

void OnDetach(const FrMessage* msg) {
    auto* d = CtlTakeInstance<CtlTextData>(msg, "text without an instance");
    // Placement new in memory from MEMALLOC calls for the destructor by hand, then MemFree; a
    // CtlTextKeep closes its models here.
    d->~CtlTextData();
    MemFree(d);
}

void Measure(const FrMessage* msg, const FrMeasureRecord* r) {
    const CtlTextData* d = Data(msg);
    // With nothing to show the width is 0, and the single-line style still asks for one line so
    // that the row keeps its height.
    if (d->label.DisplayIndex() == -1) {
        const float h =
            (msg->style & CTL_TEXT_SINGLE_LINE) ? FrFrameGetFontHeight(msg->frame) : 0.0f;
        *r->wanted = FrSize{0, h};
        return;
    }
    const FrRect rect{0, 0, r->offeredWidth, r->offeredHeight};
    const char16_t* text = d->label.Display();
    FrFrameMeasureText(r->wanted, msg->frame, text, CtlStrLen(text), &rect,
                       LayoutFlags(msg->style), -1, d->textFlags, nullptr);
}

}  // namespace

u32 CtlTextProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlDefProc;
        break;
    case FR_MSG_PAINT_REQUEST:
        Data(msg)->Draw(msg, reinterpret_cast<const FrPaintRecord*>(wparam));
        break;
    case FR_MSG_ATTACH:
        OnAttach(msg, wparam);
        break;
    case FR_MSG_DETACH:
        OnDetach(msg);
        break;
    case FR_MSG_MEASURE:
        Measure(msg, reinterpret_cast<const FrMeasureRecord*>(wparam));
        break;
    case FR_MSG_FONT:
        FrFrameInvalidateContent(frame);
        FrFrameUpdateLayout(frame);
        break;
    case FR_MSG_TEXT_READY: {
        auto* ready = reinterpret_cast<const FrTextReady*>(wparam);
        // The label takes the text first, so that the repaint and layout asked for below use it;
        // the parent is told last, and only if the frame is still there.
        Data(msg)->label.OnReady(ready->text);
        FrFrameInvalidateLayers(frame, kMask);
        FrFrameUpdateLayout(frame);
        if (FrFrameIsValid(frame))
            FrFrameNotifyParent(frame, CTL_TEXT_DISPLAYED, ready->tag, 0);
        break;
    }
    case FR_MSG_LANGUAGE:
        Data(msg)->label.OnLanguage(frame, reinterpret_cast<const FrLanguageRecord*>(wparam)->flag);
        break;
    case CTL_TEXT_MSG_GET_STORED:
        CopyOut(reinterpret_cast<TArray<char16_t>*>(lparam), Data(msg)->label.Stored());
        return 0;
    case CTL_TEXT_MSG_GET_COLOUR:
        ASSERT(lparam != 0);
        *reinterpret_cast<u32*>(lparam) = Data(msg)->colour;
        return 0;
    case CTL_TEXT_MSG_GET_DISPLAY:
        CopyOut(reinterpret_cast<TArray<char16_t>*>(lparam), Data(msg)->label.Display());
        return 0;
    case CTL_TEXT_MSG_TINT: {
        ASSERT_MSG(msg->style & CTL_TEXT_KEEP_MODELS, "tint of a label that keeps no models");
        auto* keep = static_cast<CtlTextKeep*>(Data(msg));
        auto* tint = reinterpret_cast<const u8*>(wparam);
        ASSERT(tint != nullptr);
        // Recolours the models at hand without a repaint; later ones get the tint in Draw.
        if (std::memcmp(keep->tint, tint, 4) != 0) {
            std::memcpy(keep->tint, tint, 4);
            keep->Tint();
        }
        return 0;
    }
    case CTL_TEXT_MSG_SET_COLOUR: {
        auto* colour = reinterpret_cast<const u32*>(wparam);
        ASSERT(colour != nullptr);
        CtlTextData* d = Data(msg);
        if (d->colour != *colour) {
            d->colour = *colour;
            FrFrameInvalidateLayers(frame, kMask);
        }
        return 0;
    }
    case CTL_TEXT_MSG_SET_FLAGS: {
        CtlTextData* d = Data(msg);
        // Measure uses these flags too, so the layout is renewed along with the drawing.
        if (d->textFlags != u32(wparam)) {
            d->textFlags = u32(wparam);
            FrFrameInvalidateLayers(frame, kMask);
            FrFrameUpdateLayout(frame);
        }
        return 0;
    }
    case CTL_TEXT_MSG_SET_TEXT: {
        auto* coded = reinterpret_cast<const TextWord*>(wparam);
        ASSERT(coded != nullptr);
        CtlLabel& label = Data(msg)->label;
        // Nothing is invalidated here; the text-ready case does that when the string arrives.
        label.ShowCoded(frame, coded);
        return 0;
    }
    case CTL_TEXT_MSG_SET_PLAIN: {
        auto* text = reinterpret_cast<const char16_t*>(wparam);
        ASSERT(text != nullptr);
        // Plain text needs no decoding, so this case repaints by itself and sends no
        // CTL_TEXT_DISPLAYED.
        Data(msg)->label.SetPlain(text, CtlStrLen(text));
        FrFrameInvalidateLayers(frame, kMask);
        FrFrameUpdateLayout(frame);
        return 0;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

void CtlTextSetText(FrHandle frame, const TextWord* text) {
    ASSERT(text != nullptr);
    FrFrameSend(frame, CTL_TEXT_MSG_SET_TEXT, reinterpret_cast<FrParam>(text), 0);
}

void CtlTextSetPlainText(FrHandle frame, const char16_t* text) {
    ASSERT(text != nullptr);
    FrFrameSend(frame, CTL_TEXT_MSG_SET_PLAIN, reinterpret_cast<FrParam>(text), 0);
}

void CtlTextGetDisplayText(FrHandle frame, TArray<char16_t>* out) {
    ASSERT(out != nullptr);
    // Starts out as an empty string, so the caller can read it even if nothing answers.
    out->SetCount(1);
    (*out)[0] = 0;
    FrFrameSend(frame, CTL_TEXT_MSG_GET_DISPLAY, 0, reinterpret_cast<FrParam>(out));
}
