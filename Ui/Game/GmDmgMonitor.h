#pragma once
// The damage monitor: one row for each skill that just damaged the player,
// with its icon popping up, its name and a hit counter from the second hit
// on. A row fades out 4.75 seconds after its last hit and is then free; when
// no row is free and no further row fits, the oldest is reused.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Engine/Frame/FrGraphics.h"

constexpr u32 GM_DMG_EVENT_HIT = 0x1000000B;  // wparam: const GmDmgRecord*
constexpr float GM_DMG_FADE_AFTER = 4.75f;
constexpr float GM_DMG_FREE_BELOW = 0.05f;
constexpr u32 GM_DMG_TEXT_COLOUR = 0xFFFF8080;
constexpr u32 GM_DMG_COUNTER_TEXT = 55319;
constexpr u32 GM_DMG_POSE_HOLD = 0x10;

struct GmDmgRecord {
    u32 amount;
    u32 skill;
};
static_assert(sizeof(GmDmgRecord) == 8);

enum GmDmgRowMessage : u32 {
    GM_DMG_ROW_RESET = 64,
    GM_DMG_ROW_AGE = 65,    // wparam: float*
    GM_DMG_ROW_GET = 66,    // wparam: GmDmgRecord* {total, skill}
    GM_DMG_ROW_HIT = 67,
    GM_DMG_ROW_SET = 68,    // wparam: const GmDmgRecord* {total, skill}
    GM_DMG_ROW_COUNT = 69,  // wparam: u32* the hit count (inspection)
};
enum GmDmgRowChild : u32 {
    GM_DMG_ROW_ICON = 0,
    GM_DMG_ROW_NAME = 1,
    GM_DMG_ROW_COUNTER = 2,
};

// What the monitor reads outside the frames; the defaults are the mission
// client, the agent view, the icon cache and the screen.
struct GmDmgMonitorNeighbours {
    u32 (*observing)();
    u32 (*ownStateFlags)();  // the own agent's state flags, 0 without one
    HFrameImageList (*createImageList)();
    void (*drawSkill)(HFrameImageList list, u32 index, u32 skill);
    float (*screenWidth)();
};
const GmDmgMonitorNeighbours* GmDmgMonitorDefaultNeighbours();
void GmDmgMonitorSetNeighbours(const GmDmgMonitorNeighbours* n);  // null: the defaults

// The monitor (HUD child 14) and its rows (items of its list, child 0).
u32 GmDmgMonitorProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmDmgMonitorRowProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
float GmDmgMonitorRowHeight(FrHandle frame);
// Whether a row of this width beside its parent sits on the screen's right.
u32 GmDmgMonitorRowOnRight(FrHandle row, float width);
