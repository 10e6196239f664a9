// The account dialogs' neighbours as linked: the portal's game accounts and
// the login-server layer's account, validation and e-mail requests.
#include "Base/rtl/Str.h"
#include "Net/Login/Gc.h"
#include "Net/Login/GcPortal.h"
#include "Net/Login/GcReq.h"
#include "Ui/Pregame/UiAcctDlg.h"
#include "Ui/Pregame/UiLogin.h"
#include "Ui/Pregame/UiNotice.h"

namespace {

const UiAcctOps s_defaults = {
    GcPortalAccountCount,
    GcPortalAccountName,
    // The account in hand is the one logged in, if any.
    [](char16_t* out, u32 chars) {
        if (!GcIsLoggedIn())
            return false;
        GcGetAccountName(out, chars);
        return out[0] != 0;
    },
    GcGetAccountName,
    GcRequestValidation,
    GcChangeEmail,
};

const UiAcctOps* s_ops = nullptr;

}  // namespace

const UiAcctOps* UiAcctDefaultOps() {
    return &s_defaults;
}

void UiSetAcctOps(const UiAcctOps* ops) {
    s_ops = ops;
}

const UiAcctOps& UiAcctN() {
    return s_ops ? *s_ops : s_defaults;
}

FrMsgProc ActAccountDialogProc(u32 kind) {
    switch (kind) {
    case ACT_LOGIN_DLG_EULA: return ActDlgEulaProc;
    case ACT_LOGIN_DLG_MATRIX_CARD: return ActMatrixCardProc;
    case ACT_LOGIN_DLG_RENAME: return ActCtlChangeEmailProc;
    case ACT_LOGIN_DLG_VALIDATION: return ActDlgValidationErrorProc;
    case ACT_LOGIN_DLG_CHOOSE_ACCOUNT: return ActDlgChooseAcctProc;
    case ACT_LOGIN_DLG_SECONDARY_AUTH: return ActDlgSecondaryAuthProc;
    default: return nullptr;
    }
}
