// The material index: per kind a list of nodes sorted by units, the nodes in
// one array with a stack of freed ones that are reused before it grows.
#include "Ui/StoreVendorTemplates/Vendor/VnElementCache.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliInv.h"

namespace {

// Keeps one global index from material kind to the stacks of that kind; each kind is a singly
// linked list threaded by index through a shared node array. Creation resets the cache and feeds
// the inventory through VnElementCacheAdd. Adding, updating and removing first resolve the item's
// kind, then search that kind's list and splice nodes. A kind's total changes by the units stored
// in the node being linked or unlinked, so total and list stay in step. Apart from the ops setter,
// the existence test and the destroy call, nothing here works before VnElementCacheCreate.
constexpr u32 kModMaterial = 592, kNoType = 0xFFFFFFFFu;
constexpr u32 kNodeChunk = 21, kNodeRoom = 18, kFreeChunk = 64;

struct Node {
    u32 item;
    u32 units;  // the stack size when inserted
    u32 next;   // 0: the end
};
static_assert(sizeof(Node) == 12);

struct KindSlot {
    u32 total;
    u32 first;  // 0: empty
};

struct Cache {
    KindSlot kinds[VN_ELEMENT_KINDS];
    TArray<Node> nodes;
    TArray<u32> freeNodes;
};

Cache* g_cache = nullptr;

// Each item call tests for existence first, so an id the client lacks gets a neutral answer: no
// type, zero units, no material kind, not held.
const VnElementCacheOps s_real = {
    [](u32 capacity, u32* ids, u32* count) {
        *count = 0;
        if (ItCliGetContext() && ItCliHasInventory())
            ItCliGetInventoryItems(ItCliGetInventoryId(), capacity, ids, count);
    },
    [](u32 item) {
        const ItCliItemData* d = ItCliItemExists(item) ? ItCliGetItem(item) : nullptr;
        return d ? u32(d->itemType) : kNoType;
    },
    [](u32 item) { return ItCliItemExists(item) ? ItCliGetItemQuantity(item) : 0u; },
    [](u32 item) { return ItCliItemExists(item) ? ItCliGetItemModifier(item, kModMaterial) : VN_ELEMENT_NO_KIND; },
    [](u32 item) { return ItCliItemExists(item) ? ItCliIsItemHeld(item) : 0u; },
};
const VnElementCacheOps* s_ops = &s_real;

Cache& Need() {
    ASSERT_MSG(g_cache, "material cache used while none exists");
    return *g_cache;
}

// The kind of a material, or VN_ELEMENT_KINDS for anything that is not
// indexed. The kind comes from the server: one out of range is logged and
// left out rather than ending the program.
u32 KindOf(u32 item) {
    if (!item || s_ops->itemType(item) != VN_ELEMENT_ITEM_TYPE)
        return VN_ELEMENT_KINDS;
    const u32 kind = s_ops->materialKind(item);
    if (kind < VN_ELEMENT_KINDS)
        return kind;
    if (kind != VN_ELEMENT_NO_KIND)
        LogPrintfA(2, "VnElementCache: material %u of kind %u; not indexed", item, kind);
    return VN_ELEMENT_KINDS;
}

void Reset(Cache& c) {
    for (KindSlot& k : c.kinds)
        k = KindSlot{};
    c.freeNodes.Free();
    c.freeNodes.SetChunk(kFreeChunk);
    c.nodes.Free();
    c.nodes.SetChunk(kNodeChunk);
    c.nodes.Reserve(kNodeRoom);
    c.nodes.Push(Node{});  // node 0: the end of every list
}

void Insert(Cache& c, KindSlot& k, u32 item, u32 n) {
    const u32 units = s_ops->quantity(item);
    u32 previous = 0;
    // Equal sizes are passed over, so a new stack lands behind its equals: in a list of 5, 10, 10
    // another 10 goes last and a 7 goes between 5 and the first 10.
    for (u32 at = k.first; at && c.nodes[at].units <= units; at = c.nodes[at].next)
        previous = at;
    Node& node = c.nodes[n];
    // The old link is copied into the node before the predecessor or the list head is pointed at
    // it; the other order would make the node its own successor.
    node = Node{item, units, previous ? c.nodes[previous].next : k.first};
    if (previous)
        c.nodes[previous].next = n;
    else
        k.first = n;
    k.total += units;
}

void Unlink(Cache& c, KindSlot& k, u32 previous, u32 n) {
    Node& node = c.nodes[n];
    if (previous)
        c.nodes[previous].next = node.next;
    else
        k.first = node.next;
    // The units recorded at insertion are taken off, not the current stack size, which may have
    // changed since.
    k.total -= node.units;
    node.next = 0;
}

// The node of `item` in the kind's list and the one before it (0 when it
// is the first); 0 when it is not there.
u32 Find(const Cache& c, const KindSlot& k, u32 item, u32* previous) {
    *previous = 0;
    for (u32 at = k.first; at; at = c.nodes[at].next) {
        if (c.nodes[at].item == item)
            return at;
        *previous = at;
    }
    return 0;
}

u32 Update(Cache& c, u32 kind, u32 item) {
    KindSlot& k = c.kinds[kind];
    u32 previous = 0;
    const u32 n = Find(c, k, item, &previous);
    if (!n || c.nodes[n].units == s_ops->quantity(item))
        return 0;
    // A stack that went from 5 to 12 takes 5 off the total here and adds 12 in Insert, keeping its
    // node index.
    Unlink(c, k, previous, n);
    Insert(c, k, item, n);
    return 1;
}

}  // namespace

void VnElementCacheSetOps(const VnElementCacheOps* ops) {
    s_ops = ops ? ops : &s_real;
}

void VnElementCacheCreate() {
    ASSERT_MSG(!g_cache, "a second material cache");
    g_cache = new Cache{};
    Reset(*g_cache);
    u32 ids[VN_ELEMENT_INVENTORY_ITEMS] = {};
    u32 count = 0;
    s_ops->listInventory(VN_ELEMENT_INVENTORY_ITEMS, ids, &count);
    for (u32 i = 0; i < count && i < VN_ELEMENT_INVENTORY_ITEMS; ++i)
        VnElementCacheAdd(ids[i]);
}

void VnElementCacheDestroy() {
    delete g_cache;
    g_cache = nullptr;
}

bool VnElementCacheExists() {
    return g_cache != nullptr;
}

u32 VnElementCacheTotal(u32 kind) {
    Cache& c = Need();
    ASSERT_MSG(kind < VN_ELEMENT_KINDS, "material total of no kind");
    return c.kinds[kind].total;
}

u32 VnElementCacheAdd(u32 item) {
    Cache& c = Need();
    const u32 kind = KindOf(item);
    if (kind == VN_ELEMENT_KINDS)
        return 0;
    u32 previous = 0;
    // A known item answers 1 even when Update finds nothing to change.
    if (Find(c, c.kinds[kind], item, &previous)) {
        Update(c, kind, item);
        return 1;
    }
    u32 n;
    if (c.freeNodes.Count()) {
        n = c.freeNodes.Last();
        c.freeNodes.Truncate(c.freeNodes.Count() - 1);
    } else {
        // Push answers the new length, so the new node's index is one less; with node 0 reserved
        // the first is 1.
        n = c.nodes.Push(Node{}) - 1;
    }
    Insert(c, c.kinds[kind], item, n);
    return 1;
}

u32 VnElementCacheUpdate(u32 item) {
    Cache& c = Need();
    const u32 kind = KindOf(item);
    if (kind == VN_ELEMENT_KINDS || !s_ops->held(item))
        return 0;
    return Update(c, kind, item);
}

u32 VnElementCacheRemove(u32 item) {
    Cache& c = Need();
    // The kind picks the list to search, so removal has to happen while the item still answers its
    // type and kind.
    const u32 kind = KindOf(item);
    if (kind == VN_ELEMENT_KINDS)
        return 0;
    KindSlot& k = c.kinds[kind];
    u32 previous = 0;
    const u32 n = Find(c, k, item, &previous);
    if (!n)
        return 0;
    Unlink(c, k, previous, n);
    // A walk whose cursor still rests on the cleared node gets item 0 and the end cursor instead
    // of the old id.
    c.nodes[n] = Node{};
    c.freeNodes.Push(n);
    return 1;
}

u32 VnElementCacheNext(u32 kind, u32* cursor) {
    Cache& c = Need();
    ASSERT_MSG(kind < VN_ELEMENT_KINDS && cursor, "material walk of no kind");
    if (*cursor == VN_ELEMENT_CURSOR_END)
        return 0;
    // The cursor is the index of the node to answer next. For a list of node 3 then node 1, cursor
    // 0 answers node 3 and becomes 1, the next call answers node 1 and sets the end value, and a
    // third call answers 0.
    const u32 n = *cursor == 0 ? c.kinds[kind].first : *cursor;
    if (n == 0 || n >= c.nodes.Count()) {
        *cursor = VN_ELEMENT_CURSOR_END;
        return 0;
    }
    const Node& node = c.nodes[n];
    *cursor = node.next ? node.next : VN_ELEMENT_CURSOR_END;
    return node.item;
}

u32 VnElementCacheNodeCount() {
    return Need().nodes.Count();
}
