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

// Conversion. Writes `count` vertices of `dstFormat` starting at vertex index
// `first` of `dst`, from consecutive source vertices. With `transform` (or
// when the source's matrix index would be dropped) positions and directions
// go through palette[index] (palette[0] without an index).
void ConvertFvf(void* dst, u32 first, GrVertexFormat dstFormat, const void* src,
                GrVertexFormat srcFormat, u32 count, const GrMatrix* palette, bool transform);
void ConvertFvfAt(void* dst, u32 first, GrVertexFormat dstFormat, const void* src,
                  GrVertexFormat srcFormat, u32 count, const GrMatrix* palette, bool transform);
void ConvertFvfSimple(void* dst, GrVertexFormat dstFormat, const void* src,
                      GrVertexFormat srcFormat, u32 count, const GrMatrix* palette);
// The generic converter alone, with the effective transform already decided.
void GrFvfConvertGeneric(void* dst, GrVertexFormat dstFormat, const void* src,
                         GrVertexFormat srcFormat, u32 count, const GrMatrix* palette,
                         bool transform);

void GrVertexTransformTexCoords(void* vertices, u32 first, GrVertexFormat format, u32 set,
                                u32 count, const GrMatrix* m);
// out[i] = plane . position; with a matrix index, vertex i uses planes[index].
void GrVertexComputeDepths(float* out, const void* vertices, GrVertexFormat format, u32 count,
                           const float (*planes)[4]);

// One packed component: floor((c * 0.49999952 + 0.5) * 256) for c in [-1, 1].
u32 GrFvfPackByte(float c);

// A specialised converter for one key; registered explicitly at start-up.
class GrFvfConverter {
public:
    GrFvfConverter(u32 dst, u32 src, u32 transform);
    virtual ~GrFvfConverter();
    GrFvfConverter(const GrFvfConverter&) = delete;
    GrFvfConverter& operator=(const GrFvfConverter&) = delete;
    virtual void Convert(u8* dst, u8* dstEnd, const u8* src, u32 count,
                         const GrMatrix* palette) const = 0;

    u32 dstFormat, srcFormat, transform, hash;
    struct Entry;
    Entry* entry;
};

u32 GrFvfKeyHash(u32 dst, u32 src, u32 transform);
void GrFvfRegister(GrFvfConverter* converter);
void GrFvfUnregister(GrFvfConverter* converter);
// Null when the key has no fast path.
const GrFvfConverter* GrFvfFind(u32 dst, u32 src, u32 transform);
// The 44 fast paths in their fixed order, and callbacks 14 and 15. Once.
void GrFvfStartup();
// For tests: the registered converters in registration order.
u32 GrFvfRegisteredCount();
const GrFvfConverter* GrFvfRegistered(u32 i);

constexpr u32 GR_CB_COMPUTE_DEPTHS = 14;
constexpr u32 GR_CB_CONVERT_SIMPLE = 15;
