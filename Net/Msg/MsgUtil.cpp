/*
 * Prepares RC4 cipher states from short secrets and holds one process-wide record of
 * Diffie-Hellman parameters. A secret goes through five SHA-1 style steps, and the result, not the
 * secret itself, becomes the RC4 key; the state made that way is then used for crypting. A
 * parameter record is range-checked before it replaces the stored one, and a mutex guards the
 * swap.
 */
#include <mutex>

#include "Base/crypt/BigNum.h"
#include "Base/crypt/CptApi.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Net/Msg/Msg.h"

namespace {

u32 Rol(u32 v, u32 n) {
    return (v << n) | (v >> (32 - n));
}
u32 Ch(u32 x, u32 y, u32 z) {
    return (x & y) | (~x & z);
}
u32 Parity(u32 x, u32 y, u32 z) {
    return x ^ y ^ z;
}

std::mutex s_paramLock;
u8 s_params[MSG_DH_PARAMS_SIZE];
bool s_paramsSet = false;

}  // namespace

void MsgUtilRc4Init(CptRc4State* state, u32 keyLength, const void* key) {
    ASSERT(state);
    ASSERT(keyLength <= MSG_SECRET_BYTES);
    ASSERT(key || keyLength == 0);
    u8 bytes[MSG_SECRET_BYTES] = {};
    const u8* k = static_cast<const u8*>(key);
    // A key shorter than the buffer leaves zeros behind it; a null key is allowed only with length
    // 0.
    for (u32 i = 0; i < keyLength; ++i)
        bytes[i] ^= k[i];
    u32 w[5];
    for (u32 i = 0; i < 5; ++i)
        w[i] = u32(bytes[4 * i]) | (u32(bytes[4 * i + 1]) << 8) | (u32(bytes[4 * i + 2]) << 16) |
               (u32(bytes[4 * i + 3]) << 24);

    u32 a = 0x67452301, b = 0xEFCDAB89, c = 0x98BADCFE, d = 0x10325476, e = 0xC3D2E1F0;
    e += Rol(a, 5) + Ch(b, c, d) + 0x5A827999 + w[0];
    b = Rol(b, 30);
    d += Rol(e, 5) + Ch(a, b, c) + 0x5A827999 + w[1];
    a = Rol(a, 30);
    c += Rol(d, 5) + Ch(e, a, b) + 0x5A827999 + w[2];
    e = Rol(e, 30);
    // Same roles as the first step: this is not a SHA-1 round sequence.
    e += Rol(a, 5) + Parity(b, c, d) + 0x6ED9EBA1 + w[3];
    b = Rol(b, 30);
    d += Rol(e, 5) + Parity(a, b, c) + 0x6ED9EBA1 + w[4];
    a = Rol(a, 30);
    // The mixed values are added to the input words and written back little-endian, the order they
    // were read in; all MSG_SECRET_BYTES then form the RC4 key.
    w[0] += a;
    w[1] += b;
    w[2] += c;
    w[3] += d;
    w[4] += e;

    for (u32 i = 0; i < 5; ++i)
        for (u32 k2 = 0; k2 < 4; ++k2)
            bytes[4 * i + k2] = u8(w[i] >> (8 * k2));
    CptRc4Init(state, MSG_SECRET_BYTES, bytes);
    CptWipe(bytes, sizeof bytes);
    CptWipe(w, sizeof w);
}

void MsgUtilRc4Crypt(CptRc4State* state, u32 length, const void* input, void* output) {
    CptRc4Crypt(state, output, length, input);
}

// Record layout, little-endian: a u32 that must be 1, g as a u32 at byte 4, then p at byte 8 and y
// after it, MSG_DH_BYTES each.
bool MsgDhParamsValid(const void* record, u32 size) {
    if (!record || size != MSG_DH_PARAMS_SIZE)
        return false;
    const u8* r = static_cast<const u8*>(record);
    auto le32 = [](const u8* p) {
        return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
    };
    if (le32(r) != 1)
        return false;
    const u8* p = r + 8;
    // Odd and exactly 512 bits.
    if (!(p[0] & 1) || !(p[MSG_DH_BYTES - 1] & 0x80))
        return false;
    BigNum pn, pm1, one, y, g;
    BigNum* all[] = {&pn, &pm1, &one, &y, &g};
    for (BigNum* n : all)
        BigNumInit(n);
    BigNumFromBytes(&pn, MSG_DH_BYTES, p);
    BigNumCopy(&pm1, &pn);
    pm1.words[0] -= 1;  // p is odd: no borrow
    BigNumFromU32(&one, 1);
    BigNumFromBytes(&y, MSG_DH_BYTES, r + 8 + MSG_DH_BYTES);
    BigNumFromU32(&g, le32(r + 4));
    // Both y and g must lie strictly between 1 and p - 1; for p = 23 that would be 2 to 21.
    bool ok = BigNumCompare(&y, &one) > 0 && BigNumCompare(&y, &pm1) < 0 &&
              BigNumCompare(&g, &one) > 0 && BigNumCompare(&g, &pm1) < 0;
    for (BigNum* n : all)
        BigNumFree(n);
    return ok;
}

bool MsgDhParamsSet(const void* record, u32 size) {
    std::lock_guard<std::mutex> hold(s_paramLock);
    if (!record) {
        s_paramsSet = false;
        return true;
    }
    // A refused record leaves the earlier one in place; only a null record clears it.
    if (!MsgDhParamsValid(record, size))
        return false;
    MemCopy(s_params, record, MSG_DH_PARAMS_SIZE);
    s_paramsSet = true;
    return true;
}

const u8* MsgDhParamsGet() {
    std::lock_guard<std::mutex> hold(s_paramLock);
    return s_paramsSet ? s_params : nullptr;
}
