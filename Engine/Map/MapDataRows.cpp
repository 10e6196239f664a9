// The component table and its row wrappers: each wrapper keeps the table's
// rules (slots, levels, kinds, progress shares, the bloat context) around
// its component's own operations.
#include "Base/rtl/Assert.h"
#include "Engine/Map/CollApi.h"
#include "Engine/Map/CubeMapApi.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/Loc.h"
#include "Engine/Map/MapCompOps.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapLight.h"
#include "Engine/Map/MapLog.h"
#include "Engine/Map/MapOccluder.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/MapShore.h"
#include "Engine/Map/MapSound.h"
#include "Engine/Map/MapStandIn.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/Props.h"
#include "Engine/Map/StApi.h"
#include "Engine/Path/PathApi.h"
#include "Engine/Path/PathMesh.h"

// Binds the component table to the operations that do the real work. Each wrapper turns the
// table's uniform handler signature into its component's own call, made through a replaceable set
// of operation tables. Create and import handlers fill a slot of the map object, and destroy
// handlers empty it again. Bloat handlers append converted bytes to the output and, where later
// steps need the result, import those bytes into the shared context. Order matters in both flows:
// parameters come before whatever reads the rectangle, format or identifier, zones before terrain,
// and terrain and props before path.
const MapComponentOps g_mapDefaultComponentOps = {
    &g_mapStandInTerrain,  &g_mapStandInZones,       &g_propsMapOps,
    &g_mapWaterOps,        &g_mapMissionOps,         &g_pathMapOps,
    &g_envMapOps,          &g_mapLocationsOps,       &g_mapParamsOps,
    &g_collisionMapOps,    &g_mapLightOps,           &g_mapShoreOps,
    &g_sightMapOps,        &g_mapSoundOps,           &g_cubeMapMapOps,
    &g_mapVisDataOps,      &g_mapOccludersOps,       &g_pmMapOps,
};

namespace {

// Chooses between the built-in tables and the copy in s_ops. While it is false, the contents of
// s_ops are ignored, even if an earlier override left values there.
bool s_opsSet = false;
MapComponentOps s_ops;

// Looked up afresh on every call, so an override takes effect at once. An object is therefore
// destroyed by the set active at that moment, not by the one that made it; changing sets while a
// map is alive would mix the two.
const MapComponentOps& Ops() {
    return s_opsSet ? s_ops : g_mapDefaultComponentOps;
}

// Guards the handlers whose component can be read only in its final form. The conversion has to be
// done before such a chunk reaches an import.
void RequireBloated(u32 level) {
    ASSERT(level == MAP_LEVEL_BLOATED);
}

// The bytes a wrapper's component step appended after `start`.
struct Appended {
    // Counts only what this step added, not the whole output array.
    u32 size;
    // Points into the output array's own storage, so it must be used before anything else is
    // appended: growth can move the storage. Null when the step appended nothing.
    const u8* data;
};
// The start must be the count taken before the step ran. With 100 bytes before and 140 after, the
// result is 40 bytes beginning at offset 100; with 100 before and after, it is size 0 and a null
// pointer, never a pointer one past the end.
Appended Since(const TArray<u8>* out, u32 start) {
    return {out->Count() - start, out->Count() > start ? out->Ptr() + start : nullptr};
}

// Copies the source bytes through unchanged. Used by steps whose stored and bloated forms are the
// same but which still want the bytes in the output, for instance to import them from there.
void AppendSource(u32 size, const u8* data, TArray<u8>* out) {
    // An empty source leaves the output untouched, and its data pointer, which may be null, is
    // never read.
    if (!size)
        return;
    const u32 at = out->Count();
    // The sum is taken in 64 bits because a 32-bit one could wrap: 0xFFFFFFF0 + 0x20 would come
    // out as 0x10 and pass the limit, and the copy would then run past the array.
    ASSERT(u64(at) + size <= MEM_MAX_SIZE);
    out->SetCount(at + size);
    MemCopy(out->Ptr() + at, data, size);
}

// Header

bool HeaderImport(u32, const char16_t*, u32, u32 size, const u8* data, const char16_t*, MsProgress*,
                  MapObject*) {
    // Copied into a local rather than read through a cast pointer, so the chunk's data needs no
    // particular alignment.
    MapHeader h;
    // Only a chunk shorter than the 8-byte record is refused; extra bytes after the record are
    // ignored.
    if (size < sizeof h)
        return false;
    MemCopy(&h, data, sizeof h);
    // Checked before the version, since the version field means nothing in data that is not a
    // header. This refusal is silent, while a wrong version is logged.
    if (h.magic != MAP_HEADER_MAGIC)
        return false;
    if (h.version != MAP_HEADER_VERSION) {
        MapLogPrintf(2, u"Map incorrect header version (found %u, expected %u)", h.version,
                     MAP_HEADER_VERSION);
        return false;
    }
    return true;
}

// Terrain

bool TerrainCreate(MapSize, u32 kind, u32, MsProgress*, MapObject* map) {
    // Creating over a filled slot would lose the only pointer the map holds to the earlier object,
    // so the slot must be empty.
    ASSERT(!map->terrain);
    ASSERT_MSG(kind == MAP_KIND_CLIENT, "Client cannot create server maps");
    // The map's rectangle comes from the file; the terrain refuses one it
    // cannot grid (and says so).
    map->terrain = Ops().terrain->create(map->params.rect, map->params.format);
    if (!map->terrain)
        return false;
    // Zones must come before Terrain in the kind's list, because the new terrain is handed to them
    // here.
    ASSERT(map->zones);
    Ops().zones->setTerrain(map->zones, map->terrain);
    return true;
}

// Clears the slot after destroying, so a repeated destroy trips the assertion, and a later create
// or import finds the slot empty.
void TerrainDestroy(u32, MapObject* map) {
    ASSERT(map->terrain);
    Ops().terrain->destroy(map->terrain);
    map->terrain = nullptr;
}

// Builds the terrain from bloated data and links it to the zones, as TerrainCreate does for a
// default one. It needs the map parameters and the zones already in place.
bool TerrainImport(u32 level, const char16_t*, u32 kind, u32 size, const u8* data,
                   const char16_t* names, MsProgress* progress, MapObject* map) {
    ASSERT(!map->terrain);
    RequireBloated(level);
    ASSERT_MSG(kind != MAP_KIND_SERVER, "Clients cannot create server maps");
    // Past the assertion on server maps, this turns away the two editor kinds: only a client map
    // gets a live terrain from a file.
    if (kind != MAP_KIND_CLIENT)
        return false;
    map->terrain = Ops().terrain->import(map->params.rect, map->params.format, size, data, names,
                                         progress);
    if (!map->terrain)
        return false;
    ASSERT(map->zones);
    Ops().zones->setTerrain(map->zones, map->terrain);
    return true;
}

// Converts the terrain, then imports its own output so that the path step has an object to query.
// The parameters and zones steps must have run before it.
bool TerrainBloat(u32 level, u32 kind, u32 size, const u8* data, const char16_t* names,
                  MapBloatContext* context, MsProgress* progress, TArray<u8>* out) {
    // Success with the output untouched tells the driver to keep the source bytes, so at the raw
    // and stripped levels the chunk passes through as it is.
    if (level != MAP_LEVEL_BLOATED)
        return true;
    // The conversion takes the first half of this step's progress and the import the second.
    MsProgressPush(progress, 0.5f);
    ASSERT_MSG(kind != MAP_KIND_EDITOR_RAW && kind != MAP_KIND_SERVER,
               "Clients cannot bloat server maps");
    // Taken before the conversion because the output may already hold bytes; the import below must
    // see only the terrain's part.
    const u32 start = out->Count();
    bool ok = Ops().terrain->bloat(context, size, data, progress, out);
    if (ok) {
        // Closes the conversion's half before opening the import's. When the conversion fails,
        // this pair is skipped and the last pop closes the first half instead, so pushes and pops
        // balance on both paths.
        MsProgressPop(progress);
        MsProgressPush(progress, 0.5f);
        const Appended a = Since(out, start);
        context->terrain = Ops().terrain->import(context->params.rect, context->params.format,
                                                 a.size, a.data, names, progress);
        // A null terrain does not fail this step by itself; it stays null in the context, and
        // PathBloat then refuses.
        if (context->terrain) {
            // A stored form with terrain but without zones has nowhere to
            // put it: refused as corrupt.
            if (context->zones)
                Ops().zones->setTerrain(context->zones, context->terrain);
            else
                ok = false;
        }
    }
    // Closes whichever half is still open.
    MsProgressPop(progress);
    return ok;
}

// Zones

bool ZonesCreate(MapSize, u32, u32, MsProgress*, MapObject* map) {
    ASSERT(!map->zones);
    map->zones = Ops().zones->create(map->params.rect, map->params.format);
    ASSERT(map->zones);
    return true;
}

void ZonesDestroy(u32 level, MapObject* map) {
    ASSERT(map->zones);
    RequireBloated(level);
    Ops().zones->destroy(map->zones);
    map->zones = nullptr;
}

bool ZonesImport(u32 level, const char16_t*, u32, u32 size, const u8* data, const char16_t* names,
                 MsProgress*, MapObject* map) {
    ASSERT(!map->zones);
    RequireBloated(level);
    map->zones = Ops().zones->import(map->params.rect, map->params.format, size, data, names);
    return map->zones != nullptr;
}

// Converts the zones and leaves the imported object in the context, where the terrain step needs
// it and the path and sight steps pass it on. Only the format is used for the conversion; the
// import also needs the map's rectangle.
bool ZonesBloat(u32 level, u32, u32 size, const u8* data, const char16_t* names,
                MapBloatContext* context, MsProgress*, TArray<u8>* out) {
    if (level != MAP_LEVEL_BLOATED)
        return true;
    const u32 start = out->Count();
    bool ok = Ops().zones->bloat(context, context->params.format, size, data, out);
    if (ok) {
        const Appended a = Since(out, start);
        context->zones = Ops().zones->import(context->params.rect, context->params.format, a.size,
                                             a.data, names);
        // The file's name list, which the conversion never reads, may still
        // fall short of the models: the map is refused like any corrupt chunk.
        ok = context->zones != nullptr;
    }
    return ok;
}

// Props

bool PropsCreate(MapSize, u32, u32, MsProgress*, MapObject* map) {
    ASSERT(!map->props);
    map->props = Ops().props->create(map->params.rect);
    ASSERT(map->props);
    return true;
}

void PropsDestroy(u32 level, MapObject* map) {
    ASSERT(map->props);
    RequireBloated(level);
    Ops().props->destroy(map->props);
    map->props = nullptr;
}

// Accepts client maps only, and only with data present. The last argument to the import is 0 here
// and 1 in PropsBloat.
bool PropsImport(u32 level, const char16_t*, u32 kind, u32 size, const u8* data,
                 const char16_t* names, MsProgress*, MapObject* map) {
    ASSERT(!map->props);
    RequireBloated(level);
    ASSERT_MSG(kind == MAP_KIND_CLIENT, "Only clients can bloat client maps");
    // A file-name list came without the data it names into.
    if (!size || !data)
        return false;
    map->props = Ops().props->import(map->params.rect, size, data, names, 0);
    return map->props != nullptr;
}

bool PropsBloat(u32 level, u32 kind, u32 size, const u8* data, const char16_t* names,
                MapBloatContext* context, MsProgress* progress, TArray<u8>* out) {
    // Tested before the level so that a server map asked for the bloated level trips the
    // assertion. At the lower levels its chunk is kept unchanged.
    if (kind == MAP_KIND_SERVER) {
        ASSERT_MSG(level != MAP_LEVEL_BLOATED, "Only servers can bloat server maps");
        return true;
    }
    if (level != MAP_LEVEL_BLOATED)
        return true;
    if (!size || !data)
        return false;
    // Nine tenths of the progress go to the conversion and one tenth to the import. Both shares
    // are pushed and popped even when the conversion fails, so the stack stays balanced.
    MsProgressPush(progress, 0.9f);
    const u32 start = out->Count();
    const bool ok = Ops().props->bloat(size, data, names, progress, out);
    MsProgressPop(progress);
    MsProgressPush(progress, 0.1f);
    if (ok) {
        const Appended a = Since(out, start);
        // The result is not tested here. PathBloat and SightBloat check the context's props
        // themselves and refuse when they are null.
        context->props = Ops().props->import(context->params.rect, a.size, a.data, names, 1);
    }
    MsProgressPop(progress);
    return ok;
}

// Water

bool WaterCreate(MapSize, u32, u32, MsProgress*, MapObject* map) {
    ASSERT(!map->water);
    map->water = Ops().water->create();
    ASSERT(map->water);
    return true;
}

void WaterDestroy(u32, MapObject* map) {
    ASSERT(map->water);
    Ops().water->destroy(map->water);
    map->water = nullptr;
}

bool WaterImport(u32, const char16_t*, u32, u32 size, const u8* data, const char16_t* names,
                 MsProgress*, MapObject* map) {
    ASSERT(!map->water);
    map->water = Ops().water->import(size, data, names);
    return map->water != nullptr;
}

// Mission

bool MissionCreate(MapSize, u32, u32, MsProgress*, MapObject* map) {
    // The mission lives inside the map object and is set up in place, which is why its table row
    // has no destroy handler.
    Ops().mission->init(&map->mission);
    return true;
}

bool MissionImport(u32 level, const char16_t*, u32, u32 size, const u8* data, const char16_t*,
                   MsProgress*, MapObject* map) {
    RequireBloated(level);
    return Ops().mission->import(&map->mission, size, data);
}

// Path

bool PathCreate(MapSize, u32, u32, MsProgress*, MapObject* map) {
    // The identifier comes from the map parameters, so those must be filled first.
    ASSERT(!map->path);
    // The default path is made from a list of exactly one zeroed entry.
    const MapPathEntry entry = {0, 0};
    map->path = Ops().path->create(map->params.identifier, &entry, 1);
    ASSERT(map->path);
    return true;
}

void PathDestroy(u32, MapObject* map) {
    ASSERT(map->path);
    Ops().path->destroy(map->path);
    map->path = nullptr;
}

bool PathImport(u32 level, const char16_t*, u32, u32 size, const u8* data, const char16_t*,
                MsProgress* progress, MapObject* map) {
    ASSERT(!map->path);
    RequireBloated(level);
    map->path = Ops().path->import(map->params.identifier, size, data, progress);
    return map->path != nullptr;
}

// Combines the results of earlier steps, so it must run after terrain and props, and after zones
// and collision if their objects are to be passed along.
bool PathBloat(u32 level, u32 kind, u32 size, const u8* data, const char16_t*,
               MapBloatContext* context, MsProgress* progress, TArray<u8>* out) {
    if (level != MAP_LEVEL_BLOATED)
        return true;
    ASSERT_MSG(kind != MAP_KIND_SERVER, "Only servers can bloat server maps");
    // Terrain and props are required. Zones and collision go to the conversion unchecked and may
    // be null if their steps left nothing.
    if (!context->terrain || !context->props)
        return false;
    const u32 format = context->params.format;
    // The top byte of the format goes in as a separate argument: 0x02000005 gives 2. The full
    // format is passed as well.
    return Ops().path->bloat(format >> 24, context, format, size, data, context->terrain,
                             context->props, context->zones, context->collision, progress, out);
}

// Environment

bool EnvironmentCreate(MapSize, u32, u32, MsProgress*, MapObject* map) {
    // Terrain must already exist, which fixes its place ahead of Environment in a kind's list.
    ASSERT(map->terrain);
    map->environment = Ops().environment->create(map->params.rect);
    return true;
}

void EnvironmentDestroy(u32 level, MapObject* map) {
    ASSERT(map->environment);
    RequireBloated(level);
    Ops().environment->destroy(map->environment);
    map->environment = nullptr;
}

bool EnvironmentImport(u32 level, const char16_t*, u32, u32 size, const u8* data,
                       const char16_t* names, MsProgress*, MapObject* map) {
    RequireBloated(level);
    // The terrain and water are passed as they stand in the map, so both components should precede
    // this one wherever the kind has them.
    map->environment = Ops().environment->import(map->params.rect, size, data, names, map->terrain,
                                                 map->water);
    if (!map->environment)
        return false;
    ASSERT(map->zones);
    // Reached only once the import has succeeded, so the zones are never given a null environment.
    Ops().zones->setEnvironment(map->zones, map->environment);
    return true;
}

// Locations

bool LocationsCreate(MapSize, u32, u32, MsProgress*, MapObject* map) {
    ASSERT(!map->locations);
    map->locations = Ops().locations->create();
    ASSERT(map->locations);
    return true;
}

void LocationsDestroy(u32, MapObject* map) {
    ASSERT(map->locations);
    Ops().locations->destroy(map->locations);
    map->locations = nullptr;
}

bool LocationsImport(u32 level, const char16_t*, u32, u32 size, const u8* data, const char16_t*,
                     MsProgress*, MapObject* map) {
    ASSERT(!map->locations);
    RequireBloated(level);
    map->locations = Ops().locations->import(size, data);
    return map->locations != nullptr;
}

// Nothing goes into the shared context, because no later step reads the locations.
bool LocationsBloat(u32 level, u32 kind, u32 size, const u8* data, const char16_t*,
                    MapBloatContext*, MsProgress*, TArray<u8>* out) {
    if (level != MAP_LEVEL_BLOATED)
        return true;
    ASSERT_MSG(kind != MAP_KIND_SERVER, "Only servers can bloat server maps");
    return Ops().locations->bloat(size, data, out);
}

// Map Parameters

bool ParamsCreate(MapSize size, u32, u32, MsProgress*, MapObject* map) {
    // The only create handler here that uses the requested size. The others that need dimensions
    // read the rectangle this leaves in the map, so it must run before them.
    Ops().params->fromSize(&map->params, size);
    return true;
}

// Fills the rectangle, format and identifier that later imports read from the map, so this chunk
// has to be imported ahead of theirs.
bool ParamsImport(u32, const char16_t* fileName, u32, u32 size, const u8* data, const char16_t*,
                  MsProgress*, MapObject* map) {
    return Ops().params->import(&map->params, fileName, size, data);
}

// Copies the chunk through and fills the context's parameters from the copy. It must be the first
// of the steps that read the context: zones, terrain, props, path and sight all take their format
// or rectangle from there.
bool ParamsBloat(u32 level, u32, u32 size, const u8* data, const char16_t*,
                 MapBloatContext* context, MsProgress*, TArray<u8>* out) {
    if (level != MAP_LEVEL_BLOATED)
        return true;
    const u32 start = out->Count();
    AppendSource(size, data, out);
    const Appended a = Since(out, start);
    // The identifier of the bloat step is its own: a fixed name.
    Ops().params->import(&context->params, u"FILT", a.size, a.data);
    return true;
}

// Collision

bool CollisionCreate(MapSize, u32, u32, MsProgress*, MapObject* map) {
    ASSERT(!map->collision);
    map->collision = Ops().collision->create();
    return true;
}

void CollisionDestroy(u32 level, MapObject* map) {
    ASSERT(map->collision);
    RequireBloated(level);
    Ops().collision->destroy(map->collision);
    map->collision = nullptr;
}

bool CollisionImport(u32 level, const char16_t*, u32, u32 size, const u8* data, const char16_t*,
                     MsProgress*, MapObject* map) {
    RequireBloated(level);
    map->collision = Ops().collision->import(size, data, 0);
    return map->collision != nullptr;
}

// The bytes are copied unchanged; the work lies in importing them into the context for the path
// step. Unlike terrain and props, a failed import fails this step directly.
bool CollisionBloat(u32 level, u32 kind, u32 size, const u8* data, const char16_t*,
                    MapBloatContext* context, MsProgress*, TArray<u8>* out) {
    if (level != MAP_LEVEL_BLOATED)
        return true;
    ASSERT_MSG(kind != MAP_KIND_EDITOR_RAW && kind != MAP_KIND_SERVER,
               "Cannot bloat server collision data");
    const u32 start = out->Count();
    AppendSource(size, data, out);
    const Appended a = Since(out, start);
    context->collision = Ops().collision->import(a.size, a.data, 1);
    return context->collision != nullptr;
}

// Light

bool LightCreate(MapSize, u32, u32, MsProgress*, MapObject* map) {
    map->light = Ops().light->create();
    return true;
}

void LightDestroy(u32 level, MapObject* map) {
    ASSERT(map->light);
    RequireBloated(level);
    Ops().light->destroy(map->light);
    map->light = nullptr;
}

bool LightImport(u32, const char16_t*, u32, u32 size, const u8* data, const char16_t*,
                 MsProgress*, MapObject* map) {
    // Held in a local until the import succeeds, so the map's slot never points at a half-read or
    // destroyed light.
    MapLight* light = Ops().light->create();
    if (!light)
        return false;
    // A failed import leaves nothing behind: the load destroys only the
    // components before the failing one.
    if (!Ops().light->import(light, size, data)) {
        Ops().light->destroy(light);
        return false;
    }
    map->light = light;
    return true;
}

// Shore

bool ShoreCreate(MapSize, u32, u32, MsProgress*, MapObject* map) {
    ASSERT(!map->shore);
    map->shore = Ops().shore->create(map->params.rect);
    ASSERT(map->shore);
    return true;
}

void ShoreDestroy(u32, MapObject* map) {
    ASSERT(map->shore);
    Ops().shore->destroy(map->shore);
    map->shore = nullptr;
}

bool ShoreImport(u32 level, const char16_t*, u32, u32 size, const u8* data, const char16_t* names,
                 MsProgress*, MapObject* map) {
    ASSERT(!map->shore);
    RequireBloated(level);
    map->shore = Ops().shore->import(map->params.rect, size, data, names);
    return map->shore != nullptr;
}

// Sight

bool SightCreate(MapSize, u32, u32, MsProgress*, MapObject* map) {
    ASSERT(!map->sight);
    map->sight = Ops().sight->create(map->params.identifier, map->params.rect);
    ASSERT(map->sight);
    return true;
}

void SightDestroy(u32, MapObject* map) {
    ASSERT(map->sight);
    Ops().sight->destroy(map->sight);
    map->sight = nullptr;
}

bool SightImport(u32 level, const char16_t*, u32, u32 size, const u8* data, const char16_t*,
                 MsProgress*, MapObject* map) {
    ASSERT(!map->sight);
    RequireBloated(level);
    map->sight = Ops().sight->import(map->params.identifier, map->params.rect, size, data);
    return map->sight != nullptr;
}

// Must follow the props step, whose object it requires. Zones are passed without a check and may
// be null.
bool SightBloat(u32 level, u32 kind, u32 size, const u8* data, const char16_t*,
                MapBloatContext* context, MsProgress* progress, TArray<u8>* out) {
    if (level != MAP_LEVEL_BLOATED)
        return true;
    ASSERT_MSG(kind != MAP_KIND_SERVER, "Only servers can bloat server maps");
    if (!context->props)
        return false;
    return Ops().sight->bloat(context, context->params.format, size, data, context->props,
                              context->zones, progress, out);
}

// Sound

bool SoundCreate(MapSize, u32, u32, MsProgress*, MapObject* map) {
    // The default sounds are built on the environment, so Environment must come first when a map
    // is created. The import below does not use it.
    ASSERT(map->environment);
    map->sounds = Ops().sound->create(map->params.rect, map->environment);
    return true;
}

void SoundDestroy(u32 level, MapObject* map) {
    ASSERT(map->sounds);
    RequireBloated(level);
    Ops().sound->destroy(map->sounds);
    map->sounds = nullptr;
}

bool SoundImport(u32 level, const char16_t*, u32, u32 size, const u8* data, const char16_t* names,
                 MsProgress*, MapObject* map) {
    RequireBloated(level);
    map->sounds = Ops().sound->import(map->params.rect, size, data, names);
    return map->sounds != nullptr;
}

// CubeMap

bool CubeMapCreate(MapSize, u32, u32, MsProgress*, MapObject* map) {
    map->cubeMaps = Ops().cubeMap->create();
    return true;
}

void CubeMapDestroy(u32 level, MapObject* map) {
    ASSERT(map->cubeMaps);
    RequireBloated(level);
    Ops().cubeMap->destroy(map->cubeMaps);
    map->cubeMaps = nullptr;
}

bool CubeMapImport(u32 level, const char16_t*, u32, u32 size, const u8* data,
                   const char16_t* names, MsProgress*, MapObject* map) {
    RequireBloated(level);
    map->cubeMaps = Ops().cubeMap->import(size, data, names);
    return map->cubeMaps != nullptr;
}

// VisData

bool VisDataCreate(MapSize, u32, u32, MsProgress*, MapObject*) {
    return true;
}

// Unlike the handlers that assert a filled slot, this one accepts null, because both creating and
// importing can succeed without leaving an object.
void VisDataDestroy(u32, MapObject* map) {
    if (!map->visData)
        return;
    Ops().visData->destroy(map->visData);
    map->visData = nullptr;
}

bool VisDataImport(u32 level, const char16_t*, u32, u32 size, const u8* data, const char16_t*,
                   MsProgress*, MapObject* map) {
    RequireBloated(level);
    // A null result still counts as success, so a map loads without this data. Code that reads the
    // slot must allow for null.
    map->visData = Ops().visData->import(map->params.rect, size, data);
    return true;
}

// Occluders

bool OccludersCreate(MapSize, u32, u32, MsProgress*, MapObject* map) {
    map->occluders = Ops().occluders->create();
    return true;
}

void OccludersDestroy(u32 level, MapObject* map) {
    ASSERT(map->occluders);
    RequireBloated(level);
    Ops().occluders->destroy(map->occluders);
    map->occluders = nullptr;
}

bool OccludersImport(u32 level, const char16_t*, u32, u32 size, const u8* data,
                     const char16_t* names, MsProgress*, MapObject* map) {
    RequireBloated(level);
    map->occluders = Ops().occluders->import(size, data, names);
    return map->occluders != nullptr;
}

// PathMesh

bool PathMeshCreate(MapSize, u32, u32, MsProgress*, MapObject* map) {
    ASSERT(!map->pathMesh);
    map->pathMesh = Ops().pathMesh->create();
    ASSERT(map->pathMesh);
    return true;
}

void PathMeshDestroy(u32, MapObject* map) {
    ASSERT(map->pathMesh);
    Ops().pathMesh->destroy(map->pathMesh);
    map->pathMesh = nullptr;
}

bool PathMeshImport(u32 level, const char16_t*, u32, u32 size, const u8* data, const char16_t*,
                    MsProgress*, MapObject* map) {
    ASSERT(!map->pathMesh);
    RequireBloated(level);
    map->pathMesh = Ops().pathMesh->import(size, data);
    return map->pathMesh != nullptr;
}

// The bloated form equals the source, so the bytes are copied as they are. At lower levels nothing
// is appended, which by the handler contract also keeps the source.
bool PathMeshBloat(u32 level, u32, u32 size, const u8* data, const char16_t*, MapBloatContext*,
                   MsProgress*, TArray<u8>* out) {
    if (level == MAP_LEVEL_BLOATED)
        AppendSource(size, data, out);
    return true;
}

}  // namespace

// Fields: create, destroy, import, writers, bloat, spare, weight, name.
const MapComponent g_mapComponents[MAP_COMP_COUNT] = {
    {nullptr, nullptr, HeaderImport, {MapHeaderWrite, nullptr, nullptr}, nullptr, nullptr, 0.0f, u"Header"},
    {nullptr, nullptr, nullptr, {}, nullptr, nullptr, 0.0f, u"Editor (old)"},
    {TerrainCreate, TerrainDestroy, TerrainImport, {}, TerrainBloat, nullptr, 0.5f, u"Terrain"},
    {ZonesCreate, ZonesDestroy, ZonesImport, {}, ZonesBloat, nullptr, 0.05f, u"Zones"},
    {PropsCreate, PropsDestroy, PropsImport, {}, PropsBloat, nullptr, 0.15f, u"Props"},
    {nullptr, nullptr, nullptr, {}, nullptr, nullptr, 0.0f, u"Obsolete (1)"},
    {WaterCreate, WaterDestroy, WaterImport, {}, nullptr, nullptr, 0.0f, u"Water"},
    {MissionCreate, nullptr, MissionImport, {}, nullptr, nullptr, 0.0f, u"Mission"},
    {PathCreate, PathDestroy, PathImport, {}, PathBloat, nullptr, 0.15f, u"Path"},
    {EnvironmentCreate, EnvironmentDestroy, EnvironmentImport, {}, nullptr, nullptr, 0.0f, u"Environment"},
    {LocationsCreate, LocationsDestroy, LocationsImport, {}, LocationsBloat, nullptr, 0.0f, u"Locations"},
    {nullptr, nullptr, nullptr, {}, nullptr, nullptr, 0.0f, u"Obsolete (2)"},
    {ParamsCreate, nullptr, ParamsImport, {}, ParamsBloat, nullptr, 0.0f, u"Map Parameters"},
    {nullptr, nullptr, nullptr, {}, nullptr, nullptr, 0.0f, u"Editor"},
    {CollisionCreate, CollisionDestroy, CollisionImport, {}, CollisionBloat, nullptr, 0.0f, u"Collision"},
    {LightCreate, LightDestroy, LightImport, {}, nullptr, nullptr, 0.0f, u"Light"},
    {ShoreCreate, ShoreDestroy, ShoreImport, {}, nullptr, nullptr, 0.0f, u"Shore"},
    {SightCreate, SightDestroy, SightImport, {}, SightBloat, nullptr, 0.1f, u"Sight"},
    {SoundCreate, SoundDestroy, SoundImport, {}, nullptr, nullptr, 0.0f, u"Sound"},
    {CubeMapCreate, CubeMapDestroy, CubeMapImport, {}, nullptr, nullptr, 0.0f, u"CubeMap"},
    {VisDataCreate, VisDataDestroy, VisDataImport, {}, nullptr, nullptr, 0.03f, u"VisData"},
    {OccludersCreate, OccludersDestroy, OccludersImport, {}, nullptr, nullptr, 0.02f, u"Occluders"},
    {PathMeshCreate, PathMeshDestroy, PathMeshImport, {}, PathMeshBloat, nullptr, 0.0f, u"PathMesh"},
};

// Installs a full replacement set, or returns to the built-in one when given null. Call it while
// no map is alive, since the wrappers destroy objects through whichever set is active.
void MapDataSetComponentOps(const MapComponentOps* ops) {
    s_opsSet = ops != nullptr;
    if (!ops)
        return;
    // All 18 tables must be present because the wrappers call through them without a null check.
    // To replace just one, copy the current set, change that entry and pass the copy.
    ASSERT(ops->terrain && ops->zones && ops->props && ops->water && ops->mission && ops->path);
    ASSERT(ops->environment && ops->locations && ops->params && ops->collision && ops->light);
    ASSERT(ops->shore && ops->sight && ops->sound && ops->cubeMap && ops->visData);
    ASSERT(ops->occluders && ops->pathMesh);
    // The set is copied by value, so the caller's struct may go away afterwards. The component
    // tables it points to are not copied and must outlive their use here.
    s_ops = *ops;
}

// Returns the live set, not a snapshot. Once an override is installed, the pointer refers to
// storage that the next override overwrites, so copy the struct if it is to be restored later.
const MapComponentOps* MapDataGetComponentOps() {
    return &Ops();
}
