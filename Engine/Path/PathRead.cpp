// Reading the sized path component. The bytes come from the archive: every
// count, index and run is checked before it is used, and anything that does
// not read fails the import with a log line.
#include <cstdarg>
#include <cstddef>
#include <new>

#include "App/Evt.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/BufCursor.h"
#include "Base/rtl/HashBytes.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Path/PathData.h"

PathMapData::PathMapData() {
    // The hash links its entries through the node inside each PathPlaneKey, so it has to know that
    // member's offset before ReadPlaneProps adds the first key.
    planeKeyHash.Initialize(offsetof(PathPlaneKey, node), 8);
}

// During event playback the line is dropped. Only the logging depends on this: a corrupt import
// fails in playback just the same, without a message.
void PathLogPrintf(u32 level, const char* format, ...) {
    if (EvtIsPlayback())
        return;
    va_list args;
    va_start(args, format);
    LogVPrintfA(level, format, args);
    va_end(args);
}

namespace {

constexpr u32 kSized = 2;

// The result is false in every case, so a reader can log and fail in one return statement, or
// append the call to a failed check with ||.
bool Corrupt(const char* what) {
    PathLogPrintf(2, "Path: corrupt path data (%s)", what);
    return false;
}

// A sized chunk with the tag; `body` covers it and the cursor moves past it.
bool Chunk(const u8** cur, const u8* end, u32 tag, BufCursor* body) {
    // The body starts where MsChunkRead leaves the cursor. Since the cursor moves by the whole
    // size at once, a reader that stops early in its body does not shift where the next chunk is
    // looked for.
    u32 size = 0;
    if (!MsChunkRead(kSized, cur, end, tag, &size))
        return false;
    *body = BufCursor(*cur, size);
    *cur += size;
    return true;
}

// The bytes are taken before the array is sized, and their number is worked out in 64 bits, so a
// huge count fails here instead of wrapping to a small one. The elements are copied raw, so T must
// have exactly the layout of the file.
template <class T>
bool ReadArray(BufCursor* in, TArray<T>* out, u32 count) {
    const u8* p = in->Take(u64(count) * sizeof(T));
    if (!p)
        return false;
    out->SetCount(count);
    if (count)
        MemCopy(out->Ptr(), p, count * u32(sizeof(T)));
    return true;
}

// Pairs the two sides of each passage over the whole of chunk 8.
struct PortalTag {
    HashNode node;
    // The portal id sits in the low 16 bits and the plane the portal belongs to in the high 16: id
    // 5 on plane 2 gives 0x00020005.
    u32 key;
    // Points into the portals array of a path map. ReadMap sizes that array once, before its
    // portals are read, so the address holds while the pairs are in use.
    PathPortal* portal;
};

// Owns the tags it allocates. The hash only links them through their embedded nodes, and the array
// is what remembers them for freeing.
class PortalPairs {
public:
    PortalPairs() { m_hash.Initialize(offsetof(PortalTag, node), 8); }
    ~PortalPairs() {
        // The hash goes first because its links run through memory that the loop below frees.
        m_hash.Destroy();
        for (PortalTag* t : m_tags)
            MemFree(t);
    }
    PortalTag* Find(u32 key) const {
        return m_hash.Find(HashDword(key), [key](const PortalTag* t) { return t->key == key; });
    }
    void Add(u32 key, PathPortal* portal) {
        auto* t = new (MEMALLOC(sizeof(PortalTag), MEM_FLAG_ZERO)) PortalTag;
        t->key = key;
        t->portal = portal;
        m_tags.Push(t);
        m_hash.Add(t, HashDword(key));
    }

private:
    THash<PortalTag> m_hash;
    TArray<PortalTag*> m_tags;
};

// What has to survive from one path map to the next: a passage joins two planes, and the ids go on
// counting across planes.
struct MapReader {
    PathMapData* data;
    PortalPairs pairs;
    u32 trapezoids = 0;  // ids given so far
    // Raised before use, so node ids start at 1, while trapezoid ids start at 0.
    u32 nodes = 0;
};

// The range of a reference selects the array: below PATH_REF_VERTEX it indexes the segment nodes,
// from there the vertex nodes, and from PATH_REF_LEAF the leaves. PATH_REF_VERTEX + 3 is therefore
// vertexNodes[3]. No reference is a success with a null result, and an index past the array fails.
bool ResolveNode(PathMap* map, u32 ref, PathQueryNode** out) {
    *out = nullptr;
    if (ref == PATH_REF_NONE)
        return true;
    TArray<PathQueryNode>* nodes = &map->segmentNodes;
    u32 i = ref;
    if (ref >= PATH_REF_LEAF) {
        nodes = &map->leaves;
        i = ref - PATH_REF_LEAF;
    } else if (ref >= PATH_REF_VERTEX) {
        nodes = &map->vertexNodes;
        i = ref - PATH_REF_VERTEX;
    }
    if (i >= nodes->Count())
        return false;
    *out = nodes->Elem(i);
    return true;
}

// Index -1 means no neighbour and succeeds with null; other negative values fail. The trapezoid
// named may not have been read yet, because only its address in the already sized array is needed.
bool ResolveTrapezoid(PathMap* map, i32 index, PathTrapezoid** out) {
    *out = nullptr;
    if (index == -1)
        return true;
    if (index < 0 || u32(index) >= map->trapezoids.Count())
        return false;
    *out = map->trapezoids.Elem(u32(index));
    return true;
}

// The portals come in a later chunk, so their number is passed in to check the portal indices now.
// They stay indices here and are not turned into pointers.
bool ReadTrapezoids(MapReader* r, PathMap* map, BufCursor* in, u32 portals) {
    for (PathTrapezoid& t : map->trapezoids) {
        PathFileTrapezoid f;
        if (!in->Read(&f))
            return Corrupt("trapezoids");
        // The numbering runs on through all planes, so after the last path map the counter equals
        // the total that ReadMaps stores.
        t.id = r->trapezoids++;
        for (u32 k = 0; k < 2; ++k) {
            if (!ResolveTrapezoid(map, f.above[k], &t.above[k]) ||
                !ResolveTrapezoid(map, f.below[k], &t.below[k]))
                return Corrupt("trapezoid neighbour");
        }
        if ((f.leftPortal != PATH_NO_PORTAL && f.leftPortal >= portals) ||
            (f.rightPortal != PATH_NO_PORTAL && f.rightPortal >= portals))
            return Corrupt("trapezoid portal");
        // Negated comparisons also turn NaN away; infinite bounds may stay.
        if (!(f.upperY >= f.lowerY) || !(f.upperXRight >= f.upperXLeft) ||
            !(f.lowerXRight >= f.lowerXLeft))
            return Corrupt("trapezoid edges");
        t.leftPortal = f.leftPortal;
        t.rightPortal = f.rightPortal;
        t.upperXLeft = f.upperXLeft;
        t.upperXRight = f.upperXRight;
        t.upperY = f.upperY;
        t.lowerXLeft = f.lowerXLeft;
        t.lowerXRight = f.lowerXRight;
        t.lowerY = f.lowerY;
    }
    return true;
}

// Turns file indices into pointers between nodes. A child may sit in an array that is filled later
// in this function, which works because all three arrays already have their final size.
bool ReadNodes(MapReader* r, PathMap* map, const TArray<Vec2>& vertices, BufCursor* segments,
               BufCursor* vertexNodes, BufCursor* leaves) {
    for (PathQueryNode& n : map->segmentNodes) {
        PathFileSegmentNode f;
        if (!segments->Read(&f))
            return Corrupt("segment nodes");
        if (f.start >= vertices.Count() || f.end >= vertices.Count())
            return Corrupt("segment vertex");
        n.kind = PATH_NODE_SEGMENT;
        n.id = ++r->nodes;
        n.x = vertices[f.start].x;
        n.y = vertices[f.start].y;
        // The segment is kept as a start point and a vector. With the coordinates copied into the
        // node, the vertex array can go away after ReadMap.
        n.dx = vertices[f.end].x - n.x;
        n.dy = vertices[f.end].y - n.y;
        if (!ResolveNode(map, f.negative, &n.child[PATH_CHILD_NEGATIVE]) ||
            !ResolveNode(map, f.positive, &n.child[PATH_CHILD_POSITIVE]))
            return Corrupt("segment child");
    }
    for (PathQueryNode& n : map->vertexNodes) {
        PathFileVertexNode f;
        if (!vertexNodes->Read(&f))
            return Corrupt("vertex nodes");
        if (f.vertex >= vertices.Count())
            return Corrupt("vertex node vertex");
        n.kind = PATH_NODE_VERTEX;
        n.id = ++r->nodes;
        n.x = vertices[f.vertex].x;
        n.y = vertices[f.vertex].y;
        if (!ResolveNode(map, f.above, &n.child[PATH_CHILD_ABOVE]) ||
            !ResolveNode(map, f.below, &n.child[PATH_CHILD_BELOW]))
            return Corrupt("vertex child");
    }
    for (PathQueryNode& n : map->leaves) {
        u32 index;
        if (!leaves->Read(&index))
            return Corrupt("leaves");
        // Unlike a child reference, a leaf has no value for "none": it must name an existing
        // trapezoid.
        if (index >= map->trapezoids.Count())
            return Corrupt("leaf trapezoid");
        n.kind = PATH_NODE_LEAF;
        n.id = ++r->nodes;
        n.trapezoid = map->trapezoids.Elem(index);
    }
    return true;
}

// Links the two sides of a passage when the second one is read. A portal whose other side does not
// turn up keeps the null partner it got from the zeroing in ReadMap.
bool ReadPortals(MapReader* r, PathMap* map, u32 plane, BufCursor* in) {
    const u32 planes = r->data->maps.Count();
    for (PathPortal& p : map->portals) {
        PathFilePortal f;
        if (!in->Read(&f))
            return Corrupt("portals");
        // The run may end exactly at the end of the references, but not beyond it.
        if (u32(f.firstReference) + f.trapezoidCount > map->references.Count())
            return Corrupt("portal trapezoid run");
        if (f.otherPlane >= planes)
            return Corrupt("portal plane");
        p.ownPlane = u16(plane);
        p.otherPlane = f.otherPlane;
        p.flags = f.flags;
        p.trapezoidCount = f.trapezoidCount;
        // An empty run may start one past the last reference, where there is no element to point
        // at, so it gets null.
        p.trapezoids = f.trapezoidCount ? map->references.Elem(f.firstReference) : nullptr;
        // The other side has the same id but is filed under its own plane. Portal 7 of plane 3
        // leading to plane 1 looks for 0x00010007 and is itself filed as 0x00030007.
        if (PortalTag* other = r->pairs.Find(u32(f.id) | u32(f.otherPlane) << 16)) {
            // A passage has two sides; a further portal that finds an already linked one is an
            // error.
            if (other->portal->partner)
                return Corrupt("portal paired twice");
            other->portal->partner = &p;
            p.partner = other->portal;
        }
        // Added only after the search, so a portal that names its own plane as the other one
        // cannot find itself.
        r->pairs.Add(u32(f.id) | plane << 16, &p);
    }
    return true;
}

// Reads the chunks of one plane in their fixed order. The counts come first because every later
// check and every pointer between records relies on the array sizes set from them.
bool ReadMap(MapReader* r, u32 plane, const u8** cur, const u8* end) {
    PathMap* map = r->data->maps.Elem(plane);
    BufCursor in(nullptr, 0);
    PathFileCounts n;
    if (!Chunk(cur, end, PATH_CHUNK_COUNTS, &in) || !in.Read(&n))
        return Corrupt("path map counts");
    // Every record takes its bytes in the chunks that follow: no count may
    // ask for more than is left.
    const u64 needed = u64(n.seeds) * 8 + u64(n.vertices) * 8 + u64(n.trapezoids) * 44 +
                       u64(n.segmentNodes) * 16 + u64(n.vertexNodes) * 12 + u64(n.leaves) * 4 +
                       u64(n.portals) * 9 + u64(n.references) * 4;
    if (needed > u64(end - *cur))
        return Corrupt("path map counts");
    // From here on these arrays must not be resized: trapezoids, nodes, references and portals
    // point at each other's elements.
    map->trapezoids.SetCount(n.trapezoids);
    map->segmentNodes.SetCount(n.segmentNodes);
    map->vertexNodes.SetCount(n.vertexNodes);
    map->leaves.SetCount(n.leaves);
    map->references.SetCount(n.references);
    map->portals.SetCount(n.portals);
    // ReadPortals depends on the zeroing, since it takes a non-null partner as already paired.
    if (n.trapezoids)
        MemZero(map->trapezoids.Ptr(), n.trapezoids * u32(sizeof(PathTrapezoid)));
    if (n.portals)
        MemZero(map->portals.Ptr(), n.portals * u32(sizeof(PathPortal)));
    for (TArray<PathQueryNode>* nodes : {&map->segmentNodes, &map->vertexNodes, &map->leaves}) {
        if (nodes->Count())
            MemZero(nodes->Ptr(), nodes->Count() * u32(sizeof(PathQueryNode)));
    }

    TArray<Vec2> vertices;
    if (!Chunk(cur, end, PATH_CHUNK_SEEDS, &in) || !ReadArray(&in, &map->seeds, n.seeds))
        return Corrupt("seeds");
    if (!Chunk(cur, end, PATH_CHUNK_VERTICES, &in) || !ReadArray(&in, &vertices, n.vertices))
        return Corrupt("vertices");
    if (!Chunk(cur, end, PATH_CHUNK_TRAPEZOIDS, &in) || !ReadTrapezoids(r, map, &in, n.portals))
        return false;

    // The file stores only the kind of the root. The root itself is the first node of that kind's
    // array, so an empty array fails as well.
    u8 rootKind = 0;
    if (!Chunk(cur, end, PATH_CHUNK_ROOT, &in) || !in.Read(&rootKind))
        return Corrupt("root");
    TArray<PathQueryNode>* rootNodes = rootKind == PATH_NODE_SEGMENT  ? &map->segmentNodes
                                       : rootKind == PATH_NODE_VERTEX ? &map->vertexNodes
                                       : rootKind == PATH_NODE_LEAF   ? &map->leaves
                                                                      : nullptr;
    if (!rootNodes || !rootNodes->Count())
        return Corrupt("root kind");
    map->root = rootNodes->Elem(0);

    BufCursor segments(nullptr, 0), vertexNodes(nullptr, 0), leaves(nullptr, 0);
    if (!Chunk(cur, end, PATH_CHUNK_SEGMENT_NODES, &segments) ||
        !Chunk(cur, end, PATH_CHUNK_VERTEX_NODES, &vertexNodes) ||
        !Chunk(cur, end, PATH_CHUNK_LEAVES, &leaves))
        return Corrupt("query nodes");
    if (!ReadNodes(r, map, vertices, &segments, &vertexNodes, &leaves))
        return false;

    if (!Chunk(cur, end, PATH_CHUNK_REFERENCES, &in))
        return Corrupt("trapezoid references");
    for (PathTrapezoid*& ref : map->references) {
        u32 index;
        if (!in.Read(&index) || index >= map->trapezoids.Count())
            return Corrupt("trapezoid references");
        ref = map->trapezoids.Elem(index);
    }
    if (!Chunk(cur, end, PATH_CHUNK_PORTALS, &in))
        return Corrupt("portals");
    return ReadPortals(r, map, plane, &in);
}

// The header lies directly at the start of the data, without a chunk header round it. The caller's
// cursor moves only once the header has been accepted.
bool ReadHeader(const u8** cur, const u8* end) {
    PathFileHeader h;
    BufCursor in(*cur, u32(end - *cur));
    if (!in.Read(&h) || h.magic != PATH_MAGIC || h.version != PATH_VERSION)
        return Corrupt("header");
    // Tools never write this stamp; it marks data that did not come from one.
    if (h.stamp == PATH_BAD_STAMP)
        return Corrupt("stamp");
    *cur = in.Current();
    return true;
}

// The chunk has to be present, but nothing in its body is used.
bool SkipGroundSeeds(const u8** cur, const u8* end) {
    BufCursor in(nullptr, 0);
    return Chunk(cur, end, PATH_CHUNK_GROUND_SEEDS, &in) || Corrupt("ground seeds");
}

bool ReadMaps(PathMapData* data, const u8** cur, const u8* end) {
    BufCursor in(nullptr, 0);
    u32 count = 0;
    if (!Chunk(cur, end, PATH_CHUNK_MAPS, &in) || !in.Read(&count))
        return Corrupt("path maps");
    // Planes are 16-bit; each path map takes at least its ten chunk headers.
    if (count > 0xFFFF || u64(count) * 10 * MS_CHUNK_SIZED_HEADER > in.Left())
        return Corrupt("path map count");
    // All planes exist before the first one is read, so a portal can name a plane with a higher
    // number than its own.
    data->maps.SetCount(count);  // value-initialised: no prop, no root
    // The pairing tags are freed when this goes out of scope; the partner links made with them
    // remain in the portals.
    MapReader r{data, {}};
    // The path maps are nested in this chunk's body, so they are read with a cursor of their own.
    // The caller's cursor already stands behind the whole chunk.
    const u8* p = in.Current();
    const u8* bodyEnd = p + in.Left();
    for (u32 i = 0; i < count; ++i) {
        if (!ReadMap(&r, i, &p, bodyEnd))
            return false;
    }
    data->trapezoidCount = r.trapezoids;
    return true;
}

// Needs the path maps read first, as each entry belongs to the plane of the same index. Entry 0 is
// stored but not read, because plane 0 has no prop.
bool ReadPlaneProps(PathMapData* data, const u8** cur, const u8* end) {
    BufCursor in(nullptr, 0);
    u16 n = 0;
    if (!Chunk(cur, end, PATH_CHUNK_PLANE_PROPS, &in) || !in.Read(&n))
        return Corrupt("plane props");
    if (n > data->maps.Count())
        return Corrupt("plane prop count");
    const u8* entries = in.Take(u64(n) * 2);
    if (!entries)
        return Corrupt("plane props");
    if (data->maps.Count()) {
        data->maps[0].propIndex = PATH_NO_PROP;
        data->maps[0].ordinal = PATH_NO_PROP;
    }
    // The hash keeps links into this array. Reserving room for all keys up front keeps them from
    // moving while more are added.
    data->planeKeys.Reserve(n);
    u16 previous = 0;
    u32 ordinal = 0;
    for (u32 i = 1; i < n; ++i) {
        u16 prop;
        MemCopy(&prop, entries + 2 * i, 2);
        // Counts planes of the same prop that follow one another: props 7, 7, 9 on planes 1 to 3
        // get the ordinals 0, 1, 0.
        ordinal = i == 1 || prop != previous ? 0 : ordinal + 1;
        previous = prop;
        data->maps[i].propIndex = prop;
        data->maps[i].ordinal = ordinal;
        PathPlaneKey* key = data->planeKeys.Add();
        // The prop goes in the high half and the ordinal in the low half, so the second plane of
        // prop 7 is found under 0x00070001.
        key->key = u32(prop) << 16 | ordinal;
        key->plane = i;
        data->planeKeyHash.Add(key, key->key);
    }
    return true;
}

bool ReadObstacles(PathMapData* data, const u8** cur, const u8* end) {
    BufCursor in(nullptr, 0);
    u16 width = 0, height = 0, count = 0;
    if (!Chunk(cur, end, PATH_CHUNK_OBSTACLES, &in) || !in.Read(&width) || !in.Read(&height) ||
        !in.Read(&count))
        return Corrupt("obstacles");
    // The product of two 16-bit sizes is at most 4,294,836,225, which still fits in 32 bits.
    const u32 cellCount = u32(width) * height;
    const u8* cells = in.Take(u64(cellCount) * 3);
    PathObstacleGrid* grid = &data->obstacles;
    if (!cells || !ReadArray(&in, &grid->obstacles, count))
        return Corrupt("obstacles");
    grid->width = width;
    grid->height = height;
    grid->cells.SetCount(cellCount);
    for (u32 i = 0; i < cellCount; ++i) {
        // A cell takes three bytes: the number of circles, then the 16-bit index of the first. The
        // index can lie at an odd address, hence the copy.
        const u8 n = cells[3 * i];
        u16 first;
        MemCopy(&first, cells + 3 * i + 1, 2);
        if (u32(first) + n > count)
            return Corrupt("obstacle cell");
        // An empty cell gets null, since its first index may equal the obstacle count.
        grid->cells[i] = {n, n ? grid->obstacles.Elem(first) : nullptr};
    }
    return true;
}

bool ReadChecksum(PathMapData* data, const u8** cur, const u8* end) {
    BufCursor in(nullptr, 0);
    u32 stored;
    u8 stale;
    if (!Chunk(cur, end, PATH_CHUNK_CHECKSUM, &in) || !in.Read(&stored) || !in.Read(&stale))
        return Corrupt("checksum");
    // Any non-zero byte is stored as 1.
    data->stale = stale ? 1 : 0;
    return true;
}

bool ReadEnd(const u8** cur, const u8* end) {
    BufCursor in(nullptr, 0);
    return Chunk(cur, end, PATH_CHUNK_END, &in) || Corrupt("end");
}

}  // namespace

// Runs the steps in file order on one shared cursor and stops at the first that fails. What
// earlier steps have put into the data stays there, so after a failure the caller must not use it
// as a complete map.
bool PathDataRead(PathMapData* data, u32 size, const u8* bytes, MsProgress* progress) {
    ASSERT(data && progress);
    ASSERT_MSG(bytes || !size, "PathApi");
    const u8* cur = bytes;
    const u8* end = bytes + size;
    struct Step {
        float share;
        bool (*read)(PathMapData*, const u8**, const u8*);
    };
    // The shares add up to 1, nearly all of it for the path maps. The lambdas fit readers that do
    // not need the data to the common signature.
    static const Step steps[] = {
        {0.0f, [](PathMapData*, const u8** c, const u8* e) { return ReadHeader(c, e); }},
        {0.0f, [](PathMapData*, const u8** c, const u8* e) { return SkipGroundSeeds(c, e); }},
        {0.9f, ReadMaps},
        {0.1f, ReadPlaneProps},
        {0.0f, ReadObstacles},
        {0.0f, ReadChecksum},
        {0.0f, [](PathMapData*, const u8** c, const u8* e) { return ReadEnd(c, e); }},
    };
    // Remembered so that a failure can drop the failed step's range, and anything pushed on top of
    // it, in one go.
    const u32 depth = progress->ranges.Count();
    for (const Step& step : steps) {
        MsProgressPush(progress, step.share);
        if (!step.read(data, &cur, end)) {
            progress->ranges.Truncate(depth);
            return false;
        }
        MsProgressPop(progress);
    }
    return true;
}
