#pragma once
// Internals of the compression library: bit streams, code tables and the
// format's constants. Shared by the coder sources and the tests.
#include <bit>
#include <cstring>

#include "Base/rtl/HashBytes.h"
#include "Base/rtl/Types.h"

static_assert(std::endian::native == std::endian::little, "words are read in place");

namespace ICmp {

constexpr u32 kMaxCodeLen = 31;
constexpr u32 kLitSymsPlain = 285;  // literal/length alphabet, plain mode
constexpr u32 kLitSymsDict = 314;   // ... with dictionary matches
constexpr u32 kDistSyms = 32;       // described; 30 are valid
constexpr u32 kDistUsed = 30;
constexpr u32 kDictSyms = 124;
constexpr u32 kMaxSyms = kLitSymsDict;
constexpr u32 kBlockUnit = 4096;
constexpr u32 kWindow = 32768;
constexpr u32 kMatchOffset = 2;      // M written by the encoder
constexpr u32 kDictMatchOffset = 5;  // MD written by the encoder
constexpr u32 kMinMatch = 3;
constexpr u32 kMaxMatch = 258;
constexpr u32 kMinDictMatch = 6;
constexpr u32 kMaxDictMatch = 261;

extern const u8 kLenBase[29];
extern const u8 kLenExtra[29];
extern const u16 kDistBase[30];
extern const u8 kDistExtra[30];
extern const u8 kItemLengths[256];  // fixed code of the code-length items

// Magnitude base and extra-bit count of dictionary-offset code k (0..61).
inline u32 OffsetBase(u32 k) { return k < 4 ? k : (2u + (k & 1)) << (k / 2 - 1); }
inline u32 OffsetExtra(u32 k) { return k < 4 ? 0 : k / 2 - 1; }

// Reads 32-bit little-endian words most significant bit first; past the
// last whole word it reads zeros.
class BitReader {
public:
    BitReader(const u8* data, u32 size) : m_data(data), m_words(size / 4) { Refill(); }
    u32 Peek32() const { return u32(m_window >> 32); }
    void Skip(u32 n) {  // n <= 32
        m_window <<= n;
        m_avail -= n;
        if (m_avail <= 32) {
            // More than 32 bits were held, so one word refills.
            if (m_next < m_words) {
                u32 w;
                std::memcpy(&w, m_data + 4 * u64(m_next++), 4);
                m_window |= u64(w) << (32 - m_avail);
                m_avail += 32;
            } else {
                Refill();
            }
        }
    }
    u32 Read(u32 n) {  // n <= 32
        if (n == 0)
            return 0;
        u32 v = Peek32() >> (32 - n);
        Skip(n);
        return v;
    }

private:
    void Refill() {
        while (m_avail <= 32) {
            u64 w = 0;
            if (m_next < m_words) {
                const u8* p = m_data + 4 * u64(m_next);
                w = u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
                ++m_next;
            }
            m_window |= w << (32 - m_avail);
            m_avail += 32;
        }
    }
    const u8* m_data;
    u32 m_words;
    u32 m_next = 0;
    u64 m_window = 0;
    u32 m_avail = 0;
};

// Fills 32-bit words from the top bit down; words past the capacity are
// counted but dropped.
class BitWriter {
public:
    BitWriter(u8* out, u32 capacityWords) : m_out(out), m_cap(capacityWords) {}
    void Write(u32 value, u32 n) {  // n <= 32, value < 2^n
        if (n == 0)
            return;
        m_acc = (m_acc << n) | value;
        m_bits += n;
        if (m_bits >= 32) {
            m_bits -= 32;
            Store(u32(m_acc >> m_bits));
            m_acc &= (u64(1) << m_bits) - 1;
        }
    }
    void Flush() {
        if (m_bits) {
            Store(u32(m_acc << (32 - m_bits)));
            m_bits = 0;
            m_acc = 0;
        }
    }
    u64 Words() const { return m_count; }

private:
    void Store(u32 w) {
        if (m_count < m_cap) {
            u8* p = m_out + 4 * m_count;
            p[0] = u8(w);
            p[1] = u8(w >> 8);
            p[2] = u8(w >> 16);
            p[3] = u8(w >> 24);
        }
        ++m_count;
    }
    u8* m_out;
    u64 m_cap;
    u64 m_count = 0;
    u64 m_acc = 0;
    u32 m_bits = 0;
};

// Codes for the given lengths: Deflate's canonical codes with every bit
// inverted. Returns false when the lengths over-subscribe the code space.
bool HuffAssignCodes(const u8* lengths, u32 n, u32* codes);

// Code lengths (at most `limit` bits) for the given symbol frequencies. An
// unused symbol gets 0; a lone used symbol gets 1.
void HuffBuildLengths(const u32* freqs, u32 n, u32 limit, u8* lengths);

// Decoding table: codes of up to kFastBits bits by one lookup, longer ones
// by comparing the next 32 bits with the smallest code of each length.
struct HuffDecoder {
    bool Build(const u8* lengths, u32 n);  // false: over-subscribed
    // Symbol, or -1 when the bits match no code.
    int Decode(BitReader& br) const {
        u32 x = br.Peek32();
        u16 e = m_fast[x >> (32 - kFastBits)];
        if (e) {
            br.Skip((e >> 9) & 31);
            return e & 511;
        }
        return DecodeLong(br, x);
    }

private:
    int DecodeLong(BitReader& br, u32 x) const;
    // Eleven bits cover nearly every literal of binary records.
    static constexpr u32 kFastBits = 11;
    // kFastEntry | length << 9 | symbol; 0 = longer than kFastBits. A code
    // with no bits (one symbol, no lengths) fills it with length 0.
    static constexpr u16 kFastEntry = 0x8000;
    u16 m_fast[1u << kFastBits];
    u32 m_count[kMaxCodeLen + 1];
    u32 m_first[kMaxCodeLen + 1];     // code of the first symbol of a length
    u32 m_smallest[kMaxCodeLen + 1];  // smallest code, left-aligned
    u32 m_index[kMaxCodeLen + 1];     // where the length's symbols start
    u32 m_maxLen = 0;
    u16 m_sorted[kMaxSyms];
};

// Reads a code description of at most `maxSyms` symbols into `dec`. False
// for an invalid description (bad count, an item covering more symbols than
// remain, an over-subscribed code).
bool ReadDescription(BitReader& br, u32 maxSyms, HuffDecoder* dec);
void WriteDescription(BitWriter& bw, const u8* lengths, u32 n);

// The fixed code of the code-length items.
const HuffDecoder& ItemDecoder();
const u32* ItemCodes();

// Length code c (0..28) of a length value v (0..255).
u32 LenCode(u32 v);
// Distance code (0..29) of distance - 1 (0..32767).
u32 DistCode(u32 dd);
// Magnitude code k (0..61) of a dictionary offset magnitude (< 2^31).
u32 OffsetCode(u32 mag);

}  // namespace ICmp
