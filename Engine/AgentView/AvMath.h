#pragma once
// Small vector helpers of the agent view.
#include <cmath>

// Divides by the length; a zero vector comes out not finite, which callers
// test for.
inline void AvNormalize3(float v[3]) {
    const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    v[0] /= n;
    v[1] /= n;
    v[2] /= n;
}
