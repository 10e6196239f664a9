#pragma once
// Hash tables of intrusive entries. Each entry embeds a HashNode; the table
// keeps every entry on one list in insertion order and on the list of its
// bucket. Buckets are a power of two, doubling while the bucket that takes a
// new entry already holds four and the doubled count stays within the
// table's maximum. No entry count is kept.
#include <cstddef>

#include "Base/rtl/Array.h"
#include "Base/rtl/List.h"

struct HashNode {
    u32 hash = 0;
    ListLink entryLink;
    ListLink bucketLink;
};

// Base of entries keyed by a UTF-16 string; the key starts null.
struct HashStrNode {
    HashNode hashNode;
    const char16_t* key;
    HashStrNode() : key(nullptr) {}
};

inline void HashStrNodeInit(HashStrNode* node) {
    node->key = nullptr;
}

constexpr u32 HASH_DEFAULT_MAX_SLOTS = 1024;

template <class T>
class THash {
public:
    THash() = default;
    THash(u32 nodeOffset, u32 slots) { Initialize(nodeOffset, slots); }
    THash(const THash&) = delete;
    THash& operator=(const THash&) = delete;
    ~THash() { Destroy(); }

    // On an empty table: the node's place in each entry, and at least 8 buckets.
    void Initialize(u32 nodeOffset, u32 slots) {
        ASSERT(m_entries.IsEmpty());
        ASSERT(nodeOffset <= 0x7FFFFFFFu - sizeof(HashNode));
        m_nodeOffset = nodeOffset;
        m_entries.SetLinkOffset(i32(nodeOffset + offsetof(HashNode, entryLink)));
        m_buckets.Free();
        m_mask = 0;
        u32 count = 8;
        while (count < slots && count < 0x80000000u)
            count *= 2;
        SetSlotCount(count);
    }
    // Relinks every entry when the bucket count changes.
    void SetSlotCount(u32 count) {
        ASSERT(count >= 2 && (count & (count - 1)) == 0);
        ASSERT(m_entries.LinkOffset() != LIST_OFFSET_UNSET);
        if (count == m_buckets.Count())
            return;
        for (TList<T>& bucket : m_buckets)
            bucket.UnlinkAll();
        m_buckets.SetCapacity(count, count);
        i32 bucketOffset = i32(m_nodeOffset + offsetof(HashNode, bucketLink));
        for (TList<T>& bucket : m_buckets)
            bucket.SetLinkOffset(bucketOffset);
        m_mask = count - 1;
        for (T* entry : m_entries)
            m_buckets[Node(entry)->hash & m_mask].InsertTail(entry);
    }
    void SetMaxSlots(u32 max) { m_maxSlots = max; }
    u32 MaxSlots() const { return m_maxSlots; }
    u32 SlotCount() const { return m_buckets.Count(); }
    // Entries in the bucket a hash falls into.
    u32 BucketSize(u32 hash) const {
        if (m_mask == 0)
            return 0;
        const TList<T>& bucket = m_buckets[hash & m_mask];
        u32 n = 0;
        for (T* e = bucket.Head(); e; e = bucket.Next(e))
            ++n;
        return n;
    }

    void Add(T* entry, u32 hash) {
        ASSERT(entry != nullptr);
        ASSERT_MSG(m_mask != 0, "hash table not initialised");
        Node(entry)->hash = hash;
        u64 doubled = (u64(m_mask) + 1) * 2;
        if (m_maxSlots >= doubled && BucketHoldsFour(hash))
            SetSlotCount(u32(doubled));
        m_entries.InsertTail(entry);
        m_buckets[hash & m_mask].InsertTail(entry);
    }
    void Remove(T* entry) {
        ASSERT(entry != nullptr);
        m_entries.Unlink(entry);
        ListLinkUnlink(&Node(entry)->bucketLink);
    }

    // Entries whose stored hash matches, in bucket order.
    T* FindFirst(u32 hash) const {
        if (m_mask == 0)
            return nullptr;
        return Scan(m_buckets[hash & m_mask].Head(), hash);
    }
    T* FindNext(const T* entry) const {
        ASSERT(entry != nullptr);
        u32 hash = Node(entry)->hash;
        return Scan(m_buckets[hash & m_mask].Next(entry), hash);
    }
    // First entry with the hash for which `equal(entry)` holds.
    template <class Equal>
    T* Find(u32 hash, Equal equal) const {
        for (T* e = FindFirst(hash); e; e = FindNext(e)) {
            if (equal(static_cast<const T*>(e)))
                return e;
        }
        return nullptr;
    }

    // Places the entry last in the all-entries order; its bucket is kept.
    void MoveToTail(T* entry) {
        ASSERT(entry != nullptr);
        m_entries.Unlink(entry);
        m_entries.InsertTail(entry);
    }

    bool IsEmpty() const { return m_entries.IsEmpty(); }
    T* Head() const { return m_entries.Head(); }
    T* Tail() const { return m_entries.Tail(); }
    T* Next(const T* entry) const { return m_entries.Next(entry); }
    // Entries in insertion order; the current one may be removed.
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }

    // Unlinks every entry (never frees them) and frees the buckets.
    void Destroy() {
        m_buckets.Free();
        ListDestroy(&m_entries);
        m_mask = 0;
    }

private:
    HashNode* Node(const T* entry) const {
        return reinterpret_cast<HashNode*>(
            const_cast<u8*>(reinterpret_cast<const u8*>(entry)) + m_nodeOffset);
    }
    T* Scan(T* e, u32 hash) const {
        const TList<T>& bucket = m_buckets[hash & m_mask];
        while (e && Node(e)->hash != hash)
            e = bucket.Next(e);
        return e;
    }
    bool BucketHoldsFour(u32 hash) const {
        const TList<T>& bucket = m_buckets[hash & m_mask];
        u32 n = 0;
        for (T* e = bucket.Head(); e && n < 4; e = bucket.Next(e))
            ++n;
        return n >= 4;
    }

    TList<T> m_entries;
    u32 m_nodeOffset = 0;
    TArray<TList<T>> m_buckets;
    u32 m_maxSlots = HASH_DEFAULT_MAX_SLOTS;
    u32 m_mask = 0;
};
