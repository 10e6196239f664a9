/*
 * Computes mip level sizes and lays out, resizes and checks images that live in a single heap
 * block. Creating sums the layout in 64 bits, allocates, then fills the pointer table; checking
 * repeats the same offset walk against an existing block. The walk goes from the smallest level to
 * the largest, starts right after the table and palette, and rounds each level's end up to 4
 * bytes. LayoutEnd, LayoutLevels and TableMatches must therefore change together. The number of
 * table slots is stored nowhere and is recovered from where the smallest level starts.
 */
#include "Engine/Image/ImgMem.h"

#include <bit>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"

namespace {

constexpr u64 kPtr = sizeof(void*);
// Level-data slack a valid block may carry beyond its laid-out size.
constexpr u64 kSlack = 4096;

u64 Align4(u64 v) {
    return (v + 3) & ~u64(3);
}

// Faces of a cube start on pointer alignment so each face's table is aligned.
u64 AlignPtr(u64 v) {
    return (v + kPtr - 1) & ~(kPtr - 1);
}

void CheckBlockSize(const ImgSize& b) {
    ASSERT(std::has_single_bit(b.width) && std::has_single_bit(b.height));
}

u32 LevelsFor(const ImgSize& size, u32 maxLevels) {
    u32 levels = ImgCalcLevelCount(size);
    if (maxLevels && maxLevels < levels)
        levels = maxLevels;
    ASSERT(levels > 0);
    return levels;
}

u32 SlotsFor(u32 levels) {
    // At least one slot past the last level stays null, since CountLevels stops at the first null.
    // 7 levels get 12 slots, 10 levels get 15.
    u32 slots = levels + 5 < IMG_MEM_MIN_SLOTS ? IMG_MEM_MIN_SLOTS : levels + 5;
    ASSERT(slots > levels);
    return slots;
}

u64 LayoutEnd(u32 bpp, const ImgSize& bs, const ImgSize& size, u32 levels, u64 header) {
    u64 total = header;
    for (u32 level = levels; level-- > 0;)
        total = Align4(total + ImgCalcLevelBytes(bpp, bs, size, level));
    return total;
}

u32 CheckedSize(u64 total) {
    ASSERT_MSG(total <= MEM_MAX_SIZE, "image too large");
    return u32(total);
}

void LayoutLevels(ImgLevelTable* table, u8* base, u64 offset, u32 bpp, const ImgSize& bs,
                  const ImgSize& size, u32 levels, u32 slots) {
    for (u32 level = levels; level-- > 0;) {
        table[level] = base + offset;
        offset = Align4(offset + ImgCalcLevelBytes(bpp, bs, size, level));
    }
    for (u32 i = levels; i < slots; ++i)
        table[i] = nullptr;
}

u32 CountLevels(const ImgLevelTable* table) {
    u32 n = 0;
    while (table[n])
        ++n;
    return n;
}

// Compares a face's (or a plain block's) table with the layout creating makes.
bool TableMatches(const ImgLevelTable* table, const u8* base, u64 offset, u32 bpp,
                  const ImgSize& bs, const ImgSize& size, u32 levels, u64 slots) {
    for (u32 level = levels; level-- > 0;) {
        if (table[level] != base + offset)
            return false;
        offset = Align4(offset + ImgCalcLevelBytes(bpp, bs, size, level));
    }
    for (u64 i = levels; i < slots; ++i)
        if (table[i])
            return false;
    return true;
}

// Slots of a table, read back from where its smallest level starts; 0 when
// that cannot be a table of more than `levels` entries.
u64 SlotsOf(const ImgLevelTable* table, const void* base, u32 levels, u64 paletteBytes) {
    // The smallest level begins directly after the slots and the palette, so its distance from the
    // base gives the slot count. With 8-byte pointers and a palette, a distance of 1120 gives
    // (1120 - 1024) / 8 = 12. Signed arithmetic lets a pointer below the base come out negative
    // and be rejected.
    auto at = reinterpret_cast<uintptr_t>(table[levels - 1]);
    auto from = reinterpret_cast<uintptr_t>(base);
    i64 slots = (i64(at - from) - i64(paletteBytes)) / i64(kPtr);
    return slots > i64(levels) ? u64(slots) : 0;
}

}  // namespace

u32 ImgCalcLevelCount(const ImgSize& size) {
    ASSERT(size.width && size.height);
    u32 m = size.width > size.height ? size.width : size.height;
    // t is the position of the highest set bit; the count goes up by one more when the bit below
    // it is also set and m is not a power of two. So 256 gives 9, 300 gives 9 and 384 gives 10.
    u32 t = u32(std::bit_width(m)) - 1;
    u32 count = t + 1;
    if (t > 0 && !std::has_single_bit(m) && (m >> (t - 1) & 1))
        ++count;
    return count;
}

u64 ImgCalcLevelBytes(u32 bitsPerPixel, const ImgSize& blockSize, const ImgSize& size, u32 level) {
    CheckBlockSize(blockSize);
    ASSERT(level < 32);
    u64 w = size.width >> level, h = size.height >> level;
    w = w ? w : 1;
    h = h ? h : 1;
    // Rounding up by mask works only for the power-of-two block sides checked above. A 10x6 level
    // in 4x4 blocks at 4 bits per pixel becomes 12x8, or 48 bytes.
    w = (w + blockSize.width - 1) & ~u64(blockSize.width - 1);
    h = (h + blockSize.height - 1) & ~u64(blockSize.height - 1);
    u64 bits;
    // On overflow the result is 2^61 - 1, the largest whole byte count that a 64-bit number of
    // bits can express, which is far above any 32-bit size.
    if (__builtin_mul_overflow(w * h, u64(bitsPerPixel), &bits))
        return ~u64(0) / 8;
    return bits / 8;
}

u64 ImgCalcFormatLevelBytes(ImgPixelFormat format, const ImgSize& size, u32 level) {
    return ImgCalcLevelBytes(ImgFmtGetBitsPerPixel(format), ImgFmtGetBlockSize(format), size, level);
}

ImgLevelTable* ImgMemCreate(ImgPixelFormat format, const ImgSize& size, u32 maxLevels, u32** palette) {
    ASSERT(format >= 0 && format < IMG_FMT_COUNT);
    // Without a palette in the format, the pointer is dropped so that ImgMemCreateRaw reserves no
    // room for one. A paletted format created with a null palette argument gets no palette room
    // either.
    if (palette && !(ImgFmtGetFlags(format) & IMG_FMT_FLAG_PALETTE)) {
        *palette = nullptr;
        palette = nullptr;
    }
    return ImgMemCreateRaw(ImgFmtGetBitsPerPixel(format), ImgFmtGetBlockSize(format), size, maxLevels,
                           palette);
}

ImgLevelTable* ImgMemCreateRaw(u32 bitsPerPixel, const ImgSize& blockSize, const ImgSize& size,
                               u32 maxLevels, u32** palette) {
    CheckBlockSize(blockSize);
    u32 levels = LevelsFor(size, maxLevels);
    u32 slots = SlotsFor(levels);
    u64 header = slots * kPtr + (palette ? IMG_MEM_PALETTE_BYTES : 0);
    u32 total = CheckedSize(LayoutEnd(bitsPerPixel, blockSize, size, levels, header));
    auto* block = static_cast<ImgLevelTable*>(MEMALLOC(total, 0));
    auto* base = reinterpret_cast<u8*>(block);
    // Only the table is written; the palette and level bytes are the caller's to fill.
    LayoutLevels(block, base, header, bitsPerPixel, blockSize, size, levels, slots);
    if (palette)
        *palette = reinterpret_cast<u32*>(base + slots * kPtr);
    return block;
}

ImgLevelTable** ImgMemCreateCube(ImgPixelFormat format, const ImgSize& size, u32 maxLevels) {
    ASSERT(!(ImgFmtGetFlags(format) & IMG_FMT_FLAG_PALETTE));
    return ImgMemCreateCubeRaw(ImgFmtGetBitsPerPixel(format), ImgFmtGetBlockSize(format), size,
                               maxLevels);
}

ImgLevelTable** ImgMemCreateCubeRaw(u32 bitsPerPixel, const ImgSize& blockSize, const ImgSize& size,
                                    u32 maxLevels) {
    CheckBlockSize(blockSize);
    u32 levels = LevelsFor(size, maxLevels);
    u32 slots = SlotsFor(levels);
    // The faces share one span, so face i starts at faces + i * face, with its own table whose
    // level offsets are relative to that face.
    u64 face = AlignPtr(LayoutEnd(bitsPerPixel, blockSize, size, levels, slots * kPtr));
    u64 faces = IMG_MEM_CUBE_FACES * kPtr;
    u32 total = CheckedSize(faces + IMG_MEM_CUBE_FACES * face);
    auto** cube = static_cast<ImgLevelTable**>(MEMALLOC(total, 0));
    auto* base = reinterpret_cast<u8*>(cube);
    for (u32 i = 0; i < IMG_MEM_CUBE_FACES; ++i) {
        u8* faceBase = base + faces + i * face;
        cube[i] = reinterpret_cast<ImgLevelTable*>(faceBase);
        LayoutLevels(cube[i], faceBase, slots * kPtr, bitsPerPixel, blockSize, size, levels, slots);
    }
    return cube;
}

ImgLevelTable* ImgMemResize(ImgLevelTable* block, ImgPixelFormat format, const ImgSize& size,
                            u32 maxLevels) {
    ASSERT(!(ImgFmtGetFlags(format) & IMG_FMT_FLAG_PALETTE));
    return ImgMemResizeRaw(block, ImgFmtGetBitsPerPixel(format), ImgFmtGetBlockSize(format), size,
                           maxLevels);
}

ImgLevelTable* ImgMemResizeRaw(ImgLevelTable* block, u32 bitsPerPixel, const ImgSize& blockSize,
                               const ImgSize& size, u32 maxLevels) {
    CheckBlockSize(blockSize);
    u32 n = LevelsFor(size, maxLevels);
    u32 e = CountLevels(block);
    ASSERT(e > 0);
    if (n == e)
        return block;

    u64 slots = SlotsOf(block, block, e, 0);
    ASSERT(slots);
    // The table must still have a null entry after level n - 1. As the smallest level comes first,
    // adding or dropping whole top levels leaves the shared levels at their offsets: going from
    // 4x4 to 8x8 at 32 bits, 1x1, 2x2 and 4x4 stay at 0, 4 and 20 past the table and 8x8 goes at
    // 84. Only the pointers need rewriting.
    if (slots >= u64(n) + 1) {
        u32 total = CheckedSize(LayoutEnd(bitsPerPixel, blockSize, size, n, slots * kPtr));
        // A heap that keeps a shrunk block at its old size would leave it
        // failing the slack check, so such a block is replaced instead.
        if (MEMREALLOC(block, total, MEM_FLAG_GROW_IN_PLACE) == block && MemSize(block) <= total + kSlack) {
            LayoutLevels(block, reinterpret_cast<u8*>(block), slots * kPtr, bitsPerPixel, blockSize,
                         size, n, u32(slots));
            return block;
        }
    }

    ImgLevelTable* fresh = ImgMemCreateRaw(bitsPerPixel, blockSize, size, n, nullptr);
    u32 oldBytes[40] = {};
    ASSERT(e < 40);
    // Only resizes by whole levels keep level sizes, and the old top size is
    // not known: copy no more than the old level's extent, the gap to the
    // next larger level (level 0 runs to the block's end).
    u8* blockEnd = reinterpret_cast<u8*>(block) + MemSize(block);
    for (u32 k = 0; k < e; ++k) {
        u8* next = k == 0 ? blockEnd : block[k - 1];
        oldBytes[k] = u32(next - block[k]);
    }
    // Levels are matched from the small end. Growing from 3 to 4 levels copies old level 0 to new
    // level 1, and the n - e new top levels are left unfilled.
    if (n > e) {
        for (u32 k = 0; k < e; ++k) {
            u64 want = ImgCalcLevelBytes(bitsPerPixel, blockSize, size, k + (n - e));
            MemCopy(fresh[k + (n - e)], block[k], u32(want < oldBytes[k] ? want : oldBytes[k]));
        }
    } else {
        // Shrinking drops the e - n largest levels, so going from 4 to 3 turns old level 1 into
        // new level 0.
        for (u32 k = 0; k < n; ++k) {
            u64 want = ImgCalcLevelBytes(bitsPerPixel, blockSize, size, k);
            u32 have = oldBytes[k + (e - n)];
            MemCopy(fresh[k], block[k + (e - n)], u32(want < have ? want : have));
        }
    }
    MemFree(block);
    return fresh;
}

u32 ImgMemIsValid(const ImgLevelTable* block, ImgPixelFormat format, const ImgSize& size,
                  u32 maxLevels, u32 hasPalette) {
    u32 flags = ImgFmtGetFlags(format);
    return ImgMemIsValidRaw(block, ImgFmtGetBitsPerPixel(format), ImgFmtGetBlockSize(format), size,
                            maxLevels, (flags & IMG_FMT_FLAG_PALETTE) ? hasPalette : 0);
}

u32 ImgMemIsValidRaw(const ImgLevelTable* block, u32 bitsPerPixel, const ImgSize& blockSize,
                     const ImgSize& size, u32 maxLevels, u32 hasPalette) {
    if (!block)
        return 0;
    CheckBlockSize(blockSize);
    u32 levels = LevelsFor(size, maxLevels);
    u64 usable = MemSize(block);
    // The table entries read below must lie inside the allocation before they are looked at.
    if (usable <= kPtr * levels + kPtr)
        return 0;
    u64 palette = hasPalette ? IMG_MEM_PALETTE_BYTES : 0;
    // A check reports rather than asserts: fewer levels or a table that
    // cannot hold them is simply not this image.
    if (!block[levels - 1])
        return 0;
    // The slot count is read back instead of taken from SlotsFor, because an in-place resize keeps
    // the old count: a 10-level block cut to 4 levels still has 15 slots, where a new one gets 12.
    u64 slots = SlotsOf(block, block, levels, palette);
    if (!slots || slots * kPtr > usable)
        return 0;
    u64 expected = LayoutEnd(bitsPerPixel, blockSize, size, levels, slots * kPtr + palette);
    if (usable < expected || usable > expected + kSlack)
        return 0;
    return TableMatches(block, reinterpret_cast<const u8*>(block), slots * kPtr + palette,
                        bitsPerPixel, blockSize, size, levels, slots) ? 1 : 0;
}

u32 ImgMemIsValidCube(const ImgLevelTable* const* cube, ImgPixelFormat format, const ImgSize& size,
                      u32 maxLevels) {
    ASSERT(!(ImgFmtGetFlags(format) & IMG_FMT_FLAG_PALETTE));
    return ImgMemIsValidCubeRaw(cube, ImgFmtGetBitsPerPixel(format), ImgFmtGetBlockSize(format), size,
                                maxLevels);
}

u32 ImgMemIsValidCubeRaw(const ImgLevelTable* const* cube, u32 bitsPerPixel,
                         const ImgSize& blockSize, const ImgSize& size, u32 maxLevels) {
    if (!cube)
        return 0;
    CheckBlockSize(blockSize);
    u32 levels = LevelsFor(size, maxLevels);
    u64 usable = MemSize(cube);
    u64 faces = IMG_MEM_CUBE_FACES * kPtr;
    if (usable <= kPtr * levels + faces + kPtr)
        return 0;
    const auto* base = reinterpret_cast<const u8*>(cube);
    // Face 0 must sit right after the six pointers before its table is read, otherwise a stray
    // pointer would be followed.
    if (reinterpret_cast<const u8*>(cube[0]) != base + faces || !cube[0][levels - 1])
        return 0;
    u64 slots = SlotsOf(cube[0], cube[0], levels, 0);
    if (!slots || faces + slots * kPtr > usable)
        return 0;
    u64 face = AlignPtr(LayoutEnd(bitsPerPixel, blockSize, size, levels, slots * kPtr));
    u64 expected = faces + IMG_MEM_CUBE_FACES * face;
    if (usable < expected || usable > expected + kSlack)
        return 0;
    // The slot count and span taken from face 0 must hold for all six faces; each face pointer is
    // compared before its table is read.
    for (u32 i = 0; i < IMG_MEM_CUBE_FACES; ++i) {
        const u8* faceBase = base + faces + i * face;
        if (reinterpret_cast<const u8*>(cube[i]) != faceBase)
            return 0;
        if (!TableMatches(cube[i], faceBase, slots * kPtr, bitsPerPixel, blockSize, size, levels, slots))
            return 0;
    }
    return 1;
}
