#pragma once
// Stretches one half of the alpha range over the whole range, in place.
#include "Base/rtl/Types.h"
#include "Engine/Image/ImgFmt.h"
#include "Engine/Image/ImgMem.h"

// Selector 1: alpha 0..127 becomes 0..254, 128 and above 255.
// Selector 0: alpha 0..127 becomes 0, 128..255 becomes 0..254.
// ARGB 8888 and DXT5 only.
void ImgUnpackLevels(ImgLevelTable* levels, ImgPixelFormat format, const ImgSize* size,
                     u32 levelCount, u32 selector);
