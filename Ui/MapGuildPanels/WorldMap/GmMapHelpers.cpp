/*
 * Answers how a map is shown on the world map by reading its record and asking the client modules
 * for the player's state. The lookups go through one replaceable table of function pointers, so
 * GmMapSetReaders changes the input of all the rules at once, and null brings the defaults back.
 * The rules keep no state besides that table pointer. Map ids must be valid record indices, since
 * records are dereferenced without a null test.
 */
#include "Ui/MapGuildPanels/WorldMap/GmMapHelpers.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliProgress.h"
#include "Client/Char/ChCliQuest.h"
#include "Client/Mission/MsCli.h"

namespace {

u32 GmMapReadUnlocked(u32 map) { return ChCliGetMapFlagArray(5).Test(map) ? 1 : 0; }

u32 GmMapReadQuestMap() {
    u32 map = GM_MAP_NONE;
    // The out value counts only when the call reports an active quest; otherwise the answer is
    // GM_MAP_NONE, whatever was written to map.
    return ChCliGetActiveQuest(nullptr, nullptr, &map) ? map : GM_MAP_NONE;
}

// The guild client keeps no contest value yet.
u32 GmMapReadContestValue() { return 0; }

const GmMapReaders kGmMapDefaults = {
    ConstMissionGet,       GmMapCampaignEntryMap, ChCliGetControlledPlayerFlag11, GmMapReadUnlocked,
    GmMapReadQuestMap,     MsCliGetInstanceType,  MsCliIsObserving,               GmMapReadContestValue,
};
const GmMapReaders* s_gmMapReaders = &kGmMapDefaults;

const GmMapReaders& R() { return *s_gmMapReaders; }

bool GmMapRectIsZero(const GmMapRectI& r) { return r.x0 == 0 && r.y0 == 0 && r.x1 == 0 && r.y1 == 0; }

}  // namespace

const GmMapReaders* GmMapDefaultReaders() { return &kGmMapDefaults; }

void GmMapSetReaders(const GmMapReaders* readers) { s_gmMapReaders = readers ? readers : &kGmMapDefaults; }

u32 GmMapLocationGetFlags(u32 map) {
    const ConstMissionRecord* r = R().mapRecord(map);
    if (GmMapRecFlags(*r) & GM_MAP_FLAG_ALIAS) {
        map = GmMapRecAliasMap(*r);
        // The table's alias names no map: nothing to show or travel to.
        if (map >= GM_MAP_NONE) {
            LogPrintfA(2, "GmMapHelpers: alias without target");
            return 0;
        }
        // From here on both the record and the id are the alias target's, so the unlock test and
        // the quest comparison judge the target. One alias is followed, not a chain.
        r = R().mapRecord(map);
    }
    bool travel = false, icon = false, label = false;
    switch (GmMapRecType(*r)) {
        case 2:
            label = true;
            break;
        case 14:
            return 0;
        case 17:
        case 18:
            icon = true;
            break;
        default:
            travel = icon = label = true;
            break;
    }
    const u32 flags = GmMapRecFlags(*r);
    const bool unlocked = (flags & GM_MAP_FLAG_PORT) != 0 || R().mapUnlocked(map) != 0;
    const GmMapPointI tag = GmMapRecTagPos(*r);
    // A tag position of (0, 0) means no place to draw an icon, so it hides the kinds that want
    // one; a type 2 map, which has a label alone, is not affected.
    const bool hidden = (flags & GM_MAP_FLAG_HIDDEN) != 0 || !unlocked || (icon && tag.x == 0 && tag.y == 0);
    u32 result = 0;
    if (travel && !hidden)
        result |= GM_MAP_LOC_TRAVEL;
    if (icon && !hidden)
        result |= GM_MAP_LOC_ICON;
    // The active quest's map keeps its name even while hidden: a locked map of a default type
    // gives 4, and 7 once it is unlocked and has a tag position.
    if (label && (!hidden || map == GmMapGetActiveQuestMap()))
        result |= GM_MAP_LOC_LABEL;
    return result;
}

void GmMapPortListBuild(u32 world, TArray<u32>* list) {
    ASSERT(world <= GM_MAP_WORLD_MAX);
    ASSERT(list);
    list->Truncate(0);
    if (R().observing())
        return;
    if (!R().playerFlag11()) {
        // Counts down from campaign 5 to 1; campaign 0 follows below, without an unlock test, and
        // only if one of these was pushed.
        for (u32 c = 5; c >= 1; --c) {
            const u32 entry = R().campaignEntryMap(c);
            if (entry != GM_MAP_NONE && R().mapUnlocked(entry))
                list->Push(entry);
        }
        const u32 first = R().campaignEntryMap(0);
        if (list->Count() && first != GM_MAP_NONE)
            list->Push(first);
    } else if (world != 3) {
        const u32 first = R().campaignEntryMap(0);
        if (first != GM_MAP_NONE)
            list->Push(first);
    }
    if (!R().mapUnlocked(GM_MAP_PORT_EXTRA))
        return;
    const u32 extraWorld = GmMapRecWorld(*R().mapRecord(GM_MAP_PORT_EXTRA));
    // The return straight after the push keeps the extra map to one entry and ends the walk over a
    // list that has just grown. An empty list never gains it.
    for (u32 i = 0; i < list->Count(); ++i)
        if (GmMapRecWorld(*R().mapRecord((*list)[i])) == extraWorld) {
            list->Push(GM_MAP_PORT_EXTRA);
            return;
        }
}

GmMapRectI GmMapLocationGetRect(u32 map) {
    const ConstMissionRecord* r = R().mapRecord(map);
    const GmMapRectI a = GmMapRecRectA(*r), b = GmMapRecRectB(*r);
    // Instance type 1 prefers the second rectangle and other types the first; an all-zero one
    // gives way to its counterpart.
    if (R().instanceType() == 1)
        return GmMapRectIsZero(b) ? a : b;
    return GmMapRectIsZero(a) ? b : a;
}

u32 GmMapGetActiveQuestMap() { return R().activeQuestMap(); }

u32 GmMapLocationGetSide(u32 map) {
    const ConstMissionRecord* r = R().mapRecord(map);
    if (GmMapRecWorld(*r) != 2)
        return GM_MAP_SIDE_NONE;
    const u32 side = GmMapRecSide(*r);
    const u32 holder = GmMapRecHolder(*r);
    if (side != GM_MAP_SIDE_NONE || holder == 0)
        return side;
    // A holder of zero has returned above, so the default contest value of 0 gives side 1 here.
    return R().contestValue() < holder ? 1 : 0;
}

u32 GmMapSideToTeamColor(u32 side) {
    switch (side) {
        case 0:
            return 1;
        case 1:
            return 2;
        default:
            return 5;
    }
}
