/*
 * Keeps the fog, haze and frame-latency state of the Direct3D 8 device and ties the shared device
 * code to it. The fog and haze commands store their values in the device record, and DxApplyFog
 * turns them into render states and vertex-shader constants. The latency pair works in two steps
 * per frame: DxLatencyMark clears a small target early in the scene, and DxLatencyFlush copies it
 * to system memory after the scene ends. DxDeviceFillHandlers connects the commands and the hooks
 * through which the shared code reaches the buffers, shaders and draw state.
 */
#include "Engine/Dx8/DxDevice.h"

#include "Engine/Dx8/DxDraw.h"
#include "Engine/Dx8/DxShadObj.h"
#include "Engine/Dx8/DxShadProg.h"

namespace {

using T = DxTraits;

void DeviceConstant(DxDevice* dev, u32 reg, const float value[4]) {
    DX_CHECK(dev->device->SetVertexShaderConstant(reg, value, 1));
}

DxVsConstantFn s_vsConstant = &DeviceConstant;

u32 FloatBits(float f) {
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

u32 CmdFog(DxDevice* dev, const GrDdiHeader* h) {
    const GrDdiCmdFog cmd = DxReadCmd<GrDdiCmdFog>(h);
    ASSERT_MSG(dev, "fog without a device record");
    // An end of 0 or an end before the start turns fog off. Start 100 with end 500 is on; start 0
    // with end 0 is off.
    const u32 on = cmd.end != 0.0f && cmd.end >= cmd.start;
    if (on != dev->fogOn)
        dev->fogChanges |= DX_FOG_CHANGED_ON;
    dev->fogOn = on;
    // With fog off the stored colour and range stay as they were, so turning it on again flags
    // only the values that differ from the last ones in use.
    if (on) {
        if (cmd.color != dev->fogArgb)
            dev->fogChanges |= DX_FOG_CHANGED_COLOR;
        if (cmd.start != dev->fogStart)
            dev->fogChanges |= DX_FOG_CHANGED_START;
        if (cmd.end != dev->fogEnd)
            dev->fogChanges |= DX_FOG_CHANGED_END;
        dev->fogArgb = cmd.color;
        dev->fogStart = cmd.start;
        dev->fogEnd = cmd.end;
    }
    if (cmd.appliedNow) {
        ASSERT_MSG(dev->device, "fog sent without a graphics device");
        // On a lost device nothing is sent, and the change bits stay set for a later send.
        if (!dev->lost)
            DxApplyFog(dev);
    }
    return dev->lost ? DDI_LOST : DDI_OK;
}

u32 CmdHaze(DxDevice* dev, const GrDdiHeader* h) {
    const GrDdiCmdHaze cmd = DxReadCmd<GrDdiCmdHaze>(h);
    ASSERT_MSG(dev, "haze without a device record");
    // The command succeeds without touching the stored haze, so hazeOn is not raised here on such
    // an adapter.
    if (dev->adapter.compatFlags & T::Compat(DX_COMPAT_NO_HAZE))
        return DDI_OK;
    // Haze lives in the vertex shaders only.
    dev->hazeOn = (dev->adapter.capsFlags & DX_CAPS_VS11) && cmd.start < cmd.end;
    // Haze has no change bits. DxApplyFog works its constant out anew on each call while fog and
    // haze are both on, so storing the values is enough.
    dev->hazeStart = cmd.start;
    dev->hazeEnd = cmd.end;
    if (cmd.appliedNow) {
        ASSERT_MSG(dev->device, "haze sent without a graphics device");
        if (!dev->lost)
            DxApplyFog(dev);
    }
    return DDI_OK;
}

void BufferEndFrame(DxDevice* dev) {
    DxBufferEndFrame<T>(dev);
}

// Before a create or reset: the buffers, and the shaders, made again on demand.
void BufferRelease(DxDevice* dev) {
    DxBufferReleaseAll<T>(dev);
    DxShadReleaseAll(dev);
}

// Setting 14 changed with the device alive: what the blocks set goes back to
// the defaults the forgotten caches assume.
void StatesRestart(DxDevice* dev) {
    DxShadRestoreDefaults(dev);
    DxShadReset(dev);
}

// After a create or reset: the draw state and the constant array anew.
void Restore(DxDevice* dev) {
    DxShadReset(dev);
    DxDrawStateReset(dev);
}

// Whoever drew with a format of their own (the overlay): the next draw sets
// its format or shader again.
void ForgetVertexFormat(DxDevice* dev) {
    // A zero here differs from a real vertex format, so the comparison in DxDrawSetVertexShader
    // fails and the format is set again. The shader handle is cleared with it, because the shader
    // path keeps its own record of what is bound.
    dev->draw.vertexShader = 0;
    DxShadOf(dev).currentHandle = 0;
}

}  // namespace

DxVsConstantFn& DxVsConstantSetter() {
    return s_vsConstant;
}

void DxApplyFog(DxDevice* dev) {
    const u32 bits = dev->fogChanges;
    if (bits & DX_FOG_CHANGED_ON)
        DX_CHECK(dev->device->SetRenderState(PLATGFX_RS_FOGVERTEXMODE, dev->fogOn ? PLATGFX_FOG_LINEAR : PLATGFX_FOG_NONE));
    if (bits & DX_FOG_CHANGED_END)
        DX_CHECK(dev->device->SetRenderState(PLATGFX_RS_FOGEND, FloatBits(dev->fogEnd)));
    if (bits & DX_FOG_CHANGED_START)
        DX_CHECK(dev->device->SetRenderState(PLATGFX_RS_FOGSTART, FloatBits(dev->fogStart)));
    // The constants do not look at the change bits: while fog is on, each call sends them in full.
    // With fog off they are left alone.
    if (dev->fogOn) {
        const float start = dev->fogStart, end = dev->fogEnd;
        // For start 100 and end 500 this gives 100, 500, 0.0025 and 1.25. The fourth value minus
        // distance times the third is then 1 at distance 100 and 0 at distance 500.
        const float range[4] = {start, end, 1.0f / (end - start), end / (end - start)};
        s_vsConstant(dev, DX_VS_FOG_RANGE, range);
        const u32 c = dev->fogArgb;
        // Red comes from bits 16 to 23, and the top byte is ignored in favour of alpha 1.
        // 0xFF804000 becomes about 0.502, 0.251, 0 and 1.
        const float colour[4] = {float(c >> 16 & 0xFF) / 255.0f, float(c >> 8 & 0xFF) / 255.0f,
                                 float(c & 0xFF) / 255.0f, 1.0f};
        s_vsConstant(dev, DX_VS_FOG_COLOR, colour);
        if (dev->hazeOn) {
            // The span is above zero, since CmdHaze turns haze on only for a start below the end.
            // Start 100 and end 300 send 100, 0.0025, 0.005 and 1.5.
            const float span = dev->hazeEnd - dev->hazeStart;
            const float haze[4] = {dev->hazeStart, 1.0f / (2.0f * span), 1.0f / span, dev->hazeEnd / span};
            s_vsConstant(dev, DX_VS_HAZE_RANGE, haze);
        }
    }
    dev->fogChanges = 0;
}

// ---- Frame-latency textures ----

void DxLatencyRelease(DxDevice* dev) {
    // Only the textures go; the array entry stays, and DxLatencyCreate fills it again after a
    // reset.
    for (u32 i = 0; i < dev->latency.Count(); ++i) {
        ComRelease(&dev->latency[i].target);
        ComRelease(&dev->latency[i].system);
    }
}

void DxLatencyCreate(DxDevice* dev) {
    const u32 compat = dev->adapter.compatFlags;
    // The render-target bit comes from the format detection, which runs
    // later in the same create or reset: never at the first creation.
    if ((compat & T::Compat(DX_COMPAT_INTEL)) || !(dev->adapter.capsFlags & DX_CAPS_RT_TEXTURES))
        return;
    // An entry is added only to an empty array, so repeated resets reuse the one pair.
    if (!dev->latency.Count())
        *dev->latency.Add() = DxLatencyPair{nullptr, nullptr};
    // Both textures of the pair share this format and the 4 by 4 size, because CopyRects neither
    // converts nor stretches.
    const u32 format = (compat & T::Compat(DX_COMPAT_RT16_ON_16BIT)) ? PLATGFX_FMT_X8R8G8B8 : PLATGFX_FMT_R5G6B5;
    bool failed = false;
    for (u32 i = 0; i < dev->latency.Count() && !failed; ++i) {
        DxLatencyPair& p = dev->latency[i];
        failed = PlatGfxFailed(dev->device->CreateTexture(4, 4, 1, PLATGFX_USAGE_RENDERTARGET, format,
                                                          PLATGFX_POOL_DEFAULT, &p.target)) ||
                 PlatGfxFailed(dev->device->CreateTexture(4, 4, 1, 0, format, PLATGFX_POOL_SYSTEMMEM, &p.system));
    }
    // If either texture fails, the other is released too and the array emptied. Mark and flush
    // then return at their count test, and frames run without the wait.
    if (failed) {
        DxLatencyRelease(dev);
        dev->latency.SetCount(0);
    }
    dev->markIndex = dev->flushIndex = 0;
}

void DxLatencyMark(DxDevice* dev) {
    const u32 n = dev->latency.Count();
    if (!n || !dev->slowFrames || dev->bank == DX_BANK_HIDDEN)
        return;
    // Both indexes advance together, so the flush copies the pair marked in the same frame. With a
    // single pair, (0 + 1) % 1 keeps both at 0.
    dev->markIndex = (dev->markIndex + 1) % n;
    dev->flushIndex = (dev->flushIndex + 1) % n;
    const DxLatencyPair& p = dev->latency[dev->markIndex];
    if (!p.target || !p.system)
        return;
    PlatGfxSurface *previous = nullptr, *previousDepth = nullptr, *surface = nullptr;
    if (!PlatGfxFailed(dev->device->GetRenderTarget(&previous))) {
        // Without a depth surface previousDepth stays null, and the old target is put back without
        // one.
        if (!dev->noDepthTarget && PlatGfxFailed(dev->device->GetDepthStencilSurface(&previousDepth)))
            previousDepth = nullptr;
        if (!PlatGfxFailed(p.target->GetSurfaceLevel(0, &surface)) &&
            !PlatGfxFailed(dev->device->SetRenderTarget(surface, nullptr))) {
            // The clear gives the graphics chip work on this target, which the later copy has to
            // wait for.
            dev->device->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0xFF00FF00, 0.0f, 0);
            dev->device->SetRenderTarget(previous, previousDepth);
            // SetRenderTarget resets the viewport to the whole target, so the device's own
            // viewport is set again.
            DxSetViewport<T>(dev);
        }
    }
    // The getters each added a reference, which has to be given back or the surfaces would outlive
    // a reset.
    ComRelease(&surface);
    ComRelease(&previousDepth);
    ComRelease(&previous);
}

void DxLatencyFlush(DxDevice* dev) {
    ASSERT_MSG(!dev->sceneOpen, "latency flush inside the scene");
    if (!dev->latency.Count() || !dev->slowFrames || dev->bank == DX_BANK_HIDDEN || dev->lost)
        return;
    const DxLatencyPair& p = dev->latency[dev->flushIndex];
    if (!p.target || !p.system)
        return;
    // Reading a render target back to system memory holds the processor until the chip has
    // finished drawing to it.
    PlatGfxSurface *from = nullptr, *to = nullptr;
    if (!PlatGfxFailed(p.target->GetSurfaceLevel(0, &from)) && !PlatGfxFailed(p.system->GetSurfaceLevel(0, &to)))
        dev->device->CopyRects(from, nullptr, 0, to, nullptr);  // the wait is the point, not the result
    ComRelease(&to);
    ComRelease(&from);
}

// ---- Traits ----

u32 DxTraits::SurfaceBytes(PlatGfxSurface* surface) {
    PlatGfx8SurfaceDesc d{};
    DX_CHECK(PlatGfx8GetDesc(surface, &d));
    return d.size;
}

void DxTraits::TexturesRelease(DxDevice* dev, u32 destroy) {
    DxTextureReleaseAll<T>(dev, destroy);
}

void DxTraits::TexturesRestore(DxDevice* dev) {
    DxTextureRestoreAll<T>(dev);
}

void DxTraits::LatencyCreate(DxDevice* dev) {
    DxLatencyCreate(dev);
}

void DxTraits::LatencyRelease(DxDevice* dev) {
    DxLatencyRelease(dev);
}

void DxTraits::LatencyMark(DxDevice* dev) {
    DxLatencyMark(dev);
}

void DxTraits::LatencyFlush(DxDevice* dev) {
    DxLatencyFlush(dev);
}

void DxTraits::FogSend(DxDevice* dev) {
    DxApplyFog(dev);
}

void DxTraits::FogResend(DxDevice* dev) {
    // Setting each bit makes the send write the fog render states again even when no value has
    // changed.
    dev->fogChanges = DX_FOG_CHANGED_ALL;
    DxApplyFog(dev);
}

u32 DxDeviceCreate(DxDevice* dev, const GrDdiHeader* record) {
    return DxDeviceCreateBase<T>(dev, record);
}

void DxDeviceFillHandlers(DxState<DxTraits>& s) {
    DxLifeFillHandlers<T>(s, &DxDeviceCreate);
    DxFrameFillHandlers<T>(s);
    DxTextureFillHandlers<T>(s);
    s.handlers[GR_DDI_FOG] = &CmdFog;
    s.handlers[GR_DDI_HAZE] = &CmdHaze;
    DxHooks<T>& hooks = DxHooksOf<T>();
    // Each hook is filled only while empty, so one installed earlier keeps its place.
    if (!hooks.buffersEndFrame)
        hooks.buffersEndFrame = &BufferEndFrame;
    if (!hooks.releaseDefaultPool)
        hooks.releaseDefaultPool = &BufferRelease;
    if (!hooks.releaseShaders)
        hooks.releaseShaders = &DxShadReleaseAll;
    s.release[10] = &DxShadReleaseVertexShaders;
    if (!hooks.restore)
        hooks.restore = &Restore;
    if (!hooks.resetStateCache)
        hooks.resetStateCache = &StatesRestart;
    if (!hooks.forgetVertexFormat)
        hooks.forgetVertexFormat = &ForgetVertexFormat;
    DxShadProgFillHandlers(s);
    DxShadInstallFogSetter();
}
