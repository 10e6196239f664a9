#pragma once
// The game's skins of the progress bar: the loading and skill bar with its
// pulse, the mission bar with its fading colours, the thin effect-duration
// bar with its flash, and the status bar of agents, levels and factions.
#include "Engine/Frame/Fr.h"

enum UiProgressMessage : u32 {
    UI_PROGRESS_MSG_74 = 74,  // pulse mode 0 / mission frame colour / thin flash / status overlay 0
    UI_PROGRESS_MSG_75 = 75,  // pulse mode 1 / mission fill colour / thin fill colour / status second value
    UI_PROGRESS_MSG_76 = 76,  // pulse kind 0-4 / mission and status arrow count
    UI_PROGRESS_MSG_OVERLAY_1 = 77,  // status overlay flag bit 1
    UI_PROGRESS_MSG_KIND = 78,       // status kind 0-9
    UI_PROGRESS_MSG_COLOUR = 79,     // status colour 0-8
};

enum UiProgressStyle : u32 {
    UI_PROGRESS_TEXT_ALWAYS = 0x2000,
    UI_PROGRESS_WIDE_BORDER = 0x4000,
    UI_PROGRESS_FAINT = 0x8000,
};

u32 UiCtlProgressPulseProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 UiCtlProgressMissionProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 UiCtlProgressThinProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 UiCtlProgressProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The status skin's art for a kind and colour: 0-17, or 18 for none.
u32 UiProgressStatusArt(u32 kind, u32 colour);
