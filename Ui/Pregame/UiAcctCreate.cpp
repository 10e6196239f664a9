// Account creation: the wizard frame, its start page and the e-mail and
// password page.
#include <cstring>
#include <string>

#include "Base/crypt/CptApi.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrSystem.h"
#include "Text/TextNameCheck.h"
#include "Ui/Controls/DlgNetCancel.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlStat.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Pregame/UiAcctFlow.h"
#include "Ui/Pregame/UiAcctWizard.h"
#include "Ui/Pregame/UiArt.h"
#include "Ui/Pregame/UiError.h"

// ------------------------------------------------------------ the wizard table

FrHandle ActChild(FrHandle frame, u32 id) {
    // A child that is already closing counts as absent, so callers create a fresh one or leave it
    // alone. A null frame gives 0 without a lookup.
    const FrHandle c = frame ? FrFrameGetChild(frame, id) : 0;
    return c && !FrFrameIsClosing(c) ? c : 0;
}

// Brings the children of the frame in line with the current state. A page is created the first
// time its state is reached and is afterwards only hidden and disabled, never destroyed here, so
// what the user typed is still there when going back and can still be read from a later state.
void ActWizardRefresh(FrHandle frame, const UiInterfaceState& states, const ActWizardRow* rows, u32 count,
                      const ActWizardState* titles, u32 titleCount, u32 titleChild) {
    // The state number is used as a shift count below, so it has to lie between 0 and 31.
    const i32 s = UiInterfaceStateGetCurrent(&states);
    const ActWizardState* state = nullptr;
    for (u32 i = 0; i < titleCount; ++i)
        if (titles[i].state == s)
            state = &titles[i];
    ASSERT_MSG(state, "wizard state outside the table");
    const bool hasNext = UiInterfaceStateGetNext(&states) >= 0;
    // The frame is tested again before each row, since creating, focusing or showing a child can
    // lead to the frame being destroyed.
    for (u32 i = 0; i < count && FrFrameIsValid(frame); ++i) {
        const ActWizardRow& r = rows[i];
        FrHandle c = ActChild(frame, r.id);
        // Each row holds one bit per state: in state 2 the test is against 1 << 2 = 4, so a row
        // with mask 6 belongs to states 1 and 2.
        if (!(r.states & (1u << u32(s)))) {
            // Pages of other states share the screen with this one: disabled
            // alone they would still be drawn and take the clicks over it.
            if (c) {
                FrFrameEnable(c, 0);
                FrFrameShow(c, 0);
            }
            continue;
        }
        if (c) {
            FrFrameEnable(c, 1);
        } else {
            const FrParam param = r.text ? reinterpret_cast<FrParam>(TextEncodeId(r.text)) : 0;
            // A row that fails to create is skipped. The next refresh finds no child under its id
            // and tries again.
            c = FrFrameCreate(frame, r.style, r.id, r.proc, param, r.name);
            if (!c)
                continue;
            // Pushed only on creation; doing it on every refresh would stack the panel procedure
            // on a reused page.
            if (r.flags & ACT_WIZ_BORDER)
                FrFramePushProc(c, UiArtPanelProc, 0);
            FrFrameSetLayer(c, r.layer);
        }
        // Focus moves only if it is outside the page. Typing in the e-mail page causes a refresh
        // through its notification to the wizard, and setting focus unconditionally would pull it
        // out of the edit at each keystroke.
        if (r.flags & ACT_WIZ_FOCUS) {
            const FrHandle focus = FrGetFocusFrame();
            if (!focus || (focus != c && !FrFrameIsAncestor(c, focus)))
                FrFrameSetFocus(c);
        }
        // The condition reads as (not NEXT_ONLY, or has a next state) ? 1 : 0. Next and Create
        // therefore stay hidden until the current page has opened the way forward.
        FrFrameShow(c, !(r.flags & ACT_WIZ_NEXT_ONLY) || hasNext ? 1 : 0);
    }
    if (!FrFrameIsValid(frame))
        return;
    // Done after the rows, because on the first refresh the title child is itself created by one
    // of them.
    if (const FrHandle title = ActChild(frame, titleChild))
        CtlTextSetText(title, TextEncodeId(state->title));
    // The form comes last so that children created in this pass already exist when it is applied.
    FrFrameApplyForm(frame, state->form);
}

// Hides or restores the wizard's children around a request, without creating, enabling or focusing
// anything. With show 0 every existing row goes, the bars included; with show 1 only those come
// back that the current state and a possible next state allow, by the same test as in
// ActWizardRefresh.
void ActWizardShowPages(FrHandle frame, const UiInterfaceState& states, const ActWizardRow* rows, u32 count,
                        u32 show) {
    const u32 state = 1u << u32(UiInterfaceStateGetCurrent(&states));
    const bool hasNext = UiInterfaceStateGetNext(&states) >= 0;
    for (u32 i = 0; i < count; ++i) {
        const ActWizardRow& r = rows[i];
        const bool visible = (r.states & state) && (!(r.flags & ACT_WIZ_NEXT_ONLY) || hasNext);
        if (const FrHandle c = ActChild(frame, r.id))
            FrFrameShow(c, show && visible ? 1 : 0);
    }
}

void ActWizardBorder(FrHandle frame, u32 id, const char16_t* name) {
    if (const FrHandle border = FrFrameCreate(frame, 0, id, FrFrameDefProc, 0, name)) {
        FrFramePushProc(border, UiCtlBackgroundProc, UI_BACK_LIGHT);
        FrFrameSetMouseMask(border, 0, ~0u);
        // The same layer as the bottom bar, one below the pages at 0 and two below the buttons at
        // 1.
        FrFrameSetLayer(border, -1);
    }
}

void ActWizardFadeOut(FrHandle frame) {
    FrFrameFade(frame, FR_FADE_RESTART, 1.0f, 0.0f, 0.25f);
}

namespace {

constexpr u32 kAllStates = ~0u;
// Turns a state number into its row mask bit, so masks for several states can be joined with |.
constexpr u32 S(i32 state) {
    return 1u << u32(state);
}

// ------------------------------------------------------------ creation frame

constexpr u32 kButtonStyle = 0x8000;
// Columns are id, name, procedure, style, text id, state mask, layer and flags. Cancel and
// Previous have disjoint masks, as do Next and Create, so neither pair is ever shown together. A
// new state needs its bit in the matching rows here and an entry in kCreateStates.
const ActWizardRow kCreateRows[] = {
    {ACT_CREATE_ADDRESS, u"Address", ActCrAddressProc, 0, 0, S(ACT_CREATE_STATE_ADDRESS), 0,
     ACT_WIZ_FOCUS | ACT_WIZ_BORDER},
    {ACT_CREATE_BOTTOM_BAR, u"BottomBar", UiArtBannerBarProc, 0, 0, kAllStates, -1, 0},
    {ACT_CREATE_EMAIL, u"Email", ActCrEmailProc, 0, 0, S(ACT_CREATE_STATE_EMAIL), 0, ACT_WIZ_FOCUS | ACT_WIZ_BORDER},
    {ACT_CREATE_CANCEL, u"BtnCancel", UiCtlBtnProc, kButtonStyle | 0x800, 24, S(ACT_CREATE_STATE_START), 1, 0},
    {ACT_CREATE_CREATE, u"BtnCreate", UiCtlBtnProc, kButtonStyle | 0x1000, 447, S(ACT_CREATE_STATE_EMAIL), 1,
     ACT_WIZ_NEXT_ONLY},
    {ACT_CREATE_START, u"Login", ActCreateStartProc, 0, 0, S(ACT_CREATE_STATE_START), 0, ACT_WIZ_BORDER},
    {ACT_CREATE_NEXT, u"BtnNext", UiCtlBtnProc, kButtonStyle | 0x1000, 28,
     S(ACT_CREATE_STATE_START) | S(ACT_CREATE_STATE_ADDRESS), 1, ACT_WIZ_NEXT_ONLY},
    {ACT_CREATE_PREV, u"BtnPrev", UiCtlBtnProc, kButtonStyle | 0x800, 27,
     S(ACT_CREATE_STATE_ADDRESS) | S(ACT_CREATE_STATE_EMAIL), 1, 0},
    {ACT_CREATE_TITLE, u"TopBarText", UiCtlTextProc, 0x9000, 348, kAllStates, 1, 0},
};
constexpr u32 kCreateRowCount = sizeof kCreateRows / sizeof kCreateRows[0];
// Every state the chain can stand in needs an entry, as ActWizardRefresh reads title and form from
// it. ACT_CREATE_STATE_DONE has none: it serves only as a next state.
const ActWizardState kCreateStates[] = {
    {ACT_CREATE_STATE_START, 78, u"ActCreate-Base"},
    {ACT_CREATE_STATE_ADDRESS, 75, u"ActCreate-Base"},
    {ACT_CREATE_STATE_EMAIL, 76, u"ActCreate-Base"},
};
constexpr u32 kCreateStateCount = sizeof kCreateStates / sizeof kCreateStates[0];

constexpr u32 kEventCreateAccount = 13;
constexpr u32 kCreateCancelled = 1;
constexpr u32 kCancelKind = 0;
constexpr u32 kSuccessText = 298;

// State of one wizard frame, allocated on attach and deleted on detach. Anything that may destroy
// the frame may thus free this too, which is why several functions copy the frame handle to a
// local first.
struct CreateCtl {
    FrHandle frame;
    // The choice reported by the start page; only 1 opens the address page.
    i32 createMode;
    // The next state doubles as the "page is complete" flag: -1 while the current page still lacks
    // something.
    UiInterfaceState states;
};

// Null before attach and after detach, so the message handler tests the result before use.
CreateCtl* CreateOf(const FrMessage* msg) {
    return static_cast<CreateCtl*>(*msg->instance);
}

void CreateRefresh(CreateCtl* c) {
    ActWizardRefresh(c->frame, c->states, kCreateRows, kCreateRowCount, kCreateStates, kCreateStateCount,
                     ACT_CREATE_TITLE);
}

void CreateFinish(CreateCtl* c) {
    // Copied because the notification below may destroy the frame and with it the CreateCtl.
    const FrHandle frame = c->frame;
    ActWizardFadeOut(frame);
    FrFrameNotifyParent(frame, 6, 0, 0);
    // The logout is left out if the parent has already destroyed the wizard in answer to the
    // notification.
    if (FrFrameIsValid(frame))
        UiAcctFlowN().logout();
}

// Starts the request: hide the pages, put up the wait box, collect the entries, send them, wipe
// the password copy. The answer arrives later in CreateOnEvent, which takes the wait box down
// again.
void CreateAccount(CreateCtl* c) {
    const FrHandle frame = c->frame;
    ActWizardShowPages(frame, c->states, kCreateRows, kCreateRowCount, 0);
    // A wait box left from an earlier try is removed first, so that the id names a single child.
    if (const FrHandle old = ActChild(frame, ACT_CREATE_WAIT))
        FrFrameDestroy(old);
    FrFrameCreate(frame, 0, ACT_CREATE_WAIT, DlgNetCancelProc, 0, nullptr);
    if (!FrFrameIsValid(frame))
        return;
    ActCrEmailRecord entries;
    // Zeroed so that a missing page yields empty strings and not whatever was on the stack.
    std::memset(&entries, 0, sizeof entries);
    // The page is hidden by now but still alive, and ActChild does not look at visibility.
    if (const FrHandle page = ActChild(frame, ACT_CREATE_EMAIL))
        FrFrameSend(page, ACT_CREMAIL_MSG_READ, reinterpret_cast<FrParam>(&entries), 0);
    entries.email[ACT_CREMAIL_EMAIL_CHARS - 1] = 0;
    entries.password[ACT_CREMAIL_PASSWORD_CHARS - 1] = 0;
    if (FrFrameIsValid(frame))
        UiAcctFlowN().createAccount(entries.email, entries.password);
    // Outside the frame test, so the local copy is wiped whether or not the request was sent.
    CptWipe(entries.password, sizeof entries.password);
}

// Ends the request begun by CreateAccount. Result 0 shows the success box and hands over the
// postal address, 1 means cancelled and brings the pages back, and any other value opens the error
// box.
void CreateOnEvent(CreateCtl* c, const FrAppEventRecord* e) {
    if (!e || e->code != kEventCreateAccount)
        return;
    const FrHandle frame = c->frame;
    // The record's first word is the result; a short payload is no result.
    u32 result = ~0u;
    if (e->extra && e->size >= 4)
        std::memcpy(&result, e->extra, 4);
    if (const FrHandle wait = ActChild(frame, ACT_CREATE_WAIT))
        FrFrameDestroy(wait);
    if (!FrFrameIsValid(frame))
        return;
    if (result == 0) {
        UiErrorDialogCreate(frame, ACT_CREATE_SUCCESS, TextEncodeId(kSuccessText), 1, 0);
        // The frame is tested before c is read, since c is freed when the frame detaches. The
        // address is passed on only while the wizard still stands on the e-mail page.
        if (!FrFrameIsValid(frame) || UiInterfaceStateGetCurrent(&c->states) != ACT_CREATE_STATE_EMAIL)
            return;
        ActPostalAddress address;
        std::memset(&address, 0, sizeof address);
        // The address page was left two steps ago in the wizard's life but only hidden, so its
        // entries can still be read.
        if (const FrHandle page = ActChild(frame, ACT_CREATE_ADDRESS))
            FrFrameSend(page, ACT_ADDR_MSG_READ, reinterpret_cast<FrParam>(&address), 0);
        if (FrFrameIsValid(frame))
            UiAcctFlowN().setAddress(&address);
    } else if (result == kCreateCancelled) {
        // The pages were only hidden, so the user finds the earlier entries unchanged.
        ActWizardShowPages(frame, c->states, kCreateRows, kCreateRowCount, 1);
    } else {
        if (const FrHandle old = ActChild(frame, ACT_CREATE_ERROR))
            FrFrameDestroy(old);
        UiErrorEvent event{};
        event.code = result;
        // The pages stay hidden behind the error box; its notification 6 shows them again in
        // CreateOnNotify.
        UiErrorShowEvent(frame, ACT_CREATE_ERROR, kEventCreateAccount, &event);
    }
}

// Drives the state chain from the children's notifications. A typical run: the start page sends 8
// with value 1, which makes the address state next and shows Next; Next moves there; the address
// page sends 6 when complete, and so on until the e-mail page's 6 shows Create.
void CreateOnNotify(CreateCtl* c, const FrNotifyRecord* n) {
    UiInterfaceState& st = c->states;
    switch (n->senderId) {
    case ACT_CREATE_START:
        if (n->code == 8) {
            c->createMode = i32(n->first);
            if (c->createMode == 1) {
                UiInterfaceStateSetNext(&st, ACT_CREATE_STATE_ADDRESS);
                CreateRefresh(c);
            }
        }
        break;
    case ACT_CREATE_NEXT:
        // Tests the next state again and does not rely on the button being hidden.
        if (n->code == CTL_BTN_CLICKED && UiInterfaceStateGetNext(&st) >= 0) {
            UiInterfaceStateForward(&st);
            CreateRefresh(c);
        }
        break;
    case ACT_CREATE_PREV:
        if (n->code == CTL_BTN_CLICKED && UiInterfaceStateGetBack(&st) >= 0) {
            UiInterfaceStateBack(&st);
            CreateRefresh(c);
        }
        break;
    case ACT_CREATE_ADDRESS:
    case ACT_CREATE_EMAIL:
        if (n->code == 6 || n->code == 7) {
            // With DONE as next state, the e-mail page merely makes Create visible. The chain must
            // not move into DONE, and Next is not offered in the e-mail state.
            const i32 next = n->senderId == ACT_CREATE_ADDRESS ? ACT_CREATE_STATE_EMAIL : ACT_CREATE_STATE_DONE;
            // Only the page of the current state moves the chain.
            const i32 pageState =
                n->senderId == ACT_CREATE_ADDRESS ? ACT_CREATE_STATE_ADDRESS : ACT_CREATE_STATE_EMAIL;
            // Pages of other states still exist while hidden. Without this test, a late 7 from the
            // address page would close the way forward on the e-mail page.
            if (UiInterfaceStateGetCurrent(&st) != pageState)
                break;
            // 6 means the page is complete and 7 that it is not, so clearing a field again takes
            // the forward button away.
            UiInterfaceStateSetNext(&st, n->code == 6 ? next : -1);
            CreateRefresh(c);
        }
        break;
    case ACT_CREATE_CREATE:
        if (n->code == CTL_BTN_CLICKED)
            CreateAccount(c);
        break;
    case ACT_CREATE_CANCEL:
    case ACT_CREATE_SUCCESS:
        if (n->code == 6)
            CreateFinish(c);
        break;
    case ACT_CREATE_WAIT:
        // Only asks for the cancellation. The wait box is removed when the result event arrives.
        if (n->code == 7)
            UiAcctFlowN().cancelRequests(kCancelKind);
        break;
    case ACT_CREATE_ERROR:
        if (n->code == 6) {
            if (const FrHandle box = ActChild(c->frame, ACT_CREATE_ERROR))
                FrFrameDestroy(box);
            if (FrFrameIsValid(c->frame))
                ActWizardShowPages(c->frame, c->states, kCreateRows, kCreateRowCount, 1);
        }
        break;
    default: break;
    }
}

// ------------------------------------------------------------ e-mail and password page

constexpr u32 kRuleTexts[4] = {52, 129, 297, 53};
constexpr u32 kRuleEdits[4] = {ACT_CREMAIL_EMAIL, ACT_CREMAIL_EMAIL_VERIFY, ACT_CREMAIL_PASSWORD,
                               ACT_CREMAIL_PASSWORD_VERIFY};
constexpr u32 kPasswordStyle = 0x400000;
// Used by the check and by the rule text shown to the user, which keeps the two in agreement.
constexpr u32 kMinPasswordChars = 7;

// Shared by all pages and null while s_statusUsers is 0. The count follows class registration, not
// single page frames.
HFrameImageList s_statusIcons = nullptr;
u32 s_statusUsers = 0;

// One image list for every page that shows the status icons.
void StatusIconsAcquire() {
    if (s_statusUsers++ == 0)
        s_statusIcons = UiArtImageList(ACT_STATUS_ART, 32, 32, 64, 64, 4);
}
void StatusIconsRelease() {
    // The count is unsigned: one release too many would wrap it from 0 to 4294967295.
    ASSERT_MSG(s_statusUsers > 0, "status icons released when absent");
    if (--s_statusUsers == 0 && s_statusIcons) {
        HandleClose(s_statusIcons);
        s_statusIcons = nullptr;
    }
}

void SetIcon(FrHandle icon, u32 cell) {
    if (!icon)
        return;
    // The reference is a local, so its address holds only for the duration of the send.
    const CtlImageRef ref{s_statusIcons, i32(cell)};
    FrFrameSend(icon, CTL_IMAGELIST_MSG_SET_IMAGE, reinterpret_cast<FrParam>(&ref), 0);
}

// Reads up to chars units, terminator included, and cuts the string at the first zero: "abc" read
// with chars 31 shrinks from 31 units to 3. A missing edit gives an empty string.
std::u16string EditText(FrHandle frame, u32 id, u32 chars) {
    std::u16string out(chars, u'\0');
    if (const FrHandle edit = ActChild(frame, id))
        CtlEditGetText(edit, chars, out.data());
    out.resize(StrLenW(out.c_str()));
    return out;
}

FrHandle MakeEdit(FrHandle frame, u32 id, u32 style, u32 chars, const char16_t* name) {
    const FrHandle edit = FrFrameCreate(frame, style, id, UiCtlEditProc, 0, name);
    // The extra unit is for the terminator. Password edits pass their record size less one and so
    // match the record exactly. E-mail edits take one character more than the record holds, so an
    // address that is too long is noticed and fails the check instead of being cut unseen.
    if (edit)
        FrFrameSend(edit, CTL_EDIT_MSG_SET_CAPACITY, chars + 1, 0);
    return edit;
}

FrHandle MakeLabel(FrHandle frame, u32 id, u32 text, const char16_t* name) {
    return FrFrameCreate(frame, 0, id, UiCtlLabelProc, reinterpret_cast<FrParam>(TextEncodeId(text)), name);
}

void EmailBuild(FrHandle frame) {
    FrFrameCreate(frame, 0, ACT_CREMAIL_POLICY, UiCtlTextProc, reinterpret_cast<FrParam>(TextEncodeId(54)),
                  u"EmailPolicyText");
    FrFrameCreate(frame, 0, ACT_CREMAIL_EXPLAIN, UiCtlTextProc, reinterpret_cast<FrParam>(TextEncodeId(31429)),
                  u"EmailExplain");
    MakeLabel(frame, ACT_CREMAIL_EMAIL_TEXT, 55, u"EmailText");
    if (!FrFrameIsValid(frame))
        return;
    ActWizardBorder(frame, ACT_CREMAIL_BORDER, u"Border");
    MakeEdit(frame, ACT_CREMAIL_EMAIL, 0, ACT_CREMAIL_EMAIL_CHARS, u"EmailEdit");
    MakeLabel(frame, ACT_CREMAIL_EMAIL_VERIFY_TEXT, 56, u"EmailVerifyText");
    MakeEdit(frame, ACT_CREMAIL_EMAIL_VERIFY, 0, ACT_CREMAIL_EMAIL_CHARS, u"EmailVerifyEdit");
    MakeLabel(frame, ACT_CREMAIL_PASSWORD_TEXT, 172, u"PasswordText");
    MakeEdit(frame, ACT_CREMAIL_PASSWORD, kPasswordStyle, ACT_CREMAIL_PASSWORD_CHARS - 1, u"PasswordEdit");
    MakeLabel(frame, ACT_CREMAIL_PASSWORD_VERIFY_TEXT, 57, u"PasswordVerifyText");
    MakeEdit(frame, ACT_CREMAIL_PASSWORD_VERIFY, kPasswordStyle, ACT_CREMAIL_PASSWORD_CHARS - 1,
             u"PasswordVerifyEdit");
    static const char16_t* const kErrors[4] = {u"ErrorEmail", u"ErrorEmailVerify", u"ErrorPassword",
                                               u"ErrorPasswordVerify"};
    static const char16_t* const kIcons[4] = {u"ErrorEmailImg", u"ErrorEmailVerifyImg", u"ErrorPasswordImg",
                                              u"ErrorPasswordVerifyImg"};
    // Builds one text and one icon per rule, with ids counted up from the two FIRST values.
    // EmailOnNotify and EmailCheck calculate back from these ids.
    for (u32 r = 0; r < 4 && FrFrameIsValid(frame); ++r) {
        // Only the password rule, number 2, takes an argument: the minimum length.
        const TextWord* text = r == 2 ? TextEncodeIdArgs(kRuleTexts[r], {TextArgNum(1, kMinPasswordChars)})
                                      : TextEncodeId(kRuleTexts[r]);
        FrFrameCreate(frame, 0x800, ACT_CREMAIL_ERROR_FIRST + r, UiCtlTextProc, reinterpret_cast<FrParam>(text),
                      kErrors[r]);
        // Icons start as invalid because EmailCheck does not run until an edit changes.
        const CtlImageRef invalid{s_statusIcons, i32(ACT_STATUS_INVALID)};
        FrFrameCreate(frame, 0x300, ACT_CREMAIL_ICON_FIRST + r, CtlImageListProc, reinterpret_cast<FrParam>(&invalid),
                      kIcons[r]);
    }
    if (!FrFrameIsValid(frame))
        return;
    FrFrameApplyForm(frame, u"ActCrEmail");
    FrFramePushProc(frame, CtlDefGroupProc, 0);
}

// Checks all four fields anew on each change, since a change in one can alter the verdict on its
// repeat, then updates the icons and tells the wizard.
void EmailCheck(FrHandle frame) {
    const std::u16string email = EditText(frame, ACT_CREMAIL_EMAIL, ACT_CREMAIL_EMAIL_CHARS + 1);
    const std::u16string again = EditText(frame, ACT_CREMAIL_EMAIL_VERIFY, ACT_CREMAIL_EMAIL_CHARS + 1);
    std::u16string password = EditText(frame, ACT_CREMAIL_PASSWORD, ACT_CREMAIL_PASSWORD_CHARS);
    std::u16string passwordAgain = EditText(frame, ACT_CREMAIL_PASSWORD_VERIFY, ACT_CREMAIL_PASSWORD_CHARS);
    const u32 rules = ActCrEmailRules(email.c_str(), again.c_str(), password.c_str(), passwordAgain.c_str());
    // The length is in bytes, two per character: 8 characters are 16 bytes. This has to follow the
    // rule check, which still reads both strings.
    CptWipe(password.data(), password.size() * 2);
    CptWipe(passwordAgain.data(), passwordAgain.size() * 2);
    // Reads as (rules >> r) & 1. With rules 0xD, r = 1 gives 6 & 1 = 0, so the repeated e-mail
    // gets the invalid icon.
    for (u32 r = 0; r < 4; ++r)
        SetIcon(ActChild(frame, ACT_CREMAIL_ICON_FIRST + r), (rules >> r & 1) ? ACT_STATUS_VALID : ACT_STATUS_INVALID);
    // Sent last, because the parent refreshes the whole wizard in answer. Only 0xF, all four rules
    // met, counts as complete.
    FrFrameNotifyParent(frame, rules == 0xF ? 6 : 7, 0, 0);
}

void EmailOnNotify(FrHandle frame, const FrNotifyRecord* n) {
    // A click on a rule's text puts the focus in the field it speaks of: the id FIRST + 2 leads to
    // kRuleEdits[2], the password.
    if (n->senderId >= ACT_CREMAIL_ERROR_FIRST && n->senderId < ACT_CREMAIL_ERROR_FIRST + 4) {
        if (n->code == FR_NOTIFY_MOUSE_DOWN)
            if (const FrHandle edit = ActChild(frame, kRuleEdits[n->senderId - ACT_CREMAIL_ERROR_FIRST]))
                FrFrameSetFocus(edit);
        return;
    }
    // The procedure test keeps out other controls whose notification code happens to have the same
    // number.
    if (n->code == CTL_EDIT_CHANGED && n->sender && FrFrameHasProc(n->sender, CtlEditProc))
        EmailCheck(frame);
}

// Reads only the first e-mail and password fields; their repeats were already compared in
// EmailCheck. A missing edit leaves its string empty.
void EmailRead(FrHandle frame, ActCrEmailRecord* out) {
    std::memset(out, 0, sizeof *out);
    if (const FrHandle edit = ActChild(frame, ACT_CREMAIL_EMAIL))
        CtlEditGetText(edit, ACT_CREMAIL_EMAIL_CHARS, out->email);
    if (const FrHandle edit = ActChild(frame, ACT_CREMAIL_PASSWORD))
        CtlEditGetText(edit, ACT_CREMAIL_PASSWORD_CHARS, out->password);
    out->email[ACT_CREMAIL_EMAIL_CHARS - 1] = 0;
    out->password[ACT_CREMAIL_PASSWORD_CHARS - 1] = 0;
}

// Overwrites a password field's characters before emptying it.
void WipeField(FrHandle edit) {
    if (!edit)
        return;
    const u32 n = CtlEditGetLength(edit);
    if (n) {
        // As many blanks as there are characters, so the replacement spans the full length of the
        // old text.
        std::u16string blank(n, u' ');
        CtlEditSetText(edit, blank.c_str());
    }
    CtlEditSetText(edit, u"");
}

// ------------------------------------------------------------ start page

constexpr u32 kBannerArt = 192400;

void StartBuild(FrHandle frame) {
    ActWizardBorder(frame, ACT_CREATE_START_BORDER, u"BorderCreate");
    FrFrameCreate(frame, 0x10000, ACT_CREATE_START_CREATE, UiCtlBtnProc, reinterpret_cast<FrParam>(TextEncodeId(162)),
                  u"BtnCreate");
    if (const FrHandle header = FrFrameCreate(frame, 0, ACT_CREATE_START_HEADER, UiCtlTextProc,
                                              reinterpret_cast<FrParam>(TextEncodeId(160)), u"Header"))
        FrFrameSetFont(header, 8);
    if (!FrFrameIsValid(frame))
        return;
    const UiArtName art = UiArtFile(kBannerArt);
    const HGrMaterial sheet = FrModelMaterial(art.text, 7, 26);
    const CtlImgRecord banner{sheet, FrUv{1, 1}, FrUv{0, 0}, FrSize{512, 64}};
    if (const FrHandle image = FrFrameCreate(frame, 0, ACT_CREATE_START_BANNER, CtlImgProc,
                                             reinterpret_cast<FrParam>(&banner), u"ImgBanner"))
        FrFrameSetLayer(image, 1);
    // Closed only after the creation call, since the banner record carries this handle. It is
    // closed even when the image was not created.
    HandleCloseSafe(sheet);
    if (FrFrameIsValid(frame))
        FrFrameApplyForm(frame, u"ActCreate-CreateLogin");
}

}  // namespace

// Returns one bit per rule met. A repeat counts only if the field it repeats is itself valid, so
// two empty password fields do not pass as equal. A good e-mail with a wrong repeat and a matching
// password of 8 characters gives 1 + 4 + 8 = 13.
u32 ActCrEmailRules(const char16_t* email, const char16_t* emailAgain, const char16_t* password,
                    const char16_t* passwordAgain) {
    u32 rules = 0;
    char16_t checked[ACT_CREMAIL_EMAIL_CHARS] = {};
    // The length is tested first, leaving room for the terminator in checked. A return of 0 counts
    // as accepted, and the checked copy itself is not used.
    if (StrLenW(email) < ACT_CREMAIL_EMAIL_CHARS && GmEmailCheck(checked, email, ACT_CREMAIL_EMAIL_CHARS, 0) == 0)
        rules |= 1;
    if ((rules & 1) && StrCmpW(email, emailAgain) == 0)
        rules |= 2;
    // 6 characters fail and 7 pass. There is no upper limit here; the edit's capacity sets it.
    if (StrLenW(password) >= kMinPasswordChars)
        rules |= 4;
    if ((rules & 4) && StrCmpW(password, passwordAgain) == 0)
        rules |= 8;
    return rules;
}

// Asks the frame itself for its CreateCtl through a class message. The pointer stays null if the
// frame has no instance or does not answer, and the result is then -1.
i32 ActCreateGetState(FrHandle frame) {
    CreateCtl* c = nullptr;
    FrFrameSend(frame, FR_MSG_CLASS_FIRST + 30, reinterpret_cast<FrParam>(&c), 0);
    return c ? UiInterfaceStateGetCurrent(&c->states) : -1;
}

u32 ActCreateStartProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlDefGroupProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_ATTACH: {
        // The base handles the attach first and its result is kept, as the children are built on
        // an attached frame.
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (FrFrameIsValid(msg->frame))
            StartBuild(msg->frame);
        return r;
    }
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->senderId == ACT_CREATE_START_CREATE && n->code == CTL_BTN_CLICKED) {
            // Code 8 with value 1 is what CreateOnNotify stores as createMode. The frame is not
            // touched afterwards, because the parent reacts at once.
            FrFrameNotifyParent(msg->frame, 8, 1, 0);
            return 0;
        }
        break;
    }
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 ActCrEmailProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = FrFrameDefProc;
        return 0;
    // Tied to the class and not to a page, so the icons are loaded once however many pages are
    // opened.
    case FR_MSG_CLASS_REGISTER: StatusIconsAcquire(); return 0;
    case FR_MSG_CLASS_UNREGISTER: StatusIconsRelease(); return 0;
    case FR_MSG_ATTACH: {
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (FrFrameIsValid(frame))
            EmailBuild(frame);
        return r;
    }
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // The password fields go before the page's own detach: wiped on their way.
        if (n->code == FR_NOTIFY_DESTROYED) {
            if ((n->senderId == ACT_CREMAIL_PASSWORD || n->senderId == ACT_CREMAIL_PASSWORD_VERIFY) && n->sender)
                WipeField(n->sender);
            break;
        }
        EmailOnNotify(frame, n);
        // The check may have notified the wizard, and the page can be gone by the time it returns.
        if (!FrFrameIsValid(frame))
            return 0;
        break;
    }
    // wparam points to an ActCrEmailRecord owned by the caller; null is ignored.
    case ACT_CREMAIL_MSG_READ:
        if (wparam)
            EmailRead(frame, reinterpret_cast<ActCrEmailRecord*>(wparam));
        return 0;
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 ActCreateProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        q->base = FrFrameDefProc;
        *q->style |= FR_STYLE_FILL_PARENT;
        return 0;
    }
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_ATTACH: {
        // A second attach would overwrite the instance pointer and leak the first CreateCtl.
        ASSERT_MSG(!*msg->instance, "account creation attached twice");
        auto* c = new CreateCtl;
        c->frame = frame;
        c->createMode = 1;
        UiInterfaceStateInitAt(&c->states, 10, ACT_CREATE_STATE_START);
        *msg->instance = c;
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        // If the frame went away during the base attach, the detach has already deleted c, so
        // nothing below may touch it.
        if (!FrFrameIsValid(frame))
            return r;
        FrFrameSubscribe(frame, FR_MSG_APP_EVENT);
        FrFrameSubscribe(frame, FR_MSG_LANGUAGE);
        CreateRefresh(c);
        return r;
    }
    case FR_MSG_DETACH:
        if (CreateCtl* c = CreateOf(msg)) {
            *msg->instance = nullptr;
            delete c;
        }
        break;
    case FR_MSG_LANGUAGE:
        // The refresh encodes the title again; the other rows receive their text only when
        // created.
        if (CreateCtl* c = CreateOf(msg))
            CreateRefresh(c);
        break;
    case FR_MSG_APP_EVENT:
        if (CreateCtl* c = CreateOf(msg))
            CreateOnEvent(c, reinterpret_cast<const FrAppEventRecord*>(wparam));
        // A destroyed frame must not reach the default procedure below.
        if (!FrFrameIsValid(frame))
            return 0;
        break;
    case FR_MSG_CHILD_NOTIFY:
        if (CreateCtl* c = CreateOf(msg))
            CreateOnNotify(c, reinterpret_cast<const FrNotifyRecord*>(wparam));
        if (!FrFrameIsValid(frame))
            return 0;
        break;
    // Private query used by ActCreateGetState, which has the same number written out. The pointer
    // handed back is valid only until the frame detaches.
    case FR_MSG_CLASS_FIRST + 30:
        if (wparam)
            *reinterpret_cast<CreateCtl**>(wparam) = CreateOf(msg);
        return 0;
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}
