#pragma once
// Vertex data of a chunk. The far path shares one 33 x 33 grid of plain
// vertices (position, normal, the lattice texture coordinate) numbered like
// the lattice, which the level of detail triangulates. The near path gives
// every cell four vertices of its own carrying the three blend passes of
// the layers and the cell's place in the chunk.
#include "Base/rtl/Types.h"

struct TrnTerrain;
struct TrnUpdate;

constexpr u32 TRN_FAR_FORMAT = 0x105;
constexpr u32 TRN_NEAR_FORMAT = 0xF05;

// The unnormalised normal of grid vertex (x, y): height differences over
// 96 units across x and y, z -2. Outside the terrain a neighbour is the
// vertex itself.
void TrnUpdateGeoNormal(const TrnTerrain* terrain, u32 x, u32 y, float out[3]);
// Fills farVertices for chunk (cx, cy) unless it holds that chunk already.
void TrnUpdateGeoLow(TrnUpdate* update, TrnTerrain* terrain, u32 cx, u32 cy);
// A new nearVertices block for chunk (cx, cy).
void TrnUpdateGeoHigh(TrnUpdate* update, TrnTerrain* terrain, u32 cx, u32 cy);
