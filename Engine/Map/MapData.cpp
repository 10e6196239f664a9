/*
 * Creates, loads, converts and frees maps by walking a kind's component list and calling the
 * handlers of each component's table row. Loading and converting take one data chunk and one
 * optional file-name list per component from a RIFF container. Handlers share results through the
 * MapObject, or through the bloat context during a conversion, so a later component can build on
 * an earlier one and list order matters. Freeing walks the list backwards. Each component gets an
 * equal share of the progress range.
 */
#include "Engine/Map/MapData.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Riff.h"
#include "Base/rtl/Str.h"
#include "Engine/Map/MapCompOps.h"
#include "Engine/Map/MapLog.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/MapPath.h"

namespace {

// The order is the build order. Params must stay ahead of the components that may be created for
// lack of a chunk, because MapDataLoad takes their size from the map's params.
constexpr MapKindEntry kClientList[] = {
    {MAP_COMP_HEADER, 0},    {MAP_COMP_PARAMS, 0},      {MAP_COMP_PROPS, 0},
    {MAP_COMP_ZONES, 0},     {MAP_COMP_COLLISION, 0},   {MAP_COMP_CUBEMAP, 0},
    {MAP_COMP_TERRAIN, 0},   {MAP_COMP_MISSION, 0},     {MAP_COMP_WATER, 0},
    {MAP_COMP_PATH, 0},      {MAP_COMP_ENVIRONMENT, 0}, {MAP_COMP_LOCATIONS, 0},
    {MAP_COMP_LIGHT, 0},     {MAP_COMP_SHORE, 0},       {MAP_COMP_SIGHT, 0},
    {MAP_COMP_SOUND, 0},     {MAP_COMP_VISDATA, 0},     {MAP_COMP_OCCLUDERS, 0},
    {MAP_COMP_PATHMESH, 0},
};

constexpr MapKindEntry kEditorList[] = {
    {MAP_COMP_HEADER, 0},    {MAP_COMP_PARAMS, 0},      {MAP_COMP_EDITOR_OLD, 0},
    {MAP_COMP_PROPS, 0},     {MAP_COMP_ZONES, 0},       {MAP_COMP_COLLISION, 0},
    {MAP_COMP_CUBEMAP, 0},   {MAP_COMP_TERRAIN, 0},     {MAP_COMP_MISSION, 0},
    {MAP_COMP_WATER, 0},     {MAP_COMP_PATH, 0},        {MAP_COMP_ENVIRONMENT, 0},
    {MAP_COMP_LOCATIONS, 0}, {MAP_COMP_LIGHT, 0},       {MAP_COMP_SHORE, 0},
    {MAP_COMP_SIGHT, 0},     {MAP_COMP_SOUND, 0},       {MAP_COMP_VISDATA, 0},
    {MAP_COMP_OCCLUDERS, 0}, {MAP_COMP_PATHMESH, 0},    {MAP_COMP_EDITOR, 0},
};

// The flag makes MapDataBloat ignore the file names of props and terrain: their handlers get a
// null list and no name chunk is written for them. MapDataLoad does not look at the flag.
constexpr MapKindEntry kServerList[] = {
    {MAP_COMP_HEADER, 0},
    {MAP_COMP_PARAMS, 0},
    {MAP_COMP_PROPS, MAP_KIND_NO_DEPENDENCIES},
    {MAP_COMP_TERRAIN, MAP_KIND_NO_DEPENDENCIES},
    {MAP_COMP_MISSION, 0},
    {MAP_COMP_PATH, 0},
    {MAP_COMP_LOCATIONS, 0},
    {MAP_COMP_SIGHT, 0},
    {MAP_COMP_PATHMESH, 0},
};

template <u32 N>
constexpr u32 Count(const MapKindEntry (&)[N]) {
    return N;
}
static_assert(Count(kClientList) == 19 && Count(kEditorList) == 21 && Count(kServerList) == 9);

const char16_t* const kStreamNames[2] = {u"Data", u"Dependencies"};
enum : u32 { kData = 0, kDependencies = 1 };

// Messages show the name, or an archive pseudo name's file id.
struct ShownName {
    char16_t buffer[MAP_NAME_SHOWN_CHARS];
    // May point into `buffer`, so the object must outlive the call that prints it. The temporaries
    // passed to MapLogPrintf live until the end of that statement.
    const char16_t* text;
    explicit ShownName(const char16_t* name) : text(MapNameShown(name, buffer)) {}
};

// Versions 1 and 3 are also the ones g_mapKinds gives for output. The drivers call this before
// RiffOpen, whose result they only assert.
bool VersionAccepted(const char16_t* fileName, const u8* data, u32 size) {
    const u32 version = RiffGetVersion(size, data);
    if (version == 1 || version == 3)
        return true;
    MapLogPrintf(2, u"Map '%s' is not a valid riff type", ShownName(fileName).text);
    return false;
}

void ReportChunk(const char16_t* fileName, bool missing, u32 component, u32 level, u32 stream) {
    MapLogPrintf(2, u"Map '%s' %s chunk '%s %s %s'", ShownName(fileName).text,
                 missing ? u"missing" : u"corrupt", g_mapComponents[component].name,
                 g_mapLevelNames[level], kStreamNames[stream]);
}

// The component's file-name list at `level`, terminated, into `names` (left
// empty when the file has none). False when the stored list is invalid.
bool ReadDependencies(HRiff riff, u32 component, u32 level, TArray<char16_t>* names) {
    const u32 id = MapDependencyChunkId(component, level);
    u32 size = 0;
    const u8* data = RiffChunkLock(riff, id, &size);
    if (!data)
        return true;
    const bool ok = MapPathRead(size, data, names);
    RiffChunkUnlock(riff, id);
    // The extra zero reads as an empty name, which is where a walk over the list stops. It also
    // means that a stored list leaves Count above zero even if it names nothing, and the drivers
    // then treat the component as present.
    if (ok)
        names->Push(0);
    return ok;
}

const char16_t* NamesOrNull(TArray<char16_t>& names) {
    return names.Count() ? names.Ptr() : nullptr;
}

// A failed driver leaves the caller's range stack as it found it.
void DropRanges(MsProgress* progress, u32 depth) {
    if (progress->ranges.Count() > depth)
        progress->ranges.Truncate(depth);
}

MapObject* NewMap(u32 kind) {
    MapObject* map = MapObjectCreate();
    map->kind = i32(kind);
    return map;
}

// A size of 0 returns before `data` is touched, so it may be null then. The sum is checked in 64
// bits, where it cannot wrap.
void AppendBytes(TArray<u8>* out, u32 size, const u8* data) {
    if (!size)
        return;
    const u32 at = out->Count();
    ASSERT(u64(at) + size <= MEM_MAX_SIZE);
    out->SetCount(at + size);
    MemCopy(out->Ptr() + at, data, size);
}

}  // namespace

// Indexed by kind: component count, list, the level MapDataLoad reads and the RIFF version
// MapDataBloat writes. The editor list serves two rows that differ in level.
const MapKindDesc g_mapKinds[MAP_KIND_COUNT] = {
    {Count(kClientList), kClientList, MAP_LEVEL_BLOATED, 3},
    {Count(kEditorList), kEditorList, MAP_LEVEL_RAW, 1},
    {Count(kServerList), kServerList, MAP_LEVEL_BLOATED, 1},
    {Count(kEditorList), kEditorList, MAP_LEVEL_BLOATED, 1},
};

const char16_t* const g_mapLevelNames[MAP_LEVEL_COUNT] = {u"Raw", u"Stripped", u"Bloated"};

// The level takes the top four bits and the component the low 24, so the same component has a
// different id at each level: component 3 at level 2 is 0x20000003.
u32 MapChunkId(u32 component, u32 level) {
    ASSERT(component < 0x1000000);
    ASSERT(level < 16);
    return component | level << 28;
}

void MapHeaderWrite(TArray<u8>* out) {
    const MapHeader h = {MAP_HEADER_MAGIC, MAP_HEADER_VERSION};
    AppendBytes(out, sizeof h, reinterpret_cast<const u8*>(&h));
}

// Components without a create handler are skipped and leave their part of the map as
// MapObjectCreate made it. The caller owns the result and frees it with MapDataFree.
MapObject* MapDataCreate(u32 kind, MapSize size, MsProgress* progress) {
    ASSERT(kind < MAP_KIND_COUNT);
    const MapKindDesc& k = g_mapKinds[kind];
    MapObject* map = NewMap(kind);
    const float fraction = 1.0f / float(k.count);
    for (u32 i = 0; i < k.count; ++i) {
        const u32 id = k.list[i].component;
        ASSERT(id < MAP_COMP_COUNT);
        MsProgressPush(progress, fraction);
        if (MapCreateFn create = g_mapComponents[id].create) {
            // The size was the caller's own, not a file's.
            const bool made = create(size, kind, k.level, progress, map);
            ASSERT(made);
        }
        MsProgressPop(progress);
    }
    return map;
}

// A component is imported when it has a data chunk or file names, created when it has neither, and
// fails the load when it cannot be created either. A failure is logged, undone and returned as
// null.
MapObject* MapDataLoad(u32 kind, const char16_t* fileName, const u8* data, u32 size,
                       MsProgress* progress) {
    ASSERT(kind < MAP_KIND_COUNT);
    ASSERT(fileName && data && size);
    if (!VersionAccepted(fileName, data, size))
        return nullptr;
    HRiff riff = RiffOpen(RIFF_FLAG_CALLER_BUFFER, size, data);
    ASSERT(riff);
    const MapKindDesc& k = g_mapKinds[kind];
    MapObject* map = NewMap(kind);
    TArray<char16_t> names;
    names.SetChunk(4096);
    // The failure paths break out without the matching MsProgressPop, and a handler may have left
    // ranges of its own; cutting back to this depth removes them all.
    const u32 depth = progress->ranges.Count();
    const float fraction = 1.0f / float(k.count);
    u32 done = 0;
    bool failed = false;
    for (; done < k.count; ++done) {
        const u32 id = k.list[done].component;
        ASSERT(id < MAP_COMP_COUNT);
        const MapComponent& row = g_mapComponents[id];
        ASSERT(row.import);
        MsProgressPush(progress, fraction);
        names.SetCount(0);
        if (!ReadDependencies(riff, id, k.level, &names)) {
            ReportChunk(fileName, false, id, k.level, kDependencies);
            failed = true;
            break;
        }
        const u32 chunk = MapChunkId(id, k.level);
        u32 chunkSize = 0;
        const u8* chunkData = RiffChunkLock(riff, chunk, &chunkSize);
        // File names alone are enough to import, so a handler can be called with null data and
        // must cope with it.
        if (chunkData || names.Count()) {
            const bool ok = row.import(k.level, fileName, kind, chunkSize, chunkData,
                                       NamesOrNull(names), progress, map);
            if (chunkData)
                RiffChunkUnlock(riff, chunk);
            if (!ok) {
                ReportChunk(fileName, false, id, k.level, kData);
                failed = true;
                break;
            }
        } else if (row.create) {
            // Params was handled earlier in the list, so the rectangle is known here. One from
            // -3072 to 3072 on both axes gives a size of 6144 by 6144.
            const MapRect& r = map->params.rect;
            if (!row.create({r.x1 - r.x0, r.y1 - r.y0}, kind, k.level, progress, map)) {
                ReportChunk(fileName, true, id, k.level, kData);
                failed = true;
                break;
            }
        } else {
            ReportChunk(fileName, true, id, k.level, kData);
            failed = true;
            break;
        }
        MsProgressPop(progress);
    }
    if (failed) {
        DropRanges(progress, depth);
        // `done` is the index of the component that failed, and that one is not destroyed: its
        // handler has to clean up after itself. A failure at terrain, index 6 of the client list,
        // destroys 5 down to 0. The last test wraps `done`, so it must not be used after the loop.
        while (done-- > 0) {
            if (MapDestroyFn destroy = g_mapComponents[k.list[done].component].destroy)
                destroy(k.level, map);
        }
        MapObjectFree(map);
        map = nullptr;
    }
    RiffClose(riff);
    // Reached with a map only when the whole list succeeded, so a failed load does not change the
    // model system's mode.
    if (map)
        MapDataGetComponentOps()->params->apply(&map->params);
    return map;
}

void MapDataFree(MapObject* map) {
    ASSERT(map);
    MapOverlaysCheckFreed(map);
    MapDataGetComponentOps()->params->reset();
    ASSERT(u32(map->kind) < MAP_KIND_COUNT);
    const MapKindDesc& k = g_mapKinds[map->kind];
    // Backwards, so that a component goes before the ones it may have been built on. The test
    // compares before it decrements, which lets the unsigned index run from count - 1 to 0.
    for (u32 i = k.count; i-- > 0;) {
        if (MapDestroyFn destroy = g_mapComponents[k.list[i].component].destroy)
            destroy(k.level, map);
    }
    MapObjectFree(map);
}

// Converts a file by one level, component by component. The result is gathered in a RIFF of its
// own and reaches `out` only if every component succeeded.
bool MapDataBloat(const char16_t* fileName, const u8* data, u32 size, u32 kind, u32 level,
                  MsProgress* progress, TArray<u8>* out, MapNameResolver resolver, void* user) {
    ASSERT(fileName && data && size && out);
    ASSERT(kind < MAP_KIND_COUNT);
    ASSERT(level < MAP_LEVEL_COUNT);
    ASSERT(kind != MAP_KIND_EDITOR_RAW || level == MAP_LEVEL_RAW);
    out->SetChunk(0x20000);
    if (!VersionAccepted(fileName, data, size))
        return false;
    // Bloated (2) is made from Stripped (1), and Stripped from Raw (0). Raw has no level below it,
    // so it is made from Raw itself.
    const u32 source = level ? level - 1 : 0;
    const MapKindDesc& k = g_mapKinds[kind];
    HRiff in = RiffOpen(RIFF_FLAG_CALLER_BUFFER, size, data);
    ASSERT(in);
    HRiff result = RiffCreate(k.outputVersion);
    ASSERT(result);
    // Handlers may leave objects here for later components, as the path step takes terrain, props,
    // zones and collision. This function owns them and destroys them at the end, whether or not
    // the conversion succeeded.
    MapBloatContext context = {};
    TArray<char16_t> names, resolved;
    names.SetChunk(128);
    resolved.SetChunk(128);
    const u32 depth = progress->ranges.Count();
    const float fraction = 1.0f / float(k.count);
    bool ok = true;
    for (u32 i = 0; i < k.count && ok; ++i) {
        const u32 id = k.list[i].component;
        ASSERT(id < MAP_COMP_COUNT);
        const MapComponent& row = g_mapComponents[id];
        MsProgressPush(progress, fraction);
        names.SetCount(0);
        if (!(k.list[i].flags & MAP_KIND_NO_DEPENDENCIES) && !ReadDependencies(in, id, source, &names)) {
            ReportChunk(fileName, false, id, source, kDependencies);
            ok = false;
            break;
        }
        const u32 chunk = MapChunkId(id, source);
        u32 chunkSize = 0;
        const u8* chunkData = RiffChunkLock(in, chunk, &chunkSize);
        // A component with neither data nor names may be left out only if its row can create it,
        // since a load of the result will find no chunk and has to do just that.
        if (!chunkData && !names.Count()) {
            if (!row.create) {
                ReportChunk(fileName, true, id, source, kData);
                ok = false;
                break;
            }
            MsProgressPop(progress);  // left out of the output
            continue;
        }
        const u32 target = MapChunkId(id, level);
        TArray<u8>* body = RiffChunkBeginWrite(result, target);
        ASSERT(body);
        body->SetChunk(0x20000);
        if (row.bloat)
            ok = row.bloat(level, kind, chunkSize, chunkData, NamesOrNull(names), &context, progress, body);
        // A row without a bloat handler, or a handler that succeeds without writing anything,
        // passes the stored bytes on unchanged. The input chunk has to stay locked until this copy
        // is done.
        if (ok && !body->Count())
            AppendBytes(body, chunkSize, chunkData);
        if (chunkData)
            RiffChunkUnlock(in, chunk);
        RiffChunkEndWrite(result, target);
        if (!ok) {
            ReportChunk(fileName, false, id, source, kData);
            break;
        }
        if (names.Count()) {
            if (resolver) {
                resolved.SetCount(0);
                char16_t buffer[MAP_PATH_NAME_CHARS];
                // Steps over each name and its terminator: for "a", "bc" and the closing zero it
                // moves by 2, then by 3, and stops. The result may lie in `buffer`, so it is
                // copied out before the next call can overwrite it.
                for (const char16_t* n = names.Ptr(); *n; n += StrLenW(n) + 1) {
                    const char16_t* stored = resolver(n, MAP_PATH_NAME_CHARS, buffer, user);
                    // An empty name would end the list early.
                    ASSERT(stored && *stored);
                    const u32 chars = StrLenW(stored) + 1;
                    const u32 at = resolved.Count();
                    resolved.SetCount(at + chars);
                    MemCopy(resolved.Ptr() + at, stored, chars * sizeof(char16_t));
                }
                resolved.Push(0);
                // Exchanges the two arrays by moving them, so `names` holds the resolved list for
                // the write below. Both are emptied before they are filled again.
                TArray<char16_t> swap(std::move(names));
                names = std::move(resolved);
                resolved = std::move(swap);
            }
            const u32 list = MapDependencyChunkId(id, level);
            MapPathWrite(names.Ptr(), RiffChunkBeginWrite(result, list));
            RiffChunkEndWrite(result, list);
        }
        MsProgressPop(progress);
    }
    if (!ok)
        DropRanges(progress, depth);
    const MapComponentOps* ops = MapDataGetComponentOps();
    if (context.terrain)
        ops->terrain->destroy(context.terrain);
    if (context.props)
        ops->props->destroy(context.props);
    if (context.zones)
        ops->zones->destroy(context.zones);
    if (context.collision)
        ops->collision->destroy(context.collision);
    if (ok)
        RiffWrite(result, out);
    RiffClose(result);
    RiffClose(in);
    return ok;
}
