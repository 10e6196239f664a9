/*
 * Skins engine text controls by naming them as base class and overriding their margins, colours
 * and drawing, while other messages are passed on. Selectable rows ask the frame for its state at
 * each draw, so no selection or hover is stored here. One panel painter serves both the background
 * procedure, which picks its art from flag bits, and the inset panel. The two input-method windows
 * share their class and attach handling, which pushes the dark background, and the candidate
 * window also hands out procedures for its inner controls. In the paint code, dirty bit n goes
 * with art drawn in layer n.
 */
#include "Ui/Controls/UiCtlText.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImeCand.h"
#include "Engine/Controls/CtlImeReading.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlList.h"

namespace {

constexpr u32 kTextFont = 8;

u32 Query(FrHandle frame, u32 id) {
    // The answer comes back through lparam, so the zero start makes a message that nobody answers
    // read as "no".
    u32 v = 0;
    FrFrameSend(frame, id, 0, reinterpret_cast<FrParam>(&v));
    return v;
}

// The colour is chosen by rank: a disabled row looks disabled even when it is selected. The plus
// value is added to the record's draw flags, so flags of 0 become 16 for text and 17 for a label.
void DrawSelText(FrHandle frame, const FrTextDrawRecord* r, u32 plus) {
    u32 colour = UI_COLOUR_LIST;
    if (!FrFrameIsEnabled(frame))
        colour = UI_COLOUR_DISABLED;
    else if (Query(frame, CTL_TEXTSEL_MSG_GET_SELECTED))
        colour = UI_COLOUR_SELECTED;
    FrFrameAddText(frame, r->text, r->length, &r->rect, r->layoutFlags, -1, r->drawFlags + plus,
                   colour, r->output, r->models, UI_LAYER_TEXT);
}

// The candidate window's page buttons, rows and counter.
u32 PageButton(const FrMessage* msg, FrParam wparam, FrParam lparam, const char16_t* label) {
    // Both page buttons share this handler and differ in the label passed by their wrappers.
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = UiCtlIconBtnProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        const u32 r = CtlPassOn(msg, wparam, lparam);
        // The label is set after the pass-on, when the button base has handled its own attach, and
        // only if the frame outlived it.
        if (FrFrameIsValid(msg->frame))
            CtlBtnSetLabel(msg->frame, label);
        return r;
    }
    case FR_MSG_MARGINS: {
        auto* m = reinterpret_cast<FrRect*>(lparam);
        *m = FrRect{4, 4, 4, 4};
        // The pressed margins keep the same sums, 6 + 2 = 4 + 4, so the button's size holds while
        // its content moves 2 units right and 2 down. The order is left, bottom, right, top.
        if (CtlBtnIsPressed(msg->frame))
            *m = FrRect{6, 2, 2, 6};
        return 0;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 CandNextProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return PageButton(msg, wparam, lparam, u">");
}
u32 CandPrevProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return PageButton(msg, wparam, lparam, u"<");
}

u32 CandRowProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = UiCtlSelTextProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case CTL_TEXTSEL_MSG_DRAW_LABEL: {
        // The sender's record is const, so the flag is set in a copy. The copy lives on the stack
        // and is valid only during the pass-on, which UiCtlSelTextProc answers by drawing.
        FrTextDrawRecord r = *reinterpret_cast<const FrTextDrawRecord*>(wparam);
        r.drawFlags |= 1;
        return CtlPassOn(msg, reinterpret_cast<FrParam>(&r), lparam);
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 CandCounterProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlTextProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (FrFrameIsValid(msg->frame))
            FrFrameSend(msg->frame, CTL_TEXT_MSG_SET_FLAGS, 17, 0);
        return r;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// The first match wins, so the order of the tests ranks the flags: pressed with dark gives the
// pressed art 134696. The overlay and half bits are not looked at here, and flags without a panel
// bit give the plain art.
u32 BackgroundArt(u32 flags) {
    if (flags & UI_BACK_FRAMED)
        return 156340;
    if (flags & UI_BACK_PRESSED)
        return 134696;
    if (flags & UI_BACK_DARK)
        return 134697;
    if (flags & UI_BACK_LIGHT)
        return 191395;
    return 134698;
}

// The plain, pressed, dark, light or framed panel (flags UI_BACK_*), drawn
// when the frame's base layer is dirty.
void PaintPanel(FrHandle frame, const FrPaintRecord* p, u32 flags, HGrModel* model) {
    // On this early return the model is left untouched, so a caller that wants to recolour it must
    // start from null and test it.
    if (!(p->dirty & 1))
        return;
    const u32 art = BackgroundArt(flags);
    // The plain art is cut into cells of 64 and the others into cells of 32; a new art in
    // BackgroundArt needs its size settled here too.
    const u32 size = art == 134698 ? 64 : 32;
    UiArtNineGrid(frame, p->frame, art, size, size, 0, model);
}

// The IME windows are skinned alike: their base control with a dark panel
// pushed under it once attached. False for the messages left to the caller.
bool ImeSkinMessage(const FrMessage* msg, FrParam wparam, FrParam lparam, FrMsgProc base, u32* result) {
    *result = 0;
    // The result is already 0 at this point, so the class messages need only return true. The
    // caller must use the result only when this returns true.
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = base;
        return true;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return true;
    case FR_MSG_ATTACH:
        *result = CtlPassOn(msg, wparam, lparam);
        // The background goes on after the base has attached, and only if the frame still exists.
        if (FrFrameIsValid(msg->frame))
            FrFramePushProc(msg->frame, UiCtlBackgroundProc, UI_BACK_DARK);
        return true;
    default:
        return false;
    }
}

}  // namespace

u32 UiCtlTextProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlTextProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (!FrFrameIsValid(frame))
            return r;
        const u32 white = UI_COLOUR_NORMAL;
        // The address of a local is sent, so it is good only while this block runs.
        FrFrameSend(frame, CTL_TEXT_MSG_SET_COLOUR, reinterpret_cast<FrParam>(&white), 0);
        FrFrameSend(frame, CTL_TEXT_MSG_SET_FLAGS, 16, 0);
        FrFrameSetFont(frame, kTextFont);
        return r;
    }
    case FR_MSG_PAINT_REQUEST: {
        auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        // Bit 4 stands for layer 2, the layer the art is drawn in. The message then goes on, so
        // the base still paints its part.
        if (p->dirty & 4)
            UiArtNineGrid(frame, p->frame, 164469, 512, 32, 2);
        break;
    }
    case FR_MSG_MARGINS:
        *reinterpret_cast<FrRect*>(lparam) = FrRect{12, 8, 12, 8};
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 UiCtlSelTextProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlTextSelectableProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_MARGINS:
        *reinterpret_cast<FrRect*>(lparam) = FrRect{1, 0, 1, 2};
        return 0;
    // Both draw messages end here, so the row's text is drawn once, in the skin's colours, and not
    // by the base as well.
    case CTL_TEXTSEL_MSG_DRAW_TEXT:
        DrawSelText(frame, reinterpret_cast<const FrTextDrawRecord*>(wparam), 16);
        return 0;
    case CTL_TEXTSEL_MSG_DRAW_LABEL:
        DrawSelText(frame, reinterpret_cast<const FrTextDrawRecord*>(wparam), 17);
        return 0;
    case CTL_TEXTSEL_MSG_DRAW_STATE: {
        auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        // The highlight lives in layer 5, whose dirty bit is 0x20.
        if (p->dirty & 0x20) {
            const u32 selected = Query(frame, CTL_TEXTSEL_MSG_GET_SELECTED) ? 1 : 0;
            // The && binds before the ?:, so hovered is 1 only for a row that is selectable and
            // under the pointer. A row that can't be selected shows no hover, though it can still
            // show as selected.
            const u32 hovered =
                Query(frame, CTL_TEXTSEL_MSG_GET_SELECTABLE) && FrFrameIsHovered(frame) ? 1 : 0;
            UiArtDrawHighlight(frame, p->frame, 5, selected, hovered, nullptr);
        }
        return 0;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 UiCtlBackgroundProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    // The UI_BACK_* set sits in the low eight bits; higher bits are dropped before any test.
    const u32 flags = msg->flags & 0xFF;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_PAINT_REQUEST: {
        auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        HGrModel model = nullptr;
        // Overlay outranks the panel flags: it draws its own art in layer 9 (dirty bit 0x200), and
        // dark or framed then have no effect.
        if (flags & UI_BACK_OVERLAY) {
            if (p->dirty & 0x200)
                UiArtNineGrid(frame, p->frame, 144524, 32, 32, 9, &model);
        } else {
            PaintPanel(frame, p, flags, &model);
        }
        // The model is non-null only if art was made in this very request, so a repaint of other
        // layers skips the recolouring. Alpha 128 of 255 is about half opaque.
        if (model && (flags & UI_BACK_HALF)) {
            const u8 colour[4] = {255, 255, 255, 128};
            FrGr().modelSetColor(model, colour);
        }
        break;
    }
    case FR_MSG_MARGINS:
        // An overlay adds no room of its own, so the margins are left to the next procedure.
        // Panels answer here: framed takes 9 at the bottom and 10 at the top, the others 4 and 4.
        if (flags & UI_BACK_OVERLAY)
            break;
        *reinterpret_cast<FrRect*>(lparam) =
            (flags & UI_BACK_FRAMED) ? FrRect{4, 9, 4, 10} : FrRect{6, 4, 6, 4};
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 UiCtlInsetPanelProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_PAINT_REQUEST:
        // Flags 0 select the plain art 134698 in cells of 64. No model is asked for, since nothing
        // is recoloured.
        PaintPanel(msg->frame, reinterpret_cast<const FrPaintRecord*>(wparam), 0, nullptr);
        break;
    case FR_MSG_MARGINS:
        *reinterpret_cast<FrRect*>(lparam) = FrRect{8, 14, 16, 10};
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 UiCtlImeCandProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // The shared handler always writes result, even when it returns false, so the variable needs
    // no start value.
    if (u32 result; ImeSkinMessage(msg, wparam, lparam, CtlImeCandProc, &result))
        return result;
    // The skin is filled by position: next, previous, row, scroll and counter procedures, then six
    // numbers. A change to the field order of CtlImeCandSkin must be matched here.
    if (msg->id == CTL_IME_CAND_MSG_SKIN) {
        *reinterpret_cast<CtlImeCandSkin*>(lparam) = CtlImeCandSkin{
            CandNextProc, CandPrevProc, CandRowProc, UiCtlScrollProc, CandCounterProc,
            2, 3, 6, 16, 60, 24};
        return 0;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 UiCtlImeReadingProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (u32 result; ImeSkinMessage(msg, wparam, lparam, CtlImeReadingProc, &result))
        return result;
    // The panel below is the window's look: no flat part 0.
    if (msg->id == FR_MSG_PAINT && *reinterpret_cast<const u32*>(wparam) == 0)
        return 0;
    // Painting of parts other than 0 still reaches CtlImeReadingProc from here.
    return CtlPassOn(msg, wparam, lparam);
}
