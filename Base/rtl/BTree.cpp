#include "Base/rtl/BTree.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"

namespace {

// ---- nodes --------------------------------------------------------------

BTreeNode* NodeNew() {
    return static_cast<BTreeNode*>(MEMALLOC(sizeof(BTreeNode), MEM_FLAG_ZERO));
}

bool IsLeaf(const BTreeNode* n) {
    return n->child[0] == nullptr;
}

void FreeNodes(BTreeNode* n) {
    if (!n)
        return;
    for (u32 i = 0; i <= n->count; ++i)
        FreeNodes(n->child[i]);
    MemFree(n);
}

// Position of key in a node: the callback is asked about the first item, then
// about the items from the last one down. Returns the index of the largest
// item not above key plus one (0 when key is below every item); *found is set
// when that item equals key.
template <class Cmp>
u32 Position(const BTreeNode* n, Cmp cmp, bool* found) {
    *found = false;
    if (n->count == 0)  // the new root of an empty tree
        return 0;
    const int first = cmp(n->item[0]);
    if (first < 0)
        return 0;
    u32 i = n->count - 1;
    int r = first;
    while (i > 0) {
        r = cmp(n->item[i]);
        if (r >= 0)
            break;
        --i;
    }
    if (i == 0)
        r = first;
    *found = r == 0;
    return i + 1;
}

void InsertAt(BTreeNode* n, u32 at, void* item, BTreeNode* right) {
    for (u32 i = n->count; i > at; --i) {
        n->item[i] = n->item[i - 1];
        n->child[i + 1] = n->child[i];
    }
    n->item[at] = item;
    n->child[at + 1] = right;
    ++n->count;
}

void RemoveAt(BTreeNode* n, u32 at) {
    // Drops item[at] and the child behind it.
    for (u32 i = at; i + 1 < n->count; ++i) {
        n->item[i] = n->item[i + 1];
        n->child[i + 1] = n->child[i + 2];
    }
    n->child[n->count] = nullptr;
    n->item[--n->count] = nullptr;
}

struct Split {
    void* middle;
    BTreeNode* right;
};

// Inserts into the subtree; a node that reaches 17 items keeps 8, hands the
// middle one up and moves the top 8 into a new right sibling.
Split InsertRec(const BTree* t, BTreeNode* n, void* item) {
    bool found;
    u32 pos = Position(n, [&](const void* x) { return t->compare(item, x); }, &found);
    void* up = item;
    BTreeNode* right = nullptr;
    if (!IsLeaf(n)) {
        Split s = InsertRec(t, n->child[pos], item);
        if (!s.right)
            return {nullptr, nullptr};
        up = s.middle;
        right = s.right;
    }
    InsertAt(n, pos, up, right);
    if (n->count <= BTREE_MAX_ITEMS)
        return {nullptr, nullptr};
    BTreeNode* r = NodeNew();
    constexpr u32 keep = BTREE_MAX_ITEMS / 2;
    for (u32 i = keep + 1; i <= BTREE_MAX_ITEMS; ++i) {
        r->item[i - keep - 1] = n->item[i];
        r->child[i - keep - 1] = n->child[i];
        n->item[i] = nullptr;
        n->child[i] = nullptr;
    }
    r->child[keep] = n->child[BTREE_MAX_ITEMS + 1];
    n->child[BTREE_MAX_ITEMS + 1] = nullptr;
    r->count = keep;
    void* middle = n->item[keep];
    n->item[keep] = nullptr;
    n->count = keep;
    return {middle, r};
}

// Brings child c of p back to at least 8 items.
void Rebalance(BTreeNode* p, u32 c) {
    BTreeNode* n = p->child[c];
    if (n->count >= BTREE_MIN_ITEMS)
        return;
    BTreeNode* left = c > 0 ? p->child[c - 1] : nullptr;
    BTreeNode* right = c < p->count ? p->child[c + 1] : nullptr;
    if (left && left->count > BTREE_MIN_ITEMS) {
        // Rotate right through the parent.
        for (u32 i = n->count; i > 0; --i)
            n->item[i] = n->item[i - 1];
        for (u32 i = n->count + 1; i > 0; --i)
            n->child[i] = n->child[i - 1];
        n->item[0] = p->item[c - 1];
        n->child[0] = left->child[left->count];
        ++n->count;
        p->item[c - 1] = left->item[left->count - 1];
        left->child[left->count] = nullptr;
        left->item[--left->count] = nullptr;
        return;
    }
    if (right && right->count > BTREE_MIN_ITEMS) {
        // Rotate left through the parent.
        n->item[n->count] = p->item[c];
        n->child[n->count + 1] = right->child[0];
        ++n->count;
        p->item[c] = right->item[0];
        for (u32 i = 0; i + 1 < right->count; ++i)
            right->item[i] = right->item[i + 1];
        for (u32 i = 0; i < right->count; ++i)
            right->child[i] = right->child[i + 1];
        right->child[right->count] = nullptr;
        right->item[--right->count] = nullptr;
        return;
    }
    // Merge with the left sibling (the first child with its right one).
    u32 sep = left ? c - 1 : c;
    BTreeNode* a = p->child[sep];
    BTreeNode* b = p->child[sep + 1];
    a->item[a->count] = p->item[sep];
    for (u32 i = 0; i < b->count; ++i) {
        a->item[a->count + 1 + i] = b->item[i];
        a->child[a->count + 1 + i] = b->child[i];
    }
    a->child[a->count + 1 + b->count] = b->child[b->count];
    a->count += 1 + b->count;
    MemFree(b);
    RemoveAt(p, sep);
}

// Removes and returns the smallest item of the subtree.
void* RemoveMin(BTreeNode* n) {
    if (IsLeaf(n)) {
        void* item = n->item[0];
        for (u32 i = 0; i + 1 < n->count; ++i)
            n->item[i] = n->item[i + 1];
        n->item[--n->count] = nullptr;
        return item;
    }
    void* item = RemoveMin(n->child[0]);
    Rebalance(n, 0);
    return item;
}

// Returns the removed item's pool node, or null when key is absent.
void* RemoveRec(const BTree* t, BTreeNode* n, const void* key) {
    bool found;
    u32 pos = Position(n, [&](const void* x) { return t->compare(key, x); }, &found);
    if (found) {
        void* item = n->item[pos - 1];
        if (IsLeaf(n)) {
            for (u32 i = pos - 1; i + 1 < n->count; ++i)
                n->item[i] = n->item[i + 1];
            n->item[--n->count] = nullptr;
            return item;
        }
        // Exchange with the in-order successor, then take that out below.
        n->item[pos - 1] = RemoveMin(n->child[pos]);
        Rebalance(n, pos);
        return item;
    }
    if (IsLeaf(n))
        return nullptr;
    void* item = RemoveRec(t, n->child[pos], key);
    if (item)
        Rebalance(n, pos);
    return item;
}

void PushRightPath(BTreeIter* it, BTreeNode* n) {
    while (n) {
        ASSERT(it->depth < BTREE_MAX_DEPTH);
        it->frame[it->depth++] = {n, n->count};
        n = n->child[n->count];
    }
}

}  // namespace

void BTreeInit(BTree* tree, BTreeCompare compare, u32 itemSize) {
    ASSERT(tree && compare && itemSize);
    tree->root = nullptr;
    tree->compare = compare;
    tree->itemSize = itemSize;
    tree->iterators = 0;
    tree->height = 0;
    PoolFreeAll(&tree->pool);
    // Free nodes hold a link, so a node is at least a pointer wide and aligned.
    u32 align = sizeof(void*);
    tree->nodeSize = (itemSize < align ? align : itemSize + align - 1) / align * align;
}

void BTreeClear(BTree* tree) {
    ASSERT(tree->iterators == 0);
    FreeNodes(tree->root);
    tree->root = nullptr;
    tree->height = 0;
    PoolFreeAll(&tree->pool);
}

void BTreeDestroy(BTree* tree) {
    BTreeClear(tree);
}

void BTreeInsert(BTree* tree, const void* item) {
    ASSERT(tree->iterators == 0);
    void* copy = PoolAlloc(&tree->pool, tree->nodeSize, "BTreeSpare");
    MemCopy(copy, item, tree->itemSize);
    if (!tree->root) {
        tree->root = NodeNew();
        tree->height = 1;
    }
    Split s = InsertRec(tree, tree->root, copy);
    if (s.right) {
        ASSERT(tree->height < BTREE_MAX_DEPTH);
        BTreeNode* root = NodeNew();
        root->count = 1;
        root->item[0] = s.middle;
        root->child[0] = tree->root;
        root->child[1] = s.right;
        tree->root = root;
        ++tree->height;
    }
}

bool BTreeRemove(BTree* tree, const void* key) {
    ASSERT(tree->iterators == 0);
    if (!tree->root)
        return false;
    void* item = RemoveRec(tree, tree->root, key);
    if (!item)
        return false;
    PoolFree(&tree->pool, item);
    if (tree->root->count == 0) {
        BTreeNode* old = tree->root;
        tree->root = old->child[0];
        --tree->height;
        MemFree(old);
    }
    return true;
}

void* BTreeFind(const BTree* tree, const void* key, BTreeSearch search, void* data) {
    BTreeNode* n = tree->root;
    while (n) {
        bool found;
        u32 pos = search ? Position(n, [&](const void* x) { return search(key, x, data); }, &found)
                         : Position(n, [&](const void* x) { return tree->compare(key, x); }, &found);
        if (found)
            return n->item[pos - 1];
        n = n->child[pos];
    }
    return nullptr;
}

void* BTreeIterBegin(BTreeIter* it, BTree* tree) {
    it->tree = tree;
    it->depth = 0;
    ++tree->iterators;
    PushRightPath(it, tree->root);
    return BTreeIterNext(it);
}

void* BTreeIterNext(BTreeIter* it) {
    ASSERT(it->tree);
    while (it->depth > 0) {
        BTreeIter::Frame& f = it->frame[it->depth - 1];
        if (f.next == 0) {
            --it->depth;
            continue;
        }
        u32 i = --f.next;
        void* item = f.node->item[i];
        PushRightPath(it, f.node->child[i]);  // the items just below this one
        return item;
    }
    BTreeIterEnd(it);
    return nullptr;
}

void BTreeIterEnd(BTreeIter* it) {
    if (!it->tree)
        return;
    ASSERT(it->tree->iterators > 0);
    --it->tree->iterators;
    it->tree = nullptr;
    it->depth = 0;
}

void RingSetOwner(RingRecord* any, void* owner) {
    RingRecord* r = any;
    do {
        r->owner = owner;
        r = r->next;
    } while (r != any);
}

void RingDissolve(RingRecord* any) {
    RingRecord* r = any;
    do {
        RingRecord* next = r->next;
        r->prev = r->next = r;
        r->owner = nullptr;
        r = next;
    } while (r != any);
}
