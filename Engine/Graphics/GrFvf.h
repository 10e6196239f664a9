#pragma once
// Vertex formats: a 16-bit set of component flags. A vertex holds the
// components of the set bits in ascending bit order with no padding, so the
// format alone gives the stride and every offset. Conversion between formats
// (with optional palette skinning) goes through 44 registered fast paths or
// one generic converter.
#include "Base/rtl/Types.h"
#include "Engine/Graphics/GrMatrix.h"

using GrVertexFormat = u32;

enum : u32 {
    GR_FVF_POSITION = 0x0001,      // 3 floats
    GR_FVF_MATRIX_INDEX = 0x0002,  // u32, low 8 bits select the palette entry
    GR_FVF_NORMAL = 0x0004,        // 3 floats
    GR_FVF_COLOR = 0x0008,         // u32
    GR_FVF_TANGENT = 0x0010,       // 3 floats
    GR_FVF_BINORMAL = 0x0020,      // 3 floats
    GR_FVF_PACKED_FRAME = 0x0040,  // 3 packed u32: normal, tangent, binormal
    GR_FVF_TEX0 = 0x0100,          // 2 floats per set, sets 0..7
    GR_FVF_TEX_MASK = 0xff00,
};

constexpr GrVertexFormat GrFvfTex(u32 k) {
    return GR_FVF_TEX0 << k;
}

// Stride in bytes of a vertex of the format.
u32 GrVertexFormatSize(GrVertexFormat format);
// Sets used contiguously from set 0: highest set bit of 0xff00 minus 7.
u32 GrVertexFormatTexSetCount(GrVertexFormat format);
// Byte offset of texture set k.
u32 GrVertexFormatTexOffset(GrVertexFormat format, u32 k);
void GrVertexFormatMake(bool normals, u32 texSets, u32 matrixCount, GrVertexFormat* format,
                        u32* stride);
