/*
 * Keeps boxed items in a binary tree that halves space one axis at a time, and walks a line
 * through it. Each box becomes a key (its size as a power of two) and a cell (its centre as
 * integers); insertion compares only these, while the boxes serve the line query. An internal node
 * splits at the bit named by its key, and items that no split can separate, or that are too large
 * to go below a node, hang in a chain on `next`. Every change of place must therefore keep three
 * things in step: parent links, the chained flag and the boxes up to the root.
 */
#include "Sound/Engine/src/SndLibGeometryTree.h"

#include <cmath>

#include "Sound/Engine/src/SndLibMemory.h"

namespace {

constexpr float kCellUnit = 1073741824.0f;  // 2^30
constexpr float kCellSpan = 2147483648.0f;  // 2^31

uint32_t HighBit(uint32_t v) {
    if (!v)
        return 0;
    uint32_t b = 1u << 31;
    while (!(v & b))
        b >>= 1;
    return b;
}

// Rounded and clamped, so that no float outside the range (or NaN) reaches
// the integer conversion.
uint32_t RoundClamped(float v, float top) {
    if (!(v > 0.0f))
        return 0;
    if (v >= top)
        return uint32_t(double(top));
    return uint32_t(std::round(v));
}

bool IsItem(const SndLibGeoNode* n) { return (n->flags & kSndLibGeoItem) != 0; }
uint32_t Axis(const SndLibGeoNode* n) { return n->flags & kSndLibGeoAxisMask; }

void Unite(float box[6], const float other[6]) {
    for (int a = 0; a < 3; ++a) {
        box[2 * a] = std::fmin(box[2 * a], other[2 * a]);
        box[2 * a + 1] = std::fmax(box[2 * a + 1], other[2 * a + 1]);
    }
}

void UniteChain(float box[6], const SndLibGeoNode* first) {
    for (const SndLibGeoNode* c = first; c; c = c->next)
        Unite(box, c->box);
}

}  // namespace

SndLibGeometryTree::SndLibGeometryTree(const float origin[3], float worldSize)
    : m_origin{origin[0], origin[1], origin[2]}, m_scale(worldSize > 0.0f ? 1.0f / worldSize : 1.0f) {}

SndLibGeometryTree::~SndLibGeometryTree() {
    if (m_root)
        FreeInternal(m_root);
    while (m_free) {
        SndLibGeoNode* n = m_free;
        m_free = n->next;
        SndLibDelete(n, __FILE__, __LINE__);
    }
}

// Items belong to their owners, so only internal nodes are deleted. Chains hold nothing but items
// and need no visit.
void SndLibGeometryTree::FreeInternal(SndLibGeoNode* n) {
    if (IsItem(n))
        return;
    FreeInternal(n->child[0]);
    FreeInternal(n->child[1]);
    SndLibDelete(n, __FILE__, __LINE__);
}

// With a world size of 1000, an extent of 10 scales to about 10737418, whose highest bit gives the
// key 2^23. The key is at least 1, which the split in InsertFrom relies on.
void SndLibGeometryTree::ComputeKeyAndCell(const float box[6], uint32_t* key, uint32_t cell[3]) const {
    float extent = 0.0f;
    for (int a = 0; a < 3; ++a)
        extent = std::fmax(extent, box[2 * a + 1] - box[2 * a]);
    // A box of zero extent takes the smallest key.
    const uint32_t k = HighBit(RoundClamped(m_scale * extent * kCellUnit, 4294967040.0f));
    *key = k ? k : 1;
    for (int a = 0; a < 3; ++a) {
        const float mid = (box[2 * a] + box[2 * a + 1]) / 2.0f;
        // The origin maps to 2^30, one world size below it to 0 and one above it to 2^31; centres
        // further out are clamped.
        cell[a] = RoundClamped((mid - m_origin[a]) * m_scale * kCellUnit + kCellUnit, kCellSpan);
    }
}

SndLibGeoNode* SndLibGeometryTree::TakeNode() {
    SndLibGeoNode* n = m_free;
    if (n)
        m_free = n->next;
    else
        n = SndLibNew<SndLibGeoNode>(__FILE__, __LINE__);
    if (n)
        *n = SndLibGeoNode{};
    return n;
}

// Freed nodes wait in a list linked by `next` for TakeNode; their memory goes back to the pool in
// the destructor.
void SndLibGeometryTree::FreeNode(SndLibGeoNode* n) {
    *n = SndLibGeoNode{};
    n->flags = kSndLibGeoFree;
    n->next = m_free;
    m_free = n;
}

// `repl` takes `old`'s place in its owner's chain or child slot, or as the root.
void SndLibGeometryTree::ReplaceInPlace(SndLibGeoNode* old, SndLibGeoNode* repl) {
    SndLibGeoNode* p = old->parent;
    repl->parent = p;
    repl->flags = (repl->flags & ~kSndLibGeoChained) | (old->flags & kSndLibGeoChained);
    if (!p)
        m_root = repl;
    else if (p->next == old && (old->flags & kSndLibGeoChained))
        p->next = repl;
    else if (p->child[0] == old)
        p->child[0] = repl;
    else
        p->child[1] = repl;
}

// An item heads its own chain and sits in the child slot itself, while an internal node's chain
// starts at its `next`. Joining key 8 to the chain 4, 16 stops at 16 and gives 4, 8, 16. A new
// item goes before the first one of equal key, so it can take over the child slot or the root. In
// a chain, `parent` is the member before.
void SndLibGeometryTree::ChainJoin(SndLibGeoNode* owner, SndLibGeoNode* item) {
    item->next = nullptr;
    SndLibGeoNode* x = IsItem(owner) ? owner : owner->next;
    if (!x) {
        owner->next = item;
        item->parent = owner;
        item->flags |= kSndLibGeoChained;
        return;
    }
    while (x->key < item->key && x->next)
        x = x->next;
    if (x->key < item->key) {
        x->next = item;
        item->parent = x;
        item->flags |= kSndLibGeoChained;
        return;
    }
    ReplaceInPlace(x, item);
    item->next = x;
    x->parent = item;
    x->flags |= kSndLibGeoChained;
}

// Rebuilds the boxes from `from` up to the root, so the nodes below it must already be right.
// Items met on the way are chain members or heads; their boxes cover only themselves and stay
// untouched.
void SndLibGeometryTree::RefreshBounds(SndLibGeoNode* from) {
    for (SndLibGeoNode* n = from; n; n = n->parent) {
        if (IsItem(n))
            continue;
        float box[6];
        for (int i = 0; i < 6; ++i)
            box[i] = n->child[0]->box[i];
        Unite(box, n->child[1]->box);
        UniteChain(box, n->next);
        // An internal child's box already includes its chain; an item's does not.
        for (const SndLibGeoNode* c : n->child)
            if (IsItem(c))
                UniteChain(box, c->next);
        for (int i = 0; i < 6; ++i)
            n->box[i] = box[i];
        n->flags |= kSndLibGeoBoundsValid;
    }
}

SndLibResult SndLibGeometryTree::ReinsertChain(SndLibGeoNode* first, SndLibGeoNode* from) {
    SndLibResult result = kSndLibOk;
    while (first) {
        SndLibGeoNode* item = first;
        first = first->next;
        item->next = item->parent = nullptr;
        item->flags &= ~kSndLibGeoChained;
        // The root is read anew on each round, because inserting the item before may have replaced
        // it.
        if (SndLibResult r = InsertFrom(from ? from : m_root, item)) {
            // Without a node for a split the item still stays reachable.
            SndLibGeoNode* owner = from ? from : m_root;
            if (owner) {
                ChainJoin(owner, item);
                RefreshBounds(IsItem(owner) ? owner->parent : owner);
            } else {
                m_root = item;
            }
            result = r;
        }
    }
    return result;
}

SndLibResult SndLibGeometryTree::Insert(SndLibGeoNode* item) {
    if (item->flags & kSndLibGeoInTree)
        return kSndLibOk;
    item->flags = (item->flags & ~(kSndLibGeoChained | kSndLibGeoFree | kSndLibGeoReleased)) | kSndLibGeoItem;
    item->parent = item->next = nullptr;
    item->child[0] = item->child[1] = nullptr;
    ComputeKeyAndCell(item->box, &item->key, item->cell);
    if (!m_root) {
        item->flags |= kSndLibGeoInTree;
        m_root = item;
        return kSndLibOk;
    }
    return InsertFrom(m_root, item);
}

// Walks down from `r` until one of three things happens: the item differs from `r` at a bit above
// its key, and a new node splits them; the item is too large to go below `r` and joins its chain;
// or `r` is an item and the two share a chain. The start must be a node whose region holds the
// item.
SndLibResult SndLibGeometryTree::InsertFrom(SndLibGeoNode* r, SndLibGeoNode* item) {
    item->flags |= kSndLibGeoInTree;
    for (;;) {
        uint32_t best = 0, axis = 0;
        for (uint32_t i = 0; i < 3; ++i) {
            if (IsItem(r)) {
                const uint32_t c = HighBit(r->cell[i] ^ item->cell[i]);
                if (c > best && c > item->key && c > r->key)
                    best = c, axis = i;
            } else {
                // Bits below the node's key say nothing about its region. At the key's own bit the
                // lower axis is split first, so only an axis before the node's own may go above
                // it.
                const uint32_t e = HighBit((r->cell[i] ^ item->cell[i]) & ~(r->key - 1));
                if (e > best && e > item->key && (e > r->key || (e == r->key && i < Axis(r))))
                    best = e, axis = i;
            }
        }
        if (best) {
            SndLibGeoNode* n = TakeNode();
            // Nothing has been relinked yet, so a failure leaves the tree as it was.
            if (!n) {
                item->flags &= ~kSndLibGeoInTree;
                return kSndLibErrMemory;
            }
            n->flags = axis;
            n->key = best;
            // Child 0 takes the half where the bit is set. Cells 4 and 13 with keys of 1 differ
            // first at bit 8: 13 goes to child 0, 4 to child 1, and the node's cell on that axis
            // becomes 8.
            const bool itemFirst = (item->cell[axis] & best) != 0;
            // The chain was placed relative to `r`, which now moves one level down, so its members
            // must find their places again from above the new node.
            SndLibGeoNode* chain = r->next;
            r->next = nullptr;
            ReplaceInPlace(r, n);
            n->flags &= ~kSndLibGeoChained;
            n->child[0] = itemFirst ? item : r;
            n->child[1] = itemFirst ? r : item;
            r->parent = item->parent = n;
            for (uint32_t j = 0; j < 3; ++j) {
                // This is the centre of the node's region. Axes before the split axis are already
                // halved at this level, hence best / 2, which cannot be 0 because best exceeds a
                // key of at least 1.
                const uint32_t s = j < axis ? best / 2 : best;
                n->cell[j] = s | (item->cell[j] & ~(s - 1));
            }
            RefreshBounds(n);
            return ReinsertChain(chain, n->parent);
        }
        if (item->key >= r->key) {
            ChainJoin(r, item);
            RefreshBounds(IsItem(r) ? item->parent : r);
            return kSndLibOk;
        }
        if (IsItem(r)) {
            // Saved first: ChainJoin puts the smaller item in front and makes it the parent of
            // `r`.
            SndLibGeoNode* up = r->parent;
            ChainJoin(r, item);
            RefreshBounds(up ? up : item->parent);
            return kSndLibOk;
        }
        r = item->cell[Axis(r)] < r->cell[Axis(r)] ? r->child[1] : r->child[0];
    }
}

SndLibResult SndLibGeometryTree::Update(SndLibGeoNode* item) {
    if (!(item->flags & kSndLibGeoInTree))
        return kSndLibOk;
    uint32_t key, cell[3];
    ComputeKeyAndCell(item->box, &key, cell);
    bool same = key == item->key;
    // Placement depends only on the bits from the key upward. With key 8, a move from cell 40 to
    // 45 stays in place, while 40 to 48 has to be inserted again.
    for (int a = 0; same && a < 3; ++a)
        same = ((cell[a] ^ item->cell[a]) & ~(key - 1)) == 0;
    if (same) {
        for (int a = 0; a < 3; ++a)
            item->cell[a] = cell[a];
        RefreshBounds(item->parent);
        return kSndLibOk;
    }
    Remove(item);
    return Insert(item);
}

// A chained item is unlinked and a chain's head passes its slot to the next member. The boxes
// above are not shrunk in those cases; they may be larger than needed but still cover what
// remains.
void SndLibGeometryTree::Remove(SndLibGeoNode* item) {
    if (!(item->flags & kSndLibGeoInTree))
        return;
    SndLibGeoNode* p = item->parent;
    SndLibGeoNode* succ = item->next;
    if (!p) {
        m_root = succ;
        if (succ) {
            succ->parent = nullptr;
            succ->flags &= ~kSndLibGeoChained;
        }
    } else if (item->flags & kSndLibGeoChained) {
        p->next = succ;
        if (succ)
            succ->parent = p;
    } else if (succ) {
        ReplaceInPlace(item, succ);
    } else {
        // The parent node is left with one child: it goes.
        SndLibGeoNode* sibling = p->child[0] == item ? p->child[1] : p->child[0];
        SndLibGeoNode* grand = p->parent;
        // The parent's chain must be detached before FreeNode wipes the record, then placed again
        // from the grandparent.
        SndLibGeoNode* chain = p->next;
        p->next = nullptr;
        ReplaceInPlace(p, sibling);
        FreeNode(p);
        item->parent = item->next = nullptr;
        item->flags &= ~(kSndLibGeoInTree | kSndLibGeoChained);
        RefreshBounds(grand);
        ReinsertChain(chain, grand);
        return;
    }
    item->parent = item->next = nullptr;
    item->flags &= ~(kSndLibGeoInTree | kSndLibGeoChained);
}

void SndLibGeometryTree::OverallBounds(float box[6]) const {
    if (!m_root) {
        for (int i = 0; i < 6; ++i)
            box[i] = 0.0f;
        return;
    }
    for (int i = 0; i < 6; ++i)
        box[i] = m_root->box[i];
    // Needed when the root is an item, whose box leaves out its chain.
    UniteChain(box, m_root->next);
}

int SndLibGeometryTree::LineQuery(SndLibGeoLineCallback callback, void* user, const float start[3],
                                  const float end[3]) const {
    if (!m_root)
        return 1;
    float a[3] = {start[0], start[1], start[2]};
    float b[3] = {end[0], end[1], end[2]};
    return Visit(m_root, callback, user, a, b);
}

int SndLibGeometryTree::Visit(const SndLibGeoNode* n, SndLibGeoLineCallback callback, void* user, float a[3],
                              float b[3]) const {
    // The chain comes before any pruning, because an item's box does not cover the members behind
    // it. The callback can thus get items whose boxes the line misses and must test them itself.
    for (SndLibGeoNode* c = n->next; c; c = c->next)
        if (!(callback(c, user) & 0xFF))
            return 0;
    for (int plane = 0; plane < 6; ++plane) {
        const int axis = plane / 2;
        const float edge = n->box[plane];
        const bool isMax = plane & 1;
        const bool aOut = isMax ? a[axis] > edge : a[axis] < edge;
        const bool bOut = isMax ? b[axis] > edge : b[axis] < edge;
        if (aOut && bOut)
            return 1;
        if (aOut || bOut) {
            float* out = aOut ? a : b;
            const float* in = aOut ? b : a;
            // One end is strictly outside and the other is not, so the divisor is not 0. With the
            // face at 10 and ends at 14 and 6, t = 0.5 moves the outer end to 10.
            const float t = (edge - out[axis]) / (in[axis] - out[axis]);
            for (int k = 0; k < 3; ++k)
                out[k] = out[k] + (in[k] - out[k]) * t;
        }
    }
    if (IsItem(n))
        return (callback(const_cast<SndLibGeoNode*>(n), user) & 0xFF) ? 1 : 0;
    // The first child clips `a` and `b` in place; the second must start from the segment as
    // clipped by this node alone.
    float a1[3] = {a[0], a[1], a[2]}, b1[3] = {b[0], b[1], b[2]};
    if (!Visit(n->child[0], callback, user, a, b))
        return 0;
    return Visit(n->child[1], callback, user, a1, b1);
}
