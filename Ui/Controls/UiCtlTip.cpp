/*
 * Paints tooltip and hint frames, each with a background and an optional close box. Both procs
 * load their close sheets into a file-wide record when the class registers and close them when it
 * unregisters, so the instances of a class share them. The close box rectangle is written out in
 * both the paint and the hit-test handler, and the top margin keeps content below it; the three
 * must change together. A hit reports the close zone, a change of that zone invalidates layer 4,
 * and the following paint picks the image from the pressed zone.
 */
#include "Ui/Controls/UiCtlTip.h"

#include "Engine/Controls/CtlShared.h"
#include "Engine/Frame/FrNonclient.h"
#include "Ui/Controls/UiCtlArt.h"

namespace {

struct TipArt {
    bool live = false;
    HFrameImageList close = nullptr;
};
TipArt s_tip;

// Hint looks by instance flags 2 and 4: background, then its close list.
struct HintLook {
    u32 background;
    u32 close;
};
// The Part names five files for three looks; which one is each look's close
// sheet is our reading of the set.
constexpr HintLook kHintLooks[3] = {{151817, 151818}, {151819, 151818}, {151820, 344369}};

struct HintArt {
    bool live = false;
    HFrameImageList close[3] = {};
};
HintArt s_hint;

// Look B wins when both bits are set: flags 6 give look 1, not 2.
u32 HintLookOf(u32 flags) {
    return (flags & UI_HINT_LOOK_B) ? 1 : (flags & UI_HINT_LOOK_C) ? 2 : 0;
}

// Y grows upward here, so bottom is the inclusive edge and top the exclusive one. A box from 80 to
// 96 takes x = 80 but not x = 96.
bool Inside(const FrHitRecord* h, const FrRect& r) {
    return h->x >= r.left && h->x < r.right && h->y >= r.bottom && h->y < r.top;
}

u32 CloseImage(const FrPaintRecord* p) {
    return p->pressedZone == FR_ZONE_CLOSE ? 1 : 0;
}

}  // namespace

u32 UiCtlTipProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    const u32 flags = msg->flags & 0xFF;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        return 0;
    case FR_MSG_CLASS_REGISTER:
        UiArtClaim(&s_tip.live, "UiCtlTip", __LINE__);
        s_tip.close = UiArtImageList(134733, 16, 16, 64, 16, 3);
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        UiArtRelease(&s_tip.live, "UiCtlTip", __LINE__);
        HandleCloseSafe(s_tip.close);
        return 0;
    case FR_MSG_PAINT_REQUEST: {
        auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        // The instance slot holds the colour itself, not a pointer, so there is nothing to free.
        // The top byte is alpha: 0x80FF0000 draws the quad and switches the art, while 0x00FF0000
        // counts as no colour.
        const u32 colour = u32(reinterpret_cast<uintptr_t>(*msg->instance));
        const FrRect& f = p->frame;
        if (p->dirty & 1) {
            if (colour >> 24)
                CtlAddColourQuad(frame, FrRect{f.left + 2, f.bottom + 2, f.right - 2, f.top - 2},
                                 colour, 0, nullptr);
            UiArtNineGrid(frame, f, (colour >> 24) ? 284000 : 143005, 32, 32, UI_LAYER_ART);
        }
        if ((flags & UI_TIP_CLOSE) && (p->dirty & 4))
            FrFrameAddImage(frame, FrRect{f.right - 20, f.top - 20, f.right - 4, f.top - 4},
                            s_tip.close, CloseImage(p), 2, nullptr);
        break;
    }
    case FR_MSG_MARGINS: {
        // With a close box the top margin grows from 9 to 20, exactly the distance from the
        // frame's top to the box's lower edge.
        FrRect m{7, 9, 7, 9};
        if (flags & UI_TIP_CLOSE)
            m.top = 20;
        *reinterpret_cast<FrRect*>(lparam) = m;
        return 0;
    }
    case FR_MSG_HIT_TEST_FRAME: {
        // The base answers first, so that the close box can then override its result.
        const u32 r = CtlPassOn(msg, wparam, lparam);
        auto* h = reinterpret_cast<const FrHitRecord*>(wparam);
        if ((flags & UI_TIP_CLOSE) &&
            Inside(h, FrRect{h->width - 20, h->height - 20, h->width - 4, h->height - 4}))
            *h->result = FR_ZONE_CLOSE;
        return r;
    }
    case FR_MSG_NONCLIENT_ZONE:
        if (reinterpret_cast<const FrZoneMsg*>(wparam)->changed & (1u << FR_ZONE_CLOSE))
            FrFrameInvalidateLayers(frame, 4);
        break;
    case UI_TIP_MSG_SET_COLOUR:
        *msg->instance = reinterpret_cast<void*>(uintptr_t(u32(wparam)));
        FrFrameInvalidateContent(frame);
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 UiCtlHintProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    const u32 flags = msg->flags & 0xFF;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        return 0;
    case FR_MSG_CLASS_REGISTER:
        UiArtClaim(&s_hint.live, "UiCtlTip", __LINE__);
        // Looks 0 and 1 name the same sheet, yet each look makes its own load call, matched by one
        // close per entry on unregister.
        for (u32 i = 0; i < 3; ++i)
            s_hint.close[i] = UiArtImageList(kHintLooks[i].close, 16, 16, 32, 16, 2);
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        UiArtRelease(&s_hint.live, "UiCtlTip", __LINE__);
        for (HFrameImageList& l : s_hint.close)
            HandleCloseSafe(l);
        return 0;
    case FR_MSG_PAINT_REQUEST: {
        auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        const u32 look = HintLookOf(flags);
        const FrRect& f = p->frame;
        if (p->dirty & 1)
            UiArtNineGrid(frame, f, kHintLooks[look].background, 32, 32, UI_LAYER_ART);
        if ((flags & UI_TIP_CLOSE) && (p->dirty & 4))
            FrFrameAddImage(frame, FrRect{f.right - 18, f.top - 26, f.right - 2, f.top - 10},
                            s_hint.close[look], CloseImage(p), 2, nullptr);
        break;
    }
    case FR_MSG_MARGINS: {
        // The hint's box hangs lower than the tooltip's: its lower edge is 26 below the top, hence
        // the margin of 26.
        FrRect m{10, 12, 10, 12};
        if (flags & UI_TIP_CLOSE)
            m.top = 26;
        *reinterpret_cast<FrRect*>(lparam) = m;
        return 0;
    }
    case FR_MSG_HIT_TEST_FRAME: {
        const u32 r = CtlPassOn(msg, wparam, lparam);
        auto* h = reinterpret_cast<const FrHitRecord*>(wparam);
        // Same box as in the paint handler, in frame coordinates. A 100 by 60 hint takes x from 82
        // up to 98 and y from 34 up to 50.
        if ((flags & UI_TIP_CLOSE) &&
            Inside(h, FrRect{h->width - 18, h->height - 26, h->width - 2, h->height - 10}))
            *h->result = FR_ZONE_CLOSE;
        return r;
    }
    case FR_MSG_NONCLIENT_ZONE:
        if (reinterpret_cast<const FrZoneMsg*>(wparam)->changed & (1u << FR_ZONE_CLOSE))
            FrFrameInvalidateLayers(frame, 4);
        break;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
