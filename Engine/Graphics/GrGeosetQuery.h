#pragma once
// Probes of geometry sets: a ray from an origin, widened into a cone (slope k)
// or a cylinder (radius r). Each answers the smallest depth along the probe at
// which a front-facing triangle meets it, or collects the triangles met.
// Interactive thread only: the scratch arrays are shared.
#include "Base/rtl/Array.h"
#include "Engine/Graphics/GrGeoset.h"

struct GrQueryPoint {
    float v[3];
};

// Ranges use the top of the world stack. Return 1 when *best was lowered.
u32 GrGeosetIntersectCone(HGrGeoset h, const float origin[3], const float dir[3], float k,
                          float* best);
u32 GrGeosetIntersectCylinder(HGrGeoset h, const float origin[3], const float dir[3],
                              float radius, float* best);
// Appends the model-space corners of every front-facing triangle met, in
// index order.
void GrGeosetCollectCylinder(HGrGeoset h, const float origin[3], const float dir[3],
                             float radius, TArray<GrQueryPoint>* out);
// Each range through its own matrix (the model ray test).
u32 GrGeosetIntersectConeRanges(const GrGeoset* g, const GrMatrix* rangeMatrices,
                                const float origin[3], const float dir[3], float k, float* best);
