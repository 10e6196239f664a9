#include "Engine/Terrain/TrnTex.h"

#include <bit>

#include "Base/rtl/Mem.h"
#include "Base/rtl/RtlMath.h"
#include "Base/rtl/Str.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnPrefs.h"
#include "Engine/Terrain/TrnTexIntensity.h"

namespace {

enum : u32 { kStageTextures = 1, kStageLight = 2 };

// The loaded chunks' textures (or light and textures) are made again.
void Invalidate(TrnTex* tex, u32 stage) {
    if (tex->terrain)
        TrnRefreshArea(tex->terrain, TrnUpdateWindow(tex->terrain), stage);
}

void FreeNames(TrnTex* tex) {
    MemFree(tex->overlayName);
    tex->overlayName = nullptr;
    for (char16_t* name : tex->layerNames)
        MemFree(name);
    tex->layerNames.Free();
}

}  // namespace

void TrnTexCreate(TrnTex* tex) {
    *tex = {};
    TrnTexSetDetail(tex, i32(TrnPrefsGet(2)));
    tex->orderChunk[0] = tex->orderChunk[1] = -1;
    tex->ambient = 0.55f;
    tex->diffuse = 0.7f;
    tex->elevation = std::bit_cast<float>(0x3F32B8C3u);  // 40 degrees
    tex->sun[0] = std::bit_cast<float>(0x3F441B7Du);
    tex->sun[2] = std::bit_cast<float>(0x3F248DBBu);
    tex->overlayNScale = 1.0f;
}

void TrnTexDestroy(TrnTex* tex) {
    FreeNames(tex);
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

void TrnTexSetDetail(TrnTex* tex, i32 detail) {
    tex->detail = detail;
    tex->textureFlags = detail < 3 ? 0x180 : 0x2180;
}

void TrnTexSetOptionalMode(TrnTex* tex, i32 mode) {
    if (tex->optionalMode == mode)
        return;
    if (tex->terrain)
        TrnFlushTasks(tex->terrain);
    tex->optionalMode = mode;
    Invalidate(tex, kStageTextures);
    if (tex->terrain)
        TrnFlushTasks(tex->terrain);
}

void TrnTexSetElevation(TrnTex* tex, float radians) {
    tex->elevation = radians;
    TrnSunVector(radians, tex->sun);
    Invalidate(tex, kStageLight);
}

void TrnTexSetShadeColour(TrnTex* tex, u16 rgb565) {
    tex->shadeColour = u32(rgb565) | u32(rgb565) << 16;
    Invalidate(tex, kStageLight);
}

void TrnTexSetAmbient(TrnTex* tex, float level) {
    tex->ambient = level;
    Invalidate(tex, kStageLight);
}

void TrnTexSetDiffuse(TrnTex* tex, float level) {
    tex->diffuse = level;
    Invalidate(tex, kStageLight);
}

void TrnTexSetOverlay(TrnTex* tex, const char16_t* name, float strength, float scale, float nScale,
                      float height) {
    MemFree(tex->overlayName);
    tex->overlayName = name && *name ? StrDupW(name) : nullptr;
    tex->overlayStrength = strength;
    tex->overlayScale = scale;
    tex->overlayNScale = nScale;
    tex->overlayHeight = height;
}

void TrnTexSetLayers(TrnTex* tex, u32 count, const char16_t* const* names) {
    for (char16_t* name : tex->layerNames)
        MemFree(name);
    tex->layerNames.SetCapacity(count, count);
    for (u32 i = 0; i < count; ++i)
        tex->layerNames[i] = StrDupW(names[i]);
}
