/*
 * Supplies the 4x4 matrix arithmetic for row vectors: product, transpose, inverse, and a
 * projection bent to a clip plane. The bending chains the other three helpers, carrying a
 * world-space plane into clip space and folding it into the projection's depth column. Each
 * function finishes reading its inputs before it writes the result, so the output may be the same
 * array as an input. No state is kept between calls.
 */
#include "Engine/Dx8/DxDrawShared.h"

#include <cstring>

const float kMat4Identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void Mat4Transpose(const float* m, float* out) {
    float r[16];
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 4; ++j)
            r[j * 4 + i] = m[i * 4 + j];
    std::memcpy(out, r, sizeof r);
}

// With row vectors the left factor applies first: a point times the result goes through `a`, then
// through `b`.
void Mat4Mul(const float* a, const float* b, float* out) {
    float r[16];
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 4; ++j) {
            float s = 0;
            for (u32 k = 0; k < 4; ++k)
                s += a[i * 4 + k] * b[k * 4 + j];
            r[i * 4 + j] = s;
        }
    std::memcpy(out, r, sizeof r);
}

void Mat4Invert(const float* m, float* out) {
    double a[16], inv[16];
    for (u32 i = 0; i < 16; ++i)
        a[i] = m[i];
    // `inv` collects the signed 3x3 cofactors already in transposed places, so dividing by the
    // determinant is all that remains. Doubles limit the rounding in these long sums of products.
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Expands along the first row of the input, reusing the cofactors in the first column of
    // `inv`.
    const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    // Negative determinants fail this test too, and so does NaN because of the negated form. A
    // uniform scale of 0.002 has determinant 8e-9 and comes out as all zeros.
    if (!(det > 1e-8)) {
        for (u32 i = 0; i < 16; ++i)
            out[i] = 0.0f;
        return;
    }
    for (u32 i = 0; i < 16; ++i)
        out[i] = float(inv[i] / det);
}

void Mat4ObliqueProjection(const float* view, const float* projection, const float plane[4], float* out) {
    float vp[16], inv[16], m[16];
    Mat4Mul(view, projection, vp);
    // A view-projection that can't be inverted gives zeros here, which makes the plane and then
    // the whole depth column zero.
    Mat4Invert(vp, inv);
    Mat4Transpose(inv, m);
    float p[4];
    // Points go through the matrix but planes go through its inverse transpose, which keeps the
    // dot product of point and plane unchanged.
    for (u32 j = 0; j < 4; ++j)
        p[j] = plane[0] * m[j] + plane[1] * m[4 + j] + plane[2] * m[8 + j] + plane[3] * m[12 + j];
    float c[16];
    std::memcpy(c, kMat4Identity, sizeof c);
    // Only column 2 changes, so x, y and w stay as projected while z becomes the point's dot
    // product with the plane. For plane (0, 0, 1, -5), a world point at z = 7 gets clip z 2, and
    // one at z = 4 gets -1 and falls outside Direct3D's near limit of 0.
    for (u32 i = 0; i < 4; ++i)
        c[i * 4 + 2] = p[i];
    Mat4Mul(projection, c, out);
}
