/*
 * Runs the GrMatrix functions over recorded inputs with results held in double precision, then
 * over small cases worked out by hand. LoadMatrixCases reads the records, FromWords turns a
 * record's floats into matrices, and a switch sends each record to the function its code names.
 * Besides the elements, the tests follow the kind bits: 0x1 for rotation, 0x2 for scale and 0x4
 * for scale that differs between rows. The reference file must be readable at GR_MATRIX_ORACLE, or
 * the first test stops at its case count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include "Engine/Graphics/GrMatrix.h"

namespace {

// The oracle's operation codes.
enum MatrixOp : u32 {
    // The order is part of the file format, and the three products must stay first: the kind check
    // picks them out with c.op <= MAT_ROWS_MUL.
    MAT_MUL, MAT_MUL_ROWS, MAT_ROWS_MUL, MAT_INV_RIGID, MAT_INV_GENERAL, MAT_LOOK_AT, MAT_TR_LOCAL, MAT_TR_WORLD
};

struct MatrixCase {
    u32 op;
    float in[24];
    double expected[12];
};

std::vector<MatrixCase> LoadMatrixCases() {
    std::ifstream f(GR_MATRIX_ORACLE, std::ios::binary);
    std::vector<MatrixCase> cases;
    MatrixCase c;
    // The fields are read one by one because a record in the file is 4 + 96 + 96 = 196 packed
    // bytes, whereas aligning the doubles may pad the struct. A missing file or a cut-off last
    // record ends the loop without adding a case.
    while (f.read(reinterpret_cast<char*>(&c.op), 4) &&
           f.read(reinterpret_cast<char*>(c.in), sizeof(c.in)) &&
           f.read(reinterpret_cast<char*>(c.expected), sizeof(c.expected)))
        cases.push_back(c);
    return cases;
}

GrMatrix FromWords(const float* w, u32 kind = 0) {
    GrMatrix m;
    std::memcpy(m.m, w, 48);
    m.kind = kind;
    return m;
}

TEST(GrMatrix, AgreesWithFloat64Reference) {
    auto cases = LoadMatrixCases();
    ASSERT_GT(cases.size(), 300u);
    u32 zeros = 0, general = 0;
    for (const MatrixCase& c : cases) {
        // Differing kinds let the check below tell a union, 0x1 | 0x2 = 0x3, from a copy of either
        // operand's bits.
        GrMatrix a = FromWords(c.in, 0x1), b = FromWords(c.in + 12, 0x2), out;
        const float* v = c.in + 12;
        switch (c.op) {
        case MAT_MUL: GrMatrixMultiply(&out, &a, &b); break;
        case MAT_MUL_ROWS: GrMatrixMultiplyRows(&out, &a, b.m[0], b.m[1], b.m[2], 0x2); break;
        case MAT_ROWS_MUL: GrMatrixRowsMultiply(&out, a.m[0], a.m[1], a.m[2], 0x1, &b); break;
        case MAT_INV_RIGID: out = a; GrMatrixInvert(&out); break;
        case MAT_INV_GENERAL: out = a; GrMatrixInvertGeneral(&out); break;
        case MAT_LOOK_AT: GrMatrixLookAt(&out, c.in, c.in + 3, c.in + 6); break;
        case MAT_TR_LOCAL: GrMatrixTranslateLocal(&out, &a, v); break;
        case MAT_TR_WORLD: GrMatrixTranslateWorld(&out, &a, v); break;
        default: FAIL() << "unknown case " << c.op;
        }
        bool allZero = true;
        for (u32 i = 0; i < 12; ++i) {
            double e = c.expected[i], got = (&out.m[0][0])[i];
            allZero = allZero && e == 0;
            // The bound is relative, so an expected 200 allows an error of 0.0002; the tiny
            // constant keeps an expected zero from demanding an exact match. A NaN fails, as it
            // compares false.
            EXPECT_LE(std::fabs(got - e), 1e-6 * std::fabs(e) + 1e-30)
                << "op " << c.op << " element " << i << " expected " << e << " got " << got;
        }
        zeros += c.op == MAT_INV_GENERAL && allZero;
        general += c.op == MAT_INV_GENERAL;
        if (c.op <= MAT_ROWS_MUL) {
            EXPECT_EQ(out.kind, 0x3u);
        } else if (c.op != MAT_LOOK_AT) {
            EXPECT_EQ(out.kind, a.kind);
        }
    }
    // Both outcomes of the general inverse were met: the mirrors and the two
    // determinants at or below 1e-8 give zeros, the others an inverse.
    EXPECT_GE(zeros, 3u);
    // At least two of the general cases must have an inverse that is not all zeros.
    EXPECT_LT(zeros, general - 1);
}

TEST(GrMatrix, KindBitsFromRows) {
    struct Case {
        float x[4], y[4], z[4];
        u32 kind;
    };
    const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
    // Row lengths 1, 2, 1 give scale and unequal scale, 0x2 | 0x4 = 0x6, while the 5 in the
    // translation column sets no bit. Lengths 2, 2, 2 give 0x2 alone, and a length of 1.004 still
    // counts as 1.
    const Case cases[] = {
        {{1, 0, 0, 5}, {0, 2, 0, 0}, {0, 0, 1, 0}, 0x6},
        {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, 0x2},
        {{c, -s, 0, 0}, {s, c, 0, 0}, {0, 0, 1, 0}, 0x1},
        {{1.004f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, 0x0},
    };
    for (const Case& k : cases) {
        GrMatrix m;
        GrMatrixSetRows(&m, k.x, k.y, k.z);
        EXPECT_EQ(m.kind, k.kind);
    }
    GrMatrix m;
    // The third number of each axis is a translation: 7 lands in m[0][3]. The z row is filled in
    // as the unit axis, so the lengths 2, 1, 1 give 0x6.
    const float u[3] = {2, 0, 7}, v[3] = {0, 1, 8};
    GrMatrixSetAxes2(&m, u, v);
    EXPECT_EQ(m.kind, 0x6u);
    EXPECT_EQ(m.m[0][3], 7.0f);
    EXPECT_EQ(m.m[2][2], 1.0f);
}

TEST(GrMatrix, InverseEdgeCases) {
    GrMatrix m;
    const float x[4] = {1, 0, 0, 1}, y[4] = {0, 1, 0, 2}, z[4] = {0, 0, 1, 3};
    GrMatrixSetRows(&m, x, y, z);
    GrMatrixInvert(&m);
    // The weights 1, 10 and 100 check three translations at once: -1 - 20 - 300 = -321.
    EXPECT_EQ(m.m[0][3] + m.m[1][3] * 10 + m.m[2][3] * 100, -321.0f);
    EXPECT_EQ(m.m[0][0] * m.m[1][1] * m.m[2][2], 1.0f);
    const float x2[4] = {2, 0, 0, 0}, y2[4] = {0, 2, 0, 0}, z2[4] = {0, 0, 2, 0};
    GrMatrixSetRows(&m, x2, y2, z2);
    GrMatrixInvert(&m);
    EXPECT_EQ(m.m[1][1], 0.5f);
    const float x3[4] = {2, 0, 0, 0}, y3[4] = {0, 3, 0, 0}, z3[4] = {0, 0, 4, 0};
    GrMatrixSetRows(&m, x3, y3, z3);
    GrMatrix g = m;
    GrMatrixInvertGeneral(&g);
    EXPECT_EQ(g.m[0][0], 0.5f);
    EXPECT_EQ(g.m[1][1], float(1.0 / 3));
    EXPECT_EQ(g.m[2][2], 0.25f);
    // The death check runs its statement in a child process, so m is unchanged for the next one.
    EXPECT_DEATH(GrMatrixInvert(&m), "");  // 0x4: not uniform
    m.kind = 0x8;
    EXPECT_DEATH(GrMatrixInvert(&m), "");
}

TEST(GrMatrix, StripAndScale) {
    GrMatrix m;
    // Rows of lengths 3, 2 and 4, rotated about z.
    const float c = 0.6f, s = 0.8f;
    // The x row is (1.8, -2.4, 0), whose length is 3, and the y row (1.6, 1.2, 0), whose length is
    // 2.
    const float x[4] = {3 * c, -3 * s, 0, 1}, y[4] = {2 * s, 2 * c, 0, 2}, z[4] = {0, 0, 4, 3};
    GrMatrixSetRows(&m, x, y, z);
    EXPECT_EQ(m.kind, 0x7u);
    EXPECT_NEAR(GrMatrixMaxScale(&m), 4.0f, 4 * 0.005f);
    GrMatrix r = m;
    // Without rotation the row lengths remain on the diagonal, and the translation stays.
    GrMatrixStrip(&r, GR_STRIP_ROTATION);
    EXPECT_NEAR(r.m[0][0], 3.0f, 3 * 0.005f);
    EXPECT_NEAR(r.m[1][1], 2.0f, 2 * 0.005f);
    EXPECT_NEAR(r.m[2][2], 4.0f, 4 * 0.005f);
    EXPECT_EQ(r.m[0][1], 0.0f);
    EXPECT_EQ(r.kind, 0x6u);
    EXPECT_EQ(r.m[2][3], 3.0f);
    GrMatrix t = m;
    GrMatrixStrip(&t, GR_STRIP_TRANSLATION);
    EXPECT_EQ(t.kind, m.kind);
    EXPECT_EQ(t.m[0][3] + t.m[1][3] + t.m[2][3], 0.0f);
    EXPECT_EQ(t.m[0][0], m.m[0][0]);
    GrMatrix n = m;
    GrMatrixStrip(&n, GR_STRIP_SCALE);
    EXPECT_EQ(n.kind, 0x1u);
    for (u32 i = 0; i < 3; ++i) {
        // This is the squared length, so half a percent of error in the length shows as about one
        // percent here.
        float len = n.m[i][0] * n.m[i][0] + n.m[i][1] * n.m[i][1] + n.m[i][2] * n.m[i][2];
        EXPECT_NEAR(len, 1.0f, 0.01f);
    }
    GrMatrix id = m;
    GrMatrixStrip(&id, GR_STRIP_ROTATION | GR_STRIP_SCALE);
    EXPECT_EQ(id.m[0][0] * id.m[1][1] * id.m[2][2], 1.0f);
    EXPECT_EQ(id.kind, 0u);
    GrMatrix one;
    GrMatrixIdentity(&one);
    EXPECT_EQ(GrMatrixMaxScale(&one), 1.0f);
}

TEST(GrMatrix, OutputMustNotBeAnOperand) {
    GrMatrix a, b;
    GrMatrixIdentity(&a);
    GrMatrixIdentity(&b);
    EXPECT_DEATH(GrMatrixMultiply(&a, &a, &b), "");
    EXPECT_DEATH(GrMatrixMultiply(&b, &a, &b), "");
    EXPECT_DEATH(GrMatrixMultiplyRows(&a, &a, b.m[0], b.m[1], b.m[2], 0), "");
    // One row lying inside the output is enough to be fatal, since writing the result would change
    // an operand still being read.
    EXPECT_DEATH(GrMatrixRowsMultiply(&a, a.m[0], b.m[1], b.m[2], 0, &b), "");
    EXPECT_EQ(GrMatrixMultiplyTo(&a, &b, &b), &a);
}

}  // namespace
