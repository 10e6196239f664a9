// The character sheet's faction rows and experience bar as numbers.
#include "Ui/MapGuildPanels/Character/AttribSheet.h"

#include <algorithm>

const AttribFactionInfo kAttribFactions[ATTRIB_FACTIONS] = {
    {27709, 191406, 1, 2, 695, 0x10000067},
    {27710, 191408, 3, 4, 696, 0x10000068},
    {27711, 191412, 11, 12, 27708, 0x10000069},
    {95122, 369945, 5, 6, 95124, 0x1000006A},
};

const u32 kAttribFactionOrder[ATTRIB_FACTIONS] = {2, 0, 1, 3};

void AttribFactionsShown(u32 world, const u32 lifetime[ATTRIB_FACTIONS], u32 shown[ATTRIB_FACTIONS]) {
    for (u32 k = 0; k < ATTRIB_FACTIONS; ++k)
        shown[k] = k == 2 || world == 2 || (lifetime && lifetime[k] != 0) ? 1u : 0u;
}

AttribXpBar AttribExperienceBar(u32 xp, u64 start, u64 next) {
    if (next == ATTRIB_LAST_LEVEL)
        return {1, 1};
    // The range is the character data's; experience outside it shows as
    // an empty or a full bar rather than wrapping.
    u64 span = next > start ? next - start : 0;
    u64 done = xp > start ? std::min<u64>(xp - start, span) : 0;
    while (span > 0xFFFFFFFFull) {
        span >>= 1;
        done >>= 1;
    }
    return {u32(span), u32(done)};
}

AttribProfessionLine AttribProfessionLineOf(u32 primary, u32 secondary) {
    if (primary && secondary)
        return ATTRIB_PROF_BOTH;
    return primary ? ATTRIB_PROF_PRIMARY : ATTRIB_PROF_NONE;
}
