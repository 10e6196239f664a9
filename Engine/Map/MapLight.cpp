// The Light and VisData components.
#include "Engine/Map/MapLight.h"

#include <cmath>
#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/BufCursor.h"
#include "Engine/Map/MapLog.h"
#include "Engine/Map/MapVis.h"

namespace {

constexpr float kBlockSize = 3072.0f;
constexpr u32 kLightChunk = 64;
constexpr u32 kDefChunk = 9;

// Lowers one entry and never raises it: with scale 2 and base 10, d = 5 gives 20, so a top of 35
// becomes 20 while a top of 12 stays. A byte of 0 leaves the entry alone instead of standing for
// the base. Null entries make this a no-op, which lets Decode check a profile without applying it.
void Apply(MapVisDataEntry* entries, u32 index, u8 d, const MapVisDataProfileHead& head) {
    if (!entries || !d)
        return;
    const float value = float(d) * head.scale + head.base;
    if (value < entries[index].top)
        entries[index].top = value;
}

// Walks the profile at `offset` of the body, applying it when `entries` is
// given. False when it leaves the body, a run passes the last entry or it
// does not end exactly there.
bool Decode(const TArray<u8>& body, u32 offset, MapVisDataEntry* entries) {
    const u32 size = body.Count();
    // The sum is formed in 64 bits because an offset near the top of the u32 range would wrap in
    // 32 and pass the test.
    if (u64(offset) + sizeof(MapVisDataProfileHead) > size)
        return false;
    MapVisDataProfileHead head;
    std::memcpy(&head, body.Ptr() + offset, sizeof head);
    const u8* p = body.Ptr() + offset + sizeof head;
    const u8* end = body.Ptr() + size;
    u32 index = 0;
    // Bytes are literals until one repeats its predecessor; the byte after such a pair counts
    // further copies, so 7 7 3 fills five entries. -1 equals no byte, so the first byte is a
    // literal.
    i32 previous = -1;
    while (index < MAP_VISDATA_ENTRIES) {
        if (p == end)
            return false;
        const u8 d = *p++;
        Apply(entries, index++, d, head);
        if (d != previous) {
            previous = d;
            continue;
        }
        // The count must follow even when the pair has just filled the last entry; only 0 is
        // accepted there.
        if (p == end)
            return false;
        const u32 run = *p++;
        if (run > MAP_VISDATA_ENTRIES - index)
            return false;
        for (u32 k = 0; k < run; ++k)
            Apply(entries, index++, d, head);
        // Starts afresh after a run, so in 7 7 3 7 the last 7 is a literal and not a repeat that
        // needs another count.
        previous = -1;
    }
    return true;
}

// Blocks along one side of the map; 0 for an unusable extent.
u32 Blocks(float lo, float hi) {
    // A partial block counts as a whole one: an extent of 6144 gives 2 and 6145 gives 3. NaN fails
    // the comparisons below and ends as 0.
    const double n = std::ceil((double(hi) - double(lo)) / kBlockSize);
    return n >= 1.0 && n <= 65536.0 ? u32(n) : 0;
}

}  // namespace

float MapLightIntensity(u8 byte) {
    // Byte 128 is the zero point: 128 * 0.234375 - 30 = 0.
    return float(byte) * 0.234375f - 30.0f;
}

MapLight* MapLightCreate() {
    MapLight* set = new MapLight;
    set->defs.SetChunk(kDefChunk);
    set->lights.SetChunk(kLightChunk);
    return set;
}

bool MapLightImport(MapLight* set, u32 size, const u8* data) {
    ASSERT(set);
    BufCursor in(data, data ? size : 0);
    MapLightHeader h;
    if (!in.Read(&h) || h.magic != MAP_LIGHT_MAGIC || h.version != MAP_LIGHT_VERSION ||
        u64(h.count) * sizeof(MapLightRecord) > in.Left())
        return false;
    for (u32 i = 0; i < h.count; ++i) {
        MapLightRecord r;
        const bool read = in.Read(&r);
        ASSERT(read);  // the count was checked against the size
        // The colour bytes are packed with the first one lowest: {0x10, 0x20, 0x30} becomes
        // 0x302010.
        const MapLightDef def = {float(r.x),
                                 float(r.y),
                                 float(r.z),
                                 u32(r.color[0]) | u32(r.color[1]) << 8 | u32(r.color[2]) << 16,
                                 MapLightIntensity(r.intensity),
                                 float(r.rangeNear),
                                 float(r.rangeFar)};
        // Import appends, so a second call adds to the set. Both arrays are pushed once per
        // record, which keeps defs[i] and lights[i] the same light.
        set->defs.Push(def);
        HGrLight light = GrLightCreate(GR_LIGHT_POINT, def.color, def.intensity);
        GrLightSetColor(light, def.color, def.intensity);
        const float position[3] = {def.x, def.y, def.z};
        GrLightSetPosition(light, position, 0);
        GrLightSetRange(light, def.rangeNear, def.rangeFar);
        set->lights.Push(light);
    }
    return true;
}

void MapLightDestroy(MapLight* set) {
    if (!set)
        return;
    // The set owns its light handles, so they are closed before the array that holds them goes.
    for (u32 i = 0; i < set->lights.Count(); ++i)
        HandleClose(set->lights[i]);
    delete set;
}

MapVisData* MapVisDataImport(const MapRect& rect, u32 size, const u8* data) {
    BufCursor in(data, data ? size : 0);
    MapVisDataHeader h;
    if (!in.Read(&h) || h.magic != MAP_VISDATA_MAGIC || h.version != MAP_VISDATA_VERSION) {
        MapLogPrintf(2, u"Map: the visibility data has a wrong header");
        return nullptr;
    }
    const u8* body = in.Take(h.bodySize);
    const u32 width = Blocks(rect.x0, rect.x1);
    const u32 height = Blocks(rect.y0, rect.y1);
    // The body opens with one u32 offset per block, and that table must fit. The check also keeps
    // width * height below 2^30, so the 32-bit product that bounds the loop below cannot overflow.
    if (!body || !width || !height || u64(width) * height * sizeof(u32) > h.bodySize) {
        MapLogPrintf(2, u"Map: the visibility data does not fit its map");
        return nullptr;
    }
    MapVisData* set = new MapVisData;
    set->width = width;
    set->height = height;
    set->body.SetCount(h.bodySize);
    if (h.bodySize)
        std::memcpy(set->body.Ptr(), body, h.bodySize);
    // The profiles are decoded on camera moves, long after the load: a
    // broken one drops the data here rather than failing later.
    for (u32 i = 0; i < width * height; ++i) {
        u32 offset;
        std::memcpy(&offset, set->body.Ptr() + u64(i) * sizeof offset, sizeof offset);
        // With null entries the profile is walked but nothing is written. Offsets count from the
        // start of the body, not from the end of the table.
        if (offset != MAP_VISDATA_NONE && !Decode(set->body, offset, nullptr)) {
            MapLogPrintf(2, u"Map: the visibility data of block %u is broken; the map runs without it", i);
            MapVisDataDestroy(set);
            return nullptr;
        }
    }
    MapVisSetHeightBias(float(h.bias));
    return set;
}

void MapVisDataDestroy(MapVisData* set) {
    delete set;
}

void MapVisDataQuery(const MapVisData* set, i32 cx, i32 cy, MapVisDataEntry entries[MAP_VISDATA_ENTRIES]) {
    ASSERT(set && entries);
    if (cx < 0 || cy < 0 || u32(cx) >= set->width || u32(cy) >= set->height)
        return;
    u32 offset;
    // The table is row-major: block (2, 1) of a map 5 blocks wide is index 7, read from byte 28.
    std::memcpy(&offset, set->body.Ptr() + (u64(cy) * set->width + u32(cx)) * sizeof offset, sizeof offset);
    if (offset == MAP_VISDATA_NONE)
        return;
    const bool decoded = Decode(set->body, offset, entries);
    ASSERT_MSG(decoded, "visibility profile checked at import");
}

const MapLightOps g_mapLightOps = {MapLightCreate, MapLightImport, MapLightDestroy};
const MapVisDataOps g_mapVisDataOps = {MapVisDataImport, MapVisDataDestroy};
