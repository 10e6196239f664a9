/*
 * Skins an edit box with two procedures. UiCtlEditProc names CtlEditProc as its base and, at
 * attach, pushes UiCtlEditBoxProc onto the same frame; that one answers the paint, margin, text,
 * hint and child-class messages and passes the others on. A paint request leaves its dirty layers
 * in the instance slot, where the text drawing done during that request reads them. The mode icons
 * live in one image list shared by the boxes, made when the box class registers and closed when it
 * unregisters.
 */
#include "Ui/Controls/UiCtlEdit.h"

#include "App/Evt.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlList.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiCtlTip.h"

namespace {

constexpr u32 kCapsHintText = 42;
// The indicator's second word while an edit box holds the input method.
constexpr u32 kImeHeld = 5;
constexpr u32 kMaxSubKind = 9;

struct EditArt {
    bool live = false;
    HFrameImageList modes = nullptr;
};
EditArt s_art;

// The dirty layers of the paint in progress, kept in the instance slot so
// that text asked for outside a paint of layer 6 is not drawn.
u32 Dirty(const FrMessage* msg) {
    // The slot holds a plain number and must not be followed as a pointer. A null slot reads as 0,
    // no layer dirty.
    return u32(reinterpret_cast<uintptr_t>(*msg->instance));
}

void PaintPart(const FrMessage* msg, const FrPartPaintRecord* r) {
    const FrHandle frame = msg->frame;
    switch (r->part) {
    case CTL_EDIT_PAINT_CARET:
        CtlAddColourQuad(frame, r->rect, 0xFFF0F0F0u, r->layer, r->out);
        break;
    case CTL_EDIT_PAINT_SELECTION:
        // Bytes B, G, R, A {220, 150, 160, 96}.
        CtlAddColourQuad(frame, r->rect, 0x60A096DCu, r->layer, r->out);
        break;
    case CTL_EDIT_PAINT_INDICATOR: {
        const i32 icon = UiCtlEditModeIcon(EvtOsGetImeIndicator());
        if (icon >= 0)
            FrFrameAddImage(frame, r->rect, s_art.modes, u32(icon), r->layer, r->out);
        break;
    }
    default:
        // Parts without a skin go to the procedures below with the same record, so they are still
        // painted.
        CtlPassOn(msg, reinterpret_cast<FrParam>(r), 0);
        break;
    }
}

}  // namespace

// Zero is image 0. Otherwise the low half must be 1 and the high half, 0 to 9, picks images 1 to
// 10: 0x00030001 gives 4, while 0x000A0001 and 0x00030000 give -1.
i32 UiCtlEditModeIcon(u32 stateWord) {
    if (stateWord == 0)
        return 0;
    const u32 subKind = stateWord >> 16;
    if ((stateWord & 0xFFFF) != 1 || subKind > kMaxSubKind)
        return -1;
    return i32(1 + subKind);
}

u32 UiCtlEditProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlEditProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        // The base attaches first. The frame may be gone when it returns, so it is checked before
        // another procedure is pushed onto it.
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (FrFrameIsValid(msg->frame))
            FrFramePushProc(msg->frame, UiCtlEditBoxProc, 0);
        return r;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 UiCtlEditBoxProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        return 0;
    case FR_MSG_CLASS_REGISTER:
        UiArtClaim(&s_art.live, "UiCtlEdit", __LINE__);
        s_art.modes = UiArtImageList(8959, 17, 17, 128, 128, 24);
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        UiArtRelease(&s_art.live, "UiCtlEdit", __LINE__);
        HandleCloseSafe(s_art.modes);
        return 0;
    case FR_MSG_PAINT:
        if (*reinterpret_cast<const u32*>(wparam) == 0)
            return 0;  // the frame art below is drawn with the paint request
        PaintPart(msg, reinterpret_cast<const FrPartPaintRecord*>(wparam));
        return 0;
    case FR_MSG_PAINT_REQUEST: {
        auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (p->dirty & 1) {
            // The held art needs both the focus and the mode; a box without the focus keeps the
            // ordinary frame whatever the mode is.
            const bool held = FrFrameHasFocus(frame) && EvtOsGetImeIndicatorMode() == kImeHeld;
            UiArtNineGrid(frame, p->frame, held ? 134717 : 134716, 32, 16, 0);
        }
        *msg->instance = reinterpret_cast<void*>(uintptr_t(p->dirty));
        // The layers must be in the slot before this call, because text messages sent during it
        // are tested against them. The slot is cleared afterwards, but only while the frame
        // exists, since it goes with the frame.
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (FrFrameIsValid(frame))
            *msg->instance = nullptr;
        return r;
    }
    case FR_MSG_ENABLE:
        // The text colour depends on the enabled state, so the content is redrawn; the message
        // itself still goes on.
        FrFrameInvalidateContent(frame);
        break;
    case FR_MSG_MARGINS:
        *reinterpret_cast<FrRect*>(lparam) = FrRect{6, 3, 6, 3};
        return 0;
    case CTL_EDIT_MSG_DRAW_TEXT: {
        // With layer 6 the mask is 0x40: dirty layers 0x41 let the text through, 0x01 or an empty
        // slot drop it. The message counts as handled either way.
        if (!(Dirty(msg) & (1u << UI_LAYER_TEXT)))
            return 0;
        auto* r = reinterpret_cast<const FrTextDrawRecord*>(wparam);
        FrFrameAddText(frame, r->text, r->length, &r->rect, r->layoutFlags, -1, r->drawFlags,
                       FrFrameIsEnabled(frame) ? UI_COLOUR_LIST : UI_COLOUR_DISABLED, r->output,
                       r->models, UI_LAYER_TEXT);
        return 0;
    }
    case CTL_EDIT_MSG_CAPS_HINT: {
        auto* hint = reinterpret_cast<CtlEditCapsHint*>(lparam);
        ASSERT_MSG(hint != nullptr, "UiCtlEdit");
        hint->text = TextEncodeId(kCapsHintText);
        hint->proc = UiCtlTipProc;
        return 0;
    }
    case CTL_EDIT_MSG_CHILD_PROCS: {
        // The sender owns the record and this fills it whole, so the candidate, reading and scroll
        // windows all take their skins from here.
        auto* procs = reinterpret_cast<CtlEditChildProcs*>(lparam);
        ASSERT_MSG(procs != nullptr, "UiCtlEdit");
        *procs = CtlEditChildProcs{UiCtlImeCandProc, UiCtlImeReadingProc, UiCtlScrollProc};
        return 0;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
