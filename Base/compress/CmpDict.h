#pragma once
// Match finders of the compressor.
#include <bit>
#include <cstring>

#include "Base/rtl/Types.h"

namespace ICmp {

// Length of the common prefix of a and b, from `from` up to `limit` bytes.
inline u32 MatchLength(const u8* a, const u8* b, u32 from, u32 limit) {
    static_assert(std::endian::native == std::endian::little);
    u32 len = from;
    while (len + 8 <= limit) {
        u64 x, y;
        std::memcpy(&x, a + len, 8);
        std::memcpy(&y, b + len, 8);
        if (x != y)
            return len + u32(std::countr_zero(x ^ y)) / 8;
        len += 8;
    }
    while (len < limit && a[len] == b[len])
        ++len;
    return len;
}

struct Match {
    u32 len = 0;
    u32 where = 0;  // distance back, or the position in the dictionary
};

// Finds dictionary matches of 6 to 261 bytes through a hash of 6 bytes over
// the whole dictionary.
class DictFinder {
public:
    DictFinder(const u8* dict, u32 size);
    ~DictFinder();
    DictFinder(const DictFinder&) = delete;
    DictFinder& operator=(const DictFinder&) = delete;
    Match Find(const u8* in, u32 pos, u32 n) const;

private:
    const u8* m_dict;
    u32 m_size;
    u32 m_mask = 0;
    u32* m_head = nullptr;
    u32* m_chain = nullptr;
};

}  // namespace ICmp
