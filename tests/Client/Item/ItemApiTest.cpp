// The windows' item API on an inventory the loopback game server announces:
// what the queries read, and which requests are refused (sending nothing)
// and which reach the server with their fields.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>

#include "tests/Client/GameRunKit.h"
#include "tests/Client/Item/ItemTestKit.h"

#include "Client/Item/ItCliApi.h"
#include "Text/ConstItem.h"
#include "Text/ItemName.h"

namespace {

using namespace itemtest;
namespace fs = std::filesystem;

// Equipment bag 1 (9 slots) holding weapon 10 and offhand 12; carried bag 2
// at index 0 (4 slots) provided by bag item 13 and holding 14 in slot 1;
// storage bag 3 at index 8. Set 2 pairs two-handed 11 with 12; 15 is a bag
// item providing nothing; 11, 16, 17 and 18 lie nowhere; 17 alone has a
// colour field (8, that is 7, with byte 5).
std::string Script() {
    std::string items;
    // Each row is item id, type and item flags. Bit 21 makes 11 two-handed, and bit 7 keeps 14
    // from being plain.
    const u32 kinds[][3] = {{10, 2, 0}, {11, 2, 1u << 21}, {12, 12, 0}, {13, 3, 0}, {14, 20, 1u << 7},
                            {15, 3, 0}, {16, 20, 0}, {17, 20, 0}, {18, 20, 0}};
    // Item 10 alone gets 3 as its second type byte, and 17 alone a colour field above 0. Each
    // entry ends in a comma, so the fixed part can follow directly.
    for (const auto& k : kinds)
        items += R"( ["ItemBase", {"item": )" + std::to_string(k[0]) + R"(, "model_file": 900, "type": )" +
                 std::to_string(k[1]) + R"(, "type_byte_2": )" + (k[0] == 10 ? "3" : "11") +
                 R"(, "base_word": 0, "colour_plus_one": )" + (k[0] == 17 ? "8" : "0") + R"(,
   "colour_byte": 5, "item_flags": )" + std::to_string(k[2]) + R"(, "base_value": 0}],)";
    // Order counts: items and bags are announced before the lines that place items in them. The
    // gold comes last, so a client that shows 500 gold has already had everything else.
    return R"({"send": [)" + items + R"(
 ["InvCreate", {"inventory": 1, "secondary": 0}],
 ["InvCreate", {"inventory": 4, "secondary": 1}],
 ["InvBagCreate", {"inventory": 1, "bag_type": 2, "index": 0, "bag": 1, "slot_count": 9, "container": 0}],
 ["InvBagCreate", {"inventory": 1, "bag_type": 1, "index": 0, "bag": 2, "slot_count": 4, "container": 13}],
 ["InvBagCreate", {"inventory": 1, "bag_type": 4, "index": 8, "bag": 3, "slot_count": 4, "container": 0}],
 ["InvPutItem", {"inventory": 1, "item": 14, "bag": 2, "slot": 1}],
 ["InvPutItem", {"inventory": 1, "item": 10, "bag": 1, "slot": 0}],
 ["InvPutItem", {"inventory": 1, "item": 12, "bag": 1, "slot": 1}],
 ["InvWeaponSet", {"inventory": 1, "set": 2, "weapon": 11, "offhand": 12}],
 ["InvGoldAdd", {"inventory": 1, "delta": 500}]
]})";
}

class ItemApi : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the world outlives the events, the log and the
    // run.
    World world;
    Events events;
    LogCapture log;
    fs::path dir = peer::FreshDir("tl_item_");
    std::unique_ptr<gamerun::GameRun> run;

    void SetUp() override {
        // The unnamed stream closes at the end of this statement, so the script is complete on
        // disk before the run is made.
        std::ofstream(dir / "script.json") << Script();
        run = std::make_unique<gamerun::GameRun>(dir, std::initializer_list<void (*)()>{ItCliMsgRegister});
        run->Connect();
        // Waits for the script's last message, not just for an inventory; otherwise a test could
        // start with bags or items still on their way.
        ASSERT_TRUE(run->PumpUntil([] { return ItCliHasInventory() && ItCliGetGoldCharacter() == 500; }))
            << run->Transcript();
        // Announcing the inventory must not log anything, so later log checks concern the test's
        // own calls.
        ASSERT_EQ(log.Take(), Lines{});
    }
    void TearDown() override {
        // The run ends before the item state is reset, and the world is still alive for both
        // steps.
        run.reset();
        ItCliReset();
    }
};

TEST_F(ItemApi, QueriesReadItemsBagsAndTheCurrentInventory) {
    // The script creates inventory 1 as primary and 4 as secondary.
    EXPECT_EQ(ItCliGetInventoryId(), 1u) << "the secondary inventory never becomes current";
    // Equipment slots only inside the equipment bag.
    EXPECT_EQ(ItCliGetItemEquipSlot(12), 1u);
    EXPECT_EQ(ItCliGetItemEquipSlot(14), ITCLI_EQUIP_SLOT_NONE) << "carried bag";
    EXPECT_EQ(ItCliGetItemEquipSlot(11), ITCLI_EQUIP_SLOT_NONE) << "in no bag";
    EXPECT_EQ(ItCliGetItemBagIndex(14), 0u);
    // No bag is reported as ITCLI_BAG_SLOTS, because 0 is a real index, as the line above shows
    // for 14.
    EXPECT_EQ(ItCliGetItemBagIndex(11), ITCLI_BAG_SLOTS);
    EXPECT_EQ(ItCliGetItemSlot(14), 1u);
    EXPECT_EQ(ItCliIsItemHeld(14), 1u);
    EXPECT_EQ(ItCliIsItemHeld(11), 0u);
    // Free slots read 0 and the full count comes back; an empty bag slot gives nothing.
    TArray<u32> ids;
    EXPECT_EQ(ItCliGetBagItems(0, &ids), 4u);
    EXPECT_EQ(std::vector<u32>(ids.begin(), ids.end()), (std::vector<u32>{0, 14, 0, 0}));
    // The array held four entries from the call before, so this also shows that an empty bag slot
    // clears it.
    EXPECT_EQ(ItCliGetBagItems(5, &ids), 0u);
    EXPECT_EQ(ids.Count(), 0u);
    // The pair keeps the offhand; a two-handed weapon hides it.
    u32 weapon = 0, offhand = 0;
    // The script pairs 11 with 12, but 11 is two-handed, so the query reports offhand 0 while the
    // stored set still points at 12.
    ItCliGetWeaponSet(2, &weapon, &offhand);
    EXPECT_EQ(weapon, 11u);
    EXPECT_EQ(offhand, 0u);
    EXPECT_EQ(world.Items()->inventories.current->sets[2].offhand, ItCliItemGet(12));
    // No script line fills set 0; 10 and 12 are the items in equipment slots 0 and 1.
    ItCliGetWeaponSet(0, &weapon, &offhand);
    EXPECT_EQ(weapon, 10u);
    EXPECT_EQ(offhand, 12u);
    // Starts at 9, a value that neither call should leave, so both outcomes prove that the flag
    // was written.
    u32 active = 9;
    EXPECT_EQ(ItCliGetEquippedItem(1, 0, &active), 10u);
    EXPECT_EQ(active, 1u);
    EXPECT_EQ(ItCliGetEquippedItem(1, 5, &active), 0u);
    EXPECT_EQ(active, 0u);
    // Containers and owners.
    u32 index = 0, count = 9;
    // Item 13 provides bag 2 at index 0, and the count of 1 is item 14 in it.
    ItCliGetContainerInfo(13, &index, &count);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(count, 1u);
    // Item 15 provides no bag. Both outputs are still written, the index with the same "none"
    // value as above.
    ItCliGetContainerInfo(15, &index, &count);
    EXPECT_EQ(index, ITCLI_BAG_SLOTS);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ItCliGetItemOwnerInventory(14), 1u);
    EXPECT_EQ(ItCliGetItemOwnerInventory(13), 1u) << "through the bag it provides";
    // Being in weapon set 2 is not enough: 11 lies in no bag, so it has no owner.
    EXPECT_EQ(ItCliGetItemOwnerInventory(11), 0u);
    EXPECT_EQ(ItCliGetItemOwnerInventory(999), 0u);
    EXPECT_EQ(ItCliItemExists(999), 0u);
    // An id past the table's limit must read as absent, just like the unused id 999.
    EXPECT_EQ(ItCliItemExists(ITCLI_ITEM_ID_LIMIT + 5), 0u);
    // Bags by index.
    EXPECT_EQ(ItCliGetBagId(-1), 0u);
    EXPECT_EQ(ItCliGetBagId(0), 2u);
    EXPECT_EQ(ItCliGetBagId(8), 3u);
    EXPECT_EQ(ItCliGetBagId(5), 0u);
    EXPECT_EQ(ItCliGetBagType(8), u32(ITCLI_BAG_STORAGE));
    EXPECT_EQ(ItCliGetBagType(5), 0u);
    EXPECT_EQ(ItCliGetBagItemId(0), 13u);
    // Storage bag 3 was announced with container 0, so no item provides it, unlike bag 2 at index
    // 0.
    EXPECT_EQ(ItCliGetBagItemId(8), 0u);
    EXPECT_EQ(ItCliGetBagSlotCount(8), 4u);
    u32 all[8] = {}, n = 0;
    // Item 14 comes first although equipment bag 1 was created before carried bag 2.
    ItCliGetInventoryItems(1, 8, all, &n);
    EXPECT_EQ(std::vector<u32>(all, all + n), (std::vector<u32>{14, 10, 12})) << "carried bags first";
    // With room for two, n is the number written, not the three that the inventory holds.
    ItCliGetInventoryItems(1, 2, all, &n);
    EXPECT_EQ(n, 2u);
    // Plain: quantity, custom text and item flags bit 7.
    EXPECT_EQ(ItCliIsItemPlain(14), 0u);
    EXPECT_EQ(ItCliIsItemPlain(16), 1u);
    EXPECT_EQ(ItCliGetItemColour(16), ITCLI_NO_COLOUR);
    // The script gives every item colour byte 5, so the 0 comes from the missing colour and not
    // from the data.
    EXPECT_EQ(ItCliGetItemColourByte(16), 0u) << "no colour, no colour byte";
    // The craft recipe and its factor ride on the same field and byte.
    EXPECT_EQ(ItCliGetItemRecipeId(16), 1513u);
    EXPECT_EQ(ItCliGetItemRecipeFactor(16), 0u) << "no recipe, no factor";
    // The stored field is one too high: 8 reads as 7. The byte 5 counts here because the field is
    // set.
    EXPECT_EQ(ItCliGetItemRecipeId(17), 7u);
    EXPECT_EQ(ItCliGetItemRecipeFactor(17), 5u);
    // The profession is the second type byte: 11 for none.
    EXPECT_EQ(ItCliGetItemProfession(10), 3u);
    EXPECT_EQ(ItCliGetItemProfession(16), 11u);
    // Starts at 7 to show that a failed look-up still writes 0.
    u32 key = 7;
    EXPECT_EQ(ItCliGetNameKey(16, &key), 0u) << "no name data";
    EXPECT_EQ(key, 0u);
    EXPECT_EQ(ItCliGetNameKey(999, &key), 0u);
    EXPECT_EQ(ItCliIsValidSlotIndex(4), 1u);
    EXPECT_EQ(ItCliIsValidSlotIndex(5), 0u);
    u8 description[200];
    // Filled with 0xAB first, so zeros at both ends of the 200 bytes can only come from the call.
    // The check below ORs the two bytes, which gives 0 only if both are 0.
    std::memset(description, 0xAB, sizeof description);
    EXPECT_EQ(ItCliGetEquipDescription(1, description), 0u);
    EXPECT_EQ(description[0] | description[199], 0);
    EXPECT_EQ(ItCliHasEquipDescription(77), 0u);
    EXPECT_EQ(ItCliGetGoldStorage(), 0u);
    EXPECT_EQ(ItCliFindItemByKey(0, 0), 14u) << "unnamed items carry key 0";
    EXPECT_EQ(ItCliFindItemByKey(0, 14), 0u);
    // None of the failed look-ups above may log, not even those with unknown ids or a negative
    // index.
    EXPECT_EQ(log.Take(), Lines{});
}

TEST_F(ItemApi, RequestsAreCheckedThenSent) {
    const u32 two[] = {10, 12}, missing[] = {10, 999};
    const u32 up[] = {389, 2}, badUp[] = {390};
    // The script names no quantity, so it is read from the client. One more than this is refused
    // quietly, and exactly this much is sent.
    const u32 quantity = ItCliGetItemQuantity(14);
    // A case's name is also its key in the set of sent requests below, so each name must be
    // unique.
    struct Case {
        const char* what;
        u32 result;
        u32 logged;  // a refusal of a window's bad input logs; player-level ones are quiet
    };
    // The calls run while the table is being built, from top to bottom, so the server receives the
    // accepted ones in table order and the list at the end must keep that order. Many cases come
    // in pairs on either side of a limit: choice 17 is sent and 18 refused, upgrade 389 passes and
    // 390 does not, PvP item 339 passes and 340 does not. Refusals with 0 in the last column are
    // quiet, such as moving an item to where it already lies.
    const Case cases[] = {
        {"request of a missing item", ItCliSendItemRequest(999), 1},
        {"request", ItCliSendItemRequest(14), 0},
        {"pair with a missing item", ItCliSendItemPair(14, 999, 1), 1},
        {"pair", ItCliSendItemPair(14, 10, 3), 0},
        {"choice beyond 17", ItCliSendItemChoice(14, 18, 0, 0), 1},
        {"choice in an empty bag slot", ItCliSendItemChoice(14, 1, 5, 0), 0},
        {"choice in bag index 40", ItCliSendItemChoice(14, 1, 40, 0), 1},
        {"choice in bag 0", ItCliSendItemChoice(14, 17, 0, 5), 0},
        {"choice without a bag", ItCliSendItemChoice(14, 1, 16, 0), 0},
        {"trash", ItCliSendItemTrash(12), 0},
        {"on no items", ItCliSendItemOnItems(14, 0, two), 1},
        {"on five items", ItCliSendItemOnItems(14, 5, two), 1},
        {"on a missing item", ItCliSendItemOnItems(14, 2, missing), 1},
        {"on two items", ItCliSendItemOnItems(14, 2, two), 0},
        {"bag equip of a providing bag item", ItCliSendBagEquip(13, 3), 1},
        {"bag equip of no bag item", ItCliSendBagEquip(14, 3), 1},
        {"bag equip", ItCliSendBagEquip(15, 3), 0},
        {"on item", ItCliSendItemOnItem(14, 10), 0},
        {"value", ItCliSendItemValue(14, 0xFFFFFFFF), 0},
        {"command", ItCliSendItemCommand(14), 0},
        {"move where it lies", ItCliMoveItem(14, 0, 1), 0},
        {"move to an empty bag slot", ItCliMoveItem(14, 5, 0), 0},
        {"move beyond the bag", ItCliMoveItem(14, 0, 4), 1},
        {"move to bag index 16", ItCliMoveItem(14, 16, 0), 1},
        {"move of a missing item", ItCliMoveItem(999, 0, 0), 1},
        {"move to the first bag with room", ItCliMoveItem(14, ITCLI_BAG_INDEX_ANY, 2), 0},
        {"move to storage", ItCliMoveItem(14, 8, 0), 0},
        {"move more than there is", ItCliMoveItemQuantity(14, quantity + 1, 8, 1), 0},
        {"move a quantity", ItCliMoveItemQuantity(14, quantity, 8, 1), 0},
        {"bag request for index 0", ItCliSendBagRequest(0), 1},
        {"bag request for an empty slot 6", ItCliSendBagRequest(6), 0},
        {"bag value with a negative value", ItCliSendBagValue(0, -1), 0},
        {"bag value of an empty slot", ItCliSendBagValue(5, 1), 0},
        {"bag value", ItCliSendBagValue(0, 7), 0},
        {"inventory items with id 0", ItCliSendInventoryItems(14, 0, 10), 1},
        {"inventory items of a missing inventory", ItCliSendInventoryItems(14, 2, 10), 1},
        {"inventory items", ItCliSendInventoryItems(14, 1, 10), 0},
        {"signal A", ItCliSendSignalA(), 0},
        {"signal E", ItCliSendSignalE(), 0},
        {"byte", ItCliSendByte(21), 0},
        {"gold balances", ItCliSetGoldBalances(22, 23), 0},
        {"bag target of no providing bag item", ItCliSendBagItemTarget(15, 0, 0), 1},
        {"bag target", ItCliSendBagItemTarget(13, 8, 2), 0},
        {"bag target to an empty slot", ItCliSendBagItemTarget(13, 5, 0), 0},
        {"select of 0", ItCliSendItemSelect(0), 0},
        {"select", ItCliSendItemSelect(14), 0},
        {"item byte of a missing item", ItCliSendItemByte(1, 999), 1},
        {"item byte", ItCliSendItemByte(1, 14), 0},
        {"inventory item of a missing inventory", ItCliSendInventoryItem(2, 14), 1},
        {"inventory item", ItCliSendInventoryItem(4, 14), 0},
        {"creation choice beyond", ItCliSendCreationChoice(9, 0), 1},
        {"creation choice", ItCliSendCreationChoice(8, 13), 0},
        {"PvP item 340", ItCliCreatePvpItem(1, 340, 0, nullptr, 0, 0, 0), 1},
        {"PvP item with four upgrades", ItCliCreatePvpItem(1, 1, 4, up, 0, 0, 0), 1},
        {"PvP upgrade 390", ItCliCreatePvpItem(1, 1, 1, badUp, 0, 0, 0), 1},
        {"PvP b beyond 9", ItCliCreatePvpItem(1, 1, 0, nullptr, 0, 10, 0), 1},
        {"PvP item of a missing inventory", ItCliCreatePvpItem(2, 1, 0, nullptr, 0, 0, 0), 1},
        {"PvP item", ItCliCreatePvpItem(1, 339, 2, up, 1, 9, 2), 0},
        {"description of a missing inventory", ItCliRequestEquipDescription(2), 1},
        {"description", ItCliRequestEquipDescription(1), 0},
    };
    // The cases that must return 1. A name has to match its case letter for letter, or that case
    // is expected to return 0.
    const std::set<std::string> sent = {
        "request", "pair", "choice in bag 0", "choice without a bag", "trash", "on two items", "bag equip",
        "on item", "value", "command", "move to the first bag with room", "move to storage", "move a quantity",
        "bag value", "inventory items", "signal A", "signal E", "byte", "gold balances", "bag target",
        "bag target to an empty slot", "select", "item byte", "inventory item", "creation choice", "PvP item",
        "description"};
    u32 logged = 0;
    for (const Case& c : cases) {
        // The count is 1 for a name in the set and 0 otherwise, which is exactly the expected
        // result.
        EXPECT_EQ(c.result, sent.count(c.what)) << c.what;
        logged += c.logged;
    }
    const Lines lines = log.Take();
    // By now all the calls have been made, so the log can be compared only by its total, not case
    // by case.
    EXPECT_EQ(lines.size(), logged);
    // A result of 0 from rfind with start 0 means that the line begins with the prefix.
    for (const std::string& line : lines)
        EXPECT_EQ(line.rfind("ItCliApi: ", 0), 0u) << line;
    // Every carried bag full: the first bag with room is none.
    ItCliInventory* inv = ItCliInventoryCurrent();
    // Bag 2 has four slots. The moves sent above have not changed the client's own record, so 14
    // is still in slot 1 and these three fill the rest.
    const u32 fill[][2] = {{16, 0}, {17, 2}, {18, 3}};
    for (const auto& f : fill)
        ItCliInvPutItem(inv, ItCliItemGet(f[0]), inv->bags[0], f[1]);
    // Item 11 lies in no bag and finds no free slot, so the call returns 0 and the list below has
    // no move for it.
    EXPECT_EQ(ItCliMoveItem(11, ITCLI_BAG_INDEX_ANY, 0), 0u);
    // Shows how arguments change on the way. A bag index becomes a bag id: index 8 is sent as bag
    // 3, and an empty slot as bag 0. Some fields are sent one higher: bag equip with 3 arrives as
    // 4, and bag target with value 2 as 3. The unsigned 0xFFFFFFFF arrives unchanged as
    // 4294967295.
    EXPECT_EQ(run->ReceivedAfterLeaving(),
              (std::vector<std::string>{
                  "ItemAsk item=14", "ItemPair item=14 second_item=10 value=3",
                  "ItemChoice item=14 choice=17 bag=2 value=5", "ItemChoice item=14 choice=1 bag=0 value=0",
                  "ItemTrash item=12", "ItemOnItems item=14 targets=[10,12]", "BagEquip bag_item=15 index_plus_one=4",
                  "ItemOnItem item=14 target=10", "ItemValueSend item=14 value=4294967295", "ItemCommand item=14",
                  "ItemMove item=14 bag=2 slot=2", "ItemMove item=14 bag=3 slot=0",
                  "ItemMoveQuantity item=14 quantity=" + std::to_string(quantity) + " bag=3 slot=1",
                  "BagValue index=0 value=7", "InventoryItems inventory=1 item_a=14 item_b=10", "ItemSignalA",
                  "ItemSignalE", "ItemByte value=21", "GoldBalances character_gold=22 storage_gold=23",
                  "BagItemTarget bag_item=13 bag=3 value_plus_one=3",
                  "BagItemTarget bag_item=13 bag=0 value_plus_one=1", "ItemSelect item=14",
                  "ItemByteItem value=1 item=14", "InventoryItem inventory=4 item=14", "CreationChoice a=8 b=13",
                  "PvpItemCreate inventory=1 pvp_item=339 upgrades=[389,2] a=1 b=9 c=2",
                  "EquipDescriptionRequest inventory=1"}))
        << run->Transcript();
}

// Uses a bare World without a server run, so the client holds neither items nor an inventory.
TEST(ItemApiFatal, QueriesOfItemsTheClientDoesNotHold) {
    // In this style the child process runs the test binary anew up to the death statement, instead
    // of going on from a forked copy, which matters if other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    World world;
    // The second argument is a pattern looked for in the dying process's error output, so a crash
    // without that text fails the test.
    EXPECT_DEATH(ItCliGetItemQuantity(5), "ItCliApi");
    EXPECT_DEATH(ItCliGetInventoryId(), "ItCliApi");
    // This is the query to ask first: it answers 0 where ItCliGetInventoryId ends the process.
    EXPECT_EQ(ItCliHasInventory(), 0u);
    EXPECT_EQ(ItCliSendItemRequest(5), 0u) << "a request is refused instead";
}

}  // namespace

namespace {

// Name data and modifier words set on the client's own records.
void Name(u32 item, std::vector<u32> mods) {
    // All items get the same name text; only the modifier words differ between them. An empty list
    // is passed as count 0.
    const std::vector<TextWord> name = Coded(300);
    ItCliItemSetNameData(item, 0, 1, name.data(), u32(mods.size()), mods.data());
}
constexpr u32 Mod(u32 id, u32 arg, u32 low = 0) {
    // The id starts at bit 20 and the argument at bit 8: Mod(1, 3) is 0x100300. Nothing is masked,
    // so id and argument must stay below 4096 and low below 256, or they run into each other.
    return (id << 20) | (arg << 8) | low;
}

TEST_F(ItemApi, UpgradesFitByFamilyKindAndTypeGroup) {
    // The type and group subsystem 4 accepts for an upgrade of family 0x10000.
    u32 type = ITEM_TYPE_COUNT, group = 0;
    // The break below leaves only the inner loop; this condition on type is what ends the outer
    // one.
    for (u32 t = 1; t < ITEM_TYPE_COUNT && type == ITEM_TYPE_COUNT; ++t)
        for (u32 g : {40u, 0u, 41u, 38u, 39u, 37u})
            if (t != ITCLI_TYPE_UPGRADE && ItemUpgradeFits(0x10000, t, 0, true) && ItemTypeMatches(g, t)) {
                type = t;
                group = g;
                break;
            }
    // Without a match, the items below would be made with a type outside the table, so the test
    // stops here.
    ASSERT_LT(type, ITEM_TYPE_COUNT);
    const auto base = [](u32 item, u32 itemType, u32 flags) {
        ItCliBaseData b = {item, 900 | ITCLI_FILE_REGISTER, itemType, 0, 0, 0, 0, flags, 0};
        // The call needs somewhere to report an earlier record; the value is not used here.
        u32 existed = 0;
        ItCliItemSetBase(&b, &existed);
    };
    // Item 20 is the target. 21 is meant to fit it, and 22, 23 and 24 each break one condition:
    // the group, the single family and the upgrade type.
    base(20, type, 0);
    base(21, ITCLI_TYPE_UPGRADE, 0x10000);
    base(22, ITCLI_TYPE_UPGRADE, 0x10000);
    base(23, ITCLI_TYPE_UPGRADE, 0x4000000 | 0x10000);
    base(24, 20, 0);
    Name(20, {});
    // The group word comes second, so the look-up has to go past the first word to find it.
    Name(21, {Mod(1, 3), Mod(603, group)});
    Name(22, {Mod(603, 46)});
    Name(23, {Mod(603, group)});
    Name(24, {Mod(603, group)});
    EXPECT_EQ(ItCliUpgradeFits(20, 21), 1u);
    EXPECT_EQ(ItCliUpgradeFits(20, 22), 0u) << "a group the target is not in";
    EXPECT_EQ(ItCliUpgradeFits(20, 23), 0u) << "two families";
    EXPECT_EQ(ItCliUpgradeFits(20, 24), 0u) << "no upgrade";
    // Written straight into the client's record, so kind is the only thing that changes. The
    // upgrade fits again once the target has the same kind.
    ItCliGetContext()->items[21]->kind = 3;
    EXPECT_EQ(ItCliUpgradeFits(20, 21), 0u) << "another kind";
    ItCliGetContext()->items[20]->kind = 3;
    EXPECT_EQ(ItCliUpgradeFits(20, 21), 1u) << "the target's kind";
    EXPECT_EQ(ItCliGetItemModifier(21, 603), group);
    // Item 24 does carry a word for 603, but the answer is the fallback 46. The group stored there
    // is one of those tried in the search, and 46 is not among them, so the two cannot be
    // confused.
    EXPECT_EQ(ItCliGetItemModifier(24, 603), 46u) << "only upgrades carry the group";
}

TEST_F(ItemApi, PvpRowsInUse) {
    // 0 means that no row was found, which works because the search starts at row 1.
    u32 used = 0;
    for (u32 row = 1; row < CONST_PVP_ITEMS && !used; ++row)
        if (ConstItemPvpGet(row)->fileId)
            used = row;
    ASSERT_NE(used, 0u);
    // The three arrays are read side by side: a used row with the PvP flag, row 0, a row just past
    // the table, and the used row without the flag. Only the first gives its row back.
    const u32 flags[] = {ITCLI_IF_PVP, ITCLI_IF_PVP, ITCLI_IF_PVP, 0};
    const u32 rows[] = {used, 0, CONST_PVP_ITEMS, used};
    const u32 want[] = {used, 0, 0, 0};
    for (u32 i = 0; i < 4; ++i) {
        ItCliBaseData b = {30 + i, 900 | ITCLI_FILE_REGISTER, 20, 0, 0, 0, 0, flags[i], 0};
        u32 existed = 0;
        ItCliItemSetBase(&b, &existed);
        // The row number sits in the lowest bits of the word. Mod would shift it up by 8, so the
        // word is built by hand.
        Name(30 + i, {(ITCLI_MOD_PVP_ITEM << 20) | rows[i]});
        EXPECT_EQ(ItCliGetPvpItemId(30 + i), want[i]) << "row " << rows[i];
    }
    // Low starts at 9, so the 0 below has been written by the call. The outputs are filled even
    // though the result is 0, with 51 as the argument.
    u32 argument = 0, low = 9;
    EXPECT_EQ(ItCliGetPvpItemModifier(0, &argument, &low), 0u) << "the empty row";
    EXPECT_EQ(argument, 51u);
    EXPECT_EQ(low, 0u);
}

}  // namespace

namespace {

std::vector<TextWord> Vec(const TextWord* w) {
    std::vector<TextWord> v;
    // Stops at the terminating 0 without copying it. A null pointer gives an empty vector, so null
    // and empty texts compare equal.
    while (w && *w)
        v.push_back(*w++);
    return v;
}

TEST_F(ItemApi, NamesTakeTheCustomTextAndTheSuffixAfterTheDetail) {
    // Custom text is set on 14 only; 16 stays without it as the comparison for the suffix checks.
    ItCliItemSetCustomText(14, u"Mine");
    Name(14, {});
    Name(16, {});
    const CItem* it = ItCliItemGet(14);
    // Taken as copies before any name is composed, so the comparisons below do not depend on later
    // changes to the record.
    const std::vector<TextWord> stored1 = Vec(it->data.nameForm1), stored3 = Vec(it->data.nameForm3);
    EXPECT_EQ(Vec(ItCliGetItemName(14, 3, 0)), stored1);
    EXPECT_FALSE(Vec(ItCliGetItemName(14, 2, 5)).empty()) << "composed afresh";
    const TextArgs mine = {TextArgStr(7, u"Mine")};
    const TextWord* custom = TextEncodeIdArgs(2503, mine);
    // Stored detail (flags 0xE5 with bit 2) and the custom text after it, or alone.
    const std::vector<TextWord> want =
        stored3.empty() ? Vec(custom) : Vec(TextAppendIdArgs(TextAppendId(it->data.nameForm3, 2), 2503, mine));
    // 0xE5 is 1110 0101 in binary, so bit 2 is already set and the OR only spells it out.
    EXPECT_EQ(Vec(ItCliGetItemDetailName(14, 0xE5 | 0x4, 0)), want);
    const TextWord *name = nullptr, *detail = nullptr;
    // One call gives both parts. 0xFD has bit 4 set too, yet no suffix is expected, because the
    // flags of item 14 lack bit 30.
    ItCliComposeItemName(14, 0xFD | 0x4, 0, 0, &name, &detail);
    EXPECT_EQ(Vec(name), Vec(it->data.nameForm2));
    EXPECT_EQ(Vec(detail), want);
    // Without bit 2 the custom text stays out; bit 4 appends the suffix only for item flags bit 30.
    const std::vector<TextWord> fresh = Vec(ItCliGetItemDetailName(14, 0xE1, 0)), text = {'M', 'i', 'n', 'e'};
    EXPECT_EQ(std::search(fresh.begin(), fresh.end(), text.begin(), text.end()), fresh.end());
    // Bit 4 alone changes nothing: item flag bit 30 is still clear, so the stored detail comes
    // back as it is.
    EXPECT_EQ(Vec(ItCliGetItemDetailName(16, 0xE5 | 0x10, 0)), Vec(ItCliGetItem(16)->nameForm3));
    // Set directly on the record, so the same call with the same flags now differs only by the
    // item.
    ItCliGetContext()->items[16]->data.itemFlags |= 1u << 30;
    const std::vector<TextWord> plain3 = Vec(ItCliGetItem(16)->nameForm3);
    // The suffix 77462 follows the same rule as the custom text: alone if there is no detail,
    // otherwise after text id 2.
    EXPECT_EQ(Vec(ItCliGetItemDetailName(16, 0xE5 | 0x10, 0)),
              plain3.empty() ? Vec(TextEncodeId(77462))
                             : Vec(TextAppendId(TextAppendId(ItCliGetItem(16)->nameForm3, 2), 77462)));
    // The PvP tables compose without an item record.
    ItCliComposePvpItemName(1, 0xFF, &name, &detail);
    // Checks only that some name is composed, since the wording depends on the tables.
    EXPECT_FALSE(Vec(name).empty());
    // Passes no modifier words: a count of 0 and a null list.
    ItCliComposePvpUpgradeName(1, 0xFF, 0, nullptr, &name, &detail);
    EXPECT_FALSE(Vec(name).empty());
}

TEST_F(ItemApi, CustomisationFollowsTheCustomTextAndItemFlag) {
    // The script gives neither item this flag, so it is added to the records. From here on, 16 and
    // 17 differ in that only 17 gets a text.
    ItCliGetContext()->items[16]->data.itemFlags |= ITCLI_IF_CUSTOMIZABLE;
    ItCliGetContext()->items[17]->data.itemFlags |= ITCLI_IF_CUSTOMIZABLE;
    ItCliItemSetCustomText(17, u"Mine");
    ItCliItemSetCustomText(18, u"");
    // The two answers are never both 1: an item with the flag can be customised until it has a
    // text, and counts as customised afterwards.
    const struct {
        u32 item, customised, customisable;
    } kCases[] = {
        {16, 0, 1},   // the flag, no text yet
        {17, 1, 0},   // the flag and the owner's text
        {14, 0, 0},   // neither
        {18, 0, 0},   // an empty text names no owner
        {999, 0, 0},  // an id the client lacks is never fatal
        {ITCLI_ITEM_ID_LIMIT + 5, 0, 0},
    };
    for (const auto& c : kCases) {
        // Adds the item id to any failure below, which the loop would otherwise hide.
        SCOPED_TRACE(c.item);
        EXPECT_EQ(ItCliItemIsCustomized(c.item), c.customised);
        EXPECT_EQ(ItCliItemCanCustomize(c.item), c.customisable);
    }
}

}  // namespace
