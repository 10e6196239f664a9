// Models whose geometry is a combination of several model files: made with
// a clone of one file's animation definition and an empty geometry
// definition of their own, rebuilt on every new combination with their
// attach states, children and layers carried over.
#include "Engine/Model/MdlCombine.h"

#include <cmath>
#include <limits>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Model/MdlBuild.h"
#include "Engine/Model/MdlDiag.h"
#include "Engine/Model/MdlPreload.h"
#include "Engine/Model/MdlSeq.h"

namespace {

constexpr u32 kKeptRenderBits = 0x8FFFFFF8u;  // bits 3-27 and 31
constexpr u32 kFadePending = 0x10;

struct KeptLayer {
    u32 key;
    float weight;
    u32 flags;
};

bool HasSomethingToDraw(const ModelFileDef* f) {
    return f->meshCount || f->emitterCount || f->clothCount || f->lightningCount ||
           f->streakCount;
}

// True without dependencies; a null one, or one without sequences, makes it false.
bool DepsHaveSequences(const ModelAnimDef* a) {
    for (u32 i = 0; i < a->depCount; ++i)
        if (!a->deps[i] || !a->deps[i]->sequenceCount)
            return false;
    return true;
}

// New attach states by the points of the animation definition; children of
// points that went away are unlinked.
void CarryAttachStates(ModelObject* m, TArray<ModelAttachState>* old) {
    // Expects the model's attach list to be empty, as ModelCombineParts leaves it after moving the
    // old states out.
    const ModelAnimDef* a = m->animDef;
    for (u32 i = 0; i < a->attachPointCount; ++i) {
        ModelAttachState* at = m->attach.Add();
        at->key = a->attachPoints[i].key;
        at->visible = 1;
        at->children.SetChunk(64);
        bool kept = false;
        for (ModelAttachState& o : *old) {
            // A taken state is marked with the key 0xFFFFFFFF, so if two new points share a key,
            // only the first inherits the children.
            if (o.key != at->key || o.key == 0xFFFFFFFFu)
                continue;
            for (u32 k = 0; k < 3; ++k) {
                at->position[k] = o.position[k];
                at->direction[k] = o.direction[k];
            }
            // The move has to leave the old list empty, or the loop at the end would unlink the
            // children just kept.
            at->children = static_cast<TArray<ModelObject*>&&>(o.children);
            o.key = 0xFFFFFFFFu;  // taken
            kept = true;
            break;
        }
        if (!kept)
            for (u32 k = 0; k < 3; ++k) {
                at->position[k] = std::numeric_limits<float>::infinity();
                at->direction[k] = 0.0f;
            }
    }
    for (ModelAttachState& o : *old)
        while (o.children.Count())
            ModelUnlinkAt(m, &o, o.children.Count() - 1);
}

}  // namespace

// The clone and the nameless file definition are outside the cache, so combining can rewrite both
// without touching other models of the same file.
HModel ModelCreateForCombine(const char16_t* name, const float position[3], u32 flags,
                             const HGrTexture* textures) {
    ASSERT(name && position);
    ModelAnimDef* opened;
    ModelFileOpen(name, nullptr, &opened, nullptr);
    ModelAnimDef* anim = ModelAnimDefClone(opened);
    // Only the clone is used from here on; the opened definition goes back to the cache.
    ModelDefRelease(&opened->header, false);
    ModelFileDef* file = ModelFileDefCreate(u"");
    auto* m = new ModelObject;
    ModelConstruct(m, anim, file, flags | MDL_STATE_NO_IMPOSTOR, position);
    // The model takes its own handle on each texture given; the caller keeps its own.
    for (u32 i = 0; textures && i < MDL_BLIT_SLOTS; ++i)
        if (textures[i])
            m->textures[i] = HandleDup(textures[i]);
    ModelBuildGraphics(m);
    return ModelHandleOf(m);
}

// Tears the model down, refills its definitions in place and builds it up again. What should
// survive (attach states and layers) is moved or copied out before the refill and put back after
// the graphics are built.
void ModelCombineParts(HModel model, u32 count, const char16_t* const* names, u32* scratch) {
    ASSERT(model && names && count >= 1);
    ModelObject* m = ModelFromHandle(model);
    ModelAnimDef* a = m->animDef;
    ModelFileDef* g = m->fileDef;
    // Both definitions are emptied below, so they must belong to this model alone.
    ASSERT_MSG(a->parent, "combining into a model not made for it");
    ASSERT((a->flags & MDL_ANIM_HEADER_1) || !a->sequenceCount);

    // Comes first, while the definitions the graphics were built from are still filled.
    ModelReleaseGraphics(m);
    TArray<ModelAttachState> old = static_cast<TArray<ModelAttachState>&&>(m->attach);
    TArray<KeptLayer> layers;
    // A layer has a state per bone it moves; it is added again once.
    for (const ModelLayerState& l : m->layers) {
        if (!l.play.sequence)
            continue;
        bool seen = false;
        for (const KeptLayer& k : layers)
            seen |= k.key == l.play.sequence->key;
        // Kept by key and not by pointer, since the refill below may replace the sequences.
        if (!seen)
            layers.Push({l.play.sequence->key, l.weight, l.play.flags});
    }
    // Dropped before the refill, so that no layer is left pointing at an old sequence.
    m->layers.Truncate(0);

    ModelAnimDefRefill(a);
    ModelFileDefEmpty(g);

    if (m->renderFlags & kFadePending)
        m->stateFlags &= ~u32(MDL_STATE_READY_CHECKED);
    // Sets bit 0 and clears bits 1, 2 and 28-30. The fade bit, 0x10, lies in the kept range and
    // stays.
    m->renderFlags = (m->renderFlags & kKeptRenderBits) | 1;
    if (m->stateFlags & MDL_STATE_COMBINE)
        g->flags |= MDL_FILE_COMBINE;

    TArray<ModelFileDef*> parts;
    bool drawable = true;
    for (u32 i = 0; i < count; ++i) {
        ASSERT(names[i]);
        ModelFileDef* f;
        // The result is not null even for an unreadable file; such a part is empty and fails the
        // drawable test.
        ModelFileOpen(names[i], &f, nullptr, nullptr);
        parts.Push(f);
        // One part with nothing to draw cancels the whole combination, and the geometry definition
        // stays empty.
        drawable = drawable && HasSomethingToDraw(f);
    }
    if (a->sequenceCount && drawable && DepsHaveSequences(a)) {
        TArray<u32> own;
        // The array lives until the combiner returns, which is as long as the pointer to it is
        // used.
        if (!scratch) {
            own.SetCount(count);
            scratch = own.Ptr();
        }
        ModelCombineGetOps()->combine(g, a, m->textures, count, parts.Ptr(), scratch);
    }
    // Held until the combiner has read them, then released with a delay, so the next combination
    // can find the same parts in the cache.
    for (ModelFileDef* f : parts)
        ModelDefRelease(&f->header, false);

    ModelBuildGraphics(m);
    if (m->grModel)
        GrModelSetLayer(m->grModel, 1);
    // The overlay showed the old geometry; rebuilt, it takes the layer set above.
    ModelRefreshOverlay(model);
    if (m->overlayModel)
        GrModelSetLayer(m->overlayModel, 1);
    // Follows the combiner, so the states match the attach points the animation definition has
    // now.
    CarryAttachStates(m, &old);
    for (ModelAttachState& at : m->attach)
        for (ModelObject* child : at.children)
            ModelMaterialGetOps()->reapply(child);
    for (const KeptLayer& l : layers)
        ModelAddLayer(model, l.key, l.weight, l.flags);
    m->eventMask = 0xFFFFFFFFu;
    m->stateFlags |= MDL_STATE_DIRTY;
    if (m->currentOpacity != 255)
        m->stateFlags |= MDL_STATE_SEND_COLORS;
}

void ModelCombinePartIds(HModel model, u32 count, const u32* ids, u32* scratch) {
    ASSERT(ids && count >= 1);
    TArray<char16_t> names;
    // Sized once before any pointer is taken, so the addresses stay valid. The name for ids[2]
    // starts at 2 * FILE_NAME_CHARS.
    names.SetCount(count * FILE_NAME_CHARS);
    TArray<const char16_t*> pointers;
    for (u32 i = 0; i < count; ++i) {
        FileIdToName(ids[i], &names[i * FILE_NAME_CHARS]);
        pointers.Push(&names[i * FILE_NAME_CHARS]);
    }
    ModelCombineParts(model, count, pointers.Ptr(), scratch);
}
