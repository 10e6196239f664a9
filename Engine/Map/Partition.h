#pragma once
// The grid partition: square cells of n x 96 units over a rectangle, each
// member linked into every cell its rectangle touches through pooled tags.
// Moving a member touches only the cells it enters and leaves.
#include "Base/rtl/Array.h"
#include "Base/rtl/List.h"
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
