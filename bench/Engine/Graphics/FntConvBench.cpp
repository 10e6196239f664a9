// Glyph conversion of a 256 x 256 coverage page into ARGB 4444, next to
// pixman compositing the same a8 coverage with a solid colour into a4r4g4b4
// (the anchor; target for plain conversion: 1.0x).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <vector>

#include "Engine/Graphics/FntBuiltin.h"
#include "Engine/Graphics/FntColor.h"
#include "Engine/Graphics/FntConv.h"
#include "Engine/Graphics/FntRle.h"

namespace {

constexpr u32 kSide = 256;

// The built-in glyphs drawn line after line, as text pages look.
std::vector<u8> Page() {
    std::vector<u8> page(kSide * kSide);
    std::vector<FntGlyphInfo> glyphs;
    // off moves on by the length of each glyph's stream. A length of 0 ends the walk, which would
    // otherwise stay on the same offset for ever.
    for (u32 off = 0; off < FntBuiltinFontSize;) {
        FntGlyphInfo g{};
        u32 len = FntGlyphStreamLength(&g, FntBuiltinFont, FntBuiltinFontSize, off, 0);
        if (!len)
            break;
        glyphs.push_back(g);
        off += len;
    }
    u32 i = 0;
    for (u32 y = 0; y + FNT_BUILTIN_CELL_HEIGHT <= kSide; y += FNT_BUILTIN_CELL_HEIGHT) {
        // Columns are 12 pixels apart, but the bound uses the full cell width, so the last cell on
        // a line still ends inside the page.
        for (u32 x = 0; x + FNT_BUILTIN_CELL_WIDTH <= kSide; x += 12) {
            // The glyphs repeat in order until the page is full; the modulo needs at least one
            // glyph to have been read.
            const FntGlyphInfo& g = glyphs[i++ % glyphs.size()];
            FntGlyphBlit(&g, &page[y * kSide + x], FntBuiltinFont, FntBuiltinFontSize, kSide,
                         {0, 0, i32(FNT_BUILTIN_CELL_WIDTH), i32(FNT_BUILTIN_CELL_HEIGHT)});
        }
    }
    return page;
}

// Fits the image converter to the hook that FntColorSetPack takes, with the source format fixed to
// ARGB 8888.
u32 Pack(ImgPixelFormat format, u32 argb) {
    return ImgFmtConvertPixel(format, IMG_FMT_ARGB8888, argb);
}

void Ours(benchmark::State& state, u32 effects) {
    // The converters and the pack hook are installed before the colour table is requested and
    // before the first conversion.
    FntConvRegisterAll();
    FntColorSetPack(Pack);
    const u32* table = FntColorGet(IMG_FMT_ARGB4444, 0xFFE0C060, {0, 255}, {255, 255});
    std::vector<u8> page = Page();
    std::vector<u16> out(kSide * kSide);
    u8* dst = reinterpret_cast<u8*>(out.data());
    u8* src = page.data();
    for (auto _ : state) {
        FontConvert(&dst, {0, 0}, kSide, &src, {kSide, kSide}, 1, effects, table, 2);
        // Makes the compiler treat the output as read, so the conversion cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(i64(state.iterations()) * kSide * kSide);
}

void Pixman(benchmark::State& state) {
    std::vector<u8> page = Page();
    std::vector<u16> out(kSide * kSide);
    // The same colour as 0xFFE0C060 above, widened to 16 bits a channel by repeating the byte:
    // 0xE0 becomes 0xE0E0.
    pixman_color_t colour = {0xE0E0, 0xC0C0, 0x6060, 0xFFFF};
    pixman_image_t* solid = pixman_image_create_solid_fill(&colour);
    // Strides are in bytes: 256 for the coverage and 512 for the 16-bit pixels. The images borrow
    // the vectors' memory, so page and out must outlive them.
    pixman_image_t* mask = pixman_image_create_bits(
        PIXMAN_a8, kSide, kSide, reinterpret_cast<uint32_t*>(page.data()), kSide);
    pixman_image_t* dst = pixman_image_create_bits(
        PIXMAN_a4r4g4b4, kSide, kSide, reinterpret_cast<uint32_t*>(out.data()), kSide * 2);
    for (auto _ : state) {
        // The SRC operator overwrites the destination instead of blending with it, so each
        // iteration does the same work whatever the last one left.
        pixman_image_composite32(PIXMAN_OP_SRC, solid, mask, dst, 0, 0, 0, 0, 0, 0, kSide, kSide);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(solid);
    pixman_image_unref(mask);
    pixman_image_unref(dst);
    state.SetItemsProcessed(i64(state.iterations()) * kSide * kSide);
}

}  // namespace

BENCHMARK(Pixman);
BENCHMARK_CAPTURE(Ours, Plain, 0u);
BENCHMARK_CAPTURE(Ours, Glow, u32(FNT_EFFECT_GLOW));
