#pragma once
// The back end's textures: one object per device and texture id, built from
// the engine's pixel data through its texture callbacks, kept in a table by
// id and a list least recently used first; the usable formats, uploads and
// region updates, stage binding, the surfaces lent to the frame operations,
// and the release and rebuild around resets. Also the memory estimate and
// the first level shown.
#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Image/ImgFmt.h"

// Texture flags reported by the engine.
enum : u32 {
    DX_TEX_SKIP_ONE_LESS = 0x8,
    DX_TEX_KEEP_LEVELS = 0x10,
    DX_TEX_NOT_BUDGETED = 0x20,
    DX_TEX_NO_DXT1 = 0x80,
    DX_TEX_HIGH_PRIORITY = 0x200,
    DX_TEX_RENDER_TARGET = 0x10000,
    DX_TEX_TELL_UPLOAD = 0x20000,
};

struct Dx9Texture {
    PlatGfxBaseTexture* texture;
    PlatGfxTexture* staging;
    Dx9Device* device;
    float nearestDepth;
    u32 pool;
    u32 width, height;
    u32 flags;
    u32 format;  // engine pixel format, IMG_FMT_COUNT until chosen
    u32 bitsPerPixel;
    u32 lastFrame;
    u32 levels;
    u32 firstLevel;
    u32 id;
    u32 kind;  // 0 2D, 2 cube
    u32 memorySize;
    Dx9Texture* prev;
    Dx9Texture* next;
};

// The Direct3D format of an engine pixel format, 0 when it has none.
u32 Dx9TextureD3dFormat(u32 engineFormat);

void Dx9TextureDetectFormats(Dx9Device* dev);
Dx9Texture* Dx9TextureCreate(Dx9Device* dev, u32 id);
void Dx9TextureDestroy(Dx9Texture* t);
void Dx9TextureTouch(Dx9Texture* t);
void Dx9TextureBindStage(Dx9Texture* t, u32 stage, float depth);
void Dx9TextureBindStages(Dx9Device* dev, u32 count, const i32* ids, float depth);
void Dx9TextureUnbindStages(Dx9Device* dev);
void Dx9TextureUpdateRegion(Dx9Texture* t, const u32 rect[4]);
u32 Dx9TextureGetTarget(Dx9Device* dev, u32 id, u32 read, ImgPixelFormat* format, ImgSize* size,
                        PlatGfxSurface** out);
u32 Dx9TextureGetSize(Dx9Device* dev, u32 id, u32* width, u32* height);
void Dx9TextureRelease(Dx9Device* dev, u32 id);
// destroy: every object goes (device destruction); else only the
// default-pool ones lose their Direct3D objects (before a reset).
void Dx9TextureReleaseAll(Dx9Device* dev, u32 destroy);
void Dx9TextureRestoreAll(Dx9Device* dev);

// The bytes a texture takes from `level` on.
u32 Dx9TextureMemorySize(const Dx9Texture* t, u32 level);
// 1 when the first level shown changed.
u32 Dx9TextureSetFirstLevel(Dx9Texture* t, u32 level);
void Dx9TextureSetLevelSetting(Dx9Device* dev, u32 value);
// The end-of-frame check: hides a level of up to four textures while the
// frame's textures do not fit the video memory, shows one again when they
// fit with room to spare. `extra`: the device's own surfaces.
void Dx9TextureBudget(Dx9Device* dev, u32 extra);
// The budget's sort (exposed for its test and benchmark): ascending by
// `less`, without recursion.
void Dx9TextureSort(Dx9Texture** items, u32 count, bool (*less)(const Dx9Texture*, const Dx9Texture*));
// Textures of the frame eligible for the budget, sorted: losing a level
// (over) or getting one back (under).
TArray<Dx9Texture*>& Dx9TextureBudgetCandidates(Dx9Device* dev, bool over);

void Dx9TextureFillHandlers(DxState<Dx9Traits>& s);
