/*
 * Keeps stacks of 3x4 transforms as flat runs of entries. A level is only a saved index into its
 * run, so a push copies no matrix and a pop just moves the index back. Products go into the slot
 * above the top, while translations and strips edit the level's own top. AppendWithInverse also
 * extends the inverse record for stack 0, and ReleaseFor drops the current view snapshot so that
 * the next one is built from the new tops. Points are column vectors here, with the translation in
 * column 3; the device matrices are the transposed form.
 */
#include "Engine/Graphics/GrTrans.h"

#include <cmath>

#include "Base/rtl/Assert.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrView.h"

namespace {

GrTransRecord s_records[GR_TRANS_STACKS + 1];

void InitRecords() {
    for (GrTransRecord& r : s_records) {
        r.current = 0;
        r.depth = 0;
        r.saved[0] = 0;
        GrMatrixIdentity(&r.entries[0]);
    }
}

[[maybe_unused]] const bool s_initialised = (InitRecords(), true);

// Also serves as the range check: several public calls make it first and ignore the result, so a
// bad stack number stops them before anything changes. The inverse record, 5, is refused.
GrTransRecord& Rec(u32 s) {
    ASSERT(s <= 4);
    return s_records[s];
}

GrTransRecord& Inv() {
    return s_records[GR_TRANS_INVERSE];
}

GrMatrix* Top(GrTransRecord& r) {
    return &r.entries[r.current];
}

// The slot an append writes; the caller fills it from the old top.
GrMatrix* AppendSlot(GrTransRecord& r) {
    ASSERT(r.current + 1 < GR_TRANS_ENTRIES);
    return &r.entries[r.current + 1];
}

void Commit(GrTransRecord& r) {
    ++r.current;
}

void AppendProduct(GrTransRecord& r, const GrMatrix* m) {
    GrMatrix* out = AppendSlot(r);
    GrMatrixMultiply(out, Top(r), m);
    Commit(r);
}

void PrependProduct(GrTransRecord& r, const GrMatrix* m) {
    GrMatrix* out = AppendSlot(r);
    GrMatrixMultiply(out, m, Top(r));
    Commit(r);
}

// Drops what the level has appended and writes one entry just above its mark: with a mark of 3 and
// current 7, current becomes 4. Entry 3 belongs to the outer level and is left alone.
void LevelReset(GrTransRecord& r, const GrMatrix* m) {
    u32 index = r.saved[r.depth] + 1;
    ASSERT(index < GR_TRANS_ENTRIES);
    r.current = index;
    r.entries[index] = *m;
}

// The level's own top, appended as a copy first when it has none.
GrMatrix* MergeTop(GrTransRecord& r) {
    // Equal indexes mean that the level still shares the outer level's top. Editing that in place
    // would change what a later pop returns to.
    if (r.current == r.saved[r.depth]) {
        GrMatrix* out = AppendSlot(r);
        *out = *Top(r);
        Commit(r);
    }
    return Top(r);
}

void Push(GrTransRecord& r) {
    ASSERT(r.depth + 1 < GR_TRANS_LEVELS);
    ++r.depth;
    r.saved[r.depth] = r.current;
}

// Returns to the mark taken when the outermost popped level was pushed. With saved {0, 3, 5} and
// depth 2, popping 1 gives current 5 and popping 2 gives 3. An n of 0 would read a mark above the
// present depth, hence the first assert.
void Pop(GrTransRecord& r, u32 n) {
    ASSERT(n >= 1);
    ASSERT(n <= r.depth);
    r.depth -= n;
    r.current = r.saved[r.depth + 1];
}

void PushFromAncestor(GrTransRecord& r, u32 n) {
    Push(r);
    ASSERT(n <= r.depth);
    r.depth -= n;
    r.current = r.saved[r.depth];
}

// A snapshot is built from the camera and projection alone, so stacks 2 to 4 leave it in place.
// Callers that pass false have already refused the camera stack.
void ReleaseFor(u32 s, bool camera) {
    if (s == GR_TRANS_PROJECTION || (camera && s == GR_TRANS_CAMERA))
        GrViewReleaseCurrent();
}

GrMatrix Rows(const float x[4], const float y[4], const float z[4], u32 kind) {
    GrMatrix m;
    for (u32 j = 0; j < 4; ++j) {
        m.m[0][j] = x[j];
        m.m[1][j] = y[j];
        m.m[2][j] = z[j];
    }
    m.kind = kind;
    return m;
}

GrMatrix Diagonal(float a, float b, float c, u32 kind) {
    return GrMatrix{{{a, 0, 0, 0}, {0, b, 0, 0}, {0, 0, c, 0}}, kind};
}

// Small differences count as uniform: {1, 1, 1.005} gives 0.000025 and stays uniform, {1, 1.02, 1}
// gives 0.0008 and does not. The flag sends GrTransInvert to the general inverse and makes
// GrTransCameraInverse refuse the matrix.
u32 Scale3Kind(const float k[3]) {
    float a = k[1] - k[2], b = k[0] - k[1];
    return a * a + b * b >= 0.0001f ? GR_MATRIX_SCALED | GR_MATRIX_NONUNIFORM : GR_MATRIX_SCALED;
}

// Appends M on stack s and, for stack 0, the given inverse on the inverse record.
void AppendWithInverse(u32 s, const GrMatrix& m, const GrMatrix& inverse) {
    AppendProduct(Rec(s), &m);
    // The inverse of P M is M^-1 P^-1, so it goes on the left. For other stacks the argument is
    // ignored.
    if (s == GR_TRANS_PROJECTION)
        PrependProduct(Inv(), &inverse);
}

double Dot3(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void Cross(const double* a, const double* b, double* c) {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

void Normalise(double* v) {
    double len = std::sqrt(Dot3(v, v));
    ASSERT(len > 0);
    for (u32 i = 0; i < 3; ++i)
        v[i] /= len;
}

void Apply(const GrMatrix* m, const float in[3], bool point, float out[3]) {
    // Collected in a temporary because callers pass the same array for in and out.
    float r[3];
    for (u32 i = 0; i < 3; ++i) {
        double v = double(m->m[i][0]) * in[0] + double(m->m[i][1]) * in[1] +
                   double(m->m[i][2]) * in[2];
        if (point)
            v += m->m[i][3];
        r[i] = float(v);
    }
    out[0] = r[0];
    out[1] = r[1];
    out[2] = r[2];
}

}  // namespace

void GrTransIdentity(u32 s) {
    GrMatrix id;
    GrMatrixIdentity(&id);
    LevelReset(Rec(s), &id);
    if (s == GR_TRANS_PROJECTION)
        LevelReset(Inv(), &id);
    ReleaseFor(s, true);
}

void GrTransLoad(u32 s, const GrMatrix* m) {
    GrMatrix copy = *m;
    LevelReset(Rec(s), &copy);
}

void GrTransPush(u32 s) {
    Push(Rec(s));
    // Both records must gain and lose levels together, or a pop by n would land on unrelated
    // entries.
    if (s == GR_TRANS_PROJECTION)
        Push(Inv());
    ReleaseFor(s, true);
}

void GrTransPop(u32 s, u32 n) {
    Pop(Rec(s), n);
    if (s == GR_TRANS_PROJECTION)
        Pop(Inv(), n);
    ReleaseFor(s, true);
}

void GrTransPushFromAncestor(u32 s, u32 n) {
    PushFromAncestor(Rec(s), n);
    if (s == GR_TRANS_PROJECTION)
        PushFromAncestor(Inv(), n);
    ReleaseFor(s, true);
}

void GrTransMultiplyRows(u32 s, const float x[4], const float y[4], const float z[4]) {
    GrMatrix m = Rows(x, y, z, GR_MATRIX_ROTATED);
    // Stack 0 takes only rigid row sets here: the transpose is their inverse.
    GrMatrix inv = m;
    for (u32 i = 0; i < 3; ++i) {
        for (u32 j = 0; j < 3; ++j)
            inv.m[i][j] = m.m[j][i];
        // Column i of the rotation times the translation, negated. Rows (0,1,0), (-1,0,0), (0,0,1)
        // with translation (5,0,0) give (0,-5,0), the point that m takes to the origin.
        inv.m[i][3] = -(m.m[0][i] * m.m[0][3] + m.m[1][i] * m.m[1][3] + m.m[2][i] * m.m[2][3]);
    }
    AppendWithInverse(s, m, inv);
    ReleaseFor(s, true);
}

void GrTransTranslate(u32 s, const float v[3]) {
    GrTransRecord& r = Rec(s);
    GrMatrix* top = MergeTop(r);
    GrMatrixTranslateLocal(top, top, v);
    if (s == GR_TRANS_PROJECTION) {
        GrMatrix* inv = MergeTop(Inv());
        float nv[3] = {-v[0], -v[1], -v[2]};
        GrMatrixTranslateWorld(inv, inv, nv);
    }
    ReleaseFor(s, true);
}

// The axis is used as given, not normalised, so its squared length must be within 0.02 of 1. A
// quarter turn about +z takes (1,0,0) to (0,-1,0).
void GrTransRotate(u32 s, const float axis[3], float angle) {
    Rec(s);
    double x = axis[0], y = axis[1], z = axis[2];
    ASSERT(std::fabs(x * x + y * y + z * z - 1.0) < 0.02);
    double c = std::cos(double(angle)), sn = std::sin(double(angle)), u = 1 - c;
    GrMatrix m{{{float(c + u * x * x), float(u * x * y + sn * z), float(u * x * z - sn * y), 0},
                {float(u * x * y - sn * z), float(c + u * y * y), float(u * y * z + sn * x), 0},
                {float(u * x * z + sn * y), float(u * y * z - sn * x), float(c + u * z * z), 0}},
               GR_MATRIX_ROTATED};
    GrMatrix inv = m;
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j)
            inv.m[i][j] = m.m[j][i];
    AppendWithInverse(s, m, inv);
    ReleaseFor(s, true);
}

void GrTransScale(u32 s, float k) {
    Rec(s);
    ASSERT(s != GR_TRANS_CAMERA);
    // A texture scale may be zero or negative; no reciprocal is taken for it below.
    if (s != GR_TRANS_TEXTURE)
        ASSERT(k > 0 && k < 10000);
    GrMatrix m = Diagonal(k, k, k, GR_MATRIX_SCALED);
    if (s == GR_TRANS_PROJECTION) {
        ASSERT(k != 0);
        float r = 1.0f / k;
        AppendWithInverse(s, m, Diagonal(r, r, r, GR_MATRIX_SCALED));
    } else {
        AppendProduct(Rec(s), &m);
    }
    ReleaseFor(s, false);
}

void GrTransScale3(u32 s, const float k[3]) {
    Rec(s);
    ASSERT(s != GR_TRANS_CAMERA);
    if (s <= GR_TRANS_WORLD)
        ASSERT(k[0] > 0 && k[1] > 0 && k[2] > 0);
    u32 kind = Scale3Kind(k);
    GrMatrix m = Diagonal(k[0], k[1], k[2], kind);
    AppendWithInverse(s, m, Diagonal(1.0f / k[0], 1.0f / k[1], 1.0f / k[2], kind));
    ReleaseFor(s, false);
}

void GrTransScaleOffset(u32 s, const float k[3], const float offset[3]) {
    Rec(s);
    ASSERT(s != GR_TRANS_CAMERA);
    if (s != GR_TRANS_TEXTURE)
        ASSERT(k[0] > 0 && k[1] > 0 && k[2] > 0);
    u32 kind = Scale3Kind(k);
    GrMatrix m = Diagonal(k[0], k[1], k[2], kind);
    GrMatrix inv = Diagonal(1.0f / k[0], 1.0f / k[1], 1.0f / k[2], kind);
    for (u32 i = 0; i < 3; ++i) {
        m.m[i][3] = offset[i];
        // From x' = k x + o follows x = x'/k - o/k: with k 2 and offset 6, 5 goes to 16, and 8 - 3
        // brings it back.
        inv.m[i][3] = -offset[i] / k[i];
    }
    AppendWithInverse(s, m, inv);
    ReleaseFor(s, false);
}

void GrTransFrustum(u32 s, const float rect[4], float F) {
    Rec(s);
    ASSERT(s != GR_TRANS_CAMERA);
    // The third row yields w = z / F, so w is 1 at the far distance. The centre shift sits in
    // column 2 because it must grow with z. With F 100 and x from -10 to 30, sx is 0.05 and ox is
    // -0.005: at z 100, x 30 gives 1.5 - 0.5 = 1 and x -10 gives -1.
    float l = rect[0], t = rect[1], r = rect[2], b = rect[3];
    float sx = 2.0f / (r - l), sy = 2.0f / (b - t);
    float ox = -(r + l) / (F * (r - l)), oy = -(b + t) / (F * (b - t));
    u32 kind = GR_MATRIX_SCALED | GR_MATRIX_NONUNIFORM;
    if (ox != 0 || oy != 0)
        kind |= GR_MATRIX_OFFCENTER;
    GrMatrix m{{{sx, 0, ox, 0}, {0, sy, oy, 0}, {0, 0, 1.0f / F, 0}}, kind};
    GrMatrix inv{{{1.0f / sx, 0, -ox * F / sx, 0}, {0, 1.0f / sy, -oy * F / sy, 0}, {0, 0, F, 0}},
                 kind};
    AppendWithInverse(s, m, inv);
    ReleaseFor(s, false);
}

void GrTransPerspective(u32 s, float fov, float F) {
    float a = 1.0f;
    if (GrDeviceExists()) {
        u32 w = GrDeviceGetSetting(nullptr, GR_SET_WIDTH);
        u32 h = GrDeviceGetSetting(nullptr, GR_SET_HEIGHT);
        if (w && h)
            a = float(w) / float(h);
    }
    float h = std::tan(fov * 0.5f);
    ASSERT(h != 0);
    // The half diagonal at the far distance is h * F and must equal f * sqrt(a^2 + 1). For a 4:3
    // view and a half diagonal of 5, f is 3 and the half width is 4.
    float f = h * F / std::sqrt(a * a + 1.0f);
    float rect[4] = {-a * f, -f, a * f, f};
    GrTransFrustum(s, rect, F);
}

void GrTransOrtho(u32 s, const float rect[4], float D) {
    Rec(s);
    float l = rect[0], t = rect[1], r = rect[2], b = rect[3];
    float sx = 2.0f / (r - l), sy = 2.0f / (b - t);
    // This shift goes into column 3, so it does not depend on depth: x from 0 to 640 gives sx
    // 0.003125 and ox -1, which takes 0 to -1 and 640 to 1.
    float ox = -(l + r) / (r - l), oy = -(t + b) / (b - t);
    u32 kind = GR_MATRIX_SCALED | GR_MATRIX_NONUNIFORM | GR_MATRIX_ORTHO;
    GrMatrix m{{{sx, 0, 0, ox}, {0, sy, 0, oy}, {0, 0, 1.0f / D, 0}}, kind};
    GrMatrix inv{{{1.0f / sx, 0, 0, -ox / sx}, {0, 1.0f / sy, 0, -oy / sy}, {0, 0, D, 0}}, kind};
    AppendWithInverse(s, m, inv);
    ReleaseFor(s, true);
}

void GrTransLookAt(u32 s, const float eye[3], const float target[3], const float up[3]) {
    Rec(s);
    double U[3] = {up[0], up[1], up[2]};
    ASSERT(std::fabs(std::sqrt(Dot3(U, U)) - 1.0) < 0.01);
    double E[3] = {eye[0], eye[1], eye[2]};
    double f[3] = {double(target[0]) - E[0], double(target[1]) - E[1], double(target[2]) - E[2]};
    double side[3], up2[3];
    Normalise(f);
    // The rows form an orthonormal basis with the view along +z, so the inverse is the transpose
    // with the eye as its translation. An eye at (0,0,-5) looking at the origin with up (0,1,0)
    // gives no rotation and a translation of (0,0,5). Normalise stops an up vector parallel to the
    // view.
    Cross(U, f, side);
    Normalise(side);
    Cross(f, side, up2);
    Normalise(up2);
    const double* rows[3] = {side, up2, f};
    GrMatrix m, inv;
    for (u32 i = 0; i < 3; ++i) {
        for (u32 j = 0; j < 3; ++j) {
            m.m[i][j] = float(rows[i][j]);
            inv.m[j][i] = float(rows[i][j]);
        }
        m.m[i][3] = float(-Dot3(rows[i], E));
        inv.m[i][3] = eye[i];
    }
    m.kind = inv.kind = GR_MATRIX_ROTATED;
    AppendWithInverse(s, m, inv);
    ReleaseFor(s, true);
}

void GrTransMultiplyInverseCamera(u32 s) {
    Rec(s);
    GrMatrix c = *Top(Rec(GR_TRANS_CAMERA));
    GrMatrix inv = c;
    GrMatrixInvert(&inv);
    AppendWithInverse(s, inv, c);
    ReleaseFor(s, true);
}

void GrTransRemapRect(u32 s, const float A[4], const float B[4], const float d[2],
                      const float q[2], bool projective) {
    Rec(s);
    ASSERT(s != GR_TRANS_CAMERA);
    float kx = (B[2] - B[0]) / (A[2] - A[0]) * q[0];
    float ky = (B[3] - B[1]) / (A[3] - A[1]) * q[1];
    float ox = ((B[0] + B[2]) - (A[0] + A[2])) / 2 + d[0];
    float oy = ((B[1] + B[3]) - (A[1] + A[3])) / 2 + d[1];
    u32 kind = 0;
    if (kx != 1 || ky != 1)
        kind = kx != ky ? GR_MATRIX_SCALED | GR_MATRIX_NONUNIFORM : GR_MATRIX_SCALED;
    if (projective && (ox != 0 || oy != 0))
        kind |= GR_MATRIX_OFFCENTER;
    // Column 2 multiplies the shift by the third coordinate; column 3 adds it as a constant. With
    // q 1 and d 0, going from -1..1 to 0..1 gives a scale of 0.5 and a shift of 0.5.
    u32 col = projective ? 2 : 3;
    GrMatrix m = Diagonal(kx, ky, 1, kind), inv = Diagonal(1.0f / kx, 1.0f / ky, 1, kind);
    m.m[0][col] = ox;
    m.m[1][col] = oy;
    inv.m[0][col] = -ox / kx;
    inv.m[1][col] = -oy / ky;
    AppendWithInverse(s, m, inv);
    ReleaseFor(s, false);
}

void GrTransStrip(u32 s, u32 mask) {
    GrMatrixStrip(MergeTop(Rec(s)), mask);
    if (s == GR_TRANS_PROJECTION)
        GrMatrixStrip(MergeTop(Inv()), mask);
    ReleaseFor(s, true);
}

void GrTransInvert(u32 s) {
    GrTransRecord& r = Rec(s);
    // Copied out because the pop gives up T's slot and the product below may overwrite it. The
    // call needs a pushed level, since Pop refuses depth 0.
    GrMatrix t = *Top(r);
    GrMatrix tInv;
    if (s == GR_TRANS_PROJECTION) {
        tInv = *Top(Inv());
    } else {
        tInv = t;
        if (t.kind & (GR_MATRIX_NONUNIFORM | GR_MATRIX_OFFCENTER))
            GrMatrixInvertGeneral(&tInv);
        else
            GrMatrixInvert(&tInv);
    }
    Pop(r, 1);
    PrependProduct(r, &tInv);
    if (s == GR_TRANS_PROJECTION) {
        // The new top is T^-1 P; its inverse is P^-1 T.
        Pop(Inv(), 1);
        AppendProduct(Inv(), &t);
    }
    ReleaseFor(s, true);
}

// Points into the stack, where a later edit can overwrite the matrix; copy it to keep it.
const GrMatrix* GrTransGetTop(u32 s) {
    return Top(Rec(s));
}

const GrTransRecord* GrTransGetRecord(u32 s) {
    ASSERT(s <= GR_TRANS_INVERSE);
    return &s_records[s];
}

void GrTransCameraInverse(const GrMatrix* c, const float in[3], bool point, float out[3]) {
    ASSERT(!(c->kind & GR_MATRIX_NONUNIFORM));
    double d[3];
    for (u32 i = 0; i < 3; ++i)
        d[i] = point ? double(in[i]) - c->m[i][3] : double(in[i]);
    double scale = 1.0;
    // For a rotation scaled by k the transpose is k^2 times the inverse, and one squared column
    // length takes that out. With k 2, (2,0,0) gives 4 * 0.25 = 1. One column can stand for all
    // three only when the scale is uniform, hence the assert.
    if (c->kind & GR_MATRIX_SCALED)
        scale = 1.0 / (double(c->m[0][0]) * c->m[0][0] + double(c->m[1][0]) * c->m[1][0] +
                       double(c->m[2][0]) * c->m[2][0]);
    for (u32 j = 0; j < 3; ++j)
        out[j] = float((c->m[0][j] * d[0] + c->m[1][j] * d[1] + c->m[2][j] * d[2]) * scale);
}

// Works in place on n triples. Stack 0 goes back through its inverse record; the others use
// GrTransCameraInverse and so must not be scaled unevenly.
void GrTransTransformPoints(u32 s, bool inverse, u32 n, float* p) {
    const GrMatrix* top = Top(Rec(s));
    for (u32 i = 0; i < n; ++i, p += 3) {
        if (!inverse)
            Apply(top, p, true, p);
        else if (s == GR_TRANS_PROJECTION)
            Apply(Top(Inv()), p, true, p);
        else
            GrTransCameraInverse(top, p, true, p);
    }
}

void GrTransTransformDirections(u32 s, bool inverse, u32 n, float* p) {
    const GrMatrix* top = Top(Rec(s));
    for (u32 i = 0; i < n; ++i, p += 3) {
        if (!inverse)
            Apply(top, p, false, p);
        else if (s == GR_TRANS_PROJECTION)
            Apply(Top(Inv()), p, false, p);
        else
            GrTransCameraInverse(top, p, false, p);
    }
}

void GrTransDeviceCamera(const GrMatrix* c, float out[16]) {
    for (u32 j = 0; j < 4; ++j) {
        for (u32 i = 0; i < 3; ++i)
            out[j * 4 + i] = c->m[i][j];
        out[j * 4 + 3] = j == 3 ? 1.0f : 0.0f;
    }
}

void GrTransDeviceProjection(const GrMatrix* p, bool allowOrtho, float out[16]) {
    if (allowOrtho && (p->kind & GR_MATRIX_ORTHO)) {
        GrTransDeviceCamera(p, out);
        return;
    }
    // k is the float nearest 1024/1023: device depth 0 at F/1024, 1 at F.
    const float k = 1.0009775f;
    for (u32 j = 0; j < 4; ++j) {
        out[j * 4 + 0] = p->m[0][j];
        out[j * 4 + 1] = p->m[1][j];
        out[j * 4 + 2] = k * (j == 3 ? p->m[2][3] - GR_TRANS_NEAR_FRACTION : p->m[2][j]);
        out[j * 4 + 3] = p->m[2][j];
    }
    // A common positive factor in all sixteen elements does not move the projected point, so they
    // are divided until w equals view z. For a plain frustum with F 500 the divisor is 0.002. The
    // asserts below require that w depends on z alone.
    float w = out[2 * 4 + 3];
    if (w != 1.0f) {
        ASSERT(w != 0);
        for (u32 i = 0; i < 16; ++i)
            out[i] /= w;
        out[2 * 4 + 3] = 1.0f;
    }
    ASSERT(out[0 * 4 + 3] == 0);
    ASSERT(out[1 * 4 + 3] == 0);
    ASSERT(out[3 * 4 + 3] == 0);
    ASSERT(out[2 * 4 + 3] == 1);
}

void GrTransProjectPoints(u32 n, float* p) {
    float m[16];
    GrTransDeviceProjection(Top(Rec(GR_TRANS_PROJECTION)), false, m);
    for (u32 i = 0; i < n; ++i, p += 4) {
        float r[4];
        for (u32 j = 0; j < 4; ++j)
            r[j] = p[0] * m[0 * 4 + j] + p[1] * m[1 * 4 + j] + p[2] * m[2 * 4 + j] +
                   p[3] * m[3 * 4 + j];
        for (u32 j = 0; j < 4; ++j)
            p[j] = r[j];
    }
}

void GrTransUnproject(bool farPlane, float x, float y, float out[3]) {
    // This is w, and x and y are multiplied by it to undo the perspective division. A centred
    // frustum with F 100 puts the near point at depth 0.0977.
    float e = farPlane ? 1.0f : GR_TRANS_NEAR_FRACTION;
    float q[3] = {x * e, y * e, e};
    Apply(Top(Inv()), q, true, q);
    GrTransCameraInverse(Top(Rec(GR_TRANS_CAMERA)), q, true, out);
}

void GrTransScreenRay(float x, float y, float out[3]) {
    float q[3] = {x, y, 1.0f};
    // Directions skip both translations, so the eye position plays no part.
    Apply(Top(Inv()), q, false, q);
    GrTransCameraInverse(Top(Rec(GR_TRANS_CAMERA)), q, false, q);
    float len = q[0] * q[0] + q[1] * q[1] + q[2] * q[2];
    MathFastRsqrt(&len);
    for (u32 i = 0; i < 3; ++i)
        out[i] = q[i] * len;
}

void GrTransGetProjectionSlopes(float out[2]) {
    const GrMatrix* p = Top(Rec(GR_TRANS_PROJECTION));
    // Half extent over distance: a centred frustum 200 wide at F 100 gives 0.01 / 0.01 = 1, a half
    // angle of 45 degrees.
    out[0] = p->m[2][2] / p->m[0][0];
    out[1] = p->m[2][2] / p->m[1][1];
}

void GrTransTestReset() {
    GrViewReleaseCurrent();
    InitRecords();
}
