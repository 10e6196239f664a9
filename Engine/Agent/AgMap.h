#pragma once
// Each agent set's coarse grid of 2048-unit cells over the world rectangle,
// every cell holding the ids of the agents near it, one id set per layer
// (0 the blocking agents, 1 every agent with a position).
#include "Base/rtl/Array.h"
#include "Engine/Agent/AgentPos.h"

constexpr float AG_MAP_CELL = 2048.0f;

// In cells; x1 and y1 exclusive.
struct AgCellRect {
    i8 x0, y0, x1, y1;
};

struct AgMap {
    TArray<BitArray> layers[2];
    AgCellRect rect;
};

// Both layers get a cell for each of the rectangle's cells; cells kept keep
// their ids.
void AgMapSetRect(AgMap* map, AgCellRect rect);
void AgMapFree(AgMap* map);
// Fatal unless the point lies inside the cell rectangle.
void AgMapCheckPoint(const AgMap* map, const AgentPos& pos);
