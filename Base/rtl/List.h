#pragma once
// Intrusive circular doubly linked lists and the fixed-size node pool.
//
// A link is {previous link, next node}. The list's terminator is its own
// link and acts as a pseudo node at the list's link offset: the last node's
// next word holds (terminator - offset) | 1, so bit 0 marks the end. An
// unlinked link points to itself.
#include <cstdint>

#include "Base/rtl/Array.h"

constexpr i32 LIST_OFFSET_UNSET = i32(0xDDDDDDDDu);

enum : u32 {
    LIST_LINK_AFTER = 1,   // insert after the reference (null: first)
    LIST_LINK_BEFORE = 2,  // insert before the reference (null: last)
};

struct ListLink;
void ListLinkInit(ListLink* link);
// Takes the link out of whatever list holds it; no-op when unlinked.
void ListLinkUnlink(ListLink* link);

struct ListLink {
    ListLink* prev;
    uintptr_t next;

    ListLink() { ListLinkInit(this); }
    // A copied node is in no list.
    ListLink(const ListLink&) { ListLinkInit(this); }
    ListLink& operator=(const ListLink&) { return *this; }
    ~ListLink() { ListLinkUnlink(this); }
    bool IsLinked() const { return prev != this; }
};

struct ListHead {
    i32 offset;
    ListLink term;

    ListHead();
    ~ListHead();
    ListHead(const ListHead&) = delete;
    ListHead& operator=(const ListHead&) = delete;
};

void ListInitHead(ListHead* list);
void ListSetLinkOffset(ListHead* list, i32 offset);  // empty lists only
void ListInsert(ListHead* list, void* node, u32 mode, void* reference);
void ListUnlink(ListHead* list, void* node);
void* ListFirstNode(const ListHead* list);
void* ListLastNode(const ListHead* list);
void* ListNextNode(const ListHead* list, const void* node);
void* ListPrevNode(const ListHead* list, const void* node);
void ListUnlinkAll(ListHead* list);
// Moves the nodes of `other` strictly between `after` and `before` (null:
// its terminator) next to `reference` in `list`, keeping their order.
void ListSplice(ListHead* list, ListHead* other, void* after, void* before, u32 mode,
                void* reference);
void ListDestroy(ListHead* list);

inline bool ListIsEmpty(const ListHead* list) {
    return list->term.prev == &list->term;
}

template <class T>
class TList : public ListHead {
public:
    void SetLinkOffset(i32 offset) { ListSetLinkOffset(this, offset); }
    i32 LinkOffset() const { return offset; }
    bool IsEmpty() const { return ListIsEmpty(this); }

    void Insert(T* node, u32 mode, T* reference) { ListInsert(this, node, mode, reference); }
    void InsertHead(T* node) { ListInsert(this, node, LIST_LINK_AFTER, nullptr); }
    void InsertTail(T* node) { ListInsert(this, node, LIST_LINK_BEFORE, nullptr); }
    void Unlink(T* node) { ListUnlink(this, node); }
    void UnlinkAll() { ListUnlinkAll(this); }
    void Splice(TList& other, T* after, T* before, u32 mode, T* reference) {
        ListSplice(this, &other, after, before, mode, reference);
    }

    T* Head() const { return static_cast<T*>(ListFirstNode(this)); }
    T* Tail() const { return static_cast<T*>(ListLastNode(this)); }
    T* Next(const T* node) const { return static_cast<T*>(ListNextNode(this, node)); }
    T* Prev(const T* node) const { return static_cast<T*>(ListPrevNode(this, node)); }

    // The current node may be unlinked while iterating.
    class Iterator {
    public:
        Iterator(const TList* list, T* node)
            : m_list(list), m_node(node), m_next(node ? list->Next(node) : nullptr) {}
        T* operator*() const { return m_node; }
        Iterator& operator++() {
            m_node = m_next;
            m_next = m_node ? m_list->Next(m_node) : nullptr;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return m_node != other.m_node; }

    private:
        const TList* m_list;
        T* m_node;
        T* m_next;
    };
    Iterator begin() const { return Iterator(this, Head()); }
    Iterator end() const { return Iterator(this, nullptr); }
};

// A list whose link offset is fixed at construction.
template <class T, i32 Offset>
class TListDecl : public TList<T> {
public:
    TListDecl() { this->SetLinkOffset(Offset); }
};

template <>
struct ArrayRebuildOnMove<ListHead> : std::true_type {};
template <class T>
struct ArrayRebuildOnMove<TList<T>> : std::true_type {};

// Pool of fixed-size nodes carved from blocks of growing size; nodes go back
// to the heap only with the whole pool.
struct TNodePool {
    void* free = nullptr;    // free nodes, linked through their first word
    void* blocks = nullptr;  // block chain; each block starts with an 8-byte header
    u32 count = 0;           // nodes in the last block

    TNodePool() = default;
    TNodePool(const TNodePool&) = delete;
    TNodePool& operator=(const TNodePool&) = delete;
    ~TNodePool();
};

void* PoolAlloc(TNodePool* pool, u32 size, const char* file);
void PoolFree(TNodePool* pool, void* node);
void PoolGrow(TNodePool* pool, u32 size, const char* file);
void PoolFreeAll(TNodePool* pool);
