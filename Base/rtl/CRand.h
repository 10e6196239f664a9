#pragma once
// The C library's classic generator, ours so that every platform draws the
// same values 0..32767: one state per thread, 1 when the thread starts, and
// never seeded by the program. The effects draw from it.
#include "Base/rtl/Types.h"

constexpr u32 CRAND_MAX = 0x7FFF;

u32 CRand();
// Tests only: restarts the calling thread's sequence.
void CRandSeedForTests(u32 seed);
