// The login dialog: the login control in a one-page host, the territory
// choice and the buttons; it starts the login request, waits behind a
// cancellable box and tells the login frame how it went.
#include <cstdio>
#include <cstring>

#include "Base/crypt/CptApi.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCoded.h"
#include "Text/TextNameCheck.h"
#include "Ui/Controls/DlgNetCancel.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlList.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiCtlWebLink.h"
#include "Net/Login/GcPortal.h"
#include "Ui/Pregame/UiAcctDlg.h"
#include "Ui/Pregame/UiError.h"
#include "Ui/Pregame/UiLogin.h"

namespace {

constexpr u32 kTextLogin = 173, kTextCreate = 174, kTextForgot = 177, kTextTerritory = 47364;
constexpr u32 kTextNetDiag = 82770, kTextPage = 89218;
// Without the 0x2 of the table: here that bit would create the button disabled.
constexpr u32 kLoginButtonStyle = 0x89000;
constexpr u32 kLoginButtonFont = 1;
constexpr u32 kPageStyle = 0x8B00;
// Style bits handed down twice: Create masks the dialog's style with them for the host, and the
// host masks its own style again for the login page.
constexpr u32 kPageStyleMask = 0x400 | 0x800 | 0x1000 | 0x4000;
constexpr u32 kTextButtonNormal = 0xFFFFEAB8, kTextButtonHover = 0xFFFFF5DF;
constexpr u32 kSupportPage = 13, kForgotPage = 17;
constexpr float kTerritoryListHeight = 100.0f;
constexpr u32 kLanguageSimplified = 7;
constexpr u32 kTerritoryWest = 7, kTerritoryFive = 5, kTerritorySix = 6;
constexpr u32 kCancelLogin = 1;
constexpr u32 kErrorCancelled = 1, kErrorLogOut = 8;
constexpr u32 kEventLogin = 14, kEventAuthType = 15, kEventPortal = 205;
constexpr u32 kSoundFade = 100;
constexpr u32 kTimerFocus = 1;
// The portal check passes EMAIL_EXTRA on top of the flag that both modes share.
constexpr u32 kModeDirect = EMAIL_NO_DOT, kModePortal = EMAIL_NO_DOT | EMAIL_EXTRA;

// One per dialog, kept in the frame's instance slot: allocated zeroed at attach, wiped and freed
// at detach. The address of prefill travels through the host to the login page as its creation
// parameter.
struct DlgState {
    u32 authType;  // event 15's word, handed on with the success
    ActLoginPrefill prefill;
};

const UiLoginOps& N() {
    return UiLoginN();
}

// Null before attach and after detach, so handlers that can run at those times test the result.
DlgState* State(const FrMessage* msg) {
    return static_cast<DlgState*>(*msg->instance);
}

// A child that is already closing counts as absent, so nobody sends to a box on its way out and
// Waiting no longer sees it.
FrHandle Child(FrHandle frame, u32 id) {
    const FrHandle c = FrFrameGetChild(frame, id);
    return c && !FrFrameIsClosing(c) ? c : 0;
}

// Returns 0 without a host and then leaves whatever wparam points to untouched. Callers that want
// data back therefore initialise their variable first, as ready and the credentials are.
u32 ToHost(FrHandle frame, u32 id, FrParam wparam = 0) {
    const FrHandle host = Child(frame, ACT_DLGLOGIN_HOST);
    return host ? FrFrameSend(host, id, wparam, 0) : 0;
}

void Log(u32 level, const char* text) {
    N().log(level, text);
}

// Fills from two sources in order of rising priority: the remembered preferences, then the
// options, which overwrite them. With account "a" remembered and the email option "b", the field
// starts as "b"; an absent or empty option leaves the remembered text.
void InitPrefill(ActLoginPrefill* p) {
    std::memset(p, 0, sizeof *p);
    if (N().prFlag(ACT_LOGIN_PREF_REMEMBER)) {
        if (const char16_t* account = N().prString(ACT_LOGIN_PREF_ACCOUNT))
            StrCopyW(p->account, account, ACT_ACCOUNT_CHARS);
        if (const char16_t* security = N().prString(ACT_LOGIN_PREF_SECURITY))
            StrCopyW(p->security, security, ACT_SECURITY_CHARS);
    }
    if (const char16_t* email = N().option(ACT_LOGIN_OPTION_EMAIL); email && email[0])
        StrCopyW(p->account, email, ACT_ACCOUNT_CHARS);
    // The character option lands in the security field here; Submit also passes it to the login as
    // an argument of its own.
    if (const char16_t* character = N().option(ACT_LOGIN_OPTION_CHARACTER); character && character[0])
        StrCopyW(p->security, character, ACT_SECURITY_CHARS);
}

// Runs at creation and on each language message. The host and the list must exist by then, because
// an absent child is silently skipped.
void SetTerritory(FrHandle frame, u32 language) {
    // -1 stands for no known server territory. It matches neither five nor six, so without the
    // simplified language the choice falls to the first row.
    i32 server = -1;
    if (N().serverTerritory(&server) != 0)
        server = -1;
    u32 code = 0;
    const u32 row = ActDlgLoginTerritoryRow(language, server, &code);
    // Row 0 is also the answer for a code that is not in the table, so the code is compared before
    // the page is told. Language 7 gives code 5, row 1, and the page receives territory 1.
    if (code == kActDlgLoginTerritory[row].code)
        ToHost(frame, ACT_LOGIN_MSG_TERRITORY, kActDlgLoginTerritory[row].controlTerritory);
    const FrHandle list = Child(frame, ACT_DLGLOGIN_TERRITORY);
    // Selects by position, which works because Create adds the items in table order.
    if (list)
        FrFrameSend(list, CTL_DROP_MSG_SELECT, row, 0);
    // The choice and its label are visible only for an installed territory of five or six, or for
    // the simplified language; elsewhere the selection is still made, but hidden.
    const i32 installed = N().installedTerritory();
    const u32 enable = installed == i32(kTerritoryFive) || installed == i32(kTerritorySix) ||
                       language == kLanguageSimplified;
    if (list)
        FrFrameShow(list, enable);
    if (const FrHandle text = Child(frame, ACT_DLGLOGIN_TERRITORY_TEXT))
        FrFrameShow(text, enable);
}

// The page is asked for its readiness afresh each time. Without a host, ready stays 0 and the
// button is disabled, whatever shown says.
void UpdateLoginButton(FrHandle frame, u32 shown) {
    u32 ready = 0;
    ToHost(frame, ACT_LOGIN_MSG_READY, reinterpret_cast<FrParam>(&ready));
    if (const FrHandle button = Child(frame, ACT_DLGLOGIN_BTN_LOGIN))
        FrFrameEnable(button, shown && ready);
}

// The wait box and the error box are the dialog's own children, windows of
// their own: the dialog and its fields stay drawn under them and only take
// no input meanwhile.
void ShowDialog(FrHandle frame, u32 shown) {
    if (const FrHandle host = Child(frame, ACT_DLGLOGIN_HOST))
        FrFrameEnable(host, shown);
    FrFrameEnable(frame, shown);
    // Passing 0 only disables; nothing is hidden. On the way back the button is set last, because
    // enabling the dialog enables its buttons too, even when the page is not ready.
    if (shown) {
        FrFrameShow(frame, 1);
        UpdateLoginButton(frame, 1);
    }
}

FrHandle TextButton(FrHandle frame, u32 id, u32 text, const char16_t* name) {
    const FrHandle b =
        FrFrameCreate(frame, 0, id, CtlTextBtnProc, reinterpret_cast<FrParam>(TextEncodeId(text)), name);
    if (!b)
        return 0;
    // The colours go by address and live only until this function returns, so they are good for
    // the length of the sends.
    const u32 normal = kTextButtonNormal, hover = kTextButtonHover;
    FrFrameSend(b, CTL_TEXTBTN_MSG_SET_NORMAL, reinterpret_cast<FrParam>(&normal), 0);
    FrFrameSend(b, CTL_TEXTBTN_MSG_SET_HOVER, reinterpret_cast<FrParam>(&hover), 0);
    return b;
}

void Create(FrHandle frame, DlgState* s, u32 style) {
    // Must precede the host: the host builds the login page while it is being created and hands it
    // this prefill.
    InitPrefill(&s->prefill);
    const FrHandle host = FrFrameCreate(frame, style & kPageStyleMask, ACT_DLGLOGIN_HOST, ActLoginHostProc,
                                        reinterpret_cast<FrParam>(&s->prefill), u"Login");
    if (host)
        FrFrameSetLayer(host, -1);
    if (const FrHandle b = FrFrameCreate(frame, kLoginButtonStyle, ACT_DLGLOGIN_BTN_LOGIN, UiCtlBtnProc,
                                         reinterpret_cast<FrParam>(TextEncodeId(kTextLogin)), u"BtnLogin"))
        FrFrameSetFont(b, kLoginButtonFont);
    if (const FrHandle t = FrFrameCreate(frame, 0, ACT_DLGLOGIN_TERRITORY_TEXT, UiCtlTextProc,
                                         reinterpret_cast<FrParam>(TextEncodeId(kTextTerritory)), u"TxtTerritory"))
        FrFrameSetLayer(t, 1);
    if (const FrHandle list =
            FrFrameCreate(frame, 0, ACT_DLGLOGIN_TERRITORY, UiCtlDropListProc, 0, u"DrpTerritory")) {
        FrFrameSetLayer(list, 1);
        const float height = kTerritoryListHeight;
        FrFrameSend(list, CTL_DROP_MSG_SET_HEIGHT, reinterpret_cast<FrParam>(&height), 0);
        // Table order makes the list position equal to the table row. The item data holds the
        // control's territory number, which OnNotify reads back on a selection.
        for (const ActDlgLoginTerritory& row : kActDlgLoginTerritory)
            CtlDropListAddItem(list, TextEncodeId(row.text), row.controlTerritory);
    }
    // Needs both the host and the filled list from above, since it sends a territory to one and a
    // selection to the other.
    SetTerritory(frame, N().textLanguage());
    TextButton(frame, ACT_DLGLOGIN_BTN_CREATE, kTextCreate, u"BtnCreate");
    TextButton(frame, ACT_DLGLOGIN_BTN_FORGOT, kTextForgot, u"BtnForgot");
    TextButton(frame, ACT_DLGLOGIN_BTN_NETDIAG, kTextNetDiag, u"BtnNetDiag");
    if (const FrHandle url = FrFrameCreate(frame, 0, ACT_DLGLOGIN_SUPPORT, UiCtlWebLinkProc, 0, u"UrlSupport"))
        FrFrameSend(url, UI_WEBLINK_MSG_ADDRESS, kSupportPage, 0);
    s->authType = 0;
    // Applied after the children are created, so the form finds them in place.
    FrFrameApplyForm(frame, u"ActDlgLogin");
    FrFrameSubscribe(frame, FR_MSG_LANGUAGE);
}

// The account as the check returns it: lower-cased, '#' at every character
// it refuses. 0 when the check passes.
u32 CheckName(const char16_t* account, u32 portal, char16_t* checked) {
    return GmEmailCheck(checked, account, ACT_ACCOUNT_CHARS, portal ? kModePortal : kModeDirect);
}

// Takes the typed password when the argument is null, as the button does; the auto-submit message
// can supply another. Each way out leaves the dialog disabled, and the closing of the error box or
// the login result decides when it opens again.
void Submit(FrHandle frame, const char16_t* password) {
    ActLoginCredentials c;
    std::memset(&c, 0, sizeof c);
    // Read before ShowDialog disables the dialog: no wait box exists yet at that point, so the
    // disable branch of ActDlgLoginProc clears the password field.
    ToHost(frame, ACT_LOGIN_MSG_CREDENTIALS, reinterpret_cast<FrParam>(&c));
    ShowDialog(frame, 0);
    char16_t checked[ACT_ACCOUNT_CHARS] = {};
    if (CheckName(c.account, c.portal, checked) != 0) {
        // The error text needs only the checked copy, so the credentials can be wiped first. Each
        // exit from here on has to wipe them as well.
        CptWipe(&c, sizeof c);
        const TextWord* text = TextEncodeIdArgs(ACT_DLGLOGIN_NAME_ERROR_TEXT, {TextArgStr(7, checked)});
        if (const FrHandle box = UiErrorDialogCreate(frame, ACT_DLGLOGIN_ERROR, text, 0, 0)) {
            // The box covers its parent; its message box is what has a size.
            const FrHandle inner = FrFrameGetChild(box, 0);
            FrFrameSetSize(inner ? inner : box, FrSize{ACT_DLGLOGIN_NAME_ERROR_SIZE, ACT_DLGLOGIN_NAME_ERROR_SIZE});
        }
        return;
    }
    FrFrameCreate(frame, 0, ACT_DLGLOGIN_WAIT, DlgNetCancelProc, 0, nullptr);
    // Creating the box can run other handlers, and the dialog may be gone afterwards; then no
    // login is started.
    if (!FrFrameIsValid(frame)) {
        CptWipe(&c, sizeof c);
        return;
    }
    // Subscribed before the request starts, so that its result cannot arrive unheard.
    FrFrameSubscribe(frame, FR_MSG_APP_EVENT);
    N().friendReset();
    const char16_t* character = N().option(ACT_LOGIN_OPTION_CHARACTER);
    // An empty character option is passed as null, the same as an absent one.
    N().login(c.account, password ? password : c.password, character && character[0] ? character : nullptr,
              c.security, c.portal);
    // The login received pointers into this structure, so it has to take what it needs before it
    // returns.
    CptWipe(&c, sizeof c);
}

// The box gets the error child id, so its closing comes back through OnNotify, which enables the
// dialog again.
void ShowError(FrHandle frame, const GcLoginResult* r) {
    UiErrorEvent event{};
    event.code = r->result;
    event.region = r->region;
    UiErrorShowEvent(frame, ACT_DLGLOGIN_ERROR, kEventLogin, &event);
}

// Sorts a result by a chain of tests whose order matters: cancelled, logged out, account choice,
// portal failure, any other failure, and last success. Each branch returns, so a later one can
// rely on the earlier ones not applying.
void OnAccountLogin(FrHandle frame, DlgState* s, const GcLoginResult* r) {
    // Goes first because the focus and enable handler does nothing while the wait box exists, and
    // the cancelled branch below needs it to work again.
    if (const FrHandle wait = Child(frame, ACT_DLGLOGIN_WAIT))
        FrFrameDestroy(wait);
    // After a portal result the subscription stays, since a follow-up login reports through the
    // same event.
    if (!r->portal)
        FrFrameUnsubscribe(frame, FR_MSG_APP_EVENT);
    char line[96];
    if (r->result) {
        std::snprintf(line, sizeof line, "OnAccountLogin err=%u; wasPortal=%u", r->result, r->portal);
        Log(0, line);
    }
    // The player's own cancel shows no error box. The dialog opens again at once, with the
    // password cleared and the focus back in the fields.
    if (r->result == kErrorCancelled) {
        ShowDialog(frame, 1);
        ToHost(frame, ACT_LOGIN_MSG_CLEAR_PASSWORD);
        ToHost(frame, ACT_LOGIN_MSG_FOCUS);
        return;
    }
    // Tested before the portal fallback, so this code is shown to the player even from a portal
    // login and is not retried.
    if (r->result == kErrorLogOut) {
        N().logout();
        ShowError(frame, r);
        return;
    }
    // Several game accounts on the portal login: the player picks one, and
    // its token's login comes back here as another result.
    if (r->result == GC_PORTAL_TOO_MANY_RESULT && r->portal && UiAcctN().portalAccountCount() > 1) {
        FrFrameNotifyParent(frame, ACT_DLGLOGIN_CHOOSE_ACCOUNT, 0, 0);
        return;
    }
    // Only a failure with portal set is retried directly; one with portal 0 goes on to the error
    // box, which ends the chain. A too-many-accounts result with at most one account listed also
    // arrives here.
    if (r->result && r->portal) {
        std::snprintf(line, sizeof line, "Portal login failure; trying Kv1 Auth err=%u", r->result);
        Log(0, line);
        N().logout();
        N().retryDirect();
        return;
    }
    if (r->result) {
        ShowError(frame, r);
        return;
    }
    if (N().prFlag(ACT_LOGIN_PREF_REMEMBER)) {
        // Saves the names from the result record, not the text typed into the fields. The sizes
        // match the places where OnEvent terminates the two texts.
        char16_t account[64], security[20];
        StrCopyW(account, r->accountName, 64);
        StrCopyW(security, r->extra, 20);
        N().prSetString(ACT_LOGIN_PREF_ACCOUNT, account);
        N().prSetString(ACT_LOGIN_PREF_SECURITY, security);
    } else {
        N().prSetString(ACT_LOGIN_PREF_ACCOUNT, u"");
        N().prSetString(ACT_LOGIN_PREF_SECURITY, u"");
    }
    N().missionInvalidate();
    // The record is a local copy in OnEvent, so the parent can use the pointer only during this
    // call.
    FrFrameNotifyParent(frame, ACT_DLGLOGIN_DONE, reinterpret_cast<FrParam>(r), s->authType);
}

// Receives application events while Submit's subscription lasts; codes without a case are ignored.
void OnEvent(FrHandle frame, DlgState* s, const FrAppEventRecord* e) {
    if (!e)
        return;
    switch (e->code) {
    case kEventLogin: {
        // The record comes from the login layer: its size is checked, and
        // its texts are terminated before anyone reads them.
        if (e->size != sizeof(GcLoginResult) || !e->extra) {
            Log(2, "Login result of the wrong size");
            return;
        }
        // Working on a copy keeps the terminators out of the sender's record, and memcpy asks for
        // no alignment of the payload.
        GcLoginResult r;
        std::memcpy(&r, e->extra, sizeof r);
        r.accountName[63] = 0;
        r.characterName[19] = 0;
        r.extra[19] = 0;
        OnAccountLogin(frame, s, &r);
        return;
    }
    case kEventAuthType:
        // A shorter payload leaves the earlier word in place, and of a longer one only the first
        // four bytes count. The word has to arrive before the successful result to be passed on
        // with it.
        if (e->size >= 4 && e->extra)
            std::memcpy(&s->authType, e->extra, 4);
        return;
    case kEventPortal: FrFrameNotifyParent(frame, ACT_DLGLOGIN_PORTAL_STEP, 0, 0); return;
    default: return;
    }
}

void NetDiag() {
    N().soundStop(kSoundFade);
    N().netDiag();
}

// Dispatches by sender first, because the same code means different things: 6 is a press from a
// button, a readiness report from the host and the closing of the error box.
void OnNotify(FrHandle frame, const FrNotifyRecord* n) {
    switch (n->senderId) {
    case ACT_DLGLOGIN_HOST:
        // The first word is the page's readiness, so the button follows the fields while the
        // player types.
        if (n->code == 6)
            if (const FrHandle b = Child(frame, ACT_DLGLOGIN_BTN_LOGIN))
                FrFrameEnable(b, n->first ? 1 : 0);
        break;
    case ACT_DLGLOGIN_BTN_LOGIN:
        if (n->code == 6)
            Submit(frame, nullptr);
        break;
    case ACT_DLGLOGIN_BTN_CREATE:
        if (n->code == 6)
            FrFrameNotifyParent(frame, ACT_DLGLOGIN_CREATE, 0, 0);
        break;
    case ACT_DLGLOGIN_TERRITORY:
        if (n->code == CTL_DROP_SELECTED)
            if (const FrHandle list = Child(frame, ACT_DLGLOGIN_TERRITORY)) {
                const u32 territory = CtlDropListGetItemData(list, CtlDropListGetSelection(list));
                // Only the table's numbers 0 to 2 go to the page; the value is unsigned, so a
                // wrapped negative is dropped as well.
                if (territory <= 2)
                    ToHost(frame, ACT_LOGIN_MSG_TERRITORY, territory);
            }
        break;
    case ACT_DLGLOGIN_BTN_FORGOT:
        if (n->code == 6)
            N().openUrl(kForgotPage);
        break;
    case ACT_DLGLOGIN_BTN_NETDIAG:
        if (n->code == 6)
            NetDiag();
        break;
    case ACT_DLGLOGIN_WAIT:
        // Cancelling only asks. The box stays, disabled so that it cannot ask twice, until the
        // login result arrives and OnAccountLogin destroys it.
        if (n->code == 7) {
            N().cancelRequests(kCancelLogin);
            if (const FrHandle wait = Child(frame, ACT_DLGLOGIN_WAIT))
                FrFrameEnable(wait, 0);
        }
        break;
    case ACT_DLGLOGIN_ERROR:
        if (n->code == 6) {
            if (const FrHandle box = Child(frame, ACT_DLGLOGIN_ERROR))
                FrFrameDestroy(box);
            // Undoes the disabling done by Submit, then leaves the dialog as after a cancelled
            // login: password empty, focus in the fields.
            ShowDialog(frame, 1);
            ToHost(frame, ACT_LOGIN_MSG_CLEAR_PASSWORD);
            ToHost(frame, ACT_LOGIN_MSG_FOCUS);
        }
        break;
    default: break;
    }
}

// The wait box itself is the state; there is no separate flag to keep in step.
bool Waiting(FrHandle frame) {
    return Child(frame, ACT_DLGLOGIN_WAIT) != 0;
}

// True for the frame itself and for anything below it; a zero handle, meaning no focus at all,
// counts as outside.
bool Contains(FrHandle frame, FrHandle other) {
    return other && (other == frame || FrFrameIsAncestor(frame, other));
}

}  // namespace

// Rows pair a territory code with the number the login control uses and the text id. The row order
// is also the list order, so a new row must keep both in step with the limit of 2 in OnNotify and
// the loop in ActDlgLoginTerritoryRow.
const ActDlgLoginTerritory kActDlgLoginTerritory[3] = {
    {kTerritoryWest, 0, 47369},
    {kTerritoryFive, 1, 47368},
    {kTerritorySix, 2, 47759},
};

// The language outranks the server. Language 7 with server 6 gives code 5, row 1; another language
// with server 6 gives row 2; a server value of 3 or -1 gives code 7, row 0. The code pointer may
// be null.
u32 ActDlgLoginTerritoryRow(u32 language, i32 serverTerritory, u32* code) {
    u32 c = kTerritoryWest;
    if (language == kLanguageSimplified)
        c = kTerritoryFive;
    else if (serverTerritory == i32(kTerritoryFive) || serverTerritory == i32(kTerritorySix))
        c = u32(serverTerritory);
    if (code)
        *code = c;
    for (u32 row = 0; row < 3; ++row)
        if (kActDlgLoginTerritory[row].code == c)
            return row;
    return 0;
}

// Holds a page control as child 0 with the login page in it. Login messages go down to the
// selected page, and the page's notices go up as the host's own notifications, so the dialog need
// not know about the pages.
u32 ActLoginHostProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_ATTACH: {
        const u32 r = CtlPassOn(msg, wparam, lparam);
        // The base handler may have closed the frame, in which case no children can be created.
        if (!FrFrameIsValid(frame))
            return r;
        // At attach, wparam points to the creation parameter; here that is the address of the
        // dialog's prefill, passed on unchanged to the page.
        const FrParam* param = reinterpret_cast<const FrParam*>(wparam);
        const FrHandle pages = FrFrameCreate(frame, kPageStyle, 0, UiCtlPageProc, 0, nullptr);
        if (!pages)
            return r;
        const CtlPageRecord page{TextEncodeId(kTextPage), msg->style & kPageStyleMask, 0, ActCtlLoginProc,
                                 param ? *param : 0};
        CtlPageAddPage(pages, &page);
        return r;
    }
    case FR_MSG_RESIZED:
        if (const FrHandle pages = Child(frame, 0)) {
            const auto* size = reinterpret_cast<const FrSizeRecord*>(wparam);
            FrFrameSetRect(pages, FrPoint{0, 0}, FrSize{size->clientWidth, size->clientHeight});
        }
        break;
    case FR_MSG_MEASURE:
        if (const FrHandle pages = Child(frame, 0)) {
            // With no size on offer the pages are measured against 0 by 0. The result goes
            // straight into the caller's size, so the base is not asked.
            FrSize offered = lparam ? *reinterpret_cast<const FrSize*>(lparam) : FrSize{0, 0};
            FrFrameMeasure(reinterpret_cast<FrSize*>(wparam), pages, offered);
            return 0;
        }
        break;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        const FrHandle pages = Child(frame, 0);
        if (n->senderId != 0 || !pages)
            break;
        // A newly selected page starts without a password, and its readiness is reported as code
        // 6, the one OnNotify uses for the login button. With no page, 0 is reported and the
        // button goes off.
        if (n->code == CTL_PAGE_SELECTED) {
            const FrHandle page = CtlPageGetPage(pages, CtlPageGetSelected(pages));
            u32 ready = 0;
            if (page) {
                FrFrameSend(page, ACT_LOGIN_MSG_CLEAR_PASSWORD, 0, 0);
                FrFrameSend(page, ACT_LOGIN_MSG_READY, reinterpret_cast<FrParam>(&ready), 0);
            }
            FrFrameNotifyParent(frame, 6, ready, 0);
        } else if (n->code == CTL_PAGE_NOTICE) {
            const auto* notice = reinterpret_cast<const CtlPageNotice*>(n->first);
            // Notices up to 5 stay inside the host. One with code 6 and first word 1 passes and
            // enables the login button.
            if (notice && notice->code > 5)
                FrFrameNotifyParent(frame, notice->code, notice->first, 0);
        }
        return 0;
    }
    default:
        // Relays by range, so a new message for the page must have its id between these two. With
        // no page the answer is 0 and the caller's buffer is untouched.
        if (msg->id >= ACT_LOGIN_MSG_CREDENTIALS && msg->id <= ACT_LOGIN_MSG_TERRITORY) {
            const FrHandle pages = Child(frame, 0);
            const FrHandle page = pages ? CtlPageGetPage(pages, CtlPageGetSelected(pages)) : 0;
            return page ? FrFrameSend(page, msg->id, wparam, lparam) : 0;
        }
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 ActDlgLoginProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlDefGroupProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_ATTACH: {
        // The state is stored before the base attaches, so messages sent during that step already
        // find it.
        ASSERT_MSG(!*msg->instance, "login dialog attached twice");
        auto* s = static_cast<DlgState*>(MEMALLOC(sizeof(DlgState), MEM_FLAG_ZERO));
        *msg->instance = s;
        const u32 r = CtlPassOn(msg, wparam, lparam);
        // If the frame died in the base handler, detach has already freed the state; s may be used
        // only after this check.
        if (FrFrameIsValid(frame))
            Create(frame, s, msg->style);
        return r;
    }
    case FR_MSG_DETACH:
        // Wiped because the prefill holds the account and security texts. Clearing the slot makes
        // State return null for any later message.
        if (DlgState* s = State(msg)) {
            CptWipe(s, sizeof *s);
            MemFree(s);
            *msg->instance = nullptr;
        }
        break;
    case FR_MSG_FOCUS:
    case FR_MSG_ENABLE: {
        // The focus group below hands the focus to its first field and
        // enables every field and button again: the right field is chosen,
        // and the button and the fields follow their own rules, after it.
        const u32 r = CtlPassOn(msg, wparam, lparam);
        // While a login is pending, the fields and the button are left alone, so the dialog stays
        // closed until the result.
        if (!FrFrameIsValid(frame) || Waiting(frame))
            return r;
        if (wparam) {
            ToHost(frame, ACT_LOGIN_MSG_FOCUS);
            UpdateLoginButton(frame, FrFrameIsEnabled(frame));
        } else if (msg->id == FR_MSG_FOCUS) {
            // The focus may only be moving into a field: look once it has landed.
            FrFrameSetTimer(frame, kTimerFocus, 0.0f);
        } else {
            ToHost(frame, ACT_LOGIN_MSG_CLEAR_PASSWORD);
        }
        return r;
    }
    case FR_MSG_TIMER:
        if (wparam && reinterpret_cast<const FrTimerMessage*>(wparam)->id == kTimerFocus) {
            // Clears the password only when the focus has truly left the dialog; a move from one
            // field to another keeps it.
            if (!Waiting(frame) && !Contains(frame, FrGetFocusFrame()))
                ToHost(frame, ACT_LOGIN_MSG_CLEAR_PASSWORD);
            return 0;
        }
        break;
    case FR_MSG_CHILD_NOTIFY:
        OnNotify(frame, reinterpret_cast<const FrNotifyRecord*>(wparam));
        // A notification can lead the parent to destroy this dialog, so the base is called only if
        // the frame still exists.
        if (!FrFrameIsValid(frame))
            return 0;
        break;
    case FR_MSG_LANGUAGE:
        // Uses the language carried by the message rather than asking for the current one.
        SetTerritory(frame, u32(wparam));
        break;
    case FR_MSG_APP_EVENT:
        if (DlgState* s = State(msg)) {
            OnEvent(frame, s, reinterpret_cast<const FrAppEventRecord*>(wparam));
            // Handling a result may end the dialog and free s with it, so neither is touched after
            // this point.
            if (!FrFrameIsValid(frame))
                return 0;
        }
        break;
    case ACT_DLGLOGIN_MSG_AUTO_SUBMIT:
        // The password comes from the sender; null means the one in the field. The rest of the
        // credentials come from the page either way.
        Submit(frame, reinterpret_cast<const char16_t*>(wparam));
        return 0;
    case ACT_DLGLOGIN_MSG_CLEAR_ALL:
        ToHost(frame, ACT_LOGIN_MSG_CLEAR_ALL);
        return 0;
    case ACT_DLGLOGIN_MSG_CLEAR_PASSWORD:
        ToHost(frame, ACT_LOGIN_MSG_CLEAR_PASSWORD);
        return 0;
    case ACT_DLGLOGIN_MSG_CREDENTIALS:
        // wparam is the sender's credentials buffer, which the page fills directly; wiping it
        // afterwards is up to the sender.
        ToHost(frame, ACT_LOGIN_MSG_CREDENTIALS, wparam);
        return 0;
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
