#include "Base/crypt/CptApi.h"

#include <cstring>
#include <mutex>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"

namespace {

constexpr u32 KEY_ACCESS = 0x63727970;  // 'cryp'

class CptKeyObject {
public:
    virtual ~CptKeyObject() { ASSERT(m_refs == 0); }
    virtual void Crypt(std::vector<u8>* out, u32 length, const void* input) = 0;
    virtual u32 Query() { return 1; }
    u32 m_refs = 0;
};

class CptRc4Key final : public CptKeyObject {
public:
    CptRc4Key(u32 keyLength, const void* key) { CptRc4Init(&m_state, keyLength, key); }
    ~CptRc4Key() override { CptWipe(&m_state, sizeof m_state); }
    void Crypt(std::vector<u8>* out, u32 length, const void* input) override {
        ASSERT(out);
        out->resize(length);
        CptRc4Crypt(&m_state, out->data(), length, input);
    }

private:
    CptRc4State m_state;
};

}  // namespace

// Handle record standing in for the typed-handle table: the access key is
// checked on every lookup, and a closed record can never reach an object.
struct CptKeyRecord {
    CptKeyObject* object;
    const char* typeName;
    u32 accessKey;
    CptKeyRecord* nextFree;
};

namespace {

std::mutex s_handleLock;
CptKeyRecord* s_freeRecords;  // closed records, reused; never freed so a stale handle stays detectable

CptKeyObject* KeyLookup(HCryptKey key) {
    std::lock_guard<std::mutex> hold(s_handleLock);
    ASSERT(key);
    ASSERT_MSG(key->object, "closed HCryptKey");
    ASSERT_MSG(key->accessKey == KEY_ACCESS, "accessKey != rec->accessKey");
    return key->object;
}

}  // namespace

void CptWipe(void* p, size_t n) {
    volatile u8* v = static_cast<volatile u8*>(p);
    while (n--)
        *v++ = 0;
}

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
    void* mem = MEMALLOC(sizeof(CptRc4Key), 0);
    CptKeyObject* obj = new (mem) CptRc4Key(keyLength, key);
    std::lock_guard<std::mutex> hold(s_handleLock);
    CptKeyRecord* rec = s_freeRecords;
    if (rec)
        s_freeRecords = rec->nextFree;
    else
        rec = new (MEMALLOC(sizeof(CptKeyRecord), 0)) CptKeyRecord;
    *rec = CptKeyRecord{obj, "HCryptKey", KEY_ACCESS, nullptr};
    ++obj->m_refs;
    return rec;
}

void CptKeyCrypt(HCryptKey key, std::vector<u8>* out, u32 length, const void* input) {
    KeyLookup(key)->Crypt(out, length, input);
}

void CptKeyClose(HCryptKey key) {
    CptKeyObject* dead = nullptr;
    {
        std::lock_guard<std::mutex> hold(s_handleLock);
        ASSERT(key);
        ASSERT_MSG(key->object, "closed HCryptKey");
        CptKeyObject* obj = key->object;
        key->object = nullptr;
        key->accessKey = 0xFFFFFFFFu;
        ASSERT(obj->m_refs != 0);
        if (--obj->m_refs == 0)
            dead = obj;
        key->nextFree = s_freeRecords;
        s_freeRecords = key;
    }
    if (dead) {
        dead->~CptKeyObject();
        MemFree(dead);
    }
}

void CptKeyDerive(u32 algorithm, u32 length, const void* material, std::vector<u8>* out) {
    ASSERT(algorithm == CPT_ALG_RC4);
    ASSERT(length != 0 && material && out);
    const u8* m = static_cast<const u8*>(material);
    u8 k[20];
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
    w[0] += a;
    w[1] += b;
    w[2] += c;
    w[3] += d;
    w[4] += e;
    out->resize(20);
    for (int n = 0; n < 20; ++n)
        (*out)[n] = u8(w[n / 4] >> (8 * (n % 4)));
    CptWipe(k, sizeof k);
    CptWipe(w, sizeof w);
}
