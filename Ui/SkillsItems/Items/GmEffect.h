#pragma once
// The effect monitor: a strip of square icons for what acts on one agent
// (each skill's effects with their remaining time, its morale, the value the
// server keeps for it and the map's state), or in maintained mode the buffs
// the agent keeps on others. Icons stand in sort groups by skill type, zoom
// in when placed; clicks select, announce or drop effects.
#include <string>

#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Engine/Services/AgentPos.h"
#include "Text/TextCoded.h"

struct BuffSource;
struct BuffTarget;
struct ConstMissionRecord;

enum GmEffectStyle : u32 {
    GM_EFFECT_STYLE_FILL = 0x400,        // takes the size its layout gives
    GM_EFFECT_STYLE_MAINTAINED = 0x800,  // the buffs the agent maintains
    GM_EFFECT_STYLE_COMPACT = 0x1000,    // compact icons
};
enum : u32 {
    GM_EFFECT_MSG_AGENT = 64,      // wparam: agent id
    GM_EFFECT_MSG_ICON_SIZE = 65,  // wparam: float bits
    // Icons.
    GM_EFFECT_ICON_MSG_FLOATER = 64,    // play the floater unless it plays
    GM_EFFECT_ICON_MSG_PLACEMENT = 65,  // wparam: placement flags
    GM_EFFECT_ICON_MSG_ADD = 66,        // wparam: const BuffTarget*
    // Broadcasts followed.
    GM_EFFECT_EVENT_VALUE = 0x10000046,    // wparam: const u32* {agent, value}
    GM_EFFECT_EVENT_MORALE = 0x10000047,   // wparam: const u32* {agent, morale}
    GM_EFFECT_EVENT_COUNTERS = 0x1000006C,  // the map counters changed
    GM_EFFECT_EVENT_MAP_BIT = 0x10000152,   // a bit of the further bit array set
    GM_EFFECT_EVENT_ADDED = 0x10000055,    // wparam: const BuffTargetEvent*
    GM_EFFECT_EVENT_REFRESH = 0x10000056,  // wparam: const BuffExtendEvent*
    GM_EFFECT_EVENT_REMOVED = 0x10000057,  // wparam: the buff id
    GM_EFFECT_EVENT_SOURCE_ADDED = 0x10000062,    // wparam: const BuffSourceEvent*
    GM_EFFECT_EVENT_SOURCE_REMOVED = 0x10000063,  // wparam: const u32* {agent, buff id}
    GM_EFFECT_EVENT_PREFERENCE = 0x1000013D,      // wparam: const u32* {index, value}
    GM_EFFECT_EVENT_SELECT = 0x100000B0,          // sent: const u32* {flags, agent}
};
constexpr u32 GM_EFFECT_MAP_ID = 1, GM_EFFECT_VALUE_ID = 2, GM_EFFECT_MAP_SKILL = 1912;
constexpr u32 GM_EFFECT_MORALE_ID = 3, GM_EFFECT_SKILL_FIRST = 4, GM_EFFECT_BUFF_FIRST = 0x1000004,
              GM_EFFECT_NOT_ICON = 0x2000004;
constexpr u32 GM_EFFECT_GROUP_UNSET = 14;
constexpr u32 GM_EFFECT_PREF_NO_TIPS = 51;
constexpr u32 GM_EFFECT_LAST_SKILL = 3409;  // the skill table's end
constexpr u32 GM_EFFECT_ICON_CHILD = 0;     // a timed icon's skill icon
constexpr float GM_EFFECT_DIM = 0.25f;

enum GmEffectPlacement : u32 {
    GM_EFFECT_PLACE_RIGHT = 1,  // the centre lies in the right half of the screen
    GM_EFFECT_PLACE_LOWER = 2,  // in the lower half
    GM_EFFECT_PLACE_TALL = 4,   // taller than wide
};

// The sort group of a skill type (4..14; 14 for a type without a group).
u32 GmEffectGroupOfType(u32 type);
// The tooltip placement words for the placement flags.
void GmEffectTipPlacement(u32 flags, u32* anchor, u32* align);

// Layout: icon i's position for the monitor's size, icon size and flags.
struct GmEffectLayout {
    float side;
    u32 perLine, lines;
    bool vertical;
};
GmEffectLayout GmEffectLayoutFor(float width, float height, float iconSize);
FrPoint GmEffectIconAt(const GmEffectLayout& l, float width, float height, u32 flags, u32 index);
FrSize GmEffectMeasure(float width, float height, float iconSize, u32 icons);

// What the monitor reads and sends. The defaults are the character client,
// the agent view and the game view's pieces the program installs.
struct GmEffectNeighbours {
    u32 (*skillType)(u32 skill);  // CONST_SKILL_COUNT-checked by the caller
    const BuffTarget* (*nextTarget)(u32 agent, u32* cursor);
    const BuffSource* (*nextSource)(u32 agent, u32* cursor);
    u32 (*morale)(u32 agent);
    u32 (*nowMs)();
    bool (*live)(AgentId agent);
    void (*select)(AgentId agent);
    bool (*modifierDown)();
    void (*noteSkill)(u32 skill);
    u32 (*prefFlag)(u32 index);
    bool (*ownRecord)();
    void (*announceEffect)(AgentId agent, u32 skill);  // 38
    void (*announce)(u32 kind, AgentId agent);         // 39
    void (*announceBuff)(AgentId agent, u32 buff);     // 37
    void (*dropBuff)(u32 buff);                        // 45
};
const GmEffectNeighbours* GmEffectDefaultNeighbours();
void GmEffectSetNeighbours(const GmEffectNeighbours* n);  // null: the defaults
const GmEffectNeighbours* GmEffectNeighboursInUse();

u32 GmEffectFrameProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmEffectIconProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmEffectUpkeepIconProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmEffectMoraleIconProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmEffectValueIconProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmEffectMapIconProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// What the value, morale and map-state icons and their tooltips read. The
// defaults are the character and mission clients.
struct GmEffectStateNeighbours {
    u32 (*agentValue)(u32 agent);
    u32 (*mapId)();
    const ConstMissionRecord* (*mapRecord)(u32 map);  // null beyond the table
    u32 (*counter1)();
    u32 (*counter2)();
    u32 (*mapFlags34)(u32 map);  // bit 1 array 3, bit 0 array 4
    AgentId (*ownAgent)();
    const TextWord* (*agentName)(AgentId agent);  // null when unknown
};
const GmEffectStateNeighbours* GmEffectStateDefaultNeighbours();
void GmEffectStateSetNeighbours(const GmEffectStateNeighbours* n);  // null: the defaults
const GmEffectStateNeighbours* GmEffectStateNeighboursInUse();

// The map-state icon's look for a map record (null: no map), whether the
// map's bits are set in both arrays, and the two counters.
struct GmEffectMapState {
    u32 image;
    bool textShown, barShown;
    u32 barMax, barValue;
    u32 colour;
    u32 tipText;
};
GmEffectMapState GmEffectMapStateOf(const ConstMissionRecord* map, bool bothBits, u32 first, u32 second);
constexpr u32 GM_EFFECT_MAP_FILE = 293028, GM_EFFECT_VALUE_FILE = 193167;
constexpr u32 GM_EFFECT_NUMBER_TEXT = 4;

// The tooltip texts of the value, morale and map-state icons for an agent.
const TextWord* GmEffectValueTip(AgentId agent);
const TextWord* GmEffectMoraleTip(AgentId agent);
const TextWord* GmEffectMapTip();

// Inspection for tests.
struct GmEffectIconState {
    u32 instances;
    i32 tipLevel;
    float longest, elapsed, total, blinkStart;
    bool ticking;
};
bool GmEffectIconStateOf(FrHandle icon, GmEffectIconState* out);
u32 GmEffectPlacementOf(FrHandle monitor);
// The morale icon's text.
std::u16string GmEffectMoraleText(u32 morale);
