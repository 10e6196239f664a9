/*
 * Advances a per-thread linear congruential state and returns its bits 16 to 30.
 */
#include "Base/rtl/CRand.h"

namespace {

thread_local u32 t_state = 1;

}  // namespace

u32 CRand() {
    t_state = t_state * 214013u + 2531011u;
    return (t_state >> 16) & CRAND_MAX;
}

void CRandSeedForTests(u32 seed) {
    t_state = seed;
}
