// The quantity spinner live: typing, the arrows with their wrap and
// overflow rules, the parent's messages, and when the parent hears of it.
#include <gtest/gtest.h>

#include <string>

#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlScroll.h"
#include "Ui/StoreVendorTemplates/Vendor/VnQuantity.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace vnquantitytest {

namespace {

// Creates a quantity spinner, plays the part of its edit field and arrows by sending their
// notifications, and checks the value, the displayed text and what the parent is told. Input from
// the user is reported when it changes the value; messages from the parent change it silently. The
// helpers act on the spinner held in q, so Spinner has to run before them.
class VnQuantityTest : public ctltest::CtlTest {
protected:
    FrHandle Spinner(const VnQuantityParam* p) {
        q = Control(Parent(), VnQuantityProc, 0, reinterpret_cast<FrParam>(p), "qty");
        // Whatever creation reported is dropped, so notes holds later notifications alone.
        notes.clear();
        return q;
    }
    std::u16string Edit() {
        // The zeroed buffer has room for the ten digits of the largest u32 and its terminator.
        char16_t text[32] = {};
        FrFrameSend(FrFrameGetChild(q, VN_QUANTITY_EDIT), CTL_EDIT_MSG_GET_TEXT, 32, reinterpret_cast<FrParam>(text));
        return text;
    }
    void Type(const char16_t* text) {
        const FrHandle edit = FrFrameGetChild(q, VN_QUANTITY_EDIT);
        FrFrameSend(edit, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<FrParam>(text), 0);
        // The test sends the change notification itself after setting the text, as the spinner
        // takes up a typed number on that notification.
        FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    }
    void Arrow(u32 code) { FrFrameNotifyParent(FrFrameGetChild(q, VN_QUANTITY_ARROWS), code, 0, 0); }
    u32 Value() { return FrFrameSend(q, VN_QUANTITY_GET, 0, 0); }
    FrHandle q = 0;
};

TEST_F(VnQuantityTest, TypingClampsToTheStepAndMaximumAndTellsTheParent) {
    const VnQuantityParam p{5, 23, 10};
    Spinner(&p);
    EXPECT_EQ(Value(), 10u);
    EXPECT_EQ(Edit(), u"10");
    EXPECT_TRUE(notes.empty());
    // With step 5 and maximum 23, 17 goes down to 15 and 3 goes up to the step. 99 becomes 23, as
    // the maximum is allowed although it is no multiple of 5. Empty text counts as 0 and so gives
    // 5.
    const struct {
        const char16_t* typed;
        u32 want;
    } kTyped[] = {{u"17", 15}, {u"3", 5}, {u"99", 23}, {u"", 5}, {u"99999999999", 23}, {u"20", 20}};
    for (const auto& t : kTyped) {
        notes.clear();
        // The value carries over from one entry to the next, so whether a note is due depends on
        // the table's order.
        const u32 before = Value();
        Type(t.typed);
        EXPECT_EQ(Value(), t.want) << std::string(t.typed, t.typed + std::char_traits<char16_t>::length(t.typed));
        // The text stays as typed until editing ends; only a change is told.
        if (t.want != before)
            EXPECT_EQ(notes, (ctltest::Log{"qty6=" + std::to_string(t.want)}));
        else
            EXPECT_TRUE(notes.empty());
    }
    Type(u"99");
    FrFrameNotifyParent(FrFrameGetChild(q, VN_QUANTITY_EDIT), CTL_EDIT_UNFOCUSED, 0, 0);
    EXPECT_EQ(Edit(), u"23");
}

TEST_F(VnQuantityTest, ArrowsWrapToTheStepAndOverflowToTheMaximum) {
    // Parameters are step, maximum and start value; forward lowers and back raises. 0xFFFFFFFA + 5
    // just reaches 0xFFFFFFFF, but 0xFFFFFFFF + 5 would wrap to 4 and must stay at the maximum.
    // Going from 9 by 3 passes 10 and stops there.
    const struct {
        VnQuantityParam p;
        u32 arrow;
        u32 want;
        bool told;
    } kCases[] = {
        {{1, 10, 1}, CTL_SCROLL_LINE_FORWARD, 1, false},  // down at 1 stays, silent
        {{1, 10, 4}, CTL_SCROLL_LINE_FORWARD, 3, true},
        {{5, 23, 5}, CTL_SCROLL_LINE_FORWARD, 5, false},  // 0 is below the step
        {{5, 23, 20}, CTL_SCROLL_LINE_BACK, 23, true},    // 25 is above the maximum
        {{5, 0xFFFFFFFF, 0xFFFFFFFA}, CTL_SCROLL_LINE_BACK, 0xFFFFFFFF, true},
        {{5, 0xFFFFFFFF, 0xFFFFFFFF}, CTL_SCROLL_LINE_BACK, 0xFFFFFFFF, false},  // overflows: the maximum
        {{3, 10, 9}, CTL_SCROLL_LINE_BACK, 10, true},
        {{1, 10, 10}, CTL_SCROLL_LINE_BACK, 10, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.p.value);
        Spinner(&c.p);
        Arrow(c.arrow);
        EXPECT_EQ(Value(), c.want);
        const std::string digits = std::to_string(c.want);
        EXPECT_EQ(Edit(), std::u16string(digits.begin(), digits.end()));
        EXPECT_EQ(notes.size(), c.told ? 1u : 0u);
        FrFrameDestroy(q);
    }
}

TEST_F(VnQuantityTest, TheParentsMessagesNeverNotify) {
    Spinner(nullptr);
    EXPECT_EQ(Value(), 1u);
    EXPECT_EQ(Edit(), u"1");
    FrFrameSend(q, VN_QUANTITY_SET_MAXIMUM, 40, 0);
    FrFrameSend(q, VN_QUANTITY_SET_VALUE, 30, 0);
    EXPECT_EQ(Value(), 30u);
    // A new step keeps the value until it is set again.
    FrFrameSend(q, VN_QUANTITY_SET_STEP, 7, 0);
    EXPECT_EQ(Value(), 30u);
    FrFrameSend(q, VN_QUANTITY_SET_VALUE, 30, 0);
    // 30 is cut to 4 * 7 = 28, which is still under the maximum of 40.
    EXPECT_EQ(Value(), 28u);
    // Lowering the maximum below the value lowers it.
    FrFrameSend(q, VN_QUANTITY_SET_MAXIMUM, 12, 0);
    // 12 is no multiple of 7, but the maximum itself is a valid value.
    EXPECT_EQ(Value(), 12u);
    EXPECT_EQ(Edit(), u"12");
    EXPECT_TRUE(notes.empty());
}

}  // namespace
}  // namespace vnquantitytest
