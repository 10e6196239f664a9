/*
 * Turns coverage into pixels of the destination, mip level by mip level, with the converter that
 * fits the pixel size and effect. FntConvRegisterAll links the static converters into the
 * registry; FontConvert looks one up there and falls back to the plain one of the same size. Each
 * converter is an instance of Convert, which sends outline and glow to ConvertBox and the rest to
 * ConvertEach. Registration must come first, or FontConvert finds no plain converter and asserts.
 */
#include "Engine/Graphics/FntConv.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "Base/rtl/Log.h"

namespace {

template <u32 Bytes>
inline void Put(u8* p, u32 v) {
    if constexpr (Bytes == 1) {
        *p = u8(v);
    } else if constexpr (Bytes == 2) {
        u16 x = u16(v);
        std::memcpy(p, &x, 2);
    } else {
        std::memcpy(p, &v, 4);
    }
}

// The + 1 skips the base table: level 40 gives 40 / 16 + 1 = 3, so the entries from 768 on. Levels
// 0..15 pick the first halo table.
inline const u32* Halo(const u32* table, u32 level) {
    return table + (level / 16 + 1) * 256;
}

// Entry of the table for the pixel at (i, j) under `Effect`.
template <u32 Effect>
inline u32 Pick(const u8* cov, u32 w, u32 h, u32 i, u32 j, const u32* table) {
    const u8 c = cov[i * w + j];
    if constexpr (Effect == 0) {
        return table[c];
    } else if constexpr (Effect == FNT_EFFECT_BOLD) {
        // Taking the larger of a pixel and its left neighbour widens strokes by one pixel to the
        // right; ink in the last column has no room to spread.
        return table[j > 0 ? std::max(c, cov[i * w + j - 1]) : c];
    } else if constexpr (Effect == FNT_EFFECT_INVERSE) {
        return table[255 - c];
    } else {
        u32 n = 0;
        if constexpr (Effect == FNT_EFFECT_SHADOW) {
            // Ink at the upper left darkens this pixel, so the shadow falls down and to the right.
            // The test keeps the first row and column from reading outside the glyph.
            if (i > 0 && j > 0)
                n = cov[(i - 1) * w + j - 1];
        } else {
            static_assert(Effect == FNT_EFFECT_UPPER_SHADOW);
            if (i + 1 < h && j + 1 < w)
                n = cov[(i + 1) * w + j + 1];
        }
        return n > 0 ? Halo(table, n)[c] : table[c];
    }
}

// Outline and glow: the neighbourhood sums come from per-column sums of the
// rows in reach, slid along the row, instead of a full box per pixel.
template <u32 Bytes, u32 Effect>
void ConvertBox(u8* dst, u32 pitch, const u8* cov, ImgSize size, const u32* table) {
    // Outline halves the sum of a 3 x 3 box, glow divides that of a 5 x 5 box by 12. A single
    // neighbour of 255 gives outline level 127 but glow level 21.
    constexpr u32 reach = Effect == FNT_EFFECT_GLOW ? 2 : 1;
    constexpr u32 divisor = Effect == FNT_EFFECT_GLOW ? 12 : 2;
    const u32 w = size.width, h = size.height;
    std::vector<u32> cols(w);
    for (u32 i = 0; i < h; ++i) {
        const u32 r0 = i >= reach ? i - reach : 0, r1 = std::min(h, i + reach + 1);
        std::fill(cols.begin(), cols.end(), 0u);
        for (u32 r = r0; r < r1; ++r) {
            const u8* row = cov + size_t(r) * w;
            for (u32 j = 0; j < w; ++j)
                cols[j] += row[j];
        }
        // s starts with the first reach columns, since the loop adds column j + reach before each
        // pixel and then drops column j - reach - 1. With reach 1, pixel 2 adds column 3 and drops
        // column 0, which leaves 1..3.
        u32 s = 0;
        for (u32 k = 0; k < std::min(w, reach); ++k)
            s += cols[k];
        const u8* row = cov + size_t(i) * w;
        u8* out = dst + size_t(i) * pitch * Bytes;
        for (u32 j = 0; j < w; ++j) {
            if (j + reach < w)
                s += cols[j + reach];
            if (j > reach)
                s -= cols[j - reach - 1];
            const u32 level = std::min(255u, s / divisor);
            const u8 c = row[j];
            Put<Bytes>(out + j * Bytes, level > 0 ? Halo(table, level)[c] : table[c]);
        }
    }
}

template <u32 Bytes, u32 Effect>
void ConvertEach(u8* dst, u32 pitch, const u8* cov, ImgSize size, const u32* table) {
    const u32 w = size.width, h = size.height;
    for (u32 i = 0; i < h; ++i) {
        u8* out = dst + size_t(i) * pitch * Bytes;
        if constexpr (Effect == 0) {
            const u8* row = cov + size_t(i) * w;
            for (u32 j = 0; j < w; ++j)
                Put<Bytes>(out + j * Bytes, table[row[j]]);
        } else {
            for (u32 j = 0; j < w; ++j)
                Put<Bytes>(out + j * Bytes, Pick<Effect>(cov, w, h, i, j, table));
        }
    }
}

template <u32 Bytes, u32 Effect>
void Convert(u8* dst, u32 pitch, const u8* cov, ImgSize size, const u32* table) {
    if constexpr (Effect == FNT_EFFECT_OUTLINE || Effect == FNT_EFFECT_GLOW)
        ConvertBox<Bytes, Effect>(dst, pitch, cov, size, table);
    else
        ConvertEach<Bytes, Effect>(dst, pitch, cov, size, table);
}

u32 Key(u32 bytes, u32 effects) {
    return bytes ^ (effects << 2);
}

THash<FntConverter>& Registry() {
    static THash<FntConverter> registry(offsetof(FntConverter, node), 8);
    return registry;
}

template <u32 Bytes, u32 Effect>
FntConverter Make() {
    return FntConverter{Convert<Bytes, Effect>, Bytes, Effect, {}};
}

// Bold, outline, upper shadow and glow exist for 2-byte pixels only, and no entry combines
// effects; FontConvert draws other requests plain. The registry links these very elements through
// their nodes.
FntConverter s_converters[] = {
    Make<1, 0>(),
    Make<2, 0>(),
    Make<4, 0>(),
    Make<2, FNT_EFFECT_BOLD>(),
    Make<1, FNT_EFFECT_INVERSE>(),
    Make<2, FNT_EFFECT_INVERSE>(),
    Make<4, FNT_EFFECT_INVERSE>(),
    Make<2, FNT_EFFECT_OUTLINE>(),
    Make<1, FNT_EFFECT_SHADOW>(),
    Make<2, FNT_EFFECT_SHADOW>(),
    Make<4, FNT_EFFECT_SHADOW>(),
    Make<2, FNT_EFFECT_UPPER_SHADOW>(),
    Make<2, FNT_EFFECT_GLOW>(),
};

}  // namespace

void FntConvRegisterAll() {
    THash<FntConverter>& registry = Registry();
    // A converter has a single node, so it must not be added twice.
    if (!registry.IsEmpty())
        return;
    for (FntConverter& c : s_converters)
        registry.Add(&c, Key(c.bytesPerPixel, c.effects));
}

void FntConvTestReset() {
    THash<FntConverter>& registry = Registry();
    if (registry.IsEmpty())
        return;
    for (FntConverter& c : s_converters)
        registry.Remove(&c);
}

const FntConverter* FntConvFind(u32 bytes, u32 effects) {
    return Registry().Find(Key(bytes, effects), [&](const FntConverter* c) {
        return c->bytesPerPixel == bytes && c->effects == effects;
    });
}

void FontConvert(ImgLevelTable* dst, FntPoint offset, u32 pitch, const ImgLevelTable* coverage,
                 ImgSize size, u32 levelCount, u32 effects, const u32* table, u32 bytes) {
    ASSERT(pitch >= size.width);
    const u32 e = effects & FNT_EFFECT_MASK;
    const FntConverter* conv = FntConvFind(bytes, e);
    if (!conv) {
        LogPrintfA(2, "FontConvert(): No converter available for effects 0x%x", e);
        conv = FntConvFind(bytes, 0);
        ASSERT_MSG(conv != nullptr, "no plain glyph converter for this pixel size");
    }
    for (u32 i = 0; i < levelCount; ++i) {
        const u32 xi = offset.x >> i, yi = offset.y >> i;
        // Pitch and size stop at 1 on small levels: a width of 5 goes 5, 2, 1, 1. Coverage rows of
        // a level are si.width bytes, without padding.
        const u32 pi = std::max(1u, pitch >> i);
        const ImgSize si = {std::max(1u, size.width >> i), std::max(1u, size.height >> i)};
        u8* out = dst[i] + size_t(bytes) * (size_t(yi) * pi + xi);
        conv->convert(out, pi, coverage[i], si, table);
    }
}
