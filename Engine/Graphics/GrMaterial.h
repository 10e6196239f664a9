#pragma once
// Materials: a texture set (id type 0), a shared stage program and the
// flags and sort order a draw lands with. Texture sets, programs and
// material records are shared by content. File materials resolve against
// their file's header at the first query that needs it.
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Types.h"
#include "Engine/Graphics/GrId.h"
#include "Engine/Graphics/GrMatProgram.h"

class CIGrTextureRef;
using HGrMaterial = HandleRecord*;
using HGrTexture = HandleRecord*;

class GrMatTextureSet : public GrIdObject {
public:
    ~GrMatTextureSet() override;
    u32 Count() const { return m_refs.Count(); }
    CIGrTextureRef* Ref(u32 i) const { return m_refs[i]; }
    // The texture ids, re-read when a texture ref was switched since.
    const u32* Ids();
    u32 KindBits() const { return m_kinds; }
    // Every texture current; a positive answer is kept.
    bool Loaded();

private:
    friend struct GrMatSetAccess;
    TArray<CIGrTextureRef*> m_refs;
    TArray<u32> m_ids;
    u32 m_stamp = 0;
    u32 m_kinds = 0;
    u32 m_ready = 0;
    GrMatShareEntry m_share{};
    TArray<u8> m_key;
};

class GrMaterial : public RefObject {
public:
    ~GrMaterial() override;
    GrMatTextureSet* set = nullptr;
    GrMatProgram* program = nullptr;
    u32 flags = 0;
    u32 resolved = 0;
    u32 sortOrder = 0;
    u32 valid = 1;

    struct Link {
        HashNode node;
        GrMaterial* owner;
    };

private:
    friend struct GrMatRecordAccess;
    GrMatProgram* m_keyProgram = nullptr;  // the program the record was shared under
    u32 m_keyFlags = 0;
    u32 m_keySort = 0;
    u32 m_hash = 0;
    Link m_link{};
    bool m_kept = false;
};

struct GrMatRenderKey {
    u32 programId;
    u32 programFlags;
    u32 textureSetId;
    u32 materialFlags;
    u32 sortOrder;
};

// Creation routes; bad arguments are fatal. Texture handles use the
// texture key; null optional lists read as zeros.
HGrMaterial GrMaterialCreate(u32 count, const HGrTexture* textures, const u32* ops,
                             const u32* stageFlags, const i32* coords, const i32* transforms,
                             u32 flags, u32 sortOrder);
HGrMaterial GrMaterialCreateEx(u32 passCount, const u32* passOps, const u32* passStageCounts,
                               u32 stageCount, const u32* operands, const HGrTexture* textures,
                               const u32* colorOps, const u32* alphaOps, const u32* stageFlags,
                               const i32* coords, const i32* transforms, u32 flags,
                               u32 sortOrder);
HGrMaterial GrMaterialCreateFromPrograms(u32 passCount, const HGrMaterialProgram* programs,
                                         const HGrMaterialProgram* seconds,
                                         const u32* textureCounts, const HGrTexture* textures,
                                         const u32* stageFlags, const i32* coords,
                                         const i32* transforms, const u32* blendOps, u32 flags,
                                         u32 sortOrder);
HGrMaterial GrMaterialCreateFromData(u32 size, const void* bytes, u32 textureCount,
                                     const HGrTexture* textures, u32 transformCount,
                                     const u32* transforms, u32 flags);
HGrMaterial GrMaterialCreateFromFile(const char16_t* name, u32 textureCount,
                                     const HGrTexture* textures, u32 transformCount,
                                     const u32* transforms, u32 flags);
// Engine use: texture refs instead of handles; one reference for the caller.
GrMaterial* GrMaterialCreateFromTextures(u32 count, CIGrTextureRef* const* textures,
                                         const u32* ops, const u32* stageFlags,
                                         const i32* coords, const i32* transforms, u32 flags,
                                         u32 sortOrder);

GrMaterial* GrMaterialFromHandle(HGrMaterial material);

// Queries on a record; the handle forms look the handle up first.
u32 GrMatIsReady(GrMaterial* m);
void GrMatGetRenderKey(GrMaterial* m, GrMatRenderKey* key);
u32 GrMatGetTexCoordCount(GrMaterial* m);
u32 GrMatGetTransformCount(GrMaterial* m);
u32 GrMatIsValid(GrMaterial* m);
void GrMatWantTextures(GrMaterial* m, u32 device, u32 quality, float distance);
void GrMaterialResolve(GrMaterial* m);

u32 GrMaterialIsReady(HGrMaterial material);
void GrMaterialGetRenderKey(HGrMaterial material, GrMatRenderKey* key);
u32 GrMaterialGetTexCoordCount(HGrMaterial material);
u32 GrMaterialGetTransformCount(HGrMaterial material);
u32 GrMaterialIsValid(HGrMaterial material);
void GrMaterialWantTextures(HGrMaterial material, u32 device, u32 quality, float distance);

// Back-end callback 0.
const u32* GrMatCbGetTextureIds(u32 textureSetId, u32* count);

// Program flags of material flags with the sort order's extra bit.
u32 GrMatProgramFlagsFor(u32 materialFlags, u32 sortOrder);

// For tests.
u32 GrMaterialLiveCount();
u32 GrMatTextureSetLiveCount();
