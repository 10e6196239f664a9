#pragma once
// Random numbers: every thread draws from the generator in its context's
// slot 0; RandLcg is a seedable generator for reproducible sequences.
#include "Base/rtl/Types.h"

constexpr u32 RAND_DEFAULT_SEED_W = 0x1F123BB5;
constexpr u32 RAND_DEFAULT_SEED_Z = 0x159A55E5;
constexpr u32 RAND_LCG_DEFAULT_SEED = 123459876;

struct RandGenerator {
    u32 seedW, seedZ, w, z;
};

struct RandLcg {
    u32 seed, state;
};

// Lives in the static context, so threads without a context draw from it.
extern RandGenerator g_randStatic;

// Registers the slot's create and destroy functions (start-up, in slot order).
void RandRegisterSlot();

void RandSeed(u32 a, u32 b);  // 0 stands for the default seed
u32 RandU32();
i32 RandRange(i32 min, i32 max);  // [min, max); max > min
float RandFloat();                // [0, 1]: the largest values round to 1
float RandFloatRange(float min, float max);

void RandLcgSeed(RandLcg* g, u32 seed);  // 0 stands for the default seed
void RandLcgReset(RandLcg* g);
u32 RandLcgNext(RandLcg* g);
float RandLcgFloat(RandLcg* g);
i32 RandLcgRange(RandLcg* g, i32 a, i32 b);  // both ends included
