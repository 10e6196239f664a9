// Two small account dialogs: the wait for a sign-in authorised elsewhere,
// and the notice of an e-mail address not yet validated, which can ask the
// server to send the validation again.
#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Net/Login/Gc.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/DlgNetCancel.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Pregame/UiAcctDlg.h"
#include "Ui/Pregame/UiError.h"
#include "Ui/Pregame/UiLogin.h"

namespace {

// These are text ids that go through TextEncodeId or TextEncodeIdArgs before they reach a control.
// The control receives the encoded pointer as its create parameter, not the bare number.
constexpr u32 kTextSecondary = 88922, kTextCancel = 24;
constexpr u32 kTextName = 334, kTextRename = 335, kTextResend = 336, kTextContinue = 337;
constexpr u32 kSecondaryButtonStyle = 0x8900, kValidationButtonStyle = 0x88B00;
constexpr u32 kNameStyle = 0x8300, kLinkStyle = 768;
constexpr u32 kLinkColour = 0xFFF0F0F0, kLinkHover = 0xFFFFEAB8, kLinkPressed = 0xFFFFF5DF;
constexpr u32 kSupportPage = 10;
// Each dialog listens to one application event and ignores the rest: the sign-in wait reacts to
// 14, the validation dialog to 17. Both read the result from the first word of the event's
// payload.
constexpr u32 kEventLogin = 14, kEventValidation = 17;
// Either of these results in a login event ends the sign-in wait. Any other result leaves the
// dialog standing.
constexpr u32 kEndsWaitA = 42, kEndsWaitB = 241;
// The validation request's own kind: cancelling kind 4 (the account-text
// request) would leave it running and its answer would still arrive.
constexpr u32 kCancelValidation = 3;
// As the result of event 17 this value brings the dialog back to life without an error box, since
// the user asked for the stop.
constexpr u32 kErrorCancelled = 1;
constexpr float kButtonWidth = 100;

// Treats a child that is already closing as absent. Callers can then destroy, enable or place what
// they get back without touching a frame on its way out, and a null parent simply gives 0.
FrHandle Child(FrHandle frame, u32 id) {
    const FrHandle c = frame ? FrFrameGetChild(frame, id) : 0;
    return c && !FrFrameIsClosing(c) ? c : 0;
}

void DestroyChild(FrHandle frame, u32 id) {
    if (const FrHandle c = Child(frame, id))
        FrFrameDestroy(c);
}

// The first word of a server payload; false when there is none.
bool ResultWord(const FrAppEventRecord* e, u32* out) {
    // The output is untouched on failure, so callers set their variable to 0 first. The size is
    // checked before the read, and memcpy makes no demand on the payload's alignment.
    if (!e || !e->extra || e->size < 4)
        return false;
    std::memcpy(out, e->extra, 4);
    return true;
}

FrHandle Button(FrHandle parent, u32 style, u32 id, u32 text) {
    return FrFrameCreate(parent, style, id, UiCtlBtnProc, reinterpret_cast<FrParam>(TextEncodeId(text)), nullptr);
}

// ------------------------------------------------------------ second step

void SecondaryLayout(FrHandle frame, const FrSizeRecord* size) {
    FrRect rect{0, 0, size->clientWidth, size->clientHeight};
    MarginsPlace(Child(frame, ACT_SECONDARY_TEXT), 304, &rect, nullptr);
    MarginsInsetRect(16, &rect, FrFrameGetFontHeight(frame));
    MarginsSizeSpec button{};
    button.flags = 4;
    button.width = kButtonWidth;
    MarginsPlace(Child(frame, ACT_SECONDARY_CANCEL), 137, &rect, &button);
}

void SecondaryNotify(FrHandle frame, const FrNotifyRecord* n) {
    // Only link number 1 of the text opens the support page; a click on another link does nothing.
    if (n->senderId == ACT_SECONDARY_TEXT && n->code == CTLTEXTML_LINK_CLICK && n->first == 1) {
        UiLoginN().openUrl(kSupportPage);
    } else if (n->senderId == ACT_SECONDARY_CANCEL && n->code == CTL_BTN_CLICKED) {
        // The button is disabled before the parent hears of the cancel, so a second click cannot
        // send the notice again while the dialog is still up. The notice comes last because the
        // parent may destroy this frame in answer to it.
        if (const FrHandle b = Child(frame, ACT_SECONDARY_CANCEL))
            FrFrameEnable(b, 0);
        FrFrameNotifyParent(frame, 6, 0, 0);
    }
}

// ------------------------------------------------------------ validation error

// The dialog stays drawn under its wait and error boxes, which are its own
// children; it only takes no input meanwhile.
void StartValidation(FrHandle frame) {
    // Starts one request, both for the first click on the resend link and for a retry from the
    // error box. The order matters: a leftover wait box goes before a new one takes the same id,
    // and the subscription is in place before the request is made, so that its answer cannot slip
    // past.
    FrFrameEnable(frame, 0);
    DestroyChild(frame, ACT_VALIDATION_WAIT);
    FrFrameCreate(frame, 0, ACT_VALIDATION_WAIT, DlgNetCancelProc, 0, nullptr);
    // Creating a child can run code that takes this frame down, so the handle is tested again
    // before it is used.
    if (!FrFrameIsValid(frame))
        return;
    FrFrameSubscribe(frame, FR_MSG_APP_EVENT);
    UiAcctN().requestValidation();
}

// Turns what the children report into codes for the parent: 6 for the rename link, 7 for cancel, 8
// for continue. ValidationEvent adds 9 for a validation request that succeeded. Resending stays
// inside the dialog and reaches the parent only through that 9.
void ValidationNotify(FrHandle frame, const FrNotifyRecord* n) {
    switch (n->senderId) {
    case ACT_VALIDATION_RENAME:
        if (n->code == CTLTEXTML_LINK_CLICK || n->code == 6)
            FrFrameNotifyParent(frame, 6, 0, 0);
        break;
    case ACT_VALIDATION_RESEND:
        if (n->code == CTLTEXTML_LINK_CLICK)
            StartValidation(frame);
        break;
    case ACT_VALIDATION_CONTINUE:
        if (n->code == CTLTEXTML_LINK_CLICK)
            FrFrameNotifyParent(frame, 8, 0, 0);
        break;
    case ACT_VALIDATION_CANCEL:
        if (n->code == CTL_BTN_CLICKED)
            FrFrameNotifyParent(frame, 7, 0, 0);
        break;
    case ACT_VALIDATION_ERROR:
        // The error box answers 7 to try again and 6 to be dismissed. After a retry the dialog
        // stays disabled, as StartValidation wants it; only a dismissal gives input back.
        if (n->code == 7) {
            DestroyChild(frame, ACT_VALIDATION_ERROR);
            StartValidation(frame);
        } else if (n->code == 6) {
            DestroyChild(frame, ACT_VALIDATION_ERROR);
            FrFrameEnable(frame, 1);
        }
        break;
    case ACT_VALIDATION_WAIT:
        // Cancelling does not close the wait box here. The box is disabled so it cannot ask twice,
        // and ValidationEvent removes it when the request's event arrives, normally with the
        // cancelled result.
        if (n->code == 7) {
            if (const FrHandle wait = Child(frame, ACT_VALIDATION_WAIT))
                FrFrameEnable(wait, 0);
            UiLoginN().cancelRequests(kCancelValidation);
        }
        break;
    default: break;
    }
}

void ValidationEvent(FrHandle frame, const FrAppEventRecord* e) {
    u32 error = 0;
    // An event without a readable result word is dropped before anything changes, so the wait box
    // and the subscription remain for a later one.
    if (!e || e->code != kEventValidation || !ResultWord(e, &error))
        return;
    // Pairs with the subscription made in StartValidation. Each request subscribes once and its
    // answer unsubscribes once, so a retry starts from a clean count.
    FrFrameUnsubscribe(frame, FR_MSG_APP_EVENT);
    DestroyChild(frame, ACT_VALIDATION_WAIT);
    if (!FrFrameIsValid(frame))
        return;
    if (error == 0) {
        FrFrameNotifyParent(frame, 9, 0, 0);
    } else if (error == kErrorCancelled) {
        FrFrameEnable(frame, 1);
    } else {
        // The dialog is left disabled under the error box; ValidationNotify enables it again when
        // the box is dismissed. An older box is removed first because the new one uses the same
        // child id.
        DestroyChild(frame, ACT_VALIDATION_ERROR);
        UiErrorEvent event{};
        event.code = error;
        UiErrorShowEvent(frame, ACT_VALIDATION_ERROR, kEventValidation, &event);
    }
}

// Asks a child for its size at a given width, with the height passed as 0. A missing child yields
// 0 by 0, which lets the callers sum and stack without a special case.
FrSize Measured(FrHandle frame, u32 id, float width) {
    FrSize size{0, 0};
    if (const FrHandle c = Child(frame, id))
        FrFrameMeasure(&size, c, FrSize{width, 0});
    return size;
}

void ValidationLayout(FrHandle frame, const FrSizeRecord* size) {
    const float w = size->clientWidth, fh = FrFrameGetFontHeight(frame);
    float top = size->clientHeight;
    // Walks the ids from name to continue as a run of consecutive numbers, so their order in the
    // header is the order on screen. Coordinates grow upwards, hence top starts at the client
    // height and sinks. With height 400, font height 20, a name 30 high and a link 16 high, the
    // name sits at 370 and the first link at 350 - 16 = 334.
    for (u32 id = ACT_VALIDATION_NAME; id <= ACT_VALIDATION_CONTINUE; ++id) {
        const FrSize m = Measured(frame, id, w);
        if (id != ACT_VALIDATION_NAME)
            top -= fh;
        if (const FrHandle c = Child(frame, id))
            FrFrameSetRect(c, FrPoint{0, top - m.height}, FrSize{w, m.height});
        top -= m.height;
    }
    // The button keeps its own measured width and is set against the right edge, one font height
    // below the last link.
    const FrSize b = Measured(frame, ACT_VALIDATION_CANCEL, w);
    if (const FrHandle c = Child(frame, ACT_VALIDATION_CANCEL))
        FrFrameSetRect(c, FrPoint{w - b.width, top - fh - b.height}, b);
}

void ValidationMeasure(FrHandle frame, const FrMeasureRecord* m) {
    if (!m || !m->wanted)
        return;
    // Four font heights match the gaps ValidationLayout leaves: three between the name and the
    // links, and one above the button. With font height 20, texts of 30, 16, 16 and 16 and a
    // button of 24, the result is 80 + 102 = 182. A change to the gaps there must be made here
    // too.
    float height = 4 * FrFrameGetFontHeight(frame);
    for (u32 id = ACT_VALIDATION_NAME; id <= ACT_VALIDATION_CANCEL; ++id)
        height += Measured(frame, id, m->offeredWidth).height;
    *m->wanted = FrSize{m->offeredWidth, height};
}

void ValidationCreate(FrHandle frame, const ActValidationParam* p) {
    const auto* result = static_cast<const GcLoginResult*>(p->loginResult);
    // Without a login result the name stays an empty string and the text is still created, so the
    // layout keeps its first row.
    char16_t name[64] = {};
    if (result)
        StrCopyW(name, result->accountName, 64);
    FrFrameCreate(frame, kNameStyle, ACT_VALIDATION_NAME, UiCtlTextProc,
                  reinterpret_cast<FrParam>(TextEncodeIdArgs(kTextName, {TextArgStr(7, name)})), nullptr);
    const u32 texts[3] = {kTextRename, kTextResend, kTextContinue};
    // The texts are paired with ids by position: index 0 becomes the rename link, 1 resend, 2
    // continue. The three ids must therefore stay consecutive and in this order. The loop stops as
    // soon as creating a child has cost the dialog its frame.
    for (u32 i = 0; i < 3 && FrFrameIsValid(frame); ++i) {
        const FrHandle t = FrFrameCreate(frame, kLinkStyle, ACT_VALIDATION_RENAME + i, CtlTextMlProc,
                                         reinterpret_cast<FrParam>(TextEncodeId(texts[i])), nullptr);
        if (!t)
            continue;
        FrFrameSend(t, CTLTEXTML_MSG_TEXT_COLOUR, kLinkColour, 0);
        FrFrameSend(t, CTLTEXTML_MSG_LINK_COLOUR, kLinkHover, 0);
        FrFrameSend(t, CTLTEXTML_MSG_HOVER_COLOUR, kLinkPressed, 0);
    }
    if (FrFrameIsValid(frame))
        Button(frame, kValidationButtonStyle, ACT_VALIDATION_CANCEL, kTextCancel);
}

}  // namespace

u32 ActDlgSecondaryAuthProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlDefGroupProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_ATTACH: {
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (!FrFrameIsValid(frame))
            return r;
        // The subscription is made before the children exist, so a login event that arrives from
        // here on is seen.
        FrFrameSubscribe(frame, FR_MSG_APP_EVENT);
        FrFrameCreate(frame, 0, ACT_SECONDARY_TEXT, CtlTextMlProc,
                      reinterpret_cast<FrParam>(TextEncodeId(kTextSecondary)), nullptr);
        if (FrFrameIsValid(frame))
            Button(frame, kSecondaryButtonStyle, ACT_SECONDARY_CANCEL, kTextCancel);
        return r;
    }
    case FR_MSG_CHILD_NOTIFY:
        SecondaryNotify(frame, reinterpret_cast<const FrNotifyRecord*>(wparam));
        if (!FrFrameIsValid(frame))
            return 0;
        break;
    case FR_MSG_APP_EVENT: {
        const auto* e = reinterpret_cast<const FrAppEventRecord*>(wparam);
        u32 error = 0;
        // The wait ends with the same code 6 that the cancel button sends, so the parent cannot
        // tell the two apart by the code alone.
        if (e && e->code == kEventLogin && ResultWord(e, &error) && (error == kEndsWaitA || error == kEndsWaitB)) {
            FrFrameNotifyParent(frame, 6, 0, 0);
            if (!FrFrameIsValid(frame))
                return 0;
        }
        break;
    }
    case FR_MSG_RESIZED:
        SecondaryLayout(frame, reinterpret_cast<const FrSizeRecord*>(wparam));
        return 0;
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 ActDlgValidationErrorProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlDefGroupProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_ATTACH: {
        const FrParam* param = reinterpret_cast<const FrParam*>(wparam);
        // The message carries the address of the create parameter, not the parameter itself, hence
        // the extra step through the pointer.
        const auto* p = reinterpret_cast<const ActValidationParam*>(param ? *param : 0);
        ASSERT_MSG(p, "validation dialog without its login pair");
        ASSERT_MSG(p->reason == 2 || p->reason == 3, "validation dialog for another reason");
        // The base handles the attach before children are added. The parameter is read again
        // afterwards, so it must stay alive for the whole of the create call.
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (FrFrameIsValid(frame))
            ValidationCreate(frame, p);
        return r;
    }
    case FR_MSG_CHILD_NOTIFY:
        ValidationNotify(frame, reinterpret_cast<const FrNotifyRecord*>(wparam));
        // The notice may have led the parent to destroy this dialog. Passing the message on would
        // then work on a dead frame.
        if (!FrFrameIsValid(frame))
            return 0;
        break;
    case FR_MSG_APP_EVENT:
        ValidationEvent(frame, reinterpret_cast<const FrAppEventRecord*>(wparam));
        if (!FrFrameIsValid(frame))
            return 0;
        break;
    case FR_MSG_RESIZED:
        ValidationLayout(frame, reinterpret_cast<const FrSizeRecord*>(wparam));
        return 0;
    case FR_MSG_MEASURE:
        ValidationMeasure(frame, reinterpret_cast<const FrMeasureRecord*>(wparam));
        return 0;
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
