/*
 * Computes SHA-1 incrementally: the caller holds the five chaining words in state, while the
 * context holds the bit count and the tail of a partial block. Init must come first, then updates
 * of any size, then one final call that pads and leaves the digest in state. Full blocks go
 * straight from the input to the compressor, which uses the CPU's SHA instructions when present
 * and portable rounds otherwise.
 */
#include <immintrin.h>

#include <cstring>
#include <utility>

#include "Base/crypt/CptApi.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/CpuCaps.h"

namespace {

// n must be 1 to 31, as a shift by 32 is undefined.
inline u32 Rol(u32 x, int n) {
    return (x << n) | (x >> (32 - n));
}

inline u32 LoadBe(const u8* p) {
    return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | u32(p[3]);
}

// Message schedule expanded in place over a 16-word ring.
#define SHA_W(t) (w[(t) & 15] = Rol(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15], 1))
#define SHA_F1(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define SHA_F2(b, c, d) ((b) ^ (c) ^ (d))
#define SHA_F3(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))
#define SHA_R(a, b, c, d, e, f, k, wt)               \
    do {                                             \
        e += Rol(a, 5) + f(b, c, d) + (k) + (wt);    \
        b = Rol(b, 30);                              \
    } while (0)
#define SHA_R0(a, b, c, d, e, t) SHA_R(a, b, c, d, e, SHA_F1, 0x5A827999u, w[t])
// From round 16 on, the slot holding W[t-16] is overwritten with W[t]; for t = 16 that mixes slots
// 13, 8, 2 and 0. Rounds must run in order, each exactly once, or the ring is spoiled.
#define SHA_R1(a, b, c, d, e, t) SHA_R(a, b, c, d, e, SHA_F1, 0x5A827999u, SHA_W(t))
#define SHA_R2(a, b, c, d, e, t) SHA_R(a, b, c, d, e, SHA_F2, 0x6ED9EBA1u, SHA_W(t))
#define SHA_R3(a, b, c, d, e, t) SHA_R(a, b, c, d, e, SHA_F3, 0x8F1BBCDCu, SHA_W(t))
#define SHA_R4(a, b, c, d, e, t) SHA_R(a, b, c, d, e, SHA_F2, 0xCA62C1D6u, SHA_W(t))
// The register names rotate instead of the values; after five rounds they line up again, so the
// next five start with a, b, c, d, e.
#define SHA_FIVE(R, t)            \
    R(a, b, c, d, e, (t) + 0);    \
    R(e, a, b, c, d, (t) + 1);    \
    R(d, e, a, b, c, (t) + 2);    \
    R(c, d, e, a, b, (t) + 3);    \
    R(b, c, d, e, a, (t) + 4)

void Compress(u32* h, const u8* block) {
    u32 w[16];
    for (int t = 0; t < 16; ++t)
        w[t] = LoadBe(block + 4 * t);
    u32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    SHA_FIVE(SHA_R0, 0);
    SHA_FIVE(SHA_R0, 5);
    SHA_FIVE(SHA_R0, 10);
    // Rounds 15 to 19 are written out because the message source changes at 16 while the function
    // and constant change only at 20.
    SHA_R0(a, b, c, d, e, 15);
    SHA_R1(e, a, b, c, d, 16);
    SHA_R1(d, e, a, b, c, 17);
    SHA_R1(c, d, e, a, b, 18);
    SHA_R1(b, c, d, e, a, 19);
    SHA_FIVE(SHA_R2, 20);
    SHA_FIVE(SHA_R2, 25);
    SHA_FIVE(SHA_R2, 30);
    SHA_FIVE(SHA_R2, 35);
    SHA_FIVE(SHA_R3, 40);
    SHA_FIVE(SHA_R3, 45);
    SHA_FIVE(SHA_R3, 50);
    SHA_FIVE(SHA_R3, 55);
    SHA_FIVE(SHA_R4, 60);
    SHA_FIVE(SHA_R4, 65);
    SHA_FIVE(SHA_R4, 70);
    SHA_FIVE(SHA_R4, 75);
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

#define TL_SHANI __attribute__((target("sha,ssse3,sse4.1")))

// Four rounds of group k with the message words in m[k % 4]; the schedule for
// groups k + 1 to k + 3 advances in the same step. e[k % 2] carries E.
template <int k>
TL_SHANI inline void ShaGroup(__m128i& abcd, __m128i* e, __m128i* m) {
    __m128i& cur = e[k & 1];
    if constexpr (k == 0)
        cur = _mm_add_epi32(cur, m[0]);
    else
        cur = _mm_sha1nexte_epu32(cur, m[k & 3]);
    // Saves A from before these four rounds; sha1nexte rotates it by 30 to make E for the next
    // group.
    e[(k + 1) & 1] = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, cur, k / 5);
    // The words of a later group take three steps: those of group 4 get msg1 at k = 1, the XOR at
    // k = 2 and msg2 at k = 3. The bounds skip groups 0 to 3, which come straight from the block,
    // and anything past 19.
    if constexpr (k + 1 >= 4 && k + 1 < 20)
        m[(k + 1) & 3] = _mm_sha1msg2_epu32(m[(k + 1) & 3], m[k & 3]);
    if constexpr (k + 2 >= 4 && k + 2 < 20)
        m[(k + 2) & 3] = _mm_xor_si128(m[(k + 2) & 3], m[k & 3]);
    if constexpr (k + 3 >= 4 && k + 3 < 20)
        m[(k + 3) & 3] = _mm_sha1msg1_epu32(m[(k + 3) & 3], m[k & 3]);
}

template <int... k>
TL_SHANI inline void ShaGroups(__m128i& abcd, __m128i* e, __m128i* m, std::integer_sequence<int, k...>) {
    (ShaGroup<k>(abcd, e, m), ...);
}

TL_SHANI void CompressShaNi(u32* h, const u8* p, size_t blocks) {
    // Reverses all 16 bytes, which decodes each big-endian word and puts the first one in the top
    // lane, where the SHA instructions expect it.
    const __m128i swap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
    __m128i e0 = _mm_set_epi32(int(h[4]), 0, 0, 0);
    for (; blocks; --blocks, p += 64) {
        const __m128i abcdSave = abcd, eSave = e0;
        __m128i m[4], e[2] = {e0, e0};
        for (int i = 0; i < 4; ++i)
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), swap);
        ShaGroups(abcd, e, m, std::make_integer_sequence<int, 20>());
        // After group 19, e[0] holds A of round 76, which becomes E.
        e0 = _mm_sha1nexte_epu32(e[0], eSave);
        abcd = _mm_add_epi32(abcd, abcdSave);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1B));
    h[4] = u32(_mm_extract_epi32(e0, 3));
}

void CompressBlocks(u32* h, const u8* p, size_t blocks) {
    if (CpuHas(CPU_SHA | CPU_SSE41 | CPU_SSSE3)) {
        CompressShaNi(h, p, blocks);
        return;
    }
    for (; blocks; --blocks, p += 64)
        Compress(h, p);
}

}  // namespace

void CptShaInit(CptShaContext* ctx, u32* state) {
    ASSERT(ctx && state);
    ctx->bitsLow = 0;
    ctx->bitsHigh = 0;
    state[0] = 0x67452301u;
    state[1] = 0xEFCDAB89u;
    state[2] = 0x98BADCFEu;
    state[3] = 0x10325476u;
    state[4] = 0xC3D2E1F0u;
}

void CptShaUpdate(CptShaContext* ctx, u32* state, const void* data, u32 size) {
    ASSERT(ctx && state);
    ASSERT(data || size == 0);
    if (size == 0)
        return;
    const u8* p = static_cast<const u8*>(data);
    // Bytes waiting in block: after 100 bytes the count is 800 bits, so used is 100 & 63 = 36.
    u32 used = (ctx->bitsLow >> 3) & 63;
    u64 bits = (u64(ctx->bitsHigh) << 32 | ctx->bitsLow) + (u64(size) << 3);
    ctx->bitsLow = u32(bits);
    ctx->bitsHigh = u32(bits >> 32);
    if (used) {
        u32 take = 64 - used;
        if (take > size)
            take = size;
        std::memcpy(ctx->block + used, p, take);
        p += take;
        size -= take;
        if (used + take < 64)
            return;
        CompressBlocks(state, ctx->block, 1);
    }
    CompressBlocks(state, p, size / 64);
    p += size & ~63u;
    size &= 63;
    if (size)
        std::memcpy(ctx->block, p, size);
}

void CptShaFinal(CptShaContext* ctx, u32* state) {
    ASSERT(ctx && state);
    u32 used = (ctx->bitsLow >> 3) & 63;
    ctx->block[used++] = 0x80;
    // The length needs the last 8 bytes. A 55-byte tail plus the 0x80 just fits; a 56-byte tail
    // makes used 57 and forces an extra block.
    if (used > 56) {
        std::memset(ctx->block + used, 0, 64 - used);
        CompressBlocks(state, ctx->block, 1);
        used = 0;
    }
    std::memset(ctx->block + used, 0, 56 - used);
    for (int i = 0; i < 4; ++i) {
        ctx->block[56 + i] = u8(ctx->bitsHigh >> (24 - 8 * i));
        ctx->block[60 + i] = u8(ctx->bitsLow >> (24 - 8 * i));
    }
    CompressBlocks(state, ctx->block, 1);
    CptWipe(ctx->block, sizeof ctx->block);
}
