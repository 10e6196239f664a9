#pragma once
// Small pieces of drawing the controls have in common.
#include "Engine/Frame/FrGraphics.h"

// A flat quad of one colour (ARGB) over `rect` in `layer`.
void CtlAddColourQuad(FrHandle frame, const FrRect& rect, u32 argb, u32 layer, HGrModel* out);
