#include "Engine/Dx9/Dx9ShaderGen.h"

// Placeholder until the generator lands: an empty vs_1_1 program.
bool Dx9ShaderGenerate(std::vector<u32>* tokens, std::vector<u32>* constMap, u32, u32, u32, const u32*, u32) {
    tokens->assign({0xFFFE0101u, 0x0000FFFFu});
    constMap->clear();
    return true;
}
