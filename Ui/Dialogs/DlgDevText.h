#pragma once
// Developer window listing the text styles (font, effects, colour, line
// height, each with a sample line) and a sample line per named colour.
#include "Base/rtl/Array.h"
#include "Engine/Frame/Fr.h"

u32 DlgDevTextProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

constexpr u32 DLG_DEVTEXT_STYLES = 15;
constexpr u32 DLG_DEVTEXT_COLOURS = 15;
constexpr u32 DLG_DEVTEXT_SAMPLE_TEXT = 41;
constexpr u32 DLG_DEVTEXT_MARKUP_FONT = 9;

struct DlgDevTextStyle {
    u32 font;     // font index of the style's record
    u32 effects;  // effect bits
    u32 red, green, blue;
    float height;  // line height of the style's font
};
// The report of style `index`, terminated (the terminator is counted).
void DlgDevTextStyleReport(u32 index, const DlgDevTextStyle& style, TArray<char16_t>* out);
// The named colours in their order, e.g. "@CinName".
const char* DlgDevTextColourName(u32 index);
