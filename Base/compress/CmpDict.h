#pragma once
// Match finders of the compressor.
#include "Base/rtl/Types.h"

namespace ICmp {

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
