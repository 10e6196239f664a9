#pragma once
// Ordered container of fixed-size items (copies kept in a pool), with a
// steerable search for best-fit and neighbour lookups and a reverse iterator.
#include "Base/rtl/List.h"
#include "Base/rtl/Types.h"

// Negative, 0 or positive as a sorts before, equal to or after b.
using BTreeCompare = int (*)(const void* a, const void* b);
// Negative: go left; 0: found; positive: go right. A search that collects
// candidates in `data` never returns 0 and so runs down to a leaf.
using BTreeSearch = int (*)(const void* key, const void* item, void* data);

constexpr u32 BTREE_MAX_ITEMS = 16;
constexpr u32 BTREE_MIN_ITEMS = 8;
// A tree of height h holds at least 2 * 9^(h-1) - 1 items, so a 32-bit count
// of items fits in 10 levels.
constexpr u32 BTREE_MAX_DEPTH = 10;

struct BTreeNode {
    u32 count;
    // One spare slot each: a node briefly holds 17 items while it splits.
    BTreeNode* child[BTREE_MAX_ITEMS + 2];
    void* item[BTREE_MAX_ITEMS + 1];
};

struct BTree {
    BTreeNode* root;
    BTreeCompare compare;
    TNodePool pool;  // copies of the items
    u32 nodeSize;    // item size rounded up to whole pointers
    u32 itemSize;
    u32 iterators;
    u32 height;  // levels, 0 when empty
};

struct BTreeIter {
    BTree* tree;  // null while detached
    u32 depth;
    struct Frame {
        BTreeNode* node;
        u32 next;  // items below this index are still to come
    } frame[BTREE_MAX_DEPTH];
};

void BTreeInit(BTree* tree, BTreeCompare compare, u32 itemSize);
void BTreeDestroy(BTree* tree);
void BTreeClear(BTree* tree);
// Copies itemSize bytes; an item equal to stored ones goes after them.
void BTreeInsert(BTree* tree, const void* item);
// Removes one item equal to key; false when there is none.
bool BTreeRemove(BTree* tree, const void* key);
// With a null search the tree's own comparison is used (exact lookup).
void* BTreeFind(const BTree* tree, const void* key, BTreeSearch search, void* data);

// Walks from the largest item down; a null result detaches the iterator.
void* BTreeIterBegin(BTreeIter* it, BTree* tree);
void* BTreeIterNext(BTreeIter* it);
void BTreeIterEnd(BTreeIter* it);

// Circular lists of records: each member points at one owner.
struct RingRecord {
    RingRecord* prev;
    RingRecord* next;
    void* owner;
};
void RingSetOwner(RingRecord* any, void* owner);
// Every member becomes a ring of its own with no owner.
void RingDissolve(RingRecord* any);
