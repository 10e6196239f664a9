/*
 * Builds sets of materials for model files, shares them between models, and puts them on the parts
 * of the graphics model. A model first loads its textures, then acquires an opaque and a
 * translucent set; a set is reused when key, creation flags and textures match, so the textures
 * must be settled before the acquire. Changing effects, mode or textures leads back through the
 * same acquire and assignment. Released sets stay findable on their file's list and also join a
 * global unused list, from which the clock or a flush destroys them. The lists, clock, switches
 * and built-in materials are file-wide state without a lock.
 */
#include "Engine/Model/MdlTex.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Base/os/File.h"
#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrMatConst.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Model/Amet.h"
#include "Engine/Model/MdlBuild.h"
#include "Engine/Model/MdlDiag.h"
#include "Engine/Model/MdlPreload.h"
#include "Engine/Model/MdlTexProgramData.h"

namespace {

// Holds the sets with no references left. They remain on their file's list too, so a later acquire
// can take them back.
ModelMaterialSet* s_unusedHead = nullptr;  // oldest first
ModelMaterialSet* s_unusedTail = nullptr;
// Sum of the ticks given to ModelMaterialTick; it stamps released sets so that their age can be
// measured.
i32 s_clock = 0;
u32 s_altShading = 0;
// Nesting depth of ModelSuspendMaterialWait; above zero, models count as ready at once.
u32 s_materialWait = 0;
// Counts sets that had to be built because no existing one matched.
u32 s_setBuilds = 0;

struct Builtins {
    u32 created = 0;
    HGrTexture textures[MDL_TEX_BUILTIN_COUNT] = {};
    HGrMaterial materials[MDL_MAT_BUILTIN_COUNT] = {};
    HGrMaterialProgram glow = nullptr;
};
Builtins s_builtins;

// Indexed by the MDL_TEX_ constants, as is the texture column of kBuiltinMaterials, so the order
// must follow them.
constexpr u32 kTextureColors[MDL_TEX_BUILTIN_COUNT] = {
    0x00000000, 0xFFA0A0A0, 0xFFC8C8C8, 0xFF300000, 0xFFFF0000, 0xFF003000,
    0xFF00FF00, 0xFFFFFFFF, 0x99000000, 0x60FF0000, 0x6000FF00, 0x600000FF,
};
struct BuiltinMaterial {
    u32 texture, op, stageFlags, materialFlags;
};
// Indexed by the MDL_MAT_ constants; the rows must keep their order.
constexpr BuiltinMaterial kBuiltinMaterials[MDL_MAT_BUILTIN_COUNT] = {
    {MDL_TEX_RED, 0, 0, 0x80},
    {MDL_TEX_GREEN, 0, 0, 0x80},
    {MDL_TEX_WHITE, 0, 0, 0x80},
    {MDL_TEX_WHITE, 0, 0x400000, 0},
    {MDL_TEX_WHITE, 0, 0x400062, 0},
    {MDL_TEX_RED_TRANSLUCENT, 7, 0, 0x80},
    {MDL_TEX_GREEN_TRANSLUCENT, 7, 0, 0x80},
    {MDL_TEX_BLUE_TRANSLUCENT, 7, 0, 0x80},
    {MDL_TEX_WHITE, 7, 0x1A, 0},
};

// The set must be on the list. One that is not has two null links, which would be taken for the
// only element, and head and tail would be cleared, losing the whole list.
void UnusedUnlink(ModelMaterialSet* s) {
    (s->unusedPrev ? s->unusedPrev->unusedNext : s_unusedHead) = s->unusedNext;
    (s->unusedNext ? s->unusedNext->unusedPrev : s_unusedTail) = s->unusedPrev;
    s->unusedPrev = s->unusedNext = nullptr;
}

// Appending at the tail keeps the list in order of release, which the age check in
// ModelMaterialTick relies on.
void UnusedAppend(ModelMaterialSet* s) {
    s->unusedPrev = s_unusedTail;
    s->unusedNext = nullptr;
    (s_unusedTail ? s_unusedTail->unusedNext : s_unusedHead) = s;
    s_unusedTail = s;
}

void DefUnlink(ModelMaterialSet* s) {
    ModelFileDef* d = s->def;
    (s->defPrev ? s->defPrev->defNext : d->materialSets) = s->defNext;
    if (s->defNext)
        s->defNext->defPrev = s->defPrev;
    s->defPrev = s->defNext = nullptr;
}

// The set must already be unlinked. Released sets come here, so the search in
// ModelMaterialSetAcquire meets the latest ones first.
void DefPushFront(ModelMaterialSet* s) {
    ModelFileDef* d = s->def;
    s->defPrev = nullptr;
    s->defNext = d->materialSets;
    if (d->materialSets)
        d->materialSets->defPrev = s;
    d->materialSets = s;
}

void DefAppend(ModelMaterialSet* s) {
    ModelFileDef* d = s->def;
    ModelMaterialSet* last = d->materialSets;
    while (last && last->defNext)
        last = last->defNext;
    s->defPrev = last;
    s->defNext = nullptr;
    (last ? last->defNext : d->materialSets) = s;
}

// Needs a set without references, which therefore sits on both lists.
void DestroySet(ModelMaterialSet* s) {
    ASSERT(s->refCount == 0);
    UnusedUnlink(s);
    DefUnlink(s);
    for (u32 i = 0; i < s->count; ++i)
        HandleCloseSafe(s->materials[i]);
    // Also frees entries, batchFirst and batchEnd, which lie in the same block.
    MemFree(s->materials);
    // The set came from MEMALLOC and only `batches` was constructed in place, so its destructor is
    // called by hand before the memory goes.
    s->batches.~TArray();
    MemFree(s);
}

void DestroyUnused() {
    // DestroySet unlinks the head, so each pass shortens the list.
    while (s_unusedHead)
        DestroySet(s_unusedHead);
}

// Turns model state bits into material creation flags. The result is part of a set's identity, so
// models that differ in these bits do not share one.
u32 CreateFlags(u32 m) {
    u32 f = 0;
    if (!(m & MDL_STATE_READY_CHECKED) && !s_materialWait)
        f |= 2;
    if (m & MDL_STATE_CREATE_40)
        f |= 0x1000;
    if (m & MDL_STATE_CREATE_80)
        f |= 0x100;
    if (m & MDL_STATE_CREATE_100)
        f |= 0x800;
    return f;
}

// Returns a set holding one reference for the caller, on neither list yet; the materials are still
// null.
ModelMaterialSet* NewSet(ModelFileDef* def, u32 key, const HGrTexture* x, u32 createFlags) {
    auto* s = static_cast<ModelMaterialSet*>(MEMALLOC(sizeof(ModelMaterialSet), MEM_FLAG_ZERO));
    new (&s->batches) TArray<u32>();
    s->batches.SetChunk(64);
    s->def = def;
    s->key = key;
    // Kept for comparison: with the key and createFlags they decide whether a later model can
    // share this set.
    for (u32 i = 0; i < MDL_BLIT_SLOTS; ++i)
        s->blitTextures[i] = x ? x[i] : nullptr;
    s->createFlags = createFlags;
    s->count = def->materials.count + def->fileMaterials.count;
    // One block holds four arrays; the 8 covers two u32 arrays. With 8-byte handles and pointers,
    // count 3 takes 72 bytes: materials at 0, entries at 24, batchFirst at 48, batchEnd at 60. The
    // wider types come first, which keeps them aligned.
    const u64 bytes = u64(s->count) * (sizeof(HGrMaterial) + 8 + sizeof(const u8*));
    // A file without materials still gets one byte, so the pointer is not from an empty
    // allocation.
    u8* block = static_cast<u8*>(MEMALLOC(u32(bytes ? bytes : 1), MEM_FLAG_ZERO));
    s->materials = reinterpret_cast<HGrMaterial*>(block);
    s->entries = reinterpret_cast<const u8**>(block + sizeof(HGrMaterial) * u64(s->count));
    s->batchFirst = reinterpret_cast<u32*>(block + (sizeof(HGrMaterial) + sizeof(const u8*)) *
                                                       u64(s->count));
    s->batchEnd = s->batchFirst + s->count;
    s->refCount = 1;
    return s;
}

// Per graphics-model part, the material index of its piece.
void PartMaterials(const ModelFileDef* f, TArray<u32>* out) {
    ModelPartMaterials(f, out);
}

// A tinted model uses the opaque set whatever its opacity.
bool Blended(const ModelObject* m) {
    return m->currentOpacity < 255 && !(m->stateFlags & MDL_STATE_TINTED);
}

void AssignMaterials(ModelObject* m, u32 blended) {
    const ModelMaterialSet* set = blended ? m->materialsBlended : m->materialsOpaque;
    if (!m->grModel || !set)
        return;
    TArray<u32> parts;
    PartMaterials(m->fileDef, &parts);
    // A part whose material is out of range or null keeps the one it had.
    for (u32 i = 0; i < parts.Count(); ++i)
        if (parts[i] < set->count && set->materials[parts[i]])
            GrModelSetPartMaterial(m->grModel, i, set->materials[parts[i]]);
}

void ApplyTint(ModelObject* m) {
    if (!m->grModel)
        return;
    const float* v = m->effectVectors[0];
    // The components must lie in 0 to 1, since a larger value would spill into the neighbouring
    // channel. The product is truncated: (1, 0.5, 0) becomes 0xFFFF7F00.
    const u32 argb = 0xFF000000u | u32(v[0] * 255.0f) << 16 | u32(v[1] * 255.0f) << 8 |
                     u32(v[2] * 255.0f);
    TArray<u32> parts;
    PartMaterials(m->fileDef, &parts);
    for (u32 i = 0; i < parts.Count(); ++i)
        GrModelSetPartColor(m->grModel, i, &argb);
}

// The first texture transform slot after those of the file's texture animations. The sets are
// built with the same number, so both uses must agree.
u32 TransformSlot(const ModelObject* m) {
    return m->animDef ? m->animDef->textureAnimCount : 0;
}

void ApplyEnvTransform(ModelObject* m) {
    const ModelFileDef* f = m->fileDef;
    if (!m->grModel || (f->flags & MDL_FILE_FLAG_8))
        return;
    const u32 s = TransformSlot(m) + ((f->flags & MDL_FILE_FLAG_4) ? 1 : 0);
    // x and y in [-1, 1] to [0, 1], y mirrored.
    const float half[3] = {0.5f, 0.5f, 0.0f};
    const float scale[3] = {0.5f, -0.5f, 1.0f};
    // The push and pop leave the transform stack as it was. The result maps (-1, 1) to (0, 0) and
    // (1, -1) to (1, 1).
    GrTransPush(3);
    GrTransIdentity(3);
    GrTransTranslate(3, half);
    GrTransScale3(3, scale);
    GrModelSetTextureTransform(m->grModel, s);
    GrTransPop(3, 1);
}

// Acquires the model's opaque set for its key and the blended set (whose
// flags stay off the model).
void AcquireBoth(ModelObject* m) {
    ModelFileDef* f = m->fileDef;
    ModelMaterialSetAcquire(f, ModelOpaqueKey(m), m->textures, TransformSlot(m),
                            &m->materialsOpaque, &m->stateFlags);
    u32 flags = m->stateFlags;
    ModelMaterialSetAcquire(f, MDL_KEY_TRANSLUCENT, m->textures, TransformSlot(m),
                            &m->materialsBlended, &flags);
}

// Only the opaque set is acquired again, because the blended one always has the key
// MDL_KEY_TRANSLUCENT and does not depend on effects or mode.
void Rebuild(ModelObject* m, bool tintAndTransform) {
    ModelMaterialSetAcquire(m->fileDef, ModelOpaqueKey(m), m->textures, TransformSlot(m),
                            &m->materialsOpaque, &m->stateFlags);
    ModelApplyMaterialSet(m, m->materialsOpaque);
    if (tintAndTransform) {
        if (m->stateFlags & MDL_STATE_TINTED)
            ApplyTint(m);
        if (m->stateFlags & MDL_STATE_ENV_TRANSFORM)
            ApplyEnvTransform(m);
    }
    AssignMaterials(m, Blended(m));
}

// The place of `id` among the descending effect bytes: the first holding an
// id not above it (4: all larger).
u32 EffectPlace(const u8 effects[4], u32 id) {
    // Empty slots hold 0 and so come last. For {9, 5, 0, 0} and id 7 the search ends at 1, between
    // 9 and 5.
    u32 lo = 0, hi = 4;
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (effects[mid] > id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void OpenTexture(ModelFileDef* d, u32 index, u32 flags, HGrTexture* out) {
    char16_t name[OS_MAX_PATH];
    // The low seven bits choose the name and bit 0x80 marks a cube texture.
    const char16_t* stored = d->textureNames[index & 0x7F];
    const char16_t* owner = d->header.name;
    // A loose file's relative names come from its folder; archive names
    // are used as stored.
    if (!ModelResolveTextureName(owner, stored, name))
        return;  // drawn with the missing texture
    *out = (index & 0x80) ? GrTextureCubeOpenFile(name, flags) : GrTextureOpenFile(name, flags);
}

// Makes sure that the texture of one material stage is open. Ordinary textures are opened once per
// file; blit slots also get a handle in the model's own array `s`.
void LoadStage(ModelFileDef* d, u32 ref, u32 slotWord, u32 recordFlags, u32 blitCopy,
               HGrTexture* s, u32 m) {
    const u32 index = ref & 0x7F;
    // A stage that refers to no stored name is skipped.
    if (index >= d->textureNameCount)
        return;
    const u32 slot = slotWord & 0x1F;
    const u32 base = (recordFlags & 0x8) ? 0x20 : 0;
    // A slot number beyond the blit slots means an ordinary texture, stored under its name index
    // and shared by all models of the file.
    if (slot >= MDL_BLIT_SLOTS) {
        if (!d->textures[index])
            OpenTexture(d, ref, base, &d->textures[index]);
        return;
    }
    // A texture already in the slot wins, such as one given through ModelSetTexture.
    if (s[slot])
        return;
    const u32 flags = base | ((ref & 0x80) ? 0 : 0x40) | (blitCopy ? 0x80 : 0);
    // MDL_STATE_COMBINE only keeps this model from opening the file's texture; one that is already
    // open is still used below.
    if (!(m & MDL_STATE_COMBINE) && !d->blitTextures[slot])
        OpenTexture(d, ref, flags, &d->blitTextures[slot]);
    // Bit 0x20 asks for a second texture, whose name directly follows the first.
    if ((slotWord & 0x20) && !d->secondTextures[slot] && index + 1 < d->textureNameCount)
        OpenTexture(d, ref + 1, 0, &d->secondTextures[slot]);
    if (d->blitTextures[slot])
        s[slot] = (ref & 0x80) ? HandleDup(d->blitTextures[slot])
                               : GrTextureDuplicate(d->blitTextures[slot]);
}

void NoBlend(ModelObject* m, u32 blended) {
    AssignMaterials(m, blended);
}

void ReleaseSets(ModelObject* m) {
    if (m->materialsOpaque) {
        // Only the opaque set's flags were added to the model, so only they are taken back.
        m->stateFlags &= ~m->materialsOpaque->resultFlags;
        ModelMaterialSetRelease(m->fileDef, m->materialsOpaque);
        // Cleared so that the next acquire does not release the same reference again.
        m->materialsOpaque = nullptr;
    }
    if (m->materialsBlended) {
        ModelMaterialSetRelease(m->fileDef, m->materialsBlended);
        m->materialsBlended = nullptr;
    }
}

// The effect sets are loaded once at start-up; a flush after the last model
// died keeps them, or every later effect would show the missing material.
void KeepEffects() {}

// The textures come first because the sets are matched by the handles in m->textures.
void Prepare(ModelObject* m) {
    ModelFileLoadTextures(m->fileDef, m->stateFlags & MDL_STATE_CREATE_80, m->textures,
                          m->stateFlags);
    AcquireBoth(m);
}

HGrMaterial Material(ModelObject* m, u32 variant, u32 index) {
    const ModelMaterialSet* set = variant ? m->materialsBlended : m->materialsOpaque;
    ASSERT(set && index < set->count && set->materials[index]);
    // The caller receives a handle of its own and has to close it.
    return HandleDup(set->materials[index]);
}

void PostBuild(ModelObject* m) {
    ModelApplyMaterialSet(m, m->materialsOpaque);
    if (m->stateFlags & MDL_STATE_TINTED)
        ApplyTint(m);
    if (m->stateFlags & MDL_STATE_ENV_TRANSFORM)
        ApplyEnvTransform(m);
}

// Chooses between the two sets anew from the child's present opacity and tint, without acquiring
// anything.
void Reapply(ModelObject* child) {
    AssignMaterials(child, Blended(child));
}

const ModelLookOps kLooks = {ReleaseSets,        ModelBuiltinsDestroy, KeepEffects,
                             ModelMaterialFlush, ModelMaterialTick,    ModelMaterialsReady,
                             NoBlend};
const ModelMaterialOps kMaterials = {Prepare, Material, PostBuild, Reapply};

}  // namespace

const ModelLookOps* ModelLookRealOps() {
    return &kLooks;
}

const ModelMaterialOps* ModelMaterialRealOps() {
    return &kMaterials;
}

// One byte per effect, the largest id lowest: {5, 2, 0, 0} gives 0x00000205. The ids are kept
// sorted and unique, so the order in which effects were added does not change the key.
u32 ModelEffectKey(const ModelObject* m) {
    return u32(m->effects[0]) | u32(m->effects[1]) << 8 | u32(m->effects[2]) << 16 |
           u32(m->effects[3]) << 24;
}

// The two view modes replace the effect key, but the effects stay stored and count again when the
// mode returns to normal.
u32 ModelOpaqueKey(const ModelObject* m) {
    switch (m->effectMode) {
    case MDL_EFFECT_MODE_MIP:
        return MDL_KEY_MIP_VIEW;
    case MDL_EFFECT_MODE_PLAIN:
        return MDL_KEY_PLAIN_VIEW;
    default:
        return ModelEffectKey(m);
    }
}

void ModelApplyEffectMode(ModelObject* m, u32 mode) {
    ASSERT(mode <= MDL_EFFECT_MODE_PLAIN);
    if (mode == MDL_EFFECT_MODE_PLAIN)
        m->stateFlags &= ~MDL_STATE_TINTED;
    m->effectMode = mode;
    if (!(m->stateFlags & MDL_STATE_HAS_GRAPHICS) || !m->grModel)
        return;  // the build acquires the mode's set
    Rebuild(m, false);
    if (m->effectMode == MDL_EFFECT_MODE_PLAIN) {
        const u32 n = u32(GrModelFromHandle(m->grModel)->parts.size());
        // The whole model gets one color, chosen from its number of parts.
        const u32 color = ModelPlainViewColor(n);
        for (u32 i = 0; i < n; ++i)
            GrModelSetPartColor(m->grModel, i, &color);
        m->stateFlags |= MDL_STATE_TINTED;
    }
}

void ModelAddEffectTo(ModelObject* m, u32 id) {
    ASSERT(id < 256);
    if (!(m->stateFlags & MDL_STATE_HAS_GRAPHICS))
        return;
    // Place 4 means that four larger ids fill the list, so the new one is dropped; an equal id is
    // already present. Id 0 always ends here, as it matches an empty slot or finds the list full.
    const u32 p = EffectPlace(m->effects, id);
    if (p == 4 || m->effects[p] == id)
        return;
    // Makes room and lets the smallest id fall off the end: adding 7 to {9, 5, 3, 1} gives {9, 7,
    // 5, 3}.
    for (u32 i = 3; i > p; --i)
        m->effects[i] = m->effects[i - 1];
    m->effects[p] = u8(id);
    Rebuild(m, true);
}

void ModelRemoveEffectFrom(ModelObject* m, u32 id) {
    ASSERT(id < 256);
    if (!(m->stateFlags & MDL_STATE_HAS_GRAPHICS))
        return;
    const u32 p = EffectPlace(m->effects, id);
    // Id 0 marks an empty slot and cannot be removed.
    if (p == 4 || m->effects[p] != id || id == 0)
        return;
    // Closes the gap so that the list stays sorted with its zeros last: {9, 7, 5, 3} without 7
    // becomes {9, 5, 3, 0}.
    for (u32 i = p; i < 3; ++i)
        m->effects[i] = m->effects[i + 1];
    m->effects[3] = 0;
    Rebuild(m, false);
}

void ModelAddEffect(HModel model, u32 id) {
    ModelAddEffectTo(ModelFromHandle(model), id);
}

void ModelRemoveEffect(HModel model, u32 id) {
    ModelRemoveEffectFrom(ModelFromHandle(model), id);
}

void ModelSetTexture(HModel model, u32 slot, HGrTexture texture) {
    ASSERT(slot < MDL_BLIT_SLOTS);
    ModelObject* m = ModelFromHandle(model);
    // Both sets were matched by the old texture handles, so they are given back before the slot
    // changes.
    ReleaseSets(m);
    HandleCloseSafe(m->textures[slot]);
    m->textures[slot] = texture ? HandleDup(texture) : nullptr;
    // Without a graphics model the sets stay released; Prepare acquires them.
    if (!(m->stateFlags & MDL_STATE_HAS_GRAPHICS) || !m->grModel)
        return;
    // Fills an emptied slot from the file again before the sets are matched.
    ModelFileLoadTextures(m->fileDef, m->stateFlags & MDL_STATE_CREATE_80, m->textures,
                          m->stateFlags);
    AcquireBoth(m);
    AssignMaterials(m, Blended(m));
}

// The vector is stored in any case. Vector 0 is the tint and goes to the parts at once if the
// model is tinted; vector 3 only sets a flag that the colors have to be sent.
void ModelSetEffectVector(HModel model, u32 index, const float value[4]) {
    ASSERT(index < 4 && value);
    ModelObject* m = ModelFromHandle(model);
    for (u32 i = 0; i < 4; ++i)
        m->effectVectors[index][i] = value[i];
    if (index == 0 && (m->stateFlags & MDL_STATE_TINTED))
        ApplyTint(m);
    if (index == 3)
        m->stateFlags |= MDL_STATE_SEND_COLORS;
}

// Any value but 0 counts as on. A real change destroys the unused sets, so none built under the
// old setting can be reused from that list; sets in use stay.
void ModelSetAltShading(u32 on) {
    on = on ? 1 : 0;
    if (on != s_altShading) {
        s_altShading = on;
        DestroyUnused();
    }
}

u32 ModelGetAltShading() {
    return s_altShading;
}

// Calls nest: each enter needs its own leave, and waiting resumes when the count is back at zero.
void ModelSuspendMaterialWait(u32 enter) {
    if (enter) {
        ++s_materialWait;
    } else {
        ASSERT(s_materialWait > 0);
        --s_materialWait;
    }
}

// Looks only at the opaque set, and there only at materials that some part uses. A model without a
// set has nothing to wait for.
u32 ModelMaterialsReady(ModelObject* m) {
    if (s_materialWait)
        return 1;
    const ModelMaterialSet* set = m->materialsOpaque;
    if (!set)
        return 1;
    TArray<u32> parts;
    PartMaterials(m->fileDef, &parts);
    for (u32 index : parts) {
        ASSERT(index < set->count && set->materials[index]);
        if (!GrMaterialIsReady(set->materials[index]))
            return 0;
    }
    return 1;
}

void ModelMaterialTick(i32 ticks) {
    const i64 sum = i64(s_clock) + ticks;
    // Past the i32 range the clock restarts at 0. The old stamps would then lie ahead of it and
    // their ages come out negative, so all unused sets go at the same time.
    if (sum < 0 || sum > 0x7FFFFFFF) {
        s_clock = 0;
        DestroyUnused();
        return;
    }
    s_clock = i32(sum);
    // The head was released first; if it is still young enough, so are the others.
    while (s_unusedHead && s_clock - s_unusedHead->releasedAt >= MDL_MATERIAL_KEEP_TICKS)
        DestroySet(s_unusedHead);
}

void ModelMaterialFlush() {
    DestroyUnused();
}

i32 ModelMaterialClock() {
    return s_clock;
}

u32 ModelMaterialSetBuildCount() {
    return s_setBuilds;
}

void ModelFileLoadTextures(ModelFileDef* d, u32 blitCopy, HGrTexture s[MDL_BLIT_SLOTS], u32 m) {
    const ModelMaterials& mats = d->materials;
    // The stages of all records lie in one array, one record after another. With stage counts 2,
    // 1, 3 the records start at 0, 2 and 3.
    u32 first = 0;
    for (u32 i = 0; i < mats.count; ++i) {
        const ModelMaterial& r = mats.records[i];
        ASSERT(r.stageCount <= MDL_MAX_MATERIAL_STAGES);
        for (u32 j = first; j < first + r.stageCount; ++j)
            LoadStage(d, mats.stages.textureIndex[j], mats.stages.blit[j], r.blendBits, blitCopy,
                      s, m);
        first += r.stageCount;
    }
    // The replacement materials bring texture slots of their own, without record flags.
    const ModelFileMaterials& fm = d->fileMaterials;
    for (u32 i = 0; i < fm.slotCount; ++i)
        LoadStage(d, fm.slots[i].textureIndex, fm.slots[i].blit, 0, blitCopy, s, m);
}

// Gives the caller one reference to a matching set in `*current`, replacing and releasing the set
// held there, and exchanges the old set's result flags in `*m` for the new one's.
void ModelMaterialSetAcquire(ModelFileDef* d, u32 key, const HGrTexture* x, u32 transformSlot,
                             ModelMaterialSet** current, u32* m) {
    ModelBuiltinsCreate();
    // Taken before the old set's result flags are removed from `*m`.
    const u32 createFlags = CreateFlags(*m);
    ModelMaterialSet* found = nullptr;
    for (ModelMaterialSet* s = d->materialSets; s && !found; s = s->defNext) {
        if (s->key != key || s->createFlags != createFlags)
            continue;
        bool same = true;
        for (u32 i = 0; i < MDL_BLIT_SLOTS; ++i)
            same = same && s->blitTextures[i] == (x ? x[i] : nullptr);
        if (same)
            found = s;
    }
    if (found) {
        // A set without references is on the unused list; left there, the clock could destroy it
        // while in use.
        if (found->refCount == 0)
            UnusedUnlink(found);
        ++found->refCount;
    } else {
        found = NewSet(d, key, x, createFlags);
        ++s_setBuilds;
        // Loose files take their effects from the alternate effect set, the others from the
        // standard one.
        const ModelEffectSet* effects =
            (d->flags & MDL_FILE_LOOSE) ? ModelEffectsAlternate() : ModelEffectsStandard();
        ModelBuildMaterials({d, found, effects, x, transformSlot});
        DefAppend(found);
    }
    // The old set is released only after the new one is held. If both are the same, its count
    // never reaches zero and it stays off the unused list. Old flags are cleared before new ones
    // are added, so bits common to both survive.
    if (ModelMaterialSet* old = *current) {
        *m &= ~old->resultFlags;
        ModelMaterialSetRelease(d, old);
    }
    *current = found;
    *m |= found->resultFlags;
}

// The set is not destroyed here: with its last reference gone it is stamped and waits for reuse,
// for ModelMaterialTick or for a flush.
void ModelMaterialSetRelease(ModelFileDef* d, ModelMaterialSet* s) {
    ASSERT(s && s->def == d && s->refCount > 0);
    --s->refCount;
    DefUnlink(s);
    DefPushFront(s);
    if (s->refCount == 0) {
        s->releasedAt = s_clock;
        UnusedAppend(s);
    }
}

void ModelMaterialSetsDestroy(ModelFileDef* d) {
    // DestroySet unlinks the first set, so the loop ends. It asserts that the set is unreferenced,
    // so the file's models must have released theirs.
    while (d->materialSets)
        DestroySet(d->materialSets);
}

void ModelApplyMaterialSet(ModelObject* m, const ModelMaterialSet* set) {
    // Entries point into the effects file they were built from; a set
    // cleared or loaded again since leaves them behind.
    if (!m->grModel || !set || !set->effects || !set->effects->header ||
        set->effects->generation != set->effectsGeneration)
        return;
    // From here on, each part gets the constants of its own replacement entry, since parts may
    // share a material program but not its values.
    const ModelFileDef* f = m->fileDef;
    TArray<u32> parts;
    PartMaterials(f, &parts);
    for (u32 i = 0; i < parts.Count(); ++i) {
        const u32 index = parts[i];
        // Effect records carry no parameters: only replacement entries do.
        if (index < f->materials.count || index >= set->count || !set->entries[index])
            continue;
        const u8* entry = set->entries[index];
        for (u32 k = 0; k < AmetEntryParamCount(entry); ++k) {
            const AmetParam p = AmetEntryParam(entry, k);
            // Parameters of other kinds are not shader constants and are passed over.
            if (p.kind != AMET_PARAM_CONSTANT)
                continue;
            float value[4];
            AmetConstantValue(set->effects, p.valueIndex, value);
            GrModelSetPartConstant(m->grModel, i,
                                   GrMatConstRegister1(AmetConstantName(set->effects, p.nameIndex)),
                                   value);
        }
    }
}

// Called before every acquire; after the first time it returns at once.
void ModelBuiltinsCreate() {
    if (s_builtins.created)
        return;
    for (u32 i = 0; i < MDL_TEX_BUILTIN_COUNT; ++i)
        s_builtins.textures[i] = GrBuildColorTexture(kTextureColors[i]);
    for (u32 i = 0; i < MDL_MAT_BUILTIN_COUNT; ++i) {
        const BuiltinMaterial& b = kBuiltinMaterials[i];
        // Each material has a single stage, so the addresses of single fields serve as arrays of
        // length one. The textures must exist by now.
        s_builtins.materials[i] = GrMaterialCreate(1, &s_builtins.textures[b.texture], &b.op,
                                                   &b.stageFlags, nullptr, nullptr,
                                                   b.materialFlags, 0);
        ASSERT(s_builtins.materials[i] != nullptr);
    }
    // The glow program is optional: without program bytes its handle stays null, and users of
    // ModelBuiltinGlowProgram must expect that.
    if (kModelGlowProgram.size)
        s_builtins.glow = GrMaterialProgramCreate(0, kModelGlowProgram.size, kModelGlowProgram.bytes,
                                                  MDL_GLOW_NAME_COUNT, kModelGlowNames);
    s_builtins.created = 1;
}

void ModelBuiltinsDestroy() {
    if (!s_builtins.created)
        return;
    // The materials that use the textures are closed before the textures.
    for (HGrMaterial& mat : s_builtins.materials) {
        HandleCloseSafe(mat);
        mat = nullptr;
    }
    for (HGrTexture& t : s_builtins.textures) {
        HandleCloseSafe(t);
        t = nullptr;
    }
    HandleCloseSafe(s_builtins.glow);
    s_builtins.glow = nullptr;
    // Lets a later ModelBuiltinsCreate build everything again.
    s_builtins.created = 0;
}

// Hands out the stored handle without a new reference; it is valid until ModelBuiltinsDestroy. The
// built-ins must have been created first.
HGrTexture ModelBuiltinTexture(u32 which) {
    ASSERT(s_builtins.created && which < MDL_TEX_BUILTIN_COUNT);
    return s_builtins.textures[which];
}

HGrMaterialProgram ModelBuiltinGlowProgram() {
    return s_builtins.glow;
}

HGrMaterial ModelBuiltinMaterial(u32 which) {
    ASSERT(s_builtins.created && which < MDL_MAT_BUILTIN_COUNT);
    return s_builtins.materials[which];
}
