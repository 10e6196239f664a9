/*
 * Turns archive textures into the pictures that composites show: the layers of a character model,
 * item icons and emblems. Part textures loaded here are shared through a cache by file id and
 * variant, so code that recolours one works on a duplicate. To fill a model layer, a part's
 * rectangles are looked up, clipped and scaled, and the part is copied rectangle by rectangle,
 * plain or dyed. Masked dyeing lays the picture down plain, then blends a recoloured copy over it,
 * with the mask as that copy's alpha. Layer tables, the default sex and item looks come through
 * replaceable pointers in file-wide state, each with a fallback.
 */
#include "Engine/Model/CpsTex.h"

#include <algorithm>

#include "Base/os/File.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Graphics/GrTexInt.h"
#include "Engine/Image/ImgBlt.h"
#include "Engine/Image/ImgFile.h"
#include "Engine/Image/ImgMem.h"
#include "Engine/Model/CpsCache.h"
#include "Engine/Model/CpsData.h"
#include "Engine/Model/MdlQuery.h"
#include "Engine/Model/MdlUiImpostor.h"
#include "Text/ConstTables.h"
#include "Text/ConstWorld.h"

namespace {

// ---- layer constants

u32 TableComponent(u32 type) {
    const u32 c = ConstCompositeWord(type);
    return c < CPS_COMPONENT_NONE ? c : CPS_COMPONENT_NONE;
}

ImgPixelFormat TableFormat(u32 blitId) {
    return ImgPixelFormat(ConstCompositeWord2(blitId));
}

void TableSize(u32 blitId, u32* width, u32* height) {
    const u32* pair = ConstCompositePair(blitId);
    *width = pair[0];
    *height = pair[1];
}

static_assert(sizeof(CompositeRegion) == 4 * sizeof(u32));

// A run of the part table holds the rectangles as four words each.
const CompositeRegion* TableRegions(u32 profession, u32 sex, u32 blitId, u32 component,
                                    u32* count) {
    // The length is in words, not rectangles: a run of 12 words gives 3 regions.
    u32 length = 0;
    const u32* run = ConstCompositeParts(profession, sex, blitId, component, &length);
    *count = length / 4;
    return reinterpret_cast<const CompositeRegion*>(run);
}

const CompositeLayerTable kGameTables = {TableComponent, TableFormat, TableSize, TableRegions};
// Never null: installing null puts the game tables back, so callers use it without a check.
const CompositeLayerTable* s_layers = &kGameTables;

HGrTexture OpenArchiveTexture(u32 fileId, u32 flags) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(fileId, name);
    return GrTextureOpenFile(name, flags);
}

// ---- placement

u32 Divisor(u32 detail) {
    return detail ? 2 : 1;
}

// Rounds up to a power of two: 100 gives 128, 3 gives 4. The second loop condition stops at the
// top bit, since one more shift would make p zero and the loop endless.
u32 NextPowerOfTwo(u32 v) {
    u32 p = 4;  // the smallest side a texture holds
    while (p < v && p < 0x80000000u)
        p <<= 1;
    return p;
}

// The component's regions clipped to the layer and divided by the detail
// divisor, with their union; false when none is left.
struct Placement {
    // Rectangles in pixels of the layer at the chosen detail, already halved for low detail.
    TArray<CompositeRegion> regions;
    CompositeRegion bounds{};
};

// Expects a fresh Placement, since regions are appended to it. At detail 1 a region from x 10 to
// 50 becomes 5 to 25.
bool Place(u32 profession, u32 sex, u32 blitId, u32 component, u32 detail, Placement* out) {
    ASSERT(profession <= 10 && blitId <= 5 && component <= 7 && detail <= 1);
    u32 w = 0, h = 0;
    s_layers->layerSize(blitId, &w, &h);
    u32 n = 0;
    const CompositeRegion* r = s_layers->regions(profession, sex, blitId, component, &n);
    const u32 div = Divisor(detail);
    // An inside-out box: the first region that survives clipping replaces all four sides. If none
    // does, x0 stays at the layer width and x1 at 0, which the test at the end reports as empty.
    CompositeRegion b{w, h, 0, 0};
    for (u32 i = 0; i < n; ++i) {
        // Constant data must not take a copy past the layer.
        CompositeRegion c{r[i].x0, r[i].y0, std::min(r[i].x1, w), std::min(r[i].y1, h)};
        // Clipping can turn a region inside out when it starts beyond the layer. It must be
        // dropped before it widens the bounds.
        if (c.x0 >= c.x1 || c.y0 >= c.y1)
            continue;
        b.x0 = std::min(b.x0, c.x0);
        b.y0 = std::min(b.y0, c.y0);
        b.x1 = std::max(b.x1, c.x1);
        b.y1 = std::max(b.y1, c.y1);
        // Halving can shrink a one-pixel region to nothing, for example 4 to 5 becomes 2 to 2, so
        // emptiness is tested again before the push.
        const CompositeRegion d{c.x0 / div, c.y0 / div, c.x1 / div, c.y1 / div};
        if (d.x0 < d.x1 && d.y0 < d.y1)
            out->regions.Push(d);
    }
    out->bounds = {b.x0 / div, b.y0 / div, b.x1 / div, b.y1 / div};
    return out->regions.Count() != 0 && out->bounds.x0 < out->bounds.x1 && out->bounds.y0 < out->bounds.y1;
}

// A part texture covers just the bounding box of its regions, so a layer position becomes a
// texture position by taking off the corner of that box. With bounds starting at x 64, a region
// from 96 to 128 reads 32 to 64. Regions lie inside their bounds, so the unsigned subtraction
// cannot wrap.
ImgRect SourceRect(const CompositeRegion& r, const CompositeRegion& bounds) {
    return {r.x0 - bounds.x0, r.y0 - bounds.y0, r.x1 - bounds.x0, r.y1 - bounds.y0};
}

// The caller closes the returned handle. Null means the model gave no texture for this layer.
HGrTexture LayerOf(HModel model, u32 blitId) {
    HGrTexture t = nullptr;
    ModelGetTexture(model, blitId, &t, nullptr);
    return t;
}

CompositeDefaultSexFn s_defaultSex = nullptr;
CompositeItemSourceFn s_items = nullptr;

// Row n - 1 belongs to pattern n. Pattern 0 means no pattern and has no row.
const ColorAdjust kPatternColors[CPS_EMBLEM_PATTERNS] = {
    {0.15f, 0.6f, 0.0f, 0.0f, 1.0f},  {0.15f, 1.0f, 0.8f, 0.65f, 1.0f},
    {0.15f, 1.0f, 0.6f, 0.9f, 0.4f},  {0.15f, 0.9f, 0.0f, 0.9f, 0.35f},
    {0.15f, 1.0f, 3.8f, 0.8f, 0.5f},  {0.15f, 0.8f, 2.2f, 0.6f, 0.7f},
    {0.15f, 0.5f, 5.0f, 1.0f, 0.2f},  {0.15f, 1.0f, 0.5f, 0.8f, 0.7f},
    {0.15f, 0.0f, 0.0f, 0.0f, 0.0f},  {0.3f, 0.8f, 0.0f, 0.0f, 1.0f},
    {0.15f, 1.0f, 5.8f, 0.7f, 0.6f},  {0.3f, 1.0f, 0.0f, 0.0f, 1.0f},
    {0.9f, 1.0f, 2.8f, 0.9f, 1.0f},
};

void Adjust(HGrTexture t, const ColorAdjust& a) {
    GrTextureAdjustColor(t, a.brightness, a.contrast, a.hue, a.saturation, a.lightness);
}

}  // namespace

void CompositeLayerTableInstall(const CompositeLayerTable* table) {
    s_layers = table ? table : &kGameTables;
}

u32 CompositeComponentOfType(u32 type) {
    // The type field reaches 1023; the table knows 0-19.
    return type < 20 ? std::min(s_layers->component(type), CPS_COMPONENT_NONE)
                     : CPS_COMPONENT_NONE;
}

// ---- cache

HGrTexture CompositeTextureSynthesize(u32 lowResFile) {
    // Null src stands for every failure up to the check after the close, so a file that will not
    // lock and an image that will not load both leave through the same path, with the file closed.
    HFile file = FileOpenById(lowResFile, FILE_READ, nullptr);
    if (!file)
        return nullptr;
    ImgLevelTable* src = nullptr;
    u32* palette = nullptr;
    ImgPixelFormat format = IMG_FMT_COUNT;
    ImgSize size{0, 0};
    u32 levels = 0;
    u32 size8 = 0;
    if (const void* data = FileLock(file, &size8)) {
        if (!GrImageLoad(size8, data, &src, &palette, &format, &size, &levels))
            src = nullptr;
        FileUnlock(file, data);
    }
    HandleClose(file);
    if (!src)
        return nullptr;
    // 128 x 128 with 5 levels becomes 256 x 256 with 6.
    const ImgSize big{size.width * 2, size.height * 2};
    // Image sizes come from the archive: refuse what no texture can hold.
    if (!GrTexGoodSize(size) || size.width > 0x4000 || size.height > 0x4000 || !levels ||
        levels > ImgCalcLevelCount(size) || (format == IMG_FMT_P8)) {
        LogPrintfA(2, "Composite texture file %u unusable.", lowResFile);
        GrImageFree(src);
        return nullptr;
    }
    ImgLevelTable* dst = GrImageAlloc(format, big, levels + 1, nullptr);
    GrImageScale(dst, nullptr, format, big, src, nullptr, format, size, 1.0f);
    // Source level l has the same size as level l + 1 of the doubled image, so the existing levels
    // are kept byte for byte and only the new top level is an enlarged picture.
    for (u32 l = 0; l < levels; ++l)
        MemCopy(dst[l + 1], src[l], u32(ImgCalcFormatLevelBytes(format, size, l)));
    HGrTexture t = GrTextureCreate(dst, format, big, levels + 1, CPS_TEX_FLAGS | GR_TEX_LEVELS);
    ASSERT(t != nullptr);
    GrImageFree(dst);
    GrImageFree(src);
    return t;
}

// The caller owns the returned handle and closes it. The texture behind it is shared with other
// callers, so duplicate it before changing its colours.
HGrTexture CompositeTextureLoad(u32 fileId, u32 variant, u32* synthesized) {
    ASSERT(fileId != 0 && variant <= CPS_VARIANT_HALF);
    // The low bit of the variant picks the key, so LOW and HALF share one entry, and FULL and
    // SUBSTITUTE another. For file 500, LOW reads 501 while the other three read 500; LOW and HALF
    // are both stored under 500 with the top bit set.
    const u32 key = (variant & 1) ? (fileId | CPS_LOW_RES_KEY) : fileId;
    const u32 read = ((variant & 1) && !(variant & 2)) ? fileId + 1 : fileId;
    const bool present = ArchiveCheckFile(nullptr, read, 0);
    u32 synth = 0;
    if (HGrTexture hit = CompositeCacheFind(CPS_CACHE_TEXTURE, key, &synth)) {
        if (!synth || variant == CPS_VARIANT_LOW || variant == CPS_VARIANT_HALF || !present) {
            if (synthesized)
                *synthesized = synth;
            return hit;
        }
        // The real file has arrived: the stand-in goes.
        HandleClose(hit);
        CompositeCacheRemove(CPS_CACHE_TEXTURE, key);
    }
    HGrTexture t = nullptr;
    synth = 0;
    if (variant == CPS_VARIANT_SUBSTITUTE && !present) {
        t = CompositeTextureSynthesize(fileId + 1);
        synth = t != nullptr;
    }
    if (!t) {
        if (!present)
            LogPrintfA(2, "Composite texture file %u missing.", read);
        t = OpenArchiveTexture(read, CPS_TEX_FLAGS);
        ASSERT(t != nullptr);
        // HALF starts from the full file and is cut down here, before the cache takes it, so later
        // hits get the reduced texture.
        if (variant == CPS_VARIANT_HALF)
            GrTextureRemoveLevel(t, 1);
    }
    CompositeCacheAdd(CPS_CACHE_TEXTURE, key, t, synth);
    if (synthesized)
        *synthesized = synth;
    return t;
}

u32 CompositeTextureCacheCount() {
    return CompositeCacheCount(CPS_CACHE_TEXTURE);
}

// ---- layers

HGrTexture CompositeCreateLayerTexture(u32 blitId, u32 detail, u32 textureFlags) {
    ASSERT(blitId <= 5 && detail <= 1);
    u32 w = 0, h = 0;
    s_layers->layerSize(blitId, &w, &h);
    // The same divisor as in Place, so halved regions fit the halved layer.
    const u32 div = Divisor(detail);
    return GrTextureCreateEmpty(s_layers->layerFormat(blitId), {w / div, h / div}, 0,
                                textureFlags | (detail ? CPS_TEX_LOW_DETAIL : 0));
}

HGrTexture CompositeCreateEmblemTexture(u32 detail) {
    return CompositeCreateLayerTexture(CPS_BLIT_EMBLEM, detail, CPS_TEX_FLAGS);
}

void CompositeColor::Apply(HGrTexture texture) const {
    Adjust(texture, adjust);
}

ImgSize CompositeDyeTextureSize(u32 width, u32 height) {
    // The width is raised to the height, never the reverse: 40 x 100 gives 128 x 128, while 100 x
    // 40 gives 128 x 64.
    const u32 w = NextPowerOfTwo(width), h = NextPowerOfTwo(height);
    return {std::max(w, h), h};
}

void CompositeTextureCopy(HModel model, HGrTexture texture, u32 profession, u32 sex, u32 blitId,
                          u32 component, u32 detail, u32 mode) {
    ASSERT(texture != nullptr);
    Placement p;
    const bool any = Place(profession, sex, blitId, component, detail, &p);
    HGrTexture layer = LayerOf(model, blitId);
    if (!layer)
        return;
    // Layer pixels outside the part's regions are left alone, which lets several parts share one
    // layer.
    for (u32 i = 0; any && i < p.regions.Count(); ++i)
        GrTextureBltRect(layer, p.regions[i].x0, p.regions[i].y0, texture,
                         SourceRect(p.regions[i], p.bounds), 0, mode);
    HandleClose(layer);
}

void CompositeTextureBlit(HModel model, HGrTexture texture, u32 profession, u32 sex, u32 blitId,
                          u32 component, u32 detail, u32 mode, const CompositeColor* colour,
                          HGrTexture mask) {
    ASSERT(texture != nullptr && colour != nullptr);
    Placement p;
    const bool any = Place(profession, sex, blitId, component, detail, &p);
    HGrTexture layer = LayerOf(model, blitId);
    if (!layer) {
        LogPrintfA(2, "Composite::ITextureBlit(): ModelGetTexture() with blit id %u failed", blitId);
        return;
    }
    // A part without regions in this layer has nothing to show here.
    if (!any) {
        HandleClose(layer);
        return;
    }
    // A scratch texture takes the colour, since the one passed in may be shared and must stay
    // undyed.
    HGrTexture dye;
    if (mask) {
        // Sized from the bounds at the chosen detail. Rounding up only adds room at the right and
        // bottom, so the source rectangles still fit.
        const ImgSize size =
            CompositeDyeTextureSize(p.bounds.x1 - p.bounds.x0, p.bounds.y1 - p.bounds.y0);
        dye = GrTextureCreateEmpty(IMG_FMT_DXT5, size, 0, CPS_TEX_FLAGS);
        // The picture goes in first and the mask then replaces its alpha; the other way round, the
        // plain copy would overwrite the mask.
        GrTextureBlt(dye, 0, 0, texture, 0);
        GrTextureBlt(dye, 0, 0, mask, IMG_BLT_ALPHA_ONLY);
    } else {
        dye = GrTextureDuplicate(texture);
    }
    colour->Apply(dye);
    for (u32 i = 0; i < p.regions.Count(); ++i) {
        const CompositeRegion& r = p.regions[i];
        const ImgRect src = SourceRect(r, p.bounds);
        if (mask) {
            // The undyed part must be down first: the dyed copy is blended over it by the mask's
            // alpha and changes colour only, so unmasked areas keep their own look.
            GrTextureBltRect(layer, r.x0, r.y0, texture, src, 0, mode);
            GrTextureBltRect(layer, r.x0, r.y0, dye, src, 0, IMG_BLT_BLEND | IMG_BLT_COLOR_ONLY);
        } else {
            GrTextureBltRect(layer, r.x0, r.y0, dye, src, 0, mode);
        }
    }
    HandleClose(dye);
    HandleClose(layer);
}

// ---- interface icons

void CompositeSetDefaultSexSource(CompositeDefaultSexFn fn) {
    s_defaultSex = fn;
}

void CompositeSetItemSource(CompositeItemSourceFn fn) {
    s_items = fn;
}

u32 CompositeItemGeometry(u32 id, u32 sex) {
    const CompositeDef* d = CompositeFindDefLogged(id, "CICompositePlayer::GetCompositeGeometry()");
    if (!d)
        return 0;
    // Types below the first item type are refused, even if they have geometry words.
    if (CompositeDefType(*d) < CPS_TYPE_FIRST_ITEM) {
        LogPrintfA(2, "CICompositePlayer::GetCompositeGeometry(): Composite id %u is not an item.",
                   id);
        return 0;
    }
    // A shared geometry file wins for both sexes. Without one, sex 1 takes the offset word and any
    // other value the plain one.
    u32 file = d->words[CPS_WORD_SHARED_GEOMETRY];
    if (!file)
        file = d->words[sex == 1 ? CPS_WORD_GEOMETRY + CPS_SEX_OFFSET : CPS_WORD_GEOMETRY];
    if (!file)
        LogPrintfA(2,
                   "CICompositePlayer::GetCompositeGeometry(): Composite id %u does not have a "
                   "geometry file.",
                   id);
    return file;
}

HGrTexture LoadUiTexture(u32 id, u32 flags, u32 colour, u32 dye) {
    u32 file = id;
    // Without the composite flag the id is already a model file id and is used as it stands.
    if (flags & CPS_ITEM_FLAG_COMPOSITE)
        file = CompositeItemGeometry(id, s_defaultSex ? s_defaultSex() : 0);
    if (!file) {
        LogPrintfA(2, "LoadUiTexture(): Composite %u does not have geometry.", id);
        return GrBuildColorTexture(0xFFFFFFFF);
    }
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    HGrTexture image = nullptr, mask = nullptr;
    LoadUiImpostor(name, &image, 0x70, &mask, 2);
    // Picture and mask are replaced together, so a mask is never paired with a picture it was not
    // made for.
    if (!image) {
        // A mask stream without its picture is an archive fault, not ours.
        HandleCloseSafe(mask);
        image = OpenArchiveTexture(CPS_UI_SUBSTITUTE_IMAGE, 0x70);
        mask = OpenArchiveTexture(CPS_UI_SUBSTITUTE_MASK, 2);
        LogPrintfA(2, "LoadUiTexture(): Model (fileId = 0x%x) missing ui texture.", file);
    }
    if (!mask)
        return image;
    // With the default colour there is nothing to dye, so the picture is returned as loaded and
    // only the mask has to be released.
    if (ConstItemColorIsDefault(colour, flags)) {
        HandleClose(mask);
        return image;
    }
    ColorAdjust a;
    ConstItemColorGet(colour, flags, dye, &a);
    // The recoloured copy gets the mask as its alpha, so the blend into the new icon tints only
    // the masked areas.
    HGrTexture d = GrTextureDuplicate(image);
    Adjust(d, a);
    GrTextureBlt(d, 0, 0, mask, IMG_BLT_ALPHA_ONLY);
    HGrTexture out =
        GrTextureCreateEmpty(IMG_FMT_DXT3, {CPS_UI_ICON_SIZE, CPS_UI_ICON_SIZE}, 0, 0x70);
    GrTextureBlt(out, 0, 0, image, 0);
    GrTextureBlt(out, 0, 0, d, IMG_BLT_BLEND | IMG_BLT_COLOR_ONLY);
    HandleClose(image);
    HandleClose(d);
    HandleClose(mask);
    return out;
}

HGrTexture CompositeLoadUiTexture(u32 id) {
    return LoadUiTexture(id, ITEM_FLAG_DYED, 0, 0);
}

HGrTexture CompositeLoadItemUiTexture(u32 itemId) {
    CompositeItemLook look{};
    // No installed source and an unknown item end alike, in a white texture, so the caller still
    // gets something to draw.
    if (!s_items || !s_items(itemId, &look)) {
        LogPrintfA(2, "LoadUiTexture(): unknown item %u", itemId);
        return GrBuildColorTexture(0xFFFFFFFF);
    }
    // The item's own flags go through unchanged; unlike the other icon calls, this one does not
    // add the dyed flag.
    return LoadUiTexture(look.file, look.flags, look.colour, look.dye);
}

HGrTexture CompositeLoadUiTextureEx(u32 id, u32 flags) {
    return CompositeLoadUiTextureColored(id, flags, 0, 0);
}

HGrTexture CompositeLoadUiTextureColored(u32 id, u32 flags, u32 colour, u32 dye) {
    // Id 0 is refused only as a composite id. As a plain file id it passes and yields the white
    // texture.
    ASSERT(!(flags & CPS_ITEM_FLAG_COMPOSITE) || id != 0);
    return LoadUiTexture(id, flags | ITEM_FLAG_DYED, colour, dye);
}

// ---- emblems

const ColorAdjust& CompositeEmblemPatternColor(u32 pattern) {
    ASSERT(pattern >= 1 && pattern <= CPS_EMBLEM_PATTERNS);
    return kPatternColors[pattern - 1];
}

void CompositeEmblemColorAdjust(u32 value, ColorAdjust* out) {
    ASSERT(out != nullptr);
    if (value < 256)
        ConstColorFromPacked(value, out);
    else
        *out = COLOR_ADJUST_NEUTRAL;
}

// Builds up in a fixed order, later steps on top: base design, layer design, pattern, guild
// emblem. A team colour replaces the record's base and layer colours, but pattern and guild emblem
// keep their own. Without a record only the base step runs, using design 0.
void CompositeBuildDyedTexture(HGrTexture target, u32 detail, u32 teamColour,
                               const u32* record) {
    ASSERT(target != nullptr && detail <= 1);
    ASSERT(teamColour != 0 || record != nullptr);
    const u32 v = detail ? CPS_VARIANT_HALF : CPS_VARIANT_FULL;
    const u32* pair = ConstGuildPair(record ? record[CPS_EMBLEM_BASE_DESIGN] : 0);
    // A design without a file has nothing to lay down (file 0 is no file).
    HGrTexture base = pair[0] ? CompositeTextureLoad(pair[0], v, nullptr) : nullptr;
    if (base)
        GrTextureBlt(target, 0, 0, base, 0);
    ColorAdjust a;
    if (teamColour)
        ConstTeamColorAdjust(teamColour, &a);
    else
        CompositeEmblemColorAdjust(record[CPS_EMBLEM_BASE_COLOUR], &a);
    // The colour goes onto the target after the copy, which leaves the cached base undyed for its
    // other users and for the layer design below.
    Adjust(target, a);
    if (record) {
        const u32 layerFile = ConstGuildWord(record[CPS_EMBLEM_LAYER_DESIGN]);
        // The layer design supplies only a shape: its alpha is put on a copy of the base, which is
        // then recoloured. Without a base there is nothing to cut that shape from.
        if (layerFile && base) {
            HGrTexture t = GrTextureDuplicate(base);
            HGrTexture layer = CompositeTextureLoad(layerFile, v, nullptr);
            GrTextureBlt(t, 0, 0, layer, IMG_BLT_ALPHA_ONLY);
            HandleClose(layer);
            if (teamColour) {
                ConstTeamColorAdjust(teamColour, &a);
                // The base took this same team adjustment, so the layer design is made darker to
                // stand out from it.
                a.brightness -= 0.25f;
            } else {
                CompositeEmblemColorAdjust(record[CPS_EMBLEM_LAYER_COLOUR], &a);
            }
            Adjust(t, a);
            GrTextureBlt(target, 0, 0, t, IMG_BLT_BLEND | IMG_BLT_COLOR_ONLY);
            HandleClose(t);
        }
        const u32 pattern = record[CPS_EMBLEM_PATTERN];
        if (pattern > CPS_EMBLEM_PATTERNS) {
            // The record comes from guild data.
            LogPrintfA(2, "Composite: unknown emblem pattern %u", pattern);
        } else if (pattern && pair[1]) {
            HGrTexture cached = CompositeTextureLoad(pair[1], v, nullptr);
            HGrTexture u = GrTextureDuplicate(cached);
            HandleClose(cached);
            // Two passes: the untouched copy blends its alpha into the target, then the recoloured
            // one blends its colour. The guild emblem below is laid down the same way.
            GrTextureBlt(target, 0, 0, u, IMG_BLT_BLEND | IMG_BLT_ALPHA_ONLY);
            Adjust(u, CompositeEmblemPatternColor(pattern));
            GrTextureUnpackLevels(u, 1);
            GrTextureBlt(target, 0, 0, u, IMG_BLT_BLEND | IMG_BLT_COLOR_ONLY);
            HandleClose(u);
        }
        if (const u32 guildFile = ConstGuildEmblemFile(record[CPS_EMBLEM_GUILD])) {
            HGrTexture cached = CompositeTextureLoad(guildFile, v, nullptr);
            HGrTexture g = GrTextureDuplicate(cached);
            HandleClose(cached);
            u32 w = 0, h = 0;
            s_layers->layerSize(CPS_BLIT_EMBLEM, &w, &h);
            // Worked out in full-size pixels, then divided for low detail. A layer 256 wide gives
            // 256 / 6 * 4 = 168, less 64 is 104, or 52 at low detail. A layer 64 wide gives 40 -
            // 64 = -24, which the next line raises to 0. The mask keeps the product within a
            // signed integer.
            const i32 x = (i32((w & 0x7FFFFFFF) / 6 * 4) - 64) / i32(Divisor(detail));
            const u32 at = x > 0 ? u32(x) : 0;
            GrTextureBlt(target, at, 0, g, IMG_BLT_BLEND | IMG_BLT_ALPHA_ONLY);
            CompositeEmblemColorAdjust(record[CPS_EMBLEM_GUILD_COLOUR], &a);
            Adjust(g, a);
            GrTextureUnpackLevels(g, 1);
            GrTextureBlt(target, at, 0, g, IMG_BLT_BLEND | IMG_BLT_COLOR_ONLY);
            HandleClose(g);
        }
    }
    // Held until now because the layer design copies it; null when the design has no file.
    HandleCloseSafe(base);
}

HGrTexture CompositeBuildDyedTextureNew(u32 detail, const void* record, u32 teamColour) {
    // The build below asserts that it has a team colour or a record, so the case with neither has
    // to end here.
    if (!teamColour && !record)
        return nullptr;
    u32 words[CPS_EMBLEM_WORDS];
    // Copied into whole words because the record arrives as an untyped pointer, which need not be
    // aligned for u32 reads. It must hold at least CPS_EMBLEM_WORDS words.
    if (record)
        MemCopy(words, record, sizeof words);
    HGrTexture t = CompositeCreateEmblemTexture(detail);
    CompositeBuildDyedTexture(t, detail, teamColour, record ? words : nullptr);
    return t;
}
