#pragma once
// The skill HUD windows: the skill monitor (per agent, the skills being
// activated and just used, as fading progress entries; only the selected
// agent's row is visible) and the weapon bar (the player's four weapon sets
// as small models; switching asks the server).
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Services/AgentPos.h"

enum : u32 {
    GM_SKMON_EVENT_VIEW_REMOVED = 0x10000008,  // wparam: agent id
    GM_SKMON_EVENT_TARGET = 0x10000020,        // wparam: const u32* {..., selection (word 4)}
    GM_SKMON_EVENT_STOPPED = 0x10000024,       // wparam: const u32* {agent, skill}
    GM_SKMON_EVENT_USED = 0x10000025,          // wparam: const u32* {agent, skill}
    GM_SKMON_EVENT_FINISHED = 0x10000026,      // wparam: const u32* {agent, skill}
    GM_SKMON_EVENT_STARTED = 0x10000027,       // wparam: {agent, skill, float seconds}
};
constexpr u32 GM_SKMON_ROW_FIRST = 0x1000000;  // row id = agent id + this
constexpr u32 GM_SKMON_AGENT_MAX = 0xFFFFFE;
constexpr u32 GM_SKMON_ENTRY_STYLE = 0x100, GM_SKMON_ROW_STYLE = 0x80;
constexpr float GM_SKMON_SELECT_FADE = 0.1f, GM_SKMON_ENTRY_LINGER = 5.0f, GM_SKMON_ENTRY_FADE = 1.0f;

enum : u32 {
    GM_WBAR_MSG_SELECT = 64,  // wparam: set 0..3
    GM_WBAR_MSG_CYCLE = 65,   // wparam: 1 next, 0 previous
    GM_WBAR_EVENT_SWITCHED = 0x100000E6,   // wparam: const u32* {x, set}
    GM_WBAR_EVENT_SWITCH_FAILED = 0x100000E7,
    GM_WBAR_EVENT_SET_CHANGED = 0x100000E8,  // wparam: const u32* {x, set}
    GM_WBAR_EVENT_ICON_CHANGED = 0x10000170,  // wparam: the item
    GM_WBAR_EVENT_PREFERENCE = 0x1000013D,    // wparam: const u32* {index, value}
    GM_WBAR_EVENT_EQUIP = 0x1000019B,         // wparam: const u32* {item, agent}
};
constexpr u32 GM_WBAR_SLOT_FIRST = 0x10000000;  // slot of set i: this + i
constexpr u32 GM_WBAR_SETS = 4, GM_WBAR_PREF_FIRST = 13;
constexpr u32 GM_WBAR_TEXTURE = 144758, GM_WBAR_KEY_TEXTURE = 143032;
constexpr u32 GM_WBAR_ACTION_FIRST = 129;
constexpr u32 GM_WBAR_DRAG_ITEM = 5, GM_WBAR_ACCEPT = 6;
constexpr u32 GM_WBAR_MODEL_LAYER = 6, GM_WBAR_ITEMS_SORT = 11, GM_WBAR_KEY_SORT = 15;

// The shape of the bar for the space given.
struct GmWeaponBarShape {
    u32 columns, rows;
    float cell;
};
GmWeaponBarShape GmWeaponBarShapeFor(float width, float height);
FrSize GmWeaponBarDesiredSize(const GmWeaponBarShape& shape);
// The glyph cell (0..24) of the 5 x 5 key sheet for a key index; -1 none.
u32 GmWeaponBarKeyCell(i32 key);

// What the windows read and send outside the frames. The defaults are the
// client modules; the modifier key and the help guide belong to the game
// view, which the program installs.
struct GmSkHudNeighbours {
    AgentId (*playerAgent)();
    AgentId (*selected)();
    AgentId (*target)();
    bool (*modifierDown)();
    void (*noteSkill)(u32 skill);
    void (*announceSkill)(AgentId agent, u32 skill);  // client message 40
    u32 (*prefFlag)(u32 index);
    u32 (*activeSet)();
    void (*setItems)(u32 set, u32* item1, u32* item2);
    u32 (*fitsWeaponSet)(u32 item);
    u32 (*bundleItem)(AgentId agent);
    void (*switchSet)(u32 set);                           // client message 54
    void (*dropBundle)();                                 // client message 50
    void (*equipSet)(AgentId agent, u32 item1, u32 item2);  // client message 41
    u32 (*keyBindings)(u32 table[117]);
    HGrTexture (*itemIcon)(u32 item);  // a new handle, or null
};
const GmSkHudNeighbours* GmSkHudDefaultNeighbours();
void GmSkHudSetNeighbours(const GmSkHudNeighbours* n);  // null: the defaults
const GmSkHudNeighbours* GmSkHudNeighboursInUse();

u32 GmSkMonitorProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmSkMonitorAgentProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmWeaponBarProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmWeaponSetSlotProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Inspection for tests.
struct GmWeaponSlotState {
    u32 set, active;
    float grow, scale;
    i32 key;
    u32 items[2];
    bool hasModel, ticking;
};
bool GmWeaponSlotStateOf(FrHandle slot, GmWeaponSlotState* out);
// The bar's current and pending set (-1 none).
bool GmWeaponBarStateOf(FrHandle bar, u32* current, i32* pending);
