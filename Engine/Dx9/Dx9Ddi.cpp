/*
 * Direct3D 9's side of the shared back-end templates: the traits functions the shared code calls,
 * and the entry that runs command records. Dx9Install places Dx9DdiExecute in the engine's
 * back-end table, and that entry hands a block of records to the shared walker. Single records
 * reach their code through the handler table that FillHandlers fills, so a command added to this
 * back end needs its entry there. Adapter probing writes limits and antialiasing support into
 * Dx9Adapter, from which CreateExtra later sizes the matrix palette.
 */
#include "Engine/Dx9/Dx9Ddi.h"

#include "Engine/Dx8/DxWindow.h"
#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Dx9/Dx9Frame.h"
#include "Engine/Dx9/Dx9Texture.h"
#include "Engine/Dx8/DxGeo.h"
#include "Engine/Dx9/Dx9Fvf.h"
#include "Engine/Dx9/Dx9Program.h"
#include "Engine/Dx9/Dx9Stage.h"
#include "Engine/Dx9/Dx9Draw.h"
#include "Engine/Dx9/Dx9PerfHud.h"

namespace {
// Both tables are indexed by antialiasing level 0 to 3 and give the quality number for the
// non-maskable sample type.
constexpr u32 kQualityNvidia[4] = {0, 0, 1, 2};
constexpr u32 kQualityOther[4] = {0, 0, 0, 1};
}  // namespace

PlatGfx9* Dx9Traits::Create(PlatGfxProc proc) {
    return reinterpret_cast<PlatGfxCreate9Proc>(proc)(PLATGFX_SDK_VERSION9);
}

u32 Dx9Traits::ExtraCaps(const PlatGfxCaps& caps, u32) {
    u32 f = DX_CAPS_WINDOWED;
    if (DxShaderAtLeast(caps.pixelShaderVersion, 1, 4))
        f |= DX_CAPS_PS14;
    if (DxShaderAtLeast(caps.pixelShaderVersion, 2, 0))
        f |= DX_CAPS_PS20;
    return f;
}

void Dx9Traits::SetShaderFields(Dx9Adapter* a, const PlatGfxCaps& caps, u32 vsVersion, bool usable) {
    a->vsVersion = vsVersion;
    if (usable) {
        u32 n = caps.maxVertexShaderConst;
        // Clamped to 96..256: a report of 64 becomes 96, and 300 becomes 256.
        a->vsConstCount = n < 96 ? 96 : n > 256 ? 256 : n;
        a->vsConstLimit = 128;
    } else {
        a->vsConstCount = 0;
        a->vsConstLimit = 0;
    }
}

PlatGfxResult Dx9Traits::CheckMultiSample(PlatGfx9* api, u32 ordinal, u32 type, u32* quality) {
    return api->CheckDeviceMultiSampleType(ordinal, PLATGFX_DEVTYPE_HAL, PLATGFX_FMT_X8R8G8B8, 0, type,
                                           quality);
}

u32 Dx9Traits::QualityMode(PlatGfx9* api, Dx9Adapter* a, u32 caps) {
    a->qualityMode = 0;
    a->qualityTable = nullptr;
    // Quality levels are a fallback for adapters without any ordinary antialiasing flag. The two
    // fields are cleared above first, so every early return leaves quality mode off with no table.
    if (caps & (DX_CAPS_AA1 | DX_CAPS_AA2 | DX_CAPS_AA3))
        return 0;
    u32 q = 0;
    if (PlatGfxFailed(CheckMultiSample(api, a->ordinal, PLATGFX_MULTISAMPLE_NONMASKABLE, &q)))
        return 0;
    a->qualityMode = 1;
    u32 f = DX_CAPS_AA1;
    if (a->vendorId == 0x10DE) {
        a->qualityTable = kQualityNvidia;
        if (q > 0)
            f |= DX_CAPS_AA2;
        if (q > 1)
            f |= DX_CAPS_AA3;
    } else {
        a->qualityTable = kQualityOther;
        if (q > 0)
            f |= DX_CAPS_AA3;
    }
    return f;
}

u32 Dx9Traits::ModeCount(PlatGfx9* api, u32 ordinal) {
    return api->GetAdapterModeCount(ordinal, PLATGFX_FMT_X8R8G8B8);
}

PlatGfxResult Dx9Traits::EnumMode(PlatGfx9* api, u32 ordinal, u32 mode, PlatGfxDisplayMode* out) {
    return api->EnumAdapterModes(ordinal, PLATGFX_FMT_X8R8G8B8, mode, out);
}

void Dx9Traits::Construct(Dx9Device* dev) {
    dev->clipPlanes.SetChunk(16);
}

void Dx9Traits::Destruct(Dx9Device* dev) {
    dev->clipPlanes.SetCapacity(0, 0);
}

u32 Dx9DdiDispatch(u32 device, Dx9Device* dev, const GrDdiHeader* record, u32 left, u32* advance) {
    // Starts as success, so a record whose dispatch leaves the result alone reports DDI_OK.
    u32 result = DDI_OK;
    DxDispatchOne<Dx9Traits>(device, dev, record, left, advance, &result);
    return result;
}

u32 Dx9DdiExecute(u32 device, u32 bytes, const void* records) {
    return DxExecute<Dx9Traits>(device, bytes, records);
}

void Dx9Install() {
    GrDdiSetBackend(GR_BACKEND_DX9, &Dx9DdiExecute);
}

void Dx9Traits::FillHandlers(DxState<Dx9Traits>& s) {
    s.handlers[GR_DDI_DESTROY_WINDOW] = &DxCmdDestroyWindow<Dx9Traits>;
    s.handlers[GR_DDI_CURSOR] = &DxCmdCursor<Dx9Traits>;
    s.handlers[GR_DDI_WINDOW] = &DxCmdWindow<Dx9Traits>;
    s.handlers[GR_DDI_IME] = &DxCmdIme<Dx9Traits>;
    // The window procedure is registered by back-end id, apart from the handler table.
    DxWindowRegisterProc(kBackEndId, &DxWindowProc<Dx9Traits>);
    Dx9DeviceFillHandlers(s);
    Dx9FrameFillHandlers(s);
    Dx9TextureFillHandlers(s);
    Dx9StateFillHandlers();
    Dx9ProgramFillHandlers(s);
    Dx9StageFillHandlers();
    s.handlers[GR_DDI_LIGHT] = &Dx9LightSet;
    s.release[4] = &DxBufferReleaseGeoset<Dx9Traits>;
    s.release[5] = &DxBufferReleaseVertexBlock<Dx9Traits>;
    Dx9BufferFillHooks();
    Dx9PerfHudFillHandlers(s);
    Dx9DrawFillHandlers(s);
}

u32 Dx9Traits::SurfaceBytes(PlatGfxSurface* surface) {
    return Dx9SurfaceBytes(surface);
}

void Dx9Traits::TexturesRelease(Dx9Device* dev, u32 destroy) {
    Dx9TextureReleaseAll(dev, destroy);
}

void Dx9Traits::TexturesRestore(Dx9Device* dev) {
    Dx9TextureRestoreAll(dev);
}

void Dx9Traits::CreateExtra(Dx9Device* dev) {
    // The first 53 registers are kept out of the palette, and each matrix takes three. The floor
    // of 96 gives 43 / 3 = 14 matrices, the ceiling of 256 gives 203 / 3 = 67.
    if (dev->adapter.capsFlags & DX_CAPS_VS11)
        dev->vsMatrixCount = (dev->adapter.vsConstCount - 53) / 3;
}
