#pragma once
// The path search: A* over the trapezoids and portals of the path maps,
// then string pulling into way points.
#include "Engine/Path/PathApi.h"

struct PathGoal {
    float x, y;
    u32 plane;
};

// Writes at most `capacity` way points after the start (never the start
// itself); the last is the goal or its substitute. *count 0: no path.
void PathFind(PathContext* path, const AgentPos& start, const PathGoal& goal, float costLimit,
              u32 capacity, u32* count, AgentPos* out);
