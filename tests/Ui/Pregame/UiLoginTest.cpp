// The login screen over the recording back end with its neighbours
// recorded: the login control's fields, marks, suffix and credentials; the
// dialog's territory choice, submit paths and result handling; the frame's
// checks after a login and its dialog slots.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Base/os/OsStr.h"
#include "Base/os/OsUrl.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCache.h"
#include "tests/Base/os/FileFake.h"
#include "Net/Login/GcReq.h"
#include "Ui/Pregame/UiLogin.h"
#include "tests/Ui/Pregame/UiRootKit.h"

namespace UiLoginTest {
namespace {

// The answers the login operations give and a record of what they were asked. A test sets the
// fields, builds a control, dialog or frame, then checks the log and the parent's notes. SetUp
// makes a new one for each test, but the cases of a loop inside one test share it, so such loops
// clear what they count.
struct World {
    std::vector<std::string> log;
    std::map<u32, u32> flags;
    std::map<u32, std::u16string> strings, options;
    std::map<u32, std::u16string> suffix;
    u32 language = 0, localeLanguage = 0, optionFlags = 0;
    i32 localeRegion = -1, installed = -1, server = -1, home = -1;
    u32 eula = 0;
    std::u16string password;  // the last one the login layer got
    u32 passwordLength = 0;
    // ParentProc fills this and seconds together, so entry i of both belongs to the same
    // notification. The value kept here may be a pointer stored as a number; it can be read only
    // while the record behind it lives.
    std::vector<std::pair<u32, FrParam>> notes;  // code, first, seen by the parent
    std::vector<FrParam> seconds;
    void L(const std::string& line) { log.push_back(line); }
    // Compares whole lines, so an expected text needs its exact spacing. "string 0 " with the
    // blank at its end means that an empty text was written.
    bool Has(const std::string& line) const {
        for (const std::string& l : log)
            if (l == line)
                return true;
        return false;
    }
};
// The operations are lambdas without captures, so they reach their state through this pointer. It
// is valid only from SetUp to TearDown; W() must not be called outside that span.
World* g_world = nullptr;
World& W() {
    return *g_world;
}

std::string U8(const char16_t* text) {
    return text ? OsWideToUtf8(text) : std::string("(null)");
}

// The entries have no names and are matched by position, so they must stay in the order of the
// members of UiLoginOps. Swapping two of the same signature, such as retry and logout, would still
// compile and only mix up the log.
const UiLoginOps kOps = {
    [](u32 i) { return W().flags[i]; },
    [](u32 i, u32 v) {
        W().flags[i] = v;
        W().L("flag " + std::to_string(i) + " " + std::to_string(v));
    },
    [](u32 i) -> const char16_t* { return W().strings[i].c_str(); },
    [](u32 i, const char16_t* t) {
        W().strings[i] = t;
        W().L("string " + std::to_string(i) + " " + U8(t));
    },
    [](u32 slot) -> const char16_t* {
        // A slot without an entry answers null, which differs from an option that is set but
        // empty. Using find also keeps the question itself from adding an entry.
        auto it = W().options.find(slot);
        return it == W().options.end() ? nullptr : it->second.c_str();
    },
    [](u32 slot) { return slot == ACT_LOGIN_OPTION_NEWAUTH ? W().optionFlags : 0u; },
    [] { return W().language; },
    [] { return W().localeLanguage; },
    [] { return W().localeRegion; },
    [] { return W().installed; },
    [](i32* out) -> i32 {
        *out = W().server;
        // The value is written out even when it is negative, and the result then says that there
        // is none.
        return W().server < 0 ? -1 : 0;
    },
    [] { return W().home; },
    [](const char16_t* account, const char16_t* password, const char16_t* character, const char16_t* security,
       u32 portal) {
        // The password is kept apart and left out of the log line. A null one is stored as empty,
        // so an empty password alone does not tell a null from a call that never came.
        W().password = password ? password : u"";
        W().L("login " + U8(account) + " " + U8(character) + " " + U8(security) + " " + std::to_string(portal));
    },
    [] { W().L("retry"); },
    [] { W().L("logout"); },
    [](u32 kind) { W().L("cancel " + std::to_string(kind)); },
    [](u32 n) { W().passwordLength = n; },
    [](u32 v) { W().L("eula " + std::to_string(v)); },
    [](const char16_t* a) { W().L("matrix " + U8(a)); },
    [](const char16_t* a) { W().L("token " + U8(a)); },
    [](const GcLoginResult* r) { return r->byteValue & 0xFF; },
    [](const GcLoginResult* r) { return r->marker; },
    [](const GcLoginResult* r) -> const void* { return r->extraBytes; },
    [](u32) { return W().eula; },
    [] { W().L("friends reset"); },
    [] { W().L("access masks"); },
    [](u32) { W().L("sound stop"); },
    [] { W().L("net diag"); },
    [](u32 page) { W().L("url " + std::to_string(page)); },
    [](u32 id, FrParam, FrParam) { W().L("broadcast " + std::to_string(id)); },
    [](u32 kind) -> const char16_t* {
        // Null for a kind without a word; the account field then shows no suffix label, as the
        // test that erases kind 1 relies on.
        auto it = W().suffix.find(kind);
        return it == W().suffix.end() ? nullptr : it->second.c_str();
    },
    [](u32) -> FrMsgProc { return nullptr; },
    []() -> FrMsgProc {
        // Attach and detach end here with 0 and everything else takes the default path, so the
        // frame exists and can be laid out but has no behaviour of its own.
        return [](const FrMessage* m, FrParam w, FrParam l) -> u32 {
            if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
                return 0;
            return FrFrameDefProc(m, w, l);
        };
    },
    [](u32 level, const char* text) { W().L("log " + std::to_string(level) + " " + text); },
};

// Stands above the control, dialog or frame under test and records what it reports. Only codes
// from FR_NOTIFY_CLASS_FIRST up are kept, so lower ones do not disturb the tests that count notes.
// No child notification goes on to the default procedure.
u32 ParentProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    if (msg->id == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->code >= FR_NOTIFY_CLASS_FIRST) {
            W().notes.push_back({n->code, n->first});
            W().seconds.push_back(n->second);
        }
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// Each test gets a parent frame with recorded operations, an in-memory file layer and a graphics
// table that claims a hardware cursor. SetUp saves what it replaces and TearDown puts it back. The
// helpers send messages straight to a frame instead of simulating keys and mouse, so they work on
// controls that are out of input too.
class LoginTest : public roottest::RootTest {
protected:
    void SetUp() override {
        RootTest::SetUp();
        // String files are looked for in memory, where there are none.
        files = FileGetLayer();
        FileSetLayer(&noFiles);
        OsUrlSetLanguage(0);  // the support link builds its address
        // The pointer is the adapter's: the recording device draws no cursor model.
        static FrGraphicsOps graphics;
        // Taken before the copy is installed, so that TearDown can put the earlier table back. If
        // the wrapped table were still in place here, caps would become the wrapper itself and the
        // next question would call itself without end.
        before = &FrGr();
        graphics = FrGr();
        // Static because the lambda below captures nothing and still has to reach the original
        // function; the graphics table is static because it stays installed by address after SetUp
        // returns.
        static u32 (*caps)() = nullptr;
        caps = graphics.adapterCaps;
        graphics.adapterCaps = [] { return (caps ? caps() : 0u) | FR_GR_CAP_HW_CURSOR; };
        FrGraphicsInstall(&graphics);
        // Texts are asked for and never arrive: the string file is absent.
        TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
        // Static, so the characters the name pointers lead to outlive SetUp. It hides the member
        // of the same name, which already holds the file layer that TearDown restores.
        static const std::vector<std::u16string> files(100, u"no-such-strings-file");
        std::vector<const char16_t*> names;
        for (const std::u16string& f : files)
            names.push_back(f.c_str());
        TextSetLanguageFiles(0, u32(names.size()), names.data());
        // Must exist before the parent and anything below it is created, since every operation
        // goes through g_world.
        g_world = new World;
        UiSetLoginOps(&kOps);
        parent = FrFrameCreate(root, 0, 99, ParentProc, 0, nullptr);
    }
    void TearDown() override {
        // The frames go first, while the operations and the world are still there, so a call made
        // during their destruction finds its state. The operations are then taken away before the
        // world is deleted.
        FrFrameDestroy(parent);
        FrHandleReleaseDeferred();
        UiSetLoginOps(nullptr);
        FrGraphicsInstall(before);
        FileSetLayer(files);
        delete g_world;
        g_world = nullptr;
        RootTest::TearDown();
        // The fonts the fields made go too: later tests register their own.
        FrFontShutdown();
    }
    // Gives 0 for a missing parent, a missing child and a child that is already closing. A box
    // dismissed by the message just sent therefore counts as gone, even if its frame has not been
    // released yet. Taking 0 as the parent lets lookups be chained without checks.
    static FrHandle Sub(FrHandle frame, u32 id) {
        const FrHandle c = frame ? FrFrameGetChild(frame, id) : 0;
        return c && !FrFrameIsClosing(c) ? c : 0;
    }
    // Replaces the whole text with one message, so a case in a loop does not inherit letters from
    // the case before.
    static void Type(FrHandle edit, const char16_t* text) {
        FrFrameSend(edit, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<FrParam>(text), 0);
    }
    static std::u16string Text(FrHandle edit) {
        char16_t buf[512] = {};
        CtlEditGetText(edit, 512, buf);
        return buf;
    }
    // Starts at 9, which is neither of the two expected answers, so a control that ignores the
    // message fails the comparison instead of passing as not ready.
    static u32 Ready(FrHandle control) {
        u32 ready = 9;
        FrFrameSend(control, ACT_LOGIN_MSG_READY, reinterpret_cast<FrParam>(&ready), 0);
        return ready;
    }
    // Builds the notification a field sends when Tab is pressed in it and gives it to the control,
    // which then moves the focus. The focus need not be in that field beforehand.
    static void Tab(FrHandle control, u32 from) {
        FrNotifyRecord note{Sub(control, from), from, CTL_EDIT_TAB, 0, 0, 0};
        FrMsgSendTop(FrHandleToRecord(control), FR_MSG_CHILD_NOTIFY, reinterpret_cast<FrParam>(&note), 0);
    }
    // The size is passed apart from the payload, so a test can announce fewer bytes than the
    // record has and check that the event is ignored. The record lives on the stack and is good
    // only for the length of the send.
    static void Event(FrHandle frame, u32 code, const void* payload, u32 size) {
        FrAppEventRecord e{code, 0, size, payload};
        FrMsgSendTop(FrHandleToRecord(frame), FR_MSG_APP_EVENT, reinterpret_cast<FrParam>(&e), 0);
    }
    // Sends the child's notification to its parent directly, so it arrives whether or not the
    // child is enabled. Code 6 is the default; the tests pass other codes for other answers, such
    // as 7 for the wait box.
    static void Click(FrHandle frame, u32 child, u32 code = 6, FrParam first = 0) {
        FrNotifyRecord note{Sub(frame, child), child, code, first, 0, 0};
        FrMsgSendTop(FrHandleToRecord(frame), FR_MSG_CHILD_NOTIFY, reinterpret_cast<FrParam>(&note), 0);
    }
    // The prefill is handed over as a pointer in the creation parameter; null means that nothing
    // is filled in. The child id is fixed, so tests that make several controls destroy one before
    // the next.
    FrHandle Control(u32 style = 0, const ActLoginPrefill* prefill = nullptr) {
        return FrFrameCreate(parent, style, 1, ActCtlLoginProc, reinterpret_cast<FrParam>(prefill), nullptr);
    }
    FrHandle Dialog(u32 style = 0) { return FrFrameCreate(parent, style, 11, ActDlgLoginProc, 0, nullptr); }
    // Walks from the dialog to its host, to the host's child 0, and asks that one for its current
    // page, which holds the account, password and security fields. A missing step leaves the
    // result 0, which the callers check for.
    static FrHandle PageOf(FrHandle dialog) {
        const FrHandle host = Sub(dialog, ACT_DLGLOGIN_HOST);
        const FrHandle pages = Sub(host, 0);
        FrHandle page = 0;
        if (pages)
            FrFrameSend(pages, 68, 0, reinterpret_cast<FrParam>(&page));
        return page;
    }
    FrHandle parent = 0;
    const FrGraphicsOps* before = nullptr;
    FakeFileLayer noFiles;
    FileLayer* files = nullptr;
};

// ------------------------------------------------------------ control

TEST_F(LoginTest, ReadinessFollowsAccountAndPassword) {
    const FrHandle c = Control();
    ASSERT_TRUE(c);
    const FrHandle account = Sub(c, ACT_CTLLOGIN_ACCOUNT), password = Sub(c, ACT_CTLLOGIN_PASSWORD);
    ASSERT_TRUE(account && password);
    EXPECT_EQ(FrGetFocusFrame(), account);  // nothing prefilled
    const struct {
        const char16_t* account;
        const char16_t* password;
        u32 ready;
    } cases[] = {{u"", u"", 0}, {u"a@b", u"", 0}, {u"", u"pw", 0}, {u"a@b", u"pw", 1}};
    // One control serves all four rows, so each row sets both fields. Only the last one, with an
    // account and a password, is ready.
    for (const auto& k : cases) {
        Type(account, k.account);
        Type(password, k.password);
        EXPECT_EQ(Ready(c), k.ready) << U8(k.account) << " " << U8(k.password);
    }
    // Typing may have notified the parent already. Only what follows the clear message counts, and
    // of that the last note must be code 6 with 0.
    W().notes.clear();
    FrFrameSend(c, ACT_LOGIN_MSG_CLEAR_ALL, 0, 0);
    EXPECT_EQ(Text(account), u"");
    EXPECT_EQ(Text(password), u"");
    ASSERT_FALSE(W().notes.empty());
    EXPECT_EQ(W().notes.back(), (std::pair<u32, FrParam>{6, 0}));
}

// Without a style the order is account, password, security and back to account. With the security
// field left out, password leads straight to account. A Tab reported from the security field leads
// to account in both cases.
TEST_F(LoginTest, TabWalksTheShownFields) {
    const ActLoginPrefill prefill{u"me@example.com", u""};
    for (const u32 style : {0u, u32(ACT_LOGIN_STYLE_NO_SECURITY)}) {
        SCOPED_TRACE(style);
        const FrHandle c = Control(style, &prefill);
        const FrHandle account = Sub(c, ACT_CTLLOGIN_ACCOUNT), password = Sub(c, ACT_CTLLOGIN_PASSWORD),
                       security = Sub(c, ACT_CTLLOGIN_SECURITY);
        EXPECT_EQ(Text(account), u"me@example.com");
        EXPECT_EQ(FrGetFocusFrame(), password);  // an account was prefilled
        Tab(c, ACT_CTLLOGIN_ACCOUNT);
        EXPECT_EQ(FrGetFocusFrame(), password);
        Tab(c, ACT_CTLLOGIN_PASSWORD);
        EXPECT_EQ(FrGetFocusFrame(), style ? account : security);
        Tab(c, ACT_CTLLOGIN_SECURITY);
        EXPECT_EQ(FrGetFocusFrame(), account);
        FrFrameDestroy(c);
    }
}

TEST_F(LoginTest, TheRememberSwitchSetsItsPreferenceUnlessAbsent) {
    // Set before the control is created, because the switch takes its first state from the
    // preference.
    W().flags[ACT_LOGIN_PREF_REMEMBER] = 1;
    const FrHandle c = Control();
    const FrHandle remember = Sub(c, ACT_CTLLOGIN_REMEMBER);
    ASSERT_TRUE(remember);
    EXPECT_TRUE(CtlBtnIsChecked(remember));
    // Only the notification is sent, so this checks the path from the switch's report to the
    // stored preference, not the switch's own drawing or state.
    Click(c, ACT_CTLLOGIN_REMEMBER, CTL_BTN_UNCHECKED);
    EXPECT_EQ(W().flags[ACT_LOGIN_PREF_REMEMBER], 0u);
    FrFrameDestroy(c);
    const FrHandle bare = Control(ACT_LOGIN_STYLE_NO_REMEMBER);
    EXPECT_FALSE(Sub(bare, ACT_CTLLOGIN_REMEMBER));
}

// Letters, digits and a few signs pass; a blank, other punctuation, letters beyond ASCII and the
// delete character do not. The lists are wrapped in std::u16string because looping over a bare
// literal would also test its closing zero.
TEST_F(LoginTest, AccountCharactersOutsideTheSetAreMarked) {
    for (const char16_t c : std::u16string(u"azAZ09+-.@_;\\"))
        EXPECT_EQ(ActAccountCharInvalid(c), 0u) << char(c);
    for (const char16_t c : std::u16string(u" !#$%&*/:<=>?[]^`{|}~\u00e9\u00c9\u00fc\u4e2d\u007f"))
        EXPECT_EQ(ActAccountCharInvalid(c), 1u) << u32(c);
}

// Territory 2 gives kind 6 and territory 1 gives kind 5 whatever else is set; 0 and 3 decide
// nothing. Language 1, 6 or 8 then gives 1, 3 or 4, so language 8 with server 1 is still 4. Only
// after that does a server value of 1, 3 or 4 count as the kind itself, and anything else, such as
// server 5, gives 0.
TEST_F(LoginTest, SuffixFollowsTerritoryThenLanguageThenServer) {
    const struct {
        u32 territory, language;
        i32 server;
        u32 kind;
    } cases[] = {
        {2, 1, 1, 6}, {1, 8, 4, 5}, {1, 0, -1, 5},       // a territory wins over everything
        {0, 1, 4, 1}, {3, 6, -1, 3}, {3, 8, 1, 4},       // then the language
        {0, 0, 1, 1}, {3, 2, 3, 3}, {3, 2, 4, 4},        // then the server's value
        {0, 0, -1, 0}, {3, 2, 5, 0}, {0, 7, 2, 0},       // else none
    };
    for (const auto& k : cases)
        EXPECT_EQ(ActAccountSuffixKind(k.territory, k.language, k.server), k.kind)
            << k.territory << " " << k.language << " " << k.server;
}

TEST_F(LoginTest, AtRemovesTheSuffixLabelAndDeletingItBringsItBack) {
    W().suffix = {{1, u"one"}, {5, u"five"}, {6, u"six"}};
    W().language = 1;
    const FrHandle c = Control();
    const FrHandle account = Sub(c, ACT_CTLLOGIN_ACCOUNT);
    // The label carries its kind as user data, and 0 stands for no label. It is looked up on each
    // call because the label comes and goes with the text.
    const auto kind = [&] {
        const FrHandle label = Sub(account, ACT_SUFFIX_CHILD);
        return label ? FrFrameGetUserData(label) : 0u;
    };
    Type(account, u"me");
    EXPECT_EQ(kind(), 1u);
    Type(account, u"me@");
    EXPECT_EQ(kind(), 0u);
    Type(account, u"me");
    EXPECT_EQ(kind(), 1u);
    // Ends on 0, where no territory decides and language 1 brings kind 1 back. That shows a
    // territory's suffix does not stick once the territory is taken away.
    for (const u32 territory : {2u, 1u, 0u}) {
        FrFrameSend(c, ACT_LOGIN_MSG_TERRITORY, territory, 0);
        EXPECT_EQ(kind(), territory == 2 ? 6u : territory == 1 ? 5u : 1u);
    }
    // The territory is sent again after the word is erased, so that the control chooses its suffix
    // anew; the label already shown would not notice the change.
    W().suffix.erase(1);  // no word for the kind: no label
    FrFrameSend(c, ACT_LOGIN_MSG_TERRITORY, 0, 0);
    EXPECT_EQ(kind(), 0u);
}

TEST_F(LoginTest, CredentialsCutTheSentPasswordButReportItsLength) {
    W().optionFlags = 1;
    const ActLoginPrefill prefill{u"me@example.com", u"1234"};
    const FrHandle c = Control(0, &prefill);
    // 150 characters against a limit of 100: the record gets the first 100 and a closing zero at
    // index 100, while the length operation is told 150.
    const std::u16string typed(150, u'p');
    Type(Sub(c, ACT_CTLLOGIN_PASSWORD), typed.c_str());
    ActLoginCredentials r;
    // Filled with a value other than zero, so that any part of the record the control leaves
    // untouched shows up in the checks below.
    std::memset(&r, 0x55, sizeof r);
    FrFrameSend(c, ACT_LOGIN_MSG_CREDENTIALS, reinterpret_cast<FrParam>(&r), 0);
    EXPECT_EQ(std::u16string(r.account), u"me@example.com");
    EXPECT_EQ(std::u16string(r.password), typed.substr(0, 100));
    EXPECT_EQ(std::u16string(r.security), u"1234");
    // Follows from optionFlags being set to 1 at the top; with 0 the submit tests see portal 0.
    EXPECT_EQ(r.portal, 1u);
    EXPECT_EQ(W().passwordLength, 150u);
    // The rest of the record is zeroed.
    for (u32 i = 101; i < 202; ++i)
        ASSERT_EQ(r.password[i], 0) << i;
}

// ------------------------------------------------------------ dialog

TEST_F(LoginTest, TerritoryRowByLanguageAndServer) {
    const struct {
        u32 language;
        i32 server, installed;
        u32 row, enabled;
    } cases[] = {
        {7, 6, -1, 1, 1},  // language 7: row 1, enabled, whatever the server says
        {0, 6, -1, 2, 0},  // the server's 6: row 2
        {0, 5, 5, 1, 1},   // installed 5 enables the choice
        {0, 3, 6, 0, 1},   // unknown: row 0
        {0, -1, -1, 0, 0}, // no answer: row 0
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.language) + " " + std::to_string(k.server));
        // The dialog asks for these while it is created, so they are set first. Row and visibility
        // come from different answers: server 6 picks row 2 but the list stays hidden without an
        // installed territory, while installed 6 with the unknown server 3 shows the list on row
        // 0. Language 7 settles both.
        W().language = k.language;
        W().server = k.server;
        W().installed = k.installed;
        const FrHandle d = Dialog();
        const FrHandle list = Sub(d, ACT_DLGLOGIN_TERRITORY);
        ASSERT_TRUE(list);
        EXPECT_EQ(CtlDropListGetSelection(list), i32(k.row));
        EXPECT_EQ(FrFrameIsShown(list), k.enabled);
        EXPECT_EQ(FrFrameIsShown(Sub(d, ACT_DLGLOGIN_TERRITORY_TEXT)), k.enabled);
        FrFrameDestroy(d);
    }
}

// The kept texts are there in all four passes, so the remember flag alone decides whether they are
// used. A given address beats the kept account in both states of the flag, while the security text
// depends on the flag only.
TEST_F(LoginTest, PrefillComesFromPreferencesThenOptions) {
    W().strings[ACT_LOGIN_PREF_ACCOUNT] = u"kept@example.com";
    W().strings[ACT_LOGIN_PREF_SECURITY] = u"77";
    for (const bool remember : {false, true}) {
        for (const bool option : {false, true}) {
            W().flags[ACT_LOGIN_PREF_REMEMBER] = remember;
            W().options.clear();
            if (option)
                W().options[ACT_LOGIN_OPTION_EMAIL] = u"given@example.com";
            const FrHandle d = Dialog();
            const FrHandle page = PageOf(d);
            ASSERT_TRUE(page);
            EXPECT_EQ(Text(Sub(page, ACT_CTLLOGIN_ACCOUNT)),
                      option ? u"given@example.com" : remember ? u"kept@example.com" : u"");
            EXPECT_EQ(Text(Sub(page, ACT_CTLLOGIN_SECURITY)), remember ? u"77" : u"");
            FrFrameDestroy(d);
        }
    }
}

// A login result with everything not set here at zero: no portal, no marker and an accepted
// agreement version of 0. An error of 0 is a success. The extra text is what the dialog stores as
// the security preference when it remembers a login.
GcLoginResult Result(u32 error, const char16_t* account = u"me@example.com") {
    GcLoginResult r{};
    r.result = error;
    StrCopyW(r.accountName, account, 64);
    StrCopyW(r.extra, u"4321", 20);
    return r;
}

TEST_F(LoginTest, SuccessRemembersOrClearsAndCarriesTheAuthenticationType) {
    for (const bool remember : {true, false}) {
        for (const bool status : {true, false}) {
            SCOPED_TRACE(std::to_string(remember) + " " + std::to_string(status));
            W().flags[ACT_LOGIN_PREF_REMEMBER] = remember;
            W().options[ACT_LOGIN_OPTION_EMAIL] = u"me@example.com";
            W().log.clear();
            W().notes.clear();
            W().seconds.clear();
            const FrHandle d = Dialog();
            FrFrameSend(d, ACT_DLGLOGIN_MSG_AUTO_SUBMIT, reinterpret_cast<FrParam>(u"pw"), 0);
            EXPECT_TRUE(Sub(d, ACT_DLGLOGIN_WAIT));
            if (status) {
                // The authentication type comes in an event of its own ahead of the result, so the
                // dialog has to hold it until the success and pass it on as the notification's
                // second value. Without that event the value is 0.
                const u32 type = 3;
                Event(d, 15, &type, 4);
            }
            const GcLoginResult r = Result(0);
            Event(d, 14, &r, sizeof r);
            EXPECT_FALSE(Sub(d, ACT_DLGLOGIN_WAIT));
            // With the flag off the preference is not just left alone: an empty text is written
            // over it, which the log shows as a line ending in a blank.
            EXPECT_TRUE(W().Has(remember ? "string 0 me@example.com" : "string 0 ")) << W().log.size();
            EXPECT_TRUE(W().Has(remember ? "string 2 4321" : "string 2 "));
            EXPECT_TRUE(W().Has("access masks"));
            ASSERT_EQ(W().notes.size(), 1u);
            EXPECT_EQ(W().notes[0].first, u32(ACT_DLGLOGIN_DONE));
            EXPECT_EQ(W().seconds[0], FrParam(status ? 3 : 0));
            FrFrameDestroy(d);
        }
    }
}

TEST_F(LoginTest, AutoSubmitUsesTheGivenPasswordWithAnEmptyField) {
    W().options[ACT_LOGIN_OPTION_EMAIL] = u"me@example.com";
    W().options[ACT_LOGIN_OPTION_CHARACTER] = u"Mira Tosk";
    const FrHandle d = Dialog();
    FrFrameSend(d, ACT_DLGLOGIN_MSG_AUTO_SUBMIT, reinterpret_cast<FrParam>(u"secret"), 0);
    EXPECT_EQ(W().password, u"secret");
    // The line holds account, character, security and portal in that order. With no security text
    // kept, the character name appears in both middle places. The failure text checks for an empty
    // log first, because back() on an empty vector is undefined.
    EXPECT_TRUE(W().Has("login me@example.com Mira Tosk Mira Tosk 0")) << (W().log.empty() ? "" : W().log.back());
    EXPECT_TRUE(W().Has("friends reset"));
    // The dialog and its fields stay drawn under the wait box, out of input.
    for (const FrHandle c : {d, Sub(d, ACT_DLGLOGIN_HOST), Sub(d, ACT_DLGLOGIN_BTN_LOGIN)}) {
        EXPECT_TRUE(FrFrameIsShown(c));
        EXPECT_FALSE(FrFrameIsEnabledInWindow(c));
    }
}

TEST_F(LoginTest, ARefusedNameNeverLeavesAndShowsTheMarkedName) {
    // The blank is one of the characters the account check marks, so the submit stops before the
    // login operation.
    W().options[ACT_LOGIN_OPTION_EMAIL] = u"Bad Name";
    const FrHandle d = Dialog();
    FrFrameSend(d, ACT_DLGLOGIN_MSG_AUTO_SUBMIT, reinterpret_cast<FrParam>(u"secret"), 0);
    // Only the login operation writes this, so empty with the password "secret" given means that
    // no request was made.
    EXPECT_TRUE(W().password.empty());
    EXPECT_FALSE(Sub(d, ACT_DLGLOGIN_WAIT));
    const FrHandle box = Sub(d, ACT_DLGLOGIN_ERROR);
    ASSERT_TRUE(box);
    // The message box inside is centred, 500 by 500.
    const FrHandle inner = FrFrameGetChild(box, 0);
    ASSERT_TRUE(inner);
    FrLayoutBlock layout{};
    FrFrameGetLayout(inner, &layout);
    EXPECT_EQ(layout.a + layout.c, 500.0f);
    EXPECT_EQ(layout.b + layout.d, 500.0f);
    // Its dismissal brings the dialog back with an empty password.
    EXPECT_TRUE(FrFrameIsShown(Sub(d, ACT_DLGLOGIN_HOST)));
    // The fields stay visible behind the error box but take no input until the box is dismissed
    // below.
    EXPECT_FALSE(FrFrameIsEnabled(Sub(d, ACT_DLGLOGIN_HOST)));
    EXPECT_TRUE(FrFrameIsEnabledInWindow(box)) << "the error box takes input over the dialog";
    Click(d, ACT_DLGLOGIN_ERROR);
    EXPECT_FALSE(Sub(d, ACT_DLGLOGIN_ERROR));
    EXPECT_TRUE(FrFrameIsEnabled(Sub(d, ACT_DLGLOGIN_HOST)));
}

TEST_F(LoginTest, FailuresCancelsAndThePortalRetry) {
    // Error 1 returns to the dialog without a box. Error 8 logs out and shows one. Error 5 shows a
    // box after a direct login, but after a portal login it logs out and tries again, so the
    // dialog stays out of input while that attempt runs. The last column is compared with the
    // enabled state; the host is visible in every row.
    const struct {
        u32 error, portal;
        bool box, logout, retry, shown;
    } cases[] = {
        {1, 0, false, false, false, true},  // cancelled: back to the dialog
        {8, 0, true, true, false, false},   // logged out first
        {5, 0, true, false, false, false},  // refused
        {5, 1, false, true, true, false},   // the portal failed: the direct path
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.error) + " " + std::to_string(k.portal));
        W().log.clear();
        W().options[ACT_LOGIN_OPTION_EMAIL] = u"me@example.com";
        const FrHandle d = Dialog();
        FrFrameSend(d, ACT_DLGLOGIN_MSG_AUTO_SUBMIT, reinterpret_cast<FrParam>(u"pw"), 0);
        GcLoginResult r = Result(k.error);
        r.portal = k.portal;
        Event(d, 14, &r, sizeof r);
        EXPECT_EQ(Sub(d, ACT_DLGLOGIN_ERROR) != 0, k.box);
        EXPECT_EQ(W().Has("logout"), k.logout);
        EXPECT_EQ(W().Has("retry"), k.retry);
        EXPECT_TRUE(FrFrameIsShown(Sub(d, ACT_DLGLOGIN_HOST)));
        EXPECT_EQ(FrFrameIsEnabled(Sub(d, ACT_DLGLOGIN_HOST)) != 0, k.shown);
        EXPECT_TRUE(W().Has("log 0 OnAccountLogin err=" + std::to_string(k.error) +
                            "; wasPortal=" + std::to_string(k.portal)));
        // A failed, cancelled or retried login is settled inside the dialog; the parent hears
        // nothing.
        EXPECT_TRUE(W().notes.empty());
        // A record of the wrong size is turned away.
        Event(d, 14, &r, sizeof r - 1);
        EXPECT_TRUE(W().notes.empty());
        FrFrameDestroy(d);
    }
}

// Enabling the dialog enables every field and button below it: coming back
// from a request or from the frame, each follows its own rule again.
TEST_F(LoginTest, BackInInputTheFieldsAndTheButtonFollowTheirRules) {
    W().options[ACT_LOGIN_OPTION_EMAIL] = u"me@example.com";
    // Two ways back into input: a cancelled request, and the dialog switched off and on by its
    // owner. Both must end in the same state.
    for (const bool cancelled : {true, false}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "enabled from outside");
        const FrHandle d = Dialog(ACT_LOGIN_STYLE_NO_ACCOUNT);
        const FrHandle page = PageOf(d);
        ASSERT_TRUE(page);
        const FrHandle account = Sub(page, ACT_CTLLOGIN_ACCOUNT), password = Sub(page, ACT_CTLLOGIN_PASSWORD);
        const FrHandle button = Sub(d, ACT_DLGLOGIN_BTN_LOGIN);
        if (cancelled) {
            FrFrameSend(d, ACT_DLGLOGIN_MSG_AUTO_SUBMIT, reinterpret_cast<FrParam>(u"pw"), 0);
            EXPECT_FALSE(FrFrameIsEnabled(password));
            const GcLoginResult r = Result(1);
            Event(d, 14, &r, sizeof r);
        } else {
            // Switching the dialog back on reaches the fields below it, so the account field,
            // which the style keeps disabled, and the button, which needs a password, have to be
            // set right again afterwards.
            FrFrameEnable(d, 0);
            FrFrameEnable(d, 1);
        }
        for (const FrHandle c : {account, password, button})
            EXPECT_TRUE(FrFrameIsShown(c));
        EXPECT_FALSE(FrFrameIsEnabled(account)) << "left out by the style";
        EXPECT_TRUE(FrFrameIsEnabled(password));
        EXPECT_EQ(Text(password), u"");
        EXPECT_FALSE(FrFrameIsEnabled(button)) << "no password yet";
        FrFrameDestroy(d);
    }
}

TEST_F(LoginTest, TheWaitBoxCancelsTheRequest) {
    W().options[ACT_LOGIN_OPTION_EMAIL] = u"me@example.com";
    const FrHandle d = Dialog();
    FrFrameSend(d, ACT_DLGLOGIN_MSG_AUTO_SUBMIT, reinterpret_cast<FrParam>(u"pw"), 0);
    // Code 7 from the wait box asks to give up; the dialog passes that on as a cancel of kind 1.
    Click(d, ACT_DLGLOGIN_WAIT, 7);
    EXPECT_TRUE(W().Has("cancel 1"));
    Click(d, ACT_DLGLOGIN_BTN_FORGOT);
    Click(d, ACT_DLGLOGIN_BTN_NETDIAG);
    EXPECT_TRUE(W().Has("url 17"));
    EXPECT_TRUE(W().Has("sound stop"));
    EXPECT_TRUE(W().Has("net diag"));
}

// ------------------------------------------------------------ frame

class FrameTest : public LoginTest {
protected:
    FrHandle Frame() {
        return FrFrameCreate(parent, FR_STYLE_FILL_PARENT, 0, ActFrLoginProc, 0, nullptr);
    }
    // Each dialog kind has its own child id, the first id plus the kind, so asking for the slot
    // tells whether that dialog is open.
    static FrHandle Slot(FrHandle frame, u32 kind) { return Sub(frame, ACT_FRLOGIN_DIALOG_FIRST + kind); }
    // The login dialog's success as the frame hears it.
    static void LoggedIn(FrHandle frame, const GcLoginResult& r, u32 kind = 0) {
        // Skips the login dialog's own work and sends the frame its success notification. The
        // result goes as a pointer, so the caller keeps the record alive while the test still
        // reads what was reported. The kind is the authentication type, with 0 for none.
        FrNotifyRecord note{Slot(frame, ACT_LOGIN_DLG_LOGIN), ACT_FRLOGIN_DIALOG_FIRST + ACT_LOGIN_DLG_LOGIN,
                            ACT_DLGLOGIN_DONE, reinterpret_cast<FrParam>(&r), kind, 0};
        FrMsgSendTop(FrHandleToRecord(frame), FR_MSG_CHILD_NOTIFY, reinterpret_cast<FrParam>(&note), 0);
    }
};

TEST_F(FrameTest, CreationBuildsTheChildren) {
    const FrHandle f = Frame();
    // The ids are written as numbers, so renumbering the children can show up here even where the
    // other tests, which use the names, still pass.
    for (const u32 id : {0u, 1u, 4u, 5u, 11u})
        EXPECT_TRUE(Sub(f, id)) << id;
    for (const u32 id : {2u, 3u, 9u, 10u, 12u})
        EXPECT_FALSE(Sub(f, id)) << id;
    EXPECT_TRUE(FrFrameIsEnabled(Slot(f, ACT_LOGIN_DLG_LOGIN)));
}

TEST_F(FrameTest, AfterTheLoginTheAgreementAndCompletion) {
    const struct {
        i32 home;
        u32 version, accepted;
        bool eula;
    } cases[] = {
        {-1, 17, 0, false},  // no region
        {12, 17, 0, false},  // a region beyond the table
        {0, 0, 0, false},    // no agreement for it
        {0, 17, 17, false},  // already accepted
        {0, 17, 16, true},
    };
    // The agreement opens only when the region is in the table, has a version and that version
    // differs from the accepted one: 17 against 16 opens it, 17 against 17 does not. In the other
    // rows the login completes at once.
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.home) + " " + std::to_string(k.accepted));
        W().home = k.home;
        W().eula = k.version;
        W().notes.clear();
        const FrHandle f = Frame();
        GcLoginResult r = Result(0);
        // The operation that reads this back keeps only the low eight bits, so versions used here
        // have to stay below 256.
        r.byteValue = k.accepted;
        LoggedIn(f, r);
        EXPECT_EQ(Slot(f, ACT_LOGIN_DLG_EULA) != 0, k.eula);
        EXPECT_EQ(FrFrameIsEnabled(Slot(f, ACT_LOGIN_DLG_LOGIN)) != 0, !k.eula);
        if (k.eula) {
            EXPECT_TRUE(W().notes.empty());
            // The stand-in dialog answers 7: log out, back to the login.
            FrTimerTickAll(0.1f);
            EXPECT_FALSE(Slot(f, ACT_LOGIN_DLG_EULA));
            EXPECT_TRUE(W().Has("logout"));
            EXPECT_TRUE(FrFrameIsEnabled(Slot(f, ACT_LOGIN_DLG_LOGIN)));
        } else {
            ASSERT_EQ(W().notes.size(), 1u);
            EXPECT_EQ(W().notes[0].first, 6u);
            // The completion hands the login result on as a pointer in the first value. It is read
            // here, before the frame is destroyed.
            const auto* handed = reinterpret_cast<const GcLoginResult*>(W().notes[0].second);
            ASSERT_TRUE(handed);
            EXPECT_EQ(std::u16string(handed->accountName), u"me@example.com");
            EXPECT_FALSE(FrFrameIsShown(f));
        }
        FrFrameDestroy(f);
    }
}

TEST_F(FrameTest, MatrixCardAnswerOnlyCountsWhileAsked) {
    const FrHandle f = Frame();
    const u32 ok = 0;
    Event(f, 191, &ok, 4);  // nobody asked: nothing completes
    EXPECT_TRUE(W().notes.empty());
    GcLoginResult r = Result(0);
    // A marker other than zero makes the frame ask for the matrix card instead of completing the
    // login.
    r.marker = 1;
    LoggedIn(f, r);
    ASSERT_TRUE(Slot(f, ACT_LOGIN_DLG_MATRIX_CARD));
    // A refused answer shows an error but does not end the question: the right answer that follows
    // still closes the dialog and completes the login, exactly once.
    const u32 bad = 5;
    Event(f, 191, &bad, 4);
    EXPECT_TRUE(Sub(f, ACT_FRLOGIN_MATRIX_ERROR));
    Event(f, 191, &ok, 4);
    EXPECT_FALSE(Slot(f, ACT_LOGIN_DLG_MATRIX_CARD));
    ASSERT_EQ(W().notes.size(), 1u);
    EXPECT_EQ(W().notes[0].first, 6u);
}

TEST_F(FrameTest, ValidationKindsAndTheMessageOfTheDay) {
    const FrHandle f = Frame();
    // The panel made while the second sign-in step is open waits, the frame does not.
    FrFrameDestroy(Sub(f, ACT_FRLOGIN_MOTD));
    // Put into the slot by hand, so the second sign-in step counts as open when the message event
    // arrives and the new panel has to start disabled.
    FrFrameCreate(f, 0, ACT_FRLOGIN_DIALOG_FIRST + ACT_LOGIN_DLG_SECONDARY_AUTH, ActLoginStubDialogProc, 0, nullptr);
    // This event is accepted without any payload; the panel is made all the same.
    Event(f, 51, nullptr, 0);
    ASSERT_TRUE(Sub(f, ACT_FRLOGIN_MOTD));
    EXPECT_FALSE(FrFrameIsEnabled(Sub(f, ACT_FRLOGIN_MOTD)));
    EXPECT_TRUE(FrFrameIsEnabled(f));
    // Choosing an account replaces the second sign-in dialog instead of opening on top of it.
    Click(f, ACT_FRLOGIN_DIALOG_FIRST + ACT_LOGIN_DLG_LOGIN, ACT_DLGLOGIN_CHOOSE_ACCOUNT);
    EXPECT_TRUE(Slot(f, ACT_LOGIN_DLG_CHOOSE_ACCOUNT));
    EXPECT_FALSE(Slot(f, ACT_LOGIN_DLG_SECONDARY_AUTH));
    const GcLoginResult r = Result(0);
    // Authentication type 2 leads to the validation dialog, and the login dialog below is disabled
    // meanwhile.
    LoggedIn(f, r, 2);
    EXPECT_TRUE(Slot(f, ACT_LOGIN_DLG_VALIDATION));
    EXPECT_FALSE(FrFrameIsEnabled(Slot(f, ACT_LOGIN_DLG_LOGIN)));
    // Validation 6 opens the rename dialog; its success box keeps clear of the bottom bar.
    Click(f, ACT_FRLOGIN_DIALOG_FIRST + ACT_LOGIN_DLG_VALIDATION, 6);
    ASSERT_TRUE(Slot(f, ACT_LOGIN_DLG_RENAME));
    // The change request's result names the old and the new address.
    GcChangeEmailResult names{};
    StrCopyW(names.accountName, u"old@example.com", 64);
    StrCopyW(names.email, u"new@example.com", 64);
    // Remembered before the rename finishes, so the comparison below shows that the bar is still
    // the same frame and was not replaced by the success box.
    const FrHandle bar = Sub(f, ACT_FRLOGIN_BOTTOM_BAR);
    // The addresses travel as a pointer in the first value. The send returns only after the frame
    // has handled it, so a local record is enough.
    Click(f, ACT_FRLOGIN_DIALOG_FIRST + ACT_LOGIN_DLG_RENAME, 6, reinterpret_cast<FrParam>(&names));
    EXPECT_FALSE(Slot(f, ACT_LOGIN_DLG_RENAME));
    EXPECT_TRUE(Sub(f, ACT_FRLOGIN_RENAME_BOX));
    EXPECT_EQ(Sub(f, ACT_FRLOGIN_BOTTOM_BAR), bar);
    EXPECT_TRUE(FrFrameIsEnabled(Slot(f, ACT_LOGIN_DLG_LOGIN)));
}

TEST_F(FrameTest, NotificationsOfTheDialogAndTheRegion) {
    W().localeRegion = -1;
    const FrHandle f = Frame();
    Click(f, ACT_FRLOGIN_DIALOG_FIRST + ACT_LOGIN_DLG_LOGIN, ACT_DLGLOGIN_CREATE);
    Click(f, ACT_FRLOGIN_DIALOG_FIRST + ACT_LOGIN_DLG_LOGIN, ACT_DLGLOGIN_FORGOT);
    // Region 1 brings up the rating text and is then reported with the create notification: the
    // first one carried 0, the next carries 1. Region 3 takes both rating texts away again.
    const i32 region = 1;
    Event(f, 10, &region, 4);
    EXPECT_TRUE(Sub(f, ACT_FRLOGIN_RATING_TEXT));
    Click(f, ACT_FRLOGIN_DIALOG_FIRST + ACT_LOGIN_DLG_LOGIN, ACT_DLGLOGIN_CREATE);
    const i32 other = 3;
    Event(f, 10, &other, 4);
    EXPECT_FALSE(Sub(f, ACT_FRLOGIN_RATING_TEXT));
    EXPECT_FALSE(Sub(f, ACT_FRLOGIN_RATING_REASON));
    Event(f, 10, &other, 2);  // short: ignored
    Click(f, ACT_FRLOGIN_OPTIONS);
    Click(f, ACT_FRLOGIN_HIDE_UI, CTL_BTN_CHECKED);
    // The complete list, so the options and hide switches must not notify the parent: one goes out
    // as a broadcast, the other only sets its preference.
    EXPECT_EQ(W().notes, (std::vector<std::pair<u32, FrParam>>{{7, 0}, {8, 0}, {7, 1}}));
    EXPECT_TRUE(W().Has("broadcast " + std::to_string(ACT_FRLOGIN_MSG_OPTIONS)));
    EXPECT_EQ(W().flags[ACT_FRLOGIN_PREF_HIDE_UI], 1u);
}

TEST_F(FrameTest, LogoRowByLanguage) {
    // Each row is the two languages and the expected logo row. A 6 in either place gives row 1 and
    // a 7 gives row 2; with 6 first and 7 second it is row 1. Languages outside these two, such as
    // 3 and 8, fall back to row 0.
    const u32 cases[][3] = {{0, 0, 0}, {6, 0, 1}, {0, 6, 1}, {7, 0, 2}, {0, 7, 2}, {6, 7, 1}, {3, 8, 0}};
    for (const auto& k : cases)
        EXPECT_EQ(ActFrLoginLogoRow(k[0], k[1]), k[2]) << k[0] << " " << k[1];
}

}  // namespace
}  // namespace UiLoginTest
