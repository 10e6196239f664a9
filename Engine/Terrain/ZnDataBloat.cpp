// The packed Zones component into its sized form: names dropped, each
// zone's partition and coverage computed. What the import would refuse of
// the definitions and the ground cover is refused here already.
#include <cmath>
#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/BufCursor.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Terrain/ZnApi.h"

namespace {

// The definitions and zones come in as packed chunks, while the ground cover and the end chunk are
// already sized in the input, as is every chunk written here.
constexpr u32 kPacked = 1;
constexpr u32 kSized = 0;
// Coverage bytes one component may ask for; far beyond any real map.
constexpr u64 kCoverageLimit = u64(256) << 20;

// Appends the raw bytes of `v`, as many as its type has. The argument's type thus fixes the width
// of the field in the output, and casts at the call sites, such as u8 for the seed, have to agree
// with what the import reads.
template <class T>
void Put(TArray<u8>* out, const T& v) {
    const u32 at = out->Count();
    out->SetCount(at + sizeof(T));
    std::memcpy(out->Ptr() + at, &v, sizeof(T));
}

void PutBytes(TArray<u8>* out, const u8* p, u64 n) {
    const u32 at = out->Count();
    out->SetCount(u32(at + n));
    if (n)
        std::memcpy(out->Ptr() + at, p, n);
}

// The version is a single byte in the packed form, while the import reads both magic and version
// as u32 from what is put here.
bool Header(BufCursor& in, TArray<u8>* out) {
    u32 magic = 0;
    u8 version = 0;
    if (!in.Read(&magic) || !in.Read(&version) || magic != ZN_DATA_MAGIC || version != ZN_DATA_VERSION) {
        LogPrintfA(2, "Zones: not packed zone data of version %u", ZN_DATA_VERSION);
        return false;
    }
    Put(out, ZN_DATA_MAGIC);
    Put(out, ZN_DATA_VERSION);
    return true;
}

// Steps over the header of a packed chunk. No size is asked for, hence the null, so whoever reads
// the body must consume exactly what it holds for the next chunk to be found.
bool PackedChunk(BufCursor& in, u32 tag) {
    const u8* p = in.Current();
    const u8* start = p;
    if (!MsChunkRead(kPacked, &p, in.Current() + in.Left(), tag, nullptr)) {
        LogPrintfA(2, "Zones: packed chunk %u missing", tag);
        return false;
    }
    return in.Skip(u64(p - start));
}

// MsChunkRead moves only the local `p`. `in` still stands at the chunk's header afterwards, so
// Take yields header and body in one piece.
bool CopySized(BufCursor& in, u32 tag, TArray<u8>* out) {
    const u8* p = in.Current();
    u32 size = 0;
    if (!MsChunkRead(kSized, &p, in.Current() + in.Left(), tag, &size)) {
        LogPrintfA(2, "Zones: chunk %u missing or cut short", tag);
        return false;
    }
    const u64 n = MS_CHUNK_SIZED_HEADER + u64(size);
    PutBytes(out, in.Take(n), n);
    return true;
}

// The ids the import will give the definitions, in its order: an id given
// twice fails it.
bool ClaimId(TArray<u8>* taken, u32 id) {
    if (!taken->Count())
        taken->Push(1);  // slot 0 stays empty
    // Id 0 takes the slot after the highest one so far, as ZnDefCreate does while its free list is
    // empty: ids 0, 5, 0 become 1, 5 and 6.
    if (id == 0)
        id = taken->Count();
    if (id < taken->Count() && (*taken)[id]) {
        LogPrintfA(2, "Zones: zone definition id %u given twice", id);
        return false;
    }
    while (taken->Count() <= id)
        taken->Push(0);
    (*taken)[id] = 1;
    return true;
}

// Copies the definitions as the import will take them; `models` counts
// their models, the names the import reads and the ground cover indexes.
bool Definitions(BufCursor& in, TArray<u8>* out, u64* models) {
    u32 count = 0;
    if (!PackedChunk(in, ZN_TAG_DEFS) || !in.Read(&count))
        return false;
    u32 field = 0;
    // The body's length is not known yet, so 0 is passed and `field` is kept for MsChunkEnd.
    // Coverage knows its size beforehand and needs neither.
    MsChunkBegin(kSized, ZN_TAG_DEFS, 0, &field, out);
    Put(out, count);
    TArray<u8> taken;
    for (u32 i = 0; i < count; ++i) {
        ZnDefRecord r = {};
        if (!in.Read(&r.id))
            return false;
        // Skips the definition's name, 16-bit units up to and including the zero one. `c` starts
        // at 1 only so that the loop is entered.
        for (u16 c = 1; c;)
            if (!in.Read(&c))
                return false;
        if (!in.Read(&r.layerCount) || !in.Read(&r.modelCount))
            return false;
        // Widened to 64 bits before multiplying, so that huge counts cannot wrap round to a small
        // number of bytes.
        const u64 l = r.layerCount;
        const u64 bytes = l * ZN_LAYER_BYTES + u64(r.modelCount) * ZN_MODEL_BYTES;
        // The arrays end strictly before the end of the data.
        if (bytes >= in.Left()) {
            LogPrintfA(2, "Zones: zone definition %u cut short", r.id);
            return false;
        }
        const u8* arrays = in.Take(bytes);
        // ZnDefCheckRecord reads only these two arrays besides the counts and the id. With 3
        // layers the scale variations start at byte 48, after four 4-byte arrays, and the models
        // per layer at byte 63.
        r.scaleVariation = arrays + 16 * l;
        r.perLayer = arrays + 21 * l;
        if (!ZnDefCheckRecord(r) || !ClaimId(&taken, r.id))
            return false;
        *models += r.modelCount;
        Put(out, r.id);
        Put(out, r.layerCount);
        Put(out, r.modelCount);
        PutBytes(out, arrays, bytes);
    }
    MsChunkEnd(kSized, field, out);
    return true;
}

// The ground-cover list, copied as it is once the import can take it: each
// index names one of the definitions' models.
bool GroundCover(BufCursor& in, u64 models, TArray<u8>* out) {
    const u8* p = in.Current();
    u32 size = 0;
    if (!MsChunkRead(kSized, &p, in.Current() + in.Left(), ZN_TAG_GROUND_COVER, &size)) {
        LogPrintfA(2, "Zones: chunk %u missing or cut short", ZN_TAG_GROUND_COVER);
        return false;
    }
    // The list is checked through a cursor of its own; `in` stays at the header until CopySized
    // takes the whole chunk.
    BufCursor body(p, size);
    u8 count = 0;
    if (!body.Read(&count))
        return false;
    for (u32 i = 0; i < count; ++i) {
        u32 index = 0;
        if (!body.Read(&index))
            return false;
        if (index >= models) {
            LogPrintfA(2, "Zones: ground-cover model %u of %llu names", index,
                       static_cast<unsigned long long>(models));
            return false;
        }
    }
    // Half a byte for each model, rounded up: 5 models need 3 bytes.
    if (!body.Take((u32(count) + 1) / 2)) {
        LogPrintfA(2, "Zones: ground-cover list cut short");
        return false;
    }
    return CopySized(in, ZN_TAG_GROUND_COVER, out);
}


// Builds the zones in the scratch store first and writes them in a second loop, because the
// offsets and the final coverage bytes are taken from the store after ZnZoneTrim.
bool Zones(BufCursor& in, ZoneSet* scratch, TArray<u8>* out) {
    u32 count = 0;
    if (!PackedChunk(in, ZN_TAG_ZONES) || !in.Read(&count))
        return false;
    ZnZoneStore& store = scratch->store;
    TArray<u32> ids;
    TArray<Vec2> vertices;
    for (u32 i = 0; i < count; ++i) {
        u32 id = 0, vertexCount = 0;
        u8 seed = 0;
        u16 code = 0;
        if (!in.Read(&id) || !in.Read(&seed) || !in.Read(&code) || !in.Read(&vertexCount))
            return false;
        const u8* bytes = in.Take(u64(vertexCount) * sizeof(Vec2));
        if (!bytes) {
            LogPrintfA(2, "Zones: zone %u cut short", i);
            return false;
        }
        // The import drops zones of over 100 vertices anyway; the tree of a
        // huge polygon would cost far more than it is worth.
        if (!ZnZoneReadVertices(i, vertexCount, bytes, &vertices))
            continue;
        // Starts from the first vertex, so ZnZoneReadVertices must have left at least one.
        float b[4] = {vertices[0].x, vertices[0].y, vertices[0].x, vertices[0].y};
        for (const Vec2& v : vertices) {
            b[0] = v.x < b[0] ? v.x : b[0];
            b[1] = v.y < b[1] ? v.y : b[1];
            b[2] = v.x > b[2] ? v.x : b[2];
            b[3] = v.y > b[3] ? v.y : b[3];
        }
        i32 rect[4];
        ZnCoverageRect(b, scratch->bounds, rect);
        // Four cells share a byte: a rectangle 40 cells wide and 10 high needs 10 * 10 = 100
        // bytes. The limit is tested before the zone is created.
        const u64 need = u64(rect[2] - rect[0]) / 4 * u64(rect[3] - rect[1]);
        if (store.coverage.Count() + need > kCoverageLimit) {
            LogPrintfA(2, "Zones: zone coverage beyond %llu bytes", static_cast<unsigned long long>(kCoverageLimit));
            return false;
        }
        const float altitude = float(code) * ZN_ALTITUDE_STEP + ZN_ALTITUDE_BASE;
        // The scratch set has no definitions, so id 0 goes in and the real id is kept in `ids`.
        // The last argument is null where the import passes the stored coverage.
        ZnZoneCreate(&store, &scratch->defs, 0, vertexCount, vertices.Ptr(), seed, altitude, nullptr);
        // Pushed only for zones that were created, which keeps `ids` in step with store.zones when
        // a zone is dropped.
        ids.Push(id);
    }
    ZnZoneTrim(&store);
    u32 field = 0;
    MsChunkBegin(kSized, ZN_TAG_ZONES, 0, &field, out);
    Put(out, store.zones.Count());
    for (u32 i = 0; i < store.zones.Count(); ++i) {
        const ZnZone* zone = store.zones[i];
        // The order and widths of these fields are those in which the import's Zones reads them
        // back.
        Put(out, ids[i]);
        Put(out, u8(zone->seed));
        Put(out, zone->altitude);
        Put(out, zone->vertexCount);
        PutBytes(out, reinterpret_cast<const u8*>(ZnZoneVertices(&store, zone)),
                 u64(zone->vertexCount) * sizeof(Vec2));
        Put(out, zone->coverageOffset);
        Put(out, zone->coverage);
    }
    MsChunkEnd(kSized, field, out);
    return true;
}

void Coverage(const ZoneSet* scratch, TArray<u8>* out) {
    const TArray<u8>& bytes = scratch->store.coverage;
    MsChunkBegin(kSized, ZN_TAG_COVERAGE, bytes.Count(), nullptr, out);
    PutBytes(out, bytes.Ptr(), bytes.Count());
}

}  // namespace

// Appends to `out` and leaves its earlier content alone; on failure everything added since `start`
// is cut off again.
bool ZnBloat(const float bounds[4], u32 mapFlags, const u8* data, u32 size, TArray<u8>* out) {
    ASSERT(out);
    if (!data) {
        LogPrintfA(2, "Zones: no data to bloat");
        return false;
    }
    // Cells of the coverage grid are counted in 32-bit integers.
    for (u32 i = 0; i < 4; ++i) {
        // The negated comparison also refuses a NaN bound.
        if (!(std::fabs(bounds[i]) < 4.0e8f)) {
            LogPrintfA(2, "Zones: map bounds out of range");
            return false;
        }
    }
    const u32 start = out->Count();
    BufCursor in(data, size);
    ZoneSet* scratch = ZnNewSet(bounds, mapFlags, false);
    u64 models = 0;
    bool ok = Header(in, out) && Definitions(in, out, &models) && GroundCover(in, models, out) &&
              Zones(in, scratch, out);
    if (ok) {
        // The packed data has no such chunk. It goes between the zones and the end chunk, where
        // the import looks for it.
        Coverage(scratch, out);
        ok = CopySized(in, ZN_TAG_END, out);
    }
    ZnDestroy(scratch);
    if (!ok) {
        LogPrintfA(2, "Zones: Failed to bloat data.");
        out->SetCount(start);
    }
    return ok;
}
