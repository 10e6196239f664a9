// The prop outline build of a map bloat: every prop's model outline placed in
// the world, simplified, and its planes and portals numbered map-wide, giving
// the path-map build its pathing records, plane owners and wall points.
#include <cmath>
#include <cstddef>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/RtlMath.h"
#include "Base/rtl/Str.h"
#include "Engine/Map/MapLog.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Map/Props.h"

namespace {

constexpr float kSimplifyDistance = 2.0f;
constexpr u32 kGrowth = 65536;

// The outline is held as a start and count into Build::points, not as a pointer, because that
// array grows with each new file.
struct CachedFile {
    HashNode node;
    char16_t* name;
    u32 start;
    u32 count;
    float radius;
};

// planeBase and portalBase are the highest numbers given out so far. Each prop's own numbers,
// starting at 1, are added to them, which makes them unique across the map.
struct Build {
    u32 planeBase = 0;
    u16 portalBase = 0;
    TArray<u16>* owners;
    TArray<PropPathing> surfaces;
    TArray<PropPathing> ground;
    THash<CachedFile> cache;
    TArray<PropOutlinePoint> points;
    TArray<PropRadiusPair> radii;
    TArray<PropOutlinePoint> scratch;

    explicit Build(TArray<u16>* o) : owners(o) {
        surfaces.SetChunk(kGrowth);
        ground.SetChunk(kGrowth);
        points.SetChunk(kGrowth);
        scratch.SetChunk(16);
        cache.Initialize(u32(offsetof(CachedFile, node)), 8);
    }
    Build(const Build&) = delete;
    Build& operator=(const Build&) = delete;
    ~Build() {
        // Each entry leaves the table before its memory goes. The destructor is called by hand
        // because the entry was built by placement new.
        while (CachedFile* f = cache.Head()) {
            cache.Remove(f);
            MemFree(f->name);
            f->~CachedFile();
            MemFree(f);
        }
    }
};

// A model file's outline, read on its first use in this build.
const CachedFile* Outline(Build& b, const char16_t* name) {
    const u32 hash = StrHashIW(name);
    if (const CachedFile* f = b.cache.Find(
            hash, [name](const CachedFile* c) { return StrCmpIW(c->name, name) == 0; }))
        return f;
    // Allocated zeroed: the early returns below leave count and radius unset, and Process takes a
    // count of 0 as no outline.
    auto* f = new (MEMALLOC(sizeof(CachedFile), MEM_FLAG_ZERO)) CachedFile;
    f->name = StrDupW(name);
    f->start = b.points.Count();
    // Cached before the file is looked for, so a missing file is logged once per build and not
    // tried again for each prop that names it.
    b.cache.Add(f, hash);
    const PropCollisionOps& ops = PropCollision();
    u32 id = 0;
    // Map data naming a missing file must not stop the client: the prop is
    // built without an outline.
    if (!ops.fileExists(name, &id)) {
        MapLogPrintf(2, u"Prop FileExists: %08x", id);
        return f;
    }
    HandleRecord* collision = ops.open(name);
    if (!collision)
        return f;
    // Only the radii are cleared. The points of earlier files must stay, since their cache entries
    // refer to them.
    b.radii.SetCount(0);
    ops.getData(collision, &b.points, &b.radii);
    HandleClose(collision);
    f->count = b.points.Count() - f->start;
    // The radius with key 0 is preferred, then the last one listed; with no radii it stays 0.
    for (const PropRadiusPair& r : b.radii)
        if (r.key == 0) {
            f->radius = r.radius;
            return f;
        }
    if (b.radii.Count())
        f->radius = b.radii[b.radii.Count() - 1].radius;
    return f;
}

// Whether c lies less than the simplification distance from the line
// through a and b, in x and y.
bool NearTheLine(const PropOutlinePoint& a, const PropOutlinePoint& c, const PropOutlinePoint& b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    float inverse = dx * dx + dy * dy;
    MathFastRsqrt(&inverse);
    // The cross product over the length of a-b is the distance from the line. For a (0,0), b
    // (10,0) and c (5,1) it is 10 * 0.1 = 1, near enough to drop; c (5,3) gives 3 and stays.
    const float cross = dx * (c.y - a.y) - dy * (c.x - a.x);
    return std::fabs(cross) * inverse < kSimplifyDistance;
}

// Each kept point swallows the followers that match it and lie near the line to the point after
// them. Of four points in a straight row with equal attributes, the first and last remain. The
// final point is always kept, having no successor to measure against.
void Simplify(const PropOutlinePoint* p, u32 n, TArray<PropOutlinePoint>* out) {
    for (u32 i = 0; i < n;) {
        const PropOutlinePoint& kept = p[i++];
        out->Push(kept);
        if (kept.flags & 0x03)
            continue;
        while (i + 1 < n) {
            const PropOutlinePoint& c = p[i];
            if (c.flags != kept.flags || (c.flags & 0x02) || c.plane != kept.plane ||
                c.portal != kept.portal || !NearTheLine(kept, c, p[i + 1]))
                break;
            ++i;
        }
    }
}

void Emit(Build& b, const PropRecord& r, u32 k) {
    const float fx = r.forward[0], fy = r.forward[1], s = r.scale;
    u32 largestPlane = 0, largestPortal = 0;
    bool havePrevious = false;
    PropPathing previous = {};
    u32 previousPlane = 0;
    for (const PropOutlinePoint& q : b.scratch) {
        PropPathing e = {};
        // Turned by the forward vector, scaled, moved and rounded to whole units; z is not
        // rounded. Forward (0,1) leaves the outline unturned. With forward (1,0), scale 2 and
        // position (10,10), the point (3,4) lands on (18,4).
        e.x = std::nearbyint((q.x * fy + q.y * fx) * s + r.position[0]);
        e.y = std::nearbyint((q.y * fy - q.x * fx) * s + r.position[1]);
        e.z = s * q.z + r.position[2];
        // Rounding can bring neighbours onto the same spot, and the repeat is dropped. After a
        // point flagged 0x02, which ends an outline, an equal point starts the next one and is
        // kept.
        if (havePrevious && previousPlane == q.plane && !(previous.flags & 0x02) &&
            e.x == previous.x && e.y == previous.y && e.z == previous.z)
            continue;
        // Plane 0 is the ground and stays 0 for each prop. With planeBase at 5, local plane 2
        // becomes 7.
        e.plane = q.plane ? q.plane + b.planeBase : 0;
        e.flags = q.flags;
        if (q.portal) {
            e.portal = u16(b.portalBase + q.portal);
            e.otherPlane = u16(q.otherPlane ? q.otherPlane + b.planeBase : 0);
            e.flags |= 0x04;
        }
        (q.plane ? b.surfaces : b.ground).Push(e);
        largestPlane = largestPlane > q.plane ? largestPlane : q.plane;
        largestPortal = largestPortal > q.portal ? largestPortal : q.portal;
        previous = e;
        previousPlane = q.plane;
        havePrevious = true;
    }
    b.scratch.SetCount(0);
    b.portalBase = u16(b.portalBase + largestPortal);
    if (largestPlane) {
        const u32 before = b.owners->Count();
        // Indexed by map-wide plane number, with entry 0 reserved for the ground. If prop 4 is the
        // first with planes and has 3, entries 1 to 3 hold 4; the next prop's start at entry 4.
        b.owners->SetCount(b.planeBase + largestPlane + 1);
        for (u32 i = before; i <= b.planeBase; ++i)
            (*b.owners)[i] = 0;
        for (u32 i = 1; i <= largestPlane; ++i)
            (*b.owners)[b.planeBase + i] = u16(k);
        b.planeBase += largestPlane;
    }
}

void Process(Build& b, u8* at, const char16_t* name, u32 k) {
    PropRecord r;
    MemCopy(&r, at, sizeof r);
    const CachedFile* f = Outline(b, name);
    for (u32 i = 0; i < r.pointCount; ++i) {
        PropPoint p;
        MemCopy(&p, at + sizeof r + i * sizeof p, sizeof p);
        // The record's own points go to the ground list as they are, without rotation or scale;
        // the last one gets 0x02 to end the outline.
        b.ground.Push({p.x, p.y, 0, 0, i + 1 == r.pointCount ? 0x02u : 0u, 0, 0});
    }
    r.radius = r.scale * f->radius;
    // Written back into the caller's records, and before the return below, so props without an
    // outline get their radius too.
    MemCopy(at + offsetof(PropRecord, radius), &r.radius, sizeof r.radius);
    if (!f->count || (r.flags & PROP_NO_OUTLINE))
        return;
    Simplify(b.points.Ptr() + f->start, f->count, &b.scratch);
    Emit(b, r, k);
}

}  // namespace

// Returns 1 for an empty map, and 0 for missing names or a record that is cut short or has a bad
// model index. After such a failure pathing and walls are unchanged, but owners may have grown and
// earlier records already carry their new radius.
u32 PropOutlineBuild(u32 count, u32 size, u8* records, const char16_t* names,
                     MsProgress* progress, TArray<PropPathing>* pathing, TArray<u16>* owners,
                     TArray<PropWallPoint3>* walls) {
    ASSERT(pathing && owners && walls);
    if (!count)
        return 1;
    if (!names)
        return 0;
    TArray<u32> offsets;
    PropsNameOffsets(names, &offsets);
    Build b(owners);
    owners->SetChunk(kGrowth);
    const float step = 1.0f / float(count);
    float sum = 0;
    u64 used = 0;
    for (u32 k = 0; k < count; ++k) {
        PropRecord r;
        if (size - used < sizeof r)
            return 0;
        MemCopy(&r, records + used, sizeof r);
        // Computed in 64 bits, so a huge point count cannot wrap to a small length and pass the
        // size check. Since used never exceeds size, the subtraction cannot wrap either.
        const u64 length = sizeof r + u64(r.pointCount) * sizeof(PropPoint);
        if (size - used < length || r.model >= offsets.Count())
            return 0;
        Process(b, records + used, names + offsets[r.model], k);
        used += length;
        sum += step;
        if (progress)
            MsProgressSet(progress, sum);
    }
    // Ground points come before surface points from all props, whatever order the props had.
    for (const PropPathing& p : b.ground)
        pathing->Push(p);
    for (const PropPathing& p : b.surfaces)
        pathing->Push(p);
    // A ground point on a portal forms a wall piece with the point after it, so walls is filled in
    // pairs. The bound leaves out the last point, which has no successor.
    for (u32 i = 0; i + 1 < b.ground.Count(); ++i)
        if (b.ground[i].flags & 0x04) {
            walls->Push({b.ground[i].x, b.ground[i].y, b.ground[i].z});
            walls->Push({b.ground[i + 1].x, b.ground[i + 1].y, b.ground[i + 1].z});
        }
    return 1;
}
