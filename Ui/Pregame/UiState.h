#pragma once
// The interface's per-process state: the account context with its play
// times, the cached district populations, and the text and audio language
// slots with their rules and string files.
#include "App/Evt.h"
#include "Base/os/ExeAddr.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCache.h"
#include "Text/TextCoded.h"

// What these parts call of other subsystems. Every entry is set: the
// defaults call the subsystems that exist and stand in for the rest (the
// game-view contexts are empty objects, the mission client a small table).
// Tests put recorders in; null restores the defaults.
struct UiStateNeighbours {
    // Clocks: minutes since 2001, and the process clock in milliseconds.
    u32 (*minutesNow)();
    u32 (*processMs)();
    // Game-view contexts.
    void (*gameContextCreate)();
    void (*gameContextReset)();
    void (*gameContextDestroy)();
    // Event context and frames.
    void (*registerHandler)(u32 id, EvtHandler handler);
    void (*unregisterHandler)(u32 id, EvtHandler handler);
    void (*broadcast)(u32 id, FrParam wparam, FrParam lparam);
    // Login-server layer.
    u32 (*loginConnected)();
    void (*loginWithoutCredentials)();  // with the newauth option
    void (*queryDistricts)(u32 kind, u32 map, u32 key);
    void (*loginSetLanguage)(u32 language);
    // The login connection's address; 0 without one.
    u32 (*loginAddress)(ExeSockAddr* out);
    i32 (*homeRegion)();
    // Mission client.
    u32 (*missionFlag3)();
    u32 (*instanceKind)(u32 map);
    void (*missionSetLanguage)(u32 language);
    void (*missionSetAudioLanguage)(u32 language);
    // Installation, screens and the user's locale.
    i32 (*territory)();
    u32 (*screenMode)();
    u32 (*localeLanguage)();
    // Text system, frames, web addresses and preferences.
    void (*textSetLanguage)(u32 language);
    void (*frameLanguage)(u32 language, u32 flags);
    void (*urlSetLanguage)(u32 language);
    void (*textSetFileLoader)(TextFileLoader loader, u32 stringsPerFile);
    void (*textSetLanguageFiles)(u32 row, u32 count, const char16_t* const* names);
    void (*requestFile)(u32 fileId, u32 flags);
    u32 (*prSetValue)(u32 index, u32 value);
    // Boxes: a skinned message box child with the dialog skin pushed, the
    // re-authentication dialog (style 48, skin pushed) and web pages.
    FrHandle (*messageBox)(FrHandle parent, u32 childId, u32 style, const TextWord* text);
    FrHandle (*reauthDialog)(FrHandle parent, u32 childId);
    void (*openPage)(u32 page);
};
const UiStateNeighbours* UiStateDefaultNeighbours();
void UiSetStateNeighbours(const UiStateNeighbours* neighbours);
const UiStateNeighbours* UiStateNeighboursInUse();

// ---- Interface context ----

struct UiContextRecord {
    u32 key[4];      // the logged-in account, all 0 before login
    u32 playStart;   // minutes since 2001 when the key last changed
    u32 lastNotice;  // minutes of the last play-time notice
};
void UiContextsCreate();
void UiContextsDestroy();
UiContextRecord* UiContextGet();
// Null when the contexts do not exist.
UiContextRecord* UiContextFind();
void UiContextSetAccount(const u32 key[4]);

// ---- District populations ----

constexpr u32 UI_DISTRICT_LANGUAGES = 11;
constexpr u32 UI_DISTRICT_FRESH_MS = 30000;
constexpr u32 UI_DISTRICT_EXPIRE_MS = 300000;
constexpr u32 UI_BROADCAST_DISTRICT_COUNTS = 0x1000016C;
enum : u32 { UI_DISTRICT_NONE = 0, UI_DISTRICT_FRESH = 1, UI_DISTRICT_STALE = 2 };

void UiDistrictCountsCreate();
void UiDistrictCountsDestroy();
void UiDistrictCountsClear();
void UiDistrictCountsExpire();
void UiDistrictCountsRequest(u32 a, u32 b);
u32 UiDistrictCountsState(u32 a, u32 b);
u32 UiDistrictCountsGet(u32 a, u32 b, u32 language);
// The event-30 handler: login-server results.
void UiDistrictCountsOnResult(EvtCallRecord* call, const void* payload);

// ---- Languages ----

constexpr u32 UI_LANGUAGE_TEXT = 0;
constexpr u32 UI_LANGUAGE_AUDIO = 1;
constexpr u32 UI_LANGUAGE_CODES = 18;
// Reasons of a refusal.
enum : u32 {
    UI_LANGUAGE_REASON_REGION_CODE = 1,
    UI_LANGUAGE_REASON_KIND = 2,
    UI_LANGUAGE_REASON_STORE = 3,
    UI_LANGUAGE_REASON_HOME_REGION = 4,
};

i32 UiLanguageGetSelection(u32 slot);
i32 UiLanguageGetEffective(u32 slot);
u32 UiLanguageIsAllowed(u32 code, u32 slot, u32* reason);
void UiLanguageSelect(u32 code, u32 slot);
u32 UiLanguageSelectIfAllowed(u32 code, u32 slot, u32* reason);
u32 UiLanguageDefault();
u32 UiLanguageDefaultAudio();
void UiLanguageResetToDefaults();
// The code made temporary, b when a and b are both the effective one, or 0
// when the chosen code is not allowed.
u32 UiLanguageSetTemporary(u32 a, u32 b, u32 slot);
u32 UiLanguageToggleEnglish();
u32 UiLanguageSetTemporaryDefault();
void UiLanguageClearTemporary(u32 slot);
void UiLanguageRestore();
void UiLanguageRegisterFiles();
void UiLanguageRequestFile(u32 fileId);
// Back to no selection (shut-down, tests).
void UiLanguageReset();
