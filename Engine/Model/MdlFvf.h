#pragma once
// Model vertex formats: the word stored in model files and its graphics form.
#include "Base/rtl/Types.h"

enum : u32 {
    MDL_FVF_POSITION = 0x1,
    MDL_FVF_BLEND_INDEX = 0x2,
    MDL_FVF_NORMAL = 0x4,
    MDL_FVF_TEX0 = 0x10,  // set k is 0x10 << k, k = 0..7
    MDL_FVF_TANGENT = 0x1000,
    MDL_FVF_BINORMAL = 0x2000,
};

// The graphics vertex format of a model format word.
u32 ModelFvfToGraphics(u32 modelFormat);

// Byte offset of a graphics component bit within a vertex of `format`.
u32 FvfComponentOffset(u32 format, u32 componentBit);

// The model format word of a mesh and the size of its graphics vertex. A
// blend index is carried when the mesh is skinned or has several bone groups.
u32 ModelFvfBuild(bool normal, bool tangent, bool binormal, bool skinned, u32 texSetCount,
                  u32 groupCount, u32* vertexSize);

// Sources of `ModelFvfInterleave`: 12-byte items for the vectors (null when
// the format lacks them), 8-byte items per texture set.
struct ModelFvfSources {
    const void* positions;
    const void* normals;
    const void* tangents;
    const void* binormals;
    const void* const* texSets;  // one array per set of the format
    u32 groupCount;
    const u16* groupVertexCounts;  // consecutive vertices per bone group
};

// Writes `vertexCount` vertices of the graphics format. The blend index of a
// vertex is its group number; groups running past the last vertex are cut.
void ModelFvfInterleave(void* dst, u32 graphicsFormat, u32 vertexSize, u32 vertexCount,
                        const ModelFvfSources& src);

// Whether every texture coordinate of two vertices differs by at most 1/256.
bool ModelFvfTexCoordsMatch(u32 graphicsFormat, u32 vertexSize, const void* a, const void* b);
