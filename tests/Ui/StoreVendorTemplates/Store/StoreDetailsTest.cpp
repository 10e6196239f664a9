// The item details pane on real frames with a test host answering for the
// store window's session: prices under the discount flags, the buttons and
// status text by the add test and the cart, the skills toggle, description
// links, presentation type 2 and the regional switch.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrRecord.h"
#include "Net/Login/Gc.h"
#include "Net/Login/GcReq.h"
#include "Text/TextLang.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/StoreVendorTemplates/Store/StoreDetails.h"
#include "Ui/StoreVendorTemplates/Store/StoreFile.h"
#include "Ui/StoreVendorTemplates/Store/StoreSession.h"
#include "Ui/StoreVendorTemplates/Store/StoreSkills.h"
#include "Ui/StoreVendorTemplates/Store/StoreWindow.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Ui/StoreVendorTemplates/Store/StoreStringsKit.h"

namespace storedetailstest {

namespace {

// SessionProc is a plain function with no context of its own, so the session reaches it through
// this pointer. It is set in SetUp and cleared as the last step of TearDown.
StoreSession* s_session;
u32 SessionProc(const FrMessage* m, FrParam w, FrParam l) {
    if (m->id == STORE_BC_GET_SESSION) {
        // The session goes back through the pointer in l. The return value is 0 either way, so a
        // caller has to look at what was stored.
        if (l)
            *reinterpret_cast<StoreSession**>(l) = s_session;
        return 0;
    }
    return FrFrameDefProc(m, w, l);
}
void NoRequests(u32, const u32*, u32) {}

class StoreDetailsTest : public ctltest::CtlTest {
protected:
    StoreSession session;
    UiNeighbours neighbours{};

    void SetUp() override {
        CtlTest::SetUp();
        storestringskit::StoreUseStrings(m_archive);
        ConstStoreIndexBuild();
        StoreSessionClearPriceTables();
        s_session = &session;
        StoreFileSetRequester(NoRequests);
        // A copy of the defaults with only the sound call replaced. It is a member so that the
        // table whose address is handed out lives through the whole test.
        neighbours = *UiDefaultNeighbours();
        neighbours.sndPlay = [](const char16_t*, u32) {};
        UiSetNeighbours(&neighbours);
        // The skill list's dialog skin reads the preferences.
        static PrNeighbours pr = *PrDefaultNeighbours();
        pr.setTimer = [](EvtTimerFn, u32, float) {};
        pr.killTimer = [](EvtTimerFn, u32) {};
        PrSetNeighbours(&pr);
        PrTestReset();
        PrLoad();
        // The session host is a frame of its own under the parent, found through its subscription.
        // It must exist before Pane() is called, because the details pane asks for the session by
        // broadcast.
        FrFrameSubscribe(FrFrameCreate(Parent(), 0, 77, SessionProc, 0, nullptr), STORE_BC_GET_SESSION);
    }
    void TearDown() override {
        UiSetNeighbours(nullptr);
        CtlTest::TearDown();
        // The preference table goes only after CtlTest::TearDown, and s_session is cleared later
        // still, so both can be used while the base class tears down.
        PrSetNeighbours(nullptr);
        PrTestReset();
        StoreSessionClearPriceTables();
        StoreFileClear();
        StoreFileSetRequester(nullptr);
        s_session = nullptr;
    }

    FrHandle Pane() { return Control(Parent(), StoreDetailsProc, 0, 0, "details", {0, 0, 800, 600}); }
    static i32 Shown(FrHandle pane) {
        // Starts at -2, which is neither a product number nor the -1 of an empty pane, so a
        // message nobody answers can't pass for a result.
        i32 p = -2;
        FrFrameSend(pane, STORE_DETAILS_GET_PRODUCT, 0, reinterpret_cast<FrParam>(&p));
        return p;
    }
    static std::string Visible(FrHandle pane) {
        std::string out;
        // One digit per control in this order: add, phone, status, price. "1101" therefore means
        // all but the status text, and "0010" the status text alone.
        for (u32 id : {STORE_DETAILS_ADD, STORE_DETAILS_PHONE, STORE_DETAILS_STATUS, STORE_DETAILS_PRICE})
            out += FrFrameIsShown(FrFrameGetChild(pane, id)) ? "1" : "0";
        return out;
    }
    static std::u16string Source(FrHandle pane) {
        TArray<char16_t> s;
        FrFrameSend(FrFrameGetChild(pane, STORE_DETAILS_TEXT), CTLTEXTML_MSG_GET_SOURCE, 0,
                    reinterpret_cast<FrParam>(&s));
        // An empty array has no element 0 to point at, hence the separate case. Otherwise the text
        // is read up to its terminator, which the array must carry.
        return std::u16string(s.Count() ? &s[0] : u"");
    }
    // A product of the given presentation type (and variant 0), or 100.
    static u32 OfType(u32 type, u32 skip = 100) {
        for (u32 p = 0; p < STORE_PRODUCTS; ++p) {
            const ConstStoreRecord* r = ConstStoreGet(p);
            // The default skip of 100 excludes nothing, as 100 lies outside the table. The same
            // number is the result when no product fits, so callers compare with 100 before using
            // it.
            if (p != skip && StoreRecordPresentation(r) == type && StoreRecordVariant(r) == 0)
                return p;
        }
        return 100;
    }
};

TEST_F(StoreDetailsTest, PricesFollowTheDiscountFlagsAndProduct63ShowsHalfPrices) {
    GcCatalogueResult catalogue{};
    catalogue.values[0] = 1;
    catalogue.count = 2;
    const u32 products[2] = {63, 61};
    const float prices[2][4] = {{10, 20, 30, 40}, {4.99f, 4.99f, 4.49f, 2.99f}};
    for (u32 i = 0; i < 2; ++i) {
        // Catalogue entries carry server ids, not table numbers, so loading the prices has to map
        // 63 and 61 back to their products.
        catalogue.entryValues[i] = StoreProductServerId(products[i]);
        // Sixteen bytes are the four floats of one row.
        std::memcpy(catalogue.blocks[0][i], prices[i], 16);
    }
    ASSERT_TRUE(StoreSessionSetPrices(session, catalogue));
    // Flag 16 halves all four prices of product 63, 10 to 5 and 40 to 20, and gives a list price
    // that depends on the currency, 20 or 40. For product 61 the flags leave the prices alone and
    // only add a list price, 9.99 or 8.99. Without a flag the list price is 0.
    const struct {
        u32 product, flags, currency;
        float shown[4];
        float list;
    } kCases[] = {
        {63, 0, 1, {10, 20, 30, 40}, 0},   {63, 16, 1, {5, 10, 15, 20}, 20}, {63, 16, 3, {5, 10, 15, 20}, 40},
        {61, 0, 1, {4.99f, 4.99f, 4.49f, 2.99f}, 0}, {61, 8, 1, {4.99f, 4.99f, 4.49f, 2.99f}, 9.99f},
        {61, 0x2000, 2, {4.99f, 4.99f, 4.49f, 2.99f}, 8.99f},
    };
    for (const auto& c : kCases) {
        // The catalogue is loaded once and only the flags and currency change between cases, so
        // the discount has to be worked out at each call and not while loading.
        session.promotionFlags = c.flags;
        session.currency = c.currency;
        const StorePriceRecord r = StoreDetailsPrice(session, c.product);
        // Exact comparison is sound here: halving these values loses nothing, and the others are
        // the same literals that were loaded.
        EXPECT_EQ(std::vector<float>(r.prices, r.prices + 4), std::vector<float>(c.shown, c.shown + 4))
            << c.product << " " << c.flags;
        EXPECT_EQ(r.listPrice, c.list) << c.product << " " << c.flags;
        EXPECT_EQ(r.currency, c.currency);
    }
}

TEST_F(StoreDetailsTest, LinksOpenTheRegionsOrTheProductsPages) {
    // Page 0 means the link leads nowhere. The region matters for product 5, where link 1 gives
    // page 49 in region 2 and 48 in region 1. Link 3 depends on the product: 46 for 58, 47 for 62,
    // none for 61. Links 0 and 4 of product 58 have no page.
    const struct {
        u32 product, link;
        i32 region;
        u32 page;
    } kCases[] = {{5, 1, 2, 49}, {5, 1, 1, 48}, {58, 2, 0, 41}, {58, 3, 0, 46}, {61, 3, 0, 0},
                  {62, 3, 0, 47}, {70, 2, 0, 50}, {95, 2, 0, 50}, {88, 2, 0, 51}, {5, 2, 0, 0},
                  {58, 4, 0, 0},  {58, 0, 0, 0}};
    for (const auto& c : kCases)
        EXPECT_EQ(StoreDetailsLinkPage(c.product, c.link, c.region), c.page) << c.product << " " << c.link;
}

TEST_F(StoreDetailsTest, TheAddTestHidesButtonsAndPriceAndTheStatusStaysOffForACartProduct) {
    u32 buyable = 100, refused = 100;
    for (u32 p = 0; p < STORE_PRODUCTS; ++p) {
        // A result of 0 means the product can be added; other values are refusals. Both products
        // are looked up this way, so the test doesn't depend on fixed table numbers.
        const bool can = StoreSessionCanAdd(session, p) == 0;
        if (can && buyable == 100)
            buyable = p;
        if (!can && refused == 100)
            refused = p;
    }
    ASSERT_LT(buyable, 100u);
    ASSERT_LT(refused, 100u);
    const FrHandle pane = Pane();
    EXPECT_EQ(Shown(pane), -1);
    FrFrameSend(pane, STORE_DETAILS_SHOW, buyable, 0);
    EXPECT_EQ(Shown(pane), i32(buyable));
    EXPECT_EQ(Visible(pane), "1101");
    FrFrameSend(pane, STORE_DETAILS_SHOW, refused, 0);
    EXPECT_EQ(Visible(pane), "0010");
    // In the cart already: no status text either; a cart change shows again.
    session.cart.push_back({ConstStoreGet(refused), 1});
    // The cart was changed directly on the session, so the test must send the broadcast itself for
    // the pane to look again.
    FrMsgBroadcast(STORE_BC_ADDED, refused, 0);
    EXPECT_EQ(Visible(pane), "0000");
    session.cart.clear();
    // The broadcast names no product, yet the pane still has to refresh the one it shows.
    FrMsgBroadcast(STORE_BC_REMOVED, 0xFFFFFFFF, 0);
    EXPECT_EQ(Visible(pane), "0010");
    // Showing the same product again recomputes everything.
    FrFrameSend(pane, STORE_DETAILS_SHOW, refused, 0);
    EXPECT_EQ(Visible(pane), "0010");
    // A number from outside the table is refused and changes nothing.
    FrFrameSend(pane, STORE_DETAILS_SHOW, 100, 0);
    // As a signed number this is -1, the value an empty pane reports. It must not empty the pane.
    FrFrameSend(pane, STORE_DETAILS_SHOW, 0xFFFFFFFF, 0);
    EXPECT_EQ(Shown(pane), i32(refused));
    // Add to cart: the parent hears where the description is.
    FrFrameSend(pane, STORE_DETAILS_SHOW, buyable, 0);
    // Drops the notes raised so far, so that the single note counted below comes from the button.
    notes.clear();
    FrFrameNotifyParent(FrFrameGetChild(pane, STORE_DETAILS_ADD), 6, 0, 0);
    ASSERT_EQ(notes.size(), 1u);
    // Only the name, the code and the equals sign are compared, nine characters. The position
    // after them depends on the layout.
    EXPECT_EQ(notes[0].substr(0, 9), "details6=");
    EXPECT_EQ(StoreSessionUnits(session, buyable), 1u);
}

TEST_F(StoreDetailsTest, TypeTwoKeepsTheDescriptionAndTheSkillListClosesFromInside) {
    const u32 plain = OfType(0), kept = OfType(2), skills = OfType(3);
    ASSERT_LT(plain, 100u);
    const FrHandle pane = Pane();
    FrFrameSend(pane, STORE_DETAILS_SHOW, plain, 0);
    const std::u16string before = Source(pane);
    EXPECT_FALSE(before.empty());
    if (kept < 100) {
        FrFrameSend(pane, STORE_DETAILS_SHOW, kept, 0);
        // The product number changes while the text stays that of the plain product, so the two
        // can't be assumed to match.
        EXPECT_EQ(Source(pane), before);
        EXPECT_EQ(Shown(pane), i32(kept));
    }
    // Placed after the type 2 check, so a table without a skills product still gets that half
    // tested.
    if (skills == 100)
        GTEST_SKIP() << "no product of type 3 in the table";
    FrFrameSend(pane, STORE_DETAILS_SHOW, skills, 0);
    const FrHandle toggle = FrFrameGetChild(pane, STORE_DETAILS_SKILLS_BUTTON);
    const FrHandle list = FrFrameGetChild(pane, STORE_DETAILS_SKILLS);
    EXPECT_TRUE(FrFrameIsShown(toggle));
    EXPECT_FALSE(FrFrameIsShown(list));
    // The toggle is checked before its note is raised, so the pane finds the new state if it asks
    // for it.
    FrFrameSend(toggle, CTL_BTN_MSG_SET_CHECKED, 1, 0);
    FrFrameNotifyParent(toggle, 6, 0, 0);
    EXPECT_TRUE(FrFrameIsShown(list));
    // The list's own closing note, built by hand instead of through FrFrameNotifyParent so that
    // the result field the pane writes can be read at the end.
    FrNotifyRecord closed{list, STORE_DETAILS_SKILLS, 1, 0, 0, 0};
    FrMsgSendTop(FrHandleToRecord(pane), FR_MSG_CHILD_NOTIFY, reinterpret_cast<FrParam>(&closed), 0);
    EXPECT_FALSE(FrFrameIsShown(list));
    // Starts at 9, which is neither state, so an unanswered query fails the check.
    u32 checked = 9;
    FrFrameSend(toggle, CTL_BTN_MSG_GET_CHECKED, 0, reinterpret_cast<FrParam>(&checked));
    EXPECT_EQ(checked, 0u);
    EXPECT_EQ(closed.result, 1u);
}

TEST_F(StoreDetailsTest, ARegionalChangeKeepsAValidProductAndSwitchesAnotherVariant) {
    const u32 variant = ConstStoreVariant(u32(GcGetHomeRegion()), TextGetLanguage());
    u32 valid = 100, other = 100;
    for (u32 p = 0; p < STORE_PRODUCTS; ++p) {
        const u32 v = StoreRecordVariant(ConstStoreGet(p));
        if (valid == 100 && v == variant)
            valid = p;
        // A product tied to a variant that is neither 0 nor the current one, the only kind the
        // regional change may replace.
        if (other == 100 && v != 0 && v != variant)
            other = p;
    }
    const FrHandle pane = Pane();
    for (u32 p : {OfType(0), valid}) {
        if (p == 100)
            continue;
        FrFrameSend(pane, STORE_DETAILS_SHOW, p, 0);
        FrMsgBroadcast(STORE_BC_VARIANTS_DONE, 0, 0);
        EXPECT_EQ(Shown(pane), i32(p));
    }
    if (other == 100)
        GTEST_SKIP() << "no product of another variant";
    FrFrameSend(pane, STORE_DETAILS_SHOW, other, 0);
    FrMsgBroadcast(STORE_BC_VARIANTS_DONE, 0, 0);
    const i32 now = Shown(pane);
    // Has to stop the test on failure, because the number is used as a table index next.
    ASSERT_GE(now, 0);
    const ConstStoreRecord* r = ConstStoreGet(u32(now));
    // The pane may land on a product without a variant, on one of the current variant, or stay
    // with the old variant. The group must be the same in each case.
    EXPECT_TRUE(StoreRecordVariant(r) == 0 || StoreRecordVariant(r) == variant ||
                StoreRecordVariant(r) == StoreRecordVariant(ConstStoreGet(other)))
        << now;
    EXPECT_EQ(StoreRecordGroup(r), StoreRecordGroup(ConstStoreGet(other)));
    // The session's swap note moves the pane to the new product.
    StoreVariantNote note{u32(now), other};
    // The note is a local passed by address, so it is good only until this call returns. The check
    // that follows likewise needs the broadcast to be delivered at once.
    FrMsgBroadcast(STORE_BC_VARIANT, reinterpret_cast<FrParam>(&note), 0);
    EXPECT_EQ(Shown(pane), i32(other));
}

}  // namespace
}  // namespace storedetailstest
