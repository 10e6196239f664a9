#pragma once
// The terrain from the sized form of its map component (TrnDataBloat.h).
#include "Base/rtl/Types.h"
#include "Engine/Map/MsProgress.h"

struct TrnTerrain;

// A terrain for the map bounds with its grids, tables and light settings
// from the data; null, with nothing left behind, when the data is refused.
// Every chunk must carry its tag and exactly the size its content needs.
TrnTerrain* TrnImportSteps(const float mapBounds[4], u32 createFlags, const u8* data, u32 dataSize,
                           const char16_t* textureNames, MsProgress* progress);
