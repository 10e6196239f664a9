// The store window's real login-server requests against the loopback login
// server (tools/login/login_server.py): each result the connection posts is
// handed to the frames as the application event it becomes in the program.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/crypt/QrxEncrypt.h"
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

class StoreLoopbackTest : public ctltest::CtlTest {
protected:
    void TearDown() override {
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
        m_server = std::make_unique<peer::Server>(switches);
        m_session = std::make_unique<peer::Session>(m_server->port);
        // Purchases leave only with the service's key.
        if (switches.find("--store-key") != std::string::npos) {
            const std::string key = peer::ReadAll(m_server->dir / "credkey");
            ASSERT_TRUE(CryptSetCredentialKey(reinterpret_cast<const u8*>(key.data()), u32(key.size())));
        }
        GcLogin(u"tester@example.com", u"correct horse", nullptr, nullptr);
        ASSERT_EQ(peer::LoginResult(m_session->RunUntil(GC_EVENT_LOGIN)).result, 0u) << m_server->Transcript();
        m_store = FrFrameCreate(Parent(), 0x40, 4, StoreFrameProc, reinterpret_cast<FrParam>(&m_record), nullptr);
        names[m_store] = "store";
    }
    // The next result of the code, handed to the frames.
    void Deliver(u32 code) {
        const peer::Posted* p = m_session->RunUntil(code);
        ASSERT_TRUE(p) << code << "\n" << m_server->Transcript();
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
        Session()->cart.push_back({ConstStoreGet(3), 1});
        FrMsgBroadcast(STORE_BC_ENTER_SHOP, shop, 0);
    }
    // Through the checkout with complete input, the purchase sent.
    void Buy() {
        Note(STORE_PAGE_NAVBAR, 64);
        ASSERT_EQ(Info().state, STORE_STATE_CHECKOUT);
        Note(STORE_PAGE_CHECKOUT, 6, 1);
        Note(STORE_PAGE_CHECKOUT_NEXT, 6);
        Deliver(GC_EVENT_PURCHASE);
    }
    bool Has(const std::string& line) { return m_server->Transcript().find(line) != std::string::npos; }
    // Closing the store sends its close request.
    void CloseStore() {
        FrFrameDestroy(m_store);
        EXPECT_TRUE(m_session->RunUntil(GC_EVENT_STORE_24));
        EXPECT_TRUE(Has("plain 45")) << m_server->Transcript();
        m_session.reset();
    }

    StoreCreateRecord m_record{5, 0, 0};
    std::unique_ptr<peer::Server> m_server;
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
    EXPECT_EQ(Info().accountStatus, 2u);
    StoreSession* s = Session();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->currency, 3u);
    // Products 0 to 5 share server id 1, the catalogue's first entry.
    float prices[4];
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
    EXPECT_TRUE(Has("catalogue 48"));
    EXPECT_EQ(Info().accountStatus, 0u);
    Note(STORE_PAGE_NAVBAR, 64);
    Note(STORE_PAGE_LINK_EXISTING, 6, 1);
    Note(STORE_PAGE_LOGIN_NEXT, 6);
    Deliver(GC_EVENT_STORE);
    EXPECT_TRUE(Has("store 1F"));
    Deliver(GC_EVENT_CATALOGUE);
    EXPECT_EQ(Info().state, STORE_STATE_CHECKOUT);
    EXPECT_EQ(Info().back, STORE_STATE_START);
    EXPECT_EQ(Info().accountStatus, 2u);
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
        if (r.box == STORE_BOX_ERROR_CATALOGUE)
            Deliver(GC_EVENT_CATALOGUE);
        EXPECT_TRUE(FrFrameGetChild(m_store, r.box));
        EXPECT_EQ(Info().state, STORE_STATE_LINK_NEW);
        CloseStore();
    }
    // A refused purchase keeps the checkout and the cart.
    ToShop("--fail 54:7 --store-key", 0);
    Buy();
    EXPECT_TRUE(Has("failing 54"));
    EXPECT_TRUE(FrFrameGetChild(m_store, STORE_BOX_ERROR_PAYMENT));
    EXPECT_EQ(Info().state, STORE_STATE_CHECKOUT);
    EXPECT_EQ(Session()->cart.size(), 1u);
    CloseStore();
    // A refused creation keeps the login details.
    ToShop("--fail 31:9 --fail 29:176", 0);
    storewindowkit::ToCompleteLoginDetails(m_store);
    Note(STORE_PAGE_NEW_NEXT, 6);
    Deliver(GC_EVENT_STORE);
    EXPECT_TRUE(Has("failing 31"));
    EXPECT_TRUE(FrFrameGetChild(m_store, STORE_BOX_ERROR_ACCOUNT));
    EXPECT_EQ(Info().state, STORE_STATE_CREATE_LOGIN);
    CloseStore();
}

}  // namespace

}  // namespace storewindowloopbacktest
