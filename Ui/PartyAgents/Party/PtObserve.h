#pragma once
// The observe panel: the party window's body in observer mode, a row of team
// buttons over the roster of the selected team.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

enum PtObserveChild : u32 {
    PT_OBSERVE_SWITCH = 0,  // of the panel
    PT_OBSERVE_VIEW = 1,    // of the panel: the scroll view over the team's roster
    PT_OBSERVE_MENU = 0,    // of the switch; a team's button is its key + 1
};
enum PtObserveMessage : u32 {
    PT_OBSERVE_MSG_HEIGHT = 64,  // panel: lparam float* out, the view's height; switch: wparam u32* out, the selection
    PT_OBSERVE_MSG_TEAM = 65,    // wparam: team record, its fifth word the key
};
enum PtObserveNote : u32 {
    PT_OBSERVE_NOTE_TEAM = 6,     // first: the team key
    PT_OBSERVE_NOTE_MENU = 7,     // first: const PtObserveMenuRequest*
    PT_OBSERVE_NOTE_CONTENT = 8,  // the roster view's content size changed
};
constexpr u32 PT_OBSERVE_BUTTON_STYLE = 0x214000, PT_OBSERVE_MENU_STYLE = 0x400000;
constexpr u32 PT_OBSERVE_MENU_TIP = 1234;
constexpr float PT_OBSERVE_BUTTON = 24, PT_OBSERVE_GAP = 1, PT_OBSERVE_MENU_GAP = 8, PT_OBSERVE_ROW = 25;

// The menu button's rectangle in the switch's coordinates and the selection.
struct PtObserveMenuRequest {
    float left, top, right, bottom;
    u32 team;
};
static_assert(sizeof(PtObserveMenuRequest) == 20);

// The switch's row rule for `teams` team buttons and the menu button after
// them: the bottom-left corners (y grows upward) in a switch W x H, and the
// size it measures at an offered width.
void PtObserveSwitchPlace(u32 teams, float width, float height, FrPoint* out);  // teams + 1 points
FrSize PtObserveSwitchMeasure(u32 teams, float width);

// What the panel and the switch read of the clients; tests replace them.
struct PtObserveNeighbours {
    u32 (*teamKeys)(u32* out, u32 max);  // the team table's keys in order; answers the count
    u32 (*teamKnown)(u32 key);
    const TextWord* (*teamName)(u32 key);
    FrMsgProc buttonProc;  // class message 75 with the key
    FrMsgProc rosterProc;  // creation parameter: the team key
};
const PtObserveNeighbours* PtObserveDefaultNeighbours();
void PtObserveSetNeighbours(const PtObserveNeighbours* n);  // null: the defaults
const PtObserveNeighbours& PtObserveN();

u32 PtObserveProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 PtObserveSwitchProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
