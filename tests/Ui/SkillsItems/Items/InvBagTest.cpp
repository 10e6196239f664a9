// Bags on the recording back end: rows of five, the item client's
// broadcasts, stores with and without a split, double-clicks, uses by item
// type and kit kind, confirmations and book pages.
#include <gtest/gtest.h>

#include "tests/Ui/SkillsItems/Items/InvKit.h"

namespace InvBagTest {
namespace {

using namespace invkit;

// Checks a bag frame from the outside: a test fills the fake client's state, builds a bag from a
// list of item ids in which zero is an empty place, and acts on it. The action is a broadcast, a
// drag query, a child's notification or mouse input at computed positions. Results are read back
// as slot geometry, item ids, painted cells, or text logs of commands sent and notifications seen
// by the parent. The logs are drained before an action, so a comparison covers that action alone.
TEST_F(Bags, TwentyPlacesInRowsOfFive) {
    const FrHandle b = MakeBag(1, std::vector<u32>(20, 0));
    EXPECT_EQ(RectOf(b).right - RectOf(b).left, 211);
    EXPECT_EQ(RectOf(b).top - RectOf(b).bottom, 206);
    // Slots are 39 by 48 at steps of 41 and 50 inside a margin of 4, and y grows upwards. Place 19
    // is column 4 of row 3, so its bottom is 206 - 52 - 3 * 50 = 4.
    const struct {
        u32 place;
        float x, y;
    } cases[] = {{0, 4, 206 - 52}, {4, 4 + 4 * 41, 206 - 52}, {5, 4, 206 - 102}, {19, 4 + 4 * 41, 206 - 202}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        const FrRect r = RectOf(InvBagSlot(b, c.place));
        EXPECT_EQ(r.left, c.x);
        EXPECT_EQ(r.bottom, c.y);
        EXPECT_EQ(r.right - r.left, 39);
        EXPECT_EQ(r.top - r.bottom, 48);
    }
    EXPECT_EQ(InvBagSlot(b, 20), 0u);
}

TEST_F(Bags, BroadcastsKeepThePlacesInStep) {
    // Set before the bag exists, because the first check is on what creation itself reads.
    B().offered = {111};
    FrHandle b = MakeBag(1, {110, 111, 0, 0, 0});
    EXPECT_EQ(ItemAt(b, 0), 110u);
    EXPECT_EQ(BackCell(InvBagSlot(b, 1)), 2) << "offered in a trade at creation";
    Say(INV_EVENT_WITHDRAWN, {111});
    Paint();
    EXPECT_EQ(BackCell(InvBagSlot(b, 1)), 0);
    Say(INV_EVENT_OFFERED, {110});
    Paint();
    EXPECT_EQ(BackCell(InvBagSlot(b, 0)), 2);
    // One place at a time, only for this bag.
    Say(0x100000EB, {kInventory, 112, 1, 3});
    // Same place number as the line before but bag 2; a bag that ignored the bag word would end up
    // showing 113 instead of 112.
    Say(0x100000EB, {kInventory, 113, 2, 3});
    Say(0x100000EE, {kInventory, 111, 1, 1});
    EXPECT_EQ(ItemAt(b, 3), 112u);
    EXPECT_EQ(ItemAt(b, 1), 0u);
    Say(0x100000EB, {kInventory, 113, 1, 5});  // beyond the list: logged, ignored
    EXPECT_EQ(InvBagSlot(b, 5), 0u);
    // A compaction re-reads everything.
    B().bags[1] = {114, 0, 0, 0, 0};
    // The list for bag 1 has already changed, so a re-read triggered by the wrong bag number would
    // show 114 here.
    Say(0x100000E1, {kInventory, 2});
    EXPECT_EQ(ItemAt(b, 0), 110u) << "another bag";
    Say(0x100000E1, {kInventory, 1});
    EXPECT_EQ(ItemAt(b, 0), 114u);
    EXPECT_EQ(ItemAt(b, 3), 0u);
    // A new size rebuilds the slots and tells the parent.
    B().bags[1] = std::vector<u32>(10, 0);
    // Place 9 does not exist among the old five slots, so finding 115 there proves that slots were
    // added as well as re-read.
    B().bags[1][9] = 115;
    TakeSeen();
    Say(0x100000E4, {kInventory, 1, 10});
    EXPECT_EQ(TakeSeen(), std::vector<std::string>{"7=0"});
    EXPECT_EQ(ItemAt(b, 9), 115u);
    // A removed or swapped bag closes.
    Say(0x100000E3, {kInventory, 2});
    EXPECT_TRUE(FrFrameIsValid(b));
    Say(0x100000E3, {kInventory, 1});
    EXPECT_FALSE(FrFrameIsValid(b));
    b = MakeBag(3, {0});
    // The bag on show is the second of the two swapped, so either position in the broadcast has to
    // close it.
    Say(0x100000E2, {kInventory, 0, 3});
    EXPECT_FALSE(FrFrameIsValid(b));
}

TEST_F(Bags, StoringAsksForASplitOnlyFromTwo) {
    const FrHandle b = MakeBag(2, {110, 0, 0, 0, 0});
    F().items[111].quantity = 1;
    F().items[112].quantity = 2;
    // The last word sent is the split flag. It is 1 only when modifier 4 meets a quantity of two
    // or more: item 111 with one piece sends 0, item 112 with two sends 1.
    const struct {
        u32 item, modifiers;
        std::string sent;
    } cases[] = {{111, 4, "bc 412 111 2 3 0"}, {112, 4, "bc 412 112 2 3 1"}, {112, 0, "bc 412 112 2 3 0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        TakeSent();
        EXPECT_EQ(Query(InvBagSlot(b, 3), INV_DRAG_ITEM, c.item, c.modifiers, true), INV_ACCEPT_TAKEN);
        EXPECT_EQ(TakeSent(), std::vector<std::string>{c.sent});
    }
    // A store message names no place, so 255 goes out where a drop on a slot sends its place
    // number.
    const InvBagStore store{112, 1};
    FrFrameSend(b, INV_BAG_MSG_STORE, FrParam(&store), 0);
    EXPECT_EQ(TakeSent(), std::vector<std::string>{"bc 412 112 2 255 1"});
}

TEST_F(Bags, DoubleClicksEquipUseOrWearBags) {
    F().items[110].equippable = 1;
    F().items[111].type = 3;
    F().items[112].flags = 1u << 24;
    F().items[112].type = 9;
    const FrHandle b = MakeBag(0, {110, 111, 112, 113, 0});
    // The answer is what the "who" broadcast gets back. Zero leaves the item going to 77, while 55
    // replaces that target.
    const struct {
        u32 place, answer;
        std::vector<std::string> sent;
    } cases[] = {
        {0, 0, {"who", "bc 411 110 77"}},
        {0, 55, {"who", "bc 411 110 55"}},
        {1, 0, {"110 111"}},
        {2, 0, {"129 112"}},
        {3, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        answer = c.answer;
        TakeSent();
        const FrRect r = RectOf(InvBagSlot(b, c.place));
        // Slot rectangles are relative to the bag, whose corner is at 300, 300; ten units in lands
        // inside the slot.
        Move(300 + r.left + 10, 300 + r.bottom + 10);
        DoubleDown(300 + r.left + 10, 300 + r.bottom + 10);
        Up(0, 300 + r.left + 10, 300 + r.bottom + 10);
        EXPECT_EQ(TakeSent(), c.sent);
    }
}

TEST_F(Bags, UsesStartTheirDragsByTypeAndKitKind) {
    std::vector<u32> kinds;
    // Records the kind of each drag that passes over the target; returning nullopt leaves other
    // messages to their normal handling.
    OnMessage(3, [&](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
        if (m->id != FR_MSG_DROP_PROGRESS)
            return std::nullopt;
        kinds.push_back(reinterpret_cast<const FrDragMsg*>(w)->parameter);
        return 0;
    });
    const FrHandle t = Make(m_parent, 3);
    FrFrameSetRect(t, {900, 900}, {100, 100});
    FrFrameSetMouseMask(t, FR_MOUSE_DROP, 0);
    const struct {
        u32 type, kit;
        u32 drag;  // 0: none
        std::vector<std::string> sent;
    } cases[] = {
        {8, 8, INV_DRAG_UPGRADE, {}},
        {10, 8, INV_DRAG_DYE, {"sound 91633"}},
        {21, 8, INV_DRAG_TARGETED, {}},
        {29, 1, INV_DRAG_KIT, {"sound 91621"}},
        {29, 2, INV_DRAG_SALVAGE, {"sound 91621"}},
        {29, 6, INV_DRAG_SALVAGE, {"sound 91621"}},
        {29, 4, INV_DRAG_KIT, {"sound 91621"}},
        {29, 7, 0, {"129 113"}},
        {29, 8, 0, {}},  // a kit without its kind: logged, nothing else
        {33, 8, 0, {"129 113"}},
        {20, 8, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.kit);
        F().items[113].type = c.type;
        F().items[113].kitKind = c.kit;
        // The item is set up before the bag is made, and each case makes its own bag.
        F().items[113].flags = 1u << 24;
        const FrHandle b = MakeBag(0, {0, 113});
        kinds.clear();
        TakeSent();
        const FrRect r = RectOf(InvBagSlot(b, 1));
        Move(300 + r.left + 10, 300 + r.bottom + 10);
        DoubleDown(300 + r.left + 10, 300 + r.bottom + 10);
        Up(0, 300 + r.left + 10, 300 + r.bottom + 10);
        EXPECT_EQ(FrGetDragSource() != 0, c.drag != 0);
        // The target covers 900 to 1000 on both axes, so this move is what makes a running drag
        // report its kind.
        Move(950, 950);
        EXPECT_EQ(kinds.empty() ? 0u : kinds.back(), c.drag);
        Click(950, 950);
        EXPECT_EQ(TakeSent(), c.sent);
        EXPECT_EQ(FrGetDragSource(), 0u);
        FrFrameDestroy(b);
    }
}

TEST_F(Bags, ConfirmationsAndPages) {
    const FrHandle b = MakeBag(1, {110, 0, 0});
    F().items[110].type = 9;
    const FrHandle use = Make(b, 4, INV_BAG_CONFIRM_USE), wear = Make(b, 4, INV_BAG_CONFIRM_BAG);
    TakeSent();
    // Code 6 is the agreeing answer. The use box sends two commands in order, the bag box one, and
    // the unknown item 999 none.
    FrFrameNotifyParent(use, 6, 110, 0);
    FrFrameNotifyParent(wear, 6, 110, 0);
    FrFrameNotifyParent(wear, 6, 999, 0);
    EXPECT_EQ(TakeSent(), (std::vector<std::string>{"115 110", "129 110", "110 110"}));
    const u32 page[2] = {120, 4};
    i32 accepted = 0;
    FrDragMsg d{};
    d.parameter = INV_DRAG_PAGE;
    d.payload = page;
    d.result = reinterpret_cast<intptr_t>(&accepted);
    // The query writes its verdict through the result pointer; the drop then sends item 120, page
    // word 4, bag 1 and place 2.
    FrMsgSendTop(FrHandleToRecord(InvBagSlot(b, 2)), FR_MSG_DROP_PROGRESS, FrParam(&d), 0);
    FrMsgSendTop(FrHandleToRecord(InvBagSlot(b, 2)), FR_MSG_DROP, FrParam(&d), 0);
    EXPECT_EQ(accepted, INV_ACCEPT_TAKEN);
    EXPECT_EQ(TakeSent(), std::vector<std::string>{"106 120 4 1 2"});
}

}  // namespace
}  // namespace InvBagTest
