#pragma once
// The program hash: a 32-bit byte hash with a fixed seed and mixing table, for
// hash-table keys, identifiers and seeding. Its values are stable across runs.
#include "Base/rtl/Types.h"

constexpr u32 HASH_BYTES_SEED = 844963502;  // 0x325D1EAE, the hash of nothing

// The mixing table; the compression match finders hash with it too.
extern const u32 kHashBytesTable[256];

void HashBytes(u32* out, const void* data, u32 n);
// The hash of the key's four bytes, least significant first.
u32 HashDword(u32 key);
