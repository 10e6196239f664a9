#pragma once
// The geometry every compass layer shares: the disc in the top square of the
// frame, the turn of the world around the shown centre so that the camera's
// view points up, the observer centre's spring and the rose's texture turn.
#include "Base/rtl/Types.h"

// 4500 world units reach radius 0.40625 of the disc.
constexpr float COMPASS_RANGE = 4500.0f;
constexpr float COMPASS_RADIUS = 0.40625f;
constexpr float COMPASS_K = COMPASS_RADIUS / COMPASS_RANGE;
constexpr float COMPASS_ASPECT = 1.1f;  // height over width

struct CompassRect {
    float x0, y0, x1, y1;
};
struct CompassVec {
    float x, y;
};

// The disc of a w x h frame: (0, h - s, h / 1.1, h) with s = min(h / 1.1, w).
CompassRect CompassDiscRect(float w, float h);
float CompassDiscSize(const CompassRect& disc);
// The size kept for an offered one: width to height 1 : 1.1.
CompassVec CompassMeasure(float w, float h);
// Disc units (u, v): the offset from the disc centre, v along the heading.
CompassVec CompassWorldToDisc(CompassVec centre, CompassVec heading, CompassVec world);
CompassVec CompassDiscToWorld(CompassVec centre, CompassVec heading, CompassVec disc);
// Frame position of disc units on the disc rectangle.
CompassVec CompassDiscToFrame(const CompassRect& disc, CompassVec uv);
// Strictly inside radius 0.40625 of the disc rectangle.
bool CompassInsideDisc(const CompassRect& disc, float x, float y);

// One step of the critically damped spring of smoothing time t.
struct CompassSpring {
    CompassVec value, velocity;
};
void CompassSpringStep(CompassSpring* s, CompassVec target, float smoothing, float dt);

// The heading from the camera's look vector; false (heading kept) when the
// view is too close to vertical.
bool CompassHeadingFromLook(float lookX, float lookY, CompassVec* heading);

// Texture transform rows of the rose: three rows of four, scale included.
struct CompassRoseRows {
    float m[3][4];
};
CompassRoseRows CompassRoseFixedRows();
CompassRoseRows CompassRoseTurnRows(CompassVec heading);
