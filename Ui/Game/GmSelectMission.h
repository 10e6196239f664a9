#pragma once
// The mission selection window (game window "SelectMission"): the party
// picks one of a set of missions, or a random one, and one of a list of
// variants (also possibly random). Accepting reports {mission, variant
// value} to the parent with notification 6 and closes the window.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"

struct GmSelectMissionVariant {
    u32 value;  // what is reported
    u32 name;   // text ids
    u32 description;
};
struct GmSelectMissionChoice {
    const u32* missions;
    u32 missionCount;
    const GmSelectMissionVariant* variants;
    u32 variantCount;
};
// Creation parameter: its first word points to the choice. The ids come
// from the server: missions beyond the map table are left out with a log
// line, and a window with nothing to choose (no choice, no mission or no
// variant left) asks to be closed.
struct GmSelectMissionParam {
    const GmSelectMissionChoice* choice;
};
struct GmSelectMissionResult {
    u32 mission;
    u32 variant;
};

constexpr u32 GM_SELECT_RANDOM = 0;  // the random entry's item id
constexpr u32 GM_SELECT_ACCEPTED = 6;  // first: const GmSelectMissionResult*

enum GmSelectMissionChild : u32 {
    GM_SELECT_ACCEPT = 0,
    GM_SELECT_CANCEL = 1,
    GM_SELECT_LIST = 2,  // a scroll view; its content the selectable list
    GM_SELECT_DETAIL = 3,
};
enum GmSelectMissionItemChild : u32 {
    GM_SELECT_ITEM_HIGHLIGHT = 0,
    GM_SELECT_ITEM_DESCRIPTION = 1,
    GM_SELECT_ITEM_TITLE = 2,
    GM_SELECT_ITEM_PICTURE = 3,
};
enum GmSelectMissionDetailChild : u32 {
    GM_SELECT_DETAIL_VARIANTS = 0,
    GM_SELECT_DETAIL_DESCRIPTION = 1,
    GM_SELECT_DETAIL_LABEL = 2,
    GM_SELECT_DETAIL_TITLE = 3,
};
enum GmSelectMissionDetailMessage : u32 {
    GM_SELECT_DETAIL_MSG_VARIANT = 64,  // wparam: u32* the chosen variant's value
    GM_SELECT_DETAIL_MSG_MISSION = 65,  // wparam: the mission id (0 random)
};

u32 GmSelectMissionProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Creation parameter: the mission id (0 the random entry).
u32 GmSelectMissionItemProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Creation parameter: the choice (its variants).
u32 GmSelectMissionDetailProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
