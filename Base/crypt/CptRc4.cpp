#include <cstring>

#include "Base/crypt/CptApi.h"
#include "Base/rtl/Assert.h"

void CptRc4Init(CptRc4State* st, u32 keyLength, const void* key) {
    ASSERT(st);
    ASSERT(keyLength != 0 && key);
    const u8* k = static_cast<const u8*>(key);
    for (u32 n = 0; n < 256; ++n)
        st->s[n] = u8(n);
    u32 j = 0;
    for (u32 n = 0; n < 256; ++n) {
        j = (j + st->s[n] + k[n % keyLength]) & 255;
        u8 t = st->s[n];
        st->s[n] = st->s[j];
        st->s[j] = t;
    }
    st->i = 0;
    st->j = 0;
}

namespace {

// One key-stream byte with the state widened to words, which spares the
// byte-merging stores and partial-register reads of the packed form; byte
// counters make the wrap-around free.
inline u32 Next(u32* s, u8& i, u8& j) {
    i = u8(i + 1);
    const u32 si = s[i];
    j = u8(j + si);
    const u32 sj = s[j];
    s[i] = sj;
    s[j] = si;
    return s[u8(si + sj)];
}

inline u32 Next4(u32* s, u8& i, u8& j) {
    u32 k = Next(s, i, j);
    k |= Next(s, i, j) << 8;
    k |= Next(s, i, j) << 16;
    return k | Next(s, i, j) << 24;
}

// Long runs: eight key-stream bytes are gathered and applied to eight input
// bytes at once.
void CryptWide(CptRc4State* st, u8* dst, const u8* src, u32 length) {
    u32 s[256];
    for (u32 n = 0; n < 256; ++n)
        s[n] = st->s[n];
    u8 i = u8(st->i), j = u8(st->j);
    u32 n = 0;
    for (; n + 8 <= length; n += 8) {
        const u32 lo = Next4(s, i, j);
        const u64 k = u64(Next4(s, i, j)) << 32 | lo;
        u64 x;
        std::memcpy(&x, src + n, 8);
        x ^= k;
        std::memcpy(dst + n, &x, 8);
    }
    for (; n < length; ++n)
        dst[n] = u8(src[n] ^ Next(s, i, j));
    for (u32 m = 0; m < 256; ++m)
        st->s[m] = u8(s[m]);
    st->i = i;
    st->j = j;
    CptWipe(s, sizeof s);
}

}  // namespace

void CptRc4Crypt(CptRc4State* st, void* out, u32 length, const void* in) {
    ASSERT(st);
    ASSERT((out && in) || length == 0);
    const u8* src = static_cast<const u8*>(in);
    u8* dst = static_cast<u8*>(out);
    // Widening the state costs about as much as a few hundred bytes of output.
    if (length >= 512) {
        CryptWide(st, dst, src, length);
        return;
    }
    u32 i = st->i, j = st->j;
    u8* s = st->s;
    for (u32 n = 0; n < length; ++n) {
        i = (i + 1) & 255;
        u8 si = s[i];
        j = (j + si) & 255;
        u8 sj = s[j];
        s[i] = sj;
        s[j] = si;
        dst[n] = src[n] ^ s[u8(si + sj)];
    }
    st->i = i;
    st->j = j;
}
