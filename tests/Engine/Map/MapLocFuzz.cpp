// Mutated Locations data through the import and the bloat: nothing asserts,
// nothing is read outside the data (an exact-size copy, under ASan), and
// whatever bloats imports with the records it bloated.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/Map/Loc.h"
#include "tests/Engine/Map/MapFuzzSeeds.h"

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    MapFuzzSeedFiles({"loc_"}, seeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
    if (size > 0x100000)
        return 0;
    const std::vector<u8> data(in, in + size);
    const u8* p = size ? data.data() : nullptr;
    if (MapLocations* loc = LocImport(u32(size), p))
        LocDestroy(loc);
    TArray<u8> out;
    if (!LocBloat(u32(size), p, &out))
        return 0;
    MapLocations* loc = LocImport(out.Count(), out.Ptr());
    if (!loc)
        std::abort();
    const u64 records = loc->lists[0].Count() + loc->lists[1].Count();
    // Each packed record became 16 bytes; headers and counts take the rest.
    if (records * sizeof(LocRecord) > out.Count() || records * sizeof(LocPackedRecord) > size)
        std::abort();
    LocDestroy(loc);
    return 0;
}
