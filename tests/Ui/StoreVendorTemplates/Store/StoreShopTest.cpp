// The shop page, the navigation bar and the cart list on real frames with a
// test host answering for the store window: shop selection, product swaps,
// the purchase reset, cart rows and the drop-down, and their placement
// against a single-precision model of the springs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/StoreVendorTemplates/Store/StoreFile.h"
#include "Ui/StoreVendorTemplates/Store/StoreProducts.h"
#include "Ui/StoreVendorTemplates/Store/StoreSession.h"
#include "Ui/StoreVendorTemplates/Store/StoreShop.h"
#include "Ui/StoreVendorTemplates/Store/StoreWindow.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/TestOracle.h"
#include "tests/Ui/StoreVendorTemplates/Store/StoreStringsKit.h"
#include "tests/Ui/StoreVendorTemplates/Store/StoreWindowKit.h"

namespace storeshoptest {

namespace {

// HostProc is a plain function that gets no pointer to the fixture, so its answers come from these
// file-level variables. This one points at the fixture's own session and is valid between SetUp
// and TearDown.
StoreSession* s_session;
// Handed out by HostProc as the current shop. The tests set it before building a page, because the
// page has already settled on a shop when Shop() returns.
u32 s_shop = STORE_NO_SHOP;
std::vector<u32> s_sold;
std::vector<u32> s_hostNotes;

// Answers the two queries by writing through l, skips the write when l is null, and returns
// without default handling. Child notifications are looked at but not consumed: they go on to
// FrFrameDefProc like everything else.
u32 HostProc(const FrMessage* m, FrParam w, FrParam l) {
    if (m->id == STORE_BC_GET_SESSION) {
        if (l)
            *reinterpret_cast<StoreSession**>(l) = s_session;
        return 0;
    }
    if (m->id == STORE_BC_GET_SHOP) {
        if (l)
            *reinterpret_cast<u32*>(l) = s_shop;
        return 0;
    }
    if (m->id == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<FrNotifyRecord*>(w);
        // Codes below 64 are left out, so the cart test can compare the recorded list with exactly
        // {64, 65}.
        if (n->code >= 64)
            s_hostNotes.push_back(n->code);
        // Here second is taken as the address of four floats that the sender wants filled. The
        // answer is a fixed 32 by 32 rectangle, 700 to 732 and 10 to 42. A code 6 with a zero
        // second is left alone.
        if (n->code == 6 && n->second) {
            auto* r = reinterpret_cast<float*>(n->second);
            r[0] = 700, r[1] = 10, r[2] = 732, r[3] = 42;
        }
    }
    return FrFrameDefProc(m, w, l);
}
// Decides which products count as offered. An empty s_sold means nothing is for sale, and the
// order of s_sold has no effect on the answer.
u32 Sold(u32 product) {
    for (u32 p : s_sold)
        if (p == product)
            return 1;
    return 0;
}
// Drops file requests, so the tests depend on no delivery from outside.
void NoRequests(u32, const u32*, u32) {}

class StoreShopTest : public ctltest::CtlTest {
protected:
    StoreSession session;
    // A member rather than a local of SetUp, so the address given to UiSetNeighbours stays valid
    // until TearDown passes null.
    UiNeighbours neighbours{};
    FrHandle host = 0;

    // The base class goes first, because m_archive is used right after it. The statics are reset
    // here too, since they outlive a single test and would carry products or notes into the next
    // one.
    void SetUp() override {
        CtlTest::SetUp();
        storestringskit::StoreUseStrings(m_archive);
        ConstStoreIndexBuild();
        StoreSessionClearPriceTables();
        StoreFileSetRequester(NoRequests);
        // Copies the whole default table and then replaces the sound entry alone, so the other
        // calls keep their usual behaviour while sounds do nothing.
        neighbours = *UiDefaultNeighbours();
        neighbours.sndPlay = [](const char16_t*, u32) {};
        UiSetNeighbours(&neighbours);
        storewindowkit::LoadPreferences();
        s_session = &session;
        s_shop = STORE_NO_SHOP;
        s_sold.clear();
        s_hostNotes.clear();
        StoreSetSaleTest(Sold);
        host = Control(Parent(), HostProc, 0, 0, "host", {0, 0, 1024, 768});
        // Done before a page or bar exists, because the shop page needs its answer from the host
        // while it is being created.
        FrFrameSubscribe(host, STORE_BC_GET_SESSION);
        FrFrameSubscribe(host, STORE_BC_GET_SHOP);
    }
    // The sale test and the neighbours are taken out before the base class tears down. s_session
    // is cleared last, so a frame that still asks for the session during teardown gets a live
    // object.
    void TearDown() override {
        StoreSetSaleTest(nullptr);
        UiSetNeighbours(nullptr);
        CtlTest::TearDown();
        storewindowkit::UnloadPreferences();
        StoreSessionClearPriceTables();
        StoreFileClear();
        StoreFileSetRequester(nullptr);
        s_session = nullptr;
    }

    // The 1024 by 700 page and the 1024 by 40 bar are also written into the spring test, in the
    // oracle's input and in the 700 - 66 and 40 - pos.y sums. A change here has to be made there
    // as well.
    FrHandle Shop() { return Control(host, StoreShopPageProc, 0, 0, "shop", {0, 0, 1024, 700}); }
    FrHandle Bar() { return Control(host, StoreNavBarProc, 0, 0, "bar", {0, 0, 1024, 40}); }
    // Each field starts at -9, a value no test expects, so a field the page leaves unwritten fails
    // a check instead of passing as 0 or as the -1 that means no product.
    static StoreShopInfo Info(FrHandle shop) {
        StoreShopInfo i{-9, -9, -9, {-9, -9}, -9, {-9, -9}, -9};
        FrFrameSend(shop, STORE_SHOP_GET_INFO, reinterpret_cast<FrParam>(&i), 0);
        return i;
    }
    // The message fills two floats and the second is the target: 1 for an open drop-down, 0 for a
    // closed one. The -9 shows up if the bar does not answer.
    static float DropTarget(FrHandle bar) {
        float d[2] = {-9, -9};
        FrFrameSend(bar, STORE_NAV_GET_DROP, reinterpret_cast<FrParam>(d), 0);
        return d[1];
    }
    // Asks the content frame inside the pane's view, not the pane itself. The result pointer
    // travels in l here, while Info and DropTarget pass theirs in w. The start value -2 differs
    // from -1, which stands for no product.
    static i32 PaneProduct(FrHandle shop, u32 pane) {
        i32 p = -2;
        FrFrameSend(CtlViewGetContent(FrFrameGetChild(shop, pane)), 0x7F000301, 0, reinterpret_cast<FrParam>(&p));
        return p;
    }
    // Advances one frame by dt. The relayout pass comes last, so geometry read after this call
    // already reflects the step.
    static void Tick(FrHandle f, float dt) {
        const FrTickRecord t{dt, dt};
        FrMsgSendTop(FrHandleToRecord(f), FR_MSG_TICK, reinterpret_cast<FrParam>(&t), 0);
        FrMsgSendTop(FrHandleToRecord(f), FR_MSG_UPDATE, 0, 0);
        FrRectRelayoutPass();
    }
    // The list sits three levels down: the drop-down under the bar, the view inside it, then the
    // view's content.
    static FrHandle CartList(FrHandle bar) {
        return CtlViewGetContent(FrFrameGetChild(FrFrameGetChild(bar, STORE_NAV_LIST), STORE_CART_VIEW));
    }
    // Rows of the cart list that are not going: their products.
    static std::vector<u32> Rows(FrHandle bar) {
        std::vector<u32> out;
        const FrHandle list = CartList(bar);
        // Looks up ids one by one instead of stopping at the first gap, because removed rows can
        // leave holes. Rows with an id of 64 or more would not be seen.
        for (u32 id = 0; id < 64; ++id) {
            const FrHandle row = CtlFrameListGetItem(list, id);
            // A removed row still exists while it fades out, so it has to be skipped for the
            // result to match the cart at once.
            if (!row || FrFrameIsClosing(row))
                continue;
            // 999 marks a row that did not answer. Rows that answer STORE_NO_PRODUCT are left out.
            u32 p = 999;
            FrFrameSend(row, STORE_ROW_GET_PRODUCT, reinterpret_cast<FrParam>(&p), 0);
            if (p != STORE_NO_PRODUCT)
                out.push_back(p);
        }
        return out;
    }
    // Looks at the checkout button inside the drop-down. The bar has its own, STORE_NAV_CHECKOUT,
    // which the cart test checks separately.
    static bool CheckoutShown(FrHandle bar) {
        return FrFrameIsShown(FrFrameGetChild(FrFrameGetChild(bar, STORE_NAV_LIST), STORE_CART_CHECKOUT)) != 0;
    }
};

// First means first in the page's own order. With 63, 14 and 17 sold, shop 0 picks 17, which is
// neither the lowest number nor the first in s_sold. Product 5 is passed over for 66, and 17 does
// not count in shop 1.
TEST_F(StoreShopTest, EnteringAShopShowsItsFirstOfferedProductOrSlidesTheListOut) {
    const struct {
        u32 shop;
        std::vector<u32> sold;
        i32 product;
        float list;
    } cases[] = {
        {0, {}, -1, 0},          {0, {63, 14, 17}, 17, 1}, {0, {5, 66}, 66, 1},
        {1, {19, 42}, 42, 1},    {1, {17}, -1, 0},         {2, {17, 19}, -1, 0},
    };
    for (const auto& c : cases) {
        s_sold = c.sold;
        s_shop = c.shop;
        const FrHandle shop = Shop();
        const StoreShopInfo i = Info(shop);
        EXPECT_EQ(i.shop, i32(c.shop)) << c.shop << " " << c.sold.size();
        EXPECT_EQ(i.product, c.product) << c.shop << " " << c.sold.size();
        EXPECT_EQ(i.listTarget, c.list) << c.shop << " " << c.sold.size();
        // A page without a product reports pane 2, so its first product lands in pane 1. The next
        // test continues the alternation: its second product goes to pane 2.
        if (c.product >= 0) {
            EXPECT_EQ(i.pane, 1);
            EXPECT_EQ(PaneProduct(shop, 1), c.product);
            EXPECT_EQ(i.paneTarget[0], 1.0f);
            EXPECT_EQ(i.paneTarget[1], 0.0f);
        } else {
            EXPECT_EQ(i.pane, 2);
        }
        FrFrameDestroy(shop);
    }
}

TEST_F(StoreShopTest, ShowingAProductSwapsThePanesOnceAndAPurchaseResetsThePage) {
    s_sold = {14};
    s_shop = 0;
    const FrHandle shop = Shop();
    const FrHandle bar = Bar();
    ASSERT_EQ(Info(shop).product, 14);
    ASSERT_EQ(Info(shop).pane, 1);
    FrMsgBroadcast(STORE_BC_PRODUCT_SHOWN, 14, 0);
    EXPECT_EQ(Info(shop).pane, 1) << "the product already shown";
    // Product 8 is not in s_sold, so this also shows that the broadcast displays a product without
    // it being on sale.
    FrMsgBroadcast(STORE_BC_PRODUCT_SHOWN, 8, 0);
    StoreShopInfo i = Info(shop);
    EXPECT_EQ(i.pane, 2);
    EXPECT_EQ(i.product, 8);
    EXPECT_EQ(PaneProduct(shop, 2), 8);
    EXPECT_EQ(i.paneTarget[0], 0.0f);
    EXPECT_EQ(i.paneTarget[1], 1.0f);
    // A shop entered while in it changes nothing; the other one selects.
    FrMsgBroadcast(STORE_BC_SHOP_ENTERED, 0, 0);
    // Had the page selected again it would be back at 14, the one product on sale.
    EXPECT_EQ(Info(shop).product, 8);
    // The drop-down open, then a confirmed purchase.
    FrFrameNotifyParent(FrFrameGetChild(bar, STORE_NAV_CART), 6, 0, 0);
    EXPECT_EQ(DropTarget(bar), 1.0f);
    // The message goes to the page alone, yet the bar's drop-down must close as well. The page
    // ends in shop 2 although s_shop is still 0, so the host's answer is not what decides here.
    FrFrameSend(shop, STORE_PAGE_MSG_64, 0, 0);
    i = Info(shop);
    EXPECT_EQ(i.shop, 2);
    EXPECT_EQ(i.listTarget, 0.0f);
    EXPECT_EQ(DropTarget(bar), 0.0f);
}

// The test changes the cart through the session calls and sends the bar no message of its own, so
// the rows, both checkout buttons and the drop-down must follow from those calls.
TEST_F(StoreShopTest, CartRowsFollowTheCartAndCheckoutWaitsForEveryQuantity) {
    const FrHandle bar = Bar();
    EXPECT_TRUE(Rows(bar).empty());
    EXPECT_FALSE(CheckoutShown(bar));
    EXPECT_FALSE(FrFrameIsShown(FrFrameGetChild(bar, STORE_NAV_CHECKOUT)));
    // A second product the limits let take more than one unit.
    u32 more = STORE_PRODUCTS;
    // STORE_PRODUCTS doubles as the not-found value: the loop ends at the first match, and the
    // assertion after it fails if there was none.
    for (u32 p = 0; p < STORE_PRODUCTS && more == STORE_PRODUCTS; ++p)
        if (p != 14 && StoreSessionRemaining(session, p, false) > 1)
            more = p;
    ASSERT_LT(more, STORE_PRODUCTS);
    StoreSessionAdd(session, 14);
    StoreSessionAdd(session, more);
    // Rows keep the order of adding, not of product numbers, since more may be lower than 14.
    EXPECT_EQ(Rows(bar), (std::vector<u32>{14, more}));
    EXPECT_TRUE(CheckoutShown(bar));
    EXPECT_TRUE(FrFrameIsShown(FrFrameGetChild(bar, STORE_NAV_CHECKOUT)));
    EXPECT_EQ(DropTarget(bar), 1.0f) << "an added entry opens the drop-down";
    // The cart button toggles it.
    FrFrameNotifyParent(FrFrameGetChild(bar, STORE_NAV_CART), 6, 0, 0);
    EXPECT_EQ(DropTarget(bar), 0.0f);
    FrFrameNotifyParent(FrFrameGetChild(bar, STORE_NAV_CART), 6, 0, 0);
    EXPECT_EQ(DropTarget(bar), 1.0f);
    // A 0 typed into the second row.
    const FrHandle row = CtlFrameListGetItem(CartList(bar), 1);
    ASSERT_TRUE(row);
    const FrHandle box = FrFrameGetChild(row, STORE_ROW_QUANTITY);
    // Editing takes two steps: message 72 carries the text into the box, and the code 6
    // notification from the box makes the row act on it.
    FrFrameSend(box, 72, reinterpret_cast<FrParam>(u"0"), 0);
    FrFrameNotifyParent(box, 6, 0, 0);
    // A quantity of 0 keeps the entry in the cart and merely hides checkout. This is an assertion
    // because cart[1] is read next.
    ASSERT_EQ(session.cart.size(), 2u);
    EXPECT_EQ(session.cart[1].quantity, 0u);
    EXPECT_FALSE(CheckoutShown(bar));
    FrFrameSend(box, 72, reinterpret_cast<FrParam>(u"1"), 0);
    FrFrameNotifyParent(box, 6, 0, 0);
    EXPECT_EQ(session.cart[1].quantity, 1u) << "at most " << StoreSessionRemaining(session, more, false);
    EXPECT_TRUE(CheckoutShown(bar));
    // Removing from a row fades it out; the last one closes the drop-down.
    FrFrameNotifyParent(FrFrameGetChild(row, STORE_ROW_REMOVE), 6, 0, 0);
    EXPECT_EQ(Rows(bar), (std::vector<u32>{14}));
    EXPECT_TRUE(CheckoutShown(bar));
    // The first row went through its remove button, this one goes through the session. The bar has
    // to follow both ways.
    StoreSessionRemove(session, 14);
    EXPECT_TRUE(Rows(bar).empty());
    EXPECT_FALSE(CheckoutShown(bar));
    EXPECT_EQ(DropTarget(bar), 0.0f);
    // An emptied cart takes every row.
    StoreSessionAdd(session, 14);
    StoreSessionAdd(session, 7);
    StoreSessionEmpty(session);
    EXPECT_TRUE(Rows(bar).empty());
    EXPECT_EQ(DropTarget(bar), 0.0f);
    // The list's buttons reach the store through the bar.
    s_hostNotes.clear();
    // The button sends code 6, but the host must see 64, and 65 for the leave button: the codes
    // are translated on the way up.
    FrFrameNotifyParent(FrFrameGetChild(FrFrameGetChild(bar, STORE_NAV_LIST), STORE_CART_CHECKOUT), 6, 0, 0);
    FrFrameNotifyParent(FrFrameGetChild(bar, STORE_NAV_LEAVE), 6, 0, 0);
    EXPECT_EQ(s_hostNotes, (std::vector<u32>{64, 65}));
}

// Takes a product at 10 as an example. If it is discounted and in the halved set, its price is 5
// and its list price 10. If it is discounted but outside the set, the price stays 10 and the list
// price comes from StoreSessionListPrice. Without a discount the list price is 0.
TEST_F(StoreShopTest, CartRowPricesHalveTheListedProductsUnderADiscount) {
    session.promotionFlags = 16;  // every theme product discounted
    for (u32 p = 0; p < STORE_PRODUCTS; ++p) {
        const StorePriceRecord r = StoreCartRowPrice(session, p);
        float full[STORE_CURRENCIES];
        StoreSessionPrice(p, full);
        const bool discounted = StoreSessionDiscount(session, p, 1) != 0;
        // Written out by hand instead of asked from the store code, so a change to the set there
        // fails this test.
        const bool halved = (p >= 7 && p <= 12) || p == 14 || p == 17 || (p >= 31 && p <= 36) || p == 63;
        for (u32 c = 0; c < STORE_CURRENCIES; ++c)
            EXPECT_EQ(r.prices[c], discounted && halved ? full[c] / 2 : full[c]) << p;
        if (!discounted)
            EXPECT_EQ(r.listPrice, 0.0f) << p;
        else if (halved)
            EXPECT_EQ(r.listPrice, full[0]) << p;
        else
            EXPECT_EQ(r.listPrice, StoreSessionListPrice(session, full[0])) << p;
    }
}

TEST_F(StoreShopTest, PanesListAndDropDownSitWhereTheSpringsPutThem) {
    // The runs cover about 0.67, 0.8 and 0.375 seconds, with steps from 1/240 to 1/10 of a second,
    // so the springs are compared at fine and coarse steps.
    const struct {
        float dt;
        u32 steps;
    } runs[] = {{1.0f / 60, 40}, {0.1f, 8}, {1.0f / 240, 90}};
    std::ostringstream in;
    // Nine significant digits carry a float through text unchanged. With the default six the
    // oracle would work with a slightly different dt.
    in.precision(9);
    for (const auto& r : runs)
        in << 1024 << " " << 700 << " " << 1024 << " " << r.dt << " " << r.steps << "\n";
    int status = -1;
    const auto want = TestOracleLines("tests/Ui/StoreVendorTemplates/Store/store_shop_oracle.py", in.str(), &status);
    ASSERT_EQ(status, 0);
    size_t line = 0;
    s_sold = {14};
    // Placed rectangles snap to the screen's pixels.
    constexpr float kSnap = 0.2f;
    for (const auto& r : runs) {
        s_shop = 0;
        const FrHandle shop = Shop();
        const FrHandle bar = Bar();
        // Opens the drop-down so that it has a movement to compare. The list and pane already move
        // because product 14 is on sale.
        FrFrameNotifyParent(FrFrameGetChild(bar, STORE_NAV_CART), 6, 0, 0);
        FrRectRelayoutPass();
        for (u32 k = 0; k < r.steps; ++k, ++line) {
            ASSERT_LT(line, want.size());
            Tick(shop, r.dt);
            Tick(bar, r.dt);
            std::istringstream w(want[line]);
            float listX, paneX, dropX, dropY, dropH;
            w >> listX >> paneX >> dropX >> dropY >> dropH;
            FrPoint pos{};
            FrSize size{};
            FrFrameGetGeometry(FrFrameGetChild(shop, STORE_SHOP_LIST), &pos, &size, nullptr, nullptr);
            EXPECT_NEAR(pos.x, listX, kSnap) << r.dt << " step " << k;
            EXPECT_NEAR(pos.y, 0, kSnap) << "66 below the top, down to the bottom";
            EXPECT_NEAR(size.height, 700 - 66, kSnap);
            FrFrameGetGeometry(FrFrameGetChild(shop, STORE_SHOP_PANE1), &pos, &size, nullptr, nullptr);
            EXPECT_NEAR(pos.x, paneX, kSnap) << r.dt << " step " << k;
            EXPECT_NEAR(pos.y, 25, kSnap) << "25 above the bottom";
            // Frame positions count upwards from the parent's bottom edge. A drop-down 300 high
            // hanging right under the bar has pos.y -300, which gives 40 + 300 - 300 = 40 in the
            // oracle's terms, the bar's lower edge.
            FrFrameGetGeometry(FrFrameGetChild(bar, STORE_NAV_LIST), &pos, &size, nullptr, nullptr);
            EXPECT_NEAR(pos.x, dropX, kSnap);
            // The oracle counts from the bar's top edge down.
            EXPECT_NEAR(40 - pos.y - size.height, dropY, kSnap) << r.dt << " step " << k;
            EXPECT_NEAR(size.height, dropH, kSnap) << r.dt << " step " << k;
        }
        // The next run needs new frames, because its oracle lines start again from springs that
        // have not moved.
        FrFrameDestroy(shop);
        FrFrameDestroy(bar);
        s_shop = STORE_NO_SHOP;
    }
    // Catches an oracle that printed more lines than there were steps.
    EXPECT_EQ(line, want.size());
}

}  // namespace

}  // namespace storeshoptest
