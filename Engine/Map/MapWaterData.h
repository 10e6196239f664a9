#pragma once
// The built-in material records of the shader levels (3 and 4), written by
// tools/map/water_build.py: the bump texture, the reflection target, the
// Fresnel texture and the base texture, and at level 4 the highlight texture.
#include "Base/rtl/Types.h"

struct MapWaterRecord {
    const u8* bytes;
    u32 size;
};
extern const MapWaterRecord kMapWaterRecords[2];
