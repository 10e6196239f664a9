// The login frame with its account dialogs fed login-server answers of any
// size and content (login results, e-mail change and validation results,
// matrix-card answers), matrix-card challenges, portal account lists and the
// presses a player can make: nothing may crash, assert or read past a payload.
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMouse.h"
#include "Ui/Pregame/UiAcctDlg.h"
#include "tests/Ui/Pregame/UiLoginFuzzKit.h"

namespace {

using loginfuzz::Reader;

// The account state of the current input. The callbacks in kAcctOps read these globals, so each
// run has to fill them before it creates the frame.
std::vector<std::u16string> g_accounts;
std::u16string g_held;
bool g_hasHeld = false;

// The kit's quiet operations with one change: the real account dialogs are created, since they are
// what this target exercises.
const UiLoginOps kOps = [] {
    UiLoginOps ops = loginfuzz::QuietOps();
    ops.dialogProc = ActAccountDialogProc;
    return ops;
}();

const UiAcctOps kAcctOps = {
    [] { return u32(g_accounts.size()); },
    [](u32 i, char16_t* out, u32 chars) {
        // An index beyond the list gives an empty string and not a read out of bounds. The copy is
        // limited by the caller's buffer size.
        StrCopyW(out, i < g_accounts.size() ? g_accounts[i].c_str() : u"", chars);
    },
    [](char16_t* out, u32 chars) {
        // The name is copied whether or not one is held; the return value alone says if it counts.
        StrCopyW(out, g_held.c_str(), chars);
        return g_hasHeld;
    },
    [](char16_t* out, u32 chars) { StrCopyW(out, u"me@example.com", chars); },
    [] {},
    [](const char16_t*, const char16_t*) {},
};

constexpr u32 kCodes[] = {14, 16, 17, 191, 15, 10};

// Returns 0 for a missing parent, a missing child or a child already closing. Since 0 is accepted
// as a parent, lookups can be nested without a check at each level.
FrHandle Child(FrHandle frame, u32 id) {
    const FrHandle c = frame ? FrFrameGetChild(frame, id) : 0;
    return c && !FrFrameIsClosing(c) ? c : 0;
}

// To every dialog, then the frame, as subscriptions may deliver it.
void Event(FrHandle frame, u32 code, const void* payload, u32 size) {
    FrAppEventRecord e{code, 0, size, payload};
    // Validity is tested again on each round, because a dialog's answer to the event may destroy
    // the whole login frame. The frame's own delivery below needs the same test.
    for (u32 kind = 0; kind < ACT_LOGIN_DLG_KINDS && FrFrameIsValid(frame); ++kind)
        if (const FrHandle d = Child(frame, ACT_FRLOGIN_DIALOG_FIRST + kind))
            FrMsgSendTop(FrHandleToRecord(d), FR_MSG_APP_EVENT, reinterpret_cast<FrParam>(&e), 0);
    if (FrFrameIsValid(frame))
        FrMsgSendTop(FrHandleToRecord(frame), FR_MSG_APP_EVENT, reinterpret_cast<FrParam>(&e), 0);
}

// The buttons of each dialog kind a player may press while they show.
struct Buttons {
    u32 kind;
    // Unused places hold ~0u, which Press takes as no button.
    u32 ids[3];
};
constexpr Buttons kButtons[] = {
    {ACT_LOGIN_DLG_CHOOSE_ACCOUNT, {ACT_CHOOSE_CANCEL, ACT_CHOOSE_LOGIN, ~0u}},
    {ACT_LOGIN_DLG_MATRIX_CARD, {ACT_MATRIX_CANCEL, ACT_MATRIX_SUBMIT, ~0u}},
    {ACT_LOGIN_DLG_SECONDARY_AUTH, {ACT_SECONDARY_CANCEL, ~0u, ~0u}},
    {ACT_LOGIN_DLG_VALIDATION, {ACT_VALIDATION_CANCEL, ~0u, ~0u}},
    {ACT_LOGIN_DLG_RENAME, {ACT_EMAIL_SUBMIT, ACT_EMAIL_CANCEL, ~0u}},
};

// Reads two bytes whatever is open, so the meaning of the bytes that follow does not depend on
// which dialogs exist.
void Press(FrHandle frame, Reader& r) {
    const Buttons& b = kButtons[r.Byte() % (sizeof kButtons / sizeof kButtons[0])];
    const FrHandle d = Child(frame, ACT_FRLOGIN_DIALOG_FIRST + b.kind);
    const u32 id = b.ids[r.Byte() % 3];
    const FrHandle button = id == ~0u ? 0 : Child(d, id);
    // A player cannot click a hidden or disabled button, so the fuzzer does not either. This keeps
    // findings to states that can really be reached.
    if (button && FrFrameIsShown(button) && FrFrameIsEnabledInWindow(button))
        FrFrameSend(button, CTL_BTN_MSG_CLICK, 0, 0);
}

// A link, a box's answer or a keypad key: what those children raise.
void Notify(FrHandle frame, Reader& r) {
    // Works in two ways. Cases 0 to 2 and the default fill in the dialog, child, code and value,
    // and the common end sends the notification. Cases 3 to 5 act on a frame directly and return.
    const u32 pick = r.Byte() % 7;
    FrHandle d = 0;
    u32 child = 0, code = 7;
    FrParam first = 1;
    switch (pick) {
    case 0:
        d = Child(frame, ACT_FRLOGIN_DIALOG_FIRST + ACT_LOGIN_DLG_VALIDATION);
        child = ACT_VALIDATION_RENAME + r.Byte() % 3;
        break;
    case 1:
        d = Child(frame, ACT_FRLOGIN_DIALOG_FIRST + ACT_LOGIN_DLG_VALIDATION);
        child = r.Byte() & 1 ? ACT_VALIDATION_ERROR : ACT_VALIDATION_WAIT;
        code = 6 + (r.Byte() & 1);
        break;
    case 2:
        d = Child(frame, ACT_FRLOGIN_DIALOG_FIRST + ACT_LOGIN_DLG_RENAME);
        child = r.Byte() & 1 ? ACT_EMAIL_ERROR : ACT_EMAIL_WAIT;
        code = 6 + (r.Byte() & 1);
        break;
    case 3: {
        const FrHandle card = Child(frame, ACT_FRLOGIN_DIALOG_FIRST + ACT_LOGIN_DLG_MATRIX_CARD);
        // One of eleven key ids. If the card or its pad is not there, the nested lookup ends in 0
        // and nothing is pressed.
        if (const FrHandle key = Child(Child(card, ACT_MATRIX_PAD), r.Byte() % 11))
            FrFrameSend(key, CTL_BTN_MSG_CLICK, 0, 0);
        return;
    }
    case 4: {  // a press on an account row, double or not
        const FrHandle choice = Child(frame, ACT_FRLOGIN_DIALOG_FIRST + ACT_LOGIN_DLG_CHOOSE_ACCOUNT);
        const FrHandle view = Child(choice, ACT_CHOOSE_LIST);
        const FrHandle list = view ? CtlViewGetContent(view) : 0;
        // Ids 0 to 7 cover the longest account list, which has eight names. With a shorter list
        // some picks find no row and do nothing.
        if (const FrHandle row = list ? FrFrameGetChild(list, r.Byte() % 8) : 0) {
            FrMouseMsg press{0, r.Byte() & 1, 1, 1, 1, 1, 0};
            FrMsgSendTop(FrHandleToRecord(row), FR_MSG_MOUSE_DOWN, reinterpret_cast<FrParam>(&press), 0);
        }
        return;
    }
    case 5: {  // typing into a field of the change of e-mail
        const FrHandle email = Child(frame, ACT_FRLOGIN_DIALOG_FIRST + ACT_LOGIN_DLG_RENAME);
        const FrHandle edit = Child(email, ACT_EMAIL_EDIT1 + r.Byte() % 3);
        if (!edit)
            return;
        char16_t text[80] = {};
        // At most 78 characters in a buffer of 80 zeros, so the text is always terminated.
        const u32 n = r.Byte() % 79;
        // About a third of the characters are '@', so addresses with none, one or several all come
        // up. The others run from 'a' to 29 places further, which goes past 'z' as far as '~'.
        for (u32 i = 0; i < n; ++i)
            text[i] = char16_t(r.Byte() % 3 == 0 ? u'@' : u'a' + r.Byte() % 30);
        FrFrameSend(edit, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<FrParam>(text), 0);
        // Setting the text is followed by the change notification, so the dialog reacts as it
        // would to typing.
        FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
        return;
    }
    default:
        d = Child(frame, ACT_FRLOGIN_DIALOG_FIRST + ACT_LOGIN_DLG_SECONDARY_AUTH);
        child = ACT_SECONDARY_TEXT;
        first = r.Byte() % 3;
        break;
    }
    // A notification is sent only for a child that exists, because the record carries its handle.
    if (d && Child(d, child)) {
        FrNotifyRecord note{Child(d, child), child, code, first, 0, 0};
        FrMsgSendTop(FrHandleToRecord(d), FR_MSG_CHILD_NOTIFY, reinterpret_cast<FrParam>(&note), 0);
    }
}

// The login dialog's success with a result record from the input.
void LoggedIn(FrHandle frame, Reader& r) {
    GcLoginResult result{};
    auto* bytes = reinterpret_cast<u8*>(&result);
    // Copies input over the whole record until the input runs out; the rest stays zero. The fields
    // that need a narrower range are overwritten afterwards, so the order matters.
    for (u32 i = 0; i < sizeof result && r.More(); ++i)
        bytes[i] = u8(r.Byte());
    // Most challenges lie on the card, some off it.
    const u32 cells[3] = {r.Byte(), r.Byte() % 81, r.Byte() % 81};
    // Three cells go over the start of the extra bytes. The last two are kept within 0 to 80,
    // while the first may be any byte value.
    std::memcpy(result.extraBytes, cells, sizeof cells);
    // Reduced to 0 or 1 so that both ways are taken often; a raw byte would be nonzero nearly
    // every time.
    result.marker = r.Byte() & 1;
    const FrHandle login = Child(frame, ACT_FRLOGIN_DIALOG_FIRST + ACT_LOGIN_DLG_LOGIN);
    FrNotifyRecord note{login, ACT_FRLOGIN_DIALOG_FIRST + ACT_LOGIN_DLG_LOGIN, ACT_DLGLOGIN_DONE,
                        reinterpret_cast<FrParam>(&result), r.Byte() % 5, 0};
    // Sent straight to the login frame, as if its login dialog had finished. The record is on the
    // stack, so it is valid just during this call.
    FrMsgSendTop(FrHandleToRecord(frame), FR_MSG_CHILD_NOTIFY, reinterpret_cast<FrParam>(&note), 0);
}

}  // namespace

// Starting inputs for the fuzzer. Pieces with zero bytes are given an explicit length, because a
// string built from the bare literal would end at the first zero. A change in how the target reads
// its bytes shifts everything after it, and the seeds then need the same change.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // accounts, then {op, ...}: a login of kind 2 with a matrix card, the
    // choice, results of every kind.
    std::string s("\x03\x41\x42\x43", 4);
    s += "\x01" + std::string(336, '\0') + std::string("\x00\x50\x28\x01\x02", 5);
    s += std::string("\x02\x00\x00", 3) + std::string("\x00\x02\x50", 3) + std::string(4, '\0');
    s += std::string("\x03\x01", 2) + std::string("\x05\x00\x01", 3);
    seeds->push_back(s);
    std::string t("\x00", 1);
    t += "\x01" + std::string(336, '\x01') + std::string("\x51\x00\x00\x01\x03", 5);
    t += std::string("\x00\x03\xa0", 3) + std::string(160, '\x02');
    seeds->push_back(t);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first input starts the kit and installs the operations; later inputs in the same process
    // reuse them.
    static bool once = [] {
        loginfuzz::Start(&kOps);
        UiSetAcctOps(&kAcctOps);
        return true;
    }();
    (void)once;
    Reader r{data, size};
    // The portal's account list: names of any length, some equal, some prefixes.
    g_accounts.clear();
    // Zero to eight accounts, so the empty list is covered as well.
    const u32 count = r.Byte() % 9;
    for (u32 i = 0; i < count; ++i) {
        std::u16string name;
        const u32 n = r.Byte() % 70;
        for (u32 k = 0; k < n; ++k)
            name += char16_t(u'A' + r.Byte() % 4);
        g_accounts.push_back(name);
    }
    g_hasHeld = r.Byte() & 1;
    // The empty list is handled first, since the modulo below would otherwise divide by zero.
    g_held = g_accounts.empty() ? u"" : g_accounts[r.Byte() % g_accounts.size()];
    const FrHandle frame = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 0, ActFrLoginProc, 0, nullptr);
    if (!frame)
        return 0;
    std::vector<u8> payload;
    // Ends when the input is used up, after 64 steps, or as soon as a step has destroyed the
    // frame. The step limit keeps a long input from running on.
    for (u32 steps = 0; r.More() && steps < 64 && FrFrameIsValid(frame); ++steps) {
        switch (r.Byte() % 7) {
        case 0:
            LoggedIn(frame, r);
            break;
        case 1:
        case 2: {
            const u32 code = kCodes[r.Byte() % (sizeof kCodes / sizeof kCodes[0])];
            const u32 pick = r.Byte();
            // Favours three fixed sizes and leaves the rest to chance: below 60 gives 336 bytes,
            // 60 to 119 gives 4, 120 to 159 gives 260, and a higher pick is its own length, so 200
            // means 200 bytes.
            const u32 length = pick < 60 ? 336 : pick < 120 ? 4 : pick < 160 ? 260 : pick % 400;
            Event(frame, code, loginfuzz::Payload(r, length, &payload), length);
            break;
        }
        case 3: {  // the login dialog asks for the choice, or the portal for a second step
            const u32 code = r.Byte() & 1 ? ACT_DLGLOGIN_CHOOSE_ACCOUNT : ACT_DLGLOGIN_PORTAL_STEP;
            const FrHandle login = Child(frame, ACT_FRLOGIN_DIALOG_FIRST + ACT_LOGIN_DLG_LOGIN);
            FrNotifyRecord note{login, ACT_FRLOGIN_DIALOG_FIRST + ACT_LOGIN_DLG_LOGIN, code, 0, 0, 0};
            FrMsgSendTop(FrHandleToRecord(frame), FR_MSG_CHILD_NOTIFY, reinterpret_cast<FrParam>(&note), 0);
            // The notification may have closed the frame, so it is tested again. If the portal
            // step left no second-step dialog open, one is created here so that later steps can
            // reach it.
            if (FrFrameIsValid(frame) && !Child(frame, ACT_FRLOGIN_DIALOG_FIRST + ACT_LOGIN_DLG_SECONDARY_AUTH) &&
                code == ACT_DLGLOGIN_PORTAL_STEP)
                FrFrameCreate(frame, 0, ACT_FRLOGIN_DIALOG_FIRST + ACT_LOGIN_DLG_SECONDARY_AUTH,
                              ActDlgSecondaryAuthProc, 0, nullptr);
            break;
        }
        case 4:
            Press(frame, r);
            break;
        case 5:
            Notify(frame, r);
            break;
        default:
            // Lets half a second pass and lays the frames out again, so that later steps also meet
            // dialogs whose timers have run.
            FrTimerTickAll(0.5f);
            FrRectRelayoutPass();
            break;
        }
    }
    loginfuzz::Close(frame);
    return 0;
}
