// Mutated material images through the checked readers and through whole
// embedded materials (resolve, every pass of callback 23, callback 26):
// nothing asserts and nothing is read outside the image (an exact-size
// copy, under ASan).
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Engine/Graphics/GrMatFile.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Image/ImgBlt.h"
#include "Engine/Image/ImgMem.h"

namespace {

// Four small textures, made once.
HGrTexture* Textures() {
    static HGrTexture t[4];
    // The first handle doubles as the "already made" mark, so registration and initialisation run
    // once per process and later inputs reuse the same four textures.
    if (!t[0]) {
        ImgConvRegisterAll();
        GrTextureInit();
        GrMaterialInit();
        for (u32 i = 0; i < 4; ++i) {
            ImgLevelTable* px = ImgMemCreate(IMG_FMT_ARGB8888, {4, 4}, 1, nullptr);
            t[i] = GrTextureCreate(px, IMG_FMT_ARGB8888, {4, 4}, 1, GR_TEX_OWN);
        }
    }
    return t;
}

// What a back end would do with the material's program.
void Drive(u32 program) {
    // Capacity 2 just holds one stage and its pass end, which splits a material into as many
    // passes as possible; 8 is the full length of records.
    for (u32 cap : {2u, 8u}) {
        u32 caps[40];
        GrMatStage records[8];
        for (u32 pass = 0; pass < 32; ++pass) {
            // The callback takes the capacity from this entry and leaves the record count in it,
            // so later passes see what the earlier ones used.
            caps[pass] = cap;
            u32 flags = 0, last = 0;
            GrMatCbGetStages(program, pass, caps, records, &flags, &last);
            if (last)
                break;
        }
    }
    for (u32 id : {GR_MAT_CHUNK_DX9S, GR_MAT_CHUNK_GRMT, GR_MAT_CHUNK_GRSN}) {
        u32 flags = 0, count = 0;
        const u32* transforms = nullptr;
        auto* h = static_cast<const u8*>(
            GrMatCbGetDataChunk(program, id, &flags, &count, &transforms));
        // Being volatile, the sum forces the compiler to keep the byte reads, which are what ASan
        // has to check.
        volatile u32 sum = 0;
        if (h) {
            u32 size;
            // The payload size sits 4 bytes into the 8-byte chunk header; it is copied out because
            // a chunk in a mutated image may start at an unaligned address.
            MemCopy(&size, h + 4, 4);
            for (u32 i = 0; i < 8 + size; ++i)
                sum = sum + h[i];
        }
        for (u32 i = 0; i < count; ++i)
            sum = sum + transforms[i];
    }
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    const char* names[] = {"good",       "code6",      "grsn_slot",         "grsn_offset",
                           "dx9s_past",  "cut_header", "grsn_uncompilable", "cube0"};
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
    // When no GRMT chunk can be read, these limits of 8 stay in force, so the GRSN reader is still
    // exercised.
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

    HGrTexture* t = Textures();
    const u32 list[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    // The image may ask for more than the arrays hold: a texture count of 6 becomes 4, the length
    // of t, and a transform count of 200 becomes 8, the length of list.
    u32 texCount = textures < 4 ? textures : 4;
    u32 transformCount = transforms < 8 ? transforms : 8;
    HGrMaterial m = GrMaterialCreateFromData(n, p, texCount, t, transformCount, list, 0);
    GrMatRenderKey key;
    GrMaterialGetRenderKey(m, &key);
    GrMaterialIsValid(m);
    // The program is reached by its id from the render key, so m has to stay open until Drive
    // returns.
    Drive(key.programId);
    HandleClose(m);
    return 0;
}
