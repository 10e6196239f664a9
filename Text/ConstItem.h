#pragma once
// Dye colours and their mixing, packed item colours, team colours, the
// store kind code and the sealed-deck skill pools.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Text/TextCoded.h"

struct ColorAdjust {
    float brightness, contrast, hue, saturation, lightness;
};
constexpr ColorAdjust COLOR_ADJUST_NEUTRAL = {0.0f, 1.0f, 0.0f, 1.0f, 1.0f};

constexpr u32 CONST_DYE_VARIANTS = 50;
constexpr u32 CONST_DYE_COLOURS = 14;
constexpr u32 ITEM_FLAG_DYED = 0x20000000;

// A dye colour record: brightness, contrast, hue, saturation, lightness bytes.
const u8* ConstItemDyeGet(u32 colour, u32 variant);
void ConstDyeToAdjust(const u8 record[5], ColorAdjust* out);
// The record a dyed colour value stands for (single dye or mixture);
// `mixedRgb`, when given, receives the mixture's mean colour.
void ConstItemDyeRecord(u32 value, u32 variant, u8 out[5], u8* mixedRgb = nullptr);
void ConstItemColorGet(u32 value, u32 itemFlags, u32 variant, ColorAdjust* out);
// Dye colour ids 0..13 (beyond is fatal): the colour's name and its RGB
// colour (0xFFRRGGBB, from the first variant's record), and n > 0 RGB
// colours mixed as 255 - floor(sum(255 - c) / n) per channel, alpha 255.
TextId ConstDyeColorName(u32 colour);
u32 ConstDyeColorRgb(u32 colour);
u32 ConstDyeColorMix(u32 n, const u32* rgb);
u32 ConstItemColorIsDefault(u32 value, u32 itemFlags);

// Fields of an undyed colour value.
struct ConstColorFieldSpec {
    u32 bits, shift;
    float minimum, maximum;
};
// Start-up: the field scales of the packed item colours.
void ConstColorInit();

// Teams 1-7 (above 7 as 7; 0 is a programming error).
u32 ConstTeamColor(u32 team);  // 0xAARRGGBB
u32 ConstTeamColorLight(u32 team);
void ConstTeamColorAdjust(u32 team, ColorAdjust* out);
TextId ConstTeamColorName(u32 team);

// Packed colour byte: row in the high nibble, strength in the low one.
u8 ConstColorPack(u32 row, u32 strength);
void ConstColorUnpack(u32 packed, u32* row, u32* strength);
void ConstColorFromPacked(u32 packed, ColorAdjust* out);

// The regional variant of the store rows for a home region and a text
// language.
u32 ConstStoreVariant(u32 homeRegion, u32 language);

constexpr u32 CONST_STORE_ROWS = 100;
struct ConstStoreRecord {
    u8 id;  // equals the row
    u8 category;
    u8 flag;
    u32 quantity;
    TextId name;
    TextId second;
    u32 count;
    TextId description;
    u32 pictures[4];
};
const ConstStoreRecord* ConstStoreGet(u32 row);
// Start-up: the rows ordered by category, cut into runs.
void ConstStoreIndexBuild();
u32 ConstStoreCategoryCount();
// The run of the category-ordered rows (first and last position) of one
// category; ConstStoreSorted turns a position into its record.
void ConstStoreCategory(u32 index, u32* first, u32* last);
const ConstStoreRecord* ConstStoreSorted(u32 position);

struct ConstSealedLists {
    const u16* fixed;
    u32 fixedCount;
    const u16* pick[2];
    u32 pickCount[2];
    const u16* pool;
    u32 poolCount;
    const u16* elite;
    u32 eliteCount;
};
constexpr u32 CONST_SEALED_NO_SKILL = 3410;
constexpr u32 CONST_SEALED_ALL = 11;
u32 ConstSealedDeckElites(u32 deckSize, u32 profession);
u32 ConstSealedDeckNormals(u32 deckSize, u32 profession);
// Appends the pool of `profession` (1-10, 11 all) drawn from `seed`; 0 adds nothing.
void ConstSealedDeckBuild(TArray<u32>* out, u32 seed, u32 deckSize, u32 profession,
                          bool noElites);
u32 ConstSealedDeckContains(u32 skill, u32 seed, u32 profession, bool elite);

constexpr u32 CONST_PVP_ITEMS = 340;
constexpr u32 CONST_PVP_UPGRADES = 390;
constexpr u32 CONST_PVP_MODS_END = 0xC0000000;
struct ConstItemPvpRecord {
    u32 fileId;  // 0 in row 0, the empty item
    TextId name;
    u32 itemType;
    u32 group;       // 0-33
    u32 profession;  // 1-11 (11: any)
    u32 itemClass;   // 0, 2 or 3
    u32 flags;
    u32 rank;  // 0-6
    const u32* modifiers;  // ends in CONST_PVP_MODS_END
};
struct ConstItemPvpUpgradeRecord {
    u32 fileId;  // 0 in row 0, the empty upgrade
    TextId name;
    u32 itemType;  // 0: any
    u32 itemClass;
    u32 flags;
    u32 value;  // 0-2
    u32 profession;
    u32 unlockId;  // unique
    u32 value2;    // 0, 3 or 5
    const u32* modifiers;
};
const ConstItemPvpRecord* ConstItemPvpGet(u32 id);
const ConstItemPvpUpgradeRecord* ConstItemPvpUpgradeGet(u32 id);

// Craft recipes 1-1512; an item without one names 1513.
constexpr u32 CONST_CRAFT_RECIPES = 1512, CONST_CRAFT_NO_RECIPE = 1513;
constexpr u32 CONST_CRAFT_MATERIAL_KINDS = 41, CONST_CRAFT_MATERIALS_MAX = 4;
struct ConstCraftMaterial {
    u32 kind;   // 0-40
    u32 count;  // per unit, before the item's factor
};
struct ConstCraftRecipeRecord {
    u32 word0;
    u32 gold;         // per unit
    u32 skillPoints;  // per unit, 0: none
    u32 materialCount;  // 0-4
    const ConstCraftMaterial* materials;
};
// Ids outside 1-1512 are fatal.
const ConstCraftRecipeRecord* ConstCraftRecipeGet(u32 id);

TextId ConstItemKindText(u32 index);  // 0-13
TextId ConstItemNamePart(u32 index);  // 0-548

// Skin and hair colours: the run of colour records for set 0-3 and
// profession 0-10, from the normal or the alternate lists.
const u8 (*ConstColorSkinList(u32 set, bool alternate, u32 profession, u32* count))[5];
const u8 (*ConstColorHairList(u32 set, bool alternate, u32 profession, u32* count))[5];
u32 ConstColorSkinWord(u32 index);  // 0-160
u32 ConstColorHairWord(u32 index);  // 0-242

// Postal addresses: null beyond the list.
struct ConstAddressRecord {
    char code[3];
    TextId name;
};
const ConstAddressRecord* ConstAddressCountry(u32 index);
u32 ConstAddressCountryCount();
const ConstAddressRecord* ConstAddressState(u32 index);
u32 ConstAddressStateCount();

struct ConstItemRecord5 {
    float value;
    u32 count, word, kind;  // kind 1-2
    u32 reference;
};
TextId ConstItemWord(u32 index);                 // 0-353
const ConstItemRecord5* ConstItemRecordGet(u32 id);  // 1-1512
const u32* ConstItemTriple(u32 index);           // 0-40, three words
const u32* ConstItemSeven(u32 index);            // 0-32, seven words

// The material table: one record per material kind, over the three words
// of the item triples.
constexpr u32 CONST_MATERIAL_KINDS = 41;
constexpr u32 CONST_MATERIAL_NO_PLACE = 41;   // also "no material"
constexpr u32 CONST_MATERIAL_NOT_STORED = 0x2;  // flag: not in the material storage
struct ConstMaterialRecord {
    TextId name;
    u32 flags;
    u32 place;  // in the material storage pane
};
ConstMaterialRecord ConstMaterialGet(u32 kind);  // 0-40
// The kind's place in the material storage pane, or CONST_MATERIAL_NO_PLACE
// for a kind not stored there or no material at all.
u32 ConstMaterialPlace(u32 kind);

// Books: the seven words of a book row, whose last two are the first and end
// row of its page definitions.
struct ConstBookRow {
    u32 id;  // 33: a row that defines no book
    u32 layout;  // 0-3, 4 in such a row
    u32 flags;
    TextId title;  // 100267: none
    u32 coverFileId;  // 0: none
    u32 pagesBegin, pagesEnd;
};
static_assert(sizeof(ConstBookRow) == 28);
struct ConstBookPage {
    u32 itemDefId;  // 0xFFFFFFFF: no loose page item
    u32 pageIndex;
    u32 flags;
    u32 imageId;
};
static_assert(sizeof(ConstBookPage) == 16);
constexpr u32 CONST_BOOK_ROWS = 33;
constexpr u32 CONST_BOOK_PAGE_ROWS = 252;
const ConstBookRow* ConstBookGet(u32 id);  // 0-32
// The row's page definitions; fatal when its range lies outside the table.
const ConstBookPage* ConstBookPages(const ConstBookRow* row, u32* count);
// The three-dimensional table (row 1-5, column 0-10, slot 0-5) and the
// value beside each entry.
u32 ConstItemGridWord(u32 row, u32 column, u32 slot, u32* value);
// null beyond the eight references.
const u32* ConstItemColorRef(u32 index);
