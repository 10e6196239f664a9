#pragma once
// A straight ground line draped over the terrain as it is displayed: the
// polyline from one map point to another over the triangles each chunk
// currently shows, with a vertex wherever the line crosses a triangle edge.
#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Base/rtl/Types.h"

struct TrnTerrain;
struct TrnChunkBox;

// Appends the line from start (x, y) to end to `points`: 1 when it crossed
// the terrain. Chunks without a record add no points (the line jumps over
// them). When the call adds fewer than two points, it adds (start, 0) and
// (end, 0) instead; the points already in the array stay. May run the
// terrain's pending tasks for the chunks on the way.
int TrnQueryLine(TrnTerrain* terrain, const float start[2], const float end[2], TArray<Vec3>* points);
// Releases the trace's working array (terrain destruction).
void TrnLineScratchFree();

// Whether bintree node `node` of box `box` holds the chunk-local point
// (lx, ly) (units, y down from the chunk's top), borders included.
bool TrnTriangleContainsPoint(u32 box, u32 node, float lx, float ly);
// The leaf box of the drawn set, and the leaf triangle of that box, under
// a chunk-local point in [0, 3072]^2; stack has room for 64 entries.
u32 TrnLocateBox(const TrnChunkBox* set, float lx, float ly, u16* stack);
u32 TrnLocateTriangle(const TrnChunkBox* set, u32 box, float lx, float ly, u16* stack);
// Appends points[0 .. n) to out, leaving out each point (but the last)
// within 0.1 in x, y and z of its successor.
void TrnLineAppendDistinct(const Vec3* points, u32 n, TArray<Vec3>* out);
