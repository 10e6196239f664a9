// The pieces a model carries besides its bones, stepped by the full update:
// emitters, cloth, lightning, streaks, lights, and the sounds fired by
// sequence events or started with the model.
#include "Engine/Model/MdlPieces.h"

#include <cmath>
#include <cstring>

#include "Base/os/OsPath.h"
#include "Base/rtl/Assert.h"
#include "Engine/Graphics/GrCloth.h"
#include "Engine/Graphics/GrCloud.h"
#include "Engine/Graphics/GrLight.h"
#include "Engine/Graphics/GrLightning.h"
#include "Engine/Graphics/GrMatrix.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrStreak.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlBuild.h"
#include "Engine/Model/MdlUpdate.h"

namespace {

constexpr i32 kEmitterStepTicks = 500;  // 5 ms
constexpr u32 kMeshEmission = 2;
constexpr u32 kEventSoundFlags = 0x801;
constexpr u32 kAltEventSoundFlags = 0x2801;
constexpr u32 kClothLowState = 0x8;
constexpr u32 kLowDetailBits = 0x6;
constexpr float kClothGravity = 980.0f;
constexpr u32 kBoltEffectVectors = 0x2;
constexpr u32 kBoltEndHeight = 0x1;
constexpr u32 kSegmentPlayTime = 0x8;

float Seconds(i32 ticks) {
    return float(ticks) * MDL_SECONDS_PER_TICK;
}

// Zero without a graphics model, so a caller's "slot < count" test fails and no matrix is asked
// for.
u32 SlotCount(HGrModel model) {
    return model ? u32(GrModelFromHandle(model)->palette.map.size()) : 0;
}

// The run of sorted parts an emitter owns, as ordinal -> sorted index.
void EmitterParts(const ModelFileDef* f, u32 emitter, TArray<u32>* out) {
    // The count comes from the emitter's own record, and the list gets that size before the scan
    // fills it.
    const u32 n = MdlWord(f->emitters + u64(MDL_EMITTER_BYTES) * emitter, MDL_EMITTER_PART_COUNT);
    out->SetCount(n);
    // Goes over all parts and files each one under its ordinal. If sorted parts 5 and 6 belong to
    // the emitter with ordinals 1 and 0, the result is {6, 5}. An ordinal at or past the count is
    // dropped, which keeps the write inside the list.
    for (u32 k = 0; k < f->emitterPartCount; ++k)
        if (f->partOwner[k] == emitter && f->partOrdinal[k] < n)
            (*out)[f->partOrdinal[k]] = k;
}

// An index past the attach list counts as hidden, so the part or bolt point that names it is
// switched off.
u32 AttachVisible(const ModelObject* m, u32 index) {
    return index < m->attach.Count() ? m->attach[index].visible : 0;
}

// Points and directions into the space of a matrix that may scale
// unevenly (bone scales come from the file): its general inverse.
struct Inverse {
    // Works on a copy, so the source matrix, often the top of the world stack, is neither changed
    // nor needed afterwards.
    explicit Inverse(const GrMatrix* m) : inv(*m) { GrMatrixInvertGeneral(&inv); }
    void Point(float p[3]) const { Apply(p, 1.0f); }
    void Direction(float d[3]) const { Apply(d, 0.0f); }
    // With w = 1 the translation column is added, with w = 0 it drops out, which is what separates
    // a point from a direction. The result is built in a second array because each row reads all
    // three old components.
    void Apply(float v[3], float w) const {
        float out[3];
        for (u32 i = 0; i < 3; ++i)
            out[i] = inv.m[i][0] * v[0] + inv.m[i][1] * v[1] + inv.m[i][2] * v[2] + inv.m[i][3] * w;
        std::memcpy(v, out, sizeof out);
    }
    GrMatrix inv;
};

// A world position taken into the placement's space. Placements reset the
// world stack, which then holds the model's placement.
void IntoPlacement(const ModelObject* m, const float world[3], float out[3]) {
    // Must come before the stack top is read below. As a side effect the placement stays on the
    // world stack after the return.
    ModelApplyPlacement(m);
    std::memcpy(out, world, 3 * sizeof(float));
    Inverse(GrTransGetTop(GR_TRANS_WORLD)).Point(out);
}

void AttachPosition(const ModelObject* m, u32 index, float out[3]) {
    const float* p = m->attach[index].position;
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
}

// A track of 3-byte colours (the lights' colour track) as 0x00RRGGBB.
u32 SampleColor3(ModelTrack track, i32 time) {
    const ModelTrackPoint at = ModelTrackFind(track, time);
    // The key times, 4 bytes each, come first and the 3-byte colours follow them.
    const u8* values = track.times + 4 * u64(track.n);
    const u8* a = values + 3 * u64(at.key);
    // The last key has no successor, so it blends with itself rather than reading past the track.
    const u8* b = at.key + 1 < track.n ? a + 3 : a;
    u32 color = 0;
    for (u32 c = 0; c < 3; ++c) {
        const float v = float(a[c]) + (float(b[c]) - float(a[c])) * at.f;
        // Shifting before each new byte leaves the first one highest. Bytes 0x10 and 0x20 at f =
        // 0.5 give 0x18. The clamp keeps a value from spilling into its neighbour.
        color = color << 8 | u32(std::fmin(std::fmax(v, 0.0f), 255.0f));
    }
    return color;
}

// Cloth hangs from its first pin's bone, which must not scale unevenly (a
// bone's scale keys come from the file): such a cloth holds still.
bool AnchorSteps(ModelObject* m, HGrCloth cloth, u32 part) {
    const GrCloth* c = GrClothFromHandle(cloth);
    u32 count = 0;
    const GrMatrix* matrices = GrModelGetPartMatrices(GrModelFromHandle(m->grModel), part, &count);
    // A cloth without pins, or whose first pin lies past the part's matrices, holds still too.
    if (!c->pinIndices.Count() || c->pinIndices[0] >= count)
        return false;
    const u32 kind = matrices[c->pinIndices[0]].kind;
    // Both bits are needed to refuse: a bone with an even scale still drives its cloth.
    return !((kind & GR_MATRIX_SCALED) && (kind & GR_MATRIX_NONUNIFORM));
}

// Moves the sounds of one list; false when none is left playing.
bool MoveList(TArray<ModelSoundState>* list) {
    // Expects the model's placement on the world stack already, since the stored positions are
    // local.
    const ModelSoundOps* sound = ModelSoundGetOps();
    for (u32 i = 0; i < list->Count();) {
        ModelSoundState& s = (*list)[i];
        // The transform writes in place, so it gets a copy. The local position has to survive for
        // the next move.
        float world[3] = {s.position[0], s.position[1], s.position[2]};
        GrTransTransformPoints(GR_TRANS_WORLD, false, 1, world);
        if (sound->setPosition(s.sound, world)) {
            ++i;
            continue;
        }
        sound->close(s.sound);
        // The index stays put here, because the delete can bring another entry into this place and
        // that one still has to be moved.
        list->DeleteUnordered(i);
    }
    return list->Count() != 0;
}

void Connect(ModelObject* child, ModelObject* parent) {
    ModelEmitParentMeshes(child, parent, true);
}

void Disconnect(ModelObject* child) {
    ModelEmitParentMeshes(child, nullptr, false);
}

void Detail(ModelObject* m, u32 level) {
    const ModelFileDef* f = m->fileDef;
    if (!m->grModel || !f->meshGeosets || !(m->stateFlags & MDL_STATE_HAS_GRAPHICS))
        return;
    // Each mesh has three geosets in a row: levels 0 and 1 take the first, 2 and 3 the second, 4
    // and up the third. Mesh 5 at level 3 uses entry 3 * 5 + 1 = 16.
    const u32 index = level >= 4 ? 2 : level >= 2 ? 1 : 0;
    for (u32 i = 0; i < f->meshCount; ++i)
        GrModelSetPartGeometry(m->grModel, i, f->meshGeosets[3 * i + index]);
}

// Both tables are filled by position, so their order must match the fields of their structs.
const ModelBuildOps kRealBuild = {ModelBuildReal, Connect, Disconnect, Detail};

const ModelPieceOps kRealPieces = {ModelFireSoundEvents, ModelMoveSounds, ModelUpdateEmitters,
                                   ModelUpdateCloth,     ModelUpdateLightning,
                                   ModelUpdateStreaks,   ModelUpdateLights};

}  // namespace

const ModelBuildOps* ModelBuildRealOps() {
    return &kRealBuild;
}

const ModelPieceOps* ModelPieceRealOps() {
    return &kRealPieces;
}

void ModelEmitParentMeshes(ModelObject* child, ModelObject* parent, bool connect) {
    const ModelFileDef* f = child->fileDef;
    // The parent is looked at only when connecting, which is why a disconnect may pass null. The
    // early return leaves the child's emitters as they were.
    if (connect && (!parent->fileDef->meshCount || !parent->grModel ||
                    !(parent->stateFlags & MDL_STATE_HAS_GRAPHICS)))
        return;
    TArray<u32> meshes;
    // A connect lists every parent mesh, 0 to n - 1. A disconnect sends a one-entry list along
    // with the null model.
    const u32 n = connect ? parent->fileDef->meshCount : 1;
    meshes.SetCount(n);
    for (u32 i = 0; i < n; ++i)
        meshes[i] = i;
    for (u32 k = 0; k < f->emitterPartCount; ++k) {
        const u32 owner = f->partOwner[k];
        // An owner out of range or without a cloud has nothing to attach to.
        if (owner >= child->emitters.Count() || !child->emitters[owner].cloud)
            continue;
        const u8* p = f->emitterParts + u64(MDL_EMITTER_PART_BYTES) * k;
        if (MdlWord(p, MDL_PART_SHAPE) != kMeshEmission)
            continue;
        // The cloud knows the part by its ordinal within the emitter, not by k, its place among
        // the sorted parts.
        GrCloudSetEmitterModel(child->emitters[owner].cloud, f->partOrdinal[k],
                               connect ? parent->grModel : nullptr, n, meshes.Ptr());
    }
}

void ModelStartSound(ModelObject* m, ModelSoundState* s, const char16_t* name, u32 flags,
                     float parameter) {
    const ModelSoundOps* sound = ModelSoundGetOps();
    // The stored position stays local, so ModelMoveSounds can carry it through later placements.
    float world[3] = {s->position[0], s->position[1], s->position[2]};
    GrTransTransformPoints(GR_TRANS_WORLD, false, 1, world);
    s->sound = sound->play3d(name, flags, world, parameter);
    // Parameters go to a playing sound's handle, so they can be sent only after the start. This is
    // how a new sound catches up with values set before it existed.
    for (const ModelSoundParam& p : m->soundParams)
        sound->setParam(s->sound, p.id, p.value);
}

u32 ModelUpdateEmitters(ModelObject* m, i32 ticks) {
    if (m->emitters.Count() == 0)
        return 0;
    // Added as unsigned, because signed overflow would be undefined.
    m->emitterTicks = i32(u32(m->emitterTicks) + u32(ticks));
    // Reports 1 while time is still being gathered. With 200 ticks per call, the first two calls
    // return here at 200 and 400, and the third steps the clouds by all 600.
    if (m->emitterTicks < kEmitterStepTicks)
        return 1;
    const ModelFileDef* f = m->fileDef;
    const float seconds = Seconds(m->emitterTicks);
    TArray<u32> parts, enabled;
    u32 anyEnabled = 0, alive = 0;
    for (u32 i = 0; i < m->emitters.Count(); ++i) {
        // Sorted indices in ordinal order, so that enabled[j] below speaks of the emitter's part
        // j.
        EmitterParts(f, i, &parts);
        enabled.SetCount(parts.Count());
        for (u32 j = 0; j < parts.Count(); ++j) {
            const u8* p = f->emitterParts + u64(MDL_EMITTER_PART_BYTES) * parts[j];
            // A part emits only while its emitter is switched on and the attach point it is
            // anchored to is visible.
            enabled[j] = m->emitters[i].enabled && AttachVisible(m, p[MDL_PART_ANCHOR_BYTE]);
            anyEnabled |= enabled[j];
        }
        // The cloud is stepped even with all its parts off, and its return value can keep the
        // result at 1 after emission has stopped.
        if (m->emitters[i].cloud)
            alive |= GrCloudUpdate(m->emitters[i].cloud, ModelGetWind(), seconds,
                                   enabled.Count(), enabled.Ptr());
    }
    // The whole gathered time went into the step, so no remainder is carried over.
    m->emitterTicks = 0;
    const u32 result = (anyEnabled || alive) ? 1 : 0;
    if (result)
        m->stateFlags |= MDL_STATE_PARTICLES;
    else
        m->stateFlags &= ~u32(MDL_STATE_PARTICLES);
    return result;
}

void ModelUpdateCloth(ModelObject* m, i32 ticks, u32 allowReset) {
    const ModelFileDef* f = m->fileDef;
    if (!m->cloths.Count())
        return;
    const u32 low = (m->renderFlags & kLowDetailBits) ? 1 : 0;
    const u32 was = (m->renderFlags & kClothLowState) ? 1 : 0;
    // When a reset is not allowed, the remembered state is left alone too, so the difference is
    // still there for a later call to act on.
    const bool change = allowReset && low != was;
    const float* wind = ModelGetWind();
    for (u32 i = 0; i < m->cloths.Count(); ++i) {
        const u8* rec = f->cloth[i];
        ModelClothHead h;
        std::memcpy(&h, rec, sizeof h);
        ASSERT(h.slotByte >= 1 && h.slotByte <= 31);
        // Done before the anchor test, so a cloth that holds still changes level as well.
        if (change)
            GrClothSetLevel(m->cloths[i], low);
        float g;
        // The word holds the bits of a float, so it is copied rather than converted.
        std::memcpy(&g, &h.word2, 4);
        // The same factor divides the wind and multiplies gravity: with g = 2 and a wind of (10,
        // 0, 0) the acceleration is (5, 0, 1960).
        const float acceleration[3] = {wind[0] / g, wind[1] / g, wind[2] / g + kClothGravity * g};
        // The graphics model numbers its parts as meshes, then emitters, then cloths. With 4
        // meshes and 2 emitters, cloth 1 is part 7.
        const u32 part = f->meshCount + f->emitterCount + i;
        if (!AnchorSteps(m, m->cloths[i], part))
            continue;
        GrClothStep(m->cloths[i], h.slotByte, Seconds(ticks), m->grModel, part, acceleration, g);
    }
    // Recorded after the loop, once every cloth has been given the new level.
    if (change)
        m->renderFlags = (m->renderFlags & ~kClothLowState) | (low ? kClothLowState : 0);
}

void ModelUpdateLightning(ModelObject* m, i32 ticks) {
    const ModelFileDef* f = m->fileDef;
    // These two pointers run on across the bolts, whose points lie back to back. If bolt 0 has 2
    // starts, bolt 1 begins at the third record, so no point may be skipped without advancing.
    const u8* starts = f->lightningB;
    const u8* ends = f->lightningC;
    for (u32 i = 0; i < m->lightnings.Count(); ++i) {
        HGrLightning bolt = m->lightnings[i];
        ASSERT(bolt != nullptr);
        const u8* r = f->lightning + u64(MDL_LIGHTNING_BYTES) * i;
        const u32 flags = MdlWord(r, MDL_LIGHTNING_FLAGS);
        u32 startMask = 0, endMask = 0;
        const u32 nStart = MdlWord(r, MDL_LIGHTNING_START_COUNT);
        for (u32 k = 0; k < nStart; ++k, starts += MDL_LIGHTNING_START_BYTES) {
            const u32 at = MdlWord(starts, MDL_POINT_ATTACH);
            float position[3];
            // In this mode the ends come from effect vectors, which are in world space, while
            // attach positions are used as they stand. The attach point still decides visibility.
            if (flags & kBoltEffectVectors)
                IntoPlacement(m, m->effectVectors[1], position);
            else
                AttachPosition(m, at, position);
            if (AttachVisible(m, at))
                startMask |= 1u << k;
            const float extent[2] = {MdlWordF32(starts, MDL_START_EXTENT),
                                     MdlWordF32(starts, MDL_START_EXTENT + 1)};
            // A hidden point is still given its position; the mask handed to the update is what
            // tells it apart.
            GrLightningSetSource(bolt, k, ModelEndpointShape(MdlWord(starts, MDL_POINT_SHAPE)),
                                 MdlWordF32(starts, MDL_START_PERIOD), extent, position,
                                 MdlWord(starts, MDL_START_MASK));
        }
        const u32 nEnd = MdlWord(r, MDL_LIGHTNING_END_COUNT);
        for (u32 k = 0; k < nEnd; ++k, ends += MDL_LIGHTNING_END_BYTES) {
            const u32 at = MdlWord(ends, MDL_POINT_ATTACH);
            float position[3];
            if (flags & kBoltEffectVectors) {
                IntoPlacement(m, m->effectVectors[2], position);
            } else {
                AttachPosition(m, at, position);
                // Keeps the attach point's x and y and takes only the height from the effect
                // vector. Attach (10, 20, 5) with a local effect point (1, 2, 50) gives (10, 20,
                // 50).
                if (flags & kBoltEndHeight) {
                    float v[3];
                    IntoPlacement(m, m->effectVectors[2], v);
                    position[2] = v[2];
                }
            }
            if (AttachVisible(m, at))
                endMask |= 1u << k;
            const float extent[2] = {MdlWordF32(ends, MDL_END_EXTENT),
                                     MdlWordF32(ends, MDL_END_EXTENT + 1)};
            GrLightningSetTarget(bolt, k, ModelEndpointShape(MdlWord(ends, MDL_POINT_SHAPE)),
                                 extent, position);
        }
        // Comes after both point loops, so the bolt is stepped with this update's ends.
        GrLightningUpdate(bolt, startMask, Seconds(ticks), endMask);
    }
}

void ModelUpdateStreaks(ModelObject* m, i32 ticks) {
    const ModelFileDef* f = m->fileDef;
    if (!m->streaks.Count())
        return;
    const u32 slots = SlotCount(m->grModel);
    for (u32 i = 0; i < m->streakEnds.Count(); ++i) {
        const u8* s = f->segments + u64(MDL_SEGMENT_BYTES) * i;
        const u32 streak = MdlWord(s, MDL_SEGMENT_STREAK);
        const i32 bone =
            MdlGetI32(f->streaks + u64(MDL_STREAK_BYTES) * streak + 4 * MDL_STREAK_BONE);
        // A negative bone stands for no bone of its own and selects the slot numbered
        // boneRefCount.
        const u32 slot = bone < 0 ? f->boneRefCount : u32(bone);
        const ModelStreakEnd& end = m->streakEnds[i];
        GrMatrix space;
        GrMatrixIdentity(&space);
        // A slot outside the palette leaves the identity in place, and the points then pass
        // through unchanged.
        if (slot < slots)
            space = *GrModelGetSlotMatrix(GrModelFromHandle(m->grModel), slot);
        const Inverse into(&space);
        float a[3], b[3], va[3], vb[3];
        AttachPosition(m, MdlWord(s, MDL_SEGMENT_ATTACH), a);
        AttachPosition(m, MdlWord(s, MDL_SEGMENT_ATTACH + 1), b);
        into.Point(a);
        into.Point(b);
        // Copied first, because the conversion works in place and the stored vectors are needed
        // again at the next update.
        std::memcpy(va, end.vectors[0], sizeof va);
        std::memcpy(vb, end.vectors[1], sizeof vb);
        into.Direction(va);
        into.Direction(vb);
        GrStreakUpdateTrail(m->streaks[streak], end.trail, Seconds(ticks), a, va, b, vb);
        // Track numbers start at 1 and 0 means none, hence the - 1 below.
        if (!end.colorTrack)
            continue;
        const u8* c = m->animDef->colorTracks[end.colorTrack - 1];
        const ModelTrack track = {c + MDL_TRACK_HEAD_BYTES, MdlWord(c, 1)};
        // With fewer than two keys there is nothing to blend, and the trail keeps the colour it
        // has.
        if (track.n < 2)
            continue;
        i32 time;
        // Either the colour follows the playing sequence's time, or its time comes from the model
        // clock and the track's first and last key times.
        if (MdlWord(s, MDL_SEGMENT_MODE) & kSegmentPlayTime)
            time = m->current.time;
        else
            time = ModelClockTrackTime(ModelGetClock(), MdlGetI32(track.times),
                                       MdlGetI32(track.times + 4 * u64(track.n - 1)));
        u8 rgba[4];
        ModelSampleColor(track, time, rgba);
        // Fades the trail with the model: alpha 200 at opacity 128 becomes 200 * 128 / 255 = 100.
        rgba[3] = u8(u32(rgba[3]) * m->currentOpacity / 255);
        u32 color;
        std::memcpy(&color, rgba, 4);
        GrStreakSetTrailColor(m->streaks[streak], end.trail, &color);
    }
    // Several segments may feed one streak, so the bounds wait until all trails have moved.
    for (HGrStreak streak : m->streaks)
        GrStreakUpdateBound(streak);
}

void ModelUpdateLights(ModelObject* m, i32 time) {
    const ModelFileDef* f = m->fileDef;
    for (u32 i = 0; i < f->lightAnimCount; ++i) {
        const u8* rec = f->lightAnims[i];
        const u32 number = MdlWord(rec, MDL_LIGHT_ANIM_LIGHT);
        // Light numbers start at 1, both in the file's table and in the model's list.
        ASSERT(number >= 1 && number <= f->lightCount);
        // The model may hold fewer lights than its file describes.
        if (number > m->lights.Count())
            continue;
        const u8* light = f->lights + u64(MDL_LIGHT_BYTES) * (number - 1);
        // Colour and values start from the light's fixed record, so whatever has no usable track
        // keeps its fixed value.
        u32 color = u32(light[MDL_LIGHT_RGB_BYTE]) << 16 |
                    u32(light[MDL_LIGHT_RGB_BYTE + 1]) << 8 | light[MDL_LIGHT_RGB_BYTE + 2];
        float values[3];
        for (u32 k = 0; k < 3; ++k)
            values[k] = MdlWordF32(light, MDL_LIGHT_INTENSITY + k);
        const u8* tracks = rec + MDL_LIGHT_ANIM_HEAD_BYTES;
        for (u32 t = 0; t < 4; ++t) {
            const u32 keys = MdlWord(rec, MDL_LIGHT_ANIM_COLOR_KEYS + t);
            const ModelTrack track = {tracks, keys};
            if (keys >= 2) {
                if (t == 0)
                    color = SampleColor3(track, time);
                else
                    values[t - 1] = ModelSampleScalar(track, time);
            }
            // Steps over the track even if it was too short to sample, since the next one starts
            // right behind it. A colour key takes 4 + 3 bytes, a scalar key 4 + 4. With 3 colour
            // keys and 2 keys in the next track, the third track starts at 21 + 16 = 37.
            tracks += u64(keys) * (t == 0 ? 7 : 8);
        }
        HGrLight l = m->lights[number - 1];
        GrLightSetColor(l, color, values[0]);
        // Only point lights take a range, and a zero last value leaves the present one in force.
        if (values[2] != 0.0f && GrLightFromHandle(l)->kind == GR_LIGHT_POINT)
            GrLightSetRange(l, values[1], values[2]);
    }
}

void ModelFireSoundEvents(ModelObject* m, i32 from, i32 to, const ModelPlayState* state) {
    const ModelAnimDef* a = m->animDef;
    if ((m->stateFlags & MDL_STATE_SILENT) || !a->soundEventCount || !state->sequence)
        return;
    const ModelSequence* s = state->sequence;
    // A sequence outside this model's own array has no index in the event table, so it fires
    // nothing.
    if (s < a->sequences || s >= a->sequences + a->sequenceCount)
        return;
    const u32 index = u32(s - a->sequences);
    const u32 n = a->soundEventCount;
    const u8* groups = a->soundEvents;
    // The table is n sequence indices of 4 bytes, followed by n event records in the same order.
    const u8* recs = groups + 4 * u64(n);
    u32 lo = 0, hi = n;
    // Finds the first event of the sequence, which relies on the indices being sorted. Looking for
    // 2 in {0, 0, 2, 2, 5} ends at lo = 2. If the sequence has no events, the loop below stops at
    // once.
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (MdlGetU32(groups + 4 * u64(mid)) < index)
            lo = mid + 1;
        else
            hi = mid;
    }
    const u32 flags = (m->stateFlags & MDL_STATE_ALT_SOUNDS) ? kAltEventSoundFlags : kEventSoundFlags;
    bool placed = false;
    for (u32 i = lo; i < n && MdlGetU32(groups + 4 * u64(i)) == index; ++i) {
        ModelSoundEventRecord ev;
        std::memcpy(&ev, recs + sizeof ev * u64(i), sizeof ev);
        // Events of one sequence are in time order, so the first late one ends the search. Because
        // the end is excluded, windows 0 to 100 and 100 to 200 fire an event at 100 just once.
        if (ev.time >= to)
            break;
        if (ev.time < from)
            continue;
        ASSERT(ev.nameIndex < a->soundNameCount);
        char16_t name[OS_MAX_PATH];
        if (!ModelSoundName(m, a->soundNames[ev.nameIndex], name))
            continue;
        // The placement is applied once, and only if a sound is really going to start.
        // ModelStartSound reads it from the world stack.
        if (!placed) {
            ModelApplyPlacement(m);
            placed = true;
        }
        // The pointer is used only within this pass, as a later Add may move the array.
        ModelSoundState* st = m->sounds.Add();
        for (u32 k = 0; k < 3; ++k)
            st->position[k] = float(ev.position[k]);
        ModelStartSound(m, st, name, flags, float(i32(ev.parameter)));
        m->stateFlags |= MDL_STATE_SOUNDS_FOLLOW;
    }
}

void ModelMoveSounds(ModelObject* m) {
    // Cleared first and set again only if some sound still plays, so the flag drops once the last
    // one ends.
    m->stateFlags &= ~u32(MDL_STATE_SOUNDS_FOLLOW);
    if (!m->sounds.Count() && !m->loopSounds.Count())
        return;
    ModelApplyPlacement(m);
    // Both lists are moved before the results are combined; a direct || would skip the loops
    // whenever a one-shot still played.
    const bool oneShots = MoveList(&m->sounds);
    const bool loops = MoveList(&m->loopSounds);
    if (oneShots || loops)
        m->stateFlags |= MDL_STATE_SOUNDS_FOLLOW;
}

void ModelSetSoundParam(HModel model, u32 id, u32 value) {
    ModelSetSoundParamOn(ModelFromHandle(model), id, value);
}

void ModelSetSoundParamOn(ModelObject* m, u32 id, u32 value) {
    TArray<ModelSoundParam>& params = m->soundParams;
    u32 lo = 0, hi = params.Count();
    // Ends at the first id not below the wanted one, which is either its entry or the place to
    // insert it.
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (params[mid].id < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < params.Count() && params[lo].id == id) {
        if (params[lo].value == value)
            return;
        params[lo].value = value;
    } else {
        params.Add();
        // Shifts from the end down so that nothing is overwritten before it is copied. Inserting 5
        // into {2, 7} goes through {2, 7, 7} to {2, 5, 7}.
        for (u32 i = params.Count() - 1; i > lo; --i)
            params[i] = params[i - 1];
        params[lo] = {id, value};
    }
    // Reaches the sounds already playing; later ones read the stored list when they start.
    const ModelSoundOps* sound = ModelSoundGetOps();
    for (const ModelSoundState& s : m->sounds)
        sound->setParam(s.sound, id, value);
    for (const ModelSoundState& s : m->loopSounds)
        sound->setParam(s.sound, id, value);
}
