/*
 * Answers questions about a placed model and decodes the collision stream of a model file. The
 * handle queries resolve the model, then take their facts from its object or from its geometry and
 * animation definitions. Shape probes also push the model's placement as the world matrix around
 * the geoset calls. The stream readers go from a file to its locked bytes, to a Riff over those
 * bytes, to version-checked chunks, and release these in reverse order. Array outputs are appended
 * to and not cleared, so a caller that reuses one empties it first.
 */
#include "Engine/Model/MdlQuery.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Riff.h"
#include "Base/rtl/Str.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrGeosetQuery.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Model/MdlSeams.h"

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr u32 kCollisionWordsVersion = 1;
constexpr u32 kBoundsVersion = 1;
constexpr u32 kShapesVersion = 1;
// Indexed by the type word of a stored shape: type 0 reports kind 12, type 3 reports kind 4. The
// table's length is also the limit for the types ModelReadCollisionShapesBytes accepts.
constexpr u32 kShapeKinds[] = {12, 13, 14, 4, 8};

// An attach point's answer: the posed world point, else the model's own.
void AttachAnswer(const ModelObject* m, const ModelAttachState& a, Vec3* position,
                  Vec3* direction) {
    const bool posed = m->stateFlags & MDL_STATE_POSED;
    const float* p = posed ? a.position : m->position;
    const float* d = posed ? a.direction : m->forward;
    *position = {p[0], p[1], p[2]};
    if (direction)
        *direction = {d[0], d[1], d[2]};
}

// The geoset of shape `shape` (from 1), or null past the shape count.
HGrGeoset Shape(const ModelObject* m, u32 shape) {
    ASSERT(shape >= 1);
    const ModelFileDef* file = m->fileDef;
    if (!file || shape > file->shapeCount || !file->shapeGeosets)
        return nullptr;
    // Shape 1 is element 0; a shape of 0 would wrap to a huge index, hence the assert. The geoset
    // is lent without a new reference, so callers must not close it.
    return file->shapeGeosets[shape - 1];
}

// The placement as the world matrix for the probes, undone afterwards.
struct PlacedQuery {
    // The push comes before the placement is applied, so that the destructor's pop brings back the
    // caller's matrix on whichever path a probe returns.
    explicit PlacedQuery(const ModelObject* m) {
        GrTransPush(GR_TRANS_WORLD);
        ModelApplyPlacement(m);
    }
    ~PlacedQuery() { GrTransPop(GR_TRANS_WORLD, 1); }
    // A copy would pop a second time for a single push.
    PlacedQuery(const PlacedQuery&) = delete;
    PlacedQuery& operator=(const PlacedQuery&) = delete;
};

// One array serves every patch query, so its content lasts only until the next one, which starts
// by setting the count to 0.
TArray<GrQueryPoint>& PatchScratch() {
    static TArray<GrQueryPoint> points;
    return points;
}

u32 FloatBits(float f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    return v;
}

// A chunk of the collision stream with its version word, or null.
const u8* Chunk(HRiff riff, u32 id, u32 version, u32 minSize, u32* size) {
    // A non-null result leaves the chunk locked, and the caller unlocks it with the same id; after
    // null nothing is left to unlock.
    const u8* data = RiffChunkLock(riff, id, size);
    if (!data)
        return nullptr;
    // The size is tested first, so the version word is read only from a chunk that holds it. This
    // needs a minSize of at least 4; the callers pass 8 or 12.
    if (*size < minSize || MdlGetU32(data) != version) {
        RiffChunkUnlock(riff, id);
        return nullptr;
    }
    return data;
}

// Records of `recordSize` after {version, count}, all inside the chunk.
template <typename T>
void AppendCounted(HRiff riff, u32 id, u32 version, u32 minCount, TArray<T>* out) {
    u32 size = 0;
    const u8* data = Chunk(riff, id, version, 8, &size);
    if (!data)
        return;
    const u32 n = MdlGetU32(data + 4);
    // Three 16-byte records need 8 + 48 = 56 bytes. The product is taken in 64 bits because a
    // count of 0x10000000 would wrap to 0 in 32 bits and pass. A count that does not fit appends
    // nothing at all.
    if (n >= minCount && 8 + u64(n) * sizeof(T) <= size) {
        out->Reserve(n);
        for (u32 i = 0; i < n; ++i)
            std::memcpy(out->Add(), data + 8 + u64(i) * sizeof(T), sizeof(T));
    }
    RiffChunkUnlock(riff, id);
}

// A collision stream's Riff, or null when it is no version-2 file.
HRiff OpenStream(u32 size, const void* data) {
    if (!data || RiffGetVersion(size, data) != MDL_COLLISION_RIFF_VERSION)
        return nullptr;
    // The Riff is opened over the caller's bytes, so they must stay locked until RiffClose; both
    // readers close it before WithFileBytes unlocks the file.
    return RiffOpen(RIFF_FLAG_CALLER_BUFFER, size, data);
}

template <typename Fn>
void WithFileBytes(HFile file, Fn fn) {
    // A null file or a failed lock skips `fn` silently, so outputs need their defaults before this
    // call. The bytes are valid only while `fn` runs.
    if (!file)
        return;
    u32 size = 0;
    const void* data = FileLock(file, &size);
    if (!data)
        return;
    fn(size, data);
    FileUnlock(file, data);
}

}  // namespace

// A model without graphics appends nothing. Position and direction are added in pairs, so arrays
// that start with equal counts keep matching indexes.
void ModelGetAttachPoints(HModel model, u32 key, TArray<Vec3>* positions,
                          TArray<Vec3>* directions) {
    const ModelObject* m = ModelFromHandle(model);
    ASSERT(positions != nullptr);
    if (!(m->stateFlags & MDL_STATE_HAS_GRAPHICS))
        return;
    for (const ModelAttachState& a : m->attach) {
        if (a.key != key)
            continue;
        AttachAnswer(m, a, positions->Add(), directions ? directions->Add() : nullptr);
    }
}

// Gives one entry per attach point, so a key shared by two points appears twice. Unlike
// ModelGetAttachPoints this does not require graphics.
void ModelGetAttachKeys(HModel model, TArray<u32>* keys) {
    const ModelObject* m = ModelFromHandle(model);
    ASSERT(keys != nullptr);
    for (const ModelAttachState& a : m->attach)
        keys->Push(a.key);
}

// The outputs are written only on success. `value` does not come from the attach point: it is the
// first value of bounds set 2, the same number ModelGetBounds gives as `a` for that set.
u32 ModelGetKeyedPoint(HModel model, u32 kind, float position[3], float* value) {
    const ModelObject* m = ModelFromHandle(model);
    ASSERT(position && value);
    if (kind != MDL_KEYED_POINT_KIND)
        return 0;
    const ModelAttachState* found = nullptr;
    for (const ModelAttachState& a : m->attach) {
        if (a.key != MDL_KEYED_POINT_KEY)
            continue;
        // A second match makes the answer ambiguous, so the search fails instead of keeping the
        // first.
        if (found)
            return 0;
        found = &a;
    }
    if (!found)
        return 0;
    Vec3 p;
    AttachAnswer(m, *found, &p, nullptr);
    position[0] = p.x;
    position[1] = p.y;
    position[2] = p.z;
    *value = m->animDef->bounds[2].values[0];
    return 1;
}

u32 ModelGetLinkLocation(HModel model) {
    return ModelFromHandle(model)->animDef->defaultLinkLocation;
}

void ModelGetBounds(HModel model, u32 set, float* a, float* b, float* c) {
    const ModelObject* m = ModelFromHandle(model);
    ASSERT(set < 3 && a && b && c);
    const float* v = m->animDef->bounds[set].values;
    *a = v[0];
    *b = v[1];
    *c = v[2];
}

float ModelGetFileScale(HModel model) {
    const float scale = ModelFromHandle(model)->animDef->fileScale;
    // A stored scale of zero is reported as 1, so callers can multiply or divide by the result.
    return scale == 0.0f ? 1.0f : scale;
}

u32 ModelGetCollisionWordB(HModel model) {
    return ModelFromHandle(model)->animDef->collisionWordB;
}

u32 ModelGetHeaderFlags(HModel model) {
    return ModelFromHandle(model)->fileDef->headerFlags;
}

void ModelGetFileName(HModel model, u32 count, char16_t* buffer) {
    const ModelObject* m = ModelFromHandle(model);
    ASSERT(buffer != nullptr && count > 0);
    StrCopyW(buffer, m->animDef->header.name, count);
}

// Either output may be null and is then skipped. An empty slot is tested before HandleDup and
// gives null; other results are the caller's to close.
void ModelGetTexture(HModel model, u32 slot, HGrTexture* modelTexture, HGrTexture* fileTexture) {
    const ModelObject* m = ModelFromHandle(model);
    ASSERT(slot < MDL_BLIT_SLOTS);
    if (modelTexture)
        *modelTexture = m->textures[slot] ? HandleDup(m->textures[slot]) : nullptr;
    if (fileTexture) {
        HandleRecord* t = m->fileDef->blitTextures[slot];
        *fileTexture = t ? HandleDup(t) : nullptr;
    }
}

// Copies the file's picture into the model's existing texture instead of swapping handles, so
// handles already given out by ModelGetTexture still name the texture in use. Does nothing when
// either texture is missing.
void ModelRestoreTexture(HModel model, u32 slot) {
    const ModelObject* m = ModelFromHandle(model);
    ASSERT(slot < MDL_BLIT_SLOTS);
    HandleRecord* source = m->fileDef->blitTextures[slot];
    if (m->textures[slot] && source)
        GrTextureBlt(m->textures[slot], 0, 0, source, 0);
}

void ModelGetSoundNames(HModel model, u32 key, TArray<const char16_t*>* names) {
    const ModelAnimDef* a = ModelFromHandle(model)->animDef;
    ASSERT(names != nullptr);
    if (!a->soundRecordCount)
        return;
    // The sound records lie directly behind the sound events in the same block. Word 0 of a record
    // is its name index and word 2 its key.
    const u8* records = a->soundEvents + MDL_SOUND_EVENT_BYTES * u64(a->soundEventCount);
    auto keyOf = [&](u32 i) { return MdlWord(records + MDL_SOUND_RECORD_BYTES * u64(i), 2); };
    // Finds the first record whose key is not below `key`, which needs the records sorted by
    // ascending key. With keys 3, 5, 5, 9 and key 5, `hi` goes 4, 2, 1, then `lo` becomes 1, and
    // the loop below takes records 1 and 2.
    u32 lo = 0, hi = a->soundRecordCount;
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (keyOf(mid) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (u32 i = lo; i < a->soundRecordCount && keyOf(i) == key; ++i) {
        // Name indexes of these records come from the file unchecked.
        const u32 name = MdlWord(records + MDL_SOUND_RECORD_BYTES * u64(i), 0);
        if (name < a->soundNameCount)
            names->Push(a->soundNames[name]);
    }
}

u32 ModelGetShapeAltitude(HModel model, const float point[3], u32 shape, u32 flags, float* z) {
    (void)flags;
    const ModelObject* m = ModelFromHandle(model);
    ASSERT(point && z);
    HGrGeoset g = Shape(m, shape);
    if (!g)
        return 0;
    // With z pointing down, subtracting moves the start up, so surfaces above the point are found
    // as well as those below. For a point at z 50 the probe starts at -11950; a hit at distance
    // 12030 gives 50 - 12000 + 12030 = 80. Without a hit `z` keeps its old value.
    const float start[3] = {point[0], point[1], point[2] - MDL_ALTITUDE_PROBE};
    const float down[3] = {0.0f, 0.0f, 1.0f};
    float best = kInfinity;
    PlacedQuery placed(m);
    if (!GrGeosetIntersectCone(g, start, down, 0.0f, &best))
        return 0;
    *z = point[2] - MDL_ALTITUDE_PROBE + best;
    return 1;
}

// The caller keeps `geoset` and `hash` together between calls, starting with a null geoset, and
// owns the geoset. It is closed here when replaced.
void ModelGetCollisionPatch(HModel model, const float point[3], u32 shape, u32 flags,
                            HGrGeoset* geoset, u32* hash, u32* changed) {
    (void)flags;
    const ModelObject* m = ModelFromHandle(model);
    ASSERT(point && geoset && hash && changed);
    HGrGeoset g = Shape(m, shape);
    TArray<GrQueryPoint>& points = PatchScratch();
    points.SetCount(0);
    PlacedQuery placed(m);
    if (g) {
        const float start[3] = {point[0], point[1], point[2] - MDL_ALTITUDE_PROBE};
        const float down[3] = {0.0f, 0.0f, 1.0f};
        GrGeosetCollectCylinder(g, start, down, 0.0f, &points);
    }
    // 16-bit indices: whole triangles up to 65535 vertices.
    u32 n = points.Count();
    // 65535 is 3 * 21845, so the cut falls between triangles. `n` is lowered too, because the
    // hash, the transform and the geoset all use it.
    if (n > 65535)
        points.SetCount(n = 65535);
    if (!n) {
        *hash = 0;
        HandleCloseSafe(*geoset);
        *geoset = nullptr;
        *changed = 1;
        return;
    }
    // The points are moved to world space before hashing, so a model that moved gets a new patch
    // even when the same triangles lie under the point. The placement must still be pushed here.
    GrTransTransformPoints(GR_TRANS_WORLD, false, n, points[0].v);
    // Seeded with the count, then shifted by 4 bits per point so that the order of points matters.
    // For 3 points, a first point of (1, 0, 0) gives 0x3F800000 ^ 0x30 = 0x3F800030.
    u32 h = n;
    for (const GrQueryPoint& p : points)
        h = FloatBits(p.v[2]) ^ (h << 4) ^ FloatBits(p.v[0]) ^ FloatBits(p.v[1]);
    // A matching hash is not enough: after a failed creation the geoset is null, and the next call
    // must try again.
    if (*geoset && h == *hash) {
        *changed = 0;
        return;
    }
    HandleCloseSafe(*geoset);
    TArray<u16> indices;
    indices.SetCount(n);
    for (u32 i = 0; i < n; ++i)
        indices[i] = u16(i);
    *geoset = GrGeosetCreate(n, GR_FVF_POSITION, points[0].v, n, indices.Ptr(), 0);
    *hash = *geoset ? h : 0;
    *changed = 1;
}

// `distance` is the search limit going in and the hit distance coming out; it keeps its value when
// nothing is hit.
u32 ModelIntersectRay(HModel model, const float start[3], const float end[3], u32 flags,
                      float* distance, u32* shape) {
    (void)flags;
    const ModelObject* m = ModelFromHandle(model);
    ASSERT(start && end && distance && shape);
    *shape = 0;
    const float dir[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
    const float length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    const u32 count = m->fileDef ? m->fileDef->shapeCount : 0;
    // Written as a negated comparison so that a NaN length is turned away together with zero.
    if (!(length > 0.0f) || !count)
        return 0;
    const float input = *distance;
    PlacedQuery placed(m);
    for (u32 s = 1; s <= count; ++s) {
        // The limit is the smaller of the caller's distance and the segment length, 4 for an input
        // of 4 and a length of 10. It is set anew per shape because the probe receives it by
        // pointer.
        float best = input < length ? input : length;
        if (GrGeosetIntersectCone(Shape(m, s), start, dir, 0.0f, &best)) {
            *distance = best;
            *shape = s;
            return 1;
        }
    }
    *distance = input;
    return 0;
}

HFile ModelOpenCollision(const char16_t* name, u32* error) {
    ASSERT(name != nullptr);
    // Stays the reported code when the name has an archive id but no default archive exists, since
    // no open call then sets it.
    u32 code = FILE_ERR_NOT_FOUND;
    HFile file = nullptr;
    if (const u32 id = FileNameToId(name)) {
        if (ArchiveHasDefault()) {
            file = ArchiveFileOpen(nullptr, id, MDL_STREAM_COLLISION, FILE_READ, &code);
            if (!file) {
                // Only a debug trace notes the missing stream.
                if (HFile packed =
                        ArchiveFileOpen(nullptr, id, MDL_STREAM_PACKED_MODEL, FILE_READ, nullptr)) {
                    u32 size = 0;
                    if (const void* data = FileLock(packed, &size)) {
                        ModelBloat(id, data, size);
                        FileUnlock(packed, data);
                    }
                    HandleClose(packed);
                    // This second open settles the outcome, whatever the bloat returned, and
                    // replaces the code of the first attempt.
                    file = ArchiveFileOpen(nullptr, id, MDL_STREAM_COLLISION, FILE_READ, &code);
                }
            }
        }
    } else {
        file = FileOpen(name, FILE_READ, &code);
    }
    if (!file)
        LogPrintfA(2, "Model: collision data for model file '%S' could not be opened (%u)",
                   ModelFileLabel(name).text, code);
    // `code` may still hold the failure of the first open after the second succeeded, so success
    // is reported explicitly.
    if (error)
        *error = file ? FILE_ERR_NONE : code;
    return file;
}

// The words are zeroed up front, so a bad stream or a missing chunk leaves them 0 and the arrays
// as they were.
void ModelReadCollisionInfoBytes(u32 size, const void* data, u32* wordB, u32* wordA,
                                 TArray<ModelCollisionBox>* boxes,
                                 TArray<ModelBoundRecord>* bounds) {
    if (wordB)
        *wordB = 0;
    if (wordA)
        *wordA = 0;
    HRiff riff = OpenStream(size, data);
    if (!riff)
        return;
    u32 n = 0;
    if (wordA || wordB) {
        if (const u8* w = Chunk(riff, MDL_CHUNK_COLLISION_WORDS, kCollisionWordsVersion, 12, &n)) {
            if (wordB)
                *wordB = MdlWord(w, 2);
            if (wordA)
                *wordA = MdlWord(w, 1);
            RiffChunkUnlock(riff, MDL_CHUNK_COLLISION_WORDS);
        }
    }
    if (boxes)
        AppendCounted(riff, MDL_CHUNK_COLLISION_BOXES, MDL_BOXES_VERSION, 0, boxes);
    if (bounds)
        AppendCounted(riff, MDL_CHUNK_BOUNDS, kBoundsVersion, 1, bounds);
    RiffClose(riff);
}

void ModelReadCollisionShapesBytes(u32 size, const void* data, TArray<u32>* kinds,
                                   TArray<u32>* counts, TArray<ModelCollisionPlane>* planes) {
    ASSERT(kinds && counts && planes);
    HRiff riff = OpenStream(size, data);
    if (!riff)
        return;
    u32 n = 0;
    const u8* chunk = Chunk(riff, MDL_CHUNK_COLLISION_SHAPES, kShapesVersion, 8, &n);
    if (!chunk) {
        RiffClose(riff);
        return;
    }
    // Checked whole first: a shape of unknown type rejects the stream.
    const u32 records = MdlGetU32(chunk + 4);
    // Records start behind the version and count words, and each takes 8 bytes plus 16 per plane.
    // A first shape with 6 planes takes 104 bytes, so the second starts at 112. The 64-bit offsets
    // keep a huge plane count from wrapping past the checks.
    u64 at = 8, end = 8;
    u32 usable = 0;
    bool known = true;
    // A record cut off by the chunk's end stops the count, and the complete shapes before it are
    // still used.
    for (; usable < records; ++usable) {
        if (at + 8 > n)
            break;
        const u32 type = MdlGetU32(chunk + at), k = MdlGetU32(chunk + at + 4);
        if (at + 8 + 16 * u64(k) > n)
            break;
        if (type >= sizeof kShapeKinds / sizeof kShapeKinds[0]) {
            LogPrintfA(2, "Model: collision shape %u has unknown type %u", usable + 1, type);
            known = false;
            break;
        }
        at += 8 + 16 * u64(k);
        end = at;
    }
    // The second pass reads without range checks because the first has proved `usable` records.
    // Planes of all shapes go into one run, so a shape's planes start after the sum of the counts
    // before it.
    if (known) {
        at = 8;
        for (u32 i = 0; i < usable; ++i) {
            const u32 k = MdlGetU32(chunk + at + 4);
            kinds->Push(kShapeKinds[MdlGetU32(chunk + at)]);
            counts->Push(k);
            planes->Reserve(k);
            for (u32 e = 0; e < k; ++e)
                std::memcpy(planes->Add(), chunk + at + 8 + 16 * u64(e), 16);
            at += 8 + 16 * u64(k);
        }
        ASSERT(at == end);
    }
    RiffChunkUnlock(riff, MDL_CHUNK_COLLISION_SHAPES);
    RiffClose(riff);
}

void ModelReadCollisionInfo(HFile file, u32* wordB, u32* wordA, TArray<ModelCollisionBox>* boxes,
                            TArray<ModelBoundRecord>* bounds) {
    // Cleared here as well, because the byte reader does not run when the file is null or cannot
    // be locked.
    if (wordB)
        *wordB = 0;
    if (wordA)
        *wordA = 0;
    WithFileBytes(file, [&](u32 size, const void* data) {
        ModelReadCollisionInfoBytes(size, data, wordB, wordA, boxes, bounds);
    });
}

void ModelReadCollisionShapes(HFile file, TArray<u32>* kinds, TArray<u32>* counts,
                              TArray<ModelCollisionPlane>* planes) {
    ASSERT(kinds && counts && planes);
    WithFileBytes(file, [&](u32 size, const void* data) {
        ModelReadCollisionShapesBytes(size, data, kinds, counts, planes);
    });
}
