#pragma once
// Binary min-heap of element pointers. Every element carries a queue record
// (the queue it is in, its heap index and its ordering fields) at the
// queue's link offset, so membership costs no allocation.
#include "Base/rtl/Array.h"

constexpr i32 PRIQ_OFFSET_UNSET = i32(0xDDDDDDDDu);

// Ordered by key, then sequence, each by signed 32-bit difference so that
// millisecond clocks may wrap.
struct PriQLink {
    void* queue = nullptr;
    u32 index = 0;
    u32 key = 0;
    u32 seq = 0;

    static bool Precedes(const PriQLink& a, const PriQLink& b) {
        i32 d = i32(a.key - b.key);
        if (d != 0)
            return d < 0;
        return i32(a.seq - b.seq) < 0;
    }
};

// `Link` needs the fields `queue` and `index` and a static `Precedes`.
template <class T, class Link = PriQLink>
class TPriQ {
public:
    TPriQ() = default;
    explicit TPriQ(i32 offset) { SetLinkOffset(offset); }
    TPriQ(const TPriQ&) = delete;
    TPriQ& operator=(const TPriQ&) = delete;
    ~TPriQ() { Clear(); }

    // Once only.
    void SetLinkOffset(i32 offset) {
        ASSERT(m_offset == PRIQ_OFFSET_UNSET);
        ASSERT(offset != PRIQ_OFFSET_UNSET);
        m_offset = offset;
    }
    void SetChunk(u32 chunk) { m_items.SetChunk(chunk); }

    u32 Count() const { return m_items.Count(); }
    T* Top() const { return m_items.Count() ? m_items[0] : nullptr; }
    T* At(u32 i) const { return m_items[i]; }
    Link* LinkOf(const T* element) const {
        ASSERT(m_offset != PRIQ_OFFSET_UNSET);
        return reinterpret_cast<Link*>(const_cast<u8*>(reinterpret_cast<const u8*>(element)) +
                                       m_offset);
    }

    void Insert(T* element) {
        ASSERT(element != nullptr);
        ASSERT_MSG(LinkOf(element)->queue == nullptr, "element already queued");
        m_items.Add();
        SiftUp(m_items.Count() - 1, element);
    }
    // Takes out the element at heap index i; the last one fills the hole.
    void RemoveAt(u32 i) {
        ASSERT(i < m_items.Count());
        Link* gone = LinkOf(m_items[i]);
        gone->queue = nullptr;
        gone->index = 0;
        T* last = m_items.Pop();
        if (i == m_items.Count())
            return;
        if (i > 0 && Link::Precedes(*LinkOf(last), *LinkOf(m_items[(i - 1) / 2])))
            SiftUp(i, last);
        else
            SiftDown(i, last);
    }
    void Remove(T* element) {
        Link* link = LinkOf(element);
        ASSERT_MSG(link->queue == this, "element not in this queue");
        ASSERT(link->index < m_items.Count() && m_items[link->index] == element);
        RemoveAt(link->index);
    }
    T* Pop() {
        T* top = Top();
        if (top)
            RemoveAt(0);
        return top;
    }
    // Leaves every element in no queue.
    void Clear() {
        for (u32 i = m_items.Count(); i > 0; --i) {
            Link* link = LinkOf(m_items[i - 1]);
            link->queue = nullptr;
            link->index = 0;
        }
        m_items.Free();
    }

private:
    void Bind(T* element, u32 i) {  // PriQBindSlot
        m_items[i] = element;
        Link* link = LinkOf(element);
        link->queue = this;
        link->index = i;
    }
    void SiftUp(u32 i, T* element) {
        const Link& moving = *LinkOf(element);
        while (i > 0) {
            u32 parent = (i - 1) / 2;
            if (!Link::Precedes(moving, *LinkOf(m_items[parent])))
                break;
            Bind(m_items[parent], i);
            i = parent;
        }
        Bind(element, i);
    }
    void SiftDown(u32 i, T* element) {
        const Link& moving = *LinkOf(element);
        u32 n = m_items.Count();
        while (u64(i) * 2 + 1 < n) {
            u32 child = i * 2 + 1;
            if (child + 1 < n &&
                Link::Precedes(*LinkOf(m_items[child + 1]), *LinkOf(m_items[child])))
                ++child;
            if (!Link::Precedes(*LinkOf(m_items[child]), moving))
                break;
            Bind(m_items[child], i);
            i = child;
        }
        Bind(element, i);
    }

    i32 m_offset = PRIQ_OFFSET_UNSET;
    TArray<T*> m_items;
};
