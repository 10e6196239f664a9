/*
 * Holds the terrain's light and texture settings and builds the atlas its layers are painted from.
 * Most setters store a value and then have the loaded chunks refreshed, either from the light
 * stage or for textures alone; with no terrain attached they just store it. A layer list goes
 * through a name cache: each distinct file becomes one slot, loaded once and copied into a fresh
 * atlas, and the layers refer to slots by number. The cache owns the slots until TrnTexDestroy, so
 * a later list can reuse images already loaded.
 */
#include "Engine/Terrain/TrnTex.h"

#include <bit>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/RtlMath.h"
#include "Base/rtl/Str.h"
#include "Engine/Image/ImgFile.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Image/ImgMem.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnPrefs.h"
#include "Engine/Terrain/TrnTexIntensity.h"
#include "Engine/Terrain/TrnTexLight.h"

namespace {

enum : u32 { kStageTextures = 1, kStageLight = 2 };

// The loaded chunks' textures (or light and textures) are made again.
void Invalidate(TrnTex* tex, u32 stage) {
    if (tex->terrain)
        TrnRefreshArea(tex->terrain, TrnUpdateWindow(tex->terrain), stage);
}

constexpr char16_t kDefaultSlotName[] = u"SolidWhite";

constexpr u32 kAtlasLevels = 6;
constexpr u32 kAtlasFlags = GR_TEX_BACKEND | GR_TEX_EDITABLE | GR_TEX_LEVELS | GR_TEX_BACKEND2;
constexpr ImgSize kTileSize = {TRN_TEX_TILE_TEXELS, TRN_TEX_TILE_TEXELS};

// Clearing the pointer lets both CreateAtlas and TrnTexDestroy call this whether or not an atlas
// exists.
void CloseAtlas(TrnTex* tex) {
    if (tex->atlasTexture)
        HandleClose(tex->atlasTexture);
    tex->atlasTexture = nullptr;
}

// A new atlas for the layout, slot 0 holding a fully transparent tile.
void CreateAtlas(TrnTex* tex) {
    CloseAtlas(tex);
    const TrnTexAtlasLayout& a = tex->atlas;
    tex->atlasTexture = GrTextureCreateEmpty(
        IMG_FMT_DXT3, ImgSize{TRN_TEX_TILE_TEXELS * a.columns, TRN_TEX_TILE_TEXELS * a.rows}, kAtlasLevels,
        kAtlasFlags);
    ImgLevelTable* clear = GrImageAlloc(IMG_FMT_DXT3, kTileSize, TRN_TEXFILE_MAIN_LEVELS, nullptr);
    static const u8 kClearBlock[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0};
    for (u32 l = 0; l < TRN_TEXFILE_MAIN_LEVELS; ++l) {
        // DXT3 packs 4 x 4 texels into 16 bytes, so a level is filled with whole copies of one
        // block: 4096 of them for 256 x 256 texels.
        const u64 bytes = ImgCalcFormatLevelBytes(IMG_FMT_DXT3, kTileSize, l);
        for (u64 at = 0; at < bytes; at += sizeof kClearBlock)
            MemCopy(clear[l] + at, kClearBlock, sizeof kClearBlock);
    }
    HandleRecord* tile =
        GrTextureCreate(clear, IMG_FMT_DXT3, kTileSize, TRN_TEXFILE_MAIN_LEVELS, GR_TEX_OWN | GR_TEX_KEEP);
    GrTextureBltRect(tex->atlasTexture, 0, 0, tile, ImgRect{0, 0, TRN_TEX_TILE_TEXELS, TRN_TEX_TILE_TEXELS}, 0, 0);
    HandleClose(tile);
}

// The slot's main image into atlas slot `index`.
void AddToAtlas(TrnTex* tex, TrnTexSlot* slot, u32 index) {
    // Slots fill the atlas row by row. With 4 columns, index 6 lands in column 2 of row 1, at
    // texel (512, 256).
    const TrnTexAtlasLayout& a = tex->atlas;
    ASSERT(index < a.columns * a.rows);
    TrnTexAtlasSlot(&a, index, &slot->file.atlasU, &slot->file.atlasV);
    // The slot keeps its image: a later list may place it in another atlas.
    HandleRecord* image =
        GrTextureCreate(slot->file.main, IMG_FMT_DXT3, kTileSize, TRN_TEXFILE_MAIN_LEVELS, GR_TEX_KEEP);
    GrTextureBlt(tex->atlasTexture, TRN_TEX_TILE_TEXELS * (index % a.columns),
                 TRN_TEX_TILE_TEXELS * (index / a.columns), image, 0);
    HandleClose(image);
}

// Layers naming the same file share a slot, so slots are freed through the cache, where each
// appears once; layerSlots only borrows them.
void ReleaseSlots(TrnTex* tex) {
    for (TrnTexSlot* slot : tex->slotCache) {
        TrnTexFileRecordRelease(&slot->file);
        MemFree(slot);
    }
    tex->slotCache.Free();
    tex->layerSlots.Free();
    tex->layerColours.Free();
}

TrnTexSlot* CachedSlot(const TrnTex* tex, const char16_t* name) {
    for (TrnTexSlot* slot : tex->slotCache)
        if (StrCmpIW(slot->file.name, name) == 0)
            return slot;
    return nullptr;
}

// A cached slot of that name, else a new one loaded from `file` (none: the
// white fallback, as for a file that fails to load).
TrnTexSlot* SlotFor(TrnTex* tex, const char16_t* name, HFile file, bool writable) {
    if (TrnTexSlot* slot = CachedSlot(tex, name))
        return slot;
    // The slot is cached even when loading fails, so the same name gets the white substitute again
    // without another attempt until the cache is released.
    auto* slot = static_cast<TrnTexSlot*>(MEMALLOC(sizeof(TrnTexSlot), MEM_FLAG_ZERO));
    TrnTexFileRecordInit(&slot->file, name);
    if (StrCmpIW(name, kDefaultSlotName) == 0) {
        TrnTexFileMakeFallback(&slot->file);
    } else if (!TrnTexFileLoad(&slot->file, file, writable)) {
        LogPrintfA(2, "Terrain texture '%s' failed to load.Solid texture substituted.",
                   TrnTexFileLogName(name).c_str());
    }
    tex->slotCache.Push(slot);
    return slot;
}

void FreeNames(TrnTex* tex) {
    MemFree(tex->overlayName);
    tex->overlayName = nullptr;
    for (char16_t* name : tex->layerNames)
        MemFree(name);
    tex->layerNames.Free();
}

}  // namespace

void TrnTexCreate(TrnTex* tex) {
    *tex = {};
    TrnTexSetDetail(tex, i32(TrnPrefsGet(2)));
    // Zeros would pass for a cached ordering of chunk (0, 0).
    tex->orderChunk[0] = tex->orderChunk[1] = -1;
    tex->ambient = 0.55f;
    tex->diffuse = 0.7f;
    tex->elevation = std::bit_cast<float>(0x3F32B8C3u);  // 40 degrees
    // Cosine and sine of the elevation above, about 0.766 and 0.643; change the three together.
    // The middle component stays 0 from the clearing.
    tex->sun[0] = std::bit_cast<float>(0x3F441B7Du);
    tex->sun[2] = std::bit_cast<float>(0x3F248DBBu);
    tex->overlayNScale = 1.0f;
    for (i32& word : tex->shaderPathFlags)
        word = 1;
}

void TrnTexDestroy(TrnTex* tex) {
    TrnTexFreePending(tex);
    HandleCloseSafe(tex->blackTexture);
    HandleCloseSafe(tex->mapTexture);
    HandleCloseSafe(tex->overlayTexture);
    for (HandleRecord* program : tex->programs)
        HandleCloseSafe(program);
    FreeNames(tex);
    CloseAtlas(tex);
    ReleaseSlots(tex);
    *tex = {};
}

u8 TrnTexFlatLight(const TrnTex* tex) {
    // With the values of TrnTexCreate this is 0.55 + 0.7 x 0.643, just about 1, which gives 255.
    float level = tex->ambient + tex->diffuse * tex->sun[2];
    if (level > 1.0f)
        level = 1.0f;
    // Written as a negation so that a NaN also ends up as 0 before the conversion to an integer.
    if (!(level > 0.0f))
        level = 0.0f;
    return u8(MathRoundToUInt(level * 255.0f));
}

// Nothing is invalidated here: loaded chunks keep the textures they have, and the flags count for
// those made later.
void TrnTexSetDetail(TrnTex* tex, i32 detail) {
    tex->detail = detail;
    tex->textureFlags = detail < 3 ? 0x180 : 0x2180;
}

void TrnTexSetOptionalMode(TrnTex* tex, i32 mode) {
    if (tex->optionalMode == mode)
        return;
    // Work already queued has to finish under the old mode before the field changes. The second
    // flush completes the new textures before returning.
    if (tex->terrain)
        TrnFlushTasks(tex->terrain);
    tex->optionalMode = mode;
    Invalidate(tex, kStageTextures);
    if (tex->terrain)
        TrnFlushTasks(tex->terrain);
}

void TrnTexSetElevation(TrnTex* tex, float radians) {
    tex->elevation = radians;
    // The vector has to follow the angle before the refresh, because the flat light level is
    // computed from sun[2].
    TrnSunVector(radians, tex->sun);
    Invalidate(tex, kStageLight);
}

void TrnTexSetShadeColour(TrnTex* tex, u16 rgb565) {
    // 0x1234 is stored as 0x12341234.
    tex->shadeColour = u32(rgb565) | u32(rgb565) << 16;
    Invalidate(tex, kStageLight);
}

void TrnTexSetShadeColourRgb(TrnTex* tex, u8 r, u8 g, u8 b) {
    const u32 most = r > g ? (r > b ? r : b) : (g > b ? g : b);
    u32 c[3] = {r, g, b};
    // Black has nothing to scale.
    if (most)
        for (u32& v : c)
            v = MathRoundToUInt(float(v) * 0.15f / (float(most) / 255.0f));
    // Adding 128 before dividing by 255 rounds to the nearest step. (38, 19, 0) gives 5, 5 and 0,
    // packed as 0x28A0.
    const u32 rgb565 = (c[0] * 31 + 128) / 255 << 11 | (c[1] * 63 + 128) / 255 << 5 | (c[2] * 31 + 128) / 255;
    TrnTexSetShadeColour(tex, u16(rgb565));
}

void TrnTexSetRenderKind(TrnTerrain* terrain, i32 kind) {
    ASSERT(terrain && terrain->kind == 0);
    TrnTex* tex = &terrain->texture;
    if (tex->renderKind == kind)
        return;
    // Flushed before and after for the same reason as in TrnTexSetOptionalMode.
    TrnFlushTasks(terrain);
    tex->renderKind = kind;
    Invalidate(tex, kStageTextures);
    TrnFlushTasks(terrain);
}

void TrnTexSetMapTexture(TrnTerrain* terrain, HandleRecord* texture) {
    ASSERT(terrain && terrain->kind == 0);
    TrnTex* tex = &terrain->texture;
    HandleRecord* old = tex->mapTexture;
    // The new reference is taken before the old one is closed, so setting the texture already in
    // use does not drop its last reference. The caller keeps its own.
    tex->mapTexture = texture ? HandleDup(texture) : nullptr;
    HandleCloseSafe(old);
    Invalidate(tex, kStageTextures);
}

void TrnTexSetAmbient(TrnTex* tex, float level) {
    tex->ambient = level;
    Invalidate(tex, kStageLight);
}

void TrnTexSetDiffuse(TrnTex* tex, float level) {
    tex->diffuse = level;
    Invalidate(tex, kStageLight);
}

void TrnTexSetOverlay(TrnTex* tex, const char16_t* name, float strength, float scale, float nScale,
                      float height) {
    MemFree(tex->overlayName);
    tex->overlayName = name && *name ? StrDupW(name) : nullptr;
    tex->overlayStrength = strength;
    tex->overlayScale = scale;
    tex->overlayNScale = nScale;
    tex->overlayHeight = height;
    // The texture opens with the next overlay material.
    HandleCloseSafe(tex->overlayTexture);
    tex->overlayTexture = nullptr;
    // Without a device the values just stay in the state. Chunk textures are not refreshed here.
    if (GrDeviceExists())
        TrnTexUploadOverlayConstants(tex);
}

void TrnTexSetLayers(TrnTex* tex, u32 count, const char16_t* const* names) {
    for (char16_t* name : tex->layerNames)
        MemFree(name);
    // The full list is copied before the atlas check, so layerNames keeps the requested names even
    // when the ground falls back to white.
    tex->layerNames.SetCapacity(count, count);
    for (u32 i = 0; i < count; ++i)
        tex->layerNames[i] = StrDupW(names[i]);

    // The cached ordering bytes belong to the old layer list.
    tex->orderChunk[0] = tex->orderChunk[1] = -1;
    // Layer numbers of the map index the atlas: a list it cannot hold gives
    // flat white ground instead.
    if (!TrnTexAtlasSetup(&tex->atlas, count)) {
        LogPrintfA(1, "Terrain: %u texture layers are too many; the ground is drawn white.", count);
        count = 0;
        TrnTexAtlasSetup(&tex->atlas, 0);
    }
    // The new atlas starts with only slot 0 filled, so every slot this list uses has to be copied
    // in again, cached or not.
    CreateAtlas(tex);
    static const char16_t* const kDefault[1] = {kDefaultSlotName};
    const u32 layers = count ? count : 1;
    const char16_t* const* layerNames = count ? names : kDefault;
    tex->layerSlots.SetCapacity(layers, layers);
    tex->layerColours.SetCapacity(layers, layers);
    u32 nextSlot = 1;  // slot 0 is the transparent one
    for (u32 i = 0; i < layers; ++i) {
        const char16_t* name = layerNames[i] ? layerNames[i] : u"";
        TrnTexSlot* slot = nullptr;
        // Only the earlier layers of this list are searched: a slot cached from a former list has
        // no place in the new atlas yet. For the names A, B, A the atlas slots are 1 and 2, and
        // the third layer shares slot 1.
        for (u32 k = 0; k < i && !slot; ++k)
            if (StrCmpIW(tex->layerSlots[k]->file.name, name) == 0)
                slot = tex->layerSlots[k];
        if (!slot) {
            HFile file = nullptr;
            bool writable = false;
            // Cached names and the default need no file, so the disk is left alone for them.
            if (!CachedSlot(tex, name) && StrCmpIW(name, kDefaultSlotName) != 0) {
                u32 error = 0;
                // Writable when it exists and the store allows it, so that a
                // first use can keep its bloated form.
                file = FileOpen(name, FILE_READ, &error);
                if (file) {
                    HandleClose(file);
                    file = FileOpen(name, FILE_READ | FILE_WRITE, &error);
                    writable = file != nullptr;
                    if (!file)
                        file = FileOpen(name, FILE_READ, &error);
                }
            }
            slot = SlotFor(tex, name, file, writable);
            // The file is needed only while SlotFor loads it; the slot works from its images
            // afterwards.
            if (file)
                HandleClose(file);
            AddToAtlas(tex, slot, nextSlot++);
        }
        tex->layerSlots[i] = slot;
        tex->layerColours[i] = slot->file.colour;
    }
}

// The pointer refers to the state's own array, so fetch it again after TrnTexSetLayers and drop it
// before TrnTexDestroy.
const u16* TrnTexGetLayerColours(const TrnTerrain* terrain, u32* count) {
    ASSERT(terrain && count);
    *count = terrain->texture.layerColours.Count();
    return terrain->texture.layerColours.Ptr();
}
