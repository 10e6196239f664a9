// Mutated Occluders data through the import and a collection: nothing
// asserts, nothing is read outside the data (an exact-size copy, under
// ASan), and every collected occluder is four whole points.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/Map/MapOccluder.h"
#include "tests/Engine/Map/MapFuzzSeeds.h"

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    MapFuzzSeedFiles({"occ_"}, seeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
    if (size > 0x100000)
        return 0;
    const std::vector<u8> data(in, in + size);
    MapOccluders* o = OccludersImport(u32(size), size ? data.data() : nullptr);
    if (!o)
        return 0;
    const float eye[3] = {0, 0, 0};
    TArray<float> points;
    u32 count = 0;
    OccludersCollect(o, eye, &points, &count);
    if (points.Count() != count * 12 || count > o->occluders.Count())
        std::abort();
    OccludersDestroy(o);
    return 0;
}
