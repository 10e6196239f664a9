#pragma once
// Pointer and keyboard state of the display: mouse capture, the cursor (its
// position, visibility and clip rectangle), lock-key toggles, mouse-leave
// tracking, and keyboard layouts mapping scan codes to virtual keys. The
// display back end feeds them; tests set them directly.
#include <cstdint>
#include <string>

#include "Platform/PlatWindow.h"

// On a real display the pointer keeps reporting to the capturing window
// outside it; the clip rectangle confines the pointer; setting the position
// moves it (and its own move message follows).
void PlatInputSetCapture(PlatWnd wnd);
void PlatInputReleaseCapture();
PlatWnd PlatInputGetCapture();

void PlatCursorGetPos(int32_t* x, int32_t* y);
void PlatCursorSetPos(int32_t x, int32_t y);
void PlatCursorShow(bool show);
bool PlatCursorIsShown();
// false when the display has no clip rectangle (no screen); a real display
// without one gives the screen.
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
// On a real display: what the key at that set-1 position produces in the
// display's keymap (letters in capitals), 0 for none; 0xFFFF headless.
char16_t PlatKeyboardDisplayChar(uint32_t scan, bool extended);

// Cursors by handle (0 none). Planes: 1 bit per pixel, most significant bit
// first, pitch bytes a row. AND 1 and XOR 0 is transparent, AND 0 gives the
// XOR colour (0 black, 1 white), both 1 inverts.
uint32_t PlatCursorCreate(int32_t width, int32_t height, int32_t hotX, int32_t hotY,
                          const uint8_t* andPlane, const uint8_t* xorPlane, uint32_t pitch);
// A 32 x 32 colour cursor: colour rows of 32 pixels (bits 32: ARGB words,
// 16: RGB 565), mask rows of 4 bytes (1 = transparent).
uint32_t PlatCursorCreateColor(const void* colour, uint32_t bits, const uint8_t* mask, int32_t hotX,
                               int32_t hotY);
void PlatCursorDestroy(uint32_t cursor);
// The pointer's image from now on; 0 hides it over the windows.
void PlatCursorSet(uint32_t cursor);
uint32_t PlatCursorCurrent();
// The image a window's class shows over its client area.
void PlatWindowSetClassCursor(PlatWnd wnd, uint32_t cursor);
uint32_t PlatWindowClassCursor(PlatWnd wnd);

// The input method's composition on a real display (SDL text editing).
// Messages: WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION (lParam: which
// strings changed), WM_IME_ENDCOMPOSITION.
constexpr uint32_t PLAT_WM_IME_STARTCOMPOSITION = 0x10D, PLAT_WM_IME_ENDCOMPOSITION = 0x10E,
                   PLAT_WM_IME_COMPOSITION = 0x10F;
constexpr uint32_t PLAT_GCS_COMPSTR = 0x8, PLAT_GCS_CURSORPOS = 0x80, PLAT_GCS_RESULTSTR = 0x800;
std::u16string PlatImeComposition();
uint32_t PlatImeCursor();
std::u16string PlatImeResult();
bool PlatImeIsOpen();
void PlatImeSetOpen(bool open);
// Off: editing events are ignored and an open composition dropped, while
// typed text keeps coming as characters.
void PlatImeTakeCompositions(PlatWnd wnd, bool take);
// Where the candidate box goes, in client coordinates.
void PlatImeSetCandidateRect(PlatWnd wnd, const PlatRect& rect);
// Commits the composition as it stands, or drops it.
void PlatImeComplete(PlatWnd wnd);
void PlatImeCancel(PlatWnd wnd);
// Test hooks: editing and text as the display's input method sends them.
void PlatImeTestPushEditing(PlatWnd wnd, const char* utf8, int32_t start, int32_t length);
void PlatImeTestPushText(PlatWnd wnd, const char* utf8);
