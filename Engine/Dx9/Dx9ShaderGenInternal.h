#pragma once
// The vertex-shader generator's temporary registers and literal pool. The
// limits of the temporaries are programming errors of the generator.
#include <vector>

#include "Base/rtl/Types.h"

struct Dx9ShaderTemps {
    u32 mask = 0;  // bit i: r<i> taken
    u32 Take();            // fatal past 32
    void Free(u32 index);  // fatal when r<index> is not taken
};

// Literal values, four to a constant register; equal floats (0 and -0 too)
// share one entry.
struct Dx9ShaderLiterals {
    std::vector<float> values;
    u32 Index(float value);
};
