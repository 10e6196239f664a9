#pragma once
// The program's own glyph set: streams of the codes 33..126 back to back.
// Engine/Graphics/FntBuiltinData.cpp is written by tools/fonts (font_gen builtin).
#include "Base/rtl/Types.h"

constexpr u32 FNT_BUILTIN_FIRST = 33;
constexpr u32 FNT_BUILTIN_COUNT = 94;
constexpr u32 FNT_BUILTIN_CELL_WIDTH = 18;
constexpr u32 FNT_BUILTIN_CELL_HEIGHT = 21;

extern const u8 FntBuiltinFont[];
extern const u32 FntBuiltinFontSize;
