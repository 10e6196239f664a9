#pragma once
// The Direct3D 9 back end's textures: the shared texture code's instance
// (objects by id, formats, uploads, region updates, stage binding, lent
// surfaces, release and rebuild around resets, levels and the budget).
#include "Engine/Dx8/DxTexture.h"
#include "Engine/Dx9/Dx9Device.h"

// The Direct3D format of an engine pixel format, 0 when it has none.
inline u32 Dx9TextureD3dFormat(u32 engineFormat) {
    return DxTextureD3dFormat<Dx9Traits>(engineFormat);
}

inline void Dx9TextureDetectFormats(Dx9Device* dev) {
    DxTextureDetectFormats<Dx9Traits>(dev);
}
inline Dx9Texture* Dx9TextureCreate(Dx9Device* dev, u32 id) {
    return DxTextureCreate<Dx9Traits>(dev, id);
}
inline void Dx9TextureDestroy(Dx9Texture* t) {
    DxTextureDestroy(t);
}
inline void Dx9TextureTouch(Dx9Texture* t) {
    DxTextureTouch(t);
}
inline void Dx9TextureBindStage(Dx9Texture* t, u32 stage, float depth) {
    DxTextureBindStage(t, stage, depth);
}
inline void Dx9TextureBindStages(Dx9Device* dev, u32 count, const i32* ids, float depth) {
    DxTextureBindStages<Dx9Traits>(dev, count, ids, depth);
}
inline void Dx9TextureUnbindStages(Dx9Device* dev) {
    DxTextureUnbindStages<Dx9Traits>(dev);
}
inline void Dx9TextureUpdateRegion(Dx9Texture* t, const u32 rect[4]) {
    DxTextureUpdateRegion(t, rect);
}
inline u32 Dx9TextureGetTarget(Dx9Device* dev, u32 id, u32 read, ImgPixelFormat* format, ImgSize* size,
                               PlatGfxSurface** out) {
    return DxTextureGetTarget<Dx9Traits>(dev, id, read, format, size, out);
}
inline u32 Dx9TextureGetSize(Dx9Device* dev, u32 id, u32* width, u32* height) {
    return DxTextureGetSize<Dx9Traits>(dev, id, width, height);
}
inline void Dx9TextureRelease(Dx9Device* dev, u32 id) {
    DxTextureRelease<Dx9Traits>(dev, id);
}
// destroy: every object goes (device destruction); else only the
// default-pool ones lose their Direct3D objects (before a reset).
inline void Dx9TextureReleaseAll(Dx9Device* dev, u32 destroy) {
    DxTextureReleaseAll<Dx9Traits>(dev, destroy);
}
inline void Dx9TextureRestoreAll(Dx9Device* dev) {
    DxTextureRestoreAll<Dx9Traits>(dev);
}

// The bytes a texture takes from `level` on.
inline u32 Dx9TextureMemorySize(const Dx9Texture* t, u32 level) {
    return DxTextureMemorySize(t, level);
}
// 1 when the first level shown changed.
inline u32 Dx9TextureSetFirstLevel(Dx9Texture* t, u32 level) {
    return DxTextureSetFirstLevel(t, level);
}
inline void Dx9TextureSetLevelSetting(Dx9Device* dev, u32 value) {
    DxTextureSetLevelSetting<Dx9Traits>(dev, value);
}
// The end-of-frame check (see DxTextureBudget).
inline void Dx9TextureBudget(Dx9Device* dev, u32 extra) {
    DxTextureBudget<Dx9Traits>(dev, extra);
}
// The budget's sort (exposed for its test and benchmark): ascending by
// `less`, without recursion.
inline void Dx9TextureSort(Dx9Texture** items, u32 count, bool (*less)(const Dx9Texture*, const Dx9Texture*)) {
    DxTextureSort<Dx9Traits>(items, count, less);
}
inline TArray<Dx9Texture*>& Dx9TextureBudgetCandidates(Dx9Device* dev, bool over) {
    return DxTextureBudgetCandidates<Dx9Traits>(dev, over);
}

void Dx9TextureFillHandlers(DxState<Dx9Traits>& s);
