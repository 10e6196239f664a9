/*
 * Halves the length of the cross product of the edges from a, so the winding order does not
 * matter.
 */
#include "Engine/Model/MdlGeom.h"

#include <cmath>

float MdlTriangleArea(const float a[3], const float b[3], const float c[3]) {
    const float ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
    const float vx = c[0] - a[0], vy = c[1] - a[1], vz = c[2] - a[2];
    const float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    return 0.5f * std::sqrt(nx * nx + ny * ny + nz * nz);
}
