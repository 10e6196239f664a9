#pragma once
// Small exact services over the terrain's grids: the grid steps, the vertex
// rectangle of the terrain, the vertex nearest a point, vertex rectangles of
// world rectangles, iterators over the height and type grids, the type
// value of a vertex and full shade in a chunk's light texture. Vertex
// rectangles are {x0, y0, x1, y1}, end-exclusive, columns from x0 and rows
// down from y1 of the terrain's bounds.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/MapIter.h"

struct TrnTerrain;

struct TrnStep {
    float x, y;
};

// Kind 0: a chunk (3072, 3072); kind 1: a cell (96, 96).
TrnStep TrnQueryGridStep(u32 kind);
TileGridRect TrnQueryVertexBounds(const TrnTerrain* terrain);
// The vertex nearest (x, y); 0, with `vertex` untouched, half a cell or more
// outside the terrain.
int TrnQueryNearestVertex(const TrnTerrain* terrain, const float point[2], u32 vertex[2]);
// The vertices covering the world rectangle {x0, y0, x1, y1} once its centre
// is snapped to the 96-unit lattice, clipped to the terrain, with the ends
// widened to multiples of `align` (a power of two) and kept to the cells.
// `size` (optional): vertices across and down of the snapped rectangle;
// `centre` (optional): its centre vertex. 0 when the result is empty.
int TrnQueryVertexRect(const TrnTerrain* terrain, const float rect[4], u32 align, TileGridRect* out, i32 size[2],
                       i32 centre[2]);
// Iterators over the height (f32) and type (u8) grids, positioned at the
// rectangle's first vertex.
void TrnMapHeightIter(TileGridIter* it, const TrnTerrain* terrain, TileGridRect rect);
void TrnMapTypeIter(TileGridIter* it, const TrnTerrain* terrain, TileGridRect rect);
// The type value table; `count` receives the number of types (the byte
// table's length, which the value table need not match).
const u32* TrnMapGetTypeTable(const TrnTerrain* terrain, u32* count);
// The type value of the vertex's type byte; 0 for a byte outside either
// table (stored data).
u32 TrnMapGetTypeFlags(const TrnTerrain* terrain, const u32 vertex[2]);
// Heights of vertices [0, cellsX) x [0, cellsY) row by row; size = cells.
void TrnMapCopyHeights(const TrnTerrain* terrain, u32 size[2], TArray<float>* heights);
// 1 when the light texture of the chunk holding (x, y) has alpha 255 there
// (no light at all); 0 outside the terrain or without a texture.
int TrnQueryFullShade(const TrnTerrain* terrain, const float point[2]);
