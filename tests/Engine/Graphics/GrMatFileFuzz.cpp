// Mutated material images through the checked readers: nothing asserts and
// nothing is read outside the image (an exact-size copy, under ASan).
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Engine/Graphics/GrMatFile.h"

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    const char* names[] = {"good", "code6", "grsn_slot", "grsn_offset", "dx9s_past", "cut_header"};
    for (const char* n : names) {
        std::ifstream in(std::string(AMAT_FIXTURE_DIR) + "/" + n + ".amat", std::ios::binary);
        seeds->emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
    std::vector<u8> data(in, in + size);
    const u32 n = u32(data.size());
    const u8* p = data.data();
    GrMatImageCheck(n, p);
    GrMatGrmt g;
    const char* why;
    u32 textures = 8, transforms = 8;
    if (GrMatReadGrmt(n, p, &g, &why)) {
        textures = g.textureCount;
        transforms = g.texTransformRange;
    }
    GrMatFileStages stages;
    GrMatReadGrsn(n, p, textures, transforms, &stages, &why);
    u32 chunk;
    const u8* dx = GrMatChunkData(n, p, GR_MAT_CHUNK_DX9S, &chunk);
    volatile u32 sum = 0;
    for (u32 i = 0; dx && i < chunk; ++i)
        sum = sum + dx[i];
    return 0;
}
