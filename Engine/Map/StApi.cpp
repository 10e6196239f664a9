// The sight object, its import and the Sight row of the component table.
#include "Engine/Map/StApi.h"

#include <cmath>
#include <cstddef>

#include "Base/rtl/Assert.h"
#include "Base/rtl/BufCursor.h"
#include "Base/rtl/HashBytes.h"
#include "Engine/Map/MapLog.h"
#include "Engine/Map/MsChunk.h"

namespace {

// Loads the sized sight data into a checked object and fits it to the map's component table.
// StImport reads the three blobs in a fixed order, checks that shapes and tree stay in range, then
// indexes the ids; a failure in the read or the checks drops the whole import. StData is reference
// counted and holds what was loaded, while MapSight holds stamps and states in arrays parallel to
// the instances. StSetState reaches an instance through the id table and changes its state there.
u32 ReadU32(const TArray<u8>& blob, u64 at) {
    u32 v;
    MemCopy(&v, blob.Ptr() + at, sizeof v);
    return v;
}

// A chunk of the sized form copied into `out`.
bool ReadBlob(const u8** cursor, const u8* end, u32 tag, TArray<u8>* out) {
    u32 size = 0;
    if (!MsChunkRead(MAP_LEVEL_BLOATED, cursor, end, tag, &size))
        return false;
    out->SetCount(size);
    if (size)
        MemCopy(out->Ptr(), *cursor, size);
    *cursor += size;
    return true;
}

// Follows the blob's own offsets: a part count, a table of part offsets, then per part its flags,
// plane count and 16 bytes per plane. Part offsets count from the start of the blob, not of the
// shape. A lone part of six planes in a shape at 0 lies at 8, its planes at 16, and ends at 112.
// Sums are made in 64 bits so that a huge count cannot wrap and pass.
bool ShapeFits(const StData& d, u32 shape) {
    const u64 size = d.shapes.Count();
    if (u64(shape) + 4 > size)
        return false;
    const u32 parts = ReadU32(d.shapes, shape);
    if (u64(shape) + 4 + u64(parts) * 4 > size)
        return false;
    for (u32 i = 0; i < parts; ++i) {
        const u32 part = ReadU32(d.shapes, u64(shape) + 4 + u64(i) * 4);
        if (u64(part) + 8 > size)
            return false;
        const u32 planes = ReadU32(d.shapes, u64(part) + 4);
        if (u64(part) + 8 + u64(planes) * 16 > size)
            return false;
    }
    return true;
}

// Every instance's shape lies in the shape blob (each shape checked once).
bool ShapesFit(const StData& d) {
    TArray<u8> checked;
    checked.SetCount(d.shapes.Count());
    if (checked.Count())
        MemZero(checked.Ptr(), checked.Count());
    for (const StInstance& in : d.instances) {
        // Must come before the lookup below: `checked` has one byte per byte of the shape blob and
        // is indexed by the shape offset.
        if (in.shape >= d.shapes.Count())
            return false;
        if (checked[in.shape])
            continue;
        if (!ShapeFits(d, in.shape))
            return false;
        checked[in.shape] = 1;
    }
    return true;
}

// The tree from the root: each node inside the blob, reached once, its
// children after it and its instance indexes in range. The query then
// walks it without checks and ends.
bool TreeFits(const StData& d) {
    const u64 size = d.tree.Count();
    if (!size)
        return true;
    TArray<u8> seen;
    seen.SetCount(u32(size));
    MemZero(seen.Ptr(), u32(size));
    TArray<u32> stack;
    stack.Push(0);
    while (stack.Count()) {
        const u32 at = stack.Pop();
        // An offset popped a second time means two parents share a node, which is refused rather
        // than skipped. Since `seen` lets a node be expanded once, the loop ends whatever the blob
        // holds.
        if (u64(at) + sizeof(StNode) > size || seen[at])
            return false;
        seen[at] = 1;
        StNode node;
        MemCopy(&node, d.tree.Ptr() + at, sizeof node);
        if (u64(at) + sizeof node + u64(node.count) * 4 > size)
            return false;
        for (u32 i = 0; i < node.count; ++i)
            if (ReadU32(d.tree, u64(at) + sizeof node + u64(i) * 4) >= d.instances.Count())
                return false;
        // 0 can stand for no child because the root lies there and a link back to it would be
        // refused anyway.
        for (u32 child : {node.lower, node.upper}) {
            if (!child)
                continue;
            if (child <= at)
                return false;
            stack.Push(child);
        }
    }
    return true;
}

bool ReadBody(StData* d, u32 size, const u8* data) {
    BufCursor in(data, size);
    StHeader h;
    if (!in.Read(&h) || h.magic != ST_MAGIC || h.version != ST_VERSION)
        return false;
    const u8* cursor = in.Current();
    const u8* end = data + size;
    TArray<u8> instances;
    if (!ReadBlob(&cursor, end, ST_TAG_TREE, &d->tree) ||
        !ReadBlob(&cursor, end, ST_TAG_INSTANCES, &instances) ||
        instances.Count() % sizeof(StInstance) != 0 || !ReadBlob(&cursor, end, ST_TAG_SHAPES, &d->shapes))
        return false;
    const u32 count = instances.Count() / u32(sizeof(StInstance));
    d->instances.SetCount(count);
    if (count)
        MemCopy(d->instances.Ptr(), instances.Ptr(), instances.Count());
    if (!MsChunkRead(MAP_LEVEL_BLOATED, &cursor, end, ST_TAG_END, nullptr))
        return false;
    // Waits for the last blob: the shape check compares instances with the shape blob, and the
    // tree check compares node entries with the instance count.
    return ShapesFit(*d) && TreeFits(*d);
}

// Links the instances that have an id into the table, which StSetState searches. Instances with -1
// get no entry. If two instances share an id, a lookup gives one of them, so a state change
// reaches that one alone.
void FillIds(StData* d) {
    u32 n = 0;
    for (const StInstance& in : d->instances)
        n += in.id != -1;
    // Sized once: the table links into the entries.
    d->idEntries.SetCount(n);
    n = 0;
    for (u32 i = 0; i < d->instances.Count(); ++i) {
        const i32 id = d->instances[i].id;
        if (id == -1)
            continue;
        StIdEntry* e = &d->idEntries[n++];
        e->id = id;
        e->instance = i;
        d->ids.Add(e, HashDword(u32(id)));
    }
}

MapSight* NewSight(StData* data) {
    auto* sight = new MapSight{};
    sight->data = data;
    // The sight holds its own reference, which StDestroy gives back.
    data->AddRef();
    const u32 n = data->instances.Count();
    sight->stamps.SetCount(n);
    sight->states.SetCount(n);
    if (n) {
        MemZero(sight->stamps.Ptr(), n * 4);
        MemZero(sight->states.Ptr(), n * 4);
    }
    return sight;
}

StData* NewData(const u32 identifier[4], const MapRect& bounds) {
    StData* d = new StData;
    if (identifier)
        MemCopy(d->identifier, identifier, sizeof d->identifier);
    d->bounds = bounds;
    return d;
}

// Row wrappers.

MapSight* RowCreate(const u32 identifier[4], const MapRect& rect) {
    return StCreate(identifier, rect);
}

MapSight* RowImport(const u32 identifier[4], const MapRect& rect, u32 size, const u8* data) {
    return StImport(identifier, rect, size, data);
}

bool RowBloat(MapBloatContext* context, u32, u32 size, const u8* data, Props* props, ZonesObject* zones,
              MsProgress*, TArray<u8>* out) {
    return StBloat(props, zones, context->params.rect, size, data, out);
}

// The map asks for the distance along the segment, as the terrain gives it.
bool RowLineOfSight(MapSight* sight, const float a[3], const float b[3], u32 flags, float* distance) {
    // The query answers with a fraction of the segment, so it is scaled by the length here: from
    // (0, 0, 0) to (300, 400, 0) the length is 500, and a fraction of 0.25 gives 125. When nothing
    // blocks, `distance` is left as it was.
    float fraction = 1.0f;
    if (!StQueryLine(sight, a, b, flags, &fraction, 0.0f))
        return false;
    const float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    *distance = fraction * std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    return true;
}

// The key is reinterpreted as a signed id. 0xFFFFFFFF becomes -1, which FillIds leaves out of the
// table, so that key changes nothing.
void RowSetBlocker(MapSight* sight, u32 key, u32 state) {
    StSetState(sight, i32(key), state);
}

}  // namespace

StData::StData() {
    ids.Initialize(u32(offsetof(StIdEntry, node)), 8);
}

MapSight* StCreate(const u32 identifier[4], const MapRect& bounds) {
    return NewSight(NewData(identifier, bounds));
}

MapSight* StImport(const u32 identifier[4], const MapRect& bounds, u32 size, const u8* data) {
    ASSERT(data || !size);
    StData* d = NewData(identifier, bounds);
    if (!ReadBody(d, size, data)) {
        MapLogPrintf(2, u"Sight: the sight data is corrupt");
        // Deleted directly, not released: no sight has taken a reference yet, as NewSight is
        // reached on success alone.
        delete d;
        return nullptr;
    }
    FillIds(d);
    return NewSight(d);
}

void StDestroy(MapSight* sight) {
    if (!sight)
        return;
    sight->data->Release();
    delete sight;
}

void StSetState(MapSight* sight, i32 id, u32 state) {
    ASSERT(sight);
    const StIdEntry* e = sight->data->ids.Find(HashDword(u32(id)), [id](const StIdEntry* x) { return x->id == id; });
    if (e)
        sight->states[e->instance] = state;
}

// Filled by position, so the functions must stay in the member order of MapSightOps.
const MapSightOps g_sightMapOps = {RowCreate, RowImport, StDestroy, RowBloat, RowLineOfSight, RowSetBlocker};
