#pragma once
// Skill facts several windows show: the type name, the description with its
// numbers worked out for a level or a range of levels, the agent's level for
// a skill, the activation time, quarter-second numbers and whether a skill
// may be used in the current map. Results are coded strings in the text
// layer's per-thread buffers, or numbers.
#include "Base/rtl/Types.h"
#include "Text/ConstTables.h"
#include "Text/TextCoded.h"

struct ChCliAttribEntry;

constexpr u32 GM_SK_PREF_CONCISE = 50;   // flag preference: concise descriptions
constexpr u32 GM_SK_PREF_SKILL_SET = 34;  // value preference: the skill-set seed
constexpr u32 GM_SK_NO_ATTRIBUTE = 51;
constexpr u32 GM_SK_NO_TITLE_TRACK = 48;

// What the helpers read outside the compiled tables. The defaults are the
// client modules and the preferences.
struct GmSkHelpersNeighbours {
    const ConstSkillRecord* (*skill)(u32 skill);
    u32 (*mapId)();  // CONST_MISSION_COUNT outside a map
    const ConstMissionRecord* (*mission)(u32 map);
    u32 (*prefFlag)(u32 index);
    u32 (*prefValue)(u32 index);
    const ChCliAttribEntry* (*attribute)(u32 agent, u32 attribute);  // null: none
    bool (*isHero)(u32 agent);
    u32 (*playerAgent)();
    u32 (*primaryProfession)(u32 agent);
    // The title tracks the player holds, from *cursor on; 0xFFFFFFFF at the end.
    u32 (*nextTitleTrack)(u32* cursor);
    bool (*titleEntry)(u32 track, u32* rankIndex, u32* rankScale);
    bool (*titleRank)(u32 rank, u32* flags, u32* rankNumber);
    u32 (*skillSetContains)(u32 skill, u32 seed, u32 profession, bool elite);
};
const GmSkHelpersNeighbours* GmSkHelpersDefaultNeighbours();
void GmSkHelpersSetNeighbours(const GmSkHelpersNeighbours* n);  // null: the defaults
const GmSkHelpersNeighbours* GmSkHelpersNeighboursInUse();

// The type-name rule over the record's fields, without the current map.
// `fits` is false when the record carries a flag its row does not allow.
struct GmSkTypeTextRule {
    TextId text;
    bool fits;
};
GmSkTypeTextRule GmSkTypeTextLookup(const ConstSkillRecord& r, u32 concise, u32 preferConcise, u32 mapClass5);

TextId GmSkTypeTextId(u32 skill, u32 concise);
const TextWord* GmSkTypeText(u32 skill);
const TextWord* GmSkAttributeNameText(u32 skill);
u32 GmSkGetAttributeLevel(u32 skill, u32 agent);
float GmSkGetActivationTime(u32 skill);
const TextWord* GmSkDescriptionAtLevel(u32 skill, u32 level);
const TextWord* GmSkDescriptionGeneric(u32 skill);
const TextWord* GmSkDescriptionForRange(u32 skill, u32 concise);
// The description with its numbers from level `low` to level `high`.
const TextWord* GmSkDescriptionSpan(u32 skill, u32 low, u32 high, u32 concise);
const TextWord* GmSkFormatQuarters(float seconds);
u32 GmSkSkillAllowedHere(u32 skill);
