// The customiser page over recording item and character clients: sending
// at once or after the confirmation, the button against gold and the item,
// the greyed and marked customised items, the pane's filter and the answers.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/SkillsItems/Items/MarpConfirmRemoval.h"
#include "Ui/StoreVendorTemplates/Vendor/VnCustomize.h"
#include "Ui/StoreVendorTemplates/Vendor/VnInventory.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace vncustomizetest {

namespace {

constexpr u32 kPrice = 5000;

struct Good {
    u32 recordFlags = VN_CUSTOMIZE_ITEM_FLAG, flagsWord = 0, customized = 0, can = 1;
};
std::map<u32, Good> g_goods;
u32 g_gold = 0;
struct Sent {
    u32 kind, goldGiven;
    std::vector<u32> items;
    bool hasList;
    u32 goldAsked, countTaken;
};
std::vector<Sent> g_sent;
std::vector<u32> g_sounds;

const VnInventoryOps kFakeInventory = {
    [] { return 5u; },
    [](u32 bag) { return bag == 0 ? 90u : 0u; },
    [](u32 bag, TArray<u32>* ids) {
        if (bag == 0)
            for (const auto& [id, g] : g_goods)
                ids->Push(id);
    },
    [](u32) { return 0u; },
    [](u32 item) { return g_goods.count(item) ? 0u : 0xFFFFFFFFu; },
    [](u32) { return TextEncodeId(12); },
    [](u32 index) { return index == 61 ? 1u : 0u; },
    [](u32, u32) {},
};
const VnItemOps kFakeItems = {
    [](u32 item) { return g_goods.count(item) ? 1u : 0u; },
    [](u32) { return 1u; },
    [](u32) { return 0u; },
    [](u32) { return 9u; },
    [](u32) { return 0u; },
    [](u32, u32, u32, const TextWord** name, const TextWord** detail) {
        *name = TextEncodeId(10);
        *detail = TextEncodeId(11);
    },
    [](FrHandle, u32) {},
    VnItemIconStandInProc,
};
const VnMerchantOps kFakeMerchant = {
    [](u32) { return 0u; },
    [](u32 item) { return g_goods.count(item) ? g_goods[item].recordFlags : 0u; },
    [](u32) { return 1u; },
    [] { return g_gold; },
    [](u32 kind, u32 goldGiven, u32 countGiven, const u32* itemsGiven, const u32* quantitiesGiven, u32 goldReceived,
       u32 countReceived, const u32*, const u32*) {
        Sent s{kind, goldGiven, {}, quantitiesGiven != nullptr, goldReceived, countReceived};
        for (u32 i = 0; i < countGiven; ++i)
            s.items.push_back(itemsGiven[i]);
        g_sent.push_back(s);
    },
    [](u32 fileId) { g_sounds.push_back(fileId); },
};
// The question keeps what it was made with.
u32 ConfirmStandIn(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (!msg->instance)
        return FrFrameDefProc(msg, wparam, lparam);
    if (msg->id == FR_MSG_ATTACH) {
        *msg->instance = new MarpConfirmParam(*reinterpret_cast<const MarpConfirmParam*>(*reinterpret_cast<const FrParam*>(wparam)));
        return 0;
    }
    auto* p = static_cast<MarpConfirmParam*>(*msg->instance);
    if (msg->id == FR_MSG_DETACH) {
        delete p;
        *msg->instance = nullptr;
        return 0;
    }
    if (msg->id == MARP_CONFIRM_MSG_GET_ITEM)
        return p ? p->item : 0;
    if (msg->id == MARP_CONFIRM_MSG_GET_WORD)
        return p ? p->variant : ~0u;
    return FrFrameDefProc(msg, wparam, lparam);
}
const VnCustomizeOps kFakeCustomize = {
    [](u32 item) { return g_goods.count(item) ? g_goods[item].customized : 0u; },
    [](u32 item) { return g_goods.count(item) ? g_goods[item].can : 0u; },
    [](u32 item) { return g_goods.count(item) ? g_goods[item].flagsWord : 0u; },
    ConfirmStandIn,
};

class VnCustomizeTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        g_goods.clear();
        g_sent.clear();
        g_sounds.clear();
        g_gold = 100000;
        VnInventorySetOps(&kFakeInventory);
        VnItemSetOps(&kFakeItems);
        VnMerchantSetOps(&kFakeMerchant);
        VnCustomizeSetOps(&kFakeCustomize);
    }
    void TearDown() override {
        if (w && FrFrameIsValid(w))
            FrFrameDestroy(w);
        VnCustomizeSetOps(nullptr);
        VnMerchantSetOps(nullptr);
        VnItemSetOps(nullptr);
        VnInventorySetOps(nullptr);
        CtlTest::TearDown();
    }
    // A page over bag 0 holding these goods; the pane selects the first usable one.
    FrHandle Page(std::map<u32, Good> goods) {
        g_goods = goods;
        const VnServiceOffer offer{VN_SERVICE_CUSTOMIZE, 40, kPrice, 1};
        w = Control(Parent(), VnCustomizeProc, 0, reinterpret_cast<FrParam>(&offer), "customize");
        return w;
    }
    FrHandle Child(u32 id) const { return FrFrameGetChild(w, id); }
    static bool Offered(FrHandle f) { return f && FrFrameIsShown(f) && FrFrameIsEnabled(f); }
    bool ButtonOffered() const { return Offered(Child(VN_CUSTOMIZE_BUTTON)); }
    u32 DetailItem() const {
        u32 item = ~0u;
        FrFrameSend(Child(VN_CUSTOMIZE_DETAIL), VN_ITEM_GET_ID, reinterpret_cast<FrParam>(&item), 0);
        return item;
    }
    FrHandle Entry(u32 item) const {
        const FrHandle pane = Child(VN_CUSTOMIZE_INVENTORY);
        const FrHandle outer = CtlViewGetContent(FrFrameGetChild(pane, VN_INVENTORY_LIST));
        return CtlFrameListGetItem(CtlFrameListGetItem(outer, VnInventoryListId(0, 7)), item);
    }
    void Select(u32 item) { FrFrameNotifyParent(Entry(item), 7, 0, 0); }
    u32 Usable(u32 item) const {
        u32 on = 9;
        FrFrameSend(Child(VN_CUSTOMIZE_INVENTORY), VN_INVENTORY_IS_ENABLED, item, reinterpret_cast<FrParam>(&on));
        return on;
    }
    void Click() { FrFrameSend(Child(VN_CUSTOMIZE_BUTTON), CTL_BTN_MSG_CLICK, 0, 0); }
    static void Answer(u32 event, u32 kind, u32 code = 0) {
        const u32 record[2] = {kind, code};
        FrMsgBroadcast(event, reinterpret_cast<FrParam>(record), 0);
    }
    static void Gold(u32 gold) {
        g_gold = gold;
        const u32 record[2] = {1, gold};
        FrMsgBroadcast(ITCLI_EVENT_GOLD, reinterpret_cast<FrParam>(record), 0);
    }

    FrHandle w = 0;
};

TEST_F(VnCustomizeTest, AFlaggedItemAsksFirstAPlainOneIsSentAtOnce) {
    const struct {
        const char* what;
        u32 flagsWord;
        bool confirm;  // answer the question yes
    } kCases[] = {
        {"flags word 0", 0, false},
        {"flags word 0x80", 0x80, true},
        {"flags word 0x80, declined", 0x80, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        g_sent.clear();
        Good g;
        g.flagsWord = c.flagsWord;
        Page({{21, g}});
        ASSERT_EQ(DetailItem(), 21u);
        ASSERT_TRUE(Offered(Child(VN_CUSTOMIZE_DETAIL)));
        ASSERT_TRUE(ButtonOffered());
        Click();
        if (c.flagsWord) {
            EXPECT_TRUE(g_sent.empty());
            const FrHandle box = Child(VN_CUSTOMIZE_CONFIRM);
            ASSERT_TRUE(box);
            EXPECT_EQ(FrFrameSend(box, MARP_CONFIRM_MSG_GET_ITEM, 0, 0), 21u);
            EXPECT_EQ(FrFrameSend(box, MARP_CONFIRM_MSG_GET_WORD, 0, 0), 0u) << "the customiser's question";
            // Another item's answer sends nothing.
            FrFrameNotifyParent(box, MARP_CONFIRM_CONFIRMED, 22, 0);
            EXPECT_TRUE(g_sent.empty());
            FrFrameNotifyParent(box, c.confirm ? MARP_CONFIRM_CONFIRMED : MARP_CONFIRM_DECLINED, 21, 0);
        }
        const bool sent = !c.flagsWord || c.confirm;
        ASSERT_EQ(g_sent.size(), sent ? 1u : 0u);
        EXPECT_EQ(FrFrameSend(w, VN_CUSTOMIZE_GET_PENDING, 0, 0), sent ? 1u : 0u);
        if (sent) {
            const Sent& s = g_sent[0];
            EXPECT_EQ(s.kind, VN_SERVICE_CUSTOMIZE);
            EXPECT_EQ(s.goldGiven, kPrice);
            EXPECT_EQ(s.items, std::vector<u32>{21});
            EXPECT_FALSE(s.hasList);
            EXPECT_EQ(s.goldAsked, 0u);
            EXPECT_EQ(s.countTaken, 0u);
            EXPECT_FALSE(ButtonOffered());
        }
        FrFrameDestroy(w);
    }
}

TEST_F(VnCustomizeTest, TheButtonFollowsGoldAndTheItem) {
    Good customised;
    customised.customized = 1;
    customised.can = 0;
    g_gold = kPrice - 1;
    Page({{21, Good{}}, {22, customised}});
    ASSERT_EQ(DetailItem(), 21u);
    EXPECT_TRUE(Offered(Child(VN_CUSTOMIZE_DETAIL))) << "the price shows";
    EXPECT_TRUE(Offered(FrFrameGetChild(Child(VN_CUSTOMIZE_DETAIL), VN_CUSTOMIZE_ENTRY_GOLD)));
    EXPECT_FALSE(ButtonOffered());
    EXPECT_EQ(FrFrameSend(Child(VN_CUSTOMIZE_DETAIL), VN_CUSTOMIZE_ENTRY_GET, 0, 0), 0u);
    // The detail's notification 9 drives the button as the gold changes.
    Gold(kPrice);
    EXPECT_TRUE(ButtonOffered());
    Gold(kPrice - 1);
    EXPECT_FALSE(ButtonOffered());
    Gold(kPrice);
    // A customised item shows but cannot be customised again.
    Select(22);
    EXPECT_EQ(DetailItem(), 22u);
    EXPECT_FALSE(ButtonOffered());
    Select(21);
    EXPECT_TRUE(ButtonOffered());
    // The item becomes customised by the server's record.
    g_goods[21].customized = 1;
    g_goods[21].can = 0;
    const u32 changed[1] = {21};
    FrMsgBroadcast(ITCLI_EVENT_ITEM_CHANGED, reinterpret_cast<FrParam>(changed), 0);
    EXPECT_FALSE(ButtonOffered());
    // No selection: detail and button go.
    g_goods[21] = Good{};
    FrMsgBroadcast(ITCLI_EVENT_ITEM_CHANGED, reinterpret_cast<FrParam>(changed), 0);
    EXPECT_TRUE(ButtonOffered());
    FrFrameNotifyParent(Child(VN_CUSTOMIZE_INVENTORY), VN_INVENTORY_SELECTION, 0, 0);
    EXPECT_FALSE(Offered(Child(VN_CUSTOMIZE_DETAIL)));
    EXPECT_FALSE(ButtonOffered());
    EXPECT_EQ(DetailItem(), 0u);
    // A double click on the chosen item customises it.
    Select(22);
    Select(21);
    FrFrameNotifyParent(Child(VN_CUSTOMIZE_INVENTORY), VN_INVENTORY_DOUBLE_CLICKED, 22, 0);
    EXPECT_TRUE(g_sent.empty()) << "another item";
    FrFrameNotifyParent(Child(VN_CUSTOMIZE_INVENTORY), VN_INVENTORY_DOUBLE_CLICKED, 21, 0);
    EXPECT_EQ(g_sent.size(), 1u);
}

TEST_F(VnCustomizeTest, CustomisedItemsAreGreyedAndMarkedAndTheFilterKeepsOnlyUsableOnes) {
    Good customised, plain, stuck;
    customised.customized = 1;
    customised.can = 0;
    plain.recordFlags = 0;
    stuck.can = 0;
    Page({{21, Good{}}, {22, customised}, {23, plain}, {24, stuck}});
    const struct {
        u32 item, filtered;
        bool marked;
    } kCases[] = {{21, 0, false}, {22, 0, true}, {23, 1, false}, {24, 1, false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(VnCustomizeFilter(c.item, 0), c.filtered);
        EXPECT_EQ(Usable(c.item), c.filtered ? 0u : 1u);
        const FrHandle entry = Entry(c.item);
        ASSERT_TRUE(entry);
        EXPECT_EQ(Offered(FrFrameGetChild(entry, VN_CUSTOMIZE_ENTRY_MARK)), c.marked);
        EXPECT_FALSE(FrFrameGetChild(entry, VN_CUSTOMIZE_ENTRY_GOLD)) << "the list form has no price";
    }
    // The mark follows the record.
    g_goods[22].customized = 0;
    const u32 changed[1] = {22};
    FrMsgBroadcast(ITCLI_EVENT_ITEM_CHANGED, reinterpret_cast<FrParam>(changed), 0);
    EXPECT_FALSE(Offered(FrFrameGetChild(Entry(22), VN_CUSTOMIZE_ENTRY_MARK)));
}

TEST_F(VnCustomizeTest, AnswersEndTheRequest) {
    Page({{21, Good{}}, {22, Good{}}});
    Answer(VN_EVENT_DONE, VN_SERVICE_CUSTOMIZE);
    Answer(VN_EVENT_FAILED, VN_SERVICE_CUSTOMIZE, 5);
    EXPECT_TRUE(g_sounds.empty());
    EXPECT_FALSE(Child(VN_CUSTOMIZE_ERROR));
    Click();
    Answer(VN_EVENT_DONE, VN_SERVICE_COLLECT);
    EXPECT_EQ(FrFrameSend(w, VN_CUSTOMIZE_GET_PENDING, 0, 0), 1u);
    // Pending: the detail's notification does not bring the button back.
    Gold(g_gold + 1);
    EXPECT_FALSE(ButtonOffered());
    Answer(VN_EVENT_DONE, VN_SERVICE_CUSTOMIZE);
    EXPECT_EQ(g_sounds, std::vector<u32>{VN_CUSTOMIZE_SOUND});
    EXPECT_EQ(FrFrameSend(w, VN_CUSTOMIZE_GET_PENDING, 0, 0), 0u);
    // Choosing the item again offers the button; a failure shows the box.
    Select(22);
    Select(21);
    ASSERT_TRUE(ButtonOffered());
    Click();
    Answer(VN_EVENT_FAILED, VN_SERVICE_CUSTOMIZE, 5);
    EXPECT_TRUE(Child(VN_CUSTOMIZE_ERROR));
    EXPECT_EQ(FrFrameSend(w, VN_CUSTOMIZE_GET_PENDING, 0, 0), 0u);
    EXPECT_EQ(g_sent.size(), 2u);
}

TEST_F(VnCustomizeTest, ProgrammingErrorsAreFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto wrongKind = [this] {
        const VnServiceOffer sell{VN_SERVICE_SELL, 0, 0, 1};
        FrFrameCreate(Parent(), 0, 1, VnCustomizeProc, reinterpret_cast<FrParam>(&sell), nullptr);
    };
    EXPECT_DEATH(wrongKind(), "");
    auto nothingChosen = [this] {
        Page({});
        FrFrameNotifyParent(Child(VN_CUSTOMIZE_BUTTON), CTL_BTN_CLICKED, 0, 0);
    };
    EXPECT_DEATH(nothingChosen(), "");
}

}  // namespace

}  // namespace vncustomizetest
