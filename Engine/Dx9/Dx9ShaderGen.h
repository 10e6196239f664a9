#pragma once
// Writes vs_1_1 token code for a generated vertex-shader key, with the map of
// the built-in constants the code reads.
#include <vector>

#include "Base/rtl/Types.h"

// Empties `tokens` and `constMap`, then writes the whole program (version
// token first, end token last) and the map's (slot, register | count << 16)
// pairs in order of first use. Returns false when the code must not be used:
// the built-ins would pass c52, or in a skinned shader the built-ins and
// literals would reach c53, where the bone palette starts. The cache treats
// that like a refused creation.
bool Dx9ShaderGenerate(std::vector<u32>* tokens, std::vector<u32>* constMap, u32 lightingWord, u32 formatCode,
                       u32 wordCount, const u32* words, u32 boneCount);
