#pragma once
// Pointer and keyboard state of the display: mouse capture, the cursor (its
// position, visibility and clip rectangle), lock-key toggles, mouse-leave
// tracking, and keyboard layouts mapping scan codes to virtual keys. The
// display back end feeds them; tests set them directly.
#include <cstdint>

#include "Platform/PlatWindow.h"

void PlatInputSetCapture(PlatWnd wnd);
void PlatInputReleaseCapture();
PlatWnd PlatInputGetCapture();

void PlatCursorGetPos(int32_t* x, int32_t* y);
void PlatCursorSetPos(int32_t x, int32_t y);
void PlatCursorShow(bool show);
bool PlatCursorIsShown();
// false when the display has no clip rectangle (no screen).
bool PlatCursorGetClip(PlatRect* out);
void PlatCursorSetClip(const PlatRect* rect);  // null: none

bool PlatKeyIsToggled(uint32_t virtualKey);
void PlatKeySetToggled(uint32_t virtualKey, bool on);

// The window that wants a leave notice when the pointer goes.
void PlatMouseTrackLeave(PlatWnd wnd);
PlatWnd PlatMouseTrackedWindow();

// Keyboard layouts by their identifiers: "00000409" (US English) and
// "00000407" (German). Scan codes are set-1 codes (0..127), extended keys
// flagged apart.
constexpr uint32_t PLAT_LAYOUT_US = 0x0409;
constexpr uint32_t PLAT_LAYOUT_GERMAN = 0x0407;
uint32_t PlatKeyboardLoadLayout(const char* id);  // 0 when unknown
void PlatKeyboardSetCurrent(uint32_t layout);      // default US
uint32_t PlatKeyboardCurrent();
// 0 when the layout has no key there.
uint32_t PlatKeyboardScanToVk(uint32_t layout, uint32_t scan, bool extended);
uint32_t PlatKeyboardVkToScan(uint32_t layout, uint32_t vk);
// The unshifted character of the key (letters in capitals), 0 when none.
char16_t PlatKeyboardVkToChar(uint32_t layout, uint32_t vk);
