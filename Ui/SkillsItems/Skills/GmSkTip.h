#pragma once
// The skill tooltip (name, stat lines, description) and the skill stat line
// (a small icon and a value with its own tooltip).
#include "Engine/Frame/Fr.h"
#include "Text/ConstTables.h"
#include "Text/TextCoded.h"

// Tooltip parameter block, copied by FrFrameSetTip.
enum GmTipSkillMode : u32 {
    GM_TIP_SKILL_OWN_LEVEL = 0,
    GM_TIP_SKILL_RANGES = 1,
    GM_TIP_SKILL_GIVEN_LEVEL = 2,
};
struct GmTipSkillBlock {
    u32 skill;
    u32 hints;  // bit 0 or bit 1: a hint line
    u32 mode;
    u32 agent;  // mode 0
    u32 level;  // mode 2
};
static_assert(sizeof(GmTipSkillBlock) == 20);

constexpr u32 GM_TIP_SKILL_NAME = 12, GM_TIP_SKILL_DESCRIPTION = 11;
constexpr u32 GM_TIP_SKILL_NAME_COLOUR = 0xFFB8EAFF, GM_TIP_SKILL_TEXT_COLOUR = 0xFFF0F0F0;
constexpr u32 GM_TIP_SKILL_HINT_ACTION = 208;
constexpr TextId GM_TIP_SKILL_HINT_TEXTS[2] = {54515, 56680};

u32 GmTipSkillProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The description the tooltip shows for a block.
const TextWord* GmTipSkillDescription(const GmTipSkillBlock& block);

// Stat kinds 0..9 and what they show.
constexpr u32 GM_SK_STAT_ADRENALINE = 1, GM_SK_STAT_SACRIFICE = 2, GM_SK_STAT_ENERGY = 3, GM_SK_STAT_EXHAUSTION = 4,
              GM_SK_STAT_ACTIVATION = 5, GM_SK_STAT_RECHARGE = 6, GM_SK_STAT_UPKEEP = 7, GM_SK_STAT_OVERCAST = 9,
              GM_SK_STAT_KINDS = 10;
struct GmSkStatParam {
    u32 skill;
    u32 kind;
};
constexpr u32 GM_SK_STAT_ICON = 0, GM_SK_STAT_VALUE = 1;
constexpr u32 GM_SK_STAT_ICON_FILE = 9131;

const TextWord* GmSkStatValueText(const ConstSkillRecord& r, u32 kind);
u32 GmSkStatIconCell(u32 kind);
TextId GmSkStatTipText(u32 kind);
// The tooltip's lines in creation order; returns the count (at most 7).
u32 GmSkStatTooltipKinds(const ConstSkillRecord& r, u32 kinds[7]);
// The card's slots 1 to 4 (0: no line). Both costs, or upkeep with a
// kind-4 value, are faults of the compiled table.
void GmSkStatCardKinds(const ConstSkillRecord& r, u32 slots[4]);

u32 GmCtlSkStatProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
