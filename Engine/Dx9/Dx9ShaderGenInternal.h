#pragma once
// The vertex-shader generator's temporary registers: the lowest free one is
// taken; the limits are programming errors of the generator.
#include "Base/rtl/Types.h"

struct Dx9ShaderTemps {
    u32 mask = 0;  // bit i: r<i> taken
    u32 Take();            // fatal past 32
    void Free(u32 index);  // fatal when r<index> is not taken
};
