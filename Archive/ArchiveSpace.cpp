/*
 * Hands out and takes back block-aligned ranges of the archive file. Every free extent sits in two
 * trees, by size for allocation and by offset for merging, and both must change together. A freed
 * range waits in pending, moves to committing when a commit begins, and enters the trees when the
 * commit finishes. allocEnd is where the file grows once no free extent fits.
 */
#include "Archive/ArchiveSpace.h"

#include <cstddef>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"

namespace {

// The offset breaks ties, so extents of equal size remain distinct keys.
int CompareBySize(const void* a, const void* b) {
    auto* x = static_cast<const ArchiveSpaceItem*>(a);
    auto* y = static_cast<const ArchiveSpaceItem*>(b);
    if (x->size != y->size)
        return x->size < y->size ? -1 : 1;
    if (x->offset != y->offset)
        return x->offset < y->offset ? -1 : 1;
    return 0;
}

int CompareByOffset(const void* a, const void* b) {
    auto* x = static_cast<const ArchiveSpaceItem*>(a);
    auto* y = static_cast<const ArchiveSpaceItem*>(b);
    if (x->offset != y->offset)
        return x->offset < y->offset ? -1 : 1;
    if (x->size != y->size)
        return x->size < y->size ? -1 : 1;
    return 0;
}

struct Candidate {
    const ArchiveSpaceItem* item;
};

// Smallest size that fits; among equal sizes the lowest offset.
int SearchBestFit(const void* key, const void* item, void* data) {
    // Never reports a match: it notes the best item so far and steers on, towards larger sizes
    // when the item is too small and towards smaller ones when it fits. The result is left in the
    // Candidate, null if nothing fits.
    auto* k = static_cast<const ArchiveSpaceItem*>(key);
    auto* it = static_cast<const ArchiveSpaceItem*>(item);
    auto* c = static_cast<Candidate*>(data);
    if (it->size < k->size)
        return 1;
    if (!c->item || it->size < c->item->size ||
        (it->size == c->item->size && it->offset < c->item->offset))
        c->item = it;
    return -1;
}

// Highest extent starting below key's offset.
int SearchBelow(const void* key, const void* item, void* data) {
    auto* k = static_cast<const ArchiveSpaceItem*>(key);
    auto* it = static_cast<const ArchiveSpaceItem*>(item);
    auto* c = static_cast<Candidate*>(data);
    if (it->offset < k->offset) {
        if (!c->item || it->offset > c->item->offset)
            c->item = it;
        return 1;
    }
    return -1;
}

// Lowest extent starting at or above key's offset.
int SearchAtOrAbove(const void* key, const void* item, void* data) {
    auto* k = static_cast<const ArchiveSpaceItem*>(key);
    auto* it = static_cast<const ArchiveSpaceItem*>(item);
    auto* c = static_cast<Candidate*>(data);
    if (it->offset >= k->offset) {
        if (!c->item || it->offset < c->item->offset)
            c->item = it;
        return -1;
    }
    return 1;
}

u64 RoundUp(const ArchiveSpace* s, u64 n) {
    // The mask works because the block size is a power of two: with 512, 1000 becomes 1024.
    return (n + s->blockSize - 1) & ~u64(s->blockSize - 1);
}

void InsertFree(ArchiveSpace* s, u64 offset, u64 size) {
    ArchiveSpaceItem item{offset, size};
    BTreeInsert(&s->bySize, &item);
    BTreeInsert(&s->byOffset, &item);
}

// Takes the item by value because callers pass one that lies inside a tree, and the same key is
// needed for both removals.
void RemoveFree(ArchiveSpace* s, ArchiveSpaceItem item) {
    bool a = BTreeRemove(&s->bySize, &item);
    bool b = BTreeRemove(&s->byOffset, &item);
    ASSERT(a && b);
}

void ReleaseRecord(ArchiveSpace* s, ArchiveSpaceExtent* rec) {
    // Keeps up to 16 records for ArchiveSpaceFree to take again before it allocates.
    if (s->spareCount < 16) {
        s->spare[s->spareCount++] = rec;
    } else {
        rec->~ArchiveSpaceExtent();
        MemFree(rec);
    }
}

void FreeRecords(ArchiveSpace* s, TList<ArchiveSpaceExtent>* list) {
    while (ArchiveSpaceExtent* rec = list->Head()) {
        list->Unlink(rec);
        rec->~ArchiveSpaceExtent();
        MemFree(rec);
    }
    (void)s;
}

// Refuses zero and anything that isn't a power of two, which the rounding masks depend on.
void CheckBlockSize(u32 blockSize) {
    ASSERT(blockSize != 0 && (blockSize & (blockSize - 1)) == 0);
}

}  // namespace

void ArchiveSpaceInit(ArchiveSpace* s, u32 blockSize) {
    CheckBlockSize(blockSize);
    s->blockSize = blockSize;
    s->allocEnd = 0;
    BTreeInit(&s->bySize, CompareBySize, sizeof(ArchiveSpaceItem));
    BTreeInit(&s->byOffset, CompareByOffset, sizeof(ArchiveSpaceItem));
    // The lists find their links through this offset, so it is set before any record is inserted.
    s->pending.SetLinkOffset(i32(offsetof(ArchiveSpaceExtent, link)));
    s->committing.SetLinkOffset(i32(offsetof(ArchiveSpaceExtent, link)));
    s->spareCount = 0;
}

void ArchiveSpaceClear(ArchiveSpace* s) {
    BTreeClear(&s->bySize);
    BTreeClear(&s->byOffset);
    FreeRecords(s, &s->pending);
    FreeRecords(s, &s->committing);
    while (s->spareCount) {
        ArchiveSpaceExtent* rec = s->spare[--s->spareCount];
        rec->~ArchiveSpaceExtent();
        MemFree(rec);
    }
    s->allocEnd = 0;
}

void ArchiveSpaceReset(ArchiveSpace* s, u32 blockSize) {
    CheckBlockSize(blockSize);
    // Clears the existing trees and lists, so the space must have been initialised before.
    ArchiveSpaceClear(s);
    s->blockSize = blockSize;
}

void ArchiveSpaceDestroy(ArchiveSpace* s) {
    ArchiveSpaceClear(s);
    BTreeDestroy(&s->bySize);
    BTreeDestroy(&s->byOffset);
}

// Takes the front of the best-fitting extent and puts the rest back. With blocks of 512, a request
// for 1000 bytes from a free extent of 2048 at offset 0 returns 0 and leaves 1024 free at 1024. If
// nothing fits, allocEnd moves up by the rounded size.
u64 ArchiveSpaceAllocate(ArchiveSpace* s, u64 size) {
    ASSERT(size > 0);
    u64 n = RoundUp(s, size);
    ArchiveSpaceItem key{0, n};
    Candidate c{nullptr};
    BTreeFind(&s->bySize, &key, SearchBestFit, &c);
    if (!c.item) {
        u64 offset = s->allocEnd;
        s->allocEnd += n;
        return offset;
    }
    // Copied out before the removal, since the candidate points into the tree.
    ArchiveSpaceItem found = *c.item;
    RemoveFree(s, found);
    if (found.size > n) {
        ASSERT((found.size - n) % s->blockSize == 0);
        InsertFree(s, found.offset + n, found.size - n);
    }
    return found.offset;
}

void ArchiveSpaceFree(ArchiveSpace* s, u64 offset, u64 size) {
    if (size == 0)
        return;
    ArchiveSpaceExtent* rec;
    if (s->spareCount)
        rec = s->spare[--s->spareCount];
    else
        rec = new (MEMALLOC(sizeof(ArchiveSpaceExtent), 0)) ArchiveSpaceExtent();
    rec->offset = offset;
    // Rounded as in allocation, so the caller may pass the size it asked for and whole blocks come
    // back.
    rec->size = RoundUp(s, size);
    s->pending.InsertTail(rec);
}

void ArchiveSpaceBeginCommit(ArchiveSpace* s) {
    // Frees made after this point collect in pending again and wait for the next commit.
    s->committing.Splice(s->pending, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
}

// Merges each record with the free extents that touch it. With 0-512 and 1536-2048 free and
// allocEnd at 4096, the record 512-1536 turns them into a single extent 0-2048.
void ArchiveSpaceFinishCommit(ArchiveSpace* s) {
    while (ArchiveSpaceExtent* rec = s->committing.Head()) {
        s->committing.Unlink(rec);
        u64 offset = rec->offset;
        u64 end = rec->offset + rec->size;
        ASSERT(end <= s->allocEnd);
        ArchiveSpaceItem key{offset, 0};
        Candidate below{nullptr};
        BTreeFind(&s->byOffset, &key, SearchBelow, &below);
        if (below.item) {
            u64 belowEnd = below.item->offset + below.item->size;
            // An overlap with a free extent here would mean that the same range was freed twice.
            ASSERT(belowEnd <= offset);
            if (belowEnd == offset) {
                // Read before RemoveFree, which takes the item out of the tree it is stored in.
                offset = below.item->offset;
                RemoveFree(s, *below.item);
            }
        }
        key.offset = rec->offset;
        Candidate above{nullptr};
        BTreeFind(&s->byOffset, &key, SearchAtOrAbove, &above);
        if (above.item) {
            ASSERT(above.item->offset >= end);
            if (above.item->offset == end) {
                end += above.item->size;
                RemoveFree(s, *above.item);
            }
        }
        if (end < s->allocEnd) {
            InsertFree(s, offset, end - offset);
        } else {
            // The range reaches the end of the allocated space, so the end moves down instead of a
            // free extent being kept there.
            s->allocEnd = offset;
            BTreeIter it;
            auto* last = static_cast<ArchiveSpaceItem*>(BTreeIterBegin(&it, &s->byOffset));
            ArchiveSpaceItem top{};
            bool drop = last && last->offset + last->size == s->allocEnd;
            // Copied while the iterator is open; the iterator is closed before RemoveFree changes
            // the tree.
            if (drop)
                top = *last;
            if (last)
                BTreeIterEnd(&it);
            if (drop) {
                s->allocEnd = top.offset;
                RemoveFree(s, top);
            }
        }
        ReleaseRecord(s, rec);
    }
}

// Frees the gaps between the used extents. With blocks of 512, extents 0-32 and 1024-1100 free
// 512-1024 and leave allocEnd at 1536. A failure leaves the space empty.
bool ArchiveSpaceRebuild(ArchiveSpace* s, u32 blockSize, const ArchiveSpaceRange* extents, u32 count,
                         u64 fileSize) {
    ArchiveSpaceReset(s, blockSize);
    u64 coveredEnd = 0;
    for (u32 i = 0; i < count; ++i) {
        const ArchiveSpaceRange& e = extents[i];
        if (e.size == 0)
            continue;
        // coveredEnd is already rounded up, so two extents sharing a block count as overlapping.
        // Subtracting from fileSize avoids an overflow in offset plus size.
        if (e.offset < coveredEnd || e.offset > fileSize || e.size > fileSize - e.offset) {
            ArchiveSpaceClear(s);
            return false;
        }
        u64 start = e.offset & ~u64(blockSize - 1);
        u64 end = RoundUp(s, e.offset + e.size);
        if (start > coveredEnd) {
            s->allocEnd = start;
            ArchiveSpaceFree(s, coveredEnd, start - coveredEnd);
        }
        coveredEnd = end;
        s->allocEnd = end;
    }
    // Both steps run at once because the gaps belong to no commit in progress; without them the
    // gaps would stay pending.
    ArchiveSpaceBeginCommit(s);
    ArchiveSpaceFinishCommit(s);
    return true;
}

u64 ArchiveSpaceAllocEnd(const ArchiveSpace* s) {
    return s->allocEnd;
}

u32 ArchiveSpaceFreeExtents(ArchiveSpace* s, ArchiveSpaceItem* out, u32 max) {
    u32 n = 0;
    BTreeIter it;
    for (auto* item = static_cast<ArchiveSpaceItem*>(BTreeIterBegin(&it, &s->byOffset)); item;
         item = static_cast<ArchiveSpaceItem*>(BTreeIterNext(&it))) {
        if (n == max) {
            // Stopping early leaves the iterator open, so it is ended here.
            BTreeIterEnd(&it);
            break;
        }
        out[n++] = *item;
    }
    return n;
}
