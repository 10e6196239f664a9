#include "Engine/Controls/CtlShared.h"

void CtlAddColourQuad(FrHandle frame, const FrRect& rect, u32 argb, u32 layer, HGrModel* out) {
    // The colour material takes B, G, R, A from the low byte up: ARGB as is.
    HGrMaterial material = FrGr().buildColorMaterial(argb, 0x3E0);
    FrFrameAddQuad(frame, rect, material, FrUv{1, 1}, FrUv{0, 0}, layer, out);
    HandleClose(material);
}

u32 CtlPassOn(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->frame && !FrFrameIsValid(msg->frame))
        return 0;
    return FrFrameDefProc(msg, wparam, lparam);
}
