#pragma once
// The observed-parties display: a HUD frame of the game view in observer
// mode showing, side by side, the rosters of the parties the observer's
// camera follows. Rosters of parties that drop out are kept, hidden, and
// come back when their party does.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"

constexpr u32 PT_PARTIES_PANEL = 0;                 // the display's child
constexpr u32 PT_PARTIES_ROSTER_BASE = 0x1000000;   // panel child id = team key + this
constexpr u32 PT_PARTIES_ROSTER_STYLE = 0x5F00;
constexpr float PT_PARTIES_COLUMN = 220, PT_PARTIES_MEASURE_COLUMN = 280, PT_PARTIES_GAP = 4;
constexpr u32 PT_PARTIES_SHOW = 0x10000128;  // the game view: observer mode began

// What the display reads of the clients; tests replace them.
struct PtPartiesNeighbours {
    u32 (*teamKnown)(u32 key);  // the mission client's team table holds the key
    void (*publish)();          // the character client answers with 0x1000010B
    FrMsgProc rosterProc;       // creation parameter: the team key
};
const PtPartiesNeighbours* PtPartiesDefaultNeighbours();
void PtPartiesSetNeighbours(const PtPartiesNeighbours* n);  // null: the defaults

// Columns for `keys` shown parties in a panel `width` wide: 0 at width 0.
u32 PtPartiesColumns(u32 keys, float width);

u32 PtObservedPartiesHudProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 PtPartiesPanelProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The keys the panel shows now, in order.
u32 PtPartiesShown(FrHandle panel, u32* keys, u32 max);
