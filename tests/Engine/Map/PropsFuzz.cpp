// Mutated Props data through the import (PROPS_FUZZ_IMPORT) or the bloat
// and the import of its output: nothing asserts, nothing is read outside
// the data (an exact-size copy, under ASan) and nothing leaks.
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Map/Props.h"
#include "tests/Engine/Map/MapFuzzSeeds.h"

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    MapFuzzSeedFiles({"props_"}, seeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
    if (size == 0 || size > 0x100000)
        return 0;
    static const char16_t names[] = u"a.mdl\0b.mdl\0t.dds\0";
    const std::vector<u8> data(in, in + size);
    const MapRect bounds = {-6144, -6144, 6144, 6144};
#ifdef PROPS_FUZZ_IMPORT
    for (u32 flags : {0u, 1u})
        if (Props* p = PropsImport(bounds, u32(size), data.data(), names, flags))
            PropsDestroy(p);
#else
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    TArray<u8> out;
    if (PropsBloat(u32(size), data.data(), names, &progress, &out)) {
        if (Props* p = PropsImport(bounds, out.Count(), out.Ptr(), names, 1))
            PropsDestroy(p);
    }
#endif
    return 0;
}
