#pragma once
// The world map: a full-screen overlay of the game view that shows the
// current world's picture, zooms between a close view and an overview, lets
// the player pan it, marks the player and the quest, places one location tag
// per map the player may see and travels from them.
//
// World-map pixels run y downward, as the map view draws them; frame pixels
// are the frame system's own (origin at the bottom left, y upward), so the
// camera's conversions put the world's top row at the frame's top edge.
#include <vector>

#include "Client/Char/ChCliQuest.h"
#include "Engine/Frame/Fr.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapCamera.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapView.h"

enum : u32 {
    GM_WORLD_CLOSE = 0,
    GM_WORLD_LEAVE_HALL = 1,
    GM_WORLD_INSET_BUTTON = 2,
    GM_WORLD_CHOICE = 3,
    GM_WORLD_ARROW = 4,
    GM_WORLD_PANE = 5,
    GM_WORLD_INSET = 6,
    GM_WORLD_TITLE = 7,
    GM_WORLD_TAG_FIRST = 8,  // map id + 8
};

enum GmWorldState : u32 {
    GM_WORLD_DRAGGING = 0,
    GM_WORLD_ZOOMED_IN = 2,
    GM_WORLD_OVERVIEW = 3,
    GM_WORLD_ZOOMING_IN = 4,
    GM_WORLD_ZOOMING_OUT = 5,
    GM_WORLD_CONSTRUCTED = 6,
};

constexpr u32 GM_WORLD_MSG_SHOWN = 64;      // wparam 1 opening, 0 closing
constexpr u32 GM_WORLD_TAG_MSG_MAP = 64;    // to a tag: lparam u32* for its map id
constexpr u32 GM_WORLD_TAG_MSG_STYLE = 65;  // to a tag: wparam 0 close, 1 overview
constexpr u32 GM_WORLD_PANE_MSG_CHOICE = 64;   // to the pane: wparam u32[4] {language, district, map, region}
constexpr u32 GM_WORLD_CHOICE_MSG_ASK = 74;    // to child 3: wparam u32[4] {map, region, language, district}
constexpr u32 GM_WORLD_PREF_INSET = 70;
constexpr u32 GM_WORLD_KEY_POINT = 84, GM_WORLD_KEY_INSET = 182;
enum : u32 {
    GM_WORLD_EVENT_EXPLORED = 0x1000008d,
    GM_WORLD_EVENT_GUILD_A = 0x100000c8,
    GM_WORLD_EVENT_GUILD_B = 0x100000c9,
    GM_WORLD_EVENT_REGIONS = 0x100000ca,
    GM_WORLD_EVENT_GUILD_C = 0x100000d8,
    GM_WORLD_EVENT_QUEST_A = 0x10000147,
    GM_WORLD_EVENT_QUEST_CLEAR = 0x10000149,
    GM_WORLD_EVENT_QUEST_B = 0x1000014a,
    GM_WORLD_EVENT_QUEST_GONE = 0x1000014b,
    GM_WORLD_EVENT_QUEST_C = 0x1000014c,
};

// Creation record of the information pane (child 5): frame pixels.
struct GmWorldPaneParam {
    u32 map;
    float x, y;
};

// What the world map reads and asks beyond the map window's readers (which
// it shares for the map records, bounds, agents and mission state).
struct GmMapWorldReaders {
    u32 (*missionFlag3)();
    u32 (*ownAgent)();
    // 0 without an active quest; the marker in game units.
    u32 (*activeQuest)(u32* quest, ChCliMarkerPos* marker, u32* map);
    u32 (*playerFlag11)();
    const u8* (*ownGuildId)();  // 16 bytes; null outside a guild
    u32 (*ownHallMap)();        // 877 without a hall
    u32 (*prefFlag)(u32 index);
    void (*setPrefFlag)(u32 index, u32 value);
    void (*defaultDistrict)(u32 map, i32* region, u32* language);
    void (*requestPointMove)(float x, float y);  // game units
    void (*viewDirection)(float out[3]);        // the game camera's
    const u32* (*mapList)(u32 world, u32* count);  // null: none
    FrMsgProc tagProc;
    FrMsgProc paneProc;
    FrMsgProc insetProc;
};
const GmMapWorldReaders* GmMapWorldDefaultReaders();
void GmMapWorldSetReaders(const GmMapWorldReaders* readers);  // null: the defaults
const GmMapWorldReaders* GmMapWorldReadersInUse();

struct CMapWorld {
    FrHandle frame;
    u32 world;
    u32 large;
    GmMapVec pressPos;
    GmMapCamera camera;
    GmMapVec lastMouse;
    CMapView view;
    u32 inset;
    u32 state;
    float progress;
    GmMapRectI cur;
    u32 phase;
    u32 map;        // the current map; 877 while observing
    u32 hasTagPos;  // the current map has a tag position
    u32 viewReady;
    GmMapVec frameSize;
    GmMapVec direction;  // the arrow's last heading
    std::vector<u32> tags;  // maps with a tag child
    u32 cursor;             // the cursor image's file; 0 the frame's own
};

// The player's last known position outlives the map; this forgets it (the
// map then opens as if none were known).
void GmMapWorldForgetPosition();

u32 GmMapWorldProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
CMapWorld* GmMapWorldGet(FrHandle frame);  // null: not a world map

// The arrow's texture transform for a heading (dx, dy) normalised: rows of
// u' and v' over (u, v, 0, 1).
void GmMapWorldArrowTransform(float dx, float dy, float rows[2][4]);
// The inset window's world rectangle beside the tag position p for a
// current map of `size` world-map pixels in the world rectangle `world`.
GmMapRectF GmMapWorldInsetRect(GmMapVec p, GmMapVec size, const GmMapRectI& world);
// Tag style by state and phase: 1 the overview style, else 0.
u32 GmMapWorldTagStyle(u32 state, u32 phase);
float GmMapWorldSmoothstep(float u);

// A plain tag for the world map's tests: writes (and answers) its map id
// (64), keeps its style (65) and answers it (66), notifies 6 on a click and
// 7 on a double click.
u32 GmMapWorldTagStandInProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
