// The model render queue: parts culled against the model's view and filed
// into the sort buckets; the per-device lists that keep queued models alive
// until the scene ends; the back ends' model queries.
#include <cmath>
#include <vector>

#include "Base/rtl/Assert.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrPerf.h"
#include "Engine/Graphics/GrView.h"

namespace {

// The outer vector is indexed by device number and grows on demand in GrModelQueue. As a
// function-local static it is built at the first call, so it does not depend on the start-up order
// of other statics.
std::vector<std::vector<GrModel*>>& Lists() {
    static std::vector<std::vector<GrModel*>> lists;
    return lists;
}

GrModel* ModelById(u32 id) {
    return static_cast<GrModel*>(GrIdLookupLive(GR_ID_MODEL, id));
}

GrModelPart& PartOf(GrModel* m, u32 part) {
    ASSERT(part < m->parts.size());
    return m->parts[part];
}

// The back ends' queries rerun the combiner just for a palette marked dirty. GrModelQueue also
// reruns it for a clean palette that has dynamics; a query then reads the matrices as they stand.
void EvaluateIfDirty(GrModel* m) {
    if (m->palette.dirty)
        GrCombinerRun(&m->palette, u32(m->parts.size()), m->parts.data(), m->tag);
}

// Scratch results, each valid until the next call of its callback.
std::vector<float>& Scratch(u32 which) {
    // Each user has its own slot, so one query leaves another's result intact: 0 depth planes, 1
    // the 4x4 part matrices, 2 stage matrices, 3 the 3x4 part matrices.
    static std::vector<float> scratch[4];
    return scratch[which];
}

}  // namespace

void GrModelQueue(u32 device, GrModel* m, float* layerStats, u32 layerMask, u32 flags,
                  GrRenderBucket* buckets) {
    // The count and the list entry are made together and before the layer test, because
    // GrModelQueueReset takes one count off per entry. A model queued twice is listed and counted
    // twice.
    ++m->queuedCount;
    auto& lists = Lists();
    if (lists.size() <= device)
        lists.resize(device + 1);
    lists[device].push_back(m);
    // The layer wraps at 32 to keep the shift in range: layer 35 tests bit 3 of the mask.
    if (!(layerMask >> (m->layer & 31) & 1))
        return;
    if (m->palette.dirty || !m->palette.dynamics.empty())
        GrCombinerRun(&m->palette, u32(m->parts.size()), m->parts.data(), m->tag);
    ASSERT_MSG(m->view != nullptr, "model queued without a view");
    GrViewCullInfo cull;
    GrViewGetCullInfo(m->view, &cull);
    const u32 quality = GrDeviceGetShaderQuality(device);
    const bool onlySixteen = flags & 2;
    u32 queued = 0;
    u64 triangles = 0, vertices = 0;
    for (GrModelPart& p : m->parts) {
        if (!p.visible || !GrMatIsReady(p.material))
            continue;
        float depth = 0;
        // Culling runs first because it yields the depth that the sort and the texture request
        // below both need.
        if (!GrBoundFrustumTest(&p.bound, cull.planes, cull.depthExtent, cull.occluderCount,
                                cull.occluders, &depth))
            continue;
        // A NaN from a NaN bound would break the sort's ordering.
        p.depth = depth > 0 ? depth : 0;
        // Keeps the part when both sides agree: with the flag set just sort order 16 passes,
        // without it every other order does.
        if (onlySixteen != (p.sortOrder == 16))
            continue;
        u32 tris, verts;
        if (p.geoset) {
            tris = GrGeosetGetIndexCount(p.geoset) / 3;
            verts = GrGeosetGetVertexCount(p.geoset);
        } else {
            verts = p.dynamicGeometry->GetVertexCount();
            u32 indices = p.dynamicGeometry->GetIndexCount();
            // Geometry without indices counts its vertices as a triangle list: 36 vertices and 0
            // indices give 12 triangles. Fewer than 3 give 0, and the part is skipped.
            tris = (indices ? indices : verts) / 3;
        }
        if (!tris)
            continue;
        ASSERT_MSG(verts != 0, "part with triangles but no vertices");
        p.viewId = cull.id;
        p.lightZone = m->lightZone;
        p.extraLightZone = m->extraLightZone;
        ASSERT(p.sortOrder <= 16);
        // The bucket holds a pointer into the model's parts array, so that array must not be
        // resized until the render list has been emitted.
        buckets[p.sortOrder].push_back(&p);
        GrMatWantTextures(p.material, device, quality, p.depth);
        layerStats[m->layer & 31] += float(tris);
        triangles += tris;
        vertices += verts;
        ++queued;
    }
    GrPerfAdd(10, u32(m->parts.size()));
    GrPerfAdd(11, queued);
    // The sums are 64 bits wide and the cast keeps the low 32, which suits counters that wrap at
    // 32 bits. Models masked out above never get here and add nothing.
    GrPerfAdd(12, u32(triangles));
    GrPerfAdd(13, u32(vertices));
    GrPerfAdd(1, u32(m->textureMatrices.size() + m->palette.map.size()));
}

void GrModelQueueReset(u32 device) {
    auto& lists = Lists();
    if (device >= lists.size())
        return;
    for (GrModel* m : lists[device]) {
        ASSERT(m->queuedCount != 0);
        --m->queuedCount;
    }
    lists[device].clear();
}

const float* GrDdiGetDepthPlanes(u32 viewId, u32 modelId, u32 part) {
    auto* v = static_cast<GrViewSnapshot*>(GrIdLookupLive(GR_ID_VIEW, viewId));
    GrModel* m = ModelById(modelId);
    // Called just for its range check; the reference is dropped.
    PartOf(m, part);
    EvaluateIfDirty(m);
    GrMatrix pc;
    GrMatrixMultiply(&pc, &v->projection, &v->camera);
    const float* d = pc.m[2];
    // Part p owns the matrices from starts[p] up to but not including starts[p + 1], so starts
    // needs one entry more than there are parts. With starts {0, 2, 5}, part 1 has first 2 and n
    // 3.
    const u32 first = m->palette.starts[part], n = m->palette.starts[part + 1] - first;
    std::vector<float>& out = Scratch(0);
    out.resize(size_t(n) * 4);
    for (u32 k = 0; k < n; ++k) {
        const GrMatrix& mm = m->palette.matrices[first + k];
        for (u32 j = 0; j < 4; ++j) {
            // Multiplies row 2 of projection times camera by the part matrix, giving one plane of
            // four floats per matrix. The 3x4 matrix has an implied last row 0 0 0 1, which is why
            // d[3] is added to the fourth column alone.
            float s = d[0] * mm.m[0][j] + d[1] * mm.m[1][j] + d[2] * mm.m[2][j];
            out[4 * k + j] = j == 3 ? s + d[3] : s;
        }
    }
    return out.data();
}

const GrMatrix* GrDdiGetPartMatrices(u32 modelId, u32 part) {
    GrModel* m = ModelById(modelId);
    PartOf(m, part);
    EvaluateIfDirty(m);
    // Points straight into the palette without a copy, so a later combiner run on this model can
    // change what the caller sees.
    return &m->palette.matrices[m->palette.starts[part]];
}

const float* GrDdiGetPartMatrices4x4(u32 modelId, u32 part, u32* count) {
    GrModel* m = ModelById(modelId);
    PartOf(m, part);
    EvaluateIfDirty(m);
    const u32 first = m->palette.starts[part], n = m->palette.starts[part + 1] - first;
    std::vector<float>& out = Scratch(1);
    out.resize(size_t(n) * 16);
    for (u32 k = 0; k < n; ++k) {
        const GrMatrix& mm = m->palette.matrices[first + k];
        float* o = &out[16 * k];
        for (u32 r = 0; r < 4; ++r)
            for (u32 c = 0; c < 3; ++c)
                o[4 * r + c] = mm.m[c][r];
        o[3] = o[7] = o[11] = 0;
        o[15] = 1;
    }
    *count = n;
    return out.data();
}

const float* GrModelGetPartMatrices3x4(u32 modelId, u32 part, u32* count) {
    GrModel* m = ModelById(modelId);
    PartOf(m, part);
    EvaluateIfDirty(m);
    const u32 first = m->palette.starts[part], n = m->palette.starts[part + 1] - first;
    std::vector<float>& out = Scratch(3);
    out.resize(size_t(n) * 12);
    for (u32 k = 0; k < n; ++k)
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 4; ++c)
                out[12 * k + 4 * r + c] = m->palette.matrices[first + k].m[r][c];
    *count = n;
    return out.data();
}

const float* GrDdiGetStageMatrices(u32 modelId, u32 count, const u32* slots) {
    GrModel* m = ModelById(modelId);
    ASSERT(count == 0 || slots);
    std::vector<float>& out = Scratch(2);
    // The buffer grows but never shrinks, and a slot of 0xFFFFFFFF leaves its four floats
    // unwritten. They hold whatever an earlier call left there, so the caller must not read them.
    if (out.size() < size_t(count) * 4)
        out.resize(size_t(count) * 4);
    for (u32 k = 0; k < count; ++k) {
        if (slots[k] == 0xFFFFFFFF)
            continue;
        // The low 8 bits are the matrix index: 0x0102 selects matrix 2.
        u32 s = slots[k] & 0xFF;
        ASSERT(s < m->stageMatrices.size());
        const GrMatrix& mm = m->stageMatrices[s];
        float* o = &out[4 * k];
        // The upper-left 2x2 block goes out transposed, column by column.
        o[0] = mm.m[0][0];
        o[1] = mm.m[1][0];
        o[2] = mm.m[0][1];
        o[3] = mm.m[1][1];
    }
    return out.data();
}

const float* GrDdiGetTextureMatrices(u32 modelId, u32 count, const u32* slots,
                                     const u32* threeD) {
    GrModel* m = ModelById(modelId);
    ASSERT(count == 0 || (slots && threeD));
    // A buffer of its own, apart from the four Scratch slots.
    static std::vector<float> out;
    if (out.size() < size_t(count) * 16)
        out.resize(size_t(count) * 16);
    for (u32 k = 0; k < count; ++k) {
        if (slots[k] == 0xFFFFFFFF)
            continue;
        u32 s = slots[k] & 0xFF;
        ASSERT(s < m->textureMatrices.size());
        const GrMatrix& mm = m->textureMatrices[s];
        float* o = &out[16 * k];
        if (threeD[k]) {
            for (u32 r = 0; r < 4; ++r)
                for (u32 c = 0; c < 3; ++c)
                    o[4 * r + c] = mm.m[c][r];
            o[3] = o[7] = o[11] = 0;
            o[15] = 1;
        } else {
            // The 2-D form moves the translation from column 3 into the third row, so a row vector
            // (u, v, 1) gives u * m[0][0] + v * m[0][1] + m[0][3] as its first coordinate.
            const float two[16] = {mm.m[0][0], mm.m[1][0], 0, 0, mm.m[0][1], mm.m[1][1], 0, 0,
                                   mm.m[0][3], mm.m[1][3], 1, 0, 0, 0, 0, 1};
            for (u32 i = 0; i < 16; ++i)
                o[i] = two[i];
        }
    }
    return out.data();
}

void GrModelQueueStartup() {
    // The cast erases the signature; a caller has to cast back to the matching GrCb type before
    // the call.
    GrDdiSetCallback(GR_CB_GET_DEPTH_PLANES, reinterpret_cast<GrDdiProc>(&GrDdiGetDepthPlanes));
    GrDdiSetCallback(GR_CB_GET_PART_MATRICES, reinterpret_cast<GrDdiProc>(&GrDdiGetPartMatrices));
    GrDdiSetCallback(GR_CB_GET_PART_MATRICES_4X4,
                     reinterpret_cast<GrDdiProc>(&GrDdiGetPartMatrices4x4));
    GrDdiSetCallback(GR_CB_GET_STAGE_MATRICES,
                     reinterpret_cast<GrDdiProc>(&GrDdiGetStageMatrices));
    GrDdiSetCallback(GR_CB_GET_TEXTURE_MATRICES,
                     reinterpret_cast<GrDdiProc>(&GrDdiGetTextureMatrices));
    GrDeviceGetHooks()->modelReleaseFrame = &GrModelQueueReset;
}

u32 GrModelQueuedOn(u32 device) {
    auto& lists = Lists();
    // A device that has never queued a model reads as 0, and the list is not grown for it.
    return device < lists.size() ? u32(lists[device].size()) : 0;
}
