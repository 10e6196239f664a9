// The vendor item entry over a recording item client: when it composes,
// what its icon is told, its clicks and its extension slot.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Client/Item/ItCliMsg.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/Controls/UiIcon.h"
#include "Ui/SkillsItems/Items/GmCtlItemImage.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace vnitemtest {

namespace {

struct FakeItem {
    u32 inBag = 1, mark = 0, slot = 9, flags = 0, stack = 1;
};
std::map<u32, FakeItem> g_items;
std::vector<std::string> g_composed;

// Filled by position, so the order must follow VnItemOps. Apart from the first, the item readers
// use at(), which throws for an id not in g_items; the entry therefore has to ask whether an item
// is held before reading it.
const VnItemOps kFakeItems = {
    [](u32 item) { return g_items.count(item) ? 1u : 0u; },
    [](u32 item) { return g_items.at(item).inBag; },
    [](u32 item) { return g_items.at(item).mark; },
    [](u32 item) { return g_items.at(item).slot; },
    [](u32 item) { return g_items.at(item).flags; },
    [](u32 item, u32 flags, u32 quantity, const TextWord** name, const TextWord** detail) {
        // The stack is read from g_items at this moment, so a composition made after the item
        // changed can be told from an earlier one with the same flags and quantity.
        g_composed.push_back(std::to_string(item) + " " + std::to_string(flags) + " " + std::to_string(quantity) +
                             " stack " + std::to_string(g_items.at(item).stack));
        *name = TextEncodeId(10);
        *detail = TextEncodeId(11);
    },
    [](FrHandle, u32 item) { g_composed.push_back("tip " + std::to_string(item)); },
    VnItemIconStandInProc,
};

// An extension that drops the quantity bit from the name flags.
class VnTestEntry : public VnItemObject {
public:
    void AdjustNameFlags(u32* flags) override {
        // The base runs first and bit 2 is cleared from its result, so whatever the base sets
        // there is dropped: 79 becomes 77, while 77 stays as it is.
        VnItemObject::AdjustNameFlags(flags);
        *flags &= ~2u;
    }
};
u32 VnTestEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // The template binds the message procedure to the derived class; a control created with this
    // procedure reaches the override above.
    return VnItemProcOf<VnTestEntry>(msg, wparam, lparam);
}

class VnItemTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        g_items = {{7, {}}, {8, {}}};
        g_composed.clear();
        VnItemSetOps(&kFakeItems);
    }
    void TearDown() override {
        VnItemSetOps(nullptr);
        CtlTest::TearDown();
    }
    // The item id travels by pointer as the creation parameter; null makes an entry that starts
    // without an item.
    FrHandle Entry(u32 style, const u32* item = nullptr, FrMsgProc proc = VnItemProc) {
        const FrHandle e = Control(Parent(), proc, style, reinterpret_cast<FrParam>(item), "entry");
        return e;
    }
    static std::pair<u32, u32> Icon(FrHandle entry) {
        // Preset to all ones, so an icon that fills in nothing cannot pass for state 0 or item 0.
        // The first value is the state, the second the item.
        u32 kept[2] = {~0u, ~0u};
        FrFrameSend(FrFrameGetChild(entry, VN_ITEM_ICON), VN_ITEM_ICON_GET, 0, reinterpret_cast<FrParam>(kept));
        return {kept[0], kept[1]};
    }
    static void Changed(u32 event, u32 item) {
        // The record lives only for this call, so receivers must read the id during the broadcast.
        const u32 record[2] = {item, 0};
        FrMsgBroadcast(event, reinterpret_cast<FrParam>(record), 0);
    }
};

TEST_F(VnItemTest, ComposesOnlyWhenItsItemOrQuantityChanges) {
    const FrHandle e = Entry(0);
    EXPECT_TRUE(g_composed.empty());
    EXPECT_EQ(Icon(e).second, 0u);
    const u32 seven[1] = {7};
    FrFrameSend(e, VN_ITEM_SET, reinterpret_cast<FrParam>(seven), 0);
    EXPECT_EQ(g_composed, (std::vector<std::string>{"tip 7", "7 77 0 stack 1"}));
    EXPECT_EQ(Icon(e).second, 7u);
    u32 id = 0;
    FrFrameSend(e, VN_ITEM_GET_ID, reinterpret_cast<FrParam>(&id), 0);
    EXPECT_EQ(id, 7u);
    g_composed.clear();
    FrFrameSend(e, VN_ITEM_SET_QUANTITY, 2, 0);
    FrFrameSend(e, VN_ITEM_SET_QUANTITY, 2, 0);
    // Two identical sends give one line, as the second changes nothing. A quantity adds bit 2 to
    // the flags: 77 + 2 = 79.
    EXPECT_EQ(g_composed, (std::vector<std::string>{"7 79 2 stack 1"}));
    // Back to quantity 0 before the log is cleared, so the later recomposition is expected with
    // flags 77 again.
    FrFrameSend(e, VN_ITEM_SET_QUANTITY, 0, 0);
    g_composed.clear();
    // Item 8 is held by the client too, so only the comparison of ids keeps the entry quiet.
    Changed(ITCLI_EVENT_ITEM_CHANGED, 8);
    EXPECT_TRUE(g_composed.empty());
    g_items[7].stack = 5;
    Changed(ITCLI_EVENT_ITEM_CHANGED, 7);
    EXPECT_EQ(g_composed, (std::vector<std::string>{"7 77 0 stack 5"}));
    // Forgotten, it follows nothing.
    FrFrameSend(e, VN_ITEM_FORGET, 0, 0);
    g_composed.clear();
    Changed(ITCLI_EVENT_ITEM_CHANGED, 7);
    EXPECT_TRUE(g_composed.empty());
}

TEST_F(VnItemTest, TheDetailFormComposesTwiceWhenTheSlotChangesTheFlags) {
    const u32 seven[1] = {7};
    const FrHandle plain = Entry(VN_ITEM_DETAIL, seven);
    EXPECT_TRUE(FrFrameGetChild(plain, VN_ITEM_DESCRIPTION));
    EXPECT_EQ(g_composed, (std::vector<std::string>{"7 77 0 stack 1"}));  // no tooltip in detail form
    g_composed.clear();
    const FrHandle extended = Entry(VN_ITEM_DETAIL | VN_ITEM_FORM, seven, VnTestEntryProc);
    EXPECT_EQ(g_composed, (std::vector<std::string>{"7 77 0 stack 1"}));  // 77 has no bit 2 to drop
    g_composed.clear();
    FrFrameSend(extended, VN_ITEM_SET_QUANTITY, 3, 0);
    // With a quantity the flags are 79 and the extension makes them 77. As the two differ, one
    // composition no longer serves both texts: the first uses the adjusted flags, the second the
    // unadjusted ones.
    EXPECT_EQ(g_composed, (std::vector<std::string>{"7 77 3 stack 1", "7 79 3 stack 1"}));
    // The list form has no description.
    EXPECT_FALSE(FrFrameGetChild(Entry(0, seven), VN_ITEM_DESCRIPTION));
}

// The program's icon and tooltip: the item windows' icon takes the entry's
// item and state, and a list entry carries the item tooltip.
TEST_F(VnItemTest, TheProgramsEntryDrivesTheItemWindowsIconAndTooltip) {
    // Null brings back the program's own table, which is read here for its tooltip and icon before
    // the mixed table goes in.
    VnItemSetOps(nullptr);
    VnItemOps ops = kFakeItems;
    ops.setTip = VnItemOpsInUse()->setTip;
    ops.icon = VnItemOpsInUse()->icon;
    ASSERT_EQ(ops.setTip, &VnItemSetItemTip);
    ASSERT_EQ(ops.icon, &GmCtlItemImageProc);
    VnItemSetOps(&ops);
    const u32 seven[1] = {7};
    for (const u32 style : {0u, u32(VN_ITEM_DETAIL)}) {
        SCOPED_TRACE(style);
        const FrHandle e = Entry(style, seven);
        const FrHandle icon = FrFrameGetChild(e, VN_ITEM_ICON);
        ASSERT_TRUE(icon);
        u32 shown = 0;
        FrFrameSend(icon, GM_ITEM_IMAGE_MSG_ITEM_ID, 0, reinterpret_cast<FrParam>(&shown));
        EXPECT_EQ(shown, 7u);
        EXPECT_EQ(FrFrameHasTip(e) != 0, style == 0) << "only the list form carries the tooltip";
        FrFrameSend(e, VN_ITEM_SET_QUANTITY, 2, 0);
        Paint();
        FrFrameDestroy(e);
    }
}

TEST_F(VnItemTest, TheIconStateFollowsBagMarkSlotAndFlags) {
    // Bit 2 is in every state. A nonzero mark or a slot of 2 or 3 adds 0x40 and flag 4 adds 0x80,
    // so mark 1, slot 2, flag 4 gives 2 + 0x40 + 0x80 = 0xC2. With inBag 0 the same item falls
    // back to 2.
    const struct Row {
        FakeItem item;
        u32 state;
    } kRows[] = {
        {{1, 0, 9, 0, 1}, 2},      {{1, 1, 9, 0, 1}, 66},     {{1, 0, 3, 0, 1}, 66},
        {{1, 0, 9, 4, 1}, 0x82},   {{1, 1, 2, 4, 1}, 0xC2},   {{0, 1, 2, 4, 1}, 2},
    };
    const u32 seven[1] = {7};
    const FrHandle e = Entry(0, seven);
    for (const Row& r : kRows) {
        g_items[7] = r.item;
        // What the icon cache sends when an item's look changed: the id itself.
        UiIconItemInvalidate(7);
        EXPECT_EQ(Icon(e).first, r.state) << r.item.inBag << r.item.mark << r.item.slot << r.item.flags;
        EXPECT_EQ(VnItemIconState(7), r.state);
    }
    // Another item's change leaves this entry's icon as it was.
    g_items[7] = kRows[1].item;
    // Item 7 would now work out to 66, so an icon still at 2 shows that the message for item 8 was
    // not acted on.
    UiIconItemInvalidate(8);
    EXPECT_EQ(Icon(e).first, kRows[5].state);
    EXPECT_EQ(VnItemIconState(99), 2u);  // an item the client does not hold
}

TEST_F(VnItemTest, ClicksReachTheParent) {
    const u32 seven[1] = {7};
    const FrHandle e = Entry(0, seven);
    for (const u32 twice : {0u, 1u}) {
        FrMouseMsg press{0, twice, 1, 1, 1, 1, 0};
        FrMsgSendTop(FrHandleToRecord(e), FR_MSG_MOUSE_DOWN, reinterpret_cast<FrParam>(&press), 0);
    }
    FrMouseMsg right{1, 0, 1, 1, 1, 2, 0};
    FrMsgSendTop(FrHandleToRecord(e), FR_MSG_MOUSE_DOWN, reinterpret_cast<FrParam>(&right), 0);
    // The number after the control's name is the notification code, not the item: the entry holds
    // item 7 throughout, yet the second press gives 8. The right press adds no note.
    EXPECT_EQ(notes, (std::vector<std::string>{"entry7", "entry8"}));
}

}  // namespace

}  // namespace vnitemtest
