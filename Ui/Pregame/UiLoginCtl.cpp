// The login control: account (with its regional suffix), password and
// security code fields and the remember switch, answering the dialog's
// class messages 1064 to 1070.
#include <cstring>

#include "Base/crypt/CptApi.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlStat.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Pregame/UiLogin.h"

namespace {

constexpr u32 kTextAccount = 171, kTextPassword = 172, kTextRemember = 89051;
constexpr u32 kTextSecurityTitle = 89049, kTextSecurityDesc = 89050;
constexpr u32 kLabelStyle = UI_LABEL_PADDED;
constexpr u32 kRememberStyle = CTL_BTN_CHECK;
constexpr u32 kPasswordStyle = CTL_EDIT_PASSWORD;
constexpr u32 kSecurityStyle = 0x24B800;
constexpr u32 kSuffixStyle = 0x8100;
constexpr u32 kSecurityPage = 15;
constexpr u32 kTextLanguageKorean = 1, kTextLanguageTraditional = 6, kTextLanguageJapanese = 8;
constexpr u32 kNoSuffix = 0;

const UiLoginOps& N() {
    return UiLoginN();
}

// A child that is already closing counts as absent, so callers don't send to it and a suffix label
// being destroyed can be replaced by a new one.
FrHandle Child(FrHandle frame, u32 id) {
    const FrHandle c = FrFrameGetChild(frame, id);
    return c && !FrFrameIsClosing(c) ? c : 0;
}

// A missing field has length 0, so a control without an account or password child never reports
// ready.
u32 Length(FrHandle edit) {
    if (!edit)
        return 0;
    u32 n = 0;
    FrFrameSend(edit, CTL_EDIT_MSG_GET_LENGTH, 0, reinterpret_cast<FrParam>(&n));
    return n;
}

void SetText(FrHandle edit, const char16_t* text) {
    if (edit)
        FrFrameSend(edit, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<FrParam>(text), 0);
}

// ------------------------------------------------------------ account edit

struct AccountEdit {
    FrHandle frame;
    // Starts at 3 on attach and changes only through ACT_ACCOUNT_MSG_TERRITORY, which brings 0 to
    // 2. Values 1 and 2 fix the suffix; 0 and 3 leave it to the text language and then the login
    // server.
    u32 territory;
};

// Null before attach has stored the state and after detach has freed it, so message handlers test
// it first.
AccountEdit* Edit(const FrMessage* msg) {
    return static_cast<AccountEdit*>(*msg->instance);
}

FrHandle SuffixLabel(FrHandle edit) {
    return Child(edit, ACT_SUFFIX_CHILD);
}

void DestroySuffix(FrHandle edit) {
    if (const FrHandle label = SuffixLabel(edit))
        FrFrameDestroy(label);
}

// An at sign anywhere in the typed text means the user wrote a full address, and no suffix is
// offered.
bool HasAt(const char16_t* text) {
    for (; *text; ++text)
        if (*text == u'@')
            return true;
    return false;
}

// Brings the suffix label in line with the typed text, the territory, the language and the server.
// The label exists only while a suffix applies, so FullName can take its presence as the sign to
// append it. Its user data holds the kind it shows, which spares rewriting an unchanged text
// unless forced is set.
void UpdateSuffix(AccountEdit* e, bool forced) {
    const FrHandle edit = e->frame;
    char16_t text[ACT_ACCOUNT_CHARS] = {};
    CtlEditGetText(edit, ACT_ACCOUNT_CHARS, text);
    if (HasAt(text)) {
        DestroySuffix(edit);
        return;
    }
    i32 server = -1;
    // The value counts only when the call returns 0. Otherwise it goes back to -1, whatever was
    // written to it, and matches no server territory.
    if (N().serverTerritory(&server) != 0)
        server = -1;
    const u32 kind = ActAccountSuffixKind(e->territory, N().textLanguage(), server);
    const char16_t* word = kind != kNoSuffix ? N().suffixWord(kind) : nullptr;
    if (!word || !word[0]) {
        DestroySuffix(edit);
        return;
    }
    FrHandle label = SuffixLabel(edit);
    if (!label) {
        label = FrFrameCreate(edit, kSuffixStyle, ACT_SUFFIX_CHILD, CtlTextProc, 0, nullptr);
        if (!label)
            return;
        // 7 lies outside the kinds that ActAccountSuffixKind returns, so a new label fails the
        // comparison below and gets its text even when the update is not forced.
        FrFrameSetUserData(label, ACT_SUFFIX_UNSET);
        u32 colour = ACT_SUFFIX_COLOUR;
        FrFrameSend(label, CTL_TEXT_MSG_SET_COLOUR, reinterpret_cast<FrParam>(&colour), 0);
    }
    if (kind == FrFrameGetUserData(label) && !forced)
        return;
    // The at sign takes the first of the 64 places, which leaves 63 for the word and its
    // terminator.
    char16_t suffix[ACT_ACCOUNT_CHARS];
    suffix[0] = u'@';
    StrCopyW(suffix + 1, word, ACT_ACCOUNT_CHARS - 1);
    CtlTextSetText(label, TextEncodeIdArgs(ACT_SUFFIX_TEXT, {TextArgStr(7, suffix)}));
    FrFrameSetUserData(label, kind);
}

// Puts the label right behind the typed text by measuring that text with the edit as the measuring
// frame. It has to run again after each change of text or size, since the label does not follow by
// itself.
void PlaceSuffix(FrHandle edit) {
    const FrHandle label = SuffixLabel(edit);
    if (!label)
        return;
    char16_t text[ACT_ACCOUNT_CHARS] = {};
    CtlEditGetText(edit, ACT_ACCOUNT_CHARS, text);
    FrSize measured{};
    const FrRect room{0, 0, 4096, 1024};
    FrFrameMeasureText(&measured, edit, text, StrLenW(text), &room, FR_TEXT_SINGLE_LINE, -1, 0, nullptr);
    FrPoint pos{};
    FrSize size{}, parent{};
    FrFrameGetGeometry(edit, &pos, &size, &parent, nullptr);
    // With text 120 wide in a field 200 wide the label starts at 124 and is 76 wide. With text 198
    // wide it would start at 202, beyond the edge, and its width is held at 0 instead of going
    // negative.
    const float x = measured.width + 4.0f;
    FrFrameSetRect(label, FrPoint{x, 0.0f}, FrSize{size.width > x ? size.width - x : 0.0f, size.height});
}

void Relayout(FrHandle edit) {
    PlaceSuffix(edit);
}

// Marks each character that an account may not contain, then renews the suffix. The suffix is
// updated before it is placed because the update may create or destroy the label.
void OnAccountChanged(AccountEdit* e) {
    const FrHandle edit = e->frame;
    char16_t text[ACT_ACCOUNT_CHARS] = {};
    CtlEditGetText(edit, ACT_ACCOUNT_CHARS, text);
    const u32 count = StrLenW(text);
    u32 marks[ACT_ACCOUNT_CHARS] = {};
    for (u32 i = 0; i < count; ++i)
        marks[i] = ActAccountCharInvalid(text[i]);
    const CtlEditCharList list{count, marks};
    FrFrameSend(edit, CTL_EDIT_MSG_SET_CHAR_LIST, reinterpret_cast<FrParam>(&list), 0);
    // The send can end with the edit gone, and detach frees e, so neither may be touched after
    // that.
    if (!FrFrameIsValid(edit))
        return;
    UpdateSuffix(e, false);
    Relayout(edit);
}

// Writes the typed name followed by the text the label displays, which gives the complete account.
// Without a label, as when the user typed an at sign, the typed text stands alone. count includes
// the terminator.
void FullName(FrHandle edit, u32 count, char16_t* out) {
    if (!out || !count)
        return;
    CtlEditGetText(edit, count, out);
    const FrHandle label = SuffixLabel(edit);
    if (!label)
        return;
    TArray<char16_t> shown;
    CtlTextGetDisplayText(label, &shown);
    const u32 have = StrLenW(out);
    // The limit keeps one place for the terminator. With count 8 and five typed characters, two
    // suffix characters go to places 5 and 6 and the zero to 7; the rest is cut off.
    for (u32 i = 0; i < shown.Count() && shown[i] && have + i + 1 < count; ++i) {
        out[have + i] = shown[i];
        out[have + i + 1] = 0;
    }
}

// ------------------------------------------------------------ control

// Attach carries the address of the creation value.
const ActLoginPrefill* Prefill(FrParam wparam) {
    // There are two levels here: wparam points to the creation value, and that value is itself the
    // pointer to the prefill. Either may be null, and the result is then null.
    const FrParam* param = reinterpret_cast<const FrParam*>(wparam);
    return param ? reinterpret_cast<const ActLoginPrefill*>(*param) : nullptr;
}

// Only account and password count; an empty security code does not hold back the login. A disabled
// account field still counts by its text.
u32 Ready(FrHandle frame) {
    return Length(Child(frame, ACT_CTLLOGIN_ACCOUNT)) && Length(Child(frame, ACT_CTLLOGIN_PASSWORD)) ? 1 : 0;
}

void RaiseReady(FrHandle frame) {
    FrFrameNotifyParent(frame, 6, Ready(frame), 0);
}

// A field left out by the control's style stays drawn, out of input.
bool Shown(FrHandle c) {
    return c && FrFrameIsEnabled(c);
}

void Focus(FrHandle c) {
    if (c)
        FrFrameSetFocus(c);
}

// Builds the children, fills them from the prefill and the stored remember flag, and applies the
// form once they all exist. Prefill may be null, and an empty string in it leaves its field
// untouched.
void Create(FrHandle frame, u32 style, const ActLoginPrefill* prefill) {
    FrFrameCreate(frame, kLabelStyle, ACT_CTLLOGIN_TXT_ACCOUNT, UiCtlLabelProc,
                  reinterpret_cast<FrParam>(TextEncodeId(kTextAccount)), u"TxtAccount");
    const FrHandle account = FrFrameCreate(frame, 0, ACT_CTLLOGIN_ACCOUNT, ActAccountEditProc, 0, u"EditAccount");
    // The left-out account field is still created, only disabled, so it can carry a prefilled name
    // that Ready and GetCredentials read as usual.
    if (account && (style & ACT_LOGIN_STYLE_NO_ACCOUNT))
        FrFrameEnable(account, 0);
    const bool prefilled = prefill && prefill->account[0];
    if (account && prefilled)
        SetText(account, prefill->account);
    // Unlike the fields, the remember switch is not created at all when the style leaves it out.
    if (!(style & ACT_LOGIN_STYLE_NO_REMEMBER)) {
        const FrHandle remember = FrFrameCreate(frame, kRememberStyle, ACT_CTLLOGIN_REMEMBER, UiCtlBtnProc,
                                                reinterpret_cast<FrParam>(TextEncodeId(kTextRemember)),
                                                u"BtnRemember");
        if (remember)
            FrFrameSend(remember, CTL_BTN_MSG_SET_CHECKED, N().prFlag(ACT_LOGIN_PREF_REMEMBER) ? 1 : 0, 0);
    }
    FrFrameCreate(frame, kLabelStyle, ACT_CTLLOGIN_TXT_PASSWORD, UiCtlLabelProc,
                  reinterpret_cast<FrParam>(TextEncodeId(kTextPassword)), u"TxtPassword");
    const FrHandle password =
        FrFrameCreate(frame, kPasswordStyle, ACT_CTLLOGIN_PASSWORD, UiCtlEditProc, 0, u"EditPassword");
    FrFrameCreate(frame, kLabelStyle, ACT_CTLLOGIN_TXT_SECURITY, UiCtlLabelProc,
                  reinterpret_cast<FrParam>(TextEncodeId(kTextSecurityTitle)), u"TxtSecurityTitle");
    FrFrameCreate(frame, kLabelStyle, ACT_CTLLOGIN_SECURITY_DESC, CtlTextMlProc,
                  reinterpret_cast<FrParam>(TextEncodeId(kTextSecurityDesc)), u"TxtSecurityDesc");
    const FrHandle security =
        FrFrameCreate(frame, kSecurityStyle, ACT_CTLLOGIN_SECURITY, UiCtlEditProc, 0, u"EditSecurity");
    // The field takes more than the 100 characters that are passed on, so GetCredentials can
    // report the full typed length.
    if (password)
        FrFrameSend(password, CTL_EDIT_MSG_SET_CAPACITY, ACT_PASSWORD_CHARS, 0);
    if (security) {
        FrFrameSend(security, CTL_EDIT_MSG_SET_CAPACITY, ACT_SECURITY_CHARS, 0);
        if (style & ACT_LOGIN_STYLE_NO_SECURITY)
            FrFrameEnable(security, 0);
        if (prefill && prefill->security[0])
            SetText(security, prefill->security);
    }
    // With the account already filled in, the password is the next thing to type.
    Focus(prefilled ? password : account);
    FrFrameApplyForm(frame, u"ActCtlLogin");
}

// Only ever disables, so it can be repeated at any time without bringing a field back into input.
void KeepOut(FrHandle frame, u32 style) {
    if (const FrHandle account = Child(frame, ACT_CTLLOGIN_ACCOUNT); account && (style & ACT_LOGIN_STYLE_NO_ACCOUNT))
        FrFrameEnable(account, 0);
    if (const FrHandle security = Child(frame, ACT_CTLLOGIN_SECURITY);
        security && (style & ACT_LOGIN_STYLE_NO_SECURITY))
        FrFrameEnable(security, 0);
}

// Showing enables the fields except those the style leaves out; hiding disables them all. The
// style has to be applied again here because a plain enable would open the left-out fields.
void OnShow(FrHandle frame, u32 style, u32 shown) {
    const FrHandle account = Child(frame, ACT_CTLLOGIN_ACCOUNT);
    const FrHandle password = Child(frame, ACT_CTLLOGIN_PASSWORD);
    const FrHandle security = Child(frame, ACT_CTLLOGIN_SECURITY);
    if (account)
        FrFrameEnable(account, shown && !(style & ACT_LOGIN_STYLE_NO_ACCOUNT));
    if (password)
        FrFrameEnable(password, shown);
    if (security)
        FrFrameEnable(security, shown && !(style & ACT_LOGIN_STYLE_NO_SECURITY));
    if (!shown) {
        // Focus is dropped only when it is on this control or inside it, so hiding the control
        // does not take it from another part of the screen.
        if (const FrHandle focus = FrGetFocusFrame(); focus && (focus == frame || FrFrameIsAncestor(frame, focus)))
            FrFrameSetFocus(0);
        return;
    }
    Focus(Length(account) ? password : account);
}

// Tab or Enter in one field: the next one that is shown.
void NextField(FrHandle frame, u32 from) {
    const FrHandle account = Child(frame, ACT_CTLLOGIN_ACCOUNT);
    const FrHandle password = Child(frame, ACT_CTLLOGIN_PASSWORD);
    const FrHandle security = Child(frame, ACT_CTLLOGIN_SECURITY);
    switch (from) {
    case ACT_CTLLOGIN_ACCOUNT: Focus(password); break;
    // The round is account, password, security code, account. Without a security code the password
    // leads back to the account, and with neither in input the focus stays where it is.
    case ACT_CTLLOGIN_PASSWORD:
        if (Shown(security))
            Focus(security);
        else if (Shown(account))
            Focus(account);
        break;
    case ACT_CTLLOGIN_SECURITY: Focus(Shown(account) ? account : password); break;
    default: break;
    }
}

void OnNotify(FrHandle frame, const FrNotifyRecord* n) {
    switch (n->senderId) {
    case ACT_CTLLOGIN_ACCOUNT:
    case ACT_CTLLOGIN_PASSWORD:
    case ACT_CTLLOGIN_SECURITY:
        // Each edit reports readiness again, including edits of the security code, though that
        // field does not affect the result.
        if (n->code == CTL_EDIT_CHANGED)
            RaiseReady(frame);
        else if (n->code == CTL_EDIT_TAB)
            NextField(frame, n->senderId);
        break;
    case ACT_CTLLOGIN_REMEMBER:
        // The preference is written as soon as the switch changes, not when the login is sent.
        if (n->code == CTL_BTN_CHECKED)
            N().prSetFlag(ACT_LOGIN_PREF_REMEMBER, 1);
        else if (n->code == CTL_BTN_UNCHECKED)
            N().prSetFlag(ACT_LOGIN_PREF_REMEMBER, 0);
        break;
    case ACT_CTLLOGIN_SECURITY_DESC:
        if (n->code == CTLTEXTML_LINK_CLICK && i32(n->first) == 1)
            N().openUrl(kSecurityPage);
        break;
    default: break;
    }
}

// Fills the record for a login. It is zeroed first, so a missing field reads as an empty string.
void GetCredentials(FrHandle frame, ActLoginCredentials* out) {
    if (!out)
        return;
    std::memset(out, 0, sizeof *out);
    if (const FrHandle account = Child(frame, ACT_CTLLOGIN_ACCOUNT))
        FrFrameSend(account, ACT_ACCOUNT_MSG_FULL_NAME, ACT_ACCOUNT_CHARS, reinterpret_cast<FrParam>(out->account));
    out->account[ACT_ACCOUNT_CHARS - 1] = 0;
    if (const FrHandle password = Child(frame, ACT_CTLLOGIN_PASSWORD)) {
        // Room for the field's whole capacity and a terminator. If 150 characters are typed, the
        // length reported is 150 while the record gets the first 100, so the length must be taken
        // before the cut.
        char16_t typed[ACT_PASSWORD_CHARS + 1] = {};
        CtlEditGetText(password, ACT_PASSWORD_CHARS + 1, typed);
        N().setPasswordLength(StrLenW(typed));
        StrCopyW(out->password, typed, ACT_PASSWORD_SENT + 1);
        // Clears the stack copy of the password. The copy in the record remains, and belongs to
        // the caller.
        CptWipe(typed, sizeof typed);
    }
    if (const FrHandle security = Child(frame, ACT_CTLLOGIN_SECURITY))
        CtlEditGetText(security, ACT_SECURITY_CHARS, out->security);
    out->portal = N().optionFlag(ACT_LOGIN_OPTION_NEWAUTH) ? 1 : 0;
}

// Reports readiness itself after emptying the field, so the parent learns that the control is no
// longer ready.
void ClearPassword(FrHandle frame) {
    SetText(Child(frame, ACT_CTLLOGIN_PASSWORD), u"");
    RaiseReady(frame);
}

void ClearAll(FrHandle frame) {
    ClearPassword(frame);
    // The report sent by ClearPassword runs the parent's code, which may destroy this control.
    if (!FrFrameIsValid(frame))
        return;
    const FrHandle account = Child(frame, ACT_CTLLOGIN_ACCOUNT);
    SetText(account, u"");
    Focus(account);
    RaiseReady(frame);
}

}  // namespace

// Letters are folded to lower case, so one range test covers both cases. 'B' and '7' give 0, while
// '#', a space and everything from 0x80 up give 1.
u32 ActAccountCharInvalid(char16_t c) {
    if (c >= 0x80)
        return 1;
    if (c >= u'A' && c <= u'Z')
        c = char16_t(c - u'A' + u'a');
    if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
        return 0;
    switch (c) {
    case u'+':
    case u'-':
    case u'.':
    case u'@':
    case u'_':
    case u';':
    case u'\\': return 0;
    default: return 1;
    }
}

// The first rule that fits wins: territory 2 or 1, then the text language, then the server.
// Territory 0 with Japanese text gives 4 even if the server reports 1.
u32 ActAccountSuffixKind(u32 territory, u32 language, i32 serverTerritory) {
    if (territory == 2)
        return 6;
    if (territory == 1)
        return 5;
    switch (language) {
    case kTextLanguageKorean: return 1;
    case kTextLanguageTraditional: return 3;
    case kTextLanguageJapanese: return 4;
    default: break;
    }
    // These three server values are suffix kinds as they stand, so 3 gives kind 3. Others, such as
    // 2 or a negative one, give none.
    if (serverTerritory == 1 || serverTerritory == 3 || serverTerritory == 4)
        return u32(serverTerritory);
    return kNoSuffix;
}

// An edit field built on UiCtlEditProc that adds the suffix label and the character marks.
// Messages it does not finish itself go on to the base class through CtlPassOn.
u32 ActAccountEditProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        q->base = UiCtlEditProc;
        if (q->style)
            *q->style |= CTL_EDIT_NO_BLANK;
        return 0;
    }
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_ATTACH: {
        // The base class attaches first, because the capacity and the suffix update below need a
        // working edit. If the frame did not survive that, no state is allocated.
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (!FrFrameIsValid(msg->frame))
            return r;
        ASSERT_MSG(!*msg->instance, "account edit attached twice");
        auto* e = static_cast<AccountEdit*>(MEMALLOC(sizeof(AccountEdit), MEM_FLAG_ZERO));
        e->frame = msg->frame;
        e->territory = 3;
        *msg->instance = e;
        FrFrameSend(msg->frame, CTL_EDIT_MSG_SET_CAPACITY, ACT_ACCOUNT_CHARS, 0);
        UpdateSuffix(e, false);
        // The suffix depends on the text language, so a language change has to reach this field.
        FrFrameSubscribe(msg->frame, FR_MSG_LANGUAGE);
        return r;
    }
    // Frees the state and clears the pointer, then lets the base class detach too; later messages
    // find no state and skip the suffix work.
    case FR_MSG_DETACH:
        if (*msg->instance) {
            MemFree(*msg->instance);
            *msg->instance = nullptr;
        }
        break;
    case FR_MSG_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (Edit(msg) && n && n->code == CTL_EDIT_CHANGED) {
            OnAccountChanged(Edit(msg));
            // Passing the message on needs a live frame, and the change handling may have ended
            // it.
            if (!FrFrameIsValid(msg->frame))
                return 0;
        }
        break;
    }
    case FR_MSG_RESIZED:
        PlaceSuffix(msg->frame);
        break;
    case FR_MSG_LANGUAGE:
        if (Edit(msg))
            UpdateSuffix(Edit(msg), false);
        break;
    case CTL_EDIT_MSG_SET_TEXT: {
        // The new text has to be in the field before the suffix is worked out, since UpdateSuffix
        // and PlaceSuffix read it back from there.
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (FrFrameIsValid(msg->frame) && Edit(msg)) {
            UpdateSuffix(Edit(msg), false);
            Relayout(msg->frame);
        }
        return r;
    }
    case ACT_ACCOUNT_MSG_FULL_NAME:
        FullName(msg->frame, u32(wparam), reinterpret_cast<char16_t*>(lparam));
        return 0;
    case ACT_ACCOUNT_MSG_TERRITORY:
        ASSERT_MSG(wparam <= 2, "account territory above 2");
        if (AccountEdit* e = Edit(msg)) {
            e->territory = u32(wparam);
            // Forced, so the label's text is written again even if the new territory leads to the
            // same kind.
            UpdateSuffix(e, true);
            Relayout(msg->frame);
        }
        return 0;
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// Hosts the fields and answers the dialog's messages 1064 to 1070 itself, returning 0; results go
// back through the pointer in wparam. Everything else reaches the base class, show and child
// notifications after their handling here.
u32 ActCtlLoginProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_ATTACH: {
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (!FrFrameIsValid(frame))
            return r;
        // The fields take the mouse, not the control.
        FrFrameSetMouseMask(frame, 0, ~0u);
        Create(frame, msg->style, Prefill(wparam));
        return r;
    }
    case FR_MSG_SHOW:
        OnShow(frame, msg->style, u32(wparam));
        break;
    case FR_MSG_CHILD_NOTIFY:
        OnNotify(frame, reinterpret_cast<const FrNotifyRecord*>(wparam));
        // A notification may lead the parent to close the dialog, so the frame is checked before
        // the message goes on.
        if (!FrFrameIsValid(frame))
            return 0;
        break;
    case ACT_LOGIN_MSG_CREDENTIALS:
        GetCredentials(frame, reinterpret_cast<ActLoginCredentials*>(wparam));
        return 0;
    case ACT_LOGIN_MSG_CLEAR_ALL:
        ClearAll(frame);
        return 0;
    case ACT_LOGIN_MSG_CLEAR_PASSWORD:
        ClearPassword(frame);
        return 0;
    case ACT_LOGIN_MSG_READY:
        if (wparam)
            *reinterpret_cast<u32*>(wparam) = Ready(frame);
        return 0;
    case ACT_LOGIN_MSG_FOCUS_ACCOUNT:
        Focus(Child(frame, ACT_CTLLOGIN_ACCOUNT));
        return 0;
    case ACT_LOGIN_MSG_FOCUS: {
        // Sent after the dialog is enabled again, which enabled every field:
        // those the style leaves out go back out of input first.
        KeepOut(frame, msg->style);
        const FrHandle account = Child(frame, ACT_CTLLOGIN_ACCOUNT);
        // The account gets the focus only if it takes input and is still empty; otherwise the
        // password does.
        Focus(Shown(account) && !Length(account) ? account : Child(frame, ACT_CTLLOGIN_PASSWORD));
        return 0;
    }
    case ACT_LOGIN_MSG_TERRITORY:
        if (const FrHandle account = Child(frame, ACT_CTLLOGIN_ACCOUNT))
            FrFrameSend(account, ACT_ACCOUNT_MSG_TERRITORY, wparam, 0);
        return 0;
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
