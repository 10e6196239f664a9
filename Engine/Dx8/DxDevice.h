#pragma once
// The Direct3D 8 device: the shared device life, frame operations and
// textures instantiated for this back end, and what only it has: the fog
// state sent as render states and shader constants by change bits, and the
// frame-latency textures that keep the driver from queueing slow frames.
#include "Engine/Dx8/DxDdi.h"
#include "Engine/Dx8/DxFrame.h"
#include "Engine/Dx8/DxTexture.h"

// Fog change bits: what DxApplyFog has still to send.
enum : u32 {
    DX_FOG_CHANGED_COLOR = 0x1,
    DX_FOG_CHANGED_ON = 0x2,
    DX_FOG_CHANGED_START = 0x4,
    DX_FOG_CHANGED_END = 0x8,
    DX_FOG_CHANGED_ALL = 0xF,
};

// Vertex-shader registers of the fog state.
constexpr u32 DX_VS_FOG_COLOR = 66;
constexpr u32 DX_VS_FOG_RANGE = 67;
constexpr u32 DX_VS_HAZE_RANGE = 68;

using DxHooks8 = DxHooks<DxTraits>;
inline DxHooks8* DxGetHooks() {
    return &DxHooksOf<DxTraits>();
}

// The vertex-shader constant setter of the program code; until that is
// present the constant goes to the device directly.
using DxVsConstantFn = void (*)(DxDevice* dev, u32 reg, const float value[4]);
DxVsConstantFn& DxVsConstantSetter();

// Sends what the change bits name and clears them.
void DxApplyFog(DxDevice* dev);

u32 DxDeviceCreate(DxDevice* dev, const GrDdiHeader* record);
inline bool DxDeviceApply8(DxDevice* dev, u32 mask) {
    return DxDeviceApply<DxTraits>(dev, mask);
}
inline u32 DxDeviceOpenScene8(DxDevice* dev) {
    return DxDeviceOpenScene<DxTraits>(dev);
}

void DxLatencyCreate(DxDevice* dev);
void DxLatencyRelease(DxDevice* dev);
// Right after BeginScene: the pair at the next index cleared as a target.
void DxLatencyMark(DxDevice* dev);
// Right after EndScene: that pair's target copied into its system copy.
void DxLatencyFlush(DxDevice* dev);

// The device, frame and texture handlers go into the back end's table.
void DxDeviceFillHandlers(DxState<DxTraits>& s);
