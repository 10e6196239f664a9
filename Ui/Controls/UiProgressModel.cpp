/*
 * Turns a value and its maximum into models for progress bars, and holds the easing and arrow
 * placement that go with them. Both bar models follow one path: a fraction from ProgressFraction,
 * quads laid out along x, PutQuad for the vertices, TurnBack for an upright bar, then Finish. The
 * only state kept between calls is the counted arrow image list, which ProgressArrowArtAcquire
 * must have loaded before ProgressArrowsAdd runs.
 */
#include "Ui/Controls/UiProgressModel.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/Assert.h"
#include "Ui/Controls/UiCtlArt.h"

namespace {

constexpr u32 kVertexFormat = 0x101;
constexpr u32 kColourFlags = 0x3E0;
constexpr u32 kArrowFile = 31522;

HFrameImageList g_arrows = nullptr;
u32 g_arrowRefs = 0;

float RoundHalfAway(float x) {
    return std::round(x);
}

// Writes quad n into shared arrays: 4 vertices of x, y, z, u, v (20 floats) and 6 indices. Corners
// run bottom left, top left, top right, bottom right when y0 is the bottom edge; y0 gets v1 and y1
// gets v0.
void PutQuad(float* v, u16* idx, u32 n, float xl, float xr, float ul, float ur, float y0,
             float y1, float v0, float v1) {
    float* p = v + n * 20;
    const float rows[4][4] = {{xl, y0, ul, v1}, {xl, y1, ul, v0}, {xr, y1, ur, v0}, {xr, y0, ur, v1}};
    for (const auto& r : rows) {
        p[0] = r[0];
        p[1] = r[1];
        p[2] = 0.0f;
        p[3] = r[2];
        p[4] = r[3];
        p += 5;
    }
    const u16 base = u16(n * 4);
    const u16 q[6] = {0, 1, 2, 0, 2, 3};
    for (u32 i = 0; i < 6; ++i)
        idx[n * 6 + i] = u16(base + q[i]);
}

// The horizontal rectangle an upright bar is built on.
FrRect Turned(const FrRect& r) {
    return {r.bottom, r.left, r.top, r.right};
}

// A quarter turn left of vertices built on Turned(r): x runs up the bar and
// the top edge comes to the left.
void TurnBack(float* v, u32 count, const FrRect& r) {
    // For a bar 10 to 20 wide and 0 to 100 tall, the built vertex (30, 20) becomes (10 + 20 - 20,
    // 30) = (10, 30).
    for (u32 i = 0; i < count; ++i, v += 5) {
        const float x = v[0], y = v[1];
        v[0] = r.left + r.right - y;
        v[1] = x;
    }
}

// Closes none of the handles it is given; the callers close the ones they made themselves once the
// model exists.
HGrModel Finish(u32 parts, const HGrGeoset* geosets, const HGrMaterial* materials) {
    const FrGraphicsOps& gr = FrGr();
    HGrModel model = gr.modelCreate(parts, geosets, materials);
    ASSERT_MSG(model, "model cannot be made");
    gr.modelSetTag(model, FR_MODEL_TAG);
    gr.modelSetLayer(model, FR_MODEL_LAYER);
    gr.modelSetTransform(model, 0);
    return model;
}

}  // namespace

// A value past the maximum shows a full bar: the fill's end never leaves it.
float ProgressFraction(u32 value, u32 maximum) {
    // Divided as double, since a float cannot hold every u32 exactly.
    return maximum ? float(std::min(double(value) / double(maximum), 1.0)) : 0.0f;
}

// The cell keeps its own width and slides with the fill; its outer columns stretch over the rest.
// On a bar from 0 to 100 with width 16, a 4, b 12 and value 50 of 100, e is round(0.5 x 92) = 46,
// so the cell covers 42 to 58 and the side quads 0 to 42 and 58 to 100.
std::vector<ProgressArtQuad> ProgressArtBarQuads(const FrRect& r, const ProgressArtCell& c,
                                                 u32 value, u32 maximum) {
    ASSERT(r.right >= r.left && r.top >= r.bottom);
    ASSERT(c.width > 0.0f);
    const float x0 = r.left, x1 = r.right;
    const float d = c.b - c.a;
    const float e = RoundHalfAway(x0 + ProgressFraction(value, maximum) * (x1 - x0 - d));
    const float left = std::min(e, e + d), right = std::max(e, e + d);
    const float p = left - c.a, q = right + (c.width - c.b);
    const float pc = std::max(p, x0), qc = std::min(q, x1);
    const float du = c.u1 - c.u0;
    // Where the cell hangs over the bar it is cut, and u moves by the same share: at value 0 in
    // that example p is -4, so the cell starts a quarter of the way from u0 to u1 and there is no
    // left quad.
    std::vector<ProgressArtQuad> out;
    if (p > x0)
        out.push_back({x0, pc, c.u0, c.u0});
    out.push_back({pc, qc, c.u0 + (pc - p) / c.width * du, c.u1 - (q - qc) / c.width * du});
    if (q < x1)
        out.push_back({qc, x1, c.u1, c.u1});
    return out;
}

bool ProgressIsVertical(const FrRect& r) {
    return r.top - r.bottom > r.right - r.left;
}

HGrModel ProgressArtBarModel(const FrRect& bar, const ProgressArtCell& c, u32 value,
                             u32 maximum) {
    ASSERT(c.material != nullptr);
    const bool vertical = ProgressIsVertical(bar);
    const FrRect r = vertical ? Turned(bar) : bar;
    const std::vector<ProgressArtQuad> quads = ProgressArtBarQuads(r, c, value, maximum);
    // Room for three quads, the most ProgressArtBarQuads returns: 3 x 20 floats and 3 x 6 indices.
    float v[60];
    u16 idx[18];
    for (u32 i = 0; i < quads.size(); ++i)
        PutQuad(v, idx, i, quads[i].x0, quads[i].x1, quads[i].u0, quads[i].u1, r.bottom, r.top,
                c.v0, c.v1);
    const u32 n = u32(quads.size());
    if (vertical)
        TurnBack(v, n * 4, bar);
    HGrGeoset geoset = FrGr().geosetCreate(n * 4, kVertexFormat, v, n * 6, idx, 0);
    ASSERT_MSG(geoset, "geometry cannot be made");
    HGrModel model = Finish(1, &geoset, &c.material);
    HandleClose(geoset);
    return model;
}

HGrModel ProgressPlainBarModel(const FrRect& bar, u32 value, u32 maximum) {
    const bool vertical = ProgressIsVertical(bar);
    const FrRect r = vertical ? Turned(bar) : bar;
    const float split = r.left + ProgressFraction(value, maximum) * (r.right - r.left);
    const FrGraphicsOps& gr = FrGr();
    const float xs[2][2] = {{r.left, split}, {split, r.right}};
    // Colour materials take B, G, R, A from the low byte up: ARGB as is.
    const u32 colours[2] = {0xFFFF00FFu, 0xFF800080u};
    HGrGeoset geosets[2];
    HGrMaterial materials[2];
    for (u32 i = 0; i < 2; ++i) {
        float v[20];
        u16 idx[6];
        PutQuad(v, idx, 0, xs[i][0], xs[i][1], 0, 1, r.bottom, r.top, 0, 1);
        if (vertical)
            TurnBack(v, 4, bar);
        geosets[i] = gr.geosetCreate(4, kVertexFormat, v, 6, idx, 0);
        ASSERT_MSG(geosets[i], "geometry cannot be made");
        materials[i] = gr.buildColorMaterial(colours[i], kColourFlags);
    }
    HGrModel model = Finish(2, geosets, materials);
    for (u32 i = 0; i < 2; ++i) {
        HandleClose(geosets[i]);
        HandleClose(materials[i]);
    }
    return model;
}

// Runs from 0 to 1 as timeLeft falls from duration to 0; with a quarter gone, 3 x 0.0625 - 2 x
// 0.015625 = 0.156. The curve rises only while timeLeft is within that span.
float ProgressSmoothStep(float timeLeft, float duration) {
    if (!(duration > 0.0f))
        return 1.0f;
    const float x = 1.0f - timeLeft / duration;
    return std::clamp(3.0f * x * x - 2.0f * x * x * x, 0.0f, 1.0f);
}

u32 ProgressColorFade(u32 oldColour, u32 newColour, float timeLeft, float duration) {
    // Past the end the curve would fall again (x of 1.5 gives 0) and bring the old colour back.
    if (timeLeft <= 0.0f)
        return newColour;
    const float s = ProgressSmoothStep(timeLeft, duration);
    u32 out = 0;
    for (u32 shift = 0; shift < 32; shift += 8) {
        const float o = float((oldColour >> shift) & 0xFF), n = float((newColour >> shift) & 0xFF);
        const float c = std::floor(o + (n - o) * s);
        out |= u32(std::clamp(c, 0.0f, 255.0f)) << shift;
    }
    return out;
}

void ProgressSpringStep(ProgressSpring* s, float smoothTime, float step) {
    // A step that is no finite time forward would leave the level not a number,
    // and every colour and alpha derived from it undefined.
    if (!(step >= 0.0f) || !std::isfinite(step))
        return;
    // k approximates exp(-x). A smoothTime of 0.2 and a step of 0.1 give x 1 and k 0.375, so a
    // level of 1 at rest with target 0 moves to 0.75 with velocity -3.75. smoothTime must be above
    // 0, as it divides.
    const float w = 2.0f / smoothTime;
    const float x = w * step;
    const float k = 1.0f / (1.0f + x + 0.5f * x * x + x * x * x / 6.0f);
    const float c = s->level - s->target;
    const float u = (s->velocity + w * c) * step;
    s->level = s->target + (c + u) * k;
    s->velocity = (s->velocity - w * u) * k;
}

float ProgressThinFillWidth(float fraction, float innerWidth, float pixel) {
    ASSERT(pixel > 0.0f);
    const float pixels = RoundHalfAway(fraction * innerWidth / pixel);
    // The lower bound keeps the width above zero when the fraction rounds to no pixels.
    return std::max(pixels * pixel, 0.001f * pixel);
}

std::vector<float> ProgressArrowsLayout(const FrRect& r, i32 count, float height, float gap,
                                        ProgressArrowCell cell) {
    ASSERT_MSG(count != 0, "no arrows");
    ASSERT_MSG(height > 0.0f, "arrow height");
    ASSERT(gap >= 0.0f);
    // Arrows start half of m away from the centre and run outwards; a long row starts earlier, to
    // stay one arrow width clear of the bar's end. On a bar from 0 to 200 with arrows 10 wide and
    // gap 30, 3 arrows start at min(125, 160) = 125, and 10 arrows at min(125, 90) = 90.
    const float w = height * (cell.width / cell.height);
    const float m = gap > 0.0f ? gap + 2.0f * w : 3.0f * w;
    const float centre = (r.left + r.right) * 0.5f;
    // Arrows past the bar's width are never drawn; a count from server values
    // can reach billions, where stepping one by one would never end.
    const u32 fit = u32(std::max(0.0f, (r.right - r.left) / w)) + 2;
    // Widened before the negation, as the lowest i32 has no positive i32 counterpart.
    const u32 n = std::min(count < 0 ? u32(-i64(count)) : u32(count), fit);
    std::vector<float> out;
    if (count > 0) {
        float x = std::min(centre + m * 0.5f, r.right - float(1 + n) * w);
        for (u32 i = 0; i < n && x + w <= r.right; ++i, x += w)
            if (x >= r.left)
                out.push_back(x);
    } else {
        float end = std::max(centre - m * 0.5f, r.left + float(1 + n) * w);
        for (u32 i = 0; i < n && end - w >= r.left; ++i, end -= w)
            if (end <= r.right)
                out.push_back(end - w);
    }
    return out;
}

HFrameImageList ProgressArrowArtAcquire() {
    // The list is shared: holders pair each acquire with one release and do not close the handle
    // themselves.
    if (g_arrowRefs++ == 0)
        g_arrows = UiArtImageList(kArrowFile, 10, 16, 32, 16, 2);
    return g_arrows;
}

void ProgressArrowArtRelease() {
    if (g_arrowRefs == 0)
        AssertFatal("arrow art released without a reference", "UiProgressModel", __LINE__);
    if (--g_arrowRefs == 0) {
        HandleClose(g_arrows);
        g_arrows = nullptr;
    }
}

u32 ProgressArrowArtRefs() {
    return g_arrowRefs;
}

void ProgressArrowsAdd(FrHandle frame, u32 layer, const FrRect& r, i32 count, float height,
                       float gap, std::vector<HGrModel>* added) {
    ASSERT(layer < 10);
    ASSERT_MSG(g_arrows != nullptr, "arrow art is not loaded");
    const FrSize cell = FrImageListGetCellSize(g_arrows);
    const float w = height * (cell.width / cell.height);
    const float cy = (r.bottom + r.top) * 0.5f;
    for (float x : ProgressArrowsLayout(r, count, height, gap, {cell.width, cell.height})) {
        HGrModel m = nullptr;
        FrFrameAddImage(frame, {x, cy - height * 0.5f, x + w, cy + height * 0.5f}, g_arrows,
                        count < 0 ? 0 : 1, layer, &m);
        if (added && m)
            added->push_back(m);
    }
}
