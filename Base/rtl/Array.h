#pragma once
// Growable arrays, sized heap blocks and bit sets.
#include <new>
#include <type_traits>
#include <utility>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"

// Capacity for `needed` elements when `capacity` no longer holds them
// (needed > capacity). `*chunk` may double once an array holds 16 chunks;
// a chunk of 0 means none and growth doubles.
u32 ArrayGrowCapacity(u32 needed, u32 capacity, u32* chunk);

// Storage of `bytes` bytes: the old block grown in place when the heap
// allows, else a new block (the caller moves the elements and frees the old
// one). 0 bytes gives null and leaves the old block alone.
void* ArrayReallocBuffer(void* old, u32 bytes);

// Element types that point into themselves (list heads) cannot move
// bitwise: they come out of a storage move freshly constructed (empty).
template <class T>
struct ArrayRebuildOnMove : std::false_type {};

// A zero-initialised TArray is a valid empty array. Elements move bitwise
// when the storage moves; element types with a constructor or destructor get
// them run when the count grows or shrinks.
template <class T>
class TArray {
public:
    constexpr TArray() = default;
    explicit TArray(u32 n) {
        if (n) {
            m_data = static_cast<T*>(MEMALLOC(ByteSize(n), 0));
            m_capacity = m_count = n;
            Construct(0, n);
        }
    }
    TArray(TArray&& other) noexcept { Steal(other); }
    TArray& operator=(TArray&& other) noexcept {
        if (this != &other) {
            Free();
            Steal(other);
        }
        return *this;
    }
    TArray(const TArray&) = delete;
    TArray& operator=(const TArray&) = delete;
    ~TArray() { Free(); }

    u32 Count() const { return m_count; }
    u32 Capacity() const { return m_capacity; }
    u32 Chunk() const { return m_chunk; }
    void SetChunk(u32 chunk) { m_chunk = chunk; }
    T* Ptr() { return m_data; }
    const T* Ptr() const { return m_data; }

    T& operator[](u32 i) {
        ASSERT(i < m_count);
        return m_data[i];
    }
    const T& operator[](u32 i) const {
        ASSERT(i < m_count);
        return m_data[i];
    }
    T* Elem(u32 i) { return &(*this)[i]; }
    T& Last() {
        ASSERT(m_count > 0);
        return m_data[m_count - 1];
    }
    T* begin() { return m_data; }
    T* end() { return m_data + m_count; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }

    // Storage for exactly `capacity` elements; the count ends equal to `count`.
    void SetCapacity(u32 capacity, u32 count) {
        ASSERT(count <= capacity);
        if (count < m_count)
            Shrink(count);
        Relocate(capacity);
        Extend(count);
    }
    void SetCount(u32 n) { GrowTo(n, n); }
    // Room for `capacity` elements by the growth policy (never shrinks);
    // the count ends equal to `count`.
    void GrowTo(u32 capacity, u32 count) {
        if (count < m_count)
            Shrink(count);
        if (capacity > m_capacity)
            Relocate(ArrayGrowCapacity(capacity, m_capacity, &m_chunk));
        ASSERT(count <= m_capacity);
        Extend(count);
    }
    // Room for `n` elements beyond the count.
    void Reserve(u32 n) {
        u64 needed = u64(m_count) + n;
        ASSERT(needed <= 0xFFFFFFFFu);
        if (needed > m_capacity)
            Relocate(ArrayGrowCapacity(u32(needed), m_capacity, &m_chunk));
    }
    T* Add() {
        ASSERT(m_count < 0xFFFFFFFFu);
        GrowTo(m_count + 1, m_count + 1);
        return &m_data[m_count - 1];
    }
    // Returns the new count.
    u32 Push(const T& value) {
        T copy(value);  // `value` may live in the storage that moves
        *Add() = std::move(copy);
        return m_count;
    }
    void Truncate(u32 n) {
        ASSERT(n <= m_count);
        Shrink(n);
    }
    T Pop() {
        ASSERT(m_count > 0);
        T value(std::move(m_data[m_count - 1]));
        Shrink(m_count - 1);
        return value;
    }
    // Order kept; returns the new count.
    u32 Delete(u32 i) {
        static_assert(!ArrayRebuildOnMove<T>::value, "elements cannot move bitwise");
        ASSERT(i < m_count);
        m_data[i].~T();
        MemMove(&m_data[i], &m_data[i + 1], ByteSize(m_count - i - 1));
        return --m_count;
    }
    void DeleteUnordered(u32 i) {
        static_assert(!ArrayRebuildOnMove<T>::value, "elements cannot move bitwise");
        ASSERT(i < m_count);
        m_data[i].~T();
        if (i != m_count - 1)
            MemCopy(&m_data[i], &m_data[m_count - 1], sizeof(T));
        --m_count;
    }
    void Move(u32 dst, u32 src, u32 n) {
        static_assert(std::is_trivially_copyable_v<T>, "a bitwise move would duplicate owners");
        ASSERT(u64(dst) + n <= m_count);
        ASSERT(u64(src) + n <= m_count);
        MemMove(m_data + dst, m_data + src, ByteSize(n));
    }
    // Adopts a heap block; its usable size gives the capacity.
    void Attach(void* block, u32 n) {
        Free();
        u32 capacity = block ? u32(MemSize(block) / sizeof(T)) : 0;
        ASSERT(n <= capacity);
        m_data = static_cast<T*>(block);
        m_capacity = capacity;
        m_count = n;
    }
    void Free() {
        Shrink(0);
        MemFree(m_data);
        m_data = nullptr;
        m_capacity = 0;
    }

private:
    static u32 ByteSize(u64 n) {
        u64 bytes = n * sizeof(T);
        ASSERT(bytes <= MEM_MAX_SIZE);
        return u32(bytes);
    }
    void Steal(TArray& other) {
        m_data = other.m_data;
        m_capacity = other.m_capacity;
        m_count = other.m_count;
        m_chunk = other.m_chunk;
        other.m_data = nullptr;
        other.m_capacity = other.m_count = 0;
    }
    void Construct(u32 from, u32 to) {
        if constexpr (!std::is_trivially_default_constructible_v<T>) {
            for (u32 i = from; i < to; ++i)
                new (&m_data[i]) T();
        }
    }
    void Shrink(u32 n) {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            for (u32 i = m_count; i > n; --i)
                m_data[i - 1].~T();
        }
        m_count = n;
    }
    void Extend(u32 n) {
        if (n > m_count) {
            Construct(m_count, n);
            m_count = n;
        }
    }
    // Storage for exactly `capacity` elements, keeping the first m_count.
    void Relocate(u32 capacity) {
        ASSERT(m_count <= capacity);
        if (capacity == 0) {
            MemFree(m_data);
            m_data = nullptr;
            m_capacity = 0;
            return;
        }
        u32 bytes = ByteSize(capacity);
        T* block = static_cast<T*>(ArrayReallocBuffer(m_data, bytes));
        if (block != m_data && m_data) {
            const u8* oldBegin = reinterpret_cast<const u8*>(m_data);
            const u8* newBegin = reinterpret_cast<const u8*>(block);
            u32 used = ByteSize(m_count);
            if constexpr (ArrayRebuildOnMove<T>::value) {
                ASSERT(newBegin + bytes <= oldBegin || oldBegin + used <= newBegin);
                for (u32 i = 0; i < m_count; ++i)
                    new (&block[i]) T();
                for (u32 i = m_count; i > 0; --i)
                    m_data[i - 1].~T();
            } else {
                ASSERT(newBegin + bytes <= oldBegin || oldBegin + used <= newBegin);
                MemCopy(block, m_data, used);
            }
            MemFree(m_data);
        }
        m_data = block;
        m_capacity = capacity;
    }

    T* m_data = nullptr;
    u32 m_capacity = 0;
    u32 m_count = 0;
    u32 m_chunk = 0;
};

// A heap block whose length is the block's usable size (which may exceed
// the size asked for). Used for small strings and byte blobs in records.
class SizedBuffer {
public:
    SizedBuffer() = default;
    SizedBuffer(SizedBuffer&& other) noexcept : m_block(other.m_block) { other.m_block = nullptr; }
    SizedBuffer& operator=(SizedBuffer&& other) noexcept;
    SizedBuffer(const SizedBuffer&) = delete;
    SizedBuffer& operator=(const SizedBuffer&) = delete;
    ~SizedBuffer() { MemFree(m_block); }

    u8* Ptr() { return static_cast<u8*>(m_block); }
    const u8* Ptr() const { return static_cast<const u8*>(m_block); }
    u32 Size() const { return m_block ? MemSize(m_block) : 0; }
    // 0 frees the block. Bytes beyond the old length read as zero.
    void SetSize(u32 size);
    void CopyFrom(const SizedBuffer& other);

private:
    void* m_block = nullptr;
};

// Set of bits kept in 32-bit words, bit i in word i/32 at bit i%32. Trailing
// zero words are always trimmed, so equal sets have equal word counts.
class BitArray {
public:
    u32 WordCount() const { return m_words.Count(); }
    const u32* Words() const { return m_words.Ptr(); }
    bool Test(u32 bit) const;
    // Bits pos..pos+width-1 become `value`, which must fit in `width` (<= 32).
    void SetField(u32 pos, u32 width, u32 value);
    void OrIn(const BitArray& other);
    // Into an empty set: the bytes become the words, least significant first.
    void Load(const void* bytes, u32 n);
    // Lowest set (clear) bit at or after word `word`, that first word anded
    // with `firstMask`; -1 when none within the word count.
    i32 FindSet(u32 word, u32 firstMask) const;
    i32 FindClear(u32 word, u32 firstMask) const;
    void Free() { m_words.Free(); }

private:
    void GrowWords(u32 n);
    void Trim();
    TArray<u32> m_words;
};

inline i32 BitArrayFindSet(const BitArray& bits, u32 word, u32 firstMask) {
    return bits.FindSet(word, firstMask);
}
