#include "Engine/Dx9/Dx9Texture.h"

#include <cstring>
#include <limits>

#include "Base/rtl/Log.h"
#include "Engine/Dx8/DxWindow.h"
#include "Engine/Dx9/Dx9Frame.h"
#include "Engine/Graphics/GrTex.h"

namespace {

using T = Dx9Traits;

constexpr u32 kNone = IMG_FMT_COUNT;
constexpr u32 kMaxStages = 7;

constexpr u32 kD3dFormat[IMG_FMT_COUNT] = {
    PLATGFX_FMT_A8R8G8B8, PLATGFX_FMT_X8R8G8B8, PLATGFX_FMT_A4R4G4B4, PLATGFX_FMT_A1R5G5B5,
    PLATGFX_FMT_R8G8B8,   PLATGFX_FMT_R5G6B5,   PLATGFX_FMT_X1R5G5B5, PLATGFX_FMT_R32F,
    PLATGFX_FMT_A8L8,     PLATGFX_FMT_A4L4,     0,                    PLATGFX_FMT_L8,
    PLATGFX_FMT_A8,       0,                    PLATGFX_FMT_V8U8,     PLATGFX_FMT_DXT1,
    PLATGFX_FMT_DXT2,     PLATGFX_FMT_DXT3,     PLATGFX_FMT_DXT4,     PLATGFX_FMT_DXT5,
    0,                    PLATGFX_FMT_DXT5,     PLATGFX_FMT_DXT5,
};
constexpr u8 kAlpha[IMG_FMT_COUNT] = {1, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0};

const GrDdiCallbacks& Callbacks() {
    return DxS<T>().callbacks;
}

template <class Fn>
Fn Cb(u32 slot) {
    return GrDdiCallback<Fn>(&Callbacks(), slot);
}

void Unlink(Dx9Texture* t) {
    Dx9Device* dev = t->device;
    (t->prev ? t->prev->next : dev->textureHead) = t->next;
    (t->next ? t->next->prev : dev->textureTail) = t->prev;
    t->prev = t->next = nullptr;
}

void Append(Dx9Texture* t) {
    Dx9Device* dev = t->device;
    t->prev = dev->textureTail;
    t->next = nullptr;
    (dev->textureTail ? dev->textureTail->next : dev->textureHead) = t;
    dev->textureTail = t;
}

void GrowTable(Dx9Device* dev, u32 count) {
    const u32 old = dev->textures.Count();
    if (count <= old)
        return;
    dev->textures.SetCount(count);
    for (u32 i = old; i < count; ++i)
        dev->textures[i] = nullptr;
}

Dx9Texture* Lookup(Dx9Device* dev, u32 id) {
    return id < dev->textures.Count() ? dev->textures[id] : nullptr;
}

Dx9Texture* LookupOrCreate(Dx9Device* dev, u32 id) {
    GrowTable(dev, id + 1);
    Dx9Texture* t = dev->textures[id];
    return t ? t : Dx9TextureCreate(dev, id);
}

PlatGfxTexture* As2d(Dx9Texture* t) {
    return static_cast<PlatGfxTexture*>(t->texture);
}

void ReleaseDevice(Dx9Texture* t) {
    ComRelease(&t->texture);
    ComRelease(&t->staging);
}

// A usable render target also needs a depth surface that matches it.
bool CheckFormat(PlatGfx9* api, const Dx9Adapter& a, u32 adapterFormat, u32 usage, u32 format) {
    const PlatGfxResult r =
        api->CheckDeviceFormat(a.ordinal, a.deviceType, adapterFormat, usage, PLATGFX_RTYPE_TEXTURE, format);
    if (r == PLATGFX_ERR_NOTAVAILABLE)
        return false;
    DX9_CHECK(r);
    return true;
}

bool Is16BitTarget(u32 backBufferFormat) {
    switch (backBufferFormat) {
        case PLATGFX_FMT_R5G6B5: case PLATGFX_FMT_X1R5G5B5: case PLATGFX_FMT_A1R5G5B5:
        case PLATGFX_FMT_A4R4G4B4: case PLATGFX_FMT_X4R4G4B4: return true;
        default: return false;
    }
}

void Upload(Dx9Texture* t) {
    if (t->kind == 2) {
        auto* cube = static_cast<PlatGfxCubeTexture*>(t->texture);
        auto blt = Cb<GrCbTextureCubeBlt>(GR_CB_TEXTURE_CUBE_BLT);
        for (u32 face = 0; face < 6; ++face)
            for (u32 level = 0; level < t->levels; ++level) {
                PlatGfxLockedRect lr{};
                if (PlatGfxFailed(cube->LockRect(face, level, &lr, nullptr, 0)))
                    continue;
                blt(t->id, face, lr.bits, t->format, u32(lr.pitch), level);
                DX9_CHECK(cube->UnlockRect(face, level));
            }
    } else {
        auto blt = Cb<GrCbTextureBlt>(GR_CB_TEXTURE_BLT);
        for (u32 level = 0; level < t->levels; ++level) {
            PlatGfxLockedRect lr{};
            if (PlatGfxFailed(As2d(t)->LockRect(level, &lr, nullptr, 0)))
                continue;
            blt(t->id, lr.bits, t->format, u32(lr.pitch), level);
            DX9_CHECK(As2d(t)->UnlockRect(level));
        }
    }
    if (t->flags & DX_TEX_TELL_UPLOAD)
        Cb<GrCbTextureDiscard>(GR_CB_TEXTURE_DISCARD)(t->id);
}

PlatGfxResult Make(Dx9Device* dev, u32 kind, u32 w, u32 h, u32 levels, u32 usage, u32 format, u32 pool,
                   PlatGfxBaseTexture** out) {
    if (kind == 2) {
        PlatGfxCubeTexture* c = nullptr;
        const PlatGfxResult r = dev->device->CreateCubeTexture(w, levels, usage, format, pool, &c, nullptr);
        *out = PlatGfxFailed(r) ? nullptr : c;
        return r;
    }
    PlatGfxTexture* t = nullptr;
    const PlatGfxResult r = dev->device->CreateTexture(w, h, levels, usage, format, pool, &t, nullptr);
    *out = PlatGfxFailed(r) ? nullptr : t;
    return r;
}

void FillSetLevelHook(Dx9Device* dev, u32 value) {
    Dx9TextureSetLevelSetting(dev, value);
}

u32 CmdWanted(Dx9Device* dev, const GrDdiHeader* h) {
    ASSERT(h->size >= sizeof(GrDdiCmdWanted));
    GrDdiCmdWanted cmd;
    std::memcpy(&cmd, h, sizeof cmd);
    // The id words must lie inside the record.
    ASSERT_MSG(u64(cmd.count) * 4 + sizeof cmd <= h->size, "texture words beyond the record");
    if (!dev || !dev->device)
        return DDI_OK;
    GrowTable(dev, 32 * cmd.count + 1);
    const u8* words = reinterpret_cast<const u8*>(h) + sizeof cmd;
    for (u32 w = 0; w < cmd.count; ++w) {
        u32 bits;
        std::memcpy(&bits, words + 4 * w, 4);
        for (u32 b = 32; b-- > 0;)
            if (bits >> b & 1)
                Dx9TextureTouch(LookupOrCreate(dev, 32 * w + b));
    }
    return DDI_OK;
}

u32 CmdRegion(Dx9Device* dev, const GrDdiHeader* h) {
    ASSERT(h->size >= sizeof(GrDdiCmdTextureRegion));
    GrDdiCmdTextureRegion cmd;
    std::memcpy(&cmd, h, sizeof cmd);
    if (!dev)
        return DDI_OK;
    if (Dx9Texture* t = Lookup(dev, cmd.textureId))
        Dx9TextureUpdateRegion(t, cmd.region);
    return DDI_OK;
}

}  // namespace

u32 Dx9TextureD3dFormat(u32 engineFormat) {
    return engineFormat < IMG_FMT_COUNT ? kD3dFormat[engineFormat] : 0;
}

u32 Dx9TextureMemorySize(const Dx9Texture* t, u32 level) {
    const u32 s = t->levels == 1 ? 0 : level % 32;
    const u64 w = (t->width >> s) ? (t->width >> s) : 1;
    const u64 h = (t->height >> s) ? (t->height >> s) : 1;
    const u64 a = w * h * t->bitsPerPixel / 8;
    const u64 size = t->levels > 1 ? 4 * a / 3 : a;
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(size);
}

u32 Dx9TextureSetFirstLevel(Dx9Texture* t, u32 level) {
    Dx9Device* dev = t->device;
    if (!t->texture || (t->flags & DX_TEX_KEEP_LEVELS) || t->pool != PLATGFX_POOL_MANAGED ||
        (t->width <= 4 && t->height <= 4) || level == t->firstLevel)
        return 0;
    const bool wasAbove = dev->levelSetting < t->firstLevel;
    t->firstLevel = level < t->levels - 1 ? level : t->levels - 1;
    t->texture->SetLOD(t->firstLevel);
    if (!wasAbove && t->firstLevel > dev->levelSetting)
        ++dev->reducedCount;
    if (wasAbove && t->firstLevel == dev->levelSetting)
        --dev->reducedCount;
    t->memorySize = Dx9TextureMemorySize(t, t->firstLevel);
    return 1;
}

void Dx9TextureSetLevelSetting(Dx9Device* dev, u32 value) {
    if (value == dev->levelSetting)
        return;
    dev->levelSetting = value;
    dev->reducedCount = 0;
    if (dev->lost)
        return;
    for (Dx9Texture* t = dev->textureHead; t; t = t->next) {
        const u32 level = value == 0 ? 0 : (t->flags & DX_TEX_SKIP_ONE_LESS) ? value - 1 : value;
        Dx9TextureSetFirstLevel(t, level);
    }
}

void Dx9TextureDetectFormats(Dx9Device* dev) {
    PlatGfxSurface* depth = nullptr;
    DX9_CHECK(dev->device->GetDepthStencilSurface(&depth));
    PlatGfxSurfaceDesc desc{};
    DX9_CHECK(depth->GetDesc(&desc));
    depth->Release();
    PlatGfxDisplayMode mode{};
    DX9_CHECK(dev->device->GetDisplayMode(0, &mode));
    dev->adapter.capsFlags &= ~(DX_CAPS_RT_TEXTURES | DX_CAPS_RT_ALPHA);
    dev->textureMask = dev->targetMask = 0;
    PlatGfx9* api = DxS<T>().api;
    const Dx9Adapter& a = dev->adapter;
    for (u32 c = 0; c < IMG_FMT_COUNT; ++c) {
        const u32 format = kD3dFormat[c];
        if (!format)
            continue;
        if ((a.compatFlags & DX_COMPAT_NO_RGB8_FORMATS) &&
            (c == IMG_FMT_ARGB8888 || c == IMG_FMT_XRGB8888 || c == IMG_FMT_RGB888))
            continue;
        if (CheckFormat(api, a, mode.format, 0, format))
            dev->textureMask |= 1u << c;
        if (a.compatFlags & DX_COMPAT_NO_RT_TEXTURES)
            continue;
        if (!CheckFormat(api, a, mode.format, PLATGFX_USAGE_RENDERTARGET, format))
            continue;
        const PlatGfxResult r =
            api->CheckDepthStencilMatch(a.ordinal, a.deviceType, mode.format, format, desc.format);
        if (r == PLATGFX_ERR_NOTAVAILABLE)
            continue;
        DX9_CHECK(r);
        dev->targetMask |= 1u << c;
        dev->adapter.capsFlags |= DX_CAPS_RT_TEXTURES;
        if (kAlpha[c])
            dev->adapter.capsFlags |= DX_CAPS_RT_ALPHA;
    }
}

Dx9Texture* Dx9TextureCreate(Dx9Device* dev, u32 id) {
    GrowTable(dev, id + 1);
    ASSERT_MSG(!dev->textures[id], "a second texture object for one id");
    const u32 kind = Cb<GrCbTextureGetKind>(GR_CB_TEXTURE_GET_KIND)(id);
    ASSERT_MSG(kind == 0 || kind == 2, "texture kind 1");
    ImgSize size{};
    u32 levels = 1, flags = 0;
    Cb<GrCbTextureGetInfo>(GR_CB_TEXTURE_GET_INFO)(id, &size, &levels, &flags);
    if (kind == 2 && !(dev->adapter.capsFlags & DX_CAPS_MIP_CUBE))
        levels = 1;

    // The engine's candidates in its order of preference.
    const u32 compat = dev->adapter.compatFlags;
    const bool target = (flags & DX_TEX_RENDER_TARGET) != 0;
    u32 chosen = kNone, bits = 0;
    bool anyReal = false;
    auto getFormat = Cb<GrCbTextureGetFormat>(GR_CB_TEXTURE_GET_FORMAT);
    for (u32 k = 0;; ++k) {
        u32 f = kNone, b = 0;
        if (!getFormat(id, k, &f, &b) || f >= kNone)
            break;
        anyReal |= kD3dFormat[f] != 0;
        if (f == IMG_FMT_DXT1 && (flags & DX_TEX_NO_DXT1) && (compat & DX_COMPAT_NO_DXT1_ALPHA))
            continue;
        bool ok;
        if (target) {
            ok = !(b == 16 && (compat & DX_COMPAT_RT16_ON_16BIT) && !Is16BitTarget(dev->backBufferDesc.format)) &&
                 (dev->targetMask >> f & 1);
        } else {
            ok = dev->textureMask >> f & 1;
        }
        if (ok) {
            chosen = f;
            bits = b;
            break;
        }
    }
    // A render target refused in every format the device has is a fault of
    // the engine's candidates; one without any Direct3D format becomes the
    // placeholder below.
    if (target && anyReal && (chosen == kNone || !(dev->targetMask >> chosen & 1))) {
        LogPrintfA(2, "Format %u, BB format %u, Tex formats 0x%x, Rt formats 0x%x, devCaps 0x%x", chosen,
                   dev->backBufferDesc.format, dev->textureMask, dev->targetMask, dev->adapter.capsFlags);
        AssertFatal("unsupported render-target format", TL_FILE, __LINE__);
    }

    auto* t = new Dx9Texture{};
    t->device = dev;
    t->nearestDepth = std::numeric_limits<float>::infinity();
    t->pool = PLATGFX_POOL_MANAGED;
    t->format = kNone;
    t->lastFrame = dev->frameCounter;
    t->width = size.width;
    t->height = size.height;
    t->levels = levels;
    t->flags = flags;
    t->id = id;
    t->kind = kind;

    if (chosen != kNone && kD3dFormat[chosen]) {
        t->format = chosen;
        t->bitsPerPixel = bits;
        const u32 usage = target ? PLATGFX_USAGE_RENDERTARGET : 0;
        t->pool = target ? PLATGFX_POOL_DEFAULT : PLATGFX_POOL_MANAGED;
        PlatGfxResult r = Make(dev, kind, size.width, size.height, levels, usage, kD3dFormat[chosen], t->pool,
                               &t->texture);
        if (PlatGfxFailed(r) && target) {
            // Video memory held by managed resources may make room.
            dev->device->EvictManagedResources();
            Make(dev, kind, size.width, size.height, levels, usage, kD3dFormat[chosen], t->pool, &t->texture);
        }
        if (t->texture) {
            if (flags & DX_TEX_HIGH_PRIORITY) {
                t->texture->SetPriority(1);
                t->texture->PreLoad();
            }
            const u32 s = dev->levelSetting;
            if (s && t->pool == PLATGFX_POOL_MANAGED && !(flags & DX_TEX_KEEP_LEVELS) &&
                (t->width > 4 || t->height > 4)) {
                u32 first = (flags & DX_TEX_SKIP_ONE_LESS) ? s - 1 : s;
                t->firstLevel = first < levels - 1 ? first : levels - 1;
                t->texture->SetLOD(t->firstLevel);
            }
            if (!target)
                Upload(t);
        }
    } else {
        t->flags &= ~DX_TEX_RENDER_TARGET;
        Make(dev, kind, 4, 4, 1, 0, PLATGFX_FMT_A4R4G4B4, PLATGFX_POOL_MANAGED, &t->texture);
    }
    t->memorySize = Dx9TextureMemorySize(t, t->firstLevel);
    dev->textures[id] = t;
    Append(t);
    Cb<GrCbMarkUsed>(GR_CB_MARK_USED)(dev->index, GR_ID_TYPE_TEXTURE_RELEASE, id);
    return t;
}

void Dx9TextureDestroy(Dx9Texture* t) {
    Dx9Device* dev = t->device;
    ASSERT_MSG(Lookup(dev, t->id) == t, "texture table holds another object");
    // A stage still naming the id would skip binding its successor.
    for (u32 s = 0; s < dev->stageCount; ++s)
        if (dev->stageIds[s] == i32(t->id)) {
            DX9_CHECK(dev->device->SetTexture(s, nullptr));
            dev->stageIds[s] = -1;
        }
    ReleaseDevice(t);
    dev->textures[t->id] = nullptr;
    Unlink(t);
    if (t->firstLevel > dev->levelSetting)
        --dev->reducedCount;
    delete t;
}

void Dx9TextureTouch(Dx9Texture* t) {
    Dx9Device* dev = t->device;
    if (t->lastFrame != dev->frameCounter) {
        t->lastFrame = dev->frameCounter;
        dev->textureBytes += t->memorySize;
    }
    Unlink(t);
    Append(t);
}

void Dx9TextureBindStage(Dx9Texture* t, u32 stage, float depth) {
    Dx9Device* dev = t->device;
    if (t->lastFrame != dev->frameCounter)
        t->nearestDepth = depth;
    else if (depth < t->nearestDepth)
        t->nearestDepth = depth;
    Dx9TextureTouch(t);
    if (t->texture)
        DX9_CHECK(dev->device->SetTexture(stage, t->texture));
}

void Dx9TextureBindStages(Dx9Device* dev, u32 count, const i32* ids, float depth) {
    ASSERT_MSG(count <= kMaxStages, "more than 7 texture stages");
    for (u32 s = dev->stageCount; s < count; ++s)
        dev->stageIds[s] = -1;
    if (count > dev->stageCount)
        dev->stageCount = count;
    for (u32 s = dev->stageCount; s-- > 0;) {
        if ((s >= count || ids[s] == -1) && dev->stageIds[s] != -1) {
            DX9_CHECK(dev->device->SetTexture(s, nullptr));
            dev->stageIds[s] = -1;
        }
    }
    for (u32 s = count; s-- > 0;) {
        if (ids[s] == dev->stageIds[s] || ids[s] == -1)
            continue;
        Dx9TextureBindStage(LookupOrCreate(dev, u32(ids[s])), s, depth);
        dev->stageIds[s] = ids[s];
    }
}

void Dx9TextureUnbindStages(Dx9Device* dev) {
    for (u32 s = dev->stageCount; s-- > 0;)
        DX9_CHECK(dev->device->SetTexture(s, nullptr));
    dev->stageCount = 0;
}

void Dx9TextureUpdateRegion(Dx9Texture* t, const u32 rect[4]) {
    ASSERT_MSG(t->kind == 0, "region update of a cube texture");
    if (!t->texture)
        return;
    Dx9Device* dev = t->device;
    if (t->pool == PLATGFX_POOL_DEFAULT && !t->staging &&
        PlatGfxFailed(dev->device->CreateTexture(t->width, t->height, t->levels, 0, kD3dFormat[t->format],
                                                 PLATGFX_POOL_SYSTEMMEM, &t->staging, nullptr))) {
        t->staging = nullptr;
        return;
    }
    ImgRect r{rect[0], rect[1], rect[2] < t->width ? rect[2] : t->width, rect[3] < t->height ? rect[3] : t->height};
    if (r.left >= r.right || r.top >= r.bottom)
        return;
    PlatGfxTexture* target = t->staging ? t->staging : As2d(t);
    const u32 n = target->GetLevelCount();
    TArray<u8*> bits;
    TArray<u32> pitches;
    bits.SetCount(n);
    pitches.SetCount(n);
    for (u32 l = 0; l < n; ++l) {
        PlatGfxLockedRect lr{};
        DX9_CHECK(target->LockRect(l, &lr, nullptr, PLATGFX_LOCK_NO_DIRTY_UPDATE));
        bits[l] = static_cast<u8*>(lr.bits);
        pitches[l] = u32(lr.pitch);
    }
    const ImgSize size{t->width, t->height};
    Cb<GrCbTextureBltRect>(GR_CB_TEXTURE_BLT_RECT)(t->id, &bits[0], t->format, r.left, r.top, &size, &pitches[0],
                                                   &r, n);
    for (u32 l = 0; l < n; ++l)
        DX9_CHECK(target->UnlockRect(l));
    const PlatGfxRect dirty{i32(r.left), i32(r.top), i32(r.right), i32(r.bottom)};
    DX9_CHECK(target->AddDirtyRect(&dirty));
    if (t->staging)
        DX9_CHECK(dev->device->UpdateTexture(t->staging, t->texture));
}

u32 Dx9TextureGetTarget(Dx9Device* dev, u32 id, u32 read, ImgPixelFormat* format, ImgSize* size,
                        PlatGfxSurface** out) {
    *out = nullptr;
    Dx9Texture* t = LookupOrCreate(dev, id);
    *format = ImgPixelFormat(t->format);
    *size = ImgSize{t->width, t->height};
    const bool target = (t->flags & DX_TEX_RENDER_TARGET) != 0;
    if (read && !target)
        return DDI_FAILED;
    ASSERT_MSG(t->kind == 0, "surface of a cube texture lent");
    if (!t->texture)
        return DDI_NO_VIDEO_MEMORY;
    PlatGfxSurface* level = nullptr;
    DX9_CHECK(As2d(t)->GetSurfaceLevel(0, &level));
    if (!read) {
        *out = level;
        return DDI_OK;
    }
    if (!t->staging && PlatGfxFailed(dev->device->CreateTexture(t->width, t->height, 1, 0, kD3dFormat[t->format],
                                                                PLATGFX_POOL_SYSTEMMEM, &t->staging, nullptr))) {
        t->staging = nullptr;
        level->Release();
        return DDI_NO_VIDEO_MEMORY;
    }
    PlatGfxSurface* copy = nullptr;
    DX9_CHECK(t->staging->GetSurfaceLevel(0, &copy));
    const PlatGfxResult r = dev->device->GetRenderTargetData(level, copy);
    level->Release();
    u32 result = DDI_OK;
    if (r == PLATGFX_ERR_DRIVERINTERNALERROR) {
        dev->internalError = 1;
        result = DDI_INTERNAL_ERROR;
    } else if (r == PLATGFX_ERR_DEVICELOST) {
        result = DDI_LOST;
    } else if (r == PLATGFX_ERR_NOTAVAILABLE) {
        result = DDI_FAILED;
    } else {
        DX9_CHECK(r);
    }
    if (result)
        copy->Release();
    else
        *out = copy;
    return result;
}

u32 Dx9TextureGetSize(Dx9Device* dev, u32 id, u32* width, u32* height) {
    const Dx9Texture* t = Lookup(dev, id);
    *width = t ? t->width : 0;
    *height = t ? t->height : 0;
    return t ? 1 : 0;
}

void Dx9TextureRelease(Dx9Device* dev, u32 id) {
    if (!dev)
        return;
    Dx9Texture* t = Lookup(dev, id);
    if (!t)
        return;
    ASSERT_MSG(dev->renderTarget != i32(id), "the bound render target released");
    Dx9TextureDestroy(t);
}

void Dx9TextureReleaseAll(Dx9Device* dev, u32 destroy) {
    // The device's bindings are gone with a reset or the device.
    dev->stageCount = 0;
    if (destroy) {
        for (u32 i = 0; i < dev->textures.Count(); ++i)
            if (Dx9Texture* t = dev->textures[i])
                Dx9TextureDestroy(t);
        dev->textures.SetCapacity(0, 0);
        return;
    }
    for (Dx9Texture* t = dev->textureHead; t; t = t->next)
        if (t->pool == PLATGFX_POOL_DEFAULT)
            ReleaseDevice(t);
}

void Dx9TextureRestoreAll(Dx9Device* dev) {
    Dx9TextureDetectFormats(dev);
    static TArray<Dx9Texture*> s_sort;  // process-wide scratch
    s_sort.SetCount(0);
    for (Dx9Texture* t = dev->textureHead; t; t = t->next)
        if (!t->texture)
            s_sort.Push(t);
    // Render targets first, then high priority, then larger memory.
    auto before = [](const Dx9Texture* a, const Dx9Texture* b) {
        const u32 ra = a->flags & DX_TEX_RENDER_TARGET, rb = b->flags & DX_TEX_RENDER_TARGET;
        if (ra != rb)
            return ra > rb;
        const u32 pa = a->flags & DX_TEX_HIGH_PRIORITY, pb = b->flags & DX_TEX_HIGH_PRIORITY;
        if (pa != pb)
            return pa > pb;
        return a->memorySize > b->memorySize;
    };
    const u32 n = s_sort.Count();
    for (u32 i = 1; i < n; ++i)  // few objects: insertion keeps equal ones in list order
        for (u32 j = i; j > 0 && before(s_sort[j], s_sort[j - 1]); --j) {
            Dx9Texture* x = s_sort[j];
            s_sort[j] = s_sort[j - 1];
            s_sort[j - 1] = x;
        }
    for (u32 i = 0; i < n; ++i) {
        const u32 id = s_sort[i]->id;
        Dx9TextureDestroy(s_sort[i]);
        Dx9TextureCreate(dev, id);
    }
    s_sort.SetCount(0);
}

void Dx9TextureFillHandlers(DxState<Dx9Traits>& s) {
    s.handlers[GR_DDI_WANTED_TEXTURES] = &CmdWanted;
    s.handlers[GR_DDI_TEXTURE_REGION] = &CmdRegion;
    s.release[GR_ID_TYPE_TEXTURE_RELEASE] = &Dx9TextureRelease;
    Dx9TextureLending* lending = Dx9GetTextureLending();
    if (!lending->getTarget)
        lending->getTarget = &Dx9TextureGetTarget;
    if (!lending->getSize)
        lending->getSize = &Dx9TextureGetSize;
    Dx9Hooks* hooks = Dx9GetHooks();
    if (!hooks->textureLevelSetting)
        hooks->textureLevelSetting = &FillSetLevelHook;
    if (!hooks->textureBudget)
        hooks->textureBudget = &Dx9TextureBudget;
}
