#pragma once
// Model vertex formats: the word stored in model files and its graphics form.
#include "Base/rtl/Types.h"

enum : u32 {
    MDL_FVF_POSITION = 0x1,
    MDL_FVF_BLEND_INDEX = 0x2,
    MDL_FVF_NORMAL = 0x4,
    MDL_FVF_TEX0 = 0x10,  // set k is 0x10 << k, k = 0..7
    MDL_FVF_TANGENT = 0x1000,
    MDL_FVF_BINORMAL = 0x2000,
};

// The graphics vertex format of a model format word.
u32 ModelFvfToGraphics(u32 modelFormat);
