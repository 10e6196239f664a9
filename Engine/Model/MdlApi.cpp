// Model objects: creation and destruction, placement, links between models
// and the model clock's housekeeping.
#include "Engine/Model/MdlApi.h"

#include <cmath>
#include <limits>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrCloud.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Model/MdlPreload.h"
#include "Engine/Model/MdlSeams.h"
#include "Engine/Model/MdlSeq.h"

namespace {

// ModelHandleOf creates handles with this key and ModelFromHandle looks them up with it, so both
// must use the same value.
constexpr u32 kKey = HandleKey("mdl ");
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Tested with a strict greater-than, so the pass runs once 1,000,000 ticks have gathered.
constexpr i32 kHousekeepingTicks = 999999;  // 10 s
constexpr u32 kPlaceholderColor = 0xFFFFFFFFu;
constexpr float kPlaceholderRadius = 36.0f;
constexpr float kPlaceholderHeight = 72.0f;

// Ticks, added up by ModelAdvanceClock; the sum is allowed to wrap to negative.
i32 s_clock = 0;
i32 s_housekeeping = 0;
// Models that have been through ModelConstruct and not yet been destroyed; a bare ModelObject is
// not counted.
u32 s_live = 0;
// Non-zero stops the destruction of the last model from flushing the definitions. ModelFlushCaches
// ignores it.
u32 s_keep = 0;

// The default facing. Put through ModelComputeRows at scale 1, these two give the identity
// rotation, which is why an unoriented model can be placed by translation alone.
const float kForward[3] = {0.0f, 1.0f, 0.0f};
const float kUp[3] = {0.0f, 0.0f, -1.0f};

void Copy3(float* out, const float* in) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
}

// Squared length within 0.01 of 1; not for NaN.
bool UnitEnough(const float v[3], float* magSq) {
    *magSq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    // Accepts lengths from about 0.995 to 1.005. The squared length is written out whatever the
    // result, so callers can log it. A NaN fails the comparison and so returns false.
    return std::fabs(*magSq - 1.0f) < 0.01f;
}

// Needs a constructed model: animDef is null until ModelConstruct has run.
const char16_t* NameOf(const ModelObject* m) {
    return m->animDef->header.name;
}

// Models whose link action is creating the next one, outermost first: a
// creation-time action runs inside the linked model's own creation.
struct Linking {
    // Borrowed pointers into the definitions of models whose link actions are still running
    // further up the call stack, so they are not copied.
    const char16_t* names[MDL_MAX_LINK_NESTING];
    u32 depth = 0;
};
Linking s_linking;

// Checks the model's own name, then those of the models creating it. If A's action is creating B
// and B's action names A, the stack holds A and the second test catches it. Without this the two
// would go on creating each other up to the nesting limit.
bool LinkLoops(const ModelObject* m, const char16_t* name) {
    if (StrCmpIW(NameOf(m), name) == 0)
        return true;
    for (u32 i = 0; i < s_linking.depth; ++i)
        if (StrCmpIW(s_linking.names[i], name) == 0)
            return true;
    return false;
}

void FlushDefinitions() {
    ModelDefsReleaseAll();
    const ModelLookOps* looks = ModelLookGetOps();
    looks->destroyBuiltins();
    looks->clearEffects();
    looks->flushMaterialSets();
}

}  // namespace

// All placement setters end here. The directions are stored unchecked, so testing their length is
// the caller's job. They are stored even when not oriented, because the impostor is moved with
// them regardless of the flag.
void ModelPlaceObject(ModelObject* m, const float position[3], const float forward[3],
                      const float up[3], bool oriented) {
    Copy3(m->position, position);
    Copy3(m->forward, forward);
    Copy3(m->up, up);
    m->stateFlags |= MDL_STATE_DIRTY;
    if (oriented)
        m->stateFlags |= MDL_STATE_ORIENTED;
    else
        m->stateFlags &= ~u32(MDL_STATE_ORIENTED);
    if (m->impostor)
        ModelImpostorGetOps()->move(m->impostor, m->position, m->forward, m->up);
}

namespace {

// Having drawable parts is not enough: a model without any sequence also gets the placeholder.
bool HasSomethingToDraw(const ModelFileDef* f, const ModelAnimDef* a) {
    return a->sequenceCount &&
           (f->meshCount || f->emitterCount || f->clothCount || f->lightningCount ||
            f->streakCount);
}

// Undoes a link and gives back the reference ModelLinkObjects took. The Release must stay last,
// since it may destroy the child. The index has to be valid and the attach point has to belong to
// this parent, or childCount goes wrong.
void UnlinkAt(ModelObject* parent, ModelAttachState* at, u32 index) {
    ModelObject* c = at->children[index];
    ModelBuildGetOps()->disconnectEmitters(c);
    at->children.DeleteUnordered(index);
    c->stateFlags &= ~u32(MDL_STATE_LINKED | MDL_STATE_REMOVE_WHEN_DONE | MDL_STATE_INDEPENDENT |
                          MDL_STATE_INHERIT_SEQUENCES | MDL_STATE_INHERIT_OPACITY);
    c->stateFlags |= MDL_STATE_DIRTY;
    --parent->childCount;
    c->Release();
}

// Whether `m` is `root` or linked somewhere below it.
bool Contains(const ModelObject* root, const ModelObject* m) {
    if (root == m)
        return true;
    for (const ModelAttachState& a : root->attach)
        for (const ModelObject* c : a.children)
            if (Contains(c, m))
                return true;
    return false;
}

// The longest time left over the emitter clouds of this model and of everything linked below it, 0
// when there are none. A non-zero stop also marks each model visited as stopping, so the call is
// then more than a query.
float TimeLeft(ModelObject* m, u32 stop) {
    if (stop)
        m->stateFlags |= MDL_STATE_STOPPING;
    float longest = 0;
    for (const ModelEmitterState& e : m->emitters)
        if (e.cloud)
            longest = std::max(longest, GrCloudTimeLeft(e.cloud));
    for (ModelAttachState& a : m->attach)
        for (ModelObject* c : a.children)
            longest = std::max(longest, TimeLeft(c, stop));
    return longest;
}

}  // namespace

// An infinite distance stands until ModelConstruct gets an impostor or ModelSetImpostorDistance
// sets another.
ModelObject::ModelObject() : impostorDistSq(kInfinity) {
    layers.SetChunk(12);
    sounds.SetChunk(16);
    soundParams.SetChunk(32);
    loopSounds.SetChunk(16);
}

ModelObject::~ModelObject() {
    ModelLookGetOps()->releaseSets(this);
    for (HGrLight light : lights)
        HandleCloseSafe(light);
    for (HGrTexture& texture : textures) {
        HandleCloseSafe(texture);
        texture = nullptr;
    }
    const ModelSoundOps* sound = ModelSoundGetOps();
    for (const ModelSoundState& s : sounds)
        sound->close(s.sound);
    for (const ModelSoundState& s : loopSounds)
        sound->close(s.sound);
    for (ModelAttachState& a : attach) {
        // Returns the reference each link held. A child somebody else still holds lives on, and
        // clearing the flag lets it be linked again.
        for (ModelObject* child : a.children) {
            child->stateFlags &= ~u32(MDL_STATE_LINKED);
            child->Release();
        }
        a.children.Free();
    }
    for (HGrCloth cloth : cloths)
        HandleCloseSafe(cloth);
    for (const ModelEmitterState& e : emitters)
        HandleCloseSafe(e.cloud);
    for (HGrLightning bolt : lightnings)
        HandleCloseSafe(bolt);
    for (HGrStreak streak : streaks)
        HandleCloseSafe(streak);
    HandleCloseSafe(grModel);
    HandleCloseSafe(overlayModel);
    if (impostor)
        ModelImpostorGetOps()->remove(impostor);
    // Returning here also keeps s_live balanced, as only ModelConstruct raises it.
    if (!animDef)
        return;  // never constructed
    ModelDefRelease(&fileDef->header, false);
    ModelDefRelease(&animDef->header, false);
    ASSERT(s_live != 0);
    // The last model out takes the cached definitions with it, unless they are being kept.
    if (--s_live == 0 && !s_keep)
        FlushDefinitions();
}

ModelObject* ModelFromHandle(HModel model) {
    ASSERT(model != nullptr);
    return static_cast<ModelObject*>(HandleLookup(model, kKey));
}

// Runs once per object. It takes its own references on both definitions, so the caller still owns,
// and must release, the ones it came with. The creation flags share their bits with the state
// flags and become the initial state.
void ModelConstruct(ModelObject* m, ModelAnimDef* anim, ModelFileDef* file, u32 flags,
                    const float position[3]) {
    ASSERT(m && anim && file && position);
    ASSERT(!m->animDef);
    Copy3(m->position, position);
    m->stateFlags = flags | MDL_STATE_DIRTY | MDL_STATE_ORIENTED;
    ++s_live;
    ModelDefAddRef(&file->header);
    ModelDefAddRef(&anim->header);
    m->fileDef = file;
    m->animDef = anim;

    // Attach states are added in definition order, so they run parallel to the definition's attach
    // points. The key is copied because linking searches by it.
    for (u32 i = 0; i < anim->attachPointCount; ++i) {
        ModelAttachState* at = m->attach.Add();
        for (u32 k = 0; k < 3; ++k)
            at->position[k] = kInfinity;
        at->visible = 1;
        at->key = anim->attachPoints[i].key;
        at->children.SetChunk(64);
    }
    // Starts in the first sequence. With no sequences current.sequence stays unset, which
    // ModelLinkObjects tests for before passing a sequence on.
    if (anim->sequenceCount) {
        const ModelSequence* first = &anim->sequences[0];
        m->current = {0, i32(first->wordA), first};
    }
    if (!(flags & MDL_STATE_NO_IMPOSTOR) && (anim->flags & MDL_ANIM_IMPOSTOR)) {
        m->impostor = ModelImpostorGetOps()->add(file, anim, m->position, m->forward, m->up, 8,
                                                 flags & MDL_STATE_CREATE_40);
        // The add may yield nothing; the flag then stays clear and the distance infinite.
        if (m->impostor) {
            m->stateFlags |= MDL_STATE_IMPOSTOR;
            m->impostorDistSq = anim->impostorDistance * anim->impostorDistance;
        }
    }
}

void ModelBuildPlaceholder(ModelObject* m) {
    ASSERT(m && !m->grModel);
    // With this flag clear the model cannot be linked with MDL_LINK_REMOVE_WHEN_DONE, and
    // ModelSetImpostorDistance ignores it.
    m->stateFlags &= ~u32(MDL_STATE_HAS_GRAPHICS);
    const float center[2] = {0.0f, 0.0f};
    // The top is at minus the height because up is negative z here, as in kUp.
    const float heights[2] = {0.0f, -kPlaceholderHeight};
    HGrMaterial white = GrBuildColorMaterialDefault(kPlaceholderColor);
    m->grModel = GrBuildCylinderModel(center, heights, kPlaceholderRadius, 4, white);
    HandleClose(white);
}

void ModelBuildGraphics(ModelObject* m) {
    ASSERT(m && m->animDef && !m->grModel);
    // A model with nothing to draw gets the placeholder without a log line; only a mismatched pair
    // is reported.
    if (!HasSomethingToDraw(m->fileDef, m->animDef)) {
        ModelBuildPlaceholder(m);
        return;
    }
    // The two definitions load apart; what one indexes in the other is
    // checked before anything is built from them.
    if (const u32 code = ModelDefsCheckPair(m->fileDef, m->animDef)) {
        LogPrintfA(2, "Model: load failed on '%S' (%u)", ModelFileLabel(NameOf(m)).text, code);
        ModelBuildPlaceholder(m);
        return;
    }
    ModelBuildGetOps()->build(m);
}

// The texture array may be null, as may its entries. Given textures are duplicated, so the caller
// keeps its own handles, and they are in place before the graphics are built.
HModel ModelApiCreate(const char16_t* name, const float position[3], u32 flags,
                      const HGrTexture* textures) {
    ASSERT(name && position);
    ModelFileDef* file;
    ModelAnimDef* anim;
    HFile stream;
    ModelFileOpen(name, &file, &anim, &stream);
    auto* m = new ModelObject;
    ModelConstruct(m, anim, file, flags, position);
    // The model took its own references in ModelConstruct, so those from opening the file can go.
    ModelDefRelease(&file->header, false);
    ModelDefRelease(&anim->header, false);
    for (u32 i = 0; textures && i < MDL_BLIT_SLOTS; ++i)
        if (textures[i])
            m->textures[i] = HandleDup(textures[i]);
    ModelBuildGraphics(m);
    // The stream stays open until the graphics are built.
    HandleCloseSafe(stream);
    return ModelHandleOf(m);
}

HModel ModelHandleOf(ModelObject* m) {
    return HandleCreate(m, "HModel", kKey, nullptr, nullptr);
}

HModel ModelCreateSimple(const char16_t* name, const float position[3]) {
    return ModelApiCreate(name, position, 0, nullptr);
}

void ModelSetPositionOnly(HModel model, const float position[3]) {
    ASSERT(position);
    ModelPlaceObject(ModelFromHandle(model), position, kForward, kUp, false);
}

// A forward that is not of unit length is logged but still used as given, unlike in
// ModelSetPositionAndUp.
void ModelSetPosition(HModel model, const float position[3], const float forward[3]) {
    ASSERT(position && forward);
    ModelObject* m = ModelFromHandle(model);
    float magSq;
    if (!UnitEnough(forward, &magSq))
        LogPrintfA(2, "ModelSetPosition: Invalid forward(%f,%f,%f)", forward[0], forward[1],
                   forward[2]);
    ModelPlaceObject(m, position, forward, kUp, true);
}

void ModelSetPositionAndUp(HModel model, const float position[3], const float forward[3],
                           const float up[3]) {
    ASSERT(position && forward && up);
    ModelObject* m = ModelFromHandle(model);
    float forwardSq, upSq;
    const bool forwardOk = UnitEnough(forward, &forwardSq);
    // Both vectors must be tested even when forward has failed, because the log line prints both
    // squared lengths. Hence the forward result is taken first and the up test stands on the left
    // of the and.
    if (UnitEnough(up, &upSq) && forwardOk) {
        ModelPlaceObject(m, position, forward, up, true);
        return;
    }
    LogPrintfA(2, "ModelSetPosition: Invalid forward(%f,%f,%f) mag %f or up(%f,%f,%f) mag %f",
               forward[0], forward[1], forward[2], forwardSq, up[0], up[1], up[2], upSq);
    // The position is still taken; only the orientation falls back to the default.
    ModelPlaceObject(m, position, kForward, kUp, true);
}

float ModelGetScale(HModel model) {
    return ModelFromHandle(model)->scale;
}

void ModelSetScale(HModel model, float scale) {
    ModelObject* m = ModelFromHandle(model);
    ASSERT(scale > 0.0f && scale < float(MDL_MAX_SCALE));
    m->scale = scale;
    m->stateFlags |= MDL_STATE_DIRTY;
}

// Row 0 is the cross product of rows 1 and 2, so forward and up should be unit length and
// perpendicular. For forward (1,0,0) and up (0,0,-1), row 1 is (-1,0,0), row 2 is (0,0,1) and row
// 0 comes out as (0,1,0). The position fills the fourth column and is not scaled.
void ModelComputeRows(const float p[3], const float f[3], const float u[3], float scale,
                      float row0[4], float row1[4], float row2[4]) {
    const float r1[3] = {-f[0], f[1], -f[2]};
    const float r2[3] = {-u[0], u[1], -u[2]};
    const float r0[3] = {r1[1] * r2[2] - r1[2] * r2[1], r1[2] * r2[0] - r1[0] * r2[2],
                         r1[0] * r2[1] - r1[1] * r2[0]};
    for (u32 k = 0; k < 3; ++k) {
        row0[k] = r0[k] * scale;
        row1[k] = r1[k] * scale;
        row2[k] = r2[k] * scale;
    }
    row0[3] = p[0];
    row1[3] = p[1];
    row2[3] = p[2];
}

void ModelApplyPlacement(const ModelObject* m) {
    GrTransIdentity(GR_TRANS_WORLD);
    if (m->stateFlags & MDL_STATE_ORIENTED) {
        float rows[3][4];
        // The scale passed is 1 because the model's own scale is applied separately below; passing
        // it here would apply it twice.
        ModelComputeRows(m->position, m->forward, m->up, 1.0f, rows[0], rows[1], rows[2]);
        GrTransMultiplyRows(GR_TRANS_WORLD, rows[0], rows[1], rows[2]);
    } else {
        GrTransTranslate(GR_TRANS_WORLD, m->position);
    }
    if (m->scale != 1.0f)
        GrTransScale(GR_TRANS_WORLD, m->scale);
}

bool ModelLink(HModel parent, u32 key, HModel child, u32 flags) {
    return ModelLinkObjects(ModelFromHandle(parent), key, ModelFromHandle(child), flags);
}

// Every refusal comes before the first change, so a false return leaves both models as they were.
// The first attach point with the key is used. Flags of 0 mean the child inherits both opacity and
// sequences; the OWN flags opt out.
bool ModelLinkObjects(ModelObject* p, u32 key, ModelObject* c, u32 flags) {
    if (c->stateFlags & MDL_STATE_LINKED) {
        LogPrintfA(2, "ModelLink(): Trying to link model that is already linked");
        return false;
    }
    ModelAttachState* at = nullptr;
    for (ModelAttachState& a : p->attach)
        if (a.key == key) {
            at = &a;
            break;
        }
    if (!at) {
        LOG_SRC(1, "Model %S missing link location %#x for model %S",
                ModelFileLabel(NameOf(p)).text, key, ModelFileLabel(NameOf(c)).text);
        return false;
    }
    // A model linked below itself would hold itself alive.
    ASSERT_MSG(!Contains(c, p), "a model linked below itself");
    // A child that goes once it has nothing left to animate must animate.
    if ((flags & MDL_LINK_REMOVE_WHEN_DONE) && !(c->stateFlags & MDL_STATE_HAS_GRAPHICS)) {
        LogPrintfA(2, "Model %S: invalid model file cannot be linked",
                   ModelFileLabel(NameOf(c)).text);
        return false;
    }
    at->children.Push(c);
    // The attach point's reference, which keeps the child alive after its creator closes the
    // handle. UnlinkAt or the parent's destructor gives it back.
    c->AddRef();
    c->stateFlags |= MDL_STATE_LINKED;
    // Flags for ModelPlayKey: 2 normally, 6 for a child that is to go when done. They matter only
    // when the child inherits sequences.
    u32 play = 2;
    if (flags & MDL_LINK_REMOVE_WHEN_DONE) {
        c->stateFlags |= MDL_STATE_REMOVE_WHEN_DONE;
        play = 6;
    }
    ++p->childCount;
    if (flags & MDL_LINK_UPDATE_HIDDEN)
        c->stateFlags |= MDL_STATE_UPDATE_HIDDEN;
    if (!(flags & MDL_LINK_OWN_OPACITY)) {
        c->stateFlags |= MDL_STATE_INHERIT_OPACITY;
        c->requestedOpacity = p->requestedOpacity;
    }
    if (!(flags & MDL_LINK_OWN_SEQUENCES)) {
        c->stateFlags |= MDL_STATE_INHERIT_SEQUENCES;
        // A parent without a current sequence leaves the child playing what it was.
        if (p->current.sequence)
            ModelPlayKey(c, p->current.sequence->key, play);
    }
    if (flags & MDL_LINK_INDEPENDENT)
        c->stateFlags |= MDL_STATE_INDEPENDENT;
    ModelBuildGetOps()->connectEmitters(c, p);
    p->stateFlags |= MDL_STATE_DIRTY;
    if (p->stateFlags & MDL_STATE_LOD1)
        c->stateFlags |= MDL_STATE_LOD1;
    return true;
}

void ModelUnlinkAt(ModelObject* parent, ModelAttachState* at, u32 index) {
    UnlinkAt(parent, at, index);
}

// Does nothing when the child is not linked, or not under this key of this parent.
void ModelUnlink(HModel parent, u32 key, HModel child) {
    ModelObject* p = ModelFromHandle(parent);
    ModelObject* c = ModelFromHandle(child);
    if (!(c->stateFlags & MDL_STATE_LINKED))
        return;
    for (ModelAttachState& a : p->attach) {
        if (a.key != key)
            continue;
        for (u32 i = 0; i < a.children.Count(); ++i)
            if (a.children[i] == c) {
                UnlinkAt(p, &a, i);
                // Must return at once: the list being walked has just changed.
                return;
            }
    }
}

void ModelRunLinkAction(HModel model, u32 index, bool once) {
    ModelRunLinkActionOn(ModelFromHandle(model), index, once);
}

// Creates the model named by the action and links it below this one. Every failure before creation
// is logged and leaves the model unchanged.
void ModelRunLinkActionOn(ModelObject* m, u32 index, bool once) {
    const ModelAnimDef* anim = m->animDef;
    const ModelFileLabel label(NameOf(m));
    if (index >= anim->animStrings2Count) {
        LogPrintfA(2, "Model: link action %u of '%S' names no file", index, label.text);
        return;
    }
    char16_t name[OS_MAX_PATH];
    if (!ModelResolveFileName(NameOf(m), anim->animStrings2[index], name)) {
        LogPrintfA(2, "Model: linked model '%S' of '%S' refused", anim->animStrings2[index],
                   label.text);
        return;
    }
    // The depth test also keeps the push below inside the names array.
    if (LinkLoops(m, name) || s_linking.depth >= MDL_MAX_LINK_NESTING) {
        LogPrintfA(2, "Model: linked model '%S' of '%S' loops or nests too deep",
                   ModelFileLabel(name).text, label.text);
        return;
    }
    const float origin[3] = {};
    // Pushed before the creation, because the new model's own link actions may run inside it and
    // must see this name.
    s_linking.names[s_linking.depth++] = NameOf(m);
    HModel linked = ModelCreateSimple(name, origin);
    --s_linking.depth;
    ModelObject* child = ModelFromHandle(linked);
    // A location of 0 means no link. The result of linking is not checked: whether unlinked or
    // refused, the child has only the handle closed below to hold it.
    if (const u32 location = child->animDef->defaultLinkLocation)
        ModelLinkObjects(m, location, child, once ? 0u : u32(MDL_LINK_REMOVE_WHEN_DONE));
    HandleClose(linked);
}

void ModelSetLayer(HModel model, u32 layer) {
    ModelObject* m = ModelFromHandle(model);
    if (m->grModel)
        GrModelSetLayer(m->grModel, layer);
    if (m->overlayModel)
        GrModelSetLayer(m->overlayModel, layer);
}

u32 ModelIsPosed(HModel model) {
    return ModelFromHandle(model)->stateFlags & MDL_STATE_POSED ? 1 : 0;
}

u32 ModelHasGeometry(HModel model) {
    return ModelFromHandle(model)->stateFlags & MDL_STATE_HAS_GRAPHICS ? 1 : 0;
}

// Zero restores the definition's distance. The square keeps its sign: 20 becomes 400 and -20
// becomes -400, which every real squared distance exceeds.
void ModelSetImpostorDistance(HModel model, float d) {
    ModelObject* m = ModelFromHandle(model);
    if (!(m->stateFlags & MDL_STATE_HAS_GRAPHICS) || !(m->animDef->flags & MDL_ANIM_IMPOSTOR))
        return;
    if (d == 0.0f)
        d = m->animDef->impostorDistance;
    m->impostorDistSq = d * std::fabs(d);
    // Infinity turns the impostor off but does not remove it, so a later finite distance can turn
    // it on again.
    if (d == kInfinity) {
        m->stateFlags &= ~u32(MDL_STATE_IMPOSTOR);
        m->stateFlags |= MDL_STATE_DIRTY;
    } else if (m->impostor) {
        m->stateFlags |= MDL_STATE_IMPOSTOR;
    }
}

float ModelGetEmitterTimeLeft(HModel model, u32 stop) {
    return TimeLeft(ModelFromHandle(model), stop);
}

float ModelEmitterTimeLeft(ModelObject* model, u32 stop) {
    return TimeLeft(model, stop);
}

// Call with the time elapsed since the last call; seconds that cannot be converted count as no
// time. The impostors are given the clock before it advances, while the look tick gets only the
// elapsed ticks.
void ModelAdvanceClock(float seconds) {
    i32 t;
    if (!ModelSecondsToTicks(seconds, &t))
        t = 0;
    ModelImpostorGetOps()->tick(s_clock);
    // Added as unsigned because signed overflow is undefined. At 100,000 ticks a second the clock
    // passes the i32 maximum after about six hours and goes on from the negative end.
    s_clock = i32(u32(s_clock) + u32(t));
    ModelPreloadUpdate();
    s_housekeeping = i32(u32(s_housekeeping) + u32(t));
    if (s_housekeeping > kHousekeepingTicks) {
        // Starts again from zero; any excess is dropped, so the interval is a minimum.
        s_housekeeping = 0;
        ModelDefsReleaseExpired();
    }
    ModelLookGetOps()->tick(t);
}

i32 ModelGetClock() {
    return s_clock;
}

u32 ModelLiveCount() {
    return s_live;
}

// Clearing it does not flush by itself; that waits for the last live model to go or for
// ModelFlushCaches.
void ModelSetKeepDefinitions(u32 keep) {
    s_keep = keep;
}

// Runs whatever the live count, with the preloads flushed before the definitions.
void ModelFlushCaches() {
    ModelPreloadFlush();
    FlushDefinitions();
}
