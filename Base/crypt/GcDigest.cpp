/*
 * The login proof is built in two steps: GcCredentialDigest reduces the e-mail and password to 20
 * bytes, which GcResponseDigest then hashes together with both challenges, and each wipes its
 * stack buffers before returning.
 */
#include "Base/crypt/GcDigest.h"

#include "Base/crypt/CptApi.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Str.h"

namespace {
constexpr u32 PASSWORD_MAX = 100;
constexpr u32 EMAIL_MAX = 63;
}  // namespace

void GcCredentialDigest(const char16_t* email, const char16_t* password, u8 out[20]) {
    ASSERT(email && password && out);
    char16_t text[PASSWORD_MAX + EMAIL_MAX];
    u32 n = 0;
    // Each loop stops at its limit or at the terminator, so text cannot overrun and longer input
    // is silently cut.
    for (u32 i = 0; i < PASSWORD_MAX && password[i]; ++i)
        text[n++] = password[i];
    for (u32 i = 0; i < EMAIL_MAX && email[i]; ++i)
        text[n++] = StrCharLower(email[i]);  // A-Z only
    u8 bytes[2 * (PASSWORD_MAX + EMAIL_MAX)];
    for (u32 i = 0; i < n; ++i) {
        bytes[2 * i] = u8(text[i]);
        bytes[2 * i + 1] = u8(text[i] >> 8);
    }
    u32 state[5];
    CptHash(CPT_ALG_SHA1, state, 2 * n, bytes);
    // Byte 5, for example, is state[1] >> 8, whatever the machine's byte order.
    for (u32 i = 0; i < 20; ++i)
        out[i] = u8(state[i / 4] >> (8 * (i % 4)));
    CptWipe(text, sizeof text);
    CptWipe(bytes, sizeof bytes);
    CptWipe(state, sizeof state);
}

void GcResponseDigest(u32 clientChallenge, u32 serverChallenge, const u8 credentialDigest[20],
                      u8 out[20]) {
    ASSERT(credentialDigest && out);
    u8 data[28];
    for (u32 i = 0; i < 4; ++i) {
        data[i] = u8(clientChallenge >> (8 * i));
        data[4 + i] = u8(serverChallenge >> (8 * i));
    }
    for (u32 i = 0; i < 20; ++i)
        data[8 + i] = credentialDigest[i];
    u32 state[5];
    CptHash(CPT_ALG_SHA1, state, sizeof data, data);
    for (u32 i = 0; i < 20; ++i)
        out[i] = u8(state[i / 4] >> (8 * (i % 4)));
    CptWipe(data, sizeof data);
    CptWipe(state, sizeof state);
}

bool GcPasswordLengthOk(const char16_t* text) {
    ASSERT(text);
    u32 n = 0;
    // Stops after 7 characters, so a long text is not scanned to its end.
    while (n < 7 && text[n])
        ++n;
    return n > 6;
}
