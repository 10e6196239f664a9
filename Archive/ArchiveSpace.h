#pragma once
// Space of the archive file: best-fit allocation over free extents, and
// freed extents that become reusable only after the commit that follows the
// free has finished.
#include "Base/rtl/BTree.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Types.h"

// Sizes are 64-bit in memory: neighbours merged in a large file can exceed
// what a 32-bit size holds.
struct ArchiveSpaceItem {
    u64 offset;
    u64 size;
};

struct ArchiveSpaceExtent {
    u64 offset;
    u64 size;
    ListLink link;
};

struct ArchiveSpace {
    u32 blockSize;
    u64 allocEnd;
    BTree bySize;
    BTree byOffset;
    TList<ArchiveSpaceExtent> pending;
    TList<ArchiveSpaceExtent> committing;
    ArchiveSpaceExtent* spare[16];
    u32 spareCount;
};

struct ArchiveSpaceRange {
    u64 offset;
    u64 size;
};

void ArchiveSpaceInit(ArchiveSpace* space, u32 blockSize);
void ArchiveSpaceReset(ArchiveSpace* space, u32 blockSize);
// `extents` sorted by offset; false when two overlap or one ends past
// `fileSize`.
bool ArchiveSpaceRebuild(ArchiveSpace* space, u32 blockSize, const ArchiveSpaceRange* extents,
                         u32 count, u64 fileSize);
u64 ArchiveSpaceAllocate(ArchiveSpace* space, u64 size);
void ArchiveSpaceFree(ArchiveSpace* space, u64 offset, u64 size);
void ArchiveSpaceBeginCommit(ArchiveSpace* space);
void ArchiveSpaceFinishCommit(ArchiveSpace* space);
u64 ArchiveSpaceAllocEnd(const ArchiveSpace* space);
// Releases every item and record; the space stays usable (empty).
void ArchiveSpaceClear(ArchiveSpace* space);
void ArchiveSpaceDestroy(ArchiveSpace* space);

// Free extents from the highest offset down; for checks and tests.
u32 ArchiveSpaceFreeExtents(ArchiveSpace* space, ArchiveSpaceItem* out, u32 max);
