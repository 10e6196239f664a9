/*
 * Skins the engine's buttons in four variants: the ordinary button with its check box, the icon
 * button, the expander and the tab. Each procedure answers the messages whose look it changes and
 * hands the rest on with CtlPassOn; the icon button and expander name UiCtlBtnProc as their base,
 * so what they pass on can still get the ordinary look. Faces are drawn on the paint request,
 * while labels and check boxes have messages of their own. The image lists are shared by all
 * frames of a class and live from its registration to its unregistration.
 */
#include "Ui/Controls/UiCtlBtn.h"

#include <algorithm>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlLabel.h"
#include "Engine/Controls/CtlShared.h"
#include "Ui/Controls/UiCtlArt.h"

namespace {

// One set for the whole class; the flag lets UiArtClaim and UiArtRelease catch an unbalanced
// registration.
struct BtnArt {
    bool live = false;
    HFrameImageList check = nullptr;
};
BtnArt s_btn;

struct ExpandArt {
    bool live = false;
    HFrameImageList list = nullptr;
};
ExpandArt s_expand;

// The bit of the art layer in a paint record's dirty mask; faces are added only when that layer is
// being redrawn.
constexpr u32 kMaskArt = 1u << UI_LAYER_ART;

// Checked and pressed look the same on a framed face, and Margins uses the same test so that the
// label moves together with the art.
bool Lit(FrHandle frame) {
    return CtlBtnIsChecked(frame) || CtlBtnIsPressed(frame);
}

// Face of a framed button over the whole frame.
void PaintFace(const FrMessage* msg, const FrPaintRecord* p) {
    const FrHandle frame = msg->frame;
    if (!(msg->style & CTL_BTN_FACE) || !(p->dirty & kMaskArt))
        return;
    // An icon button draws its own face.
    if (FrFrameHasProc(frame, UiCtlIconBtnProc))
        return;
    const bool tab = msg->flags & UI_BTN_TAB_LOOK;
    const bool lit = Lit(frame);
    // The disabled art comes before the lit one, so a checked button that is disabled still looks
    // disabled. Tab look is decided first and has its own three textures, 128 wide instead of 32.
    u32 art;
    if (tab)
        art = !FrFrameIsEnabled(frame) ? 134707 : lit ? 134708 : 134709;
    else if (!FrFrameIsEnabled(frame))
        art = 134703;
    else if (msg->style & (CTL_BTN_DEFAULT | CTL_BTN_ENTER_SPACE))
        art = lit ? 195338 : 134702;
    else
        art = lit ? 134704 : 134705;
    UiArtNineGrid(frame, p->frame, art, tab ? 128 : 32, 32, UI_LAYER_ART);
    if (FrFrameIsHovered(frame))
        UiArtGlow(frame, p->frame);
}

// Images 0 and 1 are unchecked at rest and pressed, 2 and 3 the same when checked, and 4 and 5
// disabled with and without the check. Disabled is tested first, so pressing does not show there.
u32 CheckImage(FrHandle frame) {
    const bool checked = CtlBtnIsChecked(frame);
    if (!FrFrameIsEnabled(frame))
        return checked ? 4 : 5;
    const bool pressed = CtlBtnIsPressed(frame);
    if (pressed)
        return checked ? 3 : 1;
    return checked ? 2 : 0;
}

// A lit button shifts its content without resizing it: {10, 11, 10, 9} becomes {11, 10, 9, 10},
// one unit right and one down, with both sums still 20. The tab look moves down only.
void Margins(const FrMessage* msg, FrRect* m) {
    const bool tab = msg->flags & UI_BTN_TAB_LOOK;
    *m = tab ? FrRect{6, 5, 8, 6} : FrRect{10, 11, 10, 9};
    if (Lit(msg->frame)) {
        const FrRect s = tab ? FrRect{0, -1, 0, 1} : FrRect{1, -1, -1, 1};
        m->left += s.left;
        m->bottom += s.bottom;
        m->right += s.right;
        m->top += s.top;
    }
}

void DrawLabel(FrHandle frame, const CtlBtnLabelRecord* r, u32 extraFlags) {
    // An odd flash count greys the label of an enabled button, which makes it blink as the count
    // goes up.
    const bool grey = !FrFrameIsEnabled(frame) || (r->flash & 1);
    // A negative length means the text is terminated and has to be measured.
    const u32 length = r->length < 0 ? CtlStrLen(r->text) : u32(r->length);
    FrFrameAddText(frame, r->text, length, &r->rect, r->layoutFlags, -1, r->textFlags + extraFlags,
                   grey ? UI_COLOUR_DISABLED : UI_COLOUR_NORMAL, r->output, r->models,
                   UI_LAYER_TEXT);
}

// Relies on the part number being the first word of the paint record.
bool IsPart(FrParam wparam, u32 part) {
    return *reinterpret_cast<const u32*>(wparam) == part;
}

}  // namespace

u32 UiCtlBtnProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlBtnProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
        UiArtClaim(&s_btn.live, "UiCtlBtn", __LINE__);
        s_btn.check = UiArtImageList(134699, 21, 21, 128, 32, 6);
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        UiArtRelease(&s_btn.live, "UiCtlBtn", __LINE__);
        HandleCloseSafe(s_btn.check);
        return 0;
    case FR_MSG_PAINT:
        // Part 0 is answered without drawing, because PaintFace supplies the face on the paint
        // request.
        if (IsPart(wparam, 0))
            return 0;
        if (IsPart(wparam, 1)) {
            auto* r = reinterpret_cast<FrPartPaintRecord*>(wparam);
            FrFrameAddImage(frame, r->rect, s_btn.check, CheckImage(frame), r->layer, r->out);
            return 0;
        }
        break;
    case FR_MSG_PAINT_REQUEST:
        PaintFace(msg, reinterpret_cast<const FrPaintRecord*>(wparam));
        break;
    case FR_MSG_MARGINS:
        // Without a face there is no border to keep clear of, so the base class decides the
        // margins.
        if (msg->style & CTL_BTN_FACE) {
            Margins(msg, reinterpret_cast<FrRect*>(lparam));
            return 0;
        }
        break;
    case FR_MSG_MEASURE: {
        // The base has to measure first, since the minimum widths are applied to its result: 80
        // becomes 100 or 120, and 120 wins if both flags are set.
        const u32 r = CtlPassOn(msg, wparam, lparam);
        FrSize* wanted = reinterpret_cast<const FrMeasureRecord*>(wparam)->wanted;
        if (msg->flags & UI_BTN_MIN_100)
            wanted->width = std::max(wanted->width, 100.0f);
        if (msg->flags & UI_BTN_MIN_120)
            wanted->width = std::max(wanted->width, 120.0f);
        return r;
    }
    case CTL_BTN_MSG_DRAW_LABEL:
        DrawLabel(frame, reinterpret_cast<const CtlBtnLabelRecord*>(wparam), 0x40);
        return 0;
    case CTL_BTN_MSG_BOX_METRICS:
        *reinterpret_cast<CtlBtnBoxMetrics*>(lparam) = CtlBtnBoxMetrics{18, 18, 4};
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 UiCtlIconBtnProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = UiCtlBtnProc;
        return 0;
    // Answered here because the ordinary button's handler would claim its art a second time and
    // stop the program.
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_PAINT:
        if (IsPart(wparam, 0))
            return 0;
        if (IsPart(wparam, 1)) {
            auto* r = reinterpret_cast<FrPartPaintRecord*>(wparam);
            if (CtlBtnIsChecked(frame)) {
                const UiArtName n = UiArtFile(134698);
                FrFrameAddTexturedQuad(frame, r->rect, n.text, 64, 64, FrTexelPoint{32, 0},
                                       FrTexelPoint{32, 32}, 7, 0, r->layer, r->out);
            }
            return 0;
        }
        break;
    // Pressed takes precedence over hovered, and at rest nothing is drawn. The message then goes
    // on to the base, where PaintFace recognises an icon button and leaves its face alone.
    case FR_MSG_PAINT_REQUEST: {
        auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (p->dirty & kMaskArt) {
            if (CtlBtnIsPressed(frame))
                UiArtNineGrid(frame, p->frame, 134696, 32, 32, UI_LAYER_ART);
            else if (FrFrameIsHovered(frame))
                UiArtNineGrid(frame, p->frame, 157942, 32, 32, UI_LAYER_ART);
        }
        break;
    }
    case FR_MSG_MARGINS: {
        auto* m = reinterpret_cast<FrRect*>(lparam);
        *m = FrRect{10, 10, 10, 10};
        // Moves the content two units right and two down while pressed; opposite margins still add
        // up to 20.
        if (CtlBtnIsPressed(frame))
            *m = FrRect{12, 8, 8, 12};
        return 0;
    }
    case CTL_BTN_MSG_BOX_METRICS:
        *reinterpret_cast<CtlBtnBoxMetrics*>(lparam) = CtlBtnBoxMetrics{32, 32, 8};
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// The class query writes through the style pointer unconditionally, so it must be valid here.
// Registration claims this class's own art and does not go on to the base, whose art is claimed
// separately.
u32 UiCtlBtnExpandProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        *q->style |= 0x6000;
        q->base = UiCtlBtnProc;
        return 0;
    }
    case FR_MSG_CLASS_REGISTER:
        UiArtClaim(&s_expand.live, "UiCtlBtn", __LINE__);
        s_expand.list = UiArtImageList(193142, 16, 16, 32, 32, 4);
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        UiArtRelease(&s_expand.live, "UiCtlBtn", __LINE__);
        HandleCloseSafe(s_expand.list);
        return 0;
    case FR_MSG_PAINT:
        if (IsPart(wparam, 0))
            return 0;
        break;
    case FR_MSG_PAINT_REQUEST: {
        auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (p->dirty & kMaskArt) {
            // Gives 0 to 3: checked adds 2 and hovered adds 1, so an open expander under the mouse
            // shows image 3.
            const u32 image = (CtlBtnIsChecked(frame) ? 2 : 0) + (FrFrameIsHovered(frame) ? 1 : 0);
            FrFrameAddImage(frame, p->frame, s_expand.list, image, UI_LAYER_ART, nullptr);
        }
        break;
    }
    case FR_MSG_MARGINS:
        *reinterpret_cast<FrRect*>(lparam) = FrRect{0, 0, 0, 0};
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// Names no base in the class query, unlike the other procedures here, and suppresses the painting
// of all parts instead of just part 0.
u32 UiCtlTabProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_PAINT:
        return 0;
    case FR_MSG_PAINT_REQUEST: {
        auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (p->dirty & kMaskArt)
            UiArtNineGrid(frame, p->frame, CtlBtnIsChecked(frame) ? 134721 : 134722, 32, 32,
                          UI_LAYER_ART);
        break;
    }
    case FR_MSG_MARGINS:
        *reinterpret_cast<FrRect*>(lparam) =
            CtlBtnIsChecked(frame) ? FrRect{16, 4, 16, 12} : FrRect{16, 2, 16, 14};
        return 0;
    case CTL_BTN_MSG_DRAW_LABEL:
        DrawLabel(frame, reinterpret_cast<const CtlBtnLabelRecord*>(wparam), 0x40);
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
