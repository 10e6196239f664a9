#pragma once
// The engine's affine transform: three rows of four floats (the fourth
// column is the translation) and a word of kind bits. Products and inverses
// are computed in double and rounded to float once. An output that is also
// an operand of a product is a fatal assertion.
#include "Base/rtl/Types.h"

enum : u32 {
    GR_MATRIX_ROTATED = 0x1,
    GR_MATRIX_SCALED = 0x2,
    GR_MATRIX_NONUNIFORM = 0x4,
    GR_MATRIX_OFFCENTER = 0x8,
    GR_MATRIX_ORTHO = 0x10,
};

enum : u32 {
    GR_STRIP_TRANSLATION = 1,
    GR_STRIP_ROTATION = 2,
    GR_STRIP_SCALE = 4,
};

struct GrMatrix {
    float m[3][4];
    u32 kind;
};
static_assert(sizeof(GrMatrix) == 52);

void GrMatrixIdentity(GrMatrix* out);
void GrMatrixSetRows(GrMatrix* out, const float x[4], const float y[4], const float z[4]);
void GrMatrixSetAxes2(GrMatrix* out, const float u[3], const float v[3]);
void GrMatrixLookAt(GrMatrix* out, const float p[3], const float d[3], const float up[3]);
void GrMatrixMultiply(GrMatrix* out, const GrMatrix* a, const GrMatrix* b);
void GrMatrixMultiplyRows(GrMatrix* out, const GrMatrix* a, const float x[4], const float y[4],
                          const float z[4], u32 kind);
void GrMatrixRowsMultiply(GrMatrix* out, const float x[4], const float y[4], const float z[4],
                          u32 kind, const GrMatrix* b);
GrMatrix* GrMatrixMultiplyTo(GrMatrix* out, const GrMatrix* a, const GrMatrix* b);
void GrMatrixInvert(GrMatrix* m);
void GrMatrixInvertGeneral(GrMatrix* m);
float GrMatrixMaxScale(const GrMatrix* m);
void GrMatrixTranslateLocal(GrMatrix* out, const GrMatrix* m, const float v[3]);
void GrMatrixTranslateWorld(GrMatrix* out, const GrMatrix* m, const float v[3]);
void GrMatrixStrip(GrMatrix* m, u32 what);
