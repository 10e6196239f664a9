// The crafter page over recording item and character clients and the demo
// recipes (1: 100 gold, kind 0 x2 and kind 5 x1; 2: 250 gold, 1 skill point,
// kind 3 x5; 3: 5000 gold, kinds 0, 3, 7, 12; 4: 100 gold alone; 5 on:
// 50 gold, kind 0 x1): maxima by gold, points, materials and item kind;
// broken recipe fields; the stacks handed over; the stack limit; the
// inventory events; the formula's icons and the skill-point cost.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/StoreVendorTemplates/Vendor/VnCraft.h"
#include "Ui/StoreVendorTemplates/Vendor/VnElementCache.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"
#include "Ui/StoreVendorTemplates/Vendor/VnQuantity.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace vncrafttest {

namespace {

constexpr u32 kMaterial = 11;

struct FakeItem {
    u32 type = 0, kind = VN_ELEMENT_NO_KIND, units = 1, held = 1;
    u32 recipe = 1513, factor = 0, flags = 0;
};
std::map<u32, FakeItem> g_items;
std::vector<u32> g_inventory;
u32 g_gold = 0, g_points = 0;
struct Trade {
    u32 kind, goldGiven;
    std::vector<u32> given, givenCounts, received, quantities;
};
std::vector<Trade> g_trades;
std::vector<u32> g_sounds;

const FakeItem* Find(u32 item) {
    const auto it = g_items.find(item);
    return it == g_items.end() ? nullptr : &it->second;
}

const VnItemOps kFakeItems = {
    [](u32 item) { return Find(item) ? 1u : 0u; },
    [](u32) { return 0u; },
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
    [](u32 item) { return Find(item) ? Find(item)->flags : 0u; },
    [](u32 item) { return Find(item) ? Find(item)->units : 0u; },
    [] { return g_gold; },
    [](u32 kind, u32 goldGiven, u32 countGiven, const u32* itemsGiven, const u32* quantitiesGiven, u32,
       u32 countReceived, const u32* itemsReceived, const u32* quantitiesReceived) {
        Trade t{kind, goldGiven, {}, {}, {}, {}};
        for (u32 i = 0; i < countGiven; ++i) {
            t.given.push_back(itemsGiven[i]);
            t.givenCounts.push_back(quantitiesGiven[i]);
        }
        for (u32 i = 0; i < countReceived; ++i) {
            t.received.push_back(itemsReceived[i]);
            t.quantities.push_back(quantitiesReceived[i]);
        }
        g_trades.push_back(t);
    },
    [](u32 fileId) { g_sounds.push_back(fileId); },
};

const VnElementCacheOps kFakeCache = {
    [](u32 capacity, u32* ids, u32* count) {
        *count = 0;
        for (const u32 id : g_inventory)
            if (*count < capacity)
                ids[(*count)++] = id;
    },
    [](u32 item) { return Find(item) ? Find(item)->type : 0xFFFFFFFFu; },
    [](u32 item) { return Find(item) ? Find(item)->units : 0u; },
    [](u32 item) { return Find(item) ? Find(item)->kind : VN_ELEMENT_NO_KIND; },
    [](u32 item) { return Find(item) ? Find(item)->held : 0u; },
};

const VnCraftOps kFakeCraft = {
    [](u32 item) { return Find(item) ? Find(item)->recipe : 1513u; },
    [](u32 item) { return Find(item) ? Find(item)->factor : 0u; },
    [] { return g_points; },
    [](u32 item) { return Find(item) ? Find(item)->kind : VN_ELEMENT_NO_KIND; },
};

class VnCraftTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        g_items.clear();
        g_inventory.clear();
        g_trades.clear();
        g_sounds.clear();
        g_gold = g_points = 0;
        VnItemSetOps(&kFakeItems);
        VnMerchantSetOps(&kFakeMerchant);
        VnElementCacheSetOps(&kFakeCache);
        VnCraftSetOps(&kFakeCraft);
    }
    void TearDown() override {
        if (w && FrFrameIsValid(w))
            FrFrameDestroy(w);
        VnCraftSetOps(nullptr);
        VnElementCacheSetOps(nullptr);
        VnMerchantSetOps(nullptr);
        VnItemSetOps(nullptr);
        CtlTest::TearDown();
    }
    // Stacks of one material kind, ids from `first`, in the inventory.
    static void Stacks(u32 first, u32 kind, std::vector<u32> units) {
        for (const u32 u : units) {
            g_items[first] = FakeItem{kMaterial, kind, u, 1};
            g_inventory.push_back(first++);
        }
    }
    static void Craftable(u32 item, u32 recipe, u32 factor, u32 flags = 0) {
        g_items[item] = FakeItem{0, VN_ELEMENT_NO_KIND, 1, 0, recipe, factor, flags};
    }
    FrHandle Page(std::vector<u32> items) {
        m_offered = std::move(items);
        const VnCraftOffer offer{{VN_SERVICE_CRAFT, 40, 0, 1}, 0, u32(m_offered.size()), m_offered.data()};
        w = Control(Parent(), VnCraftProc, 0, reinterpret_cast<FrParam>(&offer), "craft");
        return w;
    }
    FrHandle Child(u32 id) const { return FrFrameGetChild(w, id); }
    FrHandle List() const { return CtlViewGetContent(Child(VN_CRAFT_LIST)); }
    FrHandle Detail() const { return Child(VN_CRAFT_DETAIL); }
    FrHandle Quantity() const { return FrFrameGetChild(Detail(), VN_CRAFT_ENTRY_QUANTITY); }
    bool Offered(FrHandle f) const { return f && FrFrameIsShown(f) && FrFrameIsEnabled(f); }
    bool CraftOffered() const { return Offered(Child(VN_CRAFT_BUTTON)); }
    void Select(u32 item) { CtlFrameListSelect(List(), item); }
    u32 EntryAffordable(u32 item) const {
        return FrFrameSend(CtlFrameListGetItem(List(), item), VN_CRAFT_ENTRY_GET_AFFORDABLE, 0, 0);
    }
    void Type(u32 quantity) {
        const std::string digits = std::to_string(quantity);
        const std::u16string text(digits.begin(), digits.end());
        const FrHandle edit = FrFrameGetChild(Quantity(), VN_QUANTITY_EDIT);
        FrFrameSend(edit, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<FrParam>(text.c_str()), 0);
        FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    }
    u32 Typed() const { return FrFrameSend(Quantity(), VN_QUANTITY_GET, 0, 0); }
    void ClickCraft() { FrFrameSend(Child(VN_CRAFT_BUTTON), CTL_BTN_MSG_CLICK, 0, 0); }
    VnCraftIconState Icon(FrHandle entry, u32 i) const {
        VnCraftIconState s{~0u, ~0u, ~0u};
        FrFrameSend(FrFrameGetChild(FrFrameGetChild(entry, VN_CRAFT_ENTRY_FORMULA), i), VN_CRAFT_ICON_GET, 0,
                    reinterpret_cast<FrParam>(&s));
        return s;
    }
    static void Event(u32 id, u32 item, u32 bag) {
        const u32 record[4] = {1, item, bag, 0};
        FrMsgBroadcast(id, reinterpret_cast<FrParam>(record), 0);
    }
    static void Answer(u32 event, u32 kind, u32 code = 0) {
        const u32 record[2] = {kind, code};
        FrMsgBroadcast(event, reinterpret_cast<FrParam>(record), 0);
    }

    FrHandle w = 0;
    std::vector<u32> m_offered;
};

TEST_F(VnCraftTest, MaximaFollowGoldPointsMaterialsAndItemKind) {
    struct Stack {
        u32 kind;
        std::vector<u32> units;
    };
    const struct {
        const char* what;
        u32 recipe, factor, flags, gold, points;
        std::vector<Stack> held;
        u32 wantMaximum;
    } kCases[] = {
        {"2500 gold at 100 a unit", 4, 1, 0, 2500, 0, {}, 10},
        {"a stackable at 100 a unit", 4, 1, VN_MERCHANT_STACKABLE, 2500, 0, {}, 25},
        {"single items one at a time", 4, 1, VN_CRAFT_SINGLE, 2500, 0, {}, 1},
        {"single items even unpaid", 4, 1, VN_CRAFT_SINGLE, 50, 0, {}, 1},
        {"too little gold", 4, 1, 0, 99, 0, {}, 0},
        {"the scarcer material", 1, 1, 0, 100000, 0, {{0, {3, 4}}, {5, {2}}}, 2},
        {"the factor multiplies the counts", 1, 2, 0, 100000, 0, {{0, {3, 4}}, {5, {2}}}, 1},
        {"a material missing", 1, 1, 0, 100000, 0, {{0, {30}}}, 0},
        {"skill points", 2, 1, 0, 100000, 3, {{3, {100}}}, 3},
        {"no skill points", 2, 1, 0, 100000, 0, {{3, {100}}}, 0},
        {"factor 0 from the server", 4, 0, 0, 100000, 0, {}, 0},
        {"a factor beyond every stack", 5, 0xFFFFFFFF, VN_MERCHANT_STACKABLE, 100000, 0, {{0, {250}}}, 0},
        {"no recipe", 1513, 1, 0, 100000, 0, {}, 0},
        {"a recipe beyond the table", 0xFFFFFFFF, 1, VN_CRAFT_SINGLE, 100000, 0, {}, 0},
        {"recipe 0", 0, 1, 0, 100000, 0, {}, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        g_items.clear();
        g_inventory.clear();
        g_trades.clear();
        u32 id = 1;
        for (const Stack& s : c.held) {
            Stacks(id, s.kind, s.units);
            id += u32(s.units.size());
        }
        Craftable(100, c.recipe, c.factor, c.flags);
        g_gold = c.gold;
        g_points = c.points;
        Page({100});
        EXPECT_EQ(VnCraftMaximum(100), c.wantMaximum);
        EXPECT_EQ(EntryAffordable(100), c.wantMaximum ? 1u : 0u);
        ASSERT_TRUE(Offered(Detail()));
        EXPECT_EQ(Offered(Quantity()), c.wantMaximum > 1);
        EXPECT_EQ(CraftOffered(), c.wantMaximum > 0);
        Type(0xFFFFFFFF);
        EXPECT_EQ(Typed(), std::max(c.wantMaximum, 1u));
        ClickCraft();
        EXPECT_EQ(g_trades.size(), c.wantMaximum ? 1u : 0u);
        FrFrameDestroy(w);
        EXPECT_FALSE(VnElementCacheExists());
    }
}

TEST_F(VnCraftTest, CraftingHandsOverGoldAndTheSmallestStacksCoveringTheNeed) {
    Stacks(11, 0, {4, 1, 3});  // 11: 4, 12: 1, 13: 3
    Stacks(21, 5, {2, 5});
    Stacks(31, 3, {9});  // not in the recipe
    Craftable(100, 1, 1);
    g_gold = 1000;
    Page({100});
    Type(2);
    ASSERT_EQ(Typed(), 2u);
    ClickCraft();
    ASSERT_EQ(g_trades.size(), 1u);
    const Trade& t = g_trades[0];
    EXPECT_EQ(t.kind, VN_SERVICE_CRAFT);
    EXPECT_EQ(t.goldGiven, 200u);
    // Kind 0 needs 4: the stacks of 1 and 3; kind 5 needs 2: the stack of 2.
    EXPECT_EQ(t.given, (std::vector<u32>{12, 13, 21}));
    EXPECT_EQ(t.givenCounts, (std::vector<u32>{1, 3, 2}));
    EXPECT_EQ(t.received, std::vector<u32>{100});
    EXPECT_EQ(t.quantities, std::vector<u32>{2});
    EXPECT_EQ(FrFrameSend(w, VN_CRAFT_GET_PENDING, 0, 0), 1u);

    // Answers for another kind, then success: the sound.
    Answer(VN_EVENT_DONE, VN_SERVICE_BUY);
    EXPECT_TRUE(g_sounds.empty());
    Answer(VN_EVENT_DONE, VN_SERVICE_CRAFT);
    EXPECT_EQ(g_sounds, std::vector<u32>{VN_CRAFT_SOUND});
    EXPECT_EQ(FrFrameSend(w, VN_CRAFT_GET_PENDING, 0, 0), 0u);
    // A failure while nothing is pending shows nothing; after a request the box.
    Answer(VN_EVENT_FAILED, VN_SERVICE_CRAFT, 5);
    EXPECT_FALSE(Child(VN_CRAFT_ERROR));
    ClickCraft();
    Answer(VN_EVENT_FAILED, VN_SERVICE_CRAFT, 5);
    EXPECT_TRUE(Child(VN_CRAFT_ERROR));
    EXPECT_EQ(FrFrameSend(w, VN_CRAFT_GET_PENDING, 0, 0), 0u);
}

TEST_F(VnCraftTest, SeventeenStacksAreRefusedSixteenSent) {
    for (const u32 stacks : {16u, 17u}) {
        SCOPED_TRACE(stacks);
        g_items.clear();
        g_inventory.clear();
        g_trades.clear();
        Stacks(1, 0, std::vector<u32>(stacks, 1));
        Craftable(100, 5, stacks);  // kind 0 x1 times the factor
        g_gold = 1000;
        Page({100});
        ASSERT_EQ(VnCraftMaximum(100), 1u);
        ClickCraft();
        if (stacks > VN_CRAFT_MAX_STACKS) {
            EXPECT_TRUE(g_trades.empty());
            EXPECT_TRUE(Child(VN_CRAFT_ERROR));
            EXPECT_EQ(FrFrameSend(w, VN_CRAFT_GET_PENDING, 0, 0), 0u);
        } else {
            ASSERT_EQ(g_trades.size(), 1u);
            EXPECT_EQ(g_trades[0].given.size(), size_t(stacks));
            EXPECT_FALSE(Child(VN_CRAFT_ERROR));
        }
        FrFrameDestroy(w);
    }
}

TEST_F(VnCraftTest, InventoryEventsRecomputeTheEntriesUsingTheMaterial) {
    Stacks(11, 0, {2});
    Stacks(21, 5, {1});
    Craftable(100, 1, 1);  // kinds 0 and 5
    Craftable(101, 4, 1);  // gold alone
    Craftable(102, 2, 1);  // kind 3: never affordable here
    g_gold = 1000;
    Page({100, 101, 102});
    Select(100);
    EXPECT_EQ(EntryAffordable(100), 1u);
    EXPECT_EQ(EntryAffordable(101), 1u);
    EXPECT_EQ(EntryAffordable(102), 0u);
    ASSERT_TRUE(CraftOffered());

    // The only stack of kind 5 leaves the bags.
    g_items[21].held = 0;
    Event(ITCLI_EVENT_ITEM_REMOVED, 21, 0);
    EXPECT_EQ(EntryAffordable(100), 0u);
    EXPECT_EQ(EntryAffordable(101), 1u);
    EXPECT_FALSE(CraftOffered());
    // A slot outside the bags, or an item no material, changes nothing.
    g_items[22] = FakeItem{kMaterial, 5, 1, 1};
    Event(ITCLI_EVENT_ITEM_PUT, 22, 5);
    EXPECT_FALSE(CraftOffered());
    g_items[50] = FakeItem{};
    Event(ITCLI_EVENT_ITEM_PUT, 50, 0);
    EXPECT_FALSE(CraftOffered());
    // It comes back into a bag.
    Event(ITCLI_EVENT_ITEM_PUT, 22, 1);
    EXPECT_EQ(EntryAffordable(100), 1u);
    EXPECT_TRUE(CraftOffered());
    // A kind 0 stack shrinks below the need.
    g_items[11].units = 1;
    const u32 changed[1] = {11};
    FrMsgBroadcast(ITCLI_EVENT_ITEM_CHANGED, reinterpret_cast<FrParam>(changed), 0);
    EXPECT_EQ(EntryAffordable(100), 0u);
    EXPECT_FALSE(CraftOffered());
    // Gold changes reach every entry.
    g_items[11].units = 2;
    FrMsgBroadcast(ITCLI_EVENT_ITEM_CHANGED, reinterpret_cast<FrParam>(changed), 0);
    ASSERT_TRUE(CraftOffered());
    g_gold = 50;
    const u32 gold[2] = {1, 50};
    FrMsgBroadcast(ITCLI_EVENT_GOLD, reinterpret_cast<FrParam>(gold), 0);
    EXPECT_EQ(EntryAffordable(101), 0u);
    EXPECT_FALSE(CraftOffered());
    // The selection cleared: the detail and the button go.
    g_gold = 1000;
    FrMsgBroadcast(ITCLI_EVENT_GOLD, reinterpret_cast<FrParam>(gold), 0);
    CtlFrameListClearSelection(List());
    EXPECT_FALSE(Offered(Detail()));
    EXPECT_FALSE(CraftOffered());
}

TEST_F(VnCraftTest, FormulaIconsAndSkillPointCostFollowTheQuantity) {
    Stacks(1, 0, {15});
    Stacks(2, 3, {40});
    Stacks(3, 7, {3});
    Craftable(100, 3, 1);  // 5000 gold; kinds 0 x10, 3 x10, 7 x2, 12 x1
    Craftable(101, 2, 2);  // 250 gold, 1 point; kind 3 x5
    g_gold = 100000;
    g_points = 1;
    Page({100, 101});
    Select(100);
    const FrHandle detail = Detail();
    const VnCraftIconState want1[4] = {{0, 10, 15}, {3, 10, 40}, {7, 2, 3}, {12, 1, 0}};
    for (u32 i = 0; i < 4; ++i) {
        const VnCraftIconState s = Icon(detail, i);
        EXPECT_EQ(s.kind, want1[i].kind) << i;
        EXPECT_EQ(s.needed, want1[i].needed) << i;
        EXPECT_EQ(s.held, want1[i].held) << i;
    }
    EXPECT_FALSE(Offered(FrFrameGetChild(detail, VN_CRAFT_ENTRY_POINTS)));
    EXPECT_FALSE(CraftOffered());  // kind 12 missing

    Select(101);
    // One material shown, the other icons hidden; factor 2 doubles the need.
    EXPECT_EQ(Icon(detail, 0).needed, 10u);
    for (u32 i = 1; i < 4; ++i)
        EXPECT_FALSE(FrFrameIsShown(FrFrameGetChild(FrFrameGetChild(detail, VN_CRAFT_ENTRY_FORMULA), i))) << i;
    EXPECT_TRUE(Offered(FrFrameGetChild(detail, VN_CRAFT_ENTRY_POINTS)));
    g_points = 5;
    FrMsgBroadcast(0x10000066, 13, 0);
    Type(0xFFFFFFFF);
    EXPECT_EQ(Typed(), 4u) << "40 units of kind 3 at 10 each";
    Type(3);
    EXPECT_EQ(Icon(detail, 0).needed, 30u);
    EXPECT_EQ(Icon(detail, 0).held, 40u);
    // A new item starts again at 1.
    Select(100);
    Select(101);
    EXPECT_EQ(Typed(), 1u);
}

}  // namespace

}  // namespace vncrafttest
