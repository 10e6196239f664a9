// Packed meshes carry counts from outside data: every array is taken through
// the bounded cursor (sizes in 64 bits), every index is checked against the
// vertex count before the reducer sees it, and a mesh that does not hold
// together appends nothing.
#include "Engine/Model/MdlDecomp.h"

#include <cmath>
#include <cstring>

#include "Engine/Graphics/GrFvf.h"
#include "Engine/Graphics/GrMeshAdj.h"
#include "Engine/Graphics/GrMeshReduce.h"
#include "Engine/Model/MdlBloatCode.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlFvf.h"

// Expands a packed mesh read from a byte cursor into a flat record appended to a byte array. The
// mesh routine takes the packed streams in stored order and decodes directions and texture
// coordinates into float arrays. It interleaves those into one vertex buffer, and can then derive
// up to two shorter index lists from that buffer. The output array is touched only after the last
// check, so the header, index lists, vertices and group data go out together or not at all.
void ModelDecompUnitVector(const u8* p, float out[3]) {
    const u16 a = MdlGetU16(p);
    const u16 b = MdlGetU16(p + 2);
    const float x = float(a) * 2.0f / 65535.0f - 1.0f;
    // The low 15 bits hold y and the top bit holds the sign of z, so y has half the resolution of
    // x. Both map to -1..1: 0 gives -1, and the largest code gives 1.
    const float y = float(b & 0x7fff) * 2.0f / 32767.0f - 1.0f;
    const float zz = 1.0f - x * x - y * y;
    // z is rebuilt from unit length. Codes outside the unit circle, such as a = 0 and b = 0 (x = y
    // = -1), get z = 0 and are not renormalised.
    float z = x * x + y * y > 1.0f ? 0.0f : std::sqrt(zz < 0 ? 0.0f : zz);
    if (b & 0x8000)
        z = -z;
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

namespace {

// One run-length cursor over u or v.
struct RunCursor {
    u32 count;
    const u8* lengths;
    const u8* ints;
    u32 run = 0;
    u32 left = 0;
    bool started = false;

    // Yields one integer part per call and returns false once the runs are spent. Lengths {2, 0,
    // 1} with ints {0, 5, -1} yield 0, 0, -1, then false.
    bool Next(float* intPart) {
        if (!started) {
            if (count == 0)
                return false;
            started = true;
            left = MdlGetU16(lengths);
        }
        // A loop rather than a single step, because a zero-length run must be skipped; otherwise
        // the decrement below would wrap.
        while (left == 0) {
            if (++run >= count)
                return false;
            left = MdlGetU16(lengths + 2 * run);
        }
        --left;
        *intPart = float(i16(MdlGetU16(ints + 2 * run)));
        return true;
    }
};

}  // namespace

// Each coordinate is a signed integer part from its run plus a 16-bit fraction: -1 with fraction
// 65535 gives 0. Both cursors carry on across texture sets, so a run may span two of them. On
// false, out may be partly written.
bool ModelDecompTexCoords(u32 pairCount, const u8* fractions, u32 uRunCount, const u8* uRuns,
                          const u8* uInts, u32 vRunCount, const u8* vRuns, const u8* vInts,
                          float* out) {
    RunCursor u{uRunCount, uRuns, uInts};
    RunCursor v{vRunCount, vRuns, vInts};
    for (u32 i = 0; i < pairCount; ++i) {
        float ui, vi;
        if (!u.Next(&ui) || !v.Next(&vi))
            return false;
        out[2 * i] = ui + float(MdlGetU16(fractions + 4 * i)) / 65535.0f;
        out[2 * i + 1] = vi + float(MdlGetU16(fractions + 4 * i + 2)) / 65535.0f;
    }
    return true;
}

namespace {

enum : u32 {
    // The first two flags suppress a reduced level; the next two announce optional streams in the
    // packed data.
    MESH_NO_LEVEL1 = 0x2,
    MESH_NO_LEVEL2 = 0x4,
    MESH_TANGENTS = 0x8,
    MESH_BINORMALS = 0x10,
    MESH_MARKED = 0x20,
};

// A bloated record beyond this is refused rather than grown toward the
// 32-bit limit of the output array.
constexpr u64 kMaxRecordBytes = 0x40000000;

void DecodeVectors(const u8* packed, u32 count, TArray<float>* out) {
    out->SetCount(3 * count);
    for (u32 v = 0; v < count; ++v)
        ModelDecompUnitVector(packed + 4 * u64(v), out->Ptr() + 3 * u64(v));
}


// One reduced level: its index count when it is used, else `fallback`.
u32 ReduceLevel(u32 g, u32 vertexCount, const u8* vertices, u32 indexCount, const u16* indices,
                const TArray<u16>& kept, const MeshReduceAdjacency& adj, float ratio,
                u32 fallback, TArray<u16>* level, bool* ok) {
    level->SetCount(0);
    MeshReduceToError(g, vertexCount, vertices, indexCount, indices, kept.Count(), kept.Ptr(), adj,
                      ratio, 100.0f, 100.0f, level);
    // ok is only ever cleared here, so a failure in the first level survives the second call.
    if (level->Count() > 65534)
        *ok = false;
    return ModelLevelIsUsed(level->Count(), indexCount) ? level->Count() : fallback;
}

}  // namespace

// On false the cursor may already have advanced, so the caller cannot resume from its old
// position. If both ratios are zero, no reduction runs and all three levels share the full index
// list.
bool ModelDecompMesh(BufCursor* c, bool skinned, float ratio1, float ratio2, TArray<u8>* out) {
    ModelMeshHeadPacked ph;
    if (!c->Read(&ph))
        return false;
    const u32 V = ph.vertexCount, I = ph.indexCount, T = ph.texSetCount;
    const u32 G = ph.groupCount, B = ph.boneIndexCount, K = ph.keptCount;
    // The upper limit on T matches the eight-entry sets array filled below.
    if (!I || !V || !G || !B || T == 0 || T > 8)
        return false;
    const u8* indexBytes = c->Take(2 * u64(I));
    const u8* positions = c->Take(12 * u64(V));
    const u8* normals = c->Take(4 * u64(V));
    // Optional streams take space only when flagged, so these reads must stay in this order or
    // everything after them shifts.
    const u8* tangents = (ph.flags & MESH_TANGENTS) ? c->Take(4 * u64(V)) : nullptr;
    const u8* binormals = (ph.flags & MESH_BINORMALS) ? c->Take(4 * u64(V)) : nullptr;
    u16 nu = 0, nv = 0;
    if (!indexBytes || !positions || !normals || ((ph.flags & MESH_TANGENTS) && !tangents) ||
        ((ph.flags & MESH_BINORMALS) && !binormals) || !c->Read(&nu) || !c->Read(&nv))
        return false;
    const u8* uRuns = c->Take(2 * u64(nu));
    const u8* vRuns = c->Take(2 * u64(nv));
    const u8* uInts = c->Take(2 * u64(nu));
    const u8* vInts = c->Take(2 * u64(nv));
    const u64 pairs = u64(V) * T;
    const u8* fractions = c->Take(4 * pairs);
    const u8* groupVerts = c->Take(2 * u64(G));
    const u8* groupBones = c->Take(G);
    const u8* boneIndexes = c->Take(B);
    const u8* keptRecords = c->Take(12 * u64(K));
    if (!uRuns || !vRuns || !uInts || !vInts || !fractions || !groupVerts || !groupBones ||
        !boneIndexes || !keptRecords)
        return false;

    u32 vertexSize = 0;
    const u32 m = ModelFvfBuild(true, tangents != nullptr, binormals != nullptr, skinned, T, G,
                                &vertexSize);
    const u32 g = ModelFvfToGraphics(m);
    // The buffer is sized and strided by vertexSize but filled according to g, so the two formats
    // must agree on the size.
    if (vertexSize != GrVertexFormatSize(g) || vertexSize == 0)
        return false;

    // Indices and kept vertices must name vertices of this mesh.
    TArray<u16> indices;
    indices.SetCount(I);
    // Copied rather than cast, since the packed bytes need not be aligned for u16.
    std::memcpy(indices.Ptr(), indexBytes, 2 * u64(I));
    for (u16 i : indices) {
        if (i >= V)
            return false;
    }
    TArray<u16> kept;
    kept.SetCount(K);
    for (u32 k = 0; k < K; ++k) {
        kept[k] = MdlGetU16(keptRecords + 12 * u64(k));
        if (kept[k] >= V)
            return false;
    }

    const u64 vertexBytes = u64(V) * vertexSize;
    // Budgets three full-length index lists at 2 bytes per index, and 4 bytes for each group and
    // bone entry because those bytes are widened on output.
    if (vertexBytes + 2 * 3 * u64(I) + 4 * (u64(G) + B) + 12 * u64(K) > kMaxRecordBytes)
        return false;

    // Vertices.
    TArray<float> nrm, tan, bin, tex;
    DecodeVectors(normals, V, &nrm);
    if (tangents)
        DecodeVectors(tangents, V, &tan);
    if (binormals)
        DecodeVectors(binormals, V, &bin);
    tex.SetCount(u32(2 * pairs));
    if (!ModelDecompTexCoords(u32(pairs), fractions, nu, uRuns, uInts, nv, vRuns, vInts, tex.Ptr()))
        return false;
    const void* sets[8] = {};
    // Coordinates are stored set by set: with V = 100, set 1 starts at float 200. Entries past T
    // stay null.
    for (u32 k = 0; k < T; ++k)
        sets[k] = tex.Ptr() + 2 * u64(k) * V;
    TArray<u16> groupCounts;
    groupCounts.SetCount(G);
    std::memcpy(groupCounts.Ptr(), groupVerts, 2 * u64(G));
    TArray<u8> vertices;
    vertices.SetCount(u32(vertexBytes));
    std::memset(vertices.Ptr(), 0, vertexBytes);
    ModelFvfSources src{positions, nrm.Ptr(), tangents ? tan.Ptr() : nullptr,
                        binormals ? bin.Ptr() : nullptr, sets, G, groupCounts.Ptr()};
    ModelFvfInterleave(vertices.Ptr(), g, vertexSize, V, src);

    // Levels of detail, both reduced from the full mesh.
    u32 counts[3] = {I, I, I};
    TArray<u16> level1, level2;
    if (ratio1 != 0 || ratio2 != 0) {
        // The reducer takes whole triangles over 16-bit vertex numbers.
        if (I % 3 != 0 || V > 0x10000)
            return false;
        MeshReduceAdjacency adj;
        // Built from the interleaved vertices, so it must follow the interleave; both levels share
        // it.
        MeshReduceAdjBuild(vertexSize, V, vertices.Ptr(), I, indices.Ptr(), 0.1f, &adj);
        bool ok = true;
        if (!(ph.flags & MESH_NO_LEVEL1))
            counts[1] = ReduceLevel(g, V, vertices.Ptr(), I, indices.Ptr(), kept, adj, ratio1, I,
                                    &level1, &ok);
        // A skipped or unused level 2 falls back to level 1, which may itself be the full list.
        counts[2] = counts[1];
        if (!(ph.flags & MESH_NO_LEVEL2))
            counts[2] = ReduceLevel(g, V, vertices.Ptr(), I, indices.Ptr(), kept, adj, ratio2,
                                    counts[1], &level2, &ok);
        if (!ok)
            return false;
    }

    ModelMeshHead head{};
    head.material = ph.material;
    head.marked = (ph.flags & MESH_MARKED) ? 1 : 0;
    head.indexCounts[0] = counts[0];
    head.indexCounts[1] = counts[1];
    head.indexCounts[2] = counts[2];
    head.vertexCount = V;
    head.vertexFormat = m;
    head.groupCount = G;
    head.boneIndexCount = B;
    head.keptCount = K;
    const u32 start = out->Count();
    ModelAppend(out, &head, sizeof(head));
    ModelAppend(out, indices.Ptr(), 2 * u64(I));
    // A list is written only when its count differs from the level before. Counts 3000, 3000, 900
    // store the full list and level 2, and the equal counts show that level 1 reuses the full
    // list.
    if (counts[1] != counts[0])
        ModelAppend(out, level1.Ptr(), 2 * u64(counts[1]));
    if (counts[2] != counts[1])
        ModelAppend(out, level2.Ptr(), 2 * u64(counts[2]));
    ModelAppend(out, vertices.Ptr(), vertexBytes);
    for (u32 k = 0; k < G; ++k) {
        const u32 w = groupBones[k];
        ModelAppend(out, &w, 4);
    }
    for (u32 k = 0; k < B; ++k) {
        const u32 w = boneIndexes[k];
        ModelAppend(out, &w, 4);
    }
    ModelAppend(out, keptRecords, 12 * u64(K));
    // The header counts alone must predict the record's length, so a change to what is appended
    // needs a matching change in the size function.
    ASSERT(out->Count() - start == ModelMeshRecordSize(head));
    return true;
}
