/*
 * Gives the map its access to path data: creating, importing, bloating and destroying a context,
 * and answering queries on planes, obstacles and walkable cells. Import fills PathMapData from the
 * sized form, then sizes the per-query arrays by what it read. Bloat turns the packed form into
 * that sized form: it copies header and seeds, has path maps and obstacles rebuilt through the
 * shared hook table, and notes whether their checksum matches the stored one. The map reaches the
 * handlers and queries through g_pathMapOps.
 */
#include "Engine/Path/PathApi.h"

#include <cmath>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/BufCursor.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/Mem.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Path/PathDataBuild.h"
#include "Engine/Path/PathFind.h"
#include "Engine/Path/PathLocate.h"
#include "Engine/Path/PathObstacle.h"
#include "Engine/Path/PathWalk.h"

namespace {

constexpr u32 kPacked = 1;
constexpr u32 kSized = 2;
constexpr float kWalkCell = 96.0f;

const PathBuildHooks s_defaultHooks = {
    PathBuildMaps,
    PathObstacleBuildFromZones,
    PathObstacleContains,
};
// Shared by all contexts and never null, since PathSetBuildHooks puts the defaults in place of
// null. Only the pointer is kept, so a caller's table must outlive its use.
const PathBuildHooks* s_hooks = &s_defaultHooks;

// The context is built by placement new in MEMALLOC memory and its data by plain new, which is why
// PathDestroy releases the two differently. The copy is sized by the destination because the guid
// parameter is only a pointer.
PathContext* NewContext(const u32 guid[4]) {
    auto* path = new (MEMALLOC(sizeof(PathContext), MEM_FLAG_ZERO)) PathContext;
    path->data = new PathMapData;
    MemCopy(path->data->guid, guid, sizeof path->data->guid);
    path->stack.SetChunk(64);
    return path;
}

void Append(TArray<u8>* out, const void* data, u32 size) {
    // With nothing to copy no pointer is touched, so callers may pass the Ptr() of an empty array.
    if (!size)
        return;
    const u32 at = out->Count();
    out->SetCount(at + size);
    MemCopy(out->Ptr() + at, data, size);
}

bool BloatFails(const char* what) {
    PathLogPrintf(2, "Path: cannot bloat path data (%s)", what);
    return false;
}

}  // namespace

void PathSetBuildHooks(const PathBuildHooks* hooks) {
    s_hooks = hooks ? hooks : &s_defaultHooks;
}

PathContext* PathCreate(const u32 guid[4], const MapPathEntry* seeds, u32 count) {
    ASSERT_MSG(seeds || !count, "PathApi");
    PathContext* path = NewContext(guid);
    // Only the seeds are filled in. With no maps read, planeFlags and the trapezoid arrays stay
    // empty, so PathClosePlane and PathOpenPlane have no valid plane on such a context.
    for (u32 i = 0; i < count; ++i)
        path->data->seeds.Push({seeds[i].x, seeds[i].y});
    return path;
}

PathContext* PathImport(const u32 guid[4], u32 size, const u8* data, MsProgress* progress) {
    ASSERT_MSG(data || !size, "PathApi");
    PathContext* path = NewContext(guid);
    // Reading comes first because the plane and trapezoid counts that size the arrays below come
    // from the data. A failed read gives up the whole context.
    if (!PathDataRead(path->data, size, data, progress)) {
        PathDestroy(path);
        return nullptr;
    }
    const PathMapData* d = path->data;
    path->planeFlags.SetCount(d->maps.Count());
    for (u32& flags : path->planeFlags)
        flags = 0;
    path->searchRecords.SetCount(d->trapezoidCount);
    for (PathSearchNode*& record : path->searchRecords)
        record = nullptr;
    IdCacheInit(&path->visited, 512);
    path->trapezoidMarks.SetCount(d->trapezoidCount);
    if (d->trapezoidCount)
        MemZero(path->trapezoidMarks.Ptr(), d->trapezoidCount);
    return path;
}

void PathDestroy(PathContext* path) {
    ASSERT_MSG(path, "PathApi");
    delete path->data;
    // The blocks own the search nodes; searchRecords and usedNodes only point at them. This loop
    // must run before the destructor call below, which ends the life of nodeBlocks.
    for (PathSearchNode* block : path->nodeBlocks)
        delete[] block;
    IdCacheDestroy(&path->visited);
    path->~PathContext();
    MemFree(path);
}

// Walks the packed chunks with cur while appending sized ones to out. The packed input supplies
// header, seeds, checksum and end; path maps, plane props and obstacles are built here and go in
// between. A failing step returns at once and leaves an incomplete form in out.
bool PathBloat(u32 generation, MapBloatContext* context, u32 format, u32 size, const u8* data,
               TerrainObject* terrain, Props* props, ZonesObject* zones, MapCollision* collision,
               MsProgress* progress, TArray<u8>* out) {
    ASSERT_MSG(data || !size, "PathApi");
    ASSERT_MSG(out, "PathApi");
    const u8* cur = data;
    const u8* end = data + size;

    // 1. Header.
    PathFilePackedHeader packed;
    BufCursor in(cur, size);
    if (!in.Read(&packed) || packed.magic != PATH_MAGIC || packed.version != PATH_VERSION)
        return BloatFails("header");
    cur = in.Current();
    const PathFileHeader header = {PATH_MAGIC, PATH_VERSION, packed.stamp};
    Append(out, &header, sizeof header);

    // 2. The ground seeds, kept for the build.
    u16 seedCount = 0;
    if (!MsChunkRead(kPacked, &cur, end, PATH_CHUNK_GROUND_SEEDS, nullptr))
        return BloatFails("ground seeds");
    in = BufCursor(cur, u32(end - cur));
    const u8* seedBytes = nullptr;
    // Take's result is tested, so a count that asks for more seeds than there are bytes left fails
    // the bloat.
    if (!in.Read(&seedCount) || !(seedBytes = in.Take(u64(seedCount) * sizeof(Vec2))))
        return BloatFails("ground seeds");
    cur = in.Current();
    TArray<Vec2> seeds;
    seeds.SetCount(seedCount);
    if (seedCount)
        MemCopy(seeds.Ptr(), seedBytes, seedCount * u32(sizeof(Vec2)));
    MsChunkBegin(kSized, PATH_CHUNK_GROUND_SEEDS, 2 + 8 * u32(seedCount), nullptr, out);
    Append(out, &seedCount, 2);
    Append(out, seeds.Ptr(), seedCount * u32(sizeof(Vec2)));

    // 3. The path maps.
    u32 checksum = 0;
    u32 field = 0;
    TArray<u16> planeProps;
    // The body's size is not known yet: MsChunkEnd completes the field once the body is written.
    // The place is held as an offset, not a pointer, because out grows in between.
    MsChunkBegin(kSized, PATH_CHUNK_MAPS, 0, &field, out);
    if (!s_hooks->buildMaps(generation, context, format, seeds.Ptr(), seedCount, terrain, props,
                            collision, progress, out, &planeProps))
        return false;
    MsChunkEnd(kSized, field, out);
    // Covers the body alone, from the byte after the four-byte field: with field at 100 and 1104
    // bytes in out, that is 1000 bytes from offset 104. The obstacle body is joined in later by
    // xor.
    checksum ^= Crc32(0, out->Ptr() + field + 4, out->Count() - field - 4);

    // 4. The prop of every plane.
    if (planeProps.Count() > 0xFFFF)
        return BloatFails("plane props");
    const u16 planeCount = u16(planeProps.Count());
    MsChunkBegin(kSized, PATH_CHUNK_PLANE_PROPS, 2 + 2 * u32(planeCount), nullptr, out);
    Append(out, &planeCount, 2);
    Append(out, planeProps.Ptr(), 2 * u32(planeCount));

    // 5. The obstacle grid.
    MsChunkBegin(kSized, PATH_CHUNK_OBSTACLES, 0, &field, out);
    if (!s_hooks->buildObstacles(context->params.rect, zones, out))
        return false;
    MsChunkEnd(kSized, field, out);
    checksum ^= Crc32(0, out->Ptr() + field + 4, out->Count() - field - 4);

    // 6. The checksum stored with the map against the one just computed.
    u32 stored = 0;
    u8 ignored = 0;
    if (!MsChunkRead(kPacked, &cur, end, PATH_CHUNK_CHECKSUM, nullptr))
        return BloatFails("checksum");
    in = BufCursor(cur, u32(end - cur));
    if (!in.Read(&stored) || !in.Read(&ignored))
        return BloatFails("checksum");
    cur = in.Current();
    // A mismatch does not fail the bloat. The rebuilt data is kept and marked with 1, and the
    // stored checksum, not the computed one, is written out.
    const u8 stale = stored != checksum ? 1 : 0;
    MsChunkBegin(kSized, PATH_CHUNK_CHECKSUM, 5, nullptr, out);
    Append(out, &stored, 4);
    Append(out, &stale, 1);

    // 7. End.
    if (!MsChunkRead(kPacked, &cur, end, PATH_CHUNK_END, nullptr))
        return BloatFails("end");
    MsChunkBegin(kSized, PATH_CHUNK_END, 0, nullptr, out);
    return true;
}

namespace {

// Entries are matched by position. The lambdas only adapt signatures: they unpack an AgentPos,
// turn a bool into 0 or 1, or choose between opening and closing a plane.
const MapPathQueryOps kQueries = {
    [](PathContext* path, const AgentPos& start, const AgentPos& goal, float limit, u32 capacity, u32* count,
       AgentPos* out) { PathFind(path, start, {goal.x, goal.y, goal.plane}, limit, capacity, count, out); },
    PathTrace,
    PathCastObstacles,
    [](PathContext* path, const MapRect& bounds, const AgentPos& p) {
        return PathIsPathable(path, bounds, p.x, p.y, p.plane);
    },
    [](PathContext* path, const AgentPos& p) {
        AgentPos snapped;
        return PathLocateSnap(path, p, &snapped) ? 1u : 0u;
    },
    PathIsCurrent,
    PathGetProp,
    PathFindPropPlane,
    [](PathContext* path, u32 plane, u32 open) { open ? PathOpenPlane(path, plane) : PathClosePlane(path, plane); },
    PathBuildWalkGrid,
    nullptr,
    nullptr,
};

}  // namespace

const MapPathOps g_pathMapOps = {PathCreate, PathImport, PathDestroy, PathBloat, &kQueries};

u32 PathIsCurrent(const PathContext* path) {
    return path->data->stale ? 0 : 1;
}

u32 PathFindPropPlane(const PathContext* path, u32 propIndex, u32 ordinal) {
    // Prop 3 with ordinal 2 gives 0x00030002. The ordinal must fit in 16 bits, or it would run
    // into the prop's half of the key.
    const u32 key = propIndex << 16 | ordinal;
    const PathPlaneKey* entry =
        path->data->planeKeyHash.Find(key, [key](const PathPlaneKey* e) { return e->key == key; });
    // 0 can mean none because plane 0 is the ground, which belongs to no prop.
    return entry ? entry->plane : 0;
}

void PathClosePlane(PathContext* path, u32 plane) {
    ASSERT(plane < path->planeFlags.Count());
    path->planeFlags[plane] |= PATH_PLANE_CLOSED;
}

// Closing is not counted: one call here undoes any number of PathClosePlane calls.
void PathOpenPlane(PathContext* path, u32 plane) {
    ASSERT(plane < path->planeFlags.Count());
    path->planeFlags[plane] &= ~PATH_PLANE_CLOSED;
}

void PathGetProp(const PathContext* path, u32 plane, u32* propIndex, u32* ordinal) {
    ASSERT(propIndex && ordinal);
    const PathMapData* d = path->data;
    if (plane >= d->maps.Count()) {
        PathLogPrintf(1, "PathGetProp: Map=%d (guid=%08x-%08x-%08x-%08x)", plane, d->guid[0],
                      d->guid[1], d->guid[2], d->guid[3]);
        PathLogPrintf(1, "PathGetProp: mission=%d map=%d", MapGetCurrent() ? MapGetMissionId() : 0,
                      plane);
        *propIndex = PATH_NO_PROP;
        *ordinal = PATH_NO_PROP;
        return;
    }
    *propIndex = d->maps[plane].propIndex;
    *ordinal = d->maps[plane].ordinal;
}

u32 PathIsPathable(PathContext* path, const MapRect& bounds, float x, float y, u32 plane) {
    const AgentPos pos = {x, y, plane, nullptr};
    AgentPos found;
    // Snapping may move the point. The exact comparison is meant: a point that came back with
    // other coordinates was not on walkable ground as given.
    if (!PathLocateSnap(path, pos, &found) || found.x != x || found.y != y)
        return 0;
    return s_hooks->obstacleContains(&path->data->obstacles, bounds, x, y) ? 0 : 1;
}

float PathCastObstacles(const PathContext* path, const MapRect& bounds, Vec2 start, Vec2 dir, float radius,
                        const MapRect& search, Vec2* centre, float* obstacleRadius) {
    ASSERT_MSG(centre && obstacleRadius, "PathApi");
    PathObstacleHit hit;
    const float t = PathObstacleCast(&path->data->obstacles, bounds, start, dir, radius, search, &hit);
    *centre = hit.centre;
    *obstacleRadius = hit.radius;
    return t;
}

bool PathBuildWalkGrid(const PathContext* path, const MapRect& bounds, u32* width, u32* height,
                       TArray<u8>* grid) {
    const PathMapData* d = path->data;
    if (!d->maps.Count()) {
        PathLogPrintf(2, "PathFlood: no ground plane for the walk grid");
        return false;
    }
    const u32 w = MathRoundToUInt((bounds.x1 - bounds.x0) / kWalkCell);
    const u32 h = MathRoundToUInt((bounds.y1 - bounds.y0) / kWalkCell);
    ASSERT(u64(w) * h <= MEM_MAX_SIZE);
    grid->SetCount(w * h);
    // All cells start blocked; the trapezoids of the ground then clear the cells their rows run
    // through.
    if (grid->Count())
        MemFill(grid->Ptr(), 1, grid->Count());
    for (const PathTrapezoid& t : d->maps[0].trapezoids) {
        // Without height the steps below would divide by zero.
        if (t.upperY == t.lowerY)
            continue;
        const float xs[6] = {t.upperXLeft, t.upperXRight, t.lowerXLeft, t.lowerXRight, t.upperY, t.lowerY};
        bool finite = true;
        for (float v : xs)
            finite = finite && std::isfinite(v);
        if (!finite)
            continue;
        const float height = t.upperY - t.lowerY;
        // How far a side moves per row of 96 units: a left edge going from 0 to 48 over a height
        // of 192 moves 24.
        const float leftStep = (t.lowerXLeft - t.upperXLeft) / height * kWalkCell;
        const float rightStep = (t.lowerXRight - t.upperXRight) / height * kWalkCell;
        // Rows are sampled from the trapezoid's top, not at grid lines. With x0 at 0 and y1 at
        // 960, a box from y 900 to 700 and x 100 to 300 is sampled at 900, 804 and 708, and clears
        // columns 1 to 3 of rows 0 to 2.
        float y = t.upperY, xl = t.upperXLeft, xr = t.upperXRight;
        // Rows above the grid are passed in one step and no more rows than
        // the grid has are taken: damaged data cannot make this endless.
        if (y > bounds.y1) {
            // With the bounds' top at 960 and y at 1100, k is 2 and y becomes 908; both sides
            // advance by the same two rows.
            const float k = std::ceil((y - bounds.y1) / kWalkCell);
            y -= k * kWalkCell;
            xl += k * leftStep;
            xr += k * rightStep;
        }
        for (u32 n = 0; n <= h && y > t.lowerY; ++n, y -= kWalkCell, xl += leftStep, xr += rightStep) {
            const float row = std::floor((bounds.y1 - y) / kWalkCell);
            // Written as a negation so that a NaN row also ends the loop.
            if (!(row < float(h)))
                break;
            if (!(row >= 0.0f))
                continue;
            float col = std::floor((xl - bounds.x0) / kWalkCell);
            float x = xl;
            bool first = col >= 0.0f;  // the cell at least cleared is the run's own
            if (col < 0.0f) {
                // A run that starts left of the grid is moved to column 0. Starting 200 units
                // outside gives column -3, so x advances 288 units to 88 inside, and column 0 is
                // cleared only if the run extends beyond that x.
                x -= col * kWalkCell;
                col = 0.0f;
            }
            // One cell per 96 units of the run, at least one.
            for (; col < float(w) && (first || x < xr); first = false) {
                (*grid)[u32(row) * w + u32(col)] = 0;
                col += 1.0f;
                x += kWalkCell;
            }
        }
    }
    *width = w;
    *height = h;
    return true;
}
