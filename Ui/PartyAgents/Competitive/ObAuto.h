#pragma once
// The auto-observe toggle with its countdown (inside the game selection
// window) and the observer panel of the game view (HUD child 85): the
// automatic observer camera and the hide-interface toggles.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"

// What the two controls read and ask of the game; tests replace them.
struct ObAutoNeighbours {
    u32 (*prefFlag)(u32 index);
    void (*setPrefFlag)(u32 index, u32 value);
    i32 (*camRequest)(u32 slot);
    void (*setCamRequest)(u32 slot, i32 value);
    void (*observeAutoSet)(u32 flag);  // game-server message 36
};
const ObAutoNeighbours* ObAutoDefaultNeighbours();
void ObAutoSetNeighbours(const ObAutoNeighbours* n);  // null: the defaults
const ObAutoNeighbours& ObAutoN();

enum : u32 {
    OB_PREF_AUTO_CAMERA = 24,
    OB_PREF_HIDE_UI = 25,
    OB_PREF_AUTO_OBSERVE = 26,
    OB_CAM_REQUEST_AUTO = 7,
};

// Auto-observe: child 0 the toggle, child 1 the countdown text while it runs.
// Notifies its parent with 6 when the countdown reaches 0; class message 64
// starts it again.
u32 ObAutoObserveProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
enum : u32 {
    OB_AUTO_TOGGLE = 0,
    OB_AUTO_TEXT = 1,
    OB_AUTO_MSG_RESTART = 64,
    OB_AUTO_NOTE_EXPIRED = 6,
};
constexpr float OB_AUTO_COUNTDOWN_SECONDS = 15.0f;
// The countdown in seconds (-15 up to 0), for tests; false without a control.
bool ObAutoObserveCountdown(FrHandle control, float* out);
// The countdown text's two numbers for a countdown value: "%02i" each.
void ObAutoCountdownDigits(float countdown, char16_t minutes[8], char16_t seconds[8]);

// The observer panel: child 0 the camera toggle, child 1 the hide-interface
// toggle; 130 wide.
u32 ObserveAutoProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
enum : u32 {
    OB_PANEL_CAMERA = 0,
    OB_PANEL_HIDE_UI = 1,
};
constexpr float OB_PANEL_WIDTH = 130.0f;
