#pragma once
// View snapshots: the projection and camera frozen when models are bound,
// with the five planes and points of the view volume, its depth extent and
// optional occluder planes. Id objects of type 3, recycled through a pool.
#include "Base/rtl/Array.h"
#include "Engine/Graphics/GrId.h"
#include "Engine/Graphics/GrMatrix.h"

struct GrPlane4 {
    float v[4];  // normal x, y, z, distance: on the plane when n.p + d = 0
};

class GrViewSnapshot : public GrIdObject {
public:
    GrViewSnapshot();
    ~GrViewSnapshot() override;

    float depthExtent = 0;
    GrMatrix camera{};
    GrMatrix projection{};
    float planes[5][4] = {};
    float points[5][3] = {};
    TArray<GrPlane4> occluders;
    bool pooled = false;
};

GrViewSnapshot* GrTransGetView();
void GrTransReleaseView(GrViewSnapshot* view);
// quads: n x 4 points of 3 floats.
void GrTransAddOccluders(u32 n, const float* quads);
void GrTransShutdownViews();
// Drops the cache's reference; the stacks call it when 0 or 1 change.
void GrViewReleaseCurrent();
// Fatal unless the pool is empty and nothing is cached (process exit).
void GrViewExitCheck();

const GrMatrix* GrViewGetCamera(const GrViewSnapshot* view);
void GrViewGetVolume(const GrViewSnapshot* view, const float (**planes)[4],
                     const float (**points)[3]);
struct GrViewCullInfo {
    u32 id;
    const float (*planes)[4];
    float depthExtent;
    u32 occluderCount;  // planes, five per quad
    const float (*occluders)[4];
};
void GrViewGetCullInfo(const GrViewSnapshot* view, GrViewCullInfo* out);

// Callback 38: camera and projection as row-vector 4x4 matrices and the eye.
constexpr u32 GR_CB_GET_VIEW_MATRICES = 38;
using GrCbGetViewMatrices = void (*)(u32 viewId, float camera[16], float projection[16],
                                     float eye[3]);
void GrDdiGetViewMatrices(u32 viewId, float camera[16], float projection[16], float eye[3]);

// Start-up: callback 38 and the device hook that shuts the pool down with
// the last device.
void GrViewStartup();

// For tests: snapshots in the pool.
u32 GrViewPoolCount();
