/*
 * Fills in this back end's part of the shared device code: creating the API object, reading
 * capabilities, and setting up and clearing device records. DxInstall enters DxDdiExecute in the
 * engine's table, and each command then runs through DxExecute with these traits. FillHandlers
 * writes the window, light and buffer entries itself, then has the device, overlay and draw parts
 * add theirs to the same table.
 */
#include "Engine/Dx8/DxDdi.h"

#include "Engine/Dx8/DxDevice.h"

#include "Engine/Dx8/DxFvf.h"
#include "Engine/Dx8/DxDraw.h"
#include "Engine/Dx8/DxShadObj.h"
#include "Engine/Dx8/DxGeo.h"
#include "Engine/Dx8/DxPerfHud8.h"
#include "Engine/Dx8/DxWindow.h"

PlatGfx8* DxTraits::Create(PlatGfxProc proc) {
    return reinterpret_cast<PlatGfx8* (*)(uint32_t)>(proc)(PLATGFX_SDK_VERSION8);
}

u32 DxTraits::ExtraCaps(const PlatGfxCaps& caps, u32 compat) {
    u32 f = DX_CAPS_OLDER;
    if (!(caps.vertexProcessingCaps & PLATGFX_VTXPCAPS_NO_VSDT_UBYTE4))
        f |= DX_CAPS_UBYTE4;
    // Windowed mode needs the driver's capability bit and the absence of the workaround flag. The
    // flag passes through Compat because the adapter's flags use the older numbering.
    if ((caps.caps2 & PLATGFX_CAPS2_CANRENDERWINDOWED) && !(compat & Compat(DX_COMPAT_WINDOWED_AS_FULL)))
        f |= DX_CAPS_WINDOWED;
    return f;
}

void DxTraits::SetShaderFields(DxAdapter* a, const PlatGfxCaps&, u32, bool usable) {
    a->vsConst = usable ? 128 : 0;
}

PlatGfxResult DxTraits::CheckMultiSample(PlatGfx8* api, u32 ordinal, u32 type, u32*) {
    return api->CheckDeviceMultiSampleType(ordinal, PLATGFX_DEVTYPE_HAL, PLATGFX_FMT_X8R8G8B8, 0, type);
}

u32 DxTraits::ModeCount(PlatGfx8* api, u32 ordinal) {
    return api->GetAdapterModeCount(ordinal);
}

PlatGfxResult DxTraits::EnumMode(PlatGfx8* api, u32 ordinal, u32 mode, PlatGfxDisplayMode* out) {
    return api->EnumAdapterModes(ordinal, mode, out);
}

void DxTraits::Construct(DxDevice* dev) {
    dev->clipPlanes.SetChunk(16);
    dev->latency.SetChunk(32);
}

void DxTraits::Destruct(DxDevice* dev) {
    DxShadDestroy(dev);
    dev->latency.SetCapacity(0, 0);
    dev->textures.SetCapacity(0, 0);
    dev->clipPlanes.SetCapacity(0, 0);
}

u32 DxDdiExecute(u32 device, u32 bytes, const void* records) {
    return DxExecute<DxTraits>(device, bytes, records);
}

void DxInstall() {
    GrDdiSetBackend(GR_BACKEND_DX8, &DxDdiExecute);
}

void DxTraits::FillHandlers(DxState<DxTraits>& s) {
    s.handlers[GR_DDI_DESTROY_WINDOW] = &DxCmdDestroyWindow<DxTraits>;
    s.handlers[GR_DDI_CURSOR] = &DxCmdCursor<DxTraits>;
    s.handlers[GR_DDI_WINDOW] = &DxCmdWindow<DxTraits>;
    s.handlers[GR_DDI_IME] = &DxCmdIme<DxTraits>;
    s.handlers[GR_DDI_LIGHT] = &DxLightSet;
    // Slots 4 and 5 are release types that ReleaseType accepts for this back end.
    s.release[4] = &DxBufferReleaseGeoset<DxTraits>;
    s.release[5] = &DxBufferReleaseVertexBlock<DxTraits>;
    DxWindowRegisterProc(kBackEndId, &DxWindowProc<DxTraits>);
    DxDeviceFillHandlers(s);
    DxPerfHudFillHandlers8(s);
    DxDrawFillHandlers(s);
}

void DxTraits::CreateExtra(DxDevice* dev) {
    // Marks all four fog values as unsent, so the first DxApplyFog writes its render states
    // whatever the new device holds.
    dev->fogChanges = 0xF;
}
