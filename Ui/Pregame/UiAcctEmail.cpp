// The change of the account's e-mail address: the new address twice and
// the password, checked here before the request goes to the server behind a
// wait box.
#include <cstring>
#include <string>

#include "Base/crypt/CptApi.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrSystem.h"
#include "Net/Login/GcReq.h"
#include "Text/TextCoded.h"
#include "Text/TextNameCheck.h"
#include "Ui/Controls/DlgNetCancel.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Pregame/UiAcctDlg.h"
#include "Ui/Pregame/UiError.h"
#include "Ui/Pregame/UiLogin.h"

namespace {

// Runs the dialog that changes an account's e-mail address. ActCtlChangeEmailProc builds the
// fields on attach, then passes child notifications to OnNotify and the server's answer to
// OnEvent. Submit checks the input, disables the dialog, puts up the wait box, subscribes to
// application events and only then sends the request. OnEvent takes the box down and reports
// success to the parent, enables the dialog after a cancel, or shows an error. From an error the
// user can retry with the fields as they are or go back with an emptied password.
constexpr u32 kTextTitle = 310, kTextEmail1 = 312, kTextEmail2 = 313, kTextPassword = 172;
constexpr u32 kTextSubmit = 33, kTextCancel = 24;
constexpr u32 kTitleStyle = 0x10000, kPasswordStyle = 0x400000;
// Without the table's 0x2: here that bit would create the button disabled.
constexpr u32 kSubmitStyle = 0x89000, kCancelStyle = 0x88800;
constexpr u32 kLabelColour = 0xFFFFEAB8;
constexpr u32 kEventChangeEmail = 16;
constexpr u32 kCancelChangeEmail = 2;
constexpr u32 kErrorCancelled = 1;
constexpr u32 kCurrentChars = 101;

// Gives 0 for a null frame, a missing child or one already closing, so the helpers built on it
// skip such children and do not destroy one twice.
FrHandle Child(FrHandle frame, u32 id) {
    const FrHandle c = frame ? FrFrameGetChild(frame, id) : 0;
    return c && !FrFrameIsClosing(c) ? c : 0;
}

void DestroyChild(FrHandle frame, u32 id) {
    if (const FrHandle c = Child(frame, id))
        FrFrameDestroy(c);
}

// A missing field gives an empty string, and the text is always ended inside the buffer. chars
// must be at least 1, since out[chars - 1] is written.
void Read(FrHandle frame, u32 id, char16_t* out, u32 chars) {
    out[0] = 0;
    if (const FrHandle edit = Child(frame, id))
        CtlEditGetText(edit, chars, out);
    out[chars - 1] = 0;
}

u32 Length(FrHandle frame, u32 id) {
    const FrHandle edit = Child(frame, id);
    return edit ? CtlEditGetLength(edit) : 0;
}

// Enabled only while all three fields hold text; a missing field counts as empty. What the text
// says is checked in Submit.
void UpdateSubmit(FrHandle frame) {
    if (const FrHandle submit = Child(frame, ACT_EMAIL_SUBMIT))
        FrFrameEnable(submit,
                      Length(frame, ACT_EMAIL_EDIT1) && Length(frame, ACT_EMAIL_EDIT2) && Length(frame, ACT_EMAIL_PASSWORD)
                          ? 1
                          : 0);
}

// The old error goes first because the new one takes the same child id.
void ShowInputError(FrHandle frame, const TextWord* text) {
    DestroyChild(frame, ACT_EMAIL_ERROR);
    UiErrorDialogCreate(frame, ACT_EMAIL_ERROR, text, 0, 0);
}

// Called by the button and by an error dialog's retry, so it reads the fields anew each time. The
// first failed check ends it: the address's form, then equality with the current one, then the
// repeat.
void Submit(FrHandle frame) {
    char16_t address[ACT_EMAIL_CHARS] = {}, checked[ACT_EMAIL_CHARS] = {};
    Read(frame, ACT_EMAIL_EDIT1, address, ACT_EMAIL_CHARS);
    if (GmEmailCheck(checked, address, ACT_EMAIL_CHARS, 0) != 0) {
        ShowInputError(frame, TextEncodeIdArgs(ACT_EMAIL_TEXT_MALFORMED, {TextArgStr(7, address)}));
        return;
    }
    char16_t current[kCurrentChars] = {};
    UiAcctN().accountEmail(current, kCurrentChars);
    current[kCurrentChars - 1] = 0;
    if (StrCmpW(address, current) == 0) {
        ShowInputError(frame, TextEncodeId(ACT_EMAIL_TEXT_SAME));
        return;
    }
    char16_t repeated[ACT_EMAIL_PASSWORD_CHARS] = {};
    Read(frame, ACT_EMAIL_EDIT2, repeated, ACT_EMAIL_PASSWORD_CHARS);
    if (StrCmpW(address, repeated) != 0) {
        ShowInputError(frame, TextEncodeId(ACT_EMAIL_TEXT_REPEAT));
        return;
    }
    // Read only after the other checks pass, so the early returns above have no copy of the
    // password to wipe.
    char16_t password[ACT_EMAIL_PASSWORD_CHARS] = {};
    Read(frame, ACT_EMAIL_PASSWORD, password, ACT_EMAIL_PASSWORD_CHARS);
    // Drawn under its wait box, which is its own child; out of input.
    FrFrameEnable(frame, 0);
    DestroyChild(frame, ACT_EMAIL_WAIT);
    FrFrameCreate(frame, 0, ACT_EMAIL_WAIT, DlgNetCancelProc, 0, nullptr);
    if (FrFrameIsValid(frame)) {
        // Subscribed before the request goes out, so even an immediate answer reaches OnEvent.
        FrFrameSubscribe(frame, FR_MSG_APP_EVENT);
        UiAcctN().changeEmail(address, password);
    }
    // Outside the validity test, so the local copy is wiped even when the frame is gone.
    CptWipe(password, sizeof password);
}

// Overwrites the password's characters before emptying the field.
void WipeField(FrHandle edit) {
    const u32 n = CtlEditGetLength(edit);
    if (n) {
        std::u16string blank(n, u' ');
        CtlEditSetText(edit, blank.c_str());
    }
    CtlEditSetText(edit, u"");
}

void EmptyPassword(FrHandle frame) {
    if (const FrHandle edit = Child(frame, ACT_EMAIL_PASSWORD))
        WipeField(edit);
}

void OnNotify(FrHandle frame, const FrNotifyRecord* n) {
    // The field goes before the dialog's own detach: it is wiped on its way.
    if (n->code == FR_NOTIFY_DESTROYED) {
        // Uses the sender's handle, because Child gives 0 for a field that is closing.
        if (n->senderId == ACT_EMAIL_PASSWORD && n->sender)
            WipeField(n->sender);
        return;
    }
    switch (n->senderId) {
    case ACT_EMAIL_EDIT1:
    case ACT_EMAIL_EDIT2:
    case ACT_EMAIL_PASSWORD:
        if (n->code == CTL_EDIT_CHANGED)
            UpdateSubmit(frame);
        break;
    case ACT_EMAIL_SUBMIT:
        if (n->code == CTL_BTN_CLICKED)
            Submit(frame);
        break;
    case ACT_EMAIL_CANCEL:
        if (n->code == CTL_BTN_CLICKED)
            FrFrameNotifyParent(frame, 7, 0, 0);
        break;
    case ACT_EMAIL_WAIT:
        // Cancelling only asks. The box stays up, disabled against a second cancel, until OnEvent
        // gets the answer and removes it.
        if (n->code == 7) {
            if (const FrHandle wait = Child(frame, ACT_EMAIL_WAIT))
                FrFrameEnable(wait, 0);
            UiLoginN().cancelRequests(kCancelChangeEmail);
        }
        break;
    case ACT_EMAIL_ERROR:
        // Retry: the password is still in its field, since only code 6 empties it.
        if (n->code == 7) {
            DestroyChild(frame, ACT_EMAIL_ERROR);
            Submit(frame);
        } else if (n->code == 6) {
            // With the password emptied, UpdateSubmit below finds length 0 and turns Submit off
            // until it is typed again.
            EmptyPassword(frame);
            DestroyChild(frame, ACT_EMAIL_ERROR);
            // Enabling the dialog enables all its fields and buttons.
            FrFrameEnable(frame, 1);
            UpdateSubmit(frame);
            if (const FrHandle edit = Child(frame, ACT_EMAIL_PASSWORD))
                FrFrameSetFocus(edit);
        }
        break;
    default: break;
    }
}

void OnEvent(FrHandle frame, const FrAppEventRecord* e) {
    if (!e || e->code != kEventChangeEmail || !e->extra || e->size < 4)
        return;
    // The parent reads the whole record: a short payload is padded, and
    // its texts end inside their areas.
    GcChangeEmailResult result;
    std::memset(&result, 0, sizeof result);
    // Takes the smaller of the two sizes, so a payload longer than the struct is cut and not
    // written past result.
    std::memcpy(&result, e->extra, e->size < sizeof result ? e->size : sizeof result);
    result.accountName[63] = 0;
    result.email[63] = 0;
    DestroyChild(frame, ACT_EMAIL_WAIT);
    // Each answer ends its subscription; the next Submit subscribes again.
    FrFrameUnsubscribe(frame, FR_MSG_APP_EVENT);
    if (!FrFrameIsValid(frame))
        return;
    if (result.result == 0) {
        // result is a local, so the parent must copy what it wants to keep before it returns.
        FrFrameNotifyParent(frame, 6, reinterpret_cast<FrParam>(&result), 0);
    } else if (result.result == kErrorCancelled) {
        // After a cancel the password stays. Enabling the dialog also enables Submit, so its state
        // is worked out again from the fields.
        FrFrameEnable(frame, 1);
        UpdateSubmit(frame);
    } else {
        // The dialog stays disabled under this error until OnNotify sees it dismissed; a retry
        // runs Submit without enabling it first.
        DestroyChild(frame, ACT_EMAIL_ERROR);
        UiErrorEvent event{};
        event.code = result.result;
        UiErrorShowEvent(frame, ACT_EMAIL_ERROR, kEventChangeEmail, &event);
    }
}

FrHandle Label(FrHandle frame, u32 id, u32 style, const TextWord* text, const char16_t* name) {
    return FrFrameCreate(frame, style, id, UiCtlTextProc, reinterpret_cast<FrParam>(text), name);
}

FrHandle Edit(FrHandle frame, u32 id, u32 style, u32 chars, const char16_t* name) {
    const FrHandle edit = FrFrameCreate(frame, style, id, UiCtlEditProc, 0, name);
    if (edit)
        FrFrameSend(edit, CTL_EDIT_MSG_SET_CAPACITY, chars + 1, 0);
    return edit;
}

void Create(FrHandle frame) {
    char16_t current[ACT_EMAIL_CHARS + 1] = {};
    UiAcctN().accountEmail(current, ACT_EMAIL_CHARS + 1);
    current[ACT_EMAIL_CHARS] = 0;
    Label(frame, ACT_EMAIL_TITLE, kTitleStyle, TextEncodeIdArgs(kTextTitle, {TextArgStr(7, current)}), u"TxtTitle");
    struct Row {
        u32 labelId, labelText;
        const char16_t* labelName;
        u32 editId, editStyle, chars;
        const char16_t* editName;
    };
    const Row rows[3] = {
        {ACT_EMAIL_TEXT1, kTextEmail1, u"TxtEmail1", ACT_EMAIL_EDIT1, 0, ACT_EMAIL_CHARS, u"EditEmail1"},
        {ACT_EMAIL_TEXT2, kTextEmail2, u"TxtEmail2", ACT_EMAIL_EDIT2, 0, ACT_EMAIL_CHARS, u"EditEmail2"},
        {ACT_EMAIL_TEXT_PASSWORD, kTextPassword, u"TxtPass", ACT_EMAIL_PASSWORD, kPasswordStyle,
         ACT_EMAIL_PASSWORD_CHARS, u"EditPass"},
    };
    for (const Row& r : rows) {
        if (!FrFrameIsValid(frame))
            return;
        if (const FrHandle t = Label(frame, r.labelId, 0, TextEncodeId(r.labelText), r.labelName)) {
            u32 colour = kLabelColour;
            FrFrameSend(t, CTL_TEXT_MSG_SET_COLOUR, reinterpret_cast<FrParam>(&colour), 0);
        }
        Edit(frame, r.editId, r.editStyle, r.chars, r.editName);
    }
    if (!FrFrameIsValid(frame))
        return;
    // Starts disabled because the fields are empty; the edit that fills the last of them enables
    // it through UpdateSubmit.
    if (const FrHandle submit = FrFrameCreate(frame, kSubmitStyle, ACT_EMAIL_SUBMIT, UiCtlBtnProc,
                                              reinterpret_cast<FrParam>(TextEncodeId(kTextSubmit)), u"BtnSubmit"))
        FrFrameEnable(submit, 0);
    FrFrameCreate(frame, kCancelStyle, ACT_EMAIL_CANCEL, UiCtlBtnProc,
                  reinterpret_cast<FrParam>(TextEncodeId(kTextCancel)), u"BtnCancel");
    if (FrFrameIsValid(frame))
        FrFrameApplyForm(frame, u"ActCtlChangeEmail");
}

}  // namespace

// The instance slot holds no dialog state, only a small block with the frame handle that marks the
// dialog as attached. Everything else is read from the child controls when needed.
u32 ActCtlChangeEmailProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlDefGroupProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "change of e-mail attached twice");
        auto* self = static_cast<FrHandle*>(MEMALLOC(sizeof(FrHandle), MEM_FLAG_ZERO));
        *self = frame;
        *msg->instance = self;
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (FrFrameIsValid(frame))
            Create(frame);
        return r;
    }
    case FR_MSG_DETACH:
        if (auto* self = static_cast<FrHandle*>(*msg->instance)) {
            *msg->instance = nullptr;
            MemFree(self);
        }
        break;
    case FR_MSG_CHILD_NOTIFY:
        OnNotify(frame, reinterpret_cast<const FrNotifyRecord*>(wparam));
        // The parent may have closed the dialog in answer to a cancel, and then the base must not
        // get the message for a dead frame.
        if (!FrFrameIsValid(frame))
            return 0;
        break;
    case FR_MSG_APP_EVENT:
        OnEvent(frame, reinterpret_cast<const FrAppEventRecord*>(wparam));
        if (!FrFrameIsValid(frame))
            return 0;
        break;
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
