// The checkout page: the quote cycle on a fake clock with recorded quotes,
// the payment types and their completeness, the billing address rules, and
// the purchase record against a writer of its layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/os/OsTime.h"
#include "Base/rtl/Time.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Net/Login/GcReq.h"
#include "Text/ConstItem.h"
#include "Ui/Controls/UiCtlPanel.h"
#include "Ui/StoreVendorTemplates/Store/StoreCheckout.h"
#include "Ui/StoreVendorTemplates/Store/StoreSession.h"
#include "Ui/StoreVendorTemplates/Store/StoreSummary.h"
#include "Ui/StoreVendorTemplates/Store/StoreWindow.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/TestPyRun.h"
#include "tests/Ui/StoreVendorTemplates/Store/StoreWindowKit.h"

namespace storecheckouttest {

namespace {

// Drives the checkout page and its sections through frame messages and checks what comes back. A
// page asks for its session and HostProc answers from s_session. Its quote requests land in
// s_quotes, its notices 6 and 7 in s_pageNotes, and the currencies sent to its summary in
// s_summaryCurrencies. Quote plays the server's answer as a broadcast event, and frame timer ticks
// move the cycle on. The recorders are globals because the callbacks are plain functions without a
// context, so SetUp has to point and clear them before a page is created.
StoreSession* s_session = nullptr;
std::vector<std::string> s_quotes, s_pageNotes;
std::vector<u32> s_summaryCurrencies;
u64 s_now = 0;

// One string per request, each product followed by a space: products 10 and 12 at quantities 2 and
// 1 give "10x2 12x1 ". A request with no products would still add an empty string, so an empty
// s_quotes proves that nothing was asked.
void RecordQuote(u32 count, const u32* products, const u32* quantities) {
    std::string s;
    for (u32 i = 0; i < count; ++i)
        s += std::to_string(products[i]) + "x" + std::to_string(quantities[i]) + " ";
    s_quotes.push_back(s);
}

// Answers the session query by writing through l, and records child notices as "code=first", so
// "6=1" is the page reporting itself complete. A recorded notice still goes on to the default
// procedure.
u32 HostProc(const FrMessage* m, FrParam w, FrParam l) {
    if (m->id == STORE_BC_GET_SESSION) {
        if (l)
            *reinterpret_cast<StoreSession**>(l) = s_session;
        return 0;
    }
    if (m->id == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        // Other notice codes are left out because the tests compare s_pageNotes as a whole.
        if (n->code >= 6 && n->code <= 7)
            s_pageNotes.push_back(std::to_string(n->code) + "=" + std::to_string(n->first));
    }
    return FrFrameDefProc(m, w, l);
}
// Pushed over the summary's own procedure. It copies the currency out of the record while the
// message is being handled, then passes the message on instead of ending it here.
u32 SummarySpy(const FrMessage* m, FrParam w, FrParam l) {
    if (m->id == STORE_SUMMARY_SET && w)
        s_summaryCurrencies.push_back(reinterpret_cast<const StoreSummaryRecord*>(w)->currency);
    return FrFrameDefProc(m, w, l);
}

class StoreCheckoutTest : public ctltest::CtlTest {
protected:
    // A member, so the address in s_session holds for the whole test. Tests set its cart and
    // currency before they create the page.
    StoreSession session;
    FrHandle host = 0;

    // The host is created last, when the clock, the session pointer and the quote recorder are in
    // place.
    void SetUp() override {
        CtlTest::SetUp();
        ConstStoreIndexBuild();
        storewindowkit::LoadPreferences();
        SetYear(2007);
        // The lambda reads s_now on each call, so a later SetYear would move the time without
        // installing the source again.
        TimeSetSources(nullptr, [] { return s_now; });
        s_session = &session;
        s_quotes.clear();
        s_pageNotes.clear();
        s_summaryCurrencies.clear();
        StoreCheckoutSetQuoteRequest(RecordQuote);
        host = Control(Parent(), HostProc, 0, 0, "host", {0, 0, 1280, 1000});
        FrFrameSubscribe(host, STORE_BC_GET_SESSION);
    }
    // s_session is cleared last, so a session query raised during the base teardown still finds
    // the session.
    void TearDown() override {
        StoreCheckoutSetQuoteRequest(nullptr);
        TimeSetSources(nullptr, nullptr);
        CtlTest::TearDown();
        storewindowkit::UnloadPreferences();
        s_session = nullptr;
    }
    // Noon on 15 June lies far from any month or year edge, so a time zone shift cannot change
    // either. The year matters to the payment tests: row 0 of the expiry years is the clock's
    // year.
    static void SetYear(u32 year) {
        OsDateParts d{};
        d.year = year;
        d.month = 6;
        d.day = 15;
        d.hour = 12;
        s_now = OsDateToFileTime(&d);
    }
    // The spy goes on after the page exists, so summary records sent during creation are not seen.
    // What s_summaryCurrencies holds came later, from a tick or a quote.
    FrHandle Page() {
        const FrHandle p = Control(host, StoreCheckoutPageProc, 0, 0, "checkout", {0, 0, 1280, 900});
        FrFramePushProc(FrFrameGetChild(p, STORE_CHECKOUT_SUMMARY), SummarySpy, 0);
        return p;
    }
    // Creates a section on its own, without a page. TakeNotes is called for its effect: it drops
    // the notices raised during creation, so LastReport sees only what a test causes.
    FrHandle Section(FrMsgProc proc, const char* name) {
        const FrHandle s = Control(Parent(), proc, 0, 0, name, {0, 0, 600, 700});
        TakeNotes();
        return s;
    }
    // Types keep the order of the list, which is also the order of the rows they get. The count
    // advances in the second assignment, so the type has to be stored first. Both records live on
    // the stack and are valid only until the broadcast returns.
    static void Quote(u32 result, std::initializer_list<std::pair<u32, u32>> types, u32 currency = 1) {
        StoreQuoteRecord q{};
        q.result = result;
        q.currency = currency;
        q.amounts[0] = 9.5f;
        for (const auto& [t, v] : types) {
            q.types[q.count] = t;
            q.values[q.count++] = v;
        }
        const FrAppEventRecord e{GC_EVENT_STORE_23, 0, u32(sizeof q), &q};
        FrMsgBroadcastInternal(FR_MSG_APP_EVENT, reinterpret_cast<FrParam>(&e), 0);
    }
    // Hands the types straight to a payment section that stands alone and has no page to pass a
    // quote on.
    static void Types(FrHandle pay, std::initializer_list<std::pair<u32, u32>> types) {
        StoreQuoteRecord q{};
        for (const auto& [t, v] : types) {
            q.types[q.count] = t;
            q.values[q.count++] = v;
        }
        FrFrameSend(pay, STORE_PAY_MSG_TYPES, reinterpret_cast<FrParam>(&q), 0);
    }
    // Two lookups, because the section's child is a wrapper and the edit box itself is that
    // wrapper's child.
    static FrHandle Edit(FrHandle section, u32 id) {
        return FrFrameGetChild(FrFrameGetChild(section, id), UI_LEDIT_EDIT);
    }
    // The text is set first and the change notice sent by hand after it, so that the section
    // judges its fields with the new text in place, as after a player's typing.
    static void Type(FrHandle section, u32 id, const std::u16string& text) {
        const FrHandle e = Edit(section, id);
        CtlEditSetText(e, text.c_str());
        FrFrameNotifyParent(e, CTL_EDIT_CHANGED, 0, 0);
    }
    // Takes a row counted from 0, not the item's data. The selection is made before the notice, so
    // the section reads the new row when it is told.
    static void Pick(FrHandle section, u32 id, i32 row) {
        const FrHandle l = FrFrameGetChild(section, id);
        FrFrameSend(l, CTL_DROP_MSG_SELECT, FrParam(row), 0);
        FrFrameNotifyParent(l, CTL_DROP_SELECTED, FrParam(row), 0);
    }
    // Finds the first row that carries the given data, or -1. Countries and states are looked up
    // this way because their row numbers depend on the loaded tables.
    static i32 RowOf(FrHandle section, u32 id, u32 data) {
        const FrHandle l = FrFrameGetChild(section, id);
        for (u32 i = 0; i < CtlDropListGetCount(l); ++i)
            if (CtlDropListGetItemData(l, i32(i)) == data)
                return i32(i);
        return -1;
    }
    static bool On(FrHandle section, u32 id) { return FrFrameIsEnabled(FrFrameGetChild(section, id)) != 0; }
    // Counts how often completeness was reported since the last clear, not the present state:
    // after "6=1" and "6=0" it is still 1.
    static int Completions() {
        int n = 0;
        for (const std::string& s : s_pageNotes)
            n += s == "6=1";
        return n;
    }
    // The payment section's last report: 1 complete, 0 not, -1 none.
    int LastReport(const char* name) {
        // Taking the notes empties them, so a second call with nothing new in between gives -1. A
        // note longer than the name and its code carries an argument and counts as complete: for
        // "pay", "pay6" alone gives 0 and anything longer gives 1.
        int last = -1;
        for (const std::string& n : TakeNotes())
            if (n.rfind(std::string(name) + "6", 0) == 0)
                last = n.size() > std::string(name).size() + 1 ? 1 : 0;
        return last;
    }
};

// Given to the types whose value plays no part in a test. Type 13 is the one that also gets real
// numbers, 5 and 250.
constexpr u32 kNone = ~0u;

// The second page is carried through the whole cycle, so each step starts from the timers, list
// and error box the previous one left. Moving a step changes what the later ones see.
TEST_F(StoreCheckoutTest, QuoteCycleOnAFakeClock) {
    // An empty cart: no request; the summary shows the session's currency.
    session.currency = 2;
    FrHandle page = Page();
    FrTimerTickAll(0.01f);
    EXPECT_TRUE(s_quotes.empty());
    // Exactly one record, and it comes with the tick, since the spy was not yet there during
    // creation.
    EXPECT_EQ(s_summaryCurrencies, std::vector<u32>{2});
    EXPECT_EQ(Completions(), 0);
    // Gone before the next page is made, so that the quote broadcasts below reach one page only.
    FrFrameDestroy(page);

    // An entry at quantity 0 stays out of the quote, and the page incomplete.
    session.cart = {{ConstStoreGet(1), 2}, {ConstStoreGet(3), 0}, {ConstStoreGet(6), 1}};
    page = Page();
    FrTimerTickAll(0.01f);
    // The request names products by server id, not by the number given to ConstStoreGet. Product
    // 3, at quantity 0, is missing.
    const std::string quoted = std::to_string(StoreProductServerId(1)) + "x2 " +
                               std::to_string(StoreProductServerId(6)) + "x1 ";
    EXPECT_EQ(s_quotes, std::vector<std::string>{quoted});
    Quote(0, {{1, kNone}, {4, kNone}, {8, kNone}, {12, kNone}, {13, kNone}});
    const FrHandle pay = FrFrameGetChild(page, STORE_CHECKOUT_PAYMENT);
    EXPECT_EQ(CtlDropListGetCount(FrFrameGetChild(pay, STORE_PAY_TYPE)), 5u);
    // The quote's currency, 1 by default in Quote, has replaced the session's 2.
    EXPECT_EQ(s_summaryCurrencies.back(), 1u);
    // The record still lists every entry.
    StorePurchaseRecord record{};
    FrFrameSend(page, STORE_PAGE_MSG_64, reinterpret_cast<FrParam>(&record), 0);
    EXPECT_EQ(record.count, 3u);
    EXPECT_EQ(record.quantities[1], 0u);
    EXPECT_FALSE(FrFrameIsShown(FrFrameGetChild(page, STORE_CHECKOUT_CART)));

    // A second quote leaves the list as the player set it.
    Pick(pay, STORE_PAY_TYPE, 2);
    // This quote names one type only. A rebuilt list would drop to one row and lose the selected
    // row 2.
    Quote(0, {{13, 5}});
    EXPECT_EQ(CtlDropListGetCount(FrFrameGetChild(pay, STORE_PAY_TYPE)), 5u);
    EXPECT_EQ(CtlDropListGetSelection(FrFrameGetChild(pay, STORE_PAY_TYPE)), 2);

    // Busy: asked again a second later.
    s_quotes.clear();
    // Starts a new request that waits: nothing after 0.5 s, one request after 1.1 s in all.
    FrFrameSend(page, STORE_PAGE_MSG_65, 0, 0);
    FrTimerTickAll(0.5f);
    EXPECT_TRUE(s_quotes.empty());
    FrTimerTickAll(0.6f);
    ASSERT_EQ(s_quotes.size(), 1u);
    // The wait starts again at the busy answer: still one request after 0.9 s, a second after 1.1
    // s.
    Quote(STORE_QUOTE_RESULT_BUSY, {});
    FrTimerTickAll(0.9f);
    EXPECT_EQ(s_quotes.size(), 1u);
    FrTimerTickAll(0.2f);
    EXPECT_EQ(s_quotes.size(), 2u);
    // A failure: an error box whose retry asks at once.
    Quote(7, {});
    ASSERT_TRUE(FrFrameGetChild(page, STORE_CHECKOUT_ERROR));
    // Notice 7 from the error box is its retry. No tick follows, so the third request can only
    // come from the notice itself.
    FrFrameNotifyParent(FrFrameGetChild(page, STORE_CHECKOUT_ERROR), 7, 0, 0);
    EXPECT_EQ(s_quotes.size(), 3u);
    // Server data beyond the limits is a failed quote.
    FrFrameDestroy(FrFrameGetChild(page, STORE_CHECKOUT_ERROR));
    // The result is 0, so it is the record's contents, with currency 4, that must bring up the
    // box.
    Quote(0, {}, 4);
    EXPECT_TRUE(FrFrameGetChild(page, STORE_CHECKOUT_ERROR));
    EXPECT_EQ(Completions(), 0) << "never complete with an entry at 0";

    // 600 s after the last section change raise 7.
    Type(FrFrameGetChild(page, STORE_CHECKOUT_BILLING), STORE_BILL_CITY, u"Bonn");
    // Cleared after the typing, so only the ticks can add notes: none at 599 s, exactly one at 601
    // s.
    s_pageNotes.clear();
    FrTimerTickAll(599.0f);
    EXPECT_EQ(std::count(s_pageNotes.begin(), s_pageNotes.end(), "7=0"), 0) << ::testing::PrintToString(s_pageNotes);
    FrTimerTickAll(2.0f);
    EXPECT_EQ(std::count(s_pageNotes.begin(), s_pageNotes.end(), "7=0"), 1);
}

// Completeness reaches the store only when it changes.
TEST_F(StoreCheckoutTest, CompletenessIsToldOnChangeOnly) {
    session.cart = {{ConstStoreGet(1), 1}};
    const FrHandle page = Page();
    FrTimerTickAll(0.01f);
    // Type 13 with a value completes the payment section by itself, so from here the page waits
    // only for the billing address.
    Quote(0, {{13, 5}});
    EXPECT_EQ(Completions(), 0);
    s_pageNotes.clear();
    const FrHandle bill = FrFrameGetChild(page, STORE_CHECKOUT_BILLING);
    Type(bill, STORE_BILL_STREET1, u"1 Main St");
    Type(bill, STORE_BILL_CITY, u"Bonn");
    Type(bill, STORE_BILL_POSTAL, u"53111");
    // Country data is two letters packed low byte first, so "DE" is 0x4544. It is the last field
    // still missing, and no state is needed for it: the three edits before it report nothing, this
    // one reports once.
    Pick(bill, STORE_BILL_COUNTRY, RowOf(bill, STORE_BILL_COUNTRY, u32('D') | u32('E') << 8));
    EXPECT_EQ(s_pageNotes, std::vector<std::string>{"6=1"});
    // Another postal code leaves the page complete, so no second note may follow. Emptying the
    // field then flips it.
    Type(bill, STORE_BILL_POSTAL, u"53112");
    EXPECT_EQ(s_pageNotes.size(), 1u);
    Type(bill, STORE_BILL_POSTAL, u"");
    EXPECT_EQ(s_pageNotes, (std::vector<std::string>{"6=1", "6=0"}));
}

TEST_F(StoreCheckoutTest, PaymentTypesAndTheirCompleteness) {
    struct Case {
        const char* what;
        std::initializer_list<std::pair<u32, u32>> types;
        i32 row;
        const char16_t* code;
        i32 startMonth, startYear, expiryMonth, expiryYear;  // rows; -1: left
        bool waive;
        int complete;
    };
    // Month rows count from January, start years from 2000 and expiry years from the clock's 2007.
    // Rows 4, 7, 4, 0 are therefore May 2007 to May 2007, which is incomplete, and expiry row 5
    // makes it June, which is complete. Type 4 wants four code digits where type 1 takes three.
    const Case kCases[] = {
        {"type 4, three code digits", {{4, kNone}, {1, kNone}}, 0, u"123", -1, -1, -1, -1, false, 0},
        {"type 4, four", {{4, kNone}, {1, kNone}}, 0, u"1234", -1, -1, -1, -1, false, 1},
        {"type 1, three", {{4, kNone}, {1, kNone}}, 1, u"123", -1, -1, -1, -1, false, 1},
        {"type 9, 05/2007 to 05/2007", {{9, kNone}}, 0, u"123", 4, 7, 4, 0, false, 0},
        {"type 9, 05/2007 to 06/2007", {{9, kNone}}, 0, u"123", 4, 7, 5, 0, false, 1},
        {"type 8 waived", {{8, kNone}}, 0, u"123", 4, 7, 4, 0, true, 1},
        {"type 12 without account fields", {{12, kNone}}, 0, u"123", -1, -1, -1, -1, false, 0},
    };
    for (const Case& c : kCases) {
        // A new section for each case, so no field, row or waive state carries over.
        const FrHandle pay = Section(StorePaymentSectionProc, "pay");
        Types(pay, c.types);
        // Row 0 is not picked, so those cases also rely on the first type being selected when the
        // types arrive.
        if (c.row)
            Pick(pay, STORE_PAY_TYPE, c.row);
        Type(pay, STORE_PAY_HOLDER, u"Mira Tosk");
        Type(pay, STORE_PAY_NUMBER, u"4111111111111111");
        Type(pay, STORE_PAY_CODE, c.code);
        if (c.startMonth >= 0) {
            Pick(pay, STORE_PAY_START_MONTH, c.startMonth);
            Pick(pay, STORE_PAY_START_YEAR, c.startYear);
            Pick(pay, STORE_PAY_EXPIRY_MONTH, c.expiryMonth);
            Pick(pay, STORE_PAY_EXPIRY_YEAR, c.expiryYear);
        }
        if (c.waive)
            FrFrameSend(FrFrameGetChild(pay, STORE_PAY_WAIVE), CTL_BTN_MSG_CLICK, 0, 0);
        // The edits above may raise several reports, and only the last one, with all fields
        // filled, counts.
        EXPECT_EQ(LastReport("pay"), c.complete) << c.what;
        StorePurchaseRecord r{};
        FrFrameSend(pay, STORE_PAY_MSG_WRITE, reinterpret_cast<FrParam>(&r), 0);
        if (c.waive) {
            EXPECT_EQ(r.startMonth + r.startYear, 0u) << c.what;
        } else if (c.startMonth >= 0) {
            // Row 4 is stored as month 5 and row 7 as year 7, counted from 2000: 5 * 100 + 7 is
            // 507.
            EXPECT_EQ(r.startMonth * 100 + r.startYear, 507u) << c.what;
        }
        FrFrameDestroy(pay);
    }

    // Type 13 alone: nothing to enter, the value shown, complete at once.
    const FrHandle pay = Section(StorePaymentSectionProc, "pay");
    // Type 3 gets no row, so type 13 is the only one and is selected without a pick.
    Types(pay, {{3, kNone}, {13, 250}});
    EXPECT_EQ(CtlDropListGetCount(FrFrameGetChild(pay, STORE_PAY_TYPE)), 1u);
    EXPECT_EQ(LastReport("pay"), 1);
    for (u32 id : {0u, 1u, 2u, 9u})
        EXPECT_FALSE(On(pay, id)) << id;
    // Types the list has no row for are left out.
    const FrHandle other = Section(StorePaymentSectionProc, "other");
    Types(other, {{0, kNone}, {14, kNone}, {1, kNone}});
    EXPECT_EQ(CtlDropListGetCount(FrFrameGetChild(other, STORE_PAY_TYPE)), 1u);
    // The reset keeps the holder's name and empties the rest.
    Type(other, STORE_PAY_NUMBER, u"4111");
    Type(other, STORE_PAY_HOLDER, u"Mira");
    FrFrameSend(other, STORE_PAY_MSG_RESET, 0, 0);
    EXPECT_EQ(CtlEditGetLength(Edit(other, STORE_PAY_NUMBER)), 0u);
    EXPECT_EQ(CtlEditGetLength(Edit(other, STORE_PAY_HOLDER)), 4u);
    // The reset empties the list of types too, not only the edit fields.
    EXPECT_EQ(CtlDropListGetCount(FrFrameGetChild(other, STORE_PAY_TYPE)), 0u);
}

TEST_F(StoreCheckoutTest, BillingCountryAndStateRules) {
    const FrHandle bill = Section(StoreBillingSectionProc, "bill");
    // Packed low byte first like the tables' own codes. Case matters: "Ot" has a small t.
    const u32 us = u32('U') | u32('S') << 8, ot = u32('O') | u32('t') << 8, de = u32('D') | u32('E') << 8;
    // The demo tables carry neither "US" nor the state "Ot".
    CtlDropListAddItem(FrFrameGetChild(bill, STORE_BILL_COUNTRY), TextEncodeId(1), us);
    CtlDropListAddItem(FrFrameGetChild(bill, STORE_BILL_STATE), TextEncodeId(1), ot);
    Type(bill, STORE_BILL_STREET1, u"1 Main St");
    Type(bill, STORE_BILL_STREET2, u"Flat 2");
    Type(bill, STORE_BILL_CITY, u"Town");
    Type(bill, STORE_BILL_POSTAL, u"12345");
    Type(bill, STORE_BILL_STATE_NAME, u"Far Isles");
    // All the text is there, but no country has been picked yet.
    EXPECT_EQ(LastReport("bill"), 0);

    Pick(bill, STORE_BILL_STATE, RowOf(bill, STORE_BILL_STATE, ot));
    Pick(bill, STORE_BILL_COUNTRY, RowOf(bill, STORE_BILL_COUNTRY, de));
    EXPECT_EQ(LastReport("bill"), 1);
    StorePurchaseRecord r{};
    FrFrameSend(bill, STORE_PAGE_MSG_64, reinterpret_cast<FrParam>(&r), 0);
    EXPECT_EQ(std::u16string(r.stateCode), u"Ot");
    // The name is still in its box, but for this country it stays out of the record, while the
    // state code is written.
    EXPECT_EQ(std::u16string(r.stateName), u"");
    EXPECT_EQ(std::u16string(r.countryCode), u"DE");
    EXPECT_EQ(std::u16string(r.street), u"1 Main St\nFlat 2");

    Pick(bill, STORE_BILL_COUNTRY, RowOf(bill, STORE_BILL_COUNTRY, us));
    // "US" together with the state "Ot" opens the name box and makes the name required: the text
    // kept from before completes the section, and emptying it undoes that.
    EXPECT_TRUE(On(bill, STORE_BILL_STATE_NAME));
    EXPECT_EQ(LastReport("bill"), 1);
    Type(bill, STORE_BILL_STATE_NAME, u"");
    EXPECT_EQ(LastReport("bill"), 0);
    Type(bill, STORE_BILL_STATE_NAME, u"Far Isles");
    // Emptied first, so that nothing from the earlier write can pass for the new one.
    r = StorePurchaseRecord{};
    FrFrameSend(bill, STORE_PAGE_MSG_64, reinterpret_cast<FrParam>(&r), 0);
    EXPECT_EQ(std::u16string(r.stateCode), u"Ot");
    EXPECT_EQ(std::u16string(r.stateName), u"Far Isles");
    // Row 2 has to be a state other than "Ot" for this check to mean anything.
    Pick(bill, STORE_BILL_STATE, 2);
    EXPECT_FALSE(On(bill, STORE_BILL_STATE_NAME));
}

// The whole record, against a Python writer of its offsets, cuts and the
// line feed between the street lines.
TEST_F(StoreCheckoutTest, ThePurchaseRecordMatchesAWriterOfItsLayout) {
    session.cart = {{ConstStoreGet(1), 2}, {ConstStoreGet(6), 0}};
    const FrHandle page = Page();
    FrTimerTickAll(0.01f);
    // Type 9 becomes row 0 and type 12 row 1. The type worked out in the loop below relies on this
    // order.
    Quote(0, {{9, kNone}, {12, kNone}});
    const FrHandle pay = FrFrameGetChild(page, STORE_CHECKOUT_PAYMENT);
    const FrHandle bill = FrFrameGetChild(page, STORE_CHECKOUT_BILLING);
    // Over-long text, so the second case shows in the record's bytes where each field is cut.
    const std::string kLong(80, 'w');
    struct Case {
        i32 typeRow;
        std::string holder, number, code, issue, a1, a2, a3, street1, street2, city, postal;
    };
    const Case kCases[] = {
        {0, "Mira Tosk", "4111111111111111", "123", "42", "", "", "", "1 Main St", "Flat 2", "Bonn", "53111"},
        {1, kLong, std::string(30, '9'), "123456", "7", kLong, kLong, std::string(20, '8'), kLong, kLong, kLong, kLong},
    };
    std::string input, got;
    static const char kHex[] = "0123456789abcdef";
    // Widens byte by byte, which is right only for ASCII text such as the cases hold.
    auto u = [](const std::string& s) { return std::u16string(s.begin(), s.end()); };
    for (const Case& c : kCases) {
        // Both cases use the same page, so every field is set again, the empty ones too. Otherwise
        // the second record would carry text from the first.
        Pick(pay, STORE_PAY_TYPE, c.typeRow);
        Type(pay, STORE_PAY_HOLDER, u(c.holder));
        Type(pay, STORE_PAY_NUMBER, u(c.number));
        Type(pay, STORE_PAY_CODE, u(c.code));
        Type(pay, STORE_PAY_ISSUE, u(c.issue));
        Type(pay, STORE_PAY_ACCOUNT1, u(c.a1));
        Type(pay, STORE_PAY_ACCOUNT2, u(c.a2));
        Type(pay, STORE_PAY_ACCOUNT3, u(c.a3));
        // Month row 2 is March and year row 3 is 2007 + 3, the "03/2010" below. Start rows 10 and
        // 5 are the "11" and "2005".
        Pick(pay, STORE_PAY_EXPIRY_MONTH, 2);
        Pick(pay, STORE_PAY_EXPIRY_YEAR, 3);
        Pick(pay, STORE_PAY_START_MONTH, 10);
        Pick(pay, STORE_PAY_START_YEAR, 5);
        Type(bill, STORE_BILL_STREET1, u(c.street1));
        Type(bill, STORE_BILL_STREET2, u(c.street2));
        Type(bill, STORE_BILL_CITY, u(c.city));
        Type(bill, STORE_BILL_POSTAL, u(c.postal));
        Pick(bill, STORE_BILL_COUNTRY, RowOf(bill, STORE_BILL_COUNTRY, u32('G') | u32('B') << 8));
        const u32 type = c.typeRow == 0 ? 9 : 12;
        // Seventeen fields in the order the script reads them. The texts go in uncut, so the
        // script works out the cuts independently of the page.
        for (const std::string& f :
             {std::to_string(StoreProductServerId(1)) + ":2," + std::to_string(StoreProductServerId(6)) + ":0",
              std::to_string(type), c.code, c.issue, std::string("11"), std::string("2005"), c.holder, c.street1,
              c.street2, c.city, std::string("GB"), c.number, c.postal, std::string("03/2010"), c.a1, c.a2, c.a3})
            input += f + "\t";
        // The loop leaves a tab after the last field. Turning it into a line feed makes each case
        // one line.
        input.back() = '\n';
        // Cleared because every byte is compared, including those after the end of a short text.
        StorePurchaseRecord record{};
        FrFrameSend(page, STORE_PAGE_MSG_64, reinterpret_cast<FrParam>(&record), 0);
        for (size_t i = 0; i < sizeof record; ++i) {
            const u8 b = reinterpret_cast<const u8*>(&record)[i];
            got += kHex[b >> 4];
            got += kHex[b & 15];
        }
        got += "\n";
    }
    std::string want;
    // The output also serves as the message when the script fails, so it is checked before the
    // comparison.
    ASSERT_EQ(TestPyRunArgs({std::string(TL_TEST_SOURCE_DIR) +
                             "/tests/Ui/StoreVendorTemplates/Store/store_purchase_oracle.py"},
                            input, &want),
              0)
        << want;
    EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace storecheckouttest
