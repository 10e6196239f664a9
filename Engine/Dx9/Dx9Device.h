#pragma once
// The Direct3D 9 device's life: creation, applying changed settings (which
// creates or resets the graphics device and places the window), opening the
// scene, presenting with the frame limiter, losing and regaining the device,
// and destruction. The shared code's instance for this back end.
#include "Engine/Dx8/DxLife.h"
#include "Engine/Dx9/Dx9Ddi.h"

using Dx9Hooks = DxHooks<Dx9Traits>;
inline Dx9Hooks* Dx9GetHooks() {
    return &DxHooksOf<Dx9Traits>();
}
// Test hook: the device information may be written again.
inline void Dx9TestForgetDeviceInfo() {
    DxDeviceInfoWritten<Dx9Traits>() = false;
}

u32 Dx9DeviceCreate(Dx9Device* dev, const GrDdiHeader* record);
inline u32 Dx9DeviceDestroy(Dx9Device* dev, const GrDdiHeader* record) {
    return DxDeviceDestroy<Dx9Traits>(dev, record);
}
inline bool Dx9DeviceApply(Dx9Device* dev, u32 mask) {
    return DxDeviceApply<Dx9Traits>(dev, mask);
}
inline bool Dx9DeviceCreateOrReset(Dx9Device* dev) {
    return DxDeviceCreateOrReset<Dx9Traits>(dev);
}
// 0 when the scene is open afterwards, 2 when the device stays lost or
// BeginScene fails.
inline u32 Dx9DeviceOpenScene(Dx9Device* dev) {
    return DxDeviceOpenScene<Dx9Traits>(dev);
}

// Bits per pixel of a format for the frame's memory estimate; 0 unknown.
u32 Dx9FormatBits(u32 format);
u32 Dx9SurfaceBytes(PlatGfxSurface* surface);

// A failed result is a fatal assertion naming the caller.
inline void Dx9CheckResult(PlatGfxResult result, const char* file, int line) {
    DxCheckResult(result, file, line);
}
#define DX9_CHECK(expr) Dx9CheckResult((expr), TL_FILE, __LINE__)

// The device-life handlers go into the back end's table.
void Dx9DeviceFillHandlers(DxState<Dx9Traits>& s);
