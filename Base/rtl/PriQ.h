#pragma once
// Binary min-heap of element pointers. Every element carries a queue record
// (the queue it is in, its heap index and its ordering fields) at the
// queue's link offset, so membership costs no allocation. The heap keeps a
// copy of each element's record beside its pointer, so ordering reads no
// element memory; an element's ordering fields change only while it is out
// of the queue, or through Update (one element) or Rebuild (any number).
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

// What the heap keeps beside each element pointer: the whole link, or, when
// the link names a compact `OrderKey` with `Order` and `PrecedesKey`, just
// that (a smaller slot moves faster in the sift loops).
template <class Link>
struct PriQOrder {
    using Key = Link;
    static const Link& Of(const Link& l) { return l; }
    static bool Precedes(const Key& a, const Key& b) { return Link::Precedes(a, b); }
};
template <class Link>
    requires requires { typename Link::OrderKey; }
struct PriQOrder<Link> {
    using Key = typename Link::OrderKey;
    static Key Of(const Link& l) { return Link::Order(l); }
    static bool Precedes(Key a, Key b) { return Link::PrecedesKey(a, b); }
};

// `Link` needs the fields `queue` and `index`, a static `Precedes`, and
// copies bitwise.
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
    T* Top() const { return m_items.Count() ? m_items[0].element : nullptr; }
    T* At(u32 i) const { return m_items[i].element; }
    Link* LinkOf(const T* element) const {
        ASSERT(m_offset != PRIQ_OFFSET_UNSET);
        return reinterpret_cast<Link*>(const_cast<u8*>(reinterpret_cast<const u8*>(element)) +
                                       m_offset);
    }

    void Insert(T* element) {
        ASSERT(element != nullptr);
        ASSERT_MSG(LinkOf(element)->queue == nullptr, "element already queued");
        m_items.Add();
        SiftUp(m_items.Count() - 1, Slot{element, Order::Of(*LinkOf(element))});
    }
    // Takes out the element at heap index i; the last one fills the hole.
    void RemoveAt(u32 i) {
        ASSERT(i < m_items.Count());
        Link* gone = LinkOf(m_items[i].element);
        gone->queue = nullptr;
        gone->index = 0;
        Slot last = m_items.Pop();
        if (i == m_items.Count())
            return;
        Place(i, last);
    }
    void Remove(T* element) {
        Link* link = LinkOf(element);
        ASSERT_MSG(link->queue == this, "element not in this queue");
        ASSERT(link->index < m_items.Count() && m_items[link->index].element == element);
        RemoveAt(link->index);
    }
    // Puts an element whose ordering fields changed back in its place.
    void Update(T* element) {
        Link* link = LinkOf(element);
        ASSERT_MSG(link->queue == this, "element not in this queue");
        u32 i = link->index;
        ASSERT(i < m_items.Count() && m_items[i].element == element);
        Slot s{element, Order::Of(*link)};
        if (i > 0 && Order::Precedes(s.key, m_items.Ptr()[(i - 1) / 2].key))
            SiftUp(i, s);
        else
            SinkThenRise(i, s);
    }
    // After the ordering fields of queued elements changed in place.
    void Rebuild() {
        Slot* items = m_items.Ptr();
        for (u32 i = 0; i < m_items.Count(); ++i)
            items[i].key = Order::Of(*LinkOf(items[i].element));
        for (u32 i = m_items.Count() / 2; i-- > 0;)
            SiftDown(i, items[i]);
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
            Link* link = LinkOf(m_items[i - 1].element);
            link->queue = nullptr;
            link->index = 0;
        }
        m_items.Free();
    }

private:
    using Order = PriQOrder<Link>;
    struct Slot {
        T* element;
        typename Order::Key key;  // the element's ordering fields when it was placed
    };

    // The sift loops index the storage directly: the indices are in range
    // by construction.
    Link* At(T* element) const {
        return reinterpret_cast<Link*>(reinterpret_cast<u8*>(element) + m_offset);
    }
    void Bind(const Slot& s, u32 i) {  // PriQBindSlot
        m_items.Ptr()[i] = s;
        Link* link = At(s.element);
        link->queue = this;
        link->index = i;
    }
    // An element moved within the queue keeps its queue. The offset comes
    // in a local: index stores may alias the member and force reloads.
    static void Move(Slot* items, u32 from, u32 to, i32 offset) {
        items[to] = items[from];
        reinterpret_cast<Link*>(reinterpret_cast<u8*>(items[to].element) + offset)->index = to;
    }
    void Place(u32 i, const Slot& s) {
        if (i > 0 && Order::Precedes(s.key, m_items.Ptr()[(i - 1) / 2].key))
            SiftUp(i, s);
        else
            SiftDown(i, s);
    }
    void SiftUp(u32 i, Slot s) {
        ASSERT(m_offset != PRIQ_OFFSET_UNSET);
        Slot* items = m_items.Ptr();
        const i32 offset = m_offset;
        while (i > 0) {
            u32 parent = (i - 1) / 2;
            if (!Order::Precedes(s.key, items[parent].key))
                break;
            Move(items, parent, i, offset);
            i = parent;
        }
        Bind(s, i);
    }
    // Moves the hole at i down the preceding children: to where `s` belongs,
    // or without `s` to a leaf. Returns where the hole ends.
    u32 Sink(u32 i, const Slot* s) {
        Slot* items = m_items.Ptr();
        const u32 n = m_items.Count();
        const i32 offset = m_offset;
        while (u64(i) * 2 + 1 < n) {
            u32 child = i * 2 + 1;
            if (child + 1 < n && Order::Precedes(items[child + 1].key, items[child].key))
                ++child;
            if (s && !Order::Precedes(items[child].key, s->key))
                break;
            Move(items, child, i, offset);
            i = child;
        }
        return i;
    }
    void SiftDown(u32 i, Slot s) { Bind(s, Sink(i, &s)); }
    // An element that usually belongs near the bottom (a timer moved to a
    // later time): the hole goes down to a leaf, one comparison a level, and
    // the element rises from there.
    void SinkThenRise(u32 i, Slot s) { SiftUp(Sink(i, nullptr), s); }

    i32 m_offset = PRIQ_OFFSET_UNSET;
    TArray<Slot> m_items;
};
