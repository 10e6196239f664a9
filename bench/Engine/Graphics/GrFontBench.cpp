// Drawing and converting the bands of a 300-pixel line of the built-in font
// (DejaVu Sans at 16 pixels in a 21-pixel cell) into an ARGB 4444 page, next
// to FreeType rendering the same string at the same pixel size into a
// coverage buffer (the anchor; target 1.0x).
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <string>
#include <vector>

#include "Engine/Graphics/FntColor.h"
#include "Engine/Graphics/FntConv.h"
#include "Engine/Graphics/GrFont.h"
#include "Engine/Image/ImgBlt.h"

namespace {

const std::u16string kText = u"The quick brown fox jumps over the dog";

u32 Pack(ImgPixelFormat format, u32 argb) {
    return ImgFmtConvertPixel(format, IMG_FMT_ARGB8888, argb);
}

// The line is measured once, outside the timing. Each iteration then renders it band by band,
// converting each band's coverage into the page, until GrFontRenderBand returns false.
void BM_TextBands(benchmark::State& state) {
    ImgConvRegisterAll();
    FntConvRegisterAll();
    FntColorSetPack(Pack);
    HGrFont h = GrFontCreateBuiltin();
    // font is obtained through the handle, which is therefore closed only after the last use.
    GrFont* font = GrFontFromHandle(h);
    const char16_t* end = kText.data() + kText.size();
    const GrFontSize px = GrFontMeasure(font, kText.data(), end, ~0u, 0, nullptr);
    const u32* table = FntColorGet(IMG_FMT_ARGB4444, 0xFFFFFFFF, {0, 255}, {255, 255});
    std::vector<u16> page(256 * 64);
    FntBand band;
    FntBandInit(&band, 21, 0, 0, {-1e4f, -1e4f, 1e4f, 1e4f}, px);
    for (auto _ : state) {
        // These carry progress from one band to the next, so they start afresh in each iteration;
        // otherwise only the first would draw the whole line.
        const char16_t* cursor = kText.data();
        u32 pen = 0, top = 256, bottom = 0;
        FntBandRectInfo rc;
        for (u32 n = 0;
             GrFontRenderBand(font, &band, n, &rc, end, &cursor, &pen, 0, &top, &bottom); ++n) {
            u8* dst = reinterpret_cast<u8*>(page.data());
            u8* cov = band.buffer.data();
            u32 oy = 0;
            // Yields the page row for band n, which FontConvert then uses as the vertical position
            // of its output.
            FntBandPage(&band, n, &oy);
            FontConvert(&dst, {0, oy}, 256, &cov, {rc.bufferWidth, band.height}, 1, 0, table, 2);
        }
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] = double(px.width);
    HandleClose(h);
}
BENCHMARK(BM_TextBands);

void BM_FreeTypeLine(benchmark::State& state) {
    FT_Library lib;
    FT_Face face;
    // FreeType returns 0 on success, and || stops at the first failure, so no step runs on a
    // library or face that was not set up.
    if (FT_Init_FreeType(&lib) ||
        FT_New_Face(lib, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face) ||
        FT_Set_Pixel_Sizes(face, 0, 16)) {
        state.SkipWithError("no DejaVu Sans");
        return;
    }
    const int width = 320, height = 21;
    std::vector<u8> cov(size_t(width) * height);
    // FreeType's metrics are in 1/64 pixel, so a shift by 6 gives whole pixels: 960 becomes 15.
    const int baseline = int(face->size->metrics.ascender >> 6);
    for (auto _ : state) {
        // The glyphs are merged by maximum below, so coverage from the previous iteration would
        // otherwise remain.
        std::fill(cov.begin(), cov.end(), 0);
        int pen = 0;
        for (char16_t c : kText) {
            // A character that fails to load is left out and does not move the pen.
            if (FT_Load_Char(face, c, FT_LOAD_RENDER))
                continue;
            const FT_GlyphSlot g = face->glyph;
            const FT_Bitmap& b = g->bitmap;
            for (u32 y = 0; y < b.rows; ++y) {
                // bitmap_top counts upwards from the baseline: with the baseline at 15 and a top
                // of 12, the glyph's first row lands on row 3. Rows outside the buffer are
                // skipped.
                const int row = baseline - g->bitmap_top + int(y);
                if (row < 0 || row >= height)
                    continue;
                for (u32 x = 0; x < b.width; ++x) {
                    const int col = pen + g->bitmap_left + int(x);
                    // bitmap_left can be negative, so the column is checked on both sides.
                    if (col >= 0 && col < width) {
                        u8& d = cov[size_t(row) * width + col];
                        // Keeping the larger value stops the empty edge of one glyph from erasing
                        // its neighbour where their boxes overlap.
                        d = std::max(d, b.buffer[y * b.pitch + x]);
                    }
                }
            }
            pen += int(g->advance.x >> 6);
        }
        benchmark::ClobberMemory();
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}
BENCHMARK(BM_FreeTypeLine);

}  // namespace
