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

void CptRc4Crypt(CptRc4State* st, void* out, u32 length, const void* in) {
    ASSERT(st);
    ASSERT((out && in) || length == 0);
    const u8* src = static_cast<const u8*>(in);
    u8* dst = static_cast<u8*>(out);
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
