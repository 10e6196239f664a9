// Kernels whose destination is a block format: encoders, direct transcodes,
// alpha-only and colour-only writes, and blends into block images.
#include <cstring>

#include "Base/rtl/Assert.h"
#include "Engine/Image/ImgAlpha.h"
#include "Engine/Image/ImgConvKernels.h"
#include "Engine/Image/ImgDxt.h"

namespace {

// Per-format parameters for the kernels below: the size of one block in bytes, and the type and
// mode pair handed to ImgDxtEncodeBlock and ImgDxtDecodeBlock. Type 1 goes with DXT1, type 2 with
// four-bit alpha and type 3 with interpolated alpha.
struct BlockInfo {
    u32 bytes, type, mode;
};

// Being constexpr, this lets each kernel fix its block stride and codec arguments at compile time.
// DXT2 and DXT4 differ from DXT3 and DXT5 in the mode alone, which BlendOneBlock uses to choose
// how a premultiplied source is decoded.
constexpr BlockInfo Info(ImgPixelFormat f) {
    switch (f) {
    case IMG_FMT_DXT1: return {8, 1, 0};
    case IMG_FMT_DXT2: return {16, 2, 1};
    case IMG_FMT_DXT3: return {16, 2, 0};
    case IMG_FMT_DXT4: return {16, 3, 1};
    case IMG_FMT_DXT5: return {16, 3, 0};
    case IMG_FMT_DXTA: return {8, 3, 3};
    case IMG_FMT_DXTL: return {16, 3, 2};
    default: return {16, 3, 0};  // DXTN after its channel move
    }
}

// The copy through memcpy allows a block at any alignment. The result is a little-endian word, so
// pixel 0 of an explicit alpha half sits in the lowest four bits.
u64 Ld64(const u8* p) {
    u64 v;
    std::memcpy(&v, p, 8);
    return v;
}

// Stores all the words the encoder returns; `expect` 0 takes any count.
void Encode(u8* out, u32* px, BlockInfo bi, u32 expect = 0) {
    // Four words hold the largest block, 16 bytes. DXT1 callers that overwrite an existing block
    // in place pass `expect` 2, because a longer result would run into the neighbouring block.
    u32 words[4], count = 0;
    ImgDxtEncodeBlock(words, &count, px, bi.type, bi.mode);
    if (expect && count != expect)
        AssertFatal("unexpected block size", "ImgBlt", __LINE__);
    std::memcpy(out, words, count * 4);
}

void Decode(u32* px, const u8* block, BlockInfo bi) {
    ImgDxtDecodeBlock(px, block, bi.type, bi.mode);
}

// Each product places a nibble twice side by side, which equals multiplying it by 17 and so maps
// 15 to 255. For example 0x8421 becomes 0x88442211.
inline u32 Widen4444(u32 p) {
    return (p & 0xF000) * 0x11000 | (p & 0xF00) * 0x1100 | (p & 0xF0) * 0x110 | (p & 0xF) * 0x11;
}

// Reads the source pixels of block (bx, by) in raster order; `inside` marks
// the positions that lie in the image.
template <u32 SB>
void Gather(u32* px, bool* inside, const u8* src, i32 pitch, u32 bx, u32 by, const ImgSize* size) {
    for (u32 r = 0; r < 4; ++r) {
        // The pitch here counts bytes per pixel row, while BlockAt takes bytes per row of blocks.
        // The 64-bit product keeps a negative pitch or a large offset correct.
        const u8* row = src + i64(4 * by + r) * pitch;
        for (u32 x = 0; x < 4; ++x) {
            // Positions beyond the right or bottom edge are neither read nor written in px. The
            // caller must run FillOutside or consult `inside` before it uses those entries.
            bool in = 4 * by + r < size->height && 4 * bx + x < size->width;
            inside[4 * r + x] = in;
            if (in) {
                u32 v = ImgPxLoad<SB>(row + (4 * bx + x) * SB);
                // Two-byte sources are taken to be ARGB4444 and widened here, so later steps see
                // 8888 whatever the source width.
                px[4 * r + x] = SB == 2 ? Widen4444(v) : v;
            }
        }
    }
}

// Positions outside the image repeat the pixel most recently placed.
void FillOutside(u32* px, const bool* inside) {
    // Position 0 lies inside for each block that ForBlocks visits, so this start value is a real
    // pixel. In a 2x2 image with rows A B and C D, the block becomes A B B B, then C D D D, then D
    // in both lower rows.
    u32 last = px[0];
    for (u32 i = 0; i < 16; ++i) {
        if (inside[i])
            last = px[i];
        else
            px[i] = last;
    }
}

// Visits blocks row by row, counting partly covered ones at the right and bottom edges. A 5x5
// image gives 2x2 blocks, and a zero width or height gives none.
template <typename F>
void ForBlocks(const ImgSize* size, F f) {
    for (u32 by = 0; 4 * by < size->height; ++by)
        for (u32 bx = 0; 4 * bx < size->width; ++bx)
            f(bx, by);
}

// `pitch` is the distance between rows of blocks, not rows of pixels. It is widened to 64 bits
// before the multiplication so that a negative pitch steps backwards.
inline u8* BlockAt(u8* base, i32 pitch, u32 bytes, u32 bx, u32 by) {
    return base + i64(by) * pitch + bx * bytes;
}
inline const u8* BlockAt(const u8* base, i32 pitch, u32 bytes, u32 bx, u32 by) {
    return base + i64(by) * pitch + bx * bytes;
}

// Turns an 8-bit alpha into a blend weight from 0 to 15, rounded to the nearest step. 128 gives
// (1920 + 128) / 255 = 8 and 255 gives 15, while an alpha of 8 or less gives 0 and leaves the
// destination colour its full weight.
inline u32 BlendK(u32 a) {
    return (a * 15 + 128) / 255;
}

// Adds the source channel looked up in row k to the destination channel looked up in row 15 - k.
// Nothing is clamped, so the two rows must add up to at most 255 for any pair of values, or a
// carry would spill into the next channel. The top byte is left zero for the caller to fill with
// alpha.
inline u32 MixColour(u32 s, u32 d, u32 k) {
    const u32* ms = ImgBlendTable[k];
    const u32* md = ImgBlendTable[15 - k];
    return (ms[(s >> 16) & 0xFF] + md[(d >> 16) & 0xFF]) << 16 |
           (ms[(s >> 8) & 0xFF] + md[(d >> 8) & 0xFF]) << 8 | (ms[s & 0xFF] + md[d & 0xFF]);
}

inline u32 Max(u32 a, u32 b) {
    return a > b ? a : b;
}

// Flags 1 (blend, larger alpha), 3 (colour only), 5 (alpha only).
inline u32 Combine(u32 s, u32 d, u32 flags) {
    u32 as = s >> 24, ad = d >> 24;
    // Returning before the mix keeps the destination colour bits exact in the alpha-only case.
    if (flags == 5)
        return Max(as, ad) << 24 | (d & 0xFFFFFF);
    // The weight comes from the source alpha even for flags 3, where that alpha is not stored in
    // the result.
    u32 c = MixColour(s, d, BlendK(as));
    return (flags == 3 ? ad : Max(as, ad)) << 24 | c;
}

// Premultiplied source colour plus the destination weighted by 15 - k.
inline u32 CombinePremultiplied(u32 spm, u32 d, u32 k, u32 alpha, u32 flags) {
    const u32* md = ImgBlendTable[15 - k];
    auto ch = [&](u32 shift) {
        // The source is already scaled by its alpha, so it is added without a weight. The clamp is
        // needed because its rounding, or a colour larger than its alpha, can push the sum past
        // 255 and into the neighbouring channel.
        u32 v = ((spm >> shift) & 0xFF) + md[(d >> shift) & 0xFF];
        return (v > 255 ? 255 : v) << shift;
    };
    u32 ad = d >> 24;
    if (flags == 5)
        return Max(alpha, ad) << 24 | (d & 0xFFFFFF);
    return (flags == 3 ? ad : Max(alpha, ad)) << 24 | ch(16) | ch(8) | ch(0);
}

// Rounds an 8-bit level to four bits. A level that came from a nibble returns unchanged: 8 widened
// is 136, and (2040 + 128) / 255 is 8 again.
inline u32 Nibble(u32 a) {
    return (a * 15 + 128) / 255;
}

// ---- encoders and writes from pixel sources ----

template <ImgPixelFormat Dst, u32 SB>
IMG_KERNEL(EncodeBlocks) {
    (void)dstPal;
    (void)dstIndex;
    (void)srcPal;
    constexpr BlockInfo bi = Info(Dst);
    ForBlocks(size, [&](u32 bx, u32 by) {
        u32 px[16];
        bool inside[16];
        Gather<SB>(px, inside, src, srcPitch, bx, by, size);
        // The encoder gets all 16 entries, so those outside the image must be filled first.
        // Repeating nearby pixels adds no foreign colours to an edge block.
        FillOutside(px, inside);
        if constexpr (Dst == IMG_FMT_DXTN) {
            // Red moves into alpha, red becomes the constant 0x80 and the source alpha is dropped.
            // 0xFF3060A0 becomes 0x308060A0, so the interpolated half carries red and the colour
            // half has only green and blue to fit.
            for (u32& p : px)
                p = (p >> 16 & 0xFF) << 24 | 0x800000u | (p & 0xFFFF);
        }
        Encode(BlockAt(dst, dstPitch, bi.bytes, bx, by), px, bi);
    });
}

template <ImgPixelFormat Dst>
IMG_KERNEL(EncodeAlphaHalves) {
    (void)dstPal;
    (void)dstIndex;
    (void)srcPal;
    constexpr BlockInfo bi = Info(Dst);
    ForBlocks(size, [&](u32 bx, u32 by) {
        u32 px[16], words[4], count = 0;
        bool inside[16];
        Gather<4>(px, inside, src, srcPitch, bx, by, size);
        FillOutside(px, inside);
        // The whole block is encoded although only its first half is wanted. The count must be 4
        // for the first two words to be an alpha half; a two-word result would be a colour block.
        ImgDxtEncodeBlock(words, &count, px, bi.type, bi.mode);
        if (count != 4)
            AssertFatal("unexpected block size", "ImgBlt", __LINE__);
        // Copies 8 of the 16 bytes, which replaces the alpha half and leaves the destination's
        // colour half as it was.
        std::memcpy(BlockAt(dst, dstPitch, 16, bx, by), words, 8);
    });
}

// DXT1 flags 4 (source alpha, destination colour) and 2 (the reverse).
template <u32 Flags>
IMG_KERNEL(Dxt1MixFromArgb) {
    (void)dstPal;
    (void)dstIndex;
    (void)srcPal;
    ForBlocks(size, [&](u32 bx, u32 by) {
        u8* out = BlockAt(dst, dstPitch, 8, bx, by);
        u32 px[16], d[16];
        bool inside[16];
        // The old block must be decoded before Encode overwrites it, since one side of every mixed
        // pixel comes from it.
        Decode(d, out, Info(IMG_FMT_DXT1));
        Gather<4>(px, inside, src, srcPitch, bx, by, size);
        for (u32 i = 0; i < 16; ++i) {
            if (inside[i])
                px[i] = Flags == 4 ? (px[i] & 0xFF000000u) | (d[i] & 0xFFFFFF)
                                   : (d[i] & 0xFF000000u) | (px[i] & 0xFFFFFF);
        }
        // Filling comes after the mix so that the padding repeats finished pixels. Done earlier,
        // it would spread source values that have not yet taken their part from the destination.
        FillOutside(px, inside);
        Encode(out, px, Info(IMG_FMT_DXT1), 2);
    });
}

template <ImgPixelFormat Dst, u32 SB, u32 Flags>
IMG_KERNEL(BlendPixelsIntoBlocks) {
    (void)dstPal;
    (void)dstIndex;
    (void)srcPal;
    constexpr BlockInfo bi = Info(Dst);
    ForBlocks(size, [&](u32 bx, u32 by) {
        u8* out = BlockAt(dst, dstPitch, bi.bytes, bx, by);
        u32 px[16], d[16];
        bool inside[16];
        // The destination is decoded in full, so `d` has a value at all 16 positions. Those
        // outside the image keep it, and no FillOutside is needed.
        Decode(d, out, bi);
        Gather<SB>(px, inside, src, srcPitch, bx, by, size);
        for (u32 i = 0; i < 16; ++i) {
            if (inside[i])
                d[i] = Combine(px[i], d[i], Flags);
        }
        Encode(out, d, bi);
    });
}

// ---- block sources ----

bool Dxt1ThreeColour(const u8* half) {
    // The order of the two RGB565 endpoints selects the mode: when the first is not greater, index
    // 3 means transparent. Equal endpoints count as three-colour too.
    return ImgPxLoad<2>(half) <= ImgPxLoad<2>(half + 2);
}

// Sixteen 3-bit indices fill the 48 bits above the two endpoint bytes, so this mask is also the
// pattern in which every index is 7.
constexpr u64 kIdxMask = 0xFFFFFFFFFFFFull;
constexpr u64 kAllOnes = 0x249249249249ull;  // every 3-bit index 1

// Recognises two ways of writing a fully opaque half: the first endpoint is 255 and every index is
// 0, or the endpoints select the six-level mode, where index 7 stands for 255. Other opaque
// encodings return false, for instance endpoints 255 and 255 with mixed indices 0 and 1. Callers
// must read false as "not known".
bool InterpOpaque(const u8* b) {
    u64 idx = Ld64(b) >> 16;
    return (b[0] == 255 && idx == 0) || (b[0] <= b[1] && idx == kIdxMask);
}

// Accepts a half whose every index points at an endpoint that is 0. Index 6 in the six-level mode
// also means 0 but is not recognised, so false does not prove that a pixel is visible.
bool InterpTransparent(const u8* b) {
    u64 idx = Ld64(b) >> 16;
    return (b[1] == 0 && idx == kAllOnes) || (b[0] == 0 && idx == 0);
}

// Guards the block copies in BlendOneBlock, so it may miss an opaque block but must not report one
// wrongly. A three-colour DXT1 block returns false even if no pixel uses index 3.
template <ImgPixelFormat Src>
bool SourceOpaque(const u8* b) {
    if constexpr (Src == IMG_FMT_DXT1)
        return !Dxt1ThreeColour(b);
    else if constexpr (Src == IMG_FMT_DXT2 || Src == IMG_FMT_DXT3)
        return Ld64(b) == ~u64(0);
    else
        return InterpOpaque(b);
}

// True lets BlendOneBlock leave the destination alone. For DXT1 this takes three-colour mode with
// index 3 in all 16 positions, which makes the index word all ones.
template <ImgPixelFormat Src>
bool SourceTransparent(const u8* b) {
    if constexpr (Src == IMG_FMT_DXT1)
        return Dxt1ThreeColour(b) && ImgPxLoad<4>(b + 4) == 0xFFFFFFFFu;
    else if constexpr (Src == IMG_FMT_DXT2 || Src == IMG_FMT_DXT3)
        return Ld64(b) == 0;
    else
        return InterpTransparent(b);
}

// A DXT1 block copied from a four-colour-only colour half must keep that
// mode, or its opaque pixels would read as transparent.
bool FourColourHalf(const u8* half) {
    return !Dxt1ThreeColour(half);
}

template <ImgPixelFormat Dst, ImgPixelFormat Src, u32 Flags>
void BlendOneBlock(u8* out, const u8* in) {
    constexpr BlockInfo di = Info(Dst), si = Info(Src);
    // Tested first because zero source alpha changes nothing under any of the flags: the weight is
    // 0 and the larger alpha is the destination's.
    if (SourceTransparent<Src>(in))
        return;
    if constexpr (Dst == IMG_FMT_DXT1 && Src == IMG_FMT_DXT1) {
        bool three = Dxt1ThreeColour(in);
        // A four-colour source has no transparent pixels, so a full blend is a plain replacement
        // and the block can be copied without loss from encoding again.
        if (Flags == 1 && !three) {
            std::memcpy(out, in, 8);
            return;
        }
        u32 s[16], d[16];
        Decode(s, in, si);
        Decode(d, out, di);
        u32 idx = ImgPxLoad<4>(in + 4);
        for (u32 i = 0; i < 16; ++i) {
            // Index 3 in three-colour mode is a hole in the source, and the destination pixel
            // shows through it with its colour and alpha.
            if (three && ((idx >> (2 * i)) & 3) == 3)
                continue;
            // A visible source pixel makes the result opaque in a full blend, while the
            // colour-only write keeps the alpha decoded from the destination.
            d[i] = (Flags == 1 ? 0xFF000000u : (d[i] & 0xFF000000u)) | (s[i] & 0xFFFFFF);
        }
        Encode(out, d, di, 2);
        return;
    } else {
        if (SourceOpaque<Src>(in)) {
            if constexpr (Flags == 1) {
                if constexpr (Dst == Src) {
                    std::memcpy(out, in, di.bytes);
                    return;
                } else if constexpr (Dst == IMG_FMT_DXT1) {
                    // The colour half of a 16-byte block can stand alone as DXT1 only if its
                    // endpoints select four colours. Otherwise control falls through to the decode
                    // and encode path below.
                    if (FourColourHalf(in + 8)) {
                        std::memcpy(out, in + 8, 8);
                        return;
                    }
                } else if constexpr (Dst == IMG_FMT_DXT3 && Src == IMG_FMT_DXT2) {
                    // At full alpha a premultiplied colour equals the plain one, so the bytes mean
                    // the same in both formats.
                    std::memcpy(out, in, 16);
                    return;
                }
            } else if constexpr (Flags == 3) {
                if constexpr (Dst != IMG_FMT_DXT1) {
                    std::memcpy(out + 8, in + 8, 8);
                    return;
                } else {
                    // Both blocks must be in four-colour mode. A three-colour destination may hold
                    // transparent pixels whose alpha has to survive, and a three-colour source
                    // half would turn its index 3 pixels transparent.
                    if (FourColourHalf(out) && FourColourHalf(in + 8)) {
                        std::memcpy(out, in + 8, 8);
                        return;
                    }
                }
            } else {
                // This is the alpha-only case. An opaque source has the larger alpha everywhere,
                // so its alpha half replaces the destination's and the colour half stays.
                std::memcpy(out, in, 8);
                return;
            }
        }
        u32 s[16], d[16];
        constexpr bool premul = Src == IMG_FMT_DXT2 || Src == IMG_FMT_DXT4;
        // A premultiplied source is decoded with mode 0 in place of its own mode 1, so the colours
        // arrive still scaled by alpha, as CombinePremultiplied expects.
        Decode(s, in, premul ? BlockInfo{16, si.type, 0} : si);
        Decode(d, out, di);
        for (u32 i = 0; i < 16; ++i) {
            if constexpr (premul) {
                u32 a = s[i] >> 24;
                // Dividing by 17 recovers the stored four-bit alpha, so 136 gives 8. Interpolated
                // alpha can take any byte value and has to be rounded by BlendK.
                u32 k = Src == IMG_FMT_DXT2 ? a / 17 : BlendK(a);
                d[i] = CombinePremultiplied(s[i], d[i], k, a, Flags);
            } else {
                d[i] = Combine(s[i], d[i], Flags);
            }
        }
        Encode(out, d, di);
    }
}

template <ImgPixelFormat Dst, ImgPixelFormat Src, u32 Flags>
IMG_KERNEL(BlendBlocks) {
    (void)dstPal;
    (void)dstIndex;
    (void)srcPal;
    // Source and destination blocks may differ in size, so each side has its own stride: blending
    // DXT3 into DXT1 steps 16 bytes on one side and 8 on the other.
    constexpr BlockInfo di = Info(Dst), si = Info(Src);
    ForBlocks(size, [&](u32 bx, u32 by) {
        BlendOneBlock<Dst, Src, Flags>(BlockAt(dst, dstPitch, di.bytes, bx, by),
                                       BlockAt(src, srcPitch, si.bytes, bx, by));
    });
}

// Applies `f(out, in)` to every pair of blocks.
template <u32 DstBytes, u32 SrcBytes, void (*F)(u8*, const u8*)>
IMG_KERNEL(PerBlock) {
    (void)dstPal;
    (void)dstIndex;
    (void)srcPal;
    // `size` is in pixels, and ForBlocks turns it into one call per block pair. F receives no
    // pixel size, so it converts edge blocks whole, padding included.
    ForBlocks(size, [&](u32 bx, u32 by) {
        F(BlockAt(dst, dstPitch, DstBytes, bx, by), BlockAt(src, srcPitch, SrcBytes, bx, by));
    });
}

void Dxt3FromDxt1(u8* out, const u8* in) {
    std::memcpy(out + 8, in, 8);
    u64 a = ~u64(0);
    // Only three-colour mode has transparent pixels. The mask is then rebuilt from zero, with 15
    // at each position whose index is not 3; index 3 at pixel 2 leaves bits 8 to 11 clear.
    if (Dxt1ThreeColour(in)) {
        u32 idx = ImgPxLoad<4>(in + 4);
        a = 0;
        for (u32 i = 0; i < 16; ++i)
            if (((idx >> (2 * i)) & 3) != 3)
                a |= u64(15) << (4 * i);
    }
    std::memcpy(out, &a, 8);
}

void Dxt5FromDxt1(u8* out, const u8* in) {
    std::memcpy(out + 8, in, 8);
    if (!Dxt1ThreeColour(in)) {
        // All bytes 0xFF means endpoints 255 and 255 with every index 7. Equal endpoints select
        // the six-level mode, where index 7 is 255, so the half is fully opaque.
        std::memset(out, 0xFF, 8);
        return;
    }
    u32 px[16], idx = ImgPxLoad<4>(in + 4);
    // The colour half was already copied, so these pixels carry nothing but alpha, 0 or 255, for
    // the alpha encoder.
    for (u32 i = 0; i < 16; ++i)
        px[i] = ((idx >> (2 * i)) & 3) == 3 ? 0 : 0xFF000000u;
    ImgDxtEncodeAlphaBlock(out, px);
}

void Dxt1FromDxt3(u8* out, const u8* in) {
    u64 a = Ld64(in);
    // The copy needs both tests, since a three-colour half placed in DXT1 would make its index 3
    // pixels transparent.
    if (a == ~u64(0) && FourColourHalf(in + 8)) {
        std::memcpy(out, in + 8, 8);
        return;
    }
    // Builds a fully transparent block. Writing the same endpoint twice selects three-colour mode
    // and the index word sets every pixel to 3; an endpoint of 0x1234 gives the first word
    // 0x12341234.
    if (a == 0) {
        u32 c0 = ImgPxLoad<2>(in + 8);
        u32 w[2] = {c0 | c0 << 16, 0xFFFFFFFFu};
        std::memcpy(out, w, 8);
        return;
    }
    u32 px[16];
    Decode(px, in, Info(IMG_FMT_DXT3));
    Encode(out, px, Info(IMG_FMT_DXT1), 2);
}

// Decodes the 16 interpolated levels and packs each into four bits, pixel 0 lowest. It writes just
// the first 8 bytes of `out`, so it serves both Dxt3FromDxt5 and the alpha-only write from DXTA,
// where the colour half must survive.
void ExplicitFromInterpolated(u8* out, const u8* in) {
    u32 px[16];
    ImgDxtDecodeAlphaBlock(px, in);
    u64 a = 0;
    for (u32 i = 0; i < 16; ++i)
        a |= u64(Nibble(px[i] >> 24)) << (4 * i);
    std::memcpy(out, &a, 8);
}

void Dxt3FromDxt5(u8* out, const u8* in) {
    std::memcpy(out + 8, in + 8, 8);
    ExplicitFromInterpolated(out, in);
}

void Dxt1FromDxtl(u8* out, const u8* in) {
    if (InterpOpaque(in)) {
        std::memcpy(out, in + 8, 8);
        return;
    }
    // Zero luminance everywhere means opaque black. Endpoints 1 and 0 are in descending order,
    // which selects four-colour mode, and index 1 in every position picks the second endpoint, 0.
    if (InterpTransparent(in)) {
        u32 w[2] = {1, 0x55555555u};
        std::memcpy(out, w, 8);
        return;
    }
    u32 px[16];
    // Colour entries with the luminance as alpha, stored scaled by it.
    Decode(px, in, Info(IMG_FMT_DXT5));
    Encode(out, px, BlockInfo{8, 0, 1}, 2);
}

void Dxt5FromDxta(u8* out, const u8* in) {
    std::memcpy(out, in, 8);
    // Supplies a white colour half: the first endpoint is 0xFFFF and every index is 0. The second
    // endpoint is one lower, 0xFFFE, which keeps the half in four-colour mode.
    u32 w[2] = {0xFFFEFFFFu, 0};
    std::memcpy(out + 8, w, 8);
}

void AlphaHalfFromDxta(u8* out, const u8* in) {
    std::memcpy(out, in, 8);
}

void Dxt1AlphaFromDxt1(u8* out, const u8* in) {
    bool srcThree = Dxt1ThreeColour(in), dstThree = Dxt1ThreeColour(out);
    u32 sIdx = ImgPxLoad<4>(in + 4);
    auto allTransparent = [](const u8* b) {
        return ImgPxLoad<2>(b) < ImgPxLoad<2>(b + 2) && ImgPxLoad<4>(b + 4) == 0xFFFFFFFFu;
    };
    // Nothing needs changing if neither block has transparent pixels or both are transparent
    // throughout, so the destination keeps its exact bytes.
    if ((!srcThree && !dstThree) || (allTransparent(in) && allTransparent(out)))
        return;
    u32 c0 = ImgPxLoad<2>(out), c1 = ImgPxLoad<2>(out + 2);
    // Writing the smaller endpoint first forces three-colour mode, without which index 3 would be
    // a colour and not a hole.
    u32 lo = c0 < c1 ? c0 : c1, hi = c0 < c1 ? c1 : c0;
    u32 idx = 0;
    for (u32 i = 0; i < 16; ++i)
        if (srcThree && ((sIdx >> (2 * i)) & 3) == 3)
            idx |= 3u << (2 * i);
    u32 w[2] = {lo | hi << 16, idx};
    std::memcpy(out, w, 8);
}

}  // namespace

namespace {

// One row of the lookup table. The three keys must match exactly; flags 0 converts, 1 blends, 2
// and 3 write colour, and 4 and 5 write alpha.
struct BlockKernel {
    ImgPixelFormat dst, src;
    u32 flags;
    ImgConvertFn kernel;
};

// Where a kernel takes a Flags template argument, it must agree with the flags column, because the
// kernel is not passed the flags at run time. The PerBlock sizes must likewise be the block sizes
// of the destination and source formats.
const BlockKernel kBlockKernels[] = {
    {IMG_FMT_DXT1, IMG_FMT_ARGB8888, 0, EncodeBlocks<IMG_FMT_DXT1, 4>},
    {IMG_FMT_DXT2, IMG_FMT_ARGB8888, 0, EncodeBlocks<IMG_FMT_DXT2, 4>},
    {IMG_FMT_DXT3, IMG_FMT_ARGB8888, 0, EncodeBlocks<IMG_FMT_DXT3, 4>},
    {IMG_FMT_DXT4, IMG_FMT_ARGB8888, 0, EncodeBlocks<IMG_FMT_DXT4, 4>},
    {IMG_FMT_DXT5, IMG_FMT_ARGB8888, 0, EncodeBlocks<IMG_FMT_DXT5, 4>},
    {IMG_FMT_DXTA, IMG_FMT_ARGB8888, 0, EncodeBlocks<IMG_FMT_DXTA, 4>},
    {IMG_FMT_DXTL, IMG_FMT_ARGB8888, 0, EncodeBlocks<IMG_FMT_DXTL, 4>},
    {IMG_FMT_DXTN, IMG_FMT_ARGB8888, 0, EncodeBlocks<IMG_FMT_DXTN, 4>},
    {IMG_FMT_DXT5, IMG_FMT_ARGB4444, 0, EncodeBlocks<IMG_FMT_DXT5, 2>},
    {IMG_FMT_DXT3, IMG_FMT_DXT1, 0, PerBlock<16, 8, Dxt3FromDxt1>},
    {IMG_FMT_DXT5, IMG_FMT_DXT1, 0, PerBlock<16, 8, Dxt5FromDxt1>},
    {IMG_FMT_DXT1, IMG_FMT_DXT3, 0, PerBlock<8, 16, Dxt1FromDxt3>},
    {IMG_FMT_DXT3, IMG_FMT_DXT5, 0, PerBlock<16, 16, Dxt3FromDxt5>},
    {IMG_FMT_DXT5, IMG_FMT_DXTA, 0, PerBlock<16, 8, Dxt5FromDxta>},
    {IMG_FMT_DXT1, IMG_FMT_DXTL, 0, PerBlock<8, 16, Dxt1FromDxtl>},
    {IMG_FMT_DXT1, IMG_FMT_DXT1, 1, BlendBlocks<IMG_FMT_DXT1, IMG_FMT_DXT1, 1>},
    {IMG_FMT_DXT2, IMG_FMT_DXT2, 1, BlendBlocks<IMG_FMT_DXT2, IMG_FMT_DXT2, 1>},
    {IMG_FMT_DXT3, IMG_FMT_DXT3, 1, BlendBlocks<IMG_FMT_DXT3, IMG_FMT_DXT3, 1>},
    {IMG_FMT_DXT4, IMG_FMT_DXT4, 1, BlendBlocks<IMG_FMT_DXT4, IMG_FMT_DXT4, 1>},
    {IMG_FMT_DXT5, IMG_FMT_DXT5, 1, BlendBlocks<IMG_FMT_DXT5, IMG_FMT_DXT5, 1>},
    {IMG_FMT_DXT1, IMG_FMT_ARGB8888, 1, BlendPixelsIntoBlocks<IMG_FMT_DXT1, 4, 1>},
    {IMG_FMT_DXT2, IMG_FMT_ARGB8888, 1, BlendPixelsIntoBlocks<IMG_FMT_DXT2, 4, 1>},
    {IMG_FMT_DXT3, IMG_FMT_ARGB8888, 1, BlendPixelsIntoBlocks<IMG_FMT_DXT3, 4, 1>},
    {IMG_FMT_DXT4, IMG_FMT_ARGB8888, 1, BlendPixelsIntoBlocks<IMG_FMT_DXT4, 4, 1>},
    {IMG_FMT_DXT5, IMG_FMT_ARGB8888, 1, BlendPixelsIntoBlocks<IMG_FMT_DXT5, 4, 1>},
    {IMG_FMT_DXTA, IMG_FMT_ARGB8888, 1, BlendPixelsIntoBlocks<IMG_FMT_DXTA, 4, 1>},
    {IMG_FMT_DXTL, IMG_FMT_ARGB8888, 1, BlendPixelsIntoBlocks<IMG_FMT_DXTL, 4, 1>},
    {IMG_FMT_DXT1, IMG_FMT_DXT2, 1, BlendBlocks<IMG_FMT_DXT1, IMG_FMT_DXT2, 1>},
    {IMG_FMT_DXT3, IMG_FMT_DXT2, 1, BlendBlocks<IMG_FMT_DXT3, IMG_FMT_DXT2, 1>},
    {IMG_FMT_DXT1, IMG_FMT_DXT3, 1, BlendBlocks<IMG_FMT_DXT1, IMG_FMT_DXT3, 1>},
    {IMG_FMT_DXT5, IMG_FMT_ARGB4444, 1, BlendPixelsIntoBlocks<IMG_FMT_DXT5, 2, 1>},
    {IMG_FMT_DXT1, IMG_FMT_ARGB8888, 2, Dxt1MixFromArgb<2>},
    {IMG_FMT_DXT1, IMG_FMT_ARGB8888, 3, BlendPixelsIntoBlocks<IMG_FMT_DXT1, 4, 3>},
    {IMG_FMT_DXT2, IMG_FMT_ARGB8888, 3, BlendPixelsIntoBlocks<IMG_FMT_DXT2, 4, 3>},
    {IMG_FMT_DXT3, IMG_FMT_ARGB8888, 3, BlendPixelsIntoBlocks<IMG_FMT_DXT3, 4, 3>},
    {IMG_FMT_DXT4, IMG_FMT_ARGB8888, 3, BlendPixelsIntoBlocks<IMG_FMT_DXT4, 4, 3>},
    {IMG_FMT_DXT5, IMG_FMT_ARGB8888, 3, BlendPixelsIntoBlocks<IMG_FMT_DXT5, 4, 3>},
    {IMG_FMT_DXTA, IMG_FMT_ARGB8888, 3, BlendPixelsIntoBlocks<IMG_FMT_DXTA, 4, 3>},
    {IMG_FMT_DXTL, IMG_FMT_ARGB8888, 3, BlendPixelsIntoBlocks<IMG_FMT_DXTL, 4, 3>},
    {IMG_FMT_DXT1, IMG_FMT_DXT1, 3, BlendBlocks<IMG_FMT_DXT1, IMG_FMT_DXT1, 3>},
    {IMG_FMT_DXT2, IMG_FMT_DXT2, 3, BlendBlocks<IMG_FMT_DXT2, IMG_FMT_DXT2, 3>},
    {IMG_FMT_DXT3, IMG_FMT_DXT3, 3, BlendBlocks<IMG_FMT_DXT3, IMG_FMT_DXT3, 3>},
    {IMG_FMT_DXT4, IMG_FMT_DXT4, 3, BlendBlocks<IMG_FMT_DXT4, IMG_FMT_DXT4, 3>},
    {IMG_FMT_DXT5, IMG_FMT_DXT5, 3, BlendBlocks<IMG_FMT_DXT5, IMG_FMT_DXT5, 3>},
    {IMG_FMT_DXT3, IMG_FMT_DXT2, 3, BlendBlocks<IMG_FMT_DXT3, IMG_FMT_DXT2, 3>},
    {IMG_FMT_DXT1, IMG_FMT_DXT5, 3, BlendBlocks<IMG_FMT_DXT1, IMG_FMT_DXT5, 3>},
    {IMG_FMT_DXT1, IMG_FMT_ARGB8888, 4, Dxt1MixFromArgb<4>},
    {IMG_FMT_DXT3, IMG_FMT_ARGB8888, 4, EncodeAlphaHalves<IMG_FMT_DXT3>},
    {IMG_FMT_DXT5, IMG_FMT_ARGB8888, 4, EncodeAlphaHalves<IMG_FMT_DXT5>},
    {IMG_FMT_DXT1, IMG_FMT_DXT1, 4, PerBlock<8, 8, Dxt1AlphaFromDxt1>},
    {IMG_FMT_DXT3, IMG_FMT_DXTA, 4, PerBlock<16, 8, ExplicitFromInterpolated>},
    {IMG_FMT_DXT5, IMG_FMT_DXTA, 4, PerBlock<16, 8, AlphaHalfFromDxta>},
    {IMG_FMT_DXT5, IMG_FMT_DXT5, 5, BlendBlocks<IMG_FMT_DXT5, IMG_FMT_DXT5, 5>},
};

}  // namespace

ImgConvertFn ImgConvBlockKernel(ImgPixelFormat dst, ImgPixelFormat src, u32 flags) {
    // A linear search with no fallback to other flags. DXT5 from DXTA, for example, is found for
    // flags 0 and 4 but gives null for 1.
    for (const BlockKernel& k : kBlockKernels) {
        if (k.dst == dst && k.src == src && k.flags == flags)
            return k.kernel;
    }
    return nullptr;
}
