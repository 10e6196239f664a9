#pragma once
// The character sheet's faction rows and experience bar as numbers: which
// factions show and in what order, and the bar of the level reached.
#include "Base/rtl/Types.h"

constexpr u32 ATTRIB_FACTIONS = 4;

// One faction row: its name, icon, the progress counters of its current
// standing and of its lifetime total, its tooltip, and the event telling
// that its maximum changed.
struct AttribFactionInfo {
    u32 nameText;
    u32 iconFile;
    u32 currentCounter;
    u32 lifetimeCounter;
    u32 tipText;
    u32 maximumEvent;
};
extern const AttribFactionInfo kAttribFactions[ATTRIB_FACTIONS];
// The list's order: faction 2 first, then the others by number.
extern const u32 kAttribFactionOrder[ATTRIB_FACTIONS];

// Faction 2 always shows; each of the others on a map of world 2 or once
// its lifetime total is not 0. `shown` is by faction number.
void AttribFactionsShown(u32 world, const u32 lifetime[ATTRIB_FACTIONS], u32 shown[ATTRIB_FACTIONS]);

// The experience bar of the level `xp` reaches, whose range is
// [start, next); `next` of ATTRIB_LAST_LEVEL at the last level gives a full
// bar. Spans wider than 32 bits are scaled down together with the value.
constexpr u64 ATTRIB_LAST_LEVEL = ~u64(0);
struct AttribXpBar {
    u32 maximum;
    u32 value;
};
AttribXpBar AttribExperienceBar(u32 xp, u64 start, u64 next);

// What the professions line says: nothing, the primary's name alone, or
// both names.
enum AttribProfessionLine : u32 { ATTRIB_PROF_NONE, ATTRIB_PROF_PRIMARY, ATTRIB_PROF_BOTH };
AttribProfessionLine AttribProfessionLineOf(u32 primary, u32 secondary);
