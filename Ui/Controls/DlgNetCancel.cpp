/*
 * Runs a message box based on UiDlgMsgProc that appears on a timer. Attach fills in the texts,
 * starts timer 0 and pushes UiCtlDlgProc; the timer message then shows and focuses the frame.
 * Handled messages still go on to FrFrameDefProc while the frame lives.
 */
#include "Ui/Controls/DlgNetCancel.h"

#include "Base/rtl/Assert.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frame/FrKey.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlPage.h"

namespace {

// Created hidden, a tab stop, and open after its button was clicked.
constexpr u32 kStyle = FR_STYLE_HIDDEN | 0x400 | DLG_MSG_STAY;

}  // namespace

u32 DlgNetCancelProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle box = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        *q->style |= kStyle;
        q->base = UiDlgMsgProc;
        break;
    }
    case FR_MSG_ATTACH:
        // The box may be gone after a send, so each is followed by a validity test; returning 0
        // keeps a dead frame from FrFrameDefProc.
        FrFrameSend(box, DLG_MSG_MSG_LABEL_2, reinterpret_cast<FrParam>(TextEncodeId(DLG_NET_CANCEL_LABEL)), 0);
        if (!FrFrameIsValid(box))
            return 0;
        FrFrameSend(box, DLG_MSG_MSG_SET_TEXT, reinterpret_cast<FrParam>(TextEncodeId(DLG_NET_CANCEL_TEXT)), 0);
        if (!FrFrameIsValid(box))
            return 0;
        FrFrameSetTimer(box, 0, DLG_NET_CANCEL_DELAY);
        FrFramePushProc(box, UiCtlDlgProc, 0);
        if (!FrFrameIsValid(box))
            return 0;
        break;
    case FR_MSG_TIMER:
        ASSERT_MSG(reinterpret_cast<const FrTimerMessage*>(wparam)->id == 0, "wait box timer");
        FrFrameShow(box, 1);
        // Showing can also end the box, hence a test before the focus and another after it.
        if (FrFrameIsValid(box))
            FrFrameSetFocus(box);
        if (!FrFrameIsValid(box))
            return 0;
        break;
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}
