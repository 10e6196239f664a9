#pragma once
// The five process-wide transform stacks: 0 projection, 1 camera, 2 world,
// 3 texture, 4 stage. A hidden sixth record tracks the exact inverse of
// stack 0 so that screen points go back into the world without a general
// inversion. Interactive thread only; every misuse is fatal.
#include "Base/rtl/Types.h"
#include "Engine/Graphics/GrMatrix.h"

constexpr u32 GR_TRANS_STACKS = 5;
constexpr u32 GR_TRANS_ENTRIES = 96;
constexpr u32 GR_TRANS_LEVELS = 30;

enum : u32 {
    GR_TRANS_PROJECTION = 0,
    GR_TRANS_CAMERA = 1,
    GR_TRANS_WORLD = 2,
    GR_TRANS_TEXTURE = 3,
    GR_TRANS_STAGE = 4,
    GR_TRANS_INVERSE = 5,  // the inverse record of stack 0; read-only to callers
};

struct GrTransRecord {
    u32 saved[GR_TRANS_LEVELS];
    u32 depth;
    GrMatrix entries[GR_TRANS_ENTRIES];
    u32 current;
};

// Near plane of every projection, as a fraction of its far distance.
constexpr float GR_TRANS_NEAR_FRACTION = 1.0f / 1024.0f;

void GrTransIdentity(u32 s);
void GrTransLoad(u32 s, const GrMatrix* m);
void GrTransPush(u32 s);
void GrTransPop(u32 s, u32 n);
void GrTransPushFromAncestor(u32 s, u32 n);
void GrTransMultiplyRows(u32 s, const float x[4], const float y[4], const float z[4]);
void GrTransTranslate(u32 s, const float v[3]);
void GrTransRotate(u32 s, const float axis[3], float angle);
void GrTransScale(u32 s, float k);
void GrTransScale3(u32 s, const float k[3]);
void GrTransScaleOffset(u32 s, const float k[3], const float offset[3]);
// rect: left, top, right, bottom of the view at the far distance.
void GrTransFrustum(u32 s, const float rect[4], float farDistance);
void GrTransPerspective(u32 s, float diagonalFov, float farDistance);
void GrTransOrtho(u32 s, const float rect[4], float depth);
void GrTransLookAt(u32 s, const float eye[3], const float target[3], const float up[3]);
void GrTransMultiplyInverseCamera(u32 s);
// Rects are x0, y0, x1, y1.
void GrTransRemapRect(u32 s, const float from[4], const float to[4], const float offset[2],
                      const float factor[2], bool projective);
void GrTransStrip(u32 s, u32 mask);
void GrTransInvert(u32 s);

const GrMatrix* GrTransGetTop(u32 s);
void GrTransTransformPoints(u32 s, bool inverse, u32 n, float* points);
void GrTransTransformDirections(u32 s, bool inverse, u32 n, float* directions);
// Homogeneous row vectors times the device projection of stack 0.
void GrTransProjectPoints(u32 n, float* points);
void GrTransUnproject(bool farPlane, float x, float y, float out[3]);
void GrTransScreenRay(float x, float y, float out[3]);
void GrTransGetProjectionSlopes(float out[2]);

// Internals shared with the view snapshots.
const GrTransRecord* GrTransGetRecord(u32 s);
// The camera's inverse applied to a point or a direction: R^T (p - t),
// divided by the squared length of its first column when it is scaled.
void GrTransCameraInverse(const GrMatrix* camera, const float in[3], bool point, float out[3]);
// The 4x4 device matrices (row vectors) of a camera and a projection.
void GrTransDeviceCamera(const GrMatrix* camera, float out[16]);
void GrTransDeviceProjection(const GrMatrix* projection, bool allowOrtho, float out[16]);

// For tests: every record back to its initial state.
void GrTransTestReset();
