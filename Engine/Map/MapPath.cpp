/*
 * Converts a component's file-name list between its stored bytes and the in-memory run of
 * zero-terminated names. Reading checks the header, then copies one name at a time; writing
 * measures and checks the names first, then copies them as one block.
 */
#include "Engine/Map/MapPath.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Str.h"
#include "Engine/Map/MapLog.h"

namespace {

#pragma pack(push, 1)
struct MapPathHeader {
    u32 magic;
    u8 version;
};
#pragma pack(pop)
static_assert(sizeof(MapPathHeader) == MAP_PATH_HEADER);

// Characters before the next zero unit, or -1 when none lies before end.
i64 NameLength(const u8* p, const u8* end) {
    for (const u8* q = p; end - q >= 2; q += 2) {
        if (q[0] == 0 && q[1] == 0)
            return (q - p) / 2;
    }
    return -1;
}

// An empty name is refused because it marks the end of the list when writing.
bool NameLengthValid(u64 length) {
    return length >= 1 && length < MAP_PATH_NAME_CHARS;
}

}  // namespace

bool MapPathRead(u32 size, const u8* data, TArray<char16_t>* names) {
    ASSERT(names);
    ASSERT(data || size == 0);
    // An empty stored list is outside data like any other short one.
    if (size < MAP_PATH_HEADER) {
        MapLogPrintf(2, u"MapPath: Invalid size");
        return false;
    }
    MapPathHeader h;
    MemCopy(&h, data, sizeof h);
    if (h.magic != MAP_PATH_MAGIC && h.magic != MAP_PATH_MAGIC_OLD) {
        MapLogPrintf(2, u"MapPath: Invalid signature (expected %x, found %x)", MAP_PATH_MAGIC, h.magic);
        return false;
    }
    if (h.version != MAP_PATH_VERSION) {
        MapLogPrintf(2, u"MapPath: Invalid version (found %u, expected %u)", u32(h.version),
                     MAP_PATH_VERSION);
        return false;
    }
    const u32 before = names->Count();
    const u8* p = data + sizeof h;
    const u8* end = data + size;
    // Stops at the first stretch without a terminator, so leftover characters or an odd last byte
    // are ignored and the read still succeeds.
    for (i64 length; (length = NameLength(p, end)) >= 0; p += 2 * (length + 1)) {
        // Copied first: the stored characters need not be aligned.
        const u32 at = names->Count();
        names->SetCount(at + u32(length) + 1);
        MemCopy(names->Ptr() + at, p, u32(2 * (length + 1)));
        if (!NameLengthValid(u64(length))) {
            char16_t shown[MAP_NAME_SHOWN_CHARS];
            MapLogPrintf(2, u"MapPath: Invalid filename '%s'", MapNameShown(names->Ptr() + at, shown));
            // Truncated only after logging, which reads the bad name from the array. The good
            // names before it go too.
            names->Truncate(before);
            return false;
        }
    }
    return true;
}

// `names` must end with an empty name, a zero that MapPathRead does not append. That zero is not
// stored: "ab" and "c" take 5 + 6 + 4 = 15 bytes.
void MapPathWrite(const char16_t* names, TArray<u8>* out) {
    ASSERT(names && out);
    const MapPathHeader h = {MAP_PATH_MAGIC, u8(MAP_PATH_VERSION)};
    // Summed in 64 bits so that the size assert sees the true total before it is narrowed.
    u64 bytes = 0;
    for (const char16_t* n = names; *n; n += StrLenW(n) + 1) {
        const u32 length = StrLenW(n);
        ASSERT(NameLengthValid(length));
        bytes += 2 * (u64(length) + 1);
    }
    const u32 at = out->Count();
    ASSERT(at + sizeof h + bytes <= MEM_MAX_SIZE);
    out->SetCount(u32(at + sizeof h + bytes));
    MemCopy(out->Ptr() + at, &h, sizeof h);
    MemCopy(out->Ptr() + at + sizeof h, names, u32(bytes));
}
