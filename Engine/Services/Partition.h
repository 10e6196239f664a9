#pragma once
// The grid partition: square cells of n x 96 units over a rectangle, each
// member linked into every cell its rectangle touches through pooled tags.
// Moving a member touches only the cells it enters and leaves. Beside it,
// the walk of the cells a ray crosses and three small polygon helpers.
#include "Base/rtl/Array.h"
#include "Base/rtl/List.h"
#include "Base/rtl/RtlMath.h"
#include "Base/rtl/Types.h"

struct PartitionTag {
    void* member;
    u8 column;
    u8 row;
    ListLink memberLink;
    ListLink cellLink;
};

// Lives inside each member object; the owner tells the partition where.
struct PartitionMember {
    TList<PartitionTag> tags;  // through memberLink
    u8 range[4];               // first column, first row, column limit, row limit
    u32 owner[2];              // -1 whenever the member leaves the grid

    PartitionMember();
};

struct PartitionRange {
    u8 c0, r0, c1, r1;  // limits exclusive; rows count down from y1
    bool Empty() const { return c0 >= c1 || r0 >= r1; }
    bool operator==(const PartitionRange&) const = default;
};

struct PartitionCell {
    TList<PartitionTag> tags;  // through cellLink
    float rect[4];
};
template <>
struct ArrayRebuildOnMove<PartitionCell> : std::true_type {};

struct Partition {
    u32 boundsSet = 0;
    u32 columns = 0, rows = 0;
    float scale = 0;
    u32 minColumn = 0, minRow = 0, columnLimit = 0, rowLimit = 0;
    float rect[4] = {};
    TArray<PartitionCell> cells;  // row-major, row 0 at y1
    TNodePool pool;
    i32 memberOffset = 0;  // of the PartitionMember inside each member object
    TArray<PartitionCell*> result;
    u32 stamp = 0;  // advanced by owners once per gather

    Partition() = default;
    Partition(const Partition&) = delete;
    Partition& operator=(const Partition&) = delete;
    ~Partition();
};

void PartitionInit(Partition* p);
// n a power of two from 2 to 32; at most 255 cells a side. Fatal otherwise.
void PartitionSetBounds(Partition* p, const float rect[4], u32 n);
void PartitionClear(Partition* p);
PartitionRange PartitionCellRange(const Partition* p, const float rect[4]);
// Non-empty cells of the range into p->result, row by row; returns the count.
u32 PartitionGatherCells(Partition* p, PartitionRange range);
PartitionRange PartitionUpdate(Partition* p, void* member, const float rect[4]);
PartitionRange PartitionUpdateCircle(Partition* p, void* member, float x, float y, float r);
void PartitionRemove(Partition* p, void* member);
PartitionMember* PartitionMemberOf(const Partition* p, void* member);

// A cell range moved into the visibility window, whose origin lies 8 blocks
// before the block (ox, oy); at `level` a block is 2^(4 - level) cells.
// First values stop at 0; the limits move as far as the first values would
// have, so a range wholly before the window comes out empty. The window is
// wider than a byte.
struct PartitionWindow {
    i32 c0, r0, c1, r1;
    bool operator==(const PartitionWindow&) const = default;
};
PartitionWindow PartitionWindowRange(PartitionRange range, i32 ox, i32 oy, u32 level);

// The cells a ray crosses over a grid of columns x rows cells, rows counted
// down from y1. A point on a boundary belongs to the cell right of it and
// below it; a ray through a corner moves by row first. Every crossing is
// decided against the ray as started (origin, direction, length), so
// rounding never piles up over a long walk; `position` and `remaining`
// follow the walk for readers.
struct GridWalk {
    u32 clip = 0;
    i32 clipRange[4] = {};  // first column, first row, column limit, row limit
    float remaining = 0;
    u32 columns = 0, rows = 0;
    float rect[4] = {};
    Vec2 position = {};
    Vec2 direction = {};  // unit, or zero
    i32 column = 0, row = 0;
    float cellWidth = 0, cellHeight = 0;
    Vec2 origin = {};
    float length = 0;  // infinite for a clipped walk
};

// columns and rows at least 1.
void GridWalkInit(GridWalk* w, const float rect[4], u32 columns, u32 rows);
// Whether a first cell exists: the cell under the position, or where the
// ray first meets the rectangle within `length`.
bool GridWalkStart(GridWalk* w, Vec2 position, Vec2 direction, float length);
bool GridWalkStartTo(GridWalk* w, Vec2 start, Vec2 end);
// An endless ray kept to the cells of `clip` (as PartitionCellRange would
// give them with the walk's cells).
bool GridWalkStartClipped(GridWalk* w, Vec2 position, Vec2 direction, const float clip[4]);
// Whether the walk moved into the next cell the ray crosses.
bool GridWalkStep(GridWalk* w);
void GridWalkCellRect(const GridWalk* w, float out[4]);

// Winding count of the n edges vertices[i] -> vertices[i + 1] (n + 1
// vertices) around the point. An edge counts only when its cross product
// with the point, truncated to an integer, is not 0: a point within
// 1 / (edge length) of the edge's line is not counted by that edge.
i32 PolyWindingCount(Vec2 point, const Vec2* vertices, u32 n);
// The polygon is closed by returning to its first point.
bool PolyContains(Vec2 point, const Vec2* points, u32 count);
// Mean of the points and the largest squared distance of a point from it;
// count > 0.
void PolyCentre(const Vec2* points, u32 count, Vec2* centre, float* radiusSq);
