// The bag bar and the trash: places following the carried bags, clicks and
// hovering drags, drops on a bag place, and the trash's question.
#include <gtest/gtest.h>

#include "tests/Ui/SkillsItems/Items/InvKit.h"

namespace InvBarsTest {
namespace {

using namespace invkit;

// Drives the bag bar and its trash through broadcasts, clicks and drag messages, and compares the
// carried bag items, the parent's notifications and the commands sent. The bar is built from the
// fake client's bag item, so that is set before the bar is made. Drops go through a query that
// also performs the drop when asked to, which lets the trash's verdicts be tested apart from its
// question.
TEST_F(BagBar, PlacesShowTheCarriedBagsAndFollowTheirBroadcasts) {
    B().bagItem = 120;
    const FrHandle bar = MakeBar();
    for (u32 p = 0; p < INV_BARS_PLACES; ++p)
        EXPECT_EQ(BarItemAt(bar, p), 120u) << p;
    EXPECT_EQ(InvBarsKind(0), 10u);
    EXPECT_EQ(InvBarsKind(4), 12u);
    Say(0x100000E3, {kInventory, 2});
    EXPECT_EQ(BarItemAt(bar, 2), 0u);
    Say(0x100000E0, {kInventory, 2, 121});
    Say(0x100000E0, {kInventory, 9, 122});  // beyond the bar: ignored
    EXPECT_EQ(BarItemAt(bar, 2), 121u);
    // Place 2 holds 121 and place 0 still holds 120, so a swap must exchange both items, not just
    // move one.
    Say(0x100000E2, {kInventory, 2, 0});
    EXPECT_EQ(BarItemAt(bar, 0), 121u);
    EXPECT_EQ(BarItemAt(bar, 2), 120u);
    // Clicks and hovering drags tell the window which bag.
    TakeSeen();
    Move(330, 330);
    Click(330, 330);
    EXPECT_EQ(TakeSeen(), std::vector<std::string>{"6=0"});
    FrMsgSendTop(FrHandleToRecord(FrFrameGetChild(bar, 1)), FR_MSG_DRAG_OVER, 1, 0);
    // The hover is reported after the timer runs; entering the place with the drag only starts the
    // wait.
    FrTimerTickAll(0.5f);
    EXPECT_EQ(TakeSeen(), std::vector<std::string>{"7=1"});
}

TEST_F(BagBar, DropsOnABagPlace) {
    F().items[121].type = 3;  // a bag
    F().items[122].equipSlot = 3;
    F().items[123].quantity = 5;
    // An inUse of 16 means the bag is not carried; a lower value is its current place. Carried bag
    // 2 dropped on place 1 therefore sends "119 2 1", unless its class is 0 and the place holds a
    // bag, when it is sent as item 121 instead.
    const struct {
        const char* what;
        u32 item, inUse, classValue;
        bool placeHoldsBag;
        u32 modifiers;
        std::vector<std::string> sent;
    } cases[] = {
        {"a bag in use, class 0, onto a bag", 121, 2, 0, true, 0, {"128 121 1 255"}},
        {"a bag in use, class 0, onto no bag", 121, 2, 0, false, 0, {"119 2 1"}},
        {"a bag in use, classed", 121, 2, 3, true, 0, {"119 2 1"}},
        {"a bag not in use onto a bag", 121, 16, 0, true, 4, {"bc 412 121 1 255 0"}},
        {"a bag not in use onto no bag", 121, 16, 0, false, 0, {"110 121 1"}},
        {"a bag not in use with a class value", 121, 16, 4, true, 0, {}},
        {"an equipped item", 122, 16, 0, true, 0, {"unequip 122 1"}},
        {"a stack with Shift", 123, 16, 0, true, 4, {"bc 412 123 1 255 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        F().items[121].bagInUse = c.inUse;
        F().items[121].bagClass = c.classValue;
        B().bagItem = c.placeHoldsBag ? 120 : 0;
        const FrHandle bar = MakeBar();
        TakeSent();
        Query(FrFrameGetChild(bar, 1), c.item == 121 ? INV_DRAG_BAG : INV_DRAG_ITEM, c.item, c.modifiers, true);
        EXPECT_EQ(TakeSent(), c.sent);
        FrFrameDestroy(bar);
    }
}

TEST_F(BagBar, TheTrashAlwaysAsksFirst) {
    F().items[121].type = 3;
    const FrHandle bar = MakeBar();
    const FrHandle trash = FrFrameGetChild(bar, INV_BARS_TRASH);
    // The trash takes a bag only with class value 0 and inUse other than 0, so 2 and 16 pass.
    // Upgrade drags and the unknown item 999 are refused.
    const struct {
        u32 kind, item, inUse, classValue;
        i32 answer;
    } cases[] = {
        {INV_DRAG_ITEM, 110, 16, 0, INV_ACCEPT_TRASH}, {INV_DRAG_BAG, 121, 16, 0, INV_ACCEPT_TRASH},
        {INV_DRAG_BAG, 121, 2, 0, INV_ACCEPT_TRASH},   {INV_DRAG_BAG, 121, 0, 0, 0},
        {INV_DRAG_BAG, 121, 16, 1, 0},                 {INV_DRAG_UPGRADE, 110, 16, 0, 0},
        {INV_DRAG_ITEM, 999, 16, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.inUse << " " << c.classValue);
        F().items[121].bagInUse = c.inUse;
        F().items[121].bagClass = c.classValue;
        EXPECT_EQ(Query(trash, c.kind, c.item), c.answer);
    }
    TakeSent();
    Query(trash, INV_DRAG_ITEM, 110, 0, true);
    const FrHandle box = FrFrameGetChild(trash, INV_TRASH_BOX);
    ASSERT_NE(box, 0u);
    EXPECT_TRUE(TakeSent().empty()) << "nothing before the answer";
    // Only code 10 from the box destroys the item. Code 7 must leave the log empty, and the box is
    // still asked again afterwards.
    FrFrameNotifyParent(box, 7, 0, 0);
    EXPECT_TRUE(TakeSent().empty()) << "another answer";
    FrFrameNotifyParent(box, 10, 0, 0);
    EXPECT_EQ(TakeSent(), std::vector<std::string>{"108 110"});
}

}  // namespace
}  // namespace InvBarsTest
