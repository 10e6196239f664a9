// The trade cart over a carried bag of named items: what a drop may bring,
// stacks through the quantity dialog, the full cart, emptying with
// repacking, the partner's read-only cart and its server data, the trade
// window's verdicts, freezing, item changes, the summary line and the veil.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Item/ItCliMsg.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiIcon.h"
#include "tests/Ui/SkillsItems/Items/TradeKit.h"

namespace GmTradeCartTest {
namespace {

using namespace tradekit;

TEST_F(TradeTest, DropQueryTakesOnlyFreeItemsOfTheCarriedBags) {
    const FrHandle cart = Cart("own");
    // The sword goes in first because one of the cases below asks about an item the cart already
    // holds. Slots writes each entry as item id, x, quantity.
    Drop(cart, 0, 5, kSword);
    ASSERT_EQ(Slots(cart), "10x1");
    const FrHandle locked = Cart("partner", GM_TRADECART_LOCKED);
    const struct {
        const char* what;
        FrHandle cart;
        u32 kind, item;
        i32 accept;
    } cases[] = {
        {"a single item", cart, 5, kBow, 3},
        {"an item already in the cart", cart, 5, kSword, 0},
        {"an equipped item (in no carried bag)", cart, 5, kEquipped, 0},
        {"an item whose data forbids it", cart, 5, kNoTrade, 0},
        {"an item the client does not hold", cart, 5, kUnknown, 0},
        {"a skill", cart, 8, kBow, 0},
        {"an item out of another cart", cart, 7, kBow, 0},
        {"a bag item not in use", cart, 6, kSpareBag, 3},
        {"a bag item in use", cart, 6, kBagInUse, 0},
        {"a bag drag of no bag", cart, 6, kBow, 0},
        {"the partner's cart", locked, 5, kBow, 0},
    };
    // The drag kind decides as much as the item does: the bow is accepted as kind 5 but refused as
    // 6, 7 or 8.
    for (const auto& c : cases)
        EXPECT_EQ(Query(c.cart, 1, c.kind, c.item), c.accept) << c.what;
    // A query must only answer. The one message told is the put from the drop at the start, so no
    // accepted query added anything.
    EXPECT_EQ(Told(), (std::vector<std::string>{"own put 10x1"}));
}

TEST_F(TradeTest, AStackAsksHowManyAndALateAnswerIsIgnored) {
    const FrHandle cart = Cart("own");
    Drop(cart, 0, 5, kSalve);
    ASSERT_TRUE(FrFrameGetChild(cart, GM_TRADECART_QUANTITY)) << "the quantity dialog";
    // Dropping a stack only opens the dialog; nothing enters the cart until the answer brings a
    // quantity.
    EXPECT_EQ(GmTradeCartCount(cart), 0u);
    Answer(cart, kSalve, 2);
    EXPECT_EQ(Slots(cart), "11x2");
    EXPECT_EQ(GmTradeCartFlags(cart) & 1, 1u) << "the add waits for the trade window";
    EXPECT_EQ(Told(), (std::vector<std::string>{"own put 11x2"}));
    // Adding sets bit 1 of the flags, and the trade window's acceptance clears it.
    FrFrameSend(cart, GM_TRADECART_MSG_ACCEPTED, 0, 0);
    EXPECT_EQ(GmTradeCartFlags(cart) & 1, 0u);

    // An answer for an item already in the cart, and one after the lock.
    Drop(cart, 1, 5, kSword);
    // The salve is already in the cart, so its 2 must not turn into 3.
    Answer(cart, kSalve, 3);
    FrFrameSend(cart, GM_TRADECART_MSG_LOCK, 1, 0);
    // The bow was never in the cart, so only the lock can be what turns this answer away.
    Answer(cart, kBow, 1);
    EXPECT_EQ(Slots(cart), "11x2 10x1");
    // Told hands over what was told since it was last read, so the earlier put of the salve is not
    // listed again.
    EXPECT_EQ(Told(), (std::vector<std::string>{"own put 10x1"}));
}

TEST_F(TradeTest, TheEighthItemIsIgnored) {
    const FrHandle cart = Cart("own");
    // Every drop aims at slot 0, yet the items line up in the order they came. The spare bag is
    // dragged as kind 6, the kind the query accepts for bags.
    for (const u32 item : {kSword, kBow, kAxe, kShield, kHelm, kRing, kSpareBag})
        Drop(cart, 0, item == kSpareBag ? 6 : 5, item);
    ASSERT_EQ(GmTradeCartCount(cart), 7u);
    // Read only to discard the seven puts, so that the check after the eighth drop sees that drop
    // alone.
    Told();
    Drop(cart, 0, 5, kBoots);
    EXPECT_EQ(GmTradeCartCount(cart), 7u);
    EXPECT_EQ(Slots(cart), "10x1 12x1 13x1 14x1 15x1 16x1 23x1");
    EXPECT_TRUE(Told().empty());
    // Taking one out of a full row leaves the last slot empty.
    DoubleClick(cart, 0);
    EXPECT_EQ(Slots(cart), "12x1 13x1 14x1 15x1 16x1 23x1");
}

TEST_F(TradeTest, EmptyingRepacksAndNotifiesOnlyTheRemovedItem) {
    const FrHandle cart = Cart("own");
    const FrHandle partner = Cart("partner", GM_TRADECART_LOCKED);
    // Both carts get the same four items, so each step below can show whether it touches one cart
    // or both.
    for (const u32 item : {kSword, kBow, kAxe, kShield}) {
        Drop(cart, 0, 5, item);
        const GmTradeCartEntry e{item, 1};
        FrFrameSend(partner, GM_TRADECART_MSG_ADD, FrParam(&e), 0);
    }
    Told();
    // The steps run in order on the same two carts, and each expects what the one before left. Of
    // 10, 12, 13 and 14 the double click takes 12 and the bag removal 13; the refusal then takes
    // 14, the latest add, without telling anyone.
    const struct {
        const char* what;
        void (*act)(FrHandle own, FrHandle partner);
        const char* own;
        const char* partner;
        std::vector<std::string> told;
    } steps[] = {
        {"double click on slot 1 of four", [](FrHandle c, FrHandle) { DoubleClick(c, 1); }, "10x1 13x1 14x1",
         "10x1 12x1 13x1 14x1", {"own out 12x1"}},
        {"double click on the partner's cart", [](FrHandle, FrHandle p) { DoubleClick(p, 0); }, "10x1 13x1 14x1",
         "10x1 12x1 13x1 14x1", {}},
        {"an item leaves its bag slot",
         [](FrHandle, FrHandle) {
             // The removal record starts with the inventory and has the item second. It is
             // broadcast, so both carts drop the axe and both tell it.
             const u32 w[4] = {kInventory, kAxe, 0, 3};
             FrMsgBroadcast(ITCLI_EVENT_ITEM_REMOVED, FrParam(w), 0);
         },
         "10x1 14x1", "10x1 12x1 14x1", {"own out 13x1", "partner out 13x1"}},
        {"the trade window refuses the last add",
         [](FrHandle c, FrHandle) { FrFrameSend(c, GM_TRADECART_MSG_REFUSED, 0, 0); }, "10x1", "10x1 12x1 14x1",
         {}},
        {"a double click on an empty slot", [](FrHandle c, FrHandle) { DoubleClick(c, 3); }, "10x1",
         "10x1 12x1 14x1", {}},
    };
    for (const auto& s : steps) {
        s.act(cart, partner);
        EXPECT_EQ(Slots(cart), s.own) << s.what;
        EXPECT_EQ(Slots(partner), s.partner) << s.what;
        // Reading the messages also empties them, which keeps each step's list separate.
        EXPECT_EQ(Told(), s.told) << s.what;
    }
}

TEST_F(TradeTest, AFrozenCartKeepsItsSlots) {
    const FrHandle cart = Cart("own");
    for (const u32 item : {kSword, kBow, kAxe})
        Drop(cart, 0, 5, item);
    Told();
    FrFrameSend(cart, GM_TRADECART_MSG_FREEZE, 1, 0);
    // Freezing sets bit 2 of the flags, apart from bit 1, which marks an add awaiting its verdict.
    EXPECT_EQ(GmTradeCartFlags(cart) & 2, 2u);
    // Three ways to lose an item are tried while frozen: the player's double click, a removal from
    // the bag and the window's clear. None may change a slot or tell anything.
    DoubleClick(cart, 0);
    const u32 w[4] = {kInventory, kBow, 0, 2};
    FrMsgBroadcast(ITCLI_EVENT_ITEM_REMOVED, FrParam(w), 0);
    FrFrameSend(cart, GM_TRADECART_MSG_CLEAR, 0, 0);
    EXPECT_EQ(Slots(cart), "10x1 12x1 13x1");
    EXPECT_TRUE(Told().empty());
    FrFrameSend(cart, GM_TRADECART_MSG_FREEZE, 0, 0);
    FrFrameSend(cart, GM_TRADECART_MSG_CLEAR, 0, 0);
    EXPECT_EQ(Slots(cart), "");
    // Clearing goes from the last slot to the first. The bow leaves in its turn as 12, so its
    // removal during the freeze was dropped and not kept for later.
    EXPECT_EQ(Told(), (std::vector<std::string>{"own out 13x1", "own out 12x1", "own out 10x1"}));
}

// The partner's offer is server data: quantities outside 1..250 and items
// the client does not hold reach the cart.
TEST_F(TradeTest, ThePartnersOfferIsCheckedAndNeverTold) {
    const FrHandle partner = Cart("partner", GM_TRADECART_LOCKED);
    // In order: 0 is raised to 1, the unknown item is skipped, 300 is cut to 250, 250 stays as the
    // upper limit, and the second sword is ignored instead of changing the first to 4.
    const GmTradeCartEntry offer[] = {{kSword, 0}, {kUnknown, 3}, {kSalve, 300}, {kBow, 250}, {kSword, 4}};
    for (const GmTradeCartEntry& e : offer)
        FrFrameSend(partner, GM_TRADECART_MSG_ADD, FrParam(&e), 0);
    EXPECT_EQ(Slots(partner), "10x1 11x250 12x250");
    EXPECT_TRUE(Told().empty());
    EXPECT_EQ(GmTradeCartLock(partner), 1u);
    // An item record that changes while the item stays in its bag only
    // redraws; one the client forgot leaves the cart.
    const u32 changed[1] = {kSalve};
    FrMsgBroadcast(ITCLI_EVENT_ITEM_CHANGED, FrParam(changed), 0);
    EXPECT_EQ(Slots(partner), "10x1 11x250 12x250");
    // The item has to be gone from the client before the broadcast, since a change to an item
    // still held in its bag leaves the entry in place.
    ItCliInvRemoveItem(m_inv, ItCliItemGet(kSalve), m_bag, 1);
    FrMsgBroadcast(UI_ICON_ITEM_CHANGED, FrParam(changed), 0);
    EXPECT_EQ(Slots(partner), "10x1 12x250");
}

TEST_F(TradeTest, TheSummaryNamesSingleItemsAndStacks) {
    const FrHandle cart = Cart("own");
    // An empty cart reads as a lone dash, and the same dash stays in front once there are entries.
    EXPECT_EQ(Summary(cart), "-");
    Drop(cart, 0, 5, kSword);
    EXPECT_EQ(Summary(cart), "-one Iron Sword");
    Drop(cart, 0, 5, kSalve);
    Answer(cart, kSalve, 3);
    Drop(cart, 0, 5, kBow);
    // The bow carries the same name as the sword in this data, so the third entry is the bow. A
    // quantity of one is written as a word, a stack as its number.
    EXPECT_EQ(Summary(cart), "-one Iron Sword. 3 Healing Salve. one Iron Sword");
    DoubleClick(cart, 0);
    EXPECT_EQ(Summary(cart), "-3 Healing Salve. one Iron Sword");
}

// The locked cart lays a white veil over its slots.
TEST_F(TradeTest, TheLockedCartIsVeiled) {
    const FrHandle own = Cart("own", 0, {100, 100, 500, 220});
    const FrHandle partner = Cart("partner", GM_TRADECART_LOCKED, {100, 300, 500, 420});
    Settle();
    EXPECT_TRUE(Models(own, 8).empty());
    ASSERT_EQ(Models(partner, 8).size(), 1u);
    // The partner's cart is locked by its style from creation; the player's own gets its veil from
    // this message.
    FrFrameSend(own, GM_TRADECART_MSG_LOCK, 1, 0);
    Settle();
    EXPECT_EQ(Models(own, 8).size(), 1u);
    FrSize want{};
    FrFrameMeasure(&want, own, FrSize{0, 0});
    const float line = FrFrameGetFontHeight(own);
    // Seven slots of 52 and one line height make the width: 364 plus the line.
    EXPECT_FLOAT_EQ(want.width, 7 * 52 + line);
    EXPECT_GT(want.height, 64 + 1.5f * line);
}

}  // namespace
}  // namespace GmTradeCartTest
