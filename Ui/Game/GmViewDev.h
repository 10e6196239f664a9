#pragma once
// The game view's developer commands: the developer hotkeys (only with the
// mission's developer flag), the chat commands they send, examine mode,
// skill-use feedback lines, the prop picking report, the animation monitor
// event and the frustum check that runs before every view message.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"
#include "Ui/Game/GmView.h"

enum : u32 {
    GM_DEV_EVENT_ANIM = 0x10000015,        // GmAnimRecord
    GM_DEV_EVENT_ANIM_END = 0x10000016,    // value: agent
    GM_DEV_EVENT_CANCELED = 0x10000023,    // {agent, skill, ...}
    GM_DEV_EVENT_EXECUTED = 0x10000024,
    GM_DEV_EVENT_USED = 0x10000025,
    GM_DEV_EVENT_INTERRUPTED = 0x10000026,
    GM_DEV_EVENT_WARMING = 0x10000027,
    GM_DEV_EVENT_EXAMINE = 0x1000018f,
    GM_DEV_EVENT_TOGGLE_EXAMINE = 0x10000190,
};
constexpr u32 GM_VIEW_QUICK_TOGGLE = 0x20000;  // GmViewFlags
constexpr u32 GM_DEV_HOTKEY_FLAGS = 41;
constexpr u32 GM_DEV_HOTKEY_RELEASE_FLAGS = 5;
constexpr u32 GM_DEV_MODIFIER = 6;
constexpr u32 GM_DEV_SOUND_DIALOG = 15, GM_DEV_TEXT_DIALOG = 16;
constexpr u32 GM_DEV_EXAMINE_CHANNEL = 10;
constexpr u32 GM_DEV_FEEDBACK_CHANNEL = 5;
constexpr u32 GM_DEV_CONCISE_PREF = 50;
constexpr float GM_DEV_PROP_REACH = 25000.0f;
constexpr float GM_DEV_FRUSTUM_FAR = 48000.0f;
constexpr float GM_DEV_FRUSTUM_LIMIT = 1e6f;

// What the developer commands reach outside the view. The defaults call the
// subsystems; those whose owners are not built yet say so at the defaults.
struct GmViewDevNeighbours {
    // map and walking
    u32 (*locationCount)();  // locations of kind 1; 0 without a map
    void (*walkToLocation)(u32 index);
    void (*walkToMouse)(const float point[2]);
    void (*mapRenderSwitch)();   // 33
    void (*mapPrefStep)();       // 39
    void (*mapOverlaySwitch)();  // 75
    void (*mapDiagStep)();       // 79
    void (*mapDiagColour)(const u8 bytes[4]);  // 80
    void (*mapDetailFlip)();     // 86, then the occlusion-plane step
    void (*mapOcclusionPlane)();
    u32 (*pickProp)(const float origin[3], const float direction[3], float reach, u32* prop);
    const char16_t* (*propFileName)(u32 prop);
    // models, agents and the agent view
    void (*modelSwitchCount)(i32 delta);
    void (*impostorsSuspend)(u32 enter);
    void (*modelSecondSwitch)();
    void (*clothSwitch)(u32 on);
    void (*agentTrackStep)();
    void (*saveAgentLog)();
    u32 (*agentActive)(u32 agent);
    const TextWord* (*agentName)(u32 agent);  // coded; null: none
    u32 (*target)();
    // camera, effects, preferences and chat
    u32 (*freeCamera)();
    void (*setFreeCamera)(u32 on);
    void (*screenPreset)(u32 preset, float intensity);  // intensity 0: fade out
    u32 (*prefFlag)(u32 index);
    void (*setPrefFlag)(u32 index, u32 value);
    void (*send)(const char16_t* line);
    void (*postChat)(u32 channel, const TextWord* coded);
    // the screen point (-1..1) at depth 0 or 1 through the view's camera
    void (*unproject)(const GmViewCameraState* camera, float x, float y, u32 far, float out[3]);
};
const GmViewDevNeighbours* GmViewDevDefaultNeighbours();
void GmViewDevSetNeighbours(const GmViewDevNeighbours* n);  // null: the defaults
const GmViewDevNeighbours* GmViewDevNeighboursInUse();

// The cursors and switches as at program start (they outlive maps).
void GmViewDevResetRun();
i32 GmViewDevPresetCursor();
u32 GmViewDevLocationCursor();

void GmViewDevRegisterKeys(FrHandle view);
// 1 when the key was a developer key acted on here.
u32 GmViewDevKeyDown(FrHandle view, u32 code, u32 modifier);
void GmViewDevKeyUp(FrHandle view, u32 code);
// "/.examine <target>" when the developer flag is set and there is a target.
void GmViewDevExamine();
void GmViewDevBegin(FrHandle view);
// 1 when the message was one of the developer events.
u32 GmViewDevMessage(const FrMessage* msg, FrParam wparam, FrParam lparam, u32* result);

// Logs the corners of a view that reach past ±1e6; leaves the transform
// stacks as it found them.
void GmViewCheckFrustum(const GmViewCameraState* camera);
