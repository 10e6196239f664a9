/*
 * Derives vertex sizes, texture set counts and texture offsets from the format bits, using small
 * tables for the sizes.
 */
#include "Base/rtl/Assert.h"
#include "Engine/Graphics/GrFvf.h"

namespace {

// Indexed by bits 0 to 3: entry 5, position plus normal, is 12 + 12 = 24.
constexpr u8 kLowSize[16] = {0, 12, 4, 16, 12, 24, 16, 28, 4, 16, 8, 20, 16, 28, 20, 32};
constexpr u8 kFrameSize[8] = {0, 12, 12, 24, 12, 24, 24, 36};
constexpr u8 kTexSize[16] = {0, 8, 8, 16, 8, 16, 16, 24, 8, 16, 16, 24, 16, 24, 24, 32};

}  // namespace

u32 GrVertexFormatSize(GrVertexFormat format) {
    return kLowSize[format & 0xf] + kFrameSize[(format >> 4) & 0x7] +
           kTexSize[(format >> 8) & 0xf] + kTexSize[(format >> 12) & 0xf];
}

u32 GrVertexFormatTexSetCount(GrVertexFormat format) {
    u32 tex = format & GR_FVF_TEX_MASK;
    // The bit scan below is undefined for zero. 0x0f00 has highest bit 11 and gives 4; gaps count
    // too, so 0x0400 alone gives 3.
    if (!tex)
        return 0;
    return u32(31 - __builtin_clz(tex)) - 7;
}

u32 GrVertexFormatTexOffset(GrVertexFormat format, u32 k) {
    return GrVertexFormatSize(format & ~u32(GR_FVF_TEX_MASK)) + 8 * k;
}

void GrVertexFormatMake(bool normals, u32 texSets, u32 matrixCount, GrVertexFormat* format,
                        u32* stride) {
    ASSERT(texSets <= 8);
    GrVertexFormat f = GR_FVF_POSITION;
    if (normals)
        f |= GR_FVF_NORMAL;
    if (matrixCount > 1)
        f |= GR_FVF_MATRIX_INDEX;
    // Sets the lowest texSets texture bits: two sets give 3 << 8 = 0x300.
    f |= ((1u << texSets) - 1) << 8;
    *format = f;
    *stride = GrVertexFormatSize(f);
}
