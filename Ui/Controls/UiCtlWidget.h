#pragma once
// Small widgets on the skins: the hover-brightening wrapper, the
// hide-interface button and the web-link button.
#include "App/Evt.h"
#include "Engine/Frame/Fr.h"

// Content alpha 0.7, faded to 1.0 while the pointer is over the frame or a
// descendant.
u32 UiCtlHoverFadeProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// A toggle: checked, it hides the interface and the pointer after 10
// seconds without mouse or key input. One exists at a time.
u32 UiCtlHideUiProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
constexpr u32 UI_HIDEUI_MSG_ARM = 65;  // wparam: non-zero arms
constexpr float UI_HIDEUI_SECONDS = 10.0f;
// The input events that restart the countdown.
constexpr u32 UI_HIDEUI_EVENTS[3] = {20, 24, 26};
// Test hooks: where the input handler is registered (null restores the
// event context's), and the countdown of the current button.
using UiHookFn = void (*)(u32 id, EvtHandler handler, bool add);
void UiCtlHideUiSetInputHook(UiHookFn hook);
float UiCtlHideUiCountdown();

// Creation parameter: link row 0 to 25. Class message 75 changes it.
u32 UiCtlUrlProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
constexpr u32 UI_URL_MSG_SET_LINK = 75;
constexpr u32 UI_URL_ROWS = 26;
struct UiUrlRow {
    u32 page;
    u32 label;  // text id
};
const UiUrlRow& UiCtlUrlRow(u32 link);
// What opens a numbered page (1 to 51). The interface's own opener is
// installed by its start-up; until then, and after null, pages go straight
// to the browser through OsUrlOpen.
using UiUrlOpenFn = void (*)(u32 page);
void UiCtlUrlSetOpener(UiUrlOpenFn open);
void UiCtlUrlOpenPage(u32 page);
