// Text models: one line rasterised in bands of 8-bit coverage, converted to
// ARGB 4444 pages on the shared sheets, one textured quad per band.
#include <algorithm>
#include <cstring>

#include "Base/rtl/Mem.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Graphics/FntColor.h"
#include "Engine/Graphics/FntConv.h"
#include "Engine/Graphics/GrFont.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTexInt.h"

namespace {

// Gives 1 for 0. The callers stay at 256 or below; above 2^31 the doubling would never end.
u32 Pow2AtLeast(u32 v) {
    u32 p = 1;
    while (p < v)
        p *= 2;
    return p;
}

u32 Log2(u32 v) {
    u32 n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

// Window edges are cut to the text's own size before conversion: a clip far
// off the text gives the same empty window without leaving the converter's
// range.
u32 FloorTo(float v, u32 limit) {
    // Written as a negation so that NaN gives 0 as well.
    if (!(v > 0))
        return 0;
    if (v >= float(limit))
        return limit;
    return MathFloorToUInt(v);
}

u32 CeilTo(float v, u32 limit) {
    if (!(v > 0))
        return 0;
    if (v >= float(limit))
        return limit;
    return MathCeilToUInt(v);
}

u32 Pack(ImgPixelFormat format, u32 argb) {
    return ImgFmtConvertPixel(format, IMG_FMT_ARGB8888, argb);
}

struct Vertex {
    float x, y, z, u, v;
};
// The vertices go to the geoset as raw memory described by kTextFormat, so padding or a new field
// would break the layout.
static_assert(sizeof(Vertex) == 20);

constexpr GrVertexFormat kTextFormat = 0x101;
constexpr u32 kOpAlphaBlend = 7;
constexpr u32 kStageFlags = 0x19A;
constexpr u32 kMaterialFlags = 0x3E0;
constexpr u32 kTextLayer = 6;

}  // namespace

// Finds the part of the text inside the clip, in text pixels. Rows count downwards while y grows
// upwards, so clip.bottom cuts the last rows and clip.top the first. Text of 100 by 20 pixels at
// the origin with height 10 is 50 wide: a clip from 5 to 40 across and 2 to 8 up gives columns 10
// to 80 and rows 4 to 16. An empty result stays all zero and still gets a small buffer.
void FntBandInit(FntBand* band, float height, float x, float y, const GrFontClip& clip,
                 GrFontSize pixels) {
    band->left = band->top = band->right = band->bottom = 0;
    const u32 w = pixels.width, h = pixels.height;
    const float H = height;
    if (w && h) {
        const float W = float(w) * H / float(h);
        if (W != 0 && H != 0) {
            u32 left = 0, top = 0, right = w, bottom = h;
            if (clip.left > x)
                left = FloorTo((clip.left - x) * float(w) / W, w);
            if (W + x > clip.right)
                right = CeilTo(std::max(0.0f, clip.right - x) * float(w) / W, w);
            if (clip.bottom > y) {
                // The limit of h + 1 lets f pass h when the clip lies above the text; the test
                // below then keeps h - f from wrapping.
                u32 f = FloorTo((clip.bottom - y) * float(h) / H, h + 1);
                bottom = f > h ? 0 : h - f;
            }
            if (H + y > clip.top)
                top = FloorTo((H + y - clip.top) * float(h) / H, h);
            if (left < right && top < bottom) {
                band->left = left;
                band->top = top;
                band->right = right;
                band->bottom = bottom;
            }
        }
    }
    FntBandAlloc(band);
}

// Adds a margin column on each side and one spare row, then rounds up to powers of two: a window
// of 100 by 32 gets a buffer of 128 by 64. Wider windows are drawn in several bands.
void FntBandAlloc(FntBand* band) {
    const u32 columns = band->right - band->left + 2;
    const u32 rows = band->bottom - band->top + 1;
    band->width = std::max(4u, Pow2AtLeast(std::min(256u, columns)));
    band->height = std::max(4u, Pow2AtLeast(std::min(256u, rows)));
    band->buffer.assign(size_t(band->width) * band->height, 0);
}

// Neighbouring bands share one column, so their quads join without a seam in the filtering. With
// left 0, right 600 and width 256 the bands are -1 to 255, 254 to 510 and 509 to 601; the last
// holds 92 columns and shrinks its buffer to 128. Band 3 would start at 764, past the text, and
// gives false.
bool FntBandRect(const FntBand* band, u32 n, FntBandRectInfo* out) {
    const i64 start = i64(band->left) - 1 + i64(n) * (band->width - 1);
    if (start >= i64(band->right))
        return false;
    i64 end = start + band->width;
    u32 bufferWidth = band->width;
    if (end > i64(band->right) + 1) {
        end = i64(band->right) + 1;
        bufferWidth = std::max(4u, Pow2AtLeast(u32(end - start)));
    }
    out->start = i32(start);
    out->end = i32(end);
    out->bufferWidth = bufferWidth;
    return true;
}

// The band count has to agree with FntBandRect: the 602 columns of a 600 pixel window give (602 +
// 253) / 255 = 3. At a band height of 64 a page holds 4 bands, so those 3 fill one page of 256 by
// 256. The last page may be smaller, but its height is doubled until the width is at most 8 times
// as large.
FntPageLayout FntBandPageLayout(const FntBand* band) {
    const u32 cols = band->right - band->left + 2;
    const u32 bh = band->height;
    FntPageLayout l{};
    l.bands = (cols + 253) / 255;
    const u32 c = 256 / bh;
    ASSERT(c >= 1 && bh * c == 256);
    l.pages = (l.bands + c - 1) / c;
    const u32 k = ((l.bands - 1) % c) + 1;
    const u32 last = cols > 256 ? cols - 255 * (l.bands - 1) : cols;
    if (k == 1)
        l.lastPageSize = {std::max({Pow2AtLeast(last), bh, 4u}), bh};
    else
        l.lastPageSize = {256, std::max(4u, Pow2AtLeast(bh * k))};
    while (Log2(l.lastPageSize.width) > Log2(l.lastPageSize.height) + 3)
        l.lastPageSize.height *= 2;
    l.pageSize = l.pages > 1 ? GrFontSize{256, 256} : l.lastPageSize;
    return l;
}

// At a band height of 64 a page holds 4 bands, so band 5 lands on page 1 at row 64.
u32 FntBandPage(const FntBand* band, u32 n, u32* offsetY) {
    const u32 c = 256 / band->height;
    *offsetY = band->height * (n % c);
    return n / c;
}

// Draws band n and returns 0 once the text window is used up. cursor and penX carry the last glyph
// starting inside this band over to the next, which draws it again from there because it may cross
// the edge. Bands must therefore be drawn in order from 0, starting with the beginning of the text
// and a pen of 0.
u32 GrFontRenderBand(GrFont* font, FntBand* band, u32 n, FntBandRectInfo* rect,
                     const char16_t* end, const char16_t** cursor, u32* penX, u32 flags,
                     u32* minTop, u32* maxBottom) {
    if (font->metricsDirty)
        GrFontComputeMetrics(font);
    const u32 s = font->style.spacing + ((flags & GR_TEXT_BOLD) ? 1 : 0);
    const u32 e = (flags & GR_TEXT_BOLD) ? 1 : 0;
    if (!FntBandRect(band, n, rect))
        return 0;
    const u32 bw = rect->bufferWidth;
    // Rows are packed at the width of this band, which can be less than that of the buffer for the
    // last one.
    std::memset(band->buffer.data(), 0, size_t(bw) * band->height);
    const i64 start = rect->start, bandEnd = rect->end;
    u8* buf = band->buffer.data();

    FntPen pen;
    FntPenInit(&pen, *penX);
    i64 ulStart = 0;
    u32 ulWidth = 0;
    bool underlined = false;
    const u32 top = band->top;
    const u32 d = std::min(band->bottom, font->cellHeight);
    u32 prevProfiled = 1;
    bool mark = false;
    for (const char16_t* p = *cursor; p != end && *p; ++p) {
        if ((flags & GR_TEXT_MNEMONIC) && *p == u'_' && !mark) {
            mark = true;
            continue;
        }
        GrFontGlyph g;
        const bool found = GrFontFindGlyph(font, *p, &g);
        if (font->metricsDirty)
            GrFontComputeMetrics(font);
        u32 x, profiled = 1;
        if (found) {
            const FntGlyphProfile& pr = g.info->profile;
            profiled = pr.profiled;
            x = FntPenPlace(&pen, pr, (profiled && !prevProfiled) ? s : 0, prevProfiled);
            // The cell width stands for the widest a glyph may be. A glyph at 250 in a band
            // starting at 254 is drawn at column 0 with its first 4 columns clipped; the signed
            // 64-bit sums are needed because band 0 can start at -1.
            if (i64(x) + font->cellWidth > start && i64(x) < bandEnd) {
                const i64 col = std::max<i64>(x, start) - start;
                const FntClip clip{i32(std::max<i64>(0, start - i64(x))), i32(top),
                                   i32(bandEnd - i64(x)), i32(d)};
                const u8* data = g.range->data.data();
                const u32 size = u32(g.range->data.size());
                FntGlyphBlit(g.info, buf + col, data, size, bw, clip);
                if (mark && !underlined) {
                    underlined = true;
                    ulStart = col;
                    ulWidth = FntGlyphSize(g.info, data, size).width;
                }
            }
            FntPenCommit(&pen, pr, profiled ? s : e);
        } else {
            x = FntPenAdvanceBox(&pen, font->style.spaceAdvance);
        }
        mark = false;
        if (i64(x) <= bandEnd - 1) {
            *cursor = p;
            *penX = x;
        }
        if (i64(x) >= bandEnd)
            break;
        prevProfiled = profiled;
    }

    const bool visible = d > top;
    // Wraps when no row is visible, so its uses below are guarded by visible.
    const u32 r = d - 1 - top;
    if (underlined && !(flags & GR_TEXT_UNDERLINE) && visible) {
        // Also kept inside the buffer row: a wide glyph near the band's right
        // edge would otherwise run into the next row or past the buffer.
        i64 len = std::min<i64>({i64(ulWidth), bandEnd - ulStart, i64(bw) - ulStart});
        if (len > 0)
            std::memset(buf + size_t(r) * bw + ulStart, 0xFF, size_t(len));
    }
    const size_t lineLen = size_t(std::max<i64>(0, std::min<i64>(bw, bandEnd)));
    if ((flags & GR_TEXT_UNDERLINE) && visible)
        std::memset(buf + size_t(r) * bw, 0xFF, lineLen);
    if (flags & GR_TEXT_STRIKE) {
        const u32 row = d >= top ? (d - top) / 2 : 0;
        std::memset(buf + size_t(row) * bw, 0xFF, lineLen);
    }
    *minTop = std::min(*minTop, top);
    *maxBottom = std::max(*maxBottom, d);
    return 1;
}

GrModel* GrFontBuildText(GrFont* font, const char16_t* text, const char16_t* end, float height,
                         const GrFontPos& position, const GrFontClip& clip, u32 colour,
                         u32 flags) {
    // Besides the width, this loads the ranges the text needs and settles the automatic levels,
    // which must be final before the colour table is fetched below.
    const GrFontSize px = GrFontMeasure(font, text, end, 0xFFFFFFFF, flags, nullptr);
    FntBand band;
    FntBandInit(&band, height, position.x, position.y, clip, px);
    const FntPageLayout layout = FntBandPageLayout(&band);
    const u32 P = layout.pages;

    std::vector<ImgLevelTable*> pages(P);
    std::vector<ImgSize> sizes(P);
    for (u32 p = 0; p < P; ++p) {
        const GrFontSize sz = p + 1 == P ? layout.lastPageSize : layout.pageSize;
        sizes[p] = {sz.width, sz.height};
        pages[p] = ImgMemCreate(IMG_FMT_ARGB4444, sizes[p], 1, nullptr);
        std::memset(pages[p][0], 0, size_t(sz.width) * sz.height * 2);
    }
    FntColorSetPack(&Pack);
    const u32* table = FntColorGet(IMG_FMT_ARGB4444, colour, {font->style.a0, font->style.a1},
                                   {font->style.b0, font->style.b1});

    const char16_t* cursor = text;
    u32 penX = 0, minTop = 256, maxBottom = 0, drawn = 0;
    std::vector<FntBandRectInfo> rects;
    FntBandRectInfo rc;
    for (u32 n = 0;
         GrFontRenderBand(font, &band, n, &rc, end, &cursor, &penX, flags, &minTop, &maxBottom);
         ++n) {
        rects.push_back(rc);
        u32 oy = 0;
        const u32 p = FntBandPage(&band, n, &oy);
        ASSERT(p < P);
        ImgLevelTable cov = band.buffer.data();
        FontConvert(pages[p], {0, oy}, sizes[p].width, &cov, {rc.bufferWidth, band.height}, 1,
                    flags, table, 2);
        ++drawn;
    }

    std::vector<CIGrTextureRef*> refs(P);
    std::vector<ImgRect> placed(P);
    for (u32 p = 0; p < P; ++p) {
        ImgSize size = sizes[p];
        // A single band does not need its whole page on the sheet: 20 used rows take (20 + 4) & ~3
        // = 24, which leaves spare rows below. sizes[p] keeps the full page, since the texture
        // coordinates are worked out from it.
        if (drawn == 1)
            size.height = std::min(size.height, std::max(4u, (maxBottom - minTop + 4) & ~3u));
        refs[p] = GrFontSheetAlloc(pages[p], sizes[p], size, &placed[p]);
        MemFree(pages[p]);
    }

    // Quads, one per band; page p's vertices start at starts[p].
    std::vector<Vertex> verts;
    std::vector<u16> idx;
    std::vector<u32> vstart(P + 1, 0), istart(P + 1, 0);
    {
        float x0 = std::max(position.x, clip.left);
        const float y0 = std::max(position.y, clip.bottom);
        const float z = position.z;
        const float scale = height / float(font->cellHeight);
        u32 lastPage = 0;
        // Indices restart at 0 on each page because each page becomes a geoset of its own.
        u32 k = 0;
        for (u32 n = 0; n < rects.size(); ++n) {
            u32 oy = 0;
            const u32 p = FntBandPage(&band, n, &oy);
            ASSERT(p >= lastPage);
            if (p != lastPage) {
                vstart[p] = u32(verts.size());
                istart[p] = u32(idx.size());
                k = 0;
                lastPage = p;
            }
            const float bw = float(rects[n].end - rects[n].start);
            const float bh = float(band.bottom - band.top);
            // One column less than the band holds, since the next quad starts on the shared
            // column. At height 0.5 and cell height 32 the scale is 1/64, so a full band of 256
            // columns advances 255/64.
            const float dx = (bw - 1) * scale, dy = bh * scale;
            const float pw = float(sizes[p].width), ph = float(sizes[p].height);
            const float uL = 0 / pw, uR = bw / pw, vT = float(oy) / ph, vB = (float(oy) + bh) / ph;
            verts.push_back({x0, y0 + dy, z, uL, vT});
            verts.push_back({x0 + dx, y0 + dy, z, uR, vT});
            verts.push_back({x0, y0, z, uL, vB});
            verts.push_back({x0 + dx, y0, z, uR, vB});
            for (u32 i : {0u, 1u, 2u, 2u, 1u, 3u})
                idx.push_back(u16(k + i));
            k += 4;
            x0 += dx;
        }
        for (u32 p = lastPage + 1; p <= P; ++p) {
            vstart[p] = u32(verts.size());
            istart[p] = u32(idx.size());
        }
    }

    // Page coordinates onto the sheet, half a texel in from each edge.
    constexpr float kHalf = 1.0f / 512;
    std::vector<GrIdObject*> geo(P);
    std::vector<GrMaterial*> mats(P);
    for (u32 p = 0; p < P; ++p) {
        const float pw = float(sizes[p].width), ph = float(sizes[p].height);
        const float sx = float(placed[p].left), sy = float(placed[p].top);
        for (u32 i = vstart[p]; i < vstart[p + 1]; ++i) {
            Vertex& v = verts[i];
            // Even vertices are left edges. Moving both sides in by half a texel leaves bw - 1
            // texels, matching dx. For v both edges shift the same way, so the quad keeps its full
            // bh rows, matching dy.
            const float du = (i - vstart[p]) % 2 == 0 ? kHalf : -kHalf;
            v.u = (pw * v.u + sx) / 256 + du;
            v.v = (ph * v.v + sy) / 256 + kHalf;
        }
        mats[p] = GrMaterialCreateFromTextures(1, &refs[p], &kOpAlphaBlend, &kStageFlags, nullptr,
                                               nullptr, kMaterialFlags, 0);
        geo[p] = GrGeosetCreateObject(vstart[p + 1] - vstart[p], kTextFormat, &verts[vstart[p]],
                                      istart[p + 1] - istart[p], &idx[istart[p]], 0);
    }
    GrModel* m = GrModelNew(P, geo.data(), mats.data(), nullptr, nullptr);
    GrModelPutLayer(m, kTextLayer);
    if (P > 0)
        GrModelResetTransform(m, 0);
    // These are the references held by this function, dropped only after the model has been built
    // from the objects.
    for (u32 p = 0; p < P; ++p) {
        refs[p]->Release();
        mats[p]->Release();
        geo[p]->Release();
    }
    return m;
}
