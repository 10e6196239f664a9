#pragma once
// The Direct3D 9 device's life: creation, applying changed settings (which
// creates or resets the graphics device and places the window), opening the
// scene, presenting with the frame limiter, losing and regaining the device,
// and destruction.
#include "Engine/Dx9/Dx9Ddi.h"

// The work of later parts, called at fixed points of the device's life.
// Null members do nothing.
struct Dx9Hooks {
    // Before a create or reset: what the shader, buffer and texture code
    // hold in the default pool.
    void (*releaseDefaultPool)(Dx9Device* dev);
    // After one: the draw state reset, the shader and texture code restored.
    void (*restore)(Dx9Device* dev);
    // Shader objects and the shader cache (a new shader quality, destruction).
    void (*releaseShaders)(Dx9Device* dev);
    // The render-state cache and shader cache made anew.
    void (*resetStateCache)(Dx9Device* dev);
    // Frame operations: clip planes (untransformed), gamma ramp, viewport.
    void (*sendClipPlanes)(Dx9Device* dev);
    void (*setGamma)(Dx9Device* dev);
    void (*setViewport)(Dx9Device* dev);
    // The texture budget: the detail setting, and the end-of-frame check.
    void (*textureLevelSetting)(Dx9Device* dev, u32 value);
    void (*textureBudget)(Dx9Device* dev, u32 extraBytes);
    void (*buffersEndFrame)(Dx9Device* dev);
    // The performance overlay.
    void* (*overlayCreate)(Dx9Device* dev);
    void (*overlayEnable)(Dx9Device* dev, u32 on);
    void (*overlayDraw)(Dx9Device* dev);
    void (*overlayDestroy)(Dx9Device* dev);
    void (*forgetVertexFormat)(Dx9Device* dev);
    // Runs the devices' calls (null: the null executor); told when the
    // device that used it is gone, before its window goes.
    PlatGfxExecutor* executor;
    void (*executorDone)(PlatGfxExecutor* executor);
    // The frame limiter's clock (100-ns units) and sleep.
    u64 (*now)();
    void (*sleep)(u32 ms);
    // Where the device information goes, once per process.
    void (*crashText)(const char* section, const char* text);
};
Dx9Hooks* Dx9GetHooks();
// Test hook: the device information may be written again.
void Dx9TestForgetDeviceInfo();

u32 Dx9DeviceCreate(Dx9Device* dev, const GrDdiHeader* record);
u32 Dx9DeviceDestroy(Dx9Device* dev, const GrDdiHeader* record);
bool Dx9DeviceApply(Dx9Device* dev, u32 mask);
bool Dx9DeviceCreateOrReset(Dx9Device* dev);
// 0 when the scene is open afterwards, 2 when the device stays lost or
// BeginScene fails.
u32 Dx9DeviceOpenScene(Dx9Device* dev);

// Bits per pixel of a format for the frame's memory estimate; 0 unknown.
u32 Dx9FormatBits(u32 format);
u32 Dx9SurfaceBytes(PlatGfxSurface* surface);

// A failed result is a fatal assertion naming the caller.
void Dx9CheckResult(PlatGfxResult result, const char* file, int line);
#define DX9_CHECK(expr) Dx9CheckResult((expr), TL_FILE, __LINE__)

template <class T>
void ComRelease(T** slot) {
    if (*slot) {
        (*slot)->Release();
        *slot = nullptr;
    }
}

// The device-life handlers go into the back end's table.
void Dx9DeviceFillHandlers(DxState<Dx9Traits>& s);
