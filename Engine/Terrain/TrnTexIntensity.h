#pragma once
// The light byte of each height sample: how squarely the sun falls on the
// ground around it, from the slopes towards its four neighbours. Samples
// are 96 units apart; heights grow downward. A neighbour outside the
// cellsX x cellsY samples takes the sample's own height.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/MapIter.h"

struct TrnTerrain;

// (cos e, 0, sin e), each rounded from double so that every platform gets
// the same sun.
void TrnSunVector(float elevation, float sun[3]);

// One sample of height h0 with neighbours west, north (previous row), east
// and south; sun = (cos e, 0, sin e).
u8 TrnIntensityByte(float h0, float hw, float hn, float he, float hs, const float sun[3]);

// The w x h light bytes of tile-major heights (w, h multiples of 32),
// appended to `out` tile-major. The heights may lie in `out`: they are read
// before it grows. Nothing is appended for fewer than 32 rows.
void TrnIntensityGenerate(u32 w, u32 h, const float sun[3], const void* tileHeights, TArray<u8>* out);

// Recomputes the terrain's light bytes of `rect` (end-exclusive) widened by
// one sample west and north, from its heights and the texture state's sun.
// The copies in the grid's extra column and row follow.
void TrnIntensityUpdate(TrnTerrain* terrain, TileGridRect rect);
