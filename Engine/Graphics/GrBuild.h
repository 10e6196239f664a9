#pragma once
// Simple geometry and plain-coloured materials without a model file: boxes,
// discs, cylinders and rectangles as geometry sets or one-part models, and
// single-colour textures and materials. Geometry is position, normal and one
// texture coordinate set (format 0x105) with 16-bit indices. The factories
// close their own intermediate handles, so what they return holds the only
// references.
#include "Base/rtl/Types.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTex.h"

constexpr GrVertexFormat GR_BUILD_FORMAT = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEX0;

struct GrBuildVertex {
    float x, y, z, nx, ny, nz, u, v;
};
static_assert(sizeof(GrBuildVertex) == 32);

// Corners in order per axis (fatal otherwise); a flat box is accepted.
HGrGeoset GrBuildBoxGeoset(const float min[3], const float max[3]);
// segments >= 3. Texture mode 1 maps the disc into the unit square.
HGrModel GrBuildDiscModel(const float center[3], u32 segments, float radius, u32 texMode,
                          HGrMaterial material);
HGrGeoset GrBuildCylinderGeoset(const float center[2], const float heights[2], float radius,
                                u32 segments);
HGrModel GrBuildCylinderModel(const float center[2], const float heights[2], float radius,
                              u32 segments, HGrMaterial material);
// rect: x0, y0, x1, y1.
HGrGeoset GrBuildQuadGeoset(const float rect[4], u32 texMode, float z);
HGrModel GrBuildQuadModel(const float rect[4], u32 texMode, float z, HGrMaterial material);
HGrModel GrBuildModelFromVertices(u32 vertexCount, const GrBuildVertex* vertices,
                                  u32 indexCount, const u16* indices, HGrMaterial material);

// 4x4 textures of one ARGB colour, all three levels one compressed block.
HGrTexture GrBuildColorTexture(u32 color);
HGrTexture GrBuildColorTextureEx(u32 color, u32 texFlags);
HGrTextureCube GrBuildColorCubeTexture(u32 color, u32 texFlags);
// One stage showing the colour: replace when opaque, blended otherwise.
HGrMaterial GrBuildColorMaterial(u32 color, u32 materialFlags, u32 texFlags);
HGrMaterial GrBuildColorMaterialDefault(u32 color);
