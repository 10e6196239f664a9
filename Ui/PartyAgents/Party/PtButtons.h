#pragma once
// The party window's small controls: the action button (remove, leave, a
// broadcast and the party search toggle), the mode panel and its buttons,
// the invite button, the ready icons, the join panel, the assist button and
// the commander button of hero and team-agent entries.
#include "Base/rtl/Types.h"
#include "Client/Party/PyCli.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

// A selection in the party lists: kinds 2 henchman (agent), 3 hero
// (PtPackIds(owner, agent)), 4 join request and 5 own request (party
// index), 9 player (player number).
struct PtSelection {
    u32 kind, flag, value;
};
enum PtSelectionKind : u32 {
    PT_SEL_HENCHMAN = 2,
    PT_SEL_HERO = 3,
    PT_SEL_JOIN_REQUEST = 4,
    PT_SEL_OWN_REQUEST = 5,
    PT_SEL_PLAYER = 9,
};

// What the party controls read of the party, character and agent clients
// and ask of them; the defaults are the real ones.
struct PtPartyOps {
    u32 (*ownPlayer)();
    u32 (*ownAgent)();
    u32 (*isLeader)();
    u32 (*entryPending)();  // a mission entry is under way
    u32 (*partyMode)();     // party context flag bit 4
    u32 (*memberCount)();   // the own party's players + heroes + henchmen
    u32 (*ownReady)();      // the own player's ready flag
    const PyCliPlayerEntry* (*assistRecord)();  // null for none
    u32 (*heroIdOfAgent)(u32 agent);  // 0 without hero data
    u32 (*agentLive)(u32 agent);
    const TextWord* (*actionKey)(u32 action);  // null when unbound
    void (*selectAgent)(u32 agent);
    void (*removeMember)(u32 agent);  // 172
    void (*kickHero)(u32 hero);       // 35; 38 every hero
    void (*withdrawRequest)(u32 party);  // 161
    void (*kickPlayer)(u32 player);   // 173
    void (*leaveParty)();             // 166
    void (*setMode)(u32 mode);        // 159
    void (*acceptRequest)(u32 party);   // 160
    void (*declineRequest)(u32 party);  // 162
    void (*sendReady)(u32 ready);     // 179
    void (*addHero)(u32 hero);        // 34
};
const PtPartyOps* PtPartyDefaultOps();
void PtPartySetOps(const PtPartyOps* ops);  // null: the defaults
const PtPartyOps& PtPartyN();

// --- Action button ----------------------------------------------------------------
// Creation parameter: the type.
enum PtActionType : u32 {
    PT_ACTION_REMOVE = 0,
    PT_ACTION_LEAVE = 1,
    PT_ACTION_BROADCAST = 2,
    PT_ACTION_SEARCH = 3,
};
enum PtActionMessage : u32 {
    PT_ACTION_MSG_TARGET = 75,  // wparam: const PtSelection*
    PT_ACTION_MSG_CLICK = 76,
    PT_ACTION_MSG_TIP = 77,  // wparam: u32* out, the tooltip text id
};
enum PtActionNote : u32 {
    PT_ACTION_NOTE_CLICK = 9,  // before a click acts
    PT_ACTION_NOTE_STATE = 10,  // after types 0 and 1 recompute their state
};
constexpr u32 PT_EVENT_ACTION_BROADCAST = 0x1000019D;
constexpr u32 PT_EVENT_SEARCH_TOGGLE = 0x100001A6;
constexpr u32 PT_EVENT_SEARCH_CLOSED = 0x100001A3, PT_EVENT_SEARCH_OPENED = 0x100001A5;
constexpr u32 PT_TIP_NONE = 100267;
u32 PtActionBtnProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The current tooltip text id of an action button.
u32 PtActionBtnTip(FrHandle button);

// --- Mode panel and buttons ---------------------------------------------------------
enum PtModeChild : u32 { PT_MODE_BTN_1 = 0, PT_MODE_BTN_0 = 1, PT_MODE_TEXT = 2 };
constexpr u32 PT_MODE_TEXT_ON = 61769, PT_MODE_TEXT_OFF = 64897;
constexpr u32 PT_MODE_MSG_REFRESH = 64;
u32 PtModePanelProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 PtModeBtnProc(const FrMessage* msg, FrParam wparam, FrParam lparam);  // parameter: the mode
// The cell a mode button of this mode draws.
u32 PtModeBtnCell(u32 mode, u32 currentMode, bool leader, bool entryPending);

// --- Invite button ---------------------------------------------------------------------
constexpr u32 PT_INVITE_MSG_CLICK = 76;
constexpr u32 PT_INVITE_NOTE_CLICK = 9;
u32 PtInviteBtnProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 PtInviteBtnCell(bool shown, bool pressed);

// --- Ready icons -----------------------------------------------------------------------
// The ready menu's pictures: its button (kind 4, the own player's ready
// state) and its two items (kinds 1 ready and 2 not ready). Creation
// parameter: kind | tooltip text id << 8 (0: none).
enum PtReadyKind : u32 {
    PT_READY_ITEM_READY = 1,
    PT_READY_ITEM_NOT_READY = 2,
    PT_READY_GLOW = 3,
    PT_READY_BUTTON = 4,
};
constexpr u32 PT_READY_TIP_READY = 65933, PT_READY_TIP_NOT_READY = 68603;
enum PtReadySheet : u32 { PT_READY_SHEET_MENU = 0, PT_READY_SHEET_INVITE = 1, PT_READY_SHEET_GLOW = 2, PT_READY_NONE = 3 };
struct PtReadyCell {
    u32 sheet;
    u32 cell;
};
// The cell of a draw {kind, state}: state 0 of kinds 4 and 5 reads the own
// player's ready flag, 1 and 2 force ready and not ready.
PtReadyCell PtReadyIconCell(u32 kind, u32 state, bool shown, bool ready);
u32 PtReadyIconProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The ready menu's button: a kind-4 icon under the drop menu's button rules,
// whose open state lives in this class's own instance word.
u32 PtReadyButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// --- Join panel --------------------------------------------------------------------------
enum PtJoinChild : u32 { PT_JOIN_VIEW = 0, PT_JOIN_ACCEPT = 1, PT_JOIN_DECLINE = 2 };
constexpr u32 PT_JOIN_ACCEPT_TEXT = 1219, PT_JOIN_DECLINE_TEXT = 1220;
constexpr u32 PT_ROSTER_MSG_SELECTION = 64;  // wparam: PtSelection* out; answers 1 with a selection
u32 PtJoinPanelProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The roster the join panel shows; the default is the party roster in request mode.
void PtJoinSetRosterProc(FrMsgProc proc);  // null: the party roster

// --- Assist button ---------------------------------------------------------------------
enum PtAssistMessage : u32 {
    PT_ASSIST_MSG_MIRRORED = 75,  // wparam: u32* out
    PT_ASSIST_MSG_SET_MIRRORED = 76,
    PT_ASSIST_MSG_SET_ACTIVE = 77,
    PT_ASSIST_MSG_STATE = 78,  // wparam: u32* out
};
constexpr u32 PT_ASSIST_ACTION = 159;
u32 PtAssistBtnProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Whether a key label is drawn: only on an active button and with one or two characters.
bool PtAssistLabelDrawn(bool active, const char16_t* label);
u32 PtAssistBtnState(FrHandle button);  // bit 0 active, bit 1 mirrored

// --- Commander button ---------------------------------------------------------------------
// A toggle of 20 x 20 (notifications 7 checked, 8 unchecked); creation
// parameter: the coded label.
u32 PtCommanderBtnProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 PtCommanderLabelColour(bool hovered, bool shown);
