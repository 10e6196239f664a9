// The store window's real login-server requests against the loopback login
// server (tools/login/login_server.py): each result the connection posts is
// handed to the frames as the application event it becomes in the program.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/crypt/QrxEncrypt.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Ui/Controls/UiCtlPanel.h"
#include "Ui/StoreVendorTemplates/Store/StoreAccount.h"
#include "Ui/StoreVendorTemplates/Store/StoreCheckout.h"
#include "Ui/StoreVendorTemplates/Store/StorePhone.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Net/Login/GcReq.h"
#include "Ui/StoreVendorTemplates/Store/StoreSession.h"
#include "Text/ConstItem.h"
#include "Ui/StoreVendorTemplates/Store/StoreWindow.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Net/Login/PeerUtil.h"
#include "tests/Ui/StoreVendorTemplates/Store/StoreWindowKit.h"

namespace storewindowloopbacktest {

namespace {

// Runs the store window end to end: its requests go to a login server process, and the results
// come back into the frames. A test calls Start or ToShop with server switches, which logs in and
// opens the store, then alternates between acting as the player and calling Deliver for the next
// result. Nothing reaches the frames until Deliver hands it over, so the state between request and
// answer can be checked too. What was sent is judged by the server's transcript, and CloseStore
// ends a run so that another can start in the same test.
class StoreLoopbackTest : public ctltest::CtlTest {
protected:
    void TearDown() override {
        // A test that ended early leaves the store open; after CloseStore the handle is stale, and
        // the validity test skips it. The store goes before the price tables and the key, which
        // are global and would otherwise leak into the next test.
        if (m_store && FrFrameIsValid(m_store))
            FrFrameDestroy(m_store);
        StoreSessionClearPriceTables();
        CryptSetCredentialKey(nullptr, 0);
        CtlTest::TearDown();
        storewindowkit::UnloadPreferences();
    }

    // Logged in on a server started with the switches, then the store opened.
    void Start(const std::string& switches) {
        storewindowkit::LoadPreferences();
        ConstStoreIndexBuild();  // the shop page reads the store table
        // The server comes first because the session connects to the port it chose.
        m_server = std::make_unique<peer::Server>(switches);
        m_session = std::make_unique<peer::Session>(m_server->port);
        // Purchases leave only with the service's key.
        if (switches.find("--store-key") != std::string::npos) {
            // The server leaves its key in its own directory; it has to be installed here before a
            // purchase is built.
            const std::string key = peer::ReadAll(m_server->dir / "credkey");
            ASSERT_TRUE(CryptSetCredentialKey(reinterpret_cast<const u8*>(key.data()), u32(key.size())));
        }
        GcLogin(u"tester@example.com", u"correct horse", nullptr, nullptr);
        // The login has to be answered with 0 before the store is created, since opening it sends
        // its first request over this connection.
        ASSERT_EQ(peer::LoginResult(m_session->RunUntil(GC_EVENT_LOGIN)).result, 0u) << m_server->Transcript();
        m_store = FrFrameCreate(Parent(), 0x40, 4, StoreFrameProc, reinterpret_cast<FrParam>(&m_record), nullptr);
        names[m_store] = "store";
    }
    // The next result of the code, handed to the frames.
    void Deliver(u32 code) {
        // Runs the connection until a result of this code arrives. A null return means it never
        // came, and the transcript is printed to show how far the exchange got.
        const peer::Posted* p = m_session->RunUntil(code);
        ASSERT_TRUE(p) << code << "\n" << m_server->Transcript();
        // The event points into the posted data rather than owning a copy, so it is broadcast at
        // once, before the session runs again.
        const FrAppEventRecord e{p->code, 0, u32(p->data.size()), p->data.data()};
        FrMsgBroadcastInternal(FR_MSG_APP_EVENT, reinterpret_cast<FrParam>(&e), 0);
    }
    void Note(u32 id, u32 code, FrParam first = 0) { storewindowkit::Note(m_store, id, code, first); }
    StoreWindowInfo Info() { return storewindowkit::Info(m_store); }
    StoreSession* Session() { return storewindowkit::Session(); }
    // Opened and catalogued, one product in the cart, in shop `shop`.
    void ToShop(const std::string& switches, u32 shop) {
        Start(switches);
        Deliver(GC_EVENT_STORE);
        Deliver(GC_EVENT_CATALOGUE);
        // The product goes straight into the session's cart, without the shop page, so that the
        // checkout has something to sell.
        Session()->cart.push_back({ConstStoreGet(3), 1});
        FrMsgBroadcast(STORE_BC_ENTER_SHOP, shop, 0);
    }
    // Through the checkout with complete input, the purchase sent.
    void Buy() {
        Note(STORE_PAGE_NAVBAR, 64);
        // A failed ASSERT leaves this helper but not the test that called it, so the first failure
        // reported is the one to look at.
        ASSERT_EQ(Info().state, STORE_STATE_CHECKOUT);
        // The page reports complete input with a 1, without fields being filled in; tests about
        // the typed contents use the real controls instead.
        Note(STORE_PAGE_CHECKOUT, 6, 1);
        Note(STORE_PAGE_CHECKOUT_NEXT, 6);
        Deliver(GC_EVENT_PURCHASE);
    }
    // Typed into a labelled edit of a live page, or a list row picked.
    void Type(u32 page, u32 id, const char16_t* text) {
        // Three levels down: the page, the labelled edit with this id, and the edit inside it.
        const FrHandle edit = FrFrameGetChild(FrFrameGetChild(FrFrameGetChild(m_store, page), id), UI_LEDIT_EDIT);
        ASSERT_TRUE(edit) << page << " " << id;
        CtlEditSetText(edit, text);
        // Setting the text by call is followed by an explicit change notification, which is how
        // the page gets to hear of the new contents.
        FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    }
    void Pick(u32 page, u32 id, i32 row) {
        const FrHandle list = FrFrameGetChild(FrFrameGetChild(m_store, page), id);
        ASSERT_TRUE(list) << page << " " << id;
        // As with typing, the row is selected first and then announced, so the page finds the new
        // selection when it looks.
        FrFrameSend(list, CTL_DROP_MSG_SELECT, FrParam(row), 0);
        FrFrameNotifyParent(list, CTL_DROP_SELECTED, FrParam(row), 0);
    }
    // A plain substring search over everything the server has logged since it started, so a short
    // pattern also matches the beginning of a longer line.
    bool Has(const std::string& line) { return m_server->Transcript().find(line) != std::string::npos; }
    // Closing the store sends its close request.
    void CloseStore() {
        FrFrameDestroy(m_store);
        // Waiting for the result first makes sure the server has handled the close request before
        // its transcript is searched.
        EXPECT_TRUE(m_session->RunUntil(GC_EVENT_STORE_24));
        EXPECT_TRUE(Has("plain 45")) << m_server->Transcript();
        // The connection is dropped while its server still runs; the server itself stays until the
        // next Start replaces it or the fixture ends.
        m_session.reset();
    }

    // Kept as a member because the window receives its address at creation. Its 5 matches the one
    // in the "plain 29 5" line the first test looks for.
    StoreCreateRecord m_record{5, 0, 0};
    std::unique_ptr<peer::Server> m_server;
    // Declared after the server, so it is destroyed before it.
    std::unique_ptr<peer::Session> m_session;
    FrHandle m_store = 0;
};

TEST_F(StoreLoopbackTest, OpensLoadsTheCatalogueAndBuysThroughCheckout) {
    Start("--catalogue 3 --store-key");
    Deliver(GC_EVENT_STORE);
    Deliver(GC_EVENT_CATALOGUE);
    EXPECT_TRUE(Has("plain 29 5"));
    EXPECT_TRUE(Has("catalogue 39"));
    EXPECT_EQ(Info().state, STORE_STATE_START);
    // An account status of 2 goes with a successful open; the tests that fail request 29 with 176
    // see 0 instead.
    EXPECT_EQ(Info().accountStatus, 2u);
    StoreSession* s = Session();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->currency, 3u);
    // Products 0 to 5 share server id 1, the catalogue's first entry.
    float prices[4];
    // Fills four prices for a product. Product 3 finds its entry through the shared server id, so
    // the lookup goes by server id and not by the product's index.
    StoreSessionPrice(3, prices);
    EXPECT_EQ(prices[3], 4.99f);
    StoreSessionPrice(6, prices);  // server id 15: the second
    EXPECT_EQ(prices[0], 5.99f);

    s->cart.push_back({ConstStoreGet(3), 1});
    FrMsgBroadcast(STORE_BC_ENTER_SHOP, 0, 0);
    Buy();
    EXPECT_TRUE(Has("purchase "));
    EXPECT_EQ(Info().state, STORE_STATE_CONFIRM);
    CloseStore();
}

TEST_F(StoreLoopbackTest, AnUnlinkedAccountLinksThenPays) {
    // The open answered 176: browse unlinked, then link at checkout.
    ToShop("--fail 29:176", 1);
    // An unlinked account asks for its catalogue with request 48, where the linked one in the
    // first test used 39.
    EXPECT_TRUE(Has("catalogue 48"));
    EXPECT_EQ(Info().accountStatus, 0u);
    // The same navbar notification that leads a linked account to checkout leads an unlinked one
    // to the linking page.
    Note(STORE_PAGE_NAVBAR, 64);
    Note(STORE_PAGE_LINK_EXISTING, 6, 1);
    Note(STORE_PAGE_LOGIN_NEXT, 6);
    // The answer to linking arrives under the same event code as the answer to the open, so this
    // is the second such result. Success makes the store fetch a catalogue again, and checkout
    // opens after that.
    Deliver(GC_EVENT_STORE);
    EXPECT_TRUE(Has("store 1F"));
    Deliver(GC_EVENT_CATALOGUE);
    EXPECT_EQ(Info().state, STORE_STATE_CHECKOUT);
    EXPECT_EQ(Info().back, STORE_STATE_START);
    EXPECT_EQ(Info().accountStatus, 2u);
    CloseStore();
}

// The account pages as the player fills them: what they typed reaches the
// server, and a linked or created account goes on to checkout.
TEST_F(StoreLoopbackTest, TheAccountPagesCarryWhatWasTyped) {
    ToShop("--fail 29:176", 1);
    Note(STORE_PAGE_NAVBAR, 64);
    ASSERT_EQ(Info().state, STORE_STATE_LINK_NEW);
    Type(STORE_PAGE_LINK_EXISTING, STORE_LINK_NAME, u"mira5");
    Type(STORE_PAGE_LINK_EXISTING, STORE_LINK_PASSWORD, u"Secret12");
    // Typing into the existing account's fields is itself what moves the state on from
    // STORE_STATE_LINK_NEW; no button was pressed.
    EXPECT_EQ(Info().state, STORE_STATE_LINK_EXISTING);
    EXPECT_EQ(Info().forward, STORE_INPUT_COMPLETE);
    Note(STORE_PAGE_LOGIN_NEXT, 6);
    Deliver(GC_EVENT_STORE);
    EXPECT_TRUE(Has("store 1F mira5 Secret12")) << m_server->Transcript();
    Deliver(GC_EVENT_CATALOGUE);
    EXPECT_EQ(Info().state, STORE_STATE_CHECKOUT);
    CloseStore();

    // A second full run in the same test, with a fresh server and login, this time choosing to
    // create an account.
    ToShop("--fail 29:176", 0);
    Note(STORE_PAGE_NAVBAR, 64);
    FrFrameSend(FrFrameGetChild(FrFrameGetChild(m_store, STORE_PAGE_LINK_EXISTING), STORE_LINK_RADIO_CREATE),
                CTL_BTN_MSG_CLICK, 0, 0);
    // The radio button only records the choice; the state changes with the next button.
    ASSERT_EQ(Info().state, STORE_STATE_LINK_NEW);
    Note(STORE_PAGE_BTN_NEXT, 6);
    ASSERT_EQ(Info().state, STORE_STATE_CREATE_NEW);
    const struct {
        u32 id;
        const char16_t* text;
    } kDetails[] = {{STORE_NEW_FIRST_NAME, u"Mira"}, {STORE_NEW_LAST_NAME, u"Tosk"},
                    {STORE_NEW_STREET1, u"Hauptstr. 1"}, {STORE_NEW_CITY, u"Bonn"},
                    {STORE_NEW_POSTAL, u"53111"},       {STORE_NEW_PHONE, u"+49 228 1234567"},
                    {STORE_NEW_EMAIL, u"mira@example.com"}};
    for (const auto& d : kDetails)
        Type(STORE_PAGE_CREATE_NEW, d.id, d.text);
    const FrHandle countries = FrFrameGetChild(FrFrameGetChild(m_store, STORE_PAGE_CREATE_NEW), STORE_NEW_COUNTRY);
    // Rows are searched by their data, not by position. A country is its two letters packed with
    // the first in the low byte: 'D' is 0x44 and 'E' 0x45, which gives 0x4544.
    for (u32 i = 0; i < CtlDropListGetCount(countries); ++i)
        if (CtlDropListGetItemData(countries, i32(i)) == (u32('D') | u32('E') << 8))
            Pick(STORE_PAGE_CREATE_NEW, STORE_NEW_COUNTRY, i32(i));
    // Rows count from zero: 80, 4 and 16 reach the server as 1980, 5 and 17.
    Pick(STORE_PAGE_CREATE_NEW, STORE_NEW_BIRTH_YEAR, 80);
    Pick(STORE_PAGE_CREATE_NEW, STORE_NEW_BIRTH_MONTH, 4);
    Pick(STORE_PAGE_CREATE_NEW, STORE_NEW_BIRTH_DAY, 16);
    EXPECT_EQ(Info().forward, STORE_STATE_CREATE_LOGIN);
    Note(STORE_PAGE_BTN_NEXT, 6);
    ASSERT_EQ(Info().state, STORE_STATE_CREATE_LOGIN);
    Type(STORE_PAGE_CREATE_LOGIN, STORE_LOGIN_NAME, u"mira5");
    Type(STORE_PAGE_CREATE_LOGIN, STORE_LOGIN_PASSWORD, u"Secret12");
    // Differs from the password in the case of its first letter, and the input still counts as
    // complete below: the two are compared without regard to case.
    Type(STORE_PAGE_CREATE_LOGIN, STORE_LOGIN_PASSWORD_AGAIN, u"secret12");
    Type(STORE_PAGE_CREATE_LOGIN, STORE_LOGIN_QUESTION, u"Pet?");
    Type(STORE_PAGE_CREATE_LOGIN, STORE_LOGIN_ANSWER, u"Rex");
    EXPECT_EQ(Info().forward, STORE_INPUT_COMPLETE);
    Note(STORE_PAGE_NEW_NEXT, 6);
    Deliver(GC_EVENT_STORE);
    EXPECT_TRUE(Has("store 1E 2002 mira5 mira@example.com")) << m_server->Transcript();
    // The server prints the fields separated by bars; one that was not typed, such as the place
    // after the street, shows up empty.
    EXPECT_TRUE(Has("store 1E fields 1980|5|17|0|0|Mira|Tosk|Hauptstr. 1||Bonn|Ot||DE||53111|+49 228 1234567|"
                    "mira@example.com"))
        << m_server->Transcript();
    Deliver(GC_EVENT_CATALOGUE);
    EXPECT_EQ(Info().state, STORE_STATE_CHECKOUT);
    CloseStore();
}

// A purchase typed into the real checkout page: the card's block opens on
// the server with what was typed, and the confirmation follows.
TEST_F(StoreLoopbackTest, ThePurchaseCarriesWhatTheCheckoutTook) {
    // The service offers five types; the answer's serial, which routes it,
    // is a smaller number and must not cut the list.
    ToShop("--catalogue 3 --store-key --quote 1,4,8,12,13", 0);
    Note(STORE_PAGE_NAVBAR, 64);
    ASSERT_EQ(Info().state, STORE_STATE_CHECKOUT);
    // 1.1 s carries the timer just past that second, so a single tick is enough to send the
    // request.
    FrTimerTickAll(1.1f);  // the page asks for its quote a second after the store refreshed it
    Deliver(GC_EVENT_STORE_23);
    EXPECT_TRUE(Has("store 23 [1] [1]")) << m_server->Transcript();
    const FrHandle types = FrFrameGetChild(
        FrFrameGetChild(FrFrameGetChild(m_store, STORE_PAGE_CHECKOUT), STORE_CHECKOUT_PAYMENT), STORE_PAY_TYPE);
    const u32 kOffered[] = {1, 4, 8, 12, 13};
    // Asserted, not expected, because the loop below reads a row for each offered type.
    ASSERT_EQ(CtlDropListGetCount(types), std::size(kOffered));
    for (u32 i = 0; i < std::size(kOffered); ++i)
        EXPECT_EQ(CtlDropListGetItemData(types, i32(i)), kOffered[i]) << i;
    const u32 pay[] = {STORE_PAGE_CHECKOUT, STORE_CHECKOUT_PAYMENT};
    const u32 bill[] = {STORE_PAGE_CHECKOUT, STORE_CHECKOUT_BILLING};
    // Does the work of Type one level deeper: the checkout's fields sit in sections, so the path
    // names the page and the section before the field's id.
    auto type = [&](const u32* path, u32 id, const char16_t* text) {
        const FrHandle section = FrFrameGetChild(FrFrameGetChild(m_store, path[0]), path[1]);
        const FrHandle edit = FrFrameGetChild(FrFrameGetChild(section, id), UI_LEDIT_EDIT);
        ASSERT_TRUE(edit) << id;
        CtlEditSetText(edit, text);
        FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    };
    type(pay, STORE_PAY_HOLDER, u"Mira Tosk");
    type(pay, STORE_PAY_NUMBER, u"4111222233334444");
    type(pay, STORE_PAY_CODE, u"321");
    type(bill, STORE_BILL_STREET1, u"Hauptstr. 1");
    type(bill, STORE_BILL_CITY, u"Bonn");
    type(bill, STORE_BILL_POSTAL, u"53111");
    const FrHandle billing = FrFrameGetChild(FrFrameGetChild(m_store, STORE_PAGE_CHECKOUT), STORE_CHECKOUT_BILLING);
    const FrHandle countries = FrFrameGetChild(billing, STORE_BILL_COUNTRY);
    for (u32 i = 0; i < CtlDropListGetCount(countries); ++i)
        if (CtlDropListGetItemData(countries, i32(i)) == (u32('D') | u32('E') << 8)) {
            FrFrameSend(countries, CTL_DROP_MSG_SELECT, FrParam(i), 0);
            FrFrameNotifyParent(countries, CTL_DROP_SELECTED, FrParam(i), 0);
        }
    // The window must regard the typed input as complete before the next button is used; no
    // completion notice is faked here as it is in Buy.
    ASSERT_EQ(Info().forward, STORE_INPUT_COMPLETE);
    Note(STORE_PAGE_CHECKOUT_NEXT, 6);
    Deliver(GC_EVENT_PURCHASE);
    // One copy of the log, taken after the purchase was answered, serves the three searches and
    // their failure messages.
    const std::string t = m_server->Transcript();
    EXPECT_NE(t.find("4111222233334444"), std::string::npos) << t;
    EXPECT_NE(t.find("Mira Tosk"), std::string::npos) << t;
    EXPECT_NE(t.find("Hauptstr. 1"), std::string::npos) << t;
    EXPECT_EQ(Info().state, STORE_STATE_CONFIRM);
    CloseStore();
}

// Paying by phone: the details and the code reach the server with the
// product's server id, and the service's answer brings the confirmation.
TEST_F(StoreLoopbackTest, APhonePaymentCarriesTheProductAndTheCode) {
    ToShop("--catalogue 3 --phone GB", 0);
    // Choosing the phone for a product leaves the shop at once and sends the request for the
    // payment details, which the next delivery answers.
    StoreSessionChoosePhone(*Session(), 19);
    ASSERT_EQ(Info().state, STORE_STATE_PHONE);
    Deliver(GC_EVENT_STORE_22);
    // The server knows products by its own ids, so the expected lines are built from the mapped
    // id, not from 19.
    const std::string id = std::to_string(StoreProductServerId(19));
    EXPECT_TRUE(Has("store 22 " + id + " 0")) << m_server->Transcript();
    const FrHandle page = FrFrameGetChild(m_store, STORE_PAGE_PHONE);
    ASSERT_TRUE(page);
    // The wait child is gone once the details have arrived, and the panel with the code field is
    // there to be used.
    EXPECT_FALSE(FrFrameGetChild(page, STORE_PHONE_WAIT));
    const FrHandle panel = FrFrameGetChild(page, STORE_PHONE_PANEL1);
    const FrHandle edit = FrFrameGetChild(panel, STORE_PHONE_CODE);
    CtlEditSetText(edit, u"4455");
    FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    FrFrameNotifyParent(FrFrameGetChild(panel, STORE_PHONE_SEND), 6, 0, 0);
    // Checked before the next delivery, because the waiting box belongs to the time between
    // sending the code and its answer.
    EXPECT_TRUE(FrFrameGetChild(m_store, STORE_BOX_PAYMENT_WAIT));
    Deliver(GC_EVENT_STORE_21);
    EXPECT_TRUE(Has("store 21 " + id + " 0 1 4455")) << m_server->Transcript();
    EXPECT_EQ(Info().state, STORE_STATE_CONFIRM);
    CloseStore();
}

TEST_F(StoreLoopbackTest, RefusalsShowTheirBoxes) {
    const struct Row {
        const char* switches;
        u32 box;
    } kRows[] = {
        {"--fail 29:5", STORE_BOX_ERROR_ACCOUNT},
        {"--fail 29:11", STORE_BOX_ERROR_REFUSED},
        {"--fail 39:7", STORE_BOX_ERROR_CATALOGUE},
        {"--catalogue-values 4,0", STORE_BOX_ERROR_CATALOGUE},
        {"--catalogue 79", STORE_BOX_ERROR_CATALOGUE},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.switches);
        Start(r.switches);
        Deliver(GC_EVENT_STORE);
        // The catalogue is requested after a successful open. In the two rows that fail request 29
        // no such result comes, and waiting for it would fail the test.
        if (r.box == STORE_BOX_ERROR_CATALOGUE)
            Deliver(GC_EVENT_CATALOGUE);
        EXPECT_TRUE(FrFrameGetChild(m_store, r.box));
        // Whichever of the two requests was refused, the window stays in this state and shows the
        // box over it.
        EXPECT_EQ(Info().state, STORE_STATE_LINK_NEW);
        CloseStore();
    }
    // A refused purchase keeps the checkout and the cart.
    ToShop("--fail 54:7 --store-key", 0);
    Buy();
    // Shows that the refusal came from the server, and that the request was not held back by the
    // client.
    EXPECT_TRUE(Has("failing 54"));
    EXPECT_TRUE(FrFrameGetChild(m_store, STORE_BOX_ERROR_PAYMENT));
    EXPECT_EQ(Info().state, STORE_STATE_CHECKOUT);
    // The one product put in by ToShop is still there, so the player can try again.
    EXPECT_EQ(Session()->cart.size(), 1u);
    CloseStore();
    // A refused creation keeps the login details.
    ToShop("--fail 31:9 --fail 29:176", 0);
    storewindowkit::ToCompleteLoginDetails(m_store);
    Note(STORE_PAGE_NEW_NEXT, 6);
    // The creation's answer also comes as the store event; ToShop has already used up the one for
    // the open.
    Deliver(GC_EVENT_STORE);
    EXPECT_TRUE(Has("failing 31"));
    EXPECT_TRUE(FrFrameGetChild(m_store, STORE_BOX_ERROR_ACCOUNT));
    EXPECT_EQ(Info().state, STORE_STATE_CREATE_LOGIN);
    CloseStore();
}

}  // namespace

}  // namespace storewindowloopbacktest
