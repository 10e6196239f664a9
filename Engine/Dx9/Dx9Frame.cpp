#include "Engine/Dx9/Dx9Frame.h"

#include <cmath>
#include <cstring>

#include "Base/rtl/Log.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Dx8/DxWindow.h"

namespace {

using T = Dx9Traits;

Dx9TextureLending s_lending = {nullptr, nullptr};

template <class Cmd>
Cmd Read(const GrDdiHeader* h) {
    ASSERT(h->size >= sizeof(Cmd));
    Cmd cmd;
    std::memcpy(&cmd, h, sizeof cmd);
    return cmd;
}

u32 TextureTarget(Dx9Device* dev, u32 id, u32 read, ImgPixelFormat* format, ImgSize* size,
                  PlatGfxSurface** out) {
    *format = IMG_FMT_COUNT;
    *size = ImgSize{0, 0};
    *out = nullptr;
    if (!s_lending.getTarget)
        DxNotBuilt("texture surfaces not built", __LINE__);
    return s_lending.getTarget(dev, id, read, format, size, out);
}

void TextureSize(Dx9Device* dev, u32 id, u32* width, u32* height) {
    *width = *height = 0;
    if (!s_lending.getSize)
        DxNotBuilt("texture sizes not built", __LINE__);
    s_lending.getSize(dev, id, width, height);
}

void CloseScene(Dx9Device* dev) {
    if (dev->sceneOpen) {
        dev->device->EndScene();
        dev->sceneOpen = 0;
    }
}

// A plane as a row vector times the matrix.
DxPlane Transform(const DxPlane& p, const PlatGfxMatrix& m) {
    DxPlane out;
    for (u32 j = 0; j < 4; ++j)
        out.v[j] = p.v[0] * m.m[0][j] + p.v[1] * m.m[1][j] + p.v[2] * m.m[2][j] + p.v[3] * m.m[3][j];
    return out;
}

u32 CmdClear(Dx9Device* dev, const GrDdiHeader* h) {
    const GrDdiCmdClear cmd = Read<GrDdiCmdClear>(h);
    ASSERT_MSG(dev, "clear without a device record");
    if (u32 r = Dx9DeviceOpenScene(dev))
        return r;
    u32 flags = 0;
    if ((cmd.flags & 1) || (dev->renderTarget == -1 && (dev->adapter.compatFlags & DX_COMPAT_CLEAR_COLOR)))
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

u32 CmdClipPlanes(Dx9Device* dev, const GrDdiHeader* h) {
    const GrDdiCmdClipPlanes cmd = Read<GrDdiCmdClipPlanes>(h);
    ASSERT_MSG(dev && dev->device, "clip planes without a graphics device");
    // The planes must lie inside the record, not past it.
    ASSERT_MSG(u64(cmd.count) * sizeof(DxPlane) + sizeof(cmd) <= h->size, "clip planes beyond the record");
    dev->clipPlanes.SetCount(cmd.count);
    if (cmd.count)
        std::memcpy(&dev->clipPlanes[0], reinterpret_cast<const u8*>(h) + sizeof(cmd),
                    cmd.count * sizeof(DxPlane));
    if (cmd.appliedNow && !dev->lost)
        Dx9SetClipPlanes(dev, nullptr);
    return DDI_OK;
}

u32 CmdCopyToTexture(Dx9Device* dev, const GrDdiHeader* h) {
    const GrDdiCmdWord cmd = Read<GrDdiCmdWord>(h);
    ASSERT_MSG(dev && dev->device, "copy without a graphics device");
    if (dev->lost)
        return DDI_LOST;
    CloseScene(dev);
    ASSERT_MSG(dev->renderTarget == -1, "copy while a texture is the render target");
    PlatGfxSurface* bb = nullptr;
    DX9_CHECK(dev->device->GetBackBuffer(0, 0, PLATGFX_BACKBUFFER_TYPE_MONO, &bb));
    PlatGfxSurfaceDesc bbDesc{};
    DX9_CHECK(bb->GetDesc(&bbDesc));
    ImgPixelFormat format;
    ImgSize size;
    PlatGfxSurface* surface = nullptr;
    TextureTarget(dev, cmd.value, 0, &format, &size, &surface);
    u32 result = DDI_FAILED;
    if (surface && size.width == bbDesc.width && size.height == bbDesc.height) {
        const PlatGfxResult r = dev->device->StretchRect(bb, nullptr, surface, nullptr, PLATGFX_TEXF_NONE);
        if (r == PLATGFX_ERR_DEVICELOST) {
            result = DDI_LOST;
        } else if (PlatGfxFailed(r)) {
            PlatGfxSurfaceDesc d{};
            surface->GetDesc(&d);
            LogPrintfA(2, "Failed to copy %u to %u.\n", bbDesc.format, d.format);
            DX9_CHECK(r);
        } else {
            result = DDI_OK;
        }
    }
    ComRelease(&surface);
    ComRelease(&bb);
    return result;
}

u32 CmdFog(Dx9Device* dev, const GrDdiHeader* h) {
    const GrDdiCmdFog cmd = Read<GrDdiCmdFog>(h);
    ASSERT_MSG(dev, "fog without a device record");
    dev->fogOn = cmd.end != 0.0f && cmd.end >= cmd.start;
    if (dev->fogOn) {
        dev->fogArgb = cmd.color;
        dev->fogStart = cmd.start;
        dev->fogEnd = cmd.end;
        dev->fogInvRange = 1.0f / (cmd.end - cmd.start);
        dev->fogEndRatio = cmd.end / (cmd.end - cmd.start);
        dev->fogColor[0] = float(cmd.color >> 16 & 0xFF) / 255.0f;
        dev->fogColor[1] = float(cmd.color >> 8 & 0xFF) / 255.0f;
        dev->fogColor[2] = float(cmd.color & 0xFF) / 255.0f;
        dev->fogColor[3] = 1.0f;
    }
    return DDI_OK;
}

u32 CmdHaze(Dx9Device* dev, const GrDdiHeader* h) {
    const GrDdiCmdHaze cmd = Read<GrDdiCmdHaze>(h);
    ASSERT_MSG(dev, "haze without a device record");
    if (dev->adapter.compatFlags & DX_COMPAT_NO_HAZE)
        return DDI_OK;
    dev->hazeOn = cmd.start < cmd.end;
    if (dev->hazeOn) {
        const float range = cmd.end - cmd.start;
        dev->hazeStart = cmd.start;
        dev->hazeHalfInvRange = 1.0f / (2.0f * range);
        dev->hazeInvRange = 1.0f / range;
        dev->hazeEndRatio = cmd.end / range;
    }
    return DDI_OK;
}

u32 CmdViewport(Dx9Device* dev, const GrDdiHeader* h) {
    const GrDdiCmdViewport cmd = Read<GrDdiCmdViewport>(h);
    ASSERT_MSG(dev, "viewport without a device record");
    dev->viewport[0] = cmd.x0;
    dev->viewport[1] = cmd.y0;
    dev->viewport[2] = cmd.x1;
    dev->viewport[3] = cmd.y1;
    if (cmd.appliedNow) {
        ASSERT_MSG(dev->device, "viewport without a graphics device");
        if (!dev->lost)
            Dx9SetViewport(dev);
    }
    return DDI_OK;
}

bool ReadBackFormat(u32 format, ImgPixelFormat* out) {
    switch (format) {
        case PLATGFX_FMT_R8G8B8: *out = IMG_FMT_RGB888; return true;
        case PLATGFX_FMT_A8R8G8B8: case PLATGFX_FMT_X8R8G8B8: *out = IMG_FMT_ARGB8888; return true;
        case PLATGFX_FMT_R5G6B5: *out = IMG_FMT_RGB565; return true;
        case PLATGFX_FMT_X1R5G5B5: case PLATGFX_FMT_A1R5G5B5: *out = IMG_FMT_ARGB1555; return true;
        case PLATGFX_FMT_A4R4G4B4: case PLATGFX_FMT_X4R4G4B4: *out = IMG_FMT_ARGB4444; return true;
        default: return false;
    }
}

// The back buffer copied into the kept system-memory surface; the result
// of the copy (0, 2, 7 or 9).
u32 ReadBackBuffer(Dx9Device* dev, const PlatGfxSurfaceDesc& desc) {
    if (!dev->readBack || dev->readBackWidth != desc.width || dev->readBackHeight != desc.height ||
        dev->readBackFormat != desc.format) {
        ComRelease(&dev->readBack);
        const PlatGfxResult r = dev->device->CreateOffscreenPlainSurface(
            desc.width, desc.height, desc.format, PLATGFX_POOL_SYSTEMMEM, &dev->readBack, nullptr);
        if (r == PLATGFX_ERR_INVALIDCALL)
            LogPrintfA(2, "(%u, %u, %u)\n", desc.width, desc.height, desc.format);
        DX9_CHECK(r);
        dev->readBackWidth = desc.width;
        dev->readBackHeight = desc.height;
        dev->readBackFormat = desc.format;
    }
    PlatGfxSurface* bb = nullptr;
    DX9_CHECK(dev->device->GetBackBuffer(0, 0, PLATGFX_BACKBUFFER_TYPE_MONO, &bb));
    PlatGfxSurface* resolved = nullptr;
    if (dev->multiSampleType != PLATGFX_MULTISAMPLE_NONE) {
        PlatGfxResult r = 0;
        for (u32 attempt = 0; attempt < 2; ++attempt) {
            if (attempt)
                dev->device->EvictManagedResources();
            r = dev->device->CreateRenderTarget(desc.width, desc.height, desc.format, PLATGFX_MULTISAMPLE_NONE,
                                                0, 0, &resolved, nullptr);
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
                LogPrintfA(2, "StretchRect to resolve surface failed. (%u, %u) %u 0x%08x", desc.width,
                           desc.height, desc.format, r);
                ComRelease(&resolved);
            }
        }
    }
    const PlatGfxResult r = dev->device->GetRenderTargetData(resolved ? resolved : bb, dev->readBack);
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

void FrameSendClipPlanes(Dx9Device* dev) {
    Dx9SetClipPlanes(dev, nullptr);
}

void FrameSetViewport(Dx9Device* dev) {
    Dx9SetViewport(dev);
}

}  // namespace

Dx9TextureLending* Dx9GetTextureLending() {
    return &s_lending;
}

u32 Dx9SetClipPlanes(Dx9Device* dev, const PlatGfxMatrix* matrix) {
    const u32 count = dev->clipPlanes.Count();
    dev->clipPlaneCount = count;
    if (dev->adapter.compatFlags & DX_COMPAT_NO_CLIP_PLANES)
        return DDI_OK;
    if (!matrix)
        dev->clipViewId = -1;
    bool failed = false;
    for (u32 i = 0; i < count; ++i) {
        const DxPlane p = matrix ? Transform(dev->clipPlanes[i], *matrix) : dev->clipPlanes[i];
        failed |= PlatGfxFailed(dev->device->SetClipPlane(i, p.v));
    }
    const u32 mask = count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1;
    failed |= PlatGfxFailed(dev->device->SetRenderState(PLATGFX_RS_CLIPPLANEENABLE, mask));
    return failed ? DDI_FAILED : DDI_OK;
}

void Dx9ClipPlanesRefresh(Dx9Device* dev, const PlatGfxMatrix* matrix, i32 viewId) {
    ASSERT_MSG(viewId == -1 || matrix, "clip planes of a view without its matrix");
    dev->clipViewId = viewId;
    Dx9SetClipPlanes(dev, matrix);
}

u32 Dx9SetViewport(Dx9Device* dev) {
    u32 width, height;
    if (dev->renderTarget != -1) {
        TextureSize(dev, u32(dev->renderTarget), &width, &height);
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

u16 Dx9GammaEntry(u32 i, double g) {
    if (g == 0.0)
        g = 1.0;
    const double v = std::floor(std::pow(double(i) * 0.003921569, 1.0 / g) * 65535.0);
    // i x 0.003921569 is a little above 1 at the top: a strong gamma would
    // push the last entry past the ramp's range and wrap it to dark.
    return v >= 65535.0 ? u16(65535) : u16(v);
}

void Dx9ApplyGamma(Dx9Device* dev) {
    u32 setting;
    if (!(dev->adapter.capsFlags & DX_CAPS_GAMMA) || !DxSettingGet<T>(dev, GR_SET_GAMMA, &setting))
        return;
    const double g = double(setting) / 65536.0;
    PlatGfxGammaRamp current{}, ramp{};
    dev->device->GetGammaRamp(0, &current);
    for (u32 i = 0; i < 256; ++i)
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = Dx9GammaEntry(i, g);
    if (std::memcmp(&current, &ramp, sizeof ramp) == 0) {
        // The same ramp again: the driver must still see a change.
        ramp.red[255] ^= 1;
        ramp.green[255] ^= 1;
        ramp.blue[255] ^= 1;
    }
    dev->device->SetGammaRamp(0, PLATGFX_SGR_NO_CALIBRATION, &ramp);
}

u32 Dx9SetRenderTarget(Dx9Device* dev, const GrDdiHeader* h) {
    const GrDdiCmdRenderTarget cmd = Read<GrDdiCmdRenderTarget>(h);
    ASSERT_MSG(dev && dev->device, "render target without a graphics device");
    if (dev->lost)
        return DDI_LOST;
    if (!dev->backBuffer)
        DX9_CHECK(dev->device->GetBackBuffer(0, 0, PLATGFX_BACKBUFFER_TYPE_MONO, &dev->backBuffer));
    if (!dev->backBufferDepth && PlatGfxFailed(dev->device->GetDepthStencilSurface(&dev->backBufferDepth)))
        dev->backBufferDepth = nullptr;
    dev->renderTarget = i32(cmd.textureId);
    if (dev->renderTarget == -1) {
        dev->noDepthTarget = 0;
        dev->device->SetRenderTarget(0, dev->backBuffer);
        dev->device->SetDepthStencilSurface(dev->backBufferDepth);
        Dx9SetViewport(dev);
        return DDI_OK;
    }
    ImgPixelFormat format;
    ImgSize size;
    PlatGfxSurface* surface = nullptr;
    const u32 lent = TextureTarget(dev, cmd.textureId, 0, &format, &size, &surface);
    if (!surface)
        return lent;
    dev->noDepthTarget = cmd.depth == 0;

    u32 result = DDI_OK;
    PlatGfxSurface* depth = nullptr;
    if (cmd.depth || (dev->adapter.compatFlags & DX_COMPAT_RT_DEPTH)) {
        if (size.width <= dev->backBufferDesc.width && size.height <= dev->backBufferDesc.height &&
            dev->multiSampleType == PLATGFX_MULTISAMPLE_NONE) {
            depth = dev->backBufferDepth;
        } else if (dev->extraDepth && dev->extraDepthWidth >= size.width && dev->extraDepthHeight >= size.height) {
            depth = dev->extraDepth;
        } else {
            // It only grows: the larger of the two sizes in each dimension.
            const u32 w = size.width > dev->extraDepthWidth ? size.width : dev->extraDepthWidth;
            const u32 hh = size.height > dev->extraDepthHeight ? size.height : dev->extraDepthHeight;
            ComRelease(&dev->extraDepth);
            dev->extraDepthWidth = dev->extraDepthHeight = 0;
            dev->device->EvictManagedResources();
            const PlatGfxResult r = dev->device->CreateDepthStencilSurface(
                w, hh, dev->depthFormat, PLATGFX_MULTISAMPLE_NONE, 0, 1, &dev->extraDepth, nullptr);
            if (r == PLATGFX_ERR_OUTOFVIDEOMEMORY) {
                dev->extraDepth = nullptr;
                result = DDI_NO_VIDEO_MEMORY;
            } else {
                DX9_CHECK(r);
                dev->extraDepthWidth = w;
                dev->extraDepthHeight = hh;
                depth = dev->extraDepth;
            }
        }
    }
    if (dev->device->SetRenderTarget(0, surface) == PLATGFX_ERR_DRIVERINTERNALERROR) {
        surface->Release();
        dev->internalError = 1;
        return DDI_INTERNAL_ERROR;
    }
    dev->device->SetDepthStencilSurface(depth);
    surface->Release();
    return result;
}

u32 Dx9ReadBack(Dx9Device* dev, const GrDdiHeader* h) {
    const GrDdiCmdCapture cmd = Read<GrDdiCmdCapture>(h);
    ASSERT_MSG(dev && dev->device, "read back without a graphics device");
    ASSERT_MSG(cmd.convert, "read back without a conversion routine");
    if (dev->lost)
        return DDI_LOST;
    CloseScene(dev);
    if (dev->overlay) {
        const Dx9Hooks* hooks = Dx9GetHooks();
        if (hooks->overlayDraw)
            hooks->overlayDraw(dev);
        if (hooks->forgetVertexFormat)
            hooks->forgetVertexFormat(dev);
    }

    ImgPixelFormat format = IMG_FMT_COUNT;
    ImgSize size{0, 0};
    PlatGfxSurface* surface = nullptr;
    u32 result = DDI_OK;
    if (dev->renderTarget != -1) {
        result = TextureTarget(dev, u32(dev->renderTarget), 1, &format, &size, &surface);
        if (result || !size.width || !size.height) {
            ComRelease(&surface);
            return result;
        }
    } else {
        const PlatGfxSurfaceDesc& desc = dev->backBufferDesc;
        if (!desc.width || !desc.height)
            return DDI_OK;
        ASSERT_MSG(ReadBackFormat(desc.format, &format), "back-buffer format not readable");
        size = ImgSize{desc.width, desc.height};
        result = ReadBackBuffer(dev, desc);
        surface = dev->readBack;
        surface->AddRef();
    }

    const ImgSize dstSize{cmd.width, cmd.height};
    PlatGfxLockedRect locked{};
    if (surface && !PlatGfxFailed(surface->LockRect(&locked, nullptr, PLATGFX_LOCK_READONLY))) {
        cmd.convert(cmd.dst, cmd.dstFormat, &dstSize, locked.bits, u32(format), &size, u32(locked.pitch));
        DX9_CHECK(surface->UnlockRect());
    } else {
        cmd.convert(cmd.dst, cmd.dstFormat, &dstSize, nullptr, u32(format), &size, 0);
    }
    ComRelease(&surface);
    return result;
}

void Dx9FrameFillHandlers(DxState<Dx9Traits>& s) {
    s.handlers[GR_DDI_CLEAR] = &CmdClear;
    s.handlers[GR_DDI_CLIP_PLANES] = &CmdClipPlanes;
    s.handlers[GR_DDI_COPY_TO_TEXTURE] = &CmdCopyToTexture;
    s.handlers[GR_DDI_FOG] = &CmdFog;
    s.handlers[GR_DDI_HAZE] = &CmdHaze;
    s.handlers[GR_DDI_CAPTURE] = &Dx9ReadBack;
    s.handlers[GR_DDI_RENDER_TARGET] = &Dx9SetRenderTarget;
    s.handlers[GR_DDI_VIEWPORT] = &CmdViewport;
    Dx9Hooks* hooks = Dx9GetHooks();
    if (!hooks->sendClipPlanes)
        hooks->sendClipPlanes = &FrameSendClipPlanes;
    if (!hooks->setGamma)
        hooks->setGamma = &Dx9ApplyGamma;
    if (!hooks->setViewport)
        hooks->setViewport = &FrameSetViewport;
}
