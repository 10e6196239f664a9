#pragma once
// The options window: a version line under a page control holding the
// general, graphics, sound, key-binding and customisation pages. Style 0x400
// is the reduced variant of the pre-game screens (no key-binding and no
// customisation page, its own placement); style 0x800 opens on the
// customisation page.
#include "Engine/Frame/Fr.h"

u32 DlgOptionsProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

enum DlgOptionsStyle : u32 {
    DLG_OPTIONS_REDUCED = 0x400,
    DLG_OPTIONS_CUSTOMIZE = 0x800,
};

enum DlgOptionsChild : u32 {
    DLG_OPTIONS_VERSION = 0,
    DLG_OPTIONS_PAGES = 1,
};

enum DlgOptionsPage : i32 {
    DLG_OPTIONS_GENERAL = 0,
    DLG_OPTIONS_GRAPHICS = 1,
    DLG_OPTIONS_SOUND = 2,
    DLG_OPTIONS_KEYS = 3,
    DLG_OPTIONS_CUSTOMIZE_PAGE = 4,
};

// wparam 1 while the customisation page is current, 0 when another page is.
constexpr u32 DLG_OPTIONS_CUSTOMIZING = 0x10000173;
constexpr u32 DLG_OPTIONS_PLACEMENT = 68;
constexpr u32 DLG_OPTIONS_REDUCED_PLACEMENT = 69;

// The page last shown, kept for the run (tests reset it).
i32 DlgOptionsGetLastPage();
void DlgOptionsSetLastPage(i32 page);
