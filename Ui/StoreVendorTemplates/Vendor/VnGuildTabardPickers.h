#pragma once
// The three pickers of the guild tabard designer (emblem, pattern, colours)
// and the arrow picture their buttons show. Every picker answers the same
// three messages and raises notification 6 when its value changes; its
// creation parameter is a cape record (const u32[7]) or null.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"

// The cape record: background, pattern and emblem colours (hue x 16 +
// brightness), pattern, variant, emblem and a value carried over.
constexpr u32 VN_CAPE_WORDS = 7;
enum VnCapeValue : u32 {
    VN_CAPE_BACKGROUND = 0,
    VN_CAPE_PATTERN_COLOUR = 1,
    VN_CAPE_EMBLEM_COLOUR = 2,
    VN_CAPE_PATTERN = 3,
    VN_CAPE_VARIANT = 4,
    VN_CAPE_EMBLEM = 5,
    VN_CAPE_CARRIED = 6,
};
constexpr u32 VN_CAPE_EMBLEMS = 174, VN_CAPE_PATTERNS = 9, VN_CAPE_VARIANTS = 32, VN_CAPE_LEVELS = 16;
// Every value of a cape record within its range.
bool VnCapeInRange(const u32* cape);

enum VnPickerMessage : u32 {
    VN_PICKER_RANDOM = 64,
    VN_PICKER_WRITE = 65,  // lparam: u32[7] to fill with the picker's part
    VN_PICKER_TAKE = 66,   // wparam: const u32[7]
};
constexpr u32 VN_PICKER_CHANGED = 6;

// Emblems: a scrolling grid of 174 cells.
constexpr u32 VN_EMBLEM_VIEW = 0;
constexpr u32 VN_EMBLEM_CELL_ART = 61201;
constexpr u32 VN_EMBLEM_CELL = 64;
constexpr u32 VN_EMBLEM_GET = 0x7F000323;       // answers the selected emblem
constexpr u32 VN_EMBLEM_SCROLLED = 0x7F000324;  // answers 1 once scrolled to it
u32 VnGuildTabardEmblemProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// A cell: item id = emblem = creation parameter; message 64 (flag) marks it.
constexpr u32 VN_EMBLEM_CELL_SELECT = 64;
u32 VnGuildEmblemCellProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Pattern and variant, stepped by four arrows.
enum VnPatternChild : u32 {
    VN_PATTERN_TEXT = 1,
    VN_PATTERN_LEFT_LARGE = 2,
    VN_PATTERN_LEFT = 3,
    VN_PATTERN_RIGHT = 4,
    VN_PATTERN_RIGHT_LARGE = 5,
};
constexpr u32 VN_PATTERN_GET = 0x7F000325;  // answers pattern << 8 | variant
u32 VnGuildTabardPatternProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Colours: three entries chosen by radio buttons, a palette of hues and a
// brightness slider.
enum VnColourChild : u32 {
    VN_COLOUR_BACKGROUND = 0,
    VN_COLOUR_EMBLEM = 1,
    VN_COLOUR_PATTERN = 2,
    VN_COLOUR_BRIGHTNESS = 3,
    VN_COLOUR_PALETTE = 4,
};
// Answers the entry being edited; lparam (u32[3], may be null) receives the
// three entries packed, in entry order.
constexpr u32 VN_COLOUR_GET = 0x7F000326;
u32 VnGuildTabardColorProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Pushed on a button with instance flag 1, 2, 4 or 8 (else 0): draws its
// arrow instead of the text.
constexpr u32 VN_ARROW_SHEET = 111776;
u32 VnGuildArrowImageProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The arrow's image for an instance flag and the pressed state.
u32 VnGuildArrowImage(u32 flags, bool pressed);
