// The sized Zones component into a new zone set.

#include "Base/rtl/Assert.h"
#include "Base/rtl/BufCursor.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Terrain/ZnApi.h"

namespace {

constexpr u32 kSized = 0;
// MathRoundToInt's range.
constexpr float kAltitudeLimit = 2097151.0f;

// What the chunk readers share. `names` gets one entry per model over all definitions, and the
// ground cover indexes that whole list. Its pointers lead into the caller's text, which must last
// until ZnImport returns. `vertices` is a buffer reused from zone to zone.
struct Import {
    ZoneSet* zones;
    const char16_t* nameAt;  // the next file name; null or empty at the end
    TArray<const char16_t*> names;
    TArray<Vec2> vertices;
};

// The body of the next chunk with `tag`; the cursor moves past it.
bool ReadChunk(const u8** cursor, const u8* end, u32 tag, BufCursor* body) {
    u32 size = 0;
    if (!MsChunkRead(kSized, cursor, end, tag, &size)) {
        LogPrintfA(2, "Zones: chunk %u missing or cut short", tag);
        return false;
    }
    *body = BufCursor(*cursor, size);
    *cursor += size;
    return true;
}

// Magic and version stand before the first chunk without a chunk header of their own. The cursor
// moves past them only when both match.
bool Header(const u8** cursor, const u8* end) {
    BufCursor in(*cursor, u32(end - *cursor));
    u32 magic = 0, version = 0;
    if (!in.Read(&magic) || !in.Read(&version) || magic != ZN_DATA_MAGIC || version != ZN_DATA_VERSION) {
        LogPrintfA(2, "Zones: not sized zone data of version %u", ZN_DATA_VERSION);
        return false;
    }
    *cursor = in.Current();
    return true;
}

// The list holds zero-terminated names back to back, closed by an empty one. For the names a and
// bc the first call moves nameAt by 2 units and the second by 3; a third call then meets the empty
// name and fails.
bool NextName(Import& im, const char16_t** name) {
    if (!im.nameAt || !*im.nameAt) {
        LogPrintfA(2, "Zones: the file-name list ends before the zone models");
        return false;
    }
    *name = im.nameAt;
    im.nameAt += StrLenW(im.nameAt) + 1;
    return true;
}

bool Definitions(const u8** cursor, const u8* end, Import& im) {
    BufCursor in(nullptr, 0);
    if (!ReadChunk(cursor, end, ZN_TAG_DEFS, &in))
        return false;
    u32 count = 0;
    if (!in.Read(&count))
        return false;
    for (u32 i = 0; i < count; ++i) {
        ZnDefRecord r = {};
        if (!in.Read(&r.id) || !in.Read(&r.layerCount) || !in.Read(&r.modelCount))
            return false;
        const u64 l = r.layerCount, m = r.modelCount;
        const u8* arrays = in.Take(l * ZN_LAYER_BYTES + m * ZN_MODEL_BYTES);
        if (!arrays) {
            LogPrintfA(2, "Zones: zone definition %u cut short", r.id);
            return false;
        }
        // Nothing is copied here: the arrays are used where they lie in the input, at whatever
        // alignment that gives. With 2 layers and 3 models the weights start at byte 50 and the
        // flags at 50 + 12 = 62.
        r.distanceClass = arrays;
        r.footprint = arrays + 4 * l;
        r.keepOut = arrays + 8 * l;
        r.density = arrays + 12 * l;
        r.scaleVariation = arrays + 16 * l;
        r.distribution = arrays + 20 * l;
        r.perLayer = arrays + 21 * l;
        r.weights = arrays + 25 * l;
        r.flags = arrays + 25 * l + 4 * m;
        const u32 first = im.names.Count();
        for (u32 k = 0; k < r.modelCount; ++k) {
            const char16_t* name;
            if (!NextName(im, &name))
                return false;
            im.names.Push(name);
        }
        // Taken only after the pushes, since a growing array may move. ZnDefCreate copies the
        // names it is given, so this pointer need not last beyond the call.
        r.names = im.names.Ptr() + first;
        if (!ZnDefCreate(&im.zones->defs, r))
            return false;
    }
    return true;
}

bool GroundCover(const u8** cursor, const u8* end, Import& im) {
    BufCursor in(nullptr, 0);
    if (!ReadChunk(cursor, end, ZN_TAG_GROUND_COVER, &in))
        return false;
    u8 count = 0;
    if (!in.Read(&count))
        return false;
    // The count is a byte and so at most 255, which always fits.
    const char16_t* names[256];
    for (u32 i = 0; i < count; ++i) {
        u32 index = 0;
        if (!in.Read(&index))
            return false;
        // The definitions must have been read before this, because they fill the list that the
        // indexes refer to.
        if (index >= im.names.Count()) {
            LogPrintfA(2, "Zones: ground-cover model %u of %u names", index, im.names.Count());
            return false;
        }
        names[i] = im.names[index];
    }
    const u8* codes = in.Take((u32(count) + 1) / 2);
    if (!codes)
        return false;
    ZnModelRegisterGroundCover(&im.zones->models, count, names, codes);
    return true;
}

// Input that ends too early fails the whole import. A polygon, definition id or altitude that
// cannot be used drops just that zone: its record has been read to the end by then, so the loop
// goes on with the next one.
bool Zones(const u8** cursor, const u8* end, Import& im) {
    BufCursor in(nullptr, 0);
    if (!ReadChunk(cursor, end, ZN_TAG_ZONES, &in))
        return false;
    u32 count = 0;
    if (!in.Read(&count))
        return false;
    for (u32 i = 0; i < count; ++i) {
        u32 defId = 0, vertexCount = 0;
        u8 seed = 0;
        float altitude = 0;
        ZnStoredCoverage stored = {};
        if (!in.Read(&defId) || !in.Read(&seed) || !in.Read(&altitude) || !in.Read(&vertexCount))
            return false;
        const u8* vertices = in.Take(u64(vertexCount) * sizeof(Vec2));
        if (!vertices || !in.Read(&stored.offset) || !in.Read(&stored.rect)) {
            LogPrintfA(2, "Zones: zone %u cut short", i);
            return false;
        }
        if (!ZnZoneReadVertices(i, vertexCount, vertices, &im.vertices))
            continue;
        // Id 0 means that the zone has no definition and is let through.
        if (defId && !ZnDefFind(&im.zones->defs, defId)) {
            LogPrintfA(2, "Zones: zone %u names no definition %u", i, defId);
            continue;
        }
        // The negated form refuses NaN too, before MathRoundToInt gets to see it.
        if (!(altitude >= -kAltitudeLimit && altitude <= kAltitudeLimit)) {
            LogPrintfA(2, "Zones: zone %u has an altitude out of range", i);
            continue;
        }
        ZnZone* zone = ZnZoneCreate(&im.zones->store, &im.zones->defs, defId, vertexCount, im.vertices.Ptr(), seed,
                                    float(MathRoundToInt(altitude)), &stored);
        ZnZoneInsert(&im.zones->store, zone);
    }
    return true;
}

// Each zone's codes must lie in the coverage bytes, in whole bytes a row.
bool CoverageFits(const ZnZone* zone, u32 bytes) {
    // In 64 bits the differences cannot overflow, whatever corners the data gives. A row of 40
    // codes takes 10 bytes, so 10 rows from offset 200 end at byte 300.
    const i64 x0 = zone->coverage[0], y0 = zone->coverage[1], x1 = zone->coverage[2], y1 = zone->coverage[3];
    if (x1 < x0 || y1 < y0 || (x1 - x0) % 4)
        return false;
    return u64(zone->coverageOffset) + u64(y1 - y0) * u64((x1 - x0) / 4) <= bytes;
}

bool Coverage(const u8** cursor, const u8* end, Import& im) {
    BufCursor in(nullptr, 0);
    if (!ReadChunk(cursor, end, ZN_TAG_COVERAGE, &in))
        return false;
    const u32 bytes = u32(in.Left());
    // The coverage chunk follows the zones, so their offsets and rectangles can be checked against
    // its size only now.
    ZnZoneSetCoverage(&im.zones->store, bytes, in.Current());
    for (const ZnZone* zone : im.zones->store.zones) {
        if (!CoverageFits(zone, bytes)) {
            LogPrintfA(2, "Zones: zone coverage at %u lies outside the %u coverage bytes", zone->coverageOffset,
                       bytes);
            return false;
        }
    }
    return true;
}

bool End(const u8** cursor, const u8* end, Import&) {
    BufCursor in(nullptr, 0);
    return ReadChunk(cursor, end, ZN_TAG_END, &in);
}

}  // namespace

// Runs the readers in the order in which the chunks are stored. Each one leaves `cursor` at the
// next chunk, and the first failure stops the chain. The caller gets a complete set or null; a set
// filled in part is destroyed here.
ZoneSet* ZnImport(const float bounds[4], u32 mapFlags, const u8* data, u32 size, const char16_t* names) {
    if (!data) {
        LogPrintfA(2, "Zones: no data to import");
        return nullptr;
    }
    Import im;
    im.zones = ZnNewSet(bounds, mapFlags, true);
    im.nameAt = names;
    im.names.SetChunk(64);
    const u8* cursor = data;
    const u8* end = data + size;
    const bool ok = Header(&cursor, end) && Definitions(&cursor, end, im) && GroundCover(&cursor, end, im) &&
                    Zones(&cursor, end, im) && Coverage(&cursor, end, im) && End(&cursor, end, im);
    if (!ok) {
        LogPrintfA(2, "Zones: Failed to import data.");
        ZnDestroy(im.zones);
        return nullptr;
    }
    // Both steps work on the finished set, so they come after the last chunk has been accepted.
    ZnCoverBuildAtlas(im.zones);
    ZnGridRefillAll(im.zones);
    return im.zones;
}
