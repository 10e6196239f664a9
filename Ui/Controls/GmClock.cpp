/*
 * Darkens the part of a rectangle that a value has yet to cover on its way to a maximum, as a fan
 * running clockwise round to the top. GmClockInit makes the vertex buffer and model, GmClockSet
 * and GmClockAdvance change the value, and GmClockDraw stores the rectangle and renders. Those
 * last three refill the buffer through Rebuild, which takes its triangles from GmClockFan. Sweeps
 * share one material counted by g_live, so each GmClockInit needs a matching GmClockFree. The two
 * frame procedures at the end do not touch the sweep.
 */
#include "Ui/Controls/GmClock.h"

#include <cmath>
#include <cstring>

#include "Base/rtl/Assert.h"
#include "Engine/Frame/FrKey.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEdit.h"

namespace {

constexpr u32 kVertexFormat = 265;  // position, colour, one uv pair
// Three floats of position, one slot of colour and two of uv; this stride has to agree with
// kVertexFormat.
constexpr u32 kVertexFloats = 6;
constexpr u32 kShadeArgb = 0xA0000000u;  // black, alpha 160
constexpr u32 kShadeFlags = 992;
constexpr double kPi = 3.14159265358979323846;

// {angle limit, sign, edge}; edges 0 left, 1 bottom, 2 right, 3 top. The
// sign is the tangent at the segment's end, so it names that end's corner.
struct Segment {
    double limit;
    float sign;
    u32 edge;
};
constexpr Segment kSegments[5] = {{kPi / 4, 1, 3},
                                  {3 * kPi / 4, -1, 2},
                                  {5 * kPi / 4, 1, 1},
                                  {7 * kPi / 4, -1, 0},
                                  {2 * kPi, 0, 3}};

// Counts sweeps between GmClockInit and GmClockFree; the shared material lives while this is above
// zero.
u32 g_live = 0;
HGrMaterial g_material = nullptr;

// Meets the ray from the centre with one edge, t being the tangent of the angle measured from the
// top. Top and bottom multiply by t while the sides divide by it, so neither formula is used near
// the angles where it would blow up.
GmClockPoint Rim(u32 edge, double t, double cx, double cy, double hw, double hh, float x0,
                 float y0, float x1, float y1) {
    switch (edge) {
    case 0:
        return {x0, float(cy - hw / t)};
    case 1:
        return {float(cx - hh * t), y0};
    case 2:
        return {x1, float(cy + hw / t)};
    default:
        return {float(cx + hh * t), y1};
    }
}

// Refills the whole buffer from the stored value and rectangle. An empty fan locks zero vertices,
// skips the pointer check and reports bounds of zero.
void Rebuild(GmClock* c) {
    const std::vector<GmClockPoint> fan = GmClockFan(c->value, c->maximum, c->x0, c->y0, c->x1, c->y1);
    const FrGraphicsOps& gr = FrGr();
    const u32 n = u32(fan.size());
    auto* v = static_cast<float*>(gr.dynasetLockVertices(c->dynaset, n));
    float low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
    if (n) {
        ASSERT(v != nullptr);
        low[0] = high[0] = fan[0].x;
        low[1] = high[1] = fan[0].y;
    }
    const u32 white = 0xFFFFFFFFu;
    for (u32 i = 0; i < n; ++i) {
        float* p = v + i * kVertexFloats;
        p[0] = fan[i].x;
        p[1] = fan[i].y;
        p[2] = 0.0f;
        // The colour is a packed integer in a float slot, so its bits are copied; an assignment
        // would convert the number instead.
        std::memcpy(&p[3], &white, sizeof white);
        p[4] = 0.5f;
        p[5] = 0.5f;
        low[0] = std::fmin(low[0], fan[i].x);
        low[1] = std::fmin(low[1], fan[i].y);
        high[0] = std::fmax(high[0], fan[i].x);
        high[1] = std::fmax(high[1], fan[i].y);
    }
    gr.dynasetUnlockVertices(c->dynaset, low, high);
}

}  // namespace

// With value 25 of 100 on the square 0 to 32, the angle is a quarter turn and the first segment is
// the right edge. The fan starts at (32, 16) and visits (32, 0), (0, 0), (0, 32) and (16, 32),
// giving four triangles or 12 points.
std::vector<GmClockPoint> GmClockFan(float value, float maximum, float x0, float y0, float x1,
                                     float y1) {
    if (x0 > x1 || y0 > y1)
        AssertFatal("inverted sweep rectangle", "GmClock", __LINE__);
    std::vector<GmClockPoint> out;
    // A maximum of zero or less counts as a full turn, which leaves nothing to darken and avoids
    // the division.
    const double angle = maximum > 0 ? double(value) / double(maximum) * 2 * kPi : 2 * kPi;
    u32 first = 0;
    // An angle equal to a limit belongs to the next segment, so a full turn passes all five and
    // yields an empty fan.
    while (first < 5 && !(kSegments[first].limit > angle))
        ++first;
    if (first == 5)
        return out;
    const double cx = (double(x0) + x1) / 2, cy = (double(y0) + y1) / 2;
    const double hw = (double(x1) - x0) / 2, hh = (double(y1) - y0) / 2;
    const GmClockPoint centre{float(cx), float(cy)};
    GmClockPoint prev = Rim(kSegments[first].edge, std::tan(angle), cx, cy, hw, hh, x0, y0, x1, y1);
    // Each segment from the first adds its end corner: the darkened share
    // runs from the angle round to the top again.
    for (u32 s = first; s < 5; ++s) {
        const GmClockPoint next =
            Rim(kSegments[s].edge, kSegments[s].sign, cx, cy, hw, hh, x0, y0, x1, y1);
        out.push_back(centre);
        out.push_back(prev);
        out.push_back(next);
        prev = next;
    }
    return out;
}

// Overwrites the whole struct without closing anything, so a sweep already in use must go through
// GmClockFree first.
void GmClockInit(GmClock* c, float maximum) {
    const FrGraphicsOps& gr = FrGr();
    *c = GmClock{};
    c->maximum = maximum;
    if (g_live++ == 0) {
        g_material = gr.buildColorMaterial(kShadeArgb, kShadeFlags);
        ASSERT_MSG(g_material, "sweep material cannot be made");
    }
    c->dynaset = gr.dynasetCreate(kVertexFormat);
    ASSERT_MSG(c->dynaset, "sweep geometry cannot be made");
    c->model = gr.modelCreate(1, &c->dynaset, &g_material);
    ASSERT_MSG(c->model, "sweep model cannot be made");
}

void GmClockFree(GmClock* c) {
    if (g_live == 0)
        AssertFatal("sweep freed with none alive", "GmClock", 188);
    HandleCloseSafe(c->model);
    HandleCloseSafe(c->dynaset);
    c->model = nullptr;
    c->dynaset = nullptr;
    if (--g_live == 0) {
        HandleCloseSafe(g_material);
        g_material = nullptr;
    }
}

// Rebuilds with the rectangle of the last GmClockDraw, which is all zeros until the first draw.
void GmClockSet(GmClock* c, float value, float maximum) {
    if (value > maximum)
        AssertFatal("sweep value above its maximum", "GmClock", 283);
    c->value = value;
    c->maximum = maximum;
    Rebuild(c);
}

// Returns 1 while the sweep is still running. From 9.5 of 10, a delta of 1 is clamped to 10 and
// returns 0.
u32 GmClockAdvance(GmClock* c, float delta) {
    c->value = std::fmin(c->value + delta, c->maximum);
    Rebuild(c);
    return c->value < c->maximum ? 1 : 0;
}

// Bottom becomes y0 and top y1, so the rectangle must have bottom no greater than top or
// GmClockFan stops the program.
void GmClockDraw(GmClock* c, const FrRect& rect) {
    c->x0 = rect.left;
    c->y0 = rect.bottom;
    c->x1 = rect.right;
    c->y1 = rect.top;
    Rebuild(c);
    FrGr().deviceRenderModels(nullptr, 1, &c->model, 0);
}

u32 GmClockLiveCount() {
    return g_live;
}

HGrMaterial GmClockMaterial() {
    return g_material;
}

u32 GmClockEditProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = UiCtlEditProc;
        return 0;
    case FR_MSG_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n && n->code >= 9 && n->code <= 11) {
            // Codes 9, 10 and 11 map to flags 0x1, 0x2 and 0x4.
            const u32 keep = 1u << (n->code - 9);
            // Focus is dropped only if this frame holds it, so a late notification cannot take it
            // from another frame.
            if (!(msg->flags & keep) && FrGetFocusFrame() == msg->frame)
                FrFrameSetFocus(0);
        }
        break;
    }
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

u32 GmClockBtnProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        q->base = UiCtlBtnProc;
        if (q->style)
            *q->style |= 0x8000;
        return 0;
    }
    case FR_MSG_ATTACH: {
        // The base handles the attach before the label is sent, so the message reaches a button
        // that is already set up.
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        FrFrameSend(msg->frame, 72 /* set label */, reinterpret_cast<FrParam>(u"..."), 0);
        return r;
    }
    case FR_MSG_MEASURE: {
        // The base measures first, and the 16 units are then added to its result.
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (m && m->wanted)
            m->wanted->width += 16.0f;
        return r;
    }
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}
