#pragma once
// The frame procedure both split dialogs share: a focus group that is an
// input barrier and a top-level window, whose controller hears of the
// frame's creation once it stands (Created()).
#include "Engine/Controls/CtlDef.h"
#include "Ui/Controls/UiCtlInstance.h"

constexpr u32 GM_SPLIT_DIALOG_STYLE = 0x30;

template <class T>
u32 GmSplitDialogProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_CLASS_QUERY) {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        q->base = CtlDefGroupProc;
        *q->style |= GM_SPLIT_DIALOG_STYLE;
        return 0;
    }
    if (msg->id == FR_MSG_CLASS_REGISTER || msg->id == FR_MSG_CLASS_UNREGISTER)
        return 0;
    const u32 r = UiCtlInstanceProc<T>(msg, wparam, lparam);
    if (msg->id == FR_MSG_CREATED && msg->frame && FrFrameIsValid(msg->frame) && *msg->instance)
        UiCtlInstanceGet<T>(msg)->Created();
    return r;
}
