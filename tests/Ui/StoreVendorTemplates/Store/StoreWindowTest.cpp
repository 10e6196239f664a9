// The store window driven through its pages' notifications, its broadcasts
// and fake login-server results, with the requests recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Net/Login/GcReq.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/StoreVendorTemplates/Store/StoreSession.h"
#include "Ui/StoreVendorTemplates/Store/StoreTabs.h"
#include "Text/ConstItem.h"
#include "Ui/StoreVendorTemplates/Store/StoreWindow.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Ui/StoreVendorTemplates/Store/StoreWindowKit.h"

namespace storewindowtest {

namespace {

// The shared log of what the window asked for. The recorder's callbacks append one string each, so
// comparing the whole vector checks content, order and the absence of further requests. SetUp
// empties it for each test.
std::vector<std::string> g_requests;

// Copies up to the terminator and keeps the low byte of each unit, which is enough for plain ASCII
// names. A null pointer gives an empty string, because the loop tests s before reading through it.
std::string Narrow16(const char16_t* s) {
    std::string out;
    for (; s && *s; ++s)
        out += char(*s);
    return out;
}

// The callbacks are matched to the fields of StoreRequestOps by position alone. Four of them take
// no arguments and have the same shape, so swapping two would still compile and put the wrong word
// in the log.
const StoreRequestOps kRecorder = {
    [](u32 a) { g_requests.push_back("open " + std::to_string(a)); },
    [] { g_requests.push_back("catalogue"); },
    [] { g_requests.push_back("unlinked"); },
    [](const char16_t* login, const char16_t* password) {
        // With both texts empty this records "link /", the form the account test expects when
        // nothing has been typed into the page.
        g_requests.push_back("link " + Narrow16(login) + "/" + Narrow16(password));
    },
    [](const u32 values[5], const char16_t* const texts[16]) {
        // Logs only the first value and the first text. With 0 and an empty text the entry is
        // "create 0 ", and the trailing space is part of what the tests compare.
        g_requests.push_back("create " + std::to_string(values[0]) + " " + Narrow16(texts[0]));
    },
    [](u32 count, const u32*, const u32*, const u32[5], const char16_t*, const char16_t* const[12], const char16_t*) {
        // Logs the count and ignores the arrays. The count is of cart lines and not of pieces: one
        // line with quantity 2 is recorded as "purchase 1".
        g_requests.push_back("purchase " + std::to_string(count));
    },
    [] { g_requests.push_back("close"); },
    [] { g_requests.push_back("stale"); },
};

// Open creates the window, Answer gives it the result of the open request and Catalogue its goods.
// Tests then act as its pages through Note, or as the rest of the program through broadcasts, and
// read the outcome from Info, Child, Shown and g_requests.
class StoreWindowTest : public ctltest::CtlTest {
protected:
    // The recorder has to be installed before a test opens the window, since opening already makes
    // a request. The preferences and the store index are likewise ready before the first page is
    // created.
    void SetUp() override {
        CtlTest::SetUp();
        storewindowkit::LoadPreferences();
        ConstStoreIndexBuild();  // the shop page reads the store table
        g_requests.clear();
        StoreWindowSetRequests(&kRecorder);
        m_parent = Parent();
    }
    // The window goes first, while the recorder is still installed, so a request made on its way
    // out still reaches it. Tests may have destroyed the window themselves, hence the validity
    // check. The preferences are unloaded last, after the frame system has been taken down.
    void TearDown() override {
        if (m_store && FrFrameIsValid(m_store))
            FrFrameDestroy(m_store);
        StoreWindowSetRequests(nullptr);
        StoreSessionClearPriceTables();
        CtlTest::TearDown();
        storewindowkit::UnloadPreferences();
    }

    // The record is copied into a member because its address is handed to the new frame, and the
    // parameter itself ends with this call. The name registered here is the one Closed looks for
    // in the notes.
    FrHandle Open(StoreCreateRecord record = {7, 0, 0}) {
        m_record = record;
        m_store = FrFrameCreate(m_parent, 0x40, 4, StoreFrameProc, reinterpret_cast<FrParam>(&m_record), nullptr);
        names[m_store] = "store";
        return m_store;
    }
    // Wraps a result as the application event the login client would send. The record is only lent
    // for the call: callers pass locals, or a heap block they free straight afterwards.
    void Event(u32 code, const void* record, u32 size) {
        const FrAppEventRecord e{code, 0, size, record};
        FrMsgBroadcastInternal(FR_MSG_APP_EVENT, reinterpret_cast<FrParam>(&e), 0);
    }
    // The same event answers the open request and later a link or create request, so its meaning
    // depends on what the window is waiting for. After opening, 0 means a linked account, 176 an
    // unlinked one, and 5 and 11 are refusals.
    void Answer(u32 result) {
        const GcValueResult r{result, 0};
        Event(GC_EVENT_STORE, &r, sizeof r);
    }
    // The structure is built on the heap and zeroed, so fields a test does not set have a fixed
    // content. The defaults make a catalogue the window accepts, and the failure test raises one
    // value at a time.
    void Catalogue(u32 result = 0, u32 v1 = 1, u32 v2 = 0, u32 count = 0) {
        auto c = std::make_unique<GcCatalogueResult>();
        std::memset(c.get(), 0, sizeof *c);
        c->result = result;
        c->values[0] = v1;
        c->values[1] = v2;
        c->count = count;
        Event(GC_EVENT_CATALOGUE, c.get(), sizeof *c);
    }
    // The code chooses the route being answered, GC_EVENT_PURCHASE for the checkout and
    // GC_EVENT_STORE_21 for the phone. The currency travels in values[1], and a result of 0 is
    // success.
    void Payment(u32 code, u32 result, u32 currency = 1) {
        GcStoreValuesResult r{};
        r.result = result;
        r.values[1] = currency;
        Event(code, &r, sizeof r);
    }
    // Opened, answered and catalogued: the start page of a linked (0) or
    // unlinked (176) account.
    void ToStart(u32 answer = 0, StoreCreateRecord record = {7, 0, 0}) {
        Open(record);
        Answer(answer);
        Catalogue();
        // Drops the open and catalogue requests, so a test that starts here lists only what it
        // causes itself.
        g_requests.clear();
    }
    FrHandle Child(u32 id) { return FrFrameGetChild(m_store, id); }
    // The meaning of a code depends on the sender. From a button 6 is a press, from an input page
    // 6 with first set to 1 reports complete input and 0 incomplete, and from the navigation bar
    // 64 asks for the checkout and 65 leaves.
    void Note(u32 id, u32 code, FrParam first = 0, FrParam second = 0) {
        storewindowkit::Note(m_store, id, code, first, second);
    }
    StoreWindowInfo Info() { return storewindowkit::Info(m_store); }
    StoreSession* Session() { return storewindowkit::Session(); }
    // A page can exist and be hidden, so this asks for more than Child does. A page that was not
    // created yet counts as not shown.
    bool Shown(u32 id) {
        const FrHandle c = Child(id);
        return c && FrFrameIsShown(c);
    }
    // The names of the shown pages, in row order.
    std::string ShownPages() {
        // Joins the names with single spaces and none at the ends, the same form the tour builds
        // from the state table, so the two strings compare directly.
        std::string out;
        for (u32 id = 0; id < STORE_PAGE_ROWS; ++id)
            if (Shown(id))
                out += (out.empty() ? "" : " ") + Narrow16(g_storePageRows[id].name);
        return out;
    }
    // Closing is a notification to the parent, logged as the window's name followed by code 6. The
    // frame itself stays until the test destroys it. An old note would still match, so loops that
    // ask again clear the notes at the end of a pass.
    bool Closed() {
        for (const std::string& n : notes)
            if (n == "store6")
                return true;
        return false;
    }

    FrHandle m_parent = 0;
    FrHandle m_store = 0;
    // Holds the creation record for as long as the fixture lives, because the window is given a
    // pointer to it.
    StoreCreateRecord m_record{};
};

// The pages of each state typed from the state table, in row order.
std::map<i32, std::vector<std::string>> PagesByState() {
    // A missing file fails the expectation but does not stop here. The map then comes back empty,
    // and the size check in the first test that uses it reports that too.
    std::ifstream in(std::string(TL_TEST_SOURCE_DIR) + "/tests/Ui/StoreVendorTemplates/store_pages.tsv");
    EXPECT_TRUE(in.good());
    std::map<i32, std::vector<std::string>> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream row(line);
        // A row is a state number followed by page names separated by white space. The map entry
        // is made with the first name, so a row without names would leave its state out and make
        // the table too short.
        i32 state;
        row >> state;
        for (std::string page; row >> page;)
            out[state].push_back(page);
    }
    return out;
}

// Checks both directions, so a page listed but not flagged fails as well as one flagged but not
// listed.
TEST_F(StoreWindowTest, EveryStateHoldsThePagesOfItsRow) {
    const auto table = PagesByState();
    ASSERT_EQ(table.size(), size_t(STORE_STATES));
    for (const auto& [state, pages] : table)
        for (u32 id = 0; id < STORE_PAGE_ROWS; ++id) {
            const std::string name = Narrow16(g_storePageRows[id].name);
            const bool listed = std::find(pages.begin(), pages.end(), name) != pages.end();
            // Bit n of states says that the page belongs to state n. With states at 0x300, bits 8
            // and 9 are set: shifting by 8 leaves a 1 in the lowest bit, shifting by 7 leaves a 0.
            EXPECT_EQ((g_storePageRows[id].states >> state) & 1, listed ? 1u : 0u) << name << " in state " << state;
        }
}

TEST_F(StoreWindowTest, ATourCreatesEachPageOnceAndShowsTheStatesPages) {
    const auto table = PagesByState();
    // Builds the expected names from the typed table and leaves out pages that need a forward link
    // while the step has none. That way a next button missing for lack of input is told apart from
    // one missing by mistake.
    auto expect = [&](i32 state, bool forward) {
        std::string want;
        for (u32 id = 0; id < STORE_PAGE_ROWS; ++id) {
            const std::string name = Narrow16(g_storePageRows[id].name);
            const auto& pages = table.at(state);
            if (std::find(pages.begin(), pages.end(), name) != pages.end() &&
                (!g_storePageRows[id].needsForwardLink || forward))
                want += (want.empty() ? "" : " ") + name;
        }
        EXPECT_EQ(Info().state, state);
        EXPECT_EQ(ShownPages(), want) << "state " << state;
    };
    Open();
    // Before the catalogue: no page, only the connection wait box.
    for (u32 id = 0; id < STORE_PAGE_ROWS; ++id)
        EXPECT_FALSE(Child(id)) << id;
    EXPECT_TRUE(Child(STORE_BOX_CONNECT_WAIT));
    EXPECT_EQ(Info().state, STORE_STATE_LINK_NEW);
    Answer(176);
    EXPECT_FALSE(Child(STORE_BOX_CONNECT_WAIT));
    Catalogue();
    expect(8, false);
    std::map<u32, FrHandle> made;
    // Compares each existing page with the handle seen earlier, then stores the current one. A
    // page made again is therefore reported once and not at every later step.
    auto remember = [&] {
        for (u32 id = 0; id < STORE_PAGE_ROWS; ++id)
            if (const FrHandle c = Child(id)) {
                if (made.count(id)) {
                    EXPECT_EQ(made[id], c) << "page " << id << " made twice";
                }
                made[id] = c;
            }
    };
    remember();
    // The steps form one continuous walk, each starting where the one before ended, so they cannot
    // be reordered freely. Cancelling, for instance, leads to state 9 because shop 0 was the last
    // shop entered.
    const struct Step {
        const char* what;
        std::function<void()> act;
        i32 state;
        bool forward;
    } kSteps[] = {
        {"promotion", [] { FrMsgBroadcast(STORE_BC_PROMOTION, 0, 0); }, 7, false},
        {"shop 1 from the promotion", [] { FrMsgBroadcast(STORE_BC_ENTER_SHOP, 1, 0); }, 10, false},
        {"back to the start", [&] { Note(STORE_PAGE_BTN_SHOP_PREV, 6); }, 8, false},
        {"shop 0", [] { FrMsgBroadcast(STORE_BC_ENTER_SHOP, 0, 0); }, 9, false},
        {"checkout unlinked", [&] { Note(STORE_PAGE_NAVBAR, 64); }, 4, false},
        {"create a new account", [&] { Note(STORE_PAGE_LINK_EXISTING, 7, 0); }, 4, true},
        {"personal details", [&] { Note(STORE_PAGE_BTN_NEXT, 6); }, 3, false},
        {"personal details valid", [&] { Note(STORE_PAGE_CREATE_NEW, 6, 1); }, 3, true},
        {"login details", [&] { Note(STORE_PAGE_BTN_NEXT, 6); }, 2, false},
        {"login details complete", [&] { Note(STORE_PAGE_CREATE_LOGIN, 6, 1); }, 2, true},
        {"back", [&] { Note(STORE_PAGE_BTN_PREV, 6); }, 3, true},
        {"back", [&] { Note(STORE_PAGE_BTN_PREV, 6); }, 4, true},
        {"link an existing account", [&] { Note(STORE_PAGE_LINK_EXISTING, 7, 1); }, 5, false},
        {"link input complete", [&] { Note(STORE_PAGE_LINK_EXISTING, 6, 1); }, 5, true},
        {"cancel returns to the shop", [&] { Note(STORE_PAGE_BTN_CANCEL, 6); }, 9, false},
        // The account choice keeps its link to the personal details.
        {"pay by phone", [] { FrMsgBroadcast(STORE_BC_PHONE, 0, 0); }, 4, true},
        {"cancel", [&] { Note(STORE_PAGE_BTN_CANCEL, 6); }, 9, false},
    };
    for (const Step& s : kSteps) {
        SCOPED_TRACE(s.what);
        s.act();
        expect(s.state, s.forward);
        remember();
    }
    // Both requests belong to the opening. Walking through the pages, even through those for an
    // account, sends nothing.
    EXPECT_EQ(g_requests, (std::vector<std::string>{"open 7", "unlinked"}));
}

TEST_F(StoreWindowTest, LinkedAccountsReachCheckoutPhoneAndConfirmation) {
    ToStart(0);
    EXPECT_EQ(Info().accountStatus, 2u);
    FrMsgBroadcast(STORE_BC_ENTER_SHOP, 0, 0);
    Note(STORE_PAGE_NAVBAR, 64);
    EXPECT_EQ(Info().state, STORE_STATE_CHECKOUT);
    // The state left behind is kept in back, and the previous button further down uses it to
    // return to shop 0.
    EXPECT_EQ(Info().back, STORE_STATE_SHOP0);
    EXPECT_FALSE(Shown(STORE_PAGE_CHECKOUT_NEXT));
    // Complete input sets the forward link and so brings up the next button. Reporting 0
    // afterwards takes both away again, so the button follows the input at any time.
    Note(STORE_PAGE_CHECKOUT, 6, 1);
    EXPECT_EQ(Info().forward, STORE_INPUT_COMPLETE);
    EXPECT_TRUE(Shown(STORE_PAGE_CHECKOUT_NEXT));
    Note(STORE_PAGE_CHECKOUT, 6, 0);
    EXPECT_EQ(Info().forward, -1);
    EXPECT_FALSE(Shown(STORE_PAGE_CHECKOUT_NEXT));
    Note(STORE_PAGE_BTN_PREV, 6);
    EXPECT_EQ(Info().state, STORE_STATE_SHOP0);

    FrMsgBroadcast(STORE_BC_PHONE, 0, 0);
    EXPECT_EQ(Info().state, STORE_STATE_PHONE);
    EXPECT_EQ(Info().route, 1u);
    // The phone page's own failure: back, with its box.
    const u32 phoneFailure[23] = {3};
    // The page passes the address of its result record, and a first word other than 0 makes it a
    // failure. The window then returns to the state the phone page was opened from.
    Note(STORE_PAGE_PHONE, 6, reinterpret_cast<FrParam>(phoneFailure));
    EXPECT_EQ(Info().state, STORE_STATE_SHOP0);
    EXPECT_TRUE(Child(STORE_BOX_ERROR_PHONE));
    FrMsgBroadcast(STORE_BC_PHONE, 0, 0);
    FrMsgBroadcast(STORE_BC_PHONE_SUBMIT, 0, 0);
    EXPECT_TRUE(Child(STORE_BOX_PAYMENT_WAIT));
    EXPECT_FALSE(Shown(STORE_PAGE_PHONE));
    Payment(GC_EVENT_STORE_21, 0, 9);  // a currency beyond the four is the session's
    EXPECT_FALSE(Child(STORE_BOX_PAYMENT_WAIT));
    EXPECT_EQ(Info().state, STORE_STATE_CONFIRM);
    EXPECT_EQ(Info().forward, STORE_INPUT_COMPLETE);
    EXPECT_TRUE(Shown(STORE_PAGE_CONFIRM));
    // The whole path up to here has left one request. Submitting by phone adds no purchase entry,
    // as that belongs to the checkout route.
    EXPECT_EQ(g_requests, (std::vector<std::string>{"stale"}));
    // Code 7 from the confirmation goes on shopping from the start page, while code 6, used in the
    // payment test, closes the store.
    Note(STORE_PAGE_CONFIRM, 7);
    EXPECT_EQ(Info().state, STORE_STATE_START);
    EXPECT_EQ(Info().forward, -1);
    EXPECT_FALSE(Closed());
    FrMsgBroadcast(STORE_BC_PROMOTION, 0, 0);
    Note(STORE_PAGE_LOGO, 6);
    EXPECT_EQ(Info().state, STORE_STATE_START);
    Note(STORE_PAGE_NAVBAR, 65);  // an empty cart leaves at once
    EXPECT_TRUE(Closed());
    FrFrameDestroy(m_store);
    EXPECT_EQ(g_requests, (std::vector<std::string>{"stale", "close"}));
}

TEST_F(StoreWindowTest, OpenResultsChooseTheCatalogueOrABox) {
    // One row per kind of answer. A null request means that nothing follows the open request, and
    // a box of 0 that no error box appears.
    const struct Row {
        u32 result;
        const char* request;
        u32 status;
        u32 box;
    } kRows[] = {
        {0, "catalogue", 2, 0},
        {176, "unlinked", 0, 0},
        {11, nullptr, 0, STORE_BOX_ERROR_REFUSED},
        {5, nullptr, 0, STORE_BOX_ERROR_ACCOUNT},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.result);
        g_requests.clear();
        Open({3, 0, 0});
        Answer(r.result);
        std::vector<std::string> want{"open 3"};
        if (r.request)
            want.push_back(r.request);
        EXPECT_EQ(g_requests, want);
        EXPECT_EQ(Info().accountStatus, r.status);
        EXPECT_FALSE(Child(STORE_BOX_CONNECT_WAIT));
        // Both boxes are checked for every row, so showing the wrong one, or both, fails as well.
        for (u32 box : {STORE_BOX_ERROR_REFUSED, STORE_BOX_ERROR_ACCOUNT})
            EXPECT_EQ(Child(box) != 0, box == r.box) << box;
        if (r.box == STORE_BOX_ERROR_ACCOUNT) {
            // Retry in state 4 opens again; dismissing closes the store.
            Note(STORE_BOX_ERROR_ACCOUNT, 7);
            EXPECT_EQ(g_requests.back(), "open 3");
            EXPECT_TRUE(Child(STORE_BOX_CONNECT_WAIT));
            Note(STORE_BOX_ERROR_ACCOUNT, 6);
            EXPECT_TRUE(Closed());
        }
        FrFrameDestroy(m_store);
        notes.clear();
    }
    // Cancelling the connection wait box closes the store.
    Open();
    Note(STORE_BOX_CONNECT_WAIT, 7);
    EXPECT_TRUE(Closed());
}

TEST_F(StoreWindowTest, AFailedOrOversizedCatalogueShowsItsBox) {
    // The first row fails by its result. The others report success and are refused for a value of
    // 4 in either of the first two fields or a count of 79.
    const struct Row {
        u32 result, v1, v2, count;
    } kRows[] = {{3, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 79}};
    for (const Row& r : kRows) {
        Open();
        Answer(176);
        Catalogue(r.result, r.v1, r.v2, r.count);
        EXPECT_TRUE(Child(STORE_BOX_ERROR_CATALOGUE)) << r.result << " " << r.v1 << " " << r.v2 << " " << r.count;
        EXPECT_EQ(Info().state, STORE_STATE_LINK_NEW);
        g_requests.clear();
        Note(STORE_BOX_ERROR_CATALOGUE, 7);
        // Retry repeats the request that fits the account: "unlinked" after the answer 176, and
        // "catalogue" in the short record case below, which was answered with 0.
        EXPECT_EQ(g_requests, (std::vector<std::string>{"unlinked"}));
        Note(STORE_BOX_ERROR_CATALOGUE, 6);
        EXPECT_TRUE(Closed());
        FrFrameDestroy(m_store);
        notes.clear();
    }
    // A short record is no catalogue either.
    Open();
    Answer(0);
    const u32 shortRecord[2] = {0, 0};
    // The first word is 0, which would read as success, so the size alone makes the window refuse
    // this record.
    Event(GC_EVENT_CATALOGUE, shortRecord, sizeof shortRecord);
    EXPECT_TRUE(Child(STORE_BOX_ERROR_CATALOGUE));
    g_requests.clear();
    Note(STORE_BOX_ERROR_CATALOGUE, 7);
    EXPECT_EQ(g_requests, (std::vector<std::string>{"catalogue"}));
}

TEST_F(StoreWindowTest, AccountRequestsLeadToCheckoutOrThePhonePage) {
    for (const u32 route : {0u, 1u}) {
        SCOPED_TRACE(route);
        ToStart(176);
        // Checkout with an empty cart would go back at once.
        Session()->cart.push_back({ConstStoreGet(1), 1});
        FrMsgBroadcast(STORE_BC_ENTER_SHOP, 1, 0);
        if (route == 0)
            Note(STORE_PAGE_NAVBAR, 64);
        else
            FrMsgBroadcast(STORE_BC_PHONE, 0, 0);
        // Reporting complete input is enough to reach the link state. The choice with code 7 that
        // the tour sends first is not needed.
        Note(STORE_PAGE_LINK_EXISTING, 6, 1);
        ASSERT_EQ(Info().state, STORE_STATE_LINK_EXISTING);
        Note(STORE_PAGE_LOGIN_NEXT, 6);
        EXPECT_EQ(g_requests, (std::vector<std::string>{"link /"}));
        EXPECT_EQ(Info().accountStatus, 1u);
        EXPECT_TRUE(Child(STORE_BOX_ACCOUNT_WAIT));
        EXPECT_FALSE(Shown(STORE_PAGE_LINK_EXISTING));
        // A refused link keeps the state; retry links again.
        Answer(5);
        EXPECT_FALSE(Child(STORE_BOX_ACCOUNT_WAIT));
        Note(STORE_BOX_ERROR_ACCOUNT, 7);
        EXPECT_EQ(g_requests.back(), "link /");
        Answer(0);
        EXPECT_EQ(g_requests.back(), "catalogue");
        // When a linked account opens the store the status is 2 as soon as the answer arrives.
        // After linking from inside the store it stays 1 until the new catalogue is there.
        EXPECT_EQ(Info().accountStatus, 1u);
        Catalogue();
        const StoreWindowInfo i = Info();
        EXPECT_EQ(i.state, route == 0 ? STORE_STATE_CHECKOUT : STORE_STATE_PHONE);
        // The way back leads to the start page, although shop 1 was entered before the account was
        // linked.
        EXPECT_EQ(i.back, STORE_STATE_START);
        EXPECT_EQ(i.accountStatus, 2u);
        EXPECT_TRUE(Shown(route == 0 ? STORE_PAGE_CHECKOUT : STORE_PAGE_PHONE));
        FrFrameDestroy(m_store);
    }
    // Creation: the wait box of its own style, and a retry from state 2.
    ToStart(176);
    storewindowkit::ToCompleteLoginDetails(m_store);
    ASSERT_TRUE(Shown(STORE_PAGE_NEW_NEXT));
    Note(STORE_PAGE_NEW_NEXT, 6);
    EXPECT_EQ(g_requests, (std::vector<std::string>{"create 0 "}));
    EXPECT_TRUE(FrFrameTestStyle(Child(STORE_BOX_ACCOUNT_WAIT), 0x2000));
    Answer(5);
    Note(STORE_BOX_ERROR_ACCOUNT, 6);  // dismissed outside states 4 and 5: shown again
    EXPECT_FALSE(Closed());
    EXPECT_TRUE(Shown(STORE_PAGE_CREATE_LOGIN));
    Note(STORE_BOX_ERROR_ACCOUNT, 7);
    EXPECT_EQ(g_requests.back(), "create 0 ");
}

TEST_F(StoreWindowTest, PaymentFailuresKeepTheCartAndRetryAsTheirRoute) {
    ToStart(0);
    StoreSession* s = Session();
    ASSERT_TRUE(s);
    s->cart.push_back({ConstStoreGet(1), 2});
    FrMsgBroadcast(STORE_BC_ENTER_SHOP, 0, 0);
    // With a linked account and a filled cart the shop's forward link already names the checkout,
    // before anything is pressed.
    EXPECT_EQ(Info().forward, STORE_STATE_CHECKOUT);
    Note(STORE_PAGE_NAVBAR, 64);
    Note(STORE_PAGE_CHECKOUT, 6, 1);
    Note(STORE_PAGE_CHECKOUT_NEXT, 6);
    EXPECT_EQ(g_requests, (std::vector<std::string>{"purchase 1"}));
    EXPECT_TRUE(Child(STORE_BOX_PAYMENT_WAIT));
    std::vector<FrParam> results;
    // A listener of class B hears the payment results.
    frtest::OnMessage(1, [&](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
        // The outcome is the first parameter, 1 for a paid purchase and 0 for a failed one.
        // Returning no value leaves every message to its usual handling.
        if (m->id == STORE_BC_PAYMENT_RESULT)
            results.push_back(w);
        return std::nullopt;
    });
    // The subscription has to stand before the first payment result, or the list compared at the
    // end would miss an entry.
    FrFrameSubscribe(Make(0, 1, 0, 0), STORE_BC_PAYMENT_RESULT);
    Payment(GC_EVENT_PURCHASE, 7);
    EXPECT_FALSE(Child(STORE_BOX_PAYMENT_WAIT));
    EXPECT_TRUE(Child(STORE_BOX_ERROR_PAYMENT));
    EXPECT_EQ(Info().state, STORE_STATE_CHECKOUT);
    EXPECT_EQ(s->cart.size(), 1u);
    Note(STORE_BOX_ERROR_PAYMENT, 7);
    EXPECT_EQ(g_requests.back(), "purchase 1");
    Payment(GC_EVENT_PURCHASE, 7);
    Note(STORE_BOX_ERROR_PAYMENT, 6);
    EXPECT_TRUE(Shown(STORE_PAGE_CHECKOUT));
    // A failed phone payment's retry only shows the window again.
    g_requests.clear();
    Payment(GC_EVENT_STORE_21, 7);
    Note(STORE_BOX_ERROR_PAYMENT, 7);
    EXPECT_TRUE(g_requests.empty());
    EXPECT_TRUE(Shown(STORE_PAGE_CHECKOUT));
    Payment(GC_EVENT_PURCHASE, 0);
    EXPECT_EQ(Info().state, STORE_STATE_CONFIRM);
    // Three failures and one success: the purchase, its retry and the phone payment each gave 0,
    // and the last purchase gave 1.
    EXPECT_EQ(results, (std::vector<FrParam>{0, 0, 0, 1}));
    Note(STORE_PAGE_CONFIRM, 6);
    EXPECT_TRUE(Closed());
}

TEST_F(StoreWindowTest, CheckoutAvailabilityFollowsTheCart) {
    // kZero is a cart that has a line with quantity 0, which must count as nothing to buy even
    // though the cart is not empty.
    enum Cart { kEmpty, kZero, kReady };
    const struct Row {
        i32 state;
        u32 status;
        Cart cart;
        i32 wantState, wantForward;
    } kRows[] = {
        {8, 2, kReady, 8, 0},   {8, 0, kReady, 8, 4},   {9, 2, kReady, 9, 0},  {10, 0, kReady, 10, 4},
        {8, 2, kEmpty, 8, -1},  {9, 2, kZero, 9, -1},   {10, 2, kEmpty, 10, -1},
        {0, 2, kReady, 0, 11},  {0, 2, kZero, 0, -1},   {0, 2, kEmpty, 9, -1},
        {7, 2, kReady, 7, -1},  {7, 2, kEmpty, 7, -1},
    };
    // The expected forward is 0 for a linked account with something to buy, 4 for an unlinked one,
    // which has to choose an account first, and -1 when there is nothing to buy. The row with 11
    // keeps the link set by complete checkout input. Emptying the cart during checkout leads back
    // to shop 0.
    for (const Row& r : kRows) {
        SCOPED_TRACE(testing::Message() << r.state << " " << r.status << " " << r.cart);
        ToStart(r.status == 2 ? 0 : 176);
        StoreSession* s = Session();
        ASSERT_TRUE(s);
        if (r.state == 7) {
            FrMsgBroadcast(STORE_BC_PROMOTION, 0, 0);
        } else if (r.state != 8) {
            FrMsgBroadcast(STORE_BC_ENTER_SHOP, r.state == 10 ? 1 : 0, 0);
        }
        // The checkout is entered with a line in the cart and its input reported complete. The
        // line is then removed without telling the window, so the row's own cart is what the
        // broadcast below makes it look at.
        if (r.state == 0) {
            s->cart.push_back({ConstStoreGet(1), 1});
            Note(STORE_PAGE_NAVBAR, 64);
            Note(STORE_PAGE_CHECKOUT, 6, 1);
            s->cart.clear();
        }
        if (r.cart != kEmpty)
            s->cart.push_back({ConstStoreGet(1), r.cart == kReady ? 1u : 0u});
        // The session is edited directly, so the window learns of the change only through this
        // broadcast.
        FrMsgBroadcast(r.cart == kEmpty ? STORE_BC_REMOVED : STORE_BC_QUANTITY, 0, 0);
        EXPECT_EQ(Info().state, r.wantState);
        EXPECT_EQ(Info().forward, r.wantForward);
        FrFrameDestroy(m_store);
    }
}

TEST_F(StoreWindowTest, QueriesAndPromotionRequest) {
    ToStart(0, {1, 0x800, 1});
    EXPECT_EQ(Info().state, STORE_STATE_PROMOTION);
    EXPECT_EQ(Info().back, STORE_STATE_START);
    // The request from the creation record is used up by the first catalogue. This is why the
    // second one below leads to the start page.
    EXPECT_EQ(Info().promotionRequest, 0u);
    EXPECT_EQ(Session()->promotionFlags, 0x800u);
    // The window answers through the pointer in the second parameter. The value 9 is neither of
    // the two shops, so the 1 further down must have been written by the window.
    u32 shop = 9;
    FrMsgBroadcast(STORE_BC_GET_SHOP, 0, reinterpret_cast<FrParam>(&shop));
    EXPECT_EQ(shop, STORE_NO_SHOP);
    FrMsgBroadcast(STORE_BC_ENTER_SHOP, 1, 0);
    FrMsgBroadcast(STORE_BC_GET_SHOP, 0, reinterpret_cast<FrParam>(&shop));
    EXPECT_EQ(shop, 1u);
    // A second catalogue does not open the promotion again.
    Catalogue();
    EXPECT_EQ(Info().state, STORE_STATE_START);
    // A shop index from outside the two is refused.
    FrMsgBroadcast(STORE_BC_ENTER_SHOP, 5, 0);
    EXPECT_EQ(Info().state, STORE_STATE_START);
    // The leave question with a full cart: discarding empties it.
    Session()->cart.push_back({ConstStoreGet(1), 1});
    Note(STORE_PAGE_NAVBAR, 65);
    EXPECT_FALSE(Closed());
    ASSERT_TRUE(Child(STORE_BOX_LEAVE));
    Note(STORE_BOX_LEAVE, 11);
    // Code 11 discards the cart at once. Closing is checked after the account refresh has been
    // broadcast.
    EXPECT_TRUE(Session()->cart.empty());
    FrMsgBroadcast(STORE_BC_ACCOUNT_REFRESHED, 0, 0);
    EXPECT_TRUE(Closed());
}

}  // namespace

}  // namespace storewindowtest
