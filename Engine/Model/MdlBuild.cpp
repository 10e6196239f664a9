// The graphics build of a model. File data reaches the graphics pieces only
// after ModelPiecesCheck: their constructors treat bad ranges as fatal.
#include "Engine/Model/MdlBuild.h"

#include <cmath>
#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Graphics/GrCloth.h"
#include "Engine/Graphics/GrCloud.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrLight.h"
#include "Engine/Graphics/GrLightning.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrStreak.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Model/MdlPieces.h"
#include "Engine/Model/MdlPreload.h"
#include "Engine/Model/MdlSeq.h"

namespace {

// Indexed by the file's shape code; the graphics side numbers the last two the other way round, so
// 3 becomes 4 and 4 becomes 3.
constexpr u32 kCloudShapes[5] = {0, 1, 2, 4, 3};
constexpr u32 kClothSetting = 18;
constexpr u32 kClothLowSetting = 0x40;
// One of these two goes into the top bits of the graphics model's tag, over the id made from the
// file name.
constexpr u32 kTagNamed = 0xF0000000u;
constexpr u32 kTagCombined = 0xE0000000u;
// A time value that marks the last timed action as one to run as soon as the model is built.
constexpr i32 kActionAtOnce = 0x7FFFFFFF;
constexpr u32 kLoopSoundFlags = 0x811;
constexpr u32 kRemapFlag = 0x20000000u;
constexpr u32 kStageRemap = 0x800;
// Record flag 0x1 of the file's flag byte, as the translated state bits
// keep it.
constexpr u32 kMaterialColorCurve = 0x80;

// The engine's debug trace: an empty sink.
void Trace(const char*, u32) {}

bool Finite(float f) {
    return std::isfinite(f);
}

// Accepts a low and high bound in two neighbouring words. Equal bounds pass; infinities, NaN and a
// reversed pair do not.
bool Pair(const u8* rec, u32 word) {
    const float a = MdlWordF32(rec, word), b = MdlWordF32(rec, word + 1);
    return Finite(a) && Finite(b) && a <= b;
}

void Words3(const u8* rec, u32 word, float out[3]) {
    for (u32 k = 0; k < 3; ++k)
        out[k] = MdlWordF32(rec, word + k);
}

void Words2(const u8* rec, u32 word, float out[2]) {
    out[0] = MdlWordF32(rec, word);
    out[1] = MdlWordF32(rec, word + 1);
}

// Copied out rather than cast, so the record need not be aligned for the struct.
ModelClothHead ClothHead(const u8* rec) {
    ModelClothHead h;
    MemCopy(&h, rec, sizeof h);
    return h;
}

// Offsets of the arrays behind a bloated cloth head.
struct ClothLayout {
    // These point into the cloth record itself and own nothing, so they last only as long as the
    // file data does.
    const u8 *a, *b, *c, *vertices, *indices, *entries, *weights;
    const u8 *renderPairs, *renderRest, *simPairs, *simRest, *simIndices, *bary, *triples;
    // Number of entries in bary (three floats each) and in triples (three 16-bit indices each).
    u32 bound;
};

// Each array starts where the one before it ends, so the order of these lines is the file's layout
// and a wrong size shifts everything after it. Only addresses are computed here. ClothOk and
// BuildCloth both go through this function, so what is checked and what is built stay the same
// bytes.
ClothLayout ClothArrays(const u8* rec, const ModelClothHead& h) {
    ClothLayout l;
    // Array c has an entry for each vertex, or only for each locked one, depending on the flag.
    // BuildCloth repeats this choice and must agree with it.
    const u32 cCount = (h.flags & MDL_CLOTH_C_PER_VERTEX) ? h.vertexCount : h.lockedCount;
    // Direct cloth has no separate simulation mesh, so nothing is bound to one and bary and
    // triples are empty.
    l.bound = (h.flags & MDL_CLOTH_DIRECT) ? 0 : ModelClothBoundCount(h);
    l.a = rec + sizeof h;
    l.b = l.a + 4 * u64(h.countA);
    l.c = l.b + 4 * u64(h.countB);
    l.vertices = l.c + 4 * u64(cCount);
    // A vertex is a 12-byte position and 8 bytes per texture set: 20 bytes with one set, 28 with
    // two.
    l.indices = l.vertices + u64(h.vertexCount) * (12 + 8 * u64(h.texSetCount));
    l.entries = l.indices + 2 * u64(h.indexCount);
    l.weights = l.entries + 36 * u64(h.recordCount);
    l.renderPairs = l.weights + 4 * u64(h.weightCount);
    l.renderRest = l.renderPairs + 4 * u64(h.renderConstraintCount);
    l.simPairs = l.renderRest + 4 * u64(h.renderConstraintCount);
    l.simRest = l.simPairs + 4 * u64(h.simConstraintCount);
    l.simIndices = l.simRest + 4 * u64(h.simConstraintCount);
    l.bary = l.simIndices + 2 * u64(h.simIndexCount);
    l.triples = l.bary + 12 * u64(l.bound);
    return l;
}

template <typename T>
void CopyOut(TArray<T>* out, const u8* from, u32 n) {
    // The count becomes exactly n, so an array reused from an earlier piece keeps none of its old
    // tail. The copy also gives typed, aligned storage for data that sits packed in the file.
    out->SetCount(n);
    if (n)
        MemCopy(out->Ptr(), from, u32(sizeof(T) * u64(n)));
}

// n counts single values, not pairs or triples, so callers multiply first. An empty run passes.
bool U16sBelow(const u8* p, u64 n, u32 limit) {
    for (u64 i = 0; i < n; ++i)
        if (MdlGetU16(p + 2 * i) >= limit)
            return false;
    return true;
}

// Positions the bounds are made from must be numbers.
bool PositionsFinite(const u8* vertices, u32 count, u64 stride) {
    for (u32 i = 0; i < count; ++i)
        for (u32 k = 0; k < 3; ++k)
            if (!Finite(MdlGetF32(vertices + stride * i + 4 * k)))
                return false;
    return true;
}

// Bones name transform slots, which the graphics model allocates up to the
// largest: they must be bones of the skeleton.
bool MeshOk(const u8* rec, u32 bones) {
    ModelMeshHead h;
    MemCopy(&h, rec, sizeof h);
    // A detail level with the same index count as the one before it is not stored again. Counts
    // 300, 300, 120 mean 420 stored indices, or 840 bytes. ModelBuildMeshGeosets walks the lists
    // by the same rule.
    u64 indices = h.indexCounts[0];
    for (u32 l = 1; l < 3; ++l)
        if (h.indexCounts[l] != h.indexCounts[l - 1])
            indices += h.indexCounts[l];
    const u64 stride = GrVertexFormatSize(h.vertexFormat);
    const u8* vertices = rec + sizeof h + 2 * indices;
    // The group words lie between the vertices and the bone slots and are skipped here.
    const u8* slots = vertices + stride * h.vertexCount + 4 * u64(h.groupCount);
    for (u32 i = 0; i < h.boneIndexCount; ++i)
        if (MdlGetU32(slots + 4 * u64(i)) >= bones)
            return false;
    return PositionsFinite(vertices, h.vertexCount, stride);
}

bool ClothOk(const u8* rec, u32 bones) {
    const ModelClothHead h = ClothHead(rec);
    const ClothLayout l = ClothArrays(rec, h);
    const u32 v = h.vertexCount;
    // This comes before any array is read; up to here only the head was copied and addresses were
    // worked out.
    if (!ModelClothRangesOk(rec))
        return false;
    u32 top = 0;  // the largest slot of the cloth's palette
    for (u32 i = 0; i < h.countB; ++i) {
        // Array b is the cloth's palette: each entry names a skeleton bone, and the largest one
        // also bounds the colliders below.
        const u32 slot = MdlGetU32(l.b + 4 * u64(i));
        if (slot >= bones)
            return false;
        top = slot > top ? slot : top;
    }
    // word2 holds the bits of a float in an integer field, so they are copied over rather than
    // converted.
    float g;
    std::memcpy(&g, &h.word2, 4);
    if (!Finite(g) || g == 0.0f || !PositionsFinite(l.vertices, v, 12 + 8 * u64(h.texSetCount)))
        return false;
    // The step hangs the cloth from its pins' palette matrices.
    const u32 pins = (h.flags & MDL_CLOTH_C_PER_VERTEX) ? v : h.lockedCount;
    if (!pins)
        return false;
    // Entries of c index the palette, not the skeleton, so the limit is countB. Together with the
    // loop over b this ties each pin to an existing bone.
    for (u32 i = 0; i < pins; ++i)
        if (MdlGetU32(l.c + 4 * u64(i)) >= h.countB)
            return false;
    // Colliders follow a slot of the cloth's own palette.
    for (u32 i = 0; i < h.recordCount; ++i)
        if (MdlWord(l.entries + 36 * u64(i), 0) > GR_CLOTH_SPHERE ||
            MdlWord(l.entries + 36 * u64(i), 1) > top)
            return false;
    // A constraint joins two vertices, which makes two indices for each.
    if (!U16sBelow(l.renderPairs, 2 * u64(h.renderConstraintCount), v))
        return false;
    if (h.flags & MDL_CLOTH_DIRECT)
        return true;
    // The simulation mesh must hold at least the locked vertices and no more than the render mesh.
    // With 20 locked of 100 vertices, q may be 20 to 100. The index lists after this are held
    // against q, not against v.
    const u32 q = h.simVertexCount;
    if (q < h.lockedCount || q > v)
        return false;
    return U16sBelow(l.simPairs, 2 * u64(h.simConstraintCount), q) &&
           U16sBelow(l.simIndices, h.simIndexCount, q) &&
           U16sBelow(l.triples, 3 * u64(l.bound), q);
}

bool EmitterOk(const u8* e) {
    const float lifeMin = MdlWordF32(e, MDL_EMITTER_LIFE);
    // Written as a negated comparison so that NaN is refused together with zero and negative
    // values.
    if (!(lifeMin > 0.0f) || !Pair(e, MDL_EMITTER_LIFE))
        return false;
    // Zero columns mean no frame grid, and the other spawn words are not looked at. BuildEmitters
    // branches on the same word.
    if (const u32 columns = MdlWord(e, MDL_EMITTER_SPAWN)) {
        const u32 rows = MdlWord(e, MDL_EMITTER_SPAWN + 1);
        const u32 count = MdlWord(e, MDL_EMITTER_SPAWN + 3);
        // The grid is multiplied in 64 bits, so two large factors cannot wrap round to a small
        // product and pass.
        if (!rows || !count || count > MDL_MAX_CLOUD_FRAMES || u64(columns) * rows > 0xFFFFFFu)
            return false;
    }
    return true;
}

bool PartOk(const u8* p) {
    // The interval must be positive because ModelPiecesCheck divides a lifetime by it. The second
    // test is on the low end of the fourth range, at offset 6 = 2 * 3, and the loop below then
    // checks the order of all four.
    if (!(MdlWordF32(p, MDL_PART_INTERVAL) > 0.0f) ||
        !(MdlWordF32(p, MDL_PART_RANGES + 6) > 0.0f) || !Pair(p, MDL_PART_EXTENT))
        return false;
    for (u32 k = 0; k < 4; ++k)
        if (!Pair(p, MDL_PART_RANGES + 2 * k))
            return false;
    return true;
}

// Piece records number materials in one sequence: first the ordinary ones, then the file
// materials. With 3 and 2 of them, number 4 is file material 1.
u32 MaterialTotal(const ModelFileDef* f) {
    return f->materials.count + f->fileMaterials.count;
}

// The colour track of a piece's material when the material asks for a curve.
u32 CurveTrack(const ModelFileDef* f, u32 material) {
    // The result is a track number counted from 1, with 0 for no curve. It reads colorTrack, which
    // Link fills in, so Link has to run first.
    if (material < f->materials.count) {
        const ModelMaterial& m = f->materials.records[material];
        return (m.stateBits & kMaterialColorCurve) ? m.colorTrack : 0;
    }
    const ModelFileMaterial& m = f->fileMaterials.records[material - f->materials.count];
    return (m.stateBits & kMaterialColorCurve) ? m.colorTrack : 0;
}

// A colour track (4-byte colours) with its times in seconds.
void ColorCurve(const ModelAnimDef* a, u32 track, TArray<float>* times, TArray<u32>* colors) {
    // track is a number from ModelTrackNumber and must not be 0. Behind the head come all n times
    // and then all n colours, not pairs.
    const u8* c = a->colorTracks[track - 1];
    const u32 n = MdlWord(c, 1);
    const u8* t = c + MDL_TRACK_HEAD_BYTES;
    times->SetCount(n);
    colors->SetCount(n);
    for (u32 i = 0; i < n; ++i) {
        (*times)[i] = ModelTicksToSeconds(MdlGetI32(t + 4 * u64(i)));
        (*colors)[i] = MdlGetU32(t + 4 * u64(n) + 4 * u64(i));
    }
}

// A negative bone means none and maps to the slot just past the referenced bones. TextureSlots
// gives that slot the identity when the file has MDL_FILE_NO_BONE.
u32 SlotOf(const ModelFileDef* f, i32 bone) {
    return bone < 0 ? f->boneRefCount : u32(bone);
}

u32 SlotCount(HGrModel model) {
    return u32(GrModelFromHandle(model)->palette.map.size());
}

// Once per geometry definition: the keys of stages, materials, parameters
// and texture records resolved against the animation definition.
void Link(ModelFileDef* f, const ModelAnimDef* a) {
    // This changes both definitions: indices into a are stored in f, and a flag may be set in a's
    // texture animations. It must not run twice. The stage loop sets kStageRemap itself, and a
    // second pass would take that for a flag of the file and replace the extra slot with the
    // lookup result. f->linked prevents this.
    ASSERT(!f->textures);
    if (f->textureNameCount)
        f->textures = static_cast<HandleRecord**>(
            MEMALLOC(u32(sizeof(HandleRecord*) * u64(f->textureNameCount)), MEM_FLAG_ZERO));
    // Texture transforms are numbered with the animations first, then the fixed ones that
    // TextureSlots sets. With 5 animations and MDL_FILE_FLAG_4, slot 5 is the plain identity and
    // extra is 6; without that flag extra is 5.
    const u32 extra = a->textureAnimCount + ((f->flags & MDL_FILE_FLAG_4) ? 1 : 0);
    auto animByKey = [a](u32 key) -> u32 {
        for (u32 i = 0; i < a->textureAnimCount; ++i)
            if (a->textureAnims[i].head[4] == key)
                return i;
        return 0xFFFFFFFFu;
    };
    ModelStageTable& st = f->materials.stages;
    for (u32 j = 0; j < f->materials.stageCount; ++j) {
        const u32 found = animByKey(st.word[j]);
        // A key without an animation falls back to transform 0 for now; the branch below may still
        // replace it.
        st.word2[j] = found == 0xFFFFFFFFu ? 0 : found;
        if (st.coordSource[j] >= 0)
            continue;
        // Only stages with a negative coordSource get here. One that already remaps marks its
        // animation with kRemapFlag, if there is one. Any other is pointed at the extra transform
        // and becomes a remapping stage.
        if (st.flags[j] & kStageRemap) {
            if (found != 0xFFFFFFFFu)
                a->textureAnims[found].head[3] |= kRemapFlag;
        } else {
            st.word2[j] = extra;
            st.flags[j] |= kStageRemap;
        }
    }
    for (u32 i = 0; i < f->materials.count; ++i) {
        ModelMaterial& m = f->materials.records[i];
        // Zero is stored when no track has the key, which later reads as no curve.
        m.colorTrack = ModelTrackNumber(a->colorTracks, a->colorTrackCount, m.colorKey);
    }
    ModelFileMaterials& fm = f->fileMaterials;
    for (u32 i = 0; i < fm.count; ++i)
        fm.records[i].colorTrack =
            ModelTrackNumber(a->colorTracks, a->colorTrackCount, fm.records[i].colorKey);
    for (u32 i = 0; i < fm.paramCount; ++i) {
        ModelParameter& p = fm.params[i];
        // Two bits of the id choose the table in which the value is looked up as a key: 6 for
        // bytes, 2 for scalars, 4 for colours, 0 for groups of four floats.
        const u32 which = p.id & 0x6;
        if (which == 0x6)
            p.track = ModelTrackNumber(a->byteTracks, a->byteTrackCount, p.value);
        else if (which == 0x2)
            p.track = ModelTrackNumber(a->scalarTracks, a->scalarTrackCount, p.value);
        else if (which == 0x4)
            p.track = ModelTrackNumber(a->colorTracks, a->colorTrackCount, p.value);
        else
            p.track = ModelTrackNumber(a->float4Tracks, a->float4TrackCount, p.value);
    }
    for (u32 i = 0; i < fm.slotCount; ++i) {
        ModelTextureSlot& s = fm.slots[i];
        // textureIndex is used as an animation key here. Without a match, flag 0x1 selects the
        // extra transform and the rest take the first slot after the animations.
        const u32 found = animByKey(s.textureIndex);
        if (found != 0xFFFFFFFFu)
            s.transform = found;
        else
            s.transform = (s.flags & 0x1) ? extra : a->textureAnimCount;
    }
    f->linked = 1;
}

}  // namespace

void ModelBuildMeshGeosets(ModelFileDef* f) {
    // The geosets belong to the file definition and are made once; later models of the same file
    // find them here and return at once.
    if (f->meshGeosets)
        return;
    if (!f->meshCount)
        return;
    // Three handles per mesh, one for each detail level, with level l of mesh i at 3 * i + l.
    f->meshGeosets = static_cast<HGrGeoset*>(
        MEMALLOC(u32(sizeof(HGrGeoset) * 3 * u64(f->meshCount)), MEM_FLAG_ZERO));
    TArray<u16> indices;
    TArray<u32> groups, bones;
    TArray<u8> vertices;
    for (u32 i = 0; i < f->meshCount; ++i) {
        const u8* rec = f->meshes[i];
        ModelMeshHead h;
        MemCopy(&h, rec, sizeof h);
        const u32 stride = GrVertexFormatSize(h.vertexFormat);
        const u8* lists[3];
        const u8* at = rec + sizeof h;
        for (u32 l = 0; l < 3; ++l) {
            // Level 0 is always stored. A null entry marks a level that repeats the one before it.
            if (l == 0 || h.indexCounts[l] != h.indexCounts[l - 1]) {
                lists[l] = at;
                at += 2 * u64(h.indexCounts[l]);
            } else {
                lists[l] = nullptr;
            }
        }
        // After the index lists the record goes on with vertices, groups and bone slots in that
        // order, so at has to move past each before the next copy.
        CopyOut(&vertices, at, u32(u64(h.vertexCount) * stride));
        at += u64(h.vertexCount) * stride;
        CopyOut(&groups, at, h.groupCount);
        at += 4 * u64(h.groupCount);
        CopyOut(&bones, at, h.boneIndexCount);
        HGrGeoset* out = f->meshGeosets + 3 * u64(i);
        CopyOut(&indices, lists[0], h.indexCounts[0]);
        out[0] = GrGeosetCreateEx(h.vertexCount, h.vertexFormat, vertices.Ptr(), h.indexCounts[0],
                                  indices.Ptr(), h.groupCount, groups.Ptr(), h.boneIndexCount,
                                  bones.Ptr(), 0);
        for (u32 l = 1; l < 3; ++l) {
            if (!lists[l]) {
                // A repeated level gets a duplicate handle, so each of the three entries holds a
                // handle of its own even where the geoset is the same.
                out[l] = HandleDup(out[l - 1]);
                continue;
            }
            CopyOut(&indices, lists[l], h.indexCounts[l]);
            // Further levels are created from the level 0 geoset with just their own index list,
            // so out[0] has to exist first.
            out[l] = GrGeosetCreateShared(out[0], h.indexCounts[l], indices.Ptr(), 0);
        }
    }
}

namespace {

// Pushes one state per emitter record, in file order. The second half and CreateGraphicsModel rely
// on m->emitters[i] belonging to record i, so no record may be skipped.
void BuildEmitters(ModelObject* m) {
    const ModelFileDef* f = m->fileDef;
    const ModelAnimDef* a = m->animDef;
    // The obstacles of all emitters share one array. If emitter 0 has 2 of them, those of emitter
    // 1 start at index 2.
    u32 obstacle = 0;
    TArray<float> times, values, damping, planes;
    TArray<u32> colors, kinds;
    for (u32 i = 0; i < f->emitterCount; ++i) {
        const u8* e = f->emitters + u64(MDL_EMITTER_BYTES) * i;
        ASSERT(MdlWordF32(e, MDL_EMITTER_DRAG) >= 0.0f);
        float force[3], gravity[3];
        Words3(e, MDL_EMITTER_FORCE, force);
        Words3(e, MDL_EMITTER_GRAVITY, gravity);
        HGrCloud cloud = GrCloudCreate(
            SlotOf(f, MdlGetI32(e + 4 * MDL_EMITTER_BONE)), force, MdlWordF32(e, MDL_EMITTER_SIZE),
            gravity, MdlWordF32(e, MDL_EMITTER_DRAG), MdlWordF32(e, MDL_EMITTER_LIFE),
            MdlWordF32(e, MDL_EMITTER_LIFE + 1), 0.0f, nullptr, MdlWord(e, MDL_EMITTER_FLAGS));
        m->emitters.Push({1, cloud});
        // Key 0 means no scale track. A key that is not found is only logged, and the cloud keeps
        // its plain size.
        if (const u32 key = MdlWord(e, MDL_EMITTER_SCALE_KEY)) {
            if (const u32 n = ModelTrackNumber(a->unnamedTracks, a->unnamedTrackCount, key)) {
                const u8* t = a->unnamedTracks[n - 1];
                // The track holds k times and then k values behind an 8-byte head; times are
                // converted from ticks to seconds.
                const u32 k = MdlWord(t, 1);
                times.SetCount(k);
                values.SetCount(k);
                for (u32 j = 0; j < k; ++j) {
                    times[j] = ModelTicksToSeconds(MdlGetI32(t + 8 + 4 * u64(j)));
                    values[j] = MdlGetF32(t + 8 + 4 * u64(k) + 4 * u64(j));
                }
                if (k)
                    GrCloudSetSizeKeys(cloud, k, times.Ptr(), values.Ptr());
            } else {
                LOG_SRC(2, "%S: missing cloud scale anim", ModelFileLabel(a->header.name).text);
            }
        }
        const u32 n = MdlWord(e, MDL_EMITTER_OBSTACLE_COUNT);
        if (n) {
            // The file keeps only the obstacle kinds: each is the ground
            // plane with no damping.
            planes.SetCount(4 * n);
            kinds.SetCount(n);
            damping.SetCount(n);
            for (u32 j = 0; j < n; ++j) {
                const float ground[4] = {0.0f, 0.0f, 1.0f, 0.0f};
                // The plane is (0, 0, 1, 0): normal along z, through the origin.
                std::memcpy(&planes[4 * j], ground, sizeof ground);
                kinds[j] = f->obstacles[obstacle + j];
                damping[j] = 0.0f;
            }
            GrCloudSetPlanes(cloud, n, reinterpret_cast<const float(*)[4]>(planes.Ptr()),
                             kinds.Ptr(), damping.Ptr());
            obstacle += n;
        }
        // Without a grid the remaining spawn words are expected to be zero, which is asserted
        // rather than handled.
        if (const u32 columns = MdlWord(e, MDL_EMITTER_SPAWN))
            GrCloudSetFrames(cloud, columns, MdlWord(e, MDL_EMITTER_SPAWN + 1),
                             MdlWord(e, MDL_EMITTER_SPAWN + 2), MdlWord(e, MDL_EMITTER_SPAWN + 3),
                             MdlWordF32(e, MDL_EMITTER_SPAWN + 4));
        else
            ASSERT(!MdlWord(e, 16) && !MdlWord(e, 17) && !MdlWord(e, 18) &&
                   MdlWordF32(e, 19) == 0.0f);
        // The curve belongs to the material, so emitters that share a material get the same colour
        // keys.
        if (const u32 track = CurveTrack(f, MdlWord(e, MDL_EMITTER_MATERIAL))) {
            ColorCurve(a, track, &times, &colors);
            GrCloudSetColorKeys(cloud, times.Count(), times.Ptr(), colors.Ptr());
        }
    }
    // Parts in owner order, so each cloud numbers its emitters as the
    // sorted parts' ordinals say.
    for (u32 i = 0; i < f->emitterCount; ++i)
        for (u32 ordinal = 0;; ++ordinal) {
            // Looks for the part with this owner and this ordinal among all parts, wherever it is
            // stored. The first ordinal not found ends the emitter, so ordinals must run from 0
            // without gaps. Ordinals 0, 1, 3 would add only two parts.
            u32 k = 0;
            while (k < f->emitterPartCount && (f->partOwner[k] != i || f->partOrdinal[k] != ordinal))
                ++k;
            if (k == f->emitterPartCount)
                break;
            const u8* p = f->emitterParts + u64(MDL_EMITTER_PART_BYTES) * k;
            float extent[2], velocity[3], ranges[4][2];
            Words2(p, MDL_PART_EXTENT, extent);
            Words3(p, MDL_PART_VELOCITY, velocity);
            for (u32 r = 0; r < 4; ++r)
                Words2(p, MDL_PART_RANGES + 2 * r, ranges[r]);
            GrCloudAddEmitter(m->emitters[i].cloud, ModelCloudShape(MdlWord(p, MDL_PART_SHAPE)),
                              MdlWordF32(p, MDL_PART_INTERVAL), extent, velocity, ranges[0],
                              ranges[1], ranges[2], ranges[3]);
        }
}

// Builds each cloth with its render mesh as level 0 and, unless it is direct, a simulation mesh as
// level 1. It relies on ClothOk having accepted the record. The arrays are declared outside the
// loop and refilled for each cloth.
void BuildCloth(ModelObject* m) {
    const ModelFileDef* f = m->fileDef;
    // Without a device (tools, tests) cloth keeps the full setting.
    const u32 low =
        GrDeviceExists() ? GrDeviceGetSetting(nullptr, kClothSetting) & kClothLowSetting : 0;
    TArray<u8> vertices;
    TArray<u16> indices, pairs, simIndices, triples;
    TArray<u32> a, b, c;
    TArray<float> rest, weights, bary;
    for (u32 i = 0; i < f->clothCount; ++i) {
        const u8* rec = f->cloth[i];
        const ModelClothHead h = ClothHead(rec);
        const ClothLayout l = ClothArrays(rec, h);
        // The low setting only leaves out normalizing; geometry and constraints are the same
        // either way.
        u32 flags = low ? 0u : u32(GR_CLOTH_NORMALIZE);
        if (h.flags & 0x1)
            flags |= GR_CLOTH_DOUBLE_SIDED;
        if (h.flags & MDL_CLOTH_C_PER_VERTEX)
            flags |= GR_CLOTH_SKIN_BLEND;
        const u32 cCount = (h.flags & MDL_CLOTH_C_PER_VERTEX) ? h.vertexCount : h.lockedCount;
        CopyOut(&a, l.a, h.countA);
        CopyOut(&b, l.b, h.countB);
        CopyOut(&c, l.c, cCount);
        CopyOut(&vertices, l.vertices, u32(u64(h.vertexCount) * (12 + 8 * u64(h.texSetCount))));
        CopyOut(&indices, l.indices, h.indexCount);
        HGrCloth cloth = GrClothCreate(h.texSetCount, h.vertexCount, vertices.Ptr(), h.indexCount,
                                       indices.Ptr(), h.lockedCount, c.Ptr(), h.countA, a.Ptr(),
                                       h.countB, b.Ptr(), flags);
        ASSERT(cloth != nullptr);
        m->cloths.Push(cloth);
        // Each constraint has two vertex indices but one rest value, hence the different counts.
        CopyOut(&pairs, l.renderPairs, 2 * h.renderConstraintCount);
        CopyOut(&rest, l.renderRest, h.renderConstraintCount);
        GrClothSetConstraints(cloth, 0, h.renderConstraintCount, pairs.Ptr(), rest.Ptr());
        // Level 1 has to be added before its constraints are set. Its index list, weights and
        // triples tie the render vertices to the smaller mesh.
        if (!(h.flags & MDL_CLOTH_DIRECT)) {
            CopyOut(&simIndices, l.simIndices, h.simIndexCount);
            CopyOut(&bary, l.bary, 3 * l.bound);
            CopyOut(&triples, l.triples, 3 * l.bound);
            GrClothAddLevel(cloth, h.simVertexCount, h.simIndexCount, simIndices.Ptr(), bary.Ptr(),
                            triples.Ptr());
            CopyOut(&pairs, l.simPairs, 2 * h.simConstraintCount);
            CopyOut(&rest, l.simRest, h.simConstraintCount);
            GrClothSetConstraints(cloth, 1, h.simConstraintCount, pairs.Ptr(), rest.Ptr());
        }
        for (u32 r = 0; r < h.recordCount; ++r) {
            // A collider record is nine words: kind, palette slot, three for the position, three
            // for the axis and one last float, 36 bytes in all.
            const u8* e = l.entries + 36 * u64(r);
            float position[3], axis[3];
            Words3(e, 2, position);
            Words3(e, 5, axis);
            GrClothAddCollider(cloth, MdlWord(e, 0), MdlWord(e, 1), position, axis,
                               MdlWordF32(e, 8));
        }
        // Only vertices that are not locked have a weight: 100 vertices with 20 locked must bring
        // 80.
        if ((h.flags & MDL_CLOTH_C_PER_VERTEX) && h.weightCount) {
            ASSERT(h.weightCount == u32(h.vertexCount) - h.lockedCount);
            CopyOut(&weights, l.weights, h.weightCount);
            GrClothSetBlendWeights(cloth, h.weightCount, weights.Ptr());
        }
    }
}

void BuildLightning(ModelObject* m) {
    const ModelFileDef* f = m->fileDef;
    const ModelAnimDef* a = m->animDef;
    // Both pointers run on from bolt to bolt, because the end points of all bolts lie in two
    // common arrays. Each bolt must advance them by exactly its own counts.
    const u8* starts = f->lightningB;
    const u8* ends = f->lightningC;
    TArray<float> times;
    TArray<u32> colors;
    for (u32 i = 0; i < f->lightningCount; ++i) {
        const u8* r = f->lightning + u64(MDL_LIGHTNING_BYTES) * i;
        float life[2];
        Words2(r, MDL_LIGHTNING_LIFE, life);
        // Bolts use the slot that SlotOf gives for no bone, not one from their record.
        HGrLightning bolt = GrLightningCreate(
            f->boneRefCount, life, MdlWordF32(r, MDL_LIGHTNING_RESHAPE),
            MdlWord(r, MDL_LIGHTNING_POINTS), MdlWordF32(r, MDL_LIGHTNING_SCROLL),
            MdlWordF32(r, MDL_LIGHTNING_SCROLL + 1), MdlWordF32(r, MDL_LIGHTNING_SCROLL + 2),
            MdlWordF32(r, MDL_LIGHTNING_SCROLL + 3), MdlWord(r, MDL_LIGHTNING_FLAGS) & 0x4);
        ASSERT(bolt != nullptr);
        m->lightnings.Push(bolt);
        // Sources start at x = -100 and targets at x = 100 whatever the record says; the
        // attachment words are not read here.
        const float from[3] = {-100.0f, 0.0f, 0.0f}, to[3] = {100.0f, 0.0f, 0.0f};
        for (u32 k = 0; k < MdlWord(r, MDL_LIGHTNING_START_COUNT); ++k) {
            float extent[2];
            Words2(starts, MDL_START_EXTENT, extent);
            GrLightningAddSource(bolt, ModelEndpointShape(MdlWord(starts, MDL_POINT_SHAPE)),
                                 MdlWordF32(starts, MDL_START_PERIOD), extent, from,
                                 MdlWord(starts, MDL_START_MASK));
            starts += MDL_LIGHTNING_START_BYTES;
        }
        for (u32 k = 0; k < MdlWord(r, MDL_LIGHTNING_END_COUNT); ++k) {
            float extent[2];
            Words2(ends, MDL_END_EXTENT, extent);
            GrLightningAddTarget(bolt, ModelEndpointShape(MdlWord(ends, MDL_POINT_SHAPE)), extent,
                                 to);
            ends += MDL_LIGHTNING_END_BYTES;
        }
        if (const u32 track = CurveTrack(f, MdlWord(r, MDL_LIGHTNING_MATERIAL))) {
            ColorCurve(a, track, &times, &colors);
            GrLightningSetColorKeys(bolt, times.Count(), times.Ptr(), colors.Ptr());
        }
    }
}

void BuildStreaks(ModelObject* m) {
    const ModelFileDef* f = m->fileDef;
    const ModelAnimDef* a = m->animDef;
    // streakEnds is filled in step with the file's segments, so it has to start empty for index i
    // to mean segment i.
    ASSERT(m->streakEnds.Count() == 0);
    for (u32 i = 0; i < f->streakCount; ++i) {
        const u8* r = f->streaks + u64(MDL_STREAK_BYTES) * i;
        // All streaks are made before the first trail, since a segment names its streak by index.
        m->streaks.Push(GrStreakCreate(SlotOf(f, MdlGetI32(r + 4 * MDL_STREAK_BONE))));
    }
    for (u32 i = 0; i < f->segmentCount; ++i) {
        const u8* s = f->segments + u64(MDL_SEGMENT_BYTES) * i;
        ModelStreakEnd* end = m->streakEnds.Add();
        // Only the low three bits of the mode word are passed on.
        end->trail = GrStreakAddTrail(m->streaks[MdlWord(s, MDL_SEGMENT_STREAK)],
                                      MdlWord(s, MDL_SEGMENT_MODE) & 0x7,
                                      MdlWordF32(s, MDL_SEGMENT_CONFIG),
                                      MdlWordF32(s, MDL_SEGMENT_CONFIG + 1),
                                      MdlWordF32(s, MDL_SEGMENT_CONFIG + 2));
        // Unlike the curves of other pieces, this track comes from a key in the segment itself,
        // not from a material; 0 means not found.
        end->colorTrack =
            ModelTrackNumber(a->colorTracks, a->colorTrackCount, MdlWord(s, MDL_SEGMENT_COLOR_KEY));
        Words3(s, MDL_SEGMENT_VECTORS, end->vectors[0]);
        Words3(s, MDL_SEGMENT_VECTORS + 3, end->vectors[1]);
    }
}

void BuildLights(ModelObject* m) {
    const ModelFileDef* f = m->fileDef;
    for (u32 i = 0; i < f->lightCount; ++i) {
        const u8* r = f->lights + u64(MDL_LIGHT_BYTES) * i;
        const u32 kind = ModelLightKind(r[MDL_LIGHT_KIND_BYTE]);
        // Packs three bytes as 0xRRGGBB: 0x10, 0x20, 0x30 become 0x102030.
        const u32 rgb = u32(r[MDL_LIGHT_RGB_BYTE]) << 16 | u32(r[MDL_LIGHT_RGB_BYTE + 1]) << 8 |
                        r[MDL_LIGHT_RGB_BYTE + 2];
        HGrLight light = GrLightCreate(kind, rgb, MdlWordF32(r, MDL_LIGHT_INTENSITY));
        m->lights.Push(light);
        const float farValue = MdlWordF32(r, MDL_LIGHT_INTENSITY + 2);
        // A range is set only for point lights with a far value other than zero; the rest keep
        // what GrLightCreate gave them.
        if (farValue != 0.0f && kind == GR_LIGHT_POINT)
            GrLightSetRange(light, MdlWordF32(r, MDL_LIGHT_INTENSITY + 1), farValue);
    }
}

void StartLoopSounds(ModelObject* m) {
    const ModelAnimDef* a = m->animDef;
    if ((m->stateFlags & MDL_STATE_SILENT) || !a->soundEventCount)
        return;
    // The event data is n sequence words and then n records, so the records start 4 * n bytes in.
    const u32 n = a->soundEventCount;
    const u8* groups = a->soundEvents;
    const u8* recs = groups + 4 * u64(n);
    // The model's placement is applied before the first sound is started.
    ModelApplyPlacement(m);
    for (u32 i = 0; i < n; ++i) {
        if (MdlGetU32(groups + 4 * u64(i)) != MDL_SOUND_LOOP_SEQUENCE)
            continue;
        ModelSoundEventRecord ev;
        // Copied because a record at this address need not be aligned.
        MemCopy(&ev, recs + sizeof ev * u64(i), sizeof ev);
        char16_t name[OS_MAX_PATH];
        if (ev.nameIndex >= a->soundNameCount ||
            !ModelSoundName(m, a->soundNames[ev.nameIndex], name))
            continue;
        // The state is added only once a name was found, so a refused sound leaves no empty entry
        // for ModelReleaseGraphics to close.
        ModelSoundState* s = m->loopSounds.Add();
        for (u32 k = 0; k < 3; ++k)
            s->position[k] = float(ev.position[k]);
        // The parameter is stored unsigned but read as signed before it becomes a float:
        // 0xFFFFFFFF is passed as -1.
        ModelStartSound(m, s, name, kLoopSoundFlags, float(i32(ev.parameter)));
        m->stateFlags |= MDL_STATE_SOUNDS_FOLLOW;
    }
}

void TextureSlots(ModelObject* m) {
    const ModelFileDef* f = m->fileDef;
    // The fixed transforms follow the animated ones. FLAG_4 takes its slot before FLAG_8, which is
    // the numbering Link assumed for extra; change one and the other must follow.
    u32 slot = m->animDef->textureAnimCount;
    if (f->flags & MDL_FILE_FLAG_4) {
        GrTransIdentity(GR_TRANS_TEXTURE);
        GrModelSetTextureTransform(m->grModel, slot++);
    }
    if (f->flags & MDL_FILE_FLAG_8) {
        GrTransIdentity(GR_TRANS_TEXTURE);
        const float half[3] = {0.5f, 0.5f, 0.0f};
        // Moves by half and scales by half with the second axis turned round. The two steps do not
        // commute, so their order matters.
        GrTransTranslate(GR_TRANS_TEXTURE, half);
        const float flip[3] = {0.5f, -0.5f, 1.0f};
        GrTransScale3(GR_TRANS_TEXTURE, flip);
        GrModelSetTextureTransform(m->grModel, slot);
    }
    if (f->flags & MDL_FILE_NO_BONE) {
        GrModel* g = GrModelFromHandle(m->grModel);
        const u32 slots = SlotCount(m->grModel);
        // The slot for pieces without a bone may lie outside this model's palette, so it is set
        // only if it exists.
        if (f->boneRefCount < slots)
            GrModelSetSlotIdentity(g, f->boneRefCount);
        if (slots)
            GrModelSetSlotIdentity(g, 0);
    }
}

void Flags(ModelObject* m) {
    const ModelFileDef* f = m->fileDef;
    const ModelAnimDef* a = m->animDef;
    m->stateFlags |= MDL_STATE_HAS_GRAPHICS;
    // Anything that has to be stepped over time marks the model as animated, whether it comes from
    // the skeleton, the file flags or a single kind of piece.
    if ((a->flags & MDL_ANIM_ANIMATED) || (f->flags & MDL_FILE_ANIMATED) || f->lightCount ||
        f->lightAnimCount || f->clothCount || f->segmentCount || a->textureAnimCount)
        m->stateFlags |= MDL_STATE_HAS_GRAPHICS | MDL_STATE_ANIMATED;
    if (a->colorTrackCount)
        m->stateFlags |= MDL_STATE_PART_COLORS | MDL_STATE_ANIMATED;
    if (f->fileMaterials.count)
        m->stateFlags |= MDL_STATE_MATERIAL_COLORS | MDL_STATE_ANIMATED;
}

void CreateGraphicsModel(ModelObject* m) {
    const ModelFileDef* f = m->fileDef;
    const u32 parts = f->meshCount + f->emitterCount + f->clothCount + f->lightningCount +
                      f->streakCount;
    // Geometry, material index and colour are parallel arrays in the order meshes, emitters,
    // cloth, lightning, streaks. ModelPartMaterials pushes in the same order, so a change here has
    // to be made there too, or parts get each other's materials. The assert compares only the
    // counts.
    TArray<HGrGeometry> geometry;
    TArray<u32> materialIndex;
    geometry.SetChunk(64);
    // Only detail level 0 goes into the model at this point.
    for (u32 i = 0; i < f->meshCount; ++i)
        geometry.Push(f->meshGeosets[3 * i]);
    for (u32 i = 0; i < f->emitterCount; ++i)
        geometry.Push(m->emitters[i].cloud);
    for (u32 i = 0; i < f->clothCount; ++i)
        geometry.Push(m->cloths[i]);
    for (u32 i = 0; i < f->lightningCount; ++i)
        geometry.Push(m->lightnings[i]);
    for (u32 i = 0; i < f->streakCount; ++i)
        geometry.Push(m->streaks[i]);
    ModelPartMaterials(f, &materialIndex);
    ASSERT(geometry.Count() == parts);
    const ModelMaterialOps* mats = ModelMaterialGetOps();
    TArray<HGrMaterial> materials;
    TArray<u32> colors;
    materials.SetChunk(64);
    colors.SetChunk(64);
    const float* tint = m->effectVectors[3];
    // Opacity fills the top byte and the tint the other three, cut down to whole numbers. Opacity
    // 255 with tint 1, 1, 1 is 0xFFFFFFFF, and a tint of 0.5 gives 127.
    const u32 color = (m->currentOpacity & 0xFF) << 24 | u32(tint[0] * 255.0f) << 16 |
                      u32(tint[1] * 255.0f) << 8 | u32(tint[2] * 255.0f);
    for (u32 i = 0; i < parts; ++i) {
        ASSERT(materialIndex[i] < MaterialTotal(f));
        HGrMaterial mat = mats->material(m, 0, materialIndex[i]);
        ASSERT(mat != nullptr);
        materials.Push(mat);
        colors.Push(color);
    }
    m->grModel = GrModelCreate(parts, geometry.Ptr(), materials.Ptr(), nullptr, colors.Ptr());
    // The material handles were collected only for the create call and are closed after it.
    for (HGrMaterial mat : materials)
        HandleClose(mat);
    // Anything short of full opacity needs the blended materials from the start.
    if (m->currentOpacity != 255)
        ModelLookGetOps()->useBlended(m, 1);
}

}  // namespace

u32 ModelCloudShape(u32 code) {
    // The table has five entries, so a larger code is replaced by shape 4 before it can index past
    // the end.
    if (code < 5)
        return kCloudShapes[code];
    Trace("Model: Unknown emitter shape %u", code);
    return 4;
}

u32 ModelEndpointShape(u32 code) {
    if (code <= 2)
        return code;
    Trace("Model: Unknown endpoint shape %u", code);
    return 0;
}

u32 ModelLightKind(u32 code) {
    if (code == 0)
        return GR_LIGHT_POINT;
    if (code == 1)
        return GR_LIGHT_DIRECTIONAL;
    Trace("Model: Unknown light type %u", code);
    return GR_LIGHT_POINT;
}

// Numbers count from 1 so that 0 can mean not found; users subtract 1 before indexing. If two
// tracks have the same key, the first wins.
u32 ModelTrackNumber(u8* const* tracks, u32 count, u32 key) {
    for (u32 i = 0; i < count; ++i)
        if (MdlWord(tracks[i], 0) == key)
            return i + 1;
    return 0;
}

// For a loose file the name is resolved against the model's own name, and otherwise it is copied
// as it is. out must have room for OS_MAX_PATH characters. A refusal is logged, and the caller
// just skips that sound.
bool ModelSoundName(const ModelObject* m, const char16_t* name, char16_t* out) {
    const u32 bytes = StrBytesW(name);
    const bool ok = (m->fileDef->flags & MDL_FILE_LOOSE)
                        ? ModelResolveFileName(m->animDef->header.name, name, out)
                        : bytes <= OS_MAX_PATH * sizeof(char16_t);
    if (!ok) {
        LogPrintfA(2, "Model: sound '%S' of '%S' refused", name,
                   ModelFileLabel(m->animDef->header.name).text);
        return false;
    }
    if (!(m->fileDef->flags & MDL_FILE_LOOSE))
        MemCopy(out, name, bytes);
    return true;
}

// Lists one material number per part, in the part order of CreateGraphicsModel. Old contents of
// out are dropped. A mesh keeps its number in the first two bytes of the record, a cloth in a word
// of its head.
void ModelPartMaterials(const ModelFileDef* f, TArray<u32>* out) {
    out->SetChunk(64);
    out->Truncate(0);
    for (u32 i = 0; i < f->meshCount; ++i)
        out->Push(MdlGetU16(f->meshes[i]));
    for (u32 i = 0; i < f->emitterCount; ++i)
        out->Push(MdlWord(f->emitters + u64(MDL_EMITTER_BYTES) * i, MDL_EMITTER_MATERIAL));
    for (u32 i = 0; i < f->clothCount; ++i)
        out->Push(ClothHead(f->cloth[i]).word);
    for (u32 i = 0; i < f->lightningCount; ++i)
        out->Push(MdlWord(f->lightning + u64(MDL_LIGHTNING_BYTES) * i, MDL_LIGHTNING_MATERIAL));
    for (u32 i = 0; i < f->streakCount; ++i)
        out->Push(MdlWord(f->streaks + u64(MDL_STREAK_BYTES) * i, MDL_STREAK_MATERIAL));
}

// Returns 0 or MDL_LOAD_LIMITS at the first piece that fails, and changes nothing. The build
// functions index and divide by these values without testing them again, so a new use of a file
// value there needs its test here.
u32 ModelPiecesCheck(const ModelFileDef* f, const ModelAnimDef* a) {
    const u32 total = MaterialTotal(f);
    // A model without bones is treated as having one, so slot 0 stays valid.
    const u32 bones = a->boneCount ? a->boneCount : 1;
    for (u32 i = 0; i < f->meshCount; ++i)
        if (!MeshOk(f->meshes[i], bones))
            return MDL_LOAD_LIMITS;
    for (u32 i = 0; i < f->emitterCount; ++i) {
        const u8* e = f->emitters + u64(MDL_EMITTER_BYTES) * i;
        // The bone is compared as signed, so -1 for no bone passes and SlotOf deals with it later.
        if (!EmitterOk(e) || MdlWord(e, MDL_EMITTER_MATERIAL) >= total ||
            MdlGetI32(e + 4 * MDL_EMITTER_BONE) >= i32(bones))
            return MDL_LOAD_LIMITS;
    }
    for (u32 i = 0; i < f->streakCount; ++i)
        if (MdlGetI32(f->streaks + u64(MDL_STREAK_BYTES) * i + 4 * MDL_STREAK_BONE) >= i32(bones))
            return MDL_LOAD_LIMITS;
    for (u32 k = 0; k < f->emitterPartCount; ++k) {
        // The division below uses the longest lifetime: 2 seconds at an interval of 0.01 keeps
        // about 200 particles. PartOk is tested first, so the interval is known to be positive.
        const u8* p = f->emitterParts + u64(MDL_EMITTER_PART_BYTES) * k;
        const u8* e = f->emitters + u64(MDL_EMITTER_BYTES) * f->partOwner[k];
        // Each part keeps up to life / interval particles alive.
        if (!PartOk(p) || MdlWordF32(e, MDL_EMITTER_LIFE + 1) / MdlWordF32(p, MDL_PART_INTERVAL) >
                              float(MDL_MAX_PARTICLES))
            return MDL_LOAD_LIMITS;
    }
    for (u32 i = 0; i < f->clothCount; ++i)
        if (ClothHead(f->cloth[i]).word >= total || !ClothOk(f->cloth[i], bones))
            return MDL_LOAD_LIMITS;
    // Walks the shared end point arrays just as BuildLightning does.
    const u8* starts = f->lightningB;
    const u8* ends = f->lightningC;
    for (u32 i = 0; i < f->lightningCount; ++i) {
        const u8* r = f->lightning + u64(MDL_LIGHTNING_BYTES) * i;
        const u32 points = MdlWord(r, MDL_LIGHTNING_POINTS);
        // The limit on the longer life is a negated comparison, so a value that cannot be compared
        // fails as well.
        if (!Pair(r, MDL_LIGHTNING_LIFE) || points == 0 || points > MDL_MAX_LIGHTNING_SEGMENTS ||
            !(MdlWordF32(r, MDL_LIGHTNING_LIFE + 1) <= MDL_MAX_BOLT_LIFE))
            return MDL_LOAD_LIMITS;
        for (u32 k = 0; k < MdlWord(r, MDL_LIGHTNING_START_COUNT); ++k) {
            if (MdlWord(starts, MDL_POINT_ATTACH) >= a->attachPointCount ||
                !Pair(starts, MDL_START_EXTENT))
                return MDL_LOAD_LIMITS;
            starts += MDL_LIGHTNING_START_BYTES;
        }
        for (u32 k = 0; k < MdlWord(r, MDL_LIGHTNING_END_COUNT); ++k) {
            if (MdlWord(ends, MDL_POINT_ATTACH) >= a->attachPointCount ||
                !Pair(ends, MDL_END_EXTENT))
                return MDL_LOAD_LIMITS;
            ends += MDL_LIGHTNING_END_BYTES;
        }
    }
    for (u32 i = 0; i < f->segmentCount; ++i) {
        // The first two config values must be positive, and their quotient is the number of
        // samples: 2.0 over 0.1 is 20. A tiny divisor would ask for a huge trail.
        const u8* s = f->segments + u64(MDL_SEGMENT_BYTES) * i;
        if (MdlWord(s, MDL_SEGMENT_STREAK) >= f->streakCount ||
            MdlWord(s, MDL_SEGMENT_ATTACH) >= a->attachPointCount ||
            MdlWord(s, MDL_SEGMENT_ATTACH + 1) >= a->attachPointCount ||
            !(MdlWordF32(s, MDL_SEGMENT_CONFIG) > 0.0f) ||
            !(MdlWordF32(s, MDL_SEGMENT_CONFIG + 1) > 0.0f) ||
            !(MdlWordF32(s, MDL_SEGMENT_CONFIG) / MdlWordF32(s, MDL_SEGMENT_CONFIG + 1) <=
              MDL_MAX_STREAK_SAMPLES))
            return MDL_LOAD_LIMITS;
    }
    return 0;
}

// Needs an animation definition and no graphics model yet. A model with no pieces or no sequences,
// or one that fails the check, becomes a placeholder before any flag or definition is changed. The
// pieces are built first, then the graphics model that takes them, and last what needs its handle.
void ModelBuildReal(ModelObject* m) {
    ASSERT(m && m->animDef && !m->grModel);
    ModelFileDef* f = m->fileDef;
    const ModelAnimDef* a = m->animDef;
    const bool something = f->meshCount || f->emitterCount || f->clothCount ||
                           f->lightningCount || f->streakCount;
    if (!something || !a->sequenceCount) {
        ModelBuildPlaceholder(m);
        return;
    }
    if (const u32 code = ModelPiecesCheck(f, a)) {
        LogPrintfA(2, "Model: load failed on '%S' (%u)", ModelFileLabel(a->header.name).text,
                   code);
        ModelBuildPlaceholder(m);
        return;
    }
    Flags(m);
    // Comes before the emitters and lightning, whose colour curves read the track numbers stored
    // by Link.
    if (!f->linked)
        Link(f, m->animDef);
    ModelBuildMeshGeosets(f);
    BuildEmitters(m);
    BuildCloth(m);
    BuildLightning(m);
    BuildStreaks(m);
    // Materials are prepared before CreateGraphicsModel asks for one for each part.
    ModelMaterialGetOps()->prepare(m);
    CreateGraphicsModel(m);
    m->renderFlags |= 1;
    if (m->stateFlags & MDL_STATE_READY_CHECKED)
        m->renderFlags |= 0x20;
    u32 tag = FileNameToId(a->header.name);
    // The bits depend on whether the file header carries a name of its own.
    tag |= f->header.name[0] ? kTagNamed : kTagCombined;
    GrModelSetTag(m->grModel, tag);
    // Writes into the palette and transforms of the graphics model, so it cannot run before that
    // exists.
    TextureSlots(m);
    BuildLights(m);
    StartLoopSounds(m);
    ModelMaterialGetOps()->postBuild(m);
    if (a->timedActionCount &&
        i32(a->timedActionTimes[a->timedActionCount - 1]) == kActionAtOnce) {
        // Only the last action is looked at, and only if its time is kActionAtOnce. An action is
        // two words, so with 3 actions this points at words 4 and 5. Code 0 passes the second word
        // on as the link action's argument.
        const u32* action = a->timedActions + 2 * u64(a->timedActionCount - 1);
        if (action[0] == 0)
            ModelRunLinkActionOn(m, action[1], true);
    }
}

// Gives up what the build put into this model. The mesh geosets stay, because they belong to the
// file definition and not to the model.
void ModelReleaseGraphics(ModelObject* m) {
    ModelLookGetOps()->releaseSets(m);
    HandleCloseSafe(m->grModel);
    // Cleared so that ModelBuildReal, which asserts that there is no graphics model, can run
    // again.
    m->grModel = nullptr;
    for (const ModelEmitterState& e : m->emitters)
        HandleCloseSafe(e.cloud);
    m->emitters.Free();
    for (HGrCloth c : m->cloths)
        HandleCloseSafe(c);
    m->cloths.Free();
    for (HGrLightning b : m->lightnings)
        HandleCloseSafe(b);
    m->lightnings.Free();
    for (HGrStreak s : m->streaks)
        HandleCloseSafe(s);
    m->streaks.Free();
    // Trail entries are dropped together with their streaks and have no handle closed for them
    // here.
    m->streakEnds.Free();
    for (HGrLight l : m->lights)
        HandleCloseSafe(l);
    m->lights.Free();
    const ModelSoundOps* sound = ModelSoundGetOps();
    // Sounds are closed through the sound operations, not as handles like the pieces above.
    for (const ModelSoundState& s : m->loopSounds)
        sound->close(s.sound);
    m->loopSounds.Free();
    m->emitterTicks = 0;
}
