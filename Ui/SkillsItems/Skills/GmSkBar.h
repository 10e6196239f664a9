#pragma once
// The skill bar: eight skill icons of one agent's bar in a grid shaped by
// the space given, used with the mouse, edited by drag and drop; the use of
// a slot that the game view's keys share; and the warm-up window that shows
// the player's long activations as progress bars.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Services/AgentPos.h"
#include "Text/ConstTables.h"
#include "Text/TextCoded.h"

enum GmSkBarStyle : u32 {
    GM_SKBAR_STYLE_TIPS = 0x400,    // tooltips even with flag preference 52
    GM_SKBAR_STYLE_TOWN = 0x800,    // clicks open the deck builder, hover lights all
    GM_SKBAR_STYLE_USE = 0x1000,    // clicks use, key labels, ready glow
    GM_SKBAR_STYLE_ART = 0x2000,    // background art
    GM_SKBAR_STYLE_ROW = 0x4000,    // always one row of eight
};
enum GmSkBarMessage : u32 {
    GM_SKBAR_MSG_SLOT_SIZE = 64,  // lparam: FrSize* out
    GM_SKBAR_MSG_AGENT = 65,      // wparam: agent id
};
enum GmSkBarSlotMessage : u32 {
    GM_SKSLOT_MSG_AGENT = 64,  // wparam: agent id
    GM_SKSLOT_MSG_DOCK = 65,   // wparam: const GmSkBarDock*
};
struct GmSkBarDock {
    u32 side, variant;
};
constexpr u32 GM_SKBAR_SLOTS = 8;
constexpr u32 GM_SKBAR_ICON = 2, GM_SKBAR_DARK = 0;
constexpr u32 GM_SKBAR_DRAG_KIND = 8;
constexpr u32 GM_SKBAR_FROM_LIST = 8;  // payload source slot of a skill not from a bar
// Drag kind 8's payload.
struct GmSkDragPayload {
    u32 skill, agent, slot;
};
static_assert(sizeof(GmSkDragPayload) == 12);

// Broadcasts the bar sends and follows.
enum : u32 {
    GM_SKBAR_EVENT_WHO_EDITS = 0x1000018A,     // lparam: AgentId* out
    GM_SKBAR_EVENT_DECK_OPEN = 0x1000018B,     // wparam: const u32* {agent}
    GM_SKBAR_EVENT_DECK_AGENT = 0x10000189,    // wparam: agent or 0
    GM_SKBAR_EVENT_HERO_TOGGLE = 0x10000199,   // lparam: u32* out
    GM_SKBAR_EVENT_HINT = 0x10000198,          // wparam: the hint's target
    GM_SKBAR_EVENT_PREFERENCE = 0x1000013D,    // wparam: const u32* {index, value}
    GM_SKWARM_EVENT_STOPPED = 0x10000024,      // wparam: const u32* {agent, skill}
    GM_SKWARM_EVENT_FINISHED = 0x10000026,     // wparam: const u32* {agent, skill}
    GM_SKWARM_EVENT_STARTED = 0x10000027,      // wparam: {agent, skill, float seconds}
};
constexpr u32 GM_SKBAR_PREF_NO_TIPS = 52;
constexpr u32 GM_SKBAR_ACTION_FIRST = 164;
constexpr u32 GM_SKBAR_REMOVED_TEXT = 72196, GM_SKBAR_REMOVED_CHANNEL = 10;
constexpr u32 GM_SKWARM_FIRST_ID = 0x1000000, GM_SKWARM_LAST_ID = 0x1FFFFFE;
constexpr float GM_SKWARM_THRESHOLD = 1.5f;

// The grid of (W, H): columns 1, 2, 4 or 8 by the closest aspect, the
// smaller count on ties.
struct GmSkBarGrid {
    u32 columns, rows;
    float cell;
};
GmSkBarGrid GmSkBarGridFor(float width, float height, u32 style);

// One row of the background table (dock side + 4 x variant).
struct GmSkBarArtRow {
    u32 file;
    float outsets[4];  // left, bottom, right, top
    u32 tipAnchor, tipAlign;
    FrPoint tipOffset;
    u32 flip;  // 1 left-right, 2 top-bottom
};
const GmSkBarArtRow& GmSkBarArt(u32 side, u32 variant);
// The dock side of a placed rectangle (y grows upward).
u32 GmSkBarDockSide(float x, float y, float w, float h, float parentW, float parentH);
// The recharge clock of a slot: {0, 0} ready, unending, or {s, s} / {s, t}.
struct GmSkBarClock {
    float remaining, total;
};
GmSkBarClock GmSkBarClockFor(u32 remainingMs, u32 rechargeSeconds);

// What the bar reads and sends outside the frames. The defaults are the
// client modules; the modifier key belongs to the game view, which the
// program installs.
struct GmSkBarNeighbours {
    const ConstSkillRecord* (*skill)(u32 skill);
    u32 (*instanceType)();
    u32 (*mapId)();
    AgentId (*playerAgent)();
    bool (*isHero)(AgentId agent);
    u32 (*barSkill)(AgentId agent, u32 slot, u32* skill, u32* copy);
    u32 (*charge)(AgentId agent, u32 slot);
    u32 (*recharge)(AgentId agent, u32 slot);  // ms; 0x7FFFFFFF without end
    u32 (*slotFlag)(AgentId agent, u32 slot);
    u32 (*skillActive)(AgentId agent, u32 slot);
    u32 (*slotInUse)(AgentId agent, u32 slot);
    u32 (*ownedCopies)(u32 skill);
    u32 (*prefFlag)(u32 index);
    u32 (*prefValue)(u32 index);
    u32 (*inSkillSet)(u32 skill, u32 seed, u32 profession);
    u32 (*conflicts)(u32 skill, u32 slot, const u32 bar[8]);
    bool (*modifierDown)();
    AgentId (*selected)();
    AgentId (*autoTarget)();
    AgentId (*target)();
    bool (*live)(AgentId agent);
    u32 (*canTarget)(u32 kind, AgentId agent);
    void (*select)(AgentId agent);
    void (*use)(AgentId agent, u32 slot, AgentId target, u32 modifier);
    void (*heroUse)(AgentId hero, u32 slot, AgentId target);
    void (*heroCancel)(AgentId hero, u32 slot);
    void (*heroToggle)(AgentId hero, u32 slot);
    void (*setSlot)(AgentId agent, u32 slot, u32 skill, u32 copy);
    void (*move)(AgentId agent, u32 from, u32 to);
    void (*announce)(u32 kind, AgentId agent);
    void (*postText)(u32 channel, const TextWord* coded);
    u32 (*keyBindings)(u32 table[117]);  // the key-binding table; returns its size
    HGrMaterial (*colorMaterial)(u32 argb, u32 materialFlags);
};
const GmSkBarNeighbours* GmSkBarDefaultNeighbours();
void GmSkBarSetNeighbours(const GmSkBarNeighbours* n);  // null: the defaults
const GmSkBarNeighbours* GmSkBarNeighboursInUse();

u32 GmSkBarProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmSkBarSlotProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmSkWarmupProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Uses the skill in a slot (0..7) of the player's own bar.
void GmSkUseSkillbarSlot(AgentId agent, u32 slot);
// The bar id after `id`: 0x1000001 ... 0x1FFFFFE, 0x1000000, ...
u32 GmSkWarmupNextId(u32 id);
// Inspection for tests: a slot's shown skill (0 for an id beyond the table).
u32 GmSkBarSlotSkill(FrHandle slot);
