// Code tables and bit-level helpers of the compression library.
#include "Base/compress/CmpHuff.h"

#include <algorithm>
#include <array>
#include <bit>
#include <iterator>

namespace ICmp {

const u8 kLenBase[29] = {0,  1,  2,  3,  4,  5,  6,   7,   8,   10,  12,  14,  16,  20, 24,
                         28, 32, 40, 48, 56, 64, 80,  96,  112, 128, 160, 192, 224, 255};
const u8 kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const u16 kDistBase[30] = {0,   1,   2,   3,   4,    6,    8,    12,   16,   24,
                           32,  48,  64,  96,  128,  192,  256,  384,  512,  768,
                           1024, 1536, 2048, 3072, 4096, 6144, 8192, 12288, 16384, 24576};
const u8 kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3,  3,  4,  4,  5,  5,  6,
                           6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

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

// The program hash's byte table; the match finders hash with it.
const u32 kHashTable[256] = {
    0x2EB3C21Du, 0xA6F1D482u, 0xBE24628Fu, 0x35699E30u, 0xC87EE224u, 0x04BA0097u, 0x791F0EAFu, 0xA162D466u,
    0x685B376Au, 0xF82133BAu, 0x4682D46Bu, 0xCB25C0C5u, 0xAC3F9D22u, 0xABF17202u, 0xEF987728u, 0x3E400B83u,
    0x63003108u, 0xD83F1C93u, 0x5058F507u, 0x032E9991u, 0x3518BC24u, 0x1F90D44Bu, 0x92508DCEu, 0x42DAA15Cu,
    0x5B4105A3u, 0x4D5026ADu, 0x07F838B0u, 0xE8C4D2A2u, 0xF9EF4F54u, 0x1FC1A85Fu, 0xB9041A40u, 0x446F6969u,
    0xACF1EE39u, 0x1828CC65u, 0xC2F6C59Du, 0x2456C3C0u, 0x64F70142u, 0x9C8ADB42u, 0xC76781BFu, 0x6AEA07E3u,
    0xE98B14BFu, 0x7DBCB35Eu, 0x6CE78C80u, 0x1E3F93DEu, 0x0954FEB7u, 0xB3103AEFu, 0x6DAAC1EEu, 0x6535E301u,
    0x4A221E68u, 0x819CDD81u, 0x5378CE3Bu, 0xE7348236u, 0x2C3A7BCCu, 0x31C50234u, 0x745319DAu, 0xF0897A0Bu,
    0x5C182968u, 0x48E018F4u, 0x593E3BB6u, 0xAB588C8Du, 0xF1101F1Fu, 0x1D36E8BCu, 0xABC7C7C9u, 0xF58AA6C8u,
    0xF75B4B98u, 0xC447B576u, 0x6E5290F2u, 0xD344EDF8u, 0x5E1BCAF1u, 0xEE892405u, 0x798F7609u, 0x8905CC29u,
    0x8977DEDCu, 0x007850BCu, 0x0AA3114Au, 0x2F61C8F2u, 0x376DFAA4u, 0x0BABFC12u, 0x98E64E82u, 0xE6743711u,
    0xE26B26B6u, 0xCBB10C72u, 0x87446F8Fu, 0x96E26C0Du, 0xCF140831u, 0x81F69B0Bu, 0x5C9DF30Bu, 0xB276F929u,
    0x2712C5B6u, 0x80EA90D6u, 0x8EB30322u, 0xCF7A705Au, 0x57A17E8Cu, 0x556A2425u, 0x15104549u, 0x5F3D549Fu,
    0x5D98FDEEu, 0x9D8FA73Eu, 0x9206C9EFu, 0xEDA0541Du, 0xA3164F2Du, 0x04C83543u, 0x9BB27230u, 0xEE97F0BAu,
    0xB6AEB38Cu, 0x41FF4DA7u, 0x4023EE54u, 0xECBB78BCu, 0xC2C54733u, 0x8850B63Fu, 0x93BF56EFu, 0xC80177D7u,
    0xE68B0C13u, 0x3C1E9D4Cu, 0x5CB3EACCu, 0xF16F5795u, 0xAC2B8A5Cu, 0x952E466Eu, 0x3095B0D5u, 0xEC9D3A43u,
    0x23D8FCF7u, 0x10C7A93Fu, 0x1B479FB5u, 0x3664CF8Fu, 0xA514A56Bu, 0xE16C4886u, 0x63828188u, 0xA47F14C1u,
    0x391C237Cu, 0xFB15911Fu, 0x29825A01u, 0xFC66DA40u, 0xB2719F4Eu, 0x7B0D1611u, 0x8F1EE7DEu, 0xA6A1E77Du,
    0xDFC25D30u, 0x76377036u, 0x8145DB82u, 0x2300A4E9u, 0xA2417F88u, 0x1B8C6AFCu, 0x68EBDC8Eu, 0x48FC0C41u,
    0x040C3DCDu, 0x17F02C44u, 0xCC40B026u, 0x5089EE1Eu, 0x2A594C28u, 0x0CC198ECu, 0x3F676F3Du, 0xCD0AA239u,
    0x274A31A4u, 0xC6B4D4FAu, 0x9480A62Fu, 0xAF8862EFu, 0x627CA44Du, 0x572E89D3u, 0x4C05136Cu, 0x60F36E8Cu,
    0x7DE31FEFu, 0x1B97FED3u, 0xED99E2BFu, 0xA034D418u, 0xBBDB3E04u, 0x1F198B71u, 0xED45E889u, 0xF7F1B0DCu,
    0x1592B9A5u, 0x96D60F96u, 0x03D616EEu, 0xA5EF679Du, 0x831D791Du, 0x579D5FD1u, 0x4B44DC48u, 0x38F7A2F0u,
    0x2BF34A28u, 0xAF14318Cu, 0xBD66D20Au, 0x9AC72D2Au, 0xC41ADB95u, 0x860B2205u, 0xE0E580E7u, 0x3A06669Cu,
    0x2D1A40A2u, 0x577EDF60u, 0x1A37693Au, 0x3E576C35u, 0xE3857565u, 0xE46E75EEu, 0x94E3625Du, 0x7D1B9280u,
    0x2A0CCCE1u, 0xBAB36163u, 0x66E4E087u, 0x940129BBu, 0x59C197CDu, 0xB0634139u, 0xBB2964E1u, 0x17207138u,
    0xD8BD3728u, 0xB324876Cu, 0x7C72FD04u, 0xBB5D9D82u, 0xD9B40236u, 0xC0045BF6u, 0xF85100EDu, 0x36493582u,
    0x8D0DF92Au, 0xC3328368u, 0xC202E412u, 0x7ADE0064u, 0xD01529C6u, 0x4445B2ADu, 0x0F6FC63Bu, 0xEF976FC5u,
    0x709EC6BEu, 0x69D31EA1u, 0x794BFEB4u, 0xB522DB95u, 0x700DE6DFu, 0x49098B71u, 0x38B7FA82u, 0x11EDDC04u,
    0x5BB21D9Fu, 0xB14BC6D4u, 0x3009D754u, 0x451F5F3Du, 0xFAA58575u, 0xFB190B0Du, 0x999DF79Fu, 0x6798A7AAu,
    0x0BC434FFu, 0x429E6C15u, 0xA1EA2298u, 0x55A57B81u, 0xD7D74B8Du, 0x8FECB38Bu, 0x658AD588u, 0xF0190227u,
    0xBE5D2B36u, 0x62C59613u, 0xC9FEDD64u, 0xADD07A1Eu, 0x757A7679u, 0xD78B6DCCu, 0x56F88B2Cu, 0x4CC020BBu,
    0xA88B51FEu, 0xF47F7691u, 0x48587EDDu, 0x3FCEC5DBu, 0xA7E127ACu, 0x561F6161u, 0x37AB9607u, 0xFE23282Bu,
};

bool HuffAssignCodes(const u8* lengths, u32 n, u32* codes) {
    u32 count[kMaxCodeLen + 1] = {};
    for (u32 i = 0; i < n; ++i)
        ++count[lengths[i]];
    count[0] = 0;
    u64 next[kMaxCodeLen + 1] = {};
    u64 code = 0;
    for (u32 len = 1; len <= kMaxCodeLen; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
        if (code + count[len] > (u64(1) << len))
            return false;
    }
    for (u32 i = 0; i < n; ++i) {
        u32 len = lengths[i];
        codes[i] = len ? u32(((u64(1) << len) - 1) - next[len]++) : 0;
    }
    return true;
}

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
    std::sort(leaves, leaves + k, [](const Leaf& a, const Leaf& b) {
        return a.freq != b.freq ? a.freq < b.freq : a.sym < b.sym;
    });

    // Two-queue construction over the sorted leaves; nodes k.. are internal.
    u64 weight[2 * kMaxSyms];
    u32 parent[2 * kMaxSyms];
    for (u32 i = 0; i < k; ++i)
        weight[i] = leaves[i].freq;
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
        u64 total = 0;
        for (u32 len = 1; len <= limit; ++len)
            total += u64(count[len]) << (limit - len);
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
    m_constant = -1;
    m_maxLen = 0;
    std::fill(std::begin(m_fast), std::end(m_fast), u16(0));
    std::fill(std::begin(m_count), std::end(m_count), 0u);
    for (u32 i = 0; i < n; ++i) {
        ++m_count[lengths[i]];
        m_maxLen = std::max<u32>(m_maxLen, lengths[i]);
    }
    if (m_maxLen == 0) {  // no codes: the last symbol needs no bits
        m_constant = int(n) - 1;
        return n > 0;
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
        if (fill[len] == m_index[len])
            m_first[len] = codes[sym];
        m_sorted[fill[len]++] = u16(sym);
        if (len <= 8) {
            u32 shift = 8 - len;
            for (u32 j = 0; j < (1u << shift); ++j)
                m_fast[(codes[sym] << shift) | j] = u16(len << 9 | sym);
        }
    }
    for (u32 len = 9; len <= m_maxLen; ++len)
        if (m_count[len])
            m_smallest[len] = (m_first[len] - (m_count[len] - 1)) << (32 - len);
    return true;
}

int HuffDecoder::DecodeLong(BitReader& br, u32 x) const {
    for (u32 len = 9; len <= m_maxLen; ++len) {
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
const ItemCode& Items() {
    static const ItemCode s_items;
    return s_items;
}
}  // namespace

const HuffDecoder& ItemDecoder() { return Items().dec; }
const u32* ItemCodes() { return Items().codes; }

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
        for (u32 c = 0; c < 29; ++c)
            for (u32 e = 0; e < (1u << kLenExtra[c]) && kLenBase[c] + e < 256; ++e)
                t[kLenBase[c] + e] = u8(c);
        return t;
    }();
    return s_table[v];
}

u32 DistCode(u32 dd) { return OffsetCode(dd); }

u32 OffsetCode(u32 mag) {
    if (mag < 4)
        return mag;
    u32 top = u32(std::bit_width(mag)) - 1;
    return 2 * top + ((mag >> (top - 1)) & 1);
}

}  // namespace ICmp
