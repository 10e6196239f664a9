#pragma once
// The developer animation monitor (a window listing agents with the
// animation sequence and animation they play, one row per agent) and the
// colour overlay the game view flashes over the screen.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

// Payload of 0x10000015 at the monitor and its rows; 0x10000016 carries
// the agent id itself.
struct GmAnimRecord {
    u32 agent;
    const TextWord* name;  // markup, coded
    const TextWord* sequence;
    const TextWord* animation;
};

enum : u32 {
    GM_ANIM_CAPTION_FIRST = 0,  // to 3
    GM_ANIM_DIVIDER = 4,
    GM_ANIM_VIEW = 5,
};
constexpr u32 GM_ANIM_SKIN = 25;
constexpr u32 GM_ANIM_CAPTION_COLOUR = 0xFF80FFFFu;  // bytes ff ff 80 ff
constexpr u32 GM_ANIM_CELL_COLOUR = 0xFFFFFFFFu;
constexpr u32 GM_ANIM_TEXT_FORMAT = 8;
constexpr u32 GM_ANIM_AGENT_TEXT = 4;
constexpr u32 GM_OVERLAY_LAYER = 8;

// Column k starts at GmAnimColumnX[k] W and its row cell is
// GmAnimCellWidth(k, W) wide.
extern const float GmAnimColumnX[4];
float GmAnimCellWidth(u32 column, float width);

u32 GmAnimMonitorProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmAnimRowProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The monitor's row list (the scroll view's content), or 0.
FrHandle GmAnimMonitorList(FrHandle monitor);

// Creation parameter: a pointer to the colour word (0xAARRGGBB).
u32 GmOverlayProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
