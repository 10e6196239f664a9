/*
 * Gives the controls three shared steps: painting a flat quad through a short-lived colour
 * material, ending a procedure with the default handling while the frame still exists, and turning
 * a picture's mouse messages into notices for its parent.
 */
#include "Engine/Controls/CtlShared.h"

#include "Base/rtl/Assert.h"
#include "Engine/Controls/CtlImageList.h"

void CtlAddColourQuad(FrHandle frame, const FrRect& rect, u32 argb, u32 layer, HGrModel* out) {
    // The colour material takes B, G, R, A from the low byte up: ARGB as is.
    HGrMaterial material = FrGr().buildColorMaterial(argb, 0x3E0);
    FrFrameAddQuad(frame, rect, material, FrUv{1, 1}, FrUv{0, 0}, layer, out);
    HandleClose(material);
}

u32 CtlPassOn(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // A null frame skips the validity test and still reaches the default procedure.
    if (msg->frame && !FrFrameIsValid(msg->frame))
        return 0;
    return FrFrameDefProc(msg, wparam, lparam);
}

void CtlPictureNotice(FrHandle frame, u32 msgId, FrParam wparam) {
    u32 notice = 0;
    switch (msgId) {
    case FR_MSG_MOUSE_DOWN:
        notice = CTL_PICTURE_MOUSE_DOWN;
        break;
    case FR_MSG_HOVER:
        notice = CTL_PICTURE_HOVER;
        break;
    case FR_MSG_DRAG_END:
        notice = CTL_PICTURE_DRAG_END;
        break;
    default:
        ASSERT_MSG(false, "not a picture mouse message");
        return;
    }
    FrFrameNotifyParent(frame, notice, wparam, 0);
}
