// The PvP item window's rules: the page table and the upgrade fit rule
// beside a Python model of them (pvp_rules_oracle.py), the page a weapon
// opens on, the template search, the professions of hero data and what
// Create sends or asks.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "Ui/PartyAgents/Competitive/PvpItemRules.h"
#include "tests/TestPyRun.h"

namespace PvpItemRulesTest {

// Checks the PvP item rules as plain functions, with no window or frame system behind them. The
// first test writes the page table and the whole 47 by 47 fit table as text and compares it with
// what a Python script prints. The others walk short literal tables, and the template search gets
// its item types from the TypeOf callback here. The tests share no state, so they can run in any
// order.
TEST(PvpItemRules, PagesAndFitMatchThePythonModel) {
    std::ostringstream got;
    // Page 8 is one past the last real page, so the fallback slot 9 is compared with the model as
    // well.
    for (u32 p = 0; p < 9; ++p) {
        const u32 slot = PvpPageSlot(p);
        got << "page " << p << " " << slot << " " << PvpSlotDefaultType(slot);
        for (u32 t = 0; t < 47; ++t)
            if (PvpPageListsType(p, t))
                got << " " << t;
        got << "\n";
    }
    for (u32 t = 0; t < 47; ++t)
        for (u32 u = 0; u < 47; ++u)
            got << "fit " << t << " " << u << " " << (PvpUpgradeFits(u, t) ? 1 : 0) << "\n";
    std::string want;
    const std::string model = std::string(TL_TEST_SOURCE_DIR) + "/tests/Ui/PartyAgents/Competitive/pvp_rules_oracle.py";
    // A script that fails ends the test here, so a missing or partial answer is never taken for a
    // wrong rule.
    ASSERT_EQ(TestPyRunArgs({model}, "", &want), 0);
    EXPECT_EQ(got.str(), want);
}

TEST(PvpItemRules, PageTableRows) {
    const struct {
        u32 page, tab, slot, defaultType;
    } rows[] = {
        {0, 54107, 0, 46}, {1, 54108, 0, 46}, {2, 50509, 1, 46}, {3, 54109, 4, 16},
        {4, 54110, 2, 7},  {5, 54111, 6, 13}, {6, 54112, 3, 19}, {7, 54113, 5, 4},
        {8, 0, 9, 46},     {0xFFFFFFFF, 0, 9, 46},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(PvpPageTabText(r.page), r.tab) << r.page;
        EXPECT_EQ(PvpPageSlot(r.page), r.slot) << r.page;
        // The default type follows from the slot, not from the page: page 3 gives slot 4, and slot
        // 4 gives type 16. Pages 0 and 1 share slot 0 and so share type 46.
        EXPECT_EQ(PvpSlotDefaultType(PvpPageSlot(r.page)), r.defaultType) << r.page;
    }
}

TEST(PvpItemRules, InitialPageProfessionAndSwatches) {
    const struct {
        u32 type, page;
    } weapons[] = {{5, 0}, {35, 0}, {2, 1}, {28, 1}, {36, 1}, {12, 2}, {39, 2}, {16, 3}, {0, 3}, {0xFFFFFFFF, 3}};
    for (const auto& w : weapons)
        EXPECT_EQ(PvpInitialPage(w.type), w.page) << w.type;
    // Values up to 11 pass through and larger ones are held at 11, so 12 and 255 both give 11.
    const struct {
        u32 value, profession;
    } professions[] = {{0, 0}, {1, 1}, {10, 10}, {11, 11}, {12, 11}, {255, 11}, {0xFFFFFFFF, 11}};
    for (const auto& p : professions)
        EXPECT_EQ(PvpProfession(p.value), p.profession) << p.value;
    const u32 colours[8] = {9, 2, 3, 4, 5, 6, 7, 8};
    for (u32 s = 0; s < 8; ++s)
        EXPECT_EQ(PvpSwatchColour(s), colours[s]);
    EXPECT_EQ(PvpSwatchColour(8), 0u);
}

u32 TypeOf(u32 item) {
    return item / 100;  // items 500-599 are of type 5, 1600-1699 of type 16
}

TEST(PvpItemRules, TemplateSearchReadsAtMostSevenEntries) {
    PvpTemplate t{};
    t.count = 3;
    t.entries[0] = {4, 1601, 0, {}, 0};   // armour slot 4
    t.entries[1] = {0, 700, 1, {5}, 0};   // type 7: not on page 0
    t.entries[2] = {0, 512, 2, {1, 2}, 0};
    // Page 0 stands for slot 0. Entry 1 has that slot but type 700 / 100 = 7, which the page does
    // not list, so the search goes on to entry 2 with type 512 / 100 = 5.
    EXPECT_EQ(PvpTemplateFind(t, 0, TypeOf), &t.entries[2]);
    EXPECT_EQ(PvpTemplateFind(t, 3, TypeOf), &t.entries[0]);
    EXPECT_EQ(PvpTemplateFind(t, 4, TypeOf), nullptr);
    // An entry without an item counts for its slot.
    t.entries[1] = {0, 0, 1, {5}, 0};
    // Entries 1 and 2 both match now, and the first one wins.
    EXPECT_EQ(PvpTemplateFind(t, 0, TypeOf), &t.entries[1]);
    // Beyond the count nothing is read; a count beyond seven reads seven.
    t.count = 1;
    EXPECT_EQ(PvpTemplateFind(t, 0, TypeOf), nullptr);
    // Index 6 is the seventh and last entry that may be read; its slot 2 belongs to page 4.
    t.entries[6] = {2, 705, 0, {}, 0};
    for (u32 count : {7u, 8u, 255u, 0xFFFFFFFFu}) {
        t.count = count;
        EXPECT_EQ(PvpTemplateFind(t, 4, TypeOf), &t.entries[6]) << count;
    }
    t.count = 6;
    EXPECT_EQ(PvpTemplateFind(t, 4, TypeOf), nullptr);
}

TEST(PvpItemRules, CreateAsksOrSends) {
    const PvpSelection item{12, {3, 0, 7}, 5};
    const PvpSelection upgradesOnly{0, {0, 9, 0}, 0};
    const struct {
        const char* what;
        PvpSelection s;
        u32 page;
        bool equips, confirmed;
        u32 flags;
        u32 action, slot, equip, count;
    } cases[] = {
        {"a plain item in the slot: asked first", item, 3, true, false, 0x10, PVP_CREATE_ASK_REPLACE, 4, 0, 0},
        {"nothing in the slot: asked first", item, 0, true, false, 0, PVP_CREATE_ASK_REPLACE, 0, 0, 0},
        {"confirmed: sent", item, 3, true, true, 0, PVP_CREATE_SEND, 4, 0, 2},
        {"a kept PvP item and an item chosen", item, 3, true, false, 0x10000010, PVP_CREATE_ASK_KEPT, 4, 0, 0},
        {"a kept PvP item and only upgrades", upgradesOnly, 3, true, false, 0x10000010, PVP_CREATE_SEND, 4, 0, 1},
        {"a PvP item not kept", item, 7, true, false, 0x10000000, PVP_CREATE_SEND, 5, 0, 2},
        {"to the inventory: never asked", item, 3, false, false, 0, PVP_CREATE_SEND, 9, 255, 2},
    };
    for (const auto& c : cases) {
        const PvpCreateRequest r = PvpCreateDecide(c.s, c.page, c.equips, c.confirmed, c.flags);
        EXPECT_EQ(r.action, c.action) << c.what;
        EXPECT_EQ(r.slot, c.slot) << c.what;
        EXPECT_EQ(r.equip, c.equip) << c.what;
        // The count is compared for sent requests only; the 0 in the asking rows claims nothing.
        if (r.action == PVP_CREATE_SEND) {
            EXPECT_EQ(r.count, c.count) << c.what;
        }
    }
    // Upgrades in the order of lists 5, 6 and 3, empty ones left out.
    const PvpCreateRequest r = PvpCreateDecide(PvpSelection{1, {8, 0, 6}, 0}, 0, false, false, 0);
    // Stops the test before the two upgrades are read if the empty middle one was not dropped.
    ASSERT_EQ(r.count, 2u);
    EXPECT_EQ(r.upgrades[0], 8u);
    EXPECT_EQ(r.upgrades[1], 6u);
}

}  // namespace PvpItemRulesTest
