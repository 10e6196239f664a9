#pragma once
// Ring buffer of small plain entries, grown by the array policy.
#include <type_traits>

#include "Base/rtl/Array.h"

template <class T = u32>
class Fifo {
    static_assert(std::is_trivially_copyable_v<T>, "entries move bitwise");

public:
    Fifo() = default;
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;
    ~Fifo() { MemFree(m_start); }

    u32 Count() const { return m_count; }
    u32 Capacity() const { return m_capacity; }
    void SetChunk(u32 chunk) { m_chunk = chunk; }

    void Push(const T& value) {
        if (m_count == m_capacity) {
            ASSERT(m_count < 0xFFFFFFFFu);
            T copy(value);  // `value` may live in the ring
            Reserve(m_count + 1, m_count);
            Put(copy);
        } else {
            Put(value);
        }
    }
    T Pop() {
        ASSERT(m_count > 0);
        T value = m_start[m_head];
        m_head = m_head + 1 == m_capacity ? 0 : m_head + 1;
        --m_count;
        return value;
    }
    // Entry i counted from the head.
    T& At(u32 i) {
        ASSERT(i < m_count);
        return m_start[(u64(m_head) + i) % m_capacity];
    }

    // Room for at least n entries (FifoReserve); then the count drops to m
    // when m is smaller, keeping the entries nearest the head.
    void Reserve(u32 n, u32 m) {
        if (n > m_capacity)
            Grow(n);
        if (m < m_count) {
            m_count = m;
            m_tail = m_capacity ? u32((u64(m_head) + m) % m_capacity) : 0;
        }
    }
    void Free() {
        MemFree(m_start);
        m_start = nullptr;
        m_capacity = m_count = m_head = m_tail = 0;
    }

private:
    void Put(const T& value) {
        m_start[m_tail] = value;
        m_tail = m_tail + 1 == m_capacity ? 0 : m_tail + 1;
        ++m_count;
    }
    void Grow(u32 n) {
        if (m_chunk == 0)
            m_chunk = 64;
        u32 capacity = ArrayGrowCapacity(n, m_capacity, &m_chunk);
        u64 bytes = u64(capacity) * sizeof(T);
        ASSERT(bytes <= MEM_MAX_SIZE);
        u32 wrapped = m_count && u64(m_head) + m_count > m_capacity ? m_capacity - m_head : 0;
        T* same = m_start ? static_cast<T*>(MEMREALLOC(m_start, u32(bytes), MEM_FLAG_GROW_IN_PLACE))
                          : nullptr;
        if (same) {
            // The run from the head to the old end moves to the new end.
            if (wrapped) {
                MemMove(same + capacity - wrapped, same + m_head, wrapped * u32(sizeof(T)));
                m_head = capacity - wrapped;
            }
        } else {
            T* block = static_cast<T*>(MEMALLOC(u32(bytes), 0));
            u32 first = wrapped ? wrapped : m_count;
            MemCopy(block, m_start + m_head, first * u32(sizeof(T)));
            MemCopy(block + first, m_start, (m_count - first) * u32(sizeof(T)));
            MemFree(m_start);
            same = block;
            m_head = 0;
        }
        m_start = same;
        m_capacity = capacity;
        m_tail = u32((u64(m_head) + m_count) % m_capacity);
    }

    T* m_start = nullptr;
    u32 m_capacity = 0;
    u32 m_chunk = 0;
    u32 m_count = 0;
    u32 m_head = 0;
    u32 m_tail = 0;
};
