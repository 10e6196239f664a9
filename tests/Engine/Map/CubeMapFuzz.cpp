// Mutated CubeMap data through the import and the queries: nothing asserts,
// nothing is read outside the data (an exact-size copy, under ASan), and
// every sample has a cube texture.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/Graphics/GrStartup.h"
#include "Engine/Image/ImgBlt.h"
#include "Engine/Map/CubeMapApi.h"
#include "tests/Engine/Map/MapFuzzSeeds.h"

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    MapFuzzSeedFiles({"cube_"}, seeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
    static const bool started = [] {
        ImgConvRegisterAll();
        GrStartup();
        return true;
    }();
    (void)started;
    if (size > 0x100000)
        return 0;
    const std::vector<u8> data(in, in + size);
    CubeMapSet* set = CubeMapImport(u32(size), size ? data.data() : nullptr, nullptr);
    if (!set)
        return 0;
    for (const CubeMapSample& s : set->samples)
        if (!s.texture)
            std::abort();
    const float origin[3] = {0, 0, 0};
    if (!CubeMapFindNearest(set, origin))
        std::abort();
    HandleCloseSafe(CubeMapGetForCharacters(set, 1));
    CubeMapDestroy(set);
    return 0;
}
