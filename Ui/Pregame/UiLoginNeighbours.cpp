// The login screens' neighbours as linked: preferences, options and the
// login-server layer are real. What later screens bring (the dialogs that
// may follow a login, the message-of-the-day panel, the agreement request)
// stands in here until they land.
#include <cstdio>
#include <string>

#include "App/AppOptions.h"
#include "App/PrApi.h"
#include "Archive/InInstall.h"
#include "Base/os/OsPath.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Client/Chat/FriendApi.h"
#include "Net/Login/GcPortal.h"
#include "Net/Login/NetDiag.h"
#include "Sound/SndMain.h"
#include "Text/ConstWorld.h"
#include "Text/TextCoded.h"
#include "Net/Login/GcReq.h"
#include "Ui/Pregame/UiAcctDlg.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/Pregame/UiLogin.h"
#include "Ui/Pregame/UiNotice.h"
#include "Ui/Pregame/UiRoot.h"

namespace {

constexpr u32 kSuffixKinds = 7;
std::u16string s_suffix[kSuffixKinds];

void Missing(const char* what) {
    LogPrintfA(2, "Login: %s is not available yet", what);
}

void Login(const char16_t* account, const char16_t* password, const char16_t* character, const char16_t* security,
           u32 portal) {
    // The portal switch stays set only when its library loaded.
    if (portal && GcPortalLoaded())
        GcPortalLogin(account, password, character, security);
    else
        GcLogin(account, password, character, security);
}

void NetDiag() {
    char16_t folder[260] = {};
    InGetUserDocumentsFolder(folder, 260);
    folder[259] = 0;
    if (folder[0])
        PathCreateDirs(folder, 0);
    char16_t path[300];
    StrPrintfW(path, 300, u"%s%sNetworkDiag.log", folder, folder[0] ? u"/" : u"");
    DiagRun(path);
}

const UiLoginOps s_defaults = {
    PrGetFlag,
    [](u32 index, u32 value) { PrSetFlag(index, value); },
    PrGetString,
    PrSetString,
    ParamGetString,
    ParamGetFlag,
    TextGetLanguage,
    OsGetDefaultLanguage,
    OsGetCountryRegion,
    InGetTerritory,
    GcGetServerHello,
    GcGetHomeRegion,
    Login,
    GcRelogin,
    GcLogOut,
    GcCancelRequests,
    [](u32) {},  // the login layer does not send the typed length yet
    [](u32) { Missing("accepting the agreement"); },
    GcSendLoginCode,
    GcPortalSelectAccount,
    [](const GcLoginResult* r) { return r->byteValue & 0xFF; },
    // The marker message carries the matrix-card challenge.
    [](const GcLoginResult* r) -> u32 { return r->marker; },
    [](const GcLoginResult* r) -> const void* { return r->extraBytes; },
    [](u32 region) -> u32 { return region <= 6 ? ConstEulaGet(region)->pages : 0; },
    FriendListReset,
    [] { UiRootNeighboursInUse()->missionInvalidateAccess(); },
    SndStopAll,
    NetDiag,
    UiOpenUrl,
    FrMsgBroadcast,
    [](u32 kind) -> const char16_t* { return kind < kSuffixKinds ? s_suffix[kind].c_str() : nullptr; },
    ActAccountDialogProc,
    []() -> FrMsgProc { return ActMotdProc; },
    [](u32 level, const char* text) { LogPrintfA(level, "%s", text); },
};

const UiLoginOps* s_ops = nullptr;

}  // namespace

const UiLoginOps* UiLoginDefaultOps() {
    return &s_defaults;
}

void UiSetLoginOps(const UiLoginOps* ops) {
    s_ops = ops;
}

const UiLoginOps& UiLoginN() {
    return s_ops ? *s_ops : s_defaults;
}

void UiLoginSetSuffixWord(u32 kind, const char16_t* word) {
    if (kind < kSuffixKinds)
        s_suffix[kind] = word ? word : u"";
}
