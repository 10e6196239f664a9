#pragma once
// The frame class of a store page or section: a focus group whose controller
// is T, with `style` added to the frame's style at creation.
#include "Engine/Controls/CtlDef.h"
#include "Ui/Controls/UiCtlInstance.h"

template <class T, u32 style = 0>
u32 StoreGroupProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_CLASS_QUERY) {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        q->base = CtlDefGroupProc;
        if (style && q->style)
            *q->style |= style;
        return 0;
    }
    if (msg->id == FR_MSG_CLASS_REGISTER || msg->id == FR_MSG_CLASS_UNREGISTER)
        return 0;
    return UiCtlInstanceProc<T>(msg, wparam, lparam);
}
