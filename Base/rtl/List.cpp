/*
 * Links nodes through fields embedded in them, so the lists neither allocate nor free anything,
 * and carves fixed-size nodes out of larger blocks for the pool. Going backwards follows link
 * addresses, while going forwards follows node addresses whose bit 0 marks the end; the list's
 * offset converts between the two. Insertion and splicing share one step that ties a chain in
 * after a given link. A list needs its link offset set before nodes go in.
 */
#include "Base/rtl/List.h"

namespace {

inline u8* Bytes(const void* p) {
    return static_cast<u8*>(const_cast<void*>(p));
}

inline ListLink* LinkOf(const ListHead* list, const void* node) {
    return reinterpret_cast<ListLink*>(Bytes(node) + list->offset);
}

inline ListLink* Terminator(const ListHead* list) {
    return const_cast<ListLink*>(&list->term);
}

// The link of the node (or terminator) a next word designates, given the
// offset of the list the word belongs to.
inline ListLink* NextLink(uintptr_t next, intptr_t offset) {
    return reinterpret_cast<ListLink*>((next & ~uintptr_t(1)) + offset);
}

// Offset of a linked link inside its node, read off its neighbour.
inline intptr_t OffsetFound(const ListLink* link) {
    // The previous link's next word names the node that holds this link, so the difference of the
    // two addresses is the offset. This lets a link be taken out without knowing its list.
    return intptr_t(reinterpret_cast<uintptr_t>(link) - (link->prev->next & ~uintptr_t(1)));
}

void ResetTerminator(ListHead* list) {
    ListLink* term = &list->term;
    term->prev = term;
    // Biased so that NextLink needs no special case: with the terminator at 0x2000 and offset 0x10
    // the word is 0x1FF1, and clearing bit 0 and adding 0x10 gives 0x2000 again.
    term->next = (reinterpret_cast<uintptr_t>(term) - intptr_t(list->offset)) | 1;
}

// Puts the chain first..last (linked to each other) right after `at`.
void LinkChainAfter(ListLink* at, intptr_t offset, ListLink* first, uintptr_t firstNode,
                    ListLink* last) {
    // Must be read before at->next is overwritten. In an empty list this is `at` itself, and the
    // terminator ends up pointing at the chain both ways.
    ListLink* after = NextLink(at->next, offset);
    first->prev = at;
    last->next = at->next;
    after->prev = last;
    at->next = firstNode;
}

}  // namespace

ListHead::ListHead() {
    ListInitHead(this);
}

ListHead::~ListHead() {
    ListDestroy(this);
}

void ListLinkInit(ListLink* link) {
    link->prev = link;
    // The set bit 0 makes a step forward from an unlinked node end at once.
    link->next = reinterpret_cast<uintptr_t>(link) | 1;
}

void ListLinkUnlink(ListLink* link) {
    if (link->prev == link)
        return;
    ASSERT_MSG(link->prev != nullptr, "list link never initialised");
    intptr_t offset = OffsetFound(link);
    ListLink* next = NextLink(link->next, offset);
    // The word is copied whole, end mark included, so when the last node leaves, its predecessor
    // becomes the marked end.
    link->prev->next = link->next;
    next->prev = link->prev;
    ListLinkInit(link);
}

void ListInitHead(ListHead* list) {
    list->offset = LIST_OFFSET_UNSET;
    ListLinkInit(&list->term);
}

void ListSetLinkOffset(ListHead* list, i32 offset) {
    ASSERT(ListIsEmpty(list));
    ASSERT(offset != LIST_OFFSET_UNSET);
    // Bit 0 of a next word is the end mark, so an odd offset would corrupt the terminator's word.
    ASSERT((offset & 1) == 0);
    list->offset = offset;
    ResetTerminator(list);
}

void ListInsert(ListHead* list, void* node, u32 mode, void* reference) {
    ASSERT(node != nullptr);
    ASSERT(node != reference);
    ASSERT(list->offset != LIST_OFFSET_UNSET);
    ASSERT(mode == LIST_LINK_AFTER || mode == LIST_LINK_BEFORE);
    ListLink* link = LinkOf(list, node);
    ASSERT((reinterpret_cast<uintptr_t>(link) & 3) == 0);
    // Allocated nodes need ListLinkInit before this, as the old link is followed here. Unlinking
    // comes before the neighbours are looked up: a node already just before the reference would
    // otherwise be found as ref->prev and be linked to itself.
    ListLinkUnlink(link);

    ListLink* ref = reference ? LinkOf(list, reference) : Terminator(list);
    if (reference)
        ASSERT_MSG(ref->IsLinked(), "reference node is in no list");
    ASSERT_MSG(OffsetFound(ref) == list->offset, "node linked at another offset");
    ListLink* at = mode == LIST_LINK_AFTER ? ref : ref->prev;
    LinkChainAfter(at, list->offset, link, reinterpret_cast<uintptr_t>(node), link);
}

void ListUnlink(ListHead* list, void* node) {
    ASSERT(node != nullptr);
    ASSERT(list->offset != LIST_OFFSET_UNSET);
    ListLinkUnlink(LinkOf(list, node));
}

void* ListFirstNode(const ListHead* list) {
    uintptr_t next = list->term.next;
    return (next & 1) ? nullptr : reinterpret_cast<void*>(next);
}

void* ListLastNode(const ListHead* list) {
    const ListLink* prev = list->term.prev;
    // prev holds the address of a link, not of a node, hence the subtraction.
    return prev == &list->term ? nullptr : Bytes(prev) - list->offset;
}

void* ListNextNode(const ListHead* list, const void* node) {
    ASSERT(node != nullptr);
    uintptr_t next = LinkOf(list, node)->next;
    return (next & 1) ? nullptr : reinterpret_cast<void*>(next);
}

void* ListPrevNode(const ListHead* list, const void* node) {
    ASSERT(node != nullptr);
    const ListLink* link = LinkOf(list, node);
    const ListLink* prev = link->prev;
    if (prev == &list->term || prev == link)
        return nullptr;
    return Bytes(prev) - list->offset;
}

void ListUnlinkAll(ListHead* list) {
    if (ListIsEmpty(list))
        return;
    uintptr_t next = list->term.next;
    while (!(next & 1)) {
        ListLink* link = LinkOf(list, reinterpret_cast<void*>(next));
        // Read before the link is reset, which would turn it into an end mark.
        next = link->next;
        ListLinkInit(link);
    }
    ResetTerminator(list);
}

void ListSplice(ListHead* list, ListHead* other, void* after, void* before, u32 mode,
                void* reference) {
    ASSERT(list != other);
    ASSERT(list->offset != LIST_OFFSET_UNSET);
    ASSERT(list->offset == other->offset);
    ASSERT(mode == LIST_LINK_AFTER || mode == LIST_LINK_BEFORE);
    ListLink* from = after ? LinkOf(other, after) : Terminator(other);
    ListLink* to = before ? LinkOf(other, before) : Terminator(other);
    ASSERT(!after || from->IsLinked());
    ASSERT(!before || to->IsLinked());
    // Also covers an empty `other` with both bounds null, where from and to are the same
    // terminator. Otherwise `after` must precede `before` in `other`.
    if (NextLink(from->next, other->offset) == to)
        return;  // nothing strictly between

    ListLink* ref = reference ? LinkOf(list, reference) : Terminator(list);
    if (reference)
        ASSERT_MSG(ref->IsLinked(), "reference node is in no list");

    // Cut first..last out of `other`.
    uintptr_t firstNode = from->next;
    ListLink* first = NextLink(firstNode, other->offset);
    ListLink* last = to->prev;
    // last->next designates `to`, with the end mark if that is the terminator, so `other` is
    // closed up before LinkChainAfter overwrites the word.
    from->next = last->next;
    to->prev = from;

    ListLink* at = mode == LIST_LINK_AFTER ? ref : ref->prev;
    LinkChainAfter(at, list->offset, first, firstNode, last);
}

void ListDestroy(ListHead* list) {
    ListUnlinkAll(list);
    // This drops the offset from the terminator's word, so a list with a non-zero offset needs
    // ListSetLinkOffset again before the next insert.
    ListLinkInit(&list->term);
}

// Node pool.

namespace {

constexpr u32 POOL_HEADER = 8;
static_assert(sizeof(void*) <= POOL_HEADER);

inline void* ReadWord(const void* at) {
    void* word;
    MemCopy(&word, at, sizeof word);
    return word;
}

inline void WriteWord(void* at, void* word) {
    MemCopy(at, &word, sizeof word);
}

}  // namespace

TNodePool::~TNodePool() {
    PoolFreeAll(this);
}

void PoolGrow(TNodePool* pool, u32 size, const char* file) {
    ASSERT(size >= sizeof(void*));
    u32 lo = 256 / size > 1 ? 256 / size : 1;
    u32 hi = 32768 / size > 512 ? 32768 / size : 512;
    u64 count = u64(pool->count) * 2;
    // The node count doubles from block to block within lo..hi. For 32-byte nodes the bounds are 8
    // and 1024, so the first block has 8 nodes (264 bytes with the header), the next 16, and so on
    // up to 1024.
    count = count < lo ? lo : (count > hi ? hi : count);
    u64 bytes = count * size + POOL_HEADER;
    ASSERT(bytes <= MEM_MAX_SIZE);
    u8* block = static_cast<u8*>(MemAlloc(u32(bytes), 0, file, 0));
    WriteWord(block, pool->blocks);
    pool->blocks = block;
    pool->count = u32(count);
    // First node links to the old head; the last node is handed out first.
    void* head = pool->free;
    for (u32 i = 0; i < count; ++i) {
        u8* node = block + POOL_HEADER + u64(i) * size;
        WriteWord(node, head);
        head = node;
    }
    pool->free = head;
}

// Every call on one pool must pass the same size, since a free node is handed out without checking
// it.
void* PoolAlloc(TNodePool* pool, u32 size, const char* file) {
    if (!pool->free)
        PoolGrow(pool, size, file);
    void* node = pool->free;
    pool->free = ReadWord(node);
    return node;
}

void PoolFree(TNodePool* pool, void* node) {
    ASSERT(node != nullptr);
    // Overwrites the node's first word, and makes this node the next one handed out.
    WriteWord(node, pool->free);
    pool->free = node;
}

void PoolFreeAll(TNodePool* pool) {
    void* block = pool->blocks;
    while (block) {
        // The chain pointer lies in the block itself, so it is read before the block is freed.
        // Nodes still in use die with their blocks.
        void* next = ReadWord(block);
        MemFree(block);
        block = next;
    }
    pool->free = nullptr;
    pool->blocks = nullptr;
    pool->count = 0;
}
