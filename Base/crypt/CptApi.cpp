/*
 * Turns algorithm numbers into calls on the SHA-1 and RC4 routines and wraps RC4 state in objects
 * reached through handles. A key is created once, then each crypt call looks its object up and
 * advances the state inside it. Hashing keeps nothing between calls. Key derivation does its own
 * mixing and uses neither routine.
 */
#include "Base/crypt/CptApi.h"

#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"

namespace {

class CptKeyObject : public RefObject {
public:
    virtual void Crypt(TArray<u8>* out, u32 length, const void* input) = 0;
    virtual u32 Query() { return 1; }
};

class CptRc4Key final : public CptKeyObject {
public:
    CptRc4Key(u32 keyLength, const void* key) { CptRc4Init(&m_state, keyLength, key); }
    ~CptRc4Key() override { CptWipe(&m_state, sizeof m_state); }
    void Crypt(TArray<u8>* out, u32 length, const void* input) override {
        ASSERT(out);
        out->SetCount(length);
        CptRc4Crypt(&m_state, out->Ptr(), length, input);
    }

private:
    CptRc4State m_state;
};

}  // namespace

void CptWipe(void* p, size_t n) {
    volatile u8* v = static_cast<volatile u8*>(p);
    while (n--)
        *v++ = 0;
}

// Gives the digest of the buffers joined in order; a count of 0 gives that of the empty message.
// No buffer may overlap state, which is initialised before the first byte is read.
void CptHashBuffers(u32 algorithm, u32* state, u32 count, const u32* lengths,
                    const void* const* data) {
    ASSERT(algorithm == CPT_ALG_SHA1);
    ASSERT(count == 0 || (lengths && data));
    CptShaContext ctx;
    CptShaInit(&ctx, state);
    for (u32 n = 0; n < count; ++n)
        CptShaUpdate(&ctx, state, data[n], lengths[n]);
    CptShaFinal(&ctx, state);
}

void CptHash(u32 algorithm, u32* state, u32 length, const void* data) {
    CptHashBuffers(algorithm, state, 1, &length, &data);
}

HCryptKey CptKeyCreate(u32 algorithm, u32 keyLength, const void* key) {
    ASSERT(algorithm == CPT_ALG_RC4);
    CptKeyObject* obj = new CptRc4Key(keyLength, key);
    return HandleCreate(obj, "HCryptKey", CPT_KEY_ACCESS, nullptr, nullptr);
}

void CptKeyCrypt(HCryptKey key, TArray<u8>* out, u32 length, const void* input) {
    ASSERT(key);
    static_cast<CptKeyObject*>(HandleLookup(key, CPT_KEY_ACCESS))->Crypt(out, length, input);
}

void CptKeyDerive(u32 algorithm, u32 length, const void* material, TArray<u8>* out) {
    ASSERT(algorithm == CPT_ALG_RC4);
    ASSERT(length != 0 && material && out);
    const u8* m = static_cast<const u8*>(material);
    u8 k[20];
    // Short material repeats to fill the 20 bytes, longer material folds back: with 24 bytes,
    // bytes 20 to 23 are XORed into k[0] to k[3].
    for (u32 n = 0; n < 20; ++n)
        k[n] = m[n % length];
    for (u32 n = 20; n < length; ++n)
        k[n % 20] ^= m[n];
    u32 w[5];
    for (int n = 0; n < 5; ++n)
        w[n] = u32(k[4 * n]) | u32(k[4 * n + 1]) << 8 | u32(k[4 * n + 2]) << 16 | u32(k[4 * n + 3]) << 24;
    u32 a = 0x67452301u, b = 0xEFCDAB89u, c = 0x98BADCFEu, d = 0x10325476u, e = 0xC3D2E1F0u;
    for (int t = 0; t < 5; ++t) {
        u32 temp = ((a << 5) | (a >> 27)) + ((b & c) | (~b & d)) + e + 0x5A827999u + w[t];
        e = d;
        d = c;
        c = (b << 30) | (b >> 2);
        b = a;
        a = temp;
    }
    // The registers are added to the message words, not to the starting constants, so the result
    // differs from a SHA-1 digest of k.
    w[0] += a;
    w[1] += b;
    w[2] += c;
    w[3] += d;
    w[4] += e;
    out->SetCount(20);
    for (int n = 0; n < 20; ++n)
        (*out)[n] = u8(w[n / 4] >> (8 * (n % 4)));
    CptWipe(k, sizeof k);
    CptWipe(w, sizeof w);
}
