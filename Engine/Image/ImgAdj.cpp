/*
 * Recolours images through a 3x4 matrix. Callers start from the identity and stack offsets, scales
 * and hue turns with the builders, each of which goes through ImgAdjMatrixConcat and so takes
 * effect after what the matrix already holds. ImgAdjApply turns the result into 16.16 integers and
 * walks the levels; AdjustLevel unpacks the pixels to 8-bit blue, green, red, runs Transform and
 * packs them again. DXT1 to DXT5 blocks are not decoded: only their two endpoint colours are
 * transformed, and the indices are patched to match.
 */
#include "Engine/Image/ImgAdj.h"

#include <cmath>
#include <cstring>

#include "Base/rtl/Assert.h"
#include "Engine/Image/ImgDxt.h"

namespace {

// ImgAdjMatrix times 65536: a factor of 1.0 is 65536 and an offset of 128 is 8388608.
struct Fixed {
    i32 f[3][4];
};

// The conversion tables sit end to end in one array and `table` is the start of one of them, so a
// v past its range reads the next table.
inline u32 Prec(u32 table, u32 v) {
    return ImgPrecTables[table + v];
}

// 8-bit B, G, R in and out.
inline void Transform(const Fixed& x, u32 in[3], u32 out[3]) {
    // in is still read after out[0] is written, so the two arrays must not overlap.
    for (u32 i = 0; i < 3; ++i) {
        // Sums that leave 32 bits wrap, as callers keep entries in range.
        u32 v = u32(x.f[i][0]) * in[0] + u32(x.f[i][1]) * in[1] + u32(x.f[i][2]) * in[2] +
                u32(x.f[i][3]);
        // Reading the sum as signed lets negative results clamp to 0; the upper limit gives 255
        // after the shift. The fraction is dropped, not rounded: 0.5 (32768) times 255 is 8355840,
        // which becomes 127.
        i32 s = i32(v);
        s = s < 0 ? 0 : (s > 0xFFFFFF ? 0xFFFFFF : s);
        out[i] = u32(s) >> 16;
    }
}

// A grey format has one channel to store, so a tint reaches it only as the luminance of the tinted
// grey.
inline u32 Grey(const Fixed& x, u32 l) {
    u32 in[3] = {l, l, l}, out[3];
    Transform(x, in, out);
    return ImgAdjLuminance(out[2], out[1], out[0]);
}

template <u32 BYTES, typename F>
void EachPixel(u8* p, const ImgSize& s, F f) {
    // Pixels are taken as tightly packed, with no padding between rows.
    u64 n = u64(s.width) * s.height;
    for (u64 i = 0; i < n; ++i, p += BYTES) {
        u32 v = 0;
        // Fills the low BYTES bytes of v, which the channel shifts of the callers expect on a
        // little-endian host. Bits a callback sets above them are not written back.
        std::memcpy(&v, p, BYTES);
        v = f(v);
        std::memcpy(p, &v, BYTES);
    }
}

// Takes and returns a 5:6:5 colour. c must fit 16 bits, because the red index c >> 11 is not
// masked.
u32 Endpoint(const Fixed& x, u32 c) {
    u32 in[3] = {Prec(IMG_PREC_5_TO_8, c & 31), Prec(IMG_PREC_6_TO_8, (c >> 5) & 63),
                 Prec(IMG_PREC_5_TO_8, c >> 11)},
        out[3];
    Transform(x, in, out);
    return Prec(IMG_PREC_8_TO_5, out[2]) << 11 | Prec(IMG_PREC_8_TO_6, out[1]) << 5 |
           Prec(IMG_PREC_8_TO_5, out[0]);
}

void AdjustColourHalf(u8* half, const Fixed& x, bool dxt1) {
    u32 w[2];
    std::memcpy(w, half, 8);
    u32 c0 = w[0] & 0xFFFF, c1 = w[0] >> 16;
    u32 e0 = Endpoint(x, c0), e1 = Endpoint(x, c1);
    u32 idx = w[1];
    if (dxt1) {
        // In DXT1 the endpoint order selects the mode: c0 <= c1 means three colours plus a
        // transparent index 3. The transform can reverse the order, so the endpoints are exchanged
        // whenever the block would change mode.
        bool three = c0 <= c1;
        bool swap = (e0 < e1) != three;
        if (swap) {
            u32 t = e0;
            e0 = e1;
            e1 = t;
        }
        // Equal endpoints would put a four-colour block into three-colour mode, where index 3 is
        // transparent, so its indices all become 0. After an exchange in four-colour mode the
        // indices pair up as 0 with 1 and 2 with 3, and flipping each low bit swaps them. In
        // three-colour mode only 0 and 1 change places, since 2 is the midpoint and 3 is
        // transparent.
        if (!three && e0 == e1)
            idx = 0;
        else if (swap && !three)
            idx ^= 0x55555555u;
        else if (swap)
            idx ^= ~(idx >> 1) & 0x55555555u;  // 0 and 1 exchange, 2 and 3 stay
    } else {
        // These blocks have no transparent index to preserve, so the larger endpoint simply goes
        // first.
        if (e0 < e1) {
            u32 t = e0;
            e0 = e1;
            e1 = t;
            idx ^= 0x55555555u;
        }
        if (e0 == e1)
            idx = 0;
    }
    w[0] = e0 | e1 << 16;
    w[1] = idx;
    std::memcpy(half, w, 8);
}

void AdjustLevel(u8* p, ImgPixelFormat format, const ImgSize& s, const Fixed& x) {
    auto rgb = [&](u32 b, u32 g, u32 r, u32* out) {
        u32 in[3] = {b, g, r};
        Transform(x, in, out);
    };
    // Partial blocks at the edges count as whole ones: a width of 5 takes 2 blocks.
    u64 blocks = u64((s.width + 3) / 4) * ((s.height + 3) / 4);
    switch (format) {
    case IMG_FMT_ARGB8888:
    case IMG_FMT_XRGB8888:
        EachPixel<4>(p, s, [&](u32 v) {
            u32 o[3];
            rgb(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, o);
            return (v & 0xFF000000u) | o[2] << 16 | o[1] << 8 | o[0];
        });
        break;
    case IMG_FMT_RGB888:
        EachPixel<3>(p, s, [&](u32 v) {
            u32 o[3];
            rgb(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, o);
            return o[2] << 16 | o[1] << 8 | o[0];
        });
        break;
    case IMG_FMT_ARGB4444:
        EachPixel<2>(p, s, [&](u32 v) {
            u32 o[3];
            // Times 17 repeats the nibble, so 15 widens to 255.
            rgb(17 * (v & 15), 17 * ((v >> 4) & 15), 17 * ((v >> 8) & 15), o);
            return (v & 0xF000) | Prec(IMG_PREC_8_TO_4, o[2]) << 8 |
                   Prec(IMG_PREC_8_TO_4, o[1]) << 4 | Prec(IMG_PREC_8_TO_4, o[0]);
        });
        break;
    case IMG_FMT_ARGB1555:
    case IMG_FMT_RGB555:
        EachPixel<2>(p, s, [&](u32 v) {
            u32 o[3];
            rgb(Prec(IMG_PREC_5_TO_8, v & 31), Prec(IMG_PREC_5_TO_8, (v >> 5) & 31),
                Prec(IMG_PREC_5_TO_8, (v >> 10) & 31), o);
            // RGB555 has no alpha, and its top bit is written as 0.
            u32 top = format == IMG_FMT_ARGB1555 ? (v & 0x8000) : 0;
            return top | Prec(IMG_PREC_8_TO_5, o[2]) << 10 | Prec(IMG_PREC_8_TO_5, o[1]) << 5 |
                   Prec(IMG_PREC_8_TO_5, o[0]);
        });
        break;
    case IMG_FMT_RGB565:
        EachPixel<2>(p, s, [&](u32 v) { return Endpoint(x, v); });
        break;
    case IMG_FMT_AL88:
        EachPixel<2>(p, s, [&](u32 v) { return (v & 0xFF00) | Grey(x, v & 0xFF); });
        break;
    case IMG_FMT_AL44:
        EachPixel<1>(p, s, [&](u32 v) {
            return (v & 0xF0) | Prec(IMG_PREC_8_TO_4, Grey(x, 17 * (v & 15)));
        });
        break;
    case IMG_FMT_AL8:
    case IMG_FMT_L8:
        EachPixel<1>(p, s, [&](u32 v) { return Grey(x, v); });
        break;
    case IMG_FMT_DXT1:
        for (u64 b = 0; b < blocks; ++b)
            AdjustColourHalf(p + 8 * b, x, true);
        break;
    case IMG_FMT_DXT2:
    case IMG_FMT_DXT3:
    case IMG_FMT_DXT4:
    case IMG_FMT_DXT5:
        // The first 8 bytes of each 16-byte block hold alpha and stay untouched.
        for (u64 b = 0; b < blocks; ++b)
            AdjustColourHalf(p + 16 * b + 8, x, false);
        break;
    case IMG_FMT_DXTL:
        for (u64 b = 0; b < blocks; ++b) {
            u32 px[16], words[4], count = 0;
            // Unlike the other block formats, this one is decoded to 16 pixels, transformed and
            // encoded again.
            ImgDxtDecodeBlock(px, p + 16 * b, 3, 2);
            for (u32& v : px) {
                u32 o[3];
                rgb(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, o);
                v = (v & 0xFF000000u) | o[2] << 16 | o[1] << 8 | o[0];
            }
            ImgDxtEncodeBlock(words, &count, px, 3, 2);
            std::memcpy(p + 16 * b, words, count * 4);
        }
        break;
    default: AssertFatal("no colour adjustment for the format", "ImgAdj", __LINE__);
    }
}

}  // namespace

u32 ImgAdjLuminance(u32 r, u32 g, u32 b) {
    // The weights add up to 65793, not 65536, so that equal inputs come back exactly: 255 * 65793
    // is 0xFFFFFF, which shifts to 255.
    return (r * 14443 + g * 46649 + b * 4701) >> 16;
}

void ImgAdjMatrixInit(ImgAdjMatrix* matrix) {
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 4; ++j)
            matrix->m[i][j] = i == j ? 1.0f : 0.0f;
}

void ImgAdjMatrixConcat(const ImgAdjMatrix& a, ImgAdjMatrix* m) {
    // m is an operand as well as the target, so the product is built aside. An implied last row 0
    // 0 0 1 carries m's offsets through a and adds a's own in column 3.
    ImgAdjMatrix r;
    for (u32 i = 0; i < 3; ++i) {
        for (u32 j = 0; j < 4; ++j) {
            float s = a.m[i][0] * m->m[0][j] + a.m[i][1] * m->m[1][j] + a.m[i][2] * m->m[2][j];
            r.m[i][j] = j == 3 ? s + a.m[i][3] : s;
        }
    }
    *m = r;
}

void ImgAdjChannelOffsets(ImgAdjMatrix* m, float blue, float green, float red, float contrast) {
    ImgAdjMatrix a;
    ImgAdjMatrixInit(&a);
    const float b[3] = {blue, green, red};
    for (u32 i = 0; i < 3; ++i) {
        a.m[i][i] = contrast;
        // Contrast pivots on 128: with a zero offset argument, 128 * contrast + (1 - contrast) *
        // 128 is 128 again. An argument of 0.5 at contrast 1 adds 128.
        a.m[i][3] = (2.0f * b[i] + 1.0f - contrast) * 128.0f;
    }
    ImgAdjMatrixConcat(a, m);
}

void ImgAdjBrightnessContrast(ImgAdjMatrix* m, float brightness, float contrast) {
    ImgAdjChannelOffsets(m, brightness, brightness, brightness, contrast);
}

void ImgAdjChannelScale(ImgAdjMatrix* m, float blue, float green, float red) {
    ImgAdjMatrix a;
    ImgAdjMatrixInit(&a);
    a.m[0][0] = blue;
    a.m[1][1] = green;
    a.m[2][2] = red;
    ImgAdjMatrixConcat(a, m);
}

void ImgAdjHueSaturation(ImgAdjMatrix* m, float angle, float saturation, float greyScale) {
    // t turns the colour axes so that the third one runs along grey, and back is its transpose.
    // Between them r rotates the other two axes by the angle in radians and scales them by
    // saturation, so saturation 0 leaves only grey. The three must be concatenated in this order.
    const ImgAdjMatrix t = {{{0.707107f, 0.0f, -0.707107f, 0.0f},
                             {-0.408248f, 0.816497f, -0.408248f, 0.0f},
                             {0.57735f, 0.57735f, 0.57735f, 0.0f}}};
    const ImgAdjMatrix back = {{{0.707107f, -0.408248f, 0.57735f, 0.0f},
                                {0.0f, 0.816497f, 0.57735f, 0.0f},
                                {-0.707107f, -0.408248f, 0.57735f, 0.0f}}};
    float c = saturation * std::cos(angle), s = saturation * std::sin(angle);
    const ImgAdjMatrix r = {{{c, s, 0.0f, 0.0f}, {-s, c, 0.0f, 0.0f}, {0.0f, 0.0f, greyScale, 0.0f}}};
    ImgAdjMatrixConcat(t, m);
    ImgAdjMatrixConcat(r, m);
    ImgAdjMatrixConcat(back, m);
}

void ImgAdjApply(ImgLevelTable* levels, ImgPixelFormat format, const ImgSize* size,
                 u32 levelCount, const ImgAdjMatrix* matrix) {
    u32 flags = ImgFmtGetFlags(format);
    if (!(flags & (IMG_FMT_FLAG_COLOR | IMG_FMT_FLAG_INTENSITY)) || (flags & IMG_FMT_FLAG_PALETTE) ||
        levelCount == 0 || matrix == nullptr)
        AssertFatal("bad colour adjustment request", "ImgAdj", __LINE__);
    Fixed x;
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 4; ++j)
            x.f[i][j] = i32(matrix->m[i][j] * 65536.0f);
    ImgSize s = *size;
    for (u32 k = 0; k < levelCount; ++k) {
        AdjustLevel(levels[k], format, s, x);
        // Each side halves on its own and stops at 1: 8x2 is followed by 4x1, 2x1 and 1x1.
        s.width = s.width > 1 ? s.width / 2 : 1;
        s.height = s.height > 1 ? s.height / 2 : 1;
    }
}
