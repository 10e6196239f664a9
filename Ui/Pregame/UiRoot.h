#pragma once
// The root frame: the window buttons, the interface controller's frame, the
// global hotkeys, the per-frame housekeeping before a game view runs, the
// processor and memory self-test, web pages with their confirmation, chat
// log lines and the timed notices; and the screenshots it takes.
#include "App/Evt.h"
#include "Engine/Frame/Fr.h"
#include "Engine/Graphics/GrPerfGraph.h"
#include "Text/TextCoded.h"

u32 UiRootFrameProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// What the root calls of other subsystems, where tests read it back or the
// subsystem does not exist yet. Every entry is set; null restores the
// defaults.
struct UiRootNeighbours {
    // Frame-system registrations.
    void (*subscribe)(FrHandle frame, u32 id);
    void (*unsubscribe)(FrHandle frame, u32 id);
    void (*addHotkey)(FrHandle frame, u32 code, u32 flags);
    void (*registerHandler)(u32 id, EvtHandler handler);
    void (*unregisterHandler)(u32 id, EvtHandler handler);
    void (*setCursor)(u32 index, u32 fileId, i32 hotX, i32 hotY);
    void (*setBoxIcons)(u32 fileId);  // 64 x 64 cells on a 256 x 64 sheet
    // Process: product information, the self-test and the end.
    u32 (*archiveHasFile)(u32 fileId);
    void (*selfTestSetName)(const char* name, u32 hasFile4);
    u32 (*selfTestStep)(u32 budgetMs);
    void (*archiveWriteTime)(u32 fileId, u64 fileTime);
    u64 (*fileTimeNow)();
    void (*selfTestReport)();  // ends the process with exit code 1
    void (*quit)();
    // The per-frame steps of the other subsystems: downloads, text cache
    // (elapsed ms), the login-server connections, sound.
    void (*frameSteps)(u32 elapsedMs);
    // The default device.
    u32 (*deviceExists)();
    u32 (*deviceBank)();
    u32 (*deviceBankSetting)(u32 bank, u32 k);
    void (*deviceSelectBank)(u32 bank);
    void (*deviceSetSetting)(u32 bank, u32 k, u32 value);
    u32 (*deviceValidate)();
    void (*deviceMinimise)();
    void (*deviceDebugMode)(u32 mode);
    // Performance graphs and the event-context timer that feeds them.
    HGrPerfGraph (*graphCreate)(const char16_t* title, u32 count, const char16_t* const* names, const u32* colours);
    void (*graphAdd)(HGrPerfGraph graph, const u32* samples);
    void (*graphClose)(HGrPerfGraph graph);
    void (*evtSetTimer)(EvtTimerFn callback, u32 param, float seconds);
    void (*evtKillTimer)(EvtTimerFn callback, u32 param);
    void (*netRates)(u32* sent, u32* received);  // bytes per second
    void (*ping)(u32* current, u32* average);     // ms
    // Mission client, chat and players.
    u32 (*missionState)();
    void (*missionStep)();
    void (*missionInvalidateAccess)();
    u32 (*observing)();
    const TextWord* (*playerName)(u32 player);  // coded; null when unknown
    u32 (*chatExists)();
    void (*chatAdd)(u32 channel, const TextWord* coded);
    void (*chatClose)();
    void (*chatReset)();
    void (*chatHistoryClear)(u32 entries);
    u32 (*chatEditPass)(u32 entry, u32 id, FrParam wparam, FrParam lparam);
    void (*connectionIndicator)(u32 running);
    // Languages: the held hotkey's temporary language, and its end.
    void (*languageToggleEnglish)();
    void (*languageRestore)();
    // Preferences and options.
    u32 (*prGetFlag)(u32 index);
    u32 (*prSetFlag)(u32 index, u32 value);
    u32 (*prGetValue)(u32 index);
    u32 (*prSetValue)(u32 index, u32 value);
    i32 (*prGetChoice)(u32 index);
    u32 (*option)(u32 index);
    // Interface scale and layer.
    i32 (*uiScale)();
    void (*setUiScale)(i32 tier);
    void (*showUi)(u32 show);  // with the agent overlays
    // Web pages: the shell's opener (web addresses only).
    u32 (*shellOpen)(const char* url);
    // A skinned message box child of the root with the dialog skin pushed.
    // checkLabel 0: no check box.
    FrHandle (*messageBox)(FrHandle root, u32 childId, u32 style, const TextWord* text, u32 checkLabel);
    u32 (*messageBoxChecked)(FrHandle box);
    // Clock and the interface context's play times (minutes since 2001).
    u32 (*minutesNow)();
    u32 (*playStart)();
    u32 (*lastNotice)();
    void (*setLastNotice)(u32 minutes);
    i32 (*homeRegion)();
    // Screenshots: map and agent-view details (kinds 1 terrain, 2 second map
    // detail, 3 shadows), the cursor and impostors, the documents folder.
    u32 (*detailGet)(u32 kind);
    void (*detailSet)(u32 kind, u32 value);
    void (*mapApplyDetail)();
    void (*showCursor)(u32 show);
    void (*impostorsSuspend)(u32 on);
    void (*documentsFolder)(char16_t* out, u32 size);
};
const UiRootNeighbours* UiRootDefaultNeighbours();
void UiSetRootNeighbours(const UiRootNeighbours* neighbours);
const UiRootNeighbours* UiRootNeighboursInUse();

// Children of the root.
enum : u32 {
    UI_ROOT_GAME = 2,
    UI_ROOT_BTN_EXIT = 3,
    UI_ROOT_BTN_RESTORE = 4,
    UI_ROOT_BTN_MIN = 5,
    UI_ROOT_RATING = 6,
    UI_ROOT_PAGE_BOX = 8,
    UI_ROOT_ACCOUNT_BOX = 9,
};
constexpr u32 UI_ACTION_SCREENSHOT = 174;
constexpr u32 UI_ACTION_TEMP_LANGUAGE = 187;
constexpr u32 UI_KEY_H = 72, UI_KEY_F10 = 41;
constexpr u32 UI_MALFUNCTION_FILE = 4;
constexpr u32 UI_MSG_PAGE_OPENED = 0x1000017B;
constexpr u32 UI_MSG_PAGE_DECLINED = 0x1000017A;

// Payloads of the chat log lines (wparam); the value is a coded string.
struct UiChatText {
    u32 channel;
    const TextWord* text;
};
struct UiChatValue {
    u32 channel;
    const TextWord* value;
    const TextWord* text;
};
struct UiChatName {
    u32 channel;
    const TextWord* value;
    const char16_t* name;
    const char16_t* prefix;
};
struct UiChatPlayer {
    u32 channel;
    const TextWord* value;
    u32 player;
};

// Screenshots, begun by the hotkey and finished at the end of the frame.
void UiScreenshotBegin(u32 keepInterface);
void UiScreenshotCapture();
u32 UiScreenshotPath(char16_t* buffer);  // UI_SCREENSHOT_PATH_CHARS
u32 UiScreenshotWrite(char16_t* path);   // may change the extension
constexpr u32 UI_SCREENSHOT_PATH_CHARS = 260;
