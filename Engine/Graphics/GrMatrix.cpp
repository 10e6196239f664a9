/*
 * Builds, combines, inverts and takes apart affine transforms, and keeps the kind word in step
 * with the twelve floats. The setters measure their rows and write kind afresh, products OR the
 * bits of both operands, and stripping clears what it removed. The uniform inverse and the scale
 * query rely on those bits instead of measuring again, so code that edits the floats directly must
 * also keep kind true. The inverses and the strip work in place, while the translations build a
 * local copy before they write.
 */
#include "Engine/Graphics/GrMatrix.h"

#include <cmath>

#include "Base/rtl/Assert.h"
#include "Base/rtl/RtlMath.h"

namespace {

// The callers pass squared lengths, so the band of 0.01 is about half that on the length itself:
// 1.004 squares to 1.008 and still counts as 1, while 1.006 squares to 1.012 and does not.
bool Off1(double v) {
    return std::fabs(v - 1.0) > 0.01;
}

bool Apart(double a, double b) {
    return std::fabs(a - b) > 0.01;
}

double Sq3(const float* r) {
    return double(r[0]) * r[0] + double(r[1]) * r[1] + double(r[2]) * r[2];
}

// out = A x B with A and B given row by row; the translation of B counts,
// and A's translation is added.
void Product(GrMatrix* out, const float (*a)[4], const float (*b)[4]) {
    // A product of two floats is exact in double, so the sums lose next to nothing before the one
    // rounding to float.
    double da[3][4], db[3][4];
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 4; ++j) {
            da[i][j] = a[i][j];
            db[i][j] = b[i][j];
        }
    for (u32 i = 0; i < 3; ++i) {
        double r0 = da[i][0], r1 = da[i][1], r2 = da[i][2];
        for (u32 j = 0; j < 3; ++j)
            out->m[i][j] = float(r0 * db[0][j] + r1 * db[1][j] + r2 * db[2][j]);
        // The missing fourth row stands for 0 0 0 1, which is why A's own translation enters in
        // this column alone.
        out->m[i][3] = float(r0 * db[0][3] + r1 * db[1][3] + r2 * db[2][3] + da[i][3]);
    }
}

void RowsOf(float (*rows)[4], const float* x, const float* y, const float* z) {
    for (u32 j = 0; j < 4; ++j) {
        rows[0][j] = x[j];
        rows[1][j] = y[j];
        rows[2][j] = z[j];
    }
}

// Both ranges are half open, so blocks that merely touch do not overlap. The output range covers
// the whole struct, kind included.
bool Overlaps(const void* out, const void* in, u32 bytes) {
    auto* o = static_cast<const u8*>(out);
    auto* i = static_cast<const u8*>(in);
    return o < i + bytes && i < o + sizeof(GrMatrix);
}

}  // namespace

void GrMatrixIdentity(GrMatrix* out) {
    *out = GrMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
}

void GrMatrixSetRows(GrMatrix* out, const float x[4], const float y[4], const float z[4]) {
    RowsOf(out->m, x, y, z);
    u32 kind = 0;
    // The comparison with zero is exact, so the smallest off-diagonal value sets the bit. A mirror
    // such as -1 on the diagonal leaves it clear.
    if (x[1] != 0 || x[2] != 0 || y[0] != 0 || y[2] != 0 || z[0] != 0 || z[1] != 0)
        kind |= GR_MATRIX_ROTATED;
    double lx = Sq3(x), ly = Sq3(y), lz = Sq3(z);
    if (Off1(lx) || Off1(ly) || Off1(lz)) {
        kind |= GR_MATRIX_SCALED;
        // Rows of length 2, 2 and 3 give squares 4, 4 and 9 and set both scale bits. Three rows of
        // length 2 set GR_MATRIX_SCALED alone.
        if (Apart(lx, ly) || Apart(lx, lz))
            kind |= GR_MATRIX_NONUNIFORM;
    }
    out->kind = kind;
}

// The third element of u and v becomes the x and y translation, and the z row stays that of the
// identity. The kind bits are judged from the two by two part only.
void GrMatrixSetAxes2(GrMatrix* out, const float u[3], const float v[3]) {
    *out = GrMatrix{{{u[0], u[1], 0, u[2]}, {v[0], v[1], 0, v[2]}, {0, 0, 1, 0}}, 0};
    u32 kind = 0;
    if (u[1] != 0 || v[0] != 0)
        kind |= GR_MATRIX_ROTATED;
    double lu = double(u[0]) * u[0] + double(u[1]) * u[1];
    double lv = double(v[0]) * v[0] + double(v[1]) * v[1];
    if (Off1(lu) || Off1(lv)) {
        kind |= GR_MATRIX_SCALED;
        if (Apart(lu, lv))
            kind |= GR_MATRIX_NONUNIFORM;
    }
    out->kind = kind;
}

// Only s and t are normalised, so d must already have unit length. It must not be parallel to up
// either, or the cross product is zero and the division fills the rows with NaN.
void GrMatrixLookAt(GrMatrix* out, const float p[3], const float d[3], const float up[3]) {
    auto cross = [](const double* a, const double* b, double* c) {
        c[0] = a[1] * b[2] - a[2] * b[1];
        c[1] = a[2] * b[0] - a[0] * b[2];
        c[2] = a[0] * b[1] - a[1] * b[0];
    };
    auto normalise = [](double* v) {
        double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (u32 i = 0; i < 3; ++i)
            v[i] /= len;
    };
    double dd[3] = {d[0], d[1], d[2]}, w[3] = {up[0], up[1], up[2]}, s[3], t[3];
    cross(w, dd, s);
    normalise(s);
    cross(dd, s, t);
    normalise(t);
    const double* rows[3] = {s, t, dd};
    for (u32 i = 0; i < 3; ++i) {
        for (u32 j = 0; j < 3; ++j)
            out->m[i][j] = float(rows[i][j]);
        // Subtracting the row's dot product with p sends p to the origin. With d = (0,0,1), up =
        // (0,1,0) and p = (1,2,3) the axes are the identity and the translation is (-1,-2,-3).
        out->m[i][3] = float(-(rows[i][0] * p[0] + rows[i][1] * p[1] + rows[i][2] * p[2]));
    }
    out->kind = GR_MATRIX_ROTATED;
}

void GrMatrixMultiply(GrMatrix* out, const GrMatrix* a, const GrMatrix* b) {
    ASSERT(out != a && out != b);
    Product(out, a->m, b->m);
    // The bits can only accumulate: a scale of 2 times a scale of 0.5 is still marked scaled,
    // which costs a square root later but gives no wrong answer.
    out->kind = a->kind | b->kind;
}

// Loose rows carry no kind word, so the caller has to state it, and it goes into the result
// unchecked.
void GrMatrixMultiplyRows(GrMatrix* out, const GrMatrix* a, const float x[4], const float y[4],
                          const float z[4], u32 kind) {
    ASSERT(out != a);
    ASSERT(!Overlaps(out, x, 16) && !Overlaps(out, y, 16) && !Overlaps(out, z, 16));
    float rows[3][4];
    RowsOf(rows, x, y, z);
    Product(out, a->m, rows);
    out->kind = a->kind | kind;
}

void GrMatrixRowsMultiply(GrMatrix* out, const float x[4], const float y[4], const float z[4],
                          u32 kind, const GrMatrix* b) {
    ASSERT(out != b);
    ASSERT(!Overlaps(out, x, 16) && !Overlaps(out, y, 16) && !Overlaps(out, z, 16));
    float rows[3][4];
    RowsOf(rows, x, y, z);
    Product(out, rows, b->m);
    out->kind = b->kind | kind;
}

GrMatrix* GrMatrixMultiplyTo(GrMatrix* out, const GrMatrix* a, const GrMatrix* b) {
    GrMatrixMultiply(out, a, b);
    return out;
}

void GrMatrixInvert(GrMatrix* m) {
    ASSERT(!(m->kind & (GR_MATRIX_NONUNIFORM | GR_MATRIX_OFFCENTER)));
    // With a uniform scale s the inverse is the transpose divided by s squared, and any row's
    // squared length gives that divisor. A scale of 2 with x translation 6 gives 0.25, hence a
    // diagonal of 0.5 and a translation of -(2 * 6) * 0.25 = -3.
    double scale = 1.0 / Sq3(m->m[0]);
    double r[3][3], t[3];
    for (u32 i = 0; i < 3; ++i) {
        for (u32 j = 0; j < 3; ++j)
            r[i][j] = m->m[j][i];  // transposed
        t[i] = m->m[i][3];
    }
    for (u32 i = 0; i < 3; ++i) {
        for (u32 j = 0; j < 3; ++j)
            m->m[i][j] = float(r[i][j] * scale);
        m->m[i][3] = float(-(r[i][0] * t[0] + r[i][1] * t[1] + r[i][2] * t[2]) * scale);
    }
}

void GrMatrixInvertGeneral(GrMatrix* m) {
    double a[3][3], t[3];
    for (u32 i = 0; i < 3; ++i) {
        for (u32 j = 0; j < 3; ++j)
            a[i][j] = m->m[i][j];
        t[i] = m->m[i][3];
    }
    double c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    double c01 = a[1][0] * a[2][2] - a[1][2] * a[2][0];
    double c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    double det = a[0][0] * c00 - a[0][1] * c01 + a[0][2] * c02;
    // Negating the test also catches NaN. Mirrors, with their negative determinant, and very small
    // scales end here too: 0.002 on each axis gives 8e-9. The floats become zero and kind stays as
    // it was.
    if (!(det > 1e-8)) {
        for (auto& row : m->m)
            for (float& v : row)
                v = 0;
        return;
    }
    double inv[3][3] = {
        {c00, -(a[0][1] * a[2][2] - a[0][2] * a[2][1]), a[0][1] * a[1][2] - a[0][2] * a[1][1]},
        {-c01, a[0][0] * a[2][2] - a[0][2] * a[2][0], -(a[0][0] * a[1][2] - a[0][2] * a[1][0])},
        {c02, -(a[0][0] * a[2][1] - a[0][1] * a[2][0]), a[0][0] * a[1][1] - a[0][1] * a[1][0]},
    };
    for (u32 i = 0; i < 3; ++i) {
        double r[3];
        for (u32 j = 0; j < 3; ++j)
            r[j] = inv[i][j] / det;
        for (u32 j = 0; j < 3; ++j)
            m->m[i][j] = float(r[j]);
        // The translation uses the double row r rather than the floats just stored, so their
        // rounding does not enter it.
        m->m[i][3] = float(-(r[0] * t[0] + r[1] * t[1] + r[2] * t[2]));
    }
}

float GrMatrixMaxScale(const GrMatrix* m) {
    if (!(m->kind & GR_MATRIX_SCALED))
        return 1.0f;
    // The first row speaks for all three when the scale is uniform. Otherwise the squares are
    // compared, so one square root at the end is enough.
    float sq = float(Sq3(m->m[0]));
    if (m->kind & GR_MATRIX_NONUNIFORM) {
        for (u32 i = 1; i < 3; ++i)
            if (float(Sq3(m->m[i])) > sq)
                sq = float(Sq3(m->m[i]));
    }
    MathFastSqrt(&sq);
    return sq;
}

// Moves by v measured in the matrix's own axes, as if a translation were applied before m. With a
// scale of 2 and a translation of 5, v = 1 gives 7 here and 6 in GrMatrixTranslateWorld. The local
// copy lets out be m itself.
void GrMatrixTranslateLocal(GrMatrix* out, const GrMatrix* m, const float v[3]) {
    GrMatrix r = *m;
    for (u32 i = 0; i < 3; ++i)
        r.m[i][3] = float(double(m->m[i][0]) * v[0] + double(m->m[i][1]) * v[1] +
                          double(m->m[i][2]) * v[2] + m->m[i][3]);
    *out = r;
}

void GrMatrixTranslateWorld(GrMatrix* out, const GrMatrix* m, const float v[3]) {
    GrMatrix r = *m;
    for (u32 i = 0; i < 3; ++i)
        r.m[i][3] = m->m[i][3] + v[i];
    *out = r;
}

void GrMatrixStrip(GrMatrix* m, u32 what) {
    if (what & GR_STRIP_ROTATION) {
        float len[3];
        for (u32 i = 0; i < 3; ++i) {
            len[i] = float(Sq3(m->m[i]));
            if (!(what & GR_STRIP_SCALE))
                MathFastSqrt(&len[i]);
        }
        // The axes fall back to the diagonal. Row lengths are positive, so a mirror's sign is
        // lost. When scale goes as well, len still holds squares and is not used.
        for (u32 i = 0; i < 3; ++i)
            for (u32 j = 0; j < 3; ++j)
                m->m[i][j] = i == j ? ((what & GR_STRIP_SCALE) ? 1.0f : len[i]) : 0.0f;
    } else if (what & GR_STRIP_SCALE) {
        for (u32 i = 0; i < 3; ++i) {
            float r = float(Sq3(m->m[i]));
            MathFastRsqrt(&r);
            for (u32 j = 0; j < 3; ++j)
                m->m[i][j] *= r;
        }
    }
    if (what & GR_STRIP_TRANSLATION)
        m->m[0][3] = m->m[1][3] = m->m[2][3] = 0;
    // Stripping rotation alone keeps the scale bits, because the row lengths live on in the
    // diagonal.
    if (what & GR_STRIP_SCALE)
        m->kind &= ~(GR_MATRIX_SCALED | GR_MATRIX_NONUNIFORM);
    if (what & GR_STRIP_ROTATION)
        m->kind &= ~GR_MATRIX_ROTATED;
}
