// Mutated Map Parameters and Mission data: nothing asserts, nothing is read
// outside the data (an exact-size copy, under ASan), and what is read fits.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/Map/MapParams.h"
#include "tests/Engine/Map/MapFuzzSeeds.h"

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    MapFuzzSeedFiles({"params_", "mission_"}, seeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
    if (size > 0x100000)
        return 0;
    const std::vector<u8> data(in, in + size);
    const u8* p = size ? data.data() : nullptr;
    MapParams params = {};
    if (MapParamsImport(&params, u"fuzz.map", u32(size), p) &&
        (size < sizeof(MapParamsData) || params.format >> 24 == 0))
        std::abort();
    MapMission mission;
    if (MissionImport(&mission, u32(size), p)) {
        u64 read = sizeof(MissionData);
        for (u32 list = 0; list < MISSION_LISTS; ++list)
            read += MissionGetCount(&mission, list) *
                    (list < 2 ? sizeof(MissionPackedPoint) : sizeof(MissionPlainPoint));
        if (read > size)
            std::abort();
    }
    return 0;
}
