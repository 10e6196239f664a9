/*
 * Exercises the item tables and the colour arithmetic built on them, from dye records to shop
 * rows. A dye value is a row of 4-bit dye numbers that is turned into a five-byte record and from
 * there into a colour adjustment. Sealed decks are drawn from a seed and checked for size, pool
 * and repeatability. The remaining tests walk the recipe, store, upgrade and address tables,
 * mainly at their edges. Bad server values must be logged and survived, while a caller's bad index
 * ends the process.
 */
#include "Text/ConstItem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"

namespace {

// The optional mean colour is left out here; the mixing test asks for it.
std::vector<u8> Rec(u32 value, u32 variant) {
    u8 r[5];
    ConstItemDyeRecord(value, variant, r);
    return std::vector<u8>(r, r + 5);
}

std::vector<u8> Dye(u32 colour, u32 variant) {
    const u8* r = ConstItemDyeGet(colour, variant);
    return std::vector<u8>(r, r + 5);
}

// Counts log lines through a listener. The test resets it before use and removes the listener
// afterwards, so that messages from other tests are not counted.
u32 g_logged;
void Count(u32, const char16_t*) {
    ++g_logged;
}

TEST(ConstItem, DyesAndMixtures) {
    const std::vector<u8> neutral = {0x80, 0x40, 0x00, 0x40, 0x80};
    EXPECT_EQ(Dye(0, 7), neutral);
    // A value that is just one dye number yields the table's record unchanged.
    EXPECT_EQ(Rec(0x2, 17), Dye(2, 17));
    // One dye in the second nibble is mixed: contrast + 10, saturation re-encoded.
    const std::vector<u8> mixed = Rec(0x20, 17);
    EXPECT_NE(mixed, Dye(2, 17));
    EXPECT_EQ(mixed[0], Dye(2, 17)[0]);
    EXPECT_EQ(mixed[1], std::min(255, Dye(2, 17)[1] + 10));
    // Nibbles 0, 14 and 15 are skipped; the variant above 49 is variant 1.
    EXPECT_EQ(Rec(0xF0E2, 3), Rec(0x20, 3));
    EXPECT_EQ(Rec(0x3E02, 3), Rec(0x32, 3));
    EXPECT_EQ(Rec(0x2, 50), Dye(2, 1));
    ColorAdjust a;
    ConstItemColorGet(0x2, ITEM_FLAG_DYED, 17, &a);
    ColorAdjust b;
    ConstDyeToAdjust(Dye(2, 17).data(), &b);
    EXPECT_EQ(a.hue, b.hue);
    ConstDyeToAdjust(neutral.data(), &b);
    // The neutral record must decode to no brightness shift and to factors of exactly 1.
    EXPECT_FLOAT_EQ(b.brightness, 0.0f);
    EXPECT_FLOAT_EQ(b.contrast, 1.0f);
    EXPECT_FLOAT_EQ(b.saturation, 1.0f);
    EXPECT_FLOAT_EQ(b.lightness, 1.0f);
    // The flag decides how the value is read: 0 is the default for a dyed item and 57400 for an
    // undyed one, so 57400 with the flag set is a real colour.
    EXPECT_EQ(ConstItemColorIsDefault(0, ITEM_FLAG_DYED), 1u);
    EXPECT_EQ(ConstItemColorIsDefault(57400, 0), 1u);
    EXPECT_EQ(ConstItemColorIsDefault(57400, ITEM_FLAG_DYED), 0u);
}

// The dye colours' RGB and their mix: the mix of the item colours averages
// the same colours the same way.
TEST(ConstItem, DyeColoursAndTheirMix) {
    // Channels are averaged as distances from 255, rounded down and turned back. For 0 and 1 the
    // distances 255 and 254 average to 254, which gives 1.
    const struct {
        std::vector<u32> rgb;
        u32 mixed;
    } cases[] = {
        {{0xFFFF0000}, 0xFFFF0000},
        {{0xFFFF0000, 0xFFFFFFFF}, 0xFFFF8080},  // 255 - floor(255 / 2)
        {{0xFF000000, 0xFF010101}, 0xFF010101},  // toward the lighter value
        {{0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0}, 0xFF586878},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConstDyeColorMix(u32(c.rgb.size()), c.rgb.data()), c.mixed);
    // None of these values contains a nibble 0, 14 or 15, so the loop can take every nibble as a
    // dye. 0xDD counts the same dye twice.
    for (const u32 value : {0x21u, 0x3Du, 0x1234u, 0xDDu}) {
        std::vector<u32> rgb;
        for (u32 v = value; v; v >>= 4)
            rgb.push_back(ConstDyeColorRgb(v & 15));
        u8 record[5], mean[3];
        ConstItemDyeRecord(value, 0, record, mean);
        const u32 mixed = ConstDyeColorMix(u32(rgb.size()), rgb.data());
        // The record's mean has three channels, so the opaque alpha is added before the two
        // results are compared.
        EXPECT_EQ(mixed, 0xFF000000u | u32(mean[0]) << 16 | u32(mean[1]) << 8 | mean[2]) << std::hex << value;
    }
    EXPECT_EQ(ConstDyeColorName(0), 0u);
    EXPECT_NE(ConstDyeColorName(13), ConstDyeColorName(12));
    EXPECT_DEATH(ConstDyeColorName(14), "ConstDyeColor");
    EXPECT_DEATH(ConstDyeColorMix(0, nullptr), "ConstDyeColor");
}

TEST(ConstItem, ServerColourValuesNeverEndTheProcess) {
    g_logged = 0;
    LogAddListener(Count);
    // A fifth dye: the first four are mixed.
    EXPECT_EQ(Rec(0x23456, 5), Rec(0x3456, 5));
    EXPECT_EQ(g_logged, 1u);
    // The dye flag with no dye nibble: the neutral adjustment.
    EXPECT_EQ(Rec(0xFFFE0, 5), std::vector<u8>({0x80, 0x40, 0x00, 0x40, 0x80}));
    EXPECT_EQ(Rec(15, 5), std::vector<u8>({0x80, 0x40, 0x00, 0x40, 0x80}));
    // The two values without a usable dye add one line each to the first.
    EXPECT_EQ(g_logged, 3u);
    LogRemoveListener(Count);
}

TEST(ConstItem, PackedColours) {
    ConstColorInit();
    ColorAdjust a;
    // Fields of the demo layout: 6 bits -0.5..0.5, 6 bits 0..2, 8 bits hue,
    // 5 bits 0..2, 7 bits 0..2.
    ConstItemColorGet(63u | 0u << 6 | 255u << 12 | 31u << 20 | 0u << 25, 0, 0, &a);
    EXPECT_FLOAT_EQ(a.brightness, 0.5f);
    EXPECT_FLOAT_EQ(a.contrast, 0.0f);
    EXPECT_NEAR(a.hue, 6.2831853f, 1e-5);
    EXPECT_FLOAT_EQ(a.saturation, 2.0f);
    EXPECT_FLOAT_EQ(a.lightness, 0.0f);
    // The row takes the high four bits and the strength the low four: 13 and 4 make 0xD4. A row of
    // 16 would not fit, and the bounds test expects it to be refused.
    EXPECT_EQ(ConstColorPack(13, 4), 0xD4);
    u32 row, strength;
    ConstColorUnpack(0xD4, &row, &strength);
    EXPECT_EQ(row, 13u);
    EXPECT_EQ(strength, 4u);
    ConstColorFromPacked(ConstColorPack(0, 15), &a);
    EXPECT_FLOAT_EQ(a.brightness, 0.4f);
    ConstColorFromPacked(ConstColorPack(4, 0), &a);
    EXPECT_FLOAT_EQ(a.brightness, -1.0f);
}

TEST(ConstItem, TeamsAndStoreKinds) {
    EXPECT_EQ(ConstTeamColor(1), 0xFF0000FFu);
    EXPECT_EQ(ConstTeamColor(9), 0xFF606060u);
    EXPECT_EQ(ConstTeamColorLight(9), 0xFFCCCCCCu);
    // Name ids do not simply count up with the team: team 1 has 2174, but team 9 has 2180 rather
    // than 2182.
    EXPECT_EQ(ConstTeamColorName(9), 2180u);
    EXPECT_EQ(ConstTeamColorName(1), 2174u);
    ColorAdjust a;
    ConstTeamColorAdjust(5, &a);
    EXPECT_FLOAT_EQ(a.hue, 4.68f);
    EXPECT_FLOAT_EQ(a.lightness, 1.09f);
    const u32 kinds[][3] = {{1, 2, 1}, {2, 2, 3}, {2, 3, 5}, {2, 4, 4}, {2, 5, 6}, {2, 9, 2}};
    for (const auto& k : kinds)
        EXPECT_EQ(ConstStoreVariant(k[0], k[1]), k[2]);
}

TEST(ConstItem, SealedDecks) {
    TArray<u32> deck;
    // Seed 0 stands for no deck, so the result is empty rather than a draw from that seed.
    ConstSealedDeckBuild(&deck, 0, 20, 1, false);
    EXPECT_EQ(deck.Count(), 0u);
    ConstSealedDeckBuild(&deck, 1234, 20, 1, false);
    ASSERT_EQ(deck.Count(), 20u);
    EXPECT_EQ(deck[0], 10u);  // the fixed skill of profession 1 (demo)
    // The split for 20 skills is 17 normals and 3 elites, with the fixed skill counted among the
    // normals. A deck of 12 keeps 3 elites and has 9 normals.
    EXPECT_EQ(ConstSealedDeckNormals(20, 1), 17u);
    EXPECT_EQ(ConstSealedDeckElites(20, 1), 3u);
    EXPECT_EQ(ConstSealedDeckElites(12, 4), 3u);
    EXPECT_EQ(ConstSealedDeckNormals(12, 4), 9u);
    std::vector<u32> all(deck.begin(), deck.end());
    std::sort(all.begin(), all.end());
    // After sorting, equal skills would be neighbours, so this proves that no skill was drawn
    // twice.
    EXPECT_EQ(std::unique(all.begin(), all.end()), all.end());
    // 16 drawn normals, then 3 elites from the elite list (ids after the pool).
    for (u32 k = 1; k < 17; ++k)
        EXPECT_TRUE(deck[k] >= 11 && deck[k] < 113) << deck[k];
    for (u32 k = 17; k < 20; ++k)
        EXPECT_TRUE(deck[k] >= 113 && deck[k] < 149) << deck[k];
    TArray<u32> again;
    ConstSealedDeckBuild(&again, 1234, 20, 1, false);
    // The same seed must give the same skills in the same order, since a deck can then be rebuilt
    // from its seed alone.
    EXPECT_TRUE(std::equal(deck.begin(), deck.end(), again.begin(), again.end()));
    // The lookup rebuilds membership from the seed and must agree with the 20-skill deck. The
    // range runs past the last elite id, 148, so skills outside both pools are tested too.
    for (u32 skill = 0; skill < 160; ++skill) {
        const bool normal = std::find(deck.begin(), deck.begin() + 17, skill) != deck.begin() + 17;
        const bool elite = std::find(deck.begin() + 17, deck.end(), skill) != deck.end();
        EXPECT_EQ(ConstSealedDeckContains(skill, 1234, 1, false), normal ? 1u : 0u) << skill;
        EXPECT_EQ(ConstSealedDeckContains(skill, 1234, 1, true), elite ? 1u : 0u) << skill;
    }
    // With seed 0 the lookup accepts this skill, although the deck built from that seed is empty.
    EXPECT_EQ(ConstSealedDeckContains(77, 0, 1, false), 1u);
    EXPECT_EQ(ConstSealedDeckContains(2, 99, 0, false), 1u);
    EXPECT_EQ(ConstSealedDeckContains(3, 99, 0, false), 0u);
    TArray<u32> every;
    ConstSealedDeckBuild(&every, 99, 20, 11, true);
    ASSERT_GE(every.Count(), 2u);
    // Skills 0 and 2 close this list. The lookup above likewise accepts 2 for profession 0.
    EXPECT_EQ(every[every.Count() - 2], 0u);
    EXPECT_EQ(every[every.Count() - 1], 2u);
}

TEST(ConstItemDeathTest, Bounds) {
    EXPECT_DEATH(ConstTeamColor(0), "ConstColor");
    EXPECT_DEATH(ConstItemDyeGet(14, 0), "ConstItemColor");
    EXPECT_DEATH(ConstColorPack(16, 0), "ConstColor");
    EXPECT_DEATH(ConstSealedDeckElites(20, 11), "ConstSealedDeck");
    EXPECT_DEATH(ConstCraftRecipeGet(0), "ConstCraftRecipe");
    EXPECT_DEATH(ConstCraftRecipeGet(CONST_CRAFT_NO_RECIPE), "ConstCraftRecipe");
}

// The demo recipes: ids 1-1512 map to their rows, materials in the listed
// order, none past the count.
TEST(ConstItem, CraftRecipesFromTheDemoRows) {
    // Materials are pairs of kind and count. Recipe 4 has none and must carry a null pointer, so
    // the loop over its zero entries doesn't touch it.
    const struct {
        u32 id, gold, points;
        std::vector<std::pair<u32, u32>> materials;
    } kCases[] = {
        {1, 100, 0, {{0, 2}, {5, 1}}},
        {2, 250, 1, {{3, 5}}},
        {3, 5000, 0, {{0, 10}, {3, 10}, {7, 2}, {12, 1}}},
        {4, 100, 0, {}},
        {CONST_CRAFT_RECIPES, 50, 0, {{0, 1}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.id);
        const ConstCraftRecipeRecord* r = ConstCraftRecipeGet(c.id);
        EXPECT_EQ(r->gold, c.gold);
        EXPECT_EQ(r->skillPoints, c.points);
        ASSERT_EQ(r->materialCount, c.materials.size());
        EXPECT_EQ(r->materials == nullptr, c.materials.empty());
        for (u32 i = 0; i < r->materialCount; ++i)
            EXPECT_EQ(std::make_pair(r->materials[i].kind, r->materials[i].count), c.materials[i]) << i;
    }
}

}  // namespace

namespace {

TEST(ConstItem, StoreCategoriesComeAsSortedRuns) {
    // The index has to be built before the sorted rows and category runs are read.
    ConstStoreIndexBuild();
    std::vector<bool> seen(CONST_STORE_ROWS, false);
    u32 next = 0;
    // Starts below zero so that category 0 passes the first comparison.
    int lastCategory = -1;
    for (u32 c = 0; c < ConstStoreCategoryCount(); ++c) {
        u32 first, last;
        ConstStoreCategory(c, &first, &last);
        // Both ends of a run are inclusive, and the next one must begin right after it. Together
        // with the final count, this shows that the runs cover the sorted rows without gap or
        // overlap.
        ASSERT_EQ(first, next);
        ASSERT_LE(first, last);
        const u32 category = ConstStoreSorted(first)->category;
        EXPECT_GT(int(category), lastCategory);
        lastCategory = int(category);
        u32 lastId = 0;
        for (u32 p = first; p <= last; ++p) {
            const ConstStoreRecord* r = ConstStoreSorted(p);
            EXPECT_EQ(r->category, category);
            // The first row is exempt because its id may be 0, which is not greater than the
            // starting value.
            EXPECT_TRUE(p == first || r->id > lastId);
            lastId = r->id;
            seen[r->id] = true;
        }
        next = last + 1;
    }
    EXPECT_EQ(next, CONST_STORE_ROWS);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0);
    for (u32 r = 0; r < CONST_STORE_ROWS; ++r)
        EXPECT_EQ(ConstStoreGet(r)->id, r);
    EXPECT_DEATH(ConstStoreGet(100), "ConstStore");
}

}  // namespace

namespace {

TEST(ConstItem, CompetitiveItemsAndUpgrades) {
    EXPECT_EQ(ConstItemPvpGet(0)->fileId, 0u);
    EXPECT_EQ(ConstItemPvpUpgradeGet(0)->fileId, 0u);
    for (u32 id = 0; id < CONST_PVP_ITEMS; ++id) {
        const u32* m = ConstItemPvpGet(id)->modifiers;
        u32 n = 0;
        // The modifier list has no stored length and ends with a marker. The cap of 64 makes a
        // list without one fail the assertion below.
        while (m[n] != CONST_PVP_MODS_END && n < 64)
            ++n;
        ASSERT_LT(n, 64u) << id;
    }
    std::vector<u32> unlocks;
    for (u32 id = 0; id < CONST_PVP_UPGRADES; ++id)
        unlocks.push_back(ConstItemPvpUpgradeGet(id)->unlockId);
    std::sort(unlocks.begin(), unlocks.end());
    // Two upgrades with the same unlock id could not be told apart by it, so the sorted ids must
    // hold no equal neighbours.
    EXPECT_EQ(std::unique(unlocks.begin(), unlocks.end()), unlocks.end());
    EXPECT_DEATH(ConstItemPvpGet(340), "ConstItemPvp");
    EXPECT_DEATH(ConstItemPvpUpgradeGet(390), "ConstItemPvp");
}

}  // namespace

namespace {

TEST(ConstItem, SkinHairTextsAndAddresses) {
    u32 n = 0;
    // The lists are rows of five bytes, with the row count returned through the pointer. The flag
    // selects a different list for the same arguments, hence the comparison of addresses.
    const u8(*skin)[5] = ConstColorSkinList(2, false, 4, &n);
    EXPECT_GT(n, 0u);
    u32 m = 0;
    const u8(*alt)[5] = ConstColorSkinList(2, true, 4, &m);
    EXPECT_NE(skin, alt);
    ConstColorHairList(3, true, 10, &m);
    EXPECT_GT(m, 0u);
    EXPECT_EQ(ConstItemNamePart(548), 66548u);  // demo ids
    EXPECT_EQ(ConstItemKindText(13), 65013u);
    EXPECT_EQ(ConstAddressCountryCount(), 196u);
    EXPECT_EQ(ConstAddressStateCount(), 61u);
    EXPECT_EQ(std::string(ConstAddressCountry(195)->code).size(), 2u);
    // The address tables answer an index past the end with null, so callers must check the result.
    // The skin and hair lists below end the process instead.
    EXPECT_EQ(ConstAddressCountry(196), nullptr);
    EXPECT_EQ(ConstAddressState(61), nullptr);
    EXPECT_DEATH(ConstColorSkinList(4, false, 0, &n), "ConstColorSkin");
    EXPECT_DEATH(ConstColorHairList(0, false, 11, &n), "ConstColorHair");
    EXPECT_DEATH(ConstColorHairWord(243), "ConstColorHair");
    EXPECT_DEATH(ConstItemNamePart(549), "ConstItem");
}

}  // namespace

namespace {

TEST(ConstItem, ItemTextTables) {
    EXPECT_EQ(ConstItemRecordGet(1)->kind, 1u);
    // Record ids start at 1, so id 1512 is row 1511, and both 0 and 1513 are out of range.
    EXPECT_EQ(ConstItemRecordGet(1512)->word, 100u + 1511u);
    u32 value;
    // The word comes back as the result and the cell's value through the pointer; here the word is
    // the value plus 1000.
    EXPECT_EQ(ConstItemGridWord(5, 10, 5, &value), 1000u + 329u);
    EXPECT_EQ(value, 329u);
    EXPECT_EQ(ConstItemTriple(40)[0], 40u);
    EXPECT_EQ(ConstItemSeven(32)[6], 252u);  // the end of the last book's pages
    EXPECT_NE(ConstItemColorRef(7), nullptr);
    EXPECT_EQ(ConstItemColorRef(8), nullptr);
    EXPECT_DEATH(ConstItemRecordGet(0), "ConstItem");
    EXPECT_DEATH(ConstItemRecordGet(1513), "ConstItem");
    // At least one of the three indices does not start at zero, so the all-zero cell is refused.
    EXPECT_DEATH(ConstItemGridWord(0, 0, 0, &value), "ConstItem");
    EXPECT_DEATH(ConstItemWord(354), "ConstItem");
}

}  // namespace
