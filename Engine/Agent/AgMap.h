#pragma once
// Each agent set's coarse grid of 2048-unit cells over the world rectangle,
// every cell holding the ids of the agents near it, one id set per layer
// (0 the blocking agents, 1 every agent with a position).
#include "Base/rtl/Array.h"
#include "Engine/Services/AgentPos.h"

class AgAgent;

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

// The cells a circle of radius r at (x, y) might touch before it is
// registered again: one cell of margin on every side.
AgCellRect AgMapCircleRect(float x, float y, float r);
// Each coordinate clamped into the map's rectangle; an inverted rectangle
// is a programming error.
AgCellRect AgMapClip(const AgMap* map, AgCellRect rect);
// Moves id from the cells of *agentRect to those of the clipped `rect` in
// `layer` and stores it; 0 when the clipped rectangle is the same.
u32 AgMapMove(AgMap* map, u32 layer, AgentId id, AgCellRect* agentRect, AgCellRect rect);
// The ids registered in the cells of the clipped rectangle.
void AgMapQuery(const AgMap* map, u32 layer, BitArray* out, AgCellRect rect);

// Registers the agent in its set's cells round `pos` (none: released) and
// sets cellDue to when its circle may leave them (0: not moving); 1 when a
// registration changed.
u32 AgentRefreshCells(AgAgent* agent, u32 t, const AgentPos* pos);
