#pragma once
// Credential encryption for the store purchase: RSAES-OAEP with SHA-1, an
// empty label and the account service's 2048-bit public key (exponent 65537).
#include "Base/rtl/Types.h"

constexpr u32 QRX_BLOCK_BYTES = 256;
constexpr u32 QRX_MESSAGE_MAX = QRX_BLOCK_BYTES - 42;  // UTF-8 bytes of "first:second"

// The public modulus is a setting: 256 bytes, least significant byte first,
// top bit set. There is no built-in default; null clears it. Returns false
// (leaving the setting unchanged) for anything that is not a 2048-bit modulus.
bool CryptSetCredentialKey(const u8* modulus, u32 length);
bool CryptHasCredentialKey();

// Encrypts "first:second" (UTF-8) into a 256-byte block, most significant
// byte first. Returns the bytes written, or 0 when no key is configured.
// A message over QRX_MESSAGE_MAX bytes or an output under 256 bytes is a
// programming error.
u32 QrxEncryptCredentials(u32 outSize, u8* out, const char16_t* first, const char16_t* second);

// The 32-character field sent after the block: the first protected text read
// from the byte offset (its length in characters - 2), clamped to the text
// and its terminator; zero-terminated and zero-filled.
constexpr u32 QRX_FIELD_CHARS = 32;
void QrxProtectedTextField(const char16_t* text, char16_t out[QRX_FIELD_CHARS]);
