#pragma once
// Point location: the trapezoid under a position on its plane, exactly or
// within 50 units.
#include "Engine/Path/PathApi.h"

constexpr float PATH_BUFFER = 50.0f;

// The trapezoid reached by descending the plane's graph, or null.
const PathTrapezoid* FindTrapezoid(PathContext* path, const AgentPos& pos);
// A trapezoid containing the position or within 50 units of it, or null.
const PathTrapezoid* FindBufferTrapezoid(PathContext* path, const AgentPos& pos);
// FindTrapezoid, else FindBufferTrapezoid with *buffered set.
const PathTrapezoid* PathLocate(PathContext* path, const AgentPos& pos, u32* buffered);
// PathLocate; *out is the position as found, moved onto the trapezoid when
// found by buffer, or with a null trapezoid when not found.
const PathTrapezoid* PathLocateSnap(PathContext* path, const AgentPos& pos, AgentPos* out);

// Portal `index` of the plane's path map; null for PATH_NO_PORTAL and for a
// plane or index the data does not have.
const PathPortal* PathPortalOf(const PathContext* path, u32 plane, u16 index);

// Squared distance from the point to the trapezoid, 0 inside.
float PathTrapezoidDistSq(const PathTrapezoid& t, float x, float y);
// The point of the trapezoid nearest to (x, y), the sides moved 0.01 inwards.
Vec2 PathTrapezoidNearest(const PathTrapezoid& t, float x, float y);
