/*
 * Manages a chunk's quadtree subdivision as a bitmap of present boxes and lists its leaf boxes in
 * curve order, spilling past four into chains of 16-value entries from a shared pool. The splits
 * are made first; TrnChunkBoxBuildList then walks them and writes the list that TrnChunkBoxLeaves
 * copies out. A chain has one owner: moving a list empties its source, and the chain must be back
 * in the pool before a reset. Count and hash go with the bitmap, so that two subdivisions can be
 * compared without reading it.
 */
#include "Engine/Terrain/TrnChunkBox.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Space.h"
#include "Engine/Terrain/TrnTable.h"

namespace {

constexpr u32 kPoolGrowth = 0x10000;
// Indices are u16, and the count must be below this before an entry is added, so the highest index
// is 0xFFFE.
constexpr u32 kMaxEntries = 0xFFFF;
constexpr u32 kStackBytes = 5460;
constexpr u32 kListBytes = 2048;

}  // namespace

void TrnChunkBoxEmptySplits(TrnChunkBox* box) {
    box->count = 1;
    box->hash = 0;
    MemZero(box->splitBits, TRN_BOX_SPLIT_BYTES);
    box->splitBits[0] = 255;
}

void TrnChainPoolInit(TrnChainPool* pool) {
    pool->entries.Free();
    pool->entries.SetChunk(kPoolGrowth);
    *pool->entries.Add() = {};
    pool->freeHead = 0;
}

void TrnChainPoolDestroy(TrnChainPool* pool) {
    pool->entries.Free();
    pool->freeHead = 0;
}

// Takes freed entries first, then grows the pool; an entry taken links to the previous head. For n
// = 40 the count runs 40, 24, 8, 0: three entries. The values are left for the caller to fill.
u16 TrnChainAlloc(TrnChainPool* pool, u32 n) {
    u16 head = 0;
    while (n > 0) {
        u16 index = pool->freeHead;
        if (index) {
            pool->freeHead = pool->entries[index].next;
        } else {
            ASSERT(pool->entries.Count() < kMaxEntries);
            index = u16(pool->entries.Count());
            pool->entries.Add();
        }
        pool->entries[index].next = head;
        head = index;
        n -= n < TRN_CHAIN_VALUES ? n : TRN_CHAIN_VALUES;
    }
    return head;
}

void TrnChainFree(TrnChainPool* pool, u16 head) {
    while (head) {
        ASSERT(head < pool->entries.Count());
        // Read before the link is reused for the free list.
        u16 next = pool->entries[head].next;
        pool->entries[head].next = pool->freeHead;
        pool->freeHead = head;
        head = next;
    }
}

void TrnChunkBoxCreate(TrnChunkBox* box) {
    *box = {};
    box->splitBits = static_cast<u8*>(MEMALLOC(TRN_BOX_BLOCK_BYTES, MEM_FLAG_ZERO));
    box->triBits = box->splitBits + TRN_BOX_SPLIT_BYTES;
    TrnChunkBoxEmptySplits(box);
}

void TrnChunkBoxReset(TrnChunkBox* box, TrnChainPool* pool) {
    ASSERT(box->chainHead == 0);
    box->pool = pool;
    TrnChunkBoxEmptySplits(box);
}

void TrnChunkBoxFreeChain(TrnChunkBox* box) {
    if (box->chainHead) {
        ASSERT(box->pool);
        TrnChainFree(box->pool, box->chainHead);
    }
    box->chainHead = box->chainCursor = 0;
    box->leafCount = box->listed = 0;
}

void TrnChunkBoxDestroy(TrnChunkBox* box) {
    TrnChunkBoxFreeChain(box);
    MemFree(box->splitBits);
    box->splitBits = box->triBits = nullptr;
}

namespace {

// Hands the leaf list to `to`; `from` keeps no list.
void TakeList(TrnChunkBox* to, TrnChunkBox* from) {
    ASSERT(to != from);
    ASSERT(to->pool == from->pool);
    // The old chain of `to` is returned first, or its entries would be lost to the pool; clearing
    // `from` below keeps the moved chain from being freed twice.
    TrnChunkBoxFreeChain(to);
    for (u32 i = 0; i < 4; ++i)
        to->firstIds[i] = from->firstIds[i];
    to->chainHead = from->chainHead;
    to->chainCursor = from->chainCursor;
    to->leafCount = from->leafCount;
    to->listed = from->listed;
    from->chainHead = from->chainCursor = 0;
    from->leafCount = from->listed = 0;
}

const TrnChainEntry& Entry(const TrnChainPool* pool, u16 index) {
    ASSERT(index != 0 && index < pool->entries.Count());
    return pool->entries[index];
}

}  // namespace

bool TrnChunkBoxPresent(const TrnChunkBox* box, u32 k) {
    ASSERT(k < TRN_BOXES);
    if (k == 0)
        return true;
    // Box 10 is bit 9 after the marker byte: byte 2, bit 1.
    return (box->splitBits[1 + (k - 1) / 8] >> ((k - 1) % 8)) & 1;
}

bool TrnChunkBoxIsSplit(const TrnChunkBox* box, u32 k) {
    if (k >= TRN_SPLIT_BOXES)
        return false;
    // Children 4k + 1 .. 4k + 4 are bits 4k .. 4k + 3: one nibble.
    return ((box->splitBits[1 + k / 2] >> (4 * (k % 2))) & 0xF) == 0xF;
}

// The box must not be split yet, since a second call would add 3 again. The hash mixes in the
// running count and so depends on the order of splits: equal subdivisions compare equal when made
// in the same order. Splitting box 0 gives count 4 and hash 4; splitting box 1 next gives count 7
// and hash 4 + 65542 = 65546.
void TrnChunkBoxSplit(TrnChunkBox* box, u32 k) {
    ASSERT(TrnChunkBoxPresent(box, k));
    ASSERT(k < TRN_SPLIT_BOXES);
    box->splitBits[1 + k / 2] |= u8(0xF << (4 * (k % 2)));
    box->count += 3;
    box->hash += (k ^ box->count) | (k << 16);
}

u16 TrnChunkBoxDeepestPresent(const TrnChunkBox* box, u32 k) {
    // The parent of k is (k - 1) / 4: from 21 the way up is 5, 1, 0.
    while (k != 0 && !TrnChunkBoxPresent(box, k))
        k = (k - 1) / 4;
    return u16(k);
}

void TrnChunkBoxSetFull(TrnChunkBox* box) {
    MemFill(box->splitBits, 0xFF, TRN_BOX_BLOCK_BYTES);
    box->count = TRN_BOX_LEAVES_MAX;
    // A fixed mark, not the sum that TrnChunkBoxSplit would build up; the decimation code tests
    // for this very value.
    box->hash = 0xFFFFFFFFu;
}

bool TrnChunkBoxSame(const TrnChunkBox* a, const TrnChunkBox* b) {
    return a->count == b->count && a->hash == b->hash;
}

void TrnChunkBoxMoveFrom(TrnChunkBox* box, TrnChunkBox* other) {
    TakeList(box, other);
    box->count = other->count;
    // The block is copied, not exchanged, so `other` keeps its subdivision and can still be
    // compared with.
    MemCopy(box->splitBits, other->splitBits, TRN_BOX_BLOCK_BYTES);
    box->hash = other->hash;
}

void TrnChunkBoxMoveListFrom(TrnChunkBox* box, TrnChunkBox* other) {
    TakeList(box, other);
}

void TrnChunkBoxBuildList(TrnChunkBox* box) {
    const TrnTable& table = TrnTableGet();
    auto* stack = static_cast<u16*>(SpaceAlloc(kStackBytes, false));
    auto* out = static_cast<u16*>(SpaceAlloc(kListBytes, false));
    u32 top = 0, n = 0;
    stack[top++] = 0;
    while (top) {
        const u32 b = stack[top - 1];
        bool children = false;
        if (b < TRN_SPLIT_BOXES)
            for (u32 c = 4 * b + 1; c <= 4 * b + 4 && !children; ++c)
                children = TrnChunkBoxPresent(box, c);
        if (!children) {
            --top;
            ASSERT(n < kListBytes / 2);
            out[n++] = u16(b);
            continue;
        }
        // Pushed last to first so that the curve's first child is on top.
        u32 c[4];
        c[0] = 4 * b + 1 + table.curveEntry[b];
        for (u32 i = 1; i < 4; ++i)
            c[i] = table.curveNext[c[i - 1]];
        // One box gives way to four, a net gain of three; the five levels of splits need 16 places
        // at most.
        ASSERT(top + 3 <= kStackBytes / 2);
        --top;
        for (u32 i = 4; i-- > 0;)
            stack[top++] = u16(c[i]);
    }

    TrnChunkBoxFreeChain(box);
    box->leafCount = u16(n);
    // A full set has 1024 leaves: 4 inline and 1020 in 64 entries.
    box->chainHead = n > 4 ? TrnChainAlloc(box->pool, n - 4) : 0;
    for (u32 i = 0; i < 4; ++i)
        box->firstIds[i] = i < n ? out[i] : 0;
    u32 i = 4;
    box->chainCursor = box->chainHead;
    for (u16 e = box->chainHead; e;) {
        ASSERT(e < box->pool->entries.Count());
        TrnChainEntry& entry = box->pool->entries[e];
        // Ends on the last entry of the chain.
        box->chainCursor = e;
        for (u32 k = 0; k < TRN_CHAIN_VALUES && i < n; ++k)
            entry.values[k] = out[i++];
        e = entry.next;
    }
    ASSERT(n <= 4 || i == n);
    box->listed = u16(n);
    SpaceFree(out);
    SpaceFree(stack);
}

u32 TrnChunkBoxLeaves(const TrnChunkBox* box, u16* out) {
    const u32 n = box->leafCount;
    ASSERT(n <= TRN_BOX_LEAVES_MAX);
    for (u32 i = 0; i < n && i < 4; ++i)
        out[i] = box->firstIds[i];
    u32 i = 4;
    for (u16 e = box->chainHead; e && i < n;) {
        const TrnChainEntry& entry = Entry(box->pool, e);
        for (u32 k = 0; k < TRN_CHAIN_VALUES && i < n; ++k)
            out[i++] = entry.values[k];
        e = entry.next;
    }
    ASSERT(n <= 4 || i == n);
    return n;
}
