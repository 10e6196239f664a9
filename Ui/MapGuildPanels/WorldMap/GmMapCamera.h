#pragma once
// The part of the world picture the world map shows: a centre easing toward a
// target, a zoom between the whole world (0) and one world-map pixel per frame
// pixel (1), kept inside the world's rectangle. World-map pixels have y
// upward, frame pixels y downward.
#include "Base/rtl/Types.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapRecord.h"

struct GmMapVec {
    float x, y;
};
struct GmMapRectF {
    float x0, y0, x1, y1;
};

struct GmMapCamera {
    float smoothTime;
    GmMapVec centre;
    GmMapVec target;
    GmMapVec velocity;
    GmMapVec viewport;  // frame pixels: x width, y height
    float zoom;
    GmMapRectF vis;
    bool visValid;
    i32 worldWidth, worldHeight;
    GmMapRectI bounds;
};

void GmMapCameraInit(GmMapCamera* cam, const ConstWorldRecord& world);
void GmMapCameraInitForWorld(GmMapCamera* cam, u32 world);  // 0..7
void GmMapCameraSetTarget(GmMapCamera* cam, GmMapVec point, bool immediate);
// A size without area keeps the last one: it would leave no visible rectangle.
void GmMapCameraSetViewport(GmMapCamera* cam, GmMapVec size);
void GmMapCameraSetZoom(GmMapCamera* cam, float zoom);
// True when the centre already stood at the target and nothing moved.
bool GmMapCameraStep(GmMapCamera* cam, float dt);
const GmMapRectF& GmMapCameraGetVisible(GmMapCamera* cam);
float GmMapCameraGetScale(GmMapCamera* cam);
// Through the visible rectangle and the world map frame's size.
GmMapVec GmMapCameraFrameToWorld(GmMapCamera* cam, GmMapVec point, GmMapVec frameSize);
GmMapVec GmMapCameraWorldToFrame(GmMapCamera* cam, GmMapVec point, GmMapVec frameSize);
