/*
 * Converts pixels between image formats for whole mip chains or for one rectangle carried down a
 * chain. Both blits first pick one registered converter, or a pair that meets in an ARGB 8888
 * buffer, then run that choice on each level they convert. The rectangle blit copies the whole
 * blocks inside the rectangle while source and destination grids agree, and rebuilds border blocks
 * and later levels from the destination level above. Levels therefore go from largest to smallest.
 * The converter registry is shared state and must be filled before the first blit.
 */
#include "Engine/Image/ImgBlt.h"

#include <cstddef>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Engine/Image/ImgConvKernels.h"
#include "Engine/Image/ImgMip.h"

namespace {

// The table links entries through their own node member, found by its offset. The static is built
// on first use, so registration does not depend on the order in which globals are initialised.
THash<ImgConverter>& Registry() {
    static THash<ImgConverter> registry(offsetof(ImgConverter, node), 8);
    return registry;
}

// The hash packs fields into overlapping bits once a format number exceeds 7, so different
// requests can share a hash. Comparing all three fields is what makes a hit exact.
const ImgConverter* Lookup(u32 dst, u32 src, u32 flags) {
    return Registry().Find(ImgConverterHash(dst, src, flags), [&](const ImgConverter* c) {
        return c->dstFormat == dst && c->srcFormat == src && c->flags == flags;
    });
}

bool IsPow2(u32 v) {
    return v != 0 && (v & (v - 1)) == 0;
}

// A paletted format must bring its palette; any other ignores one.
const u32* CheckPalette(ImgPixelFormat format, const u32* palette) {
    // Dropping an unneeded palette also matters to the callers' pointer comparison: two unpaletted
    // formats both yield null and so count as having equal palettes.
    if (!(ImgFmtGetFlags(format) & IMG_FMT_FLAG_PALETTE))
        return nullptr;
    ASSERT_MSG(palette != nullptr, "paletted format without a palette");
    return palette;
}

// Bytes in one stored block: a 4x4 block at 4 bits per pixel gives 4 * 4 * 4 / 8 = 8.
u32 BlockBytes(ImgPixelFormat format) {
    ImgSize b = ImgFmtGetBlockSize(format);
    return b.width * b.height * ImgFmtGetBitsPerPixel(format) / 8;
}

// The product is taken in 64 bits so that a large size reaches the assertion instead of wrapping.
// An empty size gives null, and callers free only a non-null result.
u8* AllocTemp(u32 width, u32 height) {
    u64 bytes = u64(width) * height * 4;
    ASSERT_MSG(bytes <= 0xFFFFFFF0u, "image too large for a conversion buffer");
    return bytes ? static_cast<u8*>(MEMALLOC(u32(bytes), 0)) : nullptr;
}

// One conversion of a rectangle, direct or through the ARGB 8888 buffer.
void RunConvert(const ImgConverter* first, const ImgConverter* second, u8* dst,
                const u32* dstPal, const ImgPalIndexTable* index, i32 dstPitch, const u8* src,
                const u32* srcPal, i32 srcPitch, const ImgSize& size, u8* temp) {
    if (!second) {
        first->Convert(dst, dstPal, index, dstPitch, src, srcPal, srcPitch, &size);
        return;
    }
    // The intermediate rows are packed for the current size, so one buffer sized for the largest
    // level serves the smaller ones too. It holds plain ARGB, hence no palette on that side of
    // either step.
    i32 tempPitch = i32(size.width * 4);
    first->Convert(temp, nullptr, nullptr, tempPitch, src, srcPal, srcPitch, &size);
    second->Convert(dst, dstPal, index, dstPitch, temp, nullptr, tempPitch, &size);
}

// Next mip dimension, which never drops below 1: 5, 2, 1, 1.
u32 Half(u32 v) {
    return v > 1 ? v / 2 : 1;
}

// Division by 2^s rounded up: v = 5, s = 2 gives (5 + 3) >> 2 = 2.
u64 CeilShift(u64 v, u32 s) {
    return (v + (u64(1) << s) - 1) >> s;
}

// The caller's pitches, or the packed ones written to `storage`.
const u32* PitchesOr(const u32* given, ImgPixelFormat format, u32 width, u32 levels,
                     u32* storage) {
    if (given)
        return given;
    ImgBltLevelPitches(format, width, levels, storage);
    return storage;
}

}  // namespace

const THash<ImgConverter>& ImgConverterRegistry() {
    return Registry();
}

const ImgConverter* ImgConverterFind(u32 dst, u32 src, u32 flags) {
    return Lookup(dst, src, flags);
}

void ImgConvRegisterAll() {
    static bool done = false;
    if (done)
        return;
    done = true;
    ImgConvRegisterTable(&Registry());
}

bool ImgBltResolve(ImgPixelFormat dst, ImgPixelFormat src, ImgBltFlags flags, u32 palettesEqual,
                   const ImgConverter** first, const ImgConverter** second) {
    *first = nullptr;
    *second = nullptr;
    // Equal formats with different palettes skip the direct lookup, because the same index may
    // mean another colour on each side. Going through ARGB maps the colours again. A blend request
    // still tries its direct converter first.
    if (dst != src || (flags & IMG_BLT_BLEND) || palettesEqual) {
        if (const ImgConverter* hit = Lookup(u32(dst), u32(src), flags)) {
            *first = hit;
            return true;
        }
    }
    *first = Lookup(IMG_FMT_ARGB8888, u32(src), 0);
    *second = Lookup(u32(dst), IMG_FMT_ARGB8888, flags);
    // The first step decodes the source with no flags; blending or channel masking belongs to the
    // second step, the one that writes the real destination. On failure one of the two outputs may
    // still be non-null, so callers must go by the return value.
    return *first && *second;
}

void ImgBltFindConverter(ImgPixelFormat dst, ImgPixelFormat src, ImgBltFlags flags,
                         u32 palettesEqual, const ImgConverter** first,
                         const ImgConverter** second) {
    ASSERT(dst >= 0 && dst < IMG_FMT_COUNT && src >= 0 && src < IMG_FMT_COUNT);
    bool ok = ImgBltResolve(dst, src, flags, palettesEqual, first, second);
    ASSERT_MSG(ok, "no converter for the formats and flags");
}

void ImgBltLevelPitches(ImgPixelFormat format, u32 width, u32 levelCount, u32* pitches) {
    ImgSize block = ImgFmtGetBlockSize(format);
    ASSERT(IsPow2(block.width));
    u32 bpp = ImgFmtGetBitsPerPixel(format);
    for (u32 i = 0; i < levelCount; ++i) {
        // Width is rounded up to whole blocks, which the mask can do only for a power of two. With
        // 4x4 blocks at 4 bits, width 10 is stored as 12 and the pitch is 12 * 4 * 4 / 8 = 24
        // bytes per block row; the next level, width 5, is stored as 8 and gives 16.
        u32 stored = (width + block.width - 1) & ~(block.width - 1);
        pitches[i] = stored * block.height * bpp / 8;
        width = Half(width);
    }
}

void ImgBltLevels(ImgLevelTable* dstLevels, const u32* dstPal, ImgPixelFormat dstFormat,
                  const u32* dstPitches, ImgLevelTable const* srcLevels, const u32* srcPal,
                  ImgPixelFormat srcFormat, const u32* srcPitches, const ImgSize& size,
                  u32 levelCount, ImgBltFlags flags, u32* result) {
    dstPal = CheckPalette(dstFormat, dstPal);
    srcPal = CheckPalette(srcFormat, srcPal);
    ASSERT(levelCount <= IMG_BLT_MAX_LEVELS);
    u32 dstDefault[IMG_BLT_MAX_LEVELS], srcDefault[IMG_BLT_MAX_LEVELS];
    dstPitches = PitchesOr(dstPitches, dstFormat, size.width, levelCount, dstDefault);
    srcPitches = PitchesOr(srcPitches, srcFormat, size.width, levelCount, srcDefault);
    const ImgConverter *first, *second;
    // Palettes are compared by address, so two separate tables with the same colours count as
    // different.
    ImgBltFindConverter(dstFormat, srcFormat, flags, dstPal == srcPal, &first, &second);
    // The buffer and the palette index table are made once for the largest level, reused by the
    // others and released below.
    u8* temp = second ? AllocTemp(size.width, size.height) : nullptr;
    ImgPalIndexTable* index = dstPal ? ImgPalBuildIndexTable(dstPal) : nullptr;
    ImgSize level = size;
    for (u32 i = 0; i < levelCount; ++i) {
        ASSERT(dstLevels[i] != nullptr && srcLevels[i] != nullptr);
        RunConvert(first, second, dstLevels[i], dstPal, index, i32(dstPitches[i]), srcLevels[i],
                   srcPal, i32(srcPitches[i]), level, temp);
        level = {Half(level.width), Half(level.height)};
    }
    if (index)
        ImgPalFreeIndexTable(index);
    if (result)
        *result = second ? IMG_BLT_THROUGH_ARGB : IMG_BLT_DIRECT;
    if (temp)
        MemFree(temp);
}

namespace {

// One axis of a rectangle blit. Positions are in blocks of level 0; the
// exact position at level i is the level-0 value over 2^i.
struct Axis {
    u64 dstStart, dstEnd;  // destination blocks
    u64 srcStart;          // source blocks
    u32 dstBlock, srcBlock;
    u64 dstPixel, srcPixel;  // level-0 starts in pixels

    // Inner (rounded up) start of a position at level i, and the amount it
    // was rounded by, as a numerator over 2^i.
    static u64 Inner(u64 v, u32 i, u64* round) {
        // For v = 5 and i = 2 the exact position is 1.25; the result is 2 and the round is 3,
        // meaning 3/4 of a block.
        u64 mask = (u64(1) << i) - 1;
        *round = (v & mask) ? (mask + 1) - (v & mask) : 0;
        return CeilShift(v, i);
    }
};

// Block range of one axis at one level. The inner range holds blocks lying wholly inside the
// rectangle, which can be copied; the outer range holds every block it touches. Blocks between the
// two need regenerating.
struct Span {
    u64 dstInner, dstOuter, srcInner, innerEnd, outerEnd;
};

// Starts round up and ends round down for the inner range, the reverse for the outer one.
// Destination blocks 1 to 6 at level 1 give inner 1 to 3 and outer 0 to 3, so block 0 is only
// partly covered.
Span LevelSpan(const Axis& a, u32 i) {
    Span s;
    u64 dRound, sRound;
    s.dstInner = Axis::Inner(a.dstStart, i, &dRound);
    s.srcInner = Axis::Inner(a.srcStart, i, &sRound);
    s.dstOuter = a.dstStart >> i;
    s.innerEnd = a.dstEnd >> i;
    s.outerEnd = CeilShift(a.dstEnd, i);
    // The side with narrower blocks moves its inner start onto the pixel
    // where the other side's first whole block begins.
    // Rounding amounts are numerators over 2^i; the step is rounded down.
    auto step = [i](u64 other, u32 ratio, u64 own) {
        i64 num = i64(other * ratio) - i64(own);
        return u64(num >> i);  // arithmetic shift: floor
    };
    // Example with 4-pixel destination blocks, 1-pixel source blocks and both starts at pixel 4,
    // at level 1: the destination start 1/2 rounds up to block 1, with dRound 1, and the source
    // start is pixel 2. The step is (1 * 4 - 0) >> 1 = 2, moving the source to pixel 4, where
    // destination block 1 begins.
    if (a.srcBlock < a.dstBlock)
        s.srcInner += step(dRound, a.dstBlock / a.srcBlock, sRound);
    else if (a.dstBlock < a.srcBlock)
        s.dstInner += step(sRound, a.srcBlock / a.dstBlock, dRound);
    return s;
}

// Whether level i + 1 can still be copied along this axis.
bool GridsAlign(const Axis& a, u32 next) {
    // A coarse test on rounded-down ends. Blocks 1 to 2 pass it for level 1, since 1 > 0, yet
    // their inner range is empty; the blit loop checks that again.
    if (a.dstEnd >> next <= a.dstStart >> next)
        return false;
    u64 mask = (u64(1) << next) - 1;
    // Both starts need the same remainder modulo 2^next, or the two mip chains average different
    // pixel groups. Starts 4 and 6 agree for level 1 but not for level 2, where the remainders are
    // 0 and 2.
    if ((a.dstPixel & mask) != (a.srcPixel & mask))
        return false;
    if (a.dstBlock > 1 || a.srcBlock > 1) {
        // Block formats must also agree on where blocks begin at that level, measured in the
        // narrower block. With 4-pixel blocks on both sides, starts 4 and 8 pass the pixel test
        // for level 1 but fail here: modulo 8 they are 4 and 0.
        u64 unit = a.dstBlock < a.srcBlock ? a.dstBlock : a.srcBlock;
        u64 m = (unit << next) - 1;
        if ((a.dstPixel & m) != (a.srcPixel & m))
            return false;
    }
    return true;
}

}  // namespace

void ImgBltRect(ImgLevelTable* dstLevels, const u32* dstPal, ImgPixelFormat dstFormat, u32 x,
                u32 y, const ImgSize& dstSize, const u32* dstPitches,
                ImgLevelTable const* srcLevels, const u32* srcPal, ImgPixelFormat srcFormat,
                const ImgRect& srcRect, const ImgSize& srcSize, const u32* srcPitches,
                u32 levelCount, ImgBltFlags flags, u32* result) {
    dstPal = CheckPalette(dstFormat, dstPal);
    srcPal = CheckPalette(srcFormat, srcPal);
    ImgSize db = ImgFmtGetBlockSize(dstFormat), sb = ImgFmtGetBlockSize(srcFormat);
    ASSERT(IsPow2(dstSize.width) && IsPow2(dstSize.height));
    ASSERT(IsPow2(srcSize.width) && IsPow2(srcSize.height));
    ASSERT(dstSize.width % db.width == 0 && dstSize.height % db.height == 0);
    ASSERT(srcSize.width % sb.width == 0 && srcSize.height % sb.height == 0);
    ASSERT(x <= dstSize.width && y <= dstSize.height);
    ASSERT(srcRect.left <= srcSize.width && srcRect.top <= srcSize.height);
    ASSERT(srcRect.right >= srcRect.left && srcRect.bottom >= srcRect.top);
    // Keeping both the colour and the alpha would leave nothing to write. The next checks require
    // that the destination has the channel it is asked to keep.
    ASSERT((flags & (IMG_BLT_COLOR_ONLY | IMG_BLT_ALPHA_ONLY)) !=
           (IMG_BLT_COLOR_ONLY | IMG_BLT_ALPHA_ONLY));
    u32 dstFlags = ImgFmtGetFlags(dstFormat);
    ASSERT(!(flags & IMG_BLT_ALPHA_ONLY) || (dstFlags & IMG_FMT_FLAG_COLOR));
    ASSERT(!(flags & IMG_BLT_COLOR_ONLY) || (dstFlags & IMG_FMT_FLAG_ALPHA));
    ASSERT(levelCount >= 1 && levelCount <= IMG_BLT_MAX_LEVELS);

    // Clipped to the room in the destination and to the source image.
    u32 srcRight = srcRect.right < srcSize.width ? srcRect.right : srcSize.width;
    u32 srcBottom = srcRect.bottom < srcSize.height ? srcRect.bottom : srcSize.height;
    // The assertions above keep these subtractions from wrapping. A 32-pixel source placed at x =
    // 48 in a 64-pixel destination is then cut to 16.
    u32 w = srcRight - srcRect.left, h = srcBottom - srcRect.top;
    if (w > dstSize.width - x)
        w = dstSize.width - x;
    if (h > dstSize.height - y)
        h = dstSize.height - y;
    // Checked after clipping, because clipping can move the right and bottom edges. All four edges
    // must lie on block boundaries in both images.
    ASSERT(x % db.width == 0 && (x + w) % db.width == 0);
    ASSERT(y % db.height == 0 && (y + h) % db.height == 0);
    ASSERT(srcRect.left % sb.width == 0 && (srcRect.left + w) % sb.width == 0);
    ASSERT(srcRect.top % sb.height == 0 && (srcRect.top + h) % sb.height == 0);

    const ImgConverter *first, *second;
    ImgBltFindConverter(dstFormat, srcFormat, flags, dstPal == srcPal, &first, &second);
    u8* temp = second ? AllocTemp(w, h) : nullptr;
    u32 dstDefault[IMG_BLT_MAX_LEVELS], srcDefault[IMG_BLT_MAX_LEVELS];
    dstPitches = PitchesOr(dstPitches, dstFormat, dstSize.width, levelCount, dstDefault);
    srcPitches = PitchesOr(srcPitches, srcFormat, srcSize.width, levelCount, srcDefault);
    ImgPalIndexTable* index = dstPal ? ImgPalBuildIndexTable(dstPal) : nullptr;
    u32 dstBytes = BlockBytes(dstFormat), srcBytes = BlockBytes(srcFormat);

    Axis ax = {x / db.width, (x + w) / db.width, srcRect.left / sb.width, db.width, sb.width,
               x, srcRect.left};
    Axis ay = {y / db.height, (y + h) / db.height, srcRect.top / sb.height, db.height, sb.height,
               y, srcRect.top};

    u32 level = 0;
    bool copying = true;
    for (;; ++level) {
        Span sx = LevelSpan(ax, level), sy = LevelSpan(ay, level);
        // At level 0 this means an empty rectangle, which is an error. Further down it means no
        // whole block is left to copy; level is not advanced, so the rebuild loop below starts
        // with this one.
        if (sx.innerEnd <= sx.dstInner || sy.innerEnd <= sy.dstInner) {
            ASSERT_MSG(level != 0, "empty blit rectangle");
            copying = false;
            break;
        }
        ASSERT(dstLevels[level] != nullptr && srcLevels[level] != nullptr);
        u8* d = dstLevels[level] + sy.dstInner * dstPitches[level] + sx.dstInner * dstBytes;
        const u8* s = srcLevels[level] + sy.srcInner * srcPitches[level] + sx.srcInner * srcBytes;
        ImgSize size = {u32(sx.innerEnd - sx.dstInner) * db.width,
                        u32(sy.innerEnd - sy.dstInner) * db.height};
        RunConvert(first, second, d, dstPal, index, i32(dstPitches[level]), s, srcPal,
                   i32(srcPitches[level]), size, temp);
        // Border blocks mix pixels from inside and outside the rectangle, so they come from the
        // destination's level above, which must already be finished. At level 0 inner and outer
        // ranges coincide and none of these calls happen.
        auto regen = [&](u64 l, u64 t, u64 r, u64 b) {
            ImgRect rc = {u32(l), u32(t), u32(r), u32(b)};
            ImgBltRegenerateRect(dstLevels, dstFormat, dstSize, dstPitches, db, dstBytes, rc,
                                 level);
        };
        // The top and bottom strips span the full outer width and so include the corners; the side
        // strips cover just the inner rows, so no block is rebuilt twice.
        if (sy.dstOuter < sy.dstInner)
            regen(sx.dstOuter, sy.dstOuter, sx.outerEnd, sy.dstInner);
        if (sy.innerEnd < sy.outerEnd)
            regen(sx.dstOuter, sy.innerEnd, sx.outerEnd, sy.outerEnd);
        if (sx.dstOuter < sx.dstInner && sy.dstInner < sy.innerEnd)
            regen(sx.dstOuter, sy.dstInner, sx.dstInner, sy.innerEnd);
        if (sx.innerEnd < sx.outerEnd && sy.dstInner < sy.innerEnd)
            regen(sx.innerEnd, sy.dstInner, sx.outerEnd, sy.innerEnd);
        if (level + 1 == levelCount)
            break;
        if (!GridsAlign(ax, level + 1) || !GridsAlign(ay, level + 1)) {
            // The current level is complete, so rebuilding starts at the next one.
            ++level;
            copying = false;
            break;
        }
    }
    if (!copying) {
        for (; level < levelCount; ++level) {
            // Rounding outwards keeps every touched block and never leaves the range empty: blocks
            // 1 to 2 at level 3 become 0 to 1.
            ImgRect rc = {u32(ax.dstStart >> level), u32(ay.dstStart >> level),
                          u32(CeilShift(ax.dstEnd, level)), u32(CeilShift(ay.dstEnd, level))};
            ImgBltRegenerateRect(dstLevels, dstFormat, dstSize, dstPitches, db, dstBytes, rc,
                                 level);
        }
    }
    if (index)
        ImgPalFreeIndexTable(index);
    if (result)
        *result = second ? IMG_BLT_THROUGH_ARGB : IMG_BLT_DIRECT;
    if (temp)
        MemFree(temp);
}

// Treats the matching areas of two neighbouring levels as a small chain of their own and lets the
// mip generator fill the lower one. Pitches are required here, as no packed defaults are filled
// in.
void ImgBltRegenerateRect(ImgLevelTable* dstLevels, ImgPixelFormat format, const ImgSize& size,
                          const u32* pitches, const ImgSize& blockSize, u32 blockBytes,
                          const ImgRect& rect, u32 level) {
    ASSERT(IsPow2(size.width) && IsPow2(size.height));
    ASSERT(rect.right > rect.left && rect.bottom > rect.top);
    ASSERT(level != 0);
    u32 above = level - 1;
    u32 aboveW = size.width >> above ? size.width >> above : 1;
    u32 aboveH = size.height >> above ? size.height >> above : 1;
    // One block at this level covers two by two blocks above, so position and extent double when
    // converted to pixels of the upper level.
    u64 left = u64(rect.left) * blockSize.width * 2, top = u64(rect.top) * blockSize.height * 2;
    ASSERT(left < aboveW && top < aboveH);
    u64 w = u64(rect.right - rect.left) * blockSize.width * 2;
    u64 h = u64(rect.bottom - rect.top) * blockSize.height * 2;
    // Small levels may not fill a block. For an 8-pixel-wide image with 4-pixel blocks, level 2
    // asks for 8 pixels of level 1, which has 4, so the width is cut to 4.
    if (left + w > aboveW)
        w = aboveW - left;
    if (top + h > aboveH)
        h = aboveH - top;
    ImgLevelTable region[2] = {
        dstLevels[above] + 2 * (u64(rect.top) * pitches[above] + u64(rect.left) * blockBytes),
        dstLevels[level] + u64(rect.top) * pitches[level] + u64(rect.left) * blockBytes,
    };
    u32 regionPitches[2] = {pitches[above], pitches[level]};
    ImgMipGenerate(region, format, ImgSize{u32(w), u32(h)}, regionPitches, 1, 2);
}
