#pragma once
// The built-in material records of the shader levels (3 and 4): the bump
// texture, the reflection target, the Fresnel texture and the base texture,
// and at level 4 the highlight texture. A record of size 0 is not built.
#include "Base/rtl/Types.h"

struct MapWaterRecord {
    const u8* bytes;
    u32 size;
};
extern const MapWaterRecord kMapWaterRecords[2];
