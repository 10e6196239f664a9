// Code tables and bit-level helpers of the compression library.
#include "Base/compress/CmpHuff.h"

#include <algorithm>
#include <array>
#include <bit>
#include <iterator>

namespace ICmp {

// Base and extra-bit count split a length value: code 10 has base 12 and one extra bit, so it
// covers 12 and 13. Value 255 has code 28 to itself without extra bits, although the range of code
// 27, 224 to 255, also reaches it.
const u8 kLenBase[29] = {0,  1,  2,  3,  4,  5,  6,   7,   8,   10,  12,  14,  16,  20, 24,
                         28, 32, 40, 48, 56, 64, 80,  96,  112, 128, 160, 192, 224, 255};
const u8 kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Indexed by distance code and holding distance minus one. The last code has base 24576 and 13
// extra bits, which ends at 32767, the far edge of the 32 KB window.
const u16 kDistBase[30] = {0,   1,   2,   3,   4,    6,    8,    12,   16,   24,
                           32,  48,  64,  96,  128,  192,  256,  384,  512,  768,
                           1024, 1536, 2048, 3072, 4096, 6144, 8192, 12288, 16384, 24576};
const u8 kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3,  3,  4,  4,  5,  5,  6,
                           6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Indexed by item, (run - 1) << 5 | length, so each group of 32 entries belongs to one run length
// from 1 to 8.
const u8 kItemLengths[256] = {
    4, 10, 10, 7, 6, 6, 5, 4, 3, 3, 3, 4, 4, 7, 11, 15,
    15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
    6, 16, 13, 9, 8, 7, 7, 7, 6, 5, 5, 6, 6, 10, 13, 16,
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
    6, 16, 16, 10, 10, 10, 9, 8, 7, 7, 6, 8, 8, 11, 14, 16,
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
    9, 16, 16, 9, 11, 10, 10, 9, 9, 8, 8, 11, 11, 14, 16, 16,
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
    10, 16, 16, 12, 11, 11, 12, 10, 9, 9, 10, 11, 13, 15, 16, 16,
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
    9, 16, 16, 16, 11, 11, 12, 12, 10, 10, 11, 15, 15, 16, 16, 16,
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
    10, 16, 16, 16, 13, 16, 14, 12, 11, 10, 12, 16, 15, 16, 16, 16,
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
    5, 16, 16, 16, 13, 11, 13, 12, 9, 10, 15, 16, 14, 16, 16, 16,
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
};

// Lengths 1, 2, 2 give the codes 1, 01 and 00: counting up gives 0, 10 and 11, and each is then
// inverted. Within one length the codes fall as the symbol rises, which HuffDecoder relies on. No
// length may exceed kMaxCodeLen, as it indexes count.
bool HuffAssignCodes(const u8* lengths, u32 n, u32* codes) {
    u32 count[kMaxCodeLen + 1] = {};
    for (u32 i = 0; i < n; ++i)
        ++count[lengths[i]];
    // Unused symbols take no code space; left in, their count would shift the first code of every
    // length.
    count[0] = 0;
    u64 next[kMaxCodeLen + 1] = {};
    u64 code = 0;
    for (u32 len = 1; len <= kMaxCodeLen; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
        // Three codes of length 1 need three values where two exist, so they fail here. Lengths
        // that leave code space unused pass.
        if (code + count[len] > (u64(1) << len))
            return false;
    }
    for (u32 i = 0; i < n; ++i) {
        u32 len = lengths[i];
        codes[i] = len ? u32(((u64(1) << len) - 1) - next[len]++) : 0;
    }
    return true;
}

// Builds a Huffman tree, takes the leaf depths as lengths and then enforces the limit. Frequencies
// 1, 1, 2, 4 give lengths 3, 3, 2, 1. n may be at most kMaxSyms, and 2^limit must be at least the
// number of used symbols, or no code could fit.
void HuffBuildLengths(const u32* freqs, u32 n, u32 limit, u8* lengths) {
    struct Leaf {
        u32 freq;
        u32 sym;
    };
    Leaf leaves[kMaxSyms];
    u32 k = 0;
    for (u32 i = 0; i < n; ++i) {
        lengths[i] = 0;
        if (freqs[i])
            leaves[k++] = {freqs[i], i};
    }
    if (k == 0)
        return;
    if (k == 1) {
        lengths[leaves[0].sym] = 1;
        return;
    }
    // Equal frequencies are ordered by symbol, so the same input gives the same lengths whatever
    // sort is used.
    std::sort(leaves, leaves + k, [](const Leaf& a, const Leaf& b) {
        return a.freq != b.freq ? a.freq < b.freq : a.sym < b.sym;
    });

    // Two-queue construction over the sorted leaves; nodes k.. are internal.
    u64 weight[2 * kMaxSyms];
    u32 parent[2 * kMaxSyms];
    for (u32 i = 0; i < k; ++i)
        weight[i] = leaves[i].freq;
    // Leaves wait at li and finished internal nodes at ni. Internal weights never fall as they are
    // made, so the lightest free node is at one of the two fronts. A tie takes the leaf, which
    // keeps the tree shallower.
    u32 li = 0, ni = k;
    for (u32 next = k; next < 2 * k - 1; ++next) {
        u32 pick[2];
        for (u32& p : pick) {
            if (li < k && (ni >= next || weight[li] <= weight[ni]))
                p = li++;
            else
                p = ni++;
        }
        weight[next] = weight[pick[0]] + weight[pick[1]];
        parent[pick[0]] = parent[pick[1]] = next;
    }
    u32 depth[2 * kMaxSyms];
    depth[2 * k - 2] = 0;
    u32 count[kMaxSyms + 1] = {};
    u32 maxDepth = 0;
    // A parent has a higher index than its children, so going down from the root finds each
    // parent's depth already set.
    for (u32 i = 2 * k - 2; i-- > 0;) {
        depth[i] = depth[parent[i]] + 1;
        if (i < k) {
            ++count[depth[i]];
            maxDepth = std::max(maxDepth, depth[i]);
        }
    }

    // Shorten over-long codes: fold them into the limit, then split shorter
    // codes until the code space is exactly full again.
    if (maxDepth > limit) {
        for (u32 len = limit + 1; len <= maxDepth; ++len) {
            count[limit] += count[len];
            count[len] = 0;
        }
        // Code space in units of one code of limit bits; a full code adds up to 2^limit.
        u64 total = 0;
        for (u32 len = 1; len <= limit; ++len)
            total += u64(count[len]) << (limit - len);
        // Each round drops one code of limit bits and splits a shorter one into two that are a bit
        // longer. The number of codes stays the same and the total falls by one. With limit 3,
        // depths 1, 2, 3, 4, 4 fold to a total of 9; one round turns them into 1, 3, 3, 3, 3 with
        // a total of 8.
        while (total != (u64(1) << limit)) {
            --count[limit];
            for (u32 len = limit - 1; len > 0; --len) {
                if (count[len]) {
                    --count[len];
                    count[len + 1] += 2;
                    break;
                }
            }
            --total;
        }
        maxDepth = limit;
    }
    // Longest codes to the least frequent symbols.
    u32 at = 0;
    for (u32 len = maxDepth; len > 0; --len)
        for (u32 c = count[len]; c > 0; --c)
            lengths[leaves[at++].sym] = u8(len);
}

bool HuffDecoder::Build(const u8* lengths, u32 n) {
    m_maxLen = 0;
    std::fill(std::begin(m_fast), std::end(m_fast), u16(0));
    std::fill(std::begin(m_count), std::end(m_count), 0u);
    for (u32 i = 0; i < n; ++i) {
        ++m_count[lengths[i]];
        m_maxLen = std::max<u32>(m_maxLen, lengths[i]);
    }
    if (m_maxLen == 0) {  // no codes: the last symbol needs no bits
        if (n == 0)
            return false;
        // Each entry has length 0, so Decode returns symbol n - 1 and consumes nothing.
        std::fill(std::begin(m_fast), std::end(m_fast), u16(kFastEntry | (n - 1)));
        return true;
    }
    u32 codes[kMaxSyms];
    if (!HuffAssignCodes(lengths, n, codes))
        return false;
    m_count[0] = 0;
    u32 index = 0;
    for (u32 len = 1; len <= kMaxCodeLen; ++len) {
        m_index[len] = index;
        index += m_count[len];
    }
    u32 fill[kMaxCodeLen + 1];
    std::copy(std::begin(m_index), std::end(m_index), fill);
    for (u32 sym = 0; sym < n; ++sym) {
        u32 len = lengths[sym];
        if (!len)
            continue;
        // Codes fall within a length, so the first symbol met holds the largest one; DecodeLong
        // counts down from it.
        if (fill[len] == m_index[len])
            m_first[len] = codes[sym];
        m_sorted[fill[len]++] = u16(sym);
        if (len <= kFastBits) {
            u32 shift = kFastBits - len;
            // Every index that begins with the code gets its entry. Code 01 leaves 9 free bits and
            // so fills entries 512 to 1023.
            for (u32 j = 0; j < (1u << shift); ++j)
                m_fast[(codes[sym] << shift) | j] = u16(kFastEntry | len << 9 | sym);
        }
    }
    for (u32 len = kFastBits + 1; len <= m_maxLen; ++len)
        if (m_count[len])
            m_smallest[len] = (m_first[len] - (m_count[len] - 1)) << (32 - len);
    return true;
}

// Inverted canonical codes put shorter codes numerically above longer ones, so the first length
// whose smallest code is not above x is the right one. If m_first is 5 and the top bits are 3, the
// symbol is the third of its length.
int HuffDecoder::DecodeLong(BitReader& br, u32 x) const {
    for (u32 len = kFastBits + 1; len <= m_maxLen; ++len) {
        if (m_count[len] && x >= m_smallest[len]) {
            u32 idx = m_first[len] - (x >> (32 - len));
            br.Skip(len);
            return m_sorted[m_index[len] + idx];
        }
    }
    return -1;
}

namespace {
struct ItemCode {
    HuffDecoder dec;
    u32 codes[256];
    ItemCode() {
        HuffAssignCodes(kItemLengths, 256, codes);
        dec.Build(kItemLengths, 256);
    }
};
// Built on the first call and shared from then on; the language runs the initialisation once even
// when threads race.
const ItemCode& Items() {
    static const ItemCode s_items;
    return s_items;
}
}  // namespace

const HuffDecoder& ItemDecoder() { return Items().dec; }
const u32* ItemCodes() { return Items().codes; }

// Lengths arrive from the last symbol back to the first. Item 69 is run 3 of length 5: 69 >> 5 is
// 2, and the low five bits are 5. maxSyms may not exceed kMaxSyms, the size of the local array.
// Past the end of the data the reader yields zeros, and the loop still ends because each item
// covers at least one symbol.
bool ReadDescription(BitReader& br, u32 maxSyms, HuffDecoder* dec) {
    u32 n = br.Read(16);
    if (n == 0 || n > maxSyms)
        return false;
    u8 lengths[kMaxSyms];
    const HuffDecoder& items = ItemDecoder();
    for (u32 left = n; left > 0;) {
        int b = items.Decode(br);  // the item code is complete: never -1
        u32 run = (u32(b) >> 5) + 1;
        if (run > left)
            return false;
        while (run--)
            lengths[--left] = u8(b & 31);
    }
    return dec->Build(lengths, n);
}

// Mirror of ReadDescription, so it also walks backwards. Five zero lengths at the end become item
// 128, written in 10 bits. A run stops at 8 because the item has three bits for it, and lengths
// must fit in the other five.
void WriteDescription(BitWriter& bw, const u8* lengths, u32 n) {
    const u32* codes = ItemCodes();
    bw.Write(n, 16);
    for (u32 left = n; left > 0;) {
        u8 len = lengths[left - 1];
        u32 run = 1;
        while (run < 8 && run < left && lengths[left - 1 - run] == len)
            ++run;
        u32 b = (run - 1) << 5 | len;
        bw.Write(codes[b], kItemLengths[b]);
        left -= run;
    }
}

u32 LenCode(u32 v) {
    static const auto s_table = [] {
        std::array<u8, 256> t{};
        // Codes are filled in rising order, so code 28 overwrites the entry that code 27 left for
        // 255. v must be below 256.
        for (u32 c = 0; c < 29; ++c)
            for (u32 e = 0; e < (1u << kLenExtra[c]) && kLenBase[c] + e < 256; ++e)
                t[kLenBase[c] + e] = u8(c);
        return t;
    }();
    return s_table[v];
}

u32 DistCode(u32 dd) { return OffsetCode(dd); }

// From 4 on, each power of two is split into two codes by the bit below the top one. For 100 the
// top bit is 6 and the next is set, giving code 13, whose range is 96 to 127.
u32 OffsetCode(u32 mag) {
    if (mag < 4)
        return mag;
    u32 top = u32(std::bit_width(mag)) - 1;
    return 2 * top + ((mag >> (top - 1)) & 1);
}

}  // namespace ICmp
