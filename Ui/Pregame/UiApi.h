#pragma once
// The interface's entry: start-up (device, display mode, frame system,
// languages, fonts, forms and the start-time preferences), the root frame,
// shut-down, and the small helpers windows all over the program use.
#include "App/ClientStart.h"
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Engine/Graphics/GrDev.h"

struct LogQueueReader;
struct ConstSkillRecord;
struct ConstMissionRecord;

// Everything start-up and the helpers call of other subsystems. Every entry
// is set: the defaults call the subsystems that exist and stand in, as the
// absent ones would answer, for the rest. Tests put recorders in.
struct UiNeighbours {
    // Interface contexts.
    void (*contextsCreate)();
    void (*contextsDestroy)();
    // Graphics device.
    HGrDevice (*deviceCreate)(u32 backend);
    u32 (*deviceEnumMode)(u32 adapter, u32 index, u32* width, u32* height, u32* bits, u32* refresh);
    u32 (*deviceGetSetting)(HGrDevice device, u32 k);
    void (*deviceSetSetting)(HGrDevice device, u32 bank, u32 k, u32 value);
    void (*deviceSelectBank)(HGrDevice device, u32 bank);
    void (*deviceSetTitle)(HGrDevice device, const char16_t* title);
    u32 (*deviceValidate)(HGrDevice device);
    void (*deviceSetDefault)(HGrDevice device);
    void (*deviceSetFlags)(HGrDevice device, u32 flags);
    u32 (*deviceGetWindow)(HGrDevice device);
    void (*deviceClose)(HGrDevice device);
    void (*windowMinimise)(u32 window);
    void (*windowRestore)(u32 window);
    // Native boxes: the embedded text row and the style (web page).
    void (*alert)(u32 textRow, u32 style);
    u32 (*confirm)(u32 textRow, u32 captionRow, u32 style);
    // Event context.
    void (*registerHandler)(u32 id, void (*handler)(EvtCallRecord*, const void*));
    void (*unregisterHandler)(u32 id, void (*handler)(EvtCallRecord*, const void*));
    void (*contextEnd)();
    // Preferences and options.
    u32 (*prGetValue)(u32 index);
    u32 (*prSetValue)(u32 index, u32 value);
    u32 (*prGetFlag)(u32 index);
    i32 (*prGetChoice)(u32 index);
    u32 (*option)(u32 index);
    // Frame system.
    void (*frameInit)(HGrDevice device);
    void (*frameShutdown)();
    void (*frameSetUiScale)(i32 tier);
    void (*frameShowUi)(u32 show);
    void (*frameSetKeyBindings)(u32 count, const u32* keys);
    void (*frameBroadcast)(u32 id, FrParam wparam, FrParam lparam);
    void (*frameLoadForms)(u32 fileId);
    // One row of the compiled font table: its four words (font set, size
    // step, font id, effect flags), its two sizes and its 13 face references.
    void (*fontRegister)(const u32* words, u32 size1, u32 size2, const u32* faceRefs);
    void (*textStyleDefine)(u32 index, u32 font, u32 flags, u32 colour, const char16_t* name);
    const u32* (*defaultKeyBindings)();
    // Languages.
    u32 (*languageSelectIfAllowed)(u32 code, u32 audio);
    void (*languageRegisterFiles)();
    // Sound.
    void (*sndSetWindow)(u32 window);
    void (*sndSetVolume)(u32 category, float volume);
    void (*sndSetPreset)(u32 preset);
    void (*sndSetSwitch)(u32 preference, u32 value);
    void (*sndPlay)(const char16_t* name, u32 flags);
    // Map, agent view, models.
    void (*mapSetDetail)(u32 kind, u32 value);
    void (*mapApplyDetail)();
    void (*mapPostProcessEnable)();
    void (*mapPostProcessShutdown)();
    void (*avHideOverlays)();
    void (*avSetShadowDetail)(u32 level);
    void (*impostorsInit)();
    void (*impostorsShutdown)();
    void (*modelEffectsLoad)(u32 fileId);
    // Button focus art (null name releases it).
    void (*btnSetFocusArt)(const char16_t* name, u32 cellSize, float border);
    // Game data.
    const ConstSkillRecord* (*skillGet)(u32 skill);
    const ConstMissionRecord* (*missionGet)(u32 map);
    i32 (*homeRegion)();
    i32 (*currentRegion)();
    u32 (*districtLanguage)();  // of the current district
    // The event log line.
    void (*log)(u32 level, const char* text);
};
const UiNeighbours* UiDefaultNeighbours();
// null restores the defaults.
void UiSetNeighbours(const UiNeighbours* neighbours);
const UiNeighbours* UiNeighboursInUse();

// Start-up in its fixed steps; 1 when the interface runs, 0 when start-up
// stopped (the interactive context has then been ended).
u32 UiInitialize(const ClientStartParams* params);
void UiShutdown();
FrHandle UiCreateRoot();
const ClientStartParams* UiGetStartParams();

// The graphics device with the chosen display mode validated, or null (any
// device made on the way is closed).
HGrDevice UiChooseDisplayMode(u32 safeDisplay);
// 0: stop start-up; non-zero: go on.
u32 UiCheckGraphicsHardware(HGrDevice device);
void UiOnDriverError(EvtCallRecord* call, const void* payload);
void UiApplyStartPreferences();
void UiSetButtonFocusArt();
void UiRegisterFonts();
void UiRegisterTextStyles();

// Embedded text rows of the native boxes.
constexpr u32 UI_TEXT_HARDWARE_CAPTION = 56;
constexpr u32 UI_TEXT_HARDWARE_WARNING = 57;
constexpr u32 UI_TEXT_DRIVER_ERROR = 58;
constexpr u32 UI_TEXT_NO_DEVICE = 59;
constexpr u32 UI_EVENT_DRIVER_ERROR = 8;
constexpr u32 UI_FORM_FILE = 96337;
constexpr u32 UI_MODEL_EFFECTS_FILE = 206255;
constexpr u32 UI_FOCUS_ART_FILE = 192402;
constexpr u32 UI_FONT_ROWS = 120;
constexpr u32 UI_TEXT_STYLE_ROWS = 15;
constexpr const char16_t* UI_WINDOW_TITLE = u"Korvanthel";

// Helpers.
void UiOpenUrl(u32 page);
void UiOpenUrlText(const char* url);
void UiOpenUrlWide(const char16_t* url);
u32 UiUrlIsWiki(const char* url);
void UiPlaySound(const char16_t* name, u32 quiet);
u32 UiSkillIconFileId(u32 skill);
u32 UiRegionNameTextId(i32 region);
u32 UiGetScreenMode();
void UiGetDistrictChoice(u32 map, i32* region, u32* language);
u32 UiPlacementAnchor(const float position[2], const float size[2], const float container[2]);

constexpr u32 UI_BROADCAST_OPEN_URL = 0x10000179;
constexpr u32 UI_BROADCAST_SCREEN_MODE = 0x1000016E;
constexpr u32 UI_ANCHOR_LEFT = 2, UI_ANCHOR_TOP = 4, UI_ANCHOR_RIGHT = 8, UI_ANCHOR_BOTTOM = 16;
