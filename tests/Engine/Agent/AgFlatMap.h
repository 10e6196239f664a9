#pragma once
// A flat map for the agents' collision checks: obstacle circles cast by
// brute force, ground pathable up to a line, and straight walks that stay
// on one plane.
#include <cmath>
#include <limits>
#include <vector>

#include "Engine/Agent/AgHooks.h"
#include "Engine/Map/MapObject.h"

namespace flatmap {

struct Circle {
    float x, y, r;
};

inline std::vector<Circle>& Circles() {
    static std::vector<Circle> circles;
    return circles;
}
inline float& PathEndY() {
    static float y = std::numeric_limits<float>::infinity();
    return y;
}
inline u32& TracePlane() {
    static u32 plane = 0;
    return plane;
}

inline void Reset() {
    Circles().clear();
    PathEndY() = std::numeric_limits<float>::infinity();
    TracePlane() = 0;
}

// Over every circle: the first touch of a circle of `radius` moving from s by m.
inline float Cast(Vec2 s, Vec2 m, float radius, const MapRect&, Vec2* centre, float* obstacleRadius) {
    float best = std::numeric_limits<float>::infinity();
    for (const Circle& c : Circles()) {
        const float rx = c.x - s.x, ry = c.y - s.y, reach = c.r + radius;
        const float d2 = rx * rx + ry * ry, mr = m.x * rx + m.y * ry, mm = m.x * m.x + m.y * m.y;
        float t = std::numeric_limits<float>::infinity();
        if (d2 < reach * reach) {
            if (mr > 0)
                t = 0;  // inside and moving towards its centre
        } else if (mm > 0) {
            const float disc = mr * mr - mm * (d2 - reach * reach);
            if (disc >= 0 && mr > 0)
                t = (mr - std::sqrt(disc)) / mm;
        }
        if (t < best) {
            best = t;
            *centre = {c.x, c.y};
            *obstacleRadius = c.r;
        }
    }
    return best;
}

inline AgHooks Hooks() {
    AgHooks h = *AgDefaultHooks();
    h.isOnPath = [](const AgentPos* p) { return p->y <= PathEndY() ? 1u : 0u; };
    h.castObstacles = Cast;
    h.pathTrace = [](const AgentPos& s, const float v[2], u32, u32, u32* count, AgentPos* out) {
        out[0] = {s.x + v[0], s.y + v[1], TracePlane(), nullptr};
        *count = 1;
    };
    return h;
}

}  // namespace flatmap
