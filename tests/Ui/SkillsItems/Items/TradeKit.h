/*
 * Sets up an inventory with a bag of items and drives trade carts in it without a mouse. Cart
 * opens a cart and remembers its name; Drop, DoubleClick and Answer then send its slots and
 * quantity dialog the messages a player would cause. The cart's put and emptied notifications come
 * back through onNotify and are kept as text in told, which Told hands out and empties. Slots and
 * Summary read the cart's state directly, so a test can compare what it holds with what it
 * reported.
 */
#pragma once
// The trade windows' fixture: the item windows' kit with a carried bag of
// named items, and the cart's slots reached by frame messages (drops, drop
// queries and presses) as the mouse router sends them.
#include <string>
#include <vector>

#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliInv.h"
#include "Client/Item/ItCliItem.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Text/TextCoded.h"
#include "Ui/SkillsItems/Items/GmTradeCart.h"
#include "tests/Ui/SkillsItems/Items/ItemsKit.h"

namespace tradekit {

using namespace itemskit;

// Items of the fixture: id, name text, quantity, item data flags, type,
// where (bag slot, or -1 in no bag).
struct ItemRow {
    u32 id, name, quantity, dataFlags, type;
    i32 slot;
};
// kUnknown has no row in kItems, so the item client does not know it.
constexpr u32 kSword = 10, kSalve = 11, kBow = 12, kAxe = 13, kShield = 14, kHelm = 15, kRing = 16, kBoots = 17,
              kEquipped = 20, kNoTrade = 21, kBagInUse = 22, kSpareBag = 23, kUnknown = 999;
// The rows differ only where a test needs it: kSalve is the one stack, of 5, kEquipped lies in no
// bag, and kNoTrade carries a data flag. Both bag items have type 16, but only kBagInUse is given
// a bag to provide.
constexpr ItemRow kItems[] = {
    {kSword, 900, 1, 0, 0, 0},          {kSalve, 901, 5, 0, 0, 1},      {kBow, 900, 1, 0, 0, 2},
    {kAxe, 900, 1, 0, 0, 3},            {kShield, 900, 1, 0, 0, 4},     {kHelm, 900, 1, 0, 0, 5},
    {kRing, 900, 1, 0, 0, 6},           {kBoots, 900, 1, 0, 0, 7},      {kEquipped, 900, 1, 0, 0, -1},
    {kNoTrade, 900, 1, 0x100, 0, 8},    {kBagInUse, 900, 1, 0, 16, 9},  {kSpareBag, 900, 1, 0, 16, 10},
};

class TradeTest : public ItemsTest {
protected:
    void SetUp() override {
        ItemsTest::SetUp();
        m_bag = ItCliBagCreate();
        ItCliBagInit(m_bag, ITCLI_BAG_CARRIED, 0, 100, 20, nullptr);
        ItCliInvAttachBag(m_inv, m_bag);
        for (const ItemRow& r : kItems) {
            const ItCliBaseData base{r.id, 0, r.type, 0, 0, 0, 0, r.dataFlags, 0};
            u32 existed = 0;
            // This creates the item, so it has to come before the name is set and before
            // ItCliItemGet is used.
            ItCliItemSetBase(&base, &existed);
            const TextWord* name = TextEncodeId(r.name);
            const std::vector<TextWord> words(name, name + TextCodedLen(name) + 1);
            ItCliItemSetNameData(r.id, 0, r.quantity, words.data(), 0, nullptr);
            if (r.slot >= 0)
                ItCliInvPutItem(m_inv, ItCliItemGet(r.id), m_bag, u32(r.slot));
        }
        // The bag item in use provides bag 1.
        ItemClient::CBag* second = ItCliBagCreate();
        ItCliBagInit(second, ITCLI_BAG_CARRIED, 1, 101, 5, nullptr);
        // The second bag hangs on the item alone and is not attached to the inventory, so the
        // fixture keeps it in m_second and destroys it itself.
        ItCliItemGet(kBagInUse)->providedBag = second;
        m_second = second;
        onNotify = [this](const FrNotifyRecord* n) {
            if (n->code != GM_TRADECART_PUT && n->code != GM_TRADECART_EMPTIED)
                return;
            // Only frames opened through Cart count. A cart is entered after it is created, so
            // what it sends during creation is not recorded.
            if (!carts.count(n->sender))
                return;
            // first carries the address of an entry, which is turned into text at once rather than
            // kept. A cart named "left" taking two of item 11 is told as "left put 11x2".
            const auto* e = reinterpret_cast<const GmTradeCartEntry*>(n->first);
            told.push_back(carts[n->sender] + (n->code == GM_TRADECART_PUT ? " put " : " out ") +
                           std::to_string(e->item) + "x" + std::to_string(e->quantity));
        };
    }
    void TearDown() override {
        // A test may have destroyed the parent already.
        if (m_parent && FrFrameIsValid(m_parent))
            FrFrameDestroy(m_parent);
        // The item must let go of the bag before the bag is destroyed, since the item itself lives
        // on into the base TearDown.
        ItCliItemGet(kBagInUse)->providedBag = nullptr;
        ItCliBagDestroy(m_second);
        ItemsTest::TearDown();
    }

    FrHandle Cart(const std::string& name, u32 style = 0, FrRect r = {100, 100, 500, 220}) {
        const FrHandle c = Control(m_parent, GmTradeCartProc, style, 0, name, r);
        carts[c] = name;
        return c;
    }
    static FrHandle Slot(FrHandle cart, u32 i) {
        return CtlFrameListGetItem(FrFrameGetChild(cart, GM_TRADECART_SLOTS), i);
    }
    static i32 Query(FrHandle cart, u32 slot, u32 kind, u32 item) {
        // Starts at 0, so a slot that does not answer counts as a refusal. The message carries the
        // addresses of accept and item, both locals that last until the send returns.
        i32 accept = 0;
        FrDragMsg d{0, 0, kind, &item, reinterpret_cast<intptr_t>(&accept), 0, 0};
        FrMsgSendTop(FrHandleToRecord(Slot(cart, slot)), FR_MSG_DROP_PROGRESS, FrParam(&d), 0);
        return accept;
    }
    // A drop as the router makes it: only after the query accepted.
    static void Drop(FrHandle cart, u32 slot, u32 kind, u32 item) {
        i32 accept = Query(cart, slot, kind, item);
        if (!accept)
            return;
        // The drop carries the same kind and item as the query, with accept still holding the
        // query's answer.
        FrDragMsg d{0, 0, kind, &item, reinterpret_cast<intptr_t>(&accept), 0, 0};
        FrMsgSendTop(FrHandleToRecord(Slot(cart, slot)), FR_MSG_DROP, FrParam(&d), 0);
    }
    static void DoubleClick(FrHandle cart, u32 slot) {
        FrMouseMsg m{0, 1, 10, 10, 1, 1, 0};
        FrMsgSendTop(FrHandleToRecord(Slot(cart, slot)), FR_MSG_MOUSE_DOWN, FrParam(&m), 0);
    }
    static void Answer(FrHandle cart, u32 item, u32 quantity) {
        const FrHandle d = FrFrameGetChild(cart, GM_TRADECART_QUANTITY);
        // A failed assertion leaves only this helper; the test that called it goes on.
        ASSERT_TRUE(d);
        // Stands in for the dialog's yes: code 6 with the item and the chosen quantity, sent to
        // the cart as the dialog's parent.
        FrFrameNotifyParent(d, 6, item, quantity);
    }
    // "10x1 11x2" of the filled slots in order; slots past the count must
    // be empty.
    static std::string Slots(FrHandle cart) {
        std::string out;
        const u32 n = GmTradeCartCount(cart);
        // Runs over the whole capacity, not just the count, so an entry left behind past the end
        // is caught.
        for (u32 i = 0; i < GM_TRADECART_CAPACITY; ++i) {
            const GmTradeCartEntry e = GmTradeCartSlot(cart, i);
            if (i >= n) {
                EXPECT_EQ(e.item, 0u) << "slot " << i << " beyond the count";
                continue;
            }
            out += (out.empty() ? "" : " ") + std::to_string(e.item) + "x" + std::to_string(e.quantity);
        }
        return out;
    }
    std::string Summary(FrHandle cart) {
        m_layer.ready = true;
        // A fixed number of rounds, as the summary is markup text that decodes on its own. Unlike
        // Settle, nothing is painted here.
        for (int i = 0; i < 50; ++i) {
            TextCacheUpdate(32);
            FrContentTick(0);
        }
        m_layer.ready = false;
        TArray<char16_t> t;
        t.SetCount(1);
        t[0] = 0;
        FrFrameSend(FrFrameGetChild(cart, GM_TRADECART_SUMMARY), CTLTEXTML_MSG_GET_DISPLAY, 0, FrParam(&t));
        std::string out;
        for (u32 i = 0; i < t.Count() && t[i]; ++i)
            out += char(t[i]);
        return out;
    }
    std::vector<std::string> Told() {
        std::vector<std::string> out;
        // Swapping empties told, so each call returns only what was reported since the one before.
        out.swap(told);
        return out;
    }

    ItemClient::CBag* m_bag = nullptr;
    ItemClient::CBag* m_second = nullptr;
    std::map<FrHandle, std::string> carts;
    std::vector<std::string> told;
};

}  // namespace tradekit
