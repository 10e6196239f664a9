#pragma once
// The score summary of the game view (two team texts side by side, or one
// headline) and the mission's score boxes in their tray.
#include "Engine/Frame/Fr.h"

// Children of the summary.
enum : u32 {
    SCORE_SUMMARY_TEAM_0 = 0,
    SCORE_SUMMARY_TEAM_1 = 1,
    SCORE_SUMMARY_PULSE_0 = 2,
    SCORE_SUMMARY_PULSE_1 = 3,
    SCORE_SUMMARY_HEADLINE = 4,
};
// Children of a box.
enum : u32 {
    SCORE_BOX_PULSE = 0,
    SCORE_BOX_ICON = 1,
    SCORE_BOX_CLOCK = 2,
    SCORE_BOX_MAIN = 3,
    SCORE_BOX_SUB = 4,
};
constexpr u32 SCORE_BOX_ICON_FILE = 332780;
constexpr u32 SCORE_TRAY_BOXES = 6;  // ids 0-5 are laid out

// Placement flags of the tray: bit 0 right half, bit 1 lower half, bit 2
// taller than wide.
enum : u32 {
    SCORE_TRAY_RIGHT = 1,
    SCORE_TRAY_LOWER = 2,
    SCORE_TRAY_COLUMN = 4,
};

// Payload of broadcast 0x10000156 and of the summary's creation and message
// 64: the layout of the character client's event.
u32 ScoreSummaryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Creation parameter and message 64: the mission client's score event.
u32 ScoreBoxProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 ScoreBoxTrayProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Where box `box` sits in a tray W x H with the placement flags: the cell's
// lower-left corner; false for a box the layout leaves out.
bool ScoreTrayCell(u32 box, u32 flags, float width, float height, FrPoint* out);
// The tray's placement flags, for tests.
u32 ScoreTrayFlags(FrHandle tray);
