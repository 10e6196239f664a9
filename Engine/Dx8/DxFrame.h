#pragma once
// Frame operations told once for both back ends: clearing, user clip planes,
// the viewport, the gamma ramp, render targets, copying the frame into a
// texture and reading it back. The older back end sets target and depth in
// one call, copies by rectangles and reads through an image surface; its
// traits give those calls.
#include <cmath>
#include <cstring>

#include "Base/rtl/Log.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Dx8/DxLife.h"
#include "Engine/Image/ImgFmt.h"

// Texture surfaces as the texture code lends them. Until that code is
// present these are seams: a null member stops with "not built".
template <class T>
struct DxTextureLending {
    using Dev = typename T::Device;
    // The level-0 surface of texture `id` (read != 0: a copy the CPU may
    // lock), its engine format and size; the surface carries a reference
    // the caller releases. Returns 0 or a command result.
    u32 (*getTarget)(Dev* dev, u32 id, u32 read, ImgPixelFormat* format, ImgSize* size, PlatGfxSurface** out);
    // 1 with the size when the id has an object, else 0 with both 0.
    u32 (*getSize)(Dev* dev, u32 id, u32* width, u32* height);
};

template <class T>
DxTextureLending<T>& DxLendingOf() {
    static DxTextureLending<T> s_lending = {nullptr, nullptr};
    return s_lending;
}

template <class Cmd>
Cmd DxReadCmd(const GrDdiHeader* h) {
    ASSERT(h->size >= sizeof(Cmd));
    Cmd cmd;
    std::memcpy(&cmd, h, sizeof cmd);
    return cmd;
}

template <class T>
u32 DxTextureTarget(typename T::Device* dev, u32 id, u32 read, ImgPixelFormat* format, ImgSize* size,
                    PlatGfxSurface** out) {
    *format = IMG_FMT_COUNT;
    *size = ImgSize{0, 0};
    *out = nullptr;
    auto fn = DxLendingOf<T>().getTarget;
    if (!fn)
        DxNotBuilt("texture surfaces not built", __LINE__);
    return fn(dev, id, read, format, size, out);
}

template <class T>
void DxTextureSize(typename T::Device* dev, u32 id, u32* width, u32* height) {
    *width = *height = 0;
    auto fn = DxLendingOf<T>().getSize;
    if (!fn)
        DxNotBuilt("texture sizes not built", __LINE__);
    fn(dev, id, width, height);
}

// A plane as a row vector times the matrix.
inline DxPlane DxPlaneTransform(const DxPlane& p, const PlatGfxMatrix& m) {
    DxPlane out;
    for (u32 j = 0; j < 4; ++j)
        out.v[j] = p.v[0] * m.m[0][j] + p.v[1] * m.m[1][j] + p.v[2] * m.m[2][j] + p.v[3] * m.m[3][j];
    return out;
}

// 0, or 7 when a call to the device failed.
template <class T>
u32 DxSetClipPlanes(typename T::Device* dev, const PlatGfxMatrix* matrix) {
    const u32 count = dev->clipPlanes.Count();
    dev->clipPlaneCount = count;
    if (dev->adapter.compatFlags & T::Compat(DX_COMPAT_NO_CLIP_PLANES))
        return DDI_OK;
    if (!matrix)
        dev->clipViewId = -1;
    bool failed = false;
    for (u32 i = 0; i < count; ++i) {
        const DxPlane p = matrix ? DxPlaneTransform(dev->clipPlanes[i], *matrix) : dev->clipPlanes[i];
        failed |= PlatGfxFailed(dev->device->SetClipPlane(i, p.v));
    }
    const u32 mask = count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1;
    failed |= PlatGfxFailed(dev->device->SetRenderState(PLATGFX_RS_CLIPPLANEENABLE, mask));
    return failed ? DDI_FAILED : DDI_OK;
}

// For the draw code: the planes sent through `matrix` (the transposed
// inverse view-projection), remembered as belonging to view `viewId`.
template <class T>
void DxClipPlanesRefresh(typename T::Device* dev, const PlatGfxMatrix* matrix, i32 viewId) {
    ASSERT_MSG(viewId == -1 || matrix, "clip planes of a view without its matrix");
    dev->clipViewId = viewId;
    DxSetClipPlanes<T>(dev, matrix);
}

// 0, or 7 when the device refused the viewport.
template <class T>
u32 DxSetViewport(typename T::Device* dev) {
    u32 width, height;
    if (dev->renderTarget != -1) {
        DxTextureSize<T>(dev, u32(dev->renderTarget), &width, &height);
    } else {
        width = dev->backBufferDesc.width;
        height = dev->backBufferDesc.height;
    }
    if (i32(width) < 0 || i32(height) < 0) {
        LogPrintfA(2, "rt 0x%x, width %u, height %u, bb width %u, bb height %u", u32(dev->renderTarget), width,
                   height, dev->backBufferDesc.width, dev->backBufferDesc.height);
        AssertFatal("render-target size negative", TL_FILE, __LINE__);
    }
    const float w = float(width), h = float(height);
    const float* v = dev->viewport;
    PlatGfxViewport vp;
    vp.x = MathRoundToUInt(w * v[0]);
    vp.y = MathRoundToUInt(h * (1.0f - v[3]));
    vp.width = MathRoundToUInt(w * v[2]) - vp.x;
    vp.height = MathRoundToUInt(h * (1.0f - v[1])) - vp.y;
    vp.minZ = 0.0f;
    vp.maxZ = 1.0f;
    return PlatGfxFailed(dev->device->SetViewport(&vp)) ? DDI_FAILED : DDI_OK;
}

// The gamma ramp entry i for gamma g (g 0 means 1).
u16 DxGammaEntry(u32 i, double g);

template <class T>
void DxApplyGamma(typename T::Device* dev) {
    u32 setting;
    if (!(dev->adapter.capsFlags & DX_CAPS_GAMMA) || !DxSettingGet<T>(dev, GR_SET_GAMMA, &setting))
        return;
    const double g = double(setting) / 65536.0;
    PlatGfxGammaRamp current{}, ramp{};
    T::GetGammaRamp(dev, &current);
    for (u32 i = 0; i < 256; ++i)
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = DxGammaEntry(i, g);
    if (std::memcmp(&current, &ramp, sizeof ramp) == 0) {
        // The same ramp again: the driver must still see a change.
        ramp.red[255] ^= 1;
        ramp.green[255] ^= 1;
        ramp.blue[255] ^= 1;
    }
    T::SetGammaRamp(dev, &ramp);
}

template <class T>
u32 DxCmdClear(typename T::Device* dev, const GrDdiHeader* h) {
    const GrDdiCmdClear cmd = DxReadCmd<GrDdiCmdClear>(h);
    ASSERT_MSG(dev, "clear without a device record");
    if (u32 r = DxDeviceOpenScene<T>(dev))
        return r;
    u32 flags = 0;
    if ((cmd.flags & 1) || (dev->renderTarget == -1 && (dev->adapter.compatFlags & T::Compat(DX_COMPAT_CLEAR_COLOR))))
        flags |= PLATGFX_CLEAR_TARGET;
    if (cmd.flags & 2)
        flags |= PLATGFX_CLEAR_ZBUFFER;
    if ((cmd.flags & 4) && dev->depthHasStencil)
        flags |= PLATGFX_CLEAR_STENCIL;
    if (flags & (PLATGFX_CLEAR_ZBUFFER | PLATGFX_CLEAR_STENCIL))
        ASSERT_MSG(!dev->noDepthTarget, "depth cleared on a render target without depth");
    dev->device->Clear(0, nullptr, flags, cmd.color, 1.0f, 0);
    return DDI_OK;
}

template <class T>
u32 DxCmdClipPlanes(typename T::Device* dev, const GrDdiHeader* h) {
    const GrDdiCmdClipPlanes cmd = DxReadCmd<GrDdiCmdClipPlanes>(h);
    ASSERT_MSG(dev && dev->device, "clip planes without a graphics device");
    // The planes must lie inside the record, not past it.
    ASSERT_MSG(u64(cmd.count) * sizeof(DxPlane) + sizeof(cmd) <= h->size, "clip planes beyond the record");
    dev->clipPlanes.SetCount(cmd.count);
    if (cmd.count)
        std::memcpy(&dev->clipPlanes[0], reinterpret_cast<const u8*>(h) + sizeof(cmd), cmd.count * sizeof(DxPlane));
    if (cmd.appliedNow && !dev->lost)
        DxSetClipPlanes<T>(dev, nullptr);
    return DDI_OK;
}

template <class T>
u32 DxCmdViewport(typename T::Device* dev, const GrDdiHeader* h) {
    const GrDdiCmdViewport cmd = DxReadCmd<GrDdiCmdViewport>(h);
    ASSERT_MSG(dev, "viewport without a device record");
    dev->viewport[0] = cmd.x0;
    dev->viewport[1] = cmd.y0;
    dev->viewport[2] = cmd.x1;
    dev->viewport[3] = cmd.y1;
    if (cmd.appliedNow) {
        ASSERT_MSG(dev->device, "viewport without a graphics device");
        if (!dev->lost)
            DxSetViewport<T>(dev);
    }
    return DDI_OK;
}

// The newer back end's copy failing otherwise than by a lost device is
// fatal; the older one's gives 3 (internal error) or 7 after the log line.
template <class T>
u32 DxCmdCopyToTexture(typename T::Device* dev, const GrDdiHeader* h) {
    const GrDdiCmdWord cmd = DxReadCmd<GrDdiCmdWord>(h);
    ASSERT_MSG(dev && dev->device, "copy without a graphics device");
    if (dev->lost)
        return DDI_LOST;
    DxCloseScene<T>(dev);
    ASSERT_MSG(dev->renderTarget == -1, "copy while a texture is the render target");
    PlatGfxSurface* bb = nullptr;
    DX_CHECK(T::GetBackBuffer(dev, &bb));
    PlatGfxSurfaceDesc bbDesc{};
    DX_CHECK(bb->GetDesc(&bbDesc));
    ImgPixelFormat format;
    ImgSize size;
    PlatGfxSurface* surface = nullptr;
    DxTextureTarget<T>(dev, cmd.value, 0, &format, &size, &surface);
    u32 result = DDI_FAILED;
    if (surface && size.width == bbDesc.width && size.height == bbDesc.height) {
        const PlatGfxResult r = T::CopySurface(dev, bb, surface);
        if (r == PLATGFX_ERR_DEVICELOST) {
            if constexpr (!T::kDx9)
                dev->lost = 1;
            result = DDI_LOST;
        } else if (!T::kDx9 && r == PLATGFX_ERR_DRIVERINTERNALERROR) {
            dev->internalError = 1;
            result = DDI_INTERNAL_ERROR;
        } else if (PlatGfxFailed(r)) {
            PlatGfxSurfaceDesc d{};
            surface->GetDesc(&d);
            LogPrintfA(2, "Failed to copy %u to %u.\n", bbDesc.format, d.format);
            if constexpr (T::kDx9)
                DX_CHECK(r);
        } else {
            result = DDI_OK;
        }
    }
    ComRelease(&surface);
    ComRelease(&bb);
    return result;
}

inline bool DxReadBackFormat(u32 format, ImgPixelFormat* out) {
    switch (format) {
        case PLATGFX_FMT_R8G8B8: *out = IMG_FMT_RGB888; return true;
        case PLATGFX_FMT_A8R8G8B8: case PLATGFX_FMT_X8R8G8B8: *out = IMG_FMT_ARGB8888; return true;
        case PLATGFX_FMT_R5G6B5: *out = IMG_FMT_RGB565; return true;
        case PLATGFX_FMT_X1R5G5B5: case PLATGFX_FMT_A1R5G5B5: *out = IMG_FMT_ARGB1555; return true;
        case PLATGFX_FMT_A4R4G4B4: case PLATGFX_FMT_X4R4G4B4: *out = IMG_FMT_ARGB4444; return true;
        default: return false;
    }
}

// The newer back end resolves a multisampled back buffer through a
// temporary render target first; the older one copies it as it is.
template <class T>
PlatGfxSurface* DxResolve(typename T::Device* dev, PlatGfxSurface* bb, const PlatGfxSurfaceDesc& desc) {
    PlatGfxSurface* resolved = nullptr;
    if constexpr (T::kDx9) {
        if (dev->multiSampleType == PLATGFX_MULTISAMPLE_NONE)
            return nullptr;
        PlatGfxResult r = 0;
        for (u32 attempt = 0; attempt < 2; ++attempt) {
            if (attempt)
                dev->device->EvictManagedResources();
            r = dev->device->CreateRenderTarget(desc.width, desc.height, desc.format, PLATGFX_MULTISAMPLE_NONE, 0,
                                                0, &resolved, nullptr);
            if (!PlatGfxFailed(r))
                break;
            resolved = nullptr;
        }
        if (!resolved) {
            LogPrintfA(2, "Unable to create temp resolving surface for anti-aliased back buffer. (%u, %u) %u 0x%08x",
                       desc.width, desc.height, desc.format, r);
        } else {
            r = dev->device->StretchRect(bb, nullptr, resolved, nullptr, PLATGFX_TEXF_POINT);
            if (PlatGfxFailed(r)) {
                LogPrintfA(2, "StretchRect to resolve surface failed. (%u, %u) %u 0x%08x", desc.width, desc.height,
                           desc.format, r);
                ComRelease(&resolved);
            }
        }
    }
    return resolved;
}

// The back buffer copied into the kept system-memory surface; the result
// of the copy (0, 2, 7 or 9).
template <class T>
u32 DxReadBackBuffer(typename T::Device* dev, const PlatGfxSurfaceDesc& desc) {
    if (!dev->readBack || dev->readBackWidth != desc.width || dev->readBackHeight != desc.height ||
        dev->readBackFormat != desc.format) {
        ComRelease(&dev->readBack);
        const PlatGfxResult r = T::CreateReadBackSurface(dev, desc.width, desc.height, desc.format, &dev->readBack);
        if (r == PLATGFX_ERR_INVALIDCALL)
            LogPrintfA(2, "(%u, %u, %u)\n", desc.width, desc.height, desc.format);
        DX_CHECK(r);
        dev->readBackWidth = desc.width;
        dev->readBackHeight = desc.height;
        dev->readBackFormat = desc.format;
    }
    PlatGfxSurface* bb = nullptr;
    DX_CHECK(T::GetBackBuffer(dev, &bb));
    PlatGfxSurface* resolved = DxResolve<T>(dev, bb, desc);
    const PlatGfxResult r = T::ReadSurface(dev, resolved ? resolved : bb, dev->readBack);
    u32 result = DDI_OK;
    if (r == PLATGFX_ERR_DEVICELOST)
        result = DDI_LOST;
    else if (r == PLATGFX_ERR_NOTAVAILABLE)
        result = DDI_FAILED;
    else if (PlatGfxFailed(r))
        result = DDI_UNKNOWN;
    ComRelease(&resolved);
    ComRelease(&bb);
    return result;
}

template <class T>
u32 DxReadBack(typename T::Device* dev, const GrDdiHeader* h) {
    const GrDdiCmdCapture cmd = DxReadCmd<GrDdiCmdCapture>(h);
    ASSERT_MSG(dev && dev->device, "read back without a graphics device");
    ASSERT_MSG(cmd.convert, "read back without a conversion routine");
    if (dev->lost)
        return DDI_LOST;
    DxCloseScene<T>(dev);
    if (dev->overlay)
        DxOverlayDraw<T>(dev);

    ImgPixelFormat format = IMG_FMT_COUNT;
    ImgSize size{0, 0};
    PlatGfxSurface* surface = nullptr;
    u32 result = DDI_OK;
    if (dev->renderTarget != -1) {
        result = DxTextureTarget<T>(dev, u32(dev->renderTarget), 1, &format, &size, &surface);
        if (result || !size.width || !size.height) {
            ComRelease(&surface);
            return result;
        }
    } else {
        const PlatGfxSurfaceDesc& desc = dev->backBufferDesc;
        if (!desc.width || !desc.height)
            return DDI_OK;
        ASSERT_MSG(DxReadBackFormat(desc.format, &format), "back-buffer format not readable");
        size = ImgSize{desc.width, desc.height};
        result = DxReadBackBuffer<T>(dev, desc);
        surface = dev->readBack;
        surface->AddRef();
    }

    const ImgSize dstSize{cmd.width, cmd.height};
    PlatGfxLockedRect locked{};
    if (surface && !PlatGfxFailed(surface->LockRect(&locked, nullptr, PLATGFX_LOCK_READONLY))) {
        cmd.convert(cmd.dst, cmd.dstFormat, &dstSize, locked.bits, u32(format), &size, u32(locked.pitch));
        DX_CHECK(surface->UnlockRect());
    } else {
        cmd.convert(cmd.dst, cmd.dstFormat, &dstSize, nullptr, u32(format), &size, 0);
    }
    ComRelease(&surface);
    return result;
}

// The depth surface a texture target of `size` draws with: the back
// buffer's when it fits (without multisampling), else the extra one, grown
// to the larger of both sizes in each dimension when too small. 8 when the
// extra surface could not be made.
template <class T>
u32 DxTargetDepth(typename T::Device* dev, const ImgSize& size, PlatGfxSurface** depth) {
    *depth = nullptr;
    if (size.width <= dev->backBufferDesc.width && size.height <= dev->backBufferDesc.height &&
        dev->multiSampleType == PLATGFX_MULTISAMPLE_NONE) {
        *depth = dev->backBufferDepth;
        return DDI_OK;
    }
    if (dev->extraDepth && dev->extraDepthWidth >= size.width && dev->extraDepthHeight >= size.height) {
        *depth = dev->extraDepth;
        return DDI_OK;
    }
    const u32 w = size.width > dev->extraDepthWidth ? size.width : dev->extraDepthWidth;
    const u32 hh = size.height > dev->extraDepthHeight ? size.height : dev->extraDepthHeight;
    ComRelease(&dev->extraDepth);
    dev->extraDepthWidth = dev->extraDepthHeight = 0;
    const PlatGfxResult r = T::CreateExtraDepth(dev, w, hh, &dev->extraDepth);
    if (r == PLATGFX_ERR_OUTOFVIDEOMEMORY) {
        dev->extraDepth = nullptr;
        return DDI_NO_VIDEO_MEMORY;
    }
    DX_CHECK(r);
    dev->extraDepthWidth = w;
    dev->extraDepthHeight = hh;
    *depth = dev->extraDepth;
    return DDI_OK;
}

template <class T>
u32 DxSetRenderTarget(typename T::Device* dev, const GrDdiHeader* h) {
    const GrDdiCmdRenderTarget cmd = DxReadCmd<GrDdiCmdRenderTarget>(h);
    ASSERT_MSG(dev && dev->device, "render target without a graphics device");
    if (dev->lost)
        return DDI_LOST;
    if (!dev->backBuffer)
        DX_CHECK(T::GetBackBuffer(dev, &dev->backBuffer));
    if (!dev->backBufferDepth && PlatGfxFailed(dev->device->GetDepthStencilSurface(&dev->backBufferDepth)))
        dev->backBufferDepth = nullptr;
    dev->renderTarget = i32(cmd.textureId);
    if (dev->renderTarget == -1) {
        dev->noDepthTarget = 0;
        T::SetTarget(dev, dev->backBuffer, dev->backBufferDepth);
        DxSetViewport<T>(dev);
        return DDI_OK;
    }
    ImgPixelFormat format;
    ImgSize size;
    PlatGfxSurface* surface = nullptr;
    const u32 lent = DxTextureTarget<T>(dev, cmd.textureId, 0, &format, &size, &surface);
    if (!surface)
        return lent;
    dev->noDepthTarget = cmd.depth == 0;
    u32 result = DDI_OK;
    PlatGfxSurface* depth = nullptr;
    if (cmd.depth || (dev->adapter.compatFlags & T::Compat(DX_COMPAT_RT_DEPTH)))
        result = DxTargetDepth<T>(dev, size, &depth);
    if (T::SetTarget(dev, surface, depth) == PLATGFX_ERR_DRIVERINTERNALERROR) {
        surface->Release();
        dev->internalError = 1;
        return DDI_INTERNAL_ERROR;
    }
    surface->Release();
    return result;
}

template <class T>
void DxFrameSendClipPlanes(typename T::Device* dev) {
    DxSetClipPlanes<T>(dev, nullptr);
}

template <class T>
void DxFrameSetViewport(typename T::Device* dev) {
    DxSetViewport<T>(dev);
}

// The frame handlers go into the back end's table (fog and haze are each
// back end's own); the device-life seams for clip planes, gamma and
// viewport that nobody set get these.
template <class T>
void DxFrameFillHandlers(DxState<T>& s) {
    s.handlers[GR_DDI_CLEAR] = &DxCmdClear<T>;
    s.handlers[GR_DDI_CLIP_PLANES] = &DxCmdClipPlanes<T>;
    s.handlers[GR_DDI_COPY_TO_TEXTURE] = &DxCmdCopyToTexture<T>;
    s.handlers[GR_DDI_CAPTURE] = &DxReadBack<T>;
    s.handlers[GR_DDI_RENDER_TARGET] = &DxSetRenderTarget<T>;
    s.handlers[GR_DDI_VIEWPORT] = &DxCmdViewport<T>;
    DxHooks<T>& hooks = DxHooksOf<T>();
    if (!hooks.sendClipPlanes)
        hooks.sendClipPlanes = &DxFrameSendClipPlanes<T>;
    if (!hooks.setGamma)
        hooks.setGamma = &DxApplyGamma<T>;
    if (!hooks.setViewport)
        hooks.setViewport = &DxFrameSetViewport<T>;
}
