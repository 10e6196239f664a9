/*
 * Keeps a grid of square cells in which a member is linked to each cell its rectangle covers, so
 * nearby members can be found by cell. Each tag sits in two lists at once, its member's and its
 * cell's, and the two must change together. Bounds have to be set before members are updated,
 * removed or gathered; an update compares the member's stored range with the new one and adds or
 * frees only the difference. The ray walk is separate: it shares no state with the grid, is
 * initialised once, started, then stepped until a step returns false. The polygon helpers at the
 * end are plain functions without state.
 */
#include "Engine/Services/Partition.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/RtlMath.h"

namespace {

constexpr u32 kNone = 0xFFFFFFFFu;

PartitionRange ToRange(const u8 r[4]) {
    return {r[0], r[1], r[2], r[3]};
}

// Every empty range is stored as four zeros, so comparing a stored range with a new one also works
// for members that cover no cell.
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

// Leaves the tags alone: callers free them as well, or the member would still be listed in cells
// its range no longer names.
void ResetEntry(PartitionMember* m) {
    m->range[0] = m->range[1] = m->range[2] = m->range[3] = 0;
    m->owner[0] = m->owner[1] = kNone;
}

// Finds the cell from the tag's own column and row, so `columns` must still have the value it had
// when the tag was added. The tag leaves both lists before it goes back to the pool.
void FreeTag(Partition* p, PartitionTag* t) {
    PartitionCell& cell = p->cells[u32(t->row) * p->columns + t->column];
    cell.tags.Unlink(t);
    PartitionMember* m = PartitionMemberOf(p, t->member);
    m->tags.Unlink(t);
    t->~PartitionTag();
    PoolFree(&p->pool, t);
}

// Does not look for an existing tag, so callers pass only cells the member is not in yet. Column
// and row fit a byte because a side has at most 255 cells.
void AddTag(Partition* p, void* member, PartitionMember* m, u32 c, u32 r) {
    void* node = PoolAlloc(&p->pool, sizeof(PartitionTag), TL_FILE);
    auto* t = new (node) PartitionTag;
    t->member = member;
    t->column = u8(c);
    t->row = u8(r);
    m->tags.InsertTail(t);
    p->cells[r * p->columns + c].tags.InsertTail(t);
}

void AddBlock(Partition* p, void* member, PartitionMember* m, u32 c0, u32 c1, u32 r0, u32 r1) {
    for (u32 r = r0; r < r1; ++r)
        for (u32 c = c0; c < c1; ++c)
            AddTag(p, member, m, c, r);
}

// The clip of `rect` to the partition's rectangle; false when they miss.
bool Clip(const Partition* p, const float rect[4], float out[4]) {
    // A side that is NaN fails its comparison and takes the partition's side. Rectangles that only
    // touch at an edge still count as meeting.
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
    return u8(v < float(limit) ? u32(v) : limit);
}

// Rows count down from the top, so the upper y gives the first row and the lower y the row limit.
// First values round down and limits round up, so partly covered cells are included: with cells of
// 192 units, x from 100 to 400 past the left edge gives 0.52 and 2.08, hence columns 0 to 2 and
// limit 3. A zero-width rectangle on the left edge gives 0 and 0, an empty range.
PartitionRange RangeOfClip(const Partition* p, const float c[4]) {
    PartitionRange r;
    r.c0 = CellIndex(MathFloorF((c[0] - p->rect[0]) * p->scale), p->columns);
    r.r0 = CellIndex(MathFloorF((p->rect[3] - c[3]) * p->scale), p->rows);
    r.c1 = CellIndex(MathCeilF((c[2] - p->rect[0]) * p->scale), p->columns);
    r.r1 = CellIndex(MathCeilF((p->rect[3] - c[1]) * p->scale), p->rows);
    return r;
}

}  // namespace

// The list must know where its link sits inside a tag before the first tag is inserted.
PartitionMember::PartitionMember() {
    tags.SetLinkOffset(i32(offsetof(PartitionTag, memberLink)));
    ResetEntry(this);
}

Partition::~Partition() {
    if (boundsSet)
        PartitionClear(this);
}

// Tags hold the address of the whole object, not of its entry, so `memberOffset` has to be set
// before any member is added and stay the same while tags exist.
PartitionMember* PartitionMemberOf(const Partition* p, void* member) {
    return reinterpret_cast<PartitionMember*>(static_cast<u8*>(member) + p->memberOffset);
}

// Members are released first, while the cells and the column count that locate their tags are
// still there. `memberOffset` is kept.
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

// Old tags go before `columns` changes, since their cells are found through it. Cells are n * 96
// units wide and the count is rounded to the nearest: with n = 2 a cell is 192 units, and a width
// of 2000 gives 10.4, so 10 columns.
void PartitionSetBounds(Partition* p, const float rect[4], u32 n) {
    ASSERT_MSG(n >= 2 && n <= 63 && (n & (n - 1)) == 0, "cell size not a power of two 2..32");
    if (p->boundsSet)
        PartitionClear(p);
    float s = float(n * 96);
    float w = MathRoundF((rect[2] - rect[0]) / s), h = MathRoundF((rect[3] - rect[1]) / s);
    ASSERT_MSG(w >= 0 && w <= 255 && h >= 0 && h <= 255, "more than 255 cells a side");
    p->columns = u32(w);
    p->rows = u32(h);
    p->scale = 1.0f / s;
    // The gather window starts out as the whole grid.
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
            // Row 0 is the top row, so the lower edge of row r lies r + 1 cells below the upper y.
            cell.rect[1] = rect[3] - float(r + 1) * s;
            cell.rect[2] = rect[0] + float(c + 1) * s;
            cell.rect[3] = rect[3] - float(r) * s;
        }
    }
    p->boundsSet = 1;
}

// Writes to each member still in the grid, so those objects must be alive here, also when the
// destructor or new bounds cause the clear. A member in several cells is reset once per tag, which
// does no harm.
void PartitionClear(Partition* p) {
    for (PartitionCell& cell : p->cells) {
        while (PartitionTag* t = cell.tags.Head()) {
            ResetEntry(PartitionMemberOf(p, t->member));
            FreeTag(p, t);
        }
    }
}

// Without bounds this returns an empty range, where gathering, updating and removing assert.
PartitionRange PartitionCellRange(const Partition* p, const float rect[4]) {
    float c[4];
    if (!p->boundsSet || !Clip(p, rect, c))
        return {};
    return RangeOfClip(p, c);
}

// Replaces the previous result. The pointers refer into `cells` and do not outlast new bounds. A
// member covering several cells is reachable through each of them, so a reader can meet it more
// than once.
u32 PartitionGatherCells(Partition* p, PartitionRange range) {
    ASSERT_MSG(p->boundsSet, "partition without bounds");
    p->result.SetCount(0);
    // The range is cut to the window held in the partition; if nothing is left, the loops do not
    // run and the count is 0.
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

// Removing a member that has no tags is harmless: the loop ends at once and the entry is reset
// again.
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
    // The usual small move stays within the same cells and ends here without touching a list.
    if (now == old)
        return now;
    // The common part of both ranges keeps its tags. Going from columns 2 to 4, rows 2 to 3, to
    // columns 3 to 5, rows 2 to 4, frees the two tags of column 2 and keeps four. Column 5 then
    // gets three tags and row 4 two more in columns 3 and 4, nine in all for the 3 x 3 range.
    u32 ic0 = now.c0 > old.c0 ? now.c0 : old.c0, ic1 = now.c1 < old.c1 ? now.c1 : old.c1;
    u32 ir0 = now.r0 > old.r0 ? now.r0 : old.r0, ir1 = now.r1 < old.r1 ? now.r1 : old.r1;
    // With no cell in common, all old tags go and the whole new range is added; an empty new range
    // adds nothing.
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
    // Stored last, because the steps above work from the difference between the old range and the
    // new one.
    StoreRange(m->range, now);
    return now;
}

// Uses the square around the circle, so the member can also be listed in corner cells the circle
// itself does not reach.
PartitionRange PartitionUpdateCircle(Partition* p, void* member, float x, float y, float r) {
    const float rect[4] = {x - r, y - r, x + r, y + r};
    return PartitionUpdate(p, member, rect);
}

PartitionWindow PartitionWindowRange(PartitionRange range, i32 ox, i32 oy, u32 level) {
    ASSERT(level <= 4);
    // (c mod 2^s) + ((c div 2^s) - ox + 8) * 2^s moves c by 8 - ox blocks;
    // the limits move with their first values.
    const i32 block = i32(1) << (4 - level);
    // At level 3 a block is 2 cells, so ox = 10 moves columns by -4: columns 3 to limit 9 become 0
    // to limit 5, while 1 to limit 3 become 0 to limit -1, which is empty.
    const i32 dc = (8 - ox) * block, dr = (8 - oy) * block;
    PartitionWindow w = {range.c0 + dc, range.r0 + dr, range.c1 + dc, range.r1 + dr};
    if (w.c0 < 0)
        w.c0 = 0;
    if (w.r0 < 0)
        w.r0 = 0;
    return w;
}

// Grid walk

namespace {

// Cell boundaries in doubles: a float sum of a product would round, and the
// last boundary is the rectangle's own edge whatever the cell size rounded to.
double CellX(const GridWalk* w, i32 c) {
    if (c >= i32(w->columns))
        return w->rect[2];
    return double(w->rect[0]) + double(c) * double(w->cellWidth);
}

double CellY(const GridWalk* w, i32 r) {  // top of row r
    if (r >= i32(w->rows))
        return w->rect[1];
    return double(w->rect[3]) - double(r) * double(w->cellHeight);
}

// Whether the ray meets the line y = `y` at a parameter within
// [0, length] with x in [xa, xb]. Both sides of each comparison are exact
// products of float inputs, so ties (corners, boundaries) fall the same way
// every time. NaN meets nothing.
bool MeetsRow(const GridWalk* w, double y, double xa, double xb, double* t) {
    // A ray parallel to the line never meets it, even when it runs along it. Testing this first
    // also keeps an infinite length from being multiplied by 0, which would give NaN.
    const double dy = w->direction.y;
    if (dy == 0)
        return false;
    const double sign = dy > 0 ? 1 : -1, ady = dy * sign;
    // From (0, 0) along (0.6, 0.8) with length 10, the line y = 4 gives a = 4, within the limit of
    // 8. The scaled x is 2.4, which stands for x = 3, and t is 4 / 0.8 = 5.
    const double a = (y - w->origin.y) * sign;  // t * |dy|
    if (!(a >= 0 && a <= double(w->length) * ady))
        return false;
    const double x = a * w->direction.x;  // (x - ox) * |dy|
    if (!(x >= (xa - w->origin.x) * ady && x <= (xb - w->origin.x) * ady))
        return false;
    *t = a / ady;
    return true;
}

// The same test with the axes swapped; `ya` must be the lower y. `t` is written only on success.
bool MeetsColumn(const GridWalk* w, double x, double ya, double yb, double* t) {
    const double dx = w->direction.x;
    if (dx == 0)
        return false;
    const double sign = dx > 0 ? 1 : -1, adx = dx * sign;
    const double b = (x - w->origin.x) * sign;  // t * |dx|
    if (!(b >= 0 && b <= double(w->length) * adx))
        return false;
    const double y = b * w->direction.y;  // (y - oy) * |dx|
    if (!(y >= (ya - w->origin.y) * adx && y <= (yb - w->origin.y) * adx))
        return false;
    *t = b / adx;
    return true;
}

// The last index in [0, last] for which `reached` holds, starting from an
// estimate; `reached` must hold for index 0 or not at all further on.
template <class Reached>
i32 LastReached(double estimate, i32 last, Reached reached) {
    // The estimate comes from a rounded division and may be a cell off; the loops correct it with
    // the exact test. A NaN estimate starts at 0.
    i32 k = estimate >= double(last) ? last : estimate > 0 ? i32(estimate) : 0;
    while (k < last && reached(k + 1))
        ++k;
    while (k > 0 && !reached(k))
        --k;
    return k;
}

Vec2 PointAt(const GridWalk* w, double t) {
    return {float(double(w->origin.x) + t * double(w->direction.x)),
            float(double(w->origin.y) + t * double(w->direction.y))};
}

// The position is worked out from the origin each time, not added to the last one, so errors do
// not build up.
void MoveTo(GridWalk* w, i32 c, i32 r, double t) {
    w->column = c;
    w->row = r;
    w->position = PointAt(w, t);
    w->remaining = float(double(w->length) - t);
}

// The clip range was already limited to the grid when it was set, so it needs no second test
// against the grid.
bool InClip(const GridWalk* w, i32 c, i32 r) {
    if (w->clip)
        return c >= w->clipRange[0] && c < w->clipRange[2] && r >= w->clipRange[1] && r < w->clipRange[3];
    return c >= 0 && c < i32(w->columns) && r >= 0 && r < i32(w->rows);
}

// Finds the first cell and moves the walk there. On failure column and row keep their earlier
// values.
bool Locate(GridWalk* w) {
    const float* rc = w->rect;
    const Vec2 o = w->origin, d = w->direction;
    const i32 lastColumn = i32(w->columns) - 1, lastRow = i32(w->rows) - 1;
    double t = 0;
    i32 c = 0, r = 0;
    if (o.x >= rc[0] && o.x <= rc[2] && o.y >= rc[1] && o.y <= rc[3]) {
        // With cells 10 wide from x = 0, a start at x = 20 reaches boundary 2 and lands in column
        // 2, the cell to its right. A start on the far edge stays in the last column.
        c = LastReached(std::floor((o.x - double(rc[0])) / w->cellWidth), lastColumn,
                        [&](i32 k) { return double(o.x) >= CellX(w, k); });
        r = LastReached(std::floor((double(rc[3]) - o.y) / w->cellHeight), lastRow,
                        [&](i32 k) { return double(o.y) <= CellY(w, k); });
    } else {
        if (d.x == 0 && d.y == 0)
            return false;
        // The nearest side the ray meets: 0 top, 1 bottom, 2 left, 3 right.
        int side = -1;
        double hit[4] = {};
        bool met[4] = {MeetsRow(w, rc[3], rc[0], rc[2], &hit[0]), MeetsRow(w, rc[1], rc[0], rc[2], &hit[1]),
                       MeetsColumn(w, rc[0], rc[1], rc[3], &hit[2]),
                       MeetsColumn(w, rc[2], rc[1], rc[3], &hit[3])};
        // The strict comparison keeps the earlier side on a tie, so a ray entering at a corner
        // counts as coming through the top or bottom.
        for (int k = 0; k < 4; ++k)
            if (met[k] && (side < 0 || hit[k] < hit[side]))
                side = k;
        if (side < 0)
            return false;
        t = hit[side];
        const Vec2 at = PointAt(w, t);
        const double ady = d.y > 0 ? d.y : -double(d.y), adx = d.x > 0 ? d.x : -double(d.x);
        // Both sides are multiplied by |dy| or |dx| in place of dividing, as in the crossing
        // tests, so the entry cell agrees with the later steps.
        if (side < 2) {
            // Along a horizontal side: x of the crossing against each boundary.
            const double a = (double(rc[side == 0 ? 3 : 1]) - o.y) * (d.y > 0 ? 1 : -1);
            r = side == 0 ? 0 : lastRow;
            c = LastReached(std::floor((at.x - double(rc[0])) / w->cellWidth), lastColumn,
                            [&](i32 k) { return a * d.x >= (CellX(w, k) - o.x) * ady; });
        } else {
            const double b = (double(rc[side == 2 ? 0 : 2]) - o.x) * (d.x > 0 ? 1 : -1);
            c = side == 2 ? 0 : lastColumn;
            r = LastReached(std::floor((double(rc[3]) - at.y) / w->cellHeight), lastRow,
                            [&](i32 k) { return b * d.y <= (CellY(w, k) - o.y) * adx; });
        }
    }
    // The first cell itself must lie in the clip; a ray that would enter the clip only later does
    // not start.
    if (!InClip(w, c, r))
        return false;
    MoveTo(w, c, r, t);
    Vec2& p = w->position;  // on the rectangle, give or take rounding
    p.x = p.x < rc[0] ? rc[0] : p.x > rc[2] ? rc[2] : p.x;
    p.y = p.y < rc[1] ? rc[1] : p.y > rc[3] ? rc[3] : p.y;
    return true;
}

}  // namespace

// Resets the whole walk, including any earlier start. Cells are held as signed integers, hence the
// upper limit, and they need not be square.
void GridWalkInit(GridWalk* w, const float rect[4], u32 columns, u32 rows) {
    ASSERT(columns >= 1 && rows >= 1 && columns <= 0x7FFFFFFF && rows <= 0x7FFFFFFF);
    *w = GridWalk{};
    for (u32 i = 0; i < 4; ++i)
        w->rect[i] = rect[i];
    w->columns = columns;
    w->rows = rows;
    w->cellWidth = (rect[2] - rect[0]) / float(columns);
    w->cellHeight = (rect[3] - rect[1]) / float(rows);
}

// Drops the clip of an earlier clipped start, so one walk can be started again either way. With a
// zero direction, a start inside the rectangle gives its one cell and no steps.
bool GridWalkStart(GridWalk* w, Vec2 position, Vec2 direction, float length) {
    w->clip = 0;
    w->origin = w->position = position;
    w->direction = direction;
    w->length = w->remaining = length;
    return Locate(w);
}

bool GridWalkStartTo(GridWalk* w, Vec2 start, Vec2 end) {
    const Vec2 v = {end.x - start.x, end.y - start.y};
    Vec2 direction;
    // From (0, 0) to (3, 4) the direction is (0.6, 0.8) and the length 5. The length is 0 if the
    // vector cannot be normalised.
    const float length = Vec2Normalize(&direction, v) ? std::sqrt(v.x * v.x + v.y * v.y) : 0.0f;
    return GridWalkStart(w, start, direction, length);
}

bool GridWalkStartClipped(GridWalk* w, Vec2 position, Vec2 direction, const float clip[4]) {
    const float* rc = w->rect;
    float c[4];
    c[0] = clip[0] > rc[0] ? clip[0] : rc[0];
    c[1] = clip[1] > rc[1] ? clip[1] : rc[1];
    c[2] = clip[2] < rc[2] ? clip[2] : rc[2];
    c[3] = clip[3] < rc[3] ? clip[3] : rc[3];
    auto index = [](float v, u32 limit) {
        return v > 0 ? (v < float(limit) ? i32(v) : i32(limit)) : 0;
    };
    // An all-zero range contains no cell, so a clip that misses the grid makes the start fail.
    w->clipRange[0] = w->clipRange[1] = w->clipRange[2] = w->clipRange[3] = 0;
    if (c[0] <= c[2] && c[1] <= c[3]) {
        // Rounds outward as the partition does: with 10 columns over x 0 to 100, a clip from 25 to
        // 41 gives 2 and 5, so columns 2 to 4.
        w->clipRange[0] = index(MathFloorF((c[0] - rc[0]) / w->cellWidth), w->columns);
        w->clipRange[1] = index(MathFloorF((rc[3] - c[3]) / w->cellHeight), w->rows);
        w->clipRange[2] = index(MathCeilF((c[2] - rc[0]) / w->cellWidth), w->columns);
        w->clipRange[3] = index(MathCeilF((rc[3] - c[1]) / w->cellHeight), w->rows);
    }
    w->origin = w->position = position;
    w->direction = direction;
    w->length = w->remaining = std::numeric_limits<float>::infinity();
    // Must be set before locating the first cell, which already checks the clip.
    w->clip = 1;
    return Locate(w);
}

// Tests only the edges the direction points at, so the walk cannot turn back. Rows come first:
// going down and right through a corner of cell (0, 0) visits column 0, row 1 and then column 1,
// row 1. When the length runs out or the next cell is outside the grid or clip, it returns false
// and leaves the walk unchanged.
bool GridWalkStep(GridWalk* w) {
    const i32 c = w->column, r = w->row;
    const double xl = CellX(w, c), xr = CellX(w, c + 1), yt = CellY(w, r), yb = CellY(w, r + 1);
    const float dx = w->direction.x, dy = w->direction.y;
    double t = 0;
    i32 nc = c, nr = r;
    if (dy > 0 && MeetsRow(w, yt, xl, xr, &t))
        nr = r - 1;
    else if (dy < 0 && MeetsRow(w, yb, xl, xr, &t))
        nr = r + 1;
    else if (dx > 0 && MeetsColumn(w, xr, yb, yt, &t))
        nc = c + 1;
    else if (dx < 0 && MeetsColumn(w, xl, yb, yt, &t))
        nc = c - 1;
    else
        return false;
    if (!InClip(w, nc, nr))
        return false;
    MoveTo(w, nc, nr, t);
    return true;
}

void GridWalkCellRect(const GridWalk* w, float out[4]) {
    out[0] = float(CellX(w, w->column));
    out[1] = float(CellY(w, w->row + 1));
    out[2] = float(CellX(w, w->column + 1));
    out[3] = float(CellY(w, w->row));
}

// Polygons

i32 PolyWindingCount(Vec2 p, const Vec2* v, u32 n) {
    i32 count = 0;
    for (u32 i = 0; i < n; ++i) {
        const Vec2 a = v[i], b = v[i + 1];
        // For the edge (10, 0) to (10, 10) and the point (5, 5) this is 0 - 10 * -5 = 50: the
        // point is left of a rising edge, which counts +1.
        const float cross = (p.y - a.y) * (b.x - a.x) - (b.y - a.y) * (p.x - a.x);
        // Truncated to an integer the cross product is positive from 1 on
        // and negative from -1 on; compared as a float, a huge or NaN value
        // needs no conversion.
        if (a.y <= p.y && p.y < b.y) {
            if (cross >= 1.0f)
                ++count;
        } else if (b.y <= p.y && p.y < a.y) {
            if (cross <= -1.0f)
                --count;
        }
    }
    return count;
}

bool PolyContains(Vec2 point, const Vec2* points, u32 count) {
    // Also keeps `count - 1` from wrapping around.
    if (count == 0)
        return false;
    // The closing edge is counted separately, so the caller need not repeat the first point. Any
    // count other than 0 is inside, whichever way round the points run.
    const Vec2 closing[2] = {points[count - 1], points[0]};
    return PolyWindingCount(point, points, count - 1) + PolyWindingCount(point, closing, 1) != 0;
}

// This is the mean of the corners, not the centre of the area. For (0, 0), (4, 0), (4, 2), (0, 2)
// it gives (2, 1) and a squared radius of 5. The outputs are written after the last point is read,
// so `centre` may point into the array.
void PolyCentre(const Vec2* points, u32 count, Vec2* centre, float* radiusSq) {
    ASSERT(count > 0);
    Vec2 sum = {0, 0};
    for (u32 i = 0; i < count; ++i) {
        sum.x += points[i].x;
        sum.y += points[i].y;
    }
    const Vec2 m = {sum.x / float(count), sum.y / float(count)};
    float most = 0;
    for (u32 i = 0; i < count; ++i) {
        const float dx = points[i].x - m.x, dy = points[i].y - m.y;
        const float d = dx * dx + dy * dy;
        if (d > most)
            most = d;
    }
    *centre = m;
    *radiusSq = most;
}
