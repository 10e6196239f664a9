#include "Engine/Terrain/TrnTex.h"

#include <bit>

#include "Base/rtl/RtlMath.h"
#include "Engine/Terrain/TrnPrefs.h"

void TrnTexCreate(TrnTex* tex) {
    *tex = {};
    tex->detail = i32(TrnPrefsGet(2));
    tex->ambient = 0.55f;
    tex->diffuse = 0.7f;
    tex->elevation = std::bit_cast<float>(0x3F32B8C3u);  // 40 degrees
    tex->sun[0] = std::bit_cast<float>(0x3F441B7Du);
    tex->sun[2] = std::bit_cast<float>(0x3F248DBBu);
    tex->overlayNScale = 1.0f;
}

void TrnTexDestroy(TrnTex* tex) {
    *tex = {};
}

u8 TrnTexFlatLight(const TrnTex* tex) {
    float level = tex->ambient + tex->diffuse * tex->sun[2];
    if (level > 1.0f)
        level = 1.0f;
    if (!(level > 0.0f))
        level = 0.0f;
    return u8(MathRoundToUInt(level * 255.0f));
}
