#pragma once
// The party window: picks its body by the map (observe panel, own team's
// roster or the formation), sizes itself to it, and takes its title and tint
// from the own party or the observed team.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

enum PtFrameChild : u32 {
    PT_FRAME_ROSTER = 0,     // scroll view over the own team's roster
    PT_FRAME_FORMATION = 1,  // forming the party
    PT_FRAME_OBSERVE = 2,    // an observed team; its user value is the team key
};

// Class messages of the window.
enum PtFrameMessage : u32 {
    PT_FRAME_MSG_MODE = 64,       // wparam: u32* mode (3 compact, 4 join panel, 2 plain; 1 observing, 0 else)
    PT_FRAME_MSG_ENTER_MAP = 65,  // wparam: the picked map record, to the formation as 66
    PT_FRAME_MSG_TEAM = 66,       // wparam: team record, to the observe panel as 65
    PT_FRAME_MSG_HOLD = 67,       // wparam: the formation's hold flag
};
constexpr u32 PT_FRAME_RETINT = 0x100001A7;  // broadcast: a random team colour
constexpr u32 PT_FRAME_TINT_ALPHA = 190;
constexpr u32 PT_FRAME_TITLE_ACTION = 191;
constexpr u32 PT_FRAME_TITLE_PLAIN = 1207, PT_FRAME_TITLE_SIZE = 52068;
constexpr u32 PT_FRAME_DLG_TEAMS = 91, PT_FRAME_DLG_FORMATION = 88, PT_FRAME_DLG_COMPACT = 64;
constexpr float PT_FRAME_MIN_WIDTH = 200, PT_FRAME_COMPACT_WIDTH = 150, PT_FRAME_COMPACT_HEIGHT = 50;

// Notification codes the window raises to its parent.
enum PtFrameNote : u32 {
    PT_FRAME_NOTE_CLOSE = 6,    // second: the veto flag pointer
    PT_FRAME_NOTE_OBSERVE = 7,  // first: the observe panel's argument
    PT_FRAME_NOTE_CHOICE = 8,   // first: the mission choice list
};

// The dialog skin's flags by the map.
u32 PtFrameDialogFlags(u32 instanceType, bool formationMap);

u32 PtFrameProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// What the window reads of the clients, and its bodies; the defaults are the
// real ones.
struct PtFrameNeighbours {
    u32 (*observing)();
    u32 (*instanceType)();
    bool (*formationMap)();
    u32 (*partySize)();     // the own party's
    u32 (*maxPartySize)();  // the current map's
    u32 (*ownTeamKey)();    // 0 without an own party
    u32 (*teamColour)(u32 teamKey);  // 0xAARRGGBB; 0 without a team
    u32 (*colour)(u32 index);        // team colour table, 1-8
    const TextWord* (*teamName)(u32 teamKey);  // null when unknown
    const TextWord* (*actionKey)(u32 action);  // null when unbound
    u32 (*random)();
    FrMsgProc formationProc, rosterProc, observeProc;
};
const PtFrameNeighbours* PtFrameDefaultNeighbours();
void PtFrameSetNeighbours(const PtFrameNeighbours* n);  // null: the defaults
const PtFrameNeighbours& PtFrameN();

// The title the window shows now, with the hotkey beside it (null for none).
const TextWord* PtFrameTitle(FrHandle frame, const TextWord** hotkey);

// Stand-in body until the formation is built (tests script the other
// bodies with it): a frame of a fixed size whose inner list has a fixed height.
// 46 measures the size; 64 and 65 write the list height to the float lparam
// points at (64 on the formation also writes mode 2 to the u32 wparam points
// at) and answer 1; the class messages below set the size and raise a
// notification to the parent.
u32 PtBodyStandInProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
constexpr float PT_STANDIN_WIDTH = 240, PT_STANDIN_HEIGHT = 180, PT_STANDIN_LIST = 60;
enum PtStandInMessage : u32 {
    PT_STANDIN_MSG_SIZE = 0x7FFFFFF0,   // wparam: const FrSize*
    PT_STANDIN_MSG_RAISE = 0x7FFFFFF1,  // wparam: code, lparam: first
};
