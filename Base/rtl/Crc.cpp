/*
 * Computes the CRC by one of two routes that give the same register. Long inputs go through Fold
 * with carry-less multiplies when the processor allows it, in whole 16-byte blocks; the rest, or
 * the whole input otherwise, goes through the table-driven Slice8. Both work on the complemented
 * register, and Crc32 does the complementing at either end.
 */
#include "Base/rtl/Crc.h"

#include <immintrin.h>

#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/CpuCaps.h"

namespace {

// t[k][b]: the CRC of byte b followed by k zero bytes, for eight bytes a step.
struct CrcTables {
    u32 t[8][256];
    constexpr CrcTables() : t{} {
        // Eight single-bit steps for each byte value. For 128, seven shifts bring the bit down to
        // 1 and the eighth gives 0xEDB88320.
        for (u32 i = 0; i < 256; ++i) {
            u32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (u32 i = 0; i < 256; ++i)
            for (int k = 1; k < 8; ++k)
                t[k][i] = t[0][t[k - 1][i] & 0xFF] ^ (t[k - 1][i] >> 8);
    }
};

constexpr CrcTables kCrc;

inline u32 Step(u32 c, u8 b) {
    return kCrc.t[0][(c ^ b) & 0xFF] ^ (c >> 8);
}

// c is the running register (already complemented).
u32 Slice8(u32 c, const u8* p, size_t n) {
    for (; n >= 8; n -= 8, p += 8) {
        u32 lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        // The register only affects the next four bytes, so it is mixed into the first half. Of
        // the eight bytes the first has seven after it and so uses t[7], while the last uses t[0].
        lo ^= c;
        c = kCrc.t[7][lo & 0xFF] ^ kCrc.t[6][(lo >> 8) & 0xFF] ^ kCrc.t[5][(lo >> 16) & 0xFF] ^
            kCrc.t[4][lo >> 24] ^ kCrc.t[3][hi & 0xFF] ^ kCrc.t[2][(hi >> 8) & 0xFF] ^
            kCrc.t[1][(hi >> 16) & 0xFF] ^ kCrc.t[0][hi >> 24];
    }
    for (; n; --n)
        c = Step(c, *p++);
    return c;
}

// Lets just these functions use the instructions while the rest is built for the baseline, so
// CpuHas must be checked before Fold is called.
#define TL_CLMUL __attribute__((target("pclmul,sse4.1")))

TL_CLMUL inline __m128i load(const u8* q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}

TL_CLMUL inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    // The low half holds the earlier bytes, which lie further from the end, so each half has its
    // own constant in k.
    const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

// Folds 64 bytes a step with carry-less multiplies by x^k mod P, then reduces
// the last 128 bits by Barrett's method. n is at least 64 and a multiple of 16.
TL_CLMUL u32 Fold(u32 c, const u8* p, size_t n) {
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(c)));
    __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
    p += 64;
    n -= 64;
    // Four independent lanes each jump 64 bytes ahead; k3k4 below moves by 16 bytes to merge them
    // and to take the remaining blocks.
    for (; n >= 64; n -= 64, p += 64) {
        x1 = fold(x1, k1k2, load(p));
        x2 = fold(x2, k1k2, load(p + 16));
        x3 = fold(x3, k1k2, load(p + 32));
        x4 = fold(x4, k1k2, load(p + 48));
    }
    x1 = fold(x1, k3k4, x2);
    x1 = fold(x1, k3k4, x3);
    x1 = fold(x1, k3k4, x4);
    for (; n >= 16; n -= 16, p += 16)
        x1 = fold(x1, k3k4, load(p));
    // 128 bits to 64.
    __m128i x2r = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2r);
    // 64 to 32.
    x2r = _mm_srli_si128(x1, 4);
    x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00);
    x1 = _mm_xor_si128(x1, x2r);
    // Barrett reduction to the remainder.
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    x1 = _mm_xor_si128(x1, t);
    return u32(_mm_extract_epi32(x1, 1));
}

}  // namespace

u32 Crc32(u32 crc, const void* data, u32 n) {
    ASSERT(data || !n);
    const u8* p = static_cast<const u8*>(data);
    // Undoes the complement of the previous call's result, so a CRC can be continued piece by
    // piece.
    u32 c = ~crc;
    if (n >= 64 && CpuHas(CPU_PCLMUL | CPU_SSE41)) {
        // For n = 100 this is 96: Fold takes 64 bytes and then two blocks of 16, and Slice8 gets
        // the last 4.
        const u32 bulk = n & ~15u;
        c = Fold(c, p, bulk);
        p += bulk;
        n -= bulk;
    }
    return ~Slice8(c, p, n);
}
