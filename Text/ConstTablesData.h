/*
 * Declares the constant arrays that the accessor sources read; the rows themselves are defined
 * elsewhere. Arrays with a size in their type share it with the bound checks, while those declared
 * with empty brackets have a separate count variable that must match them. Some tables also have
 * to be in a certain row order, because binary searches run directly over them.
 */
#pragma once
// The arrays the table generator writes.
#include "Text/ConstTables.h"
#include "Text/ConstChar.h"
#include "Text/ConstItem.h"
#include "Text/ConstWorld.h"
#include "Text/TextCache.h"

// Must equal the real number of rules. With fewer rows the rest would be zero-filled, and hash 0
// at the end would break the ascending order that ConstTextFixupFind searches by.
constexpr u32 TEXT_FIXUP_COUNT = 59;

extern const ConstSkillRecord g_constSkills[CONST_SKILL_COUNT];
extern const i32 g_constEnergyCosts[CONST_ENERGY_COSTS];
extern const ConstMissionRecord g_constMissions[CONST_MISSION_COUNT];
extern const u32* const g_constContinentMaps[CONST_CONTINENTS];
extern const u32 g_constContinentCounts[CONST_CONTINENTS];
extern const ConstTravelEntry g_constTravel[CONST_TRAVEL_ENTRIES];
// Rows are indexed by attribute and need no order by profession, since the start-up index supplies
// that.
extern const ConstAttributeRecord g_constAttributes[CONST_ATTRIBUTE_COUNT];
extern const ConstTitleRecord g_constTitles[CONST_TITLE_COUNT];
extern const u32 g_constProfessions[CONST_PROFESSION_COUNT][4];
extern const ConstEffectRecord g_constEffects[CONST_EFFECT_COUNT];
extern const ConstNpcBangRecord g_constNpcBangs[CONST_NPC_BANG_COUNT];
extern const ConstAuraRecord g_constAuras[CONST_AURA_COUNT];
extern const u32 g_constCostumeKinds[CONST_COSTUME_ROWS];
// Word 0 of each cell is the key that ConstCostumeFindRow compares.
extern const u32 g_constCostumeGrid[CONST_COSTUME_ROWS][CONST_COSTUME_COLUMNS][4];
extern const u32 g_constCostumeKinds2[CONST_COSTUME2_ROWS];
extern const u32 g_constCostumeGrid2[CONST_COSTUME2_ROWS][CONST_COSTUME_COLUMNS];
extern const ConstGlowRecord g_constGlows[CONST_GLOW_COUNT];
extern const ConstStreakRecord g_constStreaks[CONST_STREAK_COUNT];
// The length is known only through g_constFilePairCount, so sizeof cannot be used on it here.
extern const ConstFilePair g_constFilePairs[];
extern const u32 g_constFilePairCount;
extern const ConstItemStatRecord g_constItemStats[];  // by id
extern const u32 g_constItemStatCount;
extern const ConstCompositeLayout g_constCompositeLayouts[];
extern const u32 g_constCompositeLayoutCount;
extern const u32 g_constCompositeWords[20];
extern const u32 g_constCompositePairs[6][2];
extern const u32 g_constCompositeWords2[6];
extern const u32* const g_constCompositePartLists[CONST_COMPOSITE_MODELS][2][CONST_COMPOSITE_PARTS];
// Nine offsets bound eight columns: entry 8 is the end of column 7, read as `offsets[column + 1]`.
extern const u32 g_constCompositePartOffsets[CONST_COMPOSITE_MODELS][2][CONST_COMPOSITE_PARTS][9];
extern const TextFixupTag g_textFixupTags[TEXT_FIXUP_COUNT];
extern const char16_t* const g_constTextFiles[TEXT_LANGUAGE_ROWS][TEXT_FILES_PER_ROW];
extern const u32 g_constTextFileCounts[TEXT_LANGUAGE_ROWS];
// One bit per entry, rounded up to whole words: 33 entries would need (33 + 31) / 32 = 2 words.
extern const u32 g_constTextEncryptedBits[(CONST_TEXT_ENCRYPTED_COUNT + 31) / 32];
extern const u8 g_constCjkCharFlags[CONST_CJK_CHAR_COUNT];
extern const ConstChatEdge g_constChatEdges[];
extern const u32 g_constChatEdgeCount;
extern const u32 g_constChatRootCount;
extern const u32 g_constKeyNames[CONST_KEY_COUNT];
extern const u32 g_constKeyActions[CONST_ACTION_COUNT][2];
// The variant is the first index and the colour the second, the reverse of the parameter order of
// ConstItemDyeGet.
extern const u8 g_constDyes[CONST_DYE_VARIANTS][CONST_DYE_COLOURS][5];
extern const ConstColorFieldSpec g_constColorLayout[5];
extern const float g_constPackedColors[16][6];
// Ten rows for professions 1 to 10; neither 0 nor CONST_SEALED_ALL has a row of its own.
extern const ConstSealedLists g_constSealed[10];
extern const u32 g_constSealedCommon[2];
extern const ConstStoreRecord g_constStore[CONST_STORE_ROWS];
extern const ConstEulaRecord g_constEula[7];
extern const ConstFontRecord g_constFonts[120];
extern const ConstTxtStyleRecord g_constTxtStyles[15];
extern const ConstHeroRecord g_constHeroes[38];
extern const ConstFeatRecord g_constFeats[13];
// Must ascend by key with equal keys side by side, as ConstWorldMapNextByKey finds the first by
// binary search and then steps on.
extern const ConstKeyedRecord g_constKeyed[209];
extern const u32 g_constGuildEmblems[174];
extern const u32 g_constGuildTexts[15];
extern const u32 g_constGuildPairs[9][2];
extern const u32 g_constGuildWords[32];
extern const u32 g_constGuildServicePrices[15];
extern const ConstWorldRecord g_constWorlds[8];
// Indexed by zoom level, then world. There are seven worlds here but eight in g_constWorlds, so
// world 7 has no tile base.
extern const u32 g_constWorldTileBase[3][7];
extern const ConstItemPvpRecord g_constPvpItems[CONST_PVP_ITEMS];
extern const ConstItemPvpUpgradeRecord g_constPvpUpgrades[CONST_PVP_UPGRADES];
// Recipe ids start at 1 and there are as many rows as ids, so id 0 has no row.
extern const ConstCraftRecipeRecord g_constCraftRecipes[CONST_CRAFT_RECIPES];
extern const u32 g_constItemKindTexts[14];
extern const u32 g_constItemNameParts[549];
extern const u8 g_constColorRecords[][5];
extern const u32 g_constColorRecordCount;
// The sizes match the normal and alternate lists, sets 0 to 3 and professions 0 to 10.
extern const u32 g_constColorSkinLists[2][4][11][2];
extern const u32 g_constColorHairLists[2][4][11][2];
extern const u32 g_constColorSkinWords[161];
extern const u32 g_constColorHairWords[243];
extern const ConstAddressRecord g_constCountryRecords[196];
extern const ConstAddressRecord g_constStateRecords[61];
extern const u32 g_constSmall_tournament[32][1];
extern const u32 g_constSmall_tournament_kind[32][1];
extern const u32 g_constSmall_observe_list[24][1];
extern const u32 g_constSmall_observe_fixed[3][1];
extern const u32 g_constSmall_char_list0[9][1];
extern const u32 g_constSmall_char_list1[14][1];
extern const u32 g_constSmall_char_list2[14][1];
extern const u32 g_constSmall_char_list3[4][1];
extern const u32 g_constSmall_char_list4[12][1];
extern const u32 g_constSmall_item_words[354][1];
extern const ConstItemRecord5 g_constSmall_item_records[1512];
extern const u32 g_constSmall_item_triples[41][3];
extern const u32 g_constSmall_item_sevens[33][7];
// Four words a row, the same 16 bytes as a ConstBookPage.
extern const u32 g_constSmall_book_pages[252][4];
// The 330 entries are 5 rows by 11 columns by 6 slots laid flat, each a word with its value beside
// it.
extern const u32 g_constSmall_item_grid[330][2];
extern const u32 g_constSmall_color_refs[8][1];
