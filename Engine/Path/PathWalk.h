#pragma once
// Walking a position along a direction through the trapezoids of a path map.
#include "Engine/Path/PathApi.h"

// One straight run from the start (snapped onto its trapezoid) for at most
// `distance` along `dir`, through neighbours and open portals, stopping at
// the first wall. Writes the positions where the plane changes and the end.
// *count 0: no trapezoid under the start, or the walk gave up.
void PathWalkStraight(PathContext* path, const AgentPos& start, Vec2 dir, float distance,
                      u32 capacity, u32* count, AgentPos* out);
