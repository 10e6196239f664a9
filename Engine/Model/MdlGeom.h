#pragma once
// Geometry helpers of the model assets. Inline: the graphics engine's mesh
// reduction, a layer below the models, uses them too.
#include <cmath>

#include "Base/rtl/Types.h"

// Area of the triangle of three 3-float points, 0.5 |(b - a) x (c - a)|,
// with an exact square root.
inline float MdlTriangleArea(const float a[3], const float b[3], const float c[3]) {
    const float ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
    const float vx = c[0] - a[0], vy = c[1] - a[1], vz = c[2] - a[2];
    const float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    return 0.5f * std::sqrt(nx * nx + ny * ny + nz * nz);
}
