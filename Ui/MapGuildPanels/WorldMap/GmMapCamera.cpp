// Fixed float steps: the answers are compared with a reference.
#include "Ui/MapGuildPanels/WorldMap/GmMapCamera.h"

#include <cstdint>

#include "Base/rtl/Assert.h"
#include "Ui/MapGuildPanels/WorldMap/MapSpring.h"

namespace {

// Keeps the rectangle of a world that a map view shows. The setters and GmMapCameraStep change
// target, centre, viewport or zoom and clear visValid; GmMapCameraGetVisible then recomputes the
// rectangle on the next read, and the scale and both conversions go through it. GmMapCameraInit
// must run first: it sets the bounds the clamp needs and a viewport that can be divided by.
constexpr float kGmMapCameraSmooth = 0.25f;

bool GmMapVecEqual(GmMapVec a, GmMapVec b) { return a.x == b.x && a.y == b.y; }

// Keeps half a view between value and each edge: edges 0 and 1024 with a view of 400 allow 200 to
// 824. A view at least as wide as the span gets the midpoint, 512.
float GmMapClampAxis(float value, i32 low, i32 high, float view) {
    // Edges from the world table may lie a full range apart: 64-bit sums.
    if (static_cast<float>(i64(high) - low) > view) {
        const float lo = static_cast<float>(low) + view / 2.0f;
        const float hi = static_cast<float>(high) - view / 2.0f;
        if (value < lo)
            return lo;
        if (value >= hi)
            return hi;
        return value;
    }
    return static_cast<float>(i64(low) + high) / 2.0f;
}

void GmMapCameraClamp(GmMapCamera* cam, bool immediate) {
    cam->target.x = GmMapClampAxis(cam->target.x, cam->bounds.x0, cam->bounds.x1, cam->viewport.x);
    cam->target.y = GmMapClampAxis(cam->target.y, cam->bounds.y0, cam->bounds.y1, cam->viewport.y);
    if (immediate)
        cam->centre = cam->target;
}

// The conversions depend on positive extents; a NaN edge fails these comparisons too.
void GmMapCameraCheckOrdered(const GmMapRectF& v) {
    ASSERT_MSG(v.x0 < v.x1 && v.y0 < v.y1, "GmMapCamera: unordered visible rectangle");
}

}  // namespace

void GmMapCameraInit(GmMapCamera* cam, const ConstWorldRecord& world) {
    *cam = {};
    cam->smoothTime = kGmMapCameraSmooth;
    cam->viewport = {1.0f, 1.0f};
    const auto pixels = [](i32 tiles) {
        // Saturates instead of wrapping: 5,000,000 tiles would give 2,560,000,000, beyond
        // INT32_MAX.
        const i64 p = i64(tiles) * 512;
        return i32(p > INT32_MAX ? INT32_MAX : p < INT32_MIN ? INT32_MIN : p);
    };
    cam->worldWidth = pixels(world.width0);
    cam->worldHeight = pixels(world.height0);
    cam->bounds = GmMapWorldRect(world);
}

void GmMapCameraInitForWorld(GmMapCamera* cam, u32 world) { GmMapCameraInit(cam, *ConstWorldGet(world)); }

void GmMapCameraSetTarget(GmMapCamera* cam, GmMapVec point, bool immediate) {
    if (GmMapVecEqual(point, cam->centre))
        return;
    cam->target = point;
    if (immediate)
        cam->centre = point;
    cam->visValid = false;
    GmMapCameraClamp(cam, immediate);
}

void GmMapCameraSetViewport(GmMapCamera* cam, GmMapVec size) {
    // The negated test refuses a NaN size as well.
    if (!(size.x > 0.0f && size.y > 0.0f) || GmMapVecEqual(size, cam->viewport))
        return;
    cam->viewport = size;
    cam->visValid = false;
    // The new size moves the permitted range, so the centre jumps to the clamped target and easing
    // ends.
    GmMapCameraClamp(cam, true);
}

void GmMapCameraSetZoom(GmMapCamera* cam, float zoom) {
    if (zoom == cam->zoom)
        return;
    cam->zoom = zoom;
    cam->visValid = false;
}

bool GmMapCameraStep(GmMapCamera* cam, float dt) {
    // The call that reaches the target still answers false; true comes with the next one.
    if (GmMapVecEqual(cam->centre, cam->target))
        return true;
    cam->visValid = false;
    MapSpringStep(cam->smoothTime, &cam->centre.x, cam->target.x, &cam->velocity.x, dt);
    MapSpringStep(cam->smoothTime, &cam->centre.y, cam->target.y, &cam->velocity.y, dt);
    return false;
}

const GmMapRectF& GmMapCameraGetVisible(GmMapCamera* cam) {
    if (cam->visValid)
        return cam->vis;
    const GmMapRectI& b = cam->bounds;
    const float w = cam->viewport.x, h = cam->viewport.y;
    // World pixels per frame pixel at zoom 0: a 4096 by 2048 world in an 800 by 400 viewport gives
    // 2048 / 400 = 5.12.
    const float s = h > w ? static_cast<float>(i64(b.x1) - b.x0) / w : static_cast<float>(i64(b.y1) - b.y0) / h;
    const float z = cam->zoom;
    const float cx = (1.0f - z) * static_cast<float>(i64(b.x0) + b.x1) / 2.0f + z * cam->centre.x;
    const float cy = (1.0f - z) * static_cast<float>(i64(b.y0) + b.y1) / 2.0f + z * cam->centre.y;
    // Blends the zoom 0 extent with the 1:1 extent: in that example zoom 0.5 gives (2048 + 400) /
    // 2 = 1224.
    const float hw = ((1.0f - z) * w * s + z * w) / 2.0f;
    const float hh = ((1.0f - z) * h * s + z * h) / 2.0f;
    cam->vis = {cx - hw, cy - hh, cx + hw, cy + hh};
    cam->visValid = true;
    return cam->vis;
}

float GmMapCameraGetScale(GmMapCamera* cam) {
    const GmMapRectF& v = GmMapCameraGetVisible(cam);
    return (v.x1 - v.x0) / cam->viewport.x;
}

GmMapVec GmMapCameraFrameToWorld(GmMapCamera* cam, GmMapVec p, GmMapVec frame) {
    const GmMapRectF& v = GmMapCameraGetVisible(cam);
    GmMapCameraCheckOrdered(v);
    // Frame y runs downward, so p.y = 0 lands on v.y1; neither frame size may be zero.
    return {v.x0 + p.x / frame.x * (v.x1 - v.x0), v.y0 + (1.0f - p.y / frame.y) * (v.y1 - v.y0)};
}

GmMapVec GmMapCameraWorldToFrame(GmMapCamera* cam, GmMapVec p, GmMapVec frame) {
    const GmMapRectF& v = GmMapCameraGetVisible(cam);
    GmMapCameraCheckOrdered(v);
    return {(p.x - v.x0) / (v.x1 - v.x0) * frame.x, (1.0f - (p.y - v.y0) / (v.y1 - v.y0)) * frame.y};
}
