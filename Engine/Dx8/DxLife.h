/*
 * Keeps a Direct3D device in step with its settings, its window and the frames drawn on it.
 * Commands come in through the handler table that DxLifeFillHandlers sets up. Changed settings run
 * through DxDeviceApply, which settles the bank and the window and then leaves the graphics device
 * to DxDeviceCreateOrReset. A frame is DxDeviceOpenScene, drawing, then DxCmdPresent. The lost
 * flag ties these together: a failed create or reset, or a Present that reports a lost device,
 * sets it, a successful create or reset clears it, and opening a scene is where recovery is tried.
 * The hooks are called in a fixed order around these steps.
 */
#pragma once
// The device's life, told once for both back ends and instantiated by each
// with its traits: applying changed settings (which creates or resets the
// graphics device and places the window), creating or resetting it,
// opening the scene, presenting with the frame limiter, the device-life
// commands and destruction. Where the older back end differs the traits
// say so (kDx9, its own calls), and its frame-latency textures and fog
// state are reached through them.
#include <cstdio>

#include "App/AppCrash.h"
#include "Base/os/ExeTimer.h"
#include "Base/os/OsInput.h"
#include "Engine/Dx8/DxWindow.h"
#include "Platform/PlatGfx9Device.h"
#include "Platform/PlatThread.h"

// A failed result is a fatal assertion naming the caller.
void DxCheckResult(PlatGfxResult result, const char* file, int line);
// Evaluates the expression once and passes on the file and line of the place that used the macro.
#define DX_CHECK(expr) DxCheckResult((expr), TL_FILE, __LINE__)

// Nulls the slot after the release, so a second call on the same slot does nothing and no stale
// pointer is left behind.
template <class U>
void ComRelease(U** slot) {
    if (*slot) {
        (*slot)->Release();
        *slot = nullptr;
    }
}

void DxDefaultSleep(u32 ms);

// The work of later parts, called at fixed points of the device's life.
// Null members do nothing.
template <class T>
struct DxHooks {
    using Dev = typename T::Device;
    // Before a create or reset: what the shader, buffer and texture code
    // hold in the default pool.
    void (*releaseDefaultPool)(Dev* dev) = nullptr;
    // After one: the draw state reset, the shader (older: program) code restored.
    void (*restore)(Dev* dev) = nullptr;
    // Shader objects and the shader cache (a new shader quality, destruction).
    void (*releaseShaders)(Dev* dev) = nullptr;
    // The render-state cache and shader cache made anew.
    void (*resetStateCache)(Dev* dev) = nullptr;
    // Frame operations: clip planes (untransformed), gamma ramp, viewport.
    void (*sendClipPlanes)(Dev* dev) = nullptr;
    void (*setGamma)(Dev* dev) = nullptr;
    void (*setViewport)(Dev* dev) = nullptr;
    // The texture budget: the detail setting, and the end-of-frame check.
    void (*textureLevelSetting)(Dev* dev, u32 value) = nullptr;
    // extraBytes is the estimate DxCmdPresent makes for the display, back buffer and depth
    // surfaces, which the texture count leaves out.
    void (*textureBudget)(Dev* dev, u32 extraBytes) = nullptr;
    void (*buffersEndFrame)(Dev* dev) = nullptr;
    // The performance overlay.
    void* (*overlayCreate)(Dev* dev) = nullptr;
    void (*overlayEnable)(Dev* dev, u32 on) = nullptr;
    void (*overlayDraw)(Dev* dev) = nullptr;
    void (*overlayDestroy)(Dev* dev) = nullptr;
    void (*forgetVertexFormat)(Dev* dev) = nullptr;
    // Runs the devices' calls (null: the null executor); told when the
    // device that used it is gone, before its window goes.
    PlatGfxExecutor* executor = nullptr;
    void (*executorDone)(PlatGfxExecutor* executor) = nullptr;
    // The frame limiter's clock (100-ns units) and sleep.
    u64 (*now)() = &ExeTimeGetFileTime;
    void (*sleep)(u32 ms) = &DxDefaultSleep;
    // Where the device information goes, once per process.
    void (*crashText)(const char* section, const char* text) = &CrashReportAddText;
};

// One static set for each traits type: all devices of a back end share their hooks, and the two
// back ends do not see each other's.
template <class T>
DxHooks<T>& DxHooksOf() {
    static DxHooks<T> s_hooks;
    return s_hooks;
}

template <class T>
bool& DxDeviceInfoWritten() {
    static bool s_written = false;
    return s_written;
}

// A is deduced both from the hook's signature and from the arguments, and the two must agree
// exactly. That is why callers write 1u for a u32 parameter: a plain 1 would deduce int and not
// compile.
template <class... A, class D>
void DxHook(void (*fn)(D*, A...), D* dev, A... args) {
    if (fn)
        fn(dev, args...);
}

// Tests a range of format numbers, so it relies on their order. The 24-bit R8G8B8 at the lower end
// counts as 32-bit too.
inline bool DxIs32Bit(u32 format) {
    return format >= PLATGFX_FMT_R8G8B8 && format <= PLATGFX_FMT_X8R8G8B8;
}

// Messages the back end sends the application through the OS input layer.
constexpr u32 DX_MSG_RESET_WANTED = 0x8000;
constexpr u32 DX_MSG_WAS_RESET = 0x8001;

// Does nothing when no scene is open, so callers need not test the flag first.
template <class T>
void DxCloseScene(typename T::Device* dev) {
    if (dev->sceneOpen) {
        dev->device->EndScene();
        dev->sceneOpen = 0;
    }
}

// For values that do not depend on the bank: with a copy in each one, a later bank switch needs no
// rewriting.
template <class T>
void DxWriteAllBanks(typename T::Device* dev, u32 k, u32 value) {
    for (u32 b = 0; b < GR_SETTING_BANKS; ++b)
        DxSettingSet<T>(dev, b, k, value, 0);
}

// The stencil bit is added only in the written value and is not kept in capsFlags. It follows the
// depth format in use, so this has to run again after each create or reset as well as after the
// flags change. Only the current bank is written.
template <class T>
void DxWriteCaps(typename T::Device* dev) {
    DxSettingSet<T>(dev, dev->bank, GR_SET_CAPS,
                    dev->adapter.capsFlags | (dev->depthHasStencil ? u32(DX_CAPS_STENCIL) : 0u), 0);
}

// Direct3D refuses a Reset while default-pool resources are still held, so this has to come before
// one. It also runs before a first create and on destruction, when dev->device may be null.
template <class T>
void DxReleaseDefaultPool(typename T::Device* dev) {
    DxDestroyCursor<T>(dev);
    DxHook(DxHooksOf<T>().releaseDefaultPool, dev);
    T::TexturesRelease(dev, 0);
    ComRelease(&dev->extraDepth);
    dev->extraDepthWidth = dev->extraDepthHeight = 0;
}

// References to the back buffer and its depth surface make Reset fail as well, so they are dropped
// just before it. The extra depth surface is not here because DxReleaseDefaultPool has taken it
// already.
template <class T>
void DxReleaseCachedSurfaces(typename T::Device* dev) {
    ComRelease(&dev->backBuffer);
    ComRelease(&dev->backBufferDepth);
    ComRelease(&dev->readBack);
    if constexpr (!T::kDx9)
        T::LatencyRelease(dev);
}

// Video memory is rounded to the nearest megabyte by adding half of one before the shift:
// 0x0FF80000 bytes becomes 0x10000000 and is reported as 256 MB.
template <class T>
void DxWriteDeviceInfo(typename T::Device* dev) {
    if (DxDeviceInfoWritten<T>())
        return;
    // Set before the query, so later device creations in the same process return at the test
    // above.
    DxDeviceInfoWritten<T>() = true;
    PlatGfxAdapterIdentifier id{};
    DX_CHECK(DxS<T>().api->GetAdapterIdentifier(dev->adapter.ordinal, T::kIdentifierFlags, &id));
    // Four 16-bit parts, highest first: 0x0006000E000A0064 is printed as 6.14.0010.0100.
    const u64 v = id.driverVersion;
    // In 64 bits: 4 GB and more of video memory must not wrap to a small count.
    const u64 mb = (u64(dev->adapter.videoMemory) + 0x80000) >> 20;
    char text[1024];
    std::snprintf(text, sizeof text,
                  "VendorId    = 0x%04x\r\nDeviceId    = 0x%04x\r\nVersion     = %u.%u.%04u.%04u\r\n"
                  "Description = %s\r\nCompat      = 0x%08x\r\nVidMem      = %llu MB\r\n",
                  id.vendorId, id.deviceId, u32(v >> 48 & 0xFFFF), u32(v >> 32 & 0xFFFF), u32(v >> 16 & 0xFFFF),
                  u32(v & 0xFFFF), id.description, dev->adapter.compatFlags, static_cast<unsigned long long>(mb));
    if (auto fn = DxHooksOf<T>().crashText)
        fn("DirectX Device Info", text);
}

template <class T>
PlatGfxResult DxCreateDevice(typename T::Device* dev, u32 behaviour, typename T::PresentParams* pp) {
    // Direct3D may write into the parameters it is given, so it gets a copy and the caller's next
    // attempt starts from the same request.
    typename T::PresentParams copy = *pp;
    PlatGfxResult r = DxS<T>().api->CreateDevice(dev->adapter.ordinal, dev->adapter.deviceType, dev->window,
                                                 behaviour, &copy, &dev->device, DxHooksOf<T>().executor);
    if (PlatGfxFailed(r)) {
        // Other code tests dev->device to learn whether a device exists, so a failed attempt must
        // leave it null.
        dev->device = nullptr;
        return r;
    }
    DxWriteAllBanks<T>(dev, GR_SET_VIDEO_MEMORY, dev->adapter.videoMemory);
    DxWriteAllBanks<T>(dev, GR_SET_ADAPTER_WORD1, dev->adapter.detailA);
    DxWriteAllBanks<T>(dev, GR_SET_ADAPTER_WORD2, dev->adapter.detailB);
    DxWriteAllBanks<T>(dev, GR_SET_PCI_DEVICE, dev->adapter.deviceId);
    DxWriteAllBanks<T>(dev, GR_SET_PCI_VENDOR, dev->adapter.vendorId);
    DxWriteDeviceInfo<T>(dev);
    return r;
}

// Dialog boxes over the device only on the systems before version 6.
template <class T>
bool DxDialogSystem() {
    // A nonzero versionWord in the window state takes the place of the platform's answer.
    u32 word = DxWin<T>().versionWord ? DxWin<T>().versionWord : PlatVersionWord();
    // The major version is in the low byte: 0x0A280105 gives 5 and true, 0x1DB10106 gives 6 and
    // false. A set top bit is true whatever the low byte says.
    return (word & 0x80000000u) || (word & 0xFF) <= 5;
}

// Resets the device if there is one and creates it otherwise, trying the depth formats in turn. On
// failure it returns false with dev->lost set. A failed creation leaves dev->device null, while a
// failed reset keeps the old device for a later try.
template <class T>
bool DxDeviceCreateOrReset(typename T::Device* dev) {
    // Taken now because dev->device is also non-null after a first creation, and only a real reset
    // is announced at the end.
    const bool resetting = dev->device != nullptr;
    DxReleaseDefaultPool<T>(dev);
    const u32 bank = dev->bank;
    const u32 compat = dev->adapter.compatFlags;

    u32 format, refresh = 0;
    bool wide;
    if (bank == DX_BANK_FULL) {
        u32 bits;
        if (!DxSettingGet<T>(dev, GR_SET_COLOR_DEPTH, &bits))
            bits = DxIs32Bit(dev->desktopMode.format) ? 32 : 16;
        // Only two depths are possible, so a setting of 24 becomes 32. The result is written back
        // so that the setting shows the depth asked of the device.
        bits = bits <= 16 ? 16 : 32;
        DxSettingSet<T>(dev, DX_BANK_FULL, GR_SET_COLOR_DEPTH, bits, 0);
        wide = bits == 32;
        format = wide ? PLATGFX_FMT_X8R8G8B8 : PLATGFX_FMT_R5G6B5;
        refresh = DxSettingOr<T>(dev, GR_SET_REFRESH, 0);
    } else {
        // In a window the back buffer follows the desktop's format, and the colour depth and
        // refresh settings are not read.
        format = dev->desktopMode.format;
        wide = DxIs32Bit(format);
    }

    // The older library takes an interval only for full screen.
    u32 interval = PLATGFX_PRESENT_INTERVAL_DEFAULT, vsync;
    if ((T::kDx9 || bank == DX_BANK_FULL) && DxSettingGet<T>(dev, GR_SET_VSYNC, &vsync))
        interval = vsync ? PLATGFX_PRESENT_INTERVAL_ONE : PLATGFX_PRESENT_INTERVAL_IMMEDIATE;

    // Levels 1, 2 and 3 ask for 2, 3 and 4 samples, and a setting of 7 is cut to level 3. In the
    // newer back end an adapter with qualityMode set takes the nonmaskable type instead, with the
    // level picking a quality from its table. Level 0 stays without multisampling either way.
    u32 msType = PLATGFX_MULTISAMPLE_NONE, msQuality = 0;
    if (!(compat & T::Compat(DX_COMPAT_NO_MULTISAMPLE))) {
        u32 level = DxSettingOr<T>(dev, GR_SET_ANTIALIAS, 0);
        level = level > 3 ? 3 : level;  // the levels are 0..3
        static constexpr u32 kSamples[4] = {0, 2, 3, 4};
        msType = kSamples[level];
        if constexpr (T::kDx9) {
            if (level && dev->adapter.qualityMode) {
                msType = PLATGFX_MULTISAMPLE_NONMASKABLE;
                msQuality = dev->adapter.qualityTable[level];
            }
        }
    }

    // One flag decides both the lockable back buffer requested here and the dialog box mode set
    // once the device exists, so the two stay in agreement.
    bool dialog = false;
    if constexpr (T::kDx9)
        dialog = DxDialogSystem<T>() && DxSettingOr<T>(dev, GR_SET_LOCKABLE, 0) != 0;
    if (const DxImeLayer* ime = DxImeGet(); ime && ime->setFullScreen)
        ime->setFullScreen(bank == DX_BANK_FULL);

    typename T::PresentParams pp{};
    const i32 cw = dev->clientRect.right - dev->clientRect.left;
    const i32 ch = dev->clientRect.bottom - dev->clientRect.top;
    // An empty client area becomes 1 by 1. To Direct3D a zero size in windowed mode means the
    // window's own size.
    pp.backBufferWidth = cw < 1 ? 1 : u32(cw);
    pp.backBufferHeight = ch < 1 ? 1 : u32(ch);
    pp.backBufferFormat = format;
    pp.backBufferCount = 0;
    pp.multiSampleType = msType;
    if constexpr (T::kDx9)
        pp.multiSampleQuality = msQuality;
    pp.swapEffect = PLATGFX_SWAPEFFECT_DISCARD;
    pp.deviceWindow = dev->window;
    pp.windowed = bank != DX_BANK_FULL;
    pp.enableAutoDepthStencil = 1;
    pp.flags = dialog ? PLATGFX_PRESENTFLAG_LOCKABLE_BACKBUFFER : 0;
    // Direct3D requires a refresh rate of zero for a windowed device.
    pp.fullScreenRefreshRate = bank == DX_BANK_FULL ? refresh : 0;
    pp.presentationInterval = interval;

    // The order matters: index 0 is the format with stencil, and depthHasStencil is later worked
    // out from the index that succeeded. An adapter marked for D16 in a window starts at index 1
    // and has that single attempt.
    u32 depths[2] = {PLATGFX_FMT_D24S8, PLATGFX_FMT_D16};
    u32 attempts = 2, first = 0;
    if (bank != DX_BANK_FULL && (compat & T::Compat(DX_COMPAT_WINDOWED_D16)))
        attempts = 1, first = 1;

    bool ok = false;
    u32 used = 0;
    if (dev->device) {
        DxReleaseCachedSurfaces<T>(dev);
        for (u32 i = first; i < first + attempts && !ok; ++i) {
            pp.autoDepthStencilFormat = depths[i];
            dev->device->TestCooperativeLevel();
            typename T::PresentParams copy = pp;
            ok = !PlatGfxFailed(dev->device->Reset(&copy));
            used = i;
        }
    } else {
        for (u32 i = first; i < first + attempts && !ok; ++i) {
            pp.autoDepthStencilFormat = depths[i];
            // The older back end does not look at the caps here.
            bool software = (compat & T::Compat(DX_COMPAT_SOFTWARE_VP)) ||
                            (T::kDx9 && !(dev->adapter.capsFlags & DX_CAPS_VS11));
            const u32 behaviour = software ? PLATGFX_CREATE_SOFTWARE_VERTEXPROCESSING
                                           : PLATGFX_CREATE_HARDWARE_VERTEXPROCESSING;
            // Hardware devices are tried as a pure device first, then without that flag; the
            // second call is made only if the first fails. Other device types skip both and go
            // straight to the software attempt below.
            if (dev->adapter.deviceType == PLATGFX_DEVTYPE_HAL) {
                ok = !PlatGfxFailed(DxCreateDevice<T>(dev, behaviour | PLATGFX_CREATE_PUREDEVICE, &pp)) ||
                     !PlatGfxFailed(DxCreateDevice<T>(dev, behaviour, &pp));
            }
            // Last resort for this depth format. Success here also corrects the software flag,
            // which is then stored so that the record matches the device really made.
            if (!ok && !PlatGfxFailed(DxCreateDevice<T>(dev, PLATGFX_CREATE_SOFTWARE_VERTEXPROCESSING, &pp))) {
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

    if constexpr (T::kDx9) {
        if (bank == DX_BANK_FULL)
            dev->device->SetDialogBoxMode(dialog);
    }
    DX_CHECK(T::GetDisplayMode(dev, &dev->displayMode));

    dev->videoMemory = dev->adapter.videoMemory;
    dev->multiSampleType = msType;
    if constexpr (T::kDx9)
        dev->multiSampleQuality = msQuality;
    // A reset returns render states and the material to their defaults, so these are sent after
    // every success and not only after the first creation.
    DX_CHECK(dev->device->SetRenderState(PLATGFX_RS_NORMALIZENORMALS,
                                         (dev->adapter.capsFlags & DX_CAPS_HW_TNL) ? 1 : 0));
    // Dithering is for 16-bit targets only.
    DX_CHECK(dev->device->SetRenderState(PLATGFX_RS_DITHERENABLE, wide ? 0 : 1));
    DX_CHECK(dev->device->SetRenderState(PLATGFX_RS_LOCALVIEWER, 0));
    PlatGfxMaterial m{};
    m.diffuse = m.ambient = PlatGfxColorValue{1, 1, 1, 1};
    DX_CHECK(dev->device->SetMaterial(&m));

    // The order of restoring differs: the newer back end brings textures back before the restore
    // hook, the older one after it, with its latency textures first and its fog state last.
    const DxHooks<T>& hooks = DxHooksOf<T>();
    if constexpr (T::kDx9) {
        T::TexturesRestore(dev);
        DxHook(hooks.restore, dev);
    } else {
        T::LatencyCreate(dev);
        DxHook(hooks.restore, dev);
        T::TexturesRestore(dev);
        T::FogResend(dev);
    }
    DxHook(hooks.setGamma, dev);
    // Has to follow the assignment of depthHasStencil above, which supplies the stencil bit.
    DxWriteCaps<T>(dev);
    if (resetting) {
        OsInputWndMessage(dev->window, DX_MSG_WAS_RESET, 0, 0);
        GrDdiCallback<GrCbReportReset>(&DxS<T>().callbacks, GR_CB_REPORT_RESET)(dev->index);
    }
    return true;
}

// The mask says which settings changed. Returns false without a window or when the device could
// not be made; in the second case the remaining work for the mask is not done. Calls must not
// nest, so each way out after the assertion clears w.applying.
template <class T>
bool DxDeviceApply(typename T::Device* dev, u32 mask) {
    if (!dev->window)
        return false;
    DxCloseScene<T>(dev);
    DxWinState<T>& w = DxWin<T>();
    ASSERT_MSG(!w.applying, "settings applied while applying");
    w.applying = 1;
    // Read only when coming from the windowed bank, while the display still has the desktop's own
    // mode. In full screen it would report the mode the device had set.
    if (dev->bank == DX_BANK_WINDOWED)
        DxReadDesktop<T>(dev);

    // The old bank is taken out of the count here and the new one added below: going from windowed
    // to full screen leaves the count unchanged, and leaving the hidden bank raises it by one.
    if (dev->bank != DX_BANK_HIDDEN)
        --w.visibleWindows;
    u32 bank = DX_BANK_WINDOWED;
    GrDdiCallback<GrCbGetBank>(&DxS<T>().callbacks, GR_CB_GET_BANK)(dev->index, &bank);
    // Such an adapter never runs in a window. The settings are switched to the full-screen bank as
    // well, so that the reads below come from the bank really in use.
    if ((dev->adapter.compatFlags & T::Compat(DX_COMPAT_WINDOWED_AS_FULL)) && bank == DX_BANK_WINDOWED) {
        bank = DX_BANK_FULL;
        DxSelectBank<T>(dev, DX_BANK_FULL);
    }
    dev->bank = bank;
    if (bank != DX_BANK_HIDDEN)
        ++w.visibleWindows;

    const DxHooks<T>& hooks = DxHooksOf<T>();
    // The shader quality (mask 0x1000) means nothing to the older back end.
    constexpr u32 kQuality = T::kDx9 ? 0x1000 : 0;
    if (mask & kQuality)
        DxHook(hooks.releaseShaders, dev);
    if (mask & GR_CHANGED_TITLE) {
        const char* title = GrDdiCallback<GrCbGetTitle>(&DxS<T>().callbacks, GR_CB_GET_TITLE)(dev->index);
        char16_t wide[256];
        OsAnsiToWide(wide, title ? title : "Untitled", 256);
        PlatWindowSetTitleW(dev->window, wide);
    }
    if (mask & 0x10) {
        u32 cap = DxSettingOr<T>(dev, GR_SET_FRAME_LIMIT, 0);
        // Whole milliseconds, rounded down: a limit of 60 gives 16. Zero turns the limiter off,
        // and a limit above 1000 also comes out as zero.
        dev->minFramePeriod = cap ? 1000 / cap : 0;
    }
    // The window gets its style and place before the device is made, because the back buffer is
    // sized from the client area. A minimized window does not rebuild the device and takes the
    // lighter branch.
    if ((mask & T::kRebuildMask) && !PlatWindowIsMinimized(dev->window)) {
        DxSetWindowStyle<T>(dev);
        DxPlaceWindow<T>(dev);
        bool ok = DxDeviceCreateOrReset<T>(dev);
        // A device whose reset failed has no back buffer to ask about.
        if (dev->device && ok) {
            PlatGfxSurface* bb = nullptr;
            DX_CHECK(T::GetBackBuffer(dev, &bb));
            DX_CHECK(bb->GetDesc(&dev->backBufferDesc));
            bb->Release();
            // Stores the size the device really has, which can differ from the one asked for.
            DxSettingSet<T>(dev, dev->bank, GR_SET_WIDTH, dev->backBufferDesc.width, 0);
            DxSettingSet<T>(dev, dev->bank, GR_SET_HEIGHT, dev->backBufferDesc.height, 0);
        } else if (!dev->device) {
            // Only when there is no device at all. After a failed reset the last known size is
            // kept.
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
        // Needed only here, since a rebuild has already placed and moved the window.
        if (mask & 0x400) {
            DxPlaceWindow<T>(dev);
            DxMoveWindow<T>(dev);
        }
        if (mask & kQuality)
            DxHook(hooks.resetStateCache, dev);
    }
    // Bits 0x80 and 0x2000 are in all of these masks, so either one sends everything again. The
    // remaining bit of each belongs to one item: 0x2 clip planes, 0x20 gamma, 0x40 fog, 0x40000
    // viewport. The cursor has no bit of its own. A lost device is sent nothing.
    if (!dev->lost) {
        if (mask & 0x2082)
            DxHook(hooks.sendClipPlanes, dev);
        if (mask & 0x2080)
            DxBuildCursor<T>(dev);
        if (mask & 0x20a0)
            DxHook(hooks.setGamma, dev);
        if constexpr (!T::kDx9) {
            if (mask & 0x20c0)
                T::FogSend(dev);
        }
        if (mask & 0x42080)
            DxHook(hooks.setViewport, dev);
    }
    if (mask & 0x24000) {
        u32 v = 1;
        DxSettingGet<T>(dev, GR_SET_FEATURE, &v);
        // Needs both the setting and the adapter's capability. It is stored before the shader
        // objects are released and the caches made anew, so the hooks find the new value.
        dev->trilinear = v && (dev->adapter.capsFlags & DX_CAPS_TRILINEAR);
        DxHook(hooks.releaseShaders, dev);
        DxHook(hooks.resetStateCache, dev);
    }
    if constexpr (T::kDx9) {
        if (mask & 0x1000)
            dev->shaderQuality = DxSettingOr<T>(dev, GR_SET_SHADER_QUALITY, 3);
    }
    if (mask & 0x8000)
        DxHook(hooks.textureLevelSetting, dev, DxSettingOr<T>(dev, GR_SET_TEXTURE_REDUCE, 0));
    w.applying = 0;
    return true;
}

// 0 when the scene is open afterwards; 2 when the device stays lost, or
// (newer back end) BeginScene fails.
template <class T>
u32 DxDeviceOpenScene(typename T::Device* dev) {
    // Opening twice is harmless: BeginScene is not called again.
    if (dev->sceneOpen)
        return DDI_OK;
    // One attempt at recovery per call. Mask 0x80 also has the clip planes, cursor, gamma and
    // viewport sent again when it succeeds.
    if (dev->lost && !DxDeviceApply<T>(dev, 0x80))
        return DDI_LOST;
    ASSERT_MSG(dev->device, "scene without a graphics device");
    const PlatGfxResult r = dev->device->BeginScene();
    if constexpr (T::kDx9) {
        if (PlatGfxFailed(r))
            return DDI_LOST;
    } else {
        DX_CHECK(r);
    }
    dev->sceneOpen = 1;
    if constexpr (!T::kDx9)
        T::LatencyMark(dev);
    return DDI_OK;
}

// Takes things down from the inside out: what was made from the device first, then the device,
// then the executor's notice, and the window last, since the device was created on it.
template <class T>
u32 DxDeviceDestroy(typename T::Device* dev, const GrDdiHeader*) {
    DxWinState<T>& w = DxWin<T>();
    ASSERT_MSG(!w.applying, "device destroyed while applying settings");
    // With the flag up, a DxDeviceApply reached during the teardown trips its assertion instead of
    // rebuilding a half-destroyed device.
    w.applying = 1;
    const DxHooks<T>& hooks = DxHooksOf<T>();
    DxReleaseDefaultPool<T>(dev);
    T::TexturesRelease(dev, 1);
    DxHook(hooks.releaseShaders, dev);
    DxReleaseCachedSurfaces<T>(dev);
    if (dev->overlay) {
        DxHook(hooks.overlayDestroy, dev);
        dev->overlay = nullptr;
    }
    if (dev->device) {
        dev->device->Release();
        dev->device = nullptr;
        if (hooks.executor && hooks.executorDone)
            hooks.executorDone(hooks.executor);
    }
    if (dev->window) {
        PlatWindowDestroy(dev->window);
        // Nothing here clears dev->window; it is expected to be null by the time the destroying
        // call returns.
        ASSERT_MSG(!dev->window, "window left after destruction");
    } else {
        ASSERT_MSG(dev->bank == DX_BANK_HIDDEN, "a device without a window outside bank 1");
    }
    w.applying = 0;
    DxBindRelease<T>();
    return DDI_OK;
}

// ---- Device-life commands ----

template <class T>
u32 DxCmdNarrowCaps(typename T::Device* dev, const GrDdiHeader* h) {
    ASSERT(h->size >= sizeof(GrDdiCmdWord));
    ASSERT_MSG(dev, "capabilities without a device record");
    u32 bits = reinterpret_cast<const GrDdiCmdWord*>(h)->value;
    ASSERT_MSG(bits & (DX_CAPS_PS11 | DX_CAPS_VS_IN_USE | DX_CAPS_VS11), "capabilities narrowed by nothing");
    // Taking away VS11 takes VS_IN_USE with it, but not the other way round.
    if (bits & DX_CAPS_VS11)
        bits |= DX_CAPS_VS_IN_USE;
    // Bits are only ever removed here. In the newer back end, losing VS11 also makes the next
    // device creation choose software vertex processing.
    dev->adapter.capsFlags &= ~bits;
    DxWriteCaps<T>(dev);
    return DDI_OK;
}

// Both outputs are optional. The text is cut to fit and always ends in a zero: with a capacity of
// 4, "ABCDE" comes back as "ABC". A capacity of zero writes nothing.
template <class T>
u32 DxCmdDescription(typename T::Device* dev, const GrDdiHeader* h) {
    ASSERT(h->size >= sizeof(GrDdiCmdDescription));
    ASSERT_MSG(dev, "description without a device record");
    GrDdiCmdDescription cmd;
    std::memcpy(&cmd, h, sizeof cmd);
    if (cmd.answer)
        *cmd.answer = (dev->adapter.compatFlags & T::Compat(DX_COMPAT_OLD_DRIVER)) ? 0 : 1;
    if (cmd.text && cmd.capacity) {
        u32 n = 0;
        for (; dev->adapter.vendorName[n] && n + 1 < cmd.capacity; ++n)
            cmd.text[n] = dev->adapter.vendorName[n];
        cmd.text[n] = 0;
    }
    return DDI_OK;
}

// The newer back end closes the scene and may refuse resets; the older one
// does neither.
template <class T>
u32 DxCmdReset(typename T::Device* dev, const GrDdiHeader*) {
    ASSERT_MSG(dev && dev->device, "reset without a graphics device");
    if constexpr (T::kDx9)
        DxCloseScene<T>(dev);
    // A device already lost is left for DxDeviceOpenScene to recover. The outcome is not returned:
    // a failed reset shows only in dev->lost.
    if (!dev->lost && !(dev->adapter.compatFlags & T::Compat(DX_COMPAT_NO_RESET)))
        DxDeviceCreateOrReset<T>(dev);
    return DDI_OK;
}

template <class T>
u32 DxCmdOverlay(typename T::Device* dev, const GrDdiHeader* h) {
    ASSERT(h->size >= sizeof(GrDdiCmdWord));
    if constexpr (T::kDx9) {
        if (!dev || !dev->device)
            return DDI_NO_DEVICE;
    }
    ASSERT_MSG(dev && dev->device, "overlay without a graphics device");
    if (dev->lost)
        return DDI_LOST;
    const DxHooks<T>& hooks = DxHooksOf<T>();
    const u32 on = reinterpret_cast<const GrDdiCmdWord*>(h)->value;
    if (on) {
        // The overlay is made the first time it is switched on. After that, on and off only enable
        // and disable it, and it lives until DxDeviceDestroy.
        if (!dev->overlay)
            dev->overlay = hooks.overlayCreate ? hooks.overlayCreate(dev) : nullptr;
        else
            DxHook(hooks.overlayEnable, dev, 1u);
    } else if (dev->overlay) {
        DxHook(hooks.overlayEnable, dev, 0u);
    }
    return DDI_OK;
}

template <class T>
void DxOverlayDraw(typename T::Device* dev) {
    const DxHooks<T>& hooks = DxHooksOf<T>();
    DxHook(hooks.overlayDraw, dev);
    // The overlay may have left its own vertex format on the device, so the remembered one can no
    // longer be relied on to skip a call.
    DxHook(hooks.forgetVertexFormat, dev);
}

// The newer back end measures the limiter after Present; the older one
// reads the time first and keeps its slow-frame flag from it.
template <class T>
u32 DxCmdPresent(typename T::Device* dev, const GrDdiHeader* h) {
    ASSERT_MSG(dev && dev->device, "present without a graphics device");
    ASSERT(h->size >= sizeof(GrDdiCmdWord));
    const DxHooks<T>& hooks = DxHooksOf<T>();
    u64 elapsed = 0;
    if constexpr (T::kDx9) {
        if (!dev->window)
            return DDI_OK;
    } else {
        const u64 now = hooks.now();
        // From 100-ns units to milliseconds.
        elapsed = (now - dev->lastPresent) / 10000;
        dev->lastPresent = now;
        // The gap between the limits keeps the flag from flickering: above 40 ms it is set, below
        // 28 ms it is cleared, and from 28 to 40 it stays as it was.
        if (elapsed > 40)
            dev->slowFrames = 1;
        else if (elapsed < 28)
            dev->slowFrames = 0;
    }
    if (dev->sceneOpen) {
        DxCloseScene<T>(dev);
        if constexpr (!T::kDx9)
            T::LatencyFlush(dev);
    }
    // The display at 4 or 2 bytes a pixel, so 1024 by 768 in 32 bits starts at 3145728 bytes. The
    // surfaces have to be measured before the releases below, and null ones add nothing.
    u32 estimate = dev->displayMode.width * dev->displayMode.height * (DxIs32Bit(dev->displayMode.format) ? 4 : 2);
    for (PlatGfxSurface* s : {dev->backBuffer, dev->backBufferDepth, dev->extraDepth})
        if (s)
            estimate += T::SurfaceBytes(s);
    auto counter = GrDdiCallback<GrCbPerfAddCounter>(&DxS<T>().callbacks, GR_CB_PERF_ADD_COUNTER);
    counter(16, dev->textureBytes);
    counter(17, dev->textureBytes + estimate);
    ComRelease(&dev->backBuffer);
    ComRelease(&dev->backBufferDepth);
    if (dev->overlay && !dev->lost)
        DxOverlayDraw<T>(dev);
    // A nonzero word skips Present and the limiter, but the end-of-frame work below still runs.
    if (!reinterpret_cast<const GrDdiCmdWord*>(h)->value) {
        if (dev->device->Present(nullptr, nullptr, 0, nullptr) == PLATGFX_ERR_DEVICELOST)
            dev->lost = 1;
        if (const u32 period = dev->minFramePeriod) {
            if constexpr (T::kDx9) {
                // The time is taken before the sleep, so the sleep counts towards the next frame's
                // elapsed time. It is only kept up to date while a limit is set.
                const u64 now = hooks.now();
                elapsed = (now - dev->lastPresent) / 10000;
                dev->lastPresent = now;
            }
            // With a period of 16 and 10 ms elapsed it sleeps for 6. The test also keeps the
            // unsigned subtraction from wrapping on a slow frame.
            if (elapsed < period)
                hooks.sleep(u32(period - elapsed));
        }
    }
    DxHook(hooks.buffersEndFrame, dev);
    DxHook(hooks.textureBudget, dev, estimate);
    // Zero is skipped when the counter wraps, so no frame has that number.
    if (++dev->frameCounter == 0)
        dev->frameCounter = 1;
    // Counts anew for each frame, so it must be cleared after the counters and the budget hook
    // have had their turn.
    dev->textureBytes = 0;
    OsInputEndFrame(dev->window);
    // The flag is cleared before the message goes out, so one error asks for one reset.
    if (dev->internalError) {
        dev->internalError = 0;
        OsInputWndMessage(dev->window, DX_MSG_RESET_WANTED, 0, 0);
    }
    return DDI_OK;
}

// Without a device record or window there is nothing to apply, and that counts as success.
// DDI_NOT_APPLIED means that DxDeviceApply itself failed.
template <class T>
u32 DxCmdApply(typename T::Device* dev, const GrDdiHeader* h) {
    ASSERT_MSG(DxBindGet<T>(), "Direct3D not loaded");
    ASSERT(h->size >= sizeof(GrDdiCmdWord));
    if (!dev || !dev->window)
        return DDI_OK;
    return DxDeviceApply<T>(dev, reinterpret_cast<const GrDdiCmdWord*>(h)->value) ? DDI_OK : DDI_NOT_APPLIED;
}

// Creation is passed in by the back end, while the other handlers are the shared templates. The
// window state also gets a pointer to DxDeviceApply, so it can apply settings without going
// through a command.
template <class T>
void DxLifeFillHandlers(DxState<T>& s, typename DxState<T>::LifeFn create) {
    s.create = create;
    s.destroy = &DxDeviceDestroy<T>;
    s.handlers[GR_DDI_SET_FLAGS] = &DxCmdNarrowCaps<T>;
    s.handlers[GR_DDI_DESCRIPTION] = &DxCmdDescription<T>;
    s.handlers[GR_DDI_RESET] = &DxCmdReset<T>;
    s.handlers[GR_DDI_PERF_HUD] = &DxCmdOverlay<T>;
    s.handlers[GR_DDI_PRESENT] = &DxCmdPresent<T>;
    s.handlers[GR_DDI_APPLY_SETTINGS] = &DxCmdApply<T>;
    DxWin<T>().apply = &DxDeviceApply<T>;
}
