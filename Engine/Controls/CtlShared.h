#pragma once
// Small pieces the controls have in common.
#include "Base/rtl/Assert.h"
#include "Engine/Frame/FrGraphics.h"

// A flat quad of one colour (ARGB) over `rect` in `layer`.
void CtlAddColourQuad(FrHandle frame, const FrRect& rect, u32 argb, u32 layer, HGrModel* out);

// The default handling at the end of a control's procedure; none once the
// message has destroyed the frame.
u32 CtlPassOn(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Passes a picture's mouse-down, hover or drag-end message to its parent as
// the matching picture notice.
void CtlPictureNotice(FrHandle frame, u32 msgId, FrParam wparam);

// On detach: the control's instance, taken off the frame; one must be there.
template <class T>
T* CtlTakeInstance(const FrMessage* msg, const char* missing) {
    auto* d = static_cast<T*>(*msg->instance);
    ASSERT_MSG(d, missing);
    *msg->instance = nullptr;
    return d;
}
