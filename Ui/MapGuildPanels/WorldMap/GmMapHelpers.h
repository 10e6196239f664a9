#pragma once
// The rules that decide how the world map shows a map: icon, name label and
// travel target; the campaign entry maps reachable by port; the rectangle that
// stands for a map; and the alliance side of a town.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapRecord.h"

enum : u32 {
    GM_MAP_LOC_TRAVEL = 1,
    GM_MAP_LOC_ICON = 2,
    GM_MAP_LOC_LABEL = 4,
};

constexpr u32 GM_MAP_PORT_EXTRA = 857;  // joins a port list sharing its world
constexpr u32 GM_MAP_SIDE_NONE = 4;

// What the rules read of the tables and the client modules.
struct GmMapReaders {
    const ConstMissionRecord* (*mapRecord)(u32 map);  // 0..876
    u32 (*campaignEntryMap)(u32 campaign);           // 0..5; 877 = none
    u32 (*playerFlag11)();
    u32 (*mapUnlocked)(u32 map);  // bit of the fifth per-map bit set
    u32 (*activeQuestMap)();      // 877 when there is no active quest
    u32 (*instanceType)();
    u32 (*observing)();
    u32 (*contestValue)();
};
const GmMapReaders* GmMapDefaultReaders();
void GmMapSetReaders(const GmMapReaders* readers);  // null: the defaults

u32 GmMapLocationGetFlags(u32 map);
// Empties the list and fills it with the maps the player can reach by port.
void GmMapPortListBuild(u32 world, TArray<u32>* list);
GmMapRectI GmMapLocationGetRect(u32 map);
u32 GmMapGetActiveQuestMap();
u32 GmMapLocationGetSide(u32 map);  // 0, 1 or 4 (none)
u32 GmMapSideToTeamColor(u32 side);
