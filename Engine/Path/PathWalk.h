#pragma once
// Walking a position along a direction through the trapezoids of a path map.
#include "Engine/Path/PathApi.h"

// Walks from the start (snapped onto its trapezoid) for at most `distance`
// along `dir`, through neighbours and open portals. A straight-only walk
// stops at the first wall; the full walk slides along walls while they keep
// to the direction. Writes the positions where the walk changes plane or
// turns, and the end. *count 0: no trapezoid under the start, or the walk
// gave up.
void PathWalk(PathContext* path, const AgentPos& start, Vec2 dir, float distance, bool straightOnly,
              u32 capacity, u32* count, AgentPos* out);
void PathWalkStraight(PathContext* path, const AgentPos& start, Vec2 dir, float distance,
                      u32 capacity, u32* count, AgentPos* out);

// The map's trace: mode 1 walks straight only, 0 slides along walls.
void PathTrace(PathContext* path, const AgentPos& start, Vec2 dir, float distance, u32 mode,
               u32 capacity, u32* count, AgentPos* out);
