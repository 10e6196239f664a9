/*
 * Stores four-cornered occluders and returns the corners of those whose centre lies within a fixed
 * reach of the eye. The occluders sit in an array, and a binary tree of array indices over their
 * centres speeds up the search. Adding one only sets the dirty mark; the next collect rebuilds the
 * whole tree before it searches. Import reads a tagged list into a new set and hands it out only
 * if the end tag follows.
 */
#include "Engine/Map/MapOccluder.h"

#include <cmath>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/BufCursor.h"
#include "Base/rtl/Mem.h"
#include "Engine/Map/MapLog.h"
#include "Engine/Map/MsChunk.h"

// Holds up to two occluders. Those below child[i] were at least as near to slot[i] as to the other
// slot, and radius[i] is the largest distance from the centre of slot[i] to any of their centres.
struct OccluderNode {
    u32 slot[2];  // occluder indices, kEmpty when free
    float radius[2];
    OccluderNode* child[2];
};

namespace {

constexpr u32 kPacked = 1;
constexpr u32 kEmpty = ~0u;
constexpr u32 kOccluderGrowth = 64;
constexpr u32 kPointGrowth = 21;

OccluderNode* NewNode() {
    auto* n = static_cast<OccluderNode*>(MEMALLOC(sizeof(OccluderNode), MEM_FLAG_ZERO));
    // Zero-filling gives null children and zero radii, but 0 is a valid occluder index, so free
    // slots need their own value.
    n->slot[0] = n->slot[1] = kEmpty;
    return n;
}

// Frees the subtrees but not the node itself, so Rebuild can keep the root and OccludersDestroy
// frees it separately.
void FreeBelow(OccluderNode* n) {
    for (OccluderNode*& c : n->child) {
        if (c) {
            FreeBelow(c);
            MemFree(c);
            c = nullptr;
        }
    }
}

float Distance2(const float a[3], const float b[3]) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

void Insert(MapOccluders* o, u32 index) {
    const float* c = o->occluders[index].centre;
    OccluderNode* n = o->root;
    for (;;) {
        if (n->slot[0] == kEmpty) {
            n->slot[0] = index;
            return;
        }
        if (n->slot[1] == kEmpty) {
            n->slot[1] = index;
            return;
        }
        const float dA = Distance2(c, o->occluders[n->slot[0]].centre);
        const float dB = Distance2(c, o->occluders[n->slot[1]].centre);
        // Descends to the nearer slot; a tie goes to slot 1. With squared distances 9 and 4, side
        // is 1 and radius[1] grows to at least 2.
        const u32 side = dA >= dB ? 1 : 0;
        const float d2 = side ? dB : dA;
        if (!n->child[side])
            n->child[side] = NewNode();
        // Widened at each level on the way down, so the radius covers the whole subtree and not
        // just the next node. Collect relies on this when it skips a child.
        if (d2 > n->radius[side] * n->radius[side])
            n->radius[side] = std::sqrt(d2);
        n = n->child[side];
    }
}

void Rebuild(MapOccluders* o) {
    o->dirty = 0;
    FreeBelow(o->root);
    o->root->slot[0] = o->root->slot[1] = kEmpty;
    o->root->radius[0] = o->root->radius[1] = 0;
    for (u32 i = 0; i < o->occluders.Count(); ++i)
        Insert(o, i);
}

void Collect(MapOccluders* o, const OccluderNode* n, const float q[3], TArray<float>* points, u32* count) {
    constexpr float r = OCCLUDERS_REACH;
    for (u32 s = 0; s < 2; ++s) {
        if (n->slot[s] == kEmpty)
            continue;
        Occluder& occ = o->occluders[n->slot[s]];
        const float d2 = Distance2(occ.centre, q);
        if (r * r >= d2) {
            const u32 at = points->Count();
            // Growing the array may move it, so the target address is taken after this call.
            points->SetCount(at + 12);
            MemCopy(points->Ptr() + at, occ.points.Ptr(), 12 * sizeof(float));
            ++*count;
        }
        // Nothing below the child is nearer to q than the distance to this slot's centre minus the
        // radius: at distance 50 and radius 20 that is 30, and a shorter reach skips the subtree.
        // The test stands apart from the one above, since a slot out of reach can still have
        // children within it.
        if (n->child[s] && r + n->radius[s] >= std::sqrt(d2))
            Collect(o, n->child[s], q, points, count);
    }
}

bool ReadTag(BufCursor* in, u32 tag) {
    const u8* cursor = in->Current();
    if (!MsChunkRead(kPacked, &cursor, cursor + in->Left(), tag, nullptr))
        return false;
    // The chunk reader advances a plain pointer, so the cursor is moved on by the same number of
    // bytes.
    return in->Skip(u64(cursor - in->Current()));
}

bool ReadList(BufCursor* in, MapOccluders* o) {
    u16 count = 0;
    if (!ReadTag(in, OCCLUDERS_TAG_LIST) || !in->Read(&count))
        return false;
    TArray<OccluderPoint> points;
    u32 misshapen = 0;
    for (u32 i = 0; i < count; ++i) {
        u8 n = 0;
        u32 value = 0;
        if (!in->Read(&n) || !in->Read(&value))
            return false;
        // The points are consumed before their count is judged, so a record that is left out does
        // not put the next one out of step.
        const u8* p = in->Take(u64(n) * sizeof(OccluderPoint));
        if (!p)
            return false;
        // The view reads four corners per occluder: any other count would
        // shift every occluder after it.
        if (n != OCCLUDERS_QUAD_POINTS) {
            ++misshapen;
            continue;
        }
        points.SetCount(n);
        MemCopy(points.Ptr(), p, n * sizeof(OccluderPoint));
        OccludersAdd(o, value, n, points.Ptr());
    }
    if (misshapen)
        MapLogPrintf(2, u"Occluders: %u occluders without four points left out", misshapen);
    return true;
}

}  // namespace

MapOccluders* OccludersCreate() {
    auto* o = static_cast<MapOccluders*>(MEMALLOC(sizeof(MapOccluders), MEM_FLAG_ZERO));
    new (o) MapOccluders{};
    o->occluders.SetChunk(kOccluderGrowth);
    o->root = NewNode();
    // Starts dirty, although the empty root would already do for an empty set.
    o->dirty = 1;
    return o;
}

MapOccluders* OccludersImport(u32 size, const u8* data) {
    BufCursor in(data, data ? size : 0);
    u32 magic = 0, version = 0;
    if (!in.Read(&magic) || !in.Read(&version) || magic != OCCLUDERS_MAGIC || version != OCCLUDERS_VERSION)
        return nullptr;
    MapOccluders* o = OccludersCreate();
    // A list that breaks off or lacks its end tag discards the whole set, including occluders
    // already added.
    if (!ReadList(&in, o) || !ReadTag(&in, OCCLUDERS_TAG_END)) {
        OccludersDestroy(o);
        return nullptr;
    }
    return o;
}

void OccludersDestroy(MapOccluders* o) {
    if (!o)
        return;
    // The tree hangs on a raw pointer, so it is freed before the object that leads to it.
    FreeBelow(o->root);
    MemFree(o->root);
    o->~MapOccluders();
    MemFree(o);
}

void OccludersAdd(MapOccluders* o, u32 value, u32 count, const OccluderPoint* points) {
    ASSERT(count == OCCLUDERS_QUAD_POINTS && points);
    Occluder* occ = o->occluders.Add();
    occ->value = value;
    occ->points.SetChunk(kPointGrowth);
    occ->points.SetCount(count);
    MemCopy(occ->points.Ptr(), points, count * sizeof(OccluderPoint));
    float sum[3] = {0, 0, 0};
    for (u32 i = 0; i < count; ++i) {
        sum[0] += points[i].x;
        sum[1] += points[i].y;
        sum[2] += points[i].z;
    }
    // The centre is the mean of the corners, and it alone decides the place in the tree and
    // whether the occluder is within reach.
    for (u32 k = 0; k < 3; ++k)
        occ->centre[k] = sum[k] / float(count);
    o->dirty = 1;
}

// Resets the count but appends to points, so a caller that reuses the array empties it first.
// Three hits on an empty array give a count of 3 and 36 floats.
void OccludersCollect(MapOccluders* o, const float eye[3], TArray<float>* points, u32* count) {
    *count = 0;
    if (o->dirty)
        Rebuild(o);
    Collect(o, o->root, eye, points, count);
}

const MapOccludersOps g_mapOccludersOps = {
    OccludersCreate,
    [](u32 size, const u8* data, const char16_t*) { return OccludersImport(size, data); },
    OccludersDestroy,
    [](MapOccluders* o, const float eye[3], TArray<float>* quads) {
        // The count is dropped here; it follows from the 12 floats per occluder in quads.
        u32 count = 0;
        OccludersCollect(o, eye, quads, &count);
    },
    nullptr,
};
