#pragma once
// Login digests: the server only ever sees digests of the e-mail and
// password, answered against its challenge. Digests are the five SHA-1 state
// words, each least significant byte first (20 bytes).
#include "Base/rtl/Types.h"

// SHA-1 of the password (first 100 characters) followed by the e-mail (first
// 63 characters, A-Z folded to a-z), as UTF-16LE without terminators.
void GcCredentialDigest(const char16_t* email, const char16_t* password, u8 out[20]);

// SHA-1 of client challenge, server challenge (each least significant byte
// first) and the credential digest.
void GcResponseDigest(u32 clientChallenge, u32 serverChallenge, const u8 credentialDigest[20],
                      u8 out[20]);

// True when the text has more than 6 characters.
bool GcPasswordLengthOk(const char16_t* text);
