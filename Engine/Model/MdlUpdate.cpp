// The per-frame update of a model and what it shares between models: the
// view stack, the wind and the nesting counters.
#include "Engine/Model/MdlUpdate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlSeams.h"
#include "Engine/Model/MdlSeq.h"

namespace {

constexpr u32 kMovingBits = 0xFC000000;  // dirty and above: the full update
constexpr u32 kLevelBits = 0x7;
constexpr u32 kFadePending = 0x10;
constexpr u32 kMaterialsReady = 0x20;
constexpr u32 kEmittersHidden = 0x40;
constexpr u32 kGeosetsHidden = 0x80;
constexpr u32 kChildAlwaysVisible = 0x4;  // collisionWordB bits of a child
constexpr u32 kChildAtParent = 0x40;
constexpr u32 kChildParentPlacement = 0x80;
constexpr u32 kChildEmitters = 0xF2;
constexpr float kLevel1 = 250000.0f;   // size 72: 500 units
constexpr float kLevel2 = 1562500.0f;  // size 72: 1250 units

// State shared by all models. The view array holds at least one entry from construction on, which
// lets the code index Count() - 1 without a check.
struct Globals {
    TArray<ModelViewEntry> views;
    float wind[3] = {};
    u32 suspend = 0;
    u32 fullDetail = 0;
    Globals() { Reset(); }
    void Reset() {
        views.Free();
        views.SetChunk(2);
        ModelViewEntry* e = views.Add();
        *e = {};
        // Until a view is known billboards keep the bone's own axes.
        for (u32 i = 0; i < 3; ++i)
            e->billboard[i][i] = e->vertical[i][i] = 1.0f;
        wind[0] = wind[1] = wind[2] = 0;
        suspend = fullDetail = 0;
    }
};

Globals& G() {
    static Globals g;
    return g;
}

// A time that cannot be converted counts as 0 ticks.
i32 Ticks(float seconds) {
    i32 t;
    return ModelSecondsToTicks(seconds, &t) ? t : 0;
}

u32 PartCount(HGrModel model) {
    return model ? u32(GrModelFromHandle(model)->parts.size()) : 0;
}

// Shows or hides parts first to end - 1, cut off at the parts the graphics model really has; a
// null model has none.
void ShowParts(HGrModel model, u32 first, u32 end, u32 visible) {
    const u32 n = PartCount(model);
    for (u32 p = first; p < end && p < n; ++p)
        GrModelSetPartVisible(model, p, visible);
}

// Stores the current world transform in palette slot 0, so the caller must have built that
// transform first. Models with an empty palette map are left alone.
void WriteSlot0(HGrModel model) {
    if (model && !GrModelFromHandle(model)->palette.map.empty())
        GrModelSetTransform(model, 0);
}

// A fully transparent model is left out of the list, but its overlay is still appended.
void Append(TArray<HGrModel>* list, const ModelObject* m) {
    if (!list)
        return;
    if (m->currentOpacity != 0 && m->grModel)
        list->Push(m->grModel);
    if (m->overlayModel)
        list->Push(m->overlayModel);
}

// Collects a model that needs no update, with the children at its visible attachment points,
// without posing or advancing anything.
void AppendStill(TArray<HGrModel>* list, const ModelObject* m) {
    Append(list, m);
    if (!(m->stateFlags & MDL_STATE_HAS_GRAPHICS) || !m->childCount)
        return;
    for (const ModelAttachState& at : m->attach)
        if (at.visible)
            for (const ModelObject* c : at.children)
                AppendStill(list, c);
}

// Sets the target opacity here and in the children that inherit it. An unchanged value ends the
// walk, so nothing below is visited. The dirty bit makes the next update take the full path, where
// Fade brings the target into force.
void SetRequested(ModelObject* m, u32 opacity) {
    if (!(m->stateFlags & MDL_STATE_HAS_GRAPHICS) || m->requestedOpacity == opacity)
        return;
    m->requestedOpacity = opacity;
    m->stateFlags |= MDL_STATE_DIRTY | MDL_STATE_SEND_COLORS;
    for (ModelAttachState& at : m->attach)
        for (ModelObject* c : at.children)
            if (c->stateFlags & MDL_STATE_INHERIT_OPACITY)
                SetRequested(c, opacity);
}

// Readiness, fade-in and the opacity in force.
void Fade(ModelObject* m) {
    // Materials ready at the first check leave kFadePending unset, so the model appears at full
    // strength at once. If they were late, the fade starts at the moment they become ready; until
    // then neither branch below touches the opacity.
    if (!(m->renderFlags & kMaterialsReady)) {
        if (ModelLookGetOps()->materialsReady(m)) {
            m->renderFlags |= kMaterialsReady;
            m->fadeStart = ModelGetClock();
        } else {
            m->renderFlags |= kFadePending;
        }
        m->stateFlags |= MDL_STATE_READY_CHECKED;
    }
    if (m->fadeStart != 0 && (m->renderFlags & kFadePending)) {
        const i64 e = i64(ModelGetClock()) - m->fadeStart;
        u32 opacity = m->requestedOpacity;
        // Linear ramp from 0: with 200 requested and 10000 of the 40000 ticks gone, the opacity is
        // 200 * 10000 / 40000 = 50. The product is taken in 64 bits and a negative elapsed time
        // counts as 0.
        if (e < MDL_FADE_IN_TICKS)
            opacity = u32(i64(m->requestedOpacity) * std::max<i64>(e, 0) / MDL_FADE_IN_TICKS);
        else
            m->renderFlags &= ~kFadePending;
        ModelSetCurrentOpacity(m, opacity);
    } else if (!(m->renderFlags & kFadePending) &&
               (!m->impostor || ModelImpostorGetOps()->weight(m->impostor) == -1)) {
        ModelSetCurrentOpacity(m, m->requestedOpacity);
    }
}

u32 FullUpdate(ModelObject* m, i32 t, TArray<HGrModel>* list, u32 u);

// Places and updates the children that depend on this model, drops the finished ones, and keeps
// the parent dirty while a remaining child still moves.
void UpdateChildren(ModelObject* m, i32 t, TArray<HGrModel>* list, u32 u) {
    u32 collected = 0;
    for (ModelAttachState& at : m->attach) {
        // The index advances only past a child that stays; after an unlink the same slot is
        // examined again.
        for (u32 i = 0; i < at.children.Count();) {
            ModelObject* c = at.children[i];
            const u32 word = c->animDef->collisionWordB;
            if ((c->stateFlags & MDL_STATE_INDEPENDENT) ||
                !(at.visible || (c->stateFlags & MDL_STATE_UPDATE_HIDDEN) ||
                  (word & kChildAlwaysVisible))) {
                ++i;
                continue;
            }
            if (c->grModel && !GrModelFromHandle(c->grModel)->palette.map.empty())
                GrModelLoadTransform(c->grModel, 0);
            if (c->scale != 1.0f)
                GrTransScale(GR_TRANS_WORLD, c->scale);
            // The detail choice below measures distance from this position, so the child is judged
            // from where its parent stands.
            for (u32 k = 0; k < 3; ++k)
                c->position[k] = m->position[k];
            // Starting from identity drops rotation and scale, including the child's scale applied
            // just above; only the parent's position remains.
            if (word & kChildAtParent) {
                GrTransIdentity(GR_TRANS_WORLD);
                GrTransTranslate(GR_TRANS_WORLD, m->position);
                WriteSlot0(c->grModel);
            } else if (word & kChildParentPlacement) {
                // The parent's scale is set to 1 while its placement is applied, so that the scale
                // does not reach the child, and is restored straight after.
                const float scale = m->scale;
                m->scale = 1.0f;
                ModelApplyPlacement(m);
                m->scale = scale;
                WriteSlot0(c->grModel);
            }
            // The added flag keeps a child that is being posed out of the draw list, and passes on
            // to its own children in turn.
            u32 cu = u;
            if ((u & MDL_UPDATE_HIDE_EMITTERS) && (word & kChildEmitters))
                cu |= MDL_UPDATE_NO_APPEND;
            ModelChooseDetail(c, cu);
            // Remembered so that everything the child and its descendants append can be cut off
            // again if the child turns out to be finished.
            const u32 before = list ? list->Count() : 0;
            const u32 flags = FullUpdate(c, t, list, cu);
            const bool done = (c->stateFlags & MDL_STATE_REMOVE_WHEN_DONE) &&
                              !(c->stateFlags & MDL_STATE_DIRTY);
            if (done) {
                // Nothing of a child that goes may stay queued for drawing.
                if (list)
                    list->Truncate(before);
                ModelUnlinkAt(m, &at, i);
                continue;
            }
            collected |= flags;
            ++i;
        }
    }
    // A parent without moving bits would take the still path next time, which appends children but
    // does not update them.
    if (collected & kMovingBits)
        m->stateFlags |= MDL_STATE_DIRTY;
}

// Advances and poses one model and then its children, returning the state flags that tell the
// parent whether to stay dirty. With a null list only sounds and sequence time move on; posing
// waits for a call with a list.
u32 FullUpdate(ModelObject* m, i32 t, TArray<HGrModel>* list, u32 u) {
    const ModelPieceOps* pieces = ModelPieceGetOps();
    if (m->stateFlags & MDL_STATE_SOUNDS_FOLLOW)
        pieces->moveSounds(m);
    // A model that is neither animated nor dirty needs only its transform stored and its handle
    // appended; its children are not visited on this path.
    if (!(m->stateFlags & MDL_STATE_HAS_GRAPHICS) ||
        !(m->stateFlags & (MDL_STATE_ANIMATED | MDL_STATE_DIRTY))) {
        if (list) {
            WriteSlot0(m->grModel);
            Append(list, m);
        }
        return m->stateFlags;
    }
    // Cleared before the work below, so that whatever sets it again during this update asks for
    // another one next frame. Without a list no pose is made, so the bit must survive.
    if (list)
        m->stateFlags &= ~u32(MDL_STATE_DIRTY);
    const float w = ModelAdvanceSequences(m, t);
    // The sequences have run out, but the object stays as long as its emitters have time left.
    // Setting the dirty bit again keeps UpdateChildren from unlinking it.
    if ((m->stateFlags & MDL_STATE_REMOVE_WHEN_DONE) && !(m->stateFlags & MDL_STATE_DIRTY)) {
        if (ModelEmitterTimeLeft(m, 1) == 0.0f)
            return m->stateFlags;
        m->stateFlags |= MDL_STATE_DIRTY;
    }
    if (!list)
        return m->stateFlags;
    // Has to come before Append, which tests the current opacity, and before the colours are sent,
    // since a change of opacity requests that sending.
    Fade(m);
    if (!(u & MDL_UPDATE_NO_APPEND) && (m->renderFlags & kMaterialsReady))
        Append(list, m);
    ModelPoseBones(m, w);
    m->stateFlags |= MDL_STATE_POSED;
    if (m->stateFlags & (MDL_STATE_SEND_COLORS | MDL_STATE_PART_COLORS))
        ModelSendPartColors(m);
    if (m->stateFlags & MDL_STATE_MATERIAL_COLORS)
        ModelSendMaterialColors(m);
    ModelRunVisibilityTracks(m);
    if (pieces->updateEmitters(m, t))
        m->stateFlags |= MDL_STATE_PARTICLES;
    else
        m->stateFlags &= ~u32(MDL_STATE_PARTICLES);
    pieces->updateCloth(m, t, !(u & MDL_UPDATE_KEEP_DETAIL));
    pieces->updateLightning(m, t);
    pieces->updateStreaks(m, t);
    pieces->updateLights(m, m->current.time);
    UpdateChildren(m, t, list, u);
    return m->stateFlags;
}

// The impostor stand-in: true with the answer when the update ends here.
bool Impostor(ModelObject* m, TArray<HGrModel>* list, u32 u, u32* answer) {
    const ModelImpostorOps* imp = ModelImpostorGetOps();
    if (G().suspend) {
        ModelSetCurrentOpacity(m, m->requestedOpacity);
        return false;
    }
    const float* eye = ModelViewTop()->eye;
    const float dx = m->position[0] - eye[0], dy = m->position[1] - eye[1];
    float r = dx * dx + dy * dy, v[2] = {0, 0};
    // Unit vector from the eye to the model in the horizontal plane: for dx = 3 and dy = 4, r
    // becomes about 0.2 and v about (0.6, 0.8). With the eye straight above or below, v stays zero
    // and the reciprocal root of 0 is avoided.
    if (r > 0.0f) {
        MathFastRsqrt(&r);
        v[0] = dx * r;
        v[1] = dy * r;
    }
    u32 considered = 0;
    const u32 used =
        imp->use(m->impostor, eye, m->impostorDistSq, ModelGetClock(), u, &considered);
    const i32 weight = imp->weight(m->impostor);
    if (considered && weight == 0) {
        ModelSetCurrentOpacity(m, m->requestedOpacity);
        return false;
    }
    // The quad is not shown in place of a model whose materials are not ready yet.
    if (used != 1 ||
        !((m->renderFlags & kMaterialsReady) || ModelLookGetOps()->materialsReady(m)))
        return false;
    if (!list) {
        *answer = used;
        return true;
    }
    HGrModel quad = imp->model(m->impostor);
    ASSERT_MSG(quad, "an impostor in use without its quad");
    list->Push(quad);
    const u32 placed = imp->place(m->impostor, v, m->scale);
    if (u & MDL_UPDATE_IMPOSTOR_ONLY) {
        *answer = placed;
        return true;
    }
    // An answer of 1 from fade leaves the quad alone on screen. Otherwise the quad is already in
    // the list and the real model joins it at the blended opacity.
    u32 opacity = m->requestedOpacity;
    if (imp->fade(m->impostor, m->requestedOpacity, &opacity) == 1) {
        *answer = 1;
        return true;
    }
    ModelSetCurrentOpacity(m, opacity & 0xFF);
    return false;
}

}  // namespace

// Brings the visible parts in line with the distance and the flags. The state last applied is kept
// in renderFlags, so an unchanged choice costs no part updates.
void ModelChooseDetail(ModelObject* m, u32 u) {
    if (!(m->stateFlags & MDL_STATE_HAS_GRAPHICS))
        return;
    const ModelFileDef* f = m->fileDef;
    if (!(u & MDL_UPDATE_KEEP_DETAIL)) {
        const float* eye = ModelViewTop()->eye;
        float d2 = 0;
        for (u32 k = 0; k < 3; ++k)
            d2 += (m->position[k] - eye[k]) * (m->position[k] - eye[k]);
        const float* b = m->animDef->bounds[0].values;
        const float size = std::max(2.0f * b[0], b[1] - b[2]);
        // Scaling by size lets big models keep detail farther out: at size 72 level 1 ends at 500
        // units, at size 288 at 1000. A model of size 72 at 600 units gives 360000 and so level 2.
        const float v = d2 * 72.0f / size;
        u32 level = v < kLevel1 ? 1 : v < kLevel2 ? 2 : 4;
        if (G().fullDetail || (m->stateFlags & MDL_STATE_LOD1))
            level = 1;
        // Levels are the single bits 1, 2 and 4, so this test asks whether the level is already in
        // force. Meshes with the low bit of marked set are hidden at level 4.
        if (!(m->renderFlags & level) && f->meshCount) {
            for (u32 i = 0; i < f->meshCount && i < PartCount(m->grModel); ++i) {
                ModelMeshHead head;
                std::memcpy(&head, f->meshes[i], sizeof head);
                if (head.marked & 1)
                    GrModelSetPartVisible(m->grModel, i, level != 4);
            }
            ModelBuildGetOps()->setDetail(m, level);
            m->renderFlags = (m->renderFlags & ~kLevelBits) | level;
            m->stateFlags |= MDL_STATE_DIRTY;
        }
    }
    const u32 emitters = (u & MDL_UPDATE_HIDE_EMITTERS) ? kEmittersHidden : 0;
    if ((m->renderFlags & kEmittersHidden) != emitters) {
        // Emitter parts follow the mesh parts: with 3 meshes and 2 emitters they are parts 3 and
        // 4. The toggle is correct because it runs only when the stored bit differs.
        ShowParts(m->grModel, f->meshCount, f->meshCount + f->emitterCount, !emitters);
        m->renderFlags ^= kEmittersHidden;
    }
    const u32 geosets =
        ((u & MDL_UPDATE_HIDE_GEOSETS) || (m->stateFlags & MDL_STATE_STOPPING)) ? kGeosetsHidden
                                                                                : 0;
    if ((m->renderFlags & kGeosetsHidden) != geosets) {
        ShowParts(m->grModel, 0, f->meshCount, !geosets);
        m->renderFlags ^= kGeosetsHidden;
    }
}

// Entry point for a root model: impostor first, then detail, then either the full update or a
// plain append of the still model.
u32 ModelUpdateObject(ModelObject* m, TArray<HGrModel>* list, float seconds, u32 u) {
    const i32 t = Ticks(seconds);
    if ((m->stateFlags & MDL_STATE_IMPOSTOR) && ModelImpostorGetOps()->enabled()) {
        u32 answer;
        if (Impostor(m, list, u, &answer))
            return answer;
    }
    // Detail comes before the test of the moving bits, because a change of level sets the dirty
    // bit and must lead to the full path in the same call.
    ModelChooseDetail(m, u);
    if (m->stateFlags & kMovingBits) {
        if (list) {
            ModelApplyPlacement(m);
            WriteSlot0(m->grModel);
            WriteSlot0(m->overlayModel);
        }
        return FullUpdate(m, t, list, u);
    }
    AppendStill(list, m);
    return m->stateFlags;
}

u32 ModelApiUpdate(HModel model, TArray<HGrModel>* list, float seconds, u32 flags) {
    return ModelUpdateObject(ModelFromHandle(model), list, seconds, flags);
}

// Only the low 8 bits count, so 255 is opaque and 256 would wrap to 0.
void ModelSetOpacity(HModel model, u32 opacity) {
    SetRequested(ModelFromHandle(model), opacity & 0xFF);
}

void ModelSetCurrentOpacity(ModelObject* m, u32 opacity) {
    if (!(m->stateFlags & MDL_STATE_HAS_GRAPHICS) || m->currentOpacity == opacity)
        return;
    // Material sets change only when the opacity enters or leaves 255: going from 255 to 100 calls
    // this, 100 to 50 does not. A tinted model passes false whatever the opacity.
    if (m->currentOpacity == 255 || opacity == 255)
        ModelLookGetOps()->useBlended(m, opacity < 255 && !(m->stateFlags & MDL_STATE_TINTED));
    m->currentOpacity = opacity;
    m->stateFlags |= MDL_STATE_DIRTY | MDL_STATE_SEND_COLORS;
    for (ModelAttachState& at : m->attach)
        for (ModelObject* c : at.children)
            if (c->stateFlags & MDL_STATE_INHERIT_OPACITY)
                ModelSetCurrentOpacity(c, opacity);
}

void ModelSetWind(const float wind[3]) {
    for (u32 k = 0; k < 3; ++k)
        G().wind[k] = wind[k];
}

// Points at the shared vector itself, so a later ModelSetWind shows through it.
const float* ModelGetWind() {
    return G().wind;
}

// Updates the top view entry. The eye is stored in every case, the bases only when the direction
// has a horizontal part.
void ModelViewChanged(const float eye[3], const float direction[3]) {
    ModelViewEntry* e = &G().views[G().views.Count() - 1];
    for (u32 k = 0; k < 3; ++k)
        e->eye[k] = eye[k];
    float v[3] = {-direction[0], -direction[1], -direction[2]};
    // A vertical camera has no horizontal right vector: the bases stay.
    if (v[0] == 0.0f && v[1] == 0.0f)
        return;
    const float h = std::sqrt(v[1] * v[1] + v[0] * v[0]);
    const float r = v[1] / h, s = -v[0] / h;
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (float& c : v)
        c /= len;
    // Columns are the axes: the horizontal side vector (r, s, 0), the unit vector back towards the
    // eye, and their cross product. For direction (1, 0, 0) they are (0, 1, 0), (-1, 0, 0) and (0,
    // 0, 1).
    const float full[3][4] = {{r, v[0], v[2] * s, 0},
                              {s, v[1], -v[2] * r, 0},
                              {0, v[2], r * v[1] - s * v[0], 0}};
    // The same side vector, but with the backward axis flattened to the horizontal and the third
    // axis kept at vertical.
    const float vertical[3][4] = {{r, -s, 0, 0}, {s, r, 0, 0}, {0, 0, 1, 0}};
    std::memcpy(e->billboard, full, sizeof full);
    std::memcpy(e->vertical, vertical, sizeof vertical);
}

void ModelPushView() {
    TArray<ModelViewEntry>& views = G().views;
    ASSERT_MSG(views.Count() < MDL_MAX_VIEWS, "too many model views");
    // Taken as a copy, since Push may move the array that a reference would point into. The new
    // view starts out equal to the one below it until ModelViewChanged is called.
    const ModelViewEntry top = views[views.Count() - 1];
    views.Push(top);
}

void ModelPopView() {
    TArray<ModelViewEntry>& views = G().views;
    ASSERT_MSG(views.Count() > 1, "popping the last model view");
    views.Truncate(views.Count() - 1);
}

// The pointer leads into the view array, so it should not be held across a push or pop.
const ModelViewEntry* ModelViewTop() {
    const TArray<ModelViewEntry>& views = G().views;
    return &views[views.Count() - 1];
}

// Calls nest: nonzero enters, 0 leaves, and impostors return when the count is back at 0. Adding
// u32(-1) wraps round to subtract one, so 2 becomes 1.
void ModelSuspendImpostors(u32 enter) {
    ASSERT(enter || G().suspend);
    G().suspend += enter ? 1 : u32(-1);
}

// Nests in the same way; while the count is above 0, ModelChooseDetail picks level 1 unless told
// to keep the detail.
void ModelForceFullDetail(u32 enter) {
    ASSERT(enter || G().fullDetail);
    G().fullDetail += enter ? 1 : u32(-1);
}

void ModelUpdateTestReset() {
    G().Reset();
}
