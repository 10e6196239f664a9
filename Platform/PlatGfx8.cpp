/*
 * Gives the older Direct3D 8 style interface by translating each call for a newer core object.
 * PlatGfxCreate8 makes the interface object, whose CreateDevice converts the parameters, lets the
 * core build its device and wraps it. The wrapper keeps only what the core has no place for:
 * shader handles, the base vertex, the depth bias and the software vertex processing switch.
 * Methods either forward to the core, or check and act here and then write to the core's log
 * through PLATGFX8_CALL and PLATGFX8_DONE. Shaders must be created before their handles are set,
 * and the handle maps own one reference to each shader object until it is deleted or the device
 * goes.
 */
#include "Platform/PlatGfx8.h"

#include <algorithm>
#include <cstring>

#include "Platform/PlatGfxInternal.h"

using namespace platgfx;

namespace {

// The caps as the older shape reports them.
void OlderCaps(const PlatGfxAdapterConfig& a, PlatGfxCaps* c) {
    // Both flag bits are cleared before they are set, because the caps arrive filled in by the
    // core and may already hold either value.
    c->caps2 &= ~PLATGFX_CAPS2_CANRENDERWINDOWED;
    if (a.canRenderWindowed)
        c->caps2 |= PLATGFX_CAPS2_CANRENDERWINDOWED;
    c->vertexProcessingCaps &= ~PLATGFX_VTXPCAPS_NO_VSDT_UBYTE4;
    if (!a.ubyte4Readable)
        c->vertexProcessingCaps |= PLATGFX_VTXPCAPS_NO_VSDT_UBYTE4;
    c->numSimultaneousRTs = 1;
    // The minimum can only lower the count: with 256 registers in the caps and 96 in the
    // configuration, 96 is reported. VertexConstants() uses the same rule, so the reported limit
    // and the enforced one must change together.
    c->maxVertexShaderConst = std::min(c->maxVertexShaderConst, a.olderVertexShaderConst);
}

// The value initialisation matters: a field of the newer structure that is not assigned below
// still has a defined value when the core reads it.
PlatGfxPresentParams Newer(const PlatGfx8PresentParams& p) {
    PlatGfxPresentParams n{};
    n.backBufferWidth = p.backBufferWidth;
    n.backBufferHeight = p.backBufferHeight;
    n.backBufferFormat = p.backBufferFormat;
    n.backBufferCount = p.backBufferCount;
    n.multiSampleType = p.multiSampleType;
    n.swapEffect = p.swapEffect;
    n.deviceWindow = p.deviceWindow;
    n.windowed = p.windowed;
    n.enableAutoDepthStencil = p.enableAutoDepthStencil;
    n.autoDepthStencilFormat = p.autoDepthStencilFormat;
    n.flags = p.flags;
    n.fullScreenRefreshRate = p.fullScreenRefreshRate;
    n.presentationInterval = p.presentationInterval;
    return n;
}

// Hands back only the back buffer's size, format and count; the other fields keep what the caller
// passed in.
void Older(const PlatGfxPresentParams& n, PlatGfx8PresentParams* p) {
    p->backBufferWidth = n.backBufferWidth;
    p->backBufferHeight = n.backBufferHeight;
    p->backBufferFormat = n.backBufferFormat;
    p->backBufferCount = n.backBufferCount;
}

// Windowed swap chains take no refresh rate and no interval in this shape.
bool OlderParamsValid(const PlatGfx8PresentParams& p) {
    // Full-screen parameters pass here whatever their rate and interval.
    return !p.windowed || (!p.fullScreenRefreshRate && p.presentationInterval == PLATGFX_PRESENT_INTERVAL_DEFAULT);
}

// Input registers of the older shaders and the usage each stands for.
bool RegisterUsage(uint32_t reg, uint32_t* usage, uint32_t* index) {
    static const uint8_t kUsage[] = {PLATGFX_DECLUSAGE_POSITION, PLATGFX_DECLUSAGE_BLENDWEIGHT,
                                     PLATGFX_DECLUSAGE_BLENDINDICES, PLATGFX_DECLUSAGE_NORMAL,
                                     4 /* point size */, PLATGFX_DECLUSAGE_COLOR, PLATGFX_DECLUSAGE_COLOR};
    // Registers 0 to 6 come from the table. Colour appears twice, so register 5 gives colour index
    // 0 and register 6 gives colour index 1.
    if (reg < 7) {
        *usage = kUsage[reg];
        *index = reg == 6 ? 1 : 0;
        return true;
    }
    // Registers 7 to 14 are texture coordinates 0 to 7, so register 9 gives index 2.
    if (reg < 15) {
        *usage = PLATGFX_DECLUSAGE_TEXCOORD;
        *index = reg - 7;
        return true;
    }
    // The second position and normal share their usages with registers 0 and 3, and index 1 tells
    // them apart.
    if (reg == 15 || reg == 16) {
        *usage = reg == 15 ? PLATGFX_DECLUSAGE_POSITION : PLATGFX_DECLUSAGE_NORMAL;
        *index = 1;
        return true;
    }
    // From 17 up there is no usage, and CreateVertexShader refuses the declaration.
    return false;
}

// Sampler states the older shape sets as stage states, and their newer numbers.
uint32_t SamplerFromStage(uint32_t type) {
    // The numbers do not run in parallel (25 maps to 3 while 15 maps to 4), so they are listed one
    // by one rather than computed by an offset.
    switch (type) {
    case 13: return 1;   // address u
    case 14: return 2;   // address v
    case 25: return 3;   // address w
    case 15: return 4;   // border colour
    case 16: return 5;   // mag filter
    case 17: return 6;   // min filter
    case 18: return 7;   // mip filter
    case 19: return 8;   // mip LOD bias
    case 20: return 9;   // max mip level
    case 21: return 10;  // max anisotropy
    }
    // Zero can mean "not a sampler state" because the newer numbers used here start at 1;
    // SetTextureStageState relies on it.
    return 0;
}

// For calls on the interface object that are answered here, where there is no device whose Record
// could be used.
void Log(const char* call, const PlatGfxLogArgs& args, PlatGfxResult r, const char* note = "") {
    PlatGfxLogRecord(call, args, r, note);
}

}  // namespace

// ---- Surfaces ----

PlatGfxResult PlatGfx8GetDesc(PlatGfxSurface* surface, PlatGfx8SurfaceDesc* out) {
    PlatGfxSurfaceDesc d{};
    // A null surface or null out is refused before either is touched, and *out is written only on
    // success.
    PlatGfxResult r = surface && out ? surface->GetDesc(&d) : PLATGFX_ERR_INVALIDCALL;
    if (r != PLATGFX_OK)
        return r;
    // Compressed formats are counted in 4 x 4 blocks, rounded up: a 5 x 5 DXT1 surface has 2 x 2
    // blocks of 8 bytes, 32 in all. The product is formed in 64 bits and narrowed to the 32-bit
    // field at the end.
    uint64_t size;
    if (PlatGfxFormatCompressed(d.format))
        size = uint64_t((d.width + 3) / 4) * ((d.height + 3) / 4) * (d.format == PLATGFX_FMT_DXT1 ? 8 : 16);
    else
        size = uint64_t(d.width) * d.height * PlatGfxFormatBytes(d.format);
    *out = {d.format, d.type, d.usage, d.pool, uint32_t(size), d.multiSampleType, d.width, d.height};
    return PLATGFX_OK;
}

// ---- Interface object ----

PlatGfx8* PlatGfxCreate8(uint32_t sdkVersion) {
    // The configuration can force the failure, which lets a caller's handling of a null return be
    // exercised. The log gets a failure code because the function itself can only return a null
    // pointer.
    bool ok = sdkVersion == PLATGFX_SDK_VERSION8 && !PlatGfxConfiguration().createReturnsNull;
    Log("Direct3DCreate8", Args(sdkVersion), ok ? PLATGFX_OK : PLATGFX_E_FAIL);
    return ok ? new PlatGfx8() : nullptr;
}

// The core interface is created with this object and held by one reference until the destructor,
// so core_ is valid in every method.
PlatGfx8::PlatGfx8() : core_(new PlatGfx9()) {}
PlatGfx8::~PlatGfx8() { core_->Release(); }

uint32_t PlatGfx8::AddRef() { return ++refs_; }

uint32_t PlatGfx8::Release() {
    // A count already at zero stays there instead of wrapping round to 0xFFFFFFFF.
    if (!refs_)
        return 0;
    // The new count is kept in a local because refs_ may not be read once the object has deleted
    // itself.
    uint32_t left = --refs_;
    if (!left)
        delete this;
    return left;
}

uint32_t PlatGfx8::GetAdapterCount() { return core_->GetAdapterCount(); }

PlatGfxResult PlatGfx8::GetAdapterIdentifier(uint32_t adapter, uint32_t flags, PlatGfxAdapterIdentifier* out) {
    // Any bit other than the one known flag is refused here, before the core is asked.
    if (flags & ~PLATGFX_ENUM_NO_WHQL_LEVEL) {
        Log("GetAdapterIdentifier", Args(adapter, Hex(flags)), PLATGFX_ERR_INVALIDCALL, "unknown flags");
        return PLATGFX_ERR_INVALIDCALL;
    }
    PlatGfxResult r = core_->GetAdapterIdentifier(adapter, flags, out);
    // Without the certification lookup the level is left unknown.
    if (r == PLATGFX_OK && (flags & PLATGFX_ENUM_NO_WHQL_LEVEL))
        out->whqlLevel = 0;
    return r;
}

uint32_t PlatGfx8::GetAdapterModeCount(uint32_t adapter) {
    const PlatGfxAdapterConfig* a = core_->Adapter(adapter);
    // An adapter the core does not know has no modes, so a loop over the count simply does not
    // run.
    return a ? uint32_t(a->modes.size()) : 0;
}

PlatGfxResult PlatGfx8::EnumAdapterModes(uint32_t adapter, uint32_t mode, PlatGfxDisplayMode* out) {
    const PlatGfxAdapterConfig* a = core_->Adapter(adapter);
    // The order of the tests matters: the adapter is checked before its mode list is read. With
    // three modes, indexes 0 to 2 are accepted.
    PlatGfxResult r = a && out && mode < a->modes.size() ? PLATGFX_OK : PLATGFX_ERR_INVALIDCALL;
    if (r == PLATGFX_OK)
        *out = a->modes[mode];
    Log("EnumAdapterModes", Args(adapter, mode), r);
    return r;
}

PlatGfxResult PlatGfx8::GetAdapterDisplayMode(uint32_t adapter, PlatGfxDisplayMode* out) {
    return core_->GetAdapterDisplayMode(adapter, out);
}

PlatGfxResult PlatGfx8::CheckDeviceType(uint32_t adapter, uint32_t deviceType, uint32_t displayFormat,
                                        uint32_t backBufferFormat, uint32_t windowed) {
    return core_->CheckDeviceType(adapter, deviceType, displayFormat, backBufferFormat, windowed);
}

PlatGfxResult PlatGfx8::CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                          uint32_t usage, uint32_t resourceType, uint32_t format) {
    return core_->CheckDeviceFormat(adapter, deviceType, adapterFormat, usage, resourceType, format);
}

PlatGfxResult PlatGfx8::CheckDeviceMultiSampleType(uint32_t adapter, uint32_t deviceType, uint32_t format,
                                                   uint32_t windowed, uint32_t type) {
    // No quality levels in this shape, and so no non-maskable type either.
    if (type == PLATGFX_MULTISAMPLE_NONMASKABLE) {
        Log("CheckDeviceMultiSampleType", Args(adapter, deviceType, format, windowed, type),
            PLATGFX_ERR_INVALIDCALL, "no non-maskable type");
        return PLATGFX_ERR_INVALIDCALL;
    }
    // The null stands for the quality level output, which callers of this shape have no parameter
    // for.
    return core_->CheckDeviceMultiSampleType(adapter, deviceType, format, windowed, type, nullptr);
}

PlatGfxResult PlatGfx8::CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                               uint32_t renderTargetFormat, uint32_t depthFormat) {
    return core_->CheckDepthStencilMatch(adapter, deviceType, adapterFormat, renderTargetFormat, depthFormat);
}

PlatGfxResult PlatGfx8::GetDeviceCaps(uint32_t adapter, uint32_t deviceType, PlatGfxCaps* out) {
    PlatGfxResult r = core_->GetDeviceCaps(adapter, deviceType, out);
    // The adapter is looked up and dereferenced without a test, on the strength of the core having
    // just accepted the same index. Keep this behind the success check.
    if (r == PLATGFX_OK)
        OlderCaps(*core_->Adapter(adapter), out);
    return r;
}

PlatGfxResult PlatGfx8::CreateDevice(uint32_t adapter, uint32_t deviceType, uint32_t focusWindow,
                                     uint32_t behaviour, PlatGfx8PresentParams* params, PlatGfx8Device** out,
                                     PlatGfxExecutor* executor) {
    // Cleared before anything can fail, so every refusal leaves the caller with a null device.
    if (out)
        *out = nullptr;
    // The null tests come first because OlderParamsValid needs a real structure. All three
    // refusals share one log note.
    if (!params || !out || !OlderParamsValid(*params)) {
        Log("CreateDevice", Args(adapter, deviceType, behaviour), PLATGFX_ERR_INVALIDCALL,
            "windowed swap chains take no refresh rate or interval");
        return PLATGFX_ERR_INVALIDCALL;
    }
    // The core works on a converted copy, so the caller's structure stays unchanged if creation
    // fails.
    PlatGfxPresentParams p = Newer(*params);
    PlatGfx9Device* core = nullptr;
    PlatGfxResult r = core_->CreateDevice(adapter, deviceType, focusWindow, behaviour, &p, &core, executor);
    if (r != PLATGFX_OK)
        return r;
    // Copies back the back buffer values as they stand after the core's call. The wrapper made
    // next takes over the reference in core and gives it up in its own Release.
    Older(p, params);
    *out = new PlatGfx8Device(core);
    return r;
}

// ---- Device ----

PlatGfx8Device::~PlatGfx8Device() = default;

uint32_t PlatGfx8Device::AddRef() { return ++refs_; }

uint32_t PlatGfx8Device::Release() {
    if (!refs_)
        return 0;
    uint32_t left = --refs_;
    if (left)
        return left;
    // The clean-up sits here and not in the destructor, which is defaulted: deleting the object by
    // any other route would leave the shaders and the core device unreleased. The shaders go
    // first, while the core device is still held.
    DropShaders();
    core_->Release();
    delete this;
    return 0;
}

void PlatGfx8Device::DropShaders() {
    // An entry made without a program has no shader, but it does have a declaration, because
    // CreateVertexShader stores an entry only after the declaration was created.
    for (auto& [h, e] : vertexShaders_) {
        if (e.shader)
            e.shader->Release();
        e.declaration->Release();
    }
    vertexShaders_.clear();
    for (auto& [h, s] : pixelShaders_)
        s->Release();
    pixelShaders_.clear();
}

// Opens a method that is carried out here. It leaves call_ and args_ in scope for PLATGFX8_DONE,
// and returns at once with the injected result if the core has one for this call, so it must come
// before any change of state. It expands to several statements, so it needs a braced scope and
// fits only once in each.
#define PLATGFX8_CALL(name, args)                         \
    const char* call_ = name;                             \
    const PlatGfxLogArgs args_ = args;                    \
    {                                                     \
        PlatGfxResult injected_;                          \
        if (core_->Inject(call_, args_, &injected_))      \
            return injected_;                             \
    }
// Leaves the method with its result logged. The do-while makes it a single statement, so it can
// follow an if without braces, and result is evaluated once however complex the expression is.
#define PLATGFX8_DONE(result, note)                       \
    do {                                                  \
        PlatGfxResult r_ = (result);                      \
        core_->Record(call_, args_, r_, note);            \
        return r_;                                        \
    } while (0)

PlatGfxResult PlatGfx8Device::ResourceManagerDiscardBytes(uint32_t bytes) {
    // Nothing is discarded; the call is only logged and reported as done, though an injected
    // result can still make it fail.
    PLATGFX8_CALL("ResourceManagerDiscardBytes", Args(bytes));
    PLATGFX8_DONE(PLATGFX_OK, "");
}

PlatGfxResult PlatGfx8Device::GetDeviceCaps(PlatGfxCaps* out) {
    PlatGfxResult r = core_->GetDeviceCaps(out);
    if (r == PLATGFX_OK)
        OlderCaps(core_->AdapterConfig(), out);
    return r;
}

PlatGfxResult PlatGfx8Device::Reset(PlatGfx8PresentParams* params) {
    if (params && !OlderParamsValid(*params)) {
        // A refused reset leaves the device waiting for a good one, as any failed reset does.
        core_->Record("Reset", Args(Ptr(params)), PLATGFX_ERR_INVALIDCALL, "windowed swap chains take no refresh rate or interval");
        // Only a device in working order is moved to NotReset; one that is already in another lost
        // state keeps that state.
        if (core_->lost_ == PlatGfx9Device::LostState::None)
            core_->lost_ = PlatGfx9Device::LostState::NotReset;
        return PLATGFX_ERR_INVALIDCALL;
    }
    PlatGfxPresentParams p{};
    if (params)
        p = Newer(*params);
    // The core resets from the converted copy, and the caller's structure is updated only if that
    // succeeds.
    PlatGfxResult r = core_->Reset(params ? &p : nullptr);
    if (r == PLATGFX_OK) {
        Older(p, params);
        // These two values live in the wrapper, so they have to be cleared here to match the
        // freshly reset device.
        baseVertex_ = 0;
        zbias_ = 0;
    }
    return r;
}

PlatGfxResult PlatGfx8Device::CreateImageSurface(uint32_t width, uint32_t height, uint32_t format,
                                                 PlatGfxSurface** out) {
    // Image surfaces are plain system memory surfaces in the core. The older call name and its
    // three arguments are passed along with the request.
    return core_->CreateSurface("CreateImageSurface", Args(width, height, format), width, height,
                                format, PLATGFX_POOL_SYSTEMMEM, 0, 0, 0, true, out);
}

PlatGfxResult PlatGfx8Device::CopyRects(PlatGfxSurface* source, const PlatGfxRect* rects, uint32_t count,
                                        PlatGfxSurface* dest, const PlatGfxPoint* points) {
    PLATGFX8_CALL("CopyRects", Args(source, Ptr(rects), count, dest, Ptr(points)));
    // Rectangles and count must agree: a null list needs a count of 0 and means the whole source,
    // while a list needs at least one entry.
    if (!source || !dest || source == dest || (rects && !count) || (!rects && count))
        PLATGFX8_DONE(PLATGFX_ERR_INVALIDCALL, "");
    if (core_->Lost())
        PLATGFX8_DONE(PLATGFX_ERR_DEVICELOST, "");
    const PlatGfxImage& si = source->image_;
    PlatGfxImage& di = dest->image_;
    if (si.format != di.format)
        PLATGFX8_DONE(PLATGFX_ERR_INVALIDCALL, "formats differ");
    if (source->IsDepth() || dest->IsDepth())
        PLATGFX8_DONE(PLATGFX_ERR_INVALIDCALL, "depth surfaces are not copied");
    if (source->multiSample_ || dest->multiSample_)
        PLATGFX8_DONE(PLATGFX_ERR_INVALIDCALL, "multisampled surface");
    if (source->locked_ || dest->locked_)
        PLATGFX8_DONE(PLATGFX_ERR_INVALIDCALL, "surface locked");
    const PlatGfxRect whole{0, 0, int32_t(si.width), int32_t(si.height)};
    // The whole-surface case runs through the same loops as a list of one, and then takes its
    // destination from points[0] if points are given.
    const uint32_t n = rects ? count : 1;
    const bool block = PlatGfxFormatCompressed(si.format);
    const uint32_t bpp = PlatGfxFormatBytes(si.format);
    // Check every rectangle before any byte moves, so a refused call changes nothing.
    for (uint32_t i = 0; i < n; ++i) {
        const PlatGfxRect& r = rects ? rects[i] : whole;
        // Without points a rectangle lands at its own source position. The sums are done in 64
        // bits so that a position near the 32-bit limit plus a width cannot overflow and slip past
        // the bounds test.
        int64_t dx = points ? points[i].x : r.left, dy = points ? points[i].y : r.top;
        // Empty and inverted rectangles give a width or height of zero or less and are refused
        // with those outside the source.
        int64_t w = int64_t(r.right) - r.left, h = int64_t(r.bottom) - r.top;
        if (r.left < 0 || r.top < 0 || w <= 0 || h <= 0 || r.right > int64_t(si.width) ||
            r.bottom > int64_t(si.height))
            PLATGFX8_DONE(PLATGFX_ERR_INVALIDCALL, "source rectangle " + std::to_string(i) + " outside the surface");
        if (dx < 0 || dy < 0 || dx + w > int64_t(di.width) || dy + h > int64_t(di.height))
            PLATGFX8_DONE(PLATGFX_ERR_INVALIDCALL, "rectangle " + std::to_string(i) + " lands outside the destination");
        // ORing the four positions tests them together, as any low bit that is set survives: 4, 8,
        // 2 and 0 give 14, and 14 % 4 is 2, so the 2 is caught. A size that is not a multiple of 4
        // is allowed only where the rectangle ends at the source's edge, such as 8 to 10 in a
        // surface 10 wide.
        if (block && ((r.left | r.top | dx | dy) % 4 || (w % 4 && r.right != int64_t(si.width)) ||
                      (h % 4 && r.bottom != int64_t(si.height))))
            PLATGFX8_DONE(PLATGFX_ERR_INVALIDCALL, "compressed rectangles lie on 4 x 4 blocks");
    }
    // The executor is told before the bytes are read, and told of the write only after the last
    // row is copied; keep the copying between these calls.
    core_->Executor()->Reading(core_, source);
    core_->Executor()->Reading(core_, dest);  // pixels outside the rectangles stay
    for (uint32_t i = 0; i < n; ++i) {
        const PlatGfxRect& r = rects ? rects[i] : whole;
        uint32_t dx = points ? uint32_t(points[i].x) : uint32_t(r.left);
        uint32_t dy = points ? uint32_t(points[i].y) : uint32_t(r.top);
        uint32_t x0 = uint32_t(r.left), y0 = uint32_t(r.top), w = uint32_t(r.right - r.left),
                 h = uint32_t(r.bottom - r.top);
        // From here on positions and sizes count blocks, and bpp and pitch serve as bytes per
        // block and per row of blocks. The rectangle from 8 to 10 becomes block 2 with a width of
        // (2 + 3) / 4 = 1.
        if (block) {
            x0 /= 4, y0 /= 4, dx /= 4, dy /= 4, w = (w + 3) / 4, h = (h + 3) / 4;
        }
        // Rows are copied one at a time because the two surfaces may differ in pitch.
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(&di.bytes[size_t(dy + y) * di.pitch + size_t(dx) * bpp],
                        &si.bytes[size_t(y0 + y) * si.pitch + size_t(x0) * bpp], size_t(w) * bpp);
    }
    core_->Executor()->Written(core_, dest);
    PLATGFX8_DONE(PLATGFX_OK, "");
}

// The limit that both constant uploads and new vertex programs are held to.
uint32_t PlatGfx8Device::VertexConstants() const {
    const PlatGfxAdapterConfig& a = core_->AdapterConfig();
    return std::min(a.caps.maxVertexShaderConst, a.olderVertexShaderConst);
}

PlatGfxResult PlatGfx8Device::SetVertexShaderConstant(uint32_t start, const void* data, uint32_t count) {
    // The sum is taken in 64 bits, so a huge start cannot wrap round to a small number. With 96
    // registers, start 90 takes a count of 6 but not 7. Null data skips this test and is left to
    // the core.
    if (data && uint64_t(start) + count > VertexConstants()) {
        core_->Record("SetVertexShaderConstant", Args(start, Ptr(data), count), PLATGFX_ERR_INVALIDCALL,
                      "beyond the constant registers");
        return PLATGFX_ERR_INVALIDCALL;
    }
    return core_->SetVertexShaderConstantF(start, static_cast<const float*>(data), count);
}

PlatGfxResult PlatGfx8Device::SetRenderTarget(PlatGfxSurface* surface, PlatGfxSurface* depth) {
    PLATGFX8_CALL("SetRenderTarget", Args(surface, depth));
    // A null surface keeps the current target, which is then checked against the new depth surface
    // like any other.
    PlatGfxSurface* target = surface ? surface : core_->renderTarget_;
    if (!target)
        PLATGFX8_DONE(PLATGFX_ERR_INVALIDCALL, "no render target");
    if (!target->IsRenderTarget() || target->pool_ != PLATGFX_POOL_DEFAULT)
        PLATGFX8_DONE(PLATGFX_ERR_INVALIDCALL, "not a render target");
    if (depth && !depth->IsDepth())
        PLATGFX8_DONE(PLATGFX_ERR_INVALIDCALL, "not a depth surface");
    if (depth && (depth->image_.width < target->image_.width || depth->image_.height < target->image_.height))
        PLATGFX8_DONE(PLATGFX_ERR_INVALIDCALL, "depth surface smaller than the target");
    if (depth && depth->multiSample_ != target->multiSample_)
        PLATGFX8_DONE(PLATGFX_ERR_INVALIDCALL, "multisampling differs");
    // Both bindings change only after every check has passed, so a refused call leaves the old
    // pair in place. A null depth is bound as it is, which leaves the device without a depth
    // surface.
    core_->Rebind(core_->renderTarget_, target);
    core_->Rebind(core_->depthStencil_, depth);
    // The viewport goes back to the full target and the depth range 0 to 1 even when the target
    // was kept, so callers must set their own viewport after this call.
    core_->viewport_ = {0, 0, target->image_.width, target->image_.height, 0.0f, 1.0f};
    PLATGFX8_DONE(PLATGFX_OK, "");
}

PlatGfxResult PlatGfx8Device::SetRenderState(uint32_t state, uint32_t value) {
    // Only these two states are kept in the wrapper. The rest go straight to the core, without
    // this method's injection and logging.
    if (state == PLATGFX_RS_ZBIAS || state == PLATGFX_RS_SOFTWAREVERTEXPROCESSING) {
        PLATGFX8_CALL("SetRenderState", Args(state, value));
        if (state == PLATGFX_RS_ZBIAS) {
            if (value > 16)
                PLATGFX8_DONE(PLATGFX_ERR_INVALIDCALL, "depth bias runs 0 to 16");
            zbias_ = value;
            core_->renderStates_[PLATGFX_RS_ZBIAS] = value;  // for the executor; the newer shape has no such state
        } else {
            // Turning the switch on needs a device created with mixed or software processing;
            // turning it off is accepted on any device.
            if (value && !(core_->Behaviour() & (PLATGFX_CREATE_MIXED_VERTEXPROCESSING |
                                                 PLATGFX_CREATE_SOFTWARE_VERTEXPROCESSING)))
                PLATGFX8_DONE(PLATGFX_ERR_INVALIDCALL, "device has no software vertex processing");
            softwareVertexProcessing_ = value;
        }
        PLATGFX8_DONE(PLATGFX_OK, "");
    }
    return core_->SetRenderState(state, value);
}

PlatGfxResult PlatGfx8Device::GetRenderState(uint32_t state, uint32_t* value) {
    if (state == PLATGFX_RS_ZBIAS || state == PLATGFX_RS_SOFTWAREVERTEXPROCESSING) {
        // Reads of the wrapper's own two states are answered from its members and are not logged.
        if (!value)
            return PLATGFX_ERR_INVALIDCALL;
        *value = state == PLATGFX_RS_ZBIAS ? zbias_ : softwareVertexProcessing_;
        return PLATGFX_OK;
    }
    return core_->GetRenderState(state, value);
}

PlatGfxResult PlatGfx8Device::SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) {
    // Type 16 on stage 2, for example, becomes sampler state 5 on sampler 2. Types without a
    // sampler number fall through to the core as stage states.
    if (uint32_t sampler = SamplerFromStage(type)) {
        // Stages map one to one onto samplers 0 to 7; the limit is checked here for the sampler
        // states only.
        if (stage >= 8) {
            core_->Record("SetTextureStageState", Args(stage, type, value), PLATGFX_ERR_INVALIDCALL);
            return PLATGFX_ERR_INVALIDCALL;
        }
        return core_->SetSamplerState(stage, sampler, value);
    }
    return core_->SetTextureStageState(stage, type, value);
}

PlatGfxResult PlatGfx8Device::SetIndices(PlatGfxIndexBuffer* buffer, uint32_t baseVertex) {
    PlatGfxResult r = core_->SetIndices(buffer);
    // The base vertex belongs to the buffer it came with, so a refused buffer leaves the old pair
    // together.
    if (r == PLATGFX_OK)
        baseVertex_ = baseVertex;
    return r;
}

// Turns one older declaration, and a program if given, into a core declaration and a core shader
// stored under one handle. Everything is parsed and checked before the first core object is made,
// so the early refusals have nothing to release. A null function gives an entry with a declaration
// only.
PlatGfxResult PlatGfx8Device::CreateVertexShader(const uint32_t* declaration, const uint32_t* function,
                                                 uint32_t* handle, uint32_t usage) {
    PLATGFX8_CALL("CreateVertexShader", Args(Ptr(declaration), Ptr(function), Hex(usage)));
    if (!declaration || !handle || (usage & ~PLATGFX_USAGE_SOFTWAREPROCESSING))
        PLATGFX8_DONE(PLATGFX_ERR_INVALIDCALL, "");
    *handle = 0;
    PlatGfxVsDeclaration decl;
    std::string error;
    // A declaration longer than this is not one the back ends write.
    if (!PlatGfxVsDeclRead(declaration, 4096, &decl, &error))
        PLATGFX8_DONE(PLATGFX_ERR_INVALIDCALL, "declaration: " + error);
    std::vector<PlatGfxVertexElement> elements;
    std::vector<uint32_t> dcls;
    for (const PlatGfxVsdElement& e : decl.elements) {
        uint32_t u = 0, ui = 0;
        if (!RegisterUsage(e.reg, &u, &ui))
            PLATGFX8_DONE(PLATGFX_ERR_INVALIDCALL, "declaration feeds v" + std::to_string(e.reg));
        // Stream and offset are narrowed to 16 bits in the element below; without this test a
        // larger value would be cut to a wrong one.
        if (e.stream > 0xFFFF || e.offset > 0xFFFF)
            PLATGFX8_DONE(PLATGFX_ERR_INVALIDCALL, "declaration offset out of range");
        elements.push_back({uint16_t(e.stream), uint16_t(e.offset), uint8_t(e.type), 0, uint8_t(u), uint8_t(ui)});
        // Each fed register from v0 to v15 gets three tokens. For v8, texture coordinate 1, the
        // second is 0x80010000 ORed with the usage and the third is 0x900F0008. Register 16 stays
        // in the element list but gets no dcl, as vs_1_1 inputs end at v15.
        if (e.reg < 16) {
            dcls.push_back(PLATGFX_OP_DCL);
            dcls.push_back(0x80000000u | u | ui << 16);
            dcls.push_back(0x900F0000u | e.reg);
        }
    }
    // The core receives only a pointer to the elements, so this end mark is what tells it where
    // the list stops.
    elements.push_back(PLATGFX_DECL_END);
    VertexShaderEntry entry;
    if (function) {
        // The shader reads its inputs as the declaration names them: the
        // core sees the same program with a dcl per fed register.
        size_t length = PlatGfxShaderLength(function, 1u << 16);
        // A length of 0 means no usable program was found within 65536 tokens, and it is tested
        // before the first token is compared.
        if (!length || function[0] != PLATGFX_VS_1_1)
            PLATGFX8_DONE(PLATGFX_ERR_INVALIDCALL, "not a vs_1_1 program");
        PlatGfxShaderProgram program;
        PlatGfxShaderLimits limits;
        // The limit handed to the reader is at least 1, even if the configuration gives no
        // constant registers.
        limits.vertexConstants = std::max(1u, VertexConstants());
        if (!PlatGfxShaderRead(function, length, limits, &program, &error))
            PLATGFX8_DONE(PLATGFX_ERR_INVALIDCALL, error + "\n" + PlatGfxShaderDisassembleRaw(function, length));
        // A program with its own dcl instructions would clash with the ones inserted below.
        if (program.inputsDeclared)
            PLATGFX8_DONE(PLATGFX_ERR_INVALIDCALL, "the declaration, not the program, declares the inputs");
        if (!PlatGfxVsDeclMatch(decl, program, &error))
            PLATGFX8_DONE(PLATGFX_ERR_INVALIDCALL, error);
        std::vector<uint32_t> tokens;
        // The version token has to stay first, so the dcl tokens go between it and the rest of the
        // program.
        tokens.push_back(function[0]);
        tokens.insert(tokens.end(), dcls.begin(), dcls.end());
        tokens.insert(tokens.end(), function + 1, function + length);
        PlatGfxResult r = core_->CreateVertexShader(tokens.data(), &entry.shader);
        if (r != PLATGFX_OK)
            PLATGFX8_DONE(r, "program refused");
    }
    PlatGfxResult r = core_->CreateVertexDeclaration(elements.data(), &entry.declaration);
    if (r != PLATGFX_OK) {
        // The shader was created first and no map entry owns it yet, so it must be released here.
        if (entry.shader)
            entry.shader->Release();
        PLATGFX8_DONE(r, "declaration refused");
    }
    *handle = nextHandle_;
    // Steps of two keep the handles odd, provided the first one is, and SetVertexShader depends on
    // that to tell them from vertex formats. Pixel shaders draw on the same counter, so no number
    // is given to both kinds.
    nextHandle_ += 2;
    vertexShaders_[*handle] = entry;
    PLATGFX8_DONE(PLATGFX_OK, "handle " + Str(*handle));
}

PlatGfxResult PlatGfx8Device::SetVertexShader(uint32_t handle) {
    // An even value, zero included, is a vertex format code and not a handle. The program is
    // unbound first so that the format is not used with an old shader.
    if (!(handle & 1)) {
        PlatGfxResult r = core_->SetVertexShader(nullptr);
        return r == PLATGFX_OK ? core_->SetFVF(handle) : r;
    }
    auto it = vertexShaders_.find(handle);
    if (it == vertexShaders_.end()) {
        core_->Record("SetVertexShader", Args(handle), PLATGFX_ERR_INVALIDCALL, "no such handle");
        return PLATGFX_ERR_INVALIDCALL;
    }
    // The declaration is bound first, and if it is refused the shader is left alone. An entry
    // without a program binds a null shader here.
    PlatGfxResult r = core_->SetVertexDeclaration(it->second.declaration);
    return r == PLATGFX_OK ? core_->SetVertexShader(it->second.shader) : r;
}

PlatGfxResult PlatGfx8Device::DeleteVertexShader(uint32_t handle) {
    PLATGFX8_CALL("DeleteVertexShader", Args(handle));
    auto it = vertexShaders_.find(handle);
    if (it == vertexShaders_.end())
        PLATGFX8_DONE(PLATGFX_ERR_INVALIDCALL, "no such handle");
    // A bound program stays usable until replaced: the core holds its own bind.
    if (it->second.shader)
        it->second.shader->Release();
    it->second.declaration->Release();
    // The handle is not given out again, since the counter only moves forward; a later use of it
    // gets "no such handle".
    vertexShaders_.erase(it);
    PLATGFX8_DONE(PLATGFX_OK, "");
}

PlatGfxResult PlatGfx8Device::CreatePixelShader(const uint32_t* function, uint32_t* handle) {
    if (!handle)
        return core_->CreatePixelShader(nullptr, nullptr);
    *handle = 0;
    PlatGfxPixelShader* shader = nullptr;
    // The core judges the program, and the handle stays 0 if it is refused.
    PlatGfxResult r = core_->CreatePixelShader(function, &shader);
    if (r != PLATGFX_OK)
        return r;
    *handle = nextHandle_;
    nextHandle_ += 2;
    // The map takes over the reference the core returned; DeletePixelShader or DropShaders gives
    // it back.
    pixelShaders_[*handle] = shader;
    return r;
}

PlatGfxResult PlatGfx8Device::SetPixelShader(uint32_t handle) {
    // Zero unbinds the pixel shader. It cannot collide with a real handle, as those are odd.
    if (!handle)
        return core_->SetPixelShader(nullptr);
    auto it = pixelShaders_.find(handle);
    if (it == pixelShaders_.end()) {
        core_->Record("SetPixelShader", Args(handle), PLATGFX_ERR_INVALIDCALL, "no such handle");
        return PLATGFX_ERR_INVALIDCALL;
    }
    return core_->SetPixelShader(it->second);
}

PlatGfxResult PlatGfx8Device::DeletePixelShader(uint32_t handle) {
    PLATGFX8_CALL("DeletePixelShader", Args(handle));
    // Only the pixel shader map is searched, so a vertex shader's handle is refused here.
    auto it = pixelShaders_.find(handle);
    if (it == pixelShaders_.end())
        PLATGFX8_DONE(PLATGFX_ERR_INVALIDCALL, "no such handle");
    it->second->Release();
    pixelShaders_.erase(it);
    PLATGFX8_DONE(PLATGFX_OK, "");
}
