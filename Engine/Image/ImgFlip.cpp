/*
 * Mirrors images in place, level by level, with kernels picked from a static table by pixel width
 * or block kind and by direction. Levels pass through up to three stages that share one running
 * level index and size. Whole pixels or blocks are exchanged while the flipped sides fill whole
 * blocks, then single-block levels have their index bits mirrored, and whatever remains goes
 * through ARGB 8888 and back.
 */
#include "Engine/Image/ImgFlip.h"

#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Engine/Image/ImgBlt.h"

namespace {

// These share the key's kind field with bits per pixel, which start at 8, so the values cannot
// collide. The block rows of kKernels spell them as plain numbers and must follow any change here.
enum : u32 { KIND_DXT1 = 0, KIND_EXPLICIT = 1, KIND_INTERP = 2, KIND_ALPHA = 3 };

u32 BlockKindOf(ImgPixelFormat format) {
    switch (format) {
    case IMG_FMT_DXT1: return KIND_DXT1;
    case IMG_FMT_DXT2:
    case IMG_FMT_DXT3: return KIND_EXPLICIT;
    case IMG_FMT_DXT4:
    case IMG_FMT_DXT5:
    case IMG_FMT_DXTL: return KIND_INTERP;
    case IMG_FMT_DXTA: return KIND_ALPHA;
    default: AssertFatal("format cannot be flipped", TL_FILE, __LINE__);
    }
}

u32 BlockBytesOfKind(u32 kind) {
    return kind == KIND_DXT1 || kind == KIND_ALPHA ? 8 : 16;
}

// Field of pixel (x, y) of a 4x4 block is `bits` wide at offset + bits * (4y + x).
u64 MirrorFields(u64 v, u32 offset, u32 bits, u32 w, u32 h, u32 horizontal, u32 vertical) {
    // Reads come from v and writes go to out, so no field is overwritten before its partner has
    // read it. With 2-bit fields and a horizontal flip, a row byte 0xE4 (0, 1, 2, 3) becomes 0x1B;
    // with w = 2 only the first two swap, giving 0xE1.
    u64 mask = (u64(1) << bits) - 1;
    u64 out = v;
    for (u32 y = 0; y < h; ++y) {
        for (u32 x = 0; x < w; ++x) {
            u32 sx = horizontal ? w - 1 - x : x;
            u32 sy = vertical ? h - 1 - y : y;
            u32 to = offset + bits * (4 * y + x);
            u32 from = offset + bits * (4 * sy + sx);
            out = (out & ~(mask << to)) | (((v >> from) & mask) << to);
        }
    }
    return out;
}

// memcpy permits any alignment. The field positions used on the result assume a little-endian
// host.
u32 Load32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

u64 Load64(const u8* p) {
    u64 v;
    std::memcpy(&v, p, 8);
    return v;
}

// Mirrors the w x h corner of one block; the other fields and the endpoints
// keep their bits.
void MirrorBlock(u8* b, u32 kind, u32 w, u32 h, u32 horizontal, u32 vertical) {
    if (kind == KIND_EXPLICIT || kind == KIND_INTERP || kind == KIND_ALPHA) {
        u64 a = Load64(b);
        // Explicit alpha is 4 bits per pixel from bit 0; interpolated alpha has two endpoint bytes
        // first, then 3-bit indices that end exactly at bit 63.
        a = kind == KIND_EXPLICIT ? MirrorFields(a, 0, 4, w, h, horizontal, vertical)
                                  : MirrorFields(a, 16, 3, w, h, horizontal, vertical);
        std::memcpy(b, &a, 8);
    }
    if (kind != KIND_ALPHA) {
        u8* idx = b + (kind == KIND_DXT1 ? 4 : 12);
        u32 i = u32(MirrorFields(Load32(idx), 0, 2, w, h, horizontal, vertical));
        std::memcpy(idx, &i, 4);
    }
}

// The ranges must not overlap, so the kernels skip elements that are their own partner.
void SwapBytes(u8* a, u8* b, u32 n) {
    u8 t[16];
    while (n) {
        u32 k = n < 16 ? n : 16;
        std::memcpy(t, a, k);
        std::memcpy(a, b, k);
        std::memcpy(b, t, k);
        a += k;
        b += k;
        n -= k;
    }
}

// Element (x, y) takes element (x', y'): the map is its own inverse, so each
// pair is exchanged once and self-paired elements stay.
template <u32 BYTES, u32 H, u32 V>
void FlipPixels(u8* pixels, const ImgSize* size, u32 pitch) {
    u32 w = size->width, h = size->height;
    if (!H) {
        for (u32 y = 0; y < h / 2; ++y)
            SwapBytes(pixels + u64(y) * pitch, pixels + u64(h - 1 - y) * pitch, w * BYTES);
        return;
    }
    for (u32 y = 0; y < h; ++y) {
        u32 sy = V ? h - 1 - y : y;
        if (sy < y)
            continue;
        u8* row = pixels + u64(y) * pitch;
        u8* srow = pixels + u64(sy) * pitch;
        // A row paired with itself stops at the middle, or its pixels would be swapped back.
        // Flipping 3x3 both ways swaps three pixels between rows 0 and 2 and one pair in row 1.
        u32 count = sy == y ? w / 2 : w;
        for (u32 x = 0; x < count; ++x)
            SwapBytes(row + x * BYTES, srow + (w - 1 - x) * BYTES, BYTES);
    }
}

template <u32 KIND, u32 H, u32 V>
void FlipBlocks(u8* blocks, const ImgSize* size, u32 pitch) {
    const u32 bytes = BlockBytesOfKind(KIND);
    u32 cols = (size->width + 3) / 4, rows = (size->height + 3) / 4;
    for (u32 r = 0; r < rows; ++r) {
        u32 sr = V ? rows - 1 - r : r;
        for (u32 c = 0; c < cols; ++c) {
            u32 sc = H ? cols - 1 - c : c;
            // The partner came earlier in the scan and has already exchanged both blocks.
            if (sr < r || (sr == r && sc < c))
                continue;
            u8* a = blocks + u64(r) * pitch + c * bytes;
            u8* b = blocks + u64(sr) * pitch + sc * bytes;
            MirrorBlock(a, KIND, 4, 4, H, V);
            if (a != b) {
                MirrorBlock(b, KIND, 4, 4, H, V);
                SwapBytes(a, b, bytes);
            }
        }
    }
}

struct Registration {
    ImgFlipKey key;
    ImgFlipFn fn;
};

#define TL_FLIP_PIXELS(bits) \
    {{bits, 1, 0}, FlipPixels<bits / 8, 1, 0>}, {{bits, 0, 1}, FlipPixels<bits / 8, 0, 1>}, \
        {{bits, 1, 1}, FlipPixels<bits / 8, 1, 1>}
#define TL_FLIP_BLOCKS(kind) \
    {{kind, 1, 0}, FlipBlocks<kind, 1, 0>}, {{kind, 0, 1}, FlipBlocks<kind, 0, 1>}, \
        {{kind, 1, 1}, FlipBlocks<kind, 1, 1>}

const Registration kKernels[] = {
    TL_FLIP_PIXELS(8),  TL_FLIP_PIXELS(16), TL_FLIP_PIXELS(24), TL_FLIP_PIXELS(32),
    TL_FLIP_BLOCKS(0),  TL_FLIP_BLOCKS(1),  TL_FLIP_BLOCKS(2),  TL_FLIP_BLOCKS(3),
};

}  // namespace

ImgFlipFn ImgFlipFindKernel(const ImgFlipKey& key) {
    for (const Registration& r : kKernels) {
        if (r.key.kind == key.kind && r.key.horizontal == key.horizontal &&
            r.key.vertical == key.vertical)
            return r.fn;
    }
    return nullptr;
}

void ImgFlip(ImgLevelTable* levels, ImgPixelFormat format, u32 width, u32 height, u32 levelCount,
             u32 horizontal, u32 vertical) {
    if (!horizontal && !vertical)
        return;
    // Kernel lookup compares these for equality with 0 or 1, so other nonzero values would find
    // nothing.
    ASSERT(horizontal <= 1 && vertical <= 1);
    u32 flags = ImgFmtGetFlags(format);
    bool block = (flags & IMG_FMT_FLAG_BLOCK) != 0;
    u32 bpp = ImgFmtGetBitsPerPixel(format);
    u32 kind = block ? BlockKindOf(format) : bpp;
    ImgFlipFn fn = ImgFlipFindKernel(ImgFlipKey{kind, horizontal, vertical});
    if (!fn)
        AssertFatal("no flip kernel", TL_FILE, __LINE__);
    u32 bw = block ? 4 : 1;
    u32 w = width, h = height, k = 0;
    auto next = [&] {
        ++k;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    };
    // Only a flipped side must fill whole blocks. A DXT1 level of 8x2 can be flipped horizontally
    // here, but vertically the padding rows of its blocks would move into the picture.
    while (k < levelCount && (!horizontal || w % bw == 0) && (!vertical || h % bw == 0)) {
        ImgSize size = {w, h};
        // Bytes per row of blocks: DXT1 at width 8 gives 8 * 4 * 4 / 8 = 16, two blocks.
        u32 pitch = (w + bw - 1) / bw * bw * bpp * bw / 8;
        fn(levels[k], &size, pitch);
        next();
    }
    if (!block)
        return;
    // The level is one block, so only its w x h corner is mirrored. In a 16x16 chain these are the
    // 2x2 and 1x1 levels.
    while (k < levelCount && w <= 4 && h <= 4) {
        MirrorBlock(levels[k], kind, w, h, horizontal, vertical);
        next();
    }
    if (k >= levelCount)
        return;
    ImgFlipFn fn32 = ImgFlipFindKernel(ImgFlipKey{32, horizontal, vertical});
    if (!fn32)
        AssertFatal("no flip kernel", TL_FILE, __LINE__);
    // Sized for the current level, the largest one left. The block levels handled here, such as
    // 8x2 flipped vertically, are decoded and encoded again, so their bits may change beyond the
    // mirroring.
    u8* buffer = static_cast<u8*>(MEMALLOC(w * h * 4, 0));
    for (; k < levelCount; next()) {
        ImgSize size = {w, h};
        ImgLevelTable tmp[1] = {buffer};
        ImgLevelTable lvl[1] = {levels[k]};
        u32 result = 0;
        ImgBltLevels(tmp, nullptr, IMG_FMT_ARGB8888, nullptr, lvl, nullptr, format, nullptr, size,
                     1, 0, &result);
        fn32(buffer, &size, w * 4);
        ImgBltLevels(lvl, nullptr, format, nullptr, tmp, nullptr, IMG_FMT_ARGB8888, nullptr, size,
                     1, 0, &result);
    }
    MemFree(buffer);
}
