/*
 * Textures come into being on demand: stage binding, a wanted-textures command or a lent surface
 * looks an id up, and a miss asks the engine's callbacks for kind, size and formats, makes the
 * Direct3D object and fills its levels. Use moves the object to the tail of the device's list and
 * adds its bytes to the frame's sum, which the end-of-frame budget compares with video memory to
 * hide or show levels through SetLOD. The device holds the shared state: table, list, stage ids,
 * format masks and the count of reduced textures. The format masks must be detected before
 * anything is created, because creation picks its format from them.
 */
#pragma once
// The back end's textures, told once for both back ends: one object per
// device and texture id, built from the engine's pixel data through its
// texture callbacks, kept in a table by id and a list least recently used
// first; the usable formats, uploads and region updates, stage binding, the
// surfaces lent to the frame operations, and the release and rebuild around
// resets. Also the memory estimate, the first level shown and the per-frame
// budget. The older back end's differences come from its traits (kDx9 and
// its own calls).
#include <cstring>
#include <limits>

#include "Base/rtl/Log.h"
#include "Engine/Dx8/DxBuffer.h"
#include "Engine/Dx8/DxFrame.h"
#include "Engine/Graphics/GrTex.h"

// Texture flags reported by the engine.
enum : u32 {
    // With a level setting of 3 such a texture starts at level 2 instead of 3.
    DX_TEX_SKIP_ONE_LESS = 0x8,
    // The level setting, the budget and creation all leave the first level of such a texture
    // alone.
    DX_TEX_KEEP_LEVELS = 0x10,
    // Keeps the texture out of the budget's candidates; the level setting still applies, and its
    // bytes still count towards the frame's sum.
    DX_TEX_NOT_BUDGETED = 0x20,
    // Has an effect only together with DX_COMPAT_NO_DXT1_ALPHA: the DXT1 candidate is then passed
    // over and the engine's next one is tried.
    DX_TEX_NO_DXT1 = 0x80,
    DX_TEX_HIGH_PRIORITY = 0x200,
    // Puts the texture in the default pool, so it loses its Direct3D object before a reset.
    // Creation clears the flag when it falls back to the placeholder.
    DX_TEX_RENDER_TARGET = 0x10000,
    DX_TEX_TELL_UPLOAD = 0x20000,
};

// One record per id, owned by the device's table and list together and deleted only in
// DxTextureDestroy. The record can outlive its Direct3D objects: after a failed creation or before
// a reset it stays listed with a null texture.
template <class T>
struct DxTextureT {
    using Dev = typename T::Device;
    PlatGfxBaseTexture* texture;
    // System-memory twin, made on first need for a region update of a default-pool texture or for
    // reading a target back, then kept until the texture is released.
    PlatGfxTexture* staging;
    Dev* device;
    // Smallest depth the texture was bound with in its last frame of use. The budget takes levels
    // from the farthest first and gives them back to the nearest.
    float nearestDepth;
    u32 pool;
    u32 width, height;
    u32 flags;
    u32 format;  // engine pixel format, IMG_FMT_COUNT until chosen
    u32 bitsPerPixel;
    // Frame of the last use. It keeps the bytes from being added twice in one frame and tells the
    // budget which textures the frame used.
    u32 lastFrame;
    u32 levels;
    // Most detailed level shown, as passed to SetLOD; it stays at or below levels - 1.
    u32 firstLevel;
    u32 id;
    u32 kind;  // 0 2D, 2 cube
    // Bytes from firstLevel on, so it has to be computed again whenever firstLevel changes.
    u32 memorySize;
    DxTextureT* prev;
    DxTextureT* next;
};

constexpr u32 DX_TEX_MAX_STAGES = 7;

// Indexed by engine format, 0 where Direct3D has no counterpart. The device's masks use one bit of
// a 32-bit word per entry, which limits the table to 32 formats.
inline constexpr u32 kDxTexFormat[IMG_FMT_COUNT] = {
    PLATGFX_FMT_A8R8G8B8, PLATGFX_FMT_X8R8G8B8, PLATGFX_FMT_A4R4G4B4, PLATGFX_FMT_A1R5G5B5,
    PLATGFX_FMT_R8G8B8,   PLATGFX_FMT_R5G6B5,   PLATGFX_FMT_X1R5G5B5, PLATGFX_FMT_R32F,
    PLATGFX_FMT_A8L8,     PLATGFX_FMT_A4L4,     0,                    PLATGFX_FMT_L8,
    PLATGFX_FMT_A8,       0,                    PLATGFX_FMT_V8U8,     PLATGFX_FMT_DXT1,
    PLATGFX_FMT_DXT2,     PLATGFX_FMT_DXT3,     PLATGFX_FMT_DXT4,     PLATGFX_FMT_DXT5,
    0,                    PLATGFX_FMT_DXT5,     PLATGFX_FMT_DXT5,
};
// Runs parallel to kDxTexFormat and must be extended with it. The last two entries map to DXT5 yet
// count as having no alpha.
inline constexpr u8 kDxTexAlpha[IMG_FMT_COUNT] = {1, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0,
                                                  1, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0};

// The Direct3D format of an engine pixel format, 0 when it has none (the
// older library has no float format).
template <class T>
u32 DxTextureD3dFormat(u32 engineFormat) {
    // The bound check also turns IMG_FMT_COUNT, the mark for no format, into 0.
    if (engineFormat >= IMG_FMT_COUNT || (!T::kDx9 && engineFormat == IMG_FMT_R32F))
        return 0;
    return kDxTexFormat[engineFormat];
}

template <class Fn, class T>
Fn DxTexCb(u32 slot) {
    // Fn has to be the signature that belongs to the slot, since the two are passed separately.
    return GrDdiCallback<Fn>(&DxS<T>().callbacks, slot);
}

// The object must be on the list: null links are read as being its head or tail, so unlinking an
// unlisted one would empty the device's list.
template <class T>
void DxTextureUnlink(DxTextureT<T>* t) {
    auto* dev = t->device;
    (t->prev ? t->prev->next : dev->textureHead) = t->next;
    (t->next ? t->next->prev : dev->textureTail) = t->prev;
    t->prev = t->next = nullptr;
}

// The tail is the most recently used end. The object must be off the list, or its old neighbours
// would still point at it.
template <class T>
void DxTextureAppend(DxTextureT<T>* t) {
    auto* dev = t->device;
    t->prev = dev->textureTail;
    t->next = nullptr;
    (dev->textureTail ? dev->textureTail->next : dev->textureHead) = t;
    dev->textureTail = t;
}

template <class T>
void DxTextureGrowTable(typename T::Device* dev, u32 count) {
    const u32 old = dev->textures.Count();
    if (count <= old)
        return;
    // New slots are set to null by hand because a non-null slot is taken for a live object.
    dev->textures.SetCount(count);
    for (u32 i = old; i < count; ++i)
        dev->textures[i] = nullptr;
}

template <class T>
DxTextureT<T>* DxTextureLookup(typename T::Device* dev, u32 id) {
    return id < dev->textures.Count() ? dev->textures[id] : nullptr;
}

template <class T>
DxTextureT<T>* DxTextureCreate(typename T::Device* dev, u32 id);

template <class T>
DxTextureT<T>* DxTextureLookupOrCreate(typename T::Device* dev, u32 id) {
    // An id of 0xFFFFFFFF would make id + 1 wrap to 0; DxTextureBindStages therefore drops the -1
    // of an empty stage before it gets here.
    DxTextureGrowTable<T>(dev, id + 1);
    DxTextureT<T>* t = dev->textures[id];
    return t ? t : DxTextureCreate<T>(dev, id);
}

template <class T>
PlatGfxTexture* DxTextureAs2d(DxTextureT<T>* t) {
    // Right only for kind 0; a cube texture has a different interface behind the same base
    // pointer.
    return static_cast<PlatGfxTexture*>(t->texture);
}

// Drops the Direct3D objects but keeps the record, its id and its place in the list, so that
// DxTextureRestoreAll can find and rebuild it.
template <class T>
void DxTextureReleaseDevice(DxTextureT<T>* t) {
    ComRelease(&t->texture);
    ComRelease(&t->staging);
}

// A usable render target also needs a depth surface that matches it.
template <class T>
bool DxTextureCheckFormat(typename T::Api* api, const typename T::Adapter& a, u32 adapterFormat, u32 usage,
                          u32 format) {
    const PlatGfxResult r =
        api->CheckDeviceFormat(a.ordinal, a.deviceType, adapterFormat, usage, PLATGFX_RTYPE_TEXTURE, format);
    // This code is the ordinary answer no; other failures go to DX_CHECK.
    if (r == PLATGFX_ERR_NOTAVAILABLE)
        return false;
    DX_CHECK(r);
    return true;
}

inline bool DxIs16BitTarget(u32 backBufferFormat) {
    switch (backBufferFormat) {
        case PLATGFX_FMT_R5G6B5: case PLATGFX_FMT_X1R5G5B5: case PLATGFX_FMT_A1R5G5B5:
        case PLATGFX_FMT_A4R4G4B4: case PLATGFX_FMT_X4R4G4B4: return true;
        default: return false;
    }
}

// Needs a texture that exists and can be locked. The engine's callback writes straight into the
// locked memory of one level, using the pitch it is given.
template <class T>
void DxTextureUpload(DxTextureT<T>* t) {
    if (t->kind == 2) {
        auto* cube = static_cast<PlatGfxCubeTexture*>(t->texture);
        auto blt = DxTexCb<GrCbTextureCubeBlt, T>(GR_CB_TEXTURE_CUBE_BLT);
        for (u32 face = 0; face < 6; ++face)
            for (u32 level = 0; level < t->levels; ++level) {
                PlatGfxLockedRect lr{};
                // A level that cannot be locked is left unfilled and the rest still go up; calling
                // the callback would hand it a null pointer.
                if (PlatGfxFailed(cube->LockRect(face, level, &lr, nullptr, 0)))
                    continue;
                blt(t->id, face, lr.bits, t->format, u32(lr.pitch), level);
                DX_CHECK(cube->UnlockRect(face, level));
            }
    } else {
        auto blt = DxTexCb<GrCbTextureBlt, T>(GR_CB_TEXTURE_BLT);
        for (u32 level = 0; level < t->levels; ++level) {
            PlatGfxLockedRect lr{};
            if (PlatGfxFailed(DxTextureAs2d(t)->LockRect(level, &lr, nullptr, 0)))
                continue;
            blt(t->id, lr.bits, t->format, u32(lr.pitch), level);
            DX_CHECK(DxTextureAs2d(t)->UnlockRect(level));
        }
    }
    // Comes after the last level, because the engine is told here that its part of the upload is
    // over.
    if (t->flags & DX_TEX_TELL_UPLOAD)
        DxTexCb<GrCbTextureDiscard, T>(GR_CB_TEXTURE_DISCARD)(t->id);
}

// On failure the output becomes null, so callers may test the texture instead of the result. A
// cube takes its edge from the width and ignores the height.
template <class T>
PlatGfxResult DxTextureMake(typename T::Device* dev, u32 kind, u32 w, u32 h, u32 levels, u32 usage, u32 format,
                            u32 pool, PlatGfxBaseTexture** out) {
    if (kind == 2) {
        // The typed local is needed because a pointer to a derived pointer does not convert to a
        // pointer to a base pointer.
        PlatGfxCubeTexture* c = nullptr;
        const PlatGfxResult r = T::MakeCube(dev, w, levels, usage, format, pool, &c);
        *out = PlatGfxFailed(r) ? nullptr : c;
        return r;
    }
    PlatGfxTexture* t = nullptr;
    const PlatGfxResult r = T::MakeTexture(dev, w, h, levels, usage, format, pool, &t);
    *out = PlatGfxFailed(r) ? nullptr : t;
    return r;
}

// The bytes a texture takes from `level` on.
template <class T>
u32 DxTextureMemorySize(const DxTextureT<T>* t, u32 level) {
    // The remainder keeps the shift below 32, where it would be undefined. A texture with a single
    // level has nothing to skip and counts in full.
    const u32 s = t->levels == 1 ? 0 : level % 32;
    // A side never shrinks below 1: 256 by 4 at level 3 counts as 32 by 1.
    const u64 w = (t->width >> s) ? (t->width >> s) : 1;
    const u64 h = (t->height >> s) ? (t->height >> s) : 1;
    const u64 a = w * h * t->bitsPerPixel / 8;
    // A full chain adds about a third to its top level. For 256 by 256 at 32 bits with 9 levels,
    // level 0 gives 349525 bytes and level 1 gives 87381.
    const u64 size = t->levels > 1 ? 4 * a / 3 : a;
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(size);
}

// 1 when the first level shown changed.
template <class T>
u32 DxTextureSetFirstLevel(DxTextureT<T>* t, u32 level) {
    auto* dev = t->device;
    // Only managed textures support SetLOD. Textures of 4 by 4 or less, and those already at the
    // level, answer 0, and the budget then does not count them as changed.
    if (!t->texture || (t->flags & DX_TEX_KEEP_LEVELS) || t->pool != PLATGFX_POOL_MANAGED ||
        (t->width <= 4 && t->height <= 4) || level == t->firstLevel)
        return 0;
    const bool wasAbove = dev->levelSetting < t->firstLevel;
    // With 9 levels a request for 12 ends at 8, so at least the smallest level stays visible.
    t->firstLevel = level < t->levels - 1 ? level : t->levels - 1;
    t->texture->SetLOD(t->firstLevel);
    // reducedCount holds the textures shown below the level setting. With the setting at 1, going
    // from 1 to 2 adds one, and going from 2 to 3 adds nothing.
    if (!wasAbove && t->firstLevel > dev->levelSetting)
        ++dev->reducedCount;
    // Counts down on landing exactly at the setting, which the budget does because it gives levels
    // back one at a time.
    if (wasAbove && t->firstLevel == dev->levelSetting)
        --dev->reducedCount;
    t->memorySize = DxTextureMemorySize(t, t->firstLevel);
    return 1;
}

template <class T>
void DxTextureSetLevelSetting(typename T::Device* dev, u32 value) {
    if (value == dev->levelSetting)
        return;
    dev->levelSetting = value;
    dev->reducedCount = 0;
    // While the device is lost the new value is just stored and no texture is called; textures
    // created later read it.
    if (dev->lost)
        return;
    for (DxTextureT<T>* t = dev->textureHead; t; t = t->next) {
        // Zero is handled first because value - 1 would wrap for the textures that skip one level
        // less.
        const u32 level = value == 0 ? 0 : (t->flags & DX_TEX_SKIP_ONE_LESS) ? value - 1 : value;
        DxTextureSetFirstLevel(t, level);
    }
}

// Fills the masks that DxTextureCreate chooses from. It needs a depth surface bound to the device,
// as a format counts as a target only if it matches that surface.
template <class T>
void DxTextureDetectFormats(typename T::Device* dev) {
    PlatGfxSurface* depth = nullptr;
    DX_CHECK(dev->device->GetDepthStencilSurface(&depth));
    PlatGfxSurfaceDesc desc{};
    DX_CHECK(depth->GetDesc(&desc));
    // The query added a reference, and a surface still held would make a later device reset fail.
    depth->Release();
    PlatGfxDisplayMode mode{};
    DX_CHECK(T::GetDisplayMode(dev, &mode));
    // The loop below can only set bits, and this runs again after resets, so the former answers
    // are cleared first.
    dev->adapter.capsFlags &= ~(DX_CAPS_RT_TEXTURES | DX_CAPS_RT_ALPHA);
    dev->textureMask = dev->targetMask = 0;
    typename T::Api* api = DxS<T>().api;
    const typename T::Adapter& a = dev->adapter;
    for (u32 c = 0; c < IMG_FMT_COUNT; ++c) {
        const u32 format = DxTextureD3dFormat<T>(c);
        if (!format)
            continue;
        // Comes before both checks, so these formats serve neither for sampling nor as targets on
        // such an adapter.
        if ((a.compatFlags & T::Compat(DX_COMPAT_NO_RGB8_FORMATS)) &&
            (c == IMG_FMT_ARGB8888 || c == IMG_FMT_XRGB8888 || c == IMG_FMT_RGB888))
            continue;
        if (DxTextureCheckFormat<T>(api, a, mode.format, 0, format))
            dev->textureMask |= 1u << c;
        // The texture bit is already set by now; this adapter merely gets no target formats.
        if (a.compatFlags & T::Compat(DX_COMPAT_NO_RT_TEXTURES))
            continue;
        if (!DxTextureCheckFormat<T>(api, a, mode.format, PLATGFX_USAGE_RENDERTARGET, format))
            continue;
        const PlatGfxResult r =
            api->CheckDepthStencilMatch(a.ordinal, a.deviceType, mode.format, format, desc.format);
        if (r == PLATGFX_ERR_NOTAVAILABLE)
            continue;
        DX_CHECK(r);
        dev->targetMask |= 1u << c;
        dev->adapter.capsFlags |= DX_CAPS_RT_TEXTURES;
        // One target format with alpha is enough; DxTextureCreate reads this bit when it decides
        // whether a refused target is fatal.
        if (kDxTexAlpha[c])
            dev->adapter.capsFlags |= DX_CAPS_RT_ALPHA;
    }
}

// Whether candidate `f` (of `bits` bits) serves as a render target. The
// older back end takes a first candidate without alpha only in the back
// buffer's own format.
template <class T>
bool DxTextureTargetOk(typename T::Device* dev, u32 f, u32 bits, u32 first) {
    const u32 compat = dev->adapter.compatFlags;
    if (!T::kDx9 && !kDxTexAlpha[first])
        return DxTextureD3dFormat<T>(f) == dev->backBufferDesc.format && (dev->targetMask >> f & 1);
    // Example: with the compatibility flag set and an X8R8G8B8 back buffer, a 16-bit candidate is
    // refused even if its bit is in targetMask; with an R5G6B5 back buffer it may pass.
    return !(bits == 16 && (compat & T::Compat(DX_COMPAT_RT16_ON_16BIT)) &&
             !DxIs16BitTarget(dev->backBufferDesc.format)) &&
           (dev->targetMask >> f & 1);
}

// The render target's Direct3D texture. The newer back end tries again after
// evicting managed resources; the older one makes room first, once.
template <class T>
void DxTextureMakeTarget(DxTextureT<T>* t, u32 format) {
    auto* dev = t->device;
    if constexpr (T::kDx9) {
        PlatGfxResult r = DxTextureMake<T>(dev, t->kind, t->width, t->height, t->levels, PLATGFX_USAGE_RENDERTARGET,
                                           format, t->pool, &t->texture);
        if (PlatGfxFailed(r)) {
            // Managed textures keep a system-memory copy, so evicting them frees video memory
            // without losing their pixels.
            dev->device->EvictManagedResources();
            // A batch still draws from the buffers; only outside one do they go.
            if (!dev->geo.inBatch)
                DxBufferReleaseAll<T>(dev);
            // The result is not looked at: a second failure leaves the texture null, which
            // DxTextureGetTarget reports as missing video memory.
            DxTextureMake<T>(dev, t->kind, t->width, t->height, t->levels, PLATGFX_USAGE_RENDERTARGET, format,
                             t->pool, &t->texture);
        }
    } else {
        // Zero asks the Direct3D 8 resource manager to discard everything it manages, not nothing.
        dev->device->ResourceManagerDiscardBytes(0);
        // Buffers and shaders may still be in use by an open batch, so they are given up only
        // between batches.
        if (!dev->geo.inBatch) {
            DxBufferReleaseAll<T>(dev);
            DxHook(DxHooksOf<T>().releaseShaders, dev);
        }
        DxTextureMake<T>(dev, t->kind, t->width, t->height, t->levels, PLATGFX_USAGE_RENDERTARGET, format, t->pool,
                         &t->texture);
    }
}

// Asks the engine for kind, size and flags, takes the first candidate format the device accepts,
// makes and fills the texture, then registers the record. It returns a record even if Direct3D
// made no texture, so callers must test the texture itself.
template <class T>
DxTextureT<T>* DxTextureCreate(typename T::Device* dev, u32 id) {
    DxTextureGrowTable<T>(dev, id + 1);
    ASSERT_MSG(!dev->textures[id], "a second texture object for one id");
    const u32 kind = DxTexCb<GrCbTextureGetKind, T>(GR_CB_TEXTURE_GET_KIND)(id);
    ASSERT_MSG(kind == 0 || kind == 2, "texture kind 1");
    ImgSize size{};
    u32 levels = 1, flags = 0;
    DxTexCb<GrCbTextureGetInfo, T>(GR_CB_TEXTURE_GET_INFO)(id, &size, &levels, &flags);
    // Without mipmapped cubes in the hardware the chain is cut to one level, and the upload and
    // memory figure follow from that.
    if (kind == 2 && !(dev->adapter.capsFlags & DX_CAPS_MIP_CUBE))
        levels = 1;

    // The engine's candidates in its order of preference.
    constexpr u32 kNone = IMG_FMT_COUNT;
    const u32 compat = dev->adapter.compatFlags;
    const bool target = (flags & DX_TEX_RENDER_TARGET) != 0;
    u32 chosen = kNone, bits = 0, first = kNone;
    bool anyReal = false;
    auto getFormat = DxTexCb<GrCbTextureGetFormat, T>(GR_CB_TEXTURE_GET_FORMAT);
    // The engine ends its list by answering 0 or by giving a format outside the table.
    for (u32 k = 0;; ++k) {
        u32 f = kNone, b = 0;
        if (!getFormat(id, k, &f, &b) || f >= kNone)
            break;
        // Kept even if this candidate is refused, because the target rules depend on whether the
        // engine's first wish had alpha.
        if (first == kNone)
            first = f;
        // Counted before the DXT1 test, so a candidate passed over there still shows that the
        // engine offered a real format.
        anyReal |= DxTextureD3dFormat<T>(f) != 0;
        if (f == IMG_FMT_DXT1 && (flags & DX_TEX_NO_DXT1) && (compat & T::Compat(DX_COMPAT_NO_DXT1_ALPHA)))
            continue;
        const bool ok = target ? DxTextureTargetOk<T>(dev, f, b, first) : (dev->textureMask >> f & 1) != 0;
        if (ok) {
            chosen = f;
            bits = b;
            break;
        }
    }
    // A render target refused in every format the device has is a fault of
    // the engine's candidates; one without any Direct3D format becomes the
    // placeholder below. The older back end stops only where alpha targets
    // exist or the first candidate has no alpha.
    const bool stop = T::kDx9 || (dev->adapter.capsFlags & DX_CAPS_RT_ALPHA) || (first < kNone && !kDxTexAlpha[first]);
    // The mask is tested again because the older back end can choose by back buffer format. The
    // comparison with kNone must come first, or the shift would use a number that is no format.
    if (target && anyReal && stop && (chosen == kNone || !(dev->targetMask >> chosen & 1))) {
        LogPrintfA(2, "Format %u, BB format %u, Tex formats 0x%x, Rt formats 0x%x, devCaps 0x%x", chosen,
                   dev->backBufferDesc.format, dev->textureMask, dev->targetMask, dev->adapter.capsFlags);
        AssertFatal("unsupported render-target format", TL_FILE, __LINE__);
    }

    // The braces zero the record, so texture, staging, links and firstLevel start out empty.
    auto* t = new DxTextureT<T>{};
    t->device = dev;
    // Infinity lets the first binding in the frame of creation set the depth, whatever its value.
    t->nearestDepth = std::numeric_limits<float>::infinity();
    t->pool = PLATGFX_POOL_MANAGED;
    t->format = kNone;
    // The record starts as used in this frame, so DxTextureTouch adds its bytes from the next
    // frame of use on.
    t->lastFrame = dev->frameCounter;
    t->width = size.width;
    t->height = size.height;
    t->levels = levels;
    t->flags = flags;
    t->id = id;
    t->kind = kind;

    if (chosen != kNone && DxTextureD3dFormat<T>(chosen)) {
        t->format = chosen;
        t->bitsPerPixel = bits;
        // Direct3D accepts render targets in the default pool only; other textures are managed and
        // survive a reset.
        t->pool = target ? PLATGFX_POOL_DEFAULT : PLATGFX_POOL_MANAGED;
        if (target)
            DxTextureMakeTarget<T>(t, DxTextureD3dFormat<T>(chosen));
        else
            DxTextureMake<T>(dev, kind, size.width, size.height, levels, 0, DxTextureD3dFormat<T>(chosen), t->pool,
                             &t->texture);
        // Everything inside calls the Direct3D object, which is null after a failed creation.
        if (t->texture) {
            if (flags & DX_TEX_HIGH_PRIORITY) {
                t->texture->SetPriority(1);
                t->texture->PreLoad();
            }
            const u32 s = dev->levelSetting;
            // The same conditions as in DxTextureSetFirstLevel. The result cannot exceed the level
            // setting, so reducedCount needs no change here.
            if (s && t->pool == PLATGFX_POOL_MANAGED && !(flags & DX_TEX_KEEP_LEVELS) &&
                (t->width > 4 || t->height > 4)) {
                u32 firstLevel = (flags & DX_TEX_SKIP_ONE_LESS) ? s - 1 : s;
                // With a setting of 5 and 3 levels this gives 2, the last level.
                t->firstLevel = firstLevel < levels - 1 ? firstLevel : levels - 1;
                t->texture->SetLOD(t->firstLevel);
            }
            // A target's content is drawn by the device, and a default-pool texture could not be
            // locked for an upload anyway.
            if (!target)
                DxTextureUpload(t);
        }
    } else {
        // The placeholder is a plain managed texture. With the flag gone, reading it back as a
        // target answers DDI_FAILED.
        t->flags &= ~DX_TEX_RENDER_TARGET;
        // The record keeps the engine's width and height, while bitsPerPixel stays 0, so the
        // placeholder weighs nothing in the budget.
        DxTextureMake<T>(dev, kind, 4, 4, 1, 0, PLATGFX_FMT_A4R4G4B4, PLATGFX_POOL_MANAGED, &t->texture);
    }
    t->memorySize = DxTextureMemorySize(t, t->firstLevel);
    dev->textures[id] = t;
    DxTextureAppend(t);
    // Tells the engine that this device now holds the id; the type is the one whose release
    // handler is DxTextureRelease.
    DxTexCb<GrCbMarkUsed, T>(GR_CB_MARK_USED)(dev->index, GR_ID_TYPE_TEXTURE_RELEASE, id);
    return t;
}

// Unbinds, releases, clears the slot, unlinks and deletes, in that order. Pointers to the record
// are dead afterwards, so a caller must not read its next link.
template <class T>
void DxTextureDestroy(DxTextureT<T>* t) {
    auto* dev = t->device;
    ASSERT_MSG(DxTextureLookup<T>(dev, t->id) == t, "texture table holds another object");
    // A stage still naming the id would skip binding its successor.
    for (u32 s = 0; s < dev->stageCount; ++s)
        if (dev->stageIds[s] == i32(t->id)) {
            DX_CHECK(dev->device->SetTexture(s, nullptr));
            dev->stageIds[s] = -1;
        }
    DxTextureReleaseDevice(t);
    dev->textures[t->id] = nullptr;
    DxTextureUnlink(t);
    // A reduced texture leaves the count with its death; otherwise the budget would keep looking
    // for levels to give back.
    if (t->firstLevel > dev->levelSetting)
        --dev->reducedCount;
    delete t;
}

// Marks a use: the first one in a frame adds the bytes to the frame's sum, and each one moves the
// record to the recently used end.
template <class T>
void DxTextureTouch(DxTextureT<T>* t) {
    auto* dev = t->device;
    if (t->lastFrame != dev->frameCounter) {
        t->lastFrame = dev->frameCounter;
        dev->textureBytes += t->memorySize;
    }
    DxTextureUnlink(t);
    DxTextureAppend(t);
}

template <class T>
void DxTextureBindStage(DxTextureT<T>* t, u32 stage, float depth) {
    auto* dev = t->device;
    // The first use in a frame starts the depth afresh, later ones keep the smaller. This must
    // precede DxTextureTouch, which overwrites lastFrame.
    if (t->lastFrame != dev->frameCounter)
        t->nearestDepth = depth;
    else if (depth < t->nearestDepth)
        t->nearestDepth = depth;
    DxTextureTouch(t);
    if (t->texture)
        DX_CHECK(dev->device->SetTexture(stage, t->texture));
}

template <class T>
void DxTextureBindStages(typename T::Device* dev, u32 count, const i32* ids, float depth) {
    ASSERT_MSG(count <= DX_TEX_MAX_STAGES, "more than 7 texture stages");
    // Entries beyond stageCount are left over from earlier bindings, as DxTextureUnbindStages
    // resets just the count, so they are set to empty before use.
    for (u32 s = dev->stageCount; s < count; ++s)
        dev->stageIds[s] = -1;
    if (count > dev->stageCount)
        dev->stageCount = count;
    // First pass: stages that end up empty. With 3 stages bound and a count of 1, stages 2 and 1
    // are cleared. stageCount itself does not shrink.
    for (u32 s = dev->stageCount; s-- > 0;) {
        if ((s >= count || ids[s] == -1) && dev->stageIds[s] != -1) {
            DX_CHECK(dev->device->SetTexture(s, nullptr));
            dev->stageIds[s] = -1;
        }
    }
    for (u32 s = count; s-- > 0;) {
        // An id already on its stage is skipped altogether, so neither its place in the list nor
        // its depth changes.
        if (ids[s] == dev->stageIds[s] || ids[s] == -1)
            continue;
        DxTextureBindStage(DxTextureLookupOrCreate<T>(dev, u32(ids[s])), s, depth);
        dev->stageIds[s] = ids[s];
    }
}

template <class T>
void DxTextureUnbindStages(typename T::Device* dev) {
    for (u32 s = dev->stageCount; s-- > 0;)
        DX_CHECK(dev->device->SetTexture(s, nullptr));
    dev->stageCount = 0;
}

// Lets the engine rewrite a rectangle in every level of a 2D texture. Managed textures are locked
// directly; default-pool ones are written in the staging copy and sent from there.
template <class T>
void DxTextureUpdateRegion(DxTextureT<T>* t, const u32 rect[4]) {
    ASSERT_MSG(t->kind == 0, "region update of a cube texture");
    if (!t->texture)
        return;
    auto* dev = t->device;
    if (t->pool == PLATGFX_POOL_DEFAULT && !t->staging &&
        PlatGfxFailed(T::MakeTexture(dev, t->width, t->height, t->levels, 0, DxTextureD3dFormat<T>(t->format),
                                     PLATGFX_POOL_SYSTEMMEM, &t->staging))) {
        t->staging = nullptr;
        return;
    }
    // Clamps the far edges: columns 250 to 300 of a texture 256 wide become 250 to 256. A
    // rectangle wholly outside comes out empty and returns below.
    ImgRect r{rect[0], rect[1], rect[2] < t->width ? rect[2] : t->width, rect[3] < t->height ? rect[3] : t->height};
    if (r.left >= r.right || r.top >= r.bottom)
        return;
    PlatGfxTexture* target = t->staging ? t->staging : DxTextureAs2d(t);
    const u32 n = target->GetLevelCount();
    TArray<u8*> bits;
    TArray<u32> pitches;
    bits.SetCount(n);
    pitches.SetCount(n);
    // The callback receives pointers and pitches for the whole chain in one call, so the levels
    // stay locked together until it returns.
    for (u32 l = 0; l < n; ++l) {
        PlatGfxLockedRect lr{};
        // Without this flag the lock would mark the full level as changed; AddDirtyRect below
        // names just the rectangle.
        DX_CHECK(target->LockRect(l, &lr, nullptr, PLATGFX_LOCK_NO_DIRTY_UPDATE));
        bits[l] = static_cast<u8*>(lr.bits);
        pitches[l] = u32(lr.pitch);
    }
    const ImgSize size{t->width, t->height};
    DxTexCb<GrCbTextureBltRect, T>(GR_CB_TEXTURE_BLT_RECT)(t->id, &bits[0], t->format, r.left, r.top, &size,
                                                             &pitches[0], &r, n);
    for (u32 l = 0; l < n; ++l)
        DX_CHECK(target->UnlockRect(l));
    const PlatGfxRect dirty{i32(r.left), i32(r.top), i32(r.right), i32(r.bottom)};
    DX_CHECK(target->AddDirtyRect(&dirty));
    // UpdateTexture copies the dirty part from system memory, so it relies on the levels being
    // unlocked and the rectangle marked.
    if (t->staging)
        DX_CHECK(dev->device->UpdateTexture(t->staging, t->texture));
}

// With `read` zero the caller gets the texture's own top surface, otherwise a system-memory copy
// of a render target. Either one carries a reference for the caller to release, and `*out` stays
// null on failure.
template <class T>
u32 DxTextureGetTarget(typename T::Device* dev, u32 id, u32 read, ImgPixelFormat* format, ImgSize* size,
                       PlatGfxSurface** out) {
    *out = nullptr;
    DxTextureT<T>* t = DxTextureLookupOrCreate<T>(dev, id);
    *format = ImgPixelFormat(t->format);
    *size = ImgSize{t->width, t->height};
    const bool target = (t->flags & DX_TEX_RENDER_TARGET) != 0;
    if (read && !target)
        return DDI_FAILED;
    ASSERT_MSG(t->kind == 0, "surface of a cube texture lent");
    if (!t->texture)
        return DDI_NO_VIDEO_MEMORY;
    PlatGfxSurface* level = nullptr;
    DX_CHECK(DxTextureAs2d(t)->GetSurfaceLevel(0, &level));
    if (!read) {
        *out = level;
        return DDI_OK;
    }
    if (!t->staging && PlatGfxFailed(T::MakeTexture(dev, t->width, t->height, 1, 0, DxTextureD3dFormat<T>(t->format),
                                                    PLATGFX_POOL_SYSTEMMEM, &t->staging))) {
        t->staging = nullptr;
        level->Release();
        return DDI_NO_VIDEO_MEMORY;
    }
    PlatGfxSurface* copy = nullptr;
    DX_CHECK(t->staging->GetSurfaceLevel(0, &copy));
    const PlatGfxResult r = T::ReadSurface(dev, level, copy);
    // The copy is what gets lent, so the reference to the texture's own surface ends here,
    // whatever the read returned.
    level->Release();
    u32 result = DDI_OK;
    if (r == PLATGFX_ERR_DRIVERINTERNALERROR) {
        // Kept on the device as well as returned, so the condition outlives this call.
        dev->internalError = 1;
        result = DDI_INTERNAL_ERROR;
    } else if (r == PLATGFX_ERR_DEVICELOST) {
        result = DDI_LOST;
    } else if (r == PLATGFX_ERR_NOTAVAILABLE) {
        result = DDI_FAILED;
    } else {
        DX_CHECK(r);
    }
    if (result)
        copy->Release();
    else
        *out = copy;
    return result;
}

// Looks up without creating: an id with no record answers 0 and a size of 0 by 0.
template <class T>
u32 DxTextureGetSize(typename T::Device* dev, u32 id, u32* width, u32* height) {
    const DxTextureT<T>* t = DxTextureLookup<T>(dev, id);
    *width = t ? t->width : 0;
    *height = t ? t->height : 0;
    return t ? 1 : 0;
}

template <class T>
void DxTextureRelease(typename T::Device* dev, u32 id) {
    if (!dev)
        return;
    DxTextureT<T>* t = DxTextureLookup<T>(dev, id);
    if (!t)
        return;
    // Destroying the bound target would leave the device's renderTarget naming a dead id.
    ASSERT_MSG(dev->renderTarget != i32(id), "the bound render target released");
    DxTextureDestroy(t);
}

// destroy: every object goes (device destruction); else only the
// default-pool ones lose their Direct3D objects (before a reset).
template <class T>
void DxTextureReleaseAll(typename T::Device* dev, u32 destroy) {
    // The device's bindings are gone with a reset or the device.
    dev->stageCount = 0;
    if (destroy) {
        // Walks the table and not the list, because DxTextureDestroy deletes the record whose next
        // link a list walk would need. With stageCount already 0 it makes no unbinding calls.
        for (u32 i = 0; i < dev->textures.Count(); ++i)
            if (DxTextureT<T>* t = dev->textures[i])
                DxTextureDestroy(t);
        dev->textures.SetCapacity(0, 0);
        return;
    }
    // Direct3D refuses a reset while default-pool objects exist. The records stay listed with
    // their ids for DxTextureRestoreAll.
    for (DxTextureT<T>* t = dev->textureHead; t; t = t->next)
        if (t->pool == PLATGFX_POOL_DEFAULT)
            DxTextureReleaseDevice(t);
}

// One array per back end, shared by the restore and the budget, so the two must not run inside one
// another. Both empty it before and after use.
template <class T>
TArray<DxTextureT<T>*>& DxTextureScratch() {
    static TArray<DxTextureT<T>*> s_items = [] {
        TArray<DxTextureT<T>*> a;
        a.SetChunk(64);
        return a;
    }();
    return s_items;
}

template <class T>
void DxTextureRestoreAll(typename T::Device* dev) {
    // Must come first: the display mode may have changed with the reset, and the creations below
    // choose from the new masks.
    DxTextureDetectFormats<T>(dev);
    TArray<DxTextureT<T>*>& sorted = DxTextureScratch<T>();  // process-wide scratch
    sorted.SetCount(0);
    // Gathers before rebuilding, since destroying and creating records relinks this very list.
    // Textures that failed to be created earlier are picked up too.
    for (DxTextureT<T>* t = dev->textureHead; t; t = t->next)
        if (!t->texture)
            sorted.Push(t);
    // Render targets first, then (newer back end) high priority, then larger memory.
    auto before = [](const DxTextureT<T>* a, const DxTextureT<T>* b) {
        const u32 ra = a->flags & DX_TEX_RENDER_TARGET, rb = b->flags & DX_TEX_RENDER_TARGET;
        if (ra != rb)
            return ra > rb;
        const u32 pa = a->flags & DX_TEX_HIGH_PRIORITY, pb = b->flags & DX_TEX_HIGH_PRIORITY;
        if (T::kDx9 && pa != pb)
            return pa > pb;
        return a->memorySize > b->memorySize;
    };
    const u32 n = sorted.Count();
    for (u32 i = 1; i < n; ++i)  // few objects: insertion keeps equal ones in list order
        for (u32 j = i; j > 0 && before(sorted[j], sorted[j - 1]); --j) {
            DxTextureT<T>* x = sorted[j];
            sorted[j] = sorted[j - 1];
            sorted[j - 1] = x;
        }
    for (u32 i = 0; i < n; ++i) {
        // Saved because the record is deleted on the next line. The new one asks the engine for
        // everything again.
        const u32 id = sorted[i]->id;
        DxTextureDestroy(sorted[i]);
        DxTextureCreate<T>(dev, id);
    }
    sorted.SetCount(0);
}

// ---- The budget ----

constexpr u64 DX_TEX_ROOM = 1u << 20;       // showing a level again needs this much to spare
constexpr u32 DX_TEX_SETTLE_FRAMES = 600;   // frames since the last one over budget
constexpr u32 DX_TEX_MAX_REDUCED = 4;

// First the lowest levels, the farthest among equals.
template <class T>
bool DxTextureToReduce(const DxTextureT<T>* a, const DxTextureT<T>* b) {
    if (a->firstLevel != b->firstLevel)
        return a->firstLevel < b->firstLevel;
    return a->nearestDepth > b->nearestDepth;
}

// First the highest levels, the nearest among equals.
template <class T>
bool DxTextureToRestore(const DxTextureT<T>* a, const DxTextureT<T>* b) {
    if (a->firstLevel != b->firstLevel)
        return a->firstLevel > b->firstLevel;
    return a->nearestDepth < b->nearestDepth;
}

// The budget's sort: ascending by `less`, without recursion.
template <class T>
void DxTextureSort(DxTextureT<T>** a, u32 count, bool (*less)(const DxTextureT<T>*, const DxTextureT<T>*)) {
    if (count < 2)
        return;
    // The larger part waits on the stack and the smaller goes on, so the
    // stack never holds more than log2(count) ranges.
    struct Range {
        // Signed, because hi and j may reach -1 when the pivot is the first element.
        i64 lo, hi;
    };
    Range stack[64];
    u32 top = 0;
    i64 lo = 0, hi = i64(count) - 1;
    for (;;) {
        while (lo < hi) {
            DxTextureT<T>* pivot = a[lo + (hi - lo) / 2];
            i64 i = lo, j = hi;
            while (i <= j) {
                while (less(a[i], pivot))
                    ++i;
                while (less(pivot, a[j]))
                    --j;
                if (i <= j) {
                    DxTextureT<T>* x = a[i];
                    a[i] = a[j];
                    a[j] = x;
                    ++i;
                    --j;
                }
            }
            // With lo 0, hi 9, j 2 and i 4, the six elements from 4 on wait on the stack and the
            // three up to 2 are sorted now.
            if (j - lo < hi - i) {
                stack[top++] = Range{i, hi};
                hi = j;
            } else {
                stack[top++] = Range{lo, j};
                lo = i;
            }
        }
        if (!top)
            return;
        --top;
        lo = stack[top].lo;
        hi = stack[top].hi;
    }
}

// Textures of the frame eligible for the budget, sorted: losing a level
// (over) or getting one back (under).
template <class T>
TArray<DxTextureT<T>*>& DxTextureBudgetCandidates(typename T::Device* dev, bool over) {
    TArray<DxTextureT<T>*>& items = DxTextureScratch<T>();
    items.SetCount(0);
    for (DxTextureT<T>* t = dev->textureHead; t; t = t->next) {
        if (t->lastFrame != dev->frameCounter || (t->flags & (DX_TEX_KEEP_LEVELS | DX_TEX_NOT_BUDGETED)) ||
            t->pool != PLATGFX_POOL_MANAGED)
            continue;
        // Over budget, a texture already at its last level has nothing to lose. Under budget, only
        // levels hidden beyond the setting return, so the user of the setting still gets it.
        if (over ? t->firstLevel != t->levels - 1 : t->firstLevel > dev->levelSetting)
            items.Push(t);
    }
    // The guard also keeps items[0] from being taken on an empty array.
    if (items.Count() >= 2)
        DxTextureSort<T>(&items[0], items.Count(), over ? &DxTextureToReduce<T> : &DxTextureToRestore<T>);
    return items;
}

// The end-of-frame check: hides a level of up to four textures while the
// frame's textures do not fit the video memory, shows one again when they
// fit with room to spare. `extra`: the device's own surfaces.
template <class T>
void DxTextureBudget(typename T::Device* dev, u32 extra) {
    const u64 budget = dev->videoMemory;
    // Without a memory figure, or with the device's own surfaces taking
    // nearly all of it, levels would only churn.
    if (!budget || extra >= budget * 7 / 8)
        return;
    u64 total = u64(dev->textureBytes) + extra;
    if (total > budget) {
        // Starts the settling time anew, so levels do not return while the frames still go over.
        dev->lastOverBudgetFrame = dev->frameCounter;
        TArray<DxTextureT<T>*>& items = DxTextureBudgetCandidates<T>(dev, true);
        u32 changed = 0;
        // Stops as soon as the frame fits, the list ends or four textures have changed; what is
        // still over is left to later frames.
        for (u32 i = 0; i < items.Count() && total > budget && changed < DX_TEX_MAX_REDUCED; ++i) {
            DxTextureT<T>* t = items[i];
            const u32 old = t->memorySize;
            // Hides one more level. A 256 by 256 texture at 32 bits going from level 0 to 1 frees
            // 262144 bytes.
            if (DxTextureSetFirstLevel(t, t->firstLevel + 1)) {
                total = total - old + t->memorySize;
                ++changed;
            }
        }
        items.SetCount(0);
        return;
    }
    // Signed, since a budget below the 1 MB of room gives a negative limit, and then no level is
    // shown again.
    const i64 limit = i64(budget) - i64(DX_TEX_ROOM);
    if (!dev->reducedCount || dev->frameCounter - dev->lastOverBudgetFrame <= DX_TEX_SETTLE_FRAMES ||
        i64(total) >= limit)
        return;
    TArray<DxTextureT<T>*>& items = DxTextureBudgetCandidates<T>(dev, false);
    for (u32 i = 0; i < items.Count() && i64(total) < limit; ++i) {
        DxTextureT<T>* t = items[i];
        // The subtraction cannot wrap, as candidates have a firstLevel above the level setting and
        // so at least 1.
        const u64 next = total - t->memorySize + DxTextureMemorySize(t, t->firstLevel - 1);
        // The new total is tested before the texture is changed; one too large is passed over for
        // the next. The first success ends the loop, so one level returns per frame.
        if (i64(next) < limit && DxTextureSetFirstLevel(t, t->firstLevel - 1)) {
            total = next;
            break;
        }
    }
    items.SetCount(0);
}

// ---- Commands ----

// Opcode 33: the newer back end's dispatcher skips it without a device or
// while lost; the older one's handler stops without a device and does
// nothing while lost.
template <class T>
u32 DxTextureCmdWanted(typename T::Device* dev, const GrDdiHeader* h) {
    ASSERT(h->size >= sizeof(GrDdiCmdWanted));
    GrDdiCmdWanted cmd;
    std::memcpy(&cmd, h, sizeof cmd);
    // The id words must lie inside the record.
    ASSERT_MSG(u64(cmd.count) * 4 + sizeof cmd <= h->size, "texture words beyond the record");
    if constexpr (T::kDx9) {
        if (!dev || !dev->device)
            return DDI_OK;
    } else {
        ASSERT_MSG(dev && dev->device, "textures wanted without a graphics device");
        if (dev->lost)
            return DDI_OK;
    }
    // Grows the table once for the highest id the words can name, sparing the lookups below from
    // growing it step by step.
    DxTextureGrowTable<T>(dev, 32 * cmd.count + 1);
    const u8* words = reinterpret_cast<const u8*>(h) + sizeof cmd;
    for (u32 w = 0; w < cmd.count; ++w) {
        u32 bits;
        std::memcpy(&bits, words + 4 * w, 4);
        // Bit b of word w stands for id 32 * w + b, so bit 3 of word 1 is id 35. Wanted textures
        // are created here, ahead of their first binding.
        for (u32 b = 32; b-- > 0;)
            if (bits >> b & 1)
                DxTextureTouch(DxTextureLookupOrCreate<T>(dev, 32 * w + b));
    }
    return DDI_OK;
}

template <class T>
u32 DxTextureCmdRegion(typename T::Device* dev, const GrDdiHeader* h) {
    ASSERT(h->size >= sizeof(GrDdiCmdTextureRegion));
    GrDdiCmdTextureRegion cmd;
    std::memcpy(&cmd, h, sizeof cmd);
    if (!dev)
        return DDI_OK;
    // An id without a record is ignored, since its creation will fetch the pixels as they are
    // then.
    if (DxTextureT<T>* t = DxTextureLookup<T>(dev, cmd.textureId))
        DxTextureUpdateRegion(t, cmd.region);
    return DDI_OK;
}

template <class T>
void DxTextureFillHandlers(DxState<T>& s) {
    s.handlers[GR_DDI_WANTED_TEXTURES] = &DxTextureCmdWanted<T>;
    s.handlers[GR_DDI_TEXTURE_REGION] = &DxTextureCmdRegion<T>;
    s.release[GR_ID_TYPE_TEXTURE_RELEASE] = &DxTextureRelease<T>;
    DxTextureLending<T>& lending = DxLendingOf<T>();
    // A function installed earlier keeps its place here and in the hooks below, while the handler
    // and release slots above are overwritten.
    if (!lending.getTarget)
        lending.getTarget = &DxTextureGetTarget<T>;
    if (!lending.getSize)
        lending.getSize = &DxTextureGetSize<T>;
    DxHooks<T>& hooks = DxHooksOf<T>();
    if (!hooks.textureLevelSetting)
        hooks.textureLevelSetting = &DxTextureSetLevelSetting<T>;
    if (!hooks.textureBudget)
        hooks.textureBudget = &DxTextureBudget<T>;
}
