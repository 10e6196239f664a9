#pragma once
// Geometry helpers of the model assets.
#include "Base/rtl/Types.h"

// Area of the triangle of three 3-float points, 0.5 |(b - a) x (c - a)|,
// with an exact square root.
float MdlTriangleArea(const float a[3], const float b[3], const float c[3]);
