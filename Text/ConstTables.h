#pragma once
// The game's static content, compiled in as constant record arrays. Every
// accessor checks its index and ends the process on a bad one, naming its
// module. The rows come from tools/tables (the content folder of the build).
#include "Base/rtl/Types.h"

constexpr u32 CONST_SKILL_COUNT = 3410;  // also "no linked skill"
constexpr u32 CONST_ATTRIBUTE_COUNT = 51;  // also "no attribute"
constexpr u32 CONST_TITLE_COUNT = 48;  // also "no title track"
constexpr u32 CONST_EFFECT_COUNT = 2077;  // also "no effect"
constexpr u32 CONST_MISSION_COUNT = 877;  // also "no map"
constexpr u32 CONST_RECHARGE_NEVER = 0x7FFFFFFF;
constexpr u32 CONST_TEXT_NONE = 100267;
constexpr u32 CONST_PROFESSION_COUNT = 11;
constexpr u32 CONST_PROFESSION_NONE_ATTRIBUTES = 11;
constexpr u32 CONST_ENERGY_COSTS = 19;
constexpr u32 CONST_CONTINENTS = 6;
constexpr u32 CONST_TRAVEL_ENTRIES = 6;

enum : u32 {
    SKILL_FLAG_UPKEEP = 0x1,
    SKILL_FLAG_ELITE = 0x4,
    SKILL_FLAG_REPEATABLE = 0x10,
    SKILL_FLAG_LIMITED = 0x80000,
    SKILL_FLAG_LINKED = 0x400000,
};
constexpr u32 SKILL_VALUE_C_MARKER = 0x20000;

struct ConstSkillRecord {
    u32 id;
    u32 contentKey;
    u8 chapter;
    u32 type;
    u32 flags;
    u32 targetFlags;
    u32 useFlags;
    u8 profession;
    u8 attribute;
    u8 titleTrack;
    u32 linkedSkill;
    u8 positionClass;
    u8 class2;
    u8 class3;
    u8 availability;
    u8 upkeep;
    u8 energyCostCode;
    u8 percentageCost;
    u16 adrenaline;
    float activation;
    float aftercast;
    u32 valueC0, valueC15;
    u32 recharge;
    u32 animationA, animationB;
    u32 scalingCount;
    u32 valueA0, valueA15;
    u32 valueB0, valueB15;
    float distance;
    u32 reserved;
    u32 effects[6];
    u32 icon;
    u32 altIcon;
    u32 name;
    u32 description;
    u32 conciseDescription;
};

struct ConstMissionRecord {
    u32 mapClass;
    u32 continent;
    u32 region;
    u32 mapType;
    u32 flags;
    u32 picture;
    u32 minPartySize, maxPartySize;
    u32 minPartySize2, maxPartySize2;
    u32 listIndex;
    u32 valueA;
    u32 minLevel, maxLevel;
    u32 valueB;
    u32 relatedMap;
    u32 worldMapX, worldMapY;
    u32 area[4];
    u32 area2[4];
    u32 secondFile;
    u32 valueC;
    u32 valueD;
    u32 name;
    u32 description;
};

struct ConstTravelEntry {
    u32 maps[3];
    u32 kind;
    const u32* list;
    u32 listCount;
};

struct ConstAttributeRecord {
    u32 profession;
    u32 id;
    u32 name;
    u32 description;
    u32 primary;
};

struct ConstTitleRecord {
    u32 id;
    u32 name;
};

const ConstSkillRecord* ConstSkillGet(u32 skill);
i32 ConstSkillEnergyCost(u32 code);
// low + round((high - low) * rank / 15) in single precision; never negative.
u32 ConstSkillScale(u32 rank, i32 low, i32 high);
u32 ConstSkillIsTypeGroup(u32 type);
// Mask of the slots of `bar` that conflict with `skill` put into `slot`.
u32 ConstSkillBarConflicts(u32 skill, u32 slot, const u32 bar[8]);
// The same over another skill table (tests).
using ConstSkillLookup = const ConstSkillRecord* (*)(u32 skill);
u32 ConstSkillBarConflictsWith(u32 skill, u32 slot, const u32 bar[8], ConstSkillLookup get);

const ConstMissionRecord* ConstMissionGet(u32 map);
const ConstTravelEntry* ConstMissionTravelEntry(u32 entry);
const u32* ConstMissionContinentMaps(u32 continent, u32* count);
u32 ConstMapUsesSkillSet(u32 map);
u32 ConstMapIsSpecialGroup(u32 map);

u32 ConstAttributeProfession(u32 attribute);
u32 ConstAttributeName(u32 attribute);
u32 ConstAttributeDescription(u32 attribute);
u32 ConstAttributeIsPrimary(u32 attribute);
// Builds the index of attributes by profession; a start-up call.
void ConstAttributeIndexBuild();
// Next attribute of the profession from *cursor (start at 0), or 51.
u32 ConstAttributeNextOfProfession(u32 profession, u32* cursor);

const ConstTitleRecord* ConstTitleGet(u32 track);
u32 ConstProfessionName(u32 profession);
u32 ConstProfessionAbbrev(u32 profession);
u32 ConstProfessionLabel(u32 profession);
u32 ConstProfessionChapter(u32 profession);

// Effects and their relatives.
constexpr u32 CONST_NPC_BANG_COUNT = 8;
constexpr u32 CONST_AURA_COUNT = 44;
constexpr u32 CONST_COSTUME_ROWS = 23;
constexpr u32 CONST_COSTUME2_ROWS = 59;
// Both grids keep a column 10 of their own (eleven columns), so that the
// accessors and the searches read the same cells.
constexpr u32 CONST_COSTUME_COLUMNS = 11;
constexpr u32 CONST_GLOW_COUNT = 11;
constexpr u32 CONST_STREAK_COUNT = 12;

struct ConstEffectRecord {
    u32 id;
    u32 file;
    u32 file2;
    u32 word;
};
struct ConstNpcBangRecord {
    u32 id;
    u32 files[3];
};
struct ConstAuraRecord {
    u32 id;
    u32 file;
    u32 word;
};
struct ConstGlowRecord {
    u32 id;
    u32 colour;
};
struct ConstStreakRecord {
    u32 segments;
    float width;
    u32 texture;
    u32 colour;
};
struct ConstFilePair {
    u32 first, second;
};
// Stat modifier of item descriptions; number: 0 none, 1 A, 2 B, 3 100 - A.
struct ConstItemStatRecord {
    u32 id, phrase, format, label, number;
};
struct ConstCompositeRect {
    u32 left, top, right, bottom;
};
struct ConstCompositeLayout {
    const ConstCompositeRect* rects;
    u32 rectCount;
    u32 width, height;
};

const ConstEffectRecord* ConstEffectGet(u32 effect);
const ConstNpcBangRecord* ConstNpcBangGet(u32 mark);
const ConstAuraRecord* ConstAuraGet(u32 aura);
u32 ConstCostumeKind(u32 row);   // rows 1..23
u32 ConstCostumeKind2(u32 row);  // rows 1..59
u32 ConstCostumeGridGet(u32 row, u32 column, u32 word);  // 1..23, 0..10, 0..3
u32 ConstCostumeGrid2Get(u32 row, u32 column);           // 1..59, 0..10
// First row whose column holds the key, or 0.
u32 ConstCostumeFindRow(u32 key, u32 column);  // the 23-row grid, word 0
u32 ConstCostumeFind(u32 key, u32 column);     // the 59-row grid
const ConstGlowRecord* ConstGlowGet(u32 glow);
const ConstStreakRecord* ConstStreakGet(u32 streak);
u32 ConstFilePairCount();
const ConstFilePair* ConstFilePairGet(u32 index);
const ConstItemStatRecord* ConstItemStatFind(u32 id);  // null: no row
// Moves n words (ranges may overlap); returns n - 1.
u32 ConstMoveWords(u32* dst, const u32* src, u32 n);

constexpr u32 CONST_COMPOSITE_MODELS = 11;
constexpr u32 CONST_COMPOSITE_PARTS = 6;
constexpr u32 CONST_COMPOSITE_COLUMNS = 8;
u32 ConstCompositeLayoutCount();
const ConstCompositeLayout* ConstCompositeLayoutGet(u32 layout);
u32 ConstCompositeWord(u32 index);   // 0..19
const u32* ConstCompositePair(u32 index);  // 0..5, two words
u32 ConstCompositeWord2(u32 index);  // 0..5
// The run of entries for (model 0-10, sex 0-1, part 0-5, column 0-7).
const u32* ConstCompositeParts(u32 model, u32 sex, u32 part, u32 column, u32* length);

// Fix-up rules, sorted by name hash (unsigned).
constexpr u32 TEXT_FIXUP_ANY_LANGUAGE = 18;
constexpr u32 TEXT_FIXUP_ANY_POSITION = 2;
struct TextFixupTag {
    u32 language;
    u32 tagClass;
    u32 hash;
    u32 position;
};
u32 ConstTextFixupCount();
const TextFixupTag* ConstTextFixupGet(u32 index);
const TextFixupTag* ConstTextFixupFind(u32 hash, u32 language, u32 position);

// Ideograph sets: a byte of set bits per ideograph U+4E00-U+9FA5; 0 for any
// other character.
constexpr u32 CONST_CJK_CHAR_COUNT = 0x9FA5 - 0x4E00 + 1;
u8 CjkCharFlags(char16_t c);

// The chat filter's word trie: the children of a node are a run of edges
// sorted by character; the root's children come first.
struct ConstChatEdge {
    u16 ch;
    u16 firstChild;
    u16 childCount;
    u8 action[3];  // per filter level 1-3
};
