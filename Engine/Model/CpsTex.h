#pragma once
// Layer textures of composites: the part textures shared by file id and
// variant (a missing full-resolution file stood in for by the doubled
// low-resolution one), the copies of part textures into a model's layer at
// the part's region rectangles, dyed or plain, the interface icons of items
// and the emblem textures.
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"
#include "Engine/Image/ImgFmt.h"
#include "Engine/Image/ImgMem.h"
#include "Engine/Model/CpsCache.h"
#include "Engine/Model/MdlModel.h"
#include "Text/ConstItem.h"

using HGrTexture = HandleRecord*;

constexpr u32 CPS_BLIT_SKIN = 0;
constexpr u32 CPS_BLIT_ARMOR = 1;
constexpr u32 CPS_BLIT_EMBLEM = 2;
constexpr u32 CPS_BLIT_IDS = 6;
constexpr u32 CPS_COMPONENTS = 8;
constexpr u32 CPS_TEX_FLAGS = 64;           // part and layer textures are editable
constexpr u32 CPS_TEX_LOW_DETAIL = 8;
constexpr u32 CPS_LOW_RES_KEY = 0x80000000;
constexpr u32 CPS_UI_SUBSTITUTE_IMAGE = 54560;
constexpr u32 CPS_UI_SUBSTITUTE_MASK = 54561;
constexpr u32 CPS_UI_ICON_SIZE = 64;
constexpr u32 CPS_ITEM_FLAG_COMPOSITE = 0x4;

enum : u32 {
    CPS_VARIANT_FULL = 0,
    CPS_VARIANT_LOW = 1,
    CPS_VARIANT_SUBSTITUTE = 2,
    CPS_VARIANT_HALF = 3,
};

// Region rectangles in full-size layer pixels.
struct CompositeRegion {
    u32 x0, y0, x1, y1;
};
static_assert(sizeof(CompositeRegion) == 16);

// The layer constants: component of a composite type (0-19; 8 undefined),
// pixel format and full size of a layer, and the regions of a component.
struct CompositeLayerTable {
    u32 (*component)(u32 type);
    ImgPixelFormat (*layerFormat)(u32 blitId);
    void (*layerSize)(u32 blitId, u32* width, u32* height);
    const CompositeRegion* (*regions)(u32 profession, u32 sex, u32 blitId, u32 component,
                                      u32* count);
};
// Null restores the game tables.
void CompositeLayerTableInstall(const CompositeLayerTable* table);
u32 CompositeComponentOfType(u32 type);  // any type; 8 beyond 19

// A new handle; *synthesized (may be null) is 1 for a stand-in.
HGrTexture CompositeTextureLoad(u32 fileId, u32 variant, u32* synthesized);
// The low-resolution file doubled, one level more; null without an image.
HGrTexture CompositeTextureSynthesize(u32 lowResFile);
u32 CompositeTextureCacheCount();

HGrTexture CompositeCreateLayerTexture(u32 blitId, u32 detail, u32 textureFlags);
HGrTexture CompositeCreateEmblemTexture(u32 detail);

// A colour applied to a texture, owned by the component that holds it.
struct CompositeColor {
    virtual ~CompositeColor() = default;
    virtual void Apply(HGrTexture texture) const;
    ColorAdjust adjust;
};

// The DXT5 texture a masked dye goes through for regions spanning
// width x height: sides raised to powers of two, as wide as it is high.
ImgSize CompositeDyeTextureSize(u32 width, u32 height);

void CompositeTextureCopy(HModel model, HGrTexture texture, u32 profession, u32 sex, u32 blitId,
                          u32 component, u32 detail, u32 mode);
// The dyed copy: through the mask when there is one, else the whole
// texture takes the colour.
void CompositeTextureBlit(HModel model, HGrTexture texture, u32 profession, u32 sex, u32 blitId,
                          u32 component, u32 detail, u32 mode, const CompositeColor* colour,
                          HGrTexture mask);

// The sex whose geometry item icons show (that of the default composite);
// null: sex 0.
using CompositeDefaultSexFn = u32 (*)();
void CompositeSetDefaultSexSource(CompositeDefaultSexFn fn);
// The appearance part of an item record; false for an item the item client
// does not know (ids come from servers). Null: no item is known.
struct CompositeItemLook {
    u32 file;  // model file, or a composite id with flag 4
    u32 flags;
    u32 colour;
    u32 dye;
};
using CompositeItemSourceFn = bool (*)(u32 itemId, CompositeItemLook* out);
void CompositeSetItemSource(CompositeItemSourceFn fn);

// Word 11, else word 6 (sex 1) or 1; 0 (logged) for ids that are no item,
// have no geometry or are unknown.
u32 CompositeItemGeometry(u32 id, u32 sex);

// Flag 4: `id` is a composite id. Always a texture: a white 4 x 4 one when
// there is no geometry.
HGrTexture LoadUiTexture(u32 id, u32 flags, u32 colour, u32 dye);
HGrTexture CompositeLoadUiTexture(u32 id);
// The icon of an item: its model file (or composite id), flags, colour and
// dye byte from the item source.
HGrTexture CompositeLoadItemUiTexture(u32 itemId);
HGrTexture CompositeLoadUiTextureEx(u32 id, u32 flags);
HGrTexture CompositeLoadUiTextureColored(u32 id, u32 flags, u32 colour, u32 dye);

constexpr u32 CPS_EMBLEM_WORDS = 7;
enum : u32 {
    CPS_EMBLEM_BASE_COLOUR,
    CPS_EMBLEM_LAYER_COLOUR,
    CPS_EMBLEM_GUILD_COLOUR,
    CPS_EMBLEM_BASE_DESIGN,
    CPS_EMBLEM_LAYER_DESIGN,
    CPS_EMBLEM_GUILD,
    CPS_EMBLEM_PATTERN,
};
constexpr u32 CPS_EMBLEM_PATTERNS = 13;
const ColorAdjust& CompositeEmblemPatternColor(u32 pattern);  // 1-13
// The adjustment of an emblem colour value: a packed colour byte; others
// are neutral.
void CompositeEmblemColorAdjust(u32 value, ColorAdjust* out);
// Team colour 0 needs a record.
void CompositeBuildDyedTexture(HGrTexture target, u32 detail, u32 teamColour,
                               const u32* record);
// Into a new emblem layer texture; null when there is neither a team colour
// nor a record.
HGrTexture CompositeBuildDyedTextureNew(u32 detail, const void* record, u32 teamColour);
