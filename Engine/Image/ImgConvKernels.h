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


#define IMG_KERNEL(name)                                                                      \
    void name(u8* dst, const u32* dstPal, const ImgPalIndexTable* dstIndex, i32 dstPitch,   \
              const u8* src, const u32* srcPal, i32 srcPitch, const ImgSize* size)

// Block sources into the uncompressed formats.
IMG_KERNEL(ImgDecDxt1ToArgb8888);
IMG_KERNEL(ImgDecDxt2ToArgb8888);
IMG_KERNEL(ImgDecDxt3ToArgb8888);
IMG_KERNEL(ImgDecDxt4ToArgb8888);
IMG_KERNEL(ImgDecDxt5ToArgb8888);
IMG_KERNEL(ImgDecDxtaToArgb8888);
IMG_KERNEL(ImgDecDxtlToArgb8888);
IMG_KERNEL(ImgDecDxtnToArgb8888);
IMG_KERNEL(ImgDecDxt1ToRgb565);
IMG_KERNEL(ImgDecDxt1ToL8);
IMG_KERNEL(ImgDecDxt1ToA8);
IMG_KERNEL(ImgDecDxt1ToArgb1555);
IMG_KERNEL(ImgDecDxt2ToArgb4444);
IMG_KERNEL(ImgDecDxt3ToArgb4444);
IMG_KERNEL(ImgDecDxt4ToArgb4444);
IMG_KERNEL(ImgDecDxt5ToArgb4444);
IMG_KERNEL(ImgDecDxtaToArgb4444);
IMG_KERNEL(ImgDecDxtlToRgb565);
