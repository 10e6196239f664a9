/*
 * Draws a highlight over a frame according to two bits, selected and hovered, and takes the frame
 * out of mouse handling. Two class messages go through SetBit, which changes the bits and asks for
 * a redraw; the paint request then draws from them. The Selection object exists from attach to
 * detach.
 */
#include "Base/rtl/Assert.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Frame/FrMouse.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"

namespace {

constexpr u32 kSelected = 1, kHovered = 2;

struct Selection {
    FrHandle frame;
    u32 flags;
};

// Any on other than 0 sets the bit. An unchanged value returns early, so repeated hover messages
// cause no redraw.
void SetBit(const FrMessage* msg, u32 bit, FrParam on) {
    auto* s = static_cast<Selection*>(*msg->instance);
    ASSERT_MSG(s, "selection highlight used before attach");
    const u32 flags = on ? (s->flags | bit) : (s->flags & ~bit);
    if (flags == s->flags)
        return;
    // The object and the user data must change together, or outside readers would see a state that
    // is not the one drawn.
    s->flags = flags;
    // Also readable from outside, as the frame's user data.
    FrFrameSetUserData(s->frame, flags);
    FrContentInvalidate(s->frame, 0, 0);
}

}  // namespace

void CtlObjDisableMouse(FrHandle frame) {
    FrFrameSetMouseMask(frame, 0, ~0u);
}

u32 GmCtlSelectionProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "selection highlight attached twice");
        *msg->instance = new Selection{msg->frame, 0};
        CtlObjDisableMouse(msg->frame);
        break;
    }
    case FR_MSG_DETACH:
        delete CtlTakeInstance<Selection>(msg, "selection highlight without its object");
        break;
    case FR_MSG_PAINT_REQUEST: {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        const auto* s = static_cast<const Selection*>(*msg->instance);
        // With both bits clear nothing is drawn, so an idle frame adds no content.
        if (s && (p->dirty & 1) && s->flags)
            UiArtDrawHighlight(msg->frame, p->client, 0, (s->flags & kHovered) ? 1 : 0,
                               (s->flags & kSelected) ? 1 : 0, nullptr);
        break;
    }
    case GM_SELECTION_MSG_SELECTED:
        SetBit(msg, kSelected, wparam);
        break;
    case GM_SELECTION_MSG_HOVERED:
        SetBit(msg, kHovered, wparam);
        break;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
