/*
 * Converts the two location lists between their packed and full forms and builds the live object
 * from the full one. LocBloat and LocImport share one shape: check the header, then take tagged
 * sections until the end tag, where each section is a 16-bit count followed by that many records.
 * What LocBloat writes is the layout LocImport reads, so a change to one needs the same change in
 * the other. Input that runs out before the end tag fails in both.
 */
#include "Engine/Map/Loc.h"

#include <bit>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/BufCursor.h"
#include "Base/rtl/Mem.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MsChunk.h"

namespace {

// The stored quantisation constants, bit for bit.
constexpr float kHeadingScale = 0.0245436933f;  // 0x3CC90FDB, 2 pi / 256
constexpr float kValueScale = 0.9999847412f;    // 0x3F7FFF00, 65535 / 65536
static_assert(std::bit_cast<u32>(kHeadingScale) == 0x3CC90FDB);
static_assert(std::bit_cast<u32>(kValueScale) == 0x3F7FFF00);

bool ReadHeader(BufCursor* in) {
    LocHeader h;
    return in->Read(&h) && h.magic == LOC_MAGIC && h.zero == 0;
}

// Reads a section header in `mode` at the cursor; the tag when one could be
// read, else -1.
i32 ReadTag(u32 mode, BufCursor* in) {
    // Reads through a copy of the cursor, so a failed read leaves `in` where it was; Skip then
    // moves it by the bytes the header took. A stored size is passed over but not used, because
    // the callers bound a section by its own count.
    const u8* cursor = in->Current();
    const u8* end = cursor + in->Left();
    u32 tag = 0, size = 0;
    const bool ok = MsChunkReadAny(mode, &cursor, end, &tag, MsChunkIsSized(mode) ? &size : nullptr);
    if (!ok)
        return -1;
    in->Skip(u64(cursor - in->Current()));
    return i32(tag);
}

void Append(TArray<u8>* out, const void* data, u32 size) {
    const u32 at = out->Count();
    out->SetCount(at + size);
    MemCopy(out->Ptr() + at, data, size);
}

}  // namespace

MapLocations* LocCreate() {
    auto* loc = new (MEMALLOC(sizeof(MapLocations), MEM_FLAG_ZERO)) MapLocations;
    for (TArray<LocRecord>& list : loc->lists)
        list.SetChunk(16);
    return loc;
}

void LocDestroy(MapLocations* loc) {
    ASSERT(loc);
    loc->~MapLocations();
    MemFree(loc);
}

MapLocations* LocImport(u32 size, const u8* data) {
    BufCursor in(data, size);
    if (!ReadHeader(&in))
        return nullptr;
    MapLocations* loc = LocCreate();
    for (;;) {
        const i32 tag = ReadTag(MAP_LEVEL_BLOATED, &in);
        if (tag == i32(LOC_TAG_END))
            return loc;
        u16 count;
        // The product is formed in 64 bits and checked against what is left before the list grows.
        // A failed tag read, -1, also ends here.
        if (tag < 0 || tag >= i32(LOC_LISTS) || !in.Read(&count) ||
            u64(count) * sizeof(LocRecord) > in.Left())
            break;
        TArray<LocRecord>& list = loc->lists[tag];
        // A tag may come more than once; its records then follow those already in the list.
        const u32 at = list.Count();
        list.Reserve(count);
        list.SetCount(at + count);
        const u32 bytes = count * u32(sizeof(LocRecord));
        if (bytes)
            MemCopy(list.Ptr() + at, in.Take(bytes), bytes);
        list.SetCapacity(list.Count(), list.Count());
    }
    LocDestroy(loc);
    return nullptr;
}

// On failure `out` keeps whatever was appended up to then, so the caller must discard it.
bool LocBloat(u32 size, const u8* data, TArray<u8>* out) {
    BufCursor in(data, size);
    if (!ReadHeader(&in))
        return false;
    Append(out, data, sizeof(LocHeader));
    for (;;) {
        // The data must end with the end section.
        const i32 tag = ReadTag(MAP_LEVEL_STRIPPED, &in);
        if (tag < 0 || (tag >= i32(LOC_LISTS) && tag != i32(LOC_TAG_END)))
            return false;
        u32 sizeField = 0;
        MsChunkBegin(MAP_LEVEL_BLOATED, u32(tag), 0, &sizeField, out);
        if (tag == i32(LOC_TAG_END))
            return true;
        u16 count;
        if (!in.Read(&count) || u64(count) * sizeof(LocPackedRecord) > in.Left())
            return false;
        Append(out, &count, sizeof count);
        for (u32 i = 0; i < count; ++i) {
            LocPackedRecord p = {};
            in.Read(&p);
            // The two last fields change places between the forms. A packed heading of 64 becomes
            // about 1.5708, a quarter turn, and a value of 32768 becomes 32767.5.
            const LocRecord r = {p.x, p.y, float(p.value) * kValueScale, float(p.heading) * kHeadingScale};
            Append(out, &r, sizeof r);
        }
        MsChunkEnd(MAP_LEVEL_BLOATED, sizeField, out);
    }
}

const MapLocationsOps g_mapLocationsOps = {LocCreate, LocImport, LocDestroy, LocBloat};
