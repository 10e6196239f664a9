// The phone payment page: the start that always asks for method 1, the
// details answer and its failures, the code entry and its submission, the
// springs, and the provider's addresses.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "Base/os/OsUrl.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Net/Login/GcReq.h"
#include "Text/ConstItem.h"
#include "Ui/StoreVendorTemplates/Store/StorePhone.h"
#include "Ui/StoreVendorTemplates/Store/StoreSession.h"
#include "Ui/StoreVendorTemplates/Store/StoreWindow.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/TestPyRun.h"
#include "tests/Ui/StoreVendorTemplates/Store/StoreWindowKit.h"

namespace storephonetest {

namespace {

// HostProc is a plain function that cannot see the fixture, so the fixture's session reaches it
// through this pointer. It is valid only between SetUp and the end of TearDown.
StoreSession* s_session = nullptr;
// Logs of what the page asked for, what it told its host and which addresses it opened. They
// outlive a single test, so SetUp empties them.
std::vector<std::string> s_requests, s_notes, s_opened;

void RecordDetails(u32 product, u32 flag) {
    s_requests.push_back("details " + std::to_string(product) + " " + std::to_string(flag));
}
// The code is narrowed character by character up to its terminator, which is enough for the digits
// used here. Product, flag, the third number and the code end up in one line, so a single
// comparison covers all four arguments.
void RecordSubmit(u32 product, u32 flag, u32 one, const char16_t* code) {
    std::string c;
    for (; *code; ++code)
        c += char(*code);
    s_requests.push_back("submit " + std::to_string(product) + " " + std::to_string(flag) + " " +
                         std::to_string(one) + " " + c);
}
// Only the last argument is kept, since the tests compare it with the expected address. Returning
// true reports a successful launch.
bool RecordOpen(const std::vector<std::string>& argv) {
    s_opened.push_back(argv.empty() ? std::string() : argv.back());
    return true;
}

// Plays the store window around the page: it hands out the session through the pointer in l and
// logs notifications with code 6. A logged notification still goes on to the default procedure.
u32 HostProc(const FrMessage* m, FrParam w, FrParam l) {
    if (m->id == STORE_BC_GET_SESSION) {
        if (l)
            *reinterpret_cast<StoreSession**>(l) = s_session;
        return 0;
    }
    if (m->id == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        // The value sits behind the first pointer of the notification, so a null pointer is
        // skipped rather than read.
        if (n->code == 6 && n->first)
            s_notes.push_back("6 result " + std::to_string(*reinterpret_cast<const u32*>(n->first)));
    }
    return FrFrameDefProc(m, w, l);
}

// Builds a details answer. The record starts zeroed and at most 3 and 19 characters are copied, so
// "GB" leaves the rest of t1 zero and fields not set here stay zero.
GcStore22Result Details(const char16_t* country, const char16_t* keyword1, u32 currency = 1, u32 result = 0) {
    GcStore22Result r{};
    r.result = result;
    r.v1 = currency;
    for (u32 i = 0; i < 3 && country[i]; ++i)
        r.t1[i] = country[i];
    for (u32 i = 0; i < 19 && keyword1[i]; ++i)
        r.t2[i] = keyword1[i];
    return r;
}

class StorePhoneTest : public ctltest::CtlTest {
protected:
    StoreSession session;
    FrHandle host = 0, page = 0;

    void SetUp() override {
        CtlTest::SetUp();
        ConstStoreIndexBuild();
        storewindowkit::LoadPreferences();
        s_session = &session;
        s_requests.clear();
        s_notes.clear();
        s_opened.clear();
        StorePhoneSetRequests(RecordDetails, RecordSubmit);
        StorePhoneSetHost("pay.example.test");
        OsUrlSetLauncher(RecordOpen);
        // The session pointer and the hooks are in place before any frame exists, so a page can
        // ask for its session and send its request while it is being created.
        host = Control(Parent(), HostProc, 0, 0, "host", {0, 0, 1280, 1000});
        FrFrameSubscribe(host, STORE_BC_GET_SESSION);
    }
    // The session pointer is cleared last, so a frame that asks for the session during the base
    // class's tear-down still gets a live object.
    void TearDown() override {
        StorePhoneSetRequests(nullptr, nullptr);
        StorePhoneSetHost(nullptr);
        OsUrlSetLauncher(nullptr);
        CtlTest::TearDown();
        storewindowkit::UnloadPreferences();
        s_session = nullptr;
    }
    // The product has to be selected before the page is created, because creation alone already
    // sends the details request for it. The layout pass then brings the geometry up to date.
    void Open(u32 product) {
        session.selectedProduct = product;
        page = Control(host, StorePhonePageProc, 0x40, 0, "page", {0, 0, 1280, 1000});
        FrRectRelayoutPass();
    }
    FrHandle Child(u32 id) { return FrFrameGetChild(page, id); }
    FrHandle PanelChild(u32 panel, u32 id) { return FrFrameGetChild(Child(panel), id); }
    // Delivers a server answer as an application event. Both the event and the answer are only
    // borrowed for the duration of the broadcast.
    void Answer(const GcStore22Result& r) {
        const FrAppEventRecord e{GC_EVENT_STORE_22, 0, u32(sizeof r), &r};
        FrMsgBroadcastInternal(FR_MSG_APP_EVENT, reinterpret_cast<FrParam>(&e), 0);
        FrRectRelayoutPass();
    }
    // Advances the page by dt without a real clock. The layout pass afterwards matters, because
    // RectOf reads geometry and would otherwise return the position from before the step.
    void Tick(float dt) {
        const FrTickRecord t{dt, dt};
        FrMsgSendTop(FrHandleToRecord(page), FR_MSG_TICK, reinterpret_cast<FrParam>(&t), 0);
        FrRectRelayoutPass();
    }
    // Left and bottom of a frame within its parent.
    FrPoint RectOf(FrHandle f) {
        FrPoint p{};
        FrFrameGetGeometry(f, &p, nullptr, nullptr, nullptr);
        return p;
    }
    // Setting the text is followed by an explicit change notification, which the panel reacts to.
    // The assertion leaves only this helper, so a missing edit field fails the test but does not
    // stop the caller.
    void Type(u32 panel, const char16_t* text) {
        const FrHandle edit = PanelChild(panel, STORE_PHONE_CODE);
        ASSERT_TRUE(edit);
        CtlEditSetText(edit, text);
        FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    }
    void Link(u32 panel, u32 id) { FrFrameNotifyParent(PanelChild(panel, id), CTLTEXTML_LINK_CLICK, 0, 0); }
};

TEST_F(StorePhoneTest, OpeningAsksForMethodOneAndSlidesItsPanelIn) {
    Open(19);
    EXPECT_FALSE(FrFrameIsEnabled(Child(STORE_PHONE_TILE0)));
    EXPECT_FALSE(FrFrameIsEnabled(Child(STORE_PHONE_TILE1)));
    // Product 19 has server id 3, so the line is "details 3 0". The request carries the server's
    // number, not the store's own.
    ASSERT_EQ(s_requests, (std::vector<std::string>{"details " + std::to_string(StoreProductServerId(19)) + " 0"}));
    EXPECT_FALSE(FrFrameIsShown(page));
    EXPECT_TRUE(Child(STORE_PHONE_WAIT));
    // The chosen tile pressed again asks nothing.
    FrFrameNotifyParent(Child(STORE_PHONE_TILE1), 7, 0, 0);
    EXPECT_EQ(s_requests.size(), 1u);

    Answer(Details(u"GB", u"PAY"));
    EXPECT_TRUE(FrFrameIsShown(page));
    EXPECT_FALSE(Child(STORE_PHONE_WAIT));
    EXPECT_TRUE(s_notes.empty());
    // The panel starts far below and closes in on the centre without
    // passing it, step by step as the spring's reference moves it.
    const FrHandle panel = Child(STORE_PHONE_PANEL1);
    FrSize size{};
    FrFrameMeasure(&size, panel, FrSize{1280, 1000});
    // Half of the height left over in the 1000 unit page: a panel 400 high would rest at 300.
    const float centre = (1000 - size.height) / 2;
    float last = RectOf(panel).y;
    EXPECT_EQ(last, -1500.0f);
    std::string oracle;
    // The input repeats this test's own numbers: steps of 0.1, 20 of them, a start at -1500 and
    // the centre as target. The script answers with one value and velocity pair for each step.
    ASSERT_EQ(TestPyRunArgs({std::string(TL_TEST_SOURCE_DIR) + "/tests/Ui/StoreVendorTemplates/Store/store_spring_oracle.py"},
                            "0.25 0.1 20 -1500 " + std::to_string(centre) + " 0\n", &oracle),
              0)
        << oracle;
    std::istringstream want(oracle);
    for (u32 i = 0; i < 20; ++i) {
        Tick(0.1f);
        const float y = RectOf(panel).y;
        float value = 0, velocity = 0;
        // The velocity is read only to move the stream on to the next pair; just the position is
        // compared.
        ASSERT_TRUE(want >> value >> velocity) << i;
        // The frame system leaves moves below a tenth of a unit out.
        EXPECT_NEAR(y, value, 0.1f) << i;
        // Together these two checks rule out overshoot: the panel may never move back and never
        // rise above the centre, apart from rounding.
        EXPECT_GE(y, last);
        EXPECT_LE(y, centre + 1e-3f);
        last = y;
    }
    // Twenty steps of 0.1 must bring the panel to within one unit of its resting place.
    // Horizontally it is centred in the 1280 unit width.
    EXPECT_NEAR(last, centre, 1.0f);
    EXPECT_NEAR(RectOf(panel).x, (1280 - size.width) / 2, 1e-3f);
}

TEST_F(StorePhoneTest, TheSendButtonFollowsTheCodeAndSubmits) {
    Open(19);
    Answer(Details(u"GB", u"PAY"));
    const FrHandle send = PanelChild(STORE_PHONE_PANEL1, STORE_PHONE_SEND);
    EXPECT_FALSE(FrFrameIsShown(send));
    // A change notification with empty text must not reveal the button; only the content counts.
    Type(STORE_PHONE_PANEL1, u"");
    EXPECT_FALSE(FrFrameIsShown(send));
    Type(STORE_PHONE_PANEL1, u"7");
    EXPECT_TRUE(FrFrameIsShown(send));
    Type(STORE_PHONE_PANEL1, u"");
    EXPECT_FALSE(FrFrameIsShown(send));
    // Longer codes are cut to 18 characters.
    Type(STORE_PHONE_PANEL1, u"12345678901234567890");
    FrFrameNotifyParent(send, 6, 0, 0);
    // Of the 20 digits typed, the first 18 arrive, after server id 3, flag 0 and a constant 1.
    EXPECT_EQ(s_requests.back(), "submit " + std::to_string(StoreProductServerId(19)) + " 0 1 123456789012345678");
    // With the submission out, both the button and the entry are hidden, so the code cannot be
    // edited or sent again until the result arrives.
    EXPECT_FALSE(FrFrameIsShown(send));
    EXPECT_FALSE(FrFrameIsShown(PanelChild(STORE_PHONE_PANEL1, STORE_PHONE_CODE)));
    // A finished payment gives the code entry back.
    FrMsgBroadcast(STORE_BC_PAYMENT_RESULT, 0, 0);
    EXPECT_TRUE(FrFrameIsShown(PanelChild(STORE_PHONE_PANEL1, STORE_PHONE_CODE)));
}

// A non-zero result is passed to the host as it is, so 5 gives "6 result 5". Result 0 with
// currency 4 counts as malformed and is reported as 4294967295, the largest u32.
TEST_F(StorePhoneTest, FailedOrMalformedDetailsGoToTheStore) {
    const struct {
        u32 result, currency;
        const char* note;
    } kRows[] = {{5, 0, "6 result 5"}, {0, 4, "6 result 4294967295"}};
    for (const auto& r : kRows) {
        SCOPED_TRACE(r.note);
        s_notes.clear();
        Open(19);
        Answer(Details(u"GB", u"PAY", r.currency, r.result));
        EXPECT_EQ(s_notes, (std::vector<std::string>{r.note}));
        // A failure also ends the waiting state: the page is shown and the wait child is gone,
        // just as after a good answer.
        EXPECT_TRUE(FrFrameIsShown(page));
        EXPECT_FALSE(Child(STORE_PHONE_WAIT));
        // The next round, and the opening after the loop, create a new page under the same host,
        // so the old one has to go first.
        FrFrameDestroy(page);
    }
    // Keywords that fill their fields without a terminator are cut there
    // (read past the record, the sanitizer would stop here).
    s_notes.clear();
    Open(19);
    GcStore22Result r = Details(u"DE", u"");
    // Every element is overwritten, including those Details left zero, so neither keyword has a
    // terminator inside its field.
    for (auto& c : r.t2)
        c = u'K';
    for (auto& c : r.t3)
        c = u'L';
    Answer(r);
    EXPECT_TRUE(s_notes.empty());
}

TEST_F(StorePhoneTest, LinksOpenTheProvidersPagesOfTheRegion) {
    Open(19);
    Answer(Details(u"GB", u"PAY"));
    Link(STORE_PHONE_PANEL1, STORE_PHONE_TERMS);
    Link(STORE_PHONE_PANEL1, STORE_PHONE_PRIVACY);
    Link(STORE_PHONE_PANEL1, STORE_PHONE_SUPPORT);
    EXPECT_EQ(s_opened, (std::vector<std::string>{"https://pay.example.test/terms.aspx?PaywinID=911",
                                                  "https://pay.example.test/privacy.aspx?PaywinID=911",
                                                  "https://pay.example.test/support.aspx?PaywinID=911"}));
    s_opened.clear();
    // A second answer on the same open page replaces the region: the same link moves from 911 to
    // 941 and gains a language parameter.
    Answer(Details(u"DE", u"PAY"));
    Link(STORE_PHONE_PANEL1, STORE_PHONE_TERMS);
    EXPECT_EQ(s_opened, (std::vector<std::string>{"https://pay.example.test/terms.aspx?PaywinID=941&langID=2"}));
    // The call panel's links use the region's own row.
    s_opened.clear();
    const GcStore22Result gb = Details(u"GB", u"PAY");
    // The details go straight to panel 0 instead of through the event broadcast. The same product
    // and region then lead to 921 rather than 911, because the panel decides the method.
    FrFrameSend(Child(STORE_PHONE_PANEL0), STORE_PHONE_MSG_DETAILS, reinterpret_cast<FrParam>(&gb), 0);
    Link(STORE_PHONE_PANEL0, STORE_PHONE_TERMS);
    EXPECT_EQ(s_opened, (std::vector<std::string>{"https://pay.example.test/terms.aspx?PaywinID=921"}));
    // Without a host nothing opens.
    s_opened.clear();
    // The host is cleared after the page and its panels exist, so this also shows that the address
    // is put together at the click and not stored beforehand.
    StorePhoneSetHost(nullptr);
    Link(STORE_PHONE_PANEL1, STORE_PHONE_TERMS);
    EXPECT_TRUE(s_opened.empty());
}

// This test runs without the fixture, so it sets and clears the host itself. Product, method and
// kind each affect the row: product 42 with method 1 gives 912 for kind 0 and 942 with a language
// for kind 1.
TEST(StorePhoneLinkTable, RowsByRegionMethodAndKind) {
    StorePhoneSetHost("h.test");
    const struct {
        u32 product, method, kind;
        const char* address;
    } kRows[] = {
        {37, 0, 0, "https://h.test/terms.aspx?PaywinID=922"},
        {42, 1, 0, "https://h.test/terms.aspx?PaywinID=912"},
        {42, 1, 1, "https://h.test/terms.aspx?PaywinID=942&langID=2"},
        {19, 0, 0, "https://h.test/terms.aspx?PaywinID=921"},
        {55, 0, 0, ""},  // rows 2-7 are empty
        {53, 0, 0, ""},
        {55, 1, 0, "https://h.test/terms.aspx?PaywinID=2102"},
        {49, 1, 0, "https://h.test/terms.aspx?PaywinID=2122"},
        {53, 1, 0, "https://h.test/terms.aspx?PaywinID=2130"},
        {55, 1, 1, "https://h.test/terms.aspx?PaywinID=2105&langID=2"},
        {53, 1, 1, "https://h.test/terms.aspx?PaywinID=2131&langID=2"},
    };
    for (const auto& r : kRows)
        EXPECT_EQ(StorePhoneLinkTable(STORE_PHONE_LINK_TERMS, r.product, r.method, r.kind), r.address)
            << r.product << " " << r.method << " " << r.kind;
    // A setting that is more than a host name opens nothing.
    StorePhoneSetHost("evil.test/x?y=");
    // The same arguments gave 921 with a plain host name above, so the empty string comes from the
    // host alone.
    EXPECT_EQ(StorePhoneLinkTable(STORE_PHONE_LINK_TERMS, 19, 0, 0), "");
    StorePhoneSetHost(nullptr);
    EXPECT_EQ(StorePhoneLinkTable(STORE_PHONE_LINK_TERMS, 19, 0, 0), "");
    EXPECT_FALSE(StorePhoneHasRegion(18));
    // Product 18 has no region, and asking for its address ends the process instead of returning
    // an empty string. Callers therefore need StorePhoneHasRegion first. The death test runs the
    // call in a child process, so this one survives.
    EXPECT_DEATH(StorePhoneLinkTable(STORE_PHONE_LINK_TERMS, 18, 1, 0), "");
}

}  // namespace

}  // namespace storephonetest
