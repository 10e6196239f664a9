// Dictionary matches of the compressor's second mode.
#include "Base/compress/CmpDict.h"

#include <algorithm>

#include "Base/compress/CmpHuff.h"
#include "Base/rtl/Mem.h"

namespace ICmp {

namespace {
constexpr u32 kHashBits = 18;
constexpr u32 kHeads = 1u << kHashBits;
constexpr u32 kNone = 0xFFFFFFFF;

u32 Hash6(const u8* p) {
    u32 h = 0;
    for (u32 i = 0; i < kMinDictMatch; ++i)
        h += kHashBytesTable[p[i]];
    return h & (kHeads - 1);
}
}  // namespace

// A small dictionary gets a head table folded to about its size; its chains
// then mix hashes, and Find skips the foreign entries without counting them,
// so the candidates are those of the full table.
DictFinder::DictFinder(const u8* dict, u32 size) : m_dict(dict), m_size(size) {
    if (size < kMinDictMatch)
        return;
    m_mask = kHeads - 1;
    while (m_mask > 4095 && m_mask / 2 >= size)
        m_mask /= 2;
    m_head = static_cast<u32*>(MEMALLOC((m_mask + 1) * sizeof(u32), 0));
    m_chain = static_cast<u32*>(MEMALLOC(size * sizeof(u32), 0));
    MemFill(m_head, 0xFF, (m_mask + 1) * sizeof(u32));
    for (u32 q = 0; q + kMinDictMatch <= size; ++q) {
        u32 h = Hash6(dict + q) & m_mask;
        m_chain[q] = m_head[h];
        m_head[h] = q;
    }
}

DictFinder::~DictFinder() {
    MemFree(m_head);
    MemFree(m_chain);
}

Match DictFinder::Find(const u8* in, u32 pos, u32 n) const {
    if (!m_head || u64(pos) + kMinDictMatch > n)
        return {};
    u32 h = Hash6(in + pos);
    u32 best = 0, where = 0, tries = 0;
    for (u32 cand = m_head[h & m_mask]; cand != kNone && pos + best < n; cand = m_chain[cand]) {
        if (m_mask != kHeads - 1 && Hash6(m_dict + cand) != h)
            continue;
        if (tries == 255 || ((tries == 63 || tries == 127 || tries == 191) && best > 12))
            break;
        ++tries;
        if (cand + best >= m_size || m_dict[cand + best] != in[pos + best])
            continue;
        if (MemCompare(m_dict + cand, in + pos, kMinDictMatch) != 0)
            continue;
        u32 len = MatchLength(m_dict + cand, in + pos, kMinDictMatch, std::min({kMaxDictMatch, n - pos, m_size - cand}));
        if (len > best) {
            best = len;
            where = cand;
            if (len == kMaxDictMatch)
                break;
        }
    }
    return best ? Match{best, where} : Match{};
}

}  // namespace ICmp
