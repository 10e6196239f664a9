// Packed geometry (3000) to bloated (4000): sections are checked against the
// chunk one by one and copied, cloth and meshes expanded, their counts moved
// into the 36 header bytes the bloated form adds.
#include <cstring>

#include "Base/rtl/BufCursor.h"
#include "Engine/Model/MdlBloatInt.h"
#include "Engine/Model/MdlCloth.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlBloatCode.h"
#include "Engine/Model/MdlFile.h"

namespace {

enum : u32 { kMaxMeshes = 254, kMaxLights = 4 };



bool ReadU32(BufCursor* c, u32* v) {
    return c->Read(v);
}

// n records {head of `headBytes` with a count at each of `countAt`, each
// count times `itemBytes`}: copied whole.
bool CopyRecords(BufCursor* c, u32 n, u32 headBytes, u32 countAt, u32 itemBytes, TArray<u8>* out) {
    for (u32 k = 0; k < n; ++k) {
        const u8* head = c->Take(headBytes);
        if (!head)
            return false;
        ModelAppend(out, head, headBytes);
        // The product is 64-bit, so a huge count fails in the copy instead of wrapping to a small
        // size.
        if (!ModelCopy(c, u64(MdlGetU32(head + countAt)) * itemBytes, out))
            return false;
    }
    return true;
}

// Sections carry no tags: the bits of h.sections say which are present, and each must be consumed
// to its exact size for the next to start in the right place. The bloated header goes out first to
// hold its place, b collects the counts, and the end writes it again. On failure the output is
// left half filled for the caller to cut back.
bool Geometry(BufCursor* c, TArray<u8>* out) {
    ModelGeoHeader h;
    if (!c->Read(&h) || ModelGeoHeaderCheck(h) != 0)
        return false;
    ModelGeoHeaderBloated b;
    ModelGeoHeaderBloat(h, &b);
    // An offset rather than a pointer, because later appends may move the array's storage.
    const u32 at = out->Count();
    ModelAppend(out, &b, sizeof(b));
    const u32 s = h.sections;
    u32 n = 0;
    if (s & MDL_GEO_LIGHTS) {
        if (!ReadU32(c, &n) || n > kMaxLights || !ModelCopy(c, u64(n) * MDL_LIGHT_BYTES, out))
            return false;
        b.lightCount = u8(n);
    }
    if (s & MDL_GEO_LIGHT_ANIMS) {
        if (!ReadU32(c, &n) || n > 0xffff)
            return false;
        for (u32 k = 0; k < n; ++k) {
            const u8* head = c->Take(MDL_LIGHT_ANIM_HEAD_BYTES);
            if (!head)
                return false;
            ModelAppend(out, head, MDL_LIGHT_ANIM_HEAD_BYTES);
            // Words 2 to 5 of the head count the data behind it. Counts 2, 1, 0, 0 make 14 + 8 =
            // 22 bytes.
            const u64 tail = 7 * u64(MdlWord(head, 2)) +
                             8 * (u64(MdlWord(head, 3)) + MdlWord(head, 4) + MdlWord(head, 5));
            if (!ModelCopy(c, tail, out))
                return false;
        }
        b.lightAnimCount = u16(n);
    }
    // Materials and file materials as they are.
    const u64 stageBytes = h.blitFlag ? 10 : 9, slotBytes = h.blitFlag ? 4 : 3;
    if (!ModelCopy(c, u64(h.materialCount) * MDL_MATERIAL_BYTES + stageBytes * h.stageCount, out))
        return false;
    if (!ModelCopy(c, u64(h.fileMaterialCount) * MDL_FILE_MATERIAL_BYTES + slotBytes * h.slotCount +
                     8 * u64(h.namedCount), out))
        return false;
    // Names have no stored length, so each is scanned to its zero byte, which is copied too; a
    // name that runs into the end of the chunk fails.
    for (u32 k = 0; k < h.namedCount; ++k) {
        const u8* start = c->Current();
        const u8* name = start;
        while (true) {
            const u8* p = c->Take(1);
            if (!p)
                return false;
            if (*p == 0)
                break;
        }
        ModelAppend(out, name, u64(c->Current() - start));
    }
    if (!ModelCopy(c, 8 * u64(h.paramCount), out))
        return false;
    if (s & MDL_GEO_CLOTH) {
        if (!ClothExpand(c, out))
            return false;
    }
    if (s & MDL_GEO_LIGHTNING) {
        u32 a, bb, cc;
        // Three counts come before the three arrays, and none may be zero. Only a reaches the
        // header, in 16 bits; bb and cc serve just to size the copy.
        if (!ReadU32(c, &a) || !ReadU32(c, &bb) || !ReadU32(c, &cc) || !a || !bb || !cc ||
            a > 0xffff || !ModelCopy(c, 48 * u64(a) + 24 * u64(bb) + 16 * u64(cc), out))
            return false;
        b.lightningCount = u16(a);
    }
    if (s & MDL_GEO_MESHES) {
        if (!ReadU32(c, &n) || n > kMaxMeshes)
            return false;
        for (u32 k = 0; k < n; ++k) {
            if (!ModelDecompMesh(c, (s & MDL_GEO_SKINNED) != 0, h.lodRatio1, h.lodRatio2, out))
                return false;
        }
        b.meshCount = n;
    }
    if (s & MDL_GEO_SHAPES) {
        if (!ReadU32(c, &n) || n > 0xffff)
            return false;
        for (u32 k = 0; k < n; ++k) {
            u32 ic, vc;
            if (!ReadU32(c, &ic) || !ReadU32(c, &vc) || !ic || !vc)
                return false;
            ModelAppend(out, &ic, 4);
            ModelAppend(out, &vc, 4);
            // Two bytes per index and twelve per vertex: 3 indices and 3 vertices are 42 bytes.
            // Unlike the section's own count, these two counts stay in front of the data.
            if (!ModelCopy(c, 2 * u64(ic) + 12 * u64(vc), out))
                return false;
        }
        b.shapeCount = u16(n);
    }
    if (s & MDL_GEO_TRIANGLE_LISTS) {
        if (!ReadU32(c, &n) || n > 0xffff)
            return false;
        for (u32 k = 0; k < n; ++k) {
            u32 w, ic, vc;
            if (!ReadU32(c, &w) || !ReadU32(c, &ic) || !ReadU32(c, &vc) || !ic || !vc)
                return false;
            ModelAppend(out, &w, 4);
            ModelAppend(out, &ic, 4);
            ModelAppend(out, &vc, 4);
            if (!ModelCopy(c, 2 * u64(ic) + 12 * u64(vc), out))
                return false;
        }
        b.triangleListCount = u16(n);
    }
    if (s & MDL_GEO_STREAKS) {
        u32 a, segs;
        // The upper limits keep both counts within their one-byte header fields.
        if (!ReadU32(c, &a) || !ReadU32(c, &segs) || a < 1 || a > 32 || segs < 1 || segs > 255 ||
            !ModelCopy(c, u64(a) * MDL_STREAK_BYTES + u64(segs) * MDL_SEGMENT_BYTES, out))
            return false;
        b.streakCount = u8(a);
        b.segmentCount = u8(segs);
    }
    if (s & MDL_GEO_ACTION_LISTS) {
        // The record head is the count itself. Each record takes at least four bytes, so n is
        // bounded by what is left in the chunk.
        if (!ReadU32(c, &n) || !CopyRecords(c, n, 4, 0, MDL_ACTION_ENTRY_BYTES, out))
            return false;
        b.actionListCount = n;
    }
    if (s & MDL_GEO_EMITTERS) {
        u32 size, ne, np, no;
        if (!ReadU32(c, &size) || !ReadU32(c, &ne) || !ReadU32(c, &np) || !ReadU32(c, &no) ||
            !ne || !np || !ModelCopy(c, size, out))
            return false;
        b.emitterBytes = size;
        b.emitterCount = ne;
        b.emitterPartCount = np;
        b.obstacleCount = no;
    }
    // Bytes left over mean some section was sized wrongly, so the whole chunk is refused.
    if (!c->AtEnd())
        return false;
    std::memcpy(out->Ptr() + at, &b, sizeof(b));
    return true;
}

}  // namespace

// A chunk no larger than MDL_PACKED_EMPTY_CHUNK counts as success with nothing appended and *wordA
// zero. When the conversion itself fails, out is cut back to its old length but *wordA keeps the
// header word.
bool ModelBloatGeometry(const u8* data, u32 size, TArray<u8>* out, u32* wordA) {
    *wordA = 0;
    if (size <= MDL_PACKED_EMPTY_CHUNK)
        return true;
    if (size < sizeof(ModelGeoHeader))
        return false;
    *wordA = MdlGetU32(data + 36);
    const u32 start = out->Count();
    BufCursor c(data, size);
    if (!Geometry(&c, out) || u64(out->Count()) - start < sizeof(ModelGeoHeaderBloated)) {
        out->Truncate(start);
        return false;
    }
    return true;
}
