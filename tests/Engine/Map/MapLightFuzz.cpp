// Mutated Light and VisData components through their imports: nothing
// asserts and nothing is read outside the data (an exact-size copy, under
// ASan). An accepted VisData set answers a query for every block and one
// outside, which must not find a profile the import let through broken.
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Map/MapLight.h"
#include "Engine/Map/MapObject.h"
#include "Engine/Map/MapVis.h"
#include "tests/Engine/Map/MapFuzzSeeds.h"

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
#ifdef MAP_FUZZ_LIGHT
    MapFuzzSeedFiles({"light_"}, seeds);
#else
    MapFuzzSeedFiles({"visd_"}, seeds);
#endif
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
    if (size > 0x100000)
        return 0;
    const std::vector<u8> data(in, in + size);
    const u8* bytes = size ? data.data() : nullptr;
#ifdef MAP_FUZZ_LIGHT
    MapLight* set = MapLightCreate();
    MapLightImport(set, u32(size), bytes);
    MapLightDestroy(set);
#else
    const MapRect rect = {-3072, -3072, 3072, 3072};
    MapVisData* set = MapVisDataImport(rect, u32(size), bytes);
    if (set) {
        MapVisDataEntry entries[MAP_VISDATA_ENTRIES] = {};
        for (i32 cy = -1; cy <= 2; ++cy)
            for (i32 cx = -1; cx <= 2; ++cx)
                MapVisDataQuery(set, cx, cy, entries);
        MapVisDataDestroy(set);
    }
    MapVisInvalidate();
#endif
    return 0;
}
