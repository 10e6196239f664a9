/*
 * Paints the two parts of an engine slider and answers its size query, while the remaining
 * messages go down to CtlSliderProc, which the class query names as the base. Part 1 is a
 * stretched nine-grid and part 2 a single 32 by 32 textured quad. Each has an enabled and a
 * disabled texture, chosen at paint time from the frame's state, so a change of that state must
 * bring a repaint.
 */
#include "Ui/Controls/UiCtlSliderSkin.h"

#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlSlider.h"
#include "Ui/Controls/UiCtlArt.h"

namespace {

constexpr u32 kTrack = 134729, kTrackDisabled = 205451;
constexpr u32 kThumb = 134730, kThumbDisabled = 205452;

void Paint(FrHandle frame, const FrPartPaintRecord* r) {
    const bool enabled = FrFrameIsEnabled(frame);
    if (r->part == 1) {
        UiArtNineGrid(frame, r->rect, enabled ? kTrack : kTrackDisabled, 32, 16, r->layer, r->out);
        return;
    }
    const UiArtName n = UiArtFile(enabled ? kThumb : kThumbDisabled);
    FrFrameAddTexturedQuad(frame, r->rect, n.text, 32, 32, FrTexelPoint{0, 0}, FrTexelPoint{32, 32}, 7,
                           0, r->layer, r->out);
}

}  // namespace

u32 UiCtlSliderSkinProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlSliderProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_PAINT: {
        auto* r = reinterpret_cast<const FrPartPaintRecord*>(wparam);
        if (r->part == 1 || r->part == 2) {
            Paint(msg->frame, r);
            return 0;
        }
        break;
    }
    case CTL_SLIDER_MSG_METRICS:
        *reinterpret_cast<CtlSliderMetrics*>(wparam) = CtlSliderMetrics{16, 32, 32};
        return 0;
    case FR_MSG_ENABLE: {
        // The base handles the change first; the frame may be gone when it returns, hence the
        // test.
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (FrFrameIsValid(msg->frame))
            FrFrameInvalidateContent(msg->frame);
        return r;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
