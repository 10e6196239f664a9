#pragma once
// One part of a player composite: its composite id, geometry file, the four
// textures (A, A mask, B, B mask) and the colours of its two layers.
#include "Base/rtl/Types.h"
#include "Engine/Model/CpsTex.h"

enum : u32 {
    CPS_COMP_DYE_A = 0x1,
    CPS_COMP_DYE_B = 0x2,
    CPS_COMP_LOW_DETAIL = 0x8,
    CPS_COMP_KEEP_BASE = 0x10,
    CPS_COMP_SUBSTITUTE_SHIFT = 5,  // bits 5-8: texture 0-3 is a stand-in
    CPS_COMP_SUBSTITUTES = 0xF << CPS_COMP_SUBSTITUTE_SHIFT,
};

enum : u32 { CPS_TEXTURE_A, CPS_TEXTURE_MASK_A, CPS_TEXTURE_B, CPS_TEXTURE_MASK_B };

struct CompositeComponent {
    u32 flags = 0;
    u32 sexOffset = 0;
    u32 compositeId = 0;
    u32 geometry = 0;
    HGrTexture textures[4] = {};
    CompositeColor* colourA = nullptr;
    CompositeColor* colourB = nullptr;
};

// `id` 0 is fatal, as is an unknown id: callers holding ids from outside
// data check them first (CompositeFindDef).
void ComponentSetComposite(CompositeComponent* c, u32 id, u32 sex, u32 detail, u32* pending);
void ComponentRefreshTextures(CompositeComponent* c, u32* pending);
u32 ComponentGetGeometry(const CompositeComponent* c, u32* keepBase);
void ComponentApplyTextures(const CompositeComponent* c, HModel model, u32 profession, u32 sex,
                            u32 index, u32 detail);
// The 5-byte colours of the skin and hair tables.
void ComponentSetColorA(CompositeComponent* c, const u8 colour[5]);
void ComponentSetColorB(CompositeComponent* c, const u8 colour[5]);
// An item's dye, on both layers.
void ComponentSetDye(CompositeComponent* c, const ColorAdjust& adjust);
void ComponentClear(CompositeComponent* c);
