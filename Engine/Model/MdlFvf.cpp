/*
 * Converts model vertex format words to the graphics layout and packs separate component arrays
 * into vertices of that layout. ModelFvfBuild makes a model word, and ModelFvfToGraphics turns it
 * into the form that the interleaver and the texture comparison take. Both of those find a
 * component by summing the sizes of the components with lower bits, so bit order is also memory
 * order within a vertex.
 */
#include "Engine/Model/MdlFvf.h"

#include <cmath>
#include <cstring>

#include "Base/rtl/Assert.h"
#include "Engine/Graphics/GrFvf.h"

// 0x1015 gives 0x5 from the low bits, 0x10 for the tangent and 0x100 for set 0, so 0x115. The
// final mask cuts the tangent and binormal bits, which the texture shift carries to 0x10000 and
// above.
u32 ModelFvfToGraphics(u32 m) {
    // Tangent and binormal move to 0x10 and 0x20, texture sets up by four bits.
    return ((((m >> 12) << 4) & 0x3f) | (m & 0xf) | ((m >> 4) << 8)) & 0xffff;
}

u32 FvfComponentOffset(u32 format, u32 bit) {
    // The mask keeps the bits below `bit`, which has to be a single bit; the lowest component gets
    // offset 0.
    return GrVertexFormatSize(format & (bit - 1));
}

u32 ModelFvfBuild(bool normal, bool tangent, bool binormal, bool skinned, u32 texSetCount,
                  u32 groupCount, u32* vertexSize) {
    // A ninth set would shift onto 0x1000, the tangent bit.
    ASSERT(texSetCount <= 8);
    u32 m = MDL_FVF_POSITION;
    for (u32 k = 0; k < texSetCount; ++k)
        m |= MDL_FVF_TEX0 << k;
    if (normal)
        m |= MDL_FVF_NORMAL;
    if (tangent)
        m |= MDL_FVF_TANGENT;
    if (binormal)
        m |= MDL_FVF_BINORMAL;
    if (skinned || groupCount > 1)
        m |= MDL_FVF_BLEND_INDEX;
    if (vertexSize)
        *vertexSize = GrVertexFormatSize(ModelFvfToGraphics(m));
    return m;
}

namespace {

void Scatter(u8* dst, u32 stride, u32 count, u32 offset, u32 size, const void* src, u32 vertexSize) {
    ASSERT(size % 4 == 0 && offset + size <= vertexSize);
    const u8* s = static_cast<const u8*>(src);
    for (u32 v = 0; v < count; ++v)
        std::memcpy(dst + u64(v) * stride + offset, s + u64(v) * size, size);
}

}  // namespace

void ModelFvfInterleave(void* dst, u32 g, u32 vertexSize, u32 vertexCount,
                        const ModelFvfSources& src) {
    u8* out = static_cast<u8*>(dst);
    const struct {
        u32 bit;
        const void* data;
    } vectors[] = {{GR_FVF_POSITION, src.positions},
                   {GR_FVF_NORMAL, src.normals},
                   {GR_FVF_TANGENT, src.tangents},
                   {GR_FVF_BINORMAL, src.binormals}};
    for (const auto& c : vectors) {
        if (g & c.bit) {
            ASSERT(c.data != nullptr);
            Scatter(out, vertexSize, vertexCount, FvfComponentOffset(g, c.bit), 12, c.data,
                    vertexSize);
        }
    }
    for (u32 k = 0; k < 8; ++k) {
        if (g & GrFvfTex(k)) {
            ASSERT(src.texSets && src.texSets[k]);
            Scatter(out, vertexSize, vertexCount, FvfComponentOffset(g, GrFvfTex(k)), 8,
                    src.texSets[k], vertexSize);
        }
    }
    if (g & GR_FVF_MATRIX_INDEX) {
        const u32 offset = FvfComponentOffset(g, GR_FVF_MATRIX_INDEX);
        ASSERT(offset + 4 <= vertexSize);
        u32 v = 0;
        // Vertices beyond the sum of the group counts keep what dst already held there.
        for (u32 group = 0; group < src.groupCount && v < vertexCount; ++group) {
            for (u32 n = 0; n < src.groupVertexCounts[group] && v < vertexCount; ++n, ++v)
                std::memcpy(out + u64(v) * vertexSize + offset, &group, 4);
        }
    }
}

bool ModelFvfTexCoordsMatch(u32 g, u32 vertexSize, const void* a, const void* b) {
    ASSERT(g & GR_FVF_TEX_MASK);
    const u8* pa = static_cast<const u8*>(a);
    const u8* pb = static_cast<const u8*>(b);
    for (u32 k = 0; k < 8; ++k) {
        if (!(g & GrFvfTex(k)))
            continue;
        const u32 offset = FvfComponentOffset(g, GrFvfTex(k));
        ASSERT(offset + 8 <= vertexSize);
        float ua[2], ub[2];
        std::memcpy(ua, pa + offset, 8);
        std::memcpy(ub, pb + offset, 8);
        // Written as a negated <= so that a NaN coordinate counts as a mismatch.
        if (!(std::fabs(ua[0] - ub[0]) <= 0.00390625f) || !(std::fabs(ua[1] - ub[1]) <= 0.00390625f))
            return false;
    }
    return true;
}
