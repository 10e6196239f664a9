/*
 * Holds the single process-wide table of operations through which the environment reaches its
 * clouds, sun light, sky, fireworks, water and wind. The table in use starts as a copy of the
 * defaults, and an install overwrites that copy whole, so a reference taken earlier from
 * EnvPartsInUse sees the new entries too.
 */
#include "Engine/Map/EnvParts.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Map/EnvCloud.h"
#include "Engine/Map/EnvFireworks.h"
#include "Engine/Map/EnvSky.h"
#include "Engine/Map/EnvSunLight.h"
#include "Engine/Map/MapWater.h"

namespace {

// Without a device (tools, the map alone) there are no lights: only the
// direction the map and the water read.
void SunLightCreate(EnvSunLight* light, const MapRect& bounds, const EnvLighting& group, float elevation) {
    if (GrDeviceExists())
        EnvSunLightCreate(light, bounds, group, elevation);
    else
        EnvSunDirection(elevation, light->direction);
}

const EnvParts kDefaults = {
    EnvBuildCloudAlphaTextures,
    EnvCloudUpdate,
    EnvCloudDraw,
    EnvCloudRelease,
    SunLightCreate,
    EnvSunLightUpdate,
    EnvSunLightDestroy,
    EnvSkyUpdate,
    EnvSkyDraw,
    EnvSkyRegisterTexture,
    EnvSkyDestroy,
    EnvFireworksStart,
    EnvFireworksUpdate,
    EnvFireworksDraw,
    EnvFireworksStop,
    [](MapWater* water, u32 which, const char16_t* name) {
        (which ? MapWaterSetBumpTexture : MapWaterSetBaseTexture)(water, name);
    },
    MapWaterUpdate,
    [](const float*) {},
};

EnvParts s_parts = kDefaults;

}  // namespace

const EnvParts* EnvPartsDefaults() {
    return &kDefaults;
}

void EnvPartsInstall(const EnvParts* parts) {
    if (!parts) {
        s_parts = kDefaults;
        return;
    }
    // Reads the struct as a plain array of pointers, which works while each member is a single
    // function pointer. A member of another kind would upset both the count and the check.
    const void* const* entries = reinterpret_cast<const void* const*>(parts);
    for (u32 i = 0; i < sizeof(EnvParts) / sizeof(void*); ++i)
        ASSERT_MSG(entries[i], "an environment part without its operation");
    s_parts = *parts;
}

const EnvParts& EnvPartsInUse() {
    return s_parts;
}
