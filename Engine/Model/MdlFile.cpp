/*
 * Sizes variable-length mesh and cloth records from their heads, checks counts, and prepares
 * packed chunks and headers for their bloated form. The size functions read only the head, so a
 * caller can learn a record's extent before touching its arrays. No state is kept here; only a
 * successful chunk lock leaves the caller something to release.
 */
#include "Engine/Model/MdlFile.h"

#include "Base/rtl/Mem.h"
#include "Engine/Graphics/GrFvf.h"
#include "Engine/Model/MdlFvf.h"

// A table is needed because the offset between ids varies: 3001 becomes 4001, but 3003 becomes
// 4005.
u32 ModelChunkBloatedId(u32 packedId) {
    switch (packedId) {
    case MDL_CHUNK_PACKED_GEOMETRY:
        return MDL_CHUNK_GEOMETRY;
    case MDL_CHUNK_PACKED_ANIMATION:
        return MDL_CHUNK_ANIMATION;
    case MDL_CHUNK_PACKED_COLLISION_BOXES:
        return MDL_CHUNK_COLLISION_BOXES;
    case MDL_CHUNK_PACKED_TEXTURE_NAMES:
        return MDL_CHUNK_TEXTURE_NAMES;
    case MDL_CHUNK_PACKED_SOUND_NAMES:
        return MDL_CHUNK_SOUND_NAMES;
    case MDL_CHUNK_PACKED_MERGE_LIST:
        return MDL_CHUNK_DEPENDENCIES;
    case MDL_CHUNK_PACKED_OPAQUE:
        return MDL_CHUNK_OPAQUE;
    case MDL_CHUNK_PACKED_COLLISION_SHAPES:
        return MDL_CHUNK_COLLISION_SHAPES;
    case MDL_CHUNK_PACKED_NAMES2:
        return MDL_CHUNK_NAMES2;
    case MDL_CHUNK_PACKED_ANIM_STRINGS2:
        return MDL_CHUNK_ANIM_STRINGS2;
    default:
        return 0;
    }
}

u64 ModelMeshRecordSize(const ModelMeshHead& h) {
    if (!h.indexCounts[0] || !h.vertexCount || !h.groupCount || !h.boneIndexCount)
        return 0;
    // An index list adds bytes only when its count differs from the one just before it, so counts
    // 300, 300, 120 give 420 two-byte indices, 840 bytes.
    u64 words = h.indexCounts[0];
    if (h.indexCounts[1] != h.indexCounts[0])
        words += h.indexCounts[1];
    if (h.indexCounts[2] != h.indexCounts[1])
        words += h.indexCounts[2];
    // The format must still be in its on-disk model form, since it is converted here.
    const u64 vertexSize = GrVertexFormatSize(ModelFvfToGraphics(h.vertexFormat));
    return sizeof(ModelMeshHead) + 2 * words + u64(h.vertexCount) * vertexSize +
           4 * (u64(h.groupCount) + h.boneIndexCount) + 12 * u64(h.keptCount);
}

u32 ModelClothBoundCount(const ModelClothHead& h) {
    // Without the count test the unsigned subtraction below would wrap.
    if ((h.flags & MDL_CLOTH_DIRECT) || h.simVertexCount > h.vertexCount)
        return 0;
    return u32(h.vertexCount) - h.simVertexCount;
}

u64 ModelClothRecordSize(const ModelClothHead& h) {
    // A direct cloth skips this test because its bound count is 0 whatever simVertexCount holds.
    if (!(h.flags & MDL_CLOTH_DIRECT) && h.simVertexCount > h.vertexCount)
        return 0;
    // Bytes per vertex: two texture sets give 12 + 16 = 28.
    const u64 m = 12 + 8 * u64(h.texSetCount);
    const u64 c = (h.flags & MDL_CLOTH_C_PER_VERTEX) ? h.vertexCount : h.lockedCount;
    return sizeof(ModelClothHead) + h.vertexCount * m + 2 * u64(h.indexCount) +
           36 * u64(h.recordCount) + 4 * u64(h.weightCount) + 8 * u64(h.renderConstraintCount) +
           8 * u64(h.simConstraintCount) + 4 * (u64(h.countA) + h.countB + c) +
           2 * u64(h.simIndexCount) + 18 * u64(ModelClothBoundCount(h));
}

bool ModelClothRangesOk(const u8* record) {
    ModelClothHead h;
    MemCopy(&h, record, sizeof h);
    const u8* counts = record + sizeof h;
    u64 matrices = 0;
    // The record must hold countA words after its head, as no size is passed in. With countB 6,
    // ranges of 2 and 4 pass, but 3 and 4 fail.
    for (u32 i = 0; i < h.countA; ++i) {
        const u32 m = MdlGetU32(counts + 4 * u64(i));
        if (m < 1 || m > 4)
            return false;
        matrices += m;
    }
    return matrices <= h.countB;
}

// Unlike the bloated size, this rejects no head, so the result is at least 31.
u64 ModelClothPackedRecordSize(const ModelClothHeadPacked& h) {
    const u64 m = 12 + 8 * u64(h.texSetCount);
    const u64 c = (h.flags & MDL_CLOTH_C_PER_VERTEX) ? h.vertexCount : h.lockedCount;
    return sizeof(ModelClothHeadPacked) + 4 * (u64(h.countA) + h.countB + c) +
           h.vertexCount * m + 2 * u64(h.indexCount) + 36 * u64(h.recordCount) +
           3 * u64(h.weightEntryCount);
}

u32 ModelGeoHeaderCheck(const ModelGeoHeader& h) {
    const bool good = h.materialCount != 255 && h.fileMaterialCount != 255 && h.namedCount < 256 &&
                      h.stageCount < 128 && h.paramCount < 256 && h.blitFlag <= 7;
    return good ? 0 : 11;
}

void ModelGeoHeaderBloat(const ModelGeoHeader& packed, ModelGeoHeaderBloated* out) {
    MemZero(out, sizeof *out);
    out->packed = packed;
}

void ModelAnimHeaderBloat(const ModelAnimHeader& packed, ModelAnimHeaderBloated* out) {
    MemZero(out, sizeof *out);
    out->packed = packed;
}

const u8* ModelPackedChunkLock(HRiff riff, u32 id, u32* size) {
    u32 n = 0;
    const u8* data = RiffChunkLock(riff, id, &n);
    // A chunk too small to count is unlocked here, since a null result tells the caller there is
    // nothing to unlock.
    if (data && n <= MDL_PACKED_EMPTY_CHUNK) {
        RiffChunkUnlock(riff, id);
        data = nullptr;
    }
    *size = data ? n : 0;
    return data;
}
