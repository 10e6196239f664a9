/*
 * Keeps the environment's directional lights in step with the time of day. Creation makes a sun
 * outside the two zones, a white highlight in zone0 and a copy of the sun in zone1. Each update
 * then passes on the sun and ambient values that changed and turns the highlight with the view.
 * EnvSelectLightZone chooses which of these sets is current, and destruction leaves null handles
 * behind.
 */
#include "Engine/Map/EnvSunLight.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Engine/Graphics/GrLight.h"
#include "Engine/Map/EnvCloud.h"
#include "Engine/Map/MapLog.h"

namespace {

constexpr float kHighlight = 0.35f;
constexpr u32 kDefaultZoneCells = 32;

u32 ColorWord(const u8 c[3]) {
    // The first byte lands lowest and alpha is full: {0x10, 0x20, 0x30} gives 0xFF302010.
    return u32(c[0]) | u32(c[1]) << 8 | u32(c[2]) << 16 | 0xFF000000u;
}

}  // namespace

void EnvSunLightCreate(EnvSunLight* light, const MapRect& bounds, const EnvLighting& group, float sunElevation) {
    EnvSunDirection(sunElevation, light->direction);
    const u32 sun = ColorWord(group.sunColor), ambient = ColorWord(group.ambientColor);
    light->sun = GrLightCreate(GR_LIGHT_DIRECTIONAL, sun, group.sunIntensity);
    GrLightSetDirection(light->sun, light->direction, 0);
    GrLightSetColor2(light->sun, ambient, group.ambientIntensity);

    light->zone0 = GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE);
    // The highlight follows the sun's intensity at 35 percent, 2.0 giving 0.7. Its direction
    // depends on the view, so it is set in the update.
    light->highlight =
        GrLightCreateInZone(light->zone0, GR_LIGHT_DIRECTIONAL, 0xFFFFFFFFu, group.sunIntensity * kHighlight);

    light->zone1 = GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE);
    light->sunCopy = GrLightCreateInZone(light->zone1, GR_LIGHT_DIRECTIONAL, sun, group.sunIntensity);
    GrLightSetDirection(light->sunCopy, light->direction, 0);
    GrLightSetColor2(light->sunCopy, ambient, group.ambientIntensity);

    // Map bounds come from the file: a grid the partition cannot hold is skipped.
    const float cell = float(kDefaultZoneCells * 96);
    const float w = (bounds.x1 - bounds.x0) / cell, h = (bounds.y1 - bounds.y0) / cell;
    // Written as a negated range so that NaN bounds fail it as well. The lights exist by now; a
    // refused rectangle costs just the partition.
    if (!(w >= 0 && w < 255.5f && h >= 0 && h < 255.5f)) {
        MapLogPrintf(2, u"Environment: light zone bounds (%g,%g,%g,%g) out of range", double(bounds.x0),
                     double(bounds.y0), double(bounds.x1), double(bounds.y1));
        return;
    }
    const float rect[4] = {bounds.x0, bounds.y0, bounds.x1, bounds.y1};
    if (GrLightZoneGetDefault())
        GrLightZoneSetPartition(nullptr, rect, kDefaultZoneCells);
}

void EnvSunLightUpdate(EnvSunLight* light, const float view[3], const EnvLighting& previous,
                       float previousElevation, const EnvLighting& now, float elevation) {
    // Done before the check for lights, because the direction is also read where no lights were
    // created.
    EnvSunDirection(elevation, light->direction);
    if (!light->sun)
        return;
    const HGrLight suns[2] = {light->sun, light->sunCopy};
    const bool sunChanged = previous.sunIntensity != now.sunIntensity ||
                            previous.sunColor[0] != now.sunColor[0] || previous.sunColor[1] != now.sunColor[1] ||
                            previous.sunColor[2] != now.sunColor[2];
    const bool ambientChanged = previous.ambientIntensity != now.ambientIntensity ||
                                previous.ambientColor[0] != now.ambientColor[0] ||
                                previous.ambientColor[1] != now.ambientColor[1] ||
                                previous.ambientColor[2] != now.ambientColor[2];
    // The sun and its copy get the same changes, so both zones show the same sun.
    for (HGrLight l : suns) {
        if (sunChanged)
            GrLightSetColor(l, ColorWord(now.sunColor), now.sunIntensity);
        if (ambientChanged)
            GrLightSetColor2(l, ColorWord(now.ambientColor), now.ambientIntensity);
        if (previousElevation != elevation)
            GrLightSetDirection(l, light->direction, 0);
    }
    if (sunChanged)
        GrLightSetColor(light->highlight, 0xFFFFFFFFu, now.sunIntensity * kHighlight);
    float highlight[3];
    EnvSunHighlightDirection(view, highlight);
    // Set on each update without comparison, since the view can turn while the lighting stands
    // still.
    GrLightSetDirection(light->highlight, highlight, 0);
}

void EnvSunLightDestroy(EnvSunLight* light) {
    // Lights before their zones.
    for (EnvHandle* h : {&light->highlight, &light->sun, &light->sunCopy, &light->zone0, &light->zone1}) {
        HandleCloseSafe(*h);
        *h = nullptr;
    }
}

// 0 is the default zone, 1 the highlight's and 2 that of the sun's copy; other values are a fatal
// error.
void EnvSelectLightZone(EnvState* state, u32 n) {
    switch (n) {
    case 0:
        GrLightZoneUseDefault();
        return;
    case 1:
        GrLightZoneSetCurrent(state->sunLight.zone0);
        return;
    case 2:
        GrLightZoneSetCurrent(state->sunLight.zone1);
        return;
    default:
        AssertFatal("EnvSelectLightZone: zone out of range", nullptr, __LINE__);
    }
}
