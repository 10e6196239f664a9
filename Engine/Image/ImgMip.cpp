#include "Engine/Image/ImgMip.h"

#include <cstring>

#include "Base/rtl/Assert.h"

// Interim form: the 32-bit and one-byte formats only.
namespace {

u32 Load32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

// Alpha-aware average of n ARGB words (n = 2 or 4).
u32 Filter32(const u32* px, u32 n) {
    u32 a0 = px[0] >> 24;
    bool same = true;
    u32 sumA = 0;
    for (u32 i = 0; i < n; ++i) {
        same = same && (px[i] >> 24) == a0;
        sumA += px[i] >> 24;
    }
    u32 out = 0;
    for (u32 shift = 0; shift < 24; shift += 8) {
        u32 c;
        if (same) {
            u32 s = 0;
            for (u32 i = 0; i < n; ++i)
                s += (px[i] >> shift) & 0xFF;
            c = (s + n / 2) / n;
        } else {
            u32 s = 0;
            for (u32 i = 0; i < n; ++i)
                s += ((px[i] >> shift) & 0xFF) * (px[i] >> 24);
            c = s / sumA;
        }
        out |= c << shift;
    }
    u32 a = same ? a0 : sumA / n;
    return out | a << 24;
}

void Reduce(u8* dst, u32 dstPitch, const ImgSize& dsz, const u8* src, u32 srcPitch, u32 bpp,
            u32 sx, u32 sy) {
    for (u32 y = 0; y < dsz.height; ++y) {
        const u8* r0 = src + u64(y * sy) * srcPitch;
        const u8* r1 = r0 + (sy - 1) * srcPitch;
        u8* d = dst + u64(y) * dstPitch;
        for (u32 x = 0; x < dsz.width; ++x) {
            u32 x0 = x * sx, x1 = x0 + sx - 1;
            if (bpp == 4) {
                u32 px[4] = {Load32(r0 + x0 * 4), Load32(r0 + x1 * 4), Load32(r1 + x0 * 4),
                             Load32(r1 + x1 * 4)};
                u32 n = 4;
                if (sx == 1 || sy == 1) {
                    px[1] = sx == 1 ? px[2] : px[1];
                    n = 2;
                }
                u32 v = Filter32(px, n);
                std::memcpy(d + x * 4, &v, 4);
            } else {
                u32 n = (sx == 1 || sy == 1) ? 2 : 4;
                u32 s = n == 2 ? r0[x0] + (sx == 1 ? r1[x0] : r0[x1])
                               : r0[x0] + r0[x1] + r1[x0] + r1[x1];
                d[x] = u8((s + n / 2) / n);
            }
        }
    }
}

}  // namespace

void ImgMipGenerate(ImgLevelTable* levels, ImgPixelFormat format, const ImgSize& size,
                    const u32* pitches, u32 start, u32 end) {
    ASSERT(!(ImgFmtGetFlags(format) & IMG_FMT_FLAG_PALETTE));
    ASSERT(start != 0);
    ASSERT(end >= start);
    u32 bpp;
    switch (format) {
    case IMG_FMT_ARGB8888:
    case IMG_FMT_XRGB8888: bpp = 4; break;
    case IMG_FMT_AL8:
    case IMG_FMT_L8:
    case IMG_FMT_A8: bpp = 1; break;
    default: AssertFatal("no mip kernel for the format", TL_FILE, __LINE__);
    }
    ImgSize src = {size.width >> (start - 1), size.height >> (start - 1)};
    src.width = src.width ? src.width : 1;
    src.height = src.height ? src.height : 1;
    u32 srcPitch = pitches && pitches[start - 1] ? pitches[start - 1] : src.width * bpp;
    for (u32 i = start; i < end; ++i) {
        ASSERT(src.width == 1 || src.width % 2 == 0);
        ASSERT(src.height == 1 || src.height % 2 == 0);
        ASSERT(src.width > 1 || src.height > 1);
        ImgSize dst = {src.width > 1 ? src.width / 2 : 1, src.height > 1 ? src.height / 2 : 1};
        u32 dstPitch = pitches && pitches[i] ? pitches[i] : dst.width * bpp;
        Reduce(levels[i], dstPitch, dst, levels[i - 1], srcPitch, bpp, src.width > 1 ? 2 : 1,
               src.height > 1 ? 2 : 1);
        src = dst;
        srcPitch = dstPitch;
    }
}
