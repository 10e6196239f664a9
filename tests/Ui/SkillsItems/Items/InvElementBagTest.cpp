// The material storage pane: its element slots in the material table's
// places, rows of three; drops stored by the dragged item's material kind
// with the kind's place highlighted; the item client's broadcasts.
#include <gtest/gtest.h>

#include "Text/ConstItem.h"
#include "Ui/SkillsItems/Items/InvAccount.h"
#include "Ui/SkillsItems/Items/InvElementBag.h"
#include "tests/Ui/SkillsItems/Items/InvKit.h"

namespace InvElementBagTest {
namespace {

using namespace invkit;

constexpr u32 kBag = 5;
// Iron (kind 7), dust (kind 2), a sword (no material), a kind the storage
// does not hold (39 in the demo table).
constexpr u32 kIron = 110, kDust = 111, kSword = 112, kUnstored = 113;

u32 MaterialOf(u32 item) {
    switch (item) {
    case kIron: return 7;
    case kDust: return 2;
    case kUnstored: return 39;
    default: return INV_ELEMENT_BAG_NO_MATERIAL;
    }
}

class Materials : public Bags {
protected:
    void SetUp() override {
        Bags::SetUp();
        static InvAccountOps ops = InvAccountDefaults();
        ops.materialKind = MaterialOf;
        InvAccountInstall(&ops);
        F().items[kIron].quantity = 40;
        F().items[kDust].quantity = 1;
    }
    void TearDown() override {
        Bags::TearDown();
        InvAccountInstall(nullptr);
    }
    // The storage bag by material kind, with iron and dust stored.
    FrHandle MakePane() {
        std::vector<u32> items(CONST_MATERIAL_KINDS, 0);
        items[7] = kIron;
        items[2] = kDust;
        B().bags[kBag] = items;
        const FrHandle p = Control(m_parent, InvElementBagProc, 0, FrParam(kBag), "bag");
        FrSize wanted{};
        FrFrameMeasure(&wanted, p, FrSize{1000, 1000});
        FrFrameSetRect(p, {300, 300}, wanted);
        Settle();
        return p;
    }
    // The counts are set as the slots paint and then decoded.
    std::string Count(FrHandle pane, u32 kind) {
        Settle();
        Settle();
        const FrHandle slot = InvElementBagSlot(pane, kind);
        return slot ? TextOf(FrFrameGetChild(slot, INV_ELEMENT_COUNT_CHILD)) : "-";
    }
    static i32 Drop(FrHandle pane, u32 item, u32 modifiers, bool drop, u32 kind = INV_DRAG_ITEM) {
        i32 result = 0;
        FrDragMsg d{0, 0, kind, &item, intptr_t(&result), modifiers, 0};
        FrMsgSendTop(FrHandleToRecord(pane), FR_MSG_DROP_PROGRESS, FrParam(&d), 0);
        if (drop && result) {
            FrDragMsg e{0, 0, kind, &item, intptr_t(&result), modifiers, 0};
            FrMsgSendTop(FrHandleToRecord(pane), FR_MSG_DROP, FrParam(&e), 0);
        }
        return result;
    }
};

TEST_F(Materials, StoredKindsInRowsOfThree) {
    const FrHandle pane = MakePane();
    // Kinds 0-37 have places 0-37: 13 rows.
    EXPECT_EQ(RectOf(pane).right - RectOf(pane).left, 202);
    EXPECT_EQ(RectOf(pane).top - RectOf(pane).bottom, 4 + 20 * 13);
    const float h = 4 + 20 * 13;
    const struct {
        u32 kind;
        float x, y;
    } cases[] = {{0, 4, h - 20}, {2, 4 + 2 * 72, h - 20}, {3, 4, h - 40}, {37, 4 + 72, h - 20 - 20 * 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const FrRect r = RectOf(InvElementBagSlot(pane, c.kind));
        EXPECT_EQ(r.left, c.x);
        EXPECT_EQ(r.bottom, c.y);
        EXPECT_EQ(r.right - r.left, 50);
        EXPECT_EQ(r.top - r.bottom, 16);
    }
    for (u32 kind : {38u, 39u, 40u, 41u, 1000u})
        EXPECT_EQ(InvElementBagSlot(pane, kind), 0u) << kind;
    EXPECT_EQ(Count(pane, 7), "40");
    EXPECT_EQ(Count(pane, 2), "1");
    EXPECT_EQ(Count(pane, 3), "0");
}

// Wherever it is dropped, a material goes to its own kind's place; what is
// no material, a kind the storage does not hold or a bag is refused.
TEST_F(Materials, DropsGoToTheMaterialsOwnPlace) {
    const FrHandle pane = MakePane();
    F().items[kDust].quantity = 1;
    const struct {
        const char* what;
        u32 item, modifiers, kind;
        i32 accepted;
        u32 hover;
        std::vector<std::string> sent;
    } cases[] = {
        {"iron", kIron, 0, INV_DRAG_ITEM, 3, 7, {"bc 412 110 5 7 0"}},
        {"iron with Shift: split", kIron, 0x4, INV_DRAG_ITEM, 3, 7, {"bc 412 110 5 7 1"}},
        {"one dust with Shift: no split", kDust, 0x4, INV_DRAG_ITEM, 3, 2, {"bc 412 111 5 2 0"}},
        {"a sword", kSword, 0, INV_DRAG_ITEM, 0, 41, {}},
        {"a kind not stored", kUnstored, 0, INV_DRAG_ITEM, 0, 41, {}},
        {"a bag drag", kIron, 0, INV_DRAG_BAG, 0, 41, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        F().sent.clear();
        EXPECT_EQ(Drop(pane, c.item, c.modifiers, false, c.kind), c.accepted);
        EXPECT_EQ(InvElementBagHover(pane), c.hover);
        Settle();
        if (c.hover != 41) {
            EXPECT_EQ(Colour(InvElementBagSlot(pane, c.hover), INV_ELEMENT_COUNT_CHILD), INV_ELEMENT_WHITE);
        }
        Drop(pane, c.item, c.modifiers, true, c.kind);
        EXPECT_EQ(F().sent, c.sent);
        EXPECT_EQ(InvElementBagHover(pane), 41u) << "the drop clears the highlight";
    }
    // Hovering moves the highlight; leaving clears it.
    Drop(pane, kIron, 0, false);
    Drop(pane, kDust, 0, false);
    EXPECT_EQ(InvElementBagHover(pane), 2u);
    Settle();
    EXPECT_NE(Colour(InvElementBagSlot(pane, 7), INV_ELEMENT_COUNT_CHILD), INV_ELEMENT_WHITE);
    FrMsgSendTop(FrHandleToRecord(pane), FR_MSG_DRAG_OVER, 0, 0);
    EXPECT_EQ(InvElementBagHover(pane), 41u);
    // Asked by a tab or a child: stored the same way.
    F().sent.clear();
    const InvBagStore store{kIron, 1};
    FrFrameSend(pane, INV_ELEMENT_BAG_MSG_STORE, FrParam(&store), 0);
    const InvBagStore sword{kSword, 0};
    FrFrameSend(pane, INV_ELEMENT_BAG_MSG_STORE, FrParam(&sword), 0);
    EXPECT_EQ(F().sent, std::vector<std::string>{"bc 412 110 5 7 1"});
}

TEST_F(Materials, BroadcastsKeepThePlacesInStep) {
    const FrHandle pane = MakePane();
    F().items[114].quantity = 9;
    Say(0x100000EB, {kInventory, 114, kBag, 3});
    Say(0x100000EB, {kInventory, 115, 2, 4});  // another bag
    Say(0x100000EE, {kInventory, kIron, kBag, 7});
    Say(0x100000EB, {kInventory, 114, kBag, 41});  // beyond the list: logged, ignored
    Say(0x100000EB, {kInventory, 114, kBag, 0xFFFFFFFF});
    Settle();
    EXPECT_EQ(Count(pane, 3), "9");
    EXPECT_EQ(Count(pane, 4), "0");
    EXPECT_EQ(Count(pane, 7), "0");
    // A changed item re-reads the bag.
    B().bags[kBag][5] = kIron;
    Say(0x10000103, {kIron});
    Settle();
    EXPECT_EQ(Count(pane, 5), "40");
    // A new size rebuilds the slots and tells the parent.
    B().bags[kBag] = std::vector<u32>(CONST_MATERIAL_KINDS, 0);
    B().bags[kBag][0] = kDust;
    TakeSeen();
    Say(0x100000E4, {kInventory, kBag + 1, 41});
    EXPECT_EQ(TakeSeen(), std::vector<std::string>{});
    Say(0x100000E4, {kInventory, kBag, 41});
    EXPECT_EQ(TakeSeen(), std::vector<std::string>{"7=0"});
    Settle();
    EXPECT_EQ(Count(pane, 0), "1");
    EXPECT_EQ(Count(pane, 5), "0");
    // A bag shorter than the table leaves the later kinds empty.
    B().bags[kBag] = {kDust};
    Say(0x100000E4, {kInventory, kBag, 1});
    Settle();
    EXPECT_EQ(Count(pane, 0), "1");
    EXPECT_EQ(Count(pane, 20), "0");
}

}  // namespace
}  // namespace InvElementBagTest
