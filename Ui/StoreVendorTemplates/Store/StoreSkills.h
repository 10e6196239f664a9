#pragma once
// The store's skill list: the skills a product grants, grouped by
// profession under a header, two to a row, each group sorted by name once
// its names are known.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Text/ConstTables.h"
#include "Text/TextCoded.h"

constexpr u32 STORE_SKILL_NAME_CHARS = 128;
struct StoreSkillEntry {
    char16_t name[STORE_SKILL_NAME_CHARS + 1];  // empty until decoded
    u32 skill;
    u32 campaign;
    u32 profession;
};

// In place by name (UTF-16 code units); an explicit stack of ranges, always
// going on with the smaller part.
void StoreSkillSortByName(StoreSkillEntry* entries, u32 count);

// Class message 64: wparam the product, lparam u32[2] receiving {s, p}.
constexpr u32 STORE_SKILLS_SHOW = 64;
// Rows: class message 64 with a StoreSkillPair*.
constexpr u32 STORE_SKILL_ROW_SET = 64;
// Rows, for their owner's checks: wparam the half, lparam StoreSkillHalf*.
constexpr u32 STORE_SKILL_ROW_GET = 65;
struct StoreSkillPair {
    const StoreSkillEntry* entries[2];  // the second may be null
};
struct StoreSkillHalf {
    u32 skill;
    u32 iconReady;
    u32 elite;
};

constexpr u32 STORE_SKILL_GROUPS = 6 * 11;
constexpr TextId STORE_SKILLS_TITLE = 353;
constexpr u32 STORE_SKILL_FRAME_SHEET = 104946;
// The profession header's title.
TextId StoreProfessionTitle(u32 profession);
// The campaign a product's skills come from, its last profession and
// whether it fills in two passes; false for a product that lists none.
bool StoreSkillProduct(u32 product, u32* campaign, u32* lastProfession, bool* twoPass);

u32 StoreSkillListProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 StoreSkillHeaderProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 StoreSkillRowProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Where the skills come from: the enumeration of the character client and
// the compiled table; null restores them.
using StoreSkillFindFn = u32 (*)(u32 campaign, u32 profession, u32* cursor, u32* skill);
void StoreSkillSetSources(StoreSkillFindFn find, ConstSkillLookup get);
