#pragma once
// Agent ids and positions as the agent world, the path maps and the map
// exchange them.
#include <limits>

#include "Base/rtl/Types.h"

// Chosen by the server; the index of the agent in the agent sets. 0 is none.
using AgentId = u32;

struct PathTrapezoid;

// x and y both +infinity mean no position.
struct AgentPos {
    float x;
    float y;
    u32 plane;                   // path-map plane (16 bits on the wire)
    const PathTrapezoid* node;   // null when extrapolated or sent by the server
};

inline AgentPos AgentPosNone() {
    constexpr float inf = std::numeric_limits<float>::infinity();
    return {inf, inf, 0, nullptr};
}

inline bool AgentPosIsValid(const AgentPos& p) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    return !(p.x == inf && p.y == inf);
}
