// The re-authentication dialog: the same account logs in again while a
// character is known, behind a wait box, with the shared error box for
// failures.
#include <cstring>

#include "Base/crypt/CptApi.h"
#include "Base/rtl/Str.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrSystem.h"
#include "Net/Login/Gc.h"
#include "Ui/Controls/DlgNetCancel.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Pregame/UiError.h"
#include "Ui/Pregame/UiLogin.h"
#include "Ui/Pregame/UiReconnect.h"

namespace {

constexpr u32 kTitleText = 343, kLoginText = 344, kCancelText = 345;
constexpr u32 kTitleFont = 1;
constexpr u32 kLoginStyle = 0x89002, kCancelStyle = 0x88800;
constexpr u32 kEventLogin = 14;
constexpr u32 kCancelLogin = 1;
constexpr u32 kResultCancelled = 1, kResultLogOut = 8, kResultRetry = 11;
constexpr u32 kCharacterChars = 20;

// The player name is null without a mission context or with player number 0; the player number is
// asked for only when a context exists.
const UiAuthOps s_defaults = {
    GcGetAccountName,
    []() -> const char16_t* {
        const u32 player = MsCliGetContext() ? MsCliGetPlayerNumber() : 0;
        return player ? ChCliGetPlayerNameString(player) : nullptr;
    },
    // The chat client's cut is linked in by the program.
    nullptr,
};
// Null means the defaults are in use.
const UiAuthOps* s_ops = nullptr;

// A child that is already closing counts as absent, so it gets no more messages and does not block
// a new one with the same id.
FrHandle Child(FrHandle frame, u32 id) {
    const FrHandle c = FrFrameGetChild(frame, id);
    return c && !FrFrameIsClosing(c) ? c : 0;
}

// Creates the children and applies the form last, when they all exist. Creating a child can end
// the dialog, so the frame is checked again between steps.
void Build(FrHandle frame) {
    if (const FrHandle title = FrFrameCreate(frame, 0, ACT_AUTH_TITLE, CtlTextProc,
                                             reinterpret_cast<FrParam>(TextEncodeId(kTitleText)), u"TxtTitle"))
        FrFrameSetFont(title, kTitleFont);
    // This lives on the stack, so the login control can read it only while it is being created.
    ActLoginPrefill prefill{};
    UiAuthN().accountName(prefill.account, ACT_ACCOUNT_CHARS);
    prefill.account[ACT_ACCOUNT_CHARS - 1] = 0;
    // The security field carries the character name, and whether it came from the current player
    // picks the control's style.
    const bool known = ActDlgAuthCharacter(UiAuthN().playerName(), UiLoginN().prString(ACT_AUTH_PREF_CHARACTER),
                                           prefill.security);
    if (!FrFrameIsValid(frame))
        return;
    FrFrameCreate(frame, known ? ACT_AUTH_STYLE_KNOWN : ACT_AUTH_STYLE_UNKNOWN, ACT_AUTH_LOGIN_CTL, ActCtlLoginProc,
                  reinterpret_cast<FrParam>(&prefill), u"CtlLogin");
    // The button waits for the control's word that the entries are ready:
    // hidden, so that the control's show brings it back.
    if (const FrHandle login = FrFrameCreate(frame, kLoginStyle & ~u32(FR_STYLE_DISABLED), ACT_AUTH_BTN_LOGIN,
                                             UiCtlBtnProc, reinterpret_cast<FrParam>(TextEncodeId(kLoginText)),
                                             u"BtnLogin"))
        FrFrameShow(login, 0);
    FrFrameCreate(frame, kCancelStyle, ACT_AUTH_BTN_CANCEL, UiCtlBtnProc,
                  reinterpret_cast<FrParam>(TextEncodeId(kCancelText)), u"BtnCancel");
    if (FrFrameIsValid(frame))
        FrFrameApplyForm(frame, u"ActDlgAuth");
}

void ClearPassword(FrHandle frame) {
    if (const FrHandle control = Child(frame, ACT_AUTH_LOGIN_CTL))
        FrFrameSend(control, ACT_LOGIN_MSG_CLEAR_PASSWORD, 0, 0);
}

// Hides the dialog behind a wait box and sends the login. An existing wait box means a login is
// still pending, so a second click does nothing.
void StartLogin(FrHandle frame) {
    const FrHandle control = Child(frame, ACT_AUTH_LOGIN_CTL);
    if (!control || Child(frame, ACT_AUTH_WAIT))
        return;
    ActLoginCredentials c;
    std::memset(&c, 0, sizeof c);
    FrFrameSend(control, ACT_LOGIN_MSG_CREDENTIALS, reinterpret_cast<FrParam>(&c), 0);
    FrFrameCreate(frame, 0, ACT_AUTH_WAIT, DlgNetCancelProc, 0, nullptr);
    if (!FrFrameIsValid(frame)) {
        CptWipe(&c, sizeof c);
        return;
    }
    // Subscribed before the login is sent, so that its reply cannot be missed.
    FrFrameSubscribe(frame, FR_MSG_APP_EVENT);
    FrFrameShow(frame, 0);
    // The control's security field holds the character name here.
    UiLoginN().login(c.account, c.password, c.security[0] ? c.security : nullptr, nullptr, c.portal);
    // The local copy of the password is wiped as soon as the call returns, whether or not the
    // frame survived; the early return above does the same. The control's own entry is cleared
    // next, so another try needs the password typed again.
    CptWipe(&c, sizeof c);
    if (FrFrameIsValid(frame))
        ClearPassword(frame);
}

// StartLogin hid the dialog, so it is shown again once the error box is gone. controlMessage
// decides where the focus goes.
void CloseError(FrHandle frame, u32 id, u32 controlMessage) {
    if (const FrHandle box = Child(frame, id))
        FrFrameDestroy(box);
    if (!FrFrameIsValid(frame))
        return;
    FrFrameShow(frame, 1);
    if (const FrHandle control = Child(frame, ACT_AUTH_LOGIN_CTL))
        FrFrameSend(control, controlMessage, 0, 0);
}

void OnNotify(FrHandle frame, const FrNotifyRecord* n) {
    switch (n->senderId) {
    case ACT_AUTH_LOGIN_CTL:
        // The control reports through first whether its entries are ready, and the login button is
        // shown or hidden to match.
        if (n->code == 6)
            if (const FrHandle button = Child(frame, ACT_AUTH_BTN_LOGIN))
                FrFrameShow(button, n->first ? 1 : 0);
        break;
    case ACT_AUTH_BTN_LOGIN:
        if (n->code == CTL_BTN_CLICKED)
            StartLogin(frame);
        break;
    case ACT_AUTH_BTN_CANCEL:
        if (n->code == CTL_BTN_CLICKED)
            FrFrameNotifyParent(frame, 7, 0, 0);
        break;
    case ACT_AUTH_WAIT:
        if (n->code == 7) {
            // Cancelling only hides the wait box. It stays a child until the login result arrives
            // and OnLoginResult destroys it, so no new login can start before then.
            UiLoginN().cancelRequests(kCancelLogin);
            if (const FrHandle wait = FrFrameIsValid(frame) ? Child(frame, ACT_AUTH_WAIT) : 0)
                FrFrameShow(wait, 0);
        }
        break;
    case ACT_AUTH_ERROR_RETRY:
        if (n->code == 6)
            CloseError(frame, ACT_AUTH_ERROR_RETRY, ACT_LOGIN_MSG_FOCUS);
        break;
    case ACT_AUTH_ERROR:
        if (n->code == 6)
            CloseError(frame, ACT_AUTH_ERROR, ACT_LOGIN_MSG_FOCUS_ACCOUNT);
        break;
    default: break;
    }
}

// Ends the wait started by StartLogin. Other events are ignored; a missing or short reply becomes
// ~0u and takes the default branch, which shows the general error box.
void OnLoginResult(FrHandle frame, const FrAppEventRecord* e) {
    if (!e || e->code != kEventLogin)
        return;
    u32 result = 0;
    // A reply too short to carry its code counts as a failure.
    if (e->extra && e->size >= 4)
        std::memcpy(&result, e->extra, 4);
    else
        result = ~0u;
    // Removed for every outcome, since StartLogin refuses to run while it exists.
    if (const FrHandle wait = Child(frame, ACT_AUTH_WAIT))
        FrFrameDestroy(wait);
    if (!FrFrameIsValid(frame))
        return;
    UiErrorEvent event{};
    event.code = result;
    switch (result) {
    // On success the parent is told with code 6 and the dialog stays hidden; a cancelled login
    // shows it again without an error. With an error box the dialog comes back only through
    // CloseError.
    case 0: FrFrameNotifyParent(frame, 6, 0, 0); return;
    case kResultCancelled: FrFrameShow(frame, 1); return;
    case kResultLogOut:
        // The log-out comes before the error box and may take the dialog down, hence the check.
        UiLoginN().logout();
        if (FrFrameIsValid(frame))
            UiErrorShowEvent(frame, ACT_AUTH_ERROR, kEventLogin, &event);
        return;
    case kResultRetry: UiErrorShowEvent(frame, ACT_AUTH_ERROR_RETRY, kEventLogin, &event); return;
    default: UiErrorShowEvent(frame, ACT_AUTH_ERROR, kEventLogin, &event); return;
    }
}

}  // namespace

const UiAuthOps* UiAuthDefaultOps() {
    return &s_defaults;
}

void UiSetAuthOps(const UiAuthOps* ops) {
    s_ops = ops;
}

const UiAuthOps& UiAuthN() {
    return s_ops ? *s_ops : s_defaults;
}

// Returns true only for a name taken from the player: "  Ann" gives "Ann" and true. A null, empty
// or blank player name falls back to the preference and returns false even when that supplies a
// name. With neither, out is an empty string.
bool ActDlgAuthCharacter(const char16_t* player, const char16_t* preference, char16_t out[20]) {
    out[0] = 0;
    if (player) {
        while (*player == u' ' || *player == u'\t')
            ++player;
        // This entry is null in the default operations, and the name is then copied whole, cut to
        // the 20 characters of out.
        if (UiAuthN().stripNameSuffix)
            UiAuthN().stripNameSuffix(out, player, kCharacterChars);
        else
            StrCopyW(out, player, kCharacterChars);
        if (out[0])
            return true;
    }
    if (preference)
        StrCopyW(out, preference, kCharacterChars);
    out[kCharacterChars - 1] = 0;
    return false;
}

u32 ActDlgAuthProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        q->base = CtlDefGroupProc;
        *q->style |= FR_STYLE_MODAL | FR_STYLE_WINDOW;
        return 0;
    }
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_ATTACH: {
        // The base attaches first, so the children are built on a frame it has already set up.
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (FrFrameIsValid(frame))
            Build(frame);
        return r;
    }
    case FR_MSG_DETACH:
        // Clears the password before the message goes on to the base.
        ClearPassword(frame);
        break;
    case FR_MSG_CHILD_NOTIFY:
        OnNotify(frame, reinterpret_cast<const FrNotifyRecord*>(wparam));
        // The handler can end the dialog, for instance when the parent acts on the cancel notice;
        // a dead frame's message must not be passed on.
        if (!FrFrameIsValid(frame))
            return 0;
        break;
    case FR_MSG_APP_EVENT:
        OnLoginResult(frame, reinterpret_cast<const FrAppEventRecord*>(wparam));
        if (!FrFrameIsValid(frame))
            return 0;
        break;
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
