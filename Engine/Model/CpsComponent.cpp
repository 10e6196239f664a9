/*
 * Fills one part of a player composite from its definition and puts its two layers on a model.
 * ComponentSetComposite loads the four textures and marks in the flags those that came back
 * synthesized; ComponentRefreshTextures retries just these, and its pending result tells the
 * caller whether to try again. Colours are stored apart from this and outlast a change of
 * composite, until ComponentClear.
 */
#include "Engine/Model/CpsComponent.h"

#include "Base/rtl/Assert.h"
#include "Engine/Image/ImgBlt.h"
#include "Engine/Model/CpsData.h"

namespace {

u32 TextureWord(const CompositeComponent* c, u32 i) {
    // For sex 1 the offset adds 5, so texture 3 (the B mask) reads word 2 + 3 + 5 = 10 instead of
    // word 5.
    return CompositeGetDef(c->compositeId)->words[CPS_WORD_TEX_A + i + c->sexOffset];
}

void SetColor(CompositeColor** slot, const ColorAdjust& adjust) {
    // Allocated on first use: a null colour is what makes ComponentApplyTextures copy the layer
    // undyed.
    if (!*slot)
        *slot = new CompositeColor;
    (*slot)->adjust = adjust;
}

}  // namespace

void ComponentSetComposite(CompositeComponent* c, u32 id, u32 sex, u32 detail, u32* pending) {
    ASSERT(c != nullptr && id != 0 && detail <= 1);
    const CompositeDef* d = CompositeGetDef(id);
    const u32 header = d->words[0];
    c->sexOffset = sex == 1 ? CPS_SEX_OFFSET : 0;
    u32 flags = (header & CPS_HEADER_KEEP_BASE) ? u32(CPS_COMP_KEEP_BASE) : 0u;
    if (detail)
        flags |= CPS_COMP_LOW_DETAIL;
    // Types below the first item type take colour on both layers. An item layer takes it only with
    // a mask file, or for B also with the whole-layer header bit.
    if (CompositeDefType(*d) >= CPS_TYPE_FIRST_ITEM) {
        if (d->words[CPS_WORD_MASK_A + c->sexOffset])
            flags |= CPS_COMP_DYE_A;
        if (d->words[CPS_WORD_MASK_B + c->sexOffset] || (header & CPS_HEADER_DYE_WHOLE_B))
            flags |= CPS_COMP_DYE_B;
    } else {
        flags |= CPS_COMP_DYE_A | CPS_COMP_DYE_B;
    }
    c->flags = flags;
    c->compositeId = id;
    c->geometry = d->words[CPS_WORD_GEOMETRY + c->sexOffset];
    const u32 variant = detail ? CPS_VARIANT_LOW : CPS_VARIANT_SUBSTITUTE;
    for (u32 i = 0; i < 4; ++i) {
        // Closed and cleared before the word is looked at, so a texture that the new composite
        // lacks does not linger from the previous one.
        HandleCloseSafe(c->textures[i]);
        c->textures[i] = nullptr;
        if (const u32 file = TextureWord(c, i)) {
            u32 synthesized = 0;
            c->textures[i] = CompositeTextureLoad(file, variant, &synthesized);
            if (synthesized)
                c->flags |= 1u << (CPS_COMP_SUBSTITUTE_SHIFT + i);
        }
    }
    if (pending)
        *pending = (c->flags & CPS_COMP_SUBSTITUTES) != 0;
}

void ComponentRefreshTextures(CompositeComponent* c, u32* pending) {
    ASSERT(c != nullptr && pending != nullptr);
    *pending = 0;
    if (!(c->flags & CPS_COMP_SUBSTITUTES))
        return;
    const u32 variant = (c->flags & CPS_COMP_LOW_DETAIL) ? CPS_VARIANT_LOW : CPS_VARIANT_FULL;
    for (u32 i = 0; i < 4; ++i) {
        const u32 bit = 1u << (CPS_COMP_SUBSTITUTE_SHIFT + i);
        if (!(c->flags & bit))
            continue;
        u32 synthesized = 0;
        HGrTexture t = CompositeTextureLoad(TextureWord(c, i), variant, &synthesized);
        if (synthesized) {
            // The texture shown so far and its bit both stay, so the next refresh tries this one
            // again.
            HandleClose(t);
            continue;
        }
        HandleCloseSafe(c->textures[i]);
        c->textures[i] = t;
        c->flags &= ~bit;
    }
    *pending = (c->flags & CPS_COMP_SUBSTITUTES) != 0;
}

u32 ComponentGetGeometry(const CompositeComponent* c, u32* keepBase) {
    ASSERT(c != nullptr);
    if (keepBase)
        *keepBase = (c->flags & CPS_COMP_KEEP_BASE) != 0;
    return c->geometry;
}

void ComponentApplyTextures(const CompositeComponent* c, HModel model, u32 profession, u32 sex,
                            u32 index, u32 detail) {
    ASSERT(c != nullptr);
    if (HGrTexture b = c->textures[CPS_TEXTURE_B]) {
        if ((c->flags & CPS_COMP_DYE_B) && c->colourB)
            CompositeTextureBlit(model, b, profession, sex, CPS_BLIT_SKIN, index, detail,
                                 IMG_BLT_BLEND, c->colourB, c->textures[CPS_TEXTURE_MASK_B]);
        else
            CompositeTextureCopy(model, b, profession, sex, CPS_BLIT_SKIN, index, detail,
                                 IMG_BLT_BLEND);
    }
    if (HGrTexture a = c->textures[CPS_TEXTURE_A]) {
        if ((c->flags & CPS_COMP_DYE_A) && c->colourA)
            CompositeTextureBlit(model, a, profession, sex, CPS_BLIT_ARMOR, index, detail, 0,
                                 c->colourA, c->textures[CPS_TEXTURE_MASK_A]);
        else
            CompositeTextureCopy(model, a, profession, sex, CPS_BLIT_ARMOR, index, detail, 0);
    }
}

void ComponentSetColorA(CompositeComponent* c, const u8 colour[5]) {
    ASSERT(c != nullptr && colour != nullptr);
    ColorAdjust a;
    ConstDyeToAdjust(colour, &a);
    SetColor(&c->colourA, a);
}

void ComponentSetColorB(CompositeComponent* c, const u8 colour[5]) {
    ASSERT(c != nullptr && colour != nullptr);
    ColorAdjust a;
    ConstDyeToAdjust(colour, &a);
    SetColor(&c->colourB, a);
}

void ComponentSetDye(CompositeComponent* c, const ColorAdjust& adjust) {
    ASSERT(c != nullptr);
    // Stored on both layers whatever the flags say; a layer without its dye flag ignores the
    // colour when applied.
    SetColor(&c->colourA, adjust);
    SetColor(&c->colourB, adjust);
}

// The struct has no destructor, so this must run before a component is discarded, or its handles
// and colours leak. Everything is reset, so the component can be filled again.
void ComponentClear(CompositeComponent* c) {
    ASSERT(c != nullptr);
    c->flags = 0;
    c->sexOffset = 0;
    c->compositeId = 0;
    c->geometry = 0;
    for (HGrTexture& t : c->textures) {
        HandleCloseSafe(t);
        t = nullptr;
    }
    delete c->colourA;
    delete c->colourB;
    c->colourA = c->colourB = nullptr;
}
