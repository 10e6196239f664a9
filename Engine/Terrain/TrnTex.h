#pragma once
// The terrain's texture and light state: render settings, the sun and the
// light levels, the shade colour and the overlay values.
#include "Base/rtl/Types.h"

struct TrnTex {
    i32 renderKind;
    i32 optionalMode;
    i32 detail;
    float ambient;
    float diffuse;
    u32 shadeColour;  // RGB565 in both halves
    float elevation;  // radians
    float sun[3];     // cos elevation, 0, sin elevation
    float overlayNScale;
    float overlayHeight;
    float overlayScale;
    float overlayStrength;
};

void TrnTexCreate(TrnTex* tex);
void TrnTexDestroy(TrnTex* tex);
// The light byte of flat ground: min(1, ambient + diffuse x sin elevation)
// scaled to 255.
u8 TrnTexFlatLight(const TrnTex* tex);
