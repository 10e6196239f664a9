// Mutated map files through the load and the bloat with the default
// components (stand-ins where none exists yet): nothing asserts, nothing is read outside the file (an
// exact-size copy, under ASan) and nothing leaks. The graphics are started
// as the program starts them: cube-map samples convert their images.
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Graphics/GrStartup.h"
#include "Engine/Map/MapData.h"
#include "tests/Engine/Map/MapFuzzSeeds.h"

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    MapFuzzSeedFiles({"map_"}, seeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
    static const bool started = (GrStartup(), true);
    (void)started;
    if (size == 0 || size > 0x100000)
        return 0;
    const std::vector<u8> data(in, in + size);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    if (MapObject* map = MapDataLoad(0, u"fuzz.map", data.data(), u32(size), &progress))
        MapDataFree(map);
    TArray<u8> out;
    if (MapDataBloat(u"fuzz.map", data.data(), u32(size), 0, 2, &progress, &out, nullptr, nullptr)) {
        if (MapObject* map = MapDataLoad(0, u"fuzz.map", out.Ptr(), out.Count(), &progress))
            MapDataFree(map);
    }
    return 0;
}
