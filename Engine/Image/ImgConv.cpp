// Conversion kernels between the uncompressed formats, and the registration
// of every converter.
#include <immintrin.h>

#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/CpuCaps.h"
#include "Base/rtl/Mem.h"
#include "Engine/Image/ImgAlpha.h"
#include "Engine/Image/ImgConvKernels.h"

namespace {

using namespace imgconv;

// Applies op to each pixel, with SB source and DB destination bytes per pixel. The pitches are
// signed and added after every row, so a negative pitch walks an image bottom-up. Any padding
// between rows is left untouched.
template <u32 SB, u32 DB, class Op>
inline void Walk(u8* dst, i32 dstPitch, const u8* src, i32 srcPitch, const ImgSize* size, Op op) {
    u32 w = size->width;
    for (u32 y = 0; y < size->height; ++y, dst += dstPitch, src += srcPitch) {
        for (u32 x = 0; x < w; ++x)
            ImgPxStore<DB>(dst + x * DB, op(ImgPxLoad<SB>(src + x * SB)));
    }
}

// The destination pixel is read before it is written.
template <u32 SB, u32 DB, class Op>
inline void WalkBlend(u8* dst, i32 dstPitch, const u8* src, i32 srcPitch, const ImgSize* size,
                      Op op) {
    u32 w = size->width;
    for (u32 y = 0; y < size->height; ++y, dst += dstPitch, src += srcPitch) {
        for (u32 x = 0; x < w; ++x)
            ImgPxStore<DB>(dst + x * DB,
                           op(ImgPxLoad<SB>(src + x * SB), ImgPxLoad<DB>(dst + x * DB)));
    }
}

// Copies a byte into red, green and blue: 0x80 gives 0x808080. l must not exceed 255, or the
// copies carry into each other.
inline u32 Grey(u32 l) {
    return l * 0x010101u;
}

// Widening to ARGB 8888.
inline u32 FromXrgb(u32 p) { return p | 0xFF000000u; }
inline u32 From4444(u32 p) {
    return Prec(IMG_PREC_4_TO_8, p >> 12) << 24 | Prec(IMG_PREC_4_TO_8, (p >> 8) & 15) << 16 |
           Prec(IMG_PREC_4_TO_8, (p >> 4) & 15) << 8 | Prec(IMG_PREC_4_TO_8, p & 15);
}
inline u32 From1555(u32 p) {
    return ((p & 0x8000) ? 0xFF000000u : 0) | Prec(IMG_PREC_5_TO_8, (p >> 10) & 31) << 16 |
           Prec(IMG_PREC_5_TO_8, (p >> 5) & 31) << 8 | Prec(IMG_PREC_5_TO_8, p & 31);
}
inline u32 From888(u32 p) { return p | 0xFF000000u; }
inline u32 From565(u32 p) {
    return 0xFF000000u | Prec(IMG_PREC_5_TO_8, p >> 11) << 16 |
           Prec(IMG_PREC_6_TO_8, (p >> 5) & 63) << 8 | Prec(IMG_PREC_5_TO_8, p & 31);
}
inline u32 From555(u32 p) {
    return 0xFF000000u | Prec(IMG_PREC_5_TO_8, (p >> 10) & 31) << 16 |
           Prec(IMG_PREC_5_TO_8, (p >> 5) & 31) << 8 | Prec(IMG_PREC_5_TO_8, p & 31);
}
inline u32 FromAl88(u32 p) { return (p >> 8) << 24 | Grey(p & 0xFF); }
inline u32 FromAl44(u32 p) {
    return Prec(IMG_PREC_4_TO_8, p >> 4) << 24 | Grey(Prec(IMG_PREC_4_TO_8, p & 15));
}
// One byte serves as alpha and as all three colours: 0x40 becomes 0x40404040.
inline u32 FromAl8(u32 p) { return p * 0x01010101u; }
inline u32 FromL8(u32 p) { return 0xFF000000u | Grey(p); }
inline u32 FromA8(u32 p) { return p << 24 | 0xFFFFFFu; }
// The stored bytes are signed and ARGB 8888 channels are not, so flipping the top bit moves zero
// to the middle: 0x00 becomes 0x80, 0x80 becomes 0x00 and 0x7F becomes 0xFF. The low byte goes to
// red, the high byte to green; blue and alpha are filled with 255.
inline u32 FromVu88(u32 p) {
    return 0xFF0000FFu | ((p & 0xFF) ^ 0x80) << 16 | ((p >> 8) ^ 0x80) << 8;
}

// Narrowing from ARGB 8888.
inline u32 To888(u32 c) { return c & 0xFFFFFFu; }
inline u32 To555(u32 c) {
    return Prec(IMG_PREC_8_TO_5, (c >> 16) & 0xFF) << 10 |
           Prec(IMG_PREC_8_TO_5, (c >> 8) & 0xFF) << 5 | Prec(IMG_PREC_8_TO_5, c & 0xFF);
}
inline u32 ToAl88(u32 c) { return (c >> 24) << 8 | Lum(c); }
inline u32 ToAl44(u32 c) {
    return Prec(IMG_PREC_8_TO_4, c >> 24) << 4 | Prec(IMG_PREC_8_TO_4, Lum(c));
}
// The inverse of FromVu88: flipping the same bits again restores the stored bytes. Blue and alpha
// are lost.
inline u32 ToVu88(u32 c) { return (((c >> 8) & 0xFF) ^ 0x80) << 8 | (((c >> 16) & 0xFF) ^ 0x80); }

// Palette matching is a lookup by the colour's 565 value, so colours that agree in those bits
// share an entry. Alpha below 128 goes to the transparent slot whatever the colour.
inline u32 ToP8(u32 c, const ImgPalIndexTable* index) {
    return (c >> 24) >= 128 ? index->index[To565(c)] : index->index[IMG_PAL_TRANSPARENT];
}

// Source over destination by the source alpha on 16 levels; alpha is the larger.
inline u32 BlendArgb(u32 s, u32 d) {
    u32 as = s >> 24, ad = d >> 24;
    // Rounds alpha to 0..15: 255 gives 3953 / 255 = 15, 128 gives 2048 / 255 = 8, and 8 gives 248
    // / 255 = 0, the same level as no alpha at all.
    u32 k = (as * 15 + 128) / 255;
    const u32* ms = ImgBlendTable[k];
    const u32* md = ImgBlendTable[15 - k];
    u32 r = ms[(s >> 16) & 0xFF] + md[(d >> 16) & 0xFF];
    u32 g = ms[(s >> 8) & 0xFF] + md[(d >> 8) & 0xFF];
    u32 b = ms[s & 0xFF] + md[d & 0xFF];
    // The channels are joined without masks or clamping, so entries from the paired rows k and 15
    // - k of ImgBlendTable must not sum above 255, or green would carry into red.
    return (as > ad ? as : ad) << 24 | r << 16 | g << 8 | b;
}

// ---- kernels ----

template <u32 B>
IMG_KERNEL(CopyRows) {
    (void)dstPal;
    (void)dstIndex;
    (void)srcPal;
    u32 row = size->width * B;
    if (size->height == 0 || row == 0)
        return;
    // With both pitches equal to the row size there are no gaps, so one copy covers the image.
    // Otherwise padding is skipped row by row, and bytes in the destination's padding survive.
    if (dstPitch == i32(row) && srcPitch == i32(row)) {
        MemCopy(dst, src, row * size->height);
        return;
    }
    for (u32 y = 0; y < size->height; ++y, dst += dstPitch, src += srcPitch)
        MemCopy(dst, src, row);
}

template <u32 BlockBytes>
IMG_KERNEL(CopyBlocks) {
    (void)dstPal;
    (void)dstIndex;
    (void)srcPal;
    // Sizes count 4x4 blocks, rounded up: 5 by 1 pixels take 2 blocks in 1 row. The pitches here
    // step over one row of blocks, not one row of pixels.
    u32 row = (size->width + 3) / 4 * BlockBytes, rows = (size->height + 3) / 4;
    if (rows == 0 || row == 0)
        return;
    if (dstPitch == i32(row) && srcPitch == i32(row)) {
        MemCopy(dst, src, row * rows);
        return;
    }
    for (u32 y = 0; y < rows; ++y, dst += dstPitch, src += srcPitch)
        MemCopy(dst, src, row);
}

// The alpha half (first 8 bytes) of each 16-byte block.
IMG_KERNEL(CopyAlphaHalves) {
    (void)dstPal;
    (void)dstIndex;
    (void)srcPal;
    // The other 8 bytes of each destination block keep their old content, so the colours already
    // there survive.
    u32 blocks = (size->width + 3) / 4, rows = (size->height + 3) / 4;
    for (u32 y = 0; y < rows; ++y, dst += dstPitch, src += srcPitch) {
        for (u32 b = 0; b < blocks; ++b)
            MemCopy(dst + b * 16, src + b * 16, 8);
    }
}

// Turns a per-pixel function into a kernel. Op is a template argument, so each instance is a plain
// function pointer that the registration table can hold without any extra state.
template <u32 SB, u32 DB, u32 (*Op)(u32)>
IMG_KERNEL(Map) {
    (void)dstPal;
    (void)dstIndex;
    (void)srcPal;
    Walk<SB, DB>(dst, dstPitch, src, srcPitch, size, Op);
}

IMG_KERNEL(R32fToArgb8888) {
    (void)dstPal;
    (void)dstIndex;
    (void)srcPal;
    Walk<4, 4>(dst, dstPitch, src, srcPitch, size, [](u32 bits) {
        float f;
        std::memcpy(&f, &bits, 4);
        // The product is truncated, not rounded: 0.5 gives 127.5 and so 127.
        float p = 255.0f * f;
        // Out of range: clamped; NaN gives 0.
        u32 v = !(p > 0.0f) ? 0 : p >= 255.0f ? 255 : u32(p);
        return 0xFF000000u | Grey(v);
    });
}

// srcPal must point to 256 colours, whatever indices the image uses. The local copy keeps lookups
// independent of the writes to dst.
IMG_KERNEL(P8ToArgb8888) {
    (void)dstPal;
    (void)dstIndex;
    u32 pal[256];
    MemCopy(pal, srcPal, sizeof(pal));
    Walk<1, 4>(dst, dstPitch, src, srcPitch, size, [&](u32 i) { return pal[i]; });
}

// Palette alpha is not masked off; the three-byte store has no place for it.
IMG_KERNEL(P8ToRgb888) {
    (void)dstPal;
    (void)dstIndex;
    u32 pal[256];
    MemCopy(pal, srcPal, sizeof(pal));
    Walk<1, 3>(dst, dstPitch, src, srcPitch, size, [&](u32 i) { return pal[i]; });
}

IMG_KERNEL(Argb8888ToP8) {
    (void)dstPal;
    (void)srcPal;
    Walk<4, 1>(dst, dstPitch, src, srcPitch, size, [&](u32 c) { return ToP8(c, dstIndex); });
}

// Red and blue share the 5-bit value and green gets 6 bits: 0x80 gives 16, 32, 16, packed as
// 0x8410.
inline u32 L8To565(u32 l) {
    u32 f5 = Prec(IMG_PREC_8_TO_5, l);
    return f5 << 11 | Prec(IMG_PREC_8_TO_6, l) << 5 | f5;
}
inline u32 A8To4444(u32 a) { return Prec(IMG_PREC_8_TO_4, a) << 12 | 0xFFF; }

// The two hottest pairs, eight pixels a step; the arithmetic equals the
// precision tables (widening repeats the top bits, narrowing rounds back).
typedef u32 V8u __attribute__((vector_size(32)));
typedef u16 V8h __attribute__((vector_size(16)));

__attribute__((always_inline)) inline void NarrowRow565(u8* dst, const u8* src, u32 w) {
    u32 x = 0;
    for (; x + 8 <= w; x += 8) {
        V8u c;
        std::memcpy(&c, src + x * 4, 32);
        V8h r = __builtin_convertvector((c >> 16) & 255, V8h);
        V8h g = __builtin_convertvector((c >> 8) & 255, V8h);
        V8h b = __builtin_convertvector(c & 255, V8h);
        // Subtracting the top bits before rounding keeps full intensity in range: 255 - 7 + 4 =
        // 252, and 252 >> 3 = 31. Plain rounding would give 259 >> 3 = 32, which no longer fits 5
        // bits.
        r = (r - (r >> 5) + 4) >> 3;
        g = (g - (g >> 6) + 2) >> 2;
        b = (b - (b >> 5) + 4) >> 3;
        V8h out = r << 11 | g << 5 | b;
        std::memcpy(dst + x * 2, &out, 16);
    }
    // The remaining 0 to 7 pixels use the scalar functions; both ways must agree, or a colour
    // would change with its column.
    for (; x < w; ++x)
        ImgPxStore<2>(dst + x * 2, To565(ImgPxLoad<4>(src + x * 4)));
}

__attribute__((always_inline)) inline void WidenRow565(u8* dst, const u8* src, u32 w) {
    u32 x = 0;
    for (; x + 8 <= w; x += 8) {
        V8h h;
        std::memcpy(&h, src + x * 2, 16);
        V8u p = __builtin_convertvector(h, V8u);
        // p is zero-extended to 32 bits, so the red shift needs no mask. Repeating the top bits
        // below maps 31 to 248 | 7 = 255 and 16 to 128 | 4 = 132.
        V8u r = p >> 11, g = (p >> 5) & 63, b = p & 31;
        V8u out =
            0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
        std::memcpy(dst + x * 4, &out, 32);
    }
    for (; x < w; ++x)
        ImgPxStore<4>(dst + x * 4, From565(ImgPxLoad<2>(src + x * 2)));
}

using RowFn = void (*)(u8*, const u8*, u32);
void NarrowRow565Plain(u8* d, const u8* s, u32 w) { NarrowRow565(d, s, w); }
// Sixteen pixels a step: the channels are packed to 16-bit lanes first, so
// the rounding runs on sixteen lanes at once.
__attribute__((target("avx2"))) void NarrowRow565Avx2(u8* d, const u8* s, u32 w) {
    const __m256i low16 = _mm256_set1_epi32(0xFFFF), low8 = _mm256_set1_epi16(0xFF);
    const __m256i four = _mm256_set1_epi16(4), two = _mm256_set1_epi16(2);
    u32 x = 0;
    for (; x + 16 <= w; x += 16) {
        const __m256i c0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x * 4));
        const __m256i c1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x * 4 + 32));
        // Both packs interleave the halves alike; one permute restores the order.
        const __m256i gb = _mm256_packus_epi32(_mm256_and_si256(c0, low16), _mm256_and_si256(c1, low16));
        // Each 16-bit lane of gb holds green over blue, and each lane of ar alpha over red. The
        // inputs are below 65536 after the mask or shift, so the unsigned saturation in the pack
        // never alters them.
        const __m256i ar = _mm256_packus_epi32(_mm256_srli_epi32(c0, 16), _mm256_srli_epi32(c1, 16));
        __m256i b = _mm256_and_si256(gb, low8);
        __m256i g = _mm256_srli_epi16(gb, 8);
        __m256i r = _mm256_and_si256(ar, low8);
        r = _mm256_srli_epi16(_mm256_add_epi16(_mm256_sub_epi16(r, _mm256_srli_epi16(r, 5)), four), 3);
        g = _mm256_srli_epi16(_mm256_add_epi16(_mm256_sub_epi16(g, _mm256_srli_epi16(g, 6)), two), 2);
        b = _mm256_srli_epi16(_mm256_add_epi16(_mm256_sub_epi16(b, _mm256_srli_epi16(b, 5)), four), 3);
        const __m256i out = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(r, 11), _mm256_slli_epi16(g, 5)), b);
        // The packs work within 128-bit halves and leave the quarters as c0 low, c1 low, c0 high,
        // c1 high; 0xD8 picks quarters 0, 2, 1, 3 and brings the pixels back in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x * 2), _mm256_permute4x64_epi64(out, 0xD8));
    }
    // Finishes the row: for w = 29, 16 pixels are done above, then 8 in one vector step and 5
    // singly.
    NarrowRow565(d + x * 2, s + x * 4, w - x);
}
void WidenRow565Plain(u8* d, const u8* s, u32 w) { WidenRow565(d, s, w); }
// The same body as the plain version, but inlined into a function where AVX2 is enabled, so the
// compiler may use 256-bit instructions. It must only run after the CPU check in Pick.
__attribute__((target("avx2"))) void WidenRow565Avx2(u8* d, const u8* s, u32 w) {
    WidenRow565(d, s, w);
}

u32 g_forcePlain = 0;

// Decides anew on each call, so a change of g_forcePlain takes effect with the next image.
RowFn Pick(RowFn plain, RowFn avx2) {
    return !g_forcePlain && CpuHas(CPU_AVX2) ? avx2 : plain;
}

void Rows(RowFn row, u8* dst, i32 dstPitch, const u8* src, i32 srcPitch, const ImgSize* size) {
    for (u32 y = 0; y < size->height; ++y, dst += dstPitch, src += srcPitch)
        row(dst, src, size->width);
}

IMG_KERNEL(Argb8888ToRgb565) {
    (void)dstPal;
    (void)dstIndex;
    (void)srcPal;
    Rows(Pick(NarrowRow565Plain, NarrowRow565Avx2), dst, dstPitch, src, srcPitch, size);
}

IMG_KERNEL(Rgb565ToArgb8888) {
    (void)dstPal;
    (void)dstIndex;
    (void)srcPal;
    Rows(Pick(WidenRow565Plain, WidenRow565Avx2), dst, dstPitch, src, srcPitch, size);
}

// ---- blends ----

template <u32 SB, u32 DB, u32 (*Op)(u32, u32)>
IMG_KERNEL(Blend) {
    (void)dstPal;
    (void)dstIndex;
    (void)srcPal;
    WalkBlend<SB, DB>(dst, dstPitch, src, srcPitch, size, Op);
}

// ARGB 8888 over a widened destination, narrowed back.
template <u32 (*Widen)(u32), u32 (*Narrow)(u32)>
inline u32 OverWidened(u32 s, u32 d) {
    // The source is ARGB 8888 already. When d comes from a format without alpha, Widen makes it
    // opaque and Narrow drops the alpha again.
    return Narrow(BlendArgb(s, Widen(d)));
}
// Both sides widened from the same format.
template <u32 (*Widen)(u32), u32 (*Narrow)(u32)>
inline u32 SameWidened(u32 s, u32 d) {
    return Narrow(BlendArgb(Widen(s), Widen(d)));
}
// One alpha bit leaves nothing to mix: the source pixel replaces the destination or is skipped.
inline u32 Over1555(u32 s, u32 d) { return (s & 0x8000) ? s : d; }
inline u32 MaxByte(u32 s, u32 d) { return s > d ? s : d; }
inline u32 ArgbOverA8(u32 s, u32 d) { return MaxByte(s >> 24, d); }

// Needs both palettes and dstIndex. No mixing takes place: source alpha of 128 or more picks the
// source colour, otherwise the destination's. The chosen colour is matched again even when the
// destination is kept, so its index can change if palette entries share a 565 value.
IMG_KERNEL(P8OverP8) {
    u32 srcColors[256], dstColors[256];
    MemCopy(srcColors, srcPal, sizeof(srcColors));
    MemCopy(dstColors, dstPal, sizeof(dstColors));
    WalkBlend<1, 1>(dst, dstPitch, src, srcPitch, size, [&](u32 s, u32 d) {
        u32 c = (srcColors[s] >> 24) >= 128 ? srcColors[s] : dstColors[d];
        return ToP8(c, dstIndex);
    });
}

// The destination index is turned into a colour, blended, and matched to the palette again. The
// result is transparent only when source and destination alpha are both below 128, as BlendArgb
// keeps the larger.
IMG_KERNEL(Argb8888OverP8) {
    (void)srcPal;
    u32 dstColors[256];
    MemCopy(dstColors, dstPal, sizeof(dstColors));
    WalkBlend<4, 1>(dst, dstPitch, src, srcPitch, size, [&](u32 s, u32 d) {
        return ToP8(BlendArgb(s, dstColors[d]), dstIndex);
    });
}

// One table row. dst, src and flags together form the key and must be unique; a null kernel is
// resolved at registration through ImgConvBlockKernel.
struct Registration {
    u8 dst, src, flags;
    ImgConvertFn kernel;
};

// Short names for the table below. The u8 base matches the fields of Registration, and the
// constants also serve as template arguments to ImgDecodeBlocks.
enum : u8 {
    ARGB = IMG_FMT_ARGB8888, XRGB = IMG_FMT_XRGB8888, A4444 = IMG_FMT_ARGB4444,
    A1555 = IMG_FMT_ARGB1555, R888 = IMG_FMT_RGB888, R565 = IMG_FMT_RGB565, R555 = IMG_FMT_RGB555,
    R32F = IMG_FMT_R32F, AL88 = IMG_FMT_AL88, AL44 = IMG_FMT_AL44, AL8 = IMG_FMT_AL8,
    L8 = IMG_FMT_L8, A8 = IMG_FMT_A8, P8 = IMG_FMT_P8, VU88 = IMG_FMT_VU88, DXT1 = IMG_FMT_DXT1,
    DXT2 = IMG_FMT_DXT2, DXT3 = IMG_FMT_DXT3, DXT4 = IMG_FMT_DXT4, DXT5 = IMG_FMT_DXT5,
    DXTA = IMG_FMT_DXTA, DXTL = IMG_FMT_DXTL, DXTN = IMG_FMT_DXTN,
};

// Block destinations: the kernel comes from the block-writing table.
constexpr ImgConvertFn kBlockWrite = nullptr;
constexpr ImgConvertFn kCopy32 = CopyRows<4>;
constexpr ImgConvertFn kCopy24 = CopyRows<3>;
constexpr ImgConvertFn kCopy16 = CopyRows<2>;
constexpr ImgConvertFn kCopy8 = CopyRows<1>;
constexpr ImgConvertFn kCopyB8 = CopyBlocks<8>;
constexpr ImgConvertFn kCopyB16 = CopyBlocks<16>;
constexpr ImgConvertFn kLum = Map<4, 1, ToLum>;
constexpr ImgConvertFn kBlend32 = Blend<4, 4, BlendArgb>;

// In this order: flags 0 (same format, into ARGB 8888, out of ARGB 8888,
// shortcuts), then flags 1, 2, 3, 4 and 5.
const Registration kRegistrations[] = {
    // Flags 0: every format to itself.
    {ARGB, ARGB, 0, kCopy32},
    {XRGB, XRGB, 0, kCopy32},
    {A4444, A4444, 0, kCopy16},
    {A1555, A1555, 0, kCopy16},
    {R888, R888, 0, kCopy24},
    {R565, R565, 0, kCopy16},
    {R555, R555, 0, kCopy16},
    {R32F, R32F, 0, kCopy32},
    {AL88, AL88, 0, kCopy16},
    {AL44, AL44, 0, kCopy8},
    {AL8, AL8, 0, kCopy8},
    {L8, L8, 0, kCopy8},
    {A8, A8, 0, kCopy8},
    {P8, P8, 0, kCopy8},
    {VU88, VU88, 0, kCopy16},
    {DXT1, DXT1, 0, kCopyB8},
    {DXT2, DXT2, 0, kCopyB16},
    {DXT3, DXT3, 0, kCopyB16},
    {DXT4, DXT4, 0, kCopyB16},
    {DXT5, DXT5, 0, kCopyB16},
    {DXTA, DXTA, 0, kCopyB8},
    {DXTL, DXTL, 0, kCopyB16},
    {DXTN, DXTN, 0, kCopyB16},
    // Flags 0: into ARGB 8888.
    {ARGB, XRGB, 0, Map<4, 4, FromXrgb>},
    {ARGB, A4444, 0, Map<2, 4, From4444>},
    {ARGB, A1555, 0, Map<2, 4, From1555>},
    {ARGB, R888, 0, Map<3, 4, From888>},
    {ARGB, R565, 0, Rgb565ToArgb8888},
    {ARGB, R555, 0, Map<2, 4, From555>},
    {ARGB, R32F, 0, R32fToArgb8888},
    {ARGB, AL88, 0, Map<2, 4, FromAl88>},
    {ARGB, AL44, 0, Map<1, 4, FromAl44>},
    {ARGB, AL8, 0, Map<1, 4, FromAl8>},
    {ARGB, L8, 0, Map<1, 4, FromL8>},
    {ARGB, A8, 0, Map<1, 4, FromA8>},
    {ARGB, P8, 0, P8ToArgb8888},
    {ARGB, VU88, 0, Map<2, 4, FromVu88>},
    {ARGB, DXT1, 0, ImgDecodeBlocks<ARGB, DXT1>},
    {ARGB, DXT2, 0, ImgDecodeBlocks<ARGB, DXT2>},
    {ARGB, DXT3, 0, ImgDecodeBlocks<ARGB, DXT3>},
    {ARGB, DXT4, 0, ImgDecodeBlocks<ARGB, DXT4>},
    {ARGB, DXT5, 0, ImgDecodeBlocks<ARGB, DXT5>},
    {ARGB, DXTA, 0, ImgDecodeBlocks<ARGB, DXTA>},
    {ARGB, DXTL, 0, ImgDecodeBlocks<ARGB, DXTL>},
    {ARGB, DXTN, 0, ImgDecodeBlocks<ARGB, DXTN>},
    // Flags 0: out of ARGB 8888 (none into R 32F).
    {XRGB, ARGB, 0, kCopy32},
    {A4444, ARGB, 0, Map<4, 2, To4444>},
    {A1555, ARGB, 0, Map<4, 2, To1555>},
    {R888, ARGB, 0, Map<4, 3, To888>},
    {R565, ARGB, 0, Argb8888ToRgb565},
    {R555, ARGB, 0, Map<4, 2, To555>},
    {AL88, ARGB, 0, Map<4, 2, ToAl88>},
    {AL44, ARGB, 0, Map<4, 1, ToAl44>},
    {AL8, ARGB, 0, kLum},
    {L8, ARGB, 0, kLum},
    {A8, ARGB, 0, Map<4, 1, ToA8>},
    {P8, ARGB, 0, Argb8888ToP8},
    {VU88, ARGB, 0, Map<4, 2, ToVu88>},
    {DXT1, ARGB, 0, kBlockWrite},
    {DXT2, ARGB, 0, kBlockWrite},
    {DXT3, ARGB, 0, kBlockWrite},
    {DXT4, ARGB, 0, kBlockWrite},
    {DXT5, ARGB, 0, kBlockWrite},
    {DXTA, ARGB, 0, kBlockWrite},
    {DXTL, ARGB, 0, kBlockWrite},
    {DXTN, ARGB, 0, kBlockWrite},
    // Flags 0: shortcuts.
    {DXT5, A4444, 0, kBlockWrite},
    {R565, L8, 0, Map<1, 2, L8To565>},
    {A4444, A8, 0, Map<1, 2, A8To4444>},
    {R888, P8, 0, P8ToRgb888},
    {A1555, DXT1, 0, ImgDecodeBlocks<A1555, DXT1>},
    {R565, DXT1, 0, ImgDecodeBlocks<R565, DXT1>},
    {L8, DXT1, 0, ImgDecodeBlocks<L8, DXT1>},
    {A8, DXT1, 0, ImgDecodeBlocks<A8, DXT1>},
    {DXT3, DXT1, 0, kBlockWrite},
    {DXT5, DXT1, 0, kBlockWrite},
    {A4444, DXT2, 0, ImgDecodeBlocks<A4444, DXT2>},
    {A4444, DXT3, 0, ImgDecodeBlocks<A4444, DXT3>},
    {DXT1, DXT3, 0, kBlockWrite},
    {A4444, DXT4, 0, ImgDecodeBlocks<A4444, DXT4>},
    {A4444, DXT5, 0, ImgDecodeBlocks<A4444, DXT5>},
    {DXT3, DXT5, 0, kBlockWrite},
    {A4444, DXTA, 0, ImgDecodeBlocks<A4444, DXTA>},
    {DXT5, DXTA, 0, kBlockWrite},
    {R565, DXTL, 0, ImgDecodeBlocks<R565, DXTL>},
    {DXT1, DXTL, 0, kBlockWrite},

    // Flags 1: every format over itself but R 32F and DXTN.
    {ARGB, ARGB, 1, kBlend32},
    {XRGB, XRGB, 1, kBlend32},
    {A4444, A4444, 1, Blend<2, 2, SameWidened<From4444, To4444>>},
    {A1555, A1555, 1, Blend<2, 2, Over1555>},
    {R888, R888, 1, kCopy24},
    {R565, R565, 1, kCopy16},
    {R555, R555, 1, kCopy16},
    {AL88, AL88, 1, Blend<2, 2, SameWidened<FromAl88, ToAl88>>},
    {AL44, AL44, 1, Blend<1, 1, SameWidened<FromAl44, ToAl44>>},
    {AL8, AL8, 1, Blend<1, 1, SameWidened<FromAl8, ToLum>>},
    {L8, L8, 1, kCopy8},
    {A8, A8, 1, Blend<1, 1, MaxByte>},
    {P8, P8, 1, P8OverP8},
    {VU88, VU88, 1, kCopy16},
    {DXT1, DXT1, 1, kBlockWrite},
    {DXT2, DXT2, 1, kBlockWrite},
    {DXT3, DXT3, 1, kBlockWrite},
    {DXT4, DXT4, 1, kBlockWrite},
    {DXT5, DXT5, 1, kBlockWrite},
    {DXTA, DXTA, 1, kCopyB8},
    {DXTL, DXTL, 1, kCopyB16},
    // Flags 1: ARGB 8888 over every other format but R 32F, VU 88 and DXTN.
    {XRGB, ARGB, 1, Blend<4, 4, BlendArgb>},
    {A4444, ARGB, 1, Blend<4, 2, OverWidened<From4444, To4444>>},
    {A1555, ARGB, 1, Blend<4, 2, OverWidened<From1555, To1555>>},
    {R888, ARGB, 1, Blend<4, 3, OverWidened<From888, To888>>},
    {R565, ARGB, 1, Blend<4, 2, OverWidened<From565, To565>>},
    {R555, ARGB, 1, Blend<4, 2, OverWidened<From555, To555>>},
    {AL88, ARGB, 1, Blend<4, 2, OverWidened<FromAl88, ToAl88>>},
    {AL44, ARGB, 1, Blend<4, 1, OverWidened<FromAl44, ToAl44>>},
    {AL8, ARGB, 1, Blend<4, 1, OverWidened<FromAl8, ToLum>>},
    {L8, ARGB, 1, Blend<4, 1, OverWidened<FromL8, ToLum>>},
    {A8, ARGB, 1, Blend<4, 1, ArgbOverA8>},
    {P8, ARGB, 1, Argb8888OverP8},
    {DXT1, ARGB, 1, kBlockWrite},
    {DXT2, ARGB, 1, kBlockWrite},
    {DXT3, ARGB, 1, kBlockWrite},
    {DXT4, ARGB, 1, kBlockWrite},
    {DXT5, ARGB, 1, kBlockWrite},
    {DXTA, ARGB, 1, kBlockWrite},
    {DXTL, ARGB, 1, kBlockWrite},
    // Flags 1: block transcoding blends.
    {DXT1, DXT2, 1, kBlockWrite},
    {DXT3, DXT2, 1, kBlockWrite},
    {DXT1, DXT3, 1, kBlockWrite},
    {DXT5, A4444, 1, kBlockWrite},

    // Flags 2.
    {DXT1, ARGB, 2, kBlockWrite},
    // Flags 3.
    {DXT1, ARGB, 3, kBlockWrite},
    {DXT2, ARGB, 3, kBlockWrite},
    {DXT3, ARGB, 3, kBlockWrite},
    {DXT4, ARGB, 3, kBlockWrite},
    {DXT5, ARGB, 3, kBlockWrite},
    {DXTA, ARGB, 3, kBlockWrite},
    {DXTL, ARGB, 3, kBlockWrite},
    {DXT1, DXT1, 3, kBlockWrite},
    {DXT2, DXT2, 3, kBlockWrite},
    {DXT3, DXT3, 3, kBlockWrite},
    {DXT4, DXT4, 3, kBlockWrite},
    {DXT5, DXT5, 3, kBlockWrite},
    {DXT3, DXT2, 3, kBlockWrite},
    {DXT1, DXT5, 3, kBlockWrite},
    // Flags 4.
    {DXT1, ARGB, 4, kBlockWrite},
    {DXT3, ARGB, 4, kBlockWrite},
    {DXT5, ARGB, 4, kBlockWrite},
    {DXT1, DXT1, 4, kBlockWrite},
    {DXT3, DXT3, 4, CopyAlphaHalves},
    {DXT5, DXT5, 4, CopyAlphaHalves},
    {DXT3, DXTA, 4, kBlockWrite},
    {DXT5, DXTA, 4, kBlockWrite},
    // Flags 5.
    {DXT5, DXT5, 5, kBlockWrite},
};

// One slot per table row, sized from the table so that adding a row needs no change here. Static
// storage keeps the pointers handed to the registry valid for the whole run.
ImgConverter g_converters[sizeof(kRegistrations) / sizeof(kRegistrations[0])];

}  // namespace

// Nonzero selects the plain row functions even when the CPU has AVX2. Of the kernels here, only
// the two between ARGB 8888 and RGB 565 are affected.
void ImgConvTestForcePlainVectors(u32 on) {
    g_forcePlain = on;
}

// Fills g_converters in table order and adds each entry under the hash of its key. It suits a
// single call: another one would rewrite the same slots and add them a second time.
void ImgConvRegisterTable(THash<ImgConverter>* registry) {
    u32 i = 0;
    for (const Registration& r : kRegistrations) {
        ImgConverter* c = &g_converters[i++];
        ASSERT_MSG(ImgConverterFind(r.dst, r.src, r.flags) == nullptr,
                   "converter registered twice");
        c->dstFormat = r.dst;
        c->srcFormat = r.src;
        c->flags = r.flags;
        // Rows marked kBlockWrite hold null here and get their kernel from the block table by the
        // same key; the assertion below catches a key for which that lookup gives null.
        c->kernel = r.kernel ? r.kernel
                             : ImgConvBlockKernel(ImgPixelFormat(r.dst), ImgPixelFormat(r.src), r.flags);
        ASSERT_MSG(c->kernel != nullptr, "block kernel missing");
        registry->Add(c, ImgConverterHash(r.dst, r.src, r.flags));
    }
}
