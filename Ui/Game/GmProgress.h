#pragma once
// The HUD's two progress displays: the mission progress bars (one item, a
// title over a bar, per progress record of the mission client, stacked away
// from the nearest screen edge) and the own character's experience bar with
// its level-up reminder label.
#include "Base/rtl/Types.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Frame/Fr.h"

// What the progress displays read and do outside the HUD. The defaults are
// the mission and character clients, the preferences, the agent view and
// the modifier key.
struct GmProgressNeighbours {
    u32 (*missionProgress)(u32 index, MsCliProgress* out);  // 0 when absent
    u32 (*mapId)();
    u32 (*counter)(u32 index);  // the character client's progress counters
    u32 (*prefFlag)(u32 index);
    void (*setPrefFlag)(u32 index, u32 value);
    u32 (*ownAgent)();
    u32 (*agentLive)(u32 agent);
    void (*selectAgent)(u32 agent);
    u32 (*modifierDown)();
    void (*announce)(u32 kind, u32 agent);
};
const GmProgressNeighbours* GmProgressDefaultNeighbours();
void GmProgressSetNeighbours(const GmProgressNeighbours* n);  // null: the defaults
const GmProgressNeighbours& GmProgressN();

// Class message 64 {mode}: 0 horizontal, 1 upright; anything above 1 is
// refused.
constexpr u32 GM_PROGRESS_MSG_MODE = 64;
constexpr u32 GM_PROGRESS_MAXIMUM = 2048;
// On this map the bars glide toward each new fraction instead of running
// at the record's rate.
constexpr u32 GM_PROGRESS_GLIDE_MAP = 467;
constexpr float GM_PROGRESS_GLIDE_SECONDS = 0.5f;

enum : u32 {
    GM_PROGRESS_ITEM_BAR = 0,
    GM_PROGRESS_ITEM_TITLE = 1,
    GM_LEVEL_LABEL = 0,
    GM_LEVEL_BAR = 1,
};
constexpr u32 GM_LEVEL_REMINDER_FLAG = 49;
constexpr u32 GM_LEVEL_TEXT = 821;   // %num1%: the level
constexpr u32 GM_LEVEL_LABEL_TEXT = 822;
constexpr u32 GM_LEVEL_ANNOUNCE_KIND = 2;
constexpr u32 GM_PROGRESS_ITEM_ART = 143005;

// The container (HUD child 83) and its parts; creation records of an item
// and a bar: const u32* {progress index}.
u32 GmMissionProgressProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmMissionProgressItemProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmMissionProgressBarProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmMissionProgressTextProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The experience bar (HUD child 78); notification 6 when the label is
// clicked.
u32 GmLevelProgressProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
