/*
 * Skins the scroll bar, the list, the drop list and its popup. Each procedure names its base class
 * when queried, answers what it draws or measures differently and passes the rest on. The classes
 * are chained through their metrics: the drop list names UiCtlDropPopupProc, which is based on
 * UiCtlListProc, which names UiCtlScrollProc for its scroll bar. Frame art is drawn on a paint
 * request, single parts on a paint message. The arrow image lists are the one shared state and
 * last from registration to unregistration of the scroll class.
 */
#include "Ui/Controls/UiCtlList.h"

#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiCtlArt.h"

namespace {

// Arrow image lists and the track and thumb art. Which of the four files
// holds which piece is our reading of the art set.
constexpr u32 kArrowsVertical = 134723, kArrowsHorizontal = 134724;
constexpr u32 kTrack = 134725, kThumb = 134727;

// Shared by the scroll bars of both directions; the two lists may be used only while the class is
// registered.
struct ScrollArt {
    bool live = false;
    HFrameImageList vertical = nullptr, horizontal = nullptr;
};
ScrollArt s_scroll;

constexpr u32 kMaskArt = 1u << UI_LAYER_ART;

// Reads the first word of the paint record behind wparam, so it may be called for FR_MSG_PAINT
// alone.
bool IsPart(FrParam wparam, u32 part) {
    return *reinterpret_cast<const u32*>(wparam) == part;
}

u32 TextColour(FrHandle frame) {
    return FrFrameIsEnabled(frame) ? UI_COLOUR_NORMAL : UI_COLOUR_DISABLED;
}

// The caller lets through parts 1 to 4 only, so the default case is part 4, the thumb.
void PaintScrollPart(const FrMessage* msg, const FrPartPaintRecord* r) {
    const FrHandle frame = msg->frame;
    switch (r->part) {
    case 1:
    case 2: {
        // Starts at 0, which matches neither arrow, so both show unpressed unless the control
        // reports a part.
        i32 pressed = 0;
        FrFrameSend(frame, CTL_SCROLL_MSG_GET_PRESSED, reinterpret_cast<FrParam>(&pressed), 0);
        const bool down = pressed == i32(r->part);
        // The pressed image is the normal one plus 2: part 1 uses 1 and 3, part 2 uses 0 and 2.
        const u32 image = r->part == 1 ? (down ? 3 : 1) : (down ? 2 : 0);
        HFrameImageList list =
            (msg->style & CTL_SCROLL_HORIZONTAL) ? s_scroll.horizontal : s_scroll.vertical;
        FrFrameAddImage(frame, r->rect, list, image, r->layer, r->out);
        break;
    }
    case 3: {
        const UiArtName n = UiArtFile(kTrack);
        FrFrameAddTexturedQuad(frame, r->rect, n.text, 16, 16, FrTexelPoint{0, 0},
                               FrTexelPoint{16, 16}, 7, 0, r->layer, r->out);
        break;
    }
    default:
        UiArtNineGrid(frame, r->rect, kThumb, 16, 16, r->layer, r->out);
        break;
    }
}

}  // namespace

u32 UiCtlScrollProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlScrollProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
        UiArtClaim(&s_scroll.live, "UiCtlList", __LINE__);
        s_scroll.vertical = UiArtImageList(kArrowsVertical, 16, 16, 64, 16, 4);
        s_scroll.horizontal = UiArtImageList(kArrowsHorizontal, 16, 16, 64, 16, 4);
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        UiArtRelease(&s_scroll.live, "UiCtlList", __LINE__);
        HandleCloseSafe(s_scroll.vertical);
        HandleCloseSafe(s_scroll.horizontal);
        return 0;
    case FR_MSG_PAINT: {
        auto* r = reinterpret_cast<const FrPartPaintRecord*>(wparam);
        // Other parts, 0 among them, are left to the base class.
        if (r->part >= 1 && r->part <= 4) {
            PaintScrollPart(msg, r);
            return 0;
        }
        break;
    }
    // Both metrics are 16, the size of the arrow images cut at registration; change them together.
    case CTL_SCROLL_MSG_METRICS:
        *reinterpret_cast<CtlScrollMetrics*>(lparam) = CtlScrollMetrics{16, 16};
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 UiCtlListProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlListProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_PAINT:
        if (IsPart(wparam, 1)) {
            auto* r = reinterpret_cast<const FrPartPaintRecord*>(wparam);
            // The vertical axis grows upwards, so bottom - 1 and top + 1 enlarge the bar. A row
            // with left 10, bottom 20, right 100, top 36 is highlighted over 7, 19, 105, 37.
            const FrRect w{r->rect.left - 3, r->rect.bottom - 1, r->rect.right + 5, r->rect.top + 1};
            UiArtDrawHighlight(frame, w, 4, 1, 0, r->out);
            return 0;
        }
        break;
    case CTL_LIST_MSG_METRICS:
        *reinterpret_cast<CtlListMetrics*>(lparam) = CtlListMetrics{UiCtlScrollProc, 4, 2, 4, 2, 2, 2};
        return 0;
    case CTL_LIST_MSG_TEXT:
    case CTL_LIST_MSG_TEXT_DISABLED:
    case CTL_LIST_MSG_TEXT_SELECTED: {
        // The sender's record is const, so a copy is recoloured and passed on in its place. The
        // copy lives on this stack frame and is good only for the length of that call.
        FrTextLayout r = *reinterpret_cast<const FrTextLayout*>(wparam);
        r.colour = msg->id == CTL_LIST_MSG_TEXT            ? UI_COLOUR_LIST
                   : msg->id == CTL_LIST_MSG_TEXT_DISABLED ? UI_COLOUR_DISABLED
                                                           : UI_COLOUR_SELECTED;
        // Adding 16 equals setting that bit only while the incoming flags have it clear; otherwise
        // it would carry into the next one.
        r.drawFlags += 16;
        return CtlPassOn(msg, reinterpret_cast<FrParam>(&r), lparam);
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 UiCtlDropPopupProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = UiCtlListProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_PAINT:
        // Part 0 ends here, since the popup's frame art is drawn with the paint request. The
        // highlight, part 1, still reaches UiCtlListProc.
        if (IsPart(wparam, 0))
            return 0;
        break;
    case FR_MSG_PAINT_REQUEST: {
        auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        // The art is drawn only when its layer is dirty. The request then goes on, so the list
        // below still handles its own layers.
        if (p->dirty & kMaskArt)
            UiArtNineGrid(frame, p->frame, 134714, 32, 32, UI_LAYER_ART);
        break;
    }
    case FR_MSG_MARGINS:
        *reinterpret_cast<FrRect*>(lparam) = FrRect{4, 4, 4, 2};
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 UiCtlDropListProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlDropListProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_PAINT:
        if (IsPart(wparam, 0))
            return 0;
        break;
    case FR_MSG_PAINT_REQUEST: {
        auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (p->dirty & kMaskArt) {
            // Disabled is tested first, so a disabled list shows the disabled art even while its
            // popup is open.
            const u32 art = !FrFrameIsEnabled(frame)   ? 300838
                            : CtlDropListIsOpen(frame) ? 134715
                                                       : 134713;
            UiArtNineGrid(frame, p->frame, art, 128, 32, UI_LAYER_ART);
            if (FrFrameIsHovered(frame)) {
                const FrRect& f = p->frame;
                // The glow is inset by 3 on each side: a frame of 0, 0, 100, 30 glows over 3, 3,
                // 97, 27. It is drawn in the same pass as the art, so a hover change has to dirty
                // that layer to show.
                UiArtGlow(frame, FrRect{f.left + 3, f.bottom + 3, f.right - 3, f.top - 3});
            }
        }
        break;
    }
    case FR_MSG_ENABLE:
    case FR_MSG_HOVER:
        // Enabling changes the art and the text colour, hovering the glow; neither would show
        // without a redraw. Both messages still go on.
        FrFrameInvalidateContent(frame);
        break;
    case FR_MSG_MARGINS:
        *reinterpret_cast<FrRect*>(lparam) = FrRect{14, 9, 36, 11};
        return 0;
    // Naming the popup class here is what gives the opened list its skinned frame, rows and scroll
    // bar.
    case CTL_DROP_MSG_METRICS:
        *reinterpret_cast<CtlDropListMetrics*>(lparam) =
            CtlDropListMetrics{UiCtlDropPopupProc, 4, -4, 5, -5};
        return 0;
    case CTL_DROP_MSG_DRAW_TEXT: {
        auto* r = reinterpret_cast<const FrTextDrawRecord*>(wparam);
        // The colour is looked up at each draw, so it follows the enabled state. Here too the
        // added flag, 4, must be clear in the incoming flags.
        FrFrameAddText(frame, r->text, r->length, &r->rect, r->layoutFlags, -1, r->drawFlags + 4,
                       TextColour(frame), r->output, r->models, UI_LAYER_TEXT);
        return 0;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
