// The account creation and editing frames over the recording back end with
// their neighbours recorded: the wizard's pages by state, the e-mail rules,
// the postal address (completeness, read and write, the country order
// against a Python sort), the editing frame's start pages and type buttons,
// and the account content lines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Base/os/OsStr.h"
#include "Base/os/OsUrl.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Net/Login/Gc.h"
#include "Net/Login/GcReq.h"
#include "Net/Msg/Msg.h"
#include "Text/ConstItem.h"
#include "Text/TextCache.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Net/Login/PeerUtil.h"
#include "tests/TestPython.h"
#include "tests/Ui/Pregame/UiRootKit.h"
#include "Ui/Pregame/UiAcctFlow.h"
#include "tests/TestPyRun.h"

namespace UiAcctFlowTest {

// Everything a fixture test observes or dictates goes through this one object: the entries of kOps
// and ParentProc append to it or answer from it, and the tests read it back. SetUp makes a new one
// for each test, so nothing carries over.
struct World {
    std::vector<std::string> log;
    // This and region are answers handed out by kOps, not observations, so a test has to set them
    // before the frame under test asks for them.
    u32 accountType = 0;
    i32 region = 0;
    std::vector<u32> notes;  // codes the parent saw
    // Matches a whole line exactly, so an expected string must repeat the format built in kOps
    // character for character.
    bool Has(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
};
// Non-null only between SetUp and TearDown of FlowTest. W() dereferences it unchecked, so the
// plain TEST cases, which run without the fixture, must not touch W() or kOps.
World* g_world = nullptr;
World& W() {
    return *g_world;
}

std::string U8(const char16_t* t) {
    return OsWideToUtf8(t);
}

// Runs a Python script over the input; its standard output.
std::string RunPython(const std::string& script, const std::string& input) {
    // The process id keeps parallel runs of the test program apart, and the random number
    // separates calls within one process.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("tl_acct_flow_" + std::to_string(::getpid()) + "_" + std::to_string(std::rand()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path code = dir / "order.py", in = dir / "in.txt";
    // Binary mode writes the line feeds unchanged on every platform, and each file is closed
    // before the command runs so that no text is still sitting in a buffer.
    std::FILE* f = std::fopen(code.c_str(), "wb");
    std::fwrite(script.data(), 1, script.size(), f);
    std::fclose(f);
    f = std::fopen(in.c_str(), "wb");
    std::fwrite(input.data(), 1, input.size(), f);
    std::fclose(f);
    std::string out;
    // Single quotes keep a temporary path with spaces in one piece. The script gets its input by
    // redirection and therefore needs no file name of its own.
    TestPyCommand(TestPython() + " '" + code.string() + "' < '" + in.string() + "'", &out);
    std::filesystem::remove_all(dir);
    return out;
}

// Initialised by position, so the entries must stay in the member order of UiAcctFlowOps. The
// lambdas capture nothing and reach the current test's state through W().
const UiAcctFlowOps kOps = {
    [](const char16_t* email, const char16_t* password) { W().log.push_back("create " + U8(email) + " " + U8(password)); },
    [](const ActPostalAddress* a) {
        // Seven fields joined by bars, with an empty one leaving two bars side by side: no second
        // line gives "1 Mill Road||HU1 1AA". The reserved word of the address is not logged.
        W().log.push_back("address " + U8(a->first) + "|" + U8(a->last) + "|" + U8(a->line1) + "|" + U8(a->line2) +
                          "|" + U8(a->postal) + "|" + U8(a->city) + "|" + U8(a->country));
    },
    [](u32 kind) { W().log.push_back("cancel " + std::to_string(kind)); },
    [] { W().log.push_back("logout"); },
    [] { return W().accountType; },
    [] { return W().region; },
    [](u32 id) { return id == 3 || id == 89 ? 3u : 0u; },
    [](u32 page) { W().log.push_back("web " + std::to_string(page)); },
};

// Plays the frame that owns the flow. It keeps the codes its children send up, which is how a test
// sees that the wizard or the editor has finished.
u32 ParentProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    if (msg->id == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // Codes below the class range are dropped silently. That lets tests compare the whole
        // notes vector, for example with {6}, and so prove that nothing else was reported.
        if (n->code >= FR_NOTIFY_CLASS_FIRST)
            W().notes.push_back(n->code);
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// A child that is already closing counts as absent, so a test can check that a box is gone right
// after the event that closes it, without waiting for its handle to be released. A null frame also
// gives 0, which lets calls be nested.
FrHandle Sub(FrHandle frame, u32 id) {
    const FrHandle c = frame ? FrFrameGetChild(frame, id) : 0;
    return c && !FrFrameIsClosing(c) ? c : 0;
}

class FlowTest : public roottest::RootTest {
public:
    // Setting the text is followed by an explicit change notification to the edit's parent, which
    // makes the page judge its entries again as it would after typing. The assertion leaves only
    // this helper; the calling test carries on.
    static void Type(FrHandle edit, const char16_t* text) {
        ASSERT_TRUE(edit);
        FrFrameSend(edit, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<FrParam>(text), 0);
        FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    }

protected:
    void SetUp() override {
        RootTest::SetUp();
        GrDeviceSelectBank(device, 2);
        // The previous file layer is remembered before the fake replaces it, because TearDown has
        // to put it back for later tests.
        files = FileGetLayer();
        FileSetLayer(&noFiles);
        OsUrlSetLanguage(0);
        TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
        // Static, so the character pointers handed to the text cache below remain valid after
        // SetUp returns.
        static const std::vector<std::u16string> names(100, u"no-such-strings-file");
        std::vector<const char16_t*> list;
        for (const std::u16string& f : names)
            list.push_back(f.c_str());
        TextSetLanguageFiles(0, u32(list.size()), list.data());
        // The world has to exist before the ops are installed and the parent is created, since
        // both kOps and ParentProc use W() without a check.
        g_world = new World;
        UiSetAcctFlowOps(&kOps);
        parent = FrFrameCreate(root, FR_STYLE_FILL_PARENT, 99, ParentProc, 0, nullptr);
    }
    void TearDown() override {
        // The frames go first, while the ops and g_world still exist, because a message sent
        // during destruction may still reach ParentProc. Only after that are the ops cleared, the
        // file layer restored and the world deleted.
        FrFrameDestroy(parent);
        FrHandleReleaseDeferred();
        UiSetAcctFlowOps(nullptr);
        FileSetLayer(files);
        delete g_world;
        g_world = nullptr;
        RootTest::TearDown();
        FrFontShutdown();
    }
    // Creates the frame as child 1 of the recording parent, so its notifications end up in notes.
    // It returns 0 when creation fails, which callers assert on.
    FrHandle Open(FrMsgProc proc, u32 style = 0) {
        const FrHandle f = FrFrameCreate(parent, style, 1, proc, 0, nullptr);
        if (f)
            FrFrameSetRect(f, FrPoint{0, 0}, FrSize{1024, 768});
        return f;
    }
    // Delivers a notification to the frame as if the given child had sent it, so a test can answer
    // a wait or error box without working its buttons. The sender handle is 0 if that child does
    // not exist.
    static void Note(FrHandle frame, u32 child, u32 code, FrParam first = 0) {
        FrNotifyRecord note{Sub(frame, child), child, code, first, 0, 0};
        FrMsgSendTop(FrHandleToRecord(frame), FR_MSG_CHILD_NOTIFY, reinterpret_cast<FrParam>(&note), 0);
    }
    // The message goes straight to the button with no mouse position, so it does not prove that a
    // user could reach it. The tests check Shown and Enabled separately for that.
    static void Click(FrHandle frame, u32 child) { FrFrameSend(Sub(frame, child), CTL_BTN_MSG_CLICK, 0, 0); }
    // Imitates a server reply whose payload is a single four-byte result. The loopback test
    // broadcasts the same kind of record from real network events.
    static void Event(FrHandle frame, u32 code, u32 result) {
        FrAppEventRecord e{code, 0, 4, &result};
        FrMsgSendTop(FrHandleToRecord(frame), FR_MSG_APP_EVENT, reinterpret_cast<FrParam>(&e), 0);
    }
    // A missing frame counts as not shown, so a false result alone does not tell a hidden child
    // from one that was never made. Where that matters, the tests assert the handle first.
    static bool Shown(FrHandle f) { return f && FrFrameIsShown(f); }
    static bool Enabled(FrHandle f) { return f && FrFrameIsEnabled(f); }
    static i32 Icon(FrHandle f) { return f ? CtlImageListGetIndex(f) : -9; }
    FrHandle parent = 0;
    FakeFileLayer noFiles;
    FileLayer* files = nullptr;
};

// ------------------------------------------------------------ e-mail rules

TEST(AcctFlowRules, EmailAndPasswordRulesInOrder) {
    struct Case {
        const char16_t *email, *again, *password, *passwordAgain;
        // One bit per rule, lowest first: e-mail form, e-mail confirmation, password length,
        // password confirmation. A confirmation fails along with the entry it repeats: "123456"
        // typed twice clears bits 2 and 3 and leaves 0x3, and four empty strings give 0 although
        // they match in pairs.
        u32 rules;
    };
    const Case cases[] = {
        {u"a@b.cd", u"a@b.cd", u"1234567", u"1234567", 0xF},
        {u"a@b.cd", u"a@b.cd", u"123456", u"123456", 0x3},   // six characters are too few
        {u"a@b.cd", u"a@b.ce", u"1234567", u"1234567", 0xD},  // the confirmation differs
        {u"a@bcd", u"a@bcd", u"1234567", u"1234567", 0xC},    // no dot after the at sign: rules 0 and 1
        {u"a@b.cd", u"A@b.cd", u"1234567", u"1234567", 0xD},  // compared exactly
        {u"a@b.cd", u"a@b.cd", u"Secret1", u"secret1", 0x7},
        {u"", u"", u"", u"", 0x0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ActCrEmailRules(c.email, c.again, c.password, c.passwordAgain), c.rules) << U8(c.email);
}

// ------------------------------------------------------------ creation wizard

void FillAddress(FrHandle page, bool line2Only) {
    // Fills everything except the country, which callers choose with PickCountry, so that the
    // incomplete state in between can be tested. With line2Only the street goes into the second
    // line and the first stays untouched.
    FlowTest::Type(Sub(page, ACT_ADDR_FIRST), u"Ada");
    FlowTest::Type(Sub(page, ACT_ADDR_LAST), u"Lind");
    if (line2Only)
        FlowTest::Type(Sub(page, ACT_ADDR_LINE2), u"Flat 2");
    else
        FlowTest::Type(Sub(page, ACT_ADDR_LINE1), u"1 Mill Road");
    FlowTest::Type(Sub(page, ACT_ADDR_CITY), u"Hull");
    FlowTest::Type(Sub(page, ACT_ADDR_POSTAL), u"HU1 1AA");
}

void PickCountry(FrHandle page, u32 item) {
    const FrHandle list = Sub(page, ACT_ADDR_COUNTRY);
    ASSERT_TRUE(list);
    // As in Type, the selection is followed by its notification so that the page reacts. Item 0 is
    // the placeholder, so real countries start at item 1.
    FrFrameSend(list, CTL_DROP_MSG_SELECT, item, 0);
    FrFrameNotifyParent(list, CTL_DROP_SELECTED, item, 0);
}

TEST_F(FlowTest, CreationWalksStartAddressAndEmailPages) {
    // A single wizard is walked to the e-mail page and then submits three times: cancelled,
    // refused and accepted. Pages are hidden rather than destroyed on a change of state, which is
    // why the address and email handles stay usable to the end.
    const FrHandle f = Open(ActCreateProc);
    ASSERT_TRUE(f);
    EXPECT_EQ(ActCreateGetState(f), ACT_CREATE_STATE_START);
    // The start page: cancel and the page enabled, next hidden until "create" is chosen.
    EXPECT_TRUE(Enabled(Sub(f, ACT_CREATE_START)));
    EXPECT_TRUE(Enabled(Sub(f, ACT_CREATE_CANCEL)));
    EXPECT_FALSE(Shown(Sub(f, ACT_CREATE_NEXT)));
    EXPECT_FALSE(Sub(f, ACT_CREATE_ADDRESS)) << "pages are made when their state first comes";
    Click(Sub(f, ACT_CREATE_START), ACT_CREATE_START_CREATE);
    EXPECT_TRUE(Shown(Sub(f, ACT_CREATE_NEXT)));
    Click(f, ACT_CREATE_NEXT);
    ASSERT_EQ(ActCreateGetState(f), ACT_CREATE_STATE_ADDRESS);
    EXPECT_FALSE(Enabled(Sub(f, ACT_CREATE_START)));
    EXPECT_FALSE(Enabled(Sub(f, ACT_CREATE_CANCEL)));
    EXPECT_TRUE(Enabled(Sub(f, ACT_CREATE_PREV)));
    // The start page shares the screen with this one: hidden, it takes no clicks.
    EXPECT_FALSE(Shown(Sub(f, ACT_CREATE_START)));
    EXPECT_FALSE(Shown(Sub(f, ACT_CREATE_CANCEL)));

    // Next appears with a complete address and goes again when it is not.
    const FrHandle address = Sub(f, ACT_CREATE_ADDRESS);
    ASSERT_TRUE(address);
    EXPECT_FALSE(Shown(Sub(f, ACT_CREATE_NEXT)));
    FillAddress(address, false);
    EXPECT_FALSE(Shown(Sub(f, ACT_CREATE_NEXT))) << "the placeholder country is no country";
    PickCountry(address, 1);
    EXPECT_TRUE(Shown(Sub(f, ACT_CREATE_NEXT)));
    // Emptying one required field must take the button away again, which shows that completeness
    // is judged on every change and not just once.
    Type(Sub(address, ACT_ADDR_CITY), u"");
    EXPECT_FALSE(Shown(Sub(f, ACT_CREATE_NEXT)));
    Type(Sub(address, ACT_ADDR_CITY), u"Hull");
    Click(f, ACT_CREATE_NEXT);
    ASSERT_EQ(ActCreateGetState(f), ACT_CREATE_STATE_EMAIL);

    // The e-mail page: create shows only with four valid entries.
    const FrHandle email = Sub(f, ACT_CREATE_EMAIL);
    ASSERT_TRUE(email);
    EXPECT_FALSE(Shown(Sub(f, ACT_CREATE_CREATE)));
    Type(Sub(email, ACT_CREMAIL_EMAIL), u"ada@example.com");
    Type(Sub(email, ACT_CREMAIL_EMAIL_VERIFY), u"ada@example.com");
    Type(Sub(email, ACT_CREMAIL_PASSWORD), u"long enough");
    // The icons follow the bit order of ActCrEmailRules, so +2 is the password and +3 its
    // confirmation. With the password typed once, the first is valid and the second is not.
    EXPECT_EQ(Icon(Sub(email, ACT_CREMAIL_ICON_FIRST + 2)), i32(ACT_STATUS_VALID));
    EXPECT_EQ(Icon(Sub(email, ACT_CREMAIL_ICON_FIRST + 3)), i32(ACT_STATUS_INVALID));
    EXPECT_FALSE(Shown(Sub(f, ACT_CREATE_CREATE)));
    Type(Sub(email, ACT_CREMAIL_PASSWORD_VERIFY), u"long enough");
    EXPECT_TRUE(Shown(Sub(f, ACT_CREATE_CREATE)));

    // Back to the address page and forward again: the entries stay.
    Click(f, ACT_CREATE_PREV);
    EXPECT_EQ(ActCreateGetState(f), ACT_CREATE_STATE_ADDRESS);
    // Three is the length of "Ada", so the text survived the page being hidden and shown again.
    EXPECT_EQ(CtlEditGetLength(Sub(address, ACT_ADDR_FIRST)), 3u);
    EXPECT_TRUE(Shown(address));
    EXPECT_FALSE(Shown(email));
    EXPECT_FALSE(Shown(Sub(f, ACT_CREATE_CREATE)));
    Click(f, ACT_CREATE_NEXT);
    EXPECT_EQ(ActCreateGetState(f), ACT_CREATE_STATE_EMAIL);

    // Create: the pages hide behind the wait box; cancelling it cancels the
    // request and its result 1 shows the pages again.
    Click(f, ACT_CREATE_CREATE);
    EXPECT_TRUE(W().Has("create ada@example.com long enough"));
    EXPECT_TRUE(Sub(f, ACT_CREATE_WAIT));
    EXPECT_FALSE(Shown(email));
    // Code 7 from the wait box only asks for the cancellation. The box goes away when the reply
    // arrives, which the next event supplies with result 1.
    Note(f, ACT_CREATE_WAIT, 7);
    EXPECT_TRUE(W().Has("cancel 0"));
    Event(f, 13, 1);
    EXPECT_FALSE(Sub(f, ACT_CREATE_WAIT));
    EXPECT_TRUE(Shown(email));
    EXPECT_TRUE(Shown(Sub(f, ACT_CREATE_CREATE)));
    EXPECT_FALSE(Shown(address)) << "only the current state's pages come back";
    EXPECT_FALSE(Shown(Sub(f, ACT_CREATE_NEXT)));

    // Refused: the error box; closing it shows the pages.
    Click(f, ACT_CREATE_CREATE);
    // A result that is neither 0 for success nor 1 for cancelled leads to the error box.
    Event(f, 13, 5);
    EXPECT_TRUE(Sub(f, ACT_CREATE_ERROR));
    Note(f, ACT_CREATE_ERROR, 6);
    EXPECT_TRUE(Shown(email));

    // Created: the success box and the address sent; its close finishes.
    Click(f, ACT_CREATE_CREATE);
    Event(f, 13, 0);
    EXPECT_TRUE(Sub(f, ACT_CREATE_SUCCESS));
    // Item 1 is the first pinned country the table has, else its first.
    std::string want = ConstAddressCountry(0)->code;
    // Walks the pinned list backwards so that the last assignment wins for the earliest pin. If
    // pins 0 and 2 are both in the table, p = 2 sets want first and p = 0 then overwrites it.
    for (i32 p = ACT_COUNTRY_PINNED_COUNT - 1; p >= 0; --p)
        for (u32 i = 0; i < ConstAddressCountryCount(); ++i)
            if (std::string(ConstAddressCountry(i)->code) == g_actCountryPinned[p])
                want = g_actCountryPinned[p];
    // The item data packs the two letters of the code with the first in the low byte: "AB" would
    // be 0x4241.
    const u32 data = CtlDropListGetItemData(Sub(address, ACT_ADDR_COUNTRY), 1);
    EXPECT_EQ(std::string({char(data & 0xFF), char(data >> 8 & 0xFF)}), want);
    EXPECT_TRUE(W().Has("address Ada|Lind|1 Mill Road||HU1 1AA|Hull|" + want)) << W().log.back();
    Note(f, ACT_CREATE_SUCCESS, 6);
    // The comparison covers the whole walk: neither the page changes nor the cancelled and refused
    // attempts reported anything to the parent, only the closing of the success box.
    EXPECT_EQ(W().notes, std::vector<u32>{6});
    EXPECT_TRUE(W().Has("logout"));
}

// The same walk with the login-server layer real, against the loopback
// login server: the creation request and then the address reach it.
TEST_F(FlowTest, CreationReachesTheLoopbackLoginServer) {
    // Drops the recording table installed by SetUp so that the wizard calls the real login layer.
    // What was sent is therefore checked in the server's transcript and not in W().log.
    UiSetAcctFlowOps(nullptr);
    peer::Server server("");
    peer::Session session(server.port);
    // Runs the client's message loop by hand until the condition holds, giving up after 60
    // seconds. Each turn flushes outgoing data and then waits briefly for one event, so the
    // condition is tested again even when the network is silent.
    const auto pump = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            GcFlushConnections();
            MsgNetEvent e{};
            if (!MsgNetQueueTake(session.queue, 50, &e))
                continue;
            // The login layer gets each event first. Those it does not take are broadcast to the
            // frames as application events, which is how the wizard learns the result.
            if (!GcSrvDispatch(e.tag, e.code, e.data, e.size)) {
                FrAppEventRecord r{e.code, 0, e.size, e.data};
                FrMsgBroadcastInternal(FR_MSG_APP_EVENT, reinterpret_cast<FrParam>(&r), 0);
            }
            // Freed only after the broadcast, because the record passed to the frames points into
            // the event's own data.
            MsgNetEventFree(&e);
        }
        return true;
    };
    const FrHandle f = Open(ActCreateProc);
    ASSERT_TRUE(f);
    Click(Sub(f, ACT_CREATE_START), ACT_CREATE_START_CREATE);
    Click(f, ACT_CREATE_NEXT);
    const FrHandle address = Sub(f, ACT_CREATE_ADDRESS);
    ASSERT_TRUE(address);
    FillAddress(address, false);
    PickCountry(address, 1);
    Click(f, ACT_CREATE_NEXT);
    const FrHandle email = Sub(f, ACT_CREATE_EMAIL);
    ASSERT_TRUE(email);
    Type(Sub(email, ACT_CREMAIL_EMAIL), u"ada@example.com");
    Type(Sub(email, ACT_CREMAIL_EMAIL_VERIFY), u"ada@example.com");
    Type(Sub(email, ACT_CREMAIL_PASSWORD), u"long enough");
    Type(Sub(email, ACT_CREMAIL_PASSWORD_VERIFY), u"long enough");
    Click(f, ACT_CREATE_CREATE);
    // Two waits are needed: the address is sent only once the account has been accepted, so the
    // success box can be up before the server has logged the details.
    ASSERT_TRUE(pump([&] { return Sub(f, ACT_CREATE_SUCCESS) != 0; })) << server.Transcript();
    ASSERT_TRUE(pump([&] { return server.Transcript().find("details Ada|Lind") != std::string::npos; }))
        << server.Transcript();
    EXPECT_NE(server.Transcript().find("create ada@example.com"), std::string::npos) << server.Transcript();
    // The password never travels as typed.
    EXPECT_EQ(server.Transcript().find("long enough"), std::string::npos);
    // Logs out while the server and the session, both locals of this test, still exist.
    GcLogOut();
}

// ------------------------------------------------------------ postal address

TEST_F(FlowTest, AddressCompletenessReadAndWrite) {
    // Created directly under the recording parent, so the page's own notifications land in notes.
    // Inside the wizard they would go to the wizard frame.
    const FrHandle page = FrFrameCreate(parent, 0, 0, ActCrAddressProc, 0, nullptr);
    ASSERT_TRUE(page);
    EXPECT_EQ(ActCrAddressIsComplete(page), 0u);
    FillAddress(page, true);
    EXPECT_EQ(ActCrAddressIsComplete(page), 1u) << "line 2 alone is enough";
    // Every field but the country: complete as the test says, yet the page
    // shows the invalid mark and reports 7.
    EXPECT_EQ(Icon(Sub(page, ACT_ADDR_ICON)), i32(ACT_STATUS_INVALID));
    EXPECT_EQ(W().notes.back(), 7u);
    Type(Sub(page, ACT_ADDR_LINE2), u"");
    EXPECT_EQ(ActCrAddressIsComplete(page), 0u);

    // Write with a lower-case code selects that country; read gives it back.
    ActPostalAddress a{};
    StrCopyW(a.first, u"Bo", 28);
    StrCopyW(a.last, u"Ek", 28);
    StrCopyW(a.line1, u"Gata 1", 32);
    StrCopyW(a.postal, u"12345", 12);
    StrCopyW(a.city, u"Umea", 28);
    const ConstAddressRecord* pick = ConstAddressCountry(5);
    ASSERT_TRUE(pick);
    a.country[0] = char16_t(std::tolower(pick->code[0]));
    a.country[1] = char16_t(std::tolower(pick->code[1]));
    FrFrameSend(page, ACT_ADDR_MSG_WRITE, reinterpret_cast<FrParam>(&a), 0);
    EXPECT_EQ(Icon(Sub(page, ACT_ADDR_ICON)), i32(ACT_STATUS_VALID));
    ActPostalAddress back{};
    // A marker value set before the read, so that an overwritten or cleared word would show.
    back.reserved = 0xABCD;
    FrFrameSend(page, ACT_ADDR_MSG_READ, reinterpret_cast<FrParam>(&back), 0);
    EXPECT_EQ(back.reserved, 0xABCDu) << "the first word is the caller's";
    EXPECT_EQ(U8(back.city), "Umea");
    // The code went in as lower case and comes back exactly as the table spells it, so the read
    // takes it from the selected country and not from the text that was written.
    EXPECT_EQ(U8(back.country), std::string(pick->code, 2));
    FrFrameDestroy(page);
}

TEST_F(FlowTest, CampaignPageHasARowPerCampaign) {
    const FrHandle page = FrFrameCreate(parent, 0, 0, ActCampaignsProc, 0, nullptr);
    ASSERT_TRUE(page);
    EXPECT_TRUE(Sub(page, 0));
    for (u32 i = 1; i <= ACT_CAMPAIGN_COUNT; ++i) {
        const FrHandle row = Sub(page, i);
        ASSERT_TRUE(row) << i;
        EXPECT_TRUE(Sub(row, 0) && Sub(row, 1)) << "icon and name";
        FrSize wanted{};
        FrFrameMeasure(&wanted, row, FrSize{0, 0});
        // The width grows with the font while the height is fixed: a font height of 16 gives 16 *
        // 1.5 + 184 = 208 by 64.
        EXPECT_FLOAT_EQ(wanted.width, FrFrameGetFontHeight(row) * 1.5f + 184);
        EXPECT_FLOAT_EQ(wanted.height, 64);
    }
    FrFrameDestroy(page);
}

// The comparator against a Python sort of random names: pinned countries
// first in the pinned order, then the rest by name without regard to case.
TEST(AcctFlowRules, CountryOrderMatchesAPythonSort) {
    struct Item {
        std::u16string name;
        std::string code;
    };
    // The fixed seed gives the same names on every run, so a failure can be repeated.
    std::mt19937 rng(11);
    std::vector<Item> items;
    for (u32 i = 0; i < 120; ++i) {
        std::u16string name;
        const u32 len = 3 + rng() % 8;
        for (u32 k = 0; k < len; ++k)
            name += char16_t((rng() % 2 ? u'a' : u'A') + rng() % 26);
        // The digits of i, lowest first, make each name unique even without regard to case: 117
        // ends in "711". With no ties, the two sorts have exactly one correct order to agree on.
        name += char16_t(u'0' + i % 10) + std::u16string(1, char16_t(u'0' + i / 10 % 10)) +
                std::u16string(1, char16_t(u'0' + i / 100));  // unique
        std::string code = {char('A' + rng() % 26), char('A' + rng() % 26)};
        // The first items receive the pinned codes in reverse, so the sort has to reorder them and
        // cannot pass by leaving the input as it was.
        if (i < ACT_COUNTRY_PINNED_COUNT)
            code = g_actCountryPinned[ACT_COUNTRY_PINNED_COUNT - 1 - i];
        items.push_back({name, code});
    }
    for (Item& it : items)  // random codes that happen to be pinned would repeat them
        for (u32 p = 0; p < ACT_COUNTRY_PINNED_COUNT; ++p)
            if (&it - items.data() >= i32(ACT_COUNTRY_PINNED_COUNT) && it.code == g_actCountryPinned[p])
                it.code = "ZZ";
    std::vector<Item> sorted = items;
    // The comparator answers whether its first country belongs after its second. Swapping the
    // arguments turns that into the "a before b" test the sort needs, which is false for equal
    // items as a strict ordering requires.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Item& a, const Item& b) {
        return ActCrAddressCountryCompare(b.name.c_str(), b.code.c_str(), a.name.c_str(), a.code.c_str()) != 0;
    });
    std::string input, pinned;
    for (const Item& it : items)
        input += U8(it.name.c_str()) + " " + it.code + "\n";
    // Each code is followed by a comma, including the last, which is why the script drops the
    // empty final piece with [:-1].
    for (const char* p : g_actCountryPinned)
        pinned += std::string(p) + ",";
    // The key is a pair: the position in the pinned list, or the list's length for other codes,
    // then the lower-cased name. With three pins, the second pin gets (1, name) and every unpinned
    // country (3, name), so pins lead and the rest sort by name.
    const std::string script =
        "import sys\n"
        "pinned = '" + pinned + "'.split(',')[:-1]\n"
        "rows = [l.split(' ') for l in sys.stdin.read().splitlines()]\n"
        "key = lambda r: (pinned.index(r[1]) if r[1] in pinned else len(pinned), r[0].lower())\n"
        "print('\\n'.join(r[0] for r in sorted(rows, key=key)))\n";
    const std::string out = RunPython(script, input);
    std::string want;
    for (const Item& it : sorted)
        want += U8(it.name.c_str()) + "\n";
    EXPECT_EQ(out, want);
}

// ------------------------------------------------------------ editing

TEST_F(FlowTest, EditingStartsByStyleAndAccountTypeAndLeavesThroughTheWebPage) {
    struct Case {
        u32 style, type;
        i32 state;
    };
    // The style outranks the account type: type 8 starts at 23 for content and 13 for password,
    // and at 21 only without a style. The remaining rows vary the type alone.
    const Case cases[] = {{ACT_EDIT_STYLE_CONTENT, 8, 23}, {ACT_EDIT_STYLE_PASSWORD, 8, 13}, {0, 4, 19}, {0, 13, 19},
                          {0, 8, 21},  {0, 9, 18}, {0, 10, 16}, {0, 12, 16}, {0, 1, 15}};
    for (const Case& c : cases)
        EXPECT_EQ(ActEditStartState(c.style, c.type), c.state) << c.style << " " << c.type;

    // Has to be set before Open, because the frame picks its start page from the account type; 8
    // without a style gives state 21, as in the table above.
    W().accountType = 8;
    const FrHandle f = Open(ActEditProc);
    ASSERT_TRUE(f);
    EXPECT_EQ(ActEditGetState(f), 21);
    EXPECT_FALSE(Shown(Sub(f, ACT_EDIT_NEXT)));
    EXPECT_FALSE(Enabled(Sub(f, ACT_EDIT_TYPE_NAME)));
    Click(f, ACT_EDIT_TYPE_ADDRESS);
    EXPECT_TRUE(Shown(Sub(f, ACT_EDIT_NEXT)));
    Click(f, ACT_EDIT_NEXT);
    EXPECT_TRUE(W().Has("web 17"));
    EXPECT_EQ(ActEditGetState(f), 21) << "the frame keeps its page";
    Note(f, ACT_EDIT_EXPLAIN_LINK, 7, 1);
    EXPECT_TRUE(W().Has("web 34"));
    Click(f, ACT_EDIT_CANCEL);
    // Exactly one code: going to the web page and following the link sent nothing to the parent,
    // and only the cancel button did.
    EXPECT_EQ(W().notes, std::vector<u32>{6});
}

TEST(AcctFlowRules, ContentLinesByRegionKindAndServices) {
    // Returns the major and minor lists as a pair, built from empty vectors on each call. The
    // count is a plain function pointer, so only lambdas without captures can be passed.
    const auto lines = [](i32 region, u32 (*count)(u32)) {
        std::vector<ActContentLine> major, minor;
        ActEdContentLines(region, 0, count, &major, &minor);
        return std::make_pair(major, minor);
    };
    const auto none = [](u32) { return 0u; };
    // The campaigns, never the marker row.
    const auto [major, minor1] = lines(1, none);
    ASSERT_EQ(major.size(), 4u);
    EXPECT_EQ(major[3].text, 57877u);
    // Region 1 sees the region rows 7..13 of list 0 and no other region's.
    std::vector<u32> region1;
    // Keeps the range of region rows and turns each text id back into its row number, 62007 into 7
    // and 62034 into 34, which leaves the other minor lines out of the comparison.
    for (const ActContentLine& l : minor1)
        if (l.text >= 62007 && l.text <= 62034)
            region1.push_back(l.text - 62000);
    EXPECT_EQ(region1, (std::vector<u32>{7, 8, 9, 10, 11, 12, 13}));
    std::vector<u32> region0;
    for (const ActContentLine& l : lines(0, none).second)
        if (l.text >= 62007 && l.text <= 62034)
            region0.push_back(l.text - 62000);
    // A different set of rows with none in common with region 1, so the region really selects
    // among them.
    EXPECT_EQ(region0, (std::vector<u32>{28, 29, 30, 31, 32, 33, 34}));
    // Service 89 with its count shown, service 3 by its name alone.
    const auto [ignored, minor] = lines(0, [](u32 id) { return id == 3 || id == 89 ? 3u : 0u; });
    // Guards the size() - 2 index below, which would wrap around on a shorter list.
    ASSERT_GE(minor.size(), 2u);
    EXPECT_EQ(minor[minor.size() - 2].text, 40826u);
    // The number stays 0 although the callback answered 3 for this service as well, so a line
    // shown by name does not carry its count.
    EXPECT_EQ(minor[minor.size() - 2].number, 0u);
    // Here the text is a wrapper: the service's own name sits in nested and the count of 3 goes
    // into number.
    EXPECT_EQ(minor.back().text, 120u);
    EXPECT_EQ(minor.back().nested, 87525u);
    EXPECT_EQ(minor.back().number, 3u);
}

}  // namespace UiAcctFlowTest
