// The order summary: amounts in the record's currency, the optional rows
// disabled with 0, an unknown currency ignored, and its layout and measure;
// the confirmation page's order number, summary, buttons and layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrText.h"
#include "Ui/StoreVendorTemplates/Store/StoreSummary.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Ui/StoreVendorTemplates/Store/StoreStringsKit.h"

namespace storesummarytest {

namespace {

// Drives the order summary and the confirmation page as live frames and reads back what they
// display. Each test creates its frame, sends it a StoreSummaryRecord through STORE_SUMMARY_SET,
// lets messages and content ticks run, and then looks at the child texts, enabled flags,
// rectangles and measured sizes. The fixture loads the placeholder strings first, because the
// expected texts such as "GBP 10.00" come from formatted strings. Layout is read after a paint,
// and expected sizes are rebuilt from the children's own measures.
class StoreSummaryTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        storestringskit::StoreUseStrings(m_archive);
    }
    // Returns the text a label displays once it has settled. The 50 rounds of message delivery and
    // content ticks come first because the text may not be ready right after the record is sent.
    // Callers also use it just for that settling.
    std::u16string Shown(FrHandle label) {
        for (int i = 0; i < 50; ++i) {
            DeliverWithin(20);
            FrContentTick(0);
        }
        TArray<char16_t> text;
        FrFrameSend(label, CTLTEXTML_MSG_GET_DISPLAY, 0, reinterpret_cast<FrParam>(&text));
        // The count can include a terminating zero, which is cut so that the comparison with a
        // literal holds; an empty array gives an empty string.
        return std::u16string(text.Ptr(), text.Count() && !text[text.Count() - 1] ? text.Count() - 1 : text.Count());
    }
    FrHandle Summary() {
        return Control(Parent(), StoreOrderSummaryProc, 0, 0, "summary", {10, 400, 410, 10});
    }
};

// Amount children in display order, and the label beside each.
constexpr u32 kAmounts[5] = {2, 1, 0, 3, 4};
// Both tables are indexed by display row. A label's child id is its amount's id plus 5, so the
// first row pairs amount 2 with label 7.
constexpr u32 kLabels[5] = {7, 6, 5, 8, 9};

TEST_F(StoreSummaryTest, AmountsFollowTheCurrencyAndOptionalRowsWithoutOneAreDisabled) {
    struct Case {
        const char* what;
        u32 currency;
        float amounts[5];
        const char16_t* shown[5];
        bool enabled[5];
    };
    const Case kCases[] = {
        {"no optional amounts", 1, {12.5f, 0, 0, 0, 12.5f},
         {u"$12.50", u"$0.00", u"$0.00", u"$0.00", u"$12.50"}, {true, false, false, false, true}},
        {"every amount", 3, {10, 1, 2, 3, 16},
         {u"GBP 10.00", u"GBP 1.00", u"GBP 2.00", u"GBP 3.00", u"GBP 16.00"}, {true, true, true, true, true}},
        {"the same order in another currency", 2, {10, 1, 2, 3, 16},
         {u"10,00 EUR", u"1,00 EUR", u"2,00 EUR", u"3,00 EUR", u"16,00 EUR"}, {true, true, true, true, true}},
        {"a negative optional amount", 1, {5, -2, 1, 0, 4},
         {u"$5.00", u"$0.00", u"$1.00", u"$0.00", u"$4.00"}, {true, false, true, false, true}},
    };
    // One frame serves every case, so each record must replace what the previous one left,
    // including the enabled state. The last case's result is the starting point for the unknown
    // currency check below.
    const FrHandle s = Summary();
    for (const Case& c : kCases) {
        StoreSummaryRecord record{{0, 0}, c.currency, 0, {}};
        std::copy(std::begin(c.amounts), std::end(c.amounts), record.amounts);
        FrFrameSend(s, STORE_SUMMARY_SET, reinterpret_cast<FrParam>(&record), 0);
        for (u32 row = 0; row < 5; ++row) {
            const FrHandle amount = FrFrameGetChild(s, kAmounts[row]);
            const FrHandle label = FrFrameGetChild(s, kLabels[row]);
            ASSERT_TRUE(amount && label);
            EXPECT_EQ(Shown(amount), c.shown[row]) << c.what << ", row " << row + 1;
            EXPECT_EQ(FrFrameIsEnabled(amount) != 0, c.enabled[row]) << c.what << ", row " << row + 1;
            EXPECT_EQ(FrFrameIsEnabled(label) != 0, c.enabled[row]) << c.what << ", row " << row + 1;
        }
    }
    // A currency beyond the four entries changes nothing.
    StoreSummaryRecord odd{{0, 0}, 4, 0, {1, 1, 1, 1, 1}};
    FrFrameSend(s, STORE_SUMMARY_SET, reinterpret_cast<FrParam>(&odd), 0);
    EXPECT_EQ(Shown(FrFrameGetChild(s, 2)), u"$5.00");
    EXPECT_FALSE(FrFrameIsEnabled(FrFrameGetChild(s, 1)));
}

TEST_F(StoreSummaryTest, RowsStackFromTheTopWithTheAmountsInOneColumn) {
    const FrHandle s = Summary();
    StoreSummaryRecord record{{0, 0}, 3, 0, {10, 1, 2, 3, 1234.5f}};
    FrFrameSend(s, STORE_SUMMARY_SET, reinterpret_cast<FrParam>(&record), 0);
    // Called for its waiting alone; the texts have to be in place before the paint, since their
    // widths decide the columns.
    Shown(FrFrameGetChild(s, 4));
    Paint();
    const float h = FrFrameGetFontHeight(s) / 2;
    const FrRect panel = FrHandleToRecord(s)->rect.frame;
    const float width = panel.right - panel.left;
    float widest = 0;
    // The widest amount sets the width of the amount column for every row, so it is found before a
    // rectangle is checked.
    for (u32 id : kAmounts) {
        FrSize m{};
        FrFrameMeasure(&m, FrFrameGetChild(s, id), FrSize{width, panel.top - panel.bottom});
        widest = std::max(widest, m.width);
    }
    ASSERT_GT(widest, 0.0f);
    // Vertical coordinates grow upwards: the first row starts h below the panel's top edge, and
    // moving down subtracts.
    float top = panel.top - h;
    for (u32 row = 0; row < 5; ++row) {
        const FrRect a = FrHandleToRecord(FrFrameGetChild(s, kAmounts[row]))->rect.frame;
        const FrRect l = FrHandleToRecord(FrFrameGetChild(s, kLabels[row]))->rect.frame;
        EXPECT_FLOAT_EQ(l.left, panel.left) << row;
        // The label takes what is left of the panel after the amount column and one gap of h.
        EXPECT_FLOAT_EQ(l.right - l.left, width - widest - h) << row;
        EXPECT_FLOAT_EQ(a.left, l.right + h) << row;
        EXPECT_FLOAT_EQ(a.right - a.left, widest) << row;
        EXPECT_FLOAT_EQ(a.top, top) << row;
        EXPECT_FLOAT_EQ(l.top, top) << row;
        // The taller of label and amount decides where the next row starts, hence the lower of the
        // two bottoms.
        top = std::min(a.bottom, l.bottom) - h;
    }
    // Measure: the widest row's label and amount plus 3 h; every row's
    // height plus h, plus h.
    FrSize wanted{};
    // The frame writes its wanted size through the pointer; 500 by 500 is the space on offer, and
    // the children are measured below with the same space.
    FrMeasureRecord measure{500, 500, &wanted};
    FrMsgSendTop(FrHandleToRecord(s), FR_MSG_MEASURE, reinterpret_cast<FrParam>(&measure), 0);
    float w = 0, height = h;
    for (u32 row = 0; row < 5; ++row) {
        FrSize a{}, l{};
        FrFrameMeasure(&a, FrFrameGetChild(s, kAmounts[row]), FrSize{500, 500});
        FrFrameMeasure(&l, FrFrameGetChild(s, kLabels[row]), FrSize{500, 500});
        // The width comes from the widest single row, not from the widest label added to the
        // widest amount, which may sit in different rows.
        w = std::max(w, a.width + l.width);
        height += std::max(a.height, l.height) + h;
    }
    EXPECT_FLOAT_EQ(wanted.width, w + 3 * h);
    EXPECT_FLOAT_EQ(wanted.height, height);
    EXPECT_GT(wanted.height, 5 * h);
}

// The purchase result as the store window passes it on: the number at byte
// 12 printed signed, the amounts to the summary, and the buttons raising 7
// (shop on) and 6 (close) to the store.
TEST_F(StoreSummaryTest, TheConfirmationShowsTheNumberAndTheSummaryAndRaisesItsButtons) {
    const FrHandle page = Control(Parent(), StoreConfirmPageProc, 0, 0, "confirm", {10, 600, 610, 10});
    TakeNotes();
    // The second number has its top bit set: 0xFFFFFFFE read as a signed 32-bit value is -2.
    for (const auto& [number, want] : {std::pair{4711u, u"Order 4711 confirmed"},
                                       std::pair{0xFFFFFFFEu, u"Order -2 confirmed"}}) {
        // Laid out by word: the currency is word 2, the number word 3, which is byte 12, and the
        // five amounts are words 4 to 8.
        u32 words[9] = {0, 0, 3, number, 0, 0, 0, 0, 0};
        const float amounts[5] = {20, 0, 1.5f, 0, 21.5f};
        // Copies the floats' bit patterns; assigning them to the u32 words would convert 1.5 to 1.
        std::memcpy(&words[4], amounts, sizeof amounts);
        static_assert(sizeof words == sizeof(StoreSummaryRecord));
        FrFrameSend(page, STORE_SUMMARY_SET, reinterpret_cast<FrParam>(words), 0);
        DeliverWithin(20);
        TArray<char16_t> text;
        CtlTextGetDisplayText(FrFrameGetChild(page, STORE_CONFIRM_TEXT), &text);
        EXPECT_EQ(std::u16string(text.Ptr(), text.Count() && !text[text.Count() - 1] ? text.Count() - 1 : text.Count()),
                  want);
    }
    const FrHandle summary = FrFrameGetChild(page, STORE_CONFIRM_SUMMARY);
    EXPECT_EQ(Shown(FrFrameGetChild(summary, 2)), u"GBP 20.00");
    // Child 0 holds the third amount, 1.5, and child 1 the second, which is 0 and so disabled.
    EXPECT_EQ(Shown(FrFrameGetChild(summary, 0)), u"GBP 1.50");
    EXPECT_FALSE(FrFrameIsEnabled(FrFrameGetChild(summary, 1)));

    // Layout: the two buttons either side of the middle.
    Paint();
    const float a = FrFrameGetFontHeight(page) / 2;
    const FrRect p = FrHandleToRecord(page)->rect.frame;
    const FrRect text = FrHandleToRecord(FrFrameGetChild(page, STORE_CONFIRM_TEXT))->rect.frame;
    const FrRect sum = FrHandleToRecord(summary)->rect.frame;
    const FrRect shop = FrHandleToRecord(FrFrameGetChild(page, STORE_CONFIRM_SHOP))->rect.frame;
    const FrRect close = FrHandleToRecord(FrFrameGetChild(page, STORE_CONFIRM_CLOSE))->rect.frame;
    const float middle = (p.left + p.right) / 2;
    // From the top: the text, the summary, the buttons; the insets all lie
    // at the bottom side.
    EXPECT_FLOAT_EQ(text.top, p.top);
    EXPECT_FLOAT_EQ(text.bottom, sum.top);
    EXPECT_FLOAT_EQ(sum.bottom, shop.top);
    EXPECT_FLOAT_EQ(shop.right, middle - a);
    EXPECT_FLOAT_EQ(close.left, middle + a);
    EXPECT_FLOAT_EQ(shop.top, close.top);
    // Measure: a + text + 2 L + summary + 2 L + button + L.
    FrSize wanted{};
    FrMeasureRecord measure{600, 600, &wanted};
    FrMsgSendTop(FrHandleToRecord(page), FR_MSG_MEASURE, reinterpret_cast<FrParam>(&measure), 0);
    // With L the font height and a half of it, the two gaps of 2 L make 8 a and the last L makes 2
    // a.
    EXPECT_FLOAT_EQ(wanted.height,
                    a + (text.top - text.bottom) + 8 * a + (sum.top - sum.bottom) + (shop.top - shop.bottom) + 2 * a);
    EXPECT_NEAR((text.left + text.right) / 2, middle, 0.5f);

    // Drops the notes recorded so far, so the list compared below holds just the two clicks, in
    // click order.
    TakeNotes();
    FrFrameSend(FrFrameGetChild(page, STORE_CONFIRM_SHOP), CTL_BTN_MSG_CLICK, 0, 0);
    FrFrameSend(FrFrameGetChild(page, STORE_CONFIRM_CLOSE), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_EQ(TakeNotes(), (std::vector<std::string>{"confirm7", "confirm6"}));
}

}  // namespace
}  // namespace storesummarytest
