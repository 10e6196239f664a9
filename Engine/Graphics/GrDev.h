#pragma once
// The graphics device front end: every device operation becomes a command
// record in one of three buffers, handed to the chosen back end in the order
// 0, 1, 2 at each flush. Interactive thread only; misuse is fatal.
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"
#include "Engine/Graphics/GrDdi.h"
#include "Engine/Graphics/GrId.h"
#include "Engine/Image/ImgFmt.h"

using HGrDevice = HandleRecord*;

HGrDevice GrDeviceCreate(u32 backend, u32 adapter, HGrDevice source);
u32 GrDeviceChooseBackend();
void GrDeviceSetDefault(HGrDevice device);
u32 GrDeviceExists();
i32 GrDeviceGetDefaultIndex();
u32 GrDeviceGetBackend(HGrDevice device);
u32 GrDeviceGetResetCount(HGrDevice device);
u32 GrDeviceEnumAdapter(u32 backend, u32 adapter, u32 nameCapacity, char16_t* name, u32* flags,
                        u32* word2);
u32 GrDeviceEnumMode(u32 backend, u32 adapter, u32 mode, u32* width, u32* height,
                     u32* bitsPerPixel, u32* refresh);
u32 GrDeviceLiveCount();

void GrDevicePresent(HGrDevice device);
u32 GrDeviceFlushScene(HGrDevice device);
void GrDeviceClear(HGrDevice device, u32 flags, const u32* color);
u32 GrDeviceValidate(HGrDevice device);
u32 GrDeviceFlush(HGrDevice device);
void* GrDeviceAllocCommand(u32 deviceIndex, u32 buffer, u32 bytes);
// The same, with `dataBytes` of side data the record may point at: owned by
// the buffer that takes the record, valid until that buffer has been sent.
void* GrDeviceAllocCommandData(u32 deviceIndex, u32 buffer, u32 bytes, u32 dataBytes,
                               void** data);

void GrDeviceSetFog(HGrDevice device, const u32* color, float start, float end);
void GrDeviceSetHaze(HGrDevice device, float start, float end);
void GrDevicePushFog(HGrDevice device);
void GrDevicePopFog(HGrDevice device);
void GrDeviceSetViewport(HGrDevice device, const float rect[4]);
void GrDeviceSetClipPlanes(HGrDevice device, u32 count, const float* planes);
// Textures are handles with the texture key; the object is a type-11 id object.
void GrDeviceSetCursor(HGrDevice device, HandleRecord* texture, const i32 hotSpot[2]);
void GrDeviceSetRenderTarget(HGrDevice device, HandleRecord* texture, u32 depth);
void GrDeviceSetFlags(HGrDevice device, u32 capsOff);
void GrDeviceSetTitle(HGrDevice device, const char16_t* title);
void GrDeviceSetShaderConst(HGrDevice device, u32 id, const float value[4]);
u32 GrDeviceImeCommand(HGrDevice device, u32 kind, u32 a, u32 b);
u32 GrDeviceGetWindow(HGrDevice device);
// 1 when the back end accepts the material's stage program; an invalid
// material answers 0 without asking. Not inside a scene.
using HGrMaterial = HandleRecord*;
// The render list's start: the scene begun, the device's index.
u32 GrDeviceBeginRender(HGrDevice device);
u32 GrDeviceMaterialSupported(HGrDevice device, HGrMaterial material);
void GrDeviceReset(HGrDevice device);
void GrDevicePreloadTextures(HGrDevice device, u32 count, HandleRecord* const* textures);
u32 GrDeviceCopyToTexture(HGrDevice device, HandleRecord* texture);
u32 GrDeviceCapture(HGrDevice device, ImgPixelFormat format, const ImgSize* size, void* dst);
void GrDeviceCaptureConvert(void* dst, u32 dstFormat, const ImgSize* dstSize, const void* src,
                            u32 srcFormat, const ImgSize* srcSize, u32 srcPitch);

void GrDeviceSetDebugMode(HGrDevice device, u32 mode);
u32 GrDeviceGetDebugMode(HGrDevice device);
u32 GrDeviceHasDebugView(u32 deviceIndex);

// Settings.
u32 GrDeviceGetSetting(HGrDevice device, u32 k);
u32 GrDeviceGetBankSetting(HGrDevice device, u32 bank, u32 k);
void GrDeviceSetSetting(HGrDevice device, u32 bank, u32 k, u32 value);
void GrDeviceSelectBank(HGrDevice device, u32 bank);
u32 GrDeviceGetBank(HGrDevice device);
u32 GrDeviceGetShaderQuality(u32 deviceIndex);
u32 GrDeviceGetChangedMask(HGrDevice device);
u32 GrDeviceIsFrameOpen(HGrDevice device);
u32 GrDeviceIsSceneOpen(HGrDevice device);

// Per-layer triangle statistics, indexed by model layer & 31.
constexpr u32 GR_LAYER_STATS = 32;
float* GrDeviceLayerStats(u32 deviceIndex);

// Calls into modules that come later; null entries do nothing.
struct GrDeviceHooks {
    void (*modelReleaseFrame)(u32 deviceIndex);
    void (*lightSlotClear)(u32 deviceIndex);
    void (*fontFrameCheck)();
    void (*lightFrameCount)();
    void (*textureBudgetReset)();
    void (*materialLoadPending)();
    void (*textureEndFrame)();
    void (*cubeFilePass)();
    void (*fontColorCacheAge)();
    void (*fontColorCacheFree)();
    void (*transReset)();
    void (*textureFlushRegions)();
    void (*textureFinish)(GrIdObject* texture);
};
GrDeviceHooks* GrDeviceGetHooks();

// For tests and the recording back end.
u32 GrDeviceDebugSendingIndex(u32 deviceIndex);
u32 GrDeviceDebugFlushCount(u32 deviceIndex);
// Forgets the remembered back-end choice and resets the frame-time smoother.
void GrDeviceTestReset();
