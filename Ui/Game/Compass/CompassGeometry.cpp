/*
 * Converts between world positions, disc units and frame positions, and supplies the spring and
 * texture rows that move the compass. A world point passes through CompassWorldToDisc and then
 * CompassDiscToFrame to reach the screen. No state is kept here: rectangle, centre and heading
 * come from the caller, and the two turns are inverses only for a heading of unit length.
 */
#include "Ui/Game/Compass/CompassGeometry.h"

#include <algorithm>

#include "Base/rtl/RtlMath.h"

CompassRect CompassDiscRect(float w, float h) {
    const float s = std::min(h / COMPASS_ASPECT, w);
    return {0, h - s, h / COMPASS_ASPECT, h};
}

float CompassDiscSize(const CompassRect& d) {
    return std::min(d.x1 - d.x0, d.y1 - d.y0);
}

CompassVec CompassMeasure(float w, float h) {
    // An offered 300 x 220 becomes 200 x 220: the side in excess shrinks, neither grows.
    if (COMPASS_ASPECT * w > h)
        w = h / COMPASS_ASPECT;
    else if (w < h / COMPASS_ASPECT)
        h = COMPASS_ASPECT * w;
    return {w, h};
}

CompassVec CompassWorldToDisc(CompassVec c, CompassVec hd, CompassVec p) {
    // Heading (0, 1) leaves the offset unturned; a point 4500 units along the heading gets v =
    // 0.40625, the rim.
    const float dx = p.x - c.x, dy = p.y - c.y;
    return {(dx * hd.y - dy * hd.x) * COMPASS_K, (dx * hd.x + dy * hd.y) * COMPASS_K};
}

CompassVec CompassDiscToWorld(CompassVec c, CompassVec hd, CompassVec uv) {
    return {c.x + (uv.x * hd.y + uv.y * hd.x) / COMPASS_K, c.y + (uv.y * hd.y - uv.x * hd.x) / COMPASS_K};
}

CompassVec CompassDiscToFrame(const CompassRect& d, CompassVec uv) {
    return {d.x0 + (uv.x + 0.5f) * (d.x1 - d.x0), d.y0 + (uv.y + 0.5f) * (d.y1 - d.y0)};
}

bool CompassInsideDisc(const CompassRect& d, float x, float y) {
    const float a = (x - d.x0) / (d.x1 - d.x0) - 0.5f, b = (y - d.y0) / (d.y1 - d.y0) - 0.5f;
    return a * a + b * b < COMPASS_RADIUS * COMPASS_RADIUS;
}

void CompassSpringStep(CompassSpring* s, CompassVec target, float smoothing, float dt) {
    const float w = 2 / smoothing, x = w * dt;
    // Approximates exp(-x). The smoothing time must not be 0; dt = 0 leaves value and velocity
    // unchanged.
    const float e = 1 / (1 + x + x * x / 2 + x * x * x / 6);
    float* value[2] = {&s->value.x, &s->value.y};
    float* velocity[2] = {&s->velocity.x, &s->velocity.y};
    const float goal[2] = {target.x, target.y};
    for (int i = 0; i < 2; ++i) {
        const float change = *value[i] - goal[i];
        const float temp = (*velocity[i] + w * change) * dt;
        *value[i] = goal[i] + (change + temp) * e;
        *velocity[i] = (*velocity[i] - w * temp) * e;
    }
}

bool CompassHeadingFromLook(float lookX, float lookY, CompassVec* heading) {
    float square = lookX * lookX + lookY * lookY;
    // Written as a negation so that NaN is refused too.
    if (!(square > 0.001f))
        return false;
    MathFastRsqrt(&square);
    *heading = {lookX * square, lookY * square};
    return true;
}

CompassRoseRows CompassRoseFixedRows() {
    return {{{0.5f, 0, 0, 0.5f}, {0, -0.5f, 0, 0.5f}, {0, 0, 0.5f, 0}}};
}

CompassRoseRows CompassRoseTurnRows(CompassVec h) {
    // Heading (0, 1) gives exactly the fixed rows.
    return {{{0.5f * h.y, 0.5f * h.x, 0, 0.5f}, {0.5f * h.x, -0.5f * h.y, 0, 0.5f}, {0, 0, 0.5f, 0}}};
}
