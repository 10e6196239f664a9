// Held items of character agents: bundle notices, the server-to-view slot
// map, costume effects of slots 7 and 8 and the messages that cannot apply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Client/Char/ChCliHeld.h"
#include "Text/ConstTables.h"
#include "tests/Client/Char/ChCliKit.h"

namespace ChCliHeldTest {

using chclikit::Calls;
using chclikit::Scope;
using Lines = std::vector<std::string>;

// kUnknown is deliberately not put in the item list, so it stands for an item id the client has no
// data for.
constexpr u32 kSword = 100, kBundle = 101, kBundle2 = 102, kPlain7 = 103, kCostume7 = 104, kCostume8 = 105,
              kCostume8b = 106, kUnknown = 999;

// The first row of a costume table with an effect, 0 when none has one.
u32 RowWithEffect(bool seven) {
    // Rows count from 1, which leaves 0 free to mean that no row was found.
    for (u32 row = 1; row <= (seven ? CONST_COSTUME_ROWS : CONST_COSTUME2_ROWS); ++row) {
        const u32 effect = seven ? ConstCostumeKind(row) : ConstCostumeKind2(row);
        const u32 key = seven ? ConstCostumeGridGet(row, 0, 0) : ConstCostumeGrid2Get(row, 0);
        const u32 found = seven ? ConstCostumeFindRow(key, 0) : ConstCostumeFind(key, 0);
        // The effect must be a valid aura index, and looking up the row's own key must lead back
        // to the same row. Without the second test a key shared with another row could resolve to
        // a different effect than the test expects.
        if (effect < CONST_AURA_COUNT && found == row)
            return row;
    }
    return 0;
}

// Builds the line expected for a preload, with the file name as decimal character codes, each
// followed by a dot: 'AB' would read '65.66.'.
std::string Preload(u32 effect) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(ConstAuraGet(effect)->file, name);
    std::string s = "preload ";
    for (const char16_t* p = name; *p; ++p)
        s += std::to_string(u32(*p)) + ".";
    return s;
}

struct HeldScope : Scope {
    HeldScope() {
        row7 = RowWithEffect(true);
        row8 = RowWithEffect(false);
        // Without a usable row the effect is the none value, and the tests then have to avoid
        // using it as an aura index.
        effect7 = row7 ? ConstCostumeKind(row7) : CH_CLI_EFFECT_NONE;
        effect8 = row8 ? ConstCostumeKind2(row8) : CH_CLI_EFFECT_NONE;
        // A code in no row of either table.
        const u32 none = 0xFFFFFFF0;
        // Each entry is item id, costume code and type. The two items for slot 8 share one code,
        // so replacing one with the other must switch the same effect off and on again.
        chclikit::Items() = {
            {kSword, none, 2},
            {kBundle, none, CH_CLI_ITEM_TYPE_BUNDLE},
            {kBundle2, none, CH_CLI_ITEM_TYPE_BUNDLE},
            {kPlain7, none, 20},
            {kCostume7, row7 ? ConstCostumeGridGet(row7, 0, 0) : none, 20},
            {kCostume8, ConstCostumeGrid2Get(row8 ? row8 : 1, 0), 20},
            {kCostume8b, ConstCostumeGrid2Get(row8 ? row8 : 1, 0), 21},
        };
        Make(5, CH_CLI_ID_PLAYER + 1);
        // Making the agent may itself be recorded; clearing here lets each test begin with an
        // empty call list.
        Calls().clear();
    }
    u32 row7 = 0, row8 = 0, effect7 = 0, effect8 = 0;
};

TEST(ChCliHeld, BundlesInTheHandsAreAnnounced) {
    HeldScope s;
    const u32 hands1[2] = {kBundle, 0};
    const u32 hands2[2] = {kBundle2, kSword};
    ChCliOnHeldItemsHands(5, hands1);
    // The notice comes before the view is updated. The message covers both hands, so the empty
    // second one is cleared explicitly.
    EXPECT_EQ(Calls(), (Lines{"event 10000031 5 101", "held 5 0 101", "clearHeld 5 1"}));
    EXPECT_EQ(ChCliGetAgentBundleItem(5), kBundle);
    Calls().clear();
    ChCliOnHeldItemsHands(5, hands2);  // a bundle for a bundle: the new one only
    EXPECT_EQ(Calls(), (Lines{"event 10000031 5 102", "held 5 0 102", "held 5 1 100"}));
    Calls().clear();
    ChCliOnHeldItemsHands(5, hands2);  // the same again: no notice
    EXPECT_EQ(Calls(), (Lines{"held 5 0 102", "held 5 1 100"}));

    struct Case {
        u32 before, after;
        Lines events;
    };
    // Only a bundle in the new or the old item matters. An unknown item counts as no bundle, so it
    // ends a held bundle just as an empty hand or a sword does.
    const Case cases[] = {
        {kBundle, 0, {"event 10000032 5"}},
        {kSword, 0, {}},
        {kBundle, kSword, {"event 10000032 5"}},
        {kSword, kBundle, {"event 10000031 5 101"}},
        {0, kSword, {}},
        {kBundle, kUnknown, {"event 10000032 5"}},
    };
    for (const Case& c : cases) {
        // Puts the starting item in hand and drops the calls this causes, so the events collected
        // below belong to the change alone.
        ChCliOnHeldItemSet(5, 0, c.before);
        Calls().clear();
        ChCliOnHeldItemSet(5, 0, c.after);
        Lines events;
        for (const std::string& l : Calls())
            if (l.rfind("event", 0) == 0)
                events.push_back(l);
        EXPECT_EQ(events, c.events) << c.before << " -> " << c.after;
        EXPECT_EQ(ChCliGetAgentBundleItem(5), c.after == kBundle ? kBundle : 0u);
        // An empty hand and an unknown item are kept apart: the first gives the empty type, the
        // second 0. The sword's 2 is the type from the item list.
        EXPECT_EQ(ChCliAgentFind(5)->heldItemType, c.after == 0 ? CH_CLI_ITEM_TYPE_EMPTY
                                                    : c.after == kUnknown ? 0u
                                                    : c.after == kSword ? 2u
                                                                        : CH_CLI_ITEM_TYPE_BUNDLE);
    }
}

TEST(ChCliHeld, ServerSlotsReachTheirViewSlots) {
    HeldScope s;
    const u32 items[9] = {10, 11, 12, 13, 14, 15, 16, 0, 0};
    ChCliOnHeldItemsAll(5, items);
    // The calls come in server order, but slots 3 to 6 go to views 5, 3, 6 and 4. A 0 clears its
    // slot instead of being held.
    EXPECT_EQ(Calls(), (Lines{"held 5 0 10", "held 5 1 11", "held 5 2 12", "held 5 5 13", "held 5 3 14",
                              "held 5 6 15", "held 5 4 16", "clearHeld 5 7", "clearHeld 5 8"}));
    // The inverse of the map above: view 3 reads server slot 4 and so gives 14. Reading is done by
    // view slot, setting by server slot.
    const u32 serverOfView[9] = {0, 1, 2, 4, 6, 3, 5, 7, 8};
    for (u32 view = 0; view < 9; ++view)
        EXPECT_EQ(ChCliGetAgentHeldItem(5, view), items[serverOfView[view]]) << view;
    Calls().clear();
    // A single-slot message uses the same map, so server slot 3 again lands in view 5.
    ChCliOnHeldItemSet(5, 3, 33);
    EXPECT_EQ(Calls(), Lines{"held 5 5 33"});
    EXPECT_EQ(ChCliGetAgentHeldItem(5, 5), 33u);
}

TEST(ChCliHeld, CostumeSlotsAddAndRemoveTheirEffects) {
    HeldScope s;
    // Stops here if no row was found, since the lines below would otherwise build a preload from
    // the none effect.
    ASSERT_NE(s.row7, 0u) << "the 23-row table has a row with an effect";
    ChCliOnHeldItemSet(5, 7, kPlain7);  // no costume row: no effect
    EXPECT_EQ(Calls(), Lines{"held 5 7 103"});
    Calls().clear();
    const std::string e7 = std::to_string(s.effect7), e8 = std::to_string(s.effect8);
    ChCliOnHeldItemSet(5, 7, kCostume7);
    // The aura file is preloaded before the effect is switched on, and the view receives the item
    // last.
    EXPECT_EQ(Calls(), (Lines{Preload(s.effect7), "effect 5 " + e7 + " 1", "held 5 7 104"}));
    Calls().clear();
    ChCliOnHeldItemSet(5, 7, 0);
    // The message carries only a 0, so the effect to switch off is worked out from what the slot
    // held before.
    EXPECT_EQ(Calls(), (Lines{"effect 5 " + e7 + " 0", "clearHeld 5 7"}));
    Calls().clear();
    // The compiled 59-row table may give no row an effect; then slot 8
    // only holds.
    ChCliOnHeldItemSet(5, 8, kCostume8);
    ChCliOnHeldItemSet(5, 8, kCostume8b);  // the old effect goes before the new comes
    // This list is built even when no row has an effect and it goes unused. The modulo keeps the
    // aura index within the table in that case and changes nothing for a valid effect.
    const Lines with8 = {Preload(s.effect8 % CONST_AURA_COUNT), "effect 5 " + e8 + " 1", "held 5 8 105",
                         "effect 5 " + e8 + " 0", Preload(s.effect8 % CONST_AURA_COUNT), "effect 5 " + e8 + " 1",
                         "held 5 8 106"};
    const Lines without8 = {"held 5 8 105", "held 5 8 106"};
    EXPECT_EQ(Calls(), s.row8 ? with8 : without8);
    Calls().clear();
    // The same item in another slot has no costume.
    ChCliOnHeldItemSet(5, 6, kCostume8);
    // Costume effects hang on the server slot, not on the item. Server slot 6 maps to view 4,
    // where the item is simply held.
    EXPECT_EQ(Calls(), Lines{"held 5 4 105"});
}

TEST(ChCliHeld, MessagesThatCannotApplyAreDropped) {
    HeldScope s;
    s.Make(6, 0x10000004);  // not a character id: still a character agent
    Calls().clear();
    const u32 items[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Slot 9 is the first one past the valid 0 to 8, and the largest u32 guards against a check
    // that treats the slot as signed.
    ChCliOnHeldItemSet(5, 9, kSword);
    ChCliOnHeldItemSet(5, 0xFFFFFFFF, kSword);
    ChCliOnHeldItemSet(77, 0, kSword);  // no such agent
    ChCliOnHeldItemsHands(77, items);
    ChCliOnHeldItemsAll(77, items);
    EXPECT_EQ(Calls(), Lines{});
    // Reading from a missing agent answers 0, the same as an empty slot, so a caller cannot tell
    // the two apart.
    EXPECT_EQ(ChCliGetAgentHeldItem(77, 0), 0u);
    EXPECT_EQ(ChCliGetAgentBundleItem(77), 0u);
    // Agent 6 accepts the item, so the agent's existence decides here and not the kind of its
    // character id.
    ChCliOnHeldItemSet(6, 0, kSword);
    EXPECT_EQ(ChCliGetAgentHeldItem(6, 0), kSword);
}

}  // namespace ChCliHeldTest
