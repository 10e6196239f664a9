// The item helpers on fake item and character clients: which request each
// move and equip sends, with which fields, and the agent-inventory mapping.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Client/Char/ChCliHero.h"
#include "Ui/SkillsItems/Items/GmItemHelpers.h"

namespace {

using Sent = std::vector<std::string>;

struct FakeItem {
    u32 quantity;
    u32 equipSlot;  // 9: not equipped
    u32 bagInUse;   // 16: not a bag in use
    // Anything but 0 here marks a bag that may not move: item 14 has 2, and its move answers 2 and
    // sends nothing.
    u32 bagSecond;
    u32 inventory;
};

constexpr u32 kPlayer = 100, kOwnInventory = 7;
// The second value is the hero's agent and the third the inventory: agent 200 owns inventory 20
// and agent 300 owns 30.
const HeroAgent kHeroes[] = {{1, 200, 20, 0, {}, 0}, {2, 300, 30, 0, {}, 0}};

std::map<u32, FakeItem> g_items;
u32 g_current = kOwnInventory;
Sent g_sent;

void Record(const std::string& s) { g_sent.push_back(s); }
// Puts a space before each number, so the request number can be joined in front: "117" and {10, 2,
// 5} give "117 10 2 5".
std::string Words(std::initializer_list<u32> w) {
    std::string out;
    for (u32 v : w)
        out += " " + std::to_string(v);
    return out;
}

// Matched to the fields of GmItemHelperOps by position. The senders only record a line that starts
// with the request's number, and g_items is never changed by them. Bag index n becomes id 1000 + n
// and a negative index 0. The lookups through at() throw for an unknown item, so the helpers have
// to ask whether it exists first.
const GmItemHelperOps kFakes = {
    [](u32 item) { return u32(g_items.count(item)); },
    [](u32 item) { return g_items.at(item).quantity; },
    [](u32 item) { return g_items.at(item).equipSlot; },
    [](u32 item, u32* a, u32* b) {
        *a = g_items.at(item).bagInUse;
        *b = g_items.at(item).bagSecond;
    },
    [](u32 item) { return g_items.count(item) ? g_items.at(item).inventory : 0u; },
    [] { return g_current; },
    [](i32 index) { return index < 0 ? 0u : 1000u + u32(index); },
    [](u32 item, u32 bag, u32 place) { return Record("117" + Words({item, bag, place})), 1u; },
    [](u32 item, u32 q, u32 bag, u32 place) { return Record("120" + Words({item, q, bag, place})), 1u; },
    [](u32 item, u32 bag, u32 place) { return Record("128" + Words({item, bag, place + 1})), 1u; },
    [] { return kPlayer; },
    [](u32* cursor) -> const HeroAgent* { return *cursor < 2 ? &kHeroes[(*cursor)++] : nullptr; },
    [](u32 agent) -> const HeroAgent* {
        // A null result means that the agent is no hero in the party, which the tests use with
        // agent 400.
        for (const HeroAgent& h : kHeroes)
            if (h.agent == agent)
                return &h;
        return nullptr;
    },
    [](u32 item) { Record("52" + Words({item})); },
    [](u32 agent, u32 item) { Record("53" + Words({agent, item})); },
    [](u32 slot, u32 bag, u32 place) { Record("83" + Words({slot, bag, place})); },
    [](u32 agent, u32 slot, u32 bag, u32 place) { Record("84" + Words({agent, slot, bag, place})); },
    [](u32 file) { Record("sound" + Words({file})); },
};

class ItemHelpers : public ::testing::Test {
protected:
    // The items, the current inventory and the record are globals shared by the tests, so they are
    // set anew for each one; a test that clears g_current does not affect the next.
    void SetUp() override {
        g_items = {
            {10, {10, 9, 16, 0, kOwnInventory}},   // a stack of 10 in a bag
            {11, {1, 2, 16, 0, kOwnInventory}},    // the player's chest piece
            {12, {1, 4, 16, 0, 20}},               // the first hero's helmet
            {13, {1, 9, 3, 0, kOwnInventory}},     // a bag in use as bag 3
            {14, {1, 9, 4, 2, kOwnInventory}},     // a bag in use with a second value
            {15, {3, 0, 16, 0, kOwnInventory}},    // an equipped stack the server set to 3
            {16, {1, 1, 16, 0, 55}},               // equipped in an inventory nobody owns
        };
        g_current = kOwnInventory;
        g_sent.clear();
        GmItemHelpersInstall(&kFakes);
    }
    void TearDown() override { GmItemHelpersInstall(nullptr); }
};

// The request follows from the item's state. A bag in use goes by 128, with the place plus one.
// Item 11 is worn in slot 2 of the player's own inventory, so moving it to bag index 1 gives "83 2
// 1001 6"; item 12 is in inventory 20, so the request is 84 and names agent 200. Item 15 is worn,
// so asking for 2 of its 3 still unequips the whole.
TEST_F(ItemHelpers, MovesSendTheRequestOfTheirKind) {
    const struct {
        const char* what;
        u32 item, quantity, bag, place, result;
        Sent sent;
    } cases[] = {
        {"a whole stack", 10, 10, 2, 5, 0, {"117 10 2 5"}},
        {"part of a stack", 10, 3, 2, 5, 0, {"120 10 3 2 5"}},
        {"a bag in use", 13, 1, 4, 2, 0, {"128 13 4 3"}},
        {"a bag in use that may not move", 14, 1, 4, 2, 2, {}},
        {"the player's equipment into a bag", 11, 1, 1, 6, 0, {"sound 91625", "83 2 1001 6"}},
        {"a hero's equipment into a bag", 12, 1, 0, 255, 0, {"sound 91625", "84 200 4 1000 255"}},
        {"part of an equipped stack moves whole", 15, 2, 3, 0, 0, {"sound 91625", "83 0 1003 0"}},
        {"equipment of an unknown inventory", 16, 1, 0, 0, 0, {}},
        {"an item the server withdrew", 99, 1, 0, 0, 0, {}},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so the expected list holds only that case's requests.
        g_sent.clear();
        EXPECT_EQ(GmItemHelpersMove(c.item, c.quantity, c.bag, c.place), c.result) << c.what;
        EXPECT_EQ(g_sent, c.sent) << c.what;
    }
}

TEST_F(ItemHelpers, EquipAndUnequipAddressThePlayerOrAHero) {
    GmItemHelpersEquip(10, kPlayer);
    GmEquipItem(10, 300);
    // Bag index -1 stands for no particular bag and is sent as bag id 0.
    GmUnequipToBag(kPlayer, 3, -1, 255);
    // With no current inventory the unequip still plays its sound but sends no request, which is
    // why the expected list ends with a sound alone.
    g_current = 0;
    GmUnequipToBag(kPlayer, 3, 0, 1);
    EXPECT_EQ(g_sent, (Sent{"sound 91608", "52 10", "sound 91608", "53 300 10", "sound 91625", "83 3 0 255",
                            "sound 91625"}));
}

// GmItemHelpersEquip drops an unknown agent, item 0 and agent 0 quietly, where GmEquipItem ends
// the program for an unknown agent or item 0. The last call, with a hero who is present, shows
// that sending does work in this set-up.
TEST_F(ItemHelpers, AnEquipForAnAgentThatLeftSendsNothing) {
    // The hero the confirmation named has left the party by its answer.
    GmItemHelpersEquip(10, 400);
    GmItemHelpersEquip(0, kPlayer);
    GmItemHelpersEquip(10, 0);
    EXPECT_TRUE(g_sent.empty());
    GmItemHelpersEquip(10, 300);
    EXPECT_EQ(g_sent, (Sent{"sound 91608", "53 300 10"}));
}

// The mapping must give the same pairs in both directions, for the player as well as the heroes.
// An inventory or agent that nobody has maps to 0, while asking about 0 itself is a programming
// error.
TEST_F(ItemHelpers, AgentsAndInventoriesMapBothWays) {
    const u32 pairs[][2] = {{kPlayer, kOwnInventory}, {200, 20}, {300, 30}};
    for (const auto& p : pairs) {
        EXPECT_EQ(GmGetInventoryAgent(p[1]), p[0]);
        EXPECT_EQ(GmGetAgentItemRecord(p[0]), p[1]);
    }
    EXPECT_EQ(GmGetInventoryAgent(55), 0u);
    EXPECT_EQ(GmGetAgentItemRecord(400), 0u);
}

// The two lowest bits are weapon slots, and 4 and 0x100 are armor. A mask may be both, as 0x103
// is, or neither, as 0 is. 0x1FF is the largest valid mask.
TEST_F(ItemHelpers, SlotMasks) {
    const struct {
        u32 mask;
        bool armor, weapon;
    } cases[] = {{0, false, false}, {1, false, true}, {2, false, true}, {4, true, false},
                 {0x100, true, false}, {0x103, true, true}, {0x1FF, true, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(GmIsArmorSlotMask(c.mask), c.armor) << c.mask;
        EXPECT_EQ(GmIsWeaponSlotMask(c.mask), c.weapon) << c.mask;
    }
}

// The second argument is matched against the message the dying process prints, so rewording an
// assertion breaks this test. The death runs in a child process, so nothing it records reaches
// g_sent here.
TEST_F(ItemHelpers, ProgrammingErrors) {
    EXPECT_DEATH(GmIsArmorSlotMask(0x200), "slot mask");
    EXPECT_DEATH(GmIsWeaponSlotMask(0x200), "slot mask");
    EXPECT_DEATH(GmEquipItem(10, 400), "no hero");
    EXPECT_DEATH(GmUnequipToBag(400, 2, 0, 0), "no hero");
    EXPECT_DEATH(GmEquipItem(0, kPlayer), "equip without");
    EXPECT_DEATH(GmGetInventoryAgent(0), "no inventory");
    EXPECT_DEATH(GmGetAgentItemRecord(0), "no agent");
    EXPECT_DEATH(GmMoveItem(10, 0, 0, 0), "no items");
    // The bag index may be at most 15, so 16 is the first one refused.
    EXPECT_DEATH(GmMoveItem(10, 1, 16, 0), "beyond 15");
}

// An item passes only if it is held, has the flag 0x200 clear, is of a dyeable type and belongs to
// the player. 0x1FF passes, so the lower nine flags do not matter; type 24 passes and type 10 does
// not; owner 0 is refused like another player.
TEST(InvDye, TheDyeTestTakesThePlayersOwnUndyedItems) {
    // Hides the file's kPlayer of 100 within this test, which needs no fake clients.
    constexpr u32 kPlayer = 5;
    const struct {
        bool held;
        u32 flags, type, owner;
        bool dyeable;
    } cases[] = {
        {true, 0, 24, kPlayer, true},      {false, 0, 24, kPlayer, false}, {true, 0x200, 24, kPlayer, false},
        {true, 0x1FF, 24, kPlayer, true},  {true, 0, 10, kPlayer, false},  {true, 0, 24, 0, false},
        {true, 0, 24, kPlayer + 1, false},
    };
    for (const auto& c : cases) {
        // Only the flags are printed in hex; std::dec sets the stream back for the type and owner.
        SCOPED_TRACE(testing::Message() << c.held << " " << std::hex << c.flags << " " << std::dec << c.type << " "
                                        << c.owner);
        EXPECT_EQ(GmItemDyeableFrom(c.held, c.flags, c.type, c.owner, kPlayer), c.dyeable);
    }
}

}  // namespace
