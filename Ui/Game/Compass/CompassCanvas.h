#pragma once
// The compass layer party members point things out on: own and remote
// drawings, pings, the path line, and the pins of the party and hero flags
// with their 3D flags and commands.
#include <vector>

#include "Ui/Game/Compass/CompassLayers.h"

constexpr u32 COMPASS_LINE_ART = 50465;
constexpr u32 COMPASS_PING_ART = 50468;
constexpr u32 COMPASS_PING_RING_ART = 49225;
constexpr u32 COMPASS_PING_SOUND = 63533;
// The sound of a flag being placed (the ring texture 50466 of the agent
// dots is another file).
constexpr u32 COMPASS_FLAG_SOUND = 50471;
constexpr u32 COMPASS_MAX_PINGS = 8;
constexpr u32 COMPASS_MAX_BATCH = 16;  // points of one client message 47

CompassCanvas* CompassCanvasCreate(FrHandle frame, const CompassRect& disc, HFrameImageList pins);

// The line geometry of the drawings: strips of points in rectangle pixels
// (w x h) with their alphas (0..1) and a colour per strip.
struct CompassLineVertex {
    float x, y, z;
    u32 colour;
    float u, v;
};
static_assert(sizeof(CompassLineVertex) == 24);
struct CompassStrips {
    std::vector<CompassVec> points;
    std::vector<float> alphas;
    std::vector<u32> colours, counts;
};
// One point of a drawing: when it appears (ms), its age (s) and where.
struct CompassDrawPoint {
    u32 appear;
    float age;
    float x, y;
};
// A drawing's points as a strip of rectangle pixels around the shown centre,
// clamped to radius 0.375, with their alphas at `now`; a lone point is left
// out.
void CompassAppendStrip(CompassStrips* strips, u32 owner, u32 colour, const std::vector<CompassDrawPoint>& points,
                        u32 now, CompassVec centre, CompassVec heading, float w, float h);
void CompassBuildLines(const CompassStrips& strips, float w, float h, std::vector<CompassLineVertex>* vertices,
                       std::vector<u16>* indices);

// What a test reads of a canvas.
struct CompassCanvasView {
    struct Drawing {
        u32 owner, id, colour;
        u32 points;
    };
    std::vector<Drawing> drawings;
    std::vector<u32> pingAgents;  // 0 for a position ping
    std::vector<CompassVec> pingPositions;
    std::vector<CompassVec> pingIcons;  // frame position of each icon
    bool pins[4];
    CompassVec pinAt[4];  // frame position of each pin
    u32 buffered;         // points waiting to be sent
    u32 lineVertices, lineIndices;
};
CompassCanvasView CompassCanvasInspect(CompassCanvas* canvas);
