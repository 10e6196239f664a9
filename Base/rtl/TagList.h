#pragma once
// Small list of values under 32-bit tags, kept in insertion order; the nodes
// come from a block chain, so adding and removing rarely touches the heap.
#include <new>

#include "Base/rtl/List.h"

template <class T>
class TagList {
public:
    struct Node {
        ListLink link;  // first: the list's offset is 0
        u32 tag;
        T value;
    };

    static_assert(alignof(Node) <= 8, "pool nodes are 8-byte aligned");

    TagList() { m_list.SetLinkOffset(0); }
    TagList(const TagList&) = delete;
    TagList& operator=(const TagList&) = delete;
    ~TagList() { Clear(); }

    bool IsEmpty() const { return m_list.IsEmpty(); }
    // A new value-initialised entry at the end; tags need not be unique.
    T* Add(u32 tag) {
        void* raw = PoolAlloc(&m_pool, sizeof(Node), TL_FILE);
        Node* node = new (raw) Node{{}, tag, T()};
        m_list.InsertTail(node);
        return &node->value;
    }
    // The first entry with the tag, or null.
    T* Find(u32 tag) const {
        Node* node = FindNode(tag);
        return node ? &node->value : nullptr;
    }
    // Removes the first entry with the tag; false when there is none.
    bool Remove(u32 tag) {
        Node* node = FindNode(tag);
        if (!node)
            return false;
        Release(node);
        return true;
    }
    void Clear() {
        for (Node* node : m_list)
            Release(node);
        PoolFreeAll(&m_pool);
    }
    Node* Head() const { return m_list.Head(); }
    Node* Next(const Node* node) const { return m_list.Next(node); }

private:
    Node* FindNode(u32 tag) const {
        for (Node* node : m_list) {
            if (node->tag == tag)
                return node;
        }
        return nullptr;
    }
    void Release(Node* node) {
        node->~Node();  // unlinks it
        PoolFree(&m_pool, node);
    }

    TNodePool m_pool;
    TList<Node> m_list;
};
