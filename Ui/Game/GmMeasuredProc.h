#pragma once
// A HUD piece's procedure that keeps the class messages to itself and
// measures after the controller's slots have run.
#include "Engine/Frame/FrApi.h"
#include "Ui/Controls/UiCtlInstance.h"

template <class T>
u32 GmMeasuredProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    default:
        break;
    }
    const u32 r = UiCtlInstanceProc<T>(msg, wparam, lparam);
    if (msg->id == FR_MSG_MEASURE && wparam && msg->instance && *msg->instance && msg->frame &&
        FrFrameIsValid(msg->frame))
        UiCtlInstanceGet<T>(msg)->Measure(reinterpret_cast<const FrMeasureRecord*>(wparam));
    return r;
}
