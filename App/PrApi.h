#pragma once
// The preferences store: every user setting in memory, saved lazily to the
// account record (login server), the character record (game server) and the
// local profile in the archive.
#include "App/Evt.h"
#include "App/PrConst.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

enum : u32 {
    PR_PLACEMENT_SHOWN = 0x1,
    PR_PLACEMENT_LAYOUT1 = 0x2,
    PR_PLACEMENT_LEFT = 0x4,
    PR_PLACEMENT_BOTTOM = 0x8,
    PR_PLACEMENT_RIGHT = 0x10,
    PR_PLACEMENT_TOP = 0x20,
};

struct PrPlacement {
    u32 flags;
    float left, bottom, right, top;
};
static_assert(sizeof(PrPlacement) == 20);

// The frame layout record's anchor bits and numbers.
enum : u32 {
    PR_LAYOUT_FLAG1 = 0x1,
    PR_LAYOUT_LEFT = 0x2,
    PR_LAYOUT_TOP = 0x4,
    PR_LAYOUT_RIGHT = 0x8,
    PR_LAYOUT_BOTTOM = 0x10,
};
struct PrFrameLayout {
    u32 flags;
    float left, top, right, bottom;
};

struct PrRecommendedGraphics {
    u32 reflections;
    u32 terrainQuality;
    u32 shadowQuality;
    u32 postProcess;
    u32 advancedShaders;  // read by the graphics options only
    u32 textureLod;
};

// What the graphics back end reports of a device or adapter.
struct PrGraphicsCaps {
    u32 capBits;
    u64 videoMemory;
    u32 levelA;
    u32 levelB;
};

// Broadcast codes.
enum : u32 {
    PR_EVENT_FLAG = 0x1000013D,       // {u32 index, u32 value}
    PR_EVENT_VALUE = 0x1000013E,      // {u32 index, u32 value}
    PR_EVENT_PLACEMENT = 0x1000013F,  // PrPlacementEvent
};
struct PrPlacementEvent {
    u32 index;
    const PrPlacement* placement;
};

constexpr u32 PR_SAVE_SHORT_MS = 3000;
constexpr u32 PR_SAVE_LONG_MS = 120000;
constexpr u32 PR_ACCOUNT_RECORD_MAX = 1024;
constexpr u32 PR_CHARACTER_RECORD_MAX = 256;
constexpr u32 PR_PROFILE_FILE_ID = 3;

// The services of other subsystems the store calls. Every entry is set; the
// default table answers as those subsystems would when they are absent.
struct PrNeighbours {
    void (*broadcast)(u32 code, const void* data, u32 size);   // game-event broadcast
    void (*setKeyBindings)(u32 count, const u32* keys);        // frame key table, then message 57
    const u32* (*defaultKeyBindings)();                        // 117 words
    u32 (*defaultLanguage)();
    u32 (*homeRegion)();
    // fromDevice: the current device, else adapter 0 of the default back end.
    void (*graphicsCaps)(bool fromDevice, PrGraphicsCaps* out);
    void (*storeAccountRecord)(u32 size, const u8* bytes);     // at most 1024 bytes
    void (*sendCharacterRecord)(u32 size, const u8* bytes);    // at most 256 bytes
    // The calling thread's event context.
    void (*setTimer)(EvtTimerFn callback, u32 param, float seconds);
    void (*killTimer)(EvtTimerFn callback, u32 param);
    u32 (*isPlayback)();
};

// null restores the default table.
void PrSetNeighbours(const PrNeighbours* neighbours);
const PrNeighbours* PrDefaultNeighbours();
u32 PrDefaultLanguage();

void PrLoad();
u32 PrGetFlag(u32 index);
u32 PrSetFlag(u32 index, u32 value);
u32 PrGetValue(u32 index);
u32 PrSetValue(u32 index, u32 value);
const char16_t* PrGetString(u32 index);
void PrSetString(u32 index, const char16_t* text);
i32 PrGetChoice(u32 index);
void PrSetChoice(u32 index, i32 value);
void PrGetPlacement(u32 index, PrPlacement* out);
u32 PrSetPlacement(u32 index, const PrPlacement* placement);
void PrSetPlacementShown(u32 index, bool shown);
u32 PrIsPlacementSet(u32 index);
u32 PrIsPlacementDefault(u32 index);
void PrResetPlacement(u32 index);
bool PrPlacementsEqual(const PrPlacement* a, const PrPlacement* b);
void PrPlacementToLayout(const PrPlacement* placement, PrFrameLayout* out);
void PrPlacementFromLayout(u32 index, const PrFrameLayout* layout, PrPlacement* out);
const u32* PrGetKeyBindings();
void PrSetKeyBindings(u32 count, const u32* keys);
u32 PrGetBubbleMode();
void PrSetBubbleMode(u32 mode);
void PrGetRecommendedGraphics(bool fromDevice, PrRecommendedGraphics* out);
void PrResetAccount();
void PrLoadAccountRecord(u32 size, const u8* bytes);
void PrLoadCharacterRecord(u32 size, const u8* bytes);
u32 PrIsValidDistrictRegion(u32 region);
u32 PrIsValidDistrictLanguage(u32 language, u32 region);

// Saves every scope that has a save pending, at once (shut-down).
void PrFlush();

// Used by the record code, the defaults and the profile: no save is
// scheduled; flags and placements still broadcast their changes.
void PrInternalSetFlag(u32 index, u32 value);
void PrInternalSetValue(u32 index, u32 value);
void PrInternalSetValueFromCode(u32 index, u32 code);
void PrInternalSetString(u32 index, const char16_t* text, u32 maxChars);
void PrInternalSetChoiceIndex(u32 index, u32 choiceIndex);
void PrInternalSetPlacement(u32 index, const PrPlacement* placement);
void PrInternalSetKeyBindings(const u32* keys);
void PrInternalResetPlacement(u32 index);
u32 PrValueCode(u32 index);
const u32* PrDefaultKeyBindings();
// The account record to the login layer, the character record to the character client.
void PrHandOverRecord(PrScope scope, u32 size, const u8* bytes);

// The records (account version 8, character version 5).
constexpr u32 PR_ACCOUNT_VERSION = 8;
constexpr u32 PR_CHARACTER_VERSION = 5;
// Builds the record of the scope from the store.
void PrDataBuild(PrScope scope, TArray<u8>* out);
void PrDataWrite(PrScope scope);
// 1 when every section was read.
u32 PrDataRead(PrScope scope, u32 size, const u8* bytes);

// Test hook: back to the state before PrLoad.
void PrTestReset();
