/*
 * Decodes the packed environment component into a new EnvState, and frees such states. One cursor
 * moves through the data in a fixed order: header, eight record tables, default environment,
 * further environments, tags, optional outlines, end tag. The order matters, since index records
 * point into the tables, the default seeds the other environments, and tags and outlines name
 * environments by index. Strings are borrowed from the caller's list while decoding and swapped
 * for interned ones once a setting is complete. A failing step ends the import, and the partly
 * filled state is freed.
 */
#include "Engine/Map/EnvData.h"

#include <cstddef>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/HashBytes.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Map/EnvNames.h"
#include "Engine/Map/MapLog.h"
#include "Engine/Map/MsChunk.h"

namespace {

// The component is stored packed only: tags without sizes.
constexpr u32 kPacked = 1;
constexpr float kAngleStep = 0.024543693f;  // 2 pi / 256
constexpr float kHalfPi = 1.5707964f;
constexpr float kTwoPi = 6.2831855f;

#pragma pack(push, 1)
// These structs mirror the stored bytes without padding and are filled by MemCopy, so the data
// needs no alignment. Adding or resizing a field changes the format and trips the size checks
// below.
struct CloudRecord {
    u8 opacity;
    u8 alphaFade;
    u32 altitude;
    u8 tiling;
    u8 scrollSpeed;
    u16 texture;
};
struct PostRecord {
    u8 bloom;
    u8 saturation;
    u8 tintAmount;
    u8 tintColor[3];
};
struct FogRecord {
    u8 color[3];
    u32 start;
    u32 end;
    i32 hazeStart;
    i32 hazeEnd;
};
struct LightRecord {
    u8 ambientColor[3];
    u8 ambientIntensity;
    u8 sunColor[3];
    u8 sunIntensity;
};
struct NameRecord {
    u16 name;
};
struct SkyRecord {
    u8 domeScale;
    u16 textures[3];
    u16 sunTexture;
    u8 hazeDistance;
    u16 scrollSpeed1;
    u16 scrollSpeed2;
    u8 sunSize;
    u8 hazeOffset;  // the 16-byte form only
};
struct WaterRecord {
    u8 kind;
    u32 flags;
    float level;
    float params[9];
    u8 colors[2][4];
    u16 textures[2];
};
struct WindRecord {
    u8 azimuth;
    u8 elevation;
    u8 gust;
    u8 speed;
};
struct IndexRecord {
    u16 index[ENV_TABLE_COUNT];
};
struct DefaultRecord {
    IndexRecord indexes;
    u8 sunElevation;
};
struct TaggedRecord {
    IndexRecord indexes;
    i32 centreX;
    i32 centreY;
    u32 innerRadius;
    u32 outerRadius;
};
struct TagRecord {
    u16 id;
    u16 environment;
    u8 flags;
};
struct OutlineHeader {
    u8 count;
    u16 environment;
};
#pragma pack(pop)
static_assert(sizeof(CloudRecord) == 10);
static_assert(sizeof(PostRecord) == 6);
static_assert(sizeof(FogRecord) == 19);
static_assert(sizeof(LightRecord) == 8);
static_assert(sizeof(NameRecord) == 2);
static_assert(sizeof(SkyRecord) == 16);
static_assert(sizeof(WaterRecord) == 57);
static_assert(sizeof(WindRecord) == 4);
static_assert(sizeof(DefaultRecord) == 17);
static_assert(sizeof(TaggedRecord) == 32);
static_assert(sizeof(TagRecord) == 5);
static_assert(sizeof(OutlineHeader) == 3);
constexpr u32 kSkyShortSize = 15;

// Indexed by chunk tag, in the order of the tables. The sky's size is taken from the header's
// version word instead.
constexpr u32 kRecordSizes[ENV_TABLE_COUNT] = {
    sizeof(CloudRecord), sizeof(PostRecord),  sizeof(FogRecord),   sizeof(LightRecord),
    sizeof(NameRecord),  sizeof(SkyRecord),   sizeof(WaterRecord), sizeof(WindRecord),
};
// Table k's group bit: tables 4 to 7 skip bit 4.
constexpr u32 kGroupBits[ENV_TABLE_COUNT] = {
    ENV_GROUP_CLOUD, ENV_GROUP_POST, ENV_GROUP_FOG, ENV_GROUP_LIGHT,
    ENV_GROUP_NAME,  ENV_GROUP_SKY,  ENV_GROUP_WATER, ENV_GROUP_WIND,
};

// `records` points into the caller's data, so a table is valid only during the import. `size` is
// the stored record size, which for the sky may be smaller than its struct.
struct Table {
    const u8* records;
    u32 count;
    u32 size;
};

// Lives for one EnvDataImport call. The names point into the caller's list, and `state` is freed
// by EnvDataImport if a step fails.
struct Import {
    const u8* cursor;
    const u8* end;
    TArray<const char16_t*> names;
    Table tables[ENV_TABLE_COUNT] = {};
    EnvState* state;
};

template <class T>
bool Read(Import* im, T* out, u32 size = sizeof(T)) {
    // Compares with the bytes left rather than advancing the pointer first, so it cannot run past
    // the end. On failure neither the output nor the cursor changes.
    if (u64(im->end - im->cursor) < size)
        return false;
    MemCopy(out, im->cursor, size);
    im->cursor += size;
    return true;
}

bool ReadTag(Import* im, u32 tag) {
    return MsChunkRead(kPacked, &im->cursor, im->end, tag, nullptr);
}

// A tag and a 16-bit count of records of `size` bytes that all fit.
bool ReadCounted(Import* im, u32 tag, u32 size, u16* count) {
    // Because the whole block is checked here, callers can read its records without testing each
    // Read.
    return ReadTag(im, tag) && Read(im, count) && u64(*count) * size <= u64(im->end - im->cursor);
}

// Maps 0 to 255 onto 0 up to just below 1: 128 gives 0.5, 255 gives about 0.996.
float Fraction(u8 b) {
    return float(b) / 256.0f;
}

void Colour(u8 out[3], const u8 in[3]) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
}

// A string index of the component's names; false when beyond them.
bool String(const Import* im, u16 index, const char16_t** out) {
    // The marker for no string is a valid answer: null with success.
    if (index == ENV_NO_STRING) {
        *out = nullptr;
        return true;
    }
    if (index >= im->names.Count()) {
        MapLogPrintf(2, u"Environment: string %u beyond the %u names", u32(index), im->names.Count());
        return false;
    }
    *out = im->names[index];
    return true;
}

// The index must already be checked against the table's count, as DecodeIndexes does. Only the
// stored size is copied into a zeroed record, so fields that a shorter form lacks read as 0.
template <class T>
T Record(const Import* im, u32 table, u16 index) {
    T r = {};
    MemCopy(&r, im->tables[table].records + u64(index) * im->tables[table].size, im->tables[table].size);
    return r;
}

// The eight groups an index record points at, over `p`, with the
// component's own (not yet interned) names. `p` is left alone on failure.
bool DecodeIndexes(const Import* im, const IndexRecord& ix, EnvParams* p) {
    // Starting from `p` carries over what the index record does not hold: centre, radii and sun
    // elevation.
    EnvParams v = *p;
    v.groups = 0;
    for (u32 k = 0; k < ENV_TABLE_COUNT; ++k) {
        // Index 0 leaves the group's bit clear, yet record 0 is still decoded for its values.
        // Hence every table needs at least one record; with an empty one even index 0 fails.
        if (ix.index[k] >= im->tables[k].count)
            return false;
        if (ix.index[k])
            v.groups |= kGroupBits[k];
    }

    const auto cloud = Record<CloudRecord>(im, ENV_CHUNK_CLOUDS, ix.index[0]);
    v.cloud.opacity = Fraction(cloud.opacity);
    v.cloud.alphaFade = Fraction(cloud.alphaFade);
    v.cloud.altitude = float(cloud.altitude);
    // Ranges from 1 to just under 16: byte 128 gives 8.5.
    v.cloud.tiling = float(cloud.tiling) * 15.0f / 256.0f + 1.0f;
    v.cloud.scrollSpeed = Fraction(cloud.scrollSpeed);

    const auto post = Record<PostRecord>(im, ENV_CHUNK_POST, ix.index[1]);
    v.post.bloom = Fraction(post.bloom);
    v.post.saturation = Fraction(post.saturation);
    v.post.tintAmount = Fraction(post.tintAmount);
    Colour(v.post.tintColor, post.tintColor);

    const auto fog = Record<FogRecord>(im, ENV_CHUNK_FOG, ix.index[2]);
    Colour(v.fog.color, fog.color);
    v.fog.start = float(fog.start);
    v.fog.end = float(fog.end);
    v.fog.hazeStart = float(fog.hazeStart);
    v.fog.hazeEnd = float(fog.hazeEnd);

    const auto light = Record<LightRecord>(im, ENV_CHUNK_LIGHT, ix.index[3]);
    Colour(v.light.ambientColor, light.ambientColor);
    v.light.ambientIntensity = Fraction(light.ambientIntensity);
    Colour(v.light.sunColor, light.sunColor);
    v.light.sunIntensity = Fraction(light.sunIntensity);

    const auto name = Record<NameRecord>(im, ENV_CHUNK_NAMES, ix.index[4]);
    const auto sky = Record<SkyRecord>(im, ENV_CHUNK_SKY, ix.index[5]);  // short form: haze offset 0
    v.sky.domeScale = Fraction(sky.domeScale);
    v.sky.hazeOffset = Fraction(sky.hazeOffset);
    v.sky.hazeDistance = Fraction(sky.hazeDistance);
    // Signed speed around the middle value: 0 gives -1, 32768 gives 0, 65535 just under 1.
    v.sky.scrollSpeed1 = float(sky.scrollSpeed1) / 32768.0f - 1.0f;
    v.sky.scrollSpeed2 = float(sky.scrollSpeed2) / 32768.0f - 1.0f;
    v.sky.sunSize = Fraction(sky.sunSize);

    const auto water = Record<WaterRecord>(im, ENV_CHUNK_WATER, ix.index[6]);
    if (water.kind >= ENV_WATER_KINDS)
        return false;
    v.water.kind = water.kind;
    v.water.flags = water.flags;
    v.water.level = water.level;
    for (u32 i = 0; i < 9; ++i)
        v.water.params[i] = water.params[i];
    MemCopy(v.water.colors, water.colors, sizeof water.colors);

    const auto wind = Record<WindRecord>(im, ENV_CHUNK_WIND, ix.index[7]);
    v.wind.azimuth = float(wind.azimuth) * kAngleStep;
    v.wind.elevation = float(wind.elevation) * kAngleStep;
    // Angles past a quarter turn become negative: byte 240 is about 5.89, which turns into -0.39.
    if (v.wind.elevation > kHalfPi)
        v.wind.elevation -= kTwoPi;
    v.wind.gust = Fraction(wind.gust);
    // The factor is 1000 / 256, so byte 128 gives 500.
    v.wind.speed = float(wind.speed) * 3.90625f;

    // Names come last and go into the copy, so a bad index leaves nothing to undo; the pointers
    // are still borrowed.
    if (!String(im, cloud.texture, &v.cloud.texture) || !String(im, name.name, &v.name) ||
        !String(im, sky.textures[0], &v.sky.textures[0]) || !String(im, sky.textures[1], &v.sky.textures[1]) ||
        !String(im, sky.textures[2], &v.sky.textures[2]) || !String(im, sky.sunTexture, &v.sky.sunTexture) ||
        !String(im, water.textures[0], &v.water.textures[0]) ||
        !String(im, water.textures[1], &v.water.textures[1]))
        return false;
    *p = v;
    return true;
}

bool ReadHeader(Import* im) {
    u32 magic = 0, version = 0;
    // The low half of the version word is the version proper; the high half selects the long sky
    // record when not zero. This must run before ReadTables, which relies on the sky size set
    // here.
    if (!Read(im, &magic) || !Read(im, &version) || magic != ENV_DATA_MAGIC ||
        (version & 0xFFFF) != ENV_DATA_VERSION)
        return false;
    im->tables[ENV_CHUNK_SKY].size = version >> 16 ? sizeof(SkyRecord) : kSkyShortSize;
    return true;
}

bool ReadTables(Import* im) {
    for (u32 k = 0; k < ENV_TABLE_COUNT; ++k) {
        Table& t = im->tables[k];
        if (k != ENV_CHUNK_SKY)
            t.size = kRecordSizes[k];
        u16 count = 0;
        if (!ReadCounted(im, k, t.size, &count))
            return false;
        t.records = im->cursor;
        t.count = count;
        im->cursor += u64(count) * t.size;
    }
    return true;
}

bool ReadDefault(Import* im) {
    EnvSetting& d = im->state->defaultEnv;
    DefaultRecord r;
    if (!ReadTag(im, ENV_CHUNK_DEFAULT) || !Read(im, &r))
        return false;
    // Any names held before must be released now, because DecodeIndexes overwrites the pointers
    // with borrowed ones.
    EnvParamsReleaseNames(&d.params);
    d.params.sunElevation = float(r.sunElevation) * kAngleStep;
    if (!DecodeIndexes(im, r.indexes, &d.params))
        return false;
    d.tag = nullptr;
    EnvParamsTakeNames(&d.params);
    // The default counts as supplying every group, even those whose index was 0.
    d.params.groups = ENV_GROUPS_ALL;
    return true;
}

bool ReadEnvironments(Import* im) {
    u16 count = 0;
    if (!ReadCounted(im, ENV_CHUNK_ENVIRONMENTS, sizeof(TaggedRecord), &count))
        return false;
    TArray<EnvSetting*>& all = im->state->environments;
    all.Reserve(all.Count() + count);
    for (u32 i = 0; i < count; ++i) {
        TaggedRecord r;
        Read(im, &r);
        // The copied name pointers belong to the default. DecodeIndexes replaces all of them, so
        // `p` holds no references until EnvParamsTakeNames and can simply be dropped on failure.
        EnvParams p = im->state->defaultEnv.params;
        p.centreX = float(r.centreX);
        p.centreY = float(r.centreY);
        // Converted before multiplying, since the square of a radius such as 70000 no longer fits
        // 32 bits.
        p.innerRadiusSq = float(r.innerRadius) * float(r.innerRadius);
        p.outerRadiusSq = float(r.outerRadius) * float(r.outerRadius);
        if (!DecodeIndexes(im, r.indexes, &p))
            return false;
        EnvParamsTakeNames(&p);
        auto* e = new (MEMALLOC(sizeof(EnvSetting), MEM_FLAG_ZERO)) EnvSetting;
        e->params = p;
        // Taken before the push, so it equals the setting's position in the array, which tags and
        // outlines refer to.
        e->index = i32(all.Count());
        all.Push(e);
    }
    return true;
}

bool ReadTags(Import* im) {
    u16 count = 0;
    if (!ReadCounted(im, ENV_CHUNK_TAGS, sizeof(TagRecord), &count))
        return false;
    EnvState* s = im->state;
    for (u32 i = 0; i < count; ++i) {
        TagRecord r;
        Read(im, &r);
        // A reserved index stands for the default environment and is stored as -1 in the tag.
        const bool toDefault = r.environment == ENV_DEFAULT_INDEX;
        if (!toDefault && r.environment >= s->environments.Count()) {
            MapLogPrintf(2, u"Environment: tag %u names environment %u of %u", u32(r.id), u32(r.environment),
                         s->environments.Count());
            return false;
        }
        auto* tag = new (MEMALLOC(sizeof(EnvTag), MEM_FLAG_ZERO)) EnvTag;
        tag->id = r.id;
        tag->environment = toDefault ? -1 : i32(r.environment);
        tag->hidden = r.flags & 1;
        // EnvTagFind must hash the id the same way. If several tags name one environment, all stay
        // findable, but the setting points back to the last one.
        s->tags.Add(tag, HashDword(tag->id));
        (toDefault ? &s->defaultEnv : s->environments[r.environment])->tag = tag;
    }
    return true;
}

bool ReadOutlines(Import* im) {
    const u8* before = im->cursor;
    if (!ReadTag(im, ENV_CHUNK_OUTLINES)) {
        // Outlines are optional: the cursor goes back so that the end tag can be read from the
        // same place.
        im->cursor = before;
        return true;
    }
    u16 count = 0;
    if (!Read(im, &count))
        return false;
    EnvState* s = im->state;
    for (u32 i = 0; i < count; ++i) {
        OutlineHeader h;
        // The points are checked as a block, so the reads in the loop below cannot fail.
        if (!Read(im, &h) || u64(h.count) * sizeof(Vec2) > u64(im->end - im->cursor))
            return false;
        if (h.environment >= s->environments.Count()) {
            MapLogPrintf(2, u"Environment: outline of environment %u of %u", u32(h.environment),
                         s->environments.Count());
            return false;
        }
        EnvSetting* e = s->environments[h.environment];
        for (u32 k = 0; k < h.count; ++k) {
            Vec2 point;
            Read(im, &point);
            e->outline.Push(point);
        }
        // An outline without points leaves the circle as it was.
        if (e->outline.Count()) {
            Vec2 centre;
            // The outline's own centre and radius replace those of the stored record; the inner
            // radius is kept. A second outline for the same environment adds its points, and the
            // circle is computed again over all of them.
            PolyCentre(e->outline.Ptr(), e->outline.Count(), &centre, &e->params.outerRadiusSq);
            e->params.centreX = centre.x;
            e->params.centreY = centre.y;
        }
    }
    return true;
}

// Settings are constructed in MEMALLOC memory, so the destructor is called by hand before MemFree.
void FreeSetting(EnvSetting* e) {
    EnvParamsReleaseNames(&e->params);
    e->~EnvSetting();
    MemFree(e);
}

// The one list of strings in EnvParams. A string field added there must be added here too, or it
// would still point into the caller's names after the import.
template <class F>
void ForEachName(EnvParams* p, F f) {
    f(&p->cloud.texture);
    f(&p->name);
    for (const char16_t*& t : p->sky.textures)
        f(&t);
    f(&p->sky.sunTexture);
    for (const char16_t*& t : p->water.textures)
        f(&t);
}

}  // namespace

// The tag table links through a node inside EnvTag, so a tag has to leave the table before its
// memory is freed.
EnvState::EnvState() {
    environments.SetChunk(64);
    tags.Initialize(offsetof(EnvTag, node), 8);
}

// Swaps each borrowed pointer for an interned one and leaves null as it is. Each call has to be
// matched by one EnvParamsReleaseNames.
void EnvParamsTakeNames(EnvParams* params) {
    ForEachName(params, [](const char16_t** n) {
        if (*n)
            *n = EnvNameTake(*n);
    });
}

void EnvParamsReleaseNames(EnvParams* params) {
    // Clearing the pointers keeps a later release from giving up the same name twice.
    ForEachName(params, [](const char16_t** n) {
        EnvNameRelease(*n);
        *n = nullptr;
    });
}

EnvState* EnvDataImport(u32 size, const u8* data, const char16_t* names) {
    ASSERT(data || !size);
    auto* state = new (MEMALLOC(sizeof(EnvState), MEM_FLAG_ZERO)) EnvState;
    Import im;
    im.cursor = data;
    im.end = data + size;
    im.state = state;
    im.names.SetChunk(64);
    // The names lie back to back and an empty string ends the list; their order gives the indexes
    // used by the records. A null list means no names, so only the marker for no string resolves.
    for (const char16_t* n = names; n && *n; n += StrLenW(n) + 1)
        im.names.Push(n);
    const bool ok = ReadHeader(&im) && ReadTables(&im) && ReadDefault(&im) && ReadEnvironments(&im) &&
                    ReadTags(&im) && ReadOutlines(&im) && ReadTag(&im, ENV_CHUNK_END);
    if (!ok) {
        EnvDataFree(state);
        return nullptr;
    }
    return state;
}

// Accepts null and a state left half filled by a failed import.
void EnvDataFree(EnvState* state) {
    if (!state)
        return;
    for (EnvTag* t : state->tags) {
        state->tags.Remove(t);
        t->~EnvTag();
        MemFree(t);
    }
    for (EnvSetting* e : state->environments)
        FreeSetting(e);
    state->environments.Free();
    // The default setting is part of the state itself, so only its names are released, not its
    // memory.
    EnvParamsReleaseNames(&state->defaultEnv.params);
    state->~EnvState();
    MemFree(state);
}

EnvTag* EnvTagFind(const EnvState* state, u32 id) {
    // The id is compared as well, since the hash alone only narrows the search.
    return state->tags.Find(HashDword(id), [id](const EnvTag* t) { return t->id == id; });
}
