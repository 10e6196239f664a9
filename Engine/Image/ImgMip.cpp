/*
 * Builds mip levels for pixel and DXT block formats by halving the level before, one level at a
 * time. ImgMipGenerate looks the format up in two tables, works out sizes and pitches, and sends
 * each level to ReducePixels or ReduceBlocks. Both turn source pixels into Px values and let
 * FilterPx combine them, except that four-byte formats take an SSE2 path for a full 2x2 step.
 * Block formats are decoded, filtered and encoded again. Each new level is the source of the next,
 * so level start - 1 must hold its pixels before the call.
 */
#include "Engine/Image/ImgMip.h"

#include <cstring>
#include <emmintrin.h>

#include "Base/rtl/Assert.h"
#include "Engine/Image/ImgDxt.h"

// Each level is built from the one above with a 2x2 (or 2x1) filter. Where
// the combined pixels' alphas differ, colour is weighted by alpha so that
// transparent pixels do not bleed into the result.
namespace {

// ALPHA_AWARE weights colour by alpha, ONE_BIT uses only the colour of pixels with nonzero alpha,
// and PLAIN averages each channel by itself. The first two fall back to plain colour means when
// the alphas all match.
enum Family : u32 { ALPHA_AWARE, ONE_BIT, PLAIN };

// Up to three colour channels and an alpha, each at the format's width.
struct Px {
    u32 a;
    u32 c[3];
};

Px FilterPx(const Px* in, u32 n, Family family, u32 channels) {
    Px out = {0, {0, 0, 0}};
    bool same = true;
    u32 sumA = 0, opaque = 0;
    for (u32 i = 0; i < n; ++i) {
        same = same && in[i].a == in[0].a;
        sumA += in[i].a;
        opaque += in[i].a != 0;
    }
    // Equal alphas include the all-zero case, which keeps sumA and opaque above zero for the
    // divisions further down. The n / 2 term rounds: 10, 11, 11, 11 sums to 43 and gives 45 / 4 =
    // 11.
    if (family == PLAIN || same) {
        for (u32 k = 0; k < channels; ++k) {
            u32 s = 0;
            for (u32 i = 0; i < n; ++i)
                s += in[i].c[k];
            out.c[k] = (s + n / 2) / n;
        }
        out.a = family == PLAIN ? (sumA + n / 2) / n : in[0].a;
        return out;
    }
    // Two pixels with colour 200 at alpha 255 and colour 40 at alpha 0 give colour 200 and alpha
    // 127, both divisions truncating.
    if (family == ALPHA_AWARE) {
        for (u32 k = 0; k < channels; ++k) {
            u32 s = 0;
            for (u32 i = 0; i < n; ++i)
                s += in[i].c[k] * in[i].a;
            out.c[k] = s / sumA;
        }
        out.a = sumA / n;
        return out;
    }
    // One-bit alpha with mixed pixels.
    if (n == 2)
        return in[0].a ? in[0] : in[1];
    for (u32 k = 0; k < channels; ++k) {
        u32 s = 0;
        for (u32 i = 0; i < n; ++i)
            s += in[i].a ? in[i].c[k] : 0;
        out.c[k] = s / opaque;
    }
    // The result reuses a nonzero alpha found in the input, so it suits both a one-bit field and
    // an eight-bit alpha. With one opaque pixel in four the colour is that pixel's but alpha is 0;
    // with two or more, alpha is on.
    u32 on = 0;
    for (u32 i = 0; i < n; ++i)
        on = in[i].a ? in[i].a : on;
    out.a = opaque >= 2 ? on : 0;
    return out;
}

// ---- pixel formats ----

struct PixelFormat {
    u32 bytes;
    Family family;
    u32 channels;
    // Field shifts and widths: colour channels 0..2, then alpha.
    u8 shift[4];
    u8 width[4];
};

PixelFormat PixelFormatOf(ImgPixelFormat f) {
    switch (f) {
    case IMG_FMT_ARGB8888:
    case IMG_FMT_XRGB8888: return {4, ALPHA_AWARE, 3, {0, 8, 16, 24}, {8, 8, 8, 8}};
    case IMG_FMT_ARGB4444: return {2, ALPHA_AWARE, 3, {0, 4, 8, 12}, {4, 4, 4, 4}};
    case IMG_FMT_ARGB1555: return {2, ONE_BIT, 3, {0, 5, 10, 15}, {5, 5, 5, 1}};
    case IMG_FMT_RGB888: return {3, PLAIN, 3, {0, 8, 16, 0}, {8, 8, 8, 0}};
    case IMG_FMT_RGB565: return {2, PLAIN, 3, {0, 5, 11, 0}, {5, 6, 5, 0}};
    case IMG_FMT_RGB555: return {2, PLAIN, 3, {0, 5, 10, 0}, {5, 5, 5, 0}};
    case IMG_FMT_AL88: return {2, ALPHA_AWARE, 1, {0, 0, 0, 8}, {8, 0, 0, 8}};
    case IMG_FMT_AL44: return {1, ALPHA_AWARE, 1, {0, 0, 0, 4}, {4, 0, 0, 4}};
    // The single byte is filtered as colour channel 0 and the alpha width stays 0, whatever the
    // byte means in the format.
    case IMG_FMT_AL8:
    case IMG_FMT_L8:
    case IMG_FMT_A8: return {1, PLAIN, 1, {0, 0, 0, 0}, {8, 0, 0, 0}};
    default: return {0, PLAIN, 0, {0, 0, 0, 0}, {0, 0, 0, 0}};
    }
}

Px LoadPx(const u8* p, const PixelFormat& pf) {
    u32 v = 0;
    // Copying into the low bytes of v relies on little-endian order, and works for three-byte
    // pixels and unaligned addresses.
    std::memcpy(&v, p, pf.bytes);
    Px out = {0, {0, 0, 0}};
    for (u32 k = 0; k < 4; ++k) {
        u32 f = pf.width[k] ? (v >> pf.shift[k]) & ((1u << pf.width[k]) - 1) : 0;
        if (k == 3)
            out.a = f;
        else
            out.c[k] = f;
    }
    return out;
}

void StorePx(u8* p, const Px& px, const PixelFormat& pf) {
    // Fields are not masked here: a mean never exceeds its largest input, so each value still fits
    // its width.
    u32 v = 0;
    for (u32 k = 0; k < 4; ++k)
        if (pf.width[k])
            v |= (k == 3 ? px.a : px.c[k]) << pf.shift[k];
    std::memcpy(p, &v, pf.bytes);
}

// The 2x2 filter for four 8-bit channels with alpha weighting, a pixel
// at a time with the channels in lanes: the chains of the 32-bit formats
// spend their time here. Weighted sums are below 2^24 and are divided
// in float: a correctly rounded quotient truncates to the integer one.
void ReduceQuads8888(u8* dst, u32 dstPitch, const ImgSize& dsz, const u8* src, u32 srcPitch) {
    const __m128i zero = _mm_setzero_si128();
    for (u32 y = 0; y < dsz.height; ++y) {
        const u8* r0 = src + u64(2 * y) * srcPitch;
        const u8* r1 = r0 + srcPitch;
        u8* d = dst + u64(y) * dstPitch;
        for (u32 x = 0; x < dsz.width; ++x, r0 += 8, r1 += 8, d += 4) {
            u32 p[4];
            std::memcpy(p, r0, 8);
            std::memcpy(p + 2, r1, 8);
            const u32 a0 = p[0] >> 24, a1 = p[1] >> 24, a2 = p[2] >> 24, a3 = p[3] >> 24;
            // Bytes widen to 16 bits: lanes 0 to 3 hold the left pixel, lanes 4 to 7 the right
            // one.
            const __m128i top = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r0)), zero);
            const __m128i bottom = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r1)), zero);
            __m128i out;
            if (a0 == a1 && a0 == a2 && a0 == a3) {
                // Rounded means; alpha's is the shared alpha itself.
                __m128i sum = _mm_add_epi16(top, bottom);
                // Adds the right column to the left. The low four lanes then hold four-pixel sums,
                // at most 1020; the upper lanes are ignored when the result is stored.
                sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
                out = _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(2)), 2);
            } else {
                const u32 sumA = a0 + a1 + a2 + a3;
                // Products up to 255 x 255 fit 16 bits unsigned.
                auto weights = [](u32 l, u32 r) {
                    const i16 a = i16(l), b = i16(r);
                    return _mm_setr_epi16(a, a, a, a, b, b, b, b);
                };
                // The low half of each product is the whole product, and unpacking with zero
                // widens it as unsigned, which values above 32767 need.
                const __m128i wt = _mm_mullo_epi16(top, weights(a0, a1)),
                              wb = _mm_mullo_epi16(bottom, weights(a2, a3));
                const __m128i products =
                    _mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi16(wt, zero), _mm_unpackhi_epi16(wt, zero)),
                                  _mm_add_epi32(_mm_unpacklo_epi16(wb, zero), _mm_unpackhi_epi16(wb, zero)));
                const __m128i q = _mm_cvttps_epi32(
                    _mm_div_ps(_mm_cvtepi32_ps(products), _mm_set1_ps(float(sumA))));
                // The alpha lane holds alpha weighted by itself, so it is overwritten with the
                // truncated mean, as in FilterPx. 16-bit element 6 is the low half of 32-bit lane
                // 3, whose high half is already 0.
                out = _mm_packs_epi32(_mm_insert_epi16(q, i32(sumA / 4), 6), zero);
            }
            const u32 v = u32(_mm_cvtsi128_si32(_mm_packus_epi16(out, zero)));
            std::memcpy(d, &v, 4);
        }
    }
}

void ReducePixels(u8* dst, u32 dstPitch, const ImgSize& dsz, const u8* src, u32 srcPitch,
                  const PixelFormat& pf, u32 sx, u32 sy) {
    u32 n = sx * sy;
    if (n == 4 && pf.bytes == 4 && pf.family == ALPHA_AWARE)
        return ReduceQuads8888(dst, dstPitch, dsz, src, srcPitch);
    for (u32 y = 0; y < dsz.height; ++y) {
        const u8* r0 = src + u64(y * sy) * srcPitch;
        const u8* r1 = r0 + u64(sy - 1) * srcPitch;
        u8* d = dst + u64(y) * dstPitch;
        for (u32 x = 0; x < dsz.width; ++x) {
            u32 x0 = x * sx * pf.bytes, x1 = x0 + (sx - 1) * pf.bytes;
            Px in[4] = {LoadPx(r0 + x0, pf), {}, {}, {}};
            if (n == 4) {
                in[1] = LoadPx(r0 + x1, pf);
                in[2] = LoadPx(r1 + x0, pf);
                in[3] = LoadPx(r1 + x1, pf);
            } else {
                in[1] = sx == 2 ? LoadPx(r0 + x1, pf) : LoadPx(r1 + x0, pf);
            }
            StorePx(d + x * pf.bytes, FilterPx(in, n, pf.family, pf.channels), pf);
        }
    }
}

// ---- block formats ----

struct BlockFormat {
    // type and mode are passed on to the ImgDxt calls; zero bytes marks a format without a block
    // kernel.
    u32 bytes, type, mode;
    Family family;
    bool unpremultiply, alphaOnly;
};

BlockFormat BlockFormatOf(ImgPixelFormat f) {
    switch (f) {
    case IMG_FMT_DXT1: return {8, 1, 0, ONE_BIT, false, false};
    case IMG_FMT_DXT2: return {16, 2, 1, ALPHA_AWARE, true, false};
    case IMG_FMT_DXT3: return {16, 2, 0, ALPHA_AWARE, false, false};
    case IMG_FMT_DXT4: return {16, 3, 1, ALPHA_AWARE, true, false};
    case IMG_FMT_DXT5: return {16, 3, 0, ALPHA_AWARE, false, false};
    case IMG_FMT_DXTA: return {8, 3, 3, PLAIN, false, true};
    case IMG_FMT_DXTL: return {16, 3, 0, PLAIN, false, false};
    default: return {0, PLAIN, 0, PLAIN, false, false};
    }
}

void DecodeForFilter(u32* px, const u8* block, const BlockFormat& bf) {
    if (bf.alphaOnly) {
        ImgDxtDecodeAlphaBlock(px, block);
        for (u32 i = 0; i < 16; ++i)
            px[i] &= 0xFF000000u;
        return;
    }
    // Premultiplied blocks come out as stored, then are divided here with
    // truncation.
    ImgDxtDecodeBlock(px, block, bf.type, bf.unpremultiply ? 0 : bf.mode);
    if (!bf.unpremultiply)
        return;
    for (u32 i = 0; i < 16; ++i) {
        // A stored 64 at alpha 128 becomes 255 * 64 / 128 = 127; a colour above its alpha is
        // capped at 255. Pixels with alpha 0 stay as decoded, which avoids dividing by zero.
        u32 a = px[i] >> 24;
        if (!a)
            continue;
        u32 out = a << 24;
        for (u32 s = 0; s < 24; s += 8) {
            u32 c = 255 * ((px[i] >> s) & 0xFF) / a;
            out |= (c > 255 ? 255 : c) << s;
        }
        px[i] = out;
    }
}

inline Px Split(u32 p) {
    return {p >> 24, {p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF}};
}

inline u32 Join(const Px& p) {
    return p.a << 24 | p.c[2] << 16 | p.c[1] << 8 | p.c[0];
}

void ReduceBlocks(u8* dst, u32 dstPitch, const ImgSize& dsz, const u8* src, u32 srcPitch,
                  const ImgSize& ssz, const BlockFormat& bf, u32 sx, u32 sy) {
    // A destination block is filled from up to four source blocks, each reduced to one 2x2
    // quadrant. If a direction is not halved, one source block covers all four rows or columns.
    u32 nx = sx == 2 ? 2 : 1, ny = sy == 2 ? 2 : 1;
    for (u32 by = 0; 4 * by < dsz.height; ++by) {
        for (u32 bx = 0; 4 * bx < dsz.width; ++bx) {
            u32 out[16], px[16];
            bool haveRead = false;
            for (u32 qy = 0; qy < ny; ++qy) {
                for (u32 qx = 0; qx < nx; ++qx) {
                    u32 cx = sx == 2 ? 2 * bx + qx : 0, cy = sy == 2 ? 2 * by + qy : 0;
                    // Small levels have no second source block to read: halving 4x4 to 2x2 finds
                    // only block 0, so quadrants past the edge reuse the pixels last decoded. The
                    // first block is always read, so px is set before use.
                    if ((4 * cx < ssz.width && 4 * cy < ssz.height) || !haveRead) {
                        DecodeForFilter(px, src + u64(cy) * srcPitch + cx * bf.bytes, bf);
                        haveRead = true;
                    }
                    // Block part: a quadrant, two columns or two rows.
                    u32 w = sx == 2 ? 2 : 4, h = sy == 2 ? 2 : 4;
                    for (u32 y = 0; y < h; ++y) {
                        for (u32 x = 0; x < w; ++x) {
                            u32 ix = sx == 2 ? 2 * x : x, iy = sy == 2 ? 2 * y : y;
                            Px in[4] = {Split(px[4 * iy + ix]), {}, {}, {}};
                            u32 n = 1;
                            if (sx == 2)
                                in[n++] = Split(px[4 * iy + ix + 1]);
                            if (sy == 2)
                                in[n++] = Split(px[4 * (iy + 1) + ix]);
                            if (sx == 2 && sy == 2)
                                in[n++] = Split(px[4 * (iy + 1) + ix + 1]);
                            u32 ox = (sx == 2 ? 2 * qx : 0) + x, oy = (sy == 2 ? 2 * qy : 0) + y;
                            out[4 * oy + ox] = Join(FilterPx(in, n, bf.family, 3));
                        }
                    }
                }
            }
            u32 words[4], count = 0;
            ImgDxtEncodeBlock(words, &count, out, bf.type, bf.mode);
            std::memcpy(dst + u64(by) * dstPitch + bx * bf.bytes, words, count * 4);
        }
    }
}

}  // namespace

// Applies the same format test that ImgMipGenerate treats as fatal, so callers can ask first.
bool ImgMipHasKernel(ImgPixelFormat format) {
    return !(ImgFmtGetFlags(format) & IMG_FMT_FLAG_PALETTE) &&
           (PixelFormatOf(format).bytes || BlockFormatOf(format).bytes);
}

void ImgMipGenerate(ImgLevelTable* levels, ImgPixelFormat format, const ImgSize& size,
                    const u32* pitches, u32 start, u32 end) {
    if (ImgFmtGetFlags(format) & IMG_FMT_FLAG_PALETTE)
        AssertFatal("paletted mips", "ImgMip", __LINE__);
    if (start == 0)
        AssertFatal("mip start level 0", "ImgMip", __LINE__);
    if (end < start)
        AssertFatal("mip end below start", "ImgMip", __LINE__);
    PixelFormat pf = PixelFormatOf(format);
    BlockFormat bf = BlockFormatOf(format);
    if (!pf.bytes && !bf.bytes)
        AssertFatal("no mip kernel for the format", "ImgMip", __LINE__);
    // Tight row size: block formats round the width up to whole blocks, so width 10 with 8-byte
    // blocks takes 3 * 8 = 24 bytes.
    auto packed = [&](const ImgSize& s) {
        return bf.bytes ? (s.width + 3) / 4 * bf.bytes : s.width * pf.bytes;
    };
    ImgSize src = {size.width >> (start - 1), size.height >> (start - 1)};
    src.width = src.width ? src.width : 1;
    src.height = src.height ? src.height : 1;
    // A missing pitch array or a zero entry means the rows are packed.
    u32 srcPitch = pitches && pitches[start - 1] ? pitches[start - 1] : packed(src);
    // Level end is not written, and start equal to end writes nothing.
    for (u32 i = start; i < end; ++i) {
        // The filter pairs pixels, so a side must be even or already 1. A 12x4 level gives 6x2 and
        // then 3x1, which cannot be reduced further.
        if (src.width != 1 && src.width % 2)
            AssertFatal("odd mip source width", "ImgMip", __LINE__);
        if (src.height != 1 && src.height % 2)
            AssertFatal("odd mip source height", "ImgMip", __LINE__);
        if (src.width == 1 && src.height == 1)
            AssertFatal("nothing left to reduce", "ImgMip", __LINE__);
        ImgSize dst = {src.width > 1 ? src.width / 2 : 1, src.height > 1 ? src.height / 2 : 1};
        u32 dstPitch = pitches && pitches[i] ? pitches[i] : packed(dst);
        u32 sx = src.width > 1 ? 2 : 1, sy = src.height > 1 ? 2 : 1;
        if (bf.bytes)
            ReduceBlocks(levels[i], dstPitch, dst, levels[i - 1], srcPitch, src, bf, sx, sy);
        else
            ReducePixels(levels[i], dstPitch, dst, levels[i - 1], srcPitch, pf, sx, sy);
        src = dst;
        srcPitch = dstPitch;
    }
}
