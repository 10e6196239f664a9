/*
 * Picks out model files simple enough to be merged as one geometry set with one texture, and loads
 * batches of them. A batch runs in two passes: the definitions are opened, then each is tested and
 * yields a geometry handle and a texture slot. The definitions are released at the end, so the
 * results must not depend on them.
 */
#include "Engine/Model/MdlCluster.h"

#include "Base/os/File.h"
#include "Base/os/OsPath.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Model/MdlBuild.h"
#include "Engine/Model/MdlPreload.h"
#include "Engine/Model/MdlTex.h"

namespace {

constexpr u32 kDisableCulling = 0x80;
constexpr u32 kStageFlagsAllowed = 0x40000;
constexpr u32 kStageOp = 7;
constexpr u32 kTextureFlags = 2;

bool HasClusterShape(const ModelFileDef* f) {
    if (f->meshCount != 1 || f->materials.count + f->fileMaterials.count != 1)
        return false;
    if (f->materials.blitFlag || f->fileMaterials.blitFlag || !f->textureNameCount)
        return false;
    // The counts add up to one, so a file material means there are no records of the other kind,
    // and the checks below would read past an empty list.
    if (f->fileMaterials.count)
        return true;
    const ModelMaterial& m = f->materials.records[0];
    // Disabled culling is the one state bit allowed.
    if (m.stateBits & ~kDisableCulling)
        return false;
    // No stage, no texture to draw with.
    if (!m.stageCount)
        return false;
    return (f->materials.stages.flags[0] & ~kStageFlagsAllowed) == 0 && f->materials.stages.textureOp[0] == kStageOp;
}

bool Drawable(const ModelFileDef* f) {
    return f->meshCount || f->emitterCount || f->clothCount || f->lightningCount || f->streakCount;
}

}  // namespace

// The returned names belong to the definition and are good only while the caller keeps its
// reference.
u32 ModelGetClusterInfo(const ModelFileDef* f, const char16_t** fileName, const char16_t** textureName) {
    ASSERT(f && fileName && textureName);
    const ModelFileLabel label(f->header.name);
    if (!HasClusterShape(f)) {
        LogPrintfA(2, "Model: GetClusterInfo failed on '%S' %s", label.text, "(undefined)");
        *fileName = *textureName = nullptr;
        return 0;
    }
    // The file material count is tested first, because records[0] exists only without one.
    if (!f->fileMaterials.count && !(f->materials.records[0].stateBits & kDisableCulling))
        LogPrintfA(1, "ClusterModel '%S' doesn't use GR_MATERIAL_DISABLE_CULLING", label.text);
    *fileName = f->header.name;
    *textureName = f->textureNames[0];
    return 1;
}

HGrGeoset ModelGetClusterGeoset(ModelFileDef* f) {
    ASSERT(f);
    ASSERT_MSG(f->meshCount == 1, "MdlCluster: a cluster model has one mesh");
    ModelBuildMeshGeosets(f);
    // The duplicate belongs to the caller and stays valid after ModelLoadClusters lets the
    // definition go.
    return HandleDup(f->meshGeosets[0]);
}

void ModelLoadClusters(u32 n, const char16_t* const* names, HGrGeoset* geometry, u32* textureCount, u32* slots,
                       HGrTexture* textures, u32* flags) {
    ASSERT(n >= 1 && names && geometry && textureCount && slots && textures && flags);
    TArray<ModelFileDef*> defs;
    defs.SetCount(n);
    for (u32 i = 0; i < n; ++i) {
        defs[i] = nullptr;
        // ModelFileOpen returns a definition even for a file it cannot open, so a trial open tells
        // the missing ones apart.
        HFile stream = ModelStreamOpen(names[i], 1);
        if (!stream)
            continue;
        HandleClose(stream);
        ModelFileOpen(names[i], &defs[i], nullptr, nullptr);
        if (defs[i] && !Drawable(defs[i])) {
            // Released as immediate, so an empty definition does not linger in the cache unless
            // someone else holds it.
            ModelDefRelease(&defs[i]->header, true);
            defs[i] = nullptr;
        }
    }
    // Textures by resolved file name; the resolution folds case for loose
    // files, and the comparison folds it for archive names.
    TArray<char16_t*> resolved;
    u32 count = 0;
    for (u32 i = 0; i < n; ++i) {
        // Defaults for a model that is skipped below. Its slot 0 means nothing; the null geometry
        // is what tells.
        geometry[i] = nullptr;
        slots[i] = 0;
        flags[i] = 0;
        const char16_t* file = nullptr;
        const char16_t* texture = nullptr;
        if (!defs[i] || !ModelGetClusterInfo(defs[i], &file, &texture))
            continue;
        char16_t name[OS_MAX_PATH];
        if (!ModelResolveTextureName(file, texture, name)) {
            LogPrintfA(2, "Model: GetClusterInfo failed on '%S' %s", ModelFileLabel(file).text, "(texture name)");
            continue;
        }
        u32 slot = 0;
        // The resolved names and the textures share their index. Models using textures a, b, a get
        // slots 0, 1, 0 and a texture count of 2.
        while (slot < count && StrCmpIW(resolved[slot], name) != 0)
            ++slot;
        if (slot == count) {
            resolved.Push(StrDupW(name));
            textures[count++] = GrTextureOpenFile(name, kTextureFlags);
        }
        geometry[i] = ModelGetClusterGeoset(defs[i]);
        slots[i] = slot;
        flags[i] = (defs[i]->flags & MDL_FILE_FLAG_20) ? MDL_CLUSTER_FLAGGED : 0;
    }
    *textureCount = count;
    // Each model adds at most one texture, so count never exceeds n and the rest can be cleared.
    for (u32 s = count; s < n; ++s)
        textures[s] = nullptr;
    for (char16_t* s : resolved)
        MemFree(s);
    for (ModelFileDef* d : defs)
        if (d)
            ModelDefRelease(&d->header, true);
}
