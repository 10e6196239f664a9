/*
 * Answers point, walk, ray and prop questions about the current map by combining what the tables
 * of its components return. A typical call fetches the map, picks the table of a component the map
 * really has, tests the entry it needs and otherwise gives a neutral result. Altitudes and walks
 * go to the path mesh first when it can do the whole job, and to the terrain, props and path data
 * when it cannot. Nothing is kept between calls, so a change of the current map takes effect with
 * the next one.
 */
#include "Engine/Map/MapQuery.h"

#include <algorithm>
#include <limits>

#include "Base/rtl/Assert.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCompOps.h"
#include "Engine/Map/MapRows.h"
#include "Engine/Map/MapLog.h"
#include "Engine/Map/PrSeam.h"

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Null when the map has no terrain object or the row has no table, so callers test this one
// pointer and then the entry they want.
const MapTerrainOps* Terrain(const MapObject* map) {
    return map->terrain ? MapRows().terrain : nullptr;
}

// Whether the map's path mesh does the walks.
const MapPathMeshOps* Mesh(const MapObject* map) {
    const MapPathMeshOps* mesh = MapRows().pathMesh;
    // The order of the tests matters: the table is touched only once the map is known to have a
    // mesh, and hasMesh is called last. One missing entry sends altitudes and both walks to the
    // fallback code, so a caller holding the returned table may use the other three entries
    // without testing them.
    return map->pathMesh && mesh->hasMesh && mesh->queryAltitude && mesh->trace && mesh->traceTo &&
                   mesh->hasMesh(map->pathMesh)
               ? mesh
               : nullptr;
}

// Goes through MapFastLength, so the result is approximate except for coincident points, which
// give exactly 0.
float Distance(float x0, float y0, float x1, float y1) {
    return MapFastLength((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0));
}

// Also NaN goes to the low end.
float ClampInto(float v, float lo, float hi) {
    // Negated because a comparison with NaN is false; a plain v < lo would let NaN through.
    if (!(v >= lo))
        return lo;
    return v > hi ? hi : v;
}

// Takes null so that callers can pass their optional normal straight on. With z growing downwards,
// -1 points up from level ground.
void SetDown(float normal[3]) {
    if (normal) {
        normal[0] = normal[1] = 0;
        normal[2] = -1;
    }
}

// Writes the altitude in both outcomes, 0 on failure, so the pointer must not be null. The normal
// gets no default here; a caller that needs one sets it beforehand, as MapSurfaceNormal does.
bool TerrainAltitude(const MapObject* map, float x, float y, float radius, float* altitude, float normal[3]) {
    const MapTerrainOps* terrain = Terrain(map);
    if (terrain && terrain->queryAltitude && terrain->queryAltitude(map->terrain, x, y, radius, altitude, normal))
        return true;
    *altitude = 0;
    return false;
}

// The prop of a path plane; false for the ground and without path data.
bool PlaneProp(const MapObject* map, u32 plane, u32* index, u32* ordinal) {
    // The early exit leaves index and ordinal as they were, so callers initialise them and use
    // them only after true.
    const MapPathQueryOps* path = MapRowPath(map);
    if (!path || plane == 0)
        return false;
    path->getProp(map->path, plane, index, ordinal);
    return *index != MAP_PROP_NONE;
}

// The prop with the key, or MAP_PROP_NONE.
u32 FindProp(const MapObject* map, u32 key) {
    // MAP_PROP_NONE also covers a map without props, so any other result implies that the props
    // table exists.
    const MapPropsFrameOps* props = MapRowProps(map);
    return props && props->findById ? props->findById(map->props, key) : MAP_PROP_NONE;
}

}  // namespace

float MapFastLength(float squared) {
    // The table's root of 0 is tiny but not 0.
    if (squared <= 0)
        return 0;
    // Works in place: the squared length goes in and its approximate root comes out of the same
    // variable.
    MathFastSqrt(&squared);
    return squared;
}

// Asks the mesh alone if there is one, otherwise the terrain and, off the ground plane, the prop's
// surface as well. On a prop plane without a surface the result is false while the altitude still
// holds the ground's. With a null altitude the surface is not looked up, and the result is the
// terrain's.
bool MapQueryAltitude(const AgentPos& position, float* altitude, float radius, float normal[3]) {
    MapObject* map = MapNeed();
    if (const MapPathMeshOps* mesh = Mesh(map)) {
        SetDown(normal);
        float a = 0;
        // The mesh entry returns no slope, which is why the normal was set beforehand.
        const bool ok = mesh->queryAltitude(map->pathMesh, position, &a);
        if (altitude)
            *altitude = ok ? a : 0;
        return ok;
    }

    float x = position.x;
    float y = position.y;
    const MapRect& r = map->params.rect;
    // Phrased as "not inside" so that a NaN coordinate counts as outside and is clamped too. Both
    // axes are then clamped, even if only one was out: on a map from 0 to 1000, (1200, 0.5)
    // becomes (999, 1).
    if (!(x >= r.x0 && y >= r.y0 && x <= r.x1 && y <= r.y1)) {
        MapLogPrintf(2, u"MapQueryAltitude() invalid params point=(%f,%f,%u) mapRect=(%f,%f,%f,%f)", double(x),
                     double(y), position.plane, double(r.x0), double(r.y0), double(r.x1), double(r.y1));
        // Capping the margin at the extent keeps the moved point within the rectangle even on a
        // map less than 1 unit wide.
        const float mx = std::min(r.x1 - r.x0, 1.0f);
        const float my = std::min(r.y1 - r.y0, 1.0f);
        x = ClampInto(x, r.x0 + mx, r.x1 - mx);
        y = ClampInto(y, r.y0 + my, r.y1 - my);
    }

    float ground = 0;
    const bool ok = TerrainAltitude(map, x, y, radius, &ground, normal);
    // Plane 0 is the ground itself, so the terrain's altitude, normal and result are final.
    if (position.plane == 0) {
        if (altitude)
            *altitude = ground;
        return ok;
    }
    // Replaces the terrain's slope, which the call above may have written and which does not apply
    // on a prop.
    SetDown(normal);
    if (!altitude)
        return ok;
    *altitude = ground;
    u32 index = 0, ordinal = 0;
    const MapPropsFrameOps* props = MapRowProps(map);
    float surface = 0;
    const float at[3] = {x, y, ground};
    // A missing link anywhere in the chain from plane to prop to surface ends in false, with the
    // ground altitude already stored. Otherwise ground -50 and surface -120 give -120.
    if (!PlaneProp(map, position.plane, &index, &ordinal) || !props || !props->queryAltitude ||
        !props->queryAltitude(map->props, index, ordinal, at, radius, &surface))
        return false;
    // z grows downwards: the smaller is the higher.
    *altitude = std::min(ground, surface);
    return true;
}

// Drops the success flag, so a failed query cannot be told from a real altitude: it yields 0, or
// the ground's altitude when only the prop's surface was missing.
float MapAltitudeAt(const AgentPos& position, float radius) {
    float altitude = 0;
    MapQueryAltitude(position, &altitude, radius, nullptr);
    return altitude;
}

// Unlike MapQueryAltitude, this neither consults the mesh nor moves the point into the map.
bool MapTerrainAltitude(float x, float y, float radius, float* altitude) {
    ASSERT(altitude);
    const MapObject* map = MapNeed();
    const MapTerrainOps* terrain = Terrain(map);
    if (!terrain || !terrain->queryAltitude)
        return false;
    // Points come from scripts and servers: off the terrain is no answer.
    float found = 0;
    // The entry writes to a local, so the caller's value survives a failed query whatever was
    // stored on the way.
    if (!terrain->queryAltitude(map->terrain, x, y, radius, &found, nullptr))
        return false;
    *altitude = found;
    return true;
}

// Adds up the legs of a searched path and caps the sum; the straight distance is returned
// uncapped.
float MapPathDistance(const AgentPos& a, const AgentPos& b, float limit, bool straightOnly) {
    MapObject* map = MapNeed();
    // Puts the pair in a fixed order, higher plane first and then larger y, so that asking from a
    // to b or from b to a runs the same search. With equal plane and equal y the order given
    // stands.
    const bool aFirst = a.plane != b.plane ? a.plane > b.plane : a.y >= b.y;
    const AgentPos& first = aFirst ? a : b;
    const AgentPos& second = aFirst ? b : a;
    const float straight = Distance(first.x, first.y, second.x, second.y);
    if (straightOnly || (first.plane == second.plane && straight <= 1.0f))
        return straight;

    // Stands for "out of reach", and remains when there is no path data or the search returns no
    // points.
    float length = limit + 1;
    AgentPos points[MAP_PATH_DISTANCE_POINTS];
    u32 count = 0;
    if (const MapPathQueryOps* path = MapRowPath(map))
        path->find(map->path, first, second, limit + MAP_PATH_DISTANCE_SLACK, MAP_PATH_DISTANCE_POINTS, &count,
                   points);
    ASSERT(count <= MAP_PATH_DISTANCE_POINTS);
    if (count) {
        length = 0;
        AgentPos at = first;
        // The legs run from the first end to points[0], then from point to point, and after the
        // loop to the second end. If the last point already lies on that end, the closing leg adds
        // exactly 0.
        for (u32 i = 0; i < count; ++i) {
            length += Distance(at.x, at.y, points[i].x, points[i].y);
            at = points[i];
        }
        length += Distance(at.x, at.y, second.x, second.y);
    }
    // The search may go beyond the limit by the slack, but the excess is not reported: with limit
    // 100, a path of 340 gives 101. A result above the limit therefore means too far or no path.
    return std::min(length, limit + 1);
}

// The length of the direction is the length of the walk. The mesh takes the vector as it is, while
// the path table wants a unit vector and a distance.
void MapPathTrace(const AgentPos& start, const float direction[2], u32 mode, u32 capacity, u32* count,
                  AgentPos* out) {
    ASSERT(capacity > 0 && count && out);
    MapObject* map = MapNeed();
    if (const MapPathMeshOps* mesh = Mesh(map)) {
        mesh->trace(map->pathMesh, start, direction, mode, capacity, count, out);
    } else {
        const float length = Distance(0, 0, direction[0], direction[1]);
        *count = 0;
        // A zero direction cannot be normalised, so the walk is just its start. Without path data
        // a non-zero direction leaves the count at 0.
        if (length == 0) {
            out[0] = start;
            *count = 1;
        } else if (const MapPathQueryOps* path = MapRowPath(map)) {
            // A direction of {30, 40} gives a length of about 50, a unit vector of about {0.6,
            // 0.8} and a walk of about 50.5.
            const Vec2 unit = {direction[0] / length, direction[1] / length};
            path->trace(map->path, start, unit, length + 0.5f, mode, capacity, count, out);
        }
    }
    ASSERT(*count <= capacity);
}

// Tries a straight walk first and keeps it only if it arrives; otherwise its points are thrown
// away and the search fills the buffer from the start.
void MapPathTraceTo(const AgentPos& start, const AgentPos& target, u32 mode, u32 capacity, u32* count,
                    AgentPos* out) {
    ASSERT(capacity > 0 && count && out);
    MapObject* map = MapNeed();
    *count = 0;
    if (const MapPathMeshOps* mesh = Mesh(map)) {
        mesh->traceTo(map->pathMesh, start, target, mode, capacity, count, out);
        ASSERT(*count <= capacity);
        return;
    }
    const MapPathQueryOps* path = MapRowPath(map);
    if (!path)
        return;
    const float dx = target.x - start.x;
    const float dy = target.y - start.y;
    const float distance = Distance(0, 0, dx, dy);
    // A target on the start's spot skips the walk, which would divide by 0, and leaves the count
    // at 0, so the search answers. The half unit on top gives the walk room to get past the target
    // despite the approximate root.
    if (distance > 0)
        path->trace(map->path, start, {dx / distance, dy / distance}, distance + 0.5f, 1, capacity, count, out);
    ASSERT(*count <= capacity);

    if (*count) {
        const AgentPos& last = out[*count - 1];
        const float lx = last.x - start.x;
        const float ly = last.y - start.y;
        // Arrival means that the last point is at least as far from the start as the target, on
        // its plane, and that the target itself is on the path. For a target 50 away, a walk of
        // 50.5 compares 2550.25 with 2500. Comparing squares keeps the approximate root out of the
        // test.
        if (lx * lx + ly * ly >= dx * dx + dy * dy && last.plane == target.plane && MapIsOnPath(target)) {
            out[*count - 1] = target;
            // Points of the walk that stopped on the target's spot already.
            while (*count > 1 && out[*count - 2].x == target.x && out[*count - 2].y == target.y) {
                // Points A, T, T shrink to A, T. The comparison looks at x and y only, so the
                // target is written again to bring its plane along.
                --*count;
                out[*count - 1] = target;
            }
            return;
        }
    }
    *count = 0;
    // The search has no walk mode: it finds the way round what the straight
    // walk met.
    path->find(map->path, start, target, kInfinity, capacity, count, out);
    ASSERT(*count <= capacity);
}

void MapSetPropPlaneOpen(u32 propKey, u32 ordinal, bool open) {
    MapObject* map = MapNeed();
    const MapPathQueryOps* path = MapRowPath(map);
    const u32 index = FindProp(map, propKey);
    if (!path || index == MAP_PROP_NONE)
        return;
    const u32 plane = path->findPropPlane(map->path, index, ordinal);
    // Plane 0 is the ground and here also means that the prop has no such surface, so it must not
    // be switched.
    if (plane)
        path->setPlaneOpen(map->path, plane, open ? 1 : 0);
}

// True means that something lies in the way; the distance is that of the nearest blocker and is
// left alone when nothing blocks.
bool MapLineOfSight(const float a[3], const float b[3], u32 flags, float* distance) {
    MapObject* map = MapNeed();
    if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2])
        return false;
    float d = 0;
    // The sight table must exist even for a map without a sight object, since only its entries are
    // tested.
    const MapSightOps& sight = *MapRows().sight;
    bool found = map->sight && sight.lineOfSight && sight.lineOfSight(map->sight, a, b, flags, &d);
    const MapTerrainOps* terrain = Terrain(map);
    float t = 0;
    // The terrain replaces the first result only when it is nearer: a blocker at 80 and ground at
    // 30 give 30.
    if ((flags & MAP_SIGHT_TERRAIN) && terrain && terrain->intersectLine &&
        terrain->intersectLine(map->terrain, a, b, &t) && (!found || t < d)) {
        found = true;
        d = t;
    }
    if (found && distance)
        *distance = d;
    return found;
}

// Finds the nearest hit by passing one shrinking reach through the props and then the terrain.
bool MapRayHit(const float origin[3], const float direction[3], float point[3], u32* plane) {
    MapObject* map = MapNeed();
    float reach = MAP_RAY_REACH;
    bool hit = false;
    u32 at = 0;
    const MapPropsFrameOps* props = MapRowProps(map);
    u32 index = 0, ordinal = 0;
    // The entry must shorten the reach to its hit, because the terrain test below starts from that
    // value.
    if (props && props->intersectRay && props->intersectRay(map->props, origin, direction, &reach, &index, &ordinal)) {
        hit = true;
        const MapPathQueryOps* path = MapRowPath(map);
        // Ordinals are counted from 1 here, with 0 for a hit on no path surface: ordinal 3 asks
        // for surface 2. Anything without a plane reports 0.
        at = path && ordinal > 0 ? path->findPropPlane(map->path, index, ordinal - 1) : 0;
    }
    const MapTerrainOps* terrain = Terrain(map);
    // A terrain hit takes over without comparing distances, which is right only because the reach
    // already ends at the prop's hit.
    if (terrain && terrain->intersectRay && terrain->intersectRay(map->terrain, origin, direction, &reach)) {
        hit = true;
        at = 0;
    }
    // The reach counts multiples of the direction, which need not be a unit vector: from z -10
    // along {0, 0, 2}, a reach of 5 gives z 0.
    for (u32 i = 0; i < 3; ++i)
        point[i] = hit ? origin[i] + direction[i] * reach : 0.0f;
    *plane = hit ? at : 0;
    return hit;
}

bool MapPickProp(const float origin[3], const float direction[3], float* reach, u32* index) {
    MapObject* map = MapNeed();
    const MapPropsFrameOps* props = MapRowProps(map);
    if (!props || !props->count || !props->intersectBounds || !props->intersectModel)
        return false;
    bool hit = false;
    const u32 count = props->count(map->props);
    for (u32 i = 0; i < count; ++i) {
        // The bounds test gets the reach by value and filters out props before the model test,
        // which may shorten it. Each later hit must then be nearer, so the last index written is
        // the nearest. On a miss the index stays untouched.
        if (props->intersectBounds(map->props, i, origin, direction, *reach) &&
            props->intersectModel(map->props, i, origin, direction, reach)) {
            hit = true;
            *index = i;
        }
    }
    return hit;
}

// On a prop plane the code comes from the file flags of the prop's model, on the ground from the
// terrain. 0 means that there is no answer.
u32 MapSurfaceType(const AgentPos& position) {
    MapObject* map = MapNeed();
    if (position.plane > 0) {
        u32 index = 0, ordinal = 0;
        const MapPropsFrameOps* props = MapRowProps(map);
        if (!PlaneProp(map, position.plane, &index, &ordinal) || !props || !props->getModel)
            return 0;
        HandleRecord* model = props->getModel(map->props, index);
        const u32 flags = model ? PropModel().getFileFlags(model) : 0;
        // The first matching flag wins, so the order of the tests is a priority: flags 0x110 give
        // 28, not 40.
        if (flags & 0x100)
            return 28;
        if (flags & 0x10)
            return 40;
        if (flags & 0x80)
            return 12;
        return 0;
    }
    const MapTerrainOps* terrain = Terrain(map);
    u32 bits = 0;
    if (!terrain || !terrain->surfaceBits || !terrain->surfaceBits(map->terrain, position.x, position.y, &bits))
        return 0;
    // Keeps bits 2 to 5 and uses 4 when none of them is set: 0x4B gives 8 and 0x43 gives 4. A
    // terrain that cannot answer has already returned 0.
    bits &= 0x3C;
    return bits ? bits : 4;
}

HandleRecord* MapGetCubeMapTexture(const float point[3]) {
    MapObject* map = MapNeed();
    const MapCubeMapOps& cube = *MapRows().cubeMap;
    return map->cubeMaps && cube.texture ? cube.texture(map->cubeMaps, point) : nullptr;
}

// Infinity stands for no obstacle at any distance; the two outputs are then not written.
float MapCastObstacles(Vec2 start, Vec2 movement, float radius, const MapRect& search, Vec2* centre,
                       float* obstacleRadius) {
    MapObject* map = MapNeed();
    const MapPathQueryOps* path = MapRowPath(map);
    if (!path)
        return kInfinity;
    return path->castObstacles(map->path, map->params.rect, start, movement, radius, search, centre,
                               obstacleRadius);
}

u32 MapIsOnPath(const AgentPos& position) {
    MapObject* map = MapNeed();
    const MapPathQueryOps* path = MapRowPath(map);
    return path ? path->isPathable(map->path, map->params.rect, position) : 0;
}

// Differs from MapIsOnPath in asking locate, without the map's rectangle, instead of isPathable.
// The two may disagree, so they are not interchangeable.
u32 MapIsPathable(const AgentPos& position) {
    MapObject* map = MapNeed();
    const MapPathQueryOps* path = MapRowPath(map);
    return path ? path->locate(map->path, position) : 0;
}

u32 MapPathIsEnabled() {
    MapObject* map = MapNeed();
    const MapPathQueryOps* path = MapRowPath(map);
    return path ? path->isEnabled(map->path) : 0;
}

void MapSetSightBlocker(u32 key, u32 state) {
    MapObject* map = MapNeed();
    const MapSightOps& sight = *MapRows().sight;
    if (map->sight && sight.setBlocker)
        sight.setBlocker(map->sight, key, state);
}

void MapSurfaceNormal(const AgentPos& position, float normal[3]) {
    MapObject* map = MapNeed();
    // Set before the query so that the default remains on a prop plane or without terrain. The
    // altitude is only a place for TerrainAltitude to write to.
    SetDown(normal);
    float altitude = 0;
    if (position.plane == 0)
        TerrainAltitude(map, position.x, position.y, 1.0f, &altitude, normal);
}

void MapTerrainSetAnimationSuspended(u32 on) {
    MapObject* map = MapNeed();
    const MapTerrainOps* terrain = Terrain(map);
    if (terrain && terrain->setAnimationSuspended)
        terrain->setAnimationSuspended(map->terrain, on);
}

void MapTerrainRefresh() {
    MapObject* map = MapNeed();
    const MapTerrainOps* terrain = Terrain(map);
    if (terrain && terrain->refresh)
        terrain->refresh(map->terrain);
}

HandleRecord* MapGetTerrainLightTexture(u32 column, u32 row) {
    MapObject* map = MapNeed();
    const MapTerrainOps* terrain = Terrain(map);
    return terrain && terrain->lightTexture ? terrain->lightTexture(map->terrain, column, row) : nullptr;
}

Vec2 MapGetCellSize(u32 kind) {
    ASSERT(kind < 2);
    // Reads the row directly rather than through Terrain(), which would need a map.
    const MapTerrainOps* terrain = MapRows().terrain;
    float step[2] = {0, 0};
    if (terrain && terrain->gridStep)
        terrain->gridStep(kind, step);
    return {step[0], step[1]};
}

void MapTerrainProfile(const float from[2], const float to[2], TArray<Vec3>* points) {
    // MapGetCurrent rather than MapNeed, since having no map is an ordinary case here.
    const MapObject* map = MapGetCurrent();
    const MapTerrainOps* terrain = map ? Terrain(map) : nullptr;
    const u32 before = points->Count();
    if (terrain && terrain->profile)
        terrain->profile(map->terrain, from, to, points);
    // Fewer than two new points make no line, so they are dropped and the two ends take their
    // place. With 5 points before and 1 added, the array goes back to 5 and ends at 7; the
    // caller's own points are kept.
    if (points->Count() < before + 2) {
        points->Truncate(before);
        points->Push({from[0], from[1], 0});
        points->Push({to[0], to[1], 0});
    }
}

void MapSetTerrainRange(u32 mode) {
    ASSERT(mode <= 2);
    const MapObject* map = MapGetCurrent();
    const MapTerrainOps* terrain = map ? Terrain(map) : nullptr;
    if (terrain && terrain->setRange)
        terrain->setRange(map->terrain, mode);
}

bool MapHeightGridOpen(MapHeightGrid* out) {
    *out = {};
    const MapObject* map = MapGetCurrent();
    const MapTerrainOps* terrain = map ? Terrain(map) : nullptr;
    // heightIter is required although it is not called here, so that a grid that opens can also be
    // read through MapHeightGridIter.
    if (!terrain || !terrain->heightGrid || !terrain->heightIter)
        return false;
    const TileGridRect r = terrain->heightGrid(map->terrain);
    // The ends are exclusive: {2, 3, 10, 9} becomes column 2, row 3, 8 columns and 6 rows. An
    // empty or inverted rectangle is refused before the subtraction could wrap.
    if (r.x1 <= r.x0 || r.y1 <= r.y0)
        return false;
    *out = {r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0};
    return true;
}

bool MapHeightGridIter(TileGridIter* it, const TileGridRect& rect) {
    const MapObject* map = MapGetCurrent();
    const MapTerrainOps* terrain = map ? Terrain(map) : nullptr;
    if (!terrain || !terrain->heightIter)
        return false;
    terrain->heightIter(map->terrain, it, rect);
    return true;
}

void MapPropRestoreTexture(u32 key, u32 slot) {
    MapObject* map = MapNeed();
    const u32 index = FindProp(map, key);
    // A found index proves that the props table exists, so only the entry is tested. The three
    // functions below rely on the same rule.
    if (index != MAP_PROP_NONE && MapRowProps(map)->restoreTexture)
        MapRowProps(map)->restoreTexture(map->props, index, slot);
}

void MapPropPlaySequence(u32 key, u32 sequence, u32 flags) {
    MapObject* map = MapNeed();
    const u32 index = FindProp(map, key);
    if (index != MAP_PROP_NONE && MapRowProps(map)->playSequence)
        MapRowProps(map)->playSequence(map->props, index, sequence, flags);
}

void MapPropSetColour(u32 key, const u32 values[5]) {
    MapObject* map = MapNeed();
    const u32 index = FindProp(map, key);
    if (index != MAP_PROP_NONE && MapRowProps(map)->setColour)
        MapRowProps(map)->setColour(map->props, index, values);
}

void MapPropSetTextureCallback(u32 key, u32 callbackKey,
                               void (*callback)(HandleRecord* texture, u32 key, u32 fromSlot2)) {
    MapObject* map = MapNeed();
    const u32 index = FindProp(map, key);
    if (index != MAP_PROP_NONE && MapRowProps(map)->setTextureCallback)
        MapRowProps(map)->setTextureCallback(map->props, index, callbackKey, callback);
}

// Indices for MapPropModel and MapPropModelFileName run from 0 to this count less 1.
u32 MapPropCount() {
    MapObject* map = MapNeed();
    const MapPropsFrameOps* props = MapRowProps(map);
    return props && props->count ? props->count(map->props) : 0;
}

const char16_t* MapPropModelFileName(u32 index) {
    MapObject* map = MapNeed();
    const MapPropsFrameOps* props = MapRowProps(map);
    return props && props->getModelFileName ? props->getModelFileName(map->props, index) : nullptr;
}

HandleRecord* MapPropModel(u32 index) {
    MapObject* map = MapNeed();
    const MapPropsFrameOps* props = MapRowProps(map);
    return props && props->getModel ? props->getModel(map->props, index) : nullptr;
}

void MapEnvFade(u32 from, u32 to, float seconds) {
    MapObject* map = MapNeed();
    // Environment entries are called without a test of their own, so a row that supplies a frame
    // table must fill in the ones used here.
    if (const MapEnvFrameOps* env = MapRowEnv(map))
        env->fade(map->environment, from, to, seconds);
}

void MapEnvGetLightState(u32 which, EnvLightState* out) {
    ASSERT(which <= 1);
    MapObject* map = MapNeed();
    if (const MapEnvFrameOps* env = MapRowEnv(map))
        env->lightState(map->environment, which, out);
    else
        *out = {};
}

void MapEnvSetLightMode(u32 mode) {
    MapObject* map = MapNeed();
    // The mode is handed on as the choice of a light zone.
    if (const MapEnvFrameOps* env = MapRowEnv(map))
        env->selectLightZone(map->environment, mode);
}

u32 MapEnvGetFogColour() {
    MapObject* map = MapNeed();
    const MapEnvFrameOps* env = MapRowEnv(map);
    // Without an environment the fog is black with a full alpha byte.
    return env ? env->fogColour(map->environment) : 0xFF000000u;
}

float MapEnvGetFogEnd() {
    MapObject* map = MapNeed();
    const MapEnvFrameOps* env = MapRowEnv(map);
    return env ? env->fogEnd(map->environment) : 0.0f;
}

float MapGetWaterLevel() {
    return MapWaterHeight(MapNeed());
}

HandleRecord* MapGetCubeMap(u32 index) {
    MapObject* map = MapNeed();
    const MapCubeMapOps& cube = *MapRows().cubeMap;
    return map->cubeMaps && cube.byIndex ? cube.byIndex(map->cubeMaps, index) : nullptr;
}
