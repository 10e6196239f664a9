#include "Engine/Dx9/Dx9Device.h"

#include <cstdio>

#include "App/AppCrash.h"
#include "Base/os/ExeTimer.h"
#include "Base/os/OsInput.h"
#include "Engine/Dx8/DxWindow.h"
#include "Engine/Dx9/Dx9Texture.h"
#include "Platform/PlatThread.h"

namespace {

using T = Dx9Traits;

void DefaultSleep(u32 ms) {
    PlatSleepMs(ms);
}

Dx9Hooks s_hooks = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &ExeTimeGetFileTime,
    &DefaultSleep, &CrashReportAddText,
};
bool s_deviceInfoWritten = false;

template <class... A>
void Hook(void (*fn)(Dx9Device*, A...), Dx9Device* dev, A... args) {
    if (fn)
        fn(dev, args...);
}

bool Is32Bit(u32 format) {
    return format >= PLATGFX_FMT_R8G8B8 && format <= PLATGFX_FMT_X8R8G8B8;
}

// Messages the back end sends the application through the OS input layer.
constexpr u32 MSG_RESET_WANTED = 0x8000;
constexpr u32 MSG_WAS_RESET = 0x8001;

void WriteAllBanks(Dx9Device* dev, u32 k, u32 value) {
    for (u32 b = 0; b < GR_SETTING_BANKS; ++b)
        DxSettingSet<T>(dev, b, k, value, 0);
}

void WriteCaps(Dx9Device* dev) {
    DxSettingSet<T>(dev, dev->bank, GR_SET_CAPS,
                    dev->adapter.capsFlags | (dev->depthHasStencil ? u32(DX_CAPS_STENCIL) : 0u), 0);
}

void ReleaseDefaultPool(Dx9Device* dev) {
    DxDestroyCursor<T>(dev);
    Hook(s_hooks.releaseDefaultPool, dev);
    Dx9TextureReleaseAll(dev, 0);
    ComRelease(&dev->extraDepth);
    dev->extraDepthWidth = dev->extraDepthHeight = 0;
}

void ReleaseCachedSurfaces(Dx9Device* dev) {
    ComRelease(&dev->backBuffer);
    ComRelease(&dev->backBufferDepth);
    ComRelease(&dev->readBack);
}

void WriteDeviceInfo(Dx9Device* dev) {
    if (s_deviceInfoWritten)
        return;
    s_deviceInfoWritten = true;
    PlatGfxAdapterIdentifier id{};
    DX9_CHECK(DxS<T>().api->GetAdapterIdentifier(dev->adapter.ordinal, 0, &id));
    const u64 v = id.driverVersion;
    // In 64 bits: 4 GB and more of video memory must not wrap to a small count.
    const u64 mb = (u64(dev->adapter.videoMemory) + 0x80000) >> 20;
    char text[1024];
    std::snprintf(text, sizeof text,
                  "VendorId    = 0x%04x\r\nDeviceId    = 0x%04x\r\nVersion     = %u.%u.%04u.%04u\r\n"
                  "Description = %s\r\nCompat      = 0x%08x\r\nVidMem      = %llu MB\r\n",
                  id.vendorId, id.deviceId, u32(v >> 48 & 0xFFFF), u32(v >> 32 & 0xFFFF), u32(v >> 16 & 0xFFFF),
                  u32(v & 0xFFFF), id.description, dev->adapter.compatFlags, static_cast<unsigned long long>(mb));
    if (s_hooks.crashText)
        s_hooks.crashText("DirectX Device Info", text);
}

PlatGfxResult CreateDevice(Dx9Device* dev, u32 behaviour, PlatGfxPresentParams* pp) {
    PlatGfx9* api = DxS<T>().api;
    PlatGfxPresentParams copy = *pp;
    PlatGfxResult r = api->CreateDevice(dev->adapter.ordinal, dev->adapter.deviceType, dev->window, behaviour,
                                        &copy, &dev->device, s_hooks.executor);
    if (PlatGfxFailed(r)) {
        dev->device = nullptr;
        return r;
    }
    WriteAllBanks(dev, GR_SET_VIDEO_MEMORY, dev->adapter.videoMemory);
    WriteAllBanks(dev, GR_SET_ADAPTER_WORD1, dev->adapter.detailA);
    WriteAllBanks(dev, GR_SET_ADAPTER_WORD2, dev->adapter.detailB);
    WriteAllBanks(dev, GR_SET_PCI_DEVICE, dev->adapter.deviceId);
    WriteAllBanks(dev, GR_SET_PCI_VENDOR, dev->adapter.vendorId);
    WriteDeviceInfo(dev);
    return r;
}

// Dialog boxes over the device only on the systems before version 6.
bool DialogSystem() {
    u32 word = DxWin<T>().versionWord ? DxWin<T>().versionWord : PlatVersionWord();
    return (word & 0x80000000u) || (word & 0xFF) <= 5;
}

}  // namespace

Dx9Hooks* Dx9GetHooks() {
    return &s_hooks;
}

void Dx9TestForgetDeviceInfo() {
    s_deviceInfoWritten = false;
}

void Dx9CheckResult(PlatGfxResult result, const char* file, int line) {
    if (!PlatGfxFailed(result))
        return;
    static char text[64];  // outlives the report
    std::snprintf(text, sizeof text, "!FAILED(result), result = 0x%x", result);
    AssertFatal(text, file, line);
}

u32 Dx9FormatBits(u32 format) {
    switch (format) {
        case 20: return 24;
        case 21: case 22: case 34: case 64: return 32;
        case 23: case 24: case 25: case 26: case 29: case 30: case 40: case 60: return 16;
        case 27: case 28: return 8;
        case PLATGFX_FMT_DXT2: case PLATGFX_FMT_DXT3: case PLATGFX_FMT_DXT4: case PLATGFX_FMT_DXT5: return 8;
        case PLATGFX_FMT_DXT1: return 4;
        default: return 0;
    }
}

u32 Dx9SurfaceBytes(PlatGfxSurface* surface) {
    PlatGfxSurfaceDesc d{};
    DX9_CHECK(surface->GetDesc(&d));
    return d.width * d.height * Dx9FormatBits(d.format) / 8;
}

bool Dx9DeviceCreateOrReset(Dx9Device* dev) {
    const bool resetting = dev->device != nullptr;
    ReleaseDefaultPool(dev);
    const u32 bank = dev->bank;
    const u32 compat = dev->adapter.compatFlags;

    u32 format, refresh = 0;
    bool wide;
    if (bank == DX_BANK_FULL) {
        u32 bits;
        if (!DxSettingGet<T>(dev, GR_SET_COLOR_DEPTH, &bits))
            bits = Is32Bit(dev->desktopMode.format) ? 32 : 16;
        bits = bits <= 16 ? 16 : 32;
        DxSettingSet<T>(dev, DX_BANK_FULL, GR_SET_COLOR_DEPTH, bits, 0);
        wide = bits == 32;
        format = wide ? PLATGFX_FMT_X8R8G8B8 : PLATGFX_FMT_R5G6B5;
        refresh = DxSettingOr<T>(dev, GR_SET_REFRESH, 0);
    } else {
        format = dev->desktopMode.format;
        wide = Is32Bit(format);
    }

    u32 interval = PLATGFX_PRESENT_INTERVAL_DEFAULT, vsync;
    if (DxSettingGet<T>(dev, GR_SET_VSYNC, &vsync))
        interval = vsync ? PLATGFX_PRESENT_INTERVAL_ONE : PLATGFX_PRESENT_INTERVAL_IMMEDIATE;

    u32 msType = PLATGFX_MULTISAMPLE_NONE, msQuality = 0;
    if (!(compat & DX_COMPAT_NO_MULTISAMPLE)) {
        u32 level = DxSettingOr<T>(dev, GR_SET_ANTIALIAS, 0);
        level = level > 3 ? 3 : level;  // the levels are 0..3
        if (level && dev->adapter.qualityMode) {
            msType = PLATGFX_MULTISAMPLE_NONMASKABLE;
            msQuality = dev->adapter.qualityTable[level];
        } else {
            static constexpr u32 kSamples[4] = {0, 2, 3, 4};
            msType = kSamples[level];
        }
    }

    const bool dialog = DialogSystem() && DxSettingOr<T>(dev, GR_SET_LOCKABLE, 0) != 0;
    if (const DxImeLayer* ime = DxImeGet(); ime && ime->setFullScreen)
        ime->setFullScreen(bank == DX_BANK_FULL);

    PlatGfxPresentParams pp{};
    const i32 cw = dev->clientRect.right - dev->clientRect.left;
    const i32 ch = dev->clientRect.bottom - dev->clientRect.top;
    pp.backBufferWidth = cw < 1 ? 1 : u32(cw);
    pp.backBufferHeight = ch < 1 ? 1 : u32(ch);
    pp.backBufferFormat = format;
    pp.backBufferCount = 0;
    pp.multiSampleType = msType;
    pp.multiSampleQuality = msQuality;
    pp.swapEffect = PLATGFX_SWAPEFFECT_DISCARD;
    pp.deviceWindow = dev->window;
    pp.windowed = bank != DX_BANK_FULL;
    pp.enableAutoDepthStencil = 1;
    pp.flags = dialog ? PLATGFX_PRESENTFLAG_LOCKABLE_BACKBUFFER : 0;
    pp.fullScreenRefreshRate = bank == DX_BANK_FULL ? refresh : 0;
    pp.presentationInterval = interval;

    u32 depths[2] = {PLATGFX_FMT_D24S8, PLATGFX_FMT_D16};
    u32 attempts = 2, first = 0;
    if (bank != DX_BANK_FULL && (compat & DX_COMPAT_WINDOWED_D16))
        attempts = 1, first = 1;

    bool ok = false;
    u32 used = 0;
    if (dev->device) {
        ReleaseCachedSurfaces(dev);
        for (u32 i = first; i < first + attempts && !ok; ++i) {
            pp.autoDepthStencilFormat = depths[i];
            dev->device->TestCooperativeLevel();
            PlatGfxPresentParams copy = pp;
            ok = !PlatGfxFailed(dev->device->Reset(&copy));
            used = i;
        }
    } else {
        for (u32 i = first; i < first + attempts && !ok; ++i) {
            pp.autoDepthStencilFormat = depths[i];
            bool software = (compat & DX_COMPAT_SOFTWARE_VP) || !(dev->adapter.capsFlags & DX_CAPS_VS11);
            const u32 behaviour = software ? PLATGFX_CREATE_SOFTWARE_VERTEXPROCESSING
                                           : PLATGFX_CREATE_HARDWARE_VERTEXPROCESSING;
            if (dev->adapter.deviceType == PLATGFX_DEVTYPE_HAL) {
                ok = !PlatGfxFailed(CreateDevice(dev, behaviour | PLATGFX_CREATE_PUREDEVICE, &pp)) ||
                     !PlatGfxFailed(CreateDevice(dev, behaviour, &pp));
            }
            if (!ok && !PlatGfxFailed(CreateDevice(dev, PLATGFX_CREATE_SOFTWARE_VERTEXPROCESSING, &pp))) {
                ok = true;
                software = true;
            }
            dev->softwareVertexProcessing = software;
            used = i;
        }
    }
    if (!ok) {
        dev->lost = 1;
        return false;
    }
    dev->lost = 0;
    dev->depthHasStencil = used == 0;
    dev->depthFormat = depths[used];

    if (bank == DX_BANK_FULL)
        dev->device->SetDialogBoxMode(dialog);
    DX9_CHECK(dev->device->GetDisplayMode(0, &dev->displayMode));

    dev->videoMemory = dev->adapter.videoMemory;
    dev->multiSampleType = msType;
    dev->multiSampleQuality = msQuality;
    DX9_CHECK(dev->device->SetRenderState(PLATGFX_RS_NORMALIZENORMALS,
                                          (dev->adapter.capsFlags & DX_CAPS_HW_TNL) ? 1 : 0));
    DX9_CHECK(dev->device->SetRenderState(PLATGFX_RS_DITHERENABLE, wide ? 0 : 1));
    DX9_CHECK(dev->device->SetRenderState(PLATGFX_RS_LOCALVIEWER, 0));
    PlatGfxMaterial m{};
    m.diffuse = m.ambient = PlatGfxColorValue{1, 1, 1, 1};
    DX9_CHECK(dev->device->SetMaterial(&m));

    Dx9TextureRestoreAll(dev);
    Hook(s_hooks.restore, dev);
    Hook(s_hooks.setGamma, dev);
    WriteCaps(dev);
    if (resetting) {
        OsInputWndMessage(dev->window, MSG_WAS_RESET, 0, 0);
        GrDdiCallback<GrCbReportReset>(&DxS<T>().callbacks, GR_CB_REPORT_RESET)(dev->index);
    }
    return true;
}

bool Dx9DeviceApply(Dx9Device* dev, u32 mask) {
    if (!dev->window)
        return false;
    if (dev->sceneOpen) {
        dev->device->EndScene();
        dev->sceneOpen = 0;
    }
    DxWinState<T>& w = DxWin<T>();
    ASSERT_MSG(!w.applying, "settings applied while applying");
    w.applying = 1;
    if (dev->bank == DX_BANK_WINDOWED)
        DxReadDesktop<T>(dev);

    if (dev->bank != DX_BANK_HIDDEN)
        --w.visibleWindows;
    u32 bank = DX_BANK_WINDOWED;
    GrDdiCallback<GrCbGetBank>(&DxS<T>().callbacks, GR_CB_GET_BANK)(dev->index, &bank);
    if ((dev->adapter.compatFlags & DX_COMPAT_WINDOWED_AS_FULL) && bank == DX_BANK_WINDOWED) {
        bank = DX_BANK_FULL;
        DxSelectBank<T>(dev, DX_BANK_FULL);
    }
    dev->bank = bank;
    if (bank != DX_BANK_HIDDEN)
        ++w.visibleWindows;

    if (mask & 0x1000)
        Hook(s_hooks.releaseShaders, dev);
    if (mask & GR_CHANGED_TITLE) {
        const char* title = GrDdiCallback<GrCbGetTitle>(&DxS<T>().callbacks, GR_CB_GET_TITLE)(dev->index);
        char16_t wide[256];
        OsAnsiToWide(wide, title ? title : "Untitled", 256);
        PlatWindowSetTitleW(dev->window, wide);
    }
    if (mask & 0x10) {
        u32 cap = DxSettingOr<T>(dev, GR_SET_FRAME_LIMIT, 0);
        dev->minFramePeriod = cap ? 1000 / cap : 0;
    }
    if ((mask & 0x2b8d) && !PlatWindowIsMinimized(dev->window)) {
        DxSetWindowStyle<T>(dev);
        DxPlaceWindow<T>(dev);
        bool ok = Dx9DeviceCreateOrReset(dev);
        // A device whose reset failed has no back buffer to ask about.
        if (dev->device && ok) {
            PlatGfxSurface* bb = nullptr;
            DX9_CHECK(dev->device->GetBackBuffer(0, 0, PLATGFX_BACKBUFFER_TYPE_MONO, &bb));
            DX9_CHECK(bb->GetDesc(&dev->backBufferDesc));
            bb->Release();
            DxSettingSet<T>(dev, dev->bank, GR_SET_WIDTH, dev->backBufferDesc.width, 0);
            DxSettingSet<T>(dev, dev->bank, GR_SET_HEIGHT, dev->backBufferDesc.height, 0);
        } else if (!dev->device) {
            dev->backBufferDesc.width = dev->backBufferDesc.height = 0;
        }
        if (!ok) {
            ASSERT_MSG(dev->lost, "device creation failed without losing it");
            w.applying = 0;
            return false;
        }
        DxMoveWindow<T>(dev);
        PlatWindowShow(dev->window, dev->bank == DX_BANK_HIDDEN ? PLAT_SW_HIDE : PLAT_SW_SHOW);
    } else {
        if (mask & 0x400) {
            DxPlaceWindow<T>(dev);
            DxMoveWindow<T>(dev);
        }
        if (mask & 0x1000)
            Hook(s_hooks.resetStateCache, dev);
    }
    if (!dev->lost) {
        if (mask & 0x2082)
            Hook(s_hooks.sendClipPlanes, dev);
        if (mask & 0x2080)
            DxBuildCursor<T>(dev);
        if (mask & 0x20a0)
            Hook(s_hooks.setGamma, dev);
        if (mask & 0x42080)
            Hook(s_hooks.setViewport, dev);
    }
    if (mask & 0x24000) {
        u32 v = 1;
        DxSettingGet<T>(dev, GR_SET_FEATURE, &v);
        dev->trilinear = v && (dev->adapter.capsFlags & DX_CAPS_TRILINEAR);
        Hook(s_hooks.releaseShaders, dev);
        Hook(s_hooks.resetStateCache, dev);
    }
    if (mask & 0x1000)
        dev->shaderQuality = DxSettingOr<T>(dev, GR_SET_SHADER_QUALITY, 3);
    if (mask & 0x8000)
        Hook(s_hooks.textureLevelSetting, dev, DxSettingOr<T>(dev, GR_SET_TEXTURE_REDUCE, 0));
    w.applying = 0;
    return true;
}

u32 Dx9DeviceOpenScene(Dx9Device* dev) {
    if (dev->sceneOpen)
        return DDI_OK;
    if (dev->lost && !Dx9DeviceApply(dev, 0x80))
        return DDI_LOST;
    ASSERT_MSG(dev->device, "scene without a graphics device");
    if (PlatGfxFailed(dev->device->BeginScene()))
        return DDI_LOST;
    dev->sceneOpen = 1;
    return DDI_OK;
}

u32 Dx9DeviceCreate(Dx9Device* dev, const GrDdiHeader* record) {
    dev->shaderQuality = 3;
    return DxDeviceCreateBase<T>(dev, record);
}

u32 Dx9DeviceDestroy(Dx9Device* dev, const GrDdiHeader*) {
    DxWinState<T>& w = DxWin<T>();
    ASSERT_MSG(!w.applying, "device destroyed while applying settings");
    w.applying = 1;
    ReleaseDefaultPool(dev);
    Dx9TextureReleaseAll(dev, 1);
    Hook(s_hooks.releaseShaders, dev);
    ReleaseCachedSurfaces(dev);
    if (dev->overlay) {
        Hook(s_hooks.overlayDestroy, dev);
        dev->overlay = nullptr;
    }
    if (dev->device) {
        dev->device->Release();
        dev->device = nullptr;
        if (s_hooks.executor && s_hooks.executorDone)
            s_hooks.executorDone(s_hooks.executor);
    }
    if (dev->window) {
        PlatWindowDestroy(dev->window);
        ASSERT_MSG(!dev->window, "window left after destruction");
    } else {
        ASSERT_MSG(dev->bank == DX_BANK_HIDDEN, "a device without a window outside bank 1");
    }
    w.applying = 0;
    DxBindRelease<T>();
    return DDI_OK;
}

namespace {

u32 CmdNarrowCaps(Dx9Device* dev, const GrDdiHeader* h) {
    ASSERT(h->size >= sizeof(GrDdiCmdWord));
    ASSERT_MSG(dev, "capabilities without a device record");
    u32 bits = reinterpret_cast<const GrDdiCmdWord*>(h)->value;
    ASSERT_MSG(bits & (DX_CAPS_PS11 | DX_CAPS_VS_IN_USE | DX_CAPS_VS11), "capabilities narrowed by nothing");
    if (bits & DX_CAPS_VS11)
        bits |= DX_CAPS_VS_IN_USE;
    dev->adapter.capsFlags &= ~bits;
    WriteCaps(dev);
    return DDI_OK;
}

u32 CmdDescription(Dx9Device* dev, const GrDdiHeader* h) {
    ASSERT(h->size >= sizeof(GrDdiCmdDescription));
    ASSERT_MSG(dev, "description without a device record");
    GrDdiCmdDescription cmd;
    std::memcpy(&cmd, h, sizeof cmd);
    if (cmd.answer)
        *cmd.answer = (dev->adapter.compatFlags & DX_COMPAT_OLD_DRIVER) ? 0 : 1;
    if (cmd.text && cmd.capacity) {
        u32 n = 0;
        for (; dev->adapter.vendorName[n] && n + 1 < cmd.capacity; ++n)
            cmd.text[n] = dev->adapter.vendorName[n];
        cmd.text[n] = 0;
    }
    return DDI_OK;
}

u32 CmdReset(Dx9Device* dev, const GrDdiHeader*) {
    ASSERT_MSG(dev && dev->device, "reset without a graphics device");
    if (dev->sceneOpen) {
        dev->device->EndScene();
        dev->sceneOpen = 0;
    }
    if (!dev->lost && !(dev->adapter.compatFlags & DX_COMPAT_NO_RESET))
        Dx9DeviceCreateOrReset(dev);
    return DDI_OK;
}

u32 CmdOverlay(Dx9Device* dev, const GrDdiHeader* h) {
    ASSERT(h->size >= sizeof(GrDdiCmdWord));
    if (!dev || !dev->device)
        return DDI_NO_DEVICE;
    if (dev->lost)
        return DDI_LOST;
    const u32 on = reinterpret_cast<const GrDdiCmdWord*>(h)->value;
    if (on) {
        if (!dev->overlay)
            dev->overlay = s_hooks.overlayCreate ? s_hooks.overlayCreate(dev) : nullptr;
        else
            Hook(s_hooks.overlayEnable, dev, 1u);
    } else if (dev->overlay) {
        Hook(s_hooks.overlayEnable, dev, 0u);
    }
    return DDI_OK;
}

u32 CmdPresent(Dx9Device* dev, const GrDdiHeader* h) {
    ASSERT_MSG(dev && dev->device, "present without a graphics device");
    ASSERT(h->size >= sizeof(GrDdiCmdWord));
    if (!dev->window)
        return DDI_OK;
    if (dev->sceneOpen) {
        dev->device->EndScene();
        dev->sceneOpen = 0;
    }
    u32 estimate = dev->displayMode.width * dev->displayMode.height * (Is32Bit(dev->displayMode.format) ? 4 : 2);
    for (PlatGfxSurface* s : {dev->backBuffer, dev->backBufferDepth, dev->extraDepth})
        if (s)
            estimate += Dx9SurfaceBytes(s);
    auto counter = GrDdiCallback<GrCbPerfAddCounter>(&DxS<T>().callbacks, GR_CB_PERF_ADD_COUNTER);
    counter(16, dev->textureBytes);
    counter(17, dev->textureBytes + estimate);
    ComRelease(&dev->backBuffer);
    ComRelease(&dev->backBufferDepth);
    if (dev->overlay && !dev->lost) {
        Hook(s_hooks.overlayDraw, dev);
        Hook(s_hooks.forgetVertexFormat, dev);
    }
    if (!reinterpret_cast<const GrDdiCmdWord*>(h)->value) {
        if (dev->device->Present(nullptr, nullptr, 0, nullptr) == PLATGFX_ERR_DEVICELOST)
            dev->lost = 1;
        if (const u32 period = dev->minFramePeriod) {
            const u64 now = s_hooks.now();
            const u64 elapsed = (now - dev->lastPresent) / 10000;
            if (elapsed < period)
                s_hooks.sleep(u32(period - elapsed));
            dev->lastPresent = now;
        }
    }
    Hook(s_hooks.buffersEndFrame, dev);
    Hook(s_hooks.textureBudget, dev, estimate);
    if (++dev->frameCounter == 0)
        dev->frameCounter = 1;
    dev->textureBytes = 0;
    OsInputEndFrame(dev->window);
    if (dev->internalError) {
        dev->internalError = 0;
        OsInputWndMessage(dev->window, MSG_RESET_WANTED, 0, 0);
    }
    return DDI_OK;
}

u32 CmdApply(Dx9Device* dev, const GrDdiHeader* h) {
    ASSERT_MSG(DxBindGet<T>(), "Direct3D not loaded");
    ASSERT(h->size >= sizeof(GrDdiCmdWord));
    if (!dev || !dev->window)
        return DDI_OK;
    return Dx9DeviceApply(dev, reinterpret_cast<const GrDdiCmdWord*>(h)->value) ? DDI_OK : DDI_NOT_APPLIED;
}

}  // namespace

void Dx9DeviceFillHandlers(DxState<Dx9Traits>& s) {
    s.create = &Dx9DeviceCreate;
    s.destroy = &Dx9DeviceDestroy;
    s.handlers[GR_DDI_SET_FLAGS] = &CmdNarrowCaps;
    s.handlers[GR_DDI_DESCRIPTION] = &CmdDescription;
    s.handlers[GR_DDI_RESET] = &CmdReset;
    s.handlers[GR_DDI_PERF_HUD] = &CmdOverlay;
    s.handlers[GR_DDI_PRESENT] = &CmdPresent;
    s.handlers[GR_DDI_APPLY_SETTINGS] = &CmdApply;
    DxWin<Dx9Traits>().apply = &Dx9DeviceApply;
}
