// The login frame over the pre-game scene: the login dialog, the dialogs
// that may follow a login, the message of the day, the logo, the rating
// notice of one region and the checks that follow a successful login.
#include <cstdio>
#include <cstring>

#include "Base/crypt/CptApi.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrSystem.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiCtlWidget.h"
#include "Net/Login/GcReq.h"
#include "Ui/Pregame/UiAcctDlg.h"
#include "Ui/Pregame/UiArt.h"
#include "Ui/Pregame/UiError.h"
#include "Ui/Pregame/UiGame.h"
#include "Ui/Pregame/UiLogin.h"

namespace {

// Drives the login as a chain of steps, moved on by notices from child frames and by app events.
// Attaching allocates a FrameState and builds the children. The login dialog's DONE notice copies
// the result into that state, and the checks then run in a fixed order: validation, agreement,
// matrix card, Complete. A step that needs the user opens a dialog and returns, and OnNotify or
// OnEvent picks the chain up again when the answer comes. Turning a step down after the login logs
// out and hands control back to the login dialog. Server, preferences and panels are reached
// through the table behind N().
constexpr u32 kOptionsStyle = 0x8000, kOptionsText = 1345;
constexpr u32 kRatingTextId = 73187, kRatingTextStyle = 0x1000, kRatingTextFont = 7;
constexpr u32 kRatingRegion = 1;
constexpr u32 kRenameText = 315, kValidationText = 338;
constexpr u32 kEventRegion = 10, kEventMotd = 51, kEventMatrix = 191;
// The layer's own failure code (connection lost) stands for a challenge
// that cannot be answered.
constexpr u32 kMatrixBadChallenge = GC_RESULT_LOST;
constexpr u32 kCancelLogin = 1;
constexpr u32 kLanguageTraditional = 6, kLanguageSimplified = 7;
constexpr u32 kLogoLayer = 5;

struct DialogRow {
    const char16_t* name;
    u32 title;
};
// Rows are indexed by dialog kind, so their order has to follow the ACT_LOGIN_DLG values. Two
// swapped rows would give each dialog the other's frame name and title text.
constexpr DialogRow kDialogs[ACT_LOGIN_DLG_KINDS] = {
    {u"Eula", 292},           {u"Login", 173}, {u"MatrixCard", 58760},   {u"Rename", 311},
    {u"ValidationError", 333}, {u"ChooseAccount", 1}, {u"SecondaryAuth", 1},
};

// One per frame, allocated zeroed on attach and cleared with memset before it is freed, so it has
// to stay plain data without constructors or owning members.
struct FrameState {
    // -1 until the login server has told its territory; RatingRegion then falls back to
    // localeRegion.
    i32 region;
    i32 localeRegion;
    // A copy owned by the frame. Dialogs and the parent are handed pointers into it, which hold
    // until detach.
    GcLoginResult loginResult;
    // The second value of the DONE notice; 2 and 3 send the login through the validation dialog
    // first.
    u32 loginKind;
    FrParam creation;  // handed to the login dialog
};

// Asks for the table on each call, so a table set with UiSetLoginOps counts from the next call on.
const UiLoginOps& N() {
    return UiLoginN();
}


// Treats a closing child like a missing one. A dialog on its way out therefore neither gets
// messages from here nor keeps its slot occupied for ShowDialog.
FrHandle Child(FrHandle frame, u32 id) {
    const FrHandle c = FrFrameGetChild(frame, id);
    return c && !FrFrameIsClosing(c) ? c : 0;
}

void DestroyChild(FrHandle frame, u32 id) {
    if (const FrHandle c = Child(frame, id))
        FrFrameDestroy(c);
}

FrHandle Dialog(FrHandle frame, u32 kind) {
    return Child(frame, ACT_FRLOGIN_DIALOG_FIRST + kind);
}

void DestroyDialog(FrHandle frame, u32 kind) {
    DestroyChild(frame, ACT_FRLOGIN_DIALOG_FIRST + kind);
}

void EnableChild(FrHandle frame, u32 id, u32 enable) {
    if (const FrHandle c = Child(frame, id))
        FrFrameEnable(c, enable);
}

// The login dialog is built in and the other kinds come from the table. A kind without a proc gets
// the stub, which reports code 7 at once; OnNotify takes that as a refusal for the agreement,
// rename, validation and account choice, so the login does not hang on an empty dialog.
FrMsgProc DialogProc(u32 kind) {
    if (kind == ACT_LOGIN_DLG_LOGIN)
        return ActDlgLoginProc;
    const FrMsgProc proc = N().dialogProc(kind);
    return proc ? proc : ActLoginStubDialogProc;
}

// A step the server's answers start: an older dialog of the kind, left by
// an earlier answer, makes way.
FrHandle ShowFreshDialog(FrHandle frame, u32 kind, FrParam value);

// Opens the dialog of a kind in its own slot, the child id FIRST + kind, so a kind can be open
// once at a time. The caller makes sure the slot is free; ShowFreshDialog does that for steps that
// can repeat. Returns 0 if the dialog was not made or the frame went away meanwhile.
FrHandle ShowDialog(FrHandle frame, u32 kind, u32 style, FrParam value) {
    ASSERT_MSG(kind < ACT_LOGIN_DLG_KINDS, "login dialog kind out of range");
    ASSERT_MSG(!Dialog(frame, kind), "login dialog slot in use");
    const FrHandle d =
        FrFrameCreate(frame, style, ACT_FRLOGIN_DIALOG_FIRST + kind, DialogProc(kind), value, kDialogs[kind].name);
    // Creating a child runs its proc, which may end the parent too. In that case neither handle
    // may be used further down.
    if (!d || !FrFrameIsValid(frame))
        return 0;
    FrFramePushProc(d, UiCtlDlgProc, 0);
    FrFrameSetTitle(d, TextEncodeId(kDialogs[kind].title));
    FrFrameApplyForm(frame, u"ActFrLogin");
    return d;
}

FrHandle ShowFreshDialog(FrHandle frame, u32 kind, FrParam value) {
    if (const FrHandle old = Dialog(frame, kind))
        FrFrameDestroy(old);
    // Destroying the old dialog can have side effects on the frame, so its validity is tested
    // again before a new child is hung on it.
    return FrFrameIsValid(frame) ? ShowDialog(frame, kind, 0, value) : 0;
}

// Gives control back to the login dialog and the message panel, undoing DisableLogin. It skips a
// child that does not exist, so it also serves during creation and whenever the frame is enabled.
void Resume(FrHandle frame) {
    if (const FrHandle login = Dialog(frame, ACT_LOGIN_DLG_LOGIN)) {
        FrFrameEnable(login, 1);
        FrFrameShow(login, 1);
        FrFrameSetFocus(login);
    }
    EnableChild(frame, ACT_FRLOGIN_MOTD, 1);
}

// Another dialog takes charge: the login dialog and the panel wait.
void DisableLogin(FrHandle frame) {
    EnableChild(frame, ACT_FRLOGIN_DIALOG_FIRST + ACT_LOGIN_DLG_LOGIN, 0);
    EnableChild(frame, ACT_FRLOGIN_MOTD, 0);
}

// Can be called repeatedly: an existing panel is kept. A null proc from the table means that no
// panel is wanted.
void CreateMotd(FrHandle frame) {
    if (Child(frame, ACT_FRLOGIN_MOTD))
        return;
    const FrMsgProc proc = N().motdProc();
    if (!proc)
        return;
    const FrHandle motd = FrFrameCreate(frame, 0, ACT_FRLOGIN_MOTD, proc, 0, u"Motd");
    // With the second sign-in step open the panel waits, as it does
    // wherever a dialog is in charge.
    if (motd && Dialog(frame, ACT_LOGIN_DLG_SECONDARY_AUTH))
        FrFrameEnable(motd, 0);
}

// The server's region wins over the locale's. With region -1 and localeRegion 1 the result is 1;
// once the server reports 2 it is 2.
i32 RatingRegion(const FrameState* s) {
    return s->region == -1 ? s->localeRegion : s->region;
}

// Pushed on top of the image proc to put a border around the picture. The paint case breaks
// instead of returning, so the message still reaches the image below.
u32 ReasonProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_PAINT_REQUEST: {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (p->dirty & 1) {
            // The border reaches past the frame by 3 at the sides, 5 below and 12 above. A frame
            // with left 10, bottom 20, right 177 and top 148 gives 7, 15, 180, 160.
            const FrRect r{p->frame.left - 3, p->frame.bottom - 5, p->frame.right + 3, p->frame.top + 12};
            const UiArtName n = UiArtFile(296233);
            FrFrameAddNineGrid(msg->frame, r, FrInsets{9, 10, 9, 3}, n.text, 128, 128, 7, 0, UI_LAYER_ART, nullptr);
        }
        break;
    }
    // The same four numbers as the insets of the nine-grid above; changing one set alone would
    // move the picture against its border.
    case FR_MSG_MARGINS:
        *reinterpret_cast<FrRect*>(lparam) = FrRect{9, 10, 9, 3};
        return 0;
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// Brings the rating notice in line with the current region. The rating picture carries its region
// as user data, so a repeated report of the same region leaves the three children alone.
void UpdateRating(FrHandle frame, FrameState* s) {
    const i32 r = RatingRegion(s);
    if (const FrHandle rating = Child(frame, ACT_FRLOGIN_RATING); rating && i32(FrFrameGetUserData(rating)) == r)
        return;
    // All three go before any is made again, because the new ones reuse the ids. For a region
    // without a notice this is all that happens besides the layout.
    DestroyChild(frame, ACT_FRLOGIN_RATING);
    DestroyChild(frame, ACT_FRLOGIN_RATING_REASON);
    DestroyChild(frame, ACT_FRLOGIN_RATING_TEXT);
    if (r == i32(kRatingRegion)) {
        const UiArtName file = UiArtFile(106033);
        const HGrMaterial sheet = FrModelMaterial(file.text, 7, 0);
        // Both pictures are cut from one sheet, 256 texels wide by these fractions: the reason
        // takes 167 columns from 0, the rating 85 columns from 170. Sizes equal the cut, so a
        // texel maps to one unit.
        const CtlImgRecord reason{sheet, FrUv{167.0f / 256, 1}, FrUv{0, 0}, FrSize{167, 128}};
        if (const FrHandle c = FrFrameCreate(frame, 0, ACT_FRLOGIN_RATING_REASON, CtlImgProc,
                                             reinterpret_cast<FrParam>(&reason), u"RatingKoreaReason"))
            FrFramePushProc(c, ReasonProc, 0);
        if (sheet) {
            const CtlImgRecord rating{sheet, FrUv{85.0f / 256, 1}, FrUv{170.0f / 256, 0}, FrSize{85, 128}};
            if (const FrHandle c = FrFrameCreate(frame, 0, ACT_FRLOGIN_RATING, CtlImgProc,
                                                 reinterpret_cast<FrParam>(&rating), u"RatingKorea"))
                FrFrameSetUserData(c, kRatingRegion);
            // Closed after both image frames have been created, since both creation records carry
            // this handle.
            HandleCloseSafe(sheet);
        }
        if (const FrHandle t = FrFrameCreate(frame, kRatingTextStyle, ACT_FRLOGIN_RATING_TEXT, CtlTextProc,
                                             reinterpret_cast<FrParam>(TextEncodeId(kRatingTextId)),
                                             u"RatingKoreaTxt")) {
            FrFrameSend(t, CTL_TEXT_MSG_SET_FLAGS, 8, 0);
            FrFrameSetFont(t, kRatingTextFont);
        }
    }
    FrFrameApplyForm(frame, u"ActFrLogin");
}

// The end of the chain. The parent gets a pointer into the frame's own state and may destroy the
// frame in answer, so callers do nothing with the frame or the state afterwards.
void Complete(FrHandle frame, FrameState* s) {
    FrFrameShow(frame, 0);
    FrFrameNotifyParent(frame, 6, reinterpret_cast<FrParam>(&s->loginResult), 0);
}

// The last check. Without a challenge in the result the login is complete; otherwise the card
// dialog opens and the matrix event decides in OnEvent.
void CheckMatrixCard(FrHandle frame, FrameState* s) {
    if (N().resultMatrixCard(&s->loginResult)) {
        DisableLogin(frame);
        ActMatrixChallenge challenge{};
        // The table returns an untyped pointer into the result, so the bytes are copied into a
        // properly typed and aligned object before the cells are read.
        std::memcpy(&challenge, N().resultMatrixChallenge(&s->loginResult), sizeof challenge);
        // The cells come from the server: one off the card fails the login
        // as a wrong answer would, instead of ending the program.
        if (!ActMatrixChallengeValid(&challenge)) {
            char line[96];
            std::snprintf(line, sizeof line, "Matrix card challenge off the card: %u %u %u", challenge.cell[0],
                          challenge.cell[1], challenge.cell[2]);
            N().log(2, line);
            UiErrorEvent event{};
            event.code = kMatrixBadChallenge;
            DestroyChild(frame, ACT_FRLOGIN_MATRIX_ERROR);
            // Shown under the same id as a wrong answer's box, so confirming it runs the same path
            // in OnNotify: the card dialog goes, then logout and Resume.
            UiErrorShowEvent(frame, ACT_FRLOGIN_MATRIX_ERROR, kEventMatrix, &event);
            return;
        }
        ShowFreshDialog(frame, ACT_LOGIN_DLG_MATRIX_CARD,
                        reinterpret_cast<FrParam>(N().resultMatrixChallenge(&s->loginResult)));
        return;
    }
    Complete(frame, s);
}

// Asks for the agreement if the account's accepted version differs from the region's, else moves
// on to the card. A region outside 0 to 6 skips the agreement.
void CheckEula(FrHandle frame, FrameState* s) {
    const i32 region = N().homeRegion();
    // The region comes from the server: only the table's rows are looked up.
    if (region >= 0 && region <= 6) {
        const u32 version = N().eulaVersion(u32(region));
        // Version 0 means there is nothing to accept, and the low bytes alone are compared. A
        // current version of 0x105 matches an accepted 0x05, while 6 against 5 opens the dialog.
        if (version && (version & 0xFF) != (N().resultEulaVersion(&s->loginResult) & 0xFF)) {
            DisableLogin(frame);
            // The dialog reads its number through the pointer while it is made.
            const u32 agreement = u32(region);
            ShowFreshDialog(frame, ACT_LOGIN_DLG_EULA, reinterpret_cast<FrParam>(&agreement));
            return;
        }
    }
    CheckMatrixCard(frame, s);
}

// Entry of the chain after a login. A notice without a result is dropped and leaves the state as
// it was.
void AfterLogin(FrHandle frame, FrameState* s, const FrNotifyRecord* n) {
    const auto* result = reinterpret_cast<const GcLoginResult*>(n->first);
    if (!result)
        return;
    // Copied because the later steps run from other messages, long after this notice and its
    // record are gone.
    std::memcpy(&s->loginResult, result, sizeof s->loginResult);
    s->loginKind = u32(n->second);
    DestroyDialog(frame, ACT_LOGIN_DLG_SECONDARY_AUTH);
    if (s->loginKind == 2 || s->loginKind == 3) {
        EnableChild(frame, ACT_FRLOGIN_DIALOG_FIRST + ACT_LOGIN_DLG_LOGIN, 0);
        // The pair itself lives for this block alone, so the dialog has to read it while it is
        // created. The result it points to lives as long as the frame.
        const ActValidationParam pair{&s->loginResult, s->loginKind};
        ShowFreshDialog(frame, ACT_LOGIN_DLG_VALIDATION, reinterpret_cast<FrParam>(&pair));
        return;
    }
    CheckEula(frame, s);
}

// The way back for a step turned down after the login had gone through: the session is dropped
// before the login dialog is usable again.
void LogOutAndResume(FrHandle frame) {
    N().logout();
    Resume(frame);
}

// Dispatches by sender first, because the codes have no common meaning. Code 6 accepts the
// agreement but cancels the matrix card, and code 7 is the other way round: it refuses the
// agreement and carries the card's answer.
void OnNotify(FrHandle frame, FrameState* s, const FrNotifyRecord* n) {
    const u32 id = n->senderId, code = n->code;
    if (id == ACT_FRLOGIN_HIDE_UI) {
        if (code == CTL_BTN_CHECKED || code == CTL_BTN_UNCHECKED)
            N().prSetFlag(ACT_FRLOGIN_PREF_HIDE_UI, code == CTL_BTN_CHECKED ? 1 : 0);
        return;
    }
    if (id == ACT_FRLOGIN_OPTIONS) {
        if (code == 6)
            N().broadcast(ACT_FRLOGIN_MSG_OPTIONS, 0, 0);
        return;
    }
    if (id == ACT_FRLOGIN_MESSAGE_BOX) {
        // This box follows validation code 9. Confirming it takes up the chain at the agreement,
        // with the login result still kept in the state.
        if (code == 6)
            CheckEula(frame, s);
        return;
    }
    if (id == ACT_FRLOGIN_MATRIX_ERROR) {
        if (code == 6) {
            DestroyChild(frame, ACT_FRLOGIN_MATRIX_ERROR);
            // The card dialog was shown again beneath the error box, so both have to go before the
            // login dialog takes over.
            DestroyDialog(frame, ACT_LOGIN_DLG_MATRIX_CARD);
            LogOutAndResume(frame);
        }
        return;
    }
    // Keeps the subtraction below from wrapping and the kind within the dialog range; notices of
    // other children end here.
    if (id < ACT_FRLOGIN_DIALOG_FIRST || id >= ACT_FRLOGIN_DIALOG_FIRST + ACT_LOGIN_DLG_KINDS)
        return;
    const u32 kind = id - ACT_FRLOGIN_DIALOG_FIRST;
    switch (kind) {
    case ACT_LOGIN_DLG_EULA:
        if (code == 6) {
            N().acceptEula(u32(n->first) & 0xFF);
            DestroyDialog(frame, kind);
            // Goes on to the card instead of back to CheckEula: the stored result still holds the
            // old accepted version, so the check would ask again.
            CheckMatrixCard(frame, s);
        } else if (code == 7) {
            DestroyDialog(frame, kind);
            LogOutAndResume(frame);
        }
        break;
    case ACT_LOGIN_DLG_LOGIN:
        switch (code) {
        case ACT_DLGLOGIN_DONE: AfterLogin(frame, s, n); break;
        case ACT_DLGLOGIN_CREATE: {
            i32 region = RatingRegion(s);
            // The parent gets the region along with the request, the server's if known and the
            // locale's otherwise.
            FrFrameNotifyParent(frame, 7, FrParam(region), 0);
            break;
        }
        case ACT_DLGLOGIN_FORGOT: FrFrameNotifyParent(frame, 8, 0, 0); break;
        case ACT_DLGLOGIN_CHOOSE_ACCOUNT:
            DisableLogin(frame);
            DestroyDialog(frame, ACT_LOGIN_DLG_SECONDARY_AUTH);
            ShowFreshDialog(frame, ACT_LOGIN_DLG_CHOOSE_ACCOUNT, 0);
            break;
        default: break;
        }
        break;
    case ACT_LOGIN_DLG_MATRIX_CARD:
        if (code == 7) {
            // Ten characters and the terminator. A notice without text sends an empty answer.
            char16_t answer[11] = {};
            if (n->first)
                StrCopyW(answer, reinterpret_cast<const char16_t*>(n->first), 11);
            N().matrixAnswer(answer);
            // The answer is a login secret, so the local copy is erased as soon as it has been
            // passed on.
            CptWipe(answer, sizeof answer);
            if (const FrHandle d = Dialog(frame, kind))
                FrFrameShow(d, 0);
        } else if (code == 6) {
            DestroyDialog(frame, kind);
            LogOutAndResume(frame);
        }
        break;
    case ACT_LOGIN_DLG_RENAME:
        if (code == 6) {
            // The change request's result: the old and the new address.
            char16_t oldName[64] = {}, newName[64] = {};
            if (const auto* names = reinterpret_cast<const GcChangeEmailResult*>(n->first)) {
                StrCopyW(oldName, names->accountName, 64);
                StrCopyW(newName, names->email, 64);
            }
            // The names were copied above first, since the record behind the notice may belong to
            // the dialog destroyed here.
            DestroyDialog(frame, kind);
            // The address has changed, so the session ends and the login dialog is emptied; the
            // user signs in again with the new one.
            N().logout();
            if (const FrHandle login = Dialog(frame, ACT_LOGIN_DLG_LOGIN))
                FrFrameSend(login, ACT_DLGLOGIN_MSG_CLEAR_ALL, 0, 0);
            Resume(frame);
            // Its own id: child 0 is the bottom bar.
            DestroyChild(frame, ACT_FRLOGIN_RENAME_BOX);
            UiErrorDialogCreate(frame, ACT_FRLOGIN_RENAME_BOX,
                                TextEncodeIdArgs(kRenameText, {TextArgStr(7, oldName), TextArgStr(8, newName)}), 1,
                                0);
        } else if (code == 7) {
            DestroyDialog(frame, kind);
            LogOutAndResume(frame);
        }
        break;
    // Four ways on: 6 opens the rename dialog, 7 logs out, 8 continues with the agreement, and 9
    // gives the login dialog back with a message that quotes up to 19 characters from the login
    // result.
    case ACT_LOGIN_DLG_VALIDATION:
        if (code == 6) {
            DestroyDialog(frame, kind);
            EnableChild(frame, ACT_FRLOGIN_DIALOG_FIRST + ACT_LOGIN_DLG_LOGIN, 0);
            ShowFreshDialog(frame, ACT_LOGIN_DLG_RENAME, 0);
        } else if (code == 7) {
            DestroyDialog(frame, kind);
            LogOutAndResume(frame);
        } else if (code == 8) {
            DestroyDialog(frame, kind);
            CheckEula(frame, s);
        } else if (code == 9) {
            DestroyDialog(frame, kind);
            Resume(frame);
            char16_t text[20] = {};
            StrCopyW(text, s->loginResult.extra, 20);
            DestroyChild(frame, ACT_FRLOGIN_MESSAGE_BOX);
            UiErrorDialogCreate(frame, ACT_FRLOGIN_MESSAGE_BOX,
                                TextEncodeIdArgs(kValidationText, {TextArgStr(7, text)}), 1, 0);
        }
        break;
    case ACT_LOGIN_DLG_CHOOSE_ACCOUNT:
        if (code == 6) {
            char16_t name[64] = {};
            if (n->first)
                StrCopyW(name, reinterpret_cast<const char16_t*>(n->first), 64);
            // The name is sent before the dialog is destroyed, and the login dialog comes back to
            // wait for its next DONE notice.
            N().requestGameToken(name);
            DestroyDialog(frame, kind);
            Resume(frame);
        } else if (code == 7) {
            DestroyDialog(frame, kind);
            N().cancelRequests(kCancelLogin);
            Resume(frame);
        }
        break;
    case ACT_LOGIN_DLG_SECONDARY_AUTH:
        if (code == 6) {
            DestroyDialog(frame, kind);
            N().cancelRequests(kCancelLogin);
            Resume(frame);
        }
        break;
    default: break;
    }
}

// Handles the events sent by the login layer. Events that carry a value are dropped unless at
// least four bytes of payload are there; memcpy reads them without assuming alignment.
void OnEvent(FrHandle frame, FrameState* s, const FrAppEventRecord* e) {
    if (!e)
        return;
    switch (e->code) {
    case kEventRegion:
        if (e->size < 4 || !e->extra)
            return;
        std::memcpy(&s->region, e->extra, 4);
        UpdateRating(frame, s);
        return;
    case kEventMotd:
        // The form is applied again just when a panel was missing, since nothing in the layout
        // changes otherwise.
        if (!Child(frame, ACT_FRLOGIN_MOTD)) {
            CreateMotd(frame);
            FrFrameApplyForm(frame, u"ActFrLogin");
        }
        return;
    case kEventMatrix: {
        if (e->size < 4 || !e->extra)
            return;
        u32 result = 0;
        std::memcpy(&result, e->extra, 4);
        // Only an answer that was asked for counts: without the card's
        // dialog nobody logged in.
        const FrHandle card = Dialog(frame, ACT_LOGIN_DLG_MATRIX_CARD);
        if (!card)
            return;
        FrFrameShow(card, 1);
        // 0 means the card was accepted and finishes the login. Another value is shown as an
        // error, with the card dialog visible behind the box.
        if (result) {
            UiErrorEvent event{};
            event.code = result;
            DestroyChild(frame, ACT_FRLOGIN_MATRIX_ERROR);
            UiErrorShowEvent(frame, ACT_FRLOGIN_MATRIX_ERROR, kEventMatrix, &event);
        } else {
            DestroyDialog(frame, ACT_LOGIN_DLG_MATRIX_CARD);
            Complete(frame, s);
        }
        return;
    }
    default: return;
    }
}

// Centres the logo at the top edge, with y growing upward. In a 1024 by 768 frame the first row,
// 512 by 128 with offset -18, covers x 256 to 768 and y 622 to 750.
void DrawLogo(FrHandle frame, const FrPaintRecord* p) {
    const ActFrLoginLogo& logo = kActFrLoginLogo[ActFrLoginLogoRow(N().textLanguage(), N().localeLanguage())];
    const float w = float(logo.width), h = float(logo.height);
    const float W = p->width, H = p->height;
    const FrRect rect{W / 2 - w / 2, H - h + logo.offset, W / 2 + w / 2, H + logo.offset};
    const UiArtName name = UiArtFile(logo.fileId);
    FrFrameAddTexturedQuad(frame, rect, name.text, logo.width, logo.height, FrTexelPoint{0, 0},
                           FrTexelPoint{logo.width, logo.height}, 7, 18, kLogoLayer, nullptr);
}

// Builds the children in an order that matters: the login dialog comes before Resume, which
// focuses it, and the region is settled before the rating notice is drawn up.
void Create(FrHandle frame, FrameState* s) {
    if (const FrHandle hide = FrFrameCreate(frame, 0, ACT_FRLOGIN_HIDE_UI, UiCtlHideUiProc, 0, u"HideUi")) {
        FrFramePushProc(hide, UiCtlHoverFadeProc, 0);
        FrFramePushProc(hide, UiCtlBackgroundProc, UI_BACK_DARK);
        if (N().prFlag(ACT_FRLOGIN_PREF_HIDE_UI))
            FrFrameSend(hide, CTL_BTN_MSG_SET_CHECKED, 1, 0);
    }
    ShowDialog(frame, ACT_LOGIN_DLG_LOGIN, 0, s->creation);
    // If the login dialog's creation ended the frame, detaching has freed the state as well, so
    // nothing below may touch it.
    if (!FrFrameIsValid(frame))
        return;
    FrFrameCreate(frame, kOptionsStyle, ACT_FRLOGIN_OPTIONS, UiCtlBtnProc,
                  reinterpret_cast<FrParam>(TextEncodeId(kOptionsText)), u"OptionsBtn");
    if (const FrHandle bar = FrFrameCreate(frame, 0, ACT_FRLOGIN_BOTTOM_BAR, UiArtBannerBarProc, 0, u"BottomBar"))
        FrFrameSetLayer(bar, -1);
    s->region = -1;
    const i32 locale = N().localeRegion();
    s->localeRegion = locale == -1 ? 0 : locale;
    // Subscribed before the territory is asked for, so an answer that arrives from here on still
    // reaches OnEvent. If the server has not answered yet, region stays -1 until then.
    FrFrameSubscribe(frame, FR_MSG_APP_EVENT);
    i32 server = -1;
    if (N().serverTerritory(&server) == 0)
        s->region = server;
    UpdateRating(frame, s);
    s->loginKind = 0;
    Resume(frame);
    CreateMotd(frame);
    FrFrameApplyForm(frame, u"ActFrLogin");
    FrFrameSubscribe(frame, FR_MSG_LANGUAGE);
}

// Null before attach and after detach, which is why the message cases test it.
FrameState* StateOf(const FrMessage* msg) {
    return static_cast<FrameState*>(*msg->instance);
}

}  // namespace

// Indexed by ActFrLoginLogoRow: the default, Traditional Chinese, Simplified Chinese. The last
// number shifts the logo vertically in DrawLogo, and a positive one pushes it past the top edge.
const ActFrLoginLogo kActFrLoginLogo[3] = {
    {134737, 512, 128, -18.0f},
    {164309, 512, 256, 0.0f},
    {199311, 512, 256, 26.0f},
};

// Either language is enough to pick a row, and Traditional is tested first. Text language 7 with
// locale language 6 therefore gives row 1, not 2.
u32 ActFrLoginLogoRow(u32 textLanguage, u32 localeLanguage) {
    if (textLanguage == kLanguageTraditional || localeLanguage == kLanguageTraditional)
        return 1;
    if (textLanguage == kLanguageSimplified || localeLanguage == kLanguageSimplified)
        return 2;
    return 0;
}

// Dropped without a trace when no login dialog is open. The value is passed on as it came.
void ActFrLoginForward(FrHandle frame, FrParam value) {
    if (const FrHandle login = Dialog(frame, ACT_LOGIN_DLG_LOGIN))
        FrFrameSend(login, ACT_DLGLOGIN_MSG_AUTO_SUBMIT, value, 0);
}

// Cases that break let the message continue to the procs below through CtlPassOn; those that
// return end it here. After a handler that can destroy the frame, validity is tested so that a
// dead frame is not passed on.
u32 ActFrLoginProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlDefGroupProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_PAINT_REQUEST: {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (p->dirty & (1u << kLogoLayer))
            DrawLogo(frame, p);
        break;
    }
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "login frame attached twice");
        auto* s = static_cast<FrameState*>(MEMALLOC(sizeof(FrameState), MEM_FLAG_ZERO));
        const FrParam* param = reinterpret_cast<const FrParam*>(wparam);
        s->creation = param ? *param : 0;
        *msg->instance = s;
        // The procs below attach first, so the frame is set up when Create hangs children on it.
        // Their result is kept and returned at the end.
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (FrFrameIsValid(frame))
            Create(frame, s);
        return r;
    }
    case FR_MSG_DETACH:
        if (FrameState* s = StateOf(msg)) {
            // The state holds a login result, so it is cleared before the memory goes back to the
            // heap.
            std::memset(s, 0, sizeof *s);
            MemFree(s);
            *msg->instance = nullptr;
        }
        break;
    case FR_MSG_CHILD_NOTIFY:
        if (FrameState* s = StateOf(msg)) {
            OnNotify(frame, s, reinterpret_cast<const FrNotifyRecord*>(wparam));
            if (!FrFrameIsValid(frame))
                return 0;
        }
        break;
    case FR_MSG_ENABLE:
        if (wparam)
            Resume(frame);
        break;
    case FR_MSG_LANGUAGE:
        // The logo depends on the text language, so all layers are drawn again.
        FrFrameInvalidateLayers(frame, ~0u);
        break;
    case FR_MSG_APP_EVENT:
        if (FrameState* s = StateOf(msg)) {
            OnEvent(frame, s, reinterpret_cast<const FrAppEventRecord*>(wparam));
            if (!FrFrameIsValid(frame))
                return 0;
        }
        break;
    case ACT_FRLOGIN_MSG_AUTO_LOGIN:
        // The dialog logs in with the given password.
        if (const auto* login = reinterpret_cast<const UiPregameLogin*>(wparam))
            ActFrLoginForward(frame, reinterpret_cast<FrParam>(login->password));
        return 0;
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// Stands for a dialog that has no proc of its own. It reports code 7 from a timer and not from
// attach, because the parent answers by destroying the dialog while ShowDialog would still be
// setting it up.
u32 ActLoginStubDialogProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_ATTACH: {
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        if (FrFrameIsValid(msg->frame))
            FrFrameSetTimer(msg->frame, 1, 0.0f);
        return r;
    }
    case FR_MSG_TIMER:
        if (wparam && reinterpret_cast<const FrTimerMessage*>(wparam)->id == 1) {
            FrFrameNotifyParent(msg->frame, 7, 0, 0);
            return 0;
        }
        break;
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}
