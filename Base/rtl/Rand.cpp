/*
 * Draws random numbers from two kinds of generator. The first keeps two 32-bit words per context,
 * found through the Prop slot on each draw and advanced by Step. The second, RandLcg, is state the
 * caller holds and passes in, so its sequence depends on its seed and calls alone.
 */
#include "Base/rtl/Rand.h"

#include <cmath>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"

constinit RandGenerator g_randStatic = {RAND_DEFAULT_SEED_W, RAND_DEFAULT_SEED_Z, RAND_DEFAULT_SEED_W, RAND_DEFAULT_SEED_Z};

namespace {

void* CreateGenerator() {
    auto* g = static_cast<RandGenerator*>(MemAlloc(sizeof(RandGenerator), 0, "Random", __LINE__));
    *g = {RAND_DEFAULT_SEED_W, RAND_DEFAULT_SEED_Z, RAND_DEFAULT_SEED_W, RAND_DEFAULT_SEED_Z};
    return g;
}

void DestroyGenerator(void* g) {
    // The static generator is not heap memory, so it must never reach MemFree.
    if (g != &g_randStatic)
        MemFree(g);
}

RandGenerator* Current() {
    auto* g = static_cast<RandGenerator*>(PropGetSlot(PROP_SLOT_RANDOM));
    ASSERT_MSG(g, "thread has no random generator");
    return g;
}

u32 Step(RandGenerator* g) {
    // Multiply-with-carry: the low 16 bits are multiplied and the high 16 are the carry from the
    // last step. The sum is at most 36970 * 65535, so it fits 32 bits. Zero would repeat forever,
    // hence the reset below.
    g->z = 36969u * (g->z & 0xFFFF) + (g->z >> 16);
    if (g->z == 0)
        g->z = RAND_DEFAULT_SEED_Z;
    g->w = 18000u * (g->w & 0xFFFF) + (g->w >> 16);
    if (g->w == 0)
        g->w = RAND_DEFAULT_SEED_W;
    return (g->z << 16) + g->w;
}

float ToUnit(u32 v) {
    return float(std::ldexp(double(v), -32));  // exact in double, one rounding
}

}  // namespace

void RandRegisterSlot() {
    PropRegisterCreate(PROP_SLOT_RANDOM, CreateGenerator);
    PropRegisterDestroy(PROP_SLOT_RANDOM, DestroyGenerator);
}

void RandSeed(u32 a, u32 b) {
    RandGenerator* g = Current();
    g->seedW = a ? a : RAND_DEFAULT_SEED_W;
    g->seedZ = b ? b : RAND_DEFAULT_SEED_Z;
    g->w = g->seedW;
    g->z = g->seedZ;
}

u32 RandU32() {
    return Step(Current());
}

i32 RandRange(i32 min, i32 max) {
    ASSERT(max > min);
    // Unsigned, because the span can exceed an i32. For min -5 and max 5 the span is 10, and a
    // draw of 23 gives -5 + 3 = -2.
    u32 span = u32(max) - u32(min);
    return i32(u32(min) + Step(Current()) % span);
}

float RandFloat() {
    return ToUnit(Step(Current()));
}

float RandFloatRange(float min, float max) {
    return min + RandFloat() * (max - min);
}

void RandLcgSeed(RandLcg* g, u32 seed) {
    g->seed = seed ? seed : RAND_LCG_DEFAULT_SEED;
    g->state = g->seed;
}

void RandLcgReset(RandLcg* g) {
    g->state = g->seed;
}

u32 RandLcgNext(RandLcg* g) {
    // Schrage-style steps whose quotient may overshoot by one: the sequence
    // is defined by these steps, not by the plain remainder.
    u32 s = g->state;
    u32 q = s / 44488u;
    // For s = 44488, q is 1 and the difference is -3399, which wraps above 0x7FFFFFFF. Adding 2^31
    // gives 2147480249, one more than the plain remainder.
    u32 r = s * 48271u - q * 2147483647u;
    if (r > 0x7FFFFFFFu)
        r += 0x80000000u;
    if (r == 0)
        r = RAND_LCG_DEFAULT_SEED;
    g->state = r;
    return r;
}

float RandLcgFloat(RandLcg* g) {
    // The result can be exactly 1, since 2147483647 / 2^31 rounds up as a float.
    return float(std::ldexp(double(RandLcgNext(g)), -31));
}

i32 RandLcgRange(RandLcg* g, i32 a, i32 b) {
    ASSERT(b >= a);
    u32 span = u32(b) - u32(a) + 1;  // 0 when the range is every value
    u32 v = RandLcgNext(g);
    return i32(u32(a) + (span ? v % span : v));
}
