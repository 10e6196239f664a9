// Block sources decoded inline into the uncompressed formats.
#include <cstring>

#include "Engine/Image/ImgConvKernels.h"

namespace {

inline u32 Prec(u32 table, u32 v) {
    return ImgPrecTables[table + v];
}

inline u64 Load48(const u8* p) {
    u64 v = 0;
    std::memcpy(&v, p, 6);
    return v;
}

// Colour entries in the low 24 bits; returns true in the three-colour mode.
inline bool ColorPalette(const u8* half, u32 pal[4]) {
    u32 c0 = ImgPxLoad<2>(half), c1 = ImgPxLoad<2>(half + 2);
    u32 r0 = Prec(IMG_PREC_5_TO_8, c0 >> 11), g0 = Prec(IMG_PREC_6_TO_8, (c0 >> 5) & 63),
        b0 = Prec(IMG_PREC_5_TO_8, c0 & 31);
    u32 r1 = Prec(IMG_PREC_5_TO_8, c1 >> 11), g1 = Prec(IMG_PREC_6_TO_8, (c1 >> 5) & 63),
        b1 = Prec(IMG_PREC_5_TO_8, c1 & 31);
    pal[0] = r0 << 16 | g0 << 8 | b0;
    pal[1] = r1 << 16 | g1 << 8 | b1;
    if (c0 > c1) {
        pal[2] = (2 * r0 + r1 + 1) / 3 << 16 | (2 * g0 + g1 + 1) / 3 << 8 | (2 * b0 + b1 + 1) / 3;
        pal[3] = (r0 + 2 * r1 + 1) / 3 << 16 | (g0 + 2 * g1 + 1) / 3 << 8 | (b0 + 2 * b1 + 1) / 3;
        return false;
    }
    pal[2] = (r0 + r1 + 1) / 2 << 16 | (g0 + g1 + 1) / 2 << 8 | (b0 + b1 + 1) / 2;
    pal[3] = pal[2];
    return true;
}

inline void Dxt1Palette(const u8* half, u32 pal[4]) {
    bool three = ColorPalette(half, pal);
    pal[0] |= 0xFF000000u;
    pal[1] |= 0xFF000000u;
    pal[2] |= 0xFF000000u;
    if (!three)
        pal[3] |= 0xFF000000u;
}

inline void AlphaPalette(u32 a0, u32 a1, u32 a[8]) {
    a[0] = a0;
    a[1] = a1;
    if (a0 > a1) {
        for (u32 i = 1; i < 7; ++i)
            a[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
    } else {
        for (u32 i = 1; i < 5; ++i)
            a[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
        a[6] = 0;
        a[7] = 255;
    }
}

inline u32 Unpremultiply(u32 c) {
    u32 a = c >> 24;
    if (a == 0)
        return c;
    u32 out = c & 0xFF000000u;
    for (u32 shift = 0; shift < 24; shift += 8) {
        u32 v = (((c >> shift) & 0xFF) * 255 + a / 2) / a;
        out |= (v > 255 ? 255 : v) << shift;
    }
    return out;
}

// Formats, each decoding one block into 16 ARGB 8888 words in raster order.
struct Dxt1 {
    static constexpr u32 kBytes = 8;
    static void Decode(const u8* b, u32* px) {
        u32 pal[4];
        Dxt1Palette(b, pal);
        u32 idx = ImgPxLoad<4>(b + 4);
        for (u32 i = 0; i < 16; ++i, idx >>= 2)
            px[i] = pal[idx & 3];
    }
};

template <bool Premultiplied>
struct Explicit {
    static constexpr u32 kBytes = 16;
    static void Decode(const u8* b, u32* px) {
        u32 pal[4];
        ColorPalette(b + 8, pal);
        u64 alpha;
        std::memcpy(&alpha, b, 8);
        u32 idx = ImgPxLoad<4>(b + 12);
        for (u32 i = 0; i < 16; ++i, idx >>= 2, alpha >>= 4) {
            u32 c = pal[idx & 3] | u32(alpha & 15) * 17 << 24;
            px[i] = Premultiplied ? Unpremultiply(c) : c;
        }
    }
};

template <bool Premultiplied>
struct Interpolated {
    static constexpr u32 kBytes = 16;
    static void Decode(const u8* b, u32* px) {
        u32 pal[4], a[8];
        ColorPalette(b + 8, pal);
        AlphaPalette(b[0], b[1], a);
        u64 bits = Load48(b + 2);
        u32 idx = ImgPxLoad<4>(b + 12);
        for (u32 i = 0; i < 16; ++i, idx >>= 2, bits >>= 3) {
            u32 c = pal[idx & 3] | a[bits & 7] << 24;
            px[i] = Premultiplied ? Unpremultiply(c) : c;
        }
    }
};

struct Dxta {
    static constexpr u32 kBytes = 8;
    static void Decode(const u8* b, u32* px) {
        u32 a[8];
        AlphaPalette(b[0], b[1], a);
        u64 bits = Load48(b + 2);
        for (u32 i = 0; i < 16; ++i, bits >>= 3)
            px[i] = a[bits & 7] << 24 | 0xFFFFFFu;
    }
};

struct Dxtl {
    static constexpr u32 kBytes = 16;
    static void Decode(const u8* b, u32* px) {
        u32 pal[4], a[8];
        ColorPalette(b + 8, pal);
        AlphaPalette(b[0], b[1], a);
        u64 bits = Load48(b + 2);
        u32 idx = ImgPxLoad<4>(b + 12);
        for (u32 i = 0; i < 16; ++i, idx >>= 2, bits >>= 3) {
            u32 c = pal[idx & 3], l = a[bits & 7];
            u32 out = 0xFF000000u;
            for (u32 shift = 0; shift < 24; shift += 8)
                out |= ((((c >> shift) & 0xFF) * l + 128) / 255) << shift;
            px[i] = out;
        }
    }
};

struct Dxtn {
    static constexpr u32 kBytes = 16;
    static void Decode(const u8* b, u32* px) {
        u32 pal[4], a[8];
        ColorPalette(b + 8, pal);
        AlphaPalette(b[0], b[1], a);
        u64 bits = Load48(b + 2);
        u32 idx = ImgPxLoad<4>(b + 12);
        for (u32 i = 0; i < 16; ++i, idx >>= 2, bits >>= 3)
            px[i] = 0xFF000000u | a[bits & 7] << 16 | (pal[idx & 3] & 0xFFFF);
    }
};

// DXT1 with its four entries narrowed once per block.
template <u32 (*Narrow)(u32)>
struct Dxt1Narrowed {
    static constexpr u32 kBytes = 8;
    static void Decode(const u8* b, u32* px) {
        u32 pal[4];
        Dxt1Palette(b, pal);
        for (u32& c : pal)
            c = Narrow(c);
        u32 idx = ImgPxLoad<4>(b + 4);
        for (u32 i = 0; i < 16; ++i, idx >>= 2)
            px[i] = pal[idx & 3];
    }
};

inline u32 Same(u32 c) { return c; }
inline u32 To565(u32 c) {
    return Prec(IMG_PREC_8_TO_5, (c >> 16) & 0xFF) << 11 |
           Prec(IMG_PREC_8_TO_6, (c >> 8) & 0xFF) << 5 | Prec(IMG_PREC_8_TO_5, c & 0xFF);
}
inline u32 To1555(u32 c) {
    return (c >> 16 & 0x8000) | Prec(IMG_PREC_8_TO_5, (c >> 16) & 0xFF) << 10 |
           Prec(IMG_PREC_8_TO_5, (c >> 8) & 0xFF) << 5 | Prec(IMG_PREC_8_TO_5, c & 0xFF);
}
inline u32 To4444(u32 c) {
    return Prec(IMG_PREC_8_TO_4, c >> 24) << 12 | Prec(IMG_PREC_8_TO_4, (c >> 16) & 0xFF) << 8 |
           Prec(IMG_PREC_8_TO_4, (c >> 8) & 0xFF) << 4 | Prec(IMG_PREC_8_TO_4, c & 0xFF);
}
inline u32 ToLum(u32 c) {
    return (14443 * ((c >> 16) & 0xFF) + 46649 * ((c >> 8) & 0xFF) + 4701 * (c & 0xFF)) >> 16;
}
inline u32 ToA8(u32 c) { return c >> 24; }

// Blocks in raster order; rows and pixels beyond the size are skipped.
template <class Fmt, u32 DB, u32 (*Narrow)(u32)>
IMG_KERNEL(DecodeBlocks) {
    (void)dstPal;
    (void)dstIndex;
    (void)srcPal;
    u32 w = size->width, h = size->height;
    u32 px[16];
    for (u32 by = 0; by * 4 < h; ++by, src += srcPitch) {
        u32 rowCount = h - by * 4 < 4 ? h - by * 4 : 4;
        u8* rows[4];
        for (u32 r = 0; r < rowCount; ++r)
            rows[r] = dst + (i64(by) * 4 + r) * dstPitch;
        for (u32 bx = 0; bx * 4 < w; ++bx) {
            Fmt::Decode(src + bx * Fmt::kBytes, px);
            u32 cols = w - bx * 4 < 4 ? w - bx * 4 : 4;
            for (u32 r = 0; r < rowCount; ++r) {
                u8* out = rows[r] + bx * 4 * DB;
                if (DB == 4 && cols == 4 && Narrow == Same) {
                    std::memcpy(out, px + 4 * r, 16);
                    continue;
                }
                for (u32 x = 0; x < cols; ++x)
                    ImgPxStore<DB>(out + x * DB, Narrow(px[4 * r + x]));
            }
        }
    }
}

}  // namespace

IMG_KERNEL(ImgDecDxt1ToArgb8888) {
    DecodeBlocks<Dxt1, 4, Same>(dst, dstPal, dstIndex, dstPitch, src, srcPal, srcPitch, size);
}
IMG_KERNEL(ImgDecDxt2ToArgb8888) {
    DecodeBlocks<Explicit<true>, 4, Same>(dst, dstPal, dstIndex, dstPitch, src, srcPal, srcPitch,
                                          size);
}
IMG_KERNEL(ImgDecDxt3ToArgb8888) {
    DecodeBlocks<Explicit<false>, 4, Same>(dst, dstPal, dstIndex, dstPitch, src, srcPal, srcPitch,
                                           size);
}
IMG_KERNEL(ImgDecDxt4ToArgb8888) {
    DecodeBlocks<Interpolated<true>, 4, Same>(dst, dstPal, dstIndex, dstPitch, src, srcPal,
                                              srcPitch, size);
}
IMG_KERNEL(ImgDecDxt5ToArgb8888) {
    DecodeBlocks<Interpolated<false>, 4, Same>(dst, dstPal, dstIndex, dstPitch, src, srcPal,
                                               srcPitch, size);
}
IMG_KERNEL(ImgDecDxtaToArgb8888) {
    DecodeBlocks<Dxta, 4, Same>(dst, dstPal, dstIndex, dstPitch, src, srcPal, srcPitch, size);
}
IMG_KERNEL(ImgDecDxtlToArgb8888) {
    DecodeBlocks<Dxtl, 4, Same>(dst, dstPal, dstIndex, dstPitch, src, srcPal, srcPitch, size);
}
IMG_KERNEL(ImgDecDxtnToArgb8888) {
    DecodeBlocks<Dxtn, 4, Same>(dst, dstPal, dstIndex, dstPitch, src, srcPal, srcPitch, size);
}
IMG_KERNEL(ImgDecDxt1ToRgb565) {
    DecodeBlocks<Dxt1Narrowed<To565>, 2, Same>(dst, dstPal, dstIndex, dstPitch, src, srcPal,
                                               srcPitch, size);
}
IMG_KERNEL(ImgDecDxt1ToL8) {
    DecodeBlocks<Dxt1Narrowed<ToLum>, 1, Same>(dst, dstPal, dstIndex, dstPitch, src, srcPal,
                                               srcPitch, size);
}
IMG_KERNEL(ImgDecDxt1ToA8) {
    DecodeBlocks<Dxt1Narrowed<ToA8>, 1, Same>(dst, dstPal, dstIndex, dstPitch, src, srcPal,
                                              srcPitch, size);
}
IMG_KERNEL(ImgDecDxt1ToArgb1555) {
    DecodeBlocks<Dxt1Narrowed<To1555>, 2, Same>(dst, dstPal, dstIndex, dstPitch, src, srcPal,
                                                srcPitch, size);
}
IMG_KERNEL(ImgDecDxt2ToArgb4444) {
    DecodeBlocks<Explicit<true>, 2, To4444>(dst, dstPal, dstIndex, dstPitch, src, srcPal,
                                            srcPitch, size);
}
IMG_KERNEL(ImgDecDxt3ToArgb4444) {
    DecodeBlocks<Explicit<false>, 2, To4444>(dst, dstPal, dstIndex, dstPitch, src, srcPal,
                                             srcPitch, size);
}
IMG_KERNEL(ImgDecDxt4ToArgb4444) {
    DecodeBlocks<Interpolated<true>, 2, To4444>(dst, dstPal, dstIndex, dstPitch, src, srcPal,
                                                srcPitch, size);
}
IMG_KERNEL(ImgDecDxt5ToArgb4444) {
    DecodeBlocks<Interpolated<false>, 2, To4444>(dst, dstPal, dstIndex, dstPitch, src, srcPal,
                                                 srcPitch, size);
}
IMG_KERNEL(ImgDecDxtaToArgb4444) {
    DecodeBlocks<Dxta, 2, To4444>(dst, dstPal, dstIndex, dstPitch, src, srcPal, srcPitch, size);
}
IMG_KERNEL(ImgDecDxtlToRgb565) {
    DecodeBlocks<Dxtl, 2, To565>(dst, dstPal, dstIndex, dstPitch, src, srcPal, srcPitch, size);
}
