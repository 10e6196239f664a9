#pragma once
// Bounds: an axis-aligned box and a sphere about one centre. Lengths go
// through the engine's approximate square root.
#include "Base/rtl/Types.h"

struct GrBound {
    float center[3];
    float radius;
    float half[3];
};
static_assert(sizeof(GrBound) == 28);

void GrBoundClear(GrBound* b);
void GrBoundFromCorners(GrBound* b, const float min[3], const float max[3]);
// Positions are the first three floats of each `stride`-byte record.
void GrBoundFromPoints(GrBound* b, u32 count, const float* first, u32 stride);
void GrBoundMerge(GrBound* b, u32 count, const GrBound* bounds);
u32 GrBoundOverlapsBox(const GrBound* b, const float min[3], const float max[3]);
u32 GrBoundInCone(const GrBound* b, const float origin[3], const float dir[3], float k);
float GrBoundRayEntry(const GrBound* b, const float origin[3], const float dir[3]);
// planes: 0-3 the sides (0/2 and 1/3 opposite), 4 the far plane; positive is
// outside. occluders: groups of five planes. Returns 1 visible with a depth
// key in (0, 1], 0 culled.
u32 GrBoundFrustumTest(const GrBound* b, const float (*planes)[4], float depthRange,
                       u32 occluderCount, const float (*occluders)[4], float* depthKey);
