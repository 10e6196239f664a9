#pragma once
// The sun light: a directional light with the ambient as its second colour,
// its copy in light zone 1, and the white highlight light in light zone 0.
#include "Engine/Map/EnvData.h"
#include "Engine/Map/MapObject.h"

void EnvSunLightCreate(EnvSunLight* light, const MapRect& bounds, const EnvLighting& group, float sunElevation);
void EnvSunLightUpdate(EnvSunLight* light, const float view[3], const EnvLighting& previous,
                       float previousElevation, const EnvLighting& now, float elevation);
void EnvSunLightDestroy(EnvSunLight* light);
// 0 the graphics system's default zone, 1 zone 0 (highlight), 2 zone 1 (sun copy).
void EnvSelectLightZone(EnvState* state, u32 n);
