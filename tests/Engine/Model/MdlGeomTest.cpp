/*
 * Checks the triangle area function against exact hand-made cases, degenerate ones included, and
 * against a double-precision reference on random triangles.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Engine/Model/MdlGeom.h"

namespace {

// Coordinates are widened before subtracting, so the reference, half the length of the edge cross
// product, carries no float rounding.
double AreaDouble(const float a[3], const float b[3], const float c[3]) {
    double u[3], v[3];
    for (int k = 0; k < 3; ++k) {
        u[k] = double(b[k]) - a[k];
        v[k] = double(c[k]) - a[k];
    }
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                         u[0] * v[1] - u[1] * v[0]};
    return 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

TEST(MdlTriangleArea, KnownTriangles) {
    struct Case {
        float a[3], b[3], c[3];
        float area;
    } cases[] = {
        {{0, 0, 0}, {3, 0, 0}, {0, 4, 0}, 6.0f},
        {{0, 0, 0}, {0, 4, 0}, {3, 0, 0}, 6.0f},  // winding does not sign it
        {{1, 1, 1}, {1, 1, 3}, {1, 5, 1}, 4.0f},
        {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, 0.0f},  // collinear
        {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MdlTriangleArea(c.a, c.b, c.c), c.area);
}

// A table root is off by up to 0.4 %; the exact root stays within float rounding.
TEST(MdlTriangleArea, ExactRootOnRandomTriangles) {
    std::mt19937 rng(73);
    std::uniform_real_distribution<float> coord(-10.0f, 10.0f);
    for (int i = 0; i < 2000; ++i) {
        float p[3][3];
        for (auto& v : p)
            for (float& x : v)
                x = coord(rng);
        const double want = AreaDouble(p[0], p[1], p[2]);
        // The relative part, 0.002 %, is far tighter than a table root's 0.4 %, while the fixed
        // 1e-4 covers slivers whose area is almost nothing.
        EXPECT_NEAR(MdlTriangleArea(p[0], p[1], p[2]), want, want * 2e-5 + 1e-4);
    }
}

}  // namespace
