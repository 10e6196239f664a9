/*
 * Turns performance samples and texts into the vertices and texels the overlay draws, and reacts
 * to its keys; the draw calls are made by the DxPerfHudDraw template. Layout fixes the pixel
 * positions of frame, grid, strips and text quads for one back buffer size, after which a new
 * sample moves just one point per series. Texts are rasterised into one texture per group, and the
 * quads pick lines out of it. Layout has to run before samples are kept, because it allocates the
 * strips.
 */
#include "Engine/Dx8/DxPerfHud.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Engine/Dx8/DxWindow.h"
#include "Platform/PlatFont.h"

namespace {

// The position is already in screen pixels, so rhw is 1 and the device applies no transform.
DxHudVertex Point(float x, float y, u32 color) {
    return DxHudVertex{x, y, 0.0f, 1.0f, color};
}

void Segment(std::vector<DxHudVertex>* out, float x0, float y0, float x1, float y1, u32 color) {
    out->push_back(Point(x0, y0, color));
    out->push_back(Point(x1, y1, color));
}

// Line j of a text texture at (x, y): two triangles, 128 x 16 pixels.
void Quad(DxPerfHudText* text, u32 line, float x, float y, u32 color) {
    const float h = float(text->height);
    const float v0 = float(line * DX_HUD_LINE_HEIGHT) / h, v1 = float((line + 1) * DX_HUD_LINE_HEIGHT) / h;
    const float x1 = x + float(DX_HUD_TEXT_WIDTH), y1 = y + float(DX_HUD_LINE_HEIGHT);
    const DxHudTexVertex a{x, y, 0, 1, color, 0, v0}, b{x1, y, 0, 1, color, 1, v0};
    const DxHudTexVertex c{x, y1, 0, 1, color, 0, v1}, d{x1, y1, 0, 1, color, 1, v1};
    // The triangles share the diagonal b-c and both wind clockwise on screen.
    for (const DxHudTexVertex& p : {a, b, c, b, d, c})
        text->quads.push_back(p);
}

// A tenth of the plot's height, i tenths down from its top.
float Tenths(i32 top, i32 bottom, u32 i) {
    return float(top) + float(i) * 0.1f * float(bottom - top);
}

}  // namespace

// Doubles from one line's 16 pixels until the text fits: 3 lines need 48 and get 64, 10 need 160
// and get 256, and none still get 16. The 64-bit arithmetic keeps product and shift from wrapping;
// the cap makes the result fit u32.
u32 DxPerfHudTextHeight(u32 lines) {
    const u64 need = u64(lines) * DX_HUD_LINE_HEIGHT;
    u64 h = DX_HUD_LINE_HEIGHT;
    while (h < need)
        h <<= 1;
    return h > 0x80000000u ? 0x80000000u : u32(h);
}

std::vector<std::u16string> DxPerfHudLabelTexts(float min, float max) {
    const double span = double(max) - double(min);
    // Whole numbers are printed when the span is a multiple of ten: 0 to 100 gives 10, 20 and so
    // on, while 0 to 33 leaves 3 and gives 3.30, 6.60 up to 33.00.
    const char* format = std::fmod(span, 10.0) >= 0.01 ? "%0.2f" : "%0.0f";
    std::vector<std::u16string> out;
    for (u32 i = 1; i <= 10; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, format, double(min) + span * i * 0.1);
        std::u16string wide;
        for (const char* p = text; *p; ++p)
            wide.push_back(char16_t(u8(*p)));
        out.push_back(wide);
    }
    return out;
}

void DxPerfHudRasterise(const char16_t* const* lines, u32 count, u32 height, u8* bits, u32 pitch) {
    // The font draws white on black into a 24-bit buffer; its blue becomes
    // alpha. At the line's height the built-in font is twice as wide as the
    // panels allow for ("Smooth time" ran off the screen): it is drawn into a
    // buffer twice as wide and each pair of columns folded into one.
    constexpr u32 kWide = 2 * DX_HUD_TEXT_WIDTH;
    std::vector<u8> rgb(u64(kWide) * height * 3, 0);
    const PlatFontTarget target{rgb.data(), kWide, height, 0, 0, i32(kWide), i32(height)};
    // Lines that would start below the texture are dropped, and a null line stays blank.
    for (u32 j = 0; j < count && u64(j) * DX_HUD_LINE_HEIGHT < height; ++j) {
        i32 x = 0;
        for (const char16_t* p = lines[j]; p && *p && x < i32(kWide); ++p) {
            PlatFontDrawChar(target, x, i32(j * DX_HUD_LINE_HEIGHT), DX_HUD_LINE_HEIGHT, false, false, *p, 0xFFFFFF);
            x += i32(PlatFontCharWidth(DX_HUD_LINE_HEIGHT, *p));
        }
    }
    for (u32 y = 0; y < height; ++y) {
        u8* row = bits + u64(y) * pitch;
        const u8* from = &rgb[u64(y) * kWide * 3];
        for (u32 x = 0; x < DX_HUD_TEXT_WIDTH; ++x) {
            // Bytes 6x and 6x + 3 are the blue of columns 2x and 2x + 1. Taking the larger keeps a
            // stroke one column wide at full strength, where an average would halve it.
            const u32 texel = 0x00FFFFFFu | u32(std::max(from[6 * x], from[6 * x + 3])) << 24;
            std::memcpy(row + 4 * x, &texel, 4);
        }
    }
}

bool DxPerfHudFillTexture(PlatGfxTexture* texture, const char16_t* const* lines, u32 count, u32 height) {
    PlatGfxLockedRect r{};
    if (PlatGfxFailed(texture->LockRect(0, &r, nullptr, 0)) || !r.bits)
        return false;
    DxPerfHudRasterise(lines, count, height, static_cast<u8*>(r.bits), u32(r.pitch));
    texture->UnlockRect(0);
    return true;
}

// At 640 x 480 the plot is 288 pixels high, from y 96 to 384, and runs from x 4 to 452. Lines and
// quads are rebuilt on each call, but the strips survive unless the size changed, so flipping a
// toggle does not wipe the history.
void DxPerfHudLayout(DxPerfHudGraph* g, u32 width, u32 height) {
    // Compared before the new size is stored below. Empty strips count as a resize so that the
    // first layout allocates them.
    const bool resized = width != g->width || height != g->height || g->strips.empty();
    g->width = width;
    g->height = height;
    g->layoutNeeded = 0;
    const u32 f = u32(u64(height) * 60 / 100);
    const i32 m = i32((height - f) / 2);
    const i32 w = i32(width);
    g->left = 4;
    g->right = w - 188;
    g->top = m;
    g->bottom = m + i32(f);

    if (resized) {
        // A back buffer narrower than the side panels leaves no plot at all.
        g->stripLength = width > 192 ? (width - 192) / 2 : 0;
        // Points sit two pixels apart: a width of 640 gives 224 of them, the last at x 450, just
        // inside the right edge.
        g->strips.assign(u64(g->stripLength) * g->seriesCount, DxHudVertex{});
        for (u32 i = 0; i < g->seriesCount; ++i)
            for (u32 k = 0; k < g->stripLength; ++k)
                g->strips[u64(i) * g->stripLength + k] =
                    Point(float(4 + 2 * k), float(g->bottom), g->colors[i]);
        // The history is gone; a cursor past the new end would freeze the graph.
        if (g->cursor >= g->stripLength)
            g->cursor = 0;
    }

    const float l = float(g->left), r = float(g->right), t = float(g->top), b = float(g->bottom);
    g->lines.clear();
    Segment(&g->lines, l, t, r, t, DX_HUD_WHITE);
    Segment(&g->lines, r, t, r, b, DX_HUD_WHITE);
    Segment(&g->lines, r, b, l, b, DX_HUD_WHITE);
    Segment(&g->lines, l, b, l, t, DX_HUD_WHITE);
    for (u32 i = 1; i <= 9; ++i) {
        const float y = Tenths(g->top, g->bottom, i);
        Segment(&g->lines, l + 1, y, r, y, DX_HUD_GRID);
    }

    g->labels.quads.clear();
    // Label i stands for min plus i tenths of the range, so it belongs 10 - i tenths down. Eight
    // pixels up centres the text on its grid line.
    for (u32 i = 1; i <= 10; ++i)
        Quad(&g->labels, i - 1, float(g->right + 1), Tenths(g->top, g->bottom, 10 - i) - 8.0f, DX_HUD_WHITE);

    const i32 panel = w - 124;
    g->legend.quads.clear();
    for (u32 i = 0; i < g->seriesCount; ++i)
        Quad(&g->legend, i, float(panel + 2), float(m + 16 * i64(i)), g->colors[i]);

    // The 20 pixels make room for the Toggles heading, which is drawn 16 above the first row.
    const i64 togglesTop = m + 16 * i64(g->seriesCount) + 20;
    g->toggles.quads.clear();
    for (u32 i = 0; i < g->toggleCount; ++i) {
        const bool set = (g->toggleMask >> i & 1) != 0;
        const u32 c = set ? DX_HUD_WHITE : DX_HUD_CLEAR;
        const float row = float(togglesTop + 20 * i64(i));
        const float bx = float(panel + 2), by = row + 2;
        Segment(&g->lines, bx, by, bx + 16, by, c);
        Segment(&g->lines, bx + 16, by, bx + 16, by + 16, c);
        Segment(&g->lines, bx + 16, by + 16, bx, by + 16, c);
        Segment(&g->lines, bx, by + 16, bx, by, c);
        if (set) {
            // Three points of a tick: down to the foot, then up to the right.
            Segment(&g->lines, bx + 3, by + 8, bx + 6, by + 12, c);
            Segment(&g->lines, bx + 6, by + 12, bx + 13, by + 3, c);
        }
        Quad(&g->toggles, i, float(panel + 20), row + 2, c);
    }

    g->header.quads.clear();
    Quad(&g->header, 0, float(g->left + 1), float(g->top - 16), DX_HUD_WHITE);
    Quad(&g->header, 1, float(panel + 2), float(m - 16), DX_HUD_WHITE);
    if (g->toggleCount)
        Quad(&g->header, 2, float(panel + 2), float(togglesTop - 16), DX_HUD_WHITE);
}

// Each strip is a ring: the cursor overwrites the oldest point and wraps at the right edge. With a
// range of 0 to 100, top 96 and bottom 384, a value of 25 lands at y 312. Samples arriving before
// the first layout are dropped.
void DxPerfHudAddSample(DxPerfHudGraph* g, const void* values) {
    if (g->stripLength == 0 || g->strips.empty())
        return;
    if (g->cursor >= g->stripLength)
        g->cursor = 0;
    const float range = g->max - g->min;
    const float top = float(g->top), bottom = float(g->bottom);
    for (u32 i = 0; i < g->seriesCount; ++i) {
        float v;
        std::memcpy(&v, static_cast<const u8*>(values) + 4 * u64(i), 4);
        float e = (v - g->min) / range;
        // Written so that a NaN (an empty range) lands at the bottom.
        if (!(e > 0.0f))
            e = 0.0f;
        if (e > 1.0f)
            e = 1.0f;
        g->strips[u64(i) * g->stripLength + g->cursor].y = top + (bottom - top) * (1.0f - e);
    }
    if (++g->cursor >= g->stripLength)
        g->cursor = 0;
}

DxPerfHudGraph* DxPerfHudShown(DxPerfHud* hud) {
    return hud->shown < hud->graphs.size() ? hud->graphs[hud->shown] : nullptr;
}

// Entry 0 is null and is stepped over like a released graph. The start is tested last, so a lone
// graph is chosen again, and with none left shown falls back to 0.
void DxPerfHudCycle(DxPerfHud* hud, u32 backwards) {
    const u32 n = u32(hud->graphs.size());
    const u32 start = hud->shown < n ? hud->shown : 0;
    u32 i = start;
    do {
        i = backwards ? (i == 0 ? n - 1 : i - 1) : (i + 1) % n;
        if (hud->graphs[i]) {
            hud->shown = i;
            return;
        }
    } while (i != start);
    hud->shown = 0;
}

// '0' to '9' are bits 0 to 9 and 'a' to 'v' bits 10 to 31. Boxes and ticks are part of the
// geometry, hence the new layout; the engine is then told the whole mask.
void DxPerfHudToggle(DxPerfHud* hud, u32 ch) {
    u32 bit;
    if (ch >= '0' && ch <= '9')
        bit = ch - '0';
    else if (ch >= 'a' && ch <= 'v')
        bit = ch - 'a' + 10;
    else
        return;  // 'w'..'z' would name toggles beyond the 32-bit mask
    DxPerfHudGraph* g = DxPerfHudShown(hud);
    if (!g)
        return;
    g->toggleMask ^= 1u << bit;
    g->layoutNeeded = 1;
    GrDdiCallback<GrCbPerfGraphSetWord>(hud->callbacks, GR_CB_PERF_GRAPH_SET_WORD)(g->id, g->toggleMask);
}

void DxPerfHudGraphDestroy(DxPerfHudGraph* g) {
    for (DxPerfHudText* text : {&g->header, &g->legend, &g->labels, &g->toggles})
        if (text->texture)
            text->texture->Release();
    delete g;
}

void DxPerfHudRelease(DxPerfHud* hud, u32 graphId) {
    if (graphId >= hud->graphs.size() || !hud->graphs[graphId])
        return;
    DxPerfHudGraphDestroy(hud->graphs[graphId]);
    // Cleared before cycling, or DxPerfHudCycle could choose the deleted graph again.
    hud->graphs[graphId] = nullptr;
    if (hud->shown == graphId)
        DxPerfHudCycle(hud, 0);
}

void DxPerfHudDestroy(DxPerfHud* hud) {
    for (DxPerfHudGraph* g : hud->graphs)
        if (g)
            DxPerfHudGraphDestroy(g);
    if (hud->white)
        hud->white->Release();
    delete hud;
}

void DxPerfHudInstallKeys() {
    DxOverlayKeys* keys = DxOverlayKeysGet();
    keys->tab = [](void* overlay, u32 shift) { DxPerfHudCycle(static_cast<DxPerfHud*>(overlay), shift); };
    keys->character = [](void* overlay, u32 ch) { DxPerfHudToggle(static_cast<DxPerfHud*>(overlay), ch); };
}
