#pragma once
// The score windows of a competitive match: the chart window (a column
// choice, the history control drawing one line per team over time, a scroll
// bar along time), the summary texts of the game view, and the score boxes
// kept by their tray against the nearest screen edge.
#include "Base/rtl/Array.h"
#include "Engine/Frame/Fr.h"

// What the score windows read of the client modules and the HUD.
struct ScoreNeighbours {
    u32 (*nextTeam)(u32* cursor);  // the team indexes of the history; 0 at the end
    void (*getColumn)(u32 team, u32 column, TArray<u32>* out);  // appended, oldest first
    u32 (*boxTimeMs)(u32 box);     // the clock of a score box
    FrMsgProc pulseProc;           // the short burst marking a changed text
};
const ScoreNeighbours* ScoreDefaultNeighbours();
void ScoreSetNeighbours(const ScoreNeighbours* n);  // null: the defaults
const ScoreNeighbours& ScoreNeighboursInUse();

// The compass's quest burst is not built yet: an empty frame that removes
// itself after a second stands in for the pulse.
u32 ScorePulseStandInProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

enum : u32 {
    SCORE_CHART_HISTORY = 0,
    SCORE_CHART_DROPLIST = 1,
    SCORE_CHART_SCROLLBAR = 2,
};
constexpr u32 SCORE_COLUMNS = 3;
constexpr u32 SCORE_RANGE_NOTIFY = 6;  // the history's range end, to its parent

// Class messages of the history (the chart passes 64 on).
enum : u32 {
    SCORE_HISTORY_MSG_VISIBLE = 64,  // wparam: const u32[2] {team position, visible}
    SCORE_HISTORY_MSG_COLUMN = 65,   // wparam: column
    SCORE_HISTORY_MSG_OFFSET = 66,   // wparam: offset (not negative)
};

// The column the chart shows, kept for the process lifetime (2 at start).
u32 ScoreChartColumn();
void ScoreChartResetColumn();

u32 ScoreChartProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 ScoreHistoryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// What a history control holds, for tests and the picture checks.
struct ScoreHistoryState {
    float width, height;
    u32 column;
    u32 offset;
    u32 teamCount;
    u32 linesDirty;
    u32 labelCount;      // labels of the current view
    u32 cachedLabels;    // label models built so far
    u32 lineVertices[8];  // of the first teams' lines
    u32 lineBuilds;      // line rebuilds so far
};
bool ScoreHistoryGetState(FrHandle history, ScoreHistoryState* out);

// The label text of a seconds value: "mm:ss", or "h:mm:ss" from an hour on.
void ScoreLabelText(u32 seconds, char16_t out[16]);
