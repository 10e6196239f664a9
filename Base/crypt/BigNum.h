#pragma once
// Unsigned multi-precision integers for the key exchange and the credential
// encryption. Words are least significant first and always trimmed: the top
// word is nonzero and zero has count 0. Misuse is a fatal assertion.
#include "Base/rtl/Types.h"

struct BigNum {
    u32* words;
    u32 count;
    u32 capacity;
    bool borrowed;  // words live in the caller's storage and are never freed
};

void BigNumInit(BigNum* n);
// Starts a number on storage the caller owns (a stack temporary); it moves to
// the heap only if it outgrows it.
void BigNumInitBorrowed(BigNum* n, u32* storage, u32 capacity);
void BigNumFree(BigNum* n);

// Setters on an initialised number.
void BigNumFromU32(BigNum* n, u32 value);
void BigNumSetU32(BigNum* n, u32 value);
void BigNumFromBytes(BigNum* n, u32 length, const void* bytes);  // least significant byte first
const u8* BigNumGetBytes(const BigNum* n, u32* outLength);      // 4 x count bytes
void BigNumCopy(BigNum* dst, const BigNum* src);
void BigNumSetBits(BigNum* n, u32 firstBit, u32 bitCount);
void BigNumTrim(BigNum* n, u32 count);

int BigNumCompare(const BigNum* a, const BigNum* b);  // 1, 0 or -1

void BigNumShiftLeft(BigNum* r, const BigNum* a, u32 s);   // s 0..31
void BigNumShiftRight(BigNum* r, const BigNum* a, u32 s);  // s 0..31
void BigNumMul(BigNum* r, const BigNum* a, const BigNum* b);
void BigNumSquare(BigNum* r, const BigNum* a);

// quotient and remainder may each be null, but must differ.
void BigNumDivMod(BigNum* quotient, const BigNum* a, const BigNum* d, BigNum* remainder);
void BigNumDivModNormalized(BigNum* quotient, const BigNum* a, const BigNum* d, BigNum* remainder);
void BigNumMod(BigNum* r, const BigNum* a, const BigNum* m);
void BigNumModNormalized(BigNum* r, const BigNum* a, const BigNum* m);

// r may be the base or the exponent, never m.
void BigNumModExp(BigNum* r, const BigNum* base, const BigNum* exponent, const BigNum* m);
// Test hook: odd moduli too take the square-and-multiply path of even ones.
void BigNumTestPlainModExp(bool on);

// Deterministic expansion of seed into a number of the given bit length; the
// seed is advanced (and must not be r).
void BigNumRandom(BigNum* r, u32 bits, BigNum* seed);

void MemCopyReversed(void* dst, const void* src, u32 n);
