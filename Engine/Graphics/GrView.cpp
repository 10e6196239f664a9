/*
 * Captures the tops of the camera and projection stacks as a snapshot with world-space corners,
 * bounding planes and depth extent, to which occluder planes can be added. GrTransGetView returns
 * the same snapshot until GrViewReleaseCurrent drops it, then builds another. A snapshot is
 * registered under an id while in use, and its matrices can be fetched by that id. When its last
 * holder gives it to GrTransReleaseView, it is unregistered and pooled. GrTransShutdownViews must
 * empty the pool before exit, as a static destructor checks.
 */
#include "Engine/Graphics/GrView.h"

#include <cmath>

#include "Base/rtl/Assert.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrTrans.h"

namespace {

GrViewSnapshot* s_current;
// Last in, first reused; the array keeps its storage once warm.
TArray<GrViewSnapshot*> s_pool;

void Unpool(GrViewSnapshot* v) {
    for (u32 i = 0; i < s_pool.Count(); ++i)
        if (s_pool[i] == v) {
            s_pool.Delete(i);
            v->pooled = false;
            return;
        }
}

// Declared after s_pool, so its destructor runs first and the pool can still be read.
struct ExitCheck {
    ~ExitCheck() { GrViewExitCheck(); }
} s_exitCheck;

void Sub(const float* a, const float* b, float* out) {
    for (u32 i = 0; i < 3; ++i)
        out[i] = a[i] - b[i];
}

float Dot(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Unit vector of a x b through the engine's fast reciprocal root.
void UnitCross(const float* a, const float* b, float* out) {
    float c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    float r = Dot(c, c);
    MathFastRsqrt(&r);
    for (u32 i = 0; i < 3; ++i)
        out[i] = c[i] * r;
}

// normal = unit((C - B) x (A - B)), d = -normal.A
void PlaneFrom(const float* A, const float* B, const float* C, float out[4]) {
    // In the point orders Build uses, the normals face out of the volume: for an unrotated camera
    // at the origin, a far plane at z 1 becomes (0,0,1,-1), with the eye on the negative side.
    float cb[3], ab[3];
    Sub(C, B, cb);
    Sub(A, B, ab);
    UnitCross(cb, ab, out);
    out[3] = -Dot(out, A);
}

// A projective point through the inverse projection, then into the world.
void ToWorld(const GrMatrix* camera, float x, float y, float w, float out[3]) {
    const GrTransRecord* r = GrTransGetRecord(GR_TRANS_INVERSE);
    const GrMatrix& m = r->entries[r->current];
    float q[3];
    for (u32 i = 0; i < 3; ++i)
        q[i] = float(double(m.m[i][0]) * x + double(m.m[i][1]) * y + double(m.m[i][2]) * w +
                     m.m[i][3]);
    GrTransCameraInverse(camera, q, true, out);
}

constexpr float kFar[5][3] = {{0, 0, 0}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
constexpr float kNear[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
constexpr u8 kPerspective[5][3] = {{1, 4, 0}, {2, 1, 0}, {3, 2, 0}, {4, 3, 0}, {1, 2, 3}};
// Third point of each side plane: the near corner it passes through.
constexpr u8 kOrtho[4][3] = {{1, 4, 3}, {2, 1, 0}, {3, 2, 1}, {4, 3, 2}};

void Build(GrViewSnapshot* v) {
    v->camera = *GrTransGetTop(GR_TRANS_CAMERA);
    v->projection = *GrTransGetTop(GR_TRANS_PROJECTION);
    ASSERT(!(v->camera.kind & GR_MATRIX_NONUNIFORM));
    for (u32 i = 0; i < 5; ++i)
        ToWorld(&v->camera, kFar[i][0], kFar[i][1], kFar[i][2], v->points[i]);
    if (v->projection.kind & GR_MATRIX_ORTHO) {
        // Parallel sides share no apex, so each side plane takes its third point from the
        // rectangle at w 0 instead of from the eye.
        float nearPts[4][3];
        for (u32 i = 0; i < 4; ++i)
            ToWorld(&v->camera, kNear[i][0], kNear[i][1], 0, nearPts[i]);
        for (u32 p = 0; p < 4; ++p)
            PlaneFrom(v->points[kOrtho[p][0]], v->points[kOrtho[p][1]], nearPts[kOrtho[p][2]],
                      v->planes[p]);
        PlaneFrom(v->points[3], v->points[4], v->points[1], v->planes[4]);
    } else {
        for (u32 p = 0; p < 5; ++p)
            PlaneFrom(v->points[kPerspective[p][0]], v->points[kPerspective[p][1]],
                      v->points[kPerspective[p][2]], v->planes[p]);
    }
    float nearCentre[3], farCentre[3] = {0, 0, 0};
    ToWorld(&v->camera, 0, 0, GR_TRANS_NEAR_FRACTION, nearCentre);
    // The extent runs from the near centre to the mean of the far corners: a centred frustum with
    // F 1000 gives 1000 - 0.977 = 999.023.
    for (u32 i = 1; i < 5; ++i)
        for (u32 j = 0; j < 3; ++j)
            farCentre[j] += v->points[i][j];
    float d[3];
    for (u32 j = 0; j < 3; ++j)
        d[j] = farCentre[j] * 0.25f - nearCentre[j];
    v->depthExtent = std::sqrt(Dot(d, d));
}

void Recycle(GrViewSnapshot* v) {
    // Unregistering tells every device that built the id to drop it.
    GrIdUnregister(v);
    // Cleared here because Build does not touch the occluders. The one remaining count passes to
    // the pool, which is why GrTransGetView expects a count of 1 on reuse.
    v->occluders.Truncate(0);
    s_pool.SetChunk(16);
    s_pool.Push(v);
    v->pooled = true;
}

void Destroy(GrViewSnapshot* v) {
    Unpool(v);
    v->Release();
}

}  // namespace

GrViewSnapshot::GrViewSnapshot() {
    occluders.SetChunk(16);
}

GrViewSnapshot::~GrViewSnapshot() {
    if (pooled)
        Unpool(this);
    occluders.Free();
}

// Adds no count for the caller: the pointer is good only until the current snapshot is released,
// unless the caller takes a count of its own.
GrViewSnapshot* GrTransGetView() {
    if (s_current)
        return s_current;
    ASSERT_MSG(GrDeviceLiveCount() != 0, "view snapshot without a graphics device");
    GrViewSnapshot* v;
    if (s_pool.Count()) {
        v = s_pool.Pop();
        v->pooled = false;
    } else {
        v = new GrViewSnapshot;
        v->AddRef();
    }
    ASSERT(v->RefCount() == 1);
    s_current = v;
    ASSERT(v->IdNumber() == GR_ID_NONE && v->IdType() == GR_ID_TYPE_COUNT);
    GrIdRegister(GR_ID_VIEW, v);
    Build(v);
    return v;
}

// The last holder must come here; a plain Release would not return the snapshot to the pool.
void GrTransReleaseView(GrViewSnapshot* v) {
    ASSERT(v != nullptr);
    ASSERT(v->RefCount() != 0);
    if (v->RefCount() == 1)
        Recycle(v);
    else
        v->Release();
}

void GrViewReleaseCurrent() {
    GrViewSnapshot* v = s_current;
    if (!v)
        return;
    s_current = nullptr;
    GrTransReleaseView(v);
}

// Replaces the occluders of the current snapshot. Each quad is twelve floats and yields five
// planes: its own, then one through the eye for each edge.
void GrTransAddOccluders(u32 n, const float* quads) {
    GrViewSnapshot* v = GrTransGetView();
    ASSERT(u64(n) * 5 <= 0x7FFFFFFFu / sizeof(GrPlane4));
    float eye[3];
    const float origin[3] = {0, 0, 0};
    GrTransCameraInverse(&v->camera, origin, true, eye);
    v->occluders.SetCount(n * 5);
    for (u32 i = 0; i < n; ++i) {
        const float* q[4];
        for (u32 c = 0; c < 4; ++c)
            q[c] = quads + (i * 4 + c) * 3;
        GrPlane4* out = &v->occluders[i * 5];
        float a[3], b[3], toEye[3];
        Sub(q[2], q[1], a);
        Sub(q[0], q[1], b);
        UnitCross(a, b, out[0].v);
        out[0].v[3] = -Dot(out[0].v, q[0]);
        Sub(eye, q[0], toEye);
        // All five signs are turned so that the eye is on the positive side of the quad, whichever
        // way it is wound. With the eye at the origin and a 2 by 2 quad centred at z 1, the hidden
        // point (0,0,2) is negative on all five planes.
        bool flipped = Dot(out[0].v, toEye) < 0;
        if (flipped)
            for (float& x : out[0].v)
                x = -x;
        for (u32 j = 0; j < 4; ++j) {
            const float* w = q[(j + 1) % 4];
            Sub(w, q[j], a);
            Sub(eye, q[j], b);
            float* p = out[1 + j].v;
            UnitCross(a, b, p);
            p[3] = -Dot(p, eye);
            if (flipped)
                for (u32 k = 0; k < 4; ++k)
                    p[k] = -p[k];
        }
    }
}

void GrTransShutdownViews() {
    // Puts the current snapshot into the pool first, unless someone else still holds it, so that
    // the loop destroys it too.
    GrViewReleaseCurrent();
    while (s_pool.Count()) {
        GrViewSnapshot* v = s_pool.Last();
        ASSERT(v->IdNumber() == GR_ID_NONE);
        ASSERT(v->IdType() == GR_ID_TYPE_COUNT);
        ASSERT(v->RefCount() == 1);
        Destroy(v);
    }
}

void GrViewExitCheck() {
    ASSERT_MSG(s_current == nullptr && s_pool.Count() == 0, "view snapshots left at exit");
}

const GrMatrix* GrViewGetCamera(const GrViewSnapshot* v) {
    return &v->camera;
}

// The pointers lead into the snapshot itself and go stale when it is reused.
void GrViewGetVolume(const GrViewSnapshot* v, const float (**planes)[4],
                     const float (**points)[3]) {
    *planes = v->planes;
    *points = v->points;
}

void GrViewGetCullInfo(const GrViewSnapshot* v, GrViewCullInfo* out) {
    out->id = v->IdNumber();
    out->planes = v->planes;
    out->depthExtent = v->depthExtent;
    out->occluderCount = v->occluders.Count();
    out->occluders = v->occluders.Count() ? &v->occluders.Ptr()->v : nullptr;
}

void GrDdiGetViewMatrices(u32 viewId, float camera[16], float projection[16], float eye[3]) {
    auto* v = static_cast<GrViewSnapshot*>(GrIdLookupLive(GR_ID_VIEW, viewId));
    const GrMatrix* c = &v->camera;
    // The negated translation taken as a direction equals the origin taken as a point, which gives
    // the eye in world space.
    float t[3] = {-c->m[0][3], -c->m[1][3], -c->m[2][3]};
    GrTransCameraInverse(c, t, false, eye);
    GrTransDeviceCamera(c, camera);
    GrTransDeviceProjection(&v->projection, true, projection);
}

void GrViewStartup() {
    // The cast drops type checking, so the callback must be invoked with exactly the signature of
    // GrDdiGetViewMatrices.
    GrDdiSetCallback(GR_CB_GET_VIEW_MATRICES, reinterpret_cast<GrDdiProc>(&GrDdiGetViewMatrices));
    GrDeviceGetHooks()->transReset = &GrTransShutdownViews;
}

u32 GrViewPoolCount() {
    return s_pool.Count();
}
