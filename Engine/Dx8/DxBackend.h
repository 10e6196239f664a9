/*
 * Executes buffers of graphics command records against a table of devices. DxExecute checks the
 * calling thread, makes room for the device's slot and walks the buffer, while DxDispatchOne
 * validates each record and calls the handler for its opcode. The slot index is also kept in
 * T::current, which is how creation and destruction find their slot. Table, handlers and library
 * binding share one DxState per traits type, reached through DxS. The binding loads on first need,
 * builds the adapter list once per load and goes away when its last counted reference is released.
 */
#pragma once
// What both back ends do alike, written once and instantiated by each with
// its traits type (the device API, the records, the older back end's column
// of each difference): the command entry with its owner thread and device
// table, the dispatch of one record, device creation and destruction, object
// release by type, the binding of the graphics library with its adapter
// list, capability and workaround flags, video memory, and the adapter and
// display-mode commands.
//
// Handlers that belong to later parts of a back end are seams: a slot that
// is not filled ends in a fatal assertion "not built"; tests fill them.
#include <cstring>

#include "Base/os/OsStr.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx8/DxCompat.h"
#include "Engine/Graphics/GrDdi.h"
#include "Platform/PlatDisplay.h"
#include "Platform/PlatGfx9.h"
#include "Platform/PlatThread.h"

// Results of every handler and of the entry.
enum DdiResult : u32 {
    DDI_OK = 0,
    DDI_NOT_APPLIED = 1,
    // DxExecute turns this result and DDI_INTERNAL_ERROR into DDI_OK, so neither is returned from
    // a buffer.
    DDI_LOST = 2,
    DDI_INTERNAL_ERROR = 3,
    // Also the answer when an adapter index lies beyond the adapter list.
    DDI_NO_DEVICE = 4,
    DDI_NO_LIBRARY = 5,
    DDI_BAD_MODE = 6,
    DDI_FAILED = 7,
    DDI_NO_VIDEO_MEMORY = 8,
    // Returned for a bad opcode when T::kDx9 is set; the other back end asserts instead.
    DDI_UNKNOWN = 9,
};

// capsFlags bits.
enum : u32 {
    DX_CAPS_MIP_CUBE = 0x1,
    // Needs a maximum anisotropy of at least 4 as well as the filter bit.
    DX_CAPS_ANISOTROPIC = 0x2,
    DX_CAPS_TRILINEAR = 0x4,
    DX_CAPS_GAMMA = 0x8,
    DX_CAPS_HAL = 0x10,
    DX_CAPS_HW_RASTER = 0x20,
    DX_CAPS_HW_TNL = 0x40,
    DX_CAPS_OLDER = 0x80,
    // The three AA bits stand for successful checks with sample values 2, 3 and 4, in that order.
    DX_CAPS_AA1 = 0x100,
    DX_CAPS_AA2 = 0x200,
    DX_CAPS_AA3 = 0x400,
    DX_CAPS_NONPOW2 = 0x800,
    DX_CAPS_PS11 = 0x1000,
    DX_CAPS_PS14 = 0x2000,
    DX_CAPS_PS20 = 0x4000,
    DX_CAPS_REFERENCE = 0x8000,
    DX_CAPS_RT_TEXTURES = 0x10000,
    DX_CAPS_RT_ALPHA = 0x20000,
    DX_CAPS_STENCIL = 0x40000,  // only in setting 18
    // Set when DX_CAPS_VS11 is still present after all the compatibility corrections.
    DX_CAPS_VS_IN_USE = 0x80000,
    DX_CAPS_VS11 = 0x100000,
    DX_CAPS_UBYTE4 = 0x200000,
    DX_CAPS_WINDOWED = 0x400000,
};

// ---- Per back end process state ----

template <class T>
struct DxState;
// Declared ahead because the constructor and destructor of DxState call these two.
template <class T>
void DxDefaultHandlers(DxState<T>& s);
template <class T>
void DxUnload();

// A user clip plane.
struct DxPlane {
    float v[4];
};

template <class T>
struct DxState {
    using Device = typename T::Device;
    using Adapter = typename T::Adapter;
    using Handler = u32 (*)(Device* dev, const GrDdiHeader* record);
    using ReleaseFn = void (*)(Device* dev, u32 id);
    using LifeFn = u32 (*)(Device* dev, const GrDdiHeader* record);

    // The entry.
    TArray<Device*> table;
    // Id of the thread that may call DxExecute; 0 means that the next caller claims it.
    u64 owner = 0;
    // Shared by all devices of the back end: each creation overwrites the copy left by the one
    // before.
    GrDdiCallbacks callbacks{};
    Handler handlers[GR_DDI_OPCODE_COUNT] = {};
    ReleaseFn release[12] = {};
    LifeFn create = nullptr;   // the device part of opcode 12
    LifeFn destroy = nullptr;  // the device part of opcode 5

    // The binding.
    typename T::Api* api = nullptr;
    PlatGfxModule* module = nullptr;
    // Counts DxBindAcquire calls, failed ones included. DxBindGet loads without counting, so the
    // library can be loaded while this is 0.
    u32 refs = 0;
    TArray<Adapter> adapters;
    // Set before the first query, so a query that finds nothing is remembered too and not
    // repeated.
    bool videoMemoryKnown = false;
    u32 videoMemory = 0;

    // Runs while the static in DxS is still being initialized, so the state is passed by
    // reference. DxDefaultHandlers and T::FillHandlers must not call DxS themselves, as that would
    // re-enter the initialization.
    DxState() {
        table.SetChunk(64);
        adapters.SetChunk(T::kAdapterChunk);
        DxDefaultHandlers<T>(*this);
    }
    ~DxState() {
        // Process exit: a device still holding the library is a fault.
        ASSERT_MSG(refs == 0, "Direct3D binding still referenced at exit");
        DxUnload<T>();
    }
};

template <class T>
DxState<T>& DxS() {
    // A function-local static gives each traits type its own state, built on first use.
    static DxState<T> s_state;
    return s_state;
}

// The id type whose release opcode 34 falls back to on a lost device.
constexpr u32 GR_ID_TYPE_TEXTURE_RELEASE = 11;

// Being noreturn, it lets handlers that end here leave out a return value. The line is the
// caller's, so the report points at the unfilled seam.
[[noreturn]] inline void DxNotBuilt(const char* what, int line) {
    AssertFatal(what, TL_FILE, line);
}

// ---- Binding and adapters ----

template <class T>
void DxUnload() {
    // Does nothing harmful when nothing is loaded, and leaves refs alone. The adapter list is
    // emptied because DxLoad builds it afresh along with the next library object.
    DxState<T>& s = DxS<T>();
    s.adapters.SetCapacity(0, 0);
    // The library object must go before its module: its code lives there, and Release could not
    // run once the module is freed.
    if (s.api) {
        s.api->Release();
        s.api = nullptr;
    }
    if (s.module) {
        PlatGfxFreeLibrary(s.module);
        s.module = nullptr;
    }
}

// The leading decimal number of the diagnostics text, in MB, as bytes;
// anything at or above 4 GB is 0xFFFFFFFF rather than a wrapped count.
inline u32 DxDiagTextBytes(const char* text) {
    // Only digits at the very start count: "64 MB" gives 64 << 20 = 67108864, while an empty text
    // or one with a leading space gives 0.
    u64 mb = 0;
    bool any = false;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
        any = true;
        mb = mb * 10 + u32(*p - '0');
        // Stopping inside the loop also keeps a long run of digits from overflowing mb. The
        // largest value that gets through is 4095, which becomes 0xFFF00000.
        if (mb >= 4096)
            return 0xFFFFFFFFu;
    }
    if (!any)
        return 0;
    u64 bytes = mb << 20;
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(bytes);
}

template <class T>
u32 DxQueryVideoMemory(u32 compat) {
    // The overrides return before the cache is touched, so one adapter's workaround does not
    // change the figure the others get. With both flags set, 16 MB wins.
    if (compat & T::Compat(DX_COMPAT_VIDMEM_16MB))
        return 16u << 20;
    if (compat & T::Compat(DX_COMPAT_VIDMEM_64MB))
        return 64u << 20;
    DxState<T>& s = DxS<T>();
    // One figure is cached for the whole back end, not per adapter. The diagnostics text is asked
    // first, and DirectDraw only when that yields 0; if both fail, 0 is cached.
    if (!s.videoMemoryKnown) {
        s.videoMemoryKnown = true;
        u32 bytes = 0;
        std::string text;
        if (PlatGfxDiagDisplayMemory(&text))
            bytes = DxDiagTextBytes(text.c_str());
        if (!bytes && !PlatGfxDirectDrawVideoMemory(&bytes))
            bytes = 0;
        s.videoMemory = bytes;
    }
    return s.videoMemory;
}

// Needs ordinal and deviceType set beforehand. An adapter that is not HAL keeps the defaults
// written first: no flags, the default detail and an empty vendor name.
template <class T>
void DxApplyCompat(typename T::Adapter* a) {
    a->compatFlags = 0;
    a->detailA = a->detailB = T::kDefaultDetail;
    a->vendorName[0] = 0;
    if (a->deviceType != PLATGFX_DEVTYPE_HAL)
        return;
    PlatGfxAdapterIdentifier id{};
    PlatGfxResult r = DxS<T>().api->GetAdapterIdentifier(a->ordinal, T::kIdentifierFlags, &id);
    ASSERT_MSG(!PlatGfxFailed(r), "GetAdapterIdentifier failed");
    a->vendorId = id.vendorId;
    a->deviceId = id.deviceId;
    DxCompatInfo info;
    DxCompatLookup(T::kDx9, id.vendorId, id.deviceId, PlatVersionWord(), id.driverVersion,
                   T::kDefaultDetail, &info);
    a->compatFlags = info.flags;
    a->detailA = info.detailA;
    a->detailB = info.detailB;
    u32 n = 0;
    // Stops one element early so that a name longer than the field is cut and still terminated.
    for (; info.vendorName[n] && n + 1 < sizeof(a->vendorName) / sizeof(a->vendorName[0]); ++n)
        a->vendorName[n] = info.vendorName[n];
    a->vendorName[n] = 0;
}

inline bool DxShaderAtLeast(u32 version, u32 major, u32 minor) {
    // The low word of a shader version holds major and minor in one byte each, so 1.4 is 0x0104.
    // It passes a test for 1.1 (0x0101) and fails one for 2.0 (0x0200).
    return (version & 0xFFFF) >= (major << 8 | minor);
}

// Appends the adapter only if it reports HAL capabilities with hardware rasterization. Skipped
// adapters leave no gap, so a list index can differ from the ordinal: if ordinal 0 is skipped,
// ordinal 1 sits at index 0. Library calls must use a->ordinal.
template <class T>
void DxAddAdapter(u32 ordinal) {
    DxState<T>& s = DxS<T>();
    PlatGfxCaps caps{};
    if (PlatGfxFailed(s.api->GetDeviceCaps(ordinal, PLATGFX_DEVTYPE_HAL, &caps)))
        return;
    if (!(caps.devCaps & PLATGFX_DEVCAPS_HWRASTERIZATION))
        return;
    typename T::Adapter* a = s.adapters.Add();
    std::memset(a, 0, sizeof(*a));
    a->ordinal = ordinal;
    a->deviceType = PLATGFX_DEVTYPE_HAL;
    a->clipPlanes = caps.maxUserClipPlanes;
    a->psVersion = caps.pixelShaderVersion;
    // The smaller of the two limits: 8 blend stages with 4 simultaneous textures give 4.
    a->textureStages = caps.maxTextureBlendStages < caps.maxSimultaneousTextures
                           ? caps.maxTextureBlendStages
                           : caps.maxSimultaneousTextures;
    u32 vsVersion = caps.vertexShaderVersion;
    DxApplyCompat<T>(a);
    // Has to happen before compat is copied below, or the later tests would miss the added flag.
    if (a->clipPlanes == 0)
        a->compatFlags |= T::Compat(DX_COMPAT_NO_CLIP_PLANES);
    a->videoMemory = DxQueryVideoMemory<T>(a->compatFlags);

    const u32 compat = a->compatFlags;
    u32 f = 0;
    if (caps.cubeTextureFilterCaps & PLATGFX_PTFILTERCAPS_MIPFPOINT)
        f |= DX_CAPS_MIP_CUBE;
    if ((caps.textureFilterCaps & PLATGFX_PTFILTERCAPS_MINFANISOTROPIC) && caps.maxAnisotropy >= 4 &&
        !(compat & T::Compat(DX_COMPAT_NO_ANISOTROPY)))
        f |= DX_CAPS_ANISOTROPIC;
    if (caps.textureFilterCaps & PLATGFX_PTFILTERCAPS_MIPFLINEAR)
        f |= DX_CAPS_TRILINEAR;
    if (caps.caps2 & PLATGFX_CAPS2_FULLSCREENGAMMA)
        f |= DX_CAPS_GAMMA;
    if (a->deviceType == PLATGFX_DEVTYPE_HAL)
        f |= DX_CAPS_HAL;
    if (caps.devCaps & PLATGFX_DEVCAPS_HWRASTERIZATION)
        f |= DX_CAPS_HW_RASTER;
    if (caps.devCaps & PLATGFX_DEVCAPS_HWTRANSFORMANDLIGHT)
        f |= DX_CAPS_HW_TNL;
    // Set for conditional support too, not just when the power-of-two restriction is absent.
    if ((caps.textureCaps & PLATGFX_PTEXTURECAPS_NONPOW2CONDITIONAL) ||
        !(caps.textureCaps & PLATGFX_PTEXTURECAPS_POW2))
        f |= DX_CAPS_NONPOW2;
    if (DxShaderAtLeast(caps.pixelShaderVersion, 1, 1))
        f |= DX_CAPS_PS11;
    if (DxShaderAtLeast(caps.vertexShaderVersion, 1, 1))
        f |= DX_CAPS_VS11;
    f |= T::ExtraCaps(caps, compat);

    // Corrections, in this order.
    if (compat & T::Compat(DX_COMPAT_FORCE_VS11)) {
        ASSERT_MSG(compat & T::Compat(DX_COMPAT_SOFTWARE_VP), "forced vertex shaders without software processing");
        vsVersion = PlatGfxVsVersion(1, 1);
        f |= DX_CAPS_VS11 | DX_CAPS_HW_TNL;
    }
    // Vertex shaders are dropped when the hardware lacks pixel shaders 1.1, even if they were
    // forced. This precedes the NO_PS11 workaround, so an adapter that loses pixel shaders only
    // through that flag keeps its vertex shaders.
    if ((f & DX_CAPS_VS11) && !(f & DX_CAPS_PS11))
        f &= ~DX_CAPS_VS11;
    if (compat & T::Compat(DX_COMPAT_NO_PS11))
        f &= ~DX_CAPS_PS11;
    if (compat & T::Compat(DX_COMPAT_NO_VS))
        f &= ~DX_CAPS_VS11;
    // Must follow the corrections, since it is told whether vertex shaders survived them.
    T::SetShaderFields(a, caps, vsVersion, (f & DX_CAPS_VS11) != 0);
    if (f & DX_CAPS_VS11)
        f |= DX_CAPS_VS_IN_USE;

    // A failed check just leaves its bit out. QualityMode runs last and receives f with the AA
    // bits already in it; a->capsFlags is still 0 at that point.
    if (!(compat & T::Compat(DX_COMPAT_NO_MULTISAMPLE))) {
        const u32 bits[3] = {DX_CAPS_AA1, DX_CAPS_AA2, DX_CAPS_AA3};
        for (u32 i = 0; i < 3; ++i)
            if (!PlatGfxFailed(T::CheckMultiSample(s.api, ordinal, 2 + i, nullptr)))
                f |= bits[i];
        f |= T::QualityMode(s.api, a, f);
    }
    a->capsFlags = f;
}

template <class T>
bool DxLoad() {
    // Each stage is kept once it succeeds, so a call after a failed one resumes there: with the
    // module loaded but no library object, only the object is tried again.
    DxState<T>& s = DxS<T>();
    if (!s.module) {
        s.module = PlatGfxLoadLibrary(T::kLibrary);
        if (!s.module)
            return false;
    }
    if (!s.api) {
        PlatGfxProc proc = PlatGfxGetProcAddress(s.module, T::kCreateExport);
        if (!proc)
            return false;
        s.api = T::Create(proc);
        if (!s.api)
            return false;
        // s.api has to be set before this, because DxAddAdapter queries through it. The final
        // SetCapacity trims the storage to the adapters that were accepted.
        s.adapters.SetCapacity(0, 0);
        u32 n = s.api->GetAdapterCount();
        for (u32 i = 0; i < n; ++i)
            DxAddAdapter<T>(i);
        s.adapters.SetCapacity(s.adapters.Count(), s.adapters.Count());
    }
    return true;
}

// The library object without counting; null when it cannot be had.
template <class T>
typename T::Api* DxBindGet() {
    return DxLoad<T>() ? DxS<T>().api : nullptr;
}

// Counts one reference even when loading fails.
template <class T>
bool DxBindAcquire() {
    // Counting before loading means a caller must pair this with DxBindRelease even when it
    // returned false.
    ++DxS<T>().refs;
    return DxLoad<T>();
}

template <class T>
void DxBindRelease() {
    DxState<T>& s = DxS<T>();
    ASSERT_MSG(s.refs > 0, "binding released more often than acquired");
    // Unloads at 0 even if the library was first loaded by an uncounted DxBindGet; the next query
    // loads it again.
    if (--s.refs == 0)
        DxUnload<T>();
}

// Copies adapter `index` of the list; false when out of range.
template <class T>
bool DxAdapterCopy(u32 index, typename T::Adapter* out) {
    DxState<T>& s = DxS<T>();
    // Does not load the library, so before the first successful load the list is empty and even
    // index 0 gives false.
    if (index >= s.adapters.Count())
        return false;
    *out = s.adapters[index];
    return true;
}

// Reads an adapter query: the library must be bound and the adapter listed.
template <class T, class Cmd>
u32 DxAdapterQuery(const GrDdiHeader* h, Cmd* cmd, typename T::Api** api) {
    // The size check must come before the copy, which reads sizeof(Cmd) bytes from the record. The
    // command is copied out before loading, and on failure the caller passes the result straight
    // on.
    ASSERT(h->size >= sizeof(Cmd));
    std::memcpy(cmd, h, sizeof(Cmd));
    *api = DxBindGet<T>();
    if (!*api)
        return DDI_NO_LIBRARY;
    if (cmd->adapter >= DxS<T>().adapters.Count())
        return DDI_NO_DEVICE;
    return DDI_OK;
}

template <class T>
u32 DxAdapterInfo(typename T::Device*, const GrDdiHeader* h) {
    GrDdiCmdAdapterInfo cmd;
    typename T::Api* api = nullptr;
    if (u32 r = DxAdapterQuery<T>(h, &cmd, &api); r != DDI_OK)
        return r;
    const typename T::Adapter& a = DxS<T>().adapters[cmd.adapter];
    PlatGfxAdapterIdentifier id{};
    ASSERT_MSG(!PlatGfxFailed(api->GetAdapterIdentifier(a.ordinal, T::kIdentifierFlags, &id)),
               "GetAdapterIdentifier failed");
    // Each output is optional: a null pointer, or a zero name capacity, skips that value without
    // failing the command.
    if (cmd.name && cmd.nameCapacity)
        OsAnsiToWide(cmd.name, id.description, cmd.nameCapacity);
    if (cmd.flags)
        *cmd.flags = a.capsFlags;
    if (cmd.word2)
        *cmd.word2 = a.videoMemory;
    return DDI_OK;
}

template <class T>
u32 DxDisplayMode(typename T::Device*, const GrDdiHeader* h) {
    GrDdiCmdDisplayMode cmd;
    typename T::Api* api = nullptr;
    if (u32 r = DxAdapterQuery<T>(h, &cmd, &api); r != DDI_OK)
        return r;
    u32 ordinal = DxS<T>().adapters[cmd.adapter].ordinal;
    // Mode indices start at 0, so an index equal to the count is already out of range.
    if (cmd.mode >= T::ModeCount(api, ordinal))
        return DDI_BAD_MODE;
    PlatGfxDisplayMode m{};
    ASSERT_MSG(!PlatGfxFailed(T::EnumMode(api, ordinal, cmd.mode, &m)), "EnumAdapterModes failed");
    // Colour depth is reported as 24 or 16 only. X8R8G8B8 gives 24 although a pixel takes 32 bits,
    // and a format outside the range, such as R5G6B5, gives 16.
    u32 bits = (m.format >= PLATGFX_FMT_R8G8B8 && m.format <= PLATGFX_FMT_X8R8G8B8) ? 24 : 16;
    if (cmd.width)
        *cmd.width = m.width;
    if (cmd.height)
        *cmd.height = m.height;
    if (cmd.bitsPerPixel)
        *cmd.bitsPerPixel = bits;
    if (cmd.refresh)
        *cmd.refresh = m.refreshRate;
    return DDI_OK;
}

// ---- Entry and dispatch ----

template <class T>
typename T::Device* DxSlot(u32 index) {
    DxState<T>& s = DxS<T>();
    // The bounds check matters within a buffer too: a record that trims the table can leave the
    // running call's index past its end.
    return index < s.table.Count() ? s.table[index] : nullptr;
}

// Drops trailing empty slots; an empty table forgets its owner thread.
template <class T>
void DxTrim() {
    DxState<T>& s = DxS<T>();
    // Empty slots in the middle stay, because a device is known by its index: {A, null, null}
    // shrinks to {A}, but {null, B} keeps both. Clearing the owner lets another thread take over.
    u32 n = s.table.Count();
    while (n && !s.table[n - 1])
        --n;
    s.table.Truncate(n);
    if (!n)
        s.owner = 0;
}

// Expects the slot that DxExecute made and finds it through T::current. A trim earlier in the same
// buffer may have removed that slot, and then the assertion stops the creation.
template <class T>
u32 DxCreate(typename T::Device*, const GrDdiHeader* h) {
    ASSERT(h->size >= sizeof(GrDdiCmdCreate));
    GrDdiCmdCreate cmd;
    std::memcpy(&cmd, h, sizeof(cmd));
    DxState<T>& s = DxS<T>();
    ASSERT(cmd.callbacks != nullptr);
    std::memcpy(&s.callbacks, cmd.callbacks, sizeof(s.callbacks));
    ASSERT_MSG(T::current < s.table.Count(), "device slot missing");
    ASSERT_MSG(s.table[T::current] == nullptr, "device created twice");
    auto* dev = new typename T::Device();
    T::Construct(dev);
    // Stored before the device step runs. A failing result does not undo this: the object stays in
    // its slot until a destroy record deletes it.
    s.table[T::current] = dev;
    dev->index = T::current;
    if (!s.create)
        DxNotBuilt("device creation not built", __LINE__);
    return s.create(dev, h);
}

// Accepts a null device and then just clears and trims. Otherwise the device step runs first,
// while the object is intact, then T::Destruct, then delete; the result of the device step is not
// passed on.
template <class T>
u32 DxDestroy(typename T::Device* dev, const GrDdiHeader* h) {
    DxState<T>& s = DxS<T>();
    if (dev) {
        if (!s.destroy)
            DxNotBuilt("device destruction not built", __LINE__);
        s.destroy(dev, h);
        T::Destruct(dev);
        delete dev;
    }
    // Clearing the slot makes the next record of the same buffer see no device instead of a
    // deleted one.
    if (T::current < s.table.Count())
        s.table[T::current] = nullptr;
    DxTrim<T>();
    return DDI_OK;
}

template <class T>
u32 DxRelease(typename T::Device* dev, const GrDdiHeader* h) {
    ASSERT(h->size >= sizeof(GrDdiCmdReleaseId));
    GrDdiCmdReleaseId cmd;
    std::memcpy(&cmd, h, sizeof(cmd));
    // Checked before indexing the release table, which has 12 entries; T::ReleaseType narrows the
    // types further for each back end.
    ASSERT_MSG(cmd.type < 12 && T::ReleaseType(cmd.type), "release of an unknown id type");
    auto fn = DxS<T>().release[cmd.type];
    if (!fn)
        DxNotBuilt("release not built", __LINE__);
    fn(dev, cmd.id);
    return DDI_OK;
}

// An adapter query can arrive before a device exists, yet DxExecute has already added a slot and
// claimed the thread for it. Trimming undoes both, so a later call may come from another thread.
template <class T>
u32 DxAdapterInfoTrim(typename T::Device* dev, const GrDdiHeader* h) {
    u32 r = DxAdapterInfo<T>(dev, h);
    DxTrim<T>();
    return r;
}

// Batch draw records belong inside a GR_DDI_BATCH, whose full length the main walk steps over.
// Reaching one through the handler table means it stood alone in the buffer.
template <class T>
u32 DxOutsideBatch(typename T::Device*, const GrDdiHeader*) {
    AssertFatal("Encountered draw command outside of draw batch", TL_FILE, __LINE__);
}

template <class T>
u32 DxHandlerNotBuilt(typename T::Device*, const GrDdiHeader*) {
    DxNotBuilt("handler not built", __LINE__);
}

// The slots this part fills; the others wait for their handlers.
template <class T>
void DxDefaultHandlers(DxState<T>& s) {
    // Filling every slot first guarantees that dispatch never calls through a null handler.
    // T::FillHandlers comes last so that a back end can replace the entries set here.
    for (auto& h : s.handlers)
        h = &DxHandlerNotBuilt<T>;
    s.handlers[GR_DDI_CREATE_DEVICE] = &DxCreate<T>;
    s.handlers[GR_DDI_DESTROY_DEVICE] = &DxDestroy<T>;
    s.handlers[GR_DDI_BATCH_TEXTURE_SET] = &DxOutsideBatch<T>;
    s.handlers[GR_DDI_BATCH_DRAW_DYNAMIC] = &DxOutsideBatch<T>;
    s.handlers[GR_DDI_BATCH_DRAW_STATIC] = &DxOutsideBatch<T>;
    s.handlers[GR_DDI_ADAPTER_INFO] = &DxAdapterInfoTrim<T>;
    s.handlers[GR_DDI_DISPLAY_MODE] = &DxDisplayMode<T>;
    s.handlers[GR_DDI_RELEASE_ID] = &DxRelease<T>;
    for (auto& r : s.release)
        r = nullptr;
    T::FillHandlers(s);
}

// One record: its advance and, unless a guard skipped it, its result.
// Returns false when the record was skipped with the previous result kept.
template <class T>
bool DxDispatchOne(u32 index, typename T::Device* dev, const GrDdiHeader* h, u32 left, u32* advance,
                   u32* result) {
    // The order counts: the header must fit before its size is read, and the size must be valid
    // before anything beyond the header is.
    ASSERT_MSG(left >= sizeof(GrDdiHeader), "command record cut short");
    const u32 size = h->size;
    // A record shorter than its header would stall the walk; one longer than
    // the buffer would be read past its end.
    ASSERT_MSG(size >= sizeof(GrDdiHeader), "command record size below 8");
    ASSERT_MSG(size <= left, "command record beyond the buffer");
    const u32 op = h->opcode;
    *advance = size;
    // A batch advances by its length, which covers the records inside it: with a length of 200 the
    // walk moves on 200 bytes, whatever the header's own size says.
    if (op == GR_DDI_BATCH) {
        ASSERT(size >= sizeof(GrDdiCmdBatch));
        u32 length = reinterpret_cast<const GrDdiCmdBatch*>(h)->length;
        ASSERT_MSG(length >= sizeof(GrDdiCmdBatch), "draw batch length below its header");
        ASSERT_MSG(length <= left, "draw batch beyond the buffer");
        *advance = length;
    }
    T::current = index;
    DxState<T>& s = DxS<T>();
    // The range test guards the handler index below. Opcodes 19, 31 and GR_DDI_BATCH_PROGRAM lie
    // inside the table but are refused all the same.
    const bool unknown = op >= GR_DDI_OPCODE_COUNT || op == 19 || op == 31 || op == GR_DDI_BATCH_PROGRAM;
    // The branch not taken is discarded at compile time, so a device type needs only the fields
    // that its own branch reads, such as sceneOpen.
    if constexpr (T::kDx9) {
        if (unknown) {
            *result = DDI_UNKNOWN;
            return true;
        }
        switch (op) {
            case GR_DDI_BATCH:
                // With the scene open on a lost or failed device the batch counts as done. With no
                // scene open its handler still runs.
                if (dev && dev->sceneOpen && (dev->lost || dev->internalError)) {
                    *result = DDI_OK;
                    return true;
                }
                break;
            case GR_DDI_MATERIAL_SUPPORTED:
                if (!dev || !dev->device) {
                    *result = DDI_NO_DEVICE;
                    return true;
                }
                if (dev->lost) {
                    *result = DDI_LOST;
                    return true;
                }
                break;
            // The handler's result is dropped, and a missing or lost device also answers DDI_OK.
            case GR_DDI_WANTED_TEXTURES:
                if (dev && !dev->lost)
                    s.handlers[op](dev, h);
                *result = DDI_OK;
                return true;
            case GR_DDI_TEXTURE_REGION:
                // On a lost device the texture is released instead of updated. The size is
                // asserted here because the handler that would otherwise receive the record is
                // bypassed.
                if (dev && dev->lost) {
                    ASSERT(h->size >= sizeof(GrDdiCmdTextureRegion));
                    auto fn = s.release[GR_ID_TYPE_TEXTURE_RELEASE];
                    if (!fn)
                        DxNotBuilt("texture release not built", __LINE__);
                    fn(dev, reinterpret_cast<const GrDdiCmdTextureRegion*>(h)->textureId);
                } else {
                    s.handlers[op](dev, h);
                }
                *result = DDI_OK;
                return true;
            default:
                break;
        }
    } else {
        ASSERT_MSG(!unknown, "unknown command on the older back end");
        switch (op) {
            case GR_DDI_BATCH:
                // Returning false keeps the previous record's result, whereas the branch above
                // reports DDI_OK for a skipped batch.
                if (dev && dev->internalError)
                    return false;
                break;
            case GR_DDI_WANTED_TEXTURES:
                // Called even with a null or lost device, unlike in the other branch, so this
                // handler must cope with both.
                s.handlers[op](dev, h);
                *result = DDI_OK;
                return true;
            case GR_DDI_TEXTURE_REGION:
                if (dev && dev->lost)
                    return false;
                break;
            default:
                break;
        }
    }
    *result = s.handlers[op](dev, h);
    return true;
}

template <class T>
u32 DxExecute(u32 index, u32 bytes, const void* records) {
    DxState<T>& s = DxS<T>();
    const u64 me = PlatThreadCurrentId();
    // Claimed even for an empty buffer, and held until DxTrim finds no device left.
    if (!s.owner)
        s.owner = me;
    else
        ASSERT_MSG(s.owner == me, "back end called from a second thread");
    // New slots are nulled explicitly because null is what marks a slot as empty. With one slot
    // and index 2, slots 1 and 2 are added.
    if (s.table.Count() < index + 1) {
        u32 old = s.table.Count();
        s.table.GrowTo(index + 1, index + 1);
        for (u32 i = old; i <= index; ++i)
            s.table[i] = nullptr;
    }
    // The older processors' single-precision step has no equivalent here:
    // the arithmetic is SSE and already rounds every float operation.
    u32 result = DDI_OK;
    const auto* p = static_cast<const u8*>(records);
    u32 left = bytes;
    while (left) {
        u32 advance = 0;
        u32 r = result;
        // The slot is looked up again for each record, so records after a create see the new
        // device and records after a destroy see null. The last record that was not skipped
        // decides the result: DDI_FAILED followed by DDI_OK returns DDI_OK.
        if (DxDispatchOne<T>(index, DxSlot<T>(index), reinterpret_cast<const GrDdiHeader*>(p), left,
                             &advance, &r))
            result = (r == DDI_LOST || r == DDI_INTERNAL_ERROR) ? DDI_OK : r;
        p += advance;
        // Clamped so that the unsigned count ends at 0 and cannot wrap round.
        left -= advance < left ? advance : left;
    }
    return result;
}

// Test hooks: fill a handler slot, a release slot or the device life steps.
template <class T>
void DxSetHandler(u32 opcode, typename DxState<T>::Handler fn) {
    ASSERT(opcode < GR_DDI_OPCODE_COUNT);
    // Null puts the fatal stub back, not the handler that DxDefaultHandlers or T::FillHandlers had
    // installed.
    DxS<T>().handlers[opcode] = fn ? fn : &DxHandlerNotBuilt<T>;
}

// Forgets the devices' table, owner, binding and the video memory; no
// device may exist.
template <class T>
void DxTestReset() {
    DxState<T>& s = DxS<T>();
    // Checked first because emptying the table would lose the pointers to devices still alive.
    for (u32 i = 0; i < s.table.Count(); ++i)
        ASSERT_MSG(s.table[i] == nullptr, "test reset with a device alive");
    s.table.SetCapacity(0, 0);
    s.owner = 0;
    s.refs = 0;
    DxUnload<T>();
    s.videoMemoryKnown = false;
    s.videoMemory = 0;
    s.create = nullptr;
    s.destroy = nullptr;
    // Also clears the release slots, so handlers installed by one test do not carry over into the
    // next.
    DxDefaultHandlers<T>(s);
}
