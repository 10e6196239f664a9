/*
 * Keeps track of which cells of a uniform grid each member's rectangle overlaps. Every overlap is
 * one pooled tag linked into two lists, the cell's and the member's, so a tag can be found and
 * dropped from either side. Bounds must be set before members are updated, removed or gathered. An
 * update clips the rectangle, turns it into a half-open cell range and changes only the tags that
 * differ from the range stored in the member. A gather then lists the occupied cells of a range
 * for the caller to walk.
 */
#include "Engine/Map/Partition.h"

#include <cstddef>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/RtlMath.h"

namespace {

constexpr u32 kNone = 0xFFFFFFFFu;

PartitionRange ToRange(const u8 r[4]) {
    return {r[0], r[1], r[2], r[3]};
}

// An empty range is stored as all zeros, so that two empty ranges compare equal in
// PartitionUpdate.
void StoreRange(u8 out[4], PartitionRange r) {
    if (r.Empty())
        r = {};
    out[0] = r.c0;
    out[1] = r.r0;
    out[2] = r.c1;
    out[3] = r.r1;
}

bool Inside(PartitionRange r, u32 c, u32 row) {
    return c >= r.c0 && c < r.c1 && row >= r.r0 && row < r.r1;
}

void ResetEntry(PartitionMember* m) {
    m->range[0] = m->range[1] = m->range[2] = m->range[3] = 0;
    m->owner[0] = m->owner[1] = kNone;
}

// Finds the cell through the tag's column and row, so the grid must still have the size it had
// when the tag was added. The tag leaves both lists before its memory returns to the pool.
void FreeTag(Partition* p, PartitionTag* t) {
    PartitionCell& cell = p->cells[u32(t->row) * p->columns + t->column];
    cell.tags.Unlink(t);
    PartitionMember* m = PartitionMemberOf(p, t->member);
    m->tags.Unlink(t);
    t->~PartitionTag();
    PoolFree(&p->pool, t);
}

void AddTag(Partition* p, void* member, PartitionMember* m, u32 c, u32 r) {
    void* node = PoolAlloc(&p->pool, sizeof(PartitionTag), TL_FILE);
    auto* t = new (node) PartitionTag;
    t->member = member;
    t->column = u8(c);
    t->row = u8(r);
    m->tags.InsertTail(t);
    p->cells[r * p->columns + c].tags.InsertTail(t);
}

// Half-open on both axes: a block whose start is not below its end adds nothing, which
// PartitionUpdate relies on for sides that did not grow.
void AddBlock(Partition* p, void* member, PartitionMember* m, u32 c0, u32 c1, u32 r0, u32 r1) {
    for (u32 r = r0; r < r1; ++r)
        for (u32 c = c0; c < c1; ++c)
            AddTag(p, member, m, c, r);
}

// The clip of `rect` to the partition's rectangle; false when they miss.
bool Clip(const Partition* p, const float rect[4], float out[4]) {
    // A NaN edge fails its comparison and is replaced by the partition's edge. Rectangles that
    // merely touch still count as meeting.
    out[0] = rect[0] > p->rect[0] ? rect[0] : p->rect[0];
    out[1] = rect[1] > p->rect[1] ? rect[1] : p->rect[1];
    out[2] = rect[2] < p->rect[2] ? rect[2] : p->rect[2];
    out[3] = rect[3] < p->rect[3] ? rect[3] : p->rect[3];
    return out[0] <= out[2] && out[1] <= out[3];
}

u8 CellIndex(float v, u32 limit) {
    // NaN and negatives end at 0; the clip keeps v within the grid otherwise.
    if (!(v > 0))
        return 0;
    // The limit itself is a valid result, since it serves as an exclusive end. It is at most 255,
    // so it fits the byte.
    return u8(v < float(limit) ? u32(v) : limit);
}

// Starts round down and ends round up, so a partly covered cell is included. Rows count down from
// the top edge rect[3], which is why the top of the clip gives r0 and its bottom gives r1. In a
// 768 x 768 grid at the origin with cells of 192, the clip {100, 100, 300, 200} gives columns 0 up
// to 2 and rows 2 up to 4.
PartitionRange RangeOfClip(const Partition* p, const float c[4]) {
    PartitionRange r;
    r.c0 = CellIndex(MathFloorF((c[0] - p->rect[0]) * p->scale), p->columns);
    r.r0 = CellIndex(MathFloorF((p->rect[3] - c[3]) * p->scale), p->rows);
    r.c1 = CellIndex(MathCeilF((c[2] - p->rect[0]) * p->scale), p->columns);
    r.r1 = CellIndex(MathCeilF((p->rect[3] - c[1]) * p->scale), p->rows);
    return r;
}

}  // namespace

PartitionMember::PartitionMember() {
    // A tag carries two links; this list threads through memberLink and the cells' lists through
    // cellLink.
    tags.SetLinkOffset(i32(offsetof(PartitionTag, memberLink)));
    ResetEntry(this);
}

Partition::~Partition() {
    if (boundsSet)
        PartitionClear(this);
}

// Members are passed as the address of the owning object, and the entry lies memberOffset bytes
// into it. PartitionInit does not set that offset.
PartitionMember* PartitionMemberOf(const Partition* p, void* member) {
    return reinterpret_cast<PartitionMember*>(static_cast<u8*>(member) + p->memberOffset);
}

void PartitionInit(Partition* p) {
    if (p->boundsSet)
        PartitionClear(p);
    p->boundsSet = 0;
    p->columns = p->rows = 0;
    p->scale = 0;
    p->minColumn = p->minRow = p->columnLimit = p->rowLimit = 0;
    p->cells.SetCount(0);
    p->result.SetCount(0);
    p->result.SetChunk(64);
    p->stamp = 0;
}

void PartitionSetBounds(Partition* p, const float rect[4], u32 n) {
    ASSERT_MSG(n >= 2 && n <= 63 && (n & (n - 1)) == 0, "cell size not a power of two 2..32");
    // The old tags must go while columns still has its old value, because FreeTag uses it to index
    // the cells.
    if (p->boundsSet)
        PartitionClear(p);
    float s = float(n * 96);
    // Sides are rounded to whole cells: with n = 4 a cell is 384 wide, and a width of 1000 gives
    // 2.6, so 3 columns.
    float w = MathRoundF((rect[2] - rect[0]) / s), h = MathRoundF((rect[3] - rect[1]) / s);
    ASSERT_MSG(w >= 0 && w <= 255 && h >= 0 && h <= 255, "more than 255 cells a side");
    p->columns = u32(w);
    p->rows = u32(h);
    p->scale = 1.0f / s;
    p->minColumn = p->minRow = 0;
    p->columnLimit = p->columns;
    p->rowLimit = p->rows;
    for (u32 i = 0; i < 4; ++i)
        p->rect[i] = rect[i];
    p->cells.SetCount(0);
    p->cells.SetCount(p->columns * p->rows);
    for (u32 r = 0; r < p->rows; ++r) {
        for (u32 c = 0; c < p->columns; ++c) {
            PartitionCell& cell = p->cells[r * p->columns + c];
            cell.tags.SetLinkOffset(i32(offsetof(PartitionTag, cellLink)));
            cell.rect[0] = rect[0] + float(c) * s;
            cell.rect[1] = rect[3] - float(r + 1) * s;
            cell.rect[2] = rect[0] + float(c + 1) * s;
            cell.rect[3] = rect[3] - float(r) * s;
        }
    }
    p->boundsSet = 1;
}

// Writes to every member that still has a tag, so those objects must be alive here, also when the
// destructor or new bounds lead to this call. The member is reset before FreeTag because the tag
// that names it is gone afterwards.
void PartitionClear(Partition* p) {
    for (PartitionCell& cell : p->cells) {
        while (PartitionTag* t = cell.tags.Head()) {
            ResetEntry(PartitionMemberOf(p, t->member));
            FreeTag(p, t);
        }
    }
}

PartitionRange PartitionCellRange(const Partition* p, const float rect[4]) {
    float c[4];
    if (!p->boundsSet || !Clip(p, rect, c))
        return {};
    return RangeOfClip(p, c);
}

// The result array is refilled by each call and points into the cell array, so its entries last
// only until the next gather or change of bounds. Cells without tags are left out.
u32 PartitionGatherCells(Partition* p, PartitionRange range) {
    ASSERT_MSG(p->boundsSet, "partition without bounds");
    p->result.SetCount(0);
    u32 c0 = range.c0 > p->minColumn ? range.c0 : p->minColumn;
    u32 r0 = range.r0 > p->minRow ? range.r0 : p->minRow;
    u32 c1 = range.c1 < p->columnLimit ? range.c1 : p->columnLimit;
    u32 r1 = range.r1 < p->rowLimit ? range.r1 : p->rowLimit;
    for (u32 r = r0; r < r1; ++r) {
        for (u32 c = c0; c < c1; ++c) {
            PartitionCell* cell = &p->cells[r * p->columns + c];
            if (!cell->tags.IsEmpty()) {
                u32 at = p->result.Count();
                p->result.GrowTo(at + 1, at + 1);
                p->result[at] = cell;
            }
        }
    }
    return p->result.Count();
}

void PartitionRemove(Partition* p, void* member) {
    ASSERT_MSG(p->boundsSet, "partition without bounds");
    PartitionMember* m = PartitionMemberOf(p, member);
    while (PartitionTag* t = m->tags.Head())
        FreeTag(p, t);
    ResetEntry(m);
}

PartitionRange PartitionUpdate(Partition* p, void* member, const float rect[4]) {
    ASSERT_MSG(p->boundsSet, "partition without bounds");
    float clip[4];
    if (!Clip(p, rect, clip)) {
        PartitionRemove(p, member);
        return {};
    }
    PartitionMember* m = PartitionMemberOf(p, member);
    PartitionRange old = ToRange(m->range);
    PartitionRange now = RangeOfClip(p, clip);
    if (now.Empty())
        now = {};
    // A move within the same cells ends here without touching a tag.
    if (now == old)
        return now;
    // The common part of both ranges keeps its tags. Going from columns 0 up to 2 and rows 0 up to
    // 2 to 1 up to 3 on both axes leaves cell (1, 1) common; the blocks below add (2, 1), (2, 2)
    // and (1, 2), each once.
    u32 ic0 = now.c0 > old.c0 ? now.c0 : old.c0, ic1 = now.c1 < old.c1 ? now.c1 : old.c1;
    u32 ir0 = now.r0 > old.r0 ? now.r0 : old.r0, ir1 = now.r1 < old.r1 ? now.r1 : old.r1;
    if (old.Empty() || now.Empty() || ic0 >= ic1 || ir0 >= ir1) {
        while (PartitionTag* t = m->tags.Head())
            FreeTag(p, t);
        AddBlock(p, member, m, now.c0, now.c1, now.r0, now.r1);
    } else {
        for (PartitionTag* t : m->tags)
            if (!Inside(now, t->column, t->row))
                FreeTag(p, t);
        // Columns outside the common ones, then rows outside the common
        // ones within the common columns.
        AddBlock(p, member, m, now.c0, ic0, now.r0, now.r1);
        AddBlock(p, member, m, ic1, now.c1, now.r0, now.r1);
        AddBlock(p, member, m, ic0, ic1, now.r0, ir0);
        AddBlock(p, member, m, ic0, ic1, ir1, now.r1);
    }
    StoreRange(m->range, now);
    return now;
}

// Uses the square around the circle, so cells that only its corners reach are tagged too.
PartitionRange PartitionUpdateCircle(Partition* p, void* member, float x, float y, float r) {
    const float rect[4] = {x - r, y - r, x + r, y + r};
    return PartitionUpdate(p, member, rect);
}
