/*
 * Fills every row of the map component table with small fakes, so code that drives map loading and
 * conversion can run without the real components. Most handlers log the call through Record and
 * then go to one of the shared templates, which make, check or free a tagged block passed around
 * under the component's own pointer type. Parameters and mission have no such block and work on
 * the caller's struct or only log. One file-wide settings value, set by MapStandInConfigure, picks
 * the log and, by component bit, which imports and bloats fail and which bloats convert.
 */
#include "Engine/Map/MapStandIn.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Str.h"

namespace {

constexpr u32 kMagic = 0x4E495453;  // "STIN"

// The real contents behind each pointer the create and import handlers return. The pointer type is
// only a label, so a caller must not read component fields through it; Check and Destroy cast back
// and compare both members.
struct StandIn {
    u32 magic;
    u32 component;
};

MapStandInSettings s_settings;

// Tests bit number component of the mask: mask 0x0A holds components 1 and 3. The component must
// be below 32, since a wider shift of a u32 is undefined.
bool Has(u32 mask, u32 component) {
    return (mask >> component) & 1;
}

// Counts the strings in a list that are laid end to end and closed by an empty one. "ab", "c" and
// the closing empty string give 2; a null list or one that starts with the empty string gives 0.
u32 CountNames(const char16_t* names) {
    u32 n = 0;
    for (const char16_t* p = names; p && *p; p += StrLenW(p) + 1)
        ++n;
    return n;
}

// Appends one entry when a test has set a log, and does nothing otherwise. Data and names are kept
// only as whether they were given, plus a size and a count, so the log never points into the
// caller's buffers.
void Record(u32 component, u32 op, u32 size = 0, const u8* data = nullptr,
            const char16_t* names = nullptr) {
    if (s_settings.record)
        s_settings.record->Push({component, op, size, data != nullptr, names != nullptr, CountNames(names)});
}

// Makes the tagged block and hands it out as T. It must go back through Destroy of the same
// component, which matches the tag and frees it.
template <class T>
T* NewObject(u32 component) {
    auto* s = static_cast<StandIn*>(MEMALLOC(sizeof(StandIn), 0));
    *s = {kMagic, component};
    return reinterpret_cast<T*>(s);
}

template <class T>
T* Create(u32 component) {
    Record(component, MAP_STANDIN_CREATE);
    return NewObject<T>(component);
}

// The call is logged before the failure bit is looked at, so an import told to fail still shows up
// in the log. The data is never parsed: any bytes, even none, give an object.
template <class T>
T* Import(u32 component, u32 size, const u8* data, const char16_t* names = nullptr) {
    Record(component, MAP_STANDIN_IMPORT, size, data, names);
    return Has(s_settings.failImport, component) ? nullptr : NewObject<T>(component);
}

// The component is a template argument so that each instance has the plain one-pointer signature a
// table row takes. The call is logged first, then the assert demands a live block of this very
// component; null does not pass it.
template <class T, u32 C>
void Destroy(T* object) {
    Record(C, MAP_STANDIN_DESTROY);
    auto* s = reinterpret_cast<StandIn*>(object);
    ASSERT(s && s->magic == kMagic && s->component == C);
    // Wiped before the block is released, so the freed memory does not go back still carrying the
    // tag that marks a live object.
    s->magic = 0;
    MemFree(s);
}

template <class T, u32 C>
void Check(T* object) {
    auto* s = reinterpret_cast<StandIn*>(object);
    ASSERT(s && s->magic == kMagic && s->component == C);
}

// Without the convert bit it returns true and leaves out untouched, which stands for keeping the
// source bytes. With the bit it appends, so whatever out already held stays in front. Component 3
// with the bytes 07 08 adds A3 07 08. The failure bit wins over the convert bit.
bool Bloat(u32 component, u32 size, const u8* data, const char16_t* names, TArray<u8>* out) {
    Record(component, MAP_STANDIN_BLOAT, size, data, names);
    if (Has(s_settings.failBloat, component))
        return false;
    if (Has(s_settings.convertBloat, component)) {
        // The old count is the write position and has to be read before SetCount grows the array.
        // Ptr is fetched after the growth, as the storage may have moved.
        const u32 at = out->Count();
        out->SetCount(at + 1 + size);
        out->Ptr()[at] = MapStandInMark(component);
        // With no source bytes the output is the mark alone, and data may then be null.
        if (size)
            MemCopy(out->Ptr() + at + 1, data, size);
    }
    return true;
}

// Builds a rectangle around the origin with whole-numbered west and south halves. A width of 5
// gives a half of 2 and runs from -2 to 3, so an odd size keeps its full width. Logged as a
// create, although no object is made.
void ParamsFromSize(MapParams* p, MapSize size) {
    Record(MAP_COMP_PARAMS, MAP_STANDIN_CREATE);
    const float halfW = float(u32(size.width / 2)), halfH = float(u32(size.height / 2));
    *p = {};
    p->rect = {-halfW, -halfH, size.width - halfW, size.height - halfH};
    p->format = 0x03000020;
}

bool ParamsImport(MapParams* p, const char16_t*, u32 size, const u8* data) {
    Record(MAP_COMP_PARAMS, MAP_STANDIN_IMPORT, size, data);
    // The size is tested before any byte is read. A longer record is accepted and its tail
    // ignored; every failing path leaves the caller's params as they were.
    if (Has(s_settings.failImport, MAP_COMP_PARAMS) || size < MAP_STANDIN_PARAMS_SIZE)
        return false;
    u32 magic;
    MemCopy(&magic, data, 4);
    if (magic != MAP_STANDIN_PARAMS_MAGIC || data[4] != 2)
        return false;
    // Offsets follow the packed record: magic 0 to 3, version 4, rectangle 5 to 20, format 21 to
    // 24, identifier 25 to 40, which makes 41 bytes. The copies are bytewise because the fields
    // after the version are not aligned.
    MemCopy(&p->rect, data + 5, 16);
    MemCopy(&p->format, data + 21, 4);
    MemCopy(p->identifier, data + 25, 16);
    return true;
}

}  // namespace

// The settings are copied, but the log is held by pointer, so that array must outlive all calls
// made until the next configure.
void MapStandInConfigure(const MapStandInSettings* settings) {
    s_settings = settings ? *settings : MapStandInSettings{};
}

// Rows are filled by position, so the nulls keep the altitude handler in its place. The block
// height handler is null too, which makes TerrainBlock in the visibility code report failure and
// read the ground as flat.
const MapTerrainOps g_mapStandInTerrain = {
    [](const MapRect&, u32) { return Create<TerrainObject>(MAP_COMP_TERRAIN); },
    [](const MapRect&, u32, u32 size, const u8* data, const char16_t* names, MsProgress*) {
        return Import<TerrainObject>(MAP_COMP_TERRAIN, size, data, names);
    },
    Destroy<TerrainObject, MAP_COMP_TERRAIN>,
    [](MapBloatContext*, u32 size, const u8* data, MsProgress*, TArray<u8>* out) {
        return Bloat(MAP_COMP_TERRAIN, size, data, nullptr, out);
    },
    // Nothing to draw; the ground is flat at 0 everywhere.
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    [](TerrainObject* terrain, float, float, float, float* altitude, float normal[3]) {
        Check<TerrainObject, MAP_COMP_TERRAIN>(terrain);
        *altitude = 0;
        if (normal) {
            normal[0] = normal[1] = 0;
            // Heights grow downwards, so the normal of level ground points towards negative z.
            normal[2] = -1;
        }
        return true;
    },
};

const MapZonesOps g_mapStandInZones = {
    [](const MapRect&, u32) { return Create<ZonesObject>(MAP_COMP_ZONES); },
    [](const MapRect&, u32, u32 size, const u8* data, const char16_t* names) {
        return Import<ZonesObject>(MAP_COMP_ZONES, size, data, names);
    },
    Destroy<ZonesObject, MAP_COMP_ZONES>,
    [](MapBloatContext*, u32, u32 size, const u8* data, TArray<u8>* out) {
        return Bloat(MAP_COMP_ZONES, size, data, nullptr, out);
    },
    [](ZonesObject* zones, TerrainObject* terrain) {
        Check<ZonesObject, MAP_COMP_ZONES>(zones);
        Check<TerrainObject, MAP_COMP_TERRAIN>(terrain);
        Record(MAP_COMP_ZONES, MAP_STANDIN_SET_TERRAIN);
    },
    // The environment may be the real one.
    [](ZonesObject* zones, EnvState* environment) {
        Check<ZonesObject, MAP_COMP_ZONES>(zones);
        ASSERT(environment);
        Record(MAP_COMP_ZONES, MAP_STANDIN_SET_ENVIRONMENT);
    },
};

// The only bloat handler here that receives a names list and passes it on to the log; the others
// log none.
const MapPropsOps g_mapStandInProps = {
    [](const MapRect&) { return Create<Props>(MAP_COMP_PROPS); },
    [](const MapRect&, u32 size, const u8* data, const char16_t* names, u32) {
        return Import<Props>(MAP_COMP_PROPS, size, data, names);
    },
    Destroy<Props, MAP_COMP_PROPS>,
    [](u32 size, const u8* data, const char16_t* names, MsProgress*, TArray<u8>* out) {
        return Bloat(MAP_COMP_PROPS, size, data, names, out);
    },
};

const MapWaterOps g_mapStandInWater = {
    [] { return Create<MapWater>(MAP_COMP_WATER); },
    [](u32 size, const u8* data, const char16_t* names) {
        return Import<MapWater>(MAP_COMP_WATER, size, data, names);
    },
    Destroy<MapWater, MAP_COMP_WATER>,
};

// The mission belongs to the caller, so there is nothing to destroy. An import reports through its
// bool and leaves the struct untouched.
const MapMissionOps g_mapStandInMission = {
    [](MapMission*) { Record(MAP_COMP_MISSION, MAP_STANDIN_CREATE); },
    [](MapMission*, u32 size, const u8* data) {
        Record(MAP_COMP_MISSION, MAP_STANDIN_IMPORT, size, data);
        return !Has(s_settings.failImport, MAP_COMP_MISSION);
    },
};

const MapPathOps g_mapStandInPath = {
    [](const u32*, const MapPathEntry*, u32) { return Create<PathContext>(MAP_COMP_PATH); },
    [](const u32*, u32 size, const u8* data, MsProgress*) {
        return Import<PathContext>(MAP_COMP_PATH, size, data);
    },
    Destroy<PathContext, MAP_COMP_PATH>,
    [](u32, MapBloatContext*, u32, u32 size, const u8* data, TerrainObject*, Props*, ZonesObject*,
       MapCollision*, MsProgress*, TArray<u8>* out) { return Bloat(MAP_COMP_PATH, size, data, nullptr, out); },
};

const MapEnvironmentOps g_mapStandInEnvironment = {
    [](const MapRect&) { return Create<EnvState>(MAP_COMP_ENVIRONMENT); },
    [](const MapRect&, u32 size, const u8* data, const char16_t* names, TerrainObject*, MapWater*) {
        return Import<EnvState>(MAP_COMP_ENVIRONMENT, size, data, names);
    },
    Destroy<EnvState, MAP_COMP_ENVIRONMENT>,
};

const MapLocationsOps g_mapStandInLocations = {
    [] { return Create<MapLocations>(MAP_COMP_LOCATIONS); },
    [](u32 size, const u8* data) { return Import<MapLocations>(MAP_COMP_LOCATIONS, size, data); },
    Destroy<MapLocations, MAP_COMP_LOCATIONS>,
    [](u32 size, const u8* data, TArray<u8>* out) {
        return Bloat(MAP_COMP_LOCATIONS, size, data, nullptr, out);
    },
};

const MapParamsOps g_mapStandInParams = {
    ParamsFromSize,
    ParamsImport,
    [](const MapParams*) { Record(MAP_COMP_PARAMS, MAP_STANDIN_APPLY); },
    [] { Record(MAP_COMP_PARAMS, MAP_STANDIN_RESET); },
};

const MapCollisionOps g_mapStandInCollision = {
    [] { return Create<MapCollision>(MAP_COMP_COLLISION); },
    [](u32 size, const u8* data, u32) { return Import<MapCollision>(MAP_COMP_COLLISION, size, data); },
    Destroy<MapCollision, MAP_COMP_COLLISION>,
};

// Import loads into a light that create has already made, instead of returning a new one. A failed
// import therefore leaves the light alive, and it still has to be destroyed.
const MapLightOps g_mapStandInLight = {
    [] { return Create<MapLight>(MAP_COMP_LIGHT); },
    [](MapLight* light, u32 size, const u8* data) {
        Check<MapLight, MAP_COMP_LIGHT>(light);
        Record(MAP_COMP_LIGHT, MAP_STANDIN_IMPORT, size, data);
        return !Has(s_settings.failImport, MAP_COMP_LIGHT);
    },
    Destroy<MapLight, MAP_COMP_LIGHT>,
};

const MapShoreOps g_mapStandInShore = {
    [](const MapRect&) { return Create<MapShores>(MAP_COMP_SHORE); },
    [](const MapRect&, u32 size, const u8* data, const char16_t* names) {
        return Import<MapShores>(MAP_COMP_SHORE, size, data, names);
    },
    Destroy<MapShores, MAP_COMP_SHORE>,
};

const MapSightOps g_mapStandInSight = {
    [](const u32*, const MapRect&) { return Create<MapSight>(MAP_COMP_SIGHT); },
    [](const u32*, const MapRect&, u32 size, const u8* data) {
        return Import<MapSight>(MAP_COMP_SIGHT, size, data);
    },
    Destroy<MapSight, MAP_COMP_SIGHT>,
    [](MapBloatContext*, u32, u32 size, const u8* data, Props*, ZonesObject*, MsProgress*,
       TArray<u8>* out) { return Bloat(MAP_COMP_SIGHT, size, data, nullptr, out); },
};

const MapSoundOps g_mapStandInSound = {
    [](const MapRect&, EnvState* environment) {
        // The environment has to exist before sounds are created; the import handler takes none
        // and makes no such demand.
        ASSERT(environment);
        return Create<MapSounds>(MAP_COMP_SOUND);
    },
    [](const MapRect&, u32 size, const u8* data, const char16_t* names) {
        return Import<MapSounds>(MAP_COMP_SOUND, size, data, names);
    },
    Destroy<MapSounds, MAP_COMP_SOUND>,
};

const MapCubeMapOps g_mapStandInCubeMap = {
    [] { return Create<MapCubeMaps>(MAP_COMP_CUBEMAP); },
    [](u32 size, const u8* data, const char16_t* names) {
        return Import<MapCubeMaps>(MAP_COMP_CUBEMAP, size, data, names);
    },
    Destroy<MapCubeMaps, MAP_COMP_CUBEMAP>,
};

// There is no create handler: this object comes from an import or not at all. MapVisQuery uses the
// data only when the row is the real one, so this block is never read as visibility data.
const MapVisDataOps g_mapStandInVisData = {
    [](const MapRect&, u32 size, const u8* data) { return Import<MapVisData>(MAP_COMP_VISDATA, size, data); },
    Destroy<MapVisData, MAP_COMP_VISDATA>,
};

const MapOccludersOps g_mapStandInOccluders = {
    [] { return Create<MapOccluders>(MAP_COMP_OCCLUDERS); },
    [](u32 size, const u8* data, const char16_t* names) {
        return Import<MapOccluders>(MAP_COMP_OCCLUDERS, size, data, names);
    },
    Destroy<MapOccluders, MAP_COMP_OCCLUDERS>,
};

const MapPathMeshOps g_mapStandInPathMesh = {
    [] { return Create<MapPathMesh>(MAP_COMP_PATHMESH); },
    [](u32 size, const u8* data) { return Import<MapPathMesh>(MAP_COMP_PATHMESH, size, data); },
    Destroy<MapPathMesh, MAP_COMP_PATHMESH>,
};

// The pointers are matched to the table's members by position, so their order must follow the
// struct.
const MapComponentOps g_mapStandInComponentOps = {
    &g_mapStandInTerrain,  &g_mapStandInZones,       &g_mapStandInProps,
    &g_mapStandInWater,    &g_mapStandInMission,     &g_mapStandInPath,
    &g_mapStandInEnvironment, &g_mapStandInLocations, &g_mapStandInParams,
    &g_mapStandInCollision, &g_mapStandInLight,      &g_mapStandInShore,
    &g_mapStandInSight,    &g_mapStandInSound,       &g_mapStandInCubeMap,
    &g_mapStandInVisData,  &g_mapStandInOccluders,   &g_mapStandInPathMesh,
};
