#pragma once
// The world map's information pane (its child 5): the chosen map's name,
// picture and description, the alliance holding the town, a district
// chooser, and for a port map the ports of other worlds to sail to. The
// world map asks it for the travel choice (64) when it notifies 6.
#include "Client/Guild/GuCli.h"
#include "Engine/Frame/Fr.h"
#include "Engine/Frame/FrGraphics.h"
#include "Text/TextCoded.h"

enum GmMapInfoChild : u32 {
    GM_INFO_BORDER = 0,
    GM_INFO_CANCEL = 1,
    GM_INFO_TRAVEL = 2,
    GM_INFO_DISTRICT = 3,
    GM_INFO_GAP = 4,
    GM_INFO_PORTS = 5,
    GM_INFO_IMAGE = 6,
    GM_INFO_TABARD = 7,
    GM_INFO_DESC = 8,
    GM_INFO_PORTS_TITLE = 9,
    GM_INFO_TITLE = 10,
};

constexpr u32 GM_INFO_MSG_CHOICE = 64;  // wparam u32[4]: {language, district, map, region}
constexpr u32 GM_INFO_TRAVEL_NOTE = 6;  // to the parent: travel now
constexpr u32 GM_INFO_WEDGE_COLOUR = 0x60000000;  // ARGB
constexpr u32 GM_INFO_WEDGE_LAYER = 1;

// What the pane reads beyond the world map's readers: the alliance holding
// a town (null for none).
struct GmMapInfoReaders {
    const GuCliListEntry* (*holder)(u32 map);
};
const GmMapInfoReaders* GmMapInfoDefaultReaders();
void GmMapInfoSetReaders(const GmMapInfoReaders* readers);  // null: the defaults
const GmMapInfoReaders* GmMapInfoReadersInUse();

// Creation parameter: a const GmWorldPaneParam* (map, anchor in the
// parent's frame pixels).
u32 GmMapInfoProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The guild tabard with a framed border (instance flag 1).
u32 GmMapInfoTabardProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The pane's travel choice and anchor, for tests; false when `pane` is none.
struct GmMapInfoState {
    u32 language;
    i32 district;
    u32 map;
    u32 region;
    float anchorX, anchorY;
};
bool GmMapInfoGetState(FrHandle pane, GmMapInfoState* out);

// The wedge joining the anchor (pane coordinates) to the pane rectangle r
// ({left, bottom, right, top}, already changed by its border): 4 vertices of
// {x, y} and 0, 3 or 6 indices, each triangle clockwise. Returns the index
// count.
u32 GmMapInfoWedge(FrPoint anchor, const FrRect& r, FrPoint vertices[4], u16 indices[6]);

// The pane's description of a map as one coded string: who holds the town
// (holder null: nobody) before the map's own text when alliances hold it.
const TextWord* GmMapInfoDescription(u32 map, const GuCliListEntry* holder);
