#pragma once
// Conversion kernels shared between the kernel files and the registration.
#include <cstring>

#include "Engine/Image/ImgBlt.h"

// Pixel words of 1 to 4 bytes, little-endian, at any alignment.
template <u32 B>
inline u32 ImgPxLoad(const u8* p) {
    if constexpr (B == 1) {
        return *p;
    } else if constexpr (B == 2) {
        u16 v;
        std::memcpy(&v, p, 2);
        return v;
    } else if constexpr (B == 3) {
        return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16;
    } else {
        u32 v;
        std::memcpy(&v, p, 4);
        return v;
    }
}

template <u32 B>
inline void ImgPxStore(u8* p, u32 v) {
    if constexpr (B == 1) {
        *p = u8(v);
    } else if constexpr (B == 2) {
        u16 s = u16(v);
        std::memcpy(p, &s, 2);
    } else if constexpr (B == 3) {
        p[0] = u8(v);
        p[1] = u8(v >> 8);
        p[2] = u8(v >> 16);
    } else {
        std::memcpy(p, &v, 4);
    }
}


// Channel and pixel helpers shared by the kernels.
namespace imgconv {

inline u32 Prec(u32 table, u32 v) {
    return ImgPrecTables[table + v];
}

inline u32 Lum(u32 c) {
    return (14443 * ((c >> 16) & 0xFF) + 46649 * ((c >> 8) & 0xFF) + 4701 * (c & 0xFF)) >> 16;
}

inline u32 To4444(u32 c) {
    return Prec(IMG_PREC_8_TO_4, c >> 24) << 12 | Prec(IMG_PREC_8_TO_4, (c >> 16) & 0xFF) << 8 |
           Prec(IMG_PREC_8_TO_4, (c >> 8) & 0xFF) << 4 | Prec(IMG_PREC_8_TO_4, c & 0xFF);
}
inline u32 To1555(u32 c) {
    return (c >> 16 & 0x8000) | Prec(IMG_PREC_8_TO_5, (c >> 16) & 0xFF) << 10 |
           Prec(IMG_PREC_8_TO_5, (c >> 8) & 0xFF) << 5 | Prec(IMG_PREC_8_TO_5, c & 0xFF);
}
inline u32 To565(u32 c) {
    return Prec(IMG_PREC_8_TO_5, (c >> 16) & 0xFF) << 11 |
           Prec(IMG_PREC_8_TO_6, (c >> 8) & 0xFF) << 5 | Prec(IMG_PREC_8_TO_5, c & 0xFF);
}
inline u32 ToLum(u32 c) { return Lum(c); }
inline u32 ToA8(u32 c) { return c >> 24; }

}  // namespace imgconv

#define IMG_KERNEL(...)                                                                  \
    void __VA_ARGS__(u8* dst, const u32* dstPal, const ImgPalIndexTable* dstIndex,       \
                     i32 dstPitch, const u8* src, const u32* srcPal, i32 srcPitch,       \
                     const ImgSize* size)

// Kernels whose destination is a block format; null for other keys.
ImgConvertFn ImgConvBlockKernel(ImgPixelFormat dst, ImgPixelFormat src, u32 flags);

// Enters every converter into the registry, in the fixed order.
void ImgConvRegisterTable(THash<ImgConverter>* registry);

// Block sources into the uncompressed formats (instantiated for the
// registered pairs only).
template <ImgPixelFormat Dst, ImgPixelFormat Src>
IMG_KERNEL(ImgDecodeBlocks);
