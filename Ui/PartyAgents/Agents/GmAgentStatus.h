#pragma once
// One agent's condition wherever the interface shows it: the status bar
// (energy and/or health, name, profession, condition icons, ready marker;
// a click selects the agent), the name label (also the game view's party
// markers and the party window), the condition icon strip and the HUD's
// target frame with its close button.
#include "Base/rtl/Types.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

// What the controls read and do outside the interface. The defaults are the
// agent view, the character, party and mission clients and the game view.
struct GmAgentNeighbours {
    u32 (*viewKind)(AgentId agent);  // 219 character, 512 gadget, 1024 item, 0 none
    bool (*live)(AgentId agent);
    bool (*isCharacter)(AgentId agent);
    u32 (*stateFlags)(AgentId agent);
    AvCharBarReadout (*bar)(AgentId agent, u32 which);  // 0 energy, 1 health
    void (*professions)(AgentId agent, u32* primary, u32* secondary);
    u32 (*level)(AgentId agent);       // 255: unknown
    u32 (*colourByte)(AgentId agent);  // live character views only
    u32 (*marker)(AgentId agent);      // live character views only
    u32 (*nameColour)(AgentId agent);
    u32 (*allegiance)(AgentId agent);
    u32 (*createWord)(AgentId agent);
    AgentId (*selected)();
    AgentId (*target)();
    void (*select)(AgentId agent);
    AgentId (*playerAgent)(u32 player);
    const TextWord* (*playerName)(u32 player);
    const TextWord* (*agentName)(AgentId agent);
    const TextWord* (*gadgetName)(AgentId agent);
    const TextWord* (*itemViewName)(AgentId agent);
    void (*announce)(u32 kind, AgentId agent);
    bool (*modifierDown)();
    u32 (*instanceType)();
    u32 (*observing)();
    u32 (*mapFlags)();
    u32 (*ownPlayer)();
    bool (*inOwnParty)(u32 player);
    u32 (*readyFlag)(u32 player);
};
const GmAgentNeighbours* GmAgentDefaultNeighbours();
void GmAgentSetNeighbours(const GmAgentNeighbours* n);  // null: the defaults
const GmAgentNeighbours& GmAgentN();

// ---------------------------------------------------------------- status bar

enum GmAgentStatusStyle : u32 {
    GM_AGENT_LABEL_NO_LEVEL = 0x400,   // no icon strip; profession without level
    GM_AGENT_LARGE = 0x800,            // wide progress skin, measured by proportion
    GM_AGENT_CORE_ACTION = 0x1000,     // the game view's action control as child 0
    GM_AGENT_HIGHLIGHTS = 0x2000,      // hover and selection reach the bars
    GM_AGENT_ENERGY = 0x4000,          // child 4
    GM_AGENT_HEALTH = 0x8000,          // child 3
    GM_AGENT_MARK_NO_VIEW = 0x10000,   // grey label while the agent has no view
    GM_AGENT_NUMERIC = 0x20000,        // points and arrows, no label or icons
    GM_AGENT_TEAM_COLOUR = 0x40000,    // the health bar takes the team colour
    GM_AGENT_FAINT = 0x80000,
    GM_AGENT_ANY_AGENT = 0x100000,     // names non-characters; they get a full bar
};

enum GmAgentStatusChild : u32 {
    GM_AGENT_CHILD_ACTION = 0,
    GM_AGENT_CHILD_READY = 1,
    GM_AGENT_CHILD_LABEL = 2,
    GM_AGENT_CHILD_HEALTH = 3,
    GM_AGENT_CHILD_ENERGY = 4,
    GM_AGENT_CHILD_ICONS = 5,
};

enum GmAgentStatusMessage : u32 {
    GM_AGENT_MSG_SET_AGENT = 64,   // agent id
    GM_AGENT_MSG_ENABLE = 65,      // 0/1
    GM_AGENT_MSG_SET_PLAYER = 66,  // player number
    GM_AGENT_MSG_SELECTED = 67,    // 0/1
    GM_AGENT_MSG_NAME = 68,        // coded string
    GM_AGENT_MSG_PROFESSION = 69,  // const u32[3]: primary, secondary, level
};

enum GmAgentState : u32 {
    GM_AGENT_STATE_DEAD = 1,
    GM_AGENT_STATE_DISABLED = 2,
    GM_AGENT_STATE_HOVERED = 4,
    GM_AGENT_STATE_NO_VIEW = 8,
    GM_AGENT_STATE_SELECTED = 16,
};

constexpr u32 GM_AGENT_EVENT_MARKER = 0x1000000A;   // {agent, value}
constexpr u32 GM_AGENT_EVENT_NAME = 0x1000001E;     // {agent, ...}
constexpr u32 GM_AGENT_EVENT_SELECTION = 0x10000020;
constexpr u32 GM_AGENT_EVENT_READY = 0x10000126;    // {kind, const u32* player}
constexpr u32 GM_AGENT_SELECT_AGENT = 0x100000B0;   // {code, agent}
constexpr u32 GM_AGENT_SELECT_PLAYER = 0x100000B1;  // {code, player}
constexpr u32 GM_AGENT_CLICKED = 6;                 // notification to the parent, first 1

// A bar record as the agent view reads it.
struct GmAgentBarRecord {
    float fraction;
    u32 maximum;
    float regeneration;
    float cap;
    u32 stateFlags;
};
// What a progress bar is told: fill and limit of 2048, the arrows and the
// points shown in numeric mode.
struct GmAgentBarValues {
    u32 fill, limit;
    i32 arrows;
    u32 shown;
};
constexpr u32 GM_AGENT_BAR_FULL = 2048;
// Fraction and cap come from the server: each is clamped to 0..1 (NaN as 0)
// and the products saturate instead of overflowing.
GmAgentBarValues GmAgentBarCompute(const GmAgentBarRecord& r, bool numeric, float divisor,
                                   float minimum, float scale);

// The label colour for the state bits: disabled, dead, no view, selected
// (with GM_AGENT_HIGHLIGHTS), else normal.
u32 GmAgentLabelColour(u32 state, u32 style);

// Creation parameter: an agent id.
u32 GmAgentStatusProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// ---------------------------------------------------------------- name label

enum GmAgentLabelStyle : u32 {
    GM_LABEL_NO_LEVEL = 0x400,
    GM_LABEL_NO_NAME = 0x800,
    GM_LABEL_FAINT = 0x1000,
    GM_LABEL_ANY_AGENT = 0x2000,
};
enum GmAgentLabelMessage : u32 {
    GM_LABEL_MSG_SET_AGENT = 64,
    GM_LABEL_MSG_COLOUR = 65,
    GM_LABEL_MSG_UPDATES = 66,  // 0 freezes both texts
    GM_LABEL_MSG_STYLE = 67,
    GM_LABEL_MSG_SET_PLAYER = 68,
    GM_LABEL_MSG_NAME = 69,        // coded string
    GM_LABEL_MSG_PROFESSION = 70,  // const u32[3]
};
enum : u32 { GM_LABEL_CHILD_NAME = 0, GM_LABEL_CHILD_PROFESSION = 1 };
constexpr float GM_LABEL_GAP = 6;

u32 GmAgentNameLabelProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The game view's party markers use the label under this name.
inline constexpr FrMsgProc GmPlayerNameProc = GmAgentNameLabelProc;

// Profession texts: text 825 one profession, 826 two, 705 only a level, 1
// nothing; `level` -1 for none. A profession above 10 counts as none (the
// character client answers 11 for unknown and the bytes come from servers).
const TextWord* GmProfessionText(u32 primary, u32 secondary, i32 level);
const TextWord* GmAgentProfessionText(AgentId agent, bool withLevel);

// ---------------------------------------------------------------- icon strip

enum : u32 { GM_DOTS_CHILD_MARKER = 0 };  // children 1..4: the conditions
u32 GmAgentStatusDotProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// ---------------------------------------------------------------- target frame

enum : u32 { GM_TARGET_CHILD_BAR = 0, GM_TARGET_CHILD_BACK = 1, GM_TARGET_CHILD_CLOSE = 2 };
constexpr u32 GM_TARGET_STYLE = 0x8100;
// The tint of the frame behind the target's bar: clear unless the target is
// a live character that may be named (see the procedure).
u32 GmAgentTargetNameColour(AgentId target);
u32 GmAgentSelectionProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmAgentCloseButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
