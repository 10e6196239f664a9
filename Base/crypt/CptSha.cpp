#include <cstring>

#include "Base/crypt/CptApi.h"
#include "Base/rtl/Assert.h"

namespace {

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
#define SHA_R1(a, b, c, d, e, t) SHA_R(a, b, c, d, e, SHA_F1, 0x5A827999u, SHA_W(t))
#define SHA_R2(a, b, c, d, e, t) SHA_R(a, b, c, d, e, SHA_F2, 0x6ED9EBA1u, SHA_W(t))
#define SHA_R3(a, b, c, d, e, t) SHA_R(a, b, c, d, e, SHA_F3, 0x8F1BBCDCu, SHA_W(t))
#define SHA_R4(a, b, c, d, e, t) SHA_R(a, b, c, d, e, SHA_F2, 0xCA62C1D6u, SHA_W(t))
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
        Compress(state, ctx->block);
    }
    for (; size >= 64; size -= 64, p += 64)
        Compress(state, p);
    if (size)
        std::memcpy(ctx->block, p, size);
}

void CptShaFinal(CptShaContext* ctx, u32* state) {
    ASSERT(ctx && state);
    u32 used = (ctx->bitsLow >> 3) & 63;
    ctx->block[used++] = 0x80;
    if (used > 56) {
        std::memset(ctx->block + used, 0, 64 - used);
        Compress(state, ctx->block);
        used = 0;
    }
    std::memset(ctx->block + used, 0, 56 - used);
    for (int i = 0; i < 4; ++i) {
        ctx->block[56 + i] = u8(ctx->bitsHigh >> (24 - 8 * i));
        ctx->block[60 + i] = u8(ctx->bitsLow >> (24 - 8 * i));
    }
    Compress(state, ctx->block);
    CptWipe(ctx->block, sizeof ctx->block);
}
