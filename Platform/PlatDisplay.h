#pragma once
// The display the windows live on: a real one when asked for and one
// answers, else a headless screen whose facts tests configure. The choice is
// made once, before the first display window; all display calls belong to
// the thread that made the first display window.
#include <cstdint>
#include <vector>

#include "Platform/PlatWindow.h"

enum class PlatDisplayKind : uint32_t { Headless = 0, Real = 1 };

// Real when a display answers, else headless. Without a call the display is
// headless. Returns what was chosen; once windows exist the choice stays.
PlatDisplayKind PlatDisplayStart(bool wantReal);
PlatDisplayKind PlatDisplayCurrent();
// The real display's windows are made and pumped on the calling thread from
// now on; false when the display is headless or a real window lives on
// another thread (the windows made elsewhere so far stay headless).
bool PlatDisplayMoveHere();
// Closes the real display once no display window is left (tests).
void PlatDisplayStop();

// Display-mode format: 32-bit colour with an unused byte.
constexpr uint32_t PLAT_FORMAT_X8R8G8B8 = 22;

struct PlatDisplayMode {
    uint32_t width, height, refresh, format;
};

void PlatDisplayDesktopMode(PlatDisplayMode* out);
std::vector<PlatDisplayMode> PlatDisplayModes();
// The desktop without the panels.
void PlatDisplayWorkArea(PlatRect* out);
// The size of a cursor image.
void PlatDisplayCursorSize(uint32_t* width, uint32_t* height);

// The headless screen. Setting it while windows exist posts
// PLAT_WM_DISPLAYCHANGE to each top-level display window.
struct PlatHeadlessScreen {
    PlatDisplayMode desktop;
    std::vector<PlatDisplayMode> modes;
    PlatRect workArea;
    PlatRect insets;  // of a decorated window
};
PlatHeadlessScreen PlatHeadlessDefault();  // 1024 x 768
void PlatHeadlessConfigure(const PlatHeadlessScreen& screen);

// The system version word: low byte major, next byte minor, high bit set on
// the old consumer family. 0x0106 unless a test sets another.
uint32_t PlatVersionWord();
void PlatVersionTestSet(uint32_t word);  // 0: the default again

// Recorded only: the process keeps its scheduling.
constexpr uint32_t PLAT_PRIORITY_NORMAL = 0x20, PLAT_PRIORITY_IDLE = 0x40;
void PlatProcessSetPriority(uint32_t priorityClass);
uint32_t PlatProcessPriority();

// The sticky-keys record (size, flags); recorded only.
constexpr uint32_t PLAT_SKF_HOTKEYACTIVE = 4;
void PlatStickyKeysGet(uint32_t record[2]);
void PlatStickyKeysSet(const uint32_t record[2]);
