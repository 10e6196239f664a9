/*
 * Encrypts two texts joined by a colon with RSA under a modulus set at run time.
 * CryptSetCredentialKey stores the modulus under s_keyLock; QrxEncryptCredentials needs it set
 * first, takes its own copy, then pads, masks and exponentiates the UTF-8 message. The padded
 * block has its most significant byte first and BigNum its least significant, hence the reversals
 * on both sides. QrxProtectedTextField does not depend on the key.
 */
#include "Base/crypt/QrxEncrypt.h"

#include <cstring>
#include <mutex>

#include "Base/crypt/BigNum.h"
#include "Base/crypt/CptApi.h"
#include "Base/crypt/Entropy.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Str.h"

namespace {

constexpr u32 K = QRX_BLOCK_BYTES;
constexpr u32 HASH = 20;

std::mutex s_keyLock;
u8 s_modulus[K];
bool s_hasKey = false;

// SHA-1 in the standard's byte order (big-endian words).
void Sha1Standard(u32 count, const u32* lengths, const void* const* data, u8 out[HASH]) {
    u32 st[5];
    CptHashBuffers(CPT_ALG_SHA1, st, count, lengths, data);
    for (u32 i = 0; i < HASH; ++i)
        out[i] = u8(st[i / 4] >> (24 - 8 * (i % 4)));
    CptWipe(st, sizeof st);
}

// dst ^= MGF1-SHA1(seed)[0..n).
void XorMask(u8* dst, u32 n, const u8* seed, u32 seedLength) {
    u8 block[HASH];
    // Each counter value yields 20 mask bytes: the 235-byte data block takes 11 full hashes and 15
    // bytes of a twelfth, the seed just one.
    for (u32 c = 0, done = 0; done < n; ++c) {
        u8 counter[4] = {u8(c >> 24), u8(c >> 16), u8(c >> 8), u8(c)};
        u32 lengths[2] = {seedLength, 4};
        const void* parts[2] = {seed, counter};
        Sha1Standard(2, lengths, parts, block);
        for (u32 i = 0; i < HASH && done < n; ++i)
            dst[done++] ^= block[i];
    }
    CptWipe(block, sizeof block);
}

// Appends the UTF-8 form of text; returns false when it would pass cap.
bool AppendUtf8(u8* out, u32* n, u32 cap, const char16_t* text) {
    for (u32 i = 0; text[i]; ++i) {
        u32 c = text[i];
        // Reading text[i + 1] stays in bounds, as text[i] is not the terminator. D83D DE00 gives
        // 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // lone surrogate
        }
        char enc[4];
        u32 len = StrUtf8EncodeChar(c, enc);
        if (*n + len > cap)
            return false;
        std::memcpy(out + *n, enc, len);
        *n += len;
    }
    return true;
}

}  // namespace

bool CryptSetCredentialKey(const u8* modulus, u32 length) {
    std::lock_guard<std::mutex> hold(s_keyLock);
    if (!modulus) {
        std::memset(s_modulus, 0, K);
        s_hasKey = false;
        return true;
    }
    // With the least significant byte first, the last byte holds the top bit. An RSA modulus is
    // also odd.
    if (length != K || !(modulus[K - 1] & 0x80) || !(modulus[0] & 1))
        return false;
    std::memcpy(s_modulus, modulus, K);
    s_hasKey = true;
    return true;
}

bool CryptHasCredentialKey() {
    std::lock_guard<std::mutex> hold(s_keyLock);
    return s_hasKey;
}

u32 QrxEncryptCredentials(u32 outSize, u8* out, const char16_t* first, const char16_t* second) {
    ASSERT(out && first && second);
    ASSERT(outSize >= K);
    u8 modulus[K];
    {
        // Copying under the lock lets the slow exponentiation run without it, unaffected by a key
        // change.
        std::lock_guard<std::mutex> hold(s_keyLock);
        if (!s_hasKey)
            return 0;
        std::memcpy(modulus, s_modulus, K);
    }

    u8 msg[QRX_MESSAGE_MAX];
    u32 mlen = 0;
    static const char16_t colon[] = u":";
    bool fits = AppendUtf8(msg, &mlen, QRX_MESSAGE_MAX, first) &&
                AppendUtf8(msg, &mlen, QRX_MESSAGE_MAX, colon) &&
                AppendUtf8(msg, &mlen, QRX_MESSAGE_MAX, second);
    ASSERT_MSG(fits, "credential message too long");

    // Byte 0 stays zero, which keeps the number below the modulus, whose top bit is set.
    u8 em[K] = {};
    u8* seed = em + 1;
    u8* db = em + 1 + HASH;
    constexpr u32 DB_LEN = K - 1 - HASH;
    EntropyGet(HASH, seed);
    u32 zero = 0;
    const void* none = nullptr;
    Sha1Standard(1, &zero, &none, db);  // hash of the empty label
    // The longest message, 214 bytes, puts this marker at db[20], directly behind the hash;
    // shorter ones leave zeros between.
    db[DB_LEN - mlen - 1] = 0x01;
    std::memcpy(db + DB_LEN - mlen, msg, mlen);
    // The order matters: the seed's mask is made from the already masked db, so the receiver can
    // undo the two steps in reverse.
    XorMask(db, DB_LEN, seed, HASH);
    XorMask(seed, HASH, db, DB_LEN);

    u8 le[K];
    MemCopyReversed(le, em, K);
    BigNum m, e, n, c;
    BigNumInit(&m);
    BigNumInit(&e);
    BigNumInit(&n);
    BigNumInit(&c);
    BigNumFromBytes(&m, K, le);
    BigNumFromU32(&e, 65537);
    BigNumFromBytes(&n, K, modulus);
    BigNumModExp(&c, &m, &e, &n);
    u32 clen = 0;
    const u8* cb = BigNumGetBytes(&c, &clen);
    // A result shorter than 256 bytes ends up with leading zeros in out.
    std::memset(le, 0, K);
    std::memcpy(le, cb, clen < K ? clen : K);
    MemCopyReversed(out, le, K);

    CptWipe(m.words, m.count * 4);
    CptWipe(msg, sizeof msg);
    CptWipe(em, sizeof em);
    BigNumFree(&m);
    BigNumFree(&e);
    BigNumFree(&n);
    BigNumFree(&c);
    return K;
}

void QrxProtectedTextField(const char16_t* text, char16_t out[QRX_FIELD_CHARS]) {
    ASSERT(text && out);
    u32 len = 0;
    while (len < QRX_FIELD_CHARS && text[len])
        ++len;
    // The text's bytes and its terminator; nothing outside them is read.
    u32 end = 2 * len + 2;
    auto byteAt = [&](u32 b) -> u32 {
        if (b >= end)
            return 0;
        return b < 2 * len ? u32(text[b / 2] >> (8 * (b % 2))) & 0xFF : 0;
    };
    // This counts bytes, not characters: for "abcde" it is 3, the high byte of 'b', so the first
    // output character is 0x6300.
    u32 offset = len >= 2 ? len - 2 : 0;
    u32 n = 0;
    for (; n + 1 < QRX_FIELD_CHARS; ++n) {
        char16_t c = char16_t(byteAt(offset + 2 * n) | (byteAt(offset + 2 * n + 1) << 8));
        if (!c)
            break;
        out[n] = c;
    }
    for (; n < QRX_FIELD_CHARS; ++n)
        out[n] = 0;
}
