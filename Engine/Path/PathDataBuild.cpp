/*
 * Gathers the walls, portals and seeds of the pathing planes into flat lists, then cuts the lists
 * into one run per plane and hands each run to the plane builder. PathBuildMaps joins the two
 * halves: PathDataBuild fills the lists, PathDataWriteMaps consumes them, and the length of
 * planeProps tells the second how many maps to expect. The writer's cursors move forward through
 * the lists, so entries must arrive in plane order, the ground's plane 0 first. The height source
 * and the plane builder are hooks kept in globals, so changing one affects later builds.
 */
#include "Engine/Path/PathDataBuild.h"

#include <cmath>
#include <cstddef>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Engine/Map/CollApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Map/Props.h"
#include "Engine/Path/PathBuild.h"
#include "Engine/Path/PathData.h"

namespace {

constexpr double kSeedLimit = 131071.0;
// World coordinates the flood rounds stay within the rounding helpers' range.
constexpr double kFloodExtent = 2000000.0;

const PathTerrainHeights s_noHeights = {
    [](TerrainObject*, u32 size[2], TArray<float>*) {
        size[0] = size[1] = 0;
        return false;
    },
};
const PathTerrainHeights* s_heights = &s_noHeights;

PathBuildPlaneFn s_buildPlane = PathBuildPlane;

// A pathing record as both the collision component and the props hand it over.
struct Record {
    float x, y, z;
    u32 plane;
    u32 flags;
    u16 portal;
    u16 otherPlane;
};
static_assert(sizeof(Record) == 24 && sizeof(Record) == sizeof(PropPathing) &&
              sizeof(Record) == sizeof(CollisionVertex));
static_assert(offsetof(PropPathing, flags) == offsetof(Record, flags) &&
              offsetof(CollisionVertex, flags) == offsetof(Record, flags) &&
              offsetof(CollisionVertex, id) == offsetof(Record, portal));

Record FromCollision(const CollisionVertex& v) {
    // A collision vertex brings no plane here, so the plane is set to 0 and its outline joins the
    // ground's walls and portals.
    return {v.x, v.y, 0, 0, v.flags, v.id, v.unused};
}
Record FromProps(const PropPathing& p) {
    return {p.x, p.y, p.z, p.plane, p.flags, p.portal, p.otherPlane};
}

bool ProgressPush(MsProgress* p, float fraction) {
    if (p)
        MsProgressPush(p, fraction);
    return p != nullptr;
}
void ProgressPop(MsProgress* p) {
    if (p)
        MsProgressPop(p);
}

// Step 4: the records in polyline order, grouped by plane.
void AddRecords(const TArray<Record>& records, TArray<PathBuildSegment>* segments,
                TArray<PathBuildPortal>* portals, TArray<PathBuildSeed>* seeds) {
    // Segments name their portal by an index that starts at 0 in each plane, because the writer
    // passes the builder a pointer to the plane's first portal. If plane 0 has three portals, the
    // first portal of plane 1 sits at list index 3 and gets index 0.
    u32 portalBase = portals->Count();
    for (u32 i = 0; i < records.Count(); ++i) {
        const Record& r = records[i];
        if (i == 0 || (r.plane & 0xFFFF) != (records[i - 1].plane & 0xFFFF))
            portalBase = portals->Count();
        const u16 plane = u16(r.plane);
        if (r.flags & PATH_REC_SEED) {
            seeds->Push({double(r.x), double(r.y), plane});
            continue;
        }
        if (r.flags & PATH_REC_END)
            continue;
        // The last record of a list without the end bit has no successor.
        if (i + 1 == records.Count()) {
            PathLogPrintf(2, "Path: pathing records end inside a polyline at (%g, %g)", double(r.x), double(r.y));
            continue;
        }
        const Record& s = records[i + 1];
        // The upper end is the one with the larger y, and on equal y the one with the larger x.
        // From (2, 0) to (5, 0), forward is false and (5, 0) becomes the upper end.
        const bool forward = r.y > s.y || (r.y == s.y && r.x > s.x);
        const Record& u = forward ? r : s;
        const Record& l = forward ? s : r;
        // Dropped before its portal would be pushed, so each portal keeps the one segment that
        // names it.
        if (r.x == s.x && r.y == s.y) {
            PathLogPrintf(0, "Degenerate pathing segment at (%g, %g)", double(u.x), double(u.y));
            continue;
        }
        i16 portal = -1;
        if (r.flags & PATH_REC_PORTAL) {
            portal = i16(portals->Count() - portalBase);
            // The values 1 and 2 name sides relative to the direction from upper to lower end, so
            // a turned segment swaps them. A record open forward that runs from (0, 0) up to (0,
            // 10) is stored reversed and gets 2.
            u8 sides = 0;
            if (r.flags & PATH_REC_OPEN_FORWARD)
                sides |= forward ? 1 : 2;
            if (r.flags & PATH_REC_OPEN_BACKWARD)
                sides |= forward ? 2 : 1;
            portals->Push({plane, r.otherPlane, r.portal, sides, {0, 0}});
        }
        // The delta points from the upper to the lower end: its y part is zero or negative, and
        // when it is zero the x part is negative.
        segments->Push({double(u.x), double(u.y), double(l.x), double(l.y), double(l.x) - double(u.x),
                        double(l.y) - double(u.y), plane, portal});
    }
}

}  // namespace

void PathSetTerrainHeights(const PathTerrainHeights* heights) {
    s_heights = heights ? heights : &s_noHeights;
}

void PathSetPlaneBuilder(PathBuildPlaneFn build) {
    s_buildPlane = build ? build : PathBuildPlane;
}

// Appends to the four output lists without clearing them. A false return can leave entries behind,
// since the prop owners are pushed before the flood is known to succeed.
bool PathDataBuild(u32 level, const MapRect& bounds, const Vec2* groundSeeds, u32 groundSeedCount, u32 params,
                   TerrainObject* terrain, Props* props, MapCollision* collision, MsProgress* progress,
                   TArray<PathBuildSegment>* segments, TArray<PathBuildPortal>* portals,
                   TArray<PathBuildSeed>* seeds, TArray<u16>* planeProps) {
    ASSERT_MSG(segments && portals && seeds && planeProps && (groundSeeds || !groundSeedCount), "PathData");
    const bool pushed = ProgressPush(progress, 0.2f);
    struct Popper {
        MsProgress* p;
        bool on;
        ~Popper() {
            if (on)
                ProgressPop(p);
        }
    } popper{progress, pushed};

    // 1. The terrain's heights, the collision loops and the props' records.
    u32 size[2] = {0, 0};
    TArray<float> heights;
    // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and match an empty
    // list.
    if (!s_heights->get(terrain, size, &heights) || !size[0] || !size[1] ||
        u64(size[0]) * size[1] != heights.Count()) {
        PathLogPrintf(2, "Path: the terrain has no height grid to flood");
        return false;
    }
    // Two triangles per cell, with one cell added on each side of the grid: 32 x 32 heights need
    // 34 * 34 * 2 = 2312 triangles.
    const u64 triangles = (u64(size[0]) + 2) * (u64(size[1]) + 2) * 2;
    // This corner lies one 96-unit cell outside the map's north-west corner. Testing it and the
    // opposite corner, size + 2 cells on, bounds the points between them.
    const double gx = double(bounds.x0) - 96.0, gy = double(bounds.y1) + 96.0;
    if (triangles * sizeof(PathFloodTriangle) > PATH_FLOOD_MAX_BYTES || !std::isfinite(gx) ||
        !std::isfinite(gy) || std::fabs(gx) > kFloodExtent || std::fabs(gy) > kFloodExtent ||
        std::fabs(gx + 96.0 * (double(size[0]) + 2)) > kFloodExtent ||
        std::fabs(gy - 96.0 * (double(size[1]) + 2)) > kFloodExtent) {
        PathLogPrintf(2, "Path: the height grid (%u x %u) is too large to flood", size[0], size[1]);
        return false;
    }
    TArray<Record> records;
    TArray<Vec2> walls;
    // Collision records go first because they belong to plane 0 and the writer needs plane order;
    // the props' records carry their own planes.
    if (collision) {
        TArray<CollisionVertex> vertices;
        CollisionToPathInput(collision, &vertices, &walls);
        for (const CollisionVertex& v : vertices)
            records.Push(FromCollision(v));
    }
    if (props) {
        TArray<PropPathing> pathing;
        TArray<PropPoint> points;
        PropsAppendOutlines(props, &pathing, &points);
        for (const PropPathing& p : pathing)
            records.Push(FromProps(p));
        for (const PropPoint& p : points)
            walls.Push({p.x, p.y});
        u32 count = 0;
        const u16* owners = PropsGetOutlineOwners(props, &count);
        for (u32 i = 0; i < count; ++i)
            planeProps->Push(owners[i]);
    }
    if (walls.Count() & 1) {
        PathLogPrintf(2, "Path: a flood wall has no end point");
        walls.Pop();
    }

    // 3 (before the flood, which starts from the same seeds). A seed beyond
    // any map is stored data gone wrong: it is left out.
    TArray<Vec2> floodSeeds;
    for (u32 i = 0; i < groundSeedCount; ++i) {
        const Vec2 p = groundSeeds[i];
        // The test is negated as a whole so that NaN is rejected too, since comparisons with NaN
        // are false. The limits themselves are excluded.
        if (!(p.x > -kSeedLimit && p.x < kSeedLimit && p.y > -kSeedLimit && p.y < kSeedLimit)) {
            PathLogPrintf(2, "Path: ground seed (%g, %g) lies outside the world; ignored", double(p.x),
                          double(p.y));
            continue;
        }
        floodSeeds.Push(p);
    }

    // 2. The ground's walls from the flood.
    const u32 first = segments->Count();
    PathFloodTerrain(level, size, heights.Ptr(), {bounds.x0, bounds.y1}, params & 1, floodSeeds.Count(),
                     floodSeeds.Ptr(), walls.Count(), walls.Ptr(), segments);
    if (segments->Count() == first) {
        PathLogPrintf(2, "Path: the ground flood found no walls (%u seeds)", floodSeeds.Count());
        return false;
    }
    for (const Vec2& p : floodSeeds) {
        // Rounded to a whole number, then cut toward zero to a multiple of 4: 10.6 gives 11, then
        // 8, and -10.6 gives -8. The flood above was given the uncut points.
        const i32 x = MathRoundToInt(p.x) / 4 * 4, y = MathRoundToInt(p.y) / 4 * 4;
        seeds->Push({double(x), double(y), 0});
    }

    // 4. The walls, portals and seeds of the records.
    AddRecords(records, segments, portals, seeds);
    return true;
}

bool PathDataWriteMaps(u32 mode, u32 expected, const TArray<PathBuildSegment>& segments,
                       const TArray<PathBuildPortal>& portals, const TArray<PathBuildSeed>& seeds,
                       MsProgress* progress, TArray<u8>* out) {
    ASSERT_MSG(out, "PathData");
    // 1. The plane count, patched at the end.
    const u32 countAt = out->Count();
    out->SetCount(countAt + 4);
    MemZero(out->Ptr() + countAt, 4);

    // 2. The portal windows every plane registers and reads.
    PathPortalWindows windows(u32(offsetof(PathPortalWindow, node)), 8);
    auto freeWindows = [&] {
        while (!windows.IsEmpty()) {
            // A window contains its own hash node, so it leaves the table before its memory goes.
            // The explicit destructor and MemFree stand in for delete, as the memory came from
            // MEMALLOC.
            PathPortalWindow* w = windows.Head();
            windows.Remove(w);
            w->~PathPortalWindow();
            MemFree(w);
        }
        windows.Destroy();
    };

    // 3. One path map per plane.
    u32 built = 0;
    u32 s = 0, p = 0, d = 0;
    bool gap = false;
    for (u32 plane = 0; s < segments.Count(); ++plane) {
        // With segments for planes 0, 1 and 3, this check stops the loop at plane 2 with two maps
        // built.
        if (segments[s].plane != plane) {
            // A plane between others that kept no wall (all its pieces were
            // degenerate) leaves the planes after it without their numbers.
            gap = true;
            break;
        }
        u32 se = s, pe = p, de = d;
        while (se < segments.Count() && segments[se].plane == plane)
            ++se;
        while (p < portals.Count() && portals[p].plane < plane)
            ++p;
        pe = p;
        while (pe < portals.Count() && portals[pe].plane == plane)
            ++pe;
        while (d < seeds.Count() && seeds[d].plane < plane)
            ++d;
        de = d;
        while (de < seeds.Count() && seeds[de].plane == plane)
            ++de;
        const bool pushed = ProgressPush(progress, plane == 0 ? 1.0f : 0.0f);
        const bool ok = s_buildPlane(mode, plane, segments.Ptr() + s, se - s, portals.Ptr() + p, pe - p,
                                     seeds.Ptr() + d, de - d, progress, &windows, out);
        if (pushed)
            ProgressPop(progress);
        if (!ok) {
            PathLogPrintf(2, "Failed to build path map for map index %d", i32(plane));
            freeWindows();
            return false;
        }
        ++built;
        s = se;
        p = pe;
        d = de;
    }

    // 4. Every listed plane must have been built.
    MemCopy(out->Ptr() + countAt, &built, 4);
    freeWindows();
    if (built < expected) {
        PathLogPrintf(2,
                      "This map has %u pathable props but only %u pathing maps were built. This can happen when "
                      "there are props that have nothing but degenerate pathing segments. Check for props that "
                      "have been placed in ways that would invalidate their pathing.  For example a horizontal "
                      "walkable plane that has been rotated making it vertical would cause this error.Check "
                      "DavUduv.log for the locations of the degenerate pathing data.",
                      expected, built);
        return false;
    }
    // Reached when enough maps were built yet segments remain. Planes are built from 0 without a
    // hole, so built is also the number of the missing plane.
    if (gap) {
        PathLogPrintf(2, "Path: plane %u has no walls; the planes after it cannot be built", built);
        return false;
    }
    return true;
}

bool PathBuildMaps(u32, const MapBloatContext* context, u32, const Vec2* seeds, u32 seedCount,
                   TerrainObject* terrain, Props* props, MapCollision* collision, MsProgress* progress,
                   TArray<u8>* out, TArray<u16>* planeProps) {
    ASSERT_MSG(context && out && planeProps, "PathData");
    // The word holds the level in its top byte and a flag for the flood in bit 0: 0x05000001 gives
    // level 5 and flag 1.
    const u32 params = context->params.format;
    TArray<PathBuildSegment> segments;
    TArray<PathBuildPortal> portals;
    TArray<PathBuildSeed> buildSeeds;
    if (!PathDataBuild(params >> 24, context->params.rect, seeds, seedCount, params, terrain, props, collision,
                       progress, &segments, &portals, &buildSeeds, planeProps))
        return false;
    const bool pushed = ProgressPush(progress, 1.0f);
    const bool ok = PathDataWriteMaps(2, planeProps->Count(), segments, portals, buildSeeds, progress, out);
    if (pushed)
        ProgressPop(progress);
    return ok;
}
