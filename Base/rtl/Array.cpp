/*
 * Holds the growth policy for arrays, the choice between extending a block in place and taking a
 * new one, and the larger methods of the byte buffer and bit set. The bit set's writers share one
 * order: widen with zeroed words, write, then trim trailing zero words. Both bit searches run
 * through one scan that can invert the words.
 */
#include "Base/rtl/Array.h"

// With capacity 100 and a chunk of 16, needing 101 gives 116, while needing 120 passes one chunk
// and rounds up to 128.
u32 ArrayGrowCapacity(u32 needed, u32 capacity, u32* chunk) {
    u32 k = *chunk;
    if (capacity == 0)
        return needed;
    u64 twice = u64(capacity) * 2;
    if (needed >= (twice > k ? twice : k))
        return needed;
    // No chunk: plain doubling (rounding to a chunk of 0 would divide by 0).
    if (needed < k || k == 0)
        return u32(twice > needed ? twice : needed);
    if (u64(needed) >= u64(capacity) + k) {
        u64 rounded = (u64(needed) + k - 1) / k * k;
        return rounded > 0xFFFFFFFFu ? needed : u32(rounded);
    }
    // The limit on k keeps the doubling within 32 bits. The larger step still covers `needed`,
    // which is below capacity plus the old chunk.
    if (u64(needed) >= u64(k) * 16 && k <= 0x7FFFFFFFu) {
        k *= 2;
        *chunk = k;
    }
    u64 grown = u64(capacity) + k;
    return grown > 0xFFFFFFFFu ? needed : u32(grown);
}

void* ArrayReallocBuffer(void* old, u32 bytes) {
    if (bytes == 0)
        return nullptr;
    if (old) {
        if (void* same = MEMREALLOC(old, bytes, MEM_FLAG_GROW_IN_PLACE))
            return same;
    }
    return MEMALLOC(bytes, 0);
}

SizedBuffer& SizedBuffer::operator=(SizedBuffer&& other) noexcept {
    if (this != &other) {
        MemFree(m_block);
        m_block = other.m_block;
        other.m_block = nullptr;
    }
    return *this;
}

void SizedBuffer::SetSize(u32 size) {
    if (size == 0) {
        MemFree(m_block);
        m_block = nullptr;
        return;
    }
    // Read before the reallocation, since the old usable size marks where zeroing starts.
    u32 old = Size();
    m_block = MEMREALLOC(m_block, size, 0);
    u32 now = Size();
    if (now > old)
        MemZero(static_cast<u8*>(m_block) + old, now - old);
}

void SizedBuffer::CopyFrom(const SizedBuffer& other) {
    if (this == &other)
        return;
    u32 n = other.Size();
    SetSize(n);
    if (n) {
        MemCopy(m_block, other.m_block, n);
        // This block may be larger than the source's, and SetSize doesn't clear bytes within the
        // old length, so stale ones could remain.
        MemZero(static_cast<u8*>(m_block) + n, Size() - n);
    }
}

bool BitArray::Test(u32 bit) const {
    u32 w = bit / 32;
    return w < m_words.Count() && (m_words[w] >> (bit % 32) & 1) != 0;
}

void BitArray::GrowWords(u32 n) {
    u32 had = m_words.Count();
    if (n <= had)
        return;
    m_words.SetCount(n);
    // SetCount leaves new u32 elements uninitialised, and the writers keep or OR into existing
    // bits.
    MemZero(m_words.Ptr() + had, (n - had) * 4);
}

void BitArray::Trim() {
    u32 n = m_words.Count();
    while (n && m_words[n - 1] == 0)
        --n;
    m_words.Truncate(n);
}

void BitArray::SetField(u32 pos, u32 width, u32 value) {
    ASSERT(width <= 32);
    ASSERT(width == 32 || (u64(value) >> width) == 0);
    if (width) {
        u64 end = u64(pos) + width;  // one past the last bit
        ASSERT(end <= 0x100000000ull);
        GrowWords(u32((end + 31) / 32));
        u32 w = pos / 32;
        u32 shift = pos % 32;
        // 64 bits let a field straddle two words: pos 30, width 4 gives mask 0x3C0000000, so
        // 0xC0000000 applies to word 0 and 0x3 to word 1.
        u64 mask = ((u64(1) << width) - 1) << shift;
        u64 bits = u64(value) << shift;
        m_words[w] = (m_words[w] & ~u32(mask)) | u32(bits);
        if (shift + width > 32)
            m_words[w + 1] = (m_words[w + 1] & ~u32(mask >> 32)) | u32(bits >> 32);
    }
    Trim();
}

void BitArray::OrIn(const BitArray& other) {
    if (&other == this)
        return;
    GrowWords(other.m_words.Count());
    for (u32 i = 0; i < other.m_words.Count(); ++i)
        m_words[i] |= other.m_words[i];
    Trim();
}

void BitArray::Load(const void* bytes, u32 n) {
    ASSERT(m_words.Count() == 0);
    u32 words = u32((u64(n) * 8 + 31) / 32);
    GrowWords(words);
    const u8* src = static_cast<const u8*>(bytes);
    for (u32 i = 0; i < n; ++i)
        m_words[i / 4] |= u32(src[i]) << (i % 4 * 8);
    Trim();
}

namespace {

i32 FindBit(const TArray<u32>& words, u32 word, u32 firstMask, u32 flip) {
    u32 mask = firstMask;
    for (u32 w = word; w < words.Count(); ++w, mask = 0xFFFFFFFFu) {
        // Flipping turns clear bits into set ones. The zero test must precede __builtin_ctz, which
        // is undefined for 0.
        u32 bits = (words[w] ^ flip) & mask;
        if (bits)
            return i32(w * 32 + u32(__builtin_ctz(bits)));
    }
    return -1;
}

}  // namespace

i32 BitArray::FindSet(u32 word, u32 firstMask) const {
    return FindBit(m_words, word, firstMask, 0);
}

i32 BitArray::FindClear(u32 word, u32 firstMask) const {
    return FindBit(m_words, word, firstMask, 0xFFFFFFFFu);
}
