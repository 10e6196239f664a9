#pragma once
// The observe panel's team button: the team's colour under its guild emblem
// inside a frame cell; in menu style (0x400000) the button beside the teams
// that asks for the observer menu.
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrGraphics.h"

constexpr u32 PT_OBSERVE_BUTTON_MSG_TEAM = 75;  // wparam: the team key; builds the material
constexpr u32 PT_OBSERVE_BUTTON_MENU = 0x400000;
constexpr u32 PT_OBSERVE_BUTTON_SHEET = 158269, PT_OBSERVE_BUTTON_GLOW = 152636;
constexpr u32 PT_OBSERVE_BUTTON_TEXTURE_FLAGS = 80;
constexpr u32 PT_OBSERVE_BUTTON_RED = 0xFFFF0000;
constexpr u32 PT_OBSERVE_BUTTON_EMBLEM_WORD = 5;  // the guild emblem's index in the emblem record
constexpr float PT_OBSERVE_BUTTON_COLOUR_SHIFT = -0.3f, PT_OBSERVE_BUTTON_EMBLEM_SHIFT = 0.6f;

// What the team button reads of the mission client and asks of the
// graphics engine beyond the frame framework's table; tests replace them.
struct PtObserveButtonNeighbours {
    u32 (*teamColour)(u32 key);         // the team's colour index, 0 for none
    const u32* (*teamEmblem)(u32 key);  // the team guild's seven-word emblem record, or null
    void (*removeLevel)(HGrTexture texture);   // drops the largest level
    void (*unpackLevels)(HGrTexture texture);
};
const PtObserveButtonNeighbours* PtObserveButtonDefaultNeighbours();
void PtObserveButtonSetNeighbours(const PtObserveButtonNeighbours* n);  // null: the defaults
const PtObserveButtonNeighbours& PtObserveButtonN();

// Cell of sheet 158269 in the frame pass (team buttons) and in the face
// pass (the menu button).
u32 PtObserveButtonFrameCell(bool checked, bool pressed, bool hovered, u32 style);
u32 PtObserveButtonMenuCell(bool pressed);

u32 PtObserveButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
