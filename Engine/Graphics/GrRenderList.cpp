// The render list: buckets sorted by their mode, chained, cut into batches
// by the light budget and sent as opcode 21 batches in command buffer 2.
#include <algorithm>
#include <cmath>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrLight.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrPerf.h"

namespace {

// Kept between calls, so the vectors reuse their memory and the depths can carry over.
// programDepth and setDepth are indexed by program and material id and hold the smallest depth
// seen among the parts using it. chain and chainBucket run in parallel: chainBucket[i] is the
// bucket chain[i] came from.
struct State {
    GrRenderBucket buckets[GR_RENDER_BUCKETS];
    std::vector<float> programDepth;
    std::vector<float> setDepth;
    std::vector<GrModelPart*> chain;
    std::vector<u32> chainBucket;
};

State& S() {
    static State s;
    return s;
}

// Sort mode per bucket: 1 to 3 go by nearest group, 4 to 11 and 15 to 16 from far to near, 12 to
// 14 by state alone. Bucket 0 has no mode, since it must stay empty.
constexpr u32 kMode[GR_RENDER_BUCKETS] = {0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 2, 2};

// Grows the array so that `id` is a valid index. Entries already there keep their values; `fill`
// goes to new ones alone.
void Cover(std::vector<float>& a, u32 id, float fill) {
    if (a.size() <= id)
        a.resize(size_t(id) + 1, fill);
}

// Keys compare as (first, second, view) ids.
bool StateLess(const GrModelPart* a, const GrModelPart* b) {
    if (a->programId != b->programId)
        return a->programId < b->programId;
    if (a->materialId != b->materialId)
        return a->materialId < b->materialId;
    return a->viewId < b->viewId;
}

void SortBucket(GrRenderBucket& bucket, u32 mode) {
    State& s = S();
    switch (mode) {
    case 1:
        // Orders programs by their nearest part, then materials likewise. If program 7 has its
        // nearest part at 2 and program 3 at 5, all parts of 7 come first, even one at depth 40.
        // The id tie-breaks keep parts of one program together when depths are equal.
        std::sort(bucket.begin(), bucket.end(), [&](const GrModelPart* a, const GrModelPart* b) {
            if (a->programId != b->programId) {
                float da = s.programDepth[a->programId], db = s.programDepth[b->programId];
                if (da != db)
                    return da < db;
                return a->programId < b->programId;
            }
            if (a->materialId != b->materialId) {
                float da = s.setDepth[a->materialId], db = s.setDepth[b->materialId];
                if (da != db)
                    return da < db;
                return a->materialId < b->materialId;
            }
            return a->viewId < b->viewId;
        });
        break;
    case 2:
        std::sort(bucket.begin(), bucket.end(), [](const GrModelPart* a, const GrModelPart* b) {
            // Far parts come first. The comparison needs depths that are not NaN, which
            // GrModelQueue ensures when it stores them.
            if (a->depth != b->depth)
                return a->depth > b->depth;
            return StateLess(a, b);
        });
        break;
    case 3:
        std::sort(bucket.begin(), bucket.end(), StateLess);
        break;
    default:
        ASSERT_MSG(false, "bucket without a sort mode");
    }
}

// The debug view waives the program flag but not the geometry test. Static geometry passes that
// test outright, while dynamic geometry must have normals.
bool WantsLights(const GrModelPart* p, bool debugView) {
    if (!debugView && !(p->programFlags & 0x80000))
        return false;
    return p->geoset || (p->dynamicGeometry->GetVertexFormat() & GR_FVF_NORMAL);
}

// Writes chain entries from `from` up to but not including `to` as one batch. The first loop adds
// up record sizes and the second writes the records, so both must use the same conditions. Parts
// with programs A, A, B and materials 1, 2, 2 need two program records, two texture set records
// and three draws. The constants are not part of the length.
void Emit(u32 device, u32 from, u32 to) {
    State& s = S();
    // Sizes first: the batch's length word covers its nested records.
    u32 length = sizeof(GrDdiCmdBatch);
    u32 program = GR_ID_NONE, set = GR_ID_NONE;
    for (u32 i = from; i < to; ++i) {
        const GrModelPart* p = s.chain[i];
        if (i == from || p->programId != program)
            length += sizeof(GrDdiCmdBatchProgram);
        if (i == from || p->materialId != set)
            length += sizeof(GrDdiCmdBatchTextureSet);
        length += sizeof(GrDdiCmdDraw);
        program = p->programId;
        set = p->materialId;
    }
    auto* batch = static_cast<GrDdiCmdBatch*>(GrDeviceAllocCommand(device, 2, sizeof(GrDdiCmdBatch)));
    batch->h.opcode = GR_DDI_BATCH;
    batch->ambient = GrLightGetAmbient();
    batch->length = length;
    // lastBucket starts at a value no bucket has, so the first part opens group 1.
    u32 group = 0, lastBucket = GR_RENDER_BUCKETS;
    for (u32 i = from; i < to; ++i) {
        const GrModelPart* p = s.chain[i];
        const u32 bucket = s.chainBucket[i];
        if (i == from || p->programId != s.chain[i - 1]->programId) {
            auto* r = static_cast<GrDdiCmdBatchProgram*>(
                GrDeviceAllocCommand(device, 2, sizeof(GrDdiCmdBatchProgram)));
            r->h.opcode = GR_DDI_BATCH_PROGRAM;
            r->programId = p->programId;
            r->programFlags = p->programFlags;
        }
        if (i == from || p->materialId != s.chain[i - 1]->materialId) {
            auto* r = static_cast<GrDdiCmdBatchTextureSet*>(
                GrDeviceAllocCommand(device, 2, sizeof(GrDdiCmdBatchTextureSet)));
            r->h.opcode = GR_DDI_BATCH_TEXTURE_SET;
            r->textureSetId = p->materialId;
            r->minDepth = s.setDepth[p->materialId];
        }
        // In far-to-near buckets each part gets its own group, while in the others a bucket's
        // parts share one. Buckets 1, 1, 4, 4, 12 give groups 1, 1, 2, 3, 4. Numbering starts
        // again with each batch.
        if (bucket != lastBucket || kMode[bucket] == 2)
            ++group;
        lastBucket = bucket;
        // The constants are copied beside the record: the part's array may
        // change or move before the buffer is sent.
        const u32 n = u32(p->constants.size());
        void* data = nullptr;
        auto* d = static_cast<GrDdiCmdDraw*>(GrDeviceAllocCommandData(
            device, 2, sizeof(GrDdiCmdDraw), n * u32(sizeof(GrDdiConstOverride)), &data));
        const bool dynamic = p->dynamicGeometry != nullptr;
        d->h.opcode = dynamic ? GR_DDI_BATCH_DRAW_DYNAMIC : GR_DDI_BATCH_DRAW_STATIC;
        d->modelId = p->modelId;
        d->partIndex = p->partIndex;
        d->geometryId = dynamic ? p->dynamicGeometryId : p->geosetId;
        d->vertexBlockId = dynamic ? GR_ID_NONE : p->vertexBlockId;
        d->viewId = p->viewId;
        d->drawFlags = p->drawFlags;
        // Halves all four bytes at once; the mask drops the bit each byte receives from its
        // neighbour. 0xFF804020 becomes 0x7F402010.
        d->color = (p->drawFlags & 0x2000) ? (p->color >> 1) & 0x7F7F7F7F : p->color;
        d->group = group;
        d->lightMask = p->lightMask;
        auto* copy = static_cast<GrDdiConstOverride*>(data);
        for (u32 k = 0; k < n; ++k) {
            copy[k].id = p->constants[k].key;
            MemCopy(copy[k].value, p->constants[k].value, sizeof copy[k].value);
        }
        d->constants = n ? copy : nullptr;
        d->constantCount = n;
    }
}

}  // namespace

void GrDeviceRenderModels(HGrDevice device, u32 count, const HGrModel* models, u32 flags) {
    ASSERT(count == 0 || models);
    const u32 index = GrDeviceBeginRender(device);
    GrPerfAdd(8, count);
    GrPerfAdd(0, 1);
    State& s = S();
    // The pointers date from the previous call and their parts may be gone, so the buckets are
    // emptied before queueing.
    for (GrRenderBucket& b : s.buckets)
        b.clear();
    float* stats = GrDeviceLayerStats(index);
    for (u32 i = 0; i < count; ++i)
        GrModelQueue(index, GrModelFromHandle(models[i]), stats, 0xFFFFFFFF, flags, s.buckets);

    if (!(flags & 1)) {
        std::fill(s.programDepth.begin(), s.programDepth.end(), INFINITY);
        std::fill(s.setDepth.begin(), s.setDepth.end(), INFINITY);
    }
    // With depths kept, an id seen for the first time gets 0 and sorts as nearest. Otherwise it
    // starts at infinity, so that a part's depth can lower it.
    const float fill = (flags & 1) ? 0.0f : INFINITY;
    // The decrement in the test makes this run from bucket 16 down to 1, leaving out 0.
    for (u32 b = GR_RENDER_BUCKETS; b-- > 1;)
        for (const GrModelPart* p : s.buckets[b]) {
            // Needed even when depths are kept, because SortBucket and Emit index both arrays by
            // these ids without a check.
            Cover(s.programDepth, p->programId, fill);
            Cover(s.setDepth, p->materialId, fill);
            if (!(flags & 1)) {
                float& dp = s.programDepth[p->programId];
                float& ds = s.setDepth[p->materialId];
                dp = p->depth < dp ? p->depth : dp;
                ds = p->depth < ds ? p->depth : ds;
            }
        }
    ASSERT_MSG(s.buckets[0].empty(), "part in bucket 0");

    s.chain.clear();
    s.chainBucket.clear();
    for (u32 b = 1; b < GR_RENDER_BUCKETS; ++b) {
        if (s.buckets[b].size() >= 2)
            SortBucket(s.buckets[b], kMode[b]);
        for (GrModelPart* p : s.buckets[b]) {
            s.chain.push_back(p);
            s.chainBucket.push_back(b);
        }
    }

    const bool debugView = GrDeviceHasDebugView(index);
    const u32 total = u32(s.chain.size());
    u32 at = 0;
    // Each pass gathers as many parts as the light budget allows, starting with `used` at 0. If
    // selection fails at part 5 after starting at 0, parts 0 to 4 are sent and part 5 is tried
    // again in a new batch.
    while (at < total) {
        u32 used = 0, end = at;
        for (; end < total; ++end) {
            GrModelPart* p = s.chain[end];
            if (!WantsLights(p, debugView)) {
                // The mask stays in the part between calls, so an old one has to be cleared.
                p->lightMask = 0;
                continue;
            }
            // A failure on the batch's first part is accepted, otherwise the batch would be empty
            // and the outer loop would never advance.
            if (!GrLightSelect(index, p->lightZone, p->extraLightZone, &p->bound, 1,
                               &p->lightMask, &used) &&
                end != at)
                break;
        }
        Emit(index, at, end);
        at = end;
    }
}

// The chain arrays are left alone, since GrDeviceRenderModels clears them before use.
void GrRenderListTestReset() {
    State& s = S();
    for (GrRenderBucket& b : s.buckets)
        b.clear();
    s.programDepth.clear();
    s.setDepth.clear();
}
