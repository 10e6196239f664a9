// The reconnect box: the message, an icon, yes and no, and, when asked for,
// a three-second countdown before yes may be pressed.
#include "Ui/Pregame/UiReconnect.h"

#include <cmath>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlPage.h"

namespace {

constexpr u32 kYesStyle = 0x89000, kNoStyle = 0x88800, kTimerStyle = 0xA000, kViewStyle = 0x8000;
constexpr u32 kYesText = 25, kNoText = 26;
constexpr u32 kIconImage = 1;

// Allocated on attach and freed on detach. The timer holds negative seconds and rises towards
// zero.
struct ReconnectState {
    FrHandle frame;
    float timer;
};

// Shared by all boxes: made when the class is registered and closed when it is unregistered.
HFrameImageList s_icons = nullptr;

// A child that is already closing counts as absent, so callers do not act on it.
FrHandle Child(FrHandle frame, u32 id) {
    const FrHandle c = FrFrameGetChild(frame, id);
    return c && !FrFrameIsClosing(c) ? c : 0;
}

// Floor, not truncation: -0.4 gives -1, so the last partial second still counts. Truncating would
// give 0 and end the countdown up to a second early.
i32 Whole(float timer) {
    return i32(std::floor(timer));
}

void Build(ReconnectState* s, const UiReconnectParams* p) {
    const FrHandle frame = s->frame;
    FrFrameCreate(frame, kYesStyle, UI_RECONNECT_YES, UiCtlBtnProc,
                  reinterpret_cast<FrParam>(TextEncodeId(kYesText)), u"BtnYes");
    FrFrameCreate(frame, kNoStyle, UI_RECONNECT_NO, UiCtlBtnProc,
                  reinterpret_cast<FrParam>(TextEncodeId(kNoText)), u"BtnNo");
    // This record and the icon's below are locals, so the children may use the pointers only while
    // being created.
    const CtlViewContent content{0, CtlTextMlProc, reinterpret_cast<FrParam>(p->message)};
    FrFrameCreate(frame, kViewStyle, UI_RECONNECT_MESSAGE, UiCtlViewProc, reinterpret_cast<FrParam>(&content),
                  u"TxtMessage");
    const CtlImageRef icon{s_icons, i32(kIconImage)};
    FrFrameCreate(frame, 0, UI_RECONNECT_ICON, CtlImageListProc, reinterpret_cast<FrParam>(&icon), u"ImgIcon");
    // Creating children can run code that destroys the box, and detaching frees the state. Neither
    // may be used after that, hence the check here and again after the timer is made.
    if (!FrFrameIsValid(frame))
        return;
    if (p->countdown) {
        s->timer = UI_RECONNECT_COUNTDOWN;
        // Yes is hidden, not disabled, until Tick shows it again.
        if (const FrHandle yes = Child(frame, UI_RECONNECT_YES))
            FrFrameShow(yes, 0);
        FrFrameCreate(frame, kTimerStyle, UI_RECONNECT_TIMER, CtlTextProc,
                      reinterpret_cast<FrParam>(UiReconnectTimeText(s->timer)), u"TxtTimer");
        if (!FrFrameIsValid(frame))
            return;
        FrFrameSubscribe(frame, FR_MSG_TICK);
    }
    FrFrameApplyForm(frame, u"DlgReconnect");
}

void Tick(ReconnectState* s, const FrTickRecord* t) {
    // Whole seconds before and after the step decide what to do. From -2.5, a step of 0.3 stays at
    // -3 and changes nothing; a step of 0.6 reaches -1.9, which is -2, and renews the text.
    const i32 before = Whole(s->timer);
    s->timer += t->step;
    const i32 after = Whole(s->timer);
    // Copied out because destroying the timer below may take the box and its state with it.
    const FrHandle frame = s->frame;
    if (after >= 0) {
        // Stops the ticks first, so the end of the countdown is handled once.
        FrFrameUnsubscribe(frame, FR_MSG_TICK);
        if (const FrHandle timer = Child(frame, UI_RECONNECT_TIMER))
            FrFrameDestroy(timer);
        if (const FrHandle yes = FrFrameIsValid(frame) ? Child(frame, UI_RECONNECT_YES) : 0)
            FrFrameShow(yes, 1);
    } else if (after != before) {
        if (const FrHandle timer = Child(frame, UI_RECONNECT_TIMER))
            CtlTextSetText(timer, UiReconnectTimeText(s->timer));
    }
}

// Only reports the choice to the parent, as code 6 for yes and 7 for no; closing the box is not
// done here.
void OnNotify(FrHandle frame, const FrNotifyRecord* n) {
    if (n->code != CTL_BTN_CLICKED)
        return;
    if (n->senderId == UI_RECONNECT_YES)
        FrFrameNotifyParent(frame, 6, 0, 0);
    else if (n->senderId == UI_RECONNECT_NO)
        FrFrameNotifyParent(frame, 7, 0, 0);
}

ReconnectState* State(const FrMessage* msg) {
    return msg->instance ? static_cast<ReconnectState*>(*msg->instance) : nullptr;
}

}  // namespace

const TextWord* UiReconnectTimeText(float timer) {
    const i32 whole = Whole(timer);
    // Drops the sign for display: a timer of -2.4 is -3 whole, shown as minutes 00 and seconds 03.
    // Widening to i64 lets even the lowest i32 be negated without overflow.
    const u32 s = whole < 0 ? u32(-i64(whole)) : u32(whole);
    char16_t minutes[6], seconds[3];
    StrPrintfW(minutes, 6, u"%02i", i32(s / 60));
    StrPrintfW(seconds, 3, u"%02i", i32(s % 60));
    return TextEncodeIdArgs(UI_RECONNECT_TIME_TEXT, {TextArgStr(7, minutes), TextArgStr(7, seconds)});
}

u32 UiReconnectProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        *reinterpret_cast<FrClassQuery*>(wparam)->style |= FR_STYLE_MODAL;
        return 0;
    case FR_MSG_CLASS_REGISTER:
        ASSERT_MSG(!s_icons, "reconnect icons made twice");
        s_icons = UiArtImageList(UI_RECONNECT_ICON_FILE, 64, 64, 256, 64, 4);
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        HandleCloseSafe(s_icons);
        s_icons = nullptr;
        return 0;
    case FR_MSG_ATTACH: {
        // wparam points to a parameter slot, and that slot holds the pointer to the record.
        const FrParam* param = reinterpret_cast<const FrParam*>(wparam);
        const auto* p = reinterpret_cast<const UiReconnectParams*>(param ? *param : 0);
        ASSERT_MSG(p, "reconnect box without its record");
        ASSERT_MSG(!State(msg), "reconnect box attached twice");
        // Stored in the instance before the default handling, so that messages arriving during it
        // already find the state.
        auto* s = static_cast<ReconnectState*>(MEMALLOC(sizeof(ReconnectState), MEM_FLAG_ZERO));
        s->frame = frame;
        *msg->instance = s;
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        // The children are built after the default attach, and only if the box survived it.
        if (FrFrameIsValid(frame))
            Build(s, p);
        return r;
    }
    case FR_MSG_CREATED:
        FrFramePushProc(frame, UiCtlDlgProc, 0);
        break;
    case FR_MSG_DETACH:
        // The instance is cleared before the memory is freed, so a later message finds no state
        // instead of a stale pointer.
        if (ReconnectState* s = State(msg)) {
            *msg->instance = nullptr;
            MemFree(s);
        }
        break;
    case FR_MSG_CHILD_NOTIFY:
        OnNotify(frame, reinterpret_cast<const FrNotifyRecord*>(wparam));
        // The parent may destroy the box in answer to the click; the default handling must not
        // then run on a dead frame. The tick case checks for the same reason.
        if (!FrFrameIsValid(frame))
            return 0;
        break;
    case FR_MSG_TICK:
        if (ReconnectState* s = State(msg); s && wparam)
            Tick(s, reinterpret_cast<const FrTickRecord*>(wparam));
        if (!FrFrameIsValid(frame))
            return 0;
        break;
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}
