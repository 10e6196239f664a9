#pragma once
// Hash (SHA-1) and stream cipher (RC4) behind numbered algorithms, and RC4
// key objects handed out as HCryptKey handles.
//
// Digests are the five SHA-1 state words; stored in memory on this platform
// they are each least significant byte first, which is the byte form every
// caller of the login layer uses (not the standard's big-endian string).
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

enum : u32 {
    CPT_ALG_SHA1 = 0,  // hash functions
    CPT_ALG_RC4 = 1,   // key functions
};

constexpr u32 CPT_DIGEST_WORDS = 5;
constexpr u32 CPT_DIGEST_BYTES = 20;

struct CptShaContext {
    u32 bitsLow;
    u32 bitsHigh;
    u8 block[64];
};

void CptShaInit(CptShaContext* ctx, u32* state);
void CptShaUpdate(CptShaContext* ctx, u32* state, const void* data, u32 size);
void CptShaFinal(CptShaContext* ctx, u32* state);

// state receives the five digest words.
void CptHash(u32 algorithm, u32* state, u32 length, const void* data);
void CptHashBuffers(u32 algorithm, u32* state, u32 count, const u32* lengths,
                    const void* const* data);

// Plain RC4 state, shared by the key objects.
struct CptRc4State {
    u32 i;
    u32 j;
    u8 s[256];
};
void CptRc4Init(CptRc4State* st, u32 keyLength, const void* key);
void CptRc4Crypt(CptRc4State* st, void* out, u32 length, const void* in);

// A key object behind a typed handle; HandleClose drops it.
using HCryptKey = HandleRecord*;
constexpr u32 CPT_KEY_ACCESS = HandleKey("cryp");

HCryptKey CptKeyCreate(u32 algorithm, u32 keyLength, const void* key);
// out is resized to length and receives input XOR the key stream; the stream
// continues across calls on the same key.
void CptKeyCrypt(HCryptKey key, TArray<u8>* out, u32 length, const void* input);
// out becomes the 20-byte key expanded from the material.
void CptKeyDerive(u32 algorithm, u32 length, const void* material, TArray<u8>* out);

// Names the text system calls these by.
inline HCryptKey CptCreateRc4Key(u32 algorithm, u32 keyLength, const void* key) {
    return CptKeyCreate(algorithm, keyLength, key);
}
inline void CptDecrypt(HCryptKey key, TArray<u8>* out, u32 length, const void* input) {
    CptKeyCrypt(key, out, length, input);
}
inline void CptDeriveKey(u32 algorithm, u32 length, const void* material, TArray<u8>* out) {
    CptKeyDerive(algorithm, length, material, out);
}

// Overwrites secrets in a way the optimiser keeps.
void CptWipe(void* p, size_t n);
