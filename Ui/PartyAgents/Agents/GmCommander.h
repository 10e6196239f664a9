#pragma once
// Commanding heroes and pets: the table that gives each own hero a
// commander window and a display number, the agent commander panel with its
// AI-mode buttons and target lock, and the pet commander panel with its
// mode buttons.
#include "Base/rtl/Types.h"
#include "Client/Char/ChCliHero.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/GmHeroCommander.h"

// ---------------------------------------------------------------- the table

// Placement indexes of the commander windows 0-2 and 3-6.
constexpr u32 GM_COMMANDER_PLACEMENT_LOW = 50, GM_COMMANDER_PLACEMENT_HIGH = 90;
constexpr u32 GM_COMMANDER_EVENT_OPEN = 0x10000196;  // wparam: const u32* {hero}

// The hero's record with its display number set; null when the hero is not
// among the own party's heroes or no window is free (both logged: the party
// list comes from the server).
GmHeroCommanderEntry* GmHeroCommanderAdd(u32 heroId);
GmHeroCommanderEntry* GmHeroCommanderFind(u32 heroId);
// Null for a number of 7 or more or a free window.
GmHeroCommanderEntry* GmHeroCommanderGetWindow(u32 window);
// The record of the next occupied window from *cursor (starts at 0).
GmHeroCommanderEntry* GmHeroCommanderNext(u32* cursor);
// Rebuilds the table from the own party's hero list; only the first seven
// own heroes get windows.
void GmHeroCommanderSync();
// Frees the hero's window; later display numbers drop by one and their
// commanders are told to retitle.
void GmHeroCommanderRemove(u32 heroId);
// Every record's window holds its hero and every held window has a record.
bool GmHeroCommanderConsistent();

// ---------------------------------------------------------------- panels

// What the commanders read and send outside themselves. The defaults are the
// character, party and mission clients, the agent view and the preferences;
// the doll is the rosters' stand-in until the agent equipment doll lands.
struct GmCommanderNeighbours {
    u32 (*placementSet)(u32 index);
    u32 (*heroDataAgent)(u32 hero, u32* agent);  // 0: no hero data
    const HeroAgent* (*heroAgent)(u32 agent);    // null: none
    u32 (*pet)(u32 pet, PetInfo* out);           // 0: no record of that pet
    u32 (*bundleItem)(u32 agent);                // 0: none
    const TextWord* (*agentName)(u32 agent);
    const TextWord* (*itemName)(u32 item);
    u32 (*ownAgent)();
    u32 (*target)();
    bool (*live)(u32 agent);
    u32 (*viewKind)(u32 agent);
    u32 (*allegiance)(u32 agent);
    u32 (*instanceType)();
    void (*aiMode)(u32 agent, u32 mode);     // client message 23
    void (*lockTarget)(u32 agent, u32 target);  // 24
    void (*dropHeroBundle)(u32 agent);       // 25
    void (*dropOwnBundle)();                 // 50
    FrMsgProc dollProc;
    FrMsgProc effectProc;
    FrMsgProc skillBarProc;
    FrMsgProc statusProc;
};
const GmCommanderNeighbours* GmCommanderDefaultNeighbours();
void GmCommanderSetNeighbours(const GmCommanderNeighbours* n);  // null: the defaults
const GmCommanderNeighbours& GmCommanderN();

enum : u32 {
    GM_COMMANDER_MSG_AGENT = 64,  // wparam: agent id
    GM_COMMANDER_MSG_MODE = 65,   // mode buttons: wparam 0..2
    GM_COMMANDER_CHILD_LOCK = 8,
    GM_COMMANDER_CHILD_SKILLS = 5,
    GM_COMMANDER_CHILD_DOLL = 3,
};
constexpr u32 GM_COMMANDER_TITLE_HERO = 50497, GM_COMMANDER_TITLE_AGENT = 44155;

// The agent commander's layout, in the panel's coordinates: children 0-9
// given the panel's size, the skill bar's height b and the measured heights
// of the two effect monitors.
struct GmCommanderLayout {
    FrRect child[10];
};
GmCommanderLayout GmCommanderLayoutFor(float width, float height, float skillBarHeight, float effectsHeight,
                                       float maintainedHeight);

// The panel's title: text 50497 numbered for a hero with a display number,
// else 44155.
const TextWord* GmAgentCommanderTitle(u32 agent);
u32 GmAgentCommanderProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmAgentModeButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmAgentTargetLockProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// An AI-mode button's cell: 2 x mode, + 1 when it is the hero's mode.
u32 GmAgentModeCell(u32 agent, u32 mode);
// The lock control's cell: 0 free, 1 locked, 3 holding a bundle, 2 hidden.
u32 GmTargetLockCell(u32 agent);
bool GmTargetLockVisible(u32 agent);
const TextWord* GmTargetLockTip(u32 agent);  // null: cleared

// ---------------------------------------------------------------- pets

enum : u32 {
    GM_PET_EVENT_NUMBER = 0x100001A2,  // wparam: const u32* {pet}; lparam: u32* number
    GM_PET_EVENT_ASK = 0x100001AA,     // wparam: const u32* {pet}; lparam: u32* open
    GM_PET_EVENT_OPENED = 0x100001AC,  // wparam: const u32* {pet}
    GM_PET_EVENT_CLOSED = 0x100001A9,  // wparam: const u32* {pet}
    GM_PET_TITLE = 63271,
    // The mode buttons ask their panel: second points at the answer (6-8)
    // or is the new stored target (9).
    GM_PET_ASK_PET = 6,
    GM_PET_ASK_MODE = 7,
    GM_PET_ASK_TARGET = 8,
    GM_PET_SET_TARGET = 9,
};
// Creation parameter: the pet's agent id.
u32 GmPetCommanderProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Creation parameter: the mode 0..2.
u32 GmPetModeButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The pet panel's layout: children 0-2 and 4-7 as the agent commander's.
GmCommanderLayout GmPetLayoutFor(float width, float height, float healthHeight, float effectsHeight,
                                 float maintainedHeight);
